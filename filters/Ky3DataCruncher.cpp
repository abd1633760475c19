/*
 * Applies per-pixel colour and alpha operations to runs of 32-bit pixels. The public kernels turn
 * their float settings into integer factors once, fetch the table of inner loops, and let overRun
 * hand pieces of the run to the filter pool. Most kernels treat a pixel on its own and need a
 * single pass. contrast first needs channel means over the whole run, and alphaNoiseReducer first
 * needs a complete plane of thresholded alphas, so in both the first pass must be finished before
 * the second starts writing.
 */
#include "Ky3DataCruncher.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Ky3PixelFilterPool.h"
#include "Ky3PixelKernels.h"
#include "Ky3PlayerTools.h"

namespace {

// Runs loop(source, destination, n) over a run, split over the filter pool.
template <typename Loop>
void overRun(const uint32_t* source, uint32_t* destination, uint32_t count, Loop loop)
{
    // Each piece gets pointers moved to its own first pixel, so a loop counts from 0 and must not
    // depend on its position in the run.
    Ky3PixelFilterPool::forPixels(count, 4, [&](size_t first, size_t end) {
        loop(source + first, destination + first, end - first);
    });
}

// A luma key of one source over a run; a mode outside the enumeration writes nothing.
void lumakey(int type, Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    if (mode != ky3_AlphaWriteSet && mode != ky3_AlphaWriteMultiply)
        return;
    const auto& loops = Ky3PixelKernels::table();
    overRun(source, destination, count, [&](const uint32_t* s, uint32_t* d, size_t n) {
        loops.lumakey(type, int(mode), s, d, n);
    });
}

}  // namespace

uint32_t Ky3DataCruncher::toUnsigned(double x)
{
    // Written as a negated comparison so that NaN lands here too, together with zero and negative
    // values.
    if (!(x > 0.0))
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

int32_t Ky3DataCruncher::toInt(double x, int32_t low, int32_t high)
{
    // NaN has to go before the clamp, which would pass it through to the cast. The replacement 0
    // is still clamped, so with low = 1 NaN gives 1.
    if (x != x)
        x = 0.0;
    x = std::clamp(x, static_cast<double>(low), static_cast<double>(high));
    return static_cast<int32_t>(x);
}

int32_t Ky3DataCruncher::levelFactor(float level)
{
    // Level 1 gives 255 + 1 = 256, level 0 gives 1, and level 0.5 gives 127 + 1 = 128, since 127.5
    // is truncated before the 1 is added. Level -1 gives -254.
    double clamped = level != level ? 0.0 : std::clamp(static_cast<double>(level), -127.0, 127.0);
    return static_cast<int32_t>(clamped * 255.0) + 1;
}

// A pixel's result depends on that pixel and the key alone, so pieces may be processed in any
// order.
void Ky3DataCruncher::chromaKeyToAlpha(uint32_t red, uint32_t green, uint32_t blue, uint32_t tolerance,
                                       const uint32_t* source, uint32_t* destination, uint32_t count)
{
    const auto& loops = Ky3PixelKernels::table();
    overRun(source, destination, count, [&](const uint32_t* s, uint32_t* d, size_t n) {
        loops.chromaKey(red, green, blue, tolerance, s, d, n);
    });
}

void Ky3DataCruncher::constantLumakeyToAlpha(Ky3LumakeyType type, Ky3AlphaWriteMode mode, const uint32_t* source,
                                             uint32_t* destination, uint32_t count)
{
    // There is no default case: a type outside the enumeration falls through and leaves the
    // destination untouched.
    switch (type) {
    case ky3_LumakeyDark:
        constantDarkLumakeyToAlphaARGB(mode, source, destination, count);
        break;
    case ky3_LumakeyLight:
        constantLightLumakeyToAlphaARGB(mode, source, destination, count);
        break;
    case ky3_LumakeyRed:
        constantRedLumakeyToAlphaARGB(mode, source, destination, count);
        break;
    case ky3_LumakeyGreen:
        constantGreenLumakeyToAlphaARGB(mode, source, destination, count);
        break;
    case ky3_LumakeyBlue:
        constantBlueLumakeyToAlphaARGB(mode, source, destination, count);
        break;
    }
}

// This and the four variants after it only fix the key type; the mode is checked in the shared
// lumakey helper, so direct callers get the same check.
void Ky3DataCruncher::constantDarkLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                     uint32_t* destination, uint32_t count)
{
    lumakey(ky3_LumakeyDark, mode, source, destination, count);
}

void Ky3DataCruncher::constantLightLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                      uint32_t* destination, uint32_t count)
{
    lumakey(ky3_LumakeyLight, mode, source, destination, count);
}

void Ky3DataCruncher::constantRedLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                    uint32_t* destination, uint32_t count)
{
    lumakey(ky3_LumakeyRed, mode, source, destination, count);
}

void Ky3DataCruncher::constantGreenLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                      uint32_t* destination, uint32_t count)
{
    lumakey(ky3_LumakeyGreen, mode, source, destination, count);
}

void Ky3DataCruncher::constantBlueLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                     uint32_t* destination, uint32_t count)
{
    lumakey(ky3_LumakeyBlue, mode, source, destination, count);
}

// Only bits 0-7 of the source count, so for an ARGB pixel blue becomes alpha: source 0xFF102080
// with colour 0x00FF0000 gives 0x80FF0000.
void Ky3DataCruncher::colorToAlphaAndFillRGB(uint32_t colour, const uint32_t* source, uint32_t* destination,
                                             uint32_t count)
{
    const auto& loops = Ky3PixelKernels::table();
    overRun(source, destination, count,
            [&](const uint32_t* s, uint32_t* d, size_t n) { loops.fillRGB(colour, s, d, n); });
}

void Ky3DataCruncher::saturate(float level, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    const int32_t k = levelFactor(level);
    const auto& loops = Ky3PixelKernels::table();
    overRun(source, destination, count, [&](const uint32_t* s, uint32_t* d, size_t n) { loops.saturate(k, s, d, n); });
}

void Ky3DataCruncher::contrast(float level, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    // An empty run has no mean; the divisions by count below need at least one pixel.
    if (count == 0)
        return;
    // The sums take 64 bits: a run of more than 16,843,009 pixels would wrap
    // 32 of them. The whole run is summed before any pixel is written, so it
    // may be done in place.
    const auto& loops = Ky3PixelKernels::table();
    std::mutex sumsLock;
    uint64_t sums[3] = {0, 0, 0};
    Ky3PixelFilterPool::forPixels(count, 1, [&](size_t first, size_t end) {
        // Each piece adds into its own sums and takes the lock once at the end, so threads do not
        // contend for each pixel.
        uint64_t part[3] = {0, 0, 0};
        loops.channelSums(source + first, end - first, part);
        std::lock_guard<std::mutex> hold(sumsLock);
        for (int c = 0; c < 3; ++c)
            sums[c] += part[c];
    });
    // All pieces must have been added by now. The means are truncated: reds of 10, 20 and 25 sum
    // to 55 and give 18. A mean of 8-bit values stays within 0-255, so the narrowing loses
    // nothing.
    const int32_t meanR = static_cast<int32_t>(sums[0] / count);
    const int32_t meanG = static_cast<int32_t>(sums[1] / count);
    const int32_t meanB = static_cast<int32_t>(sums[2] / count);
    const int32_t k = levelFactor(level);
    overRun(source, destination, count, [&](const uint32_t* s, uint32_t* d, size_t n) {
        loops.contrast(k, meanR, meanG, meanB, s, d, n);
    });
}

void Ky3DataCruncher::modulate(float f0, float f1, float f2, float f3, const uint32_t* source,
                               uint32_t* destination, uint32_t count)
{
    // Factors are in 256ths: 0.5 becomes 128 and 1 becomes 256. Negative and NaN factors become 0,
    // which clears the channel.
    const uint32_t k0 = toUnsigned(static_cast<double>(f0) * 256.0);
    const uint32_t k1 = toUnsigned(static_cast<double>(f1) * 256.0);
    const uint32_t k2 = toUnsigned(static_cast<double>(f2) * 256.0);
    const uint32_t k3 = toUnsigned(static_cast<double>(f3) * 256.0);
    const auto& loops = Ky3PixelKernels::table();
    overRun(source, destination, count,
            [&](const uint32_t* s, uint32_t* d, size_t n) { loops.modulate(k0, k1, k2, k3, s, d, n); });
}

void Ky3DataCruncher::alphaNoiseReducer(const uint32_t* source, uint32_t* destination, int rowLength, int rows,
                                        int smooth, int level, int limit)
{
    if (rowLength <= 0 || rows <= 0)
        return;
    // Settings outside the 0-255 scale would overflow the products below.
    smooth = std::clamp(smooth, 0, 255);
    level = std::clamp(level, 0, 255);
    limit = std::clamp(limit, 0, 256);
    // Widened before multiplying, since the product of two int dimensions may not fit in an int.
    const int64_t w = rowLength;
    const int64_t h = rows;
    const int64_t pixels = w * h;
    // Keeps the pixel count within the int that the scratch buffer request takes, and within
    // uint32_t for overRun. 32767 x 32767 passes; 32768 x 32768 doubles to 2147483648, one above
    // INT_MAX.
    if (2 * pixels > INT_MAX) {
        // In place the pixels are already where they belong; otherwise memmove also copes with
        // buffers that overlap.
        if (source != destination)
            std::memmove(destination, source, static_cast<size_t>(pixels) * sizeof(uint32_t));
        std::fprintf(stderr, "Ky3DataCruncher::alphaNoiseReducer: an image of %d x %d pixels is too large, left unchanged\n",
                     rowLength, rows);
        return;
    }
    const auto& loops = Ky3PixelKernels::table();
    // A single row or column has to leave here because the edge formulas below read a second row
    // and a second column.
    if (smooth == 0 || w == 1 || h == 1) {
        // The thresholded alphas alone, a block at a time through a plane on the stack.
        overRun(source, destination, uint32_t(pixels), [&](const uint32_t* s, uint32_t* d, size_t n) {
            constexpr size_t block = 4096;
            uint8_t plane[block];
            for (size_t i = 0; i < n; i += block) {
                // The last block may be shorter: 10000 pixels go as 4096, 4096 and 1808.
                const size_t m = std::min(block, n - i);
                loops.thresholdAlpha(level, limit, s + i, plane, m);
                loops.alphaFromPlane(plane, s + i, d + i, m);
            }
        });
        return;
    }
    // Every alpha thresholded into the plane first; then each pixel's
    // result from its neighbours in the plane, written with its colour.
    uint8_t* const p0 = static_cast<uint8_t*>(Ky3PlayerTools::getTempThreadBuffer(static_cast<int>(pixels), false));
    // This pass must cover the whole image before the next begins, because a row's neighbours may
    // belong to another piece. It also makes working in place possible: later reads of alpha come
    // from the plane, not from pixels already overwritten.
    Ky3PixelFilterPool::forRows(rows, rowLength, 2, [&](int first, int end) {
        loops.thresholdAlpha(level, limit, source + first * w, p0 + first * w, size_t((end - first) * w));
    });
    const auto at = [&](int64_t x, int64_t y) { return static_cast<int>(p0[y * w + x]); };
    const auto settle = [&](int64_t x, int64_t y, int mean) {
        const int v = at(x, y);
        const int64_t i = y * w + x;
        // Alpha is only ever lowered; a value at or below the mean stays. With v = 200, mean = 100
        // and smooth = 128 the result is (12800 + 25400) >> 8 = 149. The weights add up to 255 but
        // the shift divides by 256, so results fall slightly low: smooth = 255 gives 99 here, not
        // 100.
        const int a = v > mean ? (mean * smooth + v * (255 - smooth)) >> 8 : v;
        destination[i] = (source[i] & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
    };
    Ky3PixelFilterPool::forRows(rows, rowLength, 2, [&](int first, int end) {
        for (int64_t y = first; y < end; ++y) {
            if (y == 0 || y == h - 1) {
                // The top and bottom rows: five neighbours, three at the corners.
                const int64_t n = y == 0 ? 1 : h - 2;
                // n is the one adjacent row, 1 for the top and h - 2 for the bottom, which also
                // holds for an image of two rows. At width 2 this loop is empty and the corners do
                // all the work.
                for (int64_t x = 1; x < w - 1; ++x)
                    settle(x, y, (at(x - 1, y) + at(x + 1, y) + at(x - 1, n) + at(x, n) + at(x + 1, n)) / 5);
                settle(0, y, (at(1, y) + at(0, n) + at(1, n)) / 3);
                settle(w - 1, y, (at(w - 2, y) + at(w - 1, n) + at(w - 2, n)) / 3);
                continue;
            }
            const uint8_t* const row = p0 + y * w;
            // Only inner rows get here, so the rows above and below exist in the plane. The first
            // and last columns lack neighbours on one side and are settled separately with five.
            loops.settleRow(smooth, row - w, row, row + w, source + y * w, destination + y * w, 1, size_t(w - 1));
            settle(0, y, (at(0, y - 1) + at(0, y + 1) + at(1, y - 1) + at(1, y) + at(1, y + 1)) / 5);
            settle(w - 1, y,
                   (at(w - 1, y - 1) + at(w - 1, y + 1) + at(w - 2, y - 1) + at(w - 2, y) + at(w - 2, y + 1)) / 5);
        }
    });
}

bool Ky3DataCruncher::altiVecPresent()
{
    return false;
}
