#pragma once

#include <cstddef>
#include <vector>

// Messages: a signed 32-bit id and an untyped pointer, delivered at once on the sender's thread.
// Engine ids are negative, document and player ids positive.

// The receiving interface shared by listeners and supervisors.
class PexaMessagePort {
public:
  virtual ~PexaMessagePort() = default;
  virtual void listen_to_message(long /*message*/, void* /*param*/) {}
  // Whether a command is enabled and checked; false when this port does not know it.
  virtual bool update_message_state(long /*command*/, bool& /*enabled*/, bool& /*checked*/) { return false; }
};

class PexaListener;

// Sends messages to its listeners in the order of the `addlistener` calls.
//
// A listener may stop a broadcast for those after it (`stop_delivery`). Listeners added during a
// broadcast receive the same message. Any listener may be removed or deleted during a broadcast,
// the one being served included: removed entries are skipped and compacted away when the
// outermost broadcast ends. Broadcasters hold no lock; one thread at a time uses a broadcaster.
class PexaBroadcaster {
public:
  PexaBroadcaster() = default;
  PexaBroadcaster(const PexaBroadcaster&) = delete;
  PexaBroadcaster& operator=(const PexaBroadcaster&) = delete;
  // Unlinks every listener; sends nothing.
  virtual ~PexaBroadcaster();

  virtual void broadcast_message(long message, void* param);
  // Appends a link; adding twice makes two links.
  virtual void addlistener(PexaListener* listener);
  // Removes every link to the listener; nothing when it is not linked.
  virtual void removelistener(PexaListener* listener);

  // Number of live links.
  size_t listener_count() const;

  // In `addlistener` order. During a broadcast, removed entries are null until it ends.
  std::vector<PexaListener*> listeners;

private:
  void compact();

  int broadcast_depth = 0;
  bool has_holes = false;
};

// Receives messages from any number of broadcasters.
class PexaListener : public PexaMessagePort {
public:
  PexaListener() = default;
  PexaListener(const PexaListener&) = delete;
  PexaListener& operator=(const PexaListener&) = delete;
  ~PexaListener() override;

  // Detaches from every broadcaster it is linked to.
  virtual void remove_all();

  // One entry per link.
  std::vector<PexaBroadcaster*> broadcasters;
  // Set inside `listen_to_message` to end the broadcast being received; cleared before each delivery.
  bool stop_delivery = false;
};
