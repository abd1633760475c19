/*
 * Ties together the lifetime, the main loop and the message handling of a stand-alone program.
 * start keeps serving the periodicals, and the quit message reaching listen_to_message is what
 * ends it; window events are passed to their window, and anything unknown goes to the supervisor
 * base. The two makers must be installed before construction to have an effect there.
 */
#include "PexaApplication.h"

#include "PexaEvent.h"
#include "PexaEventManager.h"
#include "PexaPeriodical.h"
#include "PexaRetarget.h"
#include "PexaWindow.h"

std::function<PexaRetarget*(pxt_InitAppHints)> PexaApplication::retarget_maker;
std::function<PexaEventManager*()> PexaApplication::event_manager_maker;

PexaApplication::PexaApplication(pxt_InitAppHints hints, bool with_platform) {
  event_manager = event_manager_maker ? event_manager_maker() : new PexaEventManager();
  if (with_platform) PexaApplication::init_retarget(hints);
  main_supervisor = this;
}

PexaApplication::~PexaApplication() {
  delete event_manager;
  event_manager = nullptr;
  delete retarget;
  retarget = nullptr;
}

void PexaApplication::init_retarget(pxt_InitAppHints hints) {
  if (retarget_maker) retarget = retarget_maker(hints);
}

// If quit is already set on entry, no pass runs at all.
void PexaApplication::start() {
  while (!quit) PexaPeriodical::devote_time();
}

void PexaApplication::listen_to_message(long message, void* param) {
  if (message == kPexaMsgQuit) {
    quit = true;
    return;
  }
  if (message == kPexaMsgSystemEvent) {
    auto* event = static_cast<PexaEvent*>(param);
    // A system event without a record or window is dropped here and does not reach the supervisor
    // base.
    if (!event || !event->window) return;
    switch (event->kind) {
      case pxevt_WindowRefresh: event->window->refresh(); break;
      case pxevt_WindowClose: event->window->close(); break;
      case pxevt_WindowActivated: event->window->activated(); break;
      case pxevt_WindowDeactivated: event->window->deactivated(); break;
      default: break;
    }
    return;
  }
  PexaSupervisor::listen_to_message(message, param);
}

bool PexaApplication::update_message_state(long command, bool& enabled, bool& checked) {
  // checked keeps whatever value the caller put in it.
  if (command == kPexaMsgQuit) {
    enabled = true;
    return true;
  }
  return PexaSupervisor::update_message_state(command, enabled, checked);
}
