// A renderer: owns the render targets of one video engine and renders them in
// order when the animation clock asks for a frame.
#pragma once

#include <list>

#include "PexaEngine.h"

class PexaRenderTarget;
class PexaPickRequest;
class PexaVideoEngine;

class PexaRenderer : public PexaBroadcaster, public PexaListener
{
public:
    // render_broadcaster, when given, is the clock whose kPexaMsgRenderRequest
    // makes this renderer render; the renderer listens to it for its lifetime.
    explicit PexaRenderer(PexaVideoEngine* engine, PexaBroadcaster* render_broadcaster = nullptr);
    // Broadcasts kPexaMsgRendererDeleted, deletes its targets, stops listening.
    ~PexaRenderer() override;

    PexaRenderer(const PexaRenderer&) = delete;
    PexaRenderer& operator=(const PexaRenderer&) = delete;

    virtual PexaRenderTarget* new_target();
    void listen_to_message(long message, void* parameter) override;
    virtual void render();

    PexaVideoEngine* video_engine = nullptr;
    std::list<PexaRenderTarget*> targets;
    // Set only while a render asked for by kPexaMsgRenderRequest runs.
    PexaPickRequest* pick_request = nullptr;
};
