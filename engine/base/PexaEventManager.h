#pragma once

#include "PexaBroadcaster.h"
#include "PexaEvent.h"
#include "PexaPeriodical.h"

// Message of the engine's platform layer to the application object: quit (null parameter).
constexpr long kPexaMsgQuit = -100;
// A system event for the application; the parameter is the PexaEvent record.
constexpr long kPexaMsgSystemEvent = -101;
// Mouse down and up on the mouse broadcaster; the parameter is the PexaEvent record.
constexpr long kPexaMsgMouseDown = -102;
constexpr long kPexaMsgMouseUp = -103;
// Key down (and repeat) and key up to the key focus or on the key broadcaster (the record).
constexpr long kPexaMsgKeyDown = -104;
constexpr long kPexaMsgKeyUp = -105;
// To the former key focus when a click moved the focus away from it (null parameter).
constexpr long kPexaMsgKeyFocusLost = -109;
// Every fetched window-system event, before translation, on the filter broadcaster; the
// parameter is a PexaEventFilterRecord.
constexpr long kPexaMsgFilterEvent = -180;

// What filters see of a fetched event; a filter sets `handled` to keep it from the engine.
struct PexaEventFilterRecord {
  void* event = nullptr;
  bool handled = false;
};

// The engine's event manager: the platform event loop as a periodical (one turn per pass of the
// application's loop) with the broadcasters engine code listens to: mouse messages, key
// messages (while no key focus is set) and the raw events for filters. The platform layer's
// manager reads the window system's events in `spend_time`; the base has no event source. At
// most one is `event_manager`; the player creates none.
class PexaEventManager : public PexaPeriodical {
public:
  // Becomes `event_manager`.
  PexaEventManager();
  // Stops being `event_manager`.
  ~PexaEventManager() override;

  // Translates a window-system event into the record; nothing in the base.
  virtual void osevent_to_pxtevent(void* os_event, PexaEvent* event);
  virtual void update_menu_states() {}
  // Broadcasts -180 with {event, false} on the filter broadcaster; answers the handled flag.
  virtual bool filter_event(void* os_event);

  // -102 (down) or -103 on the mouse broadcaster. With both flags the key focus is cleared
  // first; a former focus that is not the focus afterwards receives -109.
  void send_click_message(PexaEvent* event, bool take_focus, bool down);
  // -104 or -105 with the record to the key focus, or on the key broadcaster without one.
  void send_key_message(long message, PexaEvent* event);

  // Sends the record to `PexaSupervisor::main_supervisor` as -101; nothing without one.
  static void post_event(PexaEvent& event);

  PexaBroadcaster mouse_broadcaster;
  PexaBroadcaster key_broadcaster;
  PexaBroadcaster filter_broadcaster;
  PexaListener* key_focus = nullptr;

  static PexaEventManager* event_manager;
};
