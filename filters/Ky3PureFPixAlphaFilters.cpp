/*
 * Filters that crop an image or work on its alpha. Parameters are read from the script dictionary
 * at construction and later replaced from a newer filter of the same class; apply converts them to
 * pixel edges, band heights or integer factors for the size it is given. wholeRows decides how
 * many rows can be worked on, and with none the destination is not touched. Where rows are shared
 * out through Ky3PixelFilterPool, each block works from its row numbers alone. apply clears dirty
 * whichever way it ends.
 */
#include "Ky3PureFPixAlphaFilters.h"

#include <algorithm>
#include <climits>

#include "Ky3DataCruncher.h"
#include "Ky3PixelFilterPool.h"
#include "Ky3PixelKernels.h"
#include "Ky3PureFPixFilterRuns.h"

namespace {

using Ky3PureFPixFilterRuns::alphaFactor;
using Ky3PureFPixFilterRuns::copyRows;
using Ky3PureFPixFilterRuns::wholeRows;

// truncate(x) as an int, saturating; NaN gives 0.
inline int truncated(float x) { return Ky3DataCruncher::toInt(x, INT_MIN, INT_MAX); }

// A parameter from 0 to 1 as 0 to 255 (the kernel's own range).
inline int byteLevel(float x) { return Ky3DataCruncher::toInt(255.0f * x, 0, 256); }

// n pixels of a row copied as they are (none when n is 0).
void copyPixels(const uint32_t* in, uint32_t* out, size_t n)
{
    if (n > 0)
        Ky3PixelKernels::table().copy(in, out, n);
}

// Writes every pixel outside the rectangle through outside(in, out, n) over
// runs of pixels and copies those inside; the whole image is a plain copy.
template <typename Outside>
void outsideRect(const uint32_t* source, uint32_t* destination, int w, int h, Ky3PureFPixCropRect::Pixels r,
                 Outside outside)
{
    // Relies on edges with 0 <= x0 <= x1 <= w, and likewise for y, as inPixels returns them;
    // otherwise the runs below would leave the row.
    if (r.x0 == 0 && r.y0 == 0 && r.x1 == w && r.y1 == h) {
        copyRows(source, destination, w, 0, h);
        return;
    }
    Ky3PixelFilterPool::forRows(h, w, 4, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const uint32_t* in = source + int64_t(y) * w;
            uint32_t* out = destination + int64_t(y) * w;
            if (y < r.y0 || y >= r.y1) {
                outside(in, out, size_t(w));
                continue;
            }
            // The three runs add up to w: with w 100, x0 20 and x1 70 they are 20, 50 and 30
            // pixels. For an empty rectangle x0 equals x1, and the two outer runs cover the row.
            outside(in, out, size_t(r.x0));
            if (in != out)
                copyPixels(in + r.x0, out + r.x0, size_t(std::max(r.x1 - r.x0, 0)));
            outside(in + r.x1, out + r.x1, size_t(w - r.x1));
        }
    });
}

// Alpha (A x k) >> 8 over a run, colour kept.
void scaleAlpha(uint32_t k, const uint32_t* in, uint32_t* out, size_t n)
{
    if (n > 0)
        Ky3PixelKernels::table().scaleAlpha(k, in, out, n);
}

}  // namespace

// --- Alpha noise reducer -------------------------------------------------

Ky3PureFPixAlphaNoiseReducer::Ky3PureFPixAlphaNoiseReducer(PyObject* dict)
{
    if (isNewDialect(dict)) {
        smooth = getFloatAttributeParam(dict, "Smooth", 0.0f);
        level = getFloatAttributeParam(dict, "Level", 0.0f);
        limit = getFloatAttributeParam(dict, "Limit", 0.0f);
    } else {
        smooth = getFloatAttribute(dict, "SMOOTH", 0.0f);
        level = getFloatAttribute(dict, "LEVEL", 0.0f);
        limit = getFloatAttribute(dict, "LIMIT", 0.0f);
    }
}

void Ky3PureFPixAlphaNoiseReducer::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    // The cast gives null for a null pointer or a filter of another class, and the parameters then
    // stay as they are.
    if (auto* other = dynamic_cast<Ky3PureFPixAlphaNoiseReducer*>(newer)) {
        smooth = other->smooth;
        level = other->level;
        limit = other->limit;
    }
}

void Ky3PureFPixAlphaNoiseReducer::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                                         int rows)
{
    const int h = wholeRows(count, rowLength, rows);
    // The kernel takes integers, not fractions: a level of 0.5 is 127.5 before truncation and is
    // passed as 127.
    if (h > 0)
        Ky3DataCruncher::alphaNoiseReducer(source, destination, rowLength, h, byteLevel(smooth), byteLevel(level),
                                           byteLevel(limit));
    dirty = false;
}

// --- Crop rectangle ------------------------------------------------------

void Ky3PureFPixCropRect::read(PyObject* dict)
{
    // Right and bottom are positions measured from the left and top, not margins, so missing keys
    // (0, 0, 1, 1) select the whole image.
    if (Ky3PureAbstractPixelFilter::isNewDialect(dict)) {
        left = Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Left", 0.0f);
        top = Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Top", 0.0f);
        right = Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Right", 1.0f);
        bottom = Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Bottom", 1.0f);
    } else {
        left = Ky3PureAbstractPixelFilter::getFloatAttribute(dict, "LEFT", 0.0f);
        top = Ky3PureAbstractPixelFilter::getFloatAttribute(dict, "TOP", 0.0f);
        right = Ky3PureAbstractPixelFilter::getFloatAttribute(dict, "RIGHT", 1.0f);
        bottom = Ky3PureAbstractPixelFilter::getFloatAttribute(dict, "BOTTOM", 1.0f);
    }
}

Ky3PureFPixCropRect::Pixels Ky3PureFPixCropRect::inPixels(int w, int h) const
{
    const int x0 = truncated(static_cast<float>(w) * left);
    const int y0 = truncated(static_cast<float>(h) * top);
    // A right edge lying left of the left one gives an empty rectangle, not a reversed one: with w
    // 100, left 0.75 and right 0.25, x1 is max(25, 75) = 75, equal to x0. Clamping comes last and
    // keeps that order.
    const int x1 = std::max(truncated(static_cast<float>(w) * right), x0);
    const int y1 = std::max(truncated(static_cast<float>(h) * bottom), y0);
    return {std::clamp(x0, 0, w), std::clamp(y0, 0, h), std::clamp(x1, 0, w), std::clamp(y1, 0, h)};
}

// --- Crop and alpha crop ---------------------------------------------------

void Ky3PureFPixCrop::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = dynamic_cast<Ky3PureFPixCrop*>(newer))
        rect = other->rect;
}

void Ky3PureFPixCrop::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows)
{
    const int h = wholeRows(count, rowLength, rows);
    // Pixels outside become 0, losing colour as well as alpha.
    if (h > 0)
        outsideRect(source, destination, rowLength, h, rect.inPixels(rowLength, h),
                    [](const uint32_t*, uint32_t* out, size_t n) { std::fill(out, out + n, 0u); });
    dirty = false;
}

Ky3PureFPixAlphaBorder::Ky3PureFPixAlphaBorder(PyObject* dict)
    : level(isNewDialect(dict) ? getFloatAttributeParam(dict, "Level", 1.0f) : getFloatAttribute(dict, "LEVEL", 1.0f))
{
    rect.read(dict);
}

void Ky3PureFPixAlphaBorder::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = dynamic_cast<Ky3PureFPixAlphaBorder*>(newer)) {
        rect = other->rect;
        level = other->level;
    }
}

void Ky3PureFPixAlphaBorder::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                                   int rows)
{
    const int h = wholeRows(count, rowLength, rows);
    if (h > 0) {
        const uint32_t k = alphaFactor(level);
        outsideRect(source, destination, rowLength, h, rect.inPixels(rowLength, h),
                    [k](const uint32_t* in, uint32_t* out, size_t n) { scaleAlpha(k, in, out, n); });
    }
    dirty = false;
}

// --- Smooth border -------------------------------------------------------

void Ky3PureFPixSmoothBorder::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                                    int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    dirty = false;
    if (h <= 0)
        return;
    // With a single column, w - 2 below would index before the row, so such an image is passed on
    // unchanged, as is one of a single row.
    if (w < 2 || h < 2) {
        copyRows(source, destination, w, 0, h);
        return;
    }
    const auto clear = [](uint32_t p) { return p & 0x00FFFFFFu; };
    Ky3PixelFilterPool::forRows(h, w, 4, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const uint32_t* in = source + int64_t(y) * w;
            uint32_t* out = destination + int64_t(y) * w;
            // The border is one pixel at the top and left but two at the bottom and right. With w
            // and h both 10, columns and rows 1 to 7 keep their alpha; with h 2 or 3 every row is
            // border.
            if (y == 0 || y >= h - 2) {
                scaleAlpha(0, in, out, size_t(w));  // alpha x 0
                continue;
            }
            out[0] = clear(in[0]);
            // Columns 1 to w - 3 make w - 3 pixels; the maximum guards w = 2, where -1 would
            // become a huge size_t.
            if (in != out)
                copyPixels(in + 1, out + 1, size_t(std::max(w - 3, 0)));
            out[w - 2] = clear(in[w - 2]);
            out[w - 1] = clear(in[w - 1]);
        }
    });
}

// --- Alpha lines ---------------------------------------------------------

Ky3PureFPixAlphaLines::Ky3PureFPixAlphaLines(PyObject* dict)
{
    if (isNewDialect(dict)) {
        size = getFloatAttributeParam(dict, "Size", 1.0f);
        level = getFloatAttributeParam(dict, "Level", 1.0f);
    } else {
        size = getFloatAttribute(dict, "SIZE", 1.0f);
        level = getFloatAttribute(dict, "LEVEL", 0.0f);
    }
}

void Ky3PureFPixAlphaLines::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = dynamic_cast<Ky3PureFPixAlphaLines*>(newer)) {
        size = other->size;
        level = other->level;
    }
}

// Cuts the image into horizontal bands and scales the alpha of every second one. A larger size
// gives thinner bands: for 480 rows, size 1 gives 1 row, 0.5 gives 240 x 0.5 + 1 = 121 and 0 gives
// 241. The last band may be cut short by the end of the image.
void Ky3PureFPixAlphaLines::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                                  int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    dirty = false;
    if (h <= 0)
        return;
    // A size above 1 (or NaN) would give bands of no rows: at least one.
    const int band = Ky3DataCruncher::toInt(static_cast<float>(h >> 1) * (1.0f - size) + 1.0f, 1, INT_MAX);
    const uint32_t k = alphaFactor(level);
    // Bands alternate from the top: copied, scaled, copied, ...
    Ky3PixelFilterPool::forRows(h, w, 4, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const int64_t start = int64_t(y) * w;
            // Parity comes from the absolute row number, so the pattern does not depend on how
            // rows are split into blocks. With 121-row bands, rows 0 to 120 are kept and 121 to
            // 241 are scaled.
            if ((y / band) % 2 == 1)
                scaleAlpha(k, source + start, destination + start, size_t(w));
            else if (source != destination)
                copyPixels(source + start, destination + start, size_t(w));
        }
    });
}
