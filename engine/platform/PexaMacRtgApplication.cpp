/*
 * Prepares events, cursor and application event handlers as far as the hint asks, and takes down
 * its own handlers at the end.
 */
#include "PexaMacRtgApplication.h"

#include "PexaAppleEvent.h"
#include "PexaEventManager.h"
#include "PexaMouseCursor.h"
#include "PexaPlatformPort.h"

PexaMacRtgApplication::PexaMacRtgApplication(pxt_InitAppHints hints) : PexaRetarget(1)
{
    if (hints == pxhint_NoSetUp)
        return;
    if (PexaPlatformPort* port = PexaPlatformPort::port())
        port->reset_events();
    PexaMouseCursor::set_shape(pxcursor_Arrow);
    if (hints == pxhint_EventsAndAppleEvents)
        apple_event = new PexaAppleEvent();
}

// Without handlers of its own apple_event is null, and deleting null does nothing.
PexaMacRtgApplication::~PexaMacRtgApplication()
{
    // A handler set made later replaced (deleted) this one's.
    if (apple_event == PexaAppleEvent::installed)
        delete apple_event;
    apple_event = nullptr;
}

