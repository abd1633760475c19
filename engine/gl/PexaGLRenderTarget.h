// OpenGL render targets. PexaGLRenderTarget holds what the render port needs to
// know about its context; PexaPureGLRenderTarget renders one viewport into a
// context that someone else owns and has made current (an output view, or a
// headless context in tests and benchmarks).
#pragma once

#include "PexaRenderTarget.h"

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

    explicit PexaGLRenderTarget(PexaRenderer* renderer, PexaWindow* window = nullptr);
    // Frees the GL resources of every canvas drawn through this target (its
    // own and its share engine's) while its context is current.
    ~PexaGLRenderTarget() override;

    PexaRenderPort* new_port() override;
    // Renderer path: renders every port in order, then swaps buffers unless a
    // pick runs.
    void render() override;

    virtual void prepare_context(PexaWindow* window);
    virtual void set_context();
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

    PexaRetarget* retarget = nullptr;
    int max_texture_units = 1;
    bool first_render = true;
    bool rectangle_textures = false;
};

class PexaPureGLRenderTarget : public PexaGLRenderTarget
{
public:
    // Makes its one port. The context need not be current yet.
    PexaPureGLRenderTarget();
    ~PexaPureGLRenderTarget() override;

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
