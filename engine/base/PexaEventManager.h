#pragma once

#include "PexaBroadcaster.h"
#include "PexaEvent.h"
#include "PexaPeriodical.h"

// Message of the engine's platform layer to the application object: quit (null parameter).
constexpr long kPexaMsgQuit = -100;
// A system event for the application; the parameter is the PexaEvent record.
constexpr long kPexaMsgSystemEvent = -101;

// The engine's event manager: the platform event loop as a periodical (one turn per pass of the
// application's loop) and a broadcaster that viewports listen to. The platform layer's manager
// reads the window system's events in `spend_time` and posts each one; the base has no event
// source. At most one exists at a time; the player creates none.
class PexaEventManager : public PexaBroadcaster, public PexaPeriodical {
public:
  // Becomes `event_manager`.
  PexaEventManager();
  // Stops being `event_manager`.
  ~PexaEventManager() override;

  // Sends the record to `PexaSupervisor::main_supervisor` as -101; nothing without one.
  static void post_event(PexaEvent& event);

  static PexaEventManager* event_manager;
};
