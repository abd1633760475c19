// The decode workers: every job of a batch runs once before run returns, jobs
// of one batch run at the same time on different threads, and callers on
// several threads share the workers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Ky3PlayerDecodeWorkers.h"

namespace {

// Waits for flag, yielding; false when it never came.
bool spinUntil(const std::atomic<bool>& flag)
{
    for (long i = 0; i < 200000000L; ++i) {
        if (flag.load())
            return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace

TEST(Ky3PlayerDecodeWorkers, EveryJobRunsOnceBeforeRunReturns)
{
    for (unsigned threads : {1u, 3u}) {
        Ky3PlayerDecodeWorkers workers(threads);
        EXPECT_EQ(workers.threadCount(), threads);
        for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64)}) {
            std::vector<std::atomic<int>> runs(count);
            workers.run(count, [&runs](std::size_t index) { runs[index].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << threads << " threads, job " << i << " of " << count;
        }
    }
}

TEST(Ky3PlayerDecodeWorkers, JobsOfABatchRunAtTheSameTime)
{
    // Each job waits for the other to start: they finish only side by side.
    Ky3PlayerDecodeWorkers workers(1);
    std::atomic<bool> started[2] = {false, false};
    std::atomic<bool> met[2] = {false, false};
    workers.run(2, [&](std::size_t index) {
        started[index] = true;
        met[index] = spinUntil(started[1 - index]);
    });
    EXPECT_TRUE(met[0].load());
    EXPECT_TRUE(met[1].load());
}

TEST(Ky3PlayerDecodeWorkers, CallersOnSeveralThreadsShareTheWorkers)
{
    Ky3PlayerDecodeWorkers workers(2);
    constexpr int callers = 3;
    constexpr int rounds = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c)
        threads.emplace_back([&workers, &wrong, c] {
            for (int round = 0; round < rounds; ++round) {
                const std::size_t count = 1 + static_cast<std::size_t>((round + c) % 5);
                std::vector<int> runs(count, 0);
                workers.run(count, [&runs](std::size_t index) { ++runs[index]; });
                for (int r : runs)
                    if (r != 1)
                        ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
