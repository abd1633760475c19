// A render target: one drawing surface with its graphics context; owns its ports.
#pragma once

#include <list>

#include "PexaEngine.h"

class PexaRenderer;
class PexaRenderPort;
class PexaWindow;

class PexaRenderTarget : public PexaEngine
{
public:
    // A target of the given engine id on the renderer's window; with a
    // renderer the target joins the renderer's target list (it owns it).
    explicit PexaRenderTarget(PexaRenderer* renderer, pxt_EngineID id = 0, PexaWindow* window = nullptr);
    // Broadcasts kPexaMsgRenderTargetDeleted, deletes the ports, leaves the
    // renderer's list; the engine part then deletes the slaves.
    ~PexaRenderTarget() override;

    PexaRenderTarget(const PexaRenderTarget&) = delete;
    PexaRenderTarget& operator=(const PexaRenderTarget&) = delete;

    virtual PexaRenderPort* new_port();
    virtual void render();
    virtual void erase_context();
    virtual void update_context();

    PexaWindow* target_window = nullptr;
    std::list<PexaRenderPort*> ports;
    PexaRenderer* renderer = nullptr;
};
