#include "Ky3PureUtility.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Ky3PlayerCanvasBase.h"
#include "PexaCanvas.h"

namespace {

// The sums of one destination pixel: alpha, red, green, blue (the bytes from
// the top of the word down) and the number of samples.
struct Cell {
    float alpha = 0, red = 0, green = 0, blue = 0, count = 0;
};

struct Sample {
    float alpha, red, green, blue;
};

inline Sample unpack(uint32_t word)
{
    return {static_cast<float>(word >> 24), static_cast<float>((word >> 16) & 0xFF),
            static_cast<float>((word >> 8) & 0xFF), static_cast<float>(word & 0xFF)};
}

inline Sample lerp(const Sample& a, const Sample& b, float f)
{
    return {a.alpha + (b.alpha - a.alpha) * f, a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
            a.blue + (b.blue - a.blue) * f};
}

// One position an axis visits: the source pixel, the fraction past it, the
// destination pixel its sample goes to, and whether a next source pixel
// exists to interpolate with.
struct Step {
    int source;
    float fraction;
    int destination;
    bool next;
};

// The positions along one axis, in single precision: a growing axis steps
// through the destination one pixel at a time and through the source by
// source / destination; a shrinking one steps through the source one pixel at
// a time and through the destination by destination / source. The source
// position is held to the last pixel. Every row visits the same columns.
std::vector<Step> axisSteps(int sourceSize, int destinationSize, bool& grows)
{
    const float s = static_cast<float>(sourceSize);
    const float d = static_cast<float>(destinationSize);
    const float ratio = d / s;
    const float inverse = s / d;
    grows = ratio > 1.0f;
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(std::max(sourceSize, destinationSize)) + 2);
    float dp = 0.0f;
    float sp = 0.0f;
    while (dp < d) {
        const int whole = static_cast<int>(sp);
        steps.push_back({whole, sp - static_cast<float>(whole), static_cast<int>(dp), sp + 1.0f < s});
        float following;
        if (grows) {
            dp += 1.0f;
            following = sp + inverse;
        } else {
            dp += ratio;
            following = sp + 1.0f;
        }
        sp = following < s ? following : s - 1.0f;
    }
    return steps;
}

// The sample at one position: interpolated with the next pixel along each
// growing axis while one exists.
template <bool growX, bool growY>
inline Sample sampleAt(const uint32_t* line, const uint32_t* below, const Step& column, const Step& row)
{
    Sample p = unpack(line[column.source]);
    if constexpr (growX) {
        if (column.next)
            p = lerp(p, unpack(line[column.source + 1]), column.fraction);
    }
    if constexpr (growY) {
        if (row.next) {
            Sample q = unpack(below[column.source]);
            if constexpr (growX) {
                if (column.next)
                    q = lerp(q, unpack(below[column.source + 1]), column.fraction);
            }
            p = lerp(p, q, row.fraction);
        }
    }
    return p;
}

inline uint32_t channel(float value)
{
    return std::min<uint32_t>(static_cast<uint32_t>(value), 255);
}

inline uint32_t pack(float alpha, float red, float green, float blue)
{
    return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// Hands the sample of every position to put (destination row, destination
// column, sample), row after row.
template <bool growX, bool growY, class Put>
void forEachSample(const uint32_t* source, int sourceRow, const std::vector<Step>& columns,
                   const std::vector<Step>& rows, Put&& put)
{
    for (const Step& row : rows) {
        const uint32_t* line = source + static_cast<std::ptrdiff_t>(row.source) * sourceRow;
        for (const Step& column : columns)
            put(row.destination, column.destination, sampleAt<growX, growY>(line, line + sourceRow, column, row));
    }
}

// Adds the samples of every position into the cells of their destination
// pixels.
template <bool growX, bool growY>
void accumulate(const uint32_t* source, int sourceRow, const std::vector<Step>& columns, const std::vector<Step>& rows,
                Cell* cells, int destinationWidth)
{
    forEachSample<growX, growY>(source, sourceRow, columns, rows, [=](int y, int x, const Sample& p) {
        Cell& cell = cells[static_cast<std::ptrdiff_t>(y) * destinationWidth + x];
        cell.alpha += p.alpha;
        cell.red += p.red;
        cell.green += p.green;
        cell.blue += p.blue;
        cell.count += 1.0f;
    });
}

// Both axes growing: every destination pixel gets exactly one sample, whose
// average is the sample itself, so it is written straight away.
void interpolate(const uint32_t* source, int sourceRow, const std::vector<Step>& columns, const std::vector<Step>& rows,
                 uint32_t* destination, int destinationRow)
{
    forEachSample<true, true>(source, sourceRow, columns, rows, [=](int y, int x, const Sample& p) {
        destination[static_cast<std::ptrdiff_t>(y) * destinationRow + x] = pack(p.alpha, p.red, p.green, p.blue);
    });
}

// The average of every cell into the destination's rows.
void average(const std::vector<Cell>& cells, int width, int height, uint32_t* destination, int destinationRow)
{
    for (int y = 0; y < height; ++y) {
        const Cell* in = cells.data() + static_cast<std::ptrdiff_t>(y) * width;
        uint32_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationRow;
        for (int x = 0; x < width; ++x) {
            const Cell& cell = in[x];
            const float k = cell.count > 0.0f ? 1.0f / cell.count : 0.0f;
            out[x] = pack(k * cell.alpha, k * cell.red, k * cell.green, k * cell.blue);
        }
    }
}

// The largest power of two not above side, capped at 512; 0 for 0.
int powerOfTwoBelow(int side)
{
    int p = 512;
    while (side < p && p > 0)
        p >>= 1;
    return p;
}

} // namespace

void Ky3PureUtility::antiAliasedScaleCopy(PexaCanvas* source, PexaCanvas* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    source->lock(1);
    destination->lock(2);
    const int sw = source->width, sh = source->height;
    const int dw = destination->width, dh = destination->height;
    if (source->pixels != nullptr && destination->pixels != nullptr && sw > 0 && sh > 0 && dw > 0 && dh > 0) {
        bool growX = false, growY = false;
        const std::vector<Step> columns = axisSteps(sw, dw, growX);
        const std::vector<Step> rows = axisSteps(sh, dh, growY);
        const uint32_t* pixels = source->pixels;
        const int row = source->row_pixels;
        if (growX && growY) {
            interpolate(pixels, row, columns, rows, destination->pixels, destination->row_pixels);
        } else {
            std::vector<Cell> cells(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
            if (growX)
                accumulate<true, false>(pixels, row, columns, rows, cells.data(), dw);
            else if (growY)
                accumulate<false, true>(pixels, row, columns, rows, cells.data(), dw);
            else
                accumulate<false, false>(pixels, row, columns, rows, cells.data(), dw);
            average(cells, dw, dh, destination->pixels, destination->row_pixels);
        }
    }
    destination->unlock();
    source->unlock();
}

std::string Ky3PureUtility::convertUniString(const PexaUniString& text)
{
    std::string bytes(static_cast<std::size_t>(text.length > 0 ? text.length : 0), '\0');
    for (int32_t i = 0; i < text.length; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(text.ustring[i] & 0xFF);
    return bytes;
}

void Ky3PureUtility::computeDownscaleSize(PexaCanvas* canvas, int& width, int& height)
{
    width = 0;
    height = 0;
    if (canvas == nullptr)
        return;
    int w = canvas->width;
    int h = canvas->height;
    if (auto* player = dynamic_cast<Ky3PlayerCanvasBase*>(canvas)) {
        w = player->get_widthEx();
        h = player->get_heightEx();
    }
    const int pw = powerOfTwoBelow(w);
    const int ph = powerOfTwoBelow(h);
    if (w > 511 || h > 511) {
        width = pw > 0 ? pw : 1;
        height = ph > 0 ? ph : 1;
        return;
    }
    width = pw == w ? pw : 2 * pw;
    height = ph == h ? ph : 2 * ph;
}
