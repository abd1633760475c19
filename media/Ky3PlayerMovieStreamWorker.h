// The thread that takes the slow steps of movie streams off the serving
// pass: opening a movie (its file or memory copy, its facts and its first
// frame), waking a parked one (its decoder, its threads and its canvases
// again, then its first frame), parking one (its decoder's threads end) and
// tearing one down. Each takes milliseconds to tens of milliseconds, more on
// a busy machine, and a pass that made it held every other stream's frames
// that long. The serving thread hands such a stream over and goes on; the
// stream is left out of the passes until its step is done here (see
// Ky3PlayerMovieStream::processStreams).
//
// Jobs run one after the other, in the order they were posted. A job holds
// no lock of the poster's while it waits to run; the mutex guards only the
// queue and is never held while a job runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class Ky3PlayerMovieStreamWorker {
public:
    Ky3PlayerMovieStreamWorker();
    // Waits for the job that runs, then ends the thread; the jobs still
    // queued are dropped.
    ~Ky3PlayerMovieStreamWorker();
    Ky3PlayerMovieStreamWorker(const Ky3PlayerMovieStreamWorker&) = delete;
    Ky3PlayerMovieStreamWorker& operator=(const Ky3PlayerMovieStreamWorker&) = delete;

    // The process's worker, started on first use (the media cache starts it
    // when it is made, at launch) and kept to the end of the process.
    static Ky3PlayerMovieStreamWorker& shared();

    // Queues a job (any thread); returns at once.
    void post(std::function<void()> job);
    // Waits until no job is queued or running (those posted meanwhile
    // included). Not on the worker's own thread, and holding no lock a job
    // takes.
    void drain();
    std::thread::id threadId() const { return thread.get_id(); }

private:
    void work();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
    std::thread thread;
};
