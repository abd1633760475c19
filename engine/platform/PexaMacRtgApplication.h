// The platform half of the engine application object.
#pragma once

#include "PexaApplication.h"
#include "PexaPlatformEventManager.h"
#include "PexaRetarget.h"

class PexaAppleEvent;

// Set-up hints: nothing; the event queue and the cursor; those and the application events.
enum : pxt_InitAppHints
{
    pxhint_NoSetUp = 0,
    pxhint_Events = 1,
    pxhint_EventsAndAppleEvents = 2,
};

// Retarget id 1. With a hint other than 0 the constructor drops waiting events, shows the arrow
// cursor and takes every event kind; with hint 2 it also installs the application event
// handlers, which it deletes with itself.
class PexaMacRtgApplication : public PexaRetarget
{
public:
    explicit PexaMacRtgApplication(pxt_InitAppHints hints);
    ~PexaMacRtgApplication() override;

    PexaAppleEvent* apple_event = nullptr;
};

