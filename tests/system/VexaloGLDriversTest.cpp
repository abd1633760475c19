#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "VexaloGLDrivers.h"

namespace {

// The heap's end: where the allocator's last growth of the heap stopped.
char* heapEnd()
{
    return static_cast<char*>(sbrk(0));
}

}  // namespace

// A frame's worth of the software renderer's blocks (64 KB each, 32 MB here:
// more than any free room a fresh test process has in its heap) grows the
// heap's end; freed, they stay with the process instead of being handed back
// to the kernel, so the next frame takes them again without faulting in a
// single page.
TEST(VexaloGLDrivers, MemoryAFrameFreesStaysWithTheProcess)
{
    if (!VexaloGLDrivers::keepFrameMemory())
        GTEST_SKIP() << "the C allocator is replaced (sanitizer build) and has no such setting";
    constexpr std::size_t blockSize = 64 << 10;
    constexpr std::size_t blocks = 512;
    const char* before = heapEnd();
    std::vector<void*> frame;
    frame.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        void* block = std::malloc(blockSize);
        ASSERT_NE(block, nullptr);
        std::memset(block, int(i), blockSize);
        frame.push_back(block);
    }
    const char* grown = heapEnd();
    ASSERT_GT(grown - before, std::ptrdiff_t(blocks / 2 * blockSize)) << "the blocks did not come from the heap's top";
    for (auto it = frame.rbegin(); it != frame.rend(); ++it)
        std::free(*it);
    EXPECT_EQ(heapEnd(), grown) << "the freed frame was handed back to the kernel";
}
