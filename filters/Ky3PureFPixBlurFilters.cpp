#include "Ky3PureFPixBlurFilters.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Ky3DataCruncher.h"
#include "Ky3PixelFilterPool.h"
#include "Ky3PixelKernels.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureFPixFilterRuns.h"

namespace {

using Ky3PureFPixFilterRuns::copyRows;
using Ky3PureFPixFilterRuns::scratch;
using Ky3PureFPixFilterRuns::wholeRows;

// A box radius: truncated, raised to 1, then lowered to side - 1 when not below side.
int boxRadius(float x, int side)
{
    int r = Ky3DataCruncher::toInt(x, INT_MIN, INT_MAX);
    if (r < 1)
        r = 1;
    if (r >= side)
        r = side - 1;
    return r;
}

}  // namespace

// --- Horizontal blur -----------------------------------------------------

Ky3PureFPixHBlur::Ky3PureFPixHBlur(PyObject* dict)
    : level(isNewDialect(dict) ? getFloatAttributeParam(dict, "Level", 0.0f) : getFloatAttribute(dict, "LEVEL", 0.1f))
{
}

void Ky3PureFPixHBlur::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = dynamic_cast<Ky3PureFPixHBlur*>(newer))
        level = other->level;
}

void Ky3PureFPixHBlur::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    if (h > 0) {
        uint32_t r = Ky3DataCruncher::toUnsigned(static_cast<float>(w) * level);
        if (r >= static_cast<uint32_t>(w))
            r = static_cast<uint32_t>(w) - 1;
        const uint32_t weight = Ky3DataCruncher::toUnsigned(1.0f / static_cast<float>(2 * r + 1) * 1048576.0f);
        const auto& loops = Ky3PixelKernels::table();
        Ky3PixelFilterPool::forRows(h, w, 2, [&](int first, int end) {
            // Each row is blurred from a copy with r pixels of its first
            // colour before it and r of its last after it, alpha 0: the
            // positions outside the row.
            const size_t length = size_t(w) + 2 * size_t(r);
            uint32_t* const padded = scratch(length, 0);
            for (int y = first; y < end; ++y) {
                const uint32_t* const in = source + int64_t(y) * w;
                std::fill(padded, padded + r, in[0] & 0x00FFFFFFu);
                std::fill(padded + r + w, padded + length, in[w - 1] & 0x00FFFFFFu);
                std::memcpy(padded + r, in, size_t(w) * 4);
                loops.hBlurRow(padded, r, weight, destination + int64_t(y) * w, size_t(w));
            }
        });
    }
    dirty = false;
}

// --- Box blurs -----------------------------------------------------------

Ky3PureFPixBoxBlur::Ky3PureFPixBoxBlur(PyObject* dict)
{
    if (isNewDialect(dict)) {
        levelX = getFloatAttributeParam(dict, "Level X", 0.1f);
        levelY = getFloatAttributeParam(dict, "Level Y", 0.1f);
    } else {
        levelX = getFloatAttribute(dict, "HLEVEL", 0.1f);
        levelY = getFloatAttribute(dict, "VLEVEL", 0.1f);
    }
}

void Ky3PureFPixBoxBlur::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = dynamic_cast<Ky3PureFPixBoxBlur*>(newer)) {
        levelX = other->levelX;
        levelY = other->levelY;
    }
}

void Ky3PureFPixBoxBlur::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                               int rows)
{
    blur(source, destination, count, rowLength, rows, false);
}

void Ky3PureFPixAlphaBlur::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    Ky3PureFPixBoxBlur::importParamFrom(newer);
}

void Ky3PureFPixAlphaBlur::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                                 int rows)
{
    blur(source, destination, count, rowLength, rows, true);
}

void Ky3PureFPixBoxBlur::blur(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows,
                              bool alphaOnly)
{
    dirty = false;
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    if (h <= 0)
        return;
    const uint32_t pixels = uint32_t(w) * uint32_t(h);
    const int rx = boxRadius(levelX * 0.5f * static_cast<float>(w), w);
    const int ry = boxRadius(0.5f * levelY * static_cast<float>(h), h);
    const int ex = std::min(w / 2 - 1, rx);
    const int ey = std::min(h / 2 - 1, ry);
    // Sides of 1 to 3 pixels leave no box of 2 x 2 pixels to average.
    if (rx < 1 || ry < 1 || ex < 1 || ey < 1) {
        copyRun(source, destination, pixels);
        return;
    }
    // Images whose summed-area table of the sums of alpha, red, green and
    // blue per pixel (alpha alone for the alpha blur) would pass 2 GiB are
    // left as they are.
    const int channels = alphaOnly ? 1 : 4;
    const int64_t tableBytes = int64_t(pixels) * channels * 4;
    if (tableBytes > INT_MAX) {
        std::fprintf(stderr, "Ky3PureFPixBoxBlur: an image of %d x %d pixels is too large to blur, left unchanged\n", w,
                     h);
        copyRun(source, destination, pixels);
        return;
    }
    const uint32_t weight = Ky3DataCruncher::toUnsigned(1048576.0f / static_cast<float>(4 * ex * ey));
    const uint32_t stepY = (1u << 24) / uint32_t(ey);
    const uint32_t columnStep = (1u << 24) / uint32_t(ex);
    // The boxes are summed from the source as it was: a blur in place reads a copy.
    const uint32_t* in = source;
    if (source == destination) {
        uint32_t* const copy = static_cast<uint32_t*>(Ky3PlayerTools::getTempThreadBuffer(int(pixels) * 4, false));
        copyRows(source, copy, w, 0, h);
        in = copy;
    }
    const auto& loops = Ky3PixelKernels::table();
    const auto addRow = alphaOnly ? loops.addRow1 : loops.addRow4;
    const auto prefix = alphaOnly ? loops.prefix1 : loops.prefix4;
    // Each part of the rows keeps the sums of the 2 ey rows of its box over
    // every column, moved down a row at a time; the boxes of a row are the
    // differences of their running sums along it.
    const size_t words = size_t(w) * size_t(channels);
    const auto centre = [&](int y) { return std::clamp(y, ey, h - ey - 1); };
    const auto blurRows = [&](int first, int end, const uint32_t* startSums) {
        uint32_t* const sums = scratch(words, 0);
        uint32_t* const running = scratch(words, 1);
        int cy = centre(first);
        if (startSums != nullptr) {
            std::copy(startSums, startSums + words, sums);
        } else {
            std::fill(sums, sums + words, 0u);
            for (int row = cy - ey + 1; row <= cy + ey; ++row)
                addRow(sums, in + int64_t(row) * w, nullptr, size_t(w));
        }
        for (int y = first; y < end; ++y) {
            const int next = centre(y);
            if (next != cy) {
                addRow(sums, in + int64_t(next + ey) * w, in + int64_t(next - ey) * w, size_t(w));
                cy = next;
            }
            prefix(sums, running, size_t(w));
            uint32_t* const out = destination + int64_t(y) * w;
            if (alphaOnly)
                loops.boxMeans1(running, in + int64_t(y) * w, size_t(w), size_t(ex), weight, out);
            else
                loops.boxMeans4(running, size_t(w), size_t(ex), weight, out);
            // Alpha fades over the ey rows at the top and bottom and the ex
            // columns at the left and right.
            Ky3BoxRowAlpha alpha{columnStep, 1, 0, 1, 0};
            if (y < ey) {
                alpha.midK = uint32_t(y) * stepY;
                alpha.midShift = 24;
                alpha.bandK = ((uint32_t(y) * stepY) >> 16) + 1;
                alpha.bandShift = 8;
            } else if (y > h - ey - 1) {
                const uint32_t bottomJ = uint32_t(y - (h - ey));
                const uint32_t fall = ((uint32_t(ey) - bottomJ) * stepY) >> 16;
                alpha.midK = fall;
                alpha.midShift = 8;
                alpha.bandK = fall + 1;
                alpha.bandShift = 8;
            }
            loops.boxAlpha(alpha, size_t(w), size_t(ex), out);
        }
    };
    Ky3PixelFilterPool* const pool = Ky3PixelFilterPool::current();
    const size_t grain = pool != nullptr ? pool->grain() : Ky3PixelFilterPool::kDefaultGrain;
    const size_t parts = Ky3PixelFilterPool::partsFor(pool, size_t(h), (grain + size_t(w) - 1) / size_t(w), 1);
    if (parts <= 1) {
        blurRows(0, h, nullptr);
        return;
    }
    // The box blur and the alpha blur are kernels of their own.
    static Ky3PixelFilterPool::Kernel kernels[2];
    const auto split = [&] {
        const auto firstRow = [&](size_t part) { return int(size_t(h) * part / parts); };
        // Each part sums the 2 ey rows of its first box, or, when those sums
        // would cost more, the column sums every part starts from are slid down
        // the image once, split by columns (a vertical pass by column bands).
        const int span = centre(firstRow(parts - 1)) - centre(firstRow(0));
        uint32_t* starts = nullptr;
        if (size_t(2 * ey + span) < size_t(2 * ey) * parts) {
            starts = static_cast<uint32_t*>(Ky3PlayerTools::getTempThreadBuffer(int(parts * words * 4), true));
            const size_t blocks = (size_t(w) + 15) / 16;
            Ky3PixelFilterPool::forRanges(blocks, 1, 1, [&](size_t firstBlock, size_t endBlock) {
                const size_t x = firstBlock * 16;
                const size_t n = std::min(endBlock * 16, size_t(w)) - x;
                const auto column = [&](size_t part) { return starts + part * words + x * size_t(channels); };
                const auto pixels = [&](int row) { return in + int64_t(row) * w + int64_t(x); };
                int cy = centre(firstRow(0));
                std::fill(column(0), column(0) + n * size_t(channels), 0u);
                for (int row = cy - ey + 1; row <= cy + ey; ++row)
                    addRow(column(0), pixels(row), nullptr, n);
                for (size_t part = 1; part < parts; ++part) {
                    std::copy(column(part - 1), column(part - 1) + n * size_t(channels), column(part));
                    for (const int next = centre(firstRow(part)); cy < next; ++cy)
                        addRow(column(part), pixels(cy + 1 + ey), pixels(cy + 1 - ey), n);
                }
            });
        }
        return pool->run(int(parts), [&](int part) {
            blurRows(firstRow(size_t(part)), firstRow(size_t(part) + 1),
                     starts != nullptr ? starts + size_t(part) * words : nullptr);
        });
    };
    pool->pass(kernels[alphaOnly ? 1 : 0], double(pixels), [&] { blurRows(0, h, nullptr); }, split);
}
