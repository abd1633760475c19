/*
 * Builds the OpenGL renderer around a platform half obtained from an installed maker, and hands
 * out targets that refer back to the renderer. The maker is consulted during construction, so it
 * has to be installed before; without it retarget stays null, which the destructor accepts.
 */
#include "PexaGLRenderer.h"

#include "PexaGLRenderTarget.h"
#include "PexaVideoEngine.h"

PexaGLRenderer::PlatformMaker PexaGLRenderer::platform_maker;

int32_t pexa_gl_depth_size(uint16_t flags)
{
    // The first match wins: flags 12, with both 8 and 4 set, give 32 and not 24.
    if (flags & 2)
        return 16;
    if (flags & 8)
        return 32;
    if (flags & 4)
        return 24;
    if (flags & 0x10)
        return 64;
    if (flags & 1)
        return 8;
    return 0;
}

PexaGLRtgRenderer::PexaGLRtgRenderer(PexaVideoMode* mode, PexaRendererDef* definition) : PexaRetarget(9)
{
    if (definition != nullptr)
        renderer_id = definition->renderer_id;
    if (mode != nullptr && mode->card != nullptr)
        device = mode->card->device;
}

void PexaGLRtgRenderTarget::enter_context()
{
    if (has_context() && !is_current())
        make_current();
}

PexaGLRenderer::PexaGLRenderer(PexaVideoEngine* engine, PexaRendererDef* definition, unsigned short flags,
                               PexaBroadcaster* render_broadcaster)
    : PexaRenderer(engine, render_broadcaster)
{
    // Without an engine the mode is null; the half's constructor then leaves its device null.
    PexaGLRenderer::init_retarget(engine != nullptr ? engine->get_current_video_mode() : nullptr, definition);
    renderer_flags = flags;
}

PexaGLRenderer::~PexaGLRenderer()
{
    // The targets, deleted next by the renderer base, own their halves; no target half
    // depends on this one.
    delete retarget;
    retarget = nullptr;
}

PexaRenderTarget* PexaGLRenderer::new_target()
{
    return new PexaGLRenderTarget(this);
}

void PexaGLRenderer::init_retarget(PexaVideoMode* mode, PexaRendererDef* definition)
{
    if (platform_maker)
        retarget = platform_maker(mode, definition);
}
