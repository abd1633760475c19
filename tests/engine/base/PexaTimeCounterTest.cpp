#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PexaTimer.h"

namespace {

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

// Runs the clock from `fake_now` for the test's duration.
class FakeClock : public ::testing::Test {
protected:
  void SetUp() override {
    fake_now = 1000;
    PexaTimeCounter::set_millisecs_trap(fake_clock);
  }
  void TearDown() override { PexaTimeCounter::set_millisecs_trap(nullptr); }
};

}  // namespace

TEST(PexaTimeCounter, RoundsMicrosecondsToTheNearestMillisecond) {
  struct Case {
    uint64_t microseconds;
    uint32_t milliseconds;
  };
  const Case cases[] = {{0, 0}, {499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {(1ull << 32) * 1000 + 2000, 2}};
  for (const Case& c : cases) EXPECT_EQ(PexaTimeCounter::microsecs_to_millisecs(c.microseconds), c.milliseconds)
      << c.microseconds;
}

TEST(PexaTimeCounter, PauseFreezesAndResumeContinuesFromTheFrozenValue) {
  using namespace std::chrono_literals;
  const uint32_t before = PexaTimeCounter::get_millisecs();
  PexaTimeCounter::pause_millisecs(true);
  PexaTimeCounter::pause_millisecs(true);  // pausing twice does nothing
  const uint32_t frozen = PexaTimeCounter::get_millisecs();
  EXPECT_LE(frozen - before, 200u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(PexaTimeCounter::get_millisecs(), frozen);
  EXPECT_TRUE(PexaTimeCounter::is_paused_millisecs());

  PexaTimeCounter::pause_millisecs(false);
  // Right after resuming: near the frozen value, not the 300 ms that passed (a loose bound for busy machines).
  EXPECT_LT(PexaTimeCounter::get_millisecs() - frozen, 200u);
  std::this_thread::sleep_for(80ms);
  EXPECT_GE(PexaTimeCounter::get_millisecs() - frozen, 80u);
  PexaTimeCounter::pause_millisecs(false);  // resuming when running does nothing

  // The raw flag ignores the offset that moving the clock forward adds.
  auto offset = [] {
    PexaTimeCounter::set_flags_millisecs(1);
    const uint32_t raw = PexaTimeCounter::get_millisecs();
    PexaTimeCounter::set_flags_millisecs(0);
    return PexaTimeCounter::get_millisecs() - raw;
  };
  const uint32_t offset_before = offset();
  PexaTimeCounter::add_millisecs(100000);
  const uint32_t moved = offset() - offset_before;
  EXPECT_GE(moved, 100000u - 5u);
  EXPECT_LE(moved, 100000u + 5u);
  PexaTimeCounter::add_millisecs(-100000);
}

TEST_F(FakeClock, TimerReadings) {
  PexaTimer timer;
  fake_now += 500;
  EXPECT_EQ(timer.get_time(), 0u);  // stopped with 0 reads 0

  timer.start(0);
  fake_now += 120;
  EXPECT_EQ(timer.get_time(), 120u);

  timer.start(250);
  EXPECT_EQ(timer.elapsed, 120u);  // the run was frozen first
  fake_now += 30;
  EXPECT_EQ(timer.get_time(), 280u);

  timer.locked = true;
  fake_now += 1000;
  EXPECT_EQ(timer.get_time(), timer.elapsed);
  timer.locked = false;

  PexaTimer copy = timer;
  fake_now += 5;
  EXPECT_EQ(copy.get_time(), timer.get_time());
}

TEST_F(FakeClock, TimerWrapsWithTheClock) {
  fake_now = 0xFFFFFFF0u;
  PexaTimer timer;
  timer.start(0);
  fake_now = 0x10;
  EXPECT_EQ(timer.get_time(), 0x20u);
}

