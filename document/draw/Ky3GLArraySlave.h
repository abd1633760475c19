#pragma once
// The realisation of a vertex-array master on one GL render target: a vertex
// array object over one buffer, made inside the target's context. The names
// are deleted through the context handle they were made with, whatever became
// of the target (a slave can die in the target's own destructor).
#include <cstdint>

#include "PexaEngine.h"

class PexaGLContext;
class PexaGLRenderTarget;

class Ky3GLArraySlave : public PexaEngineImpSlave {
public:
    // Leaves the vertex array and the buffer bound, so the kind sets its
    // pointers and then calls unbind().
    Ky3GLArraySlave(PexaGLRenderTarget* target, PexaEngineImpMaster* master);
    ~Ky3GLArraySlave() override;

    static void unbind();

    PexaGLRenderTarget* const target;
    PexaGLContext* const context;
    uint32_t vertexArray = 0;
    uint32_t buffer = 0;
};
