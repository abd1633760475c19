/*
 * Keeps the supervisor tree linked in both directions and passes unhandled messages up it until a
 * node without a parent ends the chain.
 */
#include "PexaSupervisor.h"

PexaSupervisor* PexaSupervisor::main_supervisor = nullptr;

PexaSupervisor::PexaSupervisor(PexaSupervisor* parent) { PexaSupervisor::set_supervisor(parent); }

PexaSupervisor::~PexaSupervisor() {
  // Each child's destructor takes it out of `children`.
  while (!children.empty()) delete children.front();
  // Saved before the unlinking clears `supervisor`, since the parent takes over as
  // `main_supervisor`.
  PexaSupervisor* parent = supervisor;
  PexaSupervisor::set_supervisor(nullptr);
  if (main_supervisor == this) main_supervisor = parent;
}

void PexaSupervisor::listen_to_message(long message, void* param) {
  if (supervisor) supervisor->listen_to_message(message, param);
}

bool PexaSupervisor::update_message_state(long command, bool& enabled, bool& checked) {
  return supervisor ? supervisor->update_message_state(command, enabled, checked) : false;
}

void PexaSupervisor::set_supervisor(PexaSupervisor* parent) {
  // The stored iterator removes this node without a search; it stays valid while siblings come and
  // go, as `std::list` guarantees.
  if (supervisor) supervisor->children.erase(position_in_parent);
  supervisor = parent;
  if (parent) position_in_parent = parent->children.insert(parent->children.end(), this);
}
