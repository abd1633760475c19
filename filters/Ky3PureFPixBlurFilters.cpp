#include "Ky3PureFPixBlurFilters.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Ky3DataCruncher.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureFPixFilterRuns.h"

namespace {

using Ky3PureFPixFilterRuns::wholeRows;

inline uint32_t channel(uint32_t p, int c) { return (p >> (24 - 8 * c)) & 0xFFu; }

// The mean of a channel sum: (S x W) >> 20, kept to 8 bits.
inline uint32_t meanOf(uint32_t sum, uint32_t weight) { return ((sum * weight) >> 20) & 0xFFu; }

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
        uint32_t* const copy = source == destination
                                   ? static_cast<uint32_t*>(Ky3PlayerTools::getTempThreadBuffer(w * 4, false))
                                   : nullptr;
        const int64_t radius = r;
        for (int y = 0; y < h; ++y) {
            const uint32_t* in = source + int64_t(y) * w;
            if (copy != nullptr) {
                std::memcpy(copy, in, size_t(w) * 4);
                in = copy;
            }
            uint32_t* const out = destination + int64_t(y) * w;
            // Outside the row: the end pixel's colour with alpha 0.
            const uint32_t first = in[0] & 0x00FFFFFFu;
            const uint32_t last = in[w - 1] & 0x00FFFFFFu;
            uint32_t sum[4] = {0, r * channel(first, 1), r * channel(first, 2), r * channel(first, 3)};
            for (uint32_t i = 0; i < r; ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += channel(in[i], c);
            for (int64_t x = 0; x < w; ++x) {
                const uint32_t entering = x + radius < w ? in[x + radius] : last;
                for (int c = 0; c < 4; ++c)
                    sum[c] += channel(entering, c);
                out[x] = (meanOf(sum[0], weight) << 24) | (meanOf(sum[1], weight) << 16) |
                         (meanOf(sum[2], weight) << 8) | meanOf(sum[3], weight);
                const uint32_t leaving = x - radius >= 0 ? in[x - radius] : first;
                for (int c = 0; c < 4; ++c)
                    sum[c] -= channel(leaving, c);
            }
        }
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
    // The summed-area table: per pixel the sums of alpha, red, green and
    // blue (alpha alone for the alpha blur) over everything above and left.
    const int channels = alphaOnly ? 1 : 4;
    const int64_t tableBytes = int64_t(pixels) * channels * 4;
    if (tableBytes > INT_MAX) {
        std::fprintf(stderr, "Ky3PureFPixBoxBlur: an image of %d x %d pixels is too large to blur, left unchanged\n", w,
                     h);
        copyRun(source, destination, pixels);
        return;
    }
    auto* const table =
        static_cast<uint32_t*>(Ky3PlayerTools::getTempThreadBuffer(static_cast<int>(tableBytes), false));
    for (int y = 0; y < h; ++y) {
        uint32_t rowSum[4] = {0, 0, 0, 0};
        const uint32_t* in = source + int64_t(y) * w;
        uint32_t* entry = table + int64_t(y) * w * channels;
        const uint32_t* above = entry - int64_t(w) * channels;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                rowSum[c] += channel(in[x], c);
                entry[c] = y > 0 ? rowSum[c] + above[c] : rowSum[c];
            }
            entry += channels;
            above += channels;
        }
    }
    const auto at = [&](int x, int y) { return table + (int64_t(y) * w + x) * channels; };
    const uint32_t weight = Ky3DataCruncher::toUnsigned(1048576.0f / static_cast<float>(4 * ex * ey));
    const uint32_t stepY = (1u << 24) / uint32_t(ey);
    const uint32_t columnStep = (1u << 24) / uint32_t(ex);
    for (int y = 0; y < h; ++y) {
        const int cy = std::clamp(y, ey, h - ey - 1);
        // Rows: 0 top band, 1 middle, 2 bottom band; j counts from the band's start.
        const int rowRegion = y < ey ? 0 : (y > h - ey - 1 ? 2 : 1);
        const uint32_t bottomJ = uint32_t(y - (h - ey));
        const uint32_t* in = source + int64_t(y) * w;
        uint32_t* out = destination + int64_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const int cx = std::clamp(x, ex, w - ex - 1);
            const uint32_t* d = at(cx + ex, cy + ey);
            const uint32_t* b = at(cx - ex, cy + ey);
            const uint32_t* u = at(cx + ex, cy - ey);
            const uint32_t* e = at(cx - ex, cy - ey);
            uint32_t mean[4];
            for (int c = 0; c < channels; ++c)
                mean[c] = meanOf(d[c] - b[c] - u[c] + e[c], weight);
            const uint32_t a = mean[0];
            uint32_t alpha = a;
            const uint32_t stepX = a * columnStep;
            const bool leftBand = x < ex;
            const bool rightBand = x > w - ex - 1;
            uint32_t band = 0;  // H: the value of the left or right band at this column
            if (leftBand)
                band = (uint32_t(x) * stepX) >> 24;
            else if (rightBand)
                band = ((uint32_t(ex) - uint32_t(x - (w - ex))) * stepX) >> 24;
            if (rowRegion == 1) {
                if (leftBand || rightBand)
                    alpha = band;
            } else if (rowRegion == 0) {
                if (leftBand || rightBand)
                    alpha = (band * (((uint32_t(y) * stepY) >> 16) + 1)) >> 8;
                else
                    alpha = (a * uint32_t(y) * stepY) >> 24;
            } else {
                const uint32_t fall = ((uint32_t(ey) - bottomJ) * stepY) >> 16;
                if (leftBand || rightBand)
                    alpha = (band * (fall + 1)) >> 8;
                else
                    alpha = (a * fall) >> 8;
            }
            const uint32_t colour = alphaOnly ? (in[x] & 0x00FFFFFFu) : ((mean[1] << 16) | (mean[2] << 8) | mean[3]);
            out[x] = ((alpha & 0xFFu) << 24) | colour;
        }
    }
}
