/*
 * Checks a self-registering list of periodic tasks: constructing a PexaPeriodical adds it to the
 * static periodical_list, destroying it takes it out, and devote_time calls spend_time on the
 * unpaused ones in creation order. The list exists only while it has members, so each test must
 * destroy what it makes or leave extra entries for the next. Step logs each call, then may run an
 * action that changes the list in mid-pass.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PexaPeriodical.h"

namespace {

class Step : public PexaPeriodical {
public:
  Step(std::string n, std::vector<std::string>& log) : name(std::move(n)), journal(log) {}
  void spend_time() override {
    // Logged before the action runs, because the action may delete this object and its members are
    // gone after that.
    journal.push_back(name);
    if (action) action();
  }
  std::string name;
  // Held by reference, so the log must outlive the step.
  std::vector<std::string>& journal;
  std::function<void()> action;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(PexaPeriodical, PassRunsUnpausedInCreationOrder) {
  Log log;
  Step a("a", log), b("b", log), c("c", log);
  b.paused = true;
  PexaPeriodical::devote_time();
  EXPECT_EQ(log, (Log{"a", "c"}));
}

// Deleting any periodical during a pass ends it; the next pass starts from the front.
TEST(PexaPeriodical, DeletionDuringAPassEndsIt) {
  struct Case {
    const char* name;
    int victim;  // index of the periodical that b deletes
    Log first_pass;
    Log second_pass;
  };
  // The deletion happens in b's turn, so the first pass stops at a, b even when c survives. The
  // second pass shows who is left: with a deleted it is b, c.
  const Case cases[] = {
      {"itself", 1, {"a", "b"}, {"a", "c"}},
      {"the next", 2, {"a", "b"}, {"a", "b"}},
      {"an earlier one", 0, {"a", "b"}, {"b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    std::vector<Step*> steps{new Step("a", log), new Step("b", log), new Step("c", log)};
    // The action may delete its own periodical: it touches nothing of itself afterwards.
    steps[1]->action = [&steps, victim = c.victim] {
      Step* doomed = steps[victim];
      steps[victim] = nullptr;
      delete doomed;
    };
    PexaPeriodical::devote_time();
    EXPECT_EQ(log, c.first_pass);
    log.clear();
    // Where b survives, its action is removed so that the second pass only logs.
    if (steps[1]) steps[1]->action = nullptr;
    PexaPeriodical::devote_time();
    EXPECT_EQ(log, c.second_pass);
    // The victim's slot is null by now, and deleting null does nothing.
    for (Step* step : steps) delete step;
  }
  EXPECT_EQ(PexaPeriodical::periodical_list, nullptr);
}

TEST(PexaPeriodical, ListLivesWithItsPeriodicals) {
  PexaPeriodical::devote_time();  // no list: nothing
  Log log;
  {
    Step only("only", log);
    ASSERT_NE(PexaPeriodical::periodical_list, nullptr);
    only.action = [&] { log.push_back("made"); };
    PexaPeriodical::devote_time();
  }
  EXPECT_EQ(PexaPeriodical::periodical_list, nullptr);
  Step fresh("fresh", log);
  ASSERT_NE(PexaPeriodical::periodical_list, nullptr);
  // A size of 1 shows that the new list carries nothing over from the earlier one.
  EXPECT_EQ(PexaPeriodical::periodical_list->size(), 1u);
  PexaPeriodical::devote_time();
  EXPECT_EQ(log, (Log{"only", "made", "fresh"}));
}

TEST(PexaPeriodical, PeriodicalMadeDuringAPassRunsInIt) {
  Log log;
  Step a("a", log);
  Step* made = nullptr;
  a.action = [&] {
    // The new step joins the list behind a, so the pass still under way reaches it.
    if (!made) made = new Step("new", log);
  };
  PexaPeriodical::devote_time();
  EXPECT_EQ(log, (Log{"a", "new"}));
  delete made;
}

TEST(PexaPeriodical, LastPeriodicalDeletingItselfEndsSafely) {
  Log log;
  auto* self = new Step("self", log);
  // This is the only member, so the delete takes the whole list away while devote_time is still in
  // its pass.
  self->action = [&] { delete self; };
  PexaPeriodical::devote_time();
  EXPECT_EQ(PexaPeriodical::periodical_list, nullptr);
  EXPECT_EQ(log, (Log{"self"}));
}
