#include "Ky3PixelFilterPool.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>

namespace {

thread_local Ky3PixelFilterPool* currentPool = nullptr;

// Rounds of waiting for the next job or for the last part before a thread
// sleeps: a chain runs several jobs a frame, one after the other.
constexpr int kSpins = 2000;

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

struct Ky3PixelFilterPool::Job {
    void (*call)(void*, int);
    void* context;
    int parts;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    int busy = 0;              // workers inside the job, under the pool's lock
    std::exception_ptr error;  // the first part's exception, under the pool's lock
};

Ky3PixelFilterPool::Ky3PixelFilterPool(int participants, size_t grain, ThreadMaker maker, bool learn)
    : grainPixels(grain > 0 ? grain : 1), learning(learn)
{
    if (!maker)
        maker = [](std::function<void()> body) { return std::thread(std::move(body)); };
    for (int i = 1; i < participants; ++i) {
        try {
            workers.push_back(maker([this] { workerLoop(); }));
        } catch (const std::exception& error) {
            std::fprintf(stderr,
                         "Vexalo - pixel filters: %d of %d filter workers could not start (%s); their share runs on "
                         "the filtering thread\n",
                         participants - i, participants - 1, error.what());
            break;
        }
    }
}

Ky3PixelFilterPool::~Ky3PixelFilterPool()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        wake.notify_all();
    }
    for (std::thread& worker : workers)
        worker.join();
}

Ky3PixelFilterPool& Ky3PixelFilterPool::shared()
{
    static Ky3PixelFilterPool* const pool = new Ky3PixelFilterPool(processors(), kDefaultGrain, {}, true);
    return *pool;
}

Ky3PixelFilterPool::Use::Use(Ky3PixelFilterPool* pool) : previous(currentPool)
{
    currentPool = pool;
}

Ky3PixelFilterPool::Use::~Use()
{
    currentPool = previous;
}

Ky3PixelFilterPool* Ky3PixelFilterPool::current()
{
    return currentPool;
}

size_t Ky3PixelFilterPool::partsFor(const Ky3PixelFilterPool* pool, size_t count, size_t minimum, int perParticipant)
{
    if (pool == nullptr || pool->participants() <= 1 || count == 0)
        return 1;
    const size_t byWork = count / std::max<size_t>(minimum, 1);
    const size_t byThreads = size_t(pool->participants()) * size_t(std::max(perParticipant, 1));
    return std::max<size_t>(1, std::min(byWork, byThreads));
}

bool Ky3PixelFilterPool::Kernel::splitNext()
{
    // The first passes go each way in turn, this thread alone first.
    const int learnt = passes.load(std::memory_order_relaxed);
    if (learnt < 2 * kFirstPasses)
        return learnt % 2 == 1;
    const bool faster = splitFaster(spread.load(std::memory_order_relaxed), alone.load(std::memory_order_relaxed));
    if (untilTrial.fetch_sub(1, std::memory_order_relaxed) > 1)
        return faster;
    untilTrial.store(trialEvery.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return !faster;
}

void Ky3PixelFilterPool::Kernel::learn(bool split, double cost)
{
    if (!(cost > 0.0))
        return;
    std::atomic<double>& mine = split ? spread : alone;
    const double before = mine.load(std::memory_order_relaxed);
    const double other = (split ? alone : spread).load(std::memory_order_relaxed);
    // What a pass costs when nothing else gets in its way: a pass below it
    // sets it, one above raises it by a sixteenth of the difference, at
    // most an eighth (a pass that waited for a thread the system had set
    // aside says little about the way itself).
    double after = cost;
    if (before != 0.0 && cost > before)
        after = before + (std::min(cost, 3.0 * before) - before) / 16.0;
    mine.store(after, std::memory_order_relaxed);
    if (passes.load(std::memory_order_relaxed) < 2 * kFirstPasses) {
        passes.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // After a trial (a pass the slower way) the next comes twice as late;
    // when the faster way changes, trials of the other start again soon.
    const bool was = split ? splitFaster(before, other) : splitFaster(other, before);
    const bool is = split ? splitFaster(after, other) : splitFaster(other, after);
    int every = trialEvery.load(std::memory_order_relaxed);
    if (was != is)
        every = kFirstTrial;
    else if (split != was)
        every = std::min(every * 2, kLastTrial);
    else
        return;
    trialEvery.store(every, std::memory_order_relaxed);
    untilTrial.store(every, std::memory_order_relaxed);
}

bool Ky3PixelFilterPool::runParts(int parts, void (*call)(void*, int), void* context)
{
    if (parts <= 0)
        return false;
    std::unique_lock<std::mutex> caller(callers, std::try_to_lock);
    if (parts == 1 || workers.empty() || !caller.owns_lock()) {
        for (int part = 0; part < parts; ++part)
            call(context, part);
        return false;
    }
    Job work;
    work.call = call;
    work.context = context;
    work.parts = parts;
    {
        std::lock_guard<std::mutex> hold(lock);
        job = &work;
        generation.fetch_add(1, std::memory_order_release);
        if (sleepers > 0)
            wake.notify_all();
    }
    workOn(work);
    // Every part is taken; the workers still running one end soon.
    for (int i = 0; i < kSpins && work.done.load(std::memory_order_acquire) < parts; ++i)
        spinPause();
    std::unique_lock<std::mutex> hold(lock);
    finished.wait(hold, [&] { return work.done.load(std::memory_order_acquire) == parts && work.busy == 0; });
    job = nullptr;
    const std::exception_ptr error = work.error;
    hold.unlock();
    if (error)
        std::rethrow_exception(error);
    return true;
}

void Ky3PixelFilterPool::workOn(Job& work)
{
    for (;;) {
        const int part = work.next.fetch_add(1, std::memory_order_relaxed);
        if (part >= work.parts)
            return;
        if (!work.failed.load(std::memory_order_relaxed)) {
            try {
                work.call(work.context, part);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                if (!work.error)
                    work.error = std::current_exception();
                work.failed = true;
            }
        }
        work.done.fetch_add(1, std::memory_order_release);
    }
}

void Ky3PixelFilterPool::workerLoop()
{
    // No job was posted before the pool was made: one posted before this
    // thread got here is still new to it.
    uint64_t seen = 0;
    for (;;) {
        bool moved = false;
        for (int i = 0; i < kSpins && !moved; ++i) {
            moved = generation.load(std::memory_order_acquire) != seen;
            if (!moved)
                spinPause();
        }
        std::unique_lock<std::mutex> hold(lock);
        if (!moved) {
            ++sleepers;
            wake.wait(hold, [&] { return stopping || generation.load(std::memory_order_relaxed) != seen; });
            --sleepers;
        }
        if (stopping)
            return;
        seen = generation.load(std::memory_order_relaxed);
        Job* const work = job;
        if (work == nullptr)
            continue;
        ++work->busy;
        hold.unlock();
        workOn(*work);
        hold.lock();
        if (--work->busy == 0)
            finished.notify_all();
    }
}
