// OpenGL render targets. PexaGLRenderTarget holds what the render port needs to
// know about its context; PexaPureGLRenderTarget renders one viewport into a
// context that someone else owns (an output view, or a headless context in
// tests and benchmarks).
//
// A GL target reaches its context only through the PexaGLContext handle it is
// given: entering and leaving the target enter and leave that context, and the
// canvas textures made through the target keep the handle to delete their
// names in it. A target that makes canvas textures must have one.
//
// A target of the engine's own GL renderer (PexaGLRenderer) owns its context:
// its platform half (`retarget`, made by the renderer's half) holds it and is
// its context handle. `prepare_context` makes the context for the target's
// window on first use; `erase_context` frees everything made in it and
// destroys it. Without a platform half the context operations do nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaRenderTarget.h"

class PexaGLContext;
class PexaGLRenderPort;
class PexaGLRtgRenderTarget;
class PexaPickRequest;
struct PexaRect;
class PexaRetarget;
class PexaViewPort;
class PexaWindow;

class PexaGLRenderTarget : public PexaRenderTarget
{
public:
    static constexpr int max_units = 4;

    // `context` (not owned) must outlive the target. Without a window the
    // target draws on its renderer's video engine's window; without a context
    // a target of a PexaGLRenderer gets its own platform half as its context.
    explicit PexaGLRenderTarget(PexaRenderer* renderer, PexaWindow* window = nullptr,
                                PexaGLContext* context = nullptr);
    // Frees the GL resources of every canvas drawn through this target (its
    // own and its share engine's), each in the context it was made in, then
    // the platform half with its context.
    ~PexaGLRenderTarget() override;

    PexaRenderPort* new_port() override;
    // Renderer path: renders every port in order, then swaps buffers unless a
    // pick runs.
    void render() override;

    // With a window and a platform half: makes the context when there is
    // none yet (once: a context that cannot be made is not tried again until
    // erase_context), attaches it to the window and makes it current.
    virtual void prepare_context(PexaWindow* window);
    // Makes the target's own context current when it is not.
    virtual void set_context();
    // Frees every realisation made through the target in its own context,
    // then destroys the context; the next prepare_context makes a new one.
    void erase_context() override;
    // glFinish, then lets the context follow a change of its window.
    void update_context() override;
    // Enter and leave the target's context (nothing without one).
    virtual void enter_context();
    virtual void exit_context();
    // Clamps both to the maximum texture size, rounds each up to a power of
    // two and clamps again. A size that comes back unchanged fits one texture.
    virtual void check_texture_size(long& width, long& height);
    virtual PexaPickRequest* get_pick_mode();
    // A target of a PexaGLRenderer with a platform half and no context handle
    // gets its own half from it.
    virtual void init_retarget();
    // Swaps the buffers of the target's own context.
    virtual void flip_buffers();
    // With a renderer whose video engine reports a screen, its bounds and
    // true; else false (an empty rectangle is no screen).
    virtual bool get_video_bounds(PexaRect& bounds);
    // Once per target, with the context current: reads the texture unit count
    // (capped at max_units) and whether rectangle textures exist.
    virtual void prepare_first_render();

    // The pixel format the target asks its window system for: the renderer
    // id and choice, double buffering, colour sizes by the display's pixel
    // depth (5, 5, 5, 0 up to 16 bits, else 8, 8, 8, 8; 32 bits while no
    // video engine tells), the depth size by the renderer's flags, RGBA.
    std::vector<int32_t> pixel_format_attributes() const;
    // The platform half when it holds the target's own context; else null.
    PexaGLRtgRenderTarget* target_half() const;

    // Set at construction (by init_retarget for a target that owns its context).
    PexaGLContext* gl_context;
    PexaRetarget* retarget = nullptr;
    // A context was asked for and could not be made.
    bool context_failed = false;
    int max_texture_units = 1;
    bool first_render = true;
    bool rectangle_textures = false;

    // The window system context last made current through a target's own
    // context (null when none or after it was destroyed).
    static void* current_context;
};

class PexaPureGLRenderTarget : public PexaGLRenderTarget
{
public:
    // Makes its one port. The context need not be current yet.
    explicit PexaPureGLRenderTarget(PexaGLContext* context = nullptr);

    PexaPickRequest* get_pick_mode() override;

    // Draws the viewport into the current context through the port.
    virtual void render_viewport(PexaViewPort* viewport);
    // Draws the viewport in pick mode and lets it analyse the hits; always
    // leaves the target and the viewport without a pick request.
    virtual void pick_viewport(PexaViewPort* viewport, PexaPickRequest* request);
    virtual void set_pick_mode(PexaPickRequest* request);

    PexaPickRequest* pick_request = nullptr;
    PexaGLRenderPort* port = nullptr;
};
