// Worker threads that share the decoding of one service pass: the thread that
// serves the movie streams hands each stream's decoding to them as one batch
// and takes part in it itself, then goes on once every job of the batch is
// done. Jobs of a batch run at the same time on different threads, each once;
// batches of several callers may run at the same time.
//
// The workers meet the callers only through the queue of batches and each
// batch's counters, under the pool's own mutex, which no job holds; a caller
// waits for its batch holding nothing else.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Ky3PlayerDecodeWorkers {
public:
    // threads workers (at least one) besides the callers.
    explicit Ky3PlayerDecodeWorkers(unsigned threads);
    ~Ky3PlayerDecodeWorkers();
    Ky3PlayerDecodeWorkers(const Ky3PlayerDecodeWorkers&) = delete;
    Ky3PlayerDecodeWorkers& operator=(const Ky3PlayerDecodeWorkers&) = delete;

    // The process's workers, one less than the machine's cores (at least
    // one), started on first use.
    static Ky3PlayerDecodeWorkers& shared();

    // Runs job(0) .. job(count - 1), on the workers and the calling thread,
    // and returns once all of them returned. Jobs must not throw.
    void run(std::size_t count, const std::function<void(std::size_t)>& job);

    unsigned threadCount() const { return static_cast<unsigned>(workers.size()); }

private:
    struct Batch {
        const std::function<void(std::size_t)>* job;
        std::size_t count;
        std::size_t next = 0;
        std::size_t done = 0;
    };

    void work();
    // Under the mutex: a job index of the batch, or false when every one is
    // taken (the batch then leaves the queue).
    bool claim(Batch& batch, std::size_t& index);
    void finish(Batch& batch);

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Batch*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};
