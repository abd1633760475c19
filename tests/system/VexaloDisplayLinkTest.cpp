#include "VexaloDisplayLink.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects the frames a link calls back with.
class Frames {
public:
    void add(const VexaloDisplayLinkTimeStamp& stamp)
    {
        std::lock_guard<std::mutex> hold(mutex);
        stamps.push_back(stamp);
        arrived.notify_all();
    }
    // Waits for count frames in all (the limit only guards against a hang).
    std::vector<VexaloDisplayLinkTimeStamp> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> hold(mutex);
        EXPECT_TRUE(arrived.wait_for(hold, testwait::patience, [&] { return stamps.size() >= count; }));
        return stamps;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<VexaloDisplayLinkTimeStamp> stamps;
};

}  // namespace

TEST(VexaloDisplayLink, NoDisplayNoLink)
{
    std::unique_ptr<VexaloDisplayLink> link;
    EXPECT_EQ(VexaloDisplayLink::createWithDisplayMask(0, link), kVexaloDisplayLinkInvalidArgument);
    EXPECT_EQ(link, nullptr);
}

TEST(VexaloDisplayLink, CallsBackOnDeadlinesOnePeriodApart)
{
    std::unique_ptr<VexaloDisplayLink> link;
    ASSERT_EQ(VexaloDisplayLink::createWithDisplayMask(1, link), kVexaloDisplayLinkSuccess);
    EXPECT_FALSE(link->isRunning());
    for (double unknown : {0.0, -5.0})
        link->setCurrentDisplay(7, unknown);
    EXPECT_DOUBLE_EQ(link->getRefreshPeriod(), 1.0 / 60.0) << "an unknown rate counts as 60 Hz";
    link->setCurrentDisplay(7, 200.0);
    EXPECT_EQ(link->getCurrentDisplay(), 7u);
    // frames goes before the link does: stop has waited for a call in flight.
    Frames frames;
    link->setOutputCallback([&](const VexaloDisplayLinkTimeStamp& stamp) { frames.add(stamp); });
    ASSERT_EQ(link->start(), kVexaloDisplayLinkSuccess);
    const auto stamps = frames.waitFor(5);
    link->stop();
    EXPECT_FALSE(link->isRunning());
    for (std::size_t i = 1; i < 5; ++i) {
        const int64_t frameStep = stamps[i].videoTime - stamps[i - 1].videoTime;
        EXPECT_GE(frameStep, 1);
        EXPECT_EQ(stamps[i].hostTime - stamps[i - 1].hostTime, static_cast<uint64_t>(frameStep) * 5000000u)
            << "deadlines are whole periods apart";
        EXPECT_DOUBLE_EQ(stamps[i].refreshPeriod, 0.005);
    }
}

// A callback that overruns its period makes the link drop the frames it
// missed instead of calling back late ones in a burst.
TEST(VexaloDisplayLink, AnOverrunSkipsTheMissedFrames)
{
    std::unique_ptr<VexaloDisplayLink> link;
    ASSERT_EQ(VexaloDisplayLink::createWithDisplayMask(1, link), kVexaloDisplayLinkSuccess);
    link->setCurrentDisplay(1, 200.0);
    Frames frames;
    link->setOutputCallback([&](const VexaloDisplayLinkTimeStamp& stamp) {
        frames.add(stamp);
        if (stamp.videoTime == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(18));
    });
    ASSERT_EQ(link->start(), kVexaloDisplayLinkSuccess);
    const auto stamps = frames.waitFor(2);
    link.reset();
    EXPECT_EQ(stamps[0].videoTime, 0);
    EXPECT_GE(stamps[1].videoTime, 4) << "frames 1 to 3 fell inside the overrun";
}

TEST(VexaloDisplayLink, StoppedLinkCallsNothingAndRestartsOnANewPace)
{
    std::unique_ptr<VexaloDisplayLink> link;
    ASSERT_EQ(VexaloDisplayLink::createWithDisplayMask(3, link), kVexaloDisplayLinkSuccess);
    link->setCurrentDisplay(1, 500.0);
    Frames frames;
    std::atomic<bool> stopped{false};
    std::atomic<int> callsWhileStopped{0};
    link->setOutputCallback([&](const VexaloDisplayLinkTimeStamp& stamp) {
        if (stopped)
            ++callsWhileStopped;
        frames.add(stamp);
    });
    ASSERT_EQ(link->start(), kVexaloDisplayLinkSuccess);
    frames.waitFor(2);
    link->stop();
    stopped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callsWhileStopped, 0);
    stopped = false;
    const std::size_t before = frames.waitFor(0).size();
    link->setCurrentDisplay(2, 250.0);
    ASSERT_EQ(link->start(), kVexaloDisplayLinkSuccess);
    const auto stamps = frames.waitFor(before + 3);
    link.reset();
    const auto& a = stamps[before + 1];
    const auto& b = stamps[before + 2];
    EXPECT_EQ(b.hostTime - a.hostTime, static_cast<uint64_t>(b.videoTime - a.videoTime) * 4000000u);
}

// stop returns only once a callback in progress has returned, so a caller
// may free what the callback uses right after it. The callback here is held
// until stop has returned or, when stop waits as it must, for 100 ms.
TEST(VexaloDisplayLink, StopWaitsForTheCallbackInProgress)
{
    std::unique_ptr<VexaloDisplayLink> link;
    ASSERT_EQ(VexaloDisplayLink::createWithDisplayMask(1, link), kVexaloDisplayLinkSuccess);
    link->setCurrentDisplay(1, 500.0);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    std::atomic<bool> returned{false};
    link->setOutputCallback([&](const VexaloDisplayLinkTimeStamp&) {
        if (!first.exchange(false))
            return;
        entered.set_value();
        released.wait();
        returned = true;
    });
    ASSERT_EQ(link->start(), kVexaloDisplayLinkSuccess);
    entered.get_future().wait();
    std::future<bool> stopped = std::async(std::launch::async, [&] {
        link->stop();
        return returned.load();
    });
    const bool stopReturnedEarly = stopped.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    release.set_value();
    EXPECT_FALSE(stopReturnedEarly) << "stop returned while the callback still ran";
    EXPECT_TRUE(stopped.get()) << "the callback had returned when stop did";
}

// The callback may stop its own link: stop does not wait for the call it is
// made from, and no further call comes.
TEST(VexaloDisplayLink, TheCallbackStopsItsOwnLink)
{
    std::unique_ptr<VexaloDisplayLink> link;
    ASSERT_EQ(VexaloDisplayLink::createWithDisplayMask(1, link), kVexaloDisplayLinkSuccess);
    link->setCurrentDisplay(1, 500.0);
    std::atomic<int> calls{0};
    std::promise<void> stoppedInside;
    link->setOutputCallback([&](const VexaloDisplayLinkTimeStamp&) {
        if (++calls == 1) {
            link->stop();
            stoppedInside.set_value();
        }
    });
    ASSERT_EQ(link->start(), kVexaloDisplayLinkSuccess);
    ASSERT_EQ(stoppedInside.get_future().wait_for(testwait::patience), std::future_status::ready);
    link->stop();
    EXPECT_FALSE(link->isRunning());
    EXPECT_EQ(calls, 1);
}
