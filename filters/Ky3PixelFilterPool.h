// The workers that share a frame's pixel work with the pixel-filter thread:
// a fixed set of threads started once, which run the parts of one job at a
// time together with the thread that asked for it (fork and join). The
// kernels and filters split their rows (or, for runs without rows, their
// pixels) into parts through forRanges; it uses the pool this thread put in
// place with a Use, or runs the whole range on this thread when there is
// none, so any thread may run a filter and only the pixel-filter thread's
// pass spreads over the pool.
//
// A pass that could be split runs split only while that is clearly the
// faster way for its kernel (Kernel below): the shared pool learns, per
// kernel, what a pass costs on the calling thread alone and what it costs
// split, from the passes themselves, since other threads and programs take
// the cores the pool counts on, and a kernel bound by memory gains little
// from more of them. Other pools split every pass that is large enough.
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
#include <chrono>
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
    // With learn, each kernel's passes run split or on the calling thread,
    // whichever has been the faster (Kernel); without, split.
    explicit Ky3PixelFilterPool(int participants, size_t grain = kDefaultGrain, ThreadMaker maker = {},
                                bool learn = false);
    // Stops and joins the workers.
    ~Ky3PixelFilterPool();
    Ky3PixelFilterPool(const Ky3PixelFilterPool&) = delete;
    Ky3PixelFilterPool& operator=(const Ky3PixelFilterPool&) = delete;

    static constexpr size_t kDefaultGrain = 16384;

    // The workers that started, plus the caller.
    int participants() const { return int(workers.size()) + 1; }
    size_t grain() const { return grainPixels; }

    bool learns() const { return learning; }

    // Runs job(part) for every part from 0 to parts - 1 and returns when all
    // have run; true when workers shared them (false: all ran here).
    template <class Job>
    bool run(int parts, Job&& job)
    {
        return runParts(parts, [](void* context, int part) { (*static_cast<Job*>(context))(part); }, &job);
    }

    // The pool of the pixel-filter thread's passes: one participant per
    // processor this process may run on, learning where each kernel runs
    // faster, started on first use and kept to the end of the process.
    static Ky3PixelFilterPool& shared();

    // What one kernel's passes cost per unit of work (a pixel, a row, an
    // item) on the calling thread alone and split over the pool, learnt from
    // its passes: for each way, what a pass costs when nothing else gets in
    // its way (a low share of the recent passes, which a busy machine's
    // passes that waited for a thread the system had set aside hardly
    // move). A pass is split when that way costs at most kMargin of the
    // other: a kernel bound by memory, which more cores hardly speed up,
    // stays on the calling thread, where no worker can keep it waiting. The
    // first 2 kFirstPasses passes go each way in turn; then now and then a
    // pass goes the other way (a trial): the first after kFirstTrial passes,
    // each next one twice as late, up to kLastTrial, and soon again once the
    // faster way changed. One per kernel (each place that splits a pass has
    // its own); any thread, approximate when two threads run the same kernel
    // at once.
    class Kernel {
    public:
        static constexpr int kFirstPasses = 4;
        static constexpr int kFirstTrial = 8;
        static constexpr int kLastTrial = 256;
        static constexpr double kMargin = 0.75;

        // Whether the next pass is to be split over the pool.
        bool splitNext();
        // A pass ran split (or not) and cost that much per unit of work.
        void learn(bool split, double cost);

    private:
        static bool splitFaster(double split, double alone) { return split < kMargin * alone; }

        // What a pass costs per unit each way; 0 until one ran that way.
        std::atomic<double> alone{0.0};
        std::atomic<double> spread{0.0};
        std::atomic<int> passes{0};
        std::atomic<int> untilTrial{kFirstTrial};
        std::atomic<int> trialEvery{kFirstTrial};
    };

    // Runs a pass of work units: here() on this thread, or split() over this
    // pool (which answers whether workers took a share), whichever the
    // kernel has found faster when the pool learns, else split().
    template <class Here, class Split>
    void pass(Kernel& kernel, double work, Here&& here, Split&& split)
    {
        if (!learning) {
            split();
            return;
        }
        const bool splitting = kernel.splitNext();
        const auto start = std::chrono::steady_clock::now();
        const bool shared = splitting ? split() : (here(), false);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        kernel.learn(shared, took.count() / std::max(work, 1.0));
    }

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
        splitRanges(count, minimum, perParticipant, 1.0, std::forward<Job>(job));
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
        splitRanges(size_t(rows), (grain + width - 1) / width, perParticipant, double(width),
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
        splitRanges(blocks, (grain + 15) / 16, perParticipant, 16.0, [&](size_t first, size_t end) {
            job(first * 16, std::min(end * 16, count));
        });
    }
    // The number of parts forRanges makes.
    static size_t partsFor(const Ky3PixelFilterPool* pool, size_t count, size_t minimum, int perParticipant);

private:
    struct Job;

    // forRanges with the pixels of an item (for the costs): each place that
    // calls it with a job of its own is a kernel of its own.
    template <class Job>
    static void splitRanges(size_t count, size_t minimum, int perParticipant, double itemPixels, Job&& job)
    {
        Ky3PixelFilterPool* pool = current();
        const size_t parts = partsFor(pool, count, minimum, perParticipant);
        if (parts <= 1) {
            if (count > 0)
                job(size_t(0), count);
            return;
        }
        static Kernel kernel;
        pool->pass(
            kernel, double(count) * itemPixels, [&] { job(size_t(0), count); },
            [&] {
                return pool->run(int(parts), [&](int part) {
                    job(count * size_t(part) / parts, count * size_t(part + 1) / parts);
                });
            });
    }

    bool runParts(int parts, void (*call)(void*, int), void* context);
    void workOn(Job& job);
    void workerLoop();

    size_t grainPixels;
    bool learning;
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
