#include "PexaEventManager.h"

#include "PexaSupervisor.h"

PexaEventManager* PexaEventManager::event_manager = nullptr;

PexaEventManager::PexaEventManager() { event_manager = this; }

PexaEventManager::~PexaEventManager() {
  if (event_manager == this) event_manager = nullptr;
}

void PexaEventManager::post_event(PexaEvent& event) {
  if (PexaSupervisor::main_supervisor) PexaSupervisor::main_supervisor->listen_to_message(kPexaMsgSystemEvent, &event);
}
