#include "Ky3DataCruncher.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Ky3PlayerTools.h"

namespace {

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blueOf(uint32_t p) { return p & 0xFF; }
inline uint32_t withAlpha(uint32_t p, uint32_t alpha) { return (p & 0x00FFFFFFu) | (alpha << 24); }
inline int32_t clampChannel(int32_t c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }

// One pass of a luma key: key(R, G, B) gives K, the mode writes it.
template <typename Key>
void lumakey(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination, uint32_t count, Key key)
{
    if (mode == ky3_AlphaWriteSet) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            destination[i] = withAlpha(p, key(redOf(p), greenOf(p), blueOf(p)));
        }
    } else if (mode == ky3_AlphaWriteMultiply) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            const uint32_t k = key(redOf(p), greenOf(p), blueOf(p));
            destination[i] = withAlpha(p, ((k + 1) * alphaOf(p)) >> 8);
        }
    }
}

// The key of a channel that exceeds the larger of the two others.
inline uint32_t excessKey(uint32_t channel, uint32_t other1, uint32_t other2)
{
    return std::min<uint32_t>(std::max(other1, other2) + 255 - channel, 255);
}

}  // namespace

uint32_t Ky3DataCruncher::toUnsigned(double x)
{
    if (!(x > 0.0))
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

int32_t Ky3DataCruncher::toInt(double x, int32_t low, int32_t high)
{
    if (x != x)
        x = 0.0;
    x = std::clamp(x, static_cast<double>(low), static_cast<double>(high));
    return static_cast<int32_t>(x);
}

int32_t Ky3DataCruncher::levelFactor(float level)
{
    double clamped = level != level ? 0.0 : std::clamp(static_cast<double>(level), -127.0, 127.0);
    return static_cast<int32_t>(clamped * 255.0) + 1;
}

void Ky3DataCruncher::chromaKeyToAlpha(uint32_t red, uint32_t green, uint32_t blue, uint32_t tolerance,
                                       const uint32_t* source, uint32_t* destination, uint32_t count)
{
    const auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        const uint32_t d = std::max({distance(greenOf(p), green), distance(redOf(p), red), distance(blueOf(p), blue)});
        destination[i] = d <= tolerance ? withAlpha(p, ((d + 1) * alphaOf(p)) >> 8) : p;
    }
}

void Ky3DataCruncher::constantLumakeyToAlpha(Ky3LumakeyType type, Ky3AlphaWriteMode mode, const uint32_t* source,
                                             uint32_t* destination, uint32_t count)
{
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

void Ky3DataCruncher::constantDarkLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                     uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return std::max({r, g, b}); });
}

void Ky3DataCruncher::constantLightLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                      uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count,
            [](uint32_t r, uint32_t g, uint32_t b) { return 255 - std::max({r, g, b}); });
}

void Ky3DataCruncher::constantRedLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                    uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return excessKey(r, g, b); });
}

void Ky3DataCruncher::constantGreenLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                      uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return excessKey(g, r, b); });
}

void Ky3DataCruncher::constantBlueLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                     uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return excessKey(b, r, g); });
}

void Ky3DataCruncher::colorToAlphaAndFillRGB(uint32_t colour, const uint32_t* source, uint32_t* destination,
                                             uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = (source[i] << 24) | colour;
}

void Ky3DataCruncher::saturate(float level, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    const int32_t k = levelFactor(level);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        const int32_t r = static_cast<int32_t>(redOf(p));
        const int32_t g = static_cast<int32_t>(greenOf(p));
        const int32_t b = static_cast<int32_t>(blueOf(p));
        const int32_t lightness = (std::min({r, g, b}) + std::max({r, g, b})) >> 1;
        const int32_t base = (lightness * (256 - k)) >> 8;
        destination[i] = (p & 0xFF000000u) | (static_cast<uint32_t>(clampChannel(base + ((r * k) >> 8))) << 16) |
                         (static_cast<uint32_t>(clampChannel(base + ((g * k) >> 8))) << 8) |
                         static_cast<uint32_t>(clampChannel(base + ((b * k) >> 8)));
    }
}

void Ky3DataCruncher::contrast(float level, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    if (count == 0)
        return;
    // The sums take 64 bits: a run of more than 16,843,009 pixels would wrap
    // 32 of them.
    uint64_t sumR = 0, sumG = 0, sumB = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        sumR += redOf(p);
        sumG += greenOf(p);
        sumB += blueOf(p);
    }
    const int32_t meanR = static_cast<int32_t>(sumR / count);
    const int32_t meanG = static_cast<int32_t>(sumG / count);
    const int32_t meanB = static_cast<int32_t>(sumB / count);
    const int32_t k = levelFactor(level);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        const int32_t r = clampChannel((((static_cast<int32_t>(redOf(p)) - meanR) * k) >> 8) + meanR);
        const int32_t g = clampChannel((((static_cast<int32_t>(greenOf(p)) - meanG) * k) >> 8) + meanG);
        const int32_t b = clampChannel((((static_cast<int32_t>(blueOf(p)) - meanB) * k) >> 8) + meanB);
        destination[i] = (p & 0xFF000000u) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
                         static_cast<uint32_t>(b);
    }
}

void Ky3DataCruncher::modulate(float f0, float f1, float f2, float f3, const uint32_t* source,
                               uint32_t* destination, uint32_t count)
{
    const uint32_t k0 = toUnsigned(static_cast<double>(f0) * 256.0);
    const uint32_t k1 = toUnsigned(static_cast<double>(f1) * 256.0);
    const uint32_t k2 = toUnsigned(static_cast<double>(f2) * 256.0);
    const uint32_t k3 = toUnsigned(static_cast<double>(f3) * 256.0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        destination[i] = ((blueOf(p) * k0) >> 8) | ((greenOf(p) * k1) & ~0xFFu) | (((redOf(p) * k2) >> 8) << 16) |
                         (((alphaOf(p) * k3) & 0xFF00u) << 16);
    }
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
    const int64_t w = rowLength;
    const int64_t h = rows;
    const int64_t pixels = w * h;
    if (source != destination)
        std::memmove(destination, source, static_cast<size_t>(pixels) * sizeof(uint32_t));
    if (2 * pixels > INT_MAX) {
        std::fprintf(stderr, "Ky3DataCruncher::alphaNoiseReducer: an image of %d x %d pixels is too large, left unchanged\n",
                     rowLength, rows);
        return;
    }
    uint8_t* const p0 = static_cast<uint8_t*>(Ky3PlayerTools::getTempThreadBuffer(static_cast<int>(2 * pixels), false));
    uint8_t* const p1 = p0 + pixels;

    for (int64_t i = 0; i < pixels; ++i) {
        int a = static_cast<int>(alphaOf(destination[i]));
        if (a < limit)
            a = ((a + 1) * (255 - level)) >> 8;
        p0[i] = static_cast<uint8_t>(a);
    }

    const uint8_t* result = p0;
    if (smooth != 0 && w > 1 && h > 1) {
        const auto at = [&](int64_t x, int64_t y) { return static_cast<int>(p0[y * w + x]); };
        const auto settle = [&](int64_t x, int64_t y, int mean) {
            const int v = at(x, y);
            p1[y * w + x] = static_cast<uint8_t>(v > mean ? (mean * smooth + v * (255 - smooth)) >> 8 : v);
        };
        for (int64_t y = 1; y < h - 1; ++y)
            for (int64_t x = 1; x < w - 1; ++x)
                settle(x, y,
                       (at(x - 1, y - 1) + at(x, y - 1) + at(x + 1, y - 1) + at(x - 1, y) + at(x + 1, y) +
                        at(x - 1, y + 1) + at(x, y + 1) + at(x + 1, y + 1)) >> 3);
        for (int64_t x = 1; x < w - 1; ++x) {
            settle(x, 0, (at(x - 1, 0) + at(x + 1, 0) + at(x - 1, 1) + at(x, 1) + at(x + 1, 1)) / 5);
            settle(x, h - 1,
                   (at(x - 1, h - 1) + at(x + 1, h - 1) + at(x - 1, h - 2) + at(x, h - 2) + at(x + 1, h - 2)) / 5);
        }
        for (int64_t y = 1; y < h - 1; ++y) {
            settle(0, y, (at(0, y - 1) + at(0, y + 1) + at(1, y - 1) + at(1, y) + at(1, y + 1)) / 5);
            settle(w - 1, y,
                   (at(w - 1, y - 1) + at(w - 1, y + 1) + at(w - 2, y - 1) + at(w - 2, y) + at(w - 2, y + 1)) / 5);
        }
        settle(0, 0, (at(1, 0) + at(0, 1) + at(1, 1)) / 3);
        settle(w - 1, 0, (at(w - 2, 0) + at(w - 1, 1) + at(w - 2, 1)) / 3);
        settle(0, h - 1, (at(1, h - 1) + at(0, h - 2) + at(1, h - 2)) / 3);
        settle(w - 1, h - 1, (at(w - 2, h - 1) + at(w - 1, h - 2) + at(w - 2, h - 2)) / 3);
        result = p1;
    }

    for (int64_t i = 0; i < pixels; ++i)
        destination[i] = withAlpha(destination[i], result[i]);
}

bool Ky3DataCruncher::altiVecPresent()
{
    return false;
}
