#include "Ky3PixelFilterPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Ky3PureFPixBlurFilters.h"
#include "PixelReference.h"

namespace {

// Holds every arriving thread until count of them are there.
class Gate {
public:
    explicit Gate(int count) : expected(count) {}
    void arrive()
    {
        std::unique_lock<std::mutex> hold(lock);
        ++arrived;
        opened.notify_all();
        opened.wait(hold, [this] { return arrived >= expected; });
    }

private:
    std::mutex lock;
    std::condition_variable opened;
    int arrived = 0;
    const int expected;
};

// A thread maker that starts the first `good` workers and then fails as
// std::thread does when the system has no thread left.
Ky3PixelFilterPool::ThreadMaker failingAfter(int good)
{
    auto started = std::make_shared<int>(0);
    return [started, good](std::function<void()> body) {
        if (*started >= good)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread for a worker");
        ++*started;
        return std::thread(std::move(body));
    };
}

// A blur of a 1080p-wide image on this thread alone.
std::vector<uint32_t> blurredAlone(const std::vector<uint32_t>& source, int w, int h)
{
    Ky3PixelFilterPool::Use none(nullptr);
    Ky3PureFPixBoxBlur blur;
    std::vector<uint32_t> out(source.size());
    blur.apply(source.data(), out.data(), uint32_t(source.size()), w, h);
    return out;
}

TEST(Ky3PixelFilterPoolTest, EveryParticipantRunsAPartAtTheSameTime)
{
    Ky3PixelFilterPool pool(4);
    ASSERT_EQ(pool.participants(), 4);
    // No part can end before all four run at once: the caller and the three workers.
    Gate gate(4);
    std::mutex lock;
    std::set<std::thread::id> threads;
    pool.run(4, [&](int) {
        {
            std::lock_guard<std::mutex> hold(lock);
            threads.insert(std::this_thread::get_id());
        }
        gate.arrive();
    });
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
}

TEST(Ky3PixelFilterPoolTest, WorkersThatCannotStartLeaveTheirShareToTheCaller)
{
    const int w = 1920, h = 40;
    const std::vector<uint32_t> source = pixelref::randomImage(size_t(w) * h, 11);
    const std::vector<uint32_t> expected = blurredAlone(source, w, h);
    for (int good : {0, 1}) {
        SCOPED_TRACE(good);
        testing::internal::CaptureStderr();
        Ky3PixelFilterPool pool(4, Ky3PixelFilterPool::kDefaultGrain, failingAfter(good));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pool.participants(), good + 1);
        EXPECT_EQ(log, "Vexalo - pixel filters: " + std::to_string(3 - good) +
                           " of 3 filter workers could not start (no thread for a worker: Resource temporarily "
                           "unavailable); their share runs on the filtering thread\n");
        std::atomic<int> ran{0};
        pool.run(7, [&](int) { ++ran; });
        EXPECT_EQ(ran, 7);
        Ky3PixelFilterPool::Use use(&pool);
        Ky3PureFPixBoxBlur blur;
        std::vector<uint32_t> out(source.size());
        blur.apply(source.data(), out.data(), uint32_t(source.size()), w, h);
        EXPECT_TRUE(out == expected);
    }
}

TEST(Ky3PixelFilterPoolTest, APartsExceptionReachesTheCallerAfterEveryPartEnded)
{
    Ky3PixelFilterPool pool(2);
    // Part 0 ends only after part 1 has thrown, on the other thread.
    std::mutex lock;
    std::condition_variable changed;
    bool thrown = false;
    bool ended = false;
    EXPECT_THROW(pool.run(2,
                          [&](int part) {
                              std::unique_lock<std::mutex> hold(lock);
                              if (part == 1) {
                                  thrown = true;
                                  changed.notify_all();
                                  throw std::runtime_error("part 1");
                              }
                              changed.wait(hold, [&] { return thrown; });
                              ended = true;
                          }),
                 std::runtime_error);
    EXPECT_TRUE(ended);
    // The pool goes on.
    std::atomic<int> ran{0};
    pool.run(5, [&](int) { ++ran; });
    EXPECT_EQ(ran, 5);
}

TEST(Ky3PixelFilterPoolTest, AJobAskedForWhileAnotherRunsRunsOnItsOwnThread)
{
    Ky3PixelFilterPool pool(2);
    std::mutex lock;
    std::condition_variable changed;
    bool secondDone = false;
    std::set<std::thread::id> secondThreads;
    std::thread::id secondCaller;
    // The first job's parts wait until a second job, asked for on another
    // thread meanwhile, has run all of its parts.
    std::thread second;
    pool.run(2, [&](int part) {
        if (part == 0) {
            second = std::thread([&] {
                secondCaller = std::this_thread::get_id();
                pool.run(3, [&](int) {
                    std::lock_guard<std::mutex> hold(lock);
                    secondThreads.insert(std::this_thread::get_id());
                });
                std::lock_guard<std::mutex> hold(lock);
                secondDone = true;
                changed.notify_all();
            });
        }
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return secondDone; });
    });
    second.join();
    EXPECT_EQ(secondThreads, std::set<std::thread::id>{secondCaller});
}

TEST(Ky3PixelFilterPoolTest, RangesCoverEveryItemOnceOnTheThreadsPool)
{
    Ky3PixelFilterPool pool(3, 1);
    EXPECT_EQ(Ky3PixelFilterPool::current(), nullptr);
    for (Ky3PixelFilterPool* in : {static_cast<Ky3PixelFilterPool*>(nullptr), &pool}) {
        Ky3PixelFilterPool::Use use(in);
        EXPECT_EQ(Ky3PixelFilterPool::current(), in);
        for (size_t count : {0, 1, 2, 5, 17, 1000}) {
            std::vector<std::atomic<int>> seen(count);
            std::atomic<int> ranges{0};
            Ky3PixelFilterPool::forRanges(count, 2, 2, [&](size_t first, size_t end) {
                ++ranges;
                EXPECT_LT(first, end);
                for (size_t i = first; i < end; ++i)
                    ++seen[i];
            });
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(seen[i], 1) << count << " items, item " << i;
            const int most = in == nullptr ? 1 : int(std::min<size_t>(6, count / 2));
            EXPECT_EQ(ranges, count == 0 ? 0 : std::max(most, 1)) << count;
        }
    }
    EXPECT_EQ(Ky3PixelFilterPool::current(), nullptr);
}

// A kernel's passes go the way whose passes cost less when nothing gets in
// their way: the first ones each way in turn, alone first; then the cheaper
// way, split only when it costs at most three quarters (a kernel bound by
// memory stays on the calling thread), with trials of the other way that
// come less and less often; passes that stall now and then (workers the
// system set aside) do not turn the choice; when the costs change, the
// passes follow.
TEST(Ky3PixelFilterPoolTest, KernelsRunTheWayTheirPassesCostLess)
{
    using Kernel = Ky3PixelFilterPool::Kernel;
    using Cost = std::function<double(bool split, int pass)>;
    constexpr int warm = 2 * Kernel::kFirstPasses;
    struct Window {
        int first, end;
        double leastSplit, mostSplit;  // the share of split passes in it
    };
    const struct {
        const char* name;
        Cost cost;
        std::vector<Window> windows;
    } cases[] = {
        {"split cheaper", [](bool split, int) { return split ? 1.0 : 4.0; }, {{warm, 7000, 0.99, 1.0}}},
        {"alone cheaper", [](bool split, int) { return split ? 4.0 : 1.0; }, {{warm, 7000, 0.0, 0.01}}},
        {"split a tenth cheaper (bound by memory)", [](bool split, int) { return split ? 0.9 : 1.0; },
         {{warm, 7000, 0.0, 0.01}}},
        {"split cheaper, one pass of it in 20 stalls",
         [](bool split, int pass) { return split ? (pass % 20 == 0 ? 50.0 : 1.0) : 4.0; }, {{warm, 7000, 0.99, 1.0}}},
        {"the machine gets busy, then idle again",
         [](bool split, int pass) { return split ? (pass >= 500 && pass < 2000 ? 10.0 : 1.0) : 4.0; },
         {{warm, 500, 0.98, 1.0}, {520, 2000, 0.0, 0.02}, {2000 + Kernel::kLastTrial, 7000, 0.99, 1.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel kernel;
        std::vector<bool> split;
        for (int pass = 0; pass < 7000; ++pass) {
            split.push_back(kernel.splitNext());
            kernel.learn(split.back(), c.cost(split.back(), pass));
        }
        for (int pass = 0; pass < warm; ++pass)
            EXPECT_EQ(split[pass], pass % 2 == 1) << "pass " << pass;
        for (const Window& window : c.windows) {
            const double share = double(std::count(split.begin() + window.first, split.begin() + window.end, true)) /
                                 double(window.end - window.first);
            EXPECT_GE(share, window.leastSplit) << "passes " << window.first << " to " << window.end;
            EXPECT_LE(share, window.mostSplit) << "passes " << window.first << " to " << window.end;
        }
    }
}

// On a pool that learns, every pass covers each item once, whichever way it
// runs.
TEST(Ky3PixelFilterPoolTest, PassesOfALearningPoolCoverEveryItemOnce)
{
    Ky3PixelFilterPool pool(3, 1, {}, true);
    ASSERT_TRUE(pool.learns());
    Ky3PixelFilterPool::Use use(&pool);
    constexpr size_t count = 1000;
    for (int pass = 0; pass < 40; ++pass) {
        std::vector<std::atomic<int>> seen(count);
        std::atomic<int> ranges{0};
        Ky3PixelFilterPool::forRanges(count, 2, 2, [&](size_t first, size_t end) {
            ++ranges;
            for (size_t i = first; i < end; ++i)
                ++seen[i];
        });
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n == 1; }))
            << "pass " << pass;
        EXPECT_TRUE(ranges == 1 || ranges == 6) << ranges;
    }
}

}  // namespace
