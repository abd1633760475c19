/*
 * Runs batches of numbered jobs on a pool of threads with the caller helping. run puts its batch
 * on the queue, caller and workers claim indexes under the mutex and run the jobs without it, and
 * the last finish wakes the waiting caller.
 */
#include "Ky3PlayerDecodeWorkers.h"

#include <algorithm>

Ky3PlayerDecodeWorkers::Ky3PlayerDecodeWorkers(unsigned threads)
{
    const unsigned count = std::max(threads, 1u);
    workers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        workers.emplace_back([this] { work(); });
}

Ky3PlayerDecodeWorkers::~Ky3PlayerDecodeWorkers()
{
    {
        // Set under the mutex, so a worker about to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

Ky3PlayerDecodeWorkers& Ky3PlayerDecodeWorkers::shared()
{
    // hardware_concurrency may return 0; raising it to 2 first keeps the unsigned subtraction from
    // wrapping: 0 gives 1, 8 gives 7.
    static Ky3PlayerDecodeWorkers pool(std::max(std::thread::hardware_concurrency(), 2u) - 1);
    return pool;
}

bool Ky3PlayerDecodeWorkers::claim(Batch& batch, std::size_t& index)
{
    if (batch.next >= batch.count)
        return false;
    index = batch.next++;
    // The last index takes the batch off the queue, so no worker can reach it after run returns.
    if (batch.next == batch.count) {
        const auto at = std::find(queue.begin(), queue.end(), &batch);
        if (at != queue.end())
            queue.erase(at);
    }
    return true;
}

void Ky3PlayerDecodeWorkers::finish(Batch& batch)
{
    // The batch is not touched after this: its caller may return.
    if (++batch.done == batch.count)
        finished.notify_all();
}

void Ky3PlayerDecodeWorkers::run(std::size_t count, const std::function<void(std::size_t)>& job)
{
    if (count == 0)
        return;
    // The batch lives on this stack, so run must not return before done reaches count.
    Batch batch{&job, count};
    std::unique_lock<std::mutex> hold(mutex);
    if (count > 1) {
        queue.push_back(&batch);
        wake.notify_all();
    }
    std::size_t index = 0;
    while (claim(batch, index)) {
        hold.unlock();
        job(index);
        hold.lock();
        finish(batch);
    }
    finished.wait(hold, [&batch] { return batch.done == batch.count; });
}

void Ky3PlayerDecodeWorkers::work()
{
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        Batch& batch = *queue.front();
        std::size_t index = 0;
        if (!claim(batch, index))
            continue;
        hold.unlock();
        (*batch.job)(index);
        hold.lock();
        finish(batch);
    }
}
