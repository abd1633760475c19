/*
 * Builds the program clock from the monotonic system clock, a signed offset and a pause state, all
 * held in atomics shared by every thread. `PexaTimer` reads this clock, so a pause, an added
 * offset or a trap also shows in running timers.
 */
#include "PexaTimeCounter.h"

#include <atomic>
#include <ctime>

namespace {

// Relaxed atomics: readers on every thread, setters not ordered against them.
std::atomic<uint16_t> millisecflags{0};
std::atomic<PexaMillisecTrap> millisectrap{nullptr};
std::atomic<int32_t> millisecs_delta{0};
std::atomic<bool> millisecs_paused{false};
std::atomic<uint32_t> pause_millisecs_value{0};

constexpr auto relaxed = std::memory_order_relaxed;

uint32_t offset_reading(uint32_t raw) { return raw - static_cast<uint32_t>(millisecs_delta.load(relaxed)); }

}  // namespace

uint32_t PexaTimeCounter::microsecs_to_millisecs(uint64_t microseconds) {
  // Adding 500 before the truncating cast rounds to nearest: 1400 microseconds give 1.9 and so 1,
  // while 1600 give 2.1 and so 2.
  const double rounded = (static_cast<double>(microseconds) + 500.0) * 0.001;
  // Through 64 bits so that a count beyond 2^32 ms wraps instead of overflowing the conversion.
  return static_cast<uint32_t>(static_cast<uint64_t>(rounded));
}

uint32_t PexaTimeCounter::lowlevel_get_millisecs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t microseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  return microsecs_to_millisecs(microseconds);
}

uint32_t PexaTimeCounter::get_millisecs() {
  if (millisecflags.load(relaxed) & 1) return lowlevel_get_millisecs();
  if (PexaMillisecTrap trap = millisectrap.load(relaxed)) return trap();
  if (!millisecs_paused.load(relaxed)) return offset_reading(lowlevel_get_millisecs());
  return pause_millisecs_value.load(relaxed);
}

void PexaTimeCounter::add_millisecs(long milliseconds) {
  // The offset is subtracted from the raw reading, so lowering it by 100 makes the clock read 100
  // ms later.
  millisecs_delta.fetch_sub(static_cast<int32_t>(milliseconds), relaxed);
}

void PexaTimeCounter::pause_millisecs(bool pause) {
  if (pause == millisecs_paused.load(relaxed)) return;
  if (pause) {
    pause_millisecs_value.store(offset_reading(lowlevel_get_millisecs()), relaxed);
    millisecs_paused.store(true, relaxed);
  } else {
    // If the clock froze at 5000 and would now read 8000, the offset grows by 3000 and the clock
    // goes on from 5000.
    const uint32_t paused_for = offset_reading(lowlevel_get_millisecs()) - pause_millisecs_value.load(relaxed);
    millisecs_delta.fetch_add(static_cast<int32_t>(paused_for), relaxed);
    millisecs_paused.store(false, relaxed);
  }
}

bool PexaTimeCounter::is_paused_millisecs() { return millisecs_paused.load(relaxed); }
void PexaTimeCounter::set_flags_millisecs(uint16_t flags) { millisecflags.store(flags, relaxed); }
uint16_t PexaTimeCounter::get_flags_millisecs() { return millisecflags.load(relaxed); }
void PexaTimeCounter::set_millisecs_trap(PexaMillisecTrap trap) { millisectrap.store(trap, relaxed); }
PexaMillisecTrap PexaTimeCounter::get_millisecs_trap() { return millisectrap.load(relaxed); }

uint32_t PexaTimer::get_time() const {
  if (stopped || locked) return elapsed;
  // Unsigned arithmetic carries this across a wrap of the clock: a start at 0xFFFFFFF0 read at
  // 0x10 gives 32 ms.
  return initial + PexaTimeCounter::get_millisecs() - last_count;
}

void PexaTimer::start(long initial_ms) {
  // `elapsed` keeps the final reading of the previous run, so it must be taken before `initial`
  // and `last_count` change. `locked` is not cleared here, and a locked timer goes on answering
  // `elapsed`.
  if (!stopped && !locked) elapsed = get_time();
  initial = static_cast<uint32_t>(initial_ms);
  last_count = PexaTimeCounter::get_millisecs();
  stopped = false;
}
