#pragma once

#include <vector>

// An object that gets time on each pass of the engine's own loop. Every live periodical is in
// one process-wide list, in creation order; paused ones stay in it and are skipped.
// The list is not locked: periodicals are made, deleted and run on the loop's thread.
class PexaPeriodical {
public:
  // Appends to the list (creating it with the first periodical).
  PexaPeriodical();
  PexaPeriodical(const PexaPeriodical&) = delete;
  PexaPeriodical& operator=(const PexaPeriodical&) = delete;
  // Leaves the list (freeing it with the last periodical) and ends a running pass.
  virtual ~PexaPeriodical();

  virtual void spend_time() {}

  // One pass: `spend_time` of each periodical that is not paused, from the front. Deleting any
  // periodical during the pass ends it; the next pass starts again from the front.
  static void devote_time();

  bool paused = false;

  static std::vector<PexaPeriodical*>* periodical_list;
  static bool periodical_aborted;
};
