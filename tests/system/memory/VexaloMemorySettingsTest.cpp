// The C allocator's settings for drawn frames (VexaloMemorySettings), in a
// process of their own. Where a frame's blocks lie decides what a trim keeps:
// the free memory at the top of a heap stays (in the main heap up to the
// trim's pad), the free pages inside a heap, below blocks still live, go back
// to the system whatever the pad. A process that ran other code first (Mesa's
// drawing, in the OpenGL tests) has holes in its heaps, which the frames fill;
// here the heaps' free memory lies at their top, where these claims hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "VexaloMemorySettings.h"

namespace {

constexpr long blockSize = 64 << 10;
constexpr long blocks = 512;

// The process's resident memory in bytes.
long resident()
{
    long size = 0;
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return -1;
    const int read = std::fscanf(statm, "%ld %ld", &size, &pages);
    std::fclose(statm);
    return read == 2 ? pages * sysconf(_SC_PAGESIZE) : -1;
}

// A frame's worth of the software renderer's blocks (64 KB each, 32 MB here),
// written to, then freed in the order the renderer frees them; the resident
// memory the frame gained while it drew.
long drawFrame()
{
    const long before = resident();
    std::vector<void*> taken;
    taken.reserve(blocks);
    for (long i = 0; i < blocks; ++i) {
        void* block = std::malloc(blockSize);
        if (block == nullptr)
            break;
        std::memset(block, int(i), blockSize);
        taken.push_back(block);
    }
    const long grown = resident() - before;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        std::free(*it);
    return grown;
}

// What the second of two frames gained in resident memory, both drawn on the
// main thread or on another one (the render thread, with a heap of its own),
// with between run between them.
template <class Between>
long secondFrameGrowth(bool onMainThread, Between between)
{
    long grew = 0;
    const auto drawTwoFrames = [&grew, &between] {
        drawFrame();
        between();
        grew = drawFrame();
    };
    if (onMainThread) {
        drawTwoFrames();
    } else {
        std::thread drawing(drawTwoFrames);
        drawing.join();
    }
    return grew;
}

constexpr long frameBytes = blocks * blockSize;

}  // namespace

// The memory a frame frees stays with the process, so the next frame takes
// it again without faulting its pages in, whether the frames are drawn on the
// main thread or on another one (the render thread, with a heap of its own).
TEST(VexaloMemorySettings, TheNextFrameReusesTheMemoryAFrameFreed)
{
    ASSERT_TRUE(VexaloMemorySettings::apply()) << "the C allocator refused the settings";
    for (const bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "frames drawn on the main thread" : "frames drawn on another thread");
        EXPECT_LT(secondFrameGrowth(onMainThread, [] {}), frameBytes / 8)
            << "the first frame's memory was handed back to the kernel";
    }
}

// Giving the freed memory back leaves the free memory at the top of the heap,
// where a frame's blocks went when nothing live lay above them: the main heap
// keeps it up to the pad, another thread's heap all of it. (Free pages inside a
// heap, below live blocks, go back whatever the pad, and the next frame faults
// them in again: bench_system_memory_trim measures what that costs it.)
TEST(VexaloMemorySettings, GivingFreedMemoryBackKeepsTheNextFramesMemory)
{
    ASSERT_TRUE(VexaloMemorySettings::apply()) << "the C allocator refused the settings";
    for (const bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "frames drawn on the main thread" : "frames drawn on another thread");
        EXPECT_LT(secondFrameGrowth(onMainThread, [] { VexaloMemorySettings::giveFreedMemoryBack(); }),
                  frameBytes / 8)
            << "the first frame's memory was handed back to the kernel";
    }
}
