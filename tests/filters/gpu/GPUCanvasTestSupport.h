// Headless OpenGL for the GPU canvas tests and benchmarks: a shared context
// and a "view" context that shares its objects, each with the handle its
// render target enters, and a player host that answers the shared target.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Ky3PBuffer.h"
#include "Ky3PlayerHost.h"
#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"
#include "VexaloHeadlessGLContext.h"

namespace gputest {

// The handle of one headless context: entering makes it current; leaving
// makes current again whichever of the known contexts was current before
// (as the output views' handles do).
class NestingContext : public PexaGLContext {
public:
    NestingContext(VexaloHeadlessGLContext* own, std::vector<VexaloHeadlessGLContext*>* known)
        : own(own), known(known)
    {
    }
    void enter_context() override
    {
        VexaloHeadlessGLContext* before = nullptr;
        for (VexaloHeadlessGLContext* context : *known)
            if (context->is_current())
                before = context;
        stack.push_back(before);
        if (before != own)
            own->make_current();
        ++entered;
    }
    void exit_context() override
    {
        if (stack.empty())
            return;
        VexaloHeadlessGLContext* before = stack.back();
        stack.pop_back();
        if (before != nullptr && before != own)
            before->make_current();
    }

    VexaloHeadlessGLContext* const own;
    std::vector<VexaloHeadlessGLContext*>* const known;
    std::vector<VexaloHeadlessGLContext*> stack;
    int entered = 0;
};

class SharedTargetHost : public Ky3PlayerHost {
public:
    PexaGLRenderTarget* sharedGLTarget() override { return target; }
    PexaGLRenderTarget* target = nullptr;
};

// A shared context (with its target, installed as the host's) and a view of
// width x height sharing it (with its target, share engine set), the view
// current with a pixel projection. sharing false makes a view that shares
// nothing.
struct SharedGL {
    SharedGL(int width, int height, bool sharing = true)
        : shared(1, 1),
          view(width, height, sharing ? &shared : nullptr),
          sharedHandle(&shared, &contexts),
          viewHandle(&view, &contexts)
    {
        contexts = {&shared, &view};
        sharedTarget = std::make_unique<PexaPureGLRenderTarget>(&sharedHandle);
        viewTarget = std::make_unique<PexaPureGLRenderTarget>(&viewHandle);
        if (sharing)
            viewTarget->share_engine = sharedTarget.get();
        host.target = sharedTarget.get();
        previousHost = Ky3PlayerHost::get();
        Ky3PlayerHost::install(&host);
        view.make_current();
        pixelProjection();
    }
    // The pool's free and temporary buffers go with the contexts.
    ~SharedGL()
    {
        Ky3PBuffer::cleanup();
        Ky3PlayerHost::install(previousHost);
        view.make_current();
        viewTarget.reset();
        sharedTarget.reset();
    }
    bool valid() const { return shared.is_valid() && view.is_valid(); }
    void pixelProjection()
    {
        glViewport(0, 0, view.width(), view.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, view.width(), 0, view.height(), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The view's pixel at (x, y) from the bottom left as 0xAARRGGBB.
    uint32_t viewPixel(int x, int y) const
    {
        uint8_t rgba[4];
        view.read_pixel(x, y, rgba);
        return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]);
    }
    // The GL errors of both contexts (0 when none), the view left current.
    unsigned errors()
    {
        shared.make_current();
        unsigned inShared = glGetError();
        view.make_current();
        unsigned inView = glGetError();
        return inShared != 0 ? inShared : inView;
    }

    VexaloHeadlessGLContext shared;
    VexaloHeadlessGLContext view;
    std::vector<VexaloHeadlessGLContext*> contexts;
    NestingContext sharedHandle;
    NestingContext viewHandle;
    std::unique_ptr<PexaPureGLRenderTarget> sharedTarget;
    std::unique_ptr<PexaPureGLRenderTarget> viewTarget;
    SharedTargetHost host;
    Ky3PlayerHost* previousHost = nullptr;
};

}  // namespace gputest
