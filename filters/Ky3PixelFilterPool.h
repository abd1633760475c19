// The workers that share a frame's pixel work with the pixel-filter thread:
// a fixed set of threads started once, which run the parts of one job at a
// time together with the thread that asked for it (fork and join). The
// kernels and filters split their rows (or, for runs without rows, their
// pixels) into parts through forRanges; it uses the pool this thread put in
// place with a Use, or runs the whole range on this thread when there is
// none, so any thread may run a filter and only the pixel-filter thread's
// pass spreads over the pool.
//
// Workers run kernel code only: no scripts, no OpenGL, no lock of the
// program. The thread that runs a job waits for its parts without holding
// any lock the workers take. A worker whose thread cannot be started is left
// out with one log line; a pool without workers runs every part on the
// calling thread. A job asked for while another thread's job runs on the
// same pool runs on its own thread. The first exception a part throws is
// rethrown to the caller once every part has ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Ky3PixelFilterPool {
public:
    // Makes a worker's thread running body; throws (std::system_error) when
    // the thread cannot be made.
    using ThreadMaker = std::function<std::thread(std::function<void()> body)>;

    // A pool of participants threads: the caller and participants - 1
    // workers. grain is the least number of pixels worth a part of its own.
    explicit Ky3PixelFilterPool(int participants, size_t grain = kDefaultGrain, ThreadMaker maker = {});
    // Stops and joins the workers.
    ~Ky3PixelFilterPool();
    Ky3PixelFilterPool(const Ky3PixelFilterPool&) = delete;
    Ky3PixelFilterPool& operator=(const Ky3PixelFilterPool&) = delete;

    static constexpr size_t kDefaultGrain = 16384;

    // The workers that started, plus the caller.
    int participants() const { return int(workers.size()) + 1; }
    size_t grain() const { return grainPixels; }

    // Runs job(part) for every part from 0 to parts - 1 and returns when all
    // have run.
    template <class Job>
    void run(int parts, Job&& job)
    {
        runParts(parts, [](void* context, int part) { (*static_cast<Job*>(context))(part); }, &job);
    }

    // The pool of the pixel-filter thread's passes: one participant per
    // processor this process may run on, started on first use and kept to
    // the end of the process.
    static Ky3PixelFilterPool& shared();

    // Puts a pool in place for the filters this thread runs while it lives
    // (null: none).
    class Use {
    public:
        explicit Use(Ky3PixelFilterPool* pool);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Ky3PixelFilterPool* previous;
    };
    static Ky3PixelFilterPool* current();

    // Splits items 0 .. count - 1 into consecutive ranges of at least
    // minimum items (at most perParticipant ranges a participant) and runs
    // job(first, end) for each, over this thread's pool or here at once.
    template <class Job>
    static void forRanges(size_t count, size_t minimum, int perParticipant, Job&& job)
    {
        Ky3PixelFilterPool* pool = current();
        const size_t parts = partsFor(pool, count, minimum, perParticipant);
        if (parts <= 1) {
            if (count > 0)
                job(size_t(0), count);
            return;
        }
        pool->run(int(parts), [&](int part) {
            job(count * size_t(part) / parts, count * size_t(part + 1) / parts);
        });
    }
    // The same over the rows of an image of rows of w pixels: parts of at
    // least the pool's grain of pixels.
    template <class Job>
    static void forRows(int rows, int w, int perParticipant, Job&& job)
    {
        if (rows <= 0)
            return;
        const size_t width = w > 0 ? size_t(w) : 1;
        const Ky3PixelFilterPool* pool = current();
        const size_t grain = pool != nullptr ? pool->grain() : kDefaultGrain;
        forRanges(size_t(rows), (grain + width - 1) / width, perParticipant,
                  [&](size_t first, size_t end) { job(int(first), int(end)); });
    }
    // The same over a run of count pixels, in parts of at least the pool's
    // grain, each but the last a multiple of 16 pixels (64 bytes).
    template <class Job>
    static void forPixels(size_t count, int perParticipant, Job&& job)
    {
        const Ky3PixelFilterPool* pool = current();
        const size_t grain = pool != nullptr ? pool->grain() : kDefaultGrain;
        const size_t blocks = (count + 15) / 16;
        forRanges(blocks, (grain + 15) / 16, perParticipant, [&](size_t first, size_t end) {
            job(first * 16, std::min(end * 16, count));
        });
    }
    // The number of parts forRanges makes.
    static size_t partsFor(const Ky3PixelFilterPool* pool, size_t count, size_t minimum, int perParticipant);

private:
    struct Job;

    void runParts(int parts, void (*call)(void*, int), void* context);
    void workOn(Job& job);
    void workerLoop();

    size_t grainPixels;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake;      // workers: a new job or the stop
    std::condition_variable finished;  // the caller: its job's last worker left
    std::mutex callers;                // one job at a time
    Job* job = nullptr;
    std::atomic<uint64_t> generation{0};
    int sleepers = 0;
    bool stopping = false;
};
