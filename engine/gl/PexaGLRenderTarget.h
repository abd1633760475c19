// OpenGL render targets. PexaGLRenderTarget holds what the render port needs to
// know about its context; PexaPureGLRenderTarget renders one viewport into a
// context that someone else owns (an output view, or a headless context in
// tests and benchmarks).
//
// A GL target reaches its context only through the PexaGLContext handle it is
// given: entering and leaving the target enter and leave that context, and the
// canvas textures made through the target keep the handle to delete their
// names in it. A target that makes canvas textures must have one.
#pragma once

#include "PexaRenderTarget.h"

class PexaGLContext;
class PexaGLRenderPort;
class PexaPickRequest;
struct PexaRect;
class PexaRetarget;
class PexaViewPort;
class PexaWindow;

class PexaGLRenderTarget : public PexaRenderTarget
{
public:
    static constexpr int max_units = 4;

    // `context` (not owned) must outlive the target.
    explicit PexaGLRenderTarget(PexaRenderer* renderer, PexaWindow* window = nullptr,
                                PexaGLContext* context = nullptr);
    // Frees the GL resources of every canvas drawn through this target (its
    // own and its share engine's), each in the context it was made in.
    ~PexaGLRenderTarget() override;

    PexaRenderPort* new_port() override;
    // Renderer path: renders every port in order, then swaps buffers unless a
    // pick runs.
    void render() override;

    virtual void prepare_context(PexaWindow* window);
    virtual void set_context();
    // Enter and leave the target's context (nothing without one).
    virtual void enter_context();
    virtual void exit_context();
    // Clamps both to the maximum texture size, rounds each up to a power of
    // two and clamps again. A size that comes back unchanged fits one texture.
    virtual void check_texture_size(long& width, long& height);
    virtual PexaPickRequest* get_pick_mode();
    virtual void init_retarget();
    virtual void flip_buffers();
    // With a renderer, the video engine's screen bounds and true; else false.
    virtual bool get_video_bounds(PexaRect& bounds);
    // Once per target, with the context current: reads the texture unit count
    // (capped at max_units) and whether rectangle textures exist.
    virtual void prepare_first_render();

    PexaGLContext* const gl_context;
    PexaRetarget* retarget = nullptr;
    int max_texture_units = 1;
    bool first_render = true;
    bool rectangle_textures = false;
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
