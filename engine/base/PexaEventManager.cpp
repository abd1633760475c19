/*
 * Routes input to listeners: clicks go to a broadcaster, keys to the focus or else a broadcaster,
 * and system events to the main supervisor.
 */
#include "PexaEventManager.h"

#include "PexaSupervisor.h"

PexaEventManager* PexaEventManager::event_manager = nullptr;

PexaEventManager::PexaEventManager() { event_manager = this; }

PexaEventManager::~PexaEventManager() {
  // A newer manager may have taken the place, and must keep it.
  if (event_manager == this) event_manager = nullptr;
}

void PexaEventManager::osevent_to_pxtevent(void*, PexaEvent*) {}

bool PexaEventManager::filter_event(void* os_event) {
  PexaEventFilterRecord record{os_event, false};
  filter_broadcaster.broadcast_message(kPexaMsgFilterEvent, &record);
  return record.handled;
}

void PexaEventManager::send_click_message(PexaEvent* event, bool take_focus, bool down) {
  PexaListener* const previous = key_focus;
  bool const moving = take_focus && down;
  // Cleared before the broadcast so that a listener can claim the focus while handling the click.
  // If the former focus claims it again, the test below spares it the loss message.
  if (moving) key_focus = nullptr;
  mouse_broadcaster.broadcast_message(down ? kPexaMsgMouseDown : kPexaMsgMouseUp, event);
  if (moving && previous && key_focus != previous) previous->listen_to_message(kPexaMsgKeyFocusLost, nullptr);
}

void PexaEventManager::send_key_message(long message, PexaEvent* event) {
  if (key_focus)
    key_focus->listen_to_message(message, event);
  else
    key_broadcaster.broadcast_message(message, event);
}

void PexaEventManager::post_event(PexaEvent& event) {
  if (PexaSupervisor::main_supervisor) PexaSupervisor::main_supervisor->listen_to_message(kPexaMsgSystemEvent, &event);
}
