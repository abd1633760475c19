/*
 * Supplies a video engine that knows no display: mode and buffer requests yield null, bounds are
 * zero, and linking or selecting a renderer has no effect. Its real work is teardown, where it
 * announces the unlink, then its own deletion, and last cuts the back pointers of the buffers
 * still listed.
 */
#include "PexaVideoEngine.h"

#include "PexaOffscreenBuffer.h"
#include "PexaRect.h"

PexaVideoEngine::PexaVideoEngine(PexaWindow* window, pxt_EngineID id) : PexaEngine(id, window)
{
}

PexaVideoEngine::~PexaVideoEngine()
{
    // Names the class because overrides of a derived engine are already gone at this point.
    PexaVideoEngine::unlink();
    broadcast_message(kPexaMsgVideoEngineDeleted, this);
    for (PexaOffscreenBuffer* buffer : offscreen_buffers)
        buffer->video_engine = nullptr;
    offscreen_buffers.clear();
}

PexaVideoMode* PexaVideoEngine::get_current_video_mode()
{
    return nullptr;
}

void PexaVideoEngine::link(PexaVideoCard*)
{
}

void PexaVideoEngine::unlink()
{
    broadcast_message(kPexaMsgVideoEngineUnlinked, this);
    deselect_renderer();
}

void PexaVideoEngine::link_quiet(PexaVideoCard* card)
{
    link(card);
}

void PexaVideoEngine::set_mode(PexaVideoMode*)
{
}

void PexaVideoEngine::get_bounds(PexaRect& bounds)
{
    bounds = PexaRect{};
}

void PexaVideoEngine::select_renderer(PexaRendererDef*, unsigned short)
{
}

void PexaVideoEngine::deselect_renderer()
{
}

PexaOffscreenBuffer* PexaVideoEngine::create_offscreen_buffer(long, long, pxt_OffscreenBufferPixelFormat)
{
    return nullptr;
}

void PexaVideoEngine::flip_page()
{
}

void PexaVideoEngine::delete_offscreen_buffers()
{
    while (!offscreen_buffers.empty())
        delete offscreen_buffers.front();
}
