/*
 * Keeps the one installed platform port and connects the platform layer to the engine through
 * maker callbacks, which the application and the engine factory can call later to create their
 * platform objects.
 */
#include "PexaPlatformPort.h"

#include "PexaApplication.h"
#include "PexaEngineFactory.h"
#include "PexaMacRtgApplication.h"
#include "PexaMacSoundEngine.h"
#include "PexaMacVideoEngine.h"
#include "PexaTimeCounter.h"

namespace
{
PexaPlatformPort* installed_port = nullptr;
}

PexaPlatformPort* PexaPlatformPort::port() { return installed_port; }

void pxf_install_platform(PexaPlatformPort* port)
{
    installed_port = port;
    PexaEngineFactory* factory = PexaEngineFactory::get_factory();
    if (!port)
    {
        // Clearing the makers stops new objects from being made through them; objects already made
        // are not touched.
        PexaApplication::retarget_maker = nullptr;
        PexaApplication::event_manager_maker = nullptr;
        factory->sound_maker = nullptr;
        factory->video_maker = nullptr;
        return;
    }
    PexaApplication::retarget_maker = [](pxt_InitAppHints hints) { return new PexaMacRtgApplication(hints); };
    PexaApplication::event_manager_maker = [] { return new PexaPlatformEventManager(); };
    factory->sound_maker = [](pxt_EngineID, PexaWindow* window) { return new PexaMacSoundEngine(window); };
    // The requested engine id is ignored: the video engine is built with id 1.
    factory->video_maker = [](pxt_EngineID, PexaWindow* window) { return new PexaMacVideoEngine(window, 1); };
}

uint32_t pxf_platform_millisecs()
{
    // The port is looked up on each call, so installing or removing one changes the clock for
    // later readings.
    return installed_port ? installed_port->millisecs() : PexaTimeCounter::get_millisecs();
}
