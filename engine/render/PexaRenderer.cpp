/*
 * Links renderers, targets and ports into an ownership tree and passes render requests down it.
 * Constructors add each object to its owner's list and destructors take it out, so deleting a
 * renderer deletes its targets, and each target its ports. A request message reaches
 * listen_to_message, which calls render on each target in list order. The base target and port
 * render methods are empty, so drawing comes from overrides.
 */
#include "PexaRenderPort.h"
#include "PexaRenderTarget.h"
#include "PexaRenderer.h"

#include <algorithm>

// ---------------------------------------------------------------- ports

PexaRenderPort::PexaRenderPort(PexaRenderTarget* owner) : target(owner)
{
    if (target != nullptr)
        target->ports.push_back(this);
}

PexaRenderPort::~PexaRenderPort()
{
    // Listeners hear this while the port is still in its target's list.
    broadcast_message(kPexaMsgRenderPortDeleted, this);
    if (target != nullptr)
        target->ports.remove(this);
}

void PexaRenderPort::set_bounds(PexaRect& rect)
{
    bounds = rect;
}

void PexaRenderPort::render()
{
}

void PexaRenderPort::capture_frame(PexaCanvas&)
{
}

// ---------------------------------------------------------------- targets

PexaRenderTarget::PexaRenderTarget(PexaRenderer* owner, pxt_EngineID id, PexaWindow* window)
    : PexaEngine(id, window), target_window(window), renderer(owner)
{
    if (renderer != nullptr)
        renderer->targets.push_back(this);
}

PexaRenderTarget::~PexaRenderTarget()
{
    // Sent before the ports are deleted, so listeners can still reach them through the list.
    broadcast_message(kPexaMsgRenderTargetDeleted, this);
    // Each port leaves the list in its destructor.
    while (!ports.empty())
        delete ports.front();
    if (renderer != nullptr)
        renderer->targets.remove(this);
}

PexaRenderPort* PexaRenderTarget::new_port()
{
    return new PexaRenderPort(this);
}

void PexaRenderTarget::render()
{
}

void PexaRenderTarget::erase_context()
{
}

void PexaRenderTarget::update_context()
{
}

// ---------------------------------------------------------------- renderers

PexaRenderer::PexaRenderer(PexaVideoEngine* engine, PexaBroadcaster* render_broadcaster) : video_engine(engine)
{
    if (render_broadcaster != nullptr)
        render_broadcaster->addlistener(this);
}

PexaRenderer::~PexaRenderer()
{
    // The targets still exist when listeners receive this.
    broadcast_message(kPexaMsgRendererDeleted, this);
    // Each target leaves the list in its destructor.
    while (!targets.empty())
        delete targets.front();
    remove_all();
}

PexaRenderTarget* PexaRenderer::new_target()
{
    return new PexaRenderTarget(this, 0, nullptr);
}

void PexaRenderer::listen_to_message(long message, void* parameter)
{
    if (message != kPexaMsgRenderRequest)
        return;
    // Set before render so that targets can read it through their renderer; a null parameter means
    // an ordinary frame.
    pick_request = static_cast<PexaPickRequest*>(parameter);
    render();
    // The request is borrowed for this one call, so the pointer must not outlive it.
    pick_request = nullptr;
}

void PexaRenderer::render()
{
    // A target may not add or remove targets while rendering.
    for (PexaRenderTarget* target : targets)
        target->render();
}
