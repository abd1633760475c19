// What giving freed memory back (VexaloMemorySettings::giveFreedMemoryBack)
// costs the drawing thread's next frame. Mesa's software renderer takes each
// frame's memory from the C allocator in blocks of 64 KB and frees it once the
// frame is drawn. The trim keeps the free memory at the top of a heap, but
// hands back every free page inside it, below live blocks: a frame whose
// blocks went into such holes (left by earlier allocations, of Mesa's or of
// other threads sharing the heap) faults its pages in again on the next frame.
//
// A drawing thread (not the main thread, as the program's render thread)
// draws frames of 64 KB blocks, each written whole (the most a frame can
// fault in), then freed in the order they were taken, with the program's
// settings (VexaloMemorySettings::apply). The heap it draws in:
// - "holes": blocks of 64 KB, each with a live 4 KB block above it, freed
//   before the frames, as many as a frame takes, so the frames fill them;
// - "top": no holes, the frame's memory lies at the top of the heap.
// Each iteration draws a frame after a frame ("untrimmed"), trims, and draws
// a frame after the trim ("trimmed"); here the drawing thread trims between
// its frames, in the program the memory trimmer's thread does it.
//
// Reported per layout and frame size (1 and 4 MB): ms per frame untrimmed and
// trimmed, the trim's own ms, trimmed over untrimmed ("ratio"), and the
// resident memory a trimmed frame gained ("faulted_mb": what the trim took
// from it). The program trims at most once a second
// (Ky3PlayerMemoryTrimmer::interval), and only after the media let memory go
// (a stream parked or deleted, a memory copy deleted, media released while
// memory is full), so a trimmed frame is at most one frame a second.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "VexaloMemorySettings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t blockSize = 64 << 10;
constexpr std::size_t liveBlockSize = 4 << 10;

bool settingsTaken = false;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One frame of blocks count blocks, taken, written whole and freed; its
// seconds. taken holds room for the blocks (so the frame takes nothing else).
double drawFrame(std::vector<void*>& taken, std::size_t count)
{
    const auto start = Clock::now();
    taken.clear();
    for (std::size_t i = 0; i < count; ++i) {
        void* block = std::malloc(blockSize);
        std::memset(block, int(i), blockSize);
        taken.push_back(block);
    }
    for (void* block : taken)
        std::free(block);
    return secondsSince(start);
}

void BM_NextFrameAfterTrim(benchmark::State& state, bool holes)
{
    if (!settingsTaken)
        state.SetLabel("the C allocator is replaced (sanitizer build): not the program's heap");
    const std::size_t count = std::size_t(state.range(0)) * (1 << 20) / blockSize;
    double untrimmed = 0;
    double trimmed = 0;
    double trim = 0;
    double faulted = 0;
    std::thread drawing([&] {
        std::vector<void*> taken;
        taken.reserve(count);
        std::vector<void*> live;
        if (holes) {
            std::vector<void*> freed;
            for (std::size_t i = 0; i < count; ++i) {
                freed.push_back(std::malloc(blockSize));
                live.push_back(std::malloc(liveBlockSize));
            }
            for (void* block : freed)
                std::free(block);
        }
        drawFrame(taken, count);
        for (auto _ : state) {
            untrimmed += drawFrame(taken, count);
            const auto trimStart = Clock::now();
            VexaloMemorySettings::giveFreedMemoryBack();
            trim += secondsSince(trimStart);
            const double before = procfigures::residentBytes();
            trimmed += drawFrame(taken, count);
            // The frame's blocks are freed again by now, and stay resident.
            faulted += procfigures::residentBytes() - before;
        }
        for (void* block : live)
            std::free(block);
    });
    drawing.join();
    const auto perFrame = benchmark::Counter::kAvgIterations;
    state.counters["untrimmed_ms"] = benchmark::Counter(untrimmed * 1e3, perFrame);
    state.counters["trimmed_ms"] = benchmark::Counter(trimmed * 1e3, perFrame);
    state.counters["trim_ms"] = benchmark::Counter(trim * 1e3, perFrame);
    state.counters["ratio"] = untrimmed > 0 ? trimmed / untrimmed : 0;
    state.counters["faulted_mb"] = benchmark::Counter(faulted / (1 << 20), perFrame);
}

}  // namespace

BENCHMARK_CAPTURE(BM_NextFrameAfterTrim, holes, true)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_NextFrameAfterTrim, top, false)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // As the program does, before other threads run.
    settingsTaken = VexaloMemorySettings::apply();
    return benchmain::main(argc, argv);
}
