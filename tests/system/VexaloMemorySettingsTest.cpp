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

// Applies the settings; when the allocator does not take them, the test
// skips (a sanitizer's allocator has no such settings) or fails (the binary
// built without the sanitizers).
#ifdef VEXALO_UNSANITIZED_TEST
#define APPLY_MEMORY_SETTINGS() \
    if (!VexaloMemorySettings::apply()) \
    FAIL() << "the C allocator refused the setting"
#else
#define APPLY_MEMORY_SETTINGS() \
    if (!VexaloMemorySettings::apply()) \
    GTEST_SKIP() << "the C allocator is replaced (sanitizer build) and has no such setting"
#endif

constexpr long frameBytes = blocks * blockSize;

}  // namespace

// The memory a frame frees stays with the process, so the next frame takes
// it again without faulting its pages in, whether the frames are drawn on the
// main thread or on another one (the render thread, with a heap of its own).
TEST(VexaloMemorySettings, TheNextFrameReusesTheMemoryAFrameFreed)
{
    APPLY_MEMORY_SETTINGS();
    for (const bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "frames drawn on the main thread" : "frames drawn on another thread");
        EXPECT_LT(secondFrameGrowth(onMainThread, [] {}), frameBytes / 8)
            << "the first frame's memory was handed back to the kernel";
    }
}

// Giving the freed memory back leaves what the heap keeps for the next frame.
TEST(VexaloMemorySettings, GivingFreedMemoryBackKeepsTheNextFramesMemory)
{
    APPLY_MEMORY_SETTINGS();
    for (const bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "frames drawn on the main thread" : "frames drawn on another thread");
        EXPECT_LT(secondFrameGrowth(onMainThread, [] { VexaloMemorySettings::giveFreedMemoryBack(); }),
                  frameBytes / 8)
            << "the first frame's memory was handed back to the kernel";
    }
}
