/*
 * Keeps one pointer to the kernel table in use and answers which tables this processor can run.
 * The first access picks AVX2 when that table was built and the processor supports it, else the
 * 4-lane table; use() can replace the choice later, and table() then hands out the new one. The
 * noise generator's long jump is independent of that choice.
 */
#include "Ky3PixelKernels.h"

#include <atomic>

#include "Ky3PixelKernelLoops.h"

// Ky3PixelKernelsAVX2.cpp: null where it was not built for AVX2.
extern const Ky3PixelKernelTable* const ky3PixelKernelsAVX2;

namespace {

constexpr Ky3PixelKernelTable sse2Loops = loops::makeTable<4>("SSE2");

bool hasAVX2()
{
#if defined(__x86_64__) || defined(__i386__)
    return ky3PixelKernelsAVX2 != nullptr && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<const Ky3PixelKernelTable*>& active()
{
    // Initialised once, on the first call from any thread.
    static std::atomic<const Ky3PixelKernelTable*> chosen{hasAVX2() ? ky3PixelKernelsAVX2 : &sse2Loops};
    return chosen;
}

}  // namespace

namespace Ky3PixelKernels {

const Ky3PixelKernelTable& table()
{
    // Relaxed order is enough, as only the pointer changes and the tables are constant.
    return *active().load(std::memory_order_relaxed);
}

bool supported(Level level)
{
    return level == ky3_VectorsSSE2 || (level == ky3_VectorsAVX2 && hasAVX2());
}

bool use(Level level)
{
    if (!supported(level))
        return false;
    active().store(level == ky3_VectorsAVX2 ? ky3PixelKernelsAVX2 : &sse2Loops, std::memory_order_relaxed);
    return true;
}

Level level()
{
    return active().load(std::memory_order_relaxed) == &sse2Loops ? ky3_VectorsSSE2 : ky3_VectorsAVX2;
}

const Ky3PixelKernelTable& sse2Table()
{
    return sse2Loops;
}

const Ky3PixelKernelTable* avx2Table()
{
    return ky3PixelKernelsAVX2;
}

void noiseJump(uint64_t n, uint32_t& multiplier, uint32_t& addend)
{
    // Squaring: the step applied 2^i times, combined for the bits of n.
    uint32_t stepMultiplier = 1664525u, stepAddend = 32767u;
    multiplier = 1;
    addend = 0;
    for (; n > 0; n >>= 1) {
        if (n & 1) {
            multiplier *= stepMultiplier;
            addend = addend * stepMultiplier + stepAddend;
        }
        // The addend must be updated first, since it needs the multiplier from before squaring.
        stepAddend = stepAddend * stepMultiplier + stepAddend;
        stepMultiplier *= stepMultiplier;
    }
}

}  // namespace Ky3PixelKernels
