// The pacer of every loop, the loops' pass statistics and the menu timer, on
// the program clock moved by hand.
#include "PlayerTestSupport.h"

#include "Ky3ThreadPassStats.h"
#include "PexaTimeCounter.h"

using namespace playertest;

namespace {

// A function-local static handed out by reference, so a test can advance the reading while the
// clock trap, which captures nothing, sees the new value at its next call.
uint32_t& fakeClock()
{
    static uint32_t now = 0;
    return now;
}

// Only tests that read the program clock need this fixture. The pass statistics get their
// durations as arguments and run as a plain TEST.
class HandMovedClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeClock() = 50000;
        PexaTimeCounter::set_millisecs_trap([] { return fakeClock(); });
    }
    void TearDown() override
    {
        // The menu state is static and outlives a test, so it is ended here; otherwise a menu left
        // open by one test could break the next one's first checks.
        Ky3PlayerClient::menuExited();
        PexaTimeCounter::set_millisecs_trap(nullptr);
    }
};

}  // namespace

TEST_F(HandMovedClock, PacerSleepsTheRestOfThePeriodButAtLeastTheMinimum)
{
    struct Case {
        uint32_t passMs;
        float rate;
        float minimum;
        float sleep;  // negative: no pause at all
    };
    // The pause is the period less the pass time, but no less than the minimum: at rate 100 the
    // period is 10 ms, so a 3 ms pass leaves 7 ms, while a 20 ms pass leaves nothing and the
    // minimum applies.
    const Case cases[] = {
        {3, 100.0f, 0.0f, 0.007f},    // the rest of the period
        {20, 100.0f, 0.0033f, 0.0033f},  // overrun: the minimum
        {20, 100.0f, 0.0f, 0.0f},
        {0, 30.0f, 0.01f, 1.0f / 30.0f},  // a whole period at most
        {5, 0.0f, 0.01f, -1.0f},          // rate 0: no pause
        {5, -3.0f, 0.01f, -1.0f},
    };
    for (const Case& c : cases) {
        PexaTimer timer;
        timer.start();
        // The clock keeps growing from case to case; each case starts its own timer, so only this
        // step counts as its pass.
        fakeClock() += c.passMs;
        EXPECT_NEAR(Ky3PlayerClient::threadSyncDelay(timer, c.rate, c.minimum), c.sleep, 1e-6f)
            << c.passMs << " ms at " << c.rate;
    }
    PexaTimer stopped;
    EXPECT_NEAR(Ky3PlayerClient::threadSyncDelay(stopped, 30.0f, 0.0f), 1.0f / 30.0f, 1e-6f)
        << "a timer never started reads 0: the first pause is a whole period";
}

TEST_F(HandMovedClock, PacerRestartsItsTimerUnlessTheRateIsZero)
{
    PexaTimer timer;
    timer.start();
    fakeClock() += 20;
    Ky3PlayerClient::threadSyncSleep(timer, 0.0f, 0.5f);
    EXPECT_EQ(timer.get_time(), 20u) << "rate 0 returns at once and leaves the timer running";
    Ky3PlayerClient::threadSyncSleep(timer, 100.0f, 0.0f);  // overran: no sleep
    EXPECT_EQ(timer.get_time(), 0u);
    // Moving on after the restart tells a running timer from one merely reset to 0.
    fakeClock() += 4;
    EXPECT_EQ(timer.get_time(), 4u);
}

TEST(Ky3ThreadPassStats, RateOverAboutOneSecond)
{
    Ky3ThreadPassStats stats;
    double fps = -1.0;
    double lower = -1.0;
    for (int i = 0; i < 61; ++i)
        EXPECT_FALSE(stats.add(16.0, fps, &lower));
    EXPECT_FALSE(stats.add(8.0, fps, &lower));
    // The first 62 passes total 984 ms, still short of a second; this one crosses it. The lower
    // rate comes from the longest pass: 1000 / 40 = 25.
    EXPECT_TRUE(stats.add(40.0, fps, &lower));  // 61 x 16 + 8 + 40 = 1024 ms in 63 passes
    EXPECT_DOUBLE_EQ(fps, 1000.0 / 1024.0 * 63.0);
    EXPECT_DOUBLE_EQ(lower, 1000.0 / 40.0);
    EXPECT_EQ(stats.count, 0.0) << "starts again";
    // A pass of 0 ms still counts as a pass, hence 2 passes in 1000 ms below.
    EXPECT_FALSE(stats.add(0.0, fps, &lower));
    EXPECT_TRUE(stats.add(1000.0, fps));
    EXPECT_DOUBLE_EQ(fps, 2.0);
    Ky3ThreadPassStats idle;
    double kept = 7.0;
    // With the total preset, a single 0 ms pass completes the second while the longest pass is
    // still 0, which gives no rate to divide out.
    idle.total = 1000.0;
    EXPECT_TRUE(idle.add(0.0, fps, &kept));
    EXPECT_EQ(kept, 7.0) << "no pass took time: the lower rate is kept";
}

// A menu held open for 40 s: menuMode for its first 10 s, the render loop's
// longer minimum pause for its first 30 s.
TEST_F(HandMovedClock, MenuTimer)
{
    EXPECT_FALSE(Ky3PlayerClient::menuMode());
    EXPECT_FLOAT_EQ(Ky3PlayerClient::renderLoopMinimumSleep(false), 0.01f);
    EXPECT_FLOAT_EQ(Ky3PlayerClient::renderLoopMinimumSleep(true), 0.013333334f)
        << "another kind of window is the key window";
    Ky3PlayerClient::menuNeedsUpdate();
    struct Case {
        uint32_t openMs;
        bool menuMode;
        float minimumSleep;
    };
    // Both limits are exclusive: at exactly 10000 ms menu mode is over, and at exactly 30000 ms
    // the shorter pause is back.
    const Case cases[] = {
        {0, true, 0.013333334f},     {9999, true, 0.013333334f}, {10000, false, 0.013333334f},
        {29999, false, 0.013333334f}, {30000, false, 0.01f},       {40000, false, 0.01f},
    };
    const uint32_t opened = fakeClock();
    for (const Case& c : cases) {
        // Set from the opening time rather than added up, so each openMs is the menu's full age.
        fakeClock() = opened + c.openMs;
        EXPECT_EQ(Ky3PlayerClient::menuMode(), c.menuMode) << c.openMs;
        EXPECT_FLOAT_EQ(Ky3PlayerClient::renderLoopMinimumSleep(false), c.minimumSleep) << c.openMs;
    }
    // Both limits have passed by now, so this shows that a new update starts the timing afresh.
    Ky3PlayerClient::menuNeedsUpdate();
    EXPECT_TRUE(Ky3PlayerClient::menuMode());
    Ky3PlayerClient::menuDidSendAction();
    EXPECT_FALSE(Ky3PlayerClient::menuMode());
    // Opened again so that menuExited has a running menu to end; the clock stands still, so only
    // the call can end it.
    Ky3PlayerClient::menuNeedsUpdate();
    Ky3PlayerClient::menuExited();
    EXPECT_FALSE(Ky3PlayerClient::menuMode());
    EXPECT_FLOAT_EQ(Ky3PlayerClient::renderLoopMinimumSleep(false), 0.01f);
}
