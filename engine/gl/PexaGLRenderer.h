// The engine's own OpenGL renderer: the renderer a video engine selects for its windows, whose
// targets own a context of their own attached to an engine window. The window system's halves
// (the renderer's and each target's, retarget ids 9 and 10) come from the platform maker that
// the window system's layer installs; without one the targets have no context and their context
// operations do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "PexaGLContext.h"
#include "PexaRenderer.h"
#include "PexaRetarget.h"

class PexaGLRtgRenderTarget;
class PexaWindow;
struct PexaRendererDef;
struct PexaVideoMode;

// Pixel format attributes a GL render target asks for, in the order it lists them; those marked
// with a value are followed by it. The list ends with pxgl_End.
enum pxt_GLPixelAttribute : int32_t
{
    pxgl_End = 0,
    pxgl_RendererID = 1,   // value: the window system's renderer id
    pxgl_AllRenderers = 2,
    pxgl_SingleRenderer = 3,
    pxgl_DoubleBuffer = 4,
    pxgl_NoRecovery = 5,
    pxgl_RedSize = 6,      // value: bits
    pxgl_GreenSize = 7,    // value: bits
    pxgl_BlueSize = 8,     // value: bits
    pxgl_AlphaSize = 9,    // value: bits
    pxgl_DepthSize = 10,   // value: bits
    pxgl_RGBA = 11,
};

// Renderer flags that choose the depth buffer, tested in this order: 2 gives 16 bits, 8 gives
// 32, 4 gives 24, 16 gives 64, 1 gives 8; none of them 0.
int32_t pexa_gl_depth_size(uint16_t renderer_flags);

// The renderer's platform half (retarget id 9): the renderer id of its definition and the
// graphics device of the display; it makes the platform halves of the renderer's targets.
class PexaGLRtgRenderer : public PexaRetarget
{
public:
    PexaGLRtgRenderer(PexaVideoMode* mode, PexaRendererDef* definition);

    virtual PexaGLRtgRenderTarget* new_target_half() = 0;

    int32_t renderer_id = 0;
    void* device = nullptr;
};

// A target's platform half (retarget id 10): holds the target's context from its creation until
// it is destroyed, attached to one window's drawable at a time. As the target's context handle
// it makes that context current (nothing while there is none).
class PexaGLRtgRenderTarget : public PexaRetarget, public PexaGLContext
{
public:
    PexaGLRtgRenderTarget() : PexaRetarget(10) {}

    // Makes a context for the attribute list (see pxt_GLPixelAttribute) that can draw into the
    // window; false, after one line on standard error, when none can be made.
    virtual bool create_context(const std::vector<int32_t>& attributes, PexaWindow* window) = 0;
    // Draws into the window's drawable from now on (nothing when it already does); false when
    // the window cannot be drawn into.
    virtual bool attach(PexaWindow* window) = 0;
    virtual bool has_context() const = 0;
    // The window system's context, null without one.
    virtual void* native_context() const = 0;
    virtual bool make_current() = 0;
    // Whether the context is current on the calling thread.
    virtual bool is_current() const = 0;
    virtual void swap_buffers() = 0;
    // Follows a change of the window's size or place.
    virtual void update() = 0;
    virtual void destroy_context() = 0;

    void enter_context() override;
};

class PexaGLRenderer : public PexaRenderer
{
public:
    using PlatformMaker = std::function<PexaGLRtgRenderer*(PexaVideoMode*, PexaRendererDef*)>;

    // A renderer for the video engine; its platform half is made for the engine's current video
    // mode and the definition; flags choose the depth buffer of its targets.
    PexaGLRenderer(PexaVideoEngine* engine, PexaRendererDef* definition, unsigned short flags,
                   PexaBroadcaster* render_broadcaster = nullptr);
    // Deletes the platform half; the renderer base then deletes the targets, which own theirs.
    ~PexaGLRenderer() override;

    PexaRenderTarget* new_target() override;
    virtual void init_retarget(PexaVideoMode* mode, PexaRendererDef* definition);

    PexaGLRtgRenderer* retarget = nullptr;
    uint16_t renderer_flags = 0;

    // Installed by the window system's layer.
    static PlatformMaker platform_maker;
};
