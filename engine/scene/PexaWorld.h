// The root of a scene: top-level elements, the layers that draw them, lights and the
// rate manager that paces logic updates.
#pragma once

#include <cstdint>
#include <list>

#include "PexaElement.h"
#include "PexaListener.h"

class PexaLayer;
class PexaLight;
class PexaInputEngine;

// Messages the world handles.
enum : long
{
    pxmsg_EngineDeleted = -350,
    pxmsg_MouseTrackHit = -602,
    pxmsg_LogicTick = -604,
};

// Paces logic updates: fixed rate (mode 0), free running (mode 1) or auto-regulated (mode 2).
class PexaRateManager
{
public:
    uint32_t last_count = 0;
    uint32_t elapsed = 0;
    uint32_t initial = 0;
    bool stopped = true;
    bool locked = false;
    int32_t mode = 1;
    uint32_t rate_fixed = 40;
    uint32_t rate_ceil = 500;
    uint32_t rate_floor = 1;
    uint32_t rate_auto_framecount = 0;
    uint32_t rate_auto_ratetotal = 0;

    // Whether a logic update runs now; afterwards `elapsed` holds its frozen time.
    bool begin_update();
    // Measures elapsed time on the program clock unless locked or stopped.
    void measure();
    // Stops the timer (measuring once), then restarts it from count.
    void start(uint32_t count);
    void stop();
};

class PexaWorld : public PexaElementContainer, public PexaListener
{
public:
    int32_t pause_count = 0;
    PexaRateManager rate;
    std::list<PexaLayer*> layers;
    std::list<PexaLight*> lights;
    // Not owned: the engine's input devices are not linked to worlds in this system.
    PexaInputEngine* input_engine = nullptr;
    PexaBroadcaster broadcaster;

    PexaWorld();
    ~PexaWorld() override;

    void container_link_element(PexaElement* element) override;
    virtual void pause(bool p);
    virtual void update_logic();
    void listen_to_message(long msg, void* param) override;
    virtual void set_input_engine(PexaInputEngine* engine);
    virtual PexaInputEngine* get_input_engine();
    virtual void update_elements(std::list<PexaElement*>::iterator first, std::list<PexaElement*>::iterator last,
                                 float elapsed);
    virtual void pause_elements(bool p, std::list<PexaElement*>::iterator first,
                                std::list<PexaElement*>::iterator last);
    virtual void mouse_track();
};
