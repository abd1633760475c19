#pragma once

#include <cstdint>

using pxt_TaskPriority = int32_t;

// Thread priorities are not applied in this system: the setters do nothing, the getters answer 0.
class PexaThread {
public:
  static void set_current_process_priority(pxt_TaskPriority) {}
  static pxt_TaskPriority get_current_process_priority() { return 0; }
  static void set_current_thread_priority(pxt_TaskPriority) {}
  static pxt_TaskPriority get_current_thread_priority() { return 0; }
};
