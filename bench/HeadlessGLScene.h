// A headless OpenGL context of the benchmark's own with a render target on
// it, its port set to the whole frame buffer, and the pixel projection of that
// frame; the context stays current on the thread that made it.
#pragma once

#include <memory>

#include "GLPixelProjection.h"
#include "PexaGL.h"
#include "PexaGLRenderPort.h"
#include "PexaGLRenderTarget.h"
#include "VexaloHeadlessGLContext.h"

struct HeadlessGLScene {
    HeadlessGLScene(int width, int height) : context(width, height)
    {
        if (!context.is_valid())
            return;
        target = std::make_unique<PexaPureGLRenderTarget>(&context);
        target->prepare_first_render();
        PexaRect bounds{0, 0, width, height};
        target->port->set_bounds(bounds);
        projection = pexa_pixel_projection(width, height);
    }
    // The fixed-function state of a bare OpenGL loop drawing into the whole
    // frame: its viewport and pixel projection, no lighting or depth test,
    // textures modulated by the colour.
    void enterBareState(int width, int height) const
    {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(&projection.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    ~HeadlessGLScene()
    {
        if (target)
            target->delete_all_implementations();
    }
    HeadlessGLScene(const HeadlessGLScene&) = delete;
    HeadlessGLScene& operator=(const HeadlessGLScene&) = delete;

    VexaloHeadlessGLContext context;
    std::unique_ptr<PexaPureGLRenderTarget> target;
    PexaMatrix_4x4 projection;
};

// The corners of a quad covering the frame, the texture upright on it, for a
// bare OpenGL loop inside glBegin(GL_QUADS).
inline void frameQuadVertices(float width, float height)
{
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(width, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(width, height, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, height, 0);
}
