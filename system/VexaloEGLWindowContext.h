// Contexts of the engine's own GL render targets on X windows: EGL on the X11 platform with the
// desktop OpenGL API (compatibility profile, display lists included), drawing into a window
// surface of the engine window's X drawable. Installed as the GL renderer's platform maker;
// the contexts live beside the headless ones, on one EGL display of the default X display.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaGLRenderer.h"

// A target's context (the target's platform half).
class VexaloEGLWindowContext : public PexaGLRtgRenderTarget
{
public:
    VexaloEGLWindowContext() = default;
    // Destroys a context that is still there (after glFinish in it).
    ~VexaloEGLWindowContext() override;

    VexaloEGLWindowContext(const VexaloEGLWindowContext&) = delete;
    VexaloEGLWindowContext& operator=(const VexaloEGLWindowContext&) = delete;

    // Chooses the first EGL config that meets the attributes (sizes as least sizes) and draws
    // into windows of the window's visual, and makes a context of it, sharing nothing.
    bool create_context(const std::vector<int32_t>& attributes, PexaWindow* window) override;
    // A window surface of the window's drawable; a surface of another drawable is replaced.
    bool attach(PexaWindow* window) override;
    bool has_context() const override { return context_ != nullptr; }
    void* native_context() const override { return context_; }
    bool make_current() override;
    bool is_current() const override;
    void swap_buffers() override;
    // Window surfaces follow their window's size by themselves: nothing to do.
    void update() override {}
    void destroy_context() override;

    // The EGL config attributes (a list ended by EGL_NONE) of a pixel format attribute list:
    // colour and depth sizes, RGB colour buffers, window surfaces, desktop OpenGL. Renderer
    // choice, double buffering (what window surfaces do) and recovery have no EGL meaning.
    static std::vector<int32_t> egl_config_attributes(const std::vector<int32_t>& attributes);

    // Makes PexaGLRenderer give its targets these contexts.
    static void install();

private:
    bool fail(const char* what);
    void destroy_surface();

    void* display_ = nullptr;
    void* config_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
    unsigned long drawable_ = 0;
};

// The renderer's platform half: makes the targets' contexts.
class VexaloEGLRenderer : public PexaGLRtgRenderer
{
public:
    using PexaGLRtgRenderer::PexaGLRtgRenderer;

    PexaGLRtgRenderTarget* new_target_half() override { return new VexaloEGLWindowContext(); }
};
