/*
 * Keeps live objects registered from construction to destruction and calls the unpaused ones in
 * turn on each pass.
 */
#include "PexaPeriodical.h"

#include <algorithm>

std::vector<PexaPeriodical*>* PexaPeriodical::periodical_list = nullptr;
bool PexaPeriodical::periodical_aborted = false;

PexaPeriodical::PexaPeriodical() {
  if (!periodical_list) periodical_list = new std::vector<PexaPeriodical*>();
  periodical_list->push_back(this);
}

PexaPeriodical::~PexaPeriodical() {
  if (periodical_list) {
    auto& list = *periodical_list;
    list.erase(std::find(list.begin(), list.end(), this));
    if (list.empty()) {
      delete periodical_list;
      periodical_list = nullptr;
    }
  }
  // Erasing shifts the later entries down and may free the list, so a running pass must stop
  // rather than go on with its index.
  periodical_aborted = true;
}

void PexaPeriodical::devote_time() {
  if (!periodical_list) return;
  periodical_aborted = false;
  // By index, testing the end afresh: periodicals made during the pass are reached in it.
  for (size_t i = 0; periodical_list && i < periodical_list->size(); ++i) {
    PexaPeriodical* periodical = (*periodical_list)[i];
    if (!periodical->paused) periodical->spend_time();
    if (periodical_aborted) return;
  }
}
