#pragma once

#include <list>

#include "PexaBroadcaster.h"

// A node in a parent/child tree: what it does not handle goes to its parent, and the root drops it.
// A supervisor owns its children: deleting it deletes them first.
class PexaSupervisor : public PexaMessagePort {
public:
  PexaSupervisor() = default;
  explicit PexaSupervisor(PexaSupervisor* parent);
  PexaSupervisor(const PexaSupervisor&) = delete;
  PexaSupervisor& operator=(const PexaSupervisor&) = delete;
  ~PexaSupervisor() override;

  // Passes the message to the parent; subclasses handle their own ids and call this for the rest.
  void listen_to_message(long message, void* param) override;
  // The parent's answer; false at the root.
  bool update_message_state(long command, bool& enabled, bool& checked) override;
  // Leaves the current parent and joins the new one (none for null).
  virtual void set_supervisor(PexaSupervisor* parent);

  PexaSupervisor* supervisor = nullptr;
  std::list<PexaSupervisor*> children;

  // The application object; messages of the platform layer go here.
  static PexaSupervisor* main_supervisor;

private:
  std::list<PexaSupervisor*>::iterator position_in_parent;
};
