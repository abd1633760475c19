// The stream worker: jobs run in order on its thread, drain waits for the
// one that runs, and its end waits for it too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Ky3PlayerMovieStreamWorker.h"
#include "WaitFor.h"

TEST(Ky3PlayerMovieStreamWorker, JobsRunInOrderOnItsThreadAndDrainWaitsForTheOneThatRuns)
{
    Ky3PlayerMovieStreamWorker worker;
    std::atomic<bool> started{false}, release{false};
    std::mutex lock;
    std::vector<int> order;
    std::thread::id ranOn;
    worker.post([&] {
        // ranOn is a plain variable. It is written before the atomic started is set and read here
        // only after started has been seen, so the two threads never touch it at once.
        ranOn = std::this_thread::get_id();
        started = true;
        testwait::until([&] { return release.load(); });
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(1);
    });
    worker.post([&] {
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(2);
    });
    // Only once the first job is known to run does drain get called, so it meets a busy worker
    // with the second job still queued behind it.
    ASSERT_TRUE(testwait::until([&] { return started.load(); }));

    std::atomic<bool> drained{false};
    std::thread drainer([&] {
        worker.drain();
        drained = true;
    });
    // The first job cannot end before it is released.
    EXPECT_FALSE(drained.load());
    release = true;
    drainer.join();
    EXPECT_TRUE(drained.load());
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranOn, worker.threadId());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(Ky3PlayerMovieStreamWorker, ItsEndWaitsForTheJobThatRuns)
{
    auto worker = std::make_unique<Ky3PlayerMovieStreamWorker>();
    std::atomic<bool> started{false}, release{false}, finished{false};
    worker->post([&] {
        started = true;
        testwait::until([&] { return release.load(); });
        finished = true;
    });
    ASSERT_TRUE(testwait::until([&] { return started.load(); }));
    std::atomic<bool> finishedAtTheEnd{false};
    std::thread ender([&] {
        // finished is copied right after reset returns. It can be true there only if the job got
        // past its wait for release and ended first, so a destructor that left early would show up
        // as false.
        worker.reset();
        finishedAtTheEnd = finished.load();
    });
    release = true;
    ender.join();
    EXPECT_TRUE(finishedAtTheEnd.load());
}
