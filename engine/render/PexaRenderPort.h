// A render port: one rectangle of a render target into which one viewport draws.
#pragma once

#include "PexaEngine.h"
#include "PexaRect.h"

class PexaCanvas;
class PexaRenderTarget;

// Messages of the render pipeline.
constexpr long kPexaMsgRenderRequest = -605;       // render a frame; the parameter is the pick request or null
constexpr long kPexaMsgRenderPortDraw = -606;      // a port draws; the parameter is its PexaRendererInterface*
constexpr long kPexaMsgRenderTargetDeleted = -700; // the parameter is the target
constexpr long kPexaMsgRendererDeleted = -701;     // the parameter is the renderer
constexpr long kPexaMsgRenderPortDeleted = -702;   // the parameter is the port

class PexaRenderPort : public PexaBroadcaster
{
public:
    // Appends the port to the target's port list (the target owns it).
    explicit PexaRenderPort(PexaRenderTarget* target);
    // Broadcasts kPexaMsgRenderPortDeleted, then leaves the target's list.
    ~PexaRenderPort() override;

    PexaRenderPort(const PexaRenderPort&) = delete;
    PexaRenderPort& operator=(const PexaRenderPort&) = delete;

    virtual void set_bounds(PexaRect& rect);
    virtual void render();
    virtual void capture_frame(PexaCanvas& canvas);

    // In the target's pixel coordinates.
    PexaRect bounds{};
    PexaRenderTarget* target = nullptr;
};
