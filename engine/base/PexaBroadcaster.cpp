/*
 * Keeps each link on both sides, as an entry in the broadcaster's listeners and one in the
 * listener's broadcasters, so that either side can be destroyed first. Removal nulls entries
 * before compacting them, because a running broadcast walks the list by index.
 */
#include "PexaBroadcaster.h"

#include <algorithm>

PexaBroadcaster::~PexaBroadcaster() {
  for (PexaListener* listener : listeners) {
    if (!listener) continue;
    auto& links = listener->broadcasters;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
}

void PexaBroadcaster::broadcast_message(long message, void* param) {
  // Counts nested broadcasts: a listener may broadcast again from its delivery, and compacting in
  // the inner one would shift the entries under the outer loop.
  ++broadcast_depth;
  // The end is tested afresh at every step so that listeners added meanwhile are reached.
  for (size_t i = 0; i < listeners.size(); ++i) {
    PexaListener* listener = listeners[i];
    if (!listener) continue;
    listener->stop_delivery = false;
    listener->listen_to_message(message, param);
    // A listener removed or deleted by its own delivery has left a hole: do not touch it again.
    if (listeners[i] == listener && listener->stop_delivery) break;
  }
  if (--broadcast_depth == 0 && has_holes) compact();
}

void PexaBroadcaster::addlistener(PexaListener* listener) {
  listeners.push_back(listener);
  listener->broadcasters.push_back(this);
}

void PexaBroadcaster::removelistener(PexaListener* listener) {
  bool found = false;
  for (PexaListener*& entry : listeners) {
    if (entry != listener) continue;
    found = true;
    entry = nullptr;
  }
  if (!found) return;
  // All entries for a listener linked twice were nulled above, so all its back links go together.
  auto& links = listener->broadcasters;
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
  has_holes = true;
  if (broadcast_depth == 0) compact();
}

size_t PexaBroadcaster::listener_count() const {
  return static_cast<size_t>(std::count_if(listeners.begin(), listeners.end(), [](auto* l) { return l != nullptr; }));
}

void PexaBroadcaster::compact() {
  listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
  has_holes = false;
}

PexaListener::~PexaListener() { PexaListener::remove_all(); }

// Ends because removelistener erases all of that broadcaster's entries here; a link present on
// this side only would keep it looping.
void PexaListener::remove_all() {
  while (!broadcasters.empty()) broadcasters.front()->removelistener(this);
}
