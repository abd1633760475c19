#pragma once

#include <cstdint>

// Replaces the system source of the program clock.
using PexaMillisecTrap = uint32_t (*)();

// The program clock: unsigned 32-bit milliseconds since system start, wrapping modulo 2^32
// (users take unsigned differences). Readable from every thread without a lock or allocation.
class PexaTimeCounter {
public:
  // In order: flag bit 0 gives the raw value; else a trap's value; else the raw value minus the
  // offset; while paused, the value the clock had when the pause began.
  static uint32_t get_millisecs();
  // The system's microseconds since start-up, rounded to the nearest millisecond.
  static uint32_t lowlevel_get_millisecs();
  static uint32_t microsecs_to_millisecs(uint64_t microseconds);

  // Moves the clock forward.
  static void add_millisecs(long milliseconds);
  // Pausing freezes the clock; resuming continues from the frozen value. Repeats do nothing.
  static void pause_millisecs(bool pause);
  static bool is_paused_millisecs();
  static void set_flags_millisecs(uint16_t flags);
  static uint16_t get_flags_millisecs();
  static void set_millisecs_trap(PexaMillisecTrap trap);
  static PexaMillisecTrap get_millisecs_trap();
};

// Millisecond stopwatch, copied by value. A new timer is stopped and reads 0 until started.
class PexaTimer {
public:
  // `elapsed` while stopped or locked, else `initial` plus the milliseconds since the start.
  uint32_t get_time() const;
  // Freezes a running timer first, then runs from `initial_ms` (0 restarts from zero).
  void start(long initial_ms = 0);

  uint32_t last_count = 0;
  uint32_t elapsed = 0;
  uint32_t initial = 0;
  bool stopped = true;
  bool locked = false;
};
