/*
 * Creates a vertex array and its buffer for one render target, and deletes both inside the context
 * remembered at construction.
 */
#include "Ky3GLArraySlave.h"

#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"

Ky3GLArraySlave::Ky3GLArraySlave(PexaGLRenderTarget* target, PexaEngineImpMaster* master)
    : PexaEngineImpSlave(target, master), target(target), context(target->gl_context)
{
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

Ky3GLArraySlave::~Ky3GLArraySlave()
{
    if (context == nullptr)
        return;
    context->enter_context();
    // Waits until the GL has completed its earlier commands, which may still draw from these
    // names, before they are deleted.
    glFinish();
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &buffer);
    context->exit_context();
}

void Ky3GLArraySlave::unbind()
{
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
