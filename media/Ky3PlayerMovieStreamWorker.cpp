/*
 * Runs posted functions on one thread. post() appends to a deque and signals wake; work() takes
 * the front job, runs it with the mutex free and signals idle once the deque is empty, which is
 * what drain() waits for. Once stopping is set, queued jobs are discarded, new ones are ignored
 * and drain() returns without waiting for a running job.
 */
#include "Ky3PlayerMovieStreamWorker.h"

#include "Ky3PlayerMemoryTrimmer.h"
#include "Ky3PlayerMovieStream.h"

Ky3PlayerMovieStreamWorker::Ky3PlayerMovieStreamWorker()
{
    // What the jobs use of the process lives longer than the worker: made
    // before it, it is destroyed after it at exit.
    Ky3PlayerMovieStream::openLock();
    Ky3PlayerMemoryTrimmer::shared();
    thread = std::thread([this] { work(); });
}

Ky3PlayerMovieStreamWorker::~Ky3PlayerMovieStreamWorker()
{
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
        jobs.clear();
    }
    wake.notify_all();
    thread.join();
}

Ky3PlayerMovieStreamWorker& Ky3PlayerMovieStreamWorker::shared()
{
    static Ky3PlayerMovieStreamWorker worker;
    return worker;
}

void Ky3PlayerMovieStreamWorker::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (stopping)
            return;
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void Ky3PlayerMovieStreamWorker::drain()
{
    std::unique_lock<std::mutex> hold(mutex);
    idle.wait(hold, [this] { return stopping || (jobs.empty() && !running); });
}

void Ky3PlayerMovieStreamWorker::work()
{
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !jobs.empty(); });
        if (stopping)
            break;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        running = true;
        hold.unlock();
        job();
        // Destroys what the job captured before running turns false, so drain() covers those
        // destructors too, and does it with the mutex free.
        job = nullptr;
        hold.lock();
        running = false;
        if (jobs.empty())
            idle.notify_all();
    }
    running = false;
    idle.notify_all();
}
