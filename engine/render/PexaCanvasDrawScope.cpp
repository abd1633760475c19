/*
 * Constructors lock a mutex picked by hashing the canvas's address, exclusively to draw or remake,
 * shared to copy.
 */
#include "PexaCanvasDrawScope.h"

#include <cstddef>

namespace {

struct alignas(64) Guard {
    std::shared_mutex mutex;
};

constexpr std::size_t guardCount = 64;

std::shared_mutex& guardOf(PexaCanvas const& canvas)
{
    static Guard guards[guardCount];
    auto const address = reinterpret_cast<std::uintptr_t>(&canvas);
    // Address 0x12340 gives 0x48D ^ 0x12 = 0x49F, entry 31.
    return guards[(address >> 6 ^ address >> 12) % guardCount].mutex;
}

}  // namespace

PexaCanvasDrawScope::PexaCanvasDrawScope(PexaCanvas const& canvas) : hold(guardOf(canvas)) {}

// Member declaration order takes the guard before the pixel mutex.
PexaCanvasCopyScope::PexaCanvasCopyScope(PexaCanvas const& canvas) : drawing(guardOf(canvas)), scope(canvas) {}

PexaCanvasRemakeScope::PexaCanvasRemakeScope(PexaCanvas const& canvas) : drawing(canvas) {}
