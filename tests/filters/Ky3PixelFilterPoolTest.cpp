#include "Ky3PixelFilterPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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

}  // namespace
