/*
 * Runs pixel kernels and image filters over packed 32-bit ARGB words in plain integer arithmetic.
 * The kernels come first and work on a run of count pixels; the filters after them take float
 * settings, turn them into limited integers, and either call a kernel or do the work themselves.
 * Filters that need rows and also get a count first cut the image to the whole rows the count
 * covers, and pixels after those are not written. Nothing is kept between calls here: the noise
 * generators' state lives in the caller's NoiseSeeds. Point operations read a pixel before writing
 * the same index, so source and destination may be the same buffer.
 */
#include "ScalarReference.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Ky3DataCruncher.h"  // the key sources and write modes

namespace scalarref {

namespace {

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t greenOf(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blueOf(uint32_t p) { return p & 0xFF; }
// Only the low byte of alpha survives the shift, so 256 would be stored as 0. The luma keys stay
// within 255 in both modes.
inline uint32_t withAlpha(uint32_t p, uint32_t alpha) { return (p & 0x00FFFFFFu) | (alpha << 24); }
inline int32_t clampChannel(int32_t c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }

// One pass of a luma key: key(R, G, B) gives K, the mode writes it.
template <typename Key>
void lumakey(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination, uint32_t count, Key key)
{
    // The mode is tested once, outside the loops. A mode other than these two writes nothing, so
    // the destination keeps what it held.
    if (mode == ky3_AlphaWriteSet) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            destination[i] = withAlpha(p, key(redOf(p), greenOf(p), blueOf(p)));
        }
    } else if (mode == ky3_AlphaWriteMultiply) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            const uint32_t k = key(redOf(p), greenOf(p), blueOf(p));
            // Adding 1 makes k = 255 keep the alpha exactly, while k = 0 still clears it. With k =
            // 127 an alpha of 200 becomes 128 * 200 >> 8 = 100.
            destination[i] = withAlpha(p, ((k + 1) * alphaOf(p)) >> 8);
        }
    }
}

// The key of a channel that exceeds the larger of the two others.
inline uint32_t excessKey(uint32_t channel, uint32_t other1, uint32_t other2)
{
    // The 255 is added before the channel is subtracted, so the unsigned value cannot drop below
    // 0. A channel of 200 beside 50 and 80 gives 80 + 255 - 200 = 135; a channel that is not the
    // largest gives 255.
    return std::min<uint32_t>(std::max(other1, other2) + 255 - channel, 255);
}

}  // namespace

uint32_t toUnsigned(double x)
{
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(x > 0.0))
        return 0;
    // Converting a double that does not fit the integer type is undefined in C++, so large values
    // and infinity saturate before the cast.
    if (x >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(x);
}

int32_t toInt(double x, int32_t low, int32_t high)
{
    // NaN has to go first: std::clamp would hand it through, and its cast to int is undefined. It
    // becomes 0 and is then still raised to low, if low is above 0.
    if (x != x)
        x = 0.0;
    x = std::clamp(x, static_cast<double>(low), static_cast<double>(high));
    return static_cast<int32_t>(x);
}

int32_t levelFactor(float level)
{
    // The limits bound the factor to -32384 .. 32386, so its product with a channel or a channel
    // difference fits in 32 signed bits. Level 1 gives 256, the neutral factor, and level 0 gives
    // 1.
    double clamped = level != level ? 0.0 : std::clamp(static_cast<double>(level), -127.0, 127.0);
    return static_cast<int32_t>(clamped * 255.0) + 1;
}

void chromaKeyToAlpha(uint32_t red, uint32_t green, uint32_t blue, uint32_t tolerance,
                                       const uint32_t* source, uint32_t* destination, uint32_t count)
{
    // The values are unsigned, so the smaller is taken from the larger; a plain difference would
    // wrap to a huge distance.
    const auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        const uint32_t d = std::max({distance(greenOf(p), green), distance(redOf(p), red), distance(blueOf(p), blue)});
        // Alpha grows with the distance: an exact match gets 0, and d = 63 turns 255 into 64 * 255
        // >> 8 = 63. Just past the tolerance the pixel is copied with its full alpha, so a small
        // tolerance leaves a hard step there.
        destination[i] = d <= tolerance ? withAlpha(p, ((d + 1) * alphaOf(p)) >> 8) : p;
    }
}

// These five are declared ahead because constantLumakeyToAlpha calls them before their
// definitions.
void constantDarkLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                    uint32_t count);
void constantLightLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                     uint32_t count);
void constantRedLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                   uint32_t count);
void constantGreenLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                     uint32_t count);
void constantBlueLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                    uint32_t count);

void constantLumakeyToAlpha(int typeNumber, int modeNumber, const uint32_t* source, uint32_t* destination,
                            uint32_t count)
{
    const auto type = Ky3LumakeyType(typeNumber);
    const auto mode = Ky3AlphaWriteMode(modeNumber);
    // There is no default case: a type number outside these five leaves the destination untouched.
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

void constantDarkLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                     uint32_t* destination, uint32_t count)
{
    // The brightest channel is the key, so black gets 0 and any pixel with a channel at 255 gets
    // 255.
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return std::max({r, g, b}); });
}

void constantLightLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                      uint32_t* destination, uint32_t count)
{
    // The inverse of the dark key: one channel at 255 is enough to give 0.
    lumakey(mode, source, destination, count,
            [](uint32_t r, uint32_t g, uint32_t b) { return 255 - std::max({r, g, b}); });
}

void constantRedLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                    uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return excessKey(r, g, b); });
}

void constantGreenLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                      uint32_t* destination, uint32_t count)
{
    // The keyed channel goes first. The order of the other two does not matter, since excessKey
    // takes their maximum.
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return excessKey(g, r, b); });
}

void constantBlueLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                     uint32_t* destination, uint32_t count)
{
    lumakey(mode, source, destination, count, [](uint32_t r, uint32_t g, uint32_t b) { return excessKey(b, r, g); });
}

void colorToAlphaAndFillRGB(uint32_t colour, const uint32_t* source, uint32_t* destination,
                                             uint32_t count)
{
    // The shift moves the source's lowest byte, blue, into alpha and drops the rest. The colour is
    // ORed in whole, so its top byte must be 0 or it would add bits to the alpha: 0x00000080 with
    // colour 0x00FF0000 gives 0x80FF0000.
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = (source[i] << 24) | colour;
}

void saturate(float level, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    const int32_t k = levelFactor(level);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        const int32_t r = static_cast<int32_t>(redOf(p));
        const int32_t g = static_cast<int32_t>(greenOf(p));
        const int32_t b = static_cast<int32_t>(blueOf(p));
        const int32_t lightness = (std::min({r, g, b}) + std::max({r, g, b})) >> 1;
        // Each channel is moved away from or toward the lightness by k / 256. For (200, 100, 0) at
        // level 2, k is 511 and base is 100 * -255 >> 8 = -100; the channels come to 299, 99 and
        // -100, clamped to 255, 99 and 0. The shift must round negative values down, as it does
        // here from -99.6 to -100.
        const int32_t base = (lightness * (256 - k)) >> 8;
        destination[i] = (p & 0xFF000000u) | (static_cast<uint32_t>(clampChannel(base + ((r * k) >> 8))) << 16) |
                         (static_cast<uint32_t>(clampChannel(base + ((g * k) >> 8))) << 8) |
                         static_cast<uint32_t>(clampChannel(base + ((b * k) >> 8)));
    }
}

void contrast(float level, const uint32_t* source, uint32_t* destination, uint32_t count)
{
    // The means below divide by count.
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
    // The means cover the whole run and must be complete before the first pixel is written,
    // because the buffers may be the same. Splitting an image into several calls changes the
    // result, since each part would use its own means.
    const int32_t meanR = static_cast<int32_t>(sumR / count);
    const int32_t meanG = static_cast<int32_t>(sumG / count);
    const int32_t meanB = static_cast<int32_t>(sumB / count);
    const int32_t k = levelFactor(level);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        // With a mean of 100 and level 2, a channel of 150 gives 50 * 511 >> 8 = 99, plus the mean
        // 199. A channel equal to the mean does not move at any level.
        const int32_t r = clampChannel((((static_cast<int32_t>(redOf(p)) - meanR) * k) >> 8) + meanR);
        const int32_t g = clampChannel((((static_cast<int32_t>(greenOf(p)) - meanG) * k) >> 8) + meanG);
        const int32_t b = clampChannel((((static_cast<int32_t>(blueOf(p)) - meanB) * k) >> 8) + meanB);
        destination[i] = (p & 0xFF000000u) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
                         static_cast<uint32_t>(b);
    }
}

void modulate(float f0, float f1, float f2, float f3, const uint32_t* source,
                               uint32_t* destination, uint32_t count)
{
    // A factor of 1 becomes 256. Factors are not capped at 1, and negative ones or NaN give 0.
    const uint32_t k0 = toUnsigned(static_cast<double>(f0) * 256.0);
    const uint32_t k1 = toUnsigned(static_cast<double>(f1) * 256.0);
    const uint32_t k2 = toUnsigned(static_cast<double>(f2) * 256.0);
    const uint32_t k3 = toUnsigned(static_cast<double>(f3) * 256.0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = source[i];
        // Blue, green and red are not masked to their bytes, so a factor above 1 can set bits in
        // the next channel: green 200 doubled is 200 * 512 = 0x19000, which leaves 0x90 in green
        // and sets the lowest bit of red. Alpha is masked and wraps within its own byte. The
        // products themselves wrap at 32 bits.
        destination[i] = ((blueOf(p) * k0) >> 8) | ((greenOf(p) * k1) & ~0xFFu) | (((redOf(p) * k2) >> 8) << 16) |
                         (((alphaOf(p) * k3) & 0xFF00u) << 16);
    }
}

void alphaNoiseReducer(const uint32_t* source, uint32_t* destination, int rowLength, int rows,
                                        int smooth, int level, int limit)
{
    if (rowLength <= 0 || rows <= 0)
        return;
    // Settings outside the 0-255 scale would overflow the products below.
    smooth = std::clamp(smooth, 0, 255);
    level = std::clamp(level, 0, 255);
    // The limit may reach 256, one above the others, so that the test a < limit can include an
    // alpha of 255.
    limit = std::clamp(limit, 0, 256);
    const int64_t w = rowLength;
    const int64_t h = rows;
    const int64_t pixels = w * h;
    // The copy comes before the size check, so an image that is too large still arrives unchanged
    // in the destination. From here on only the destination is read.
    if (source != destination)
        std::memmove(destination, source, static_cast<size_t>(pixels) * sizeof(uint32_t));
    if (2 * pixels > INT_MAX) {
        std::fprintf(stderr, "alphaNoiseReducer: an image of %d x %d pixels is too large, left unchanged\n",
                     rowLength, rows);
        return;
    }
    // One block holds both planes: p0 the alphas after the threshold, p1 the smoothed ones.
    std::vector<uint8_t> planes(static_cast<size_t>(2 * pixels));
    uint8_t* const p0 = planes.data();
    uint8_t* const p1 = p0 + pixels;

    for (int64_t i = 0; i < pixels; ++i) {
        int a = static_cast<int>(alphaOf(destination[i]));
        // With level 128 an alpha of 40 below the limit becomes 41 * 127 >> 8 = 20; level 255
        // clears it.
        if (a < limit)
            a = ((a + 1) * (255 - level)) >> 8;
        p0[i] = static_cast<uint8_t>(a);
    }

    const uint8_t* result = p0;
    if (smooth != 0 && w > 1 && h > 1) {
        const auto at = [&](int64_t x, int64_t y) { return static_cast<int>(p0[y * w + x]); };
        // Reads p0 and writes p1, so the order in which pixels are settled does not matter. An
        // alpha is only ever lowered toward the mean: lone bright pixels shrink, and dark ones are
        // not filled.
        const auto settle = [&](int64_t x, int64_t y, int mean) {
            const int v = at(x, y);
            p1[y * w + x] = static_cast<uint8_t>(v > mean ? (mean * smooth + v * (255 - smooth)) >> 8 : v);
        };
        // The interior, the four edges and the four corners are handled apart, since they have 8,
        // 5 and 3 neighbours and no read may leave the plane. Together they set every entry of p1
        // once; with a side of 2 the interior loops simply do not run.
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
        // The indices w - 2 and h - 2 are valid because both sides are at least 2.
        settle(0, 0, (at(1, 0) + at(0, 1) + at(1, 1)) / 3);
        settle(w - 1, 0, (at(w - 2, 0) + at(w - 1, 1) + at(w - 2, 1)) / 3);
        settle(0, h - 1, (at(1, h - 1) + at(0, h - 2) + at(1, h - 2)) / 3);
        settle(w - 1, h - 1, (at(w - 2, h - 1) + at(w - 1, h - 2) + at(w - 2, h - 2)) / 3);
        // Without smoothing p1 is never filled, so result must stay on p0.
        result = p1;
    }

    for (int64_t i = 0; i < pixels; ++i)
        destination[i] = withAlpha(destination[i], result[i]);
}

// --- The filters -------------------------------------------------------------

uint32_t alphaFactor(float level)
{
    // The result runs from 1 to 256 for use with a shift by 8: level 1 gives 256 and keeps an
    // alpha, level 0.5 gives 128, and level 0 gives 1, which still turns 255 into 0.
    const double x = level != level ? 0.0 : std::clamp(255.0 * static_cast<double>(level), 0.0, 255.0);
    return static_cast<uint32_t>(x) + 1;
}

namespace {

int wholeRows(uint32_t count, int rowLength, int rows)
{
    if (rowLength <= 0 || rows <= 0)
        return 0;
    // A partial last row is dropped: 100 pixels in rows of 16 give 6 rows, even if 10 are asked
    // for. The cast relies on the check above, as a negative length would become a huge one.
    return static_cast<int>(std::min<int64_t>(rows, count / static_cast<uint32_t>(rowLength)));
}

uint32_t runLength(int rowLength, int rows)
{
    if (rowLength <= 0 || rows <= 0)
        return 0;
    // The product is formed in 64 bits and capped at the largest count. Callers of this helper
    // have no pixel count to check against, so their buffers must hold rowLength * rows pixels.
    return static_cast<uint32_t>(std::min<int64_t>(int64_t(rowLength) * rows, UINT32_MAX));
}

void copyRun(const uint32_t* source, uint32_t* destination, uint32_t count)
{
    if (source != destination && count > 0)
        std::memmove(destination, source, size_t(count) * sizeof(uint32_t));
}

}  // namespace

void chromaKeyFilter(float red, float green, float blue, float tolerance, const uint32_t* source,
                     uint32_t* destination, uint32_t count)
{
    // Values above 1 are not capped: 2.0 gives 510, a key that no channel can match exactly.
    // Negative values and NaN give 0.
    const auto scaled = [](float x) { return toUnsigned(255.0f * x); };
    chromaKeyToAlpha(scaled(red), scaled(green), scaled(blue), scaled(tolerance), source, destination, count);
}

void luminosityFilter(bool additive, float value, const uint32_t* source, uint32_t* destination, int rowLength,
                      int rows)
{
    const uint32_t n = runLength(rowLength, rows);
    if (additive) {
        // Beyond +-256 every channel ends at 0 or 255 anyway.
        const int32_t d = toInt(value * 255.0f, -256, 256);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = source[i];
            const int32_t r = std::clamp(int32_t((p >> 16) & 255) + d, 0, 255);
            const int32_t g = std::clamp(int32_t((p >> 8) & 255) + d, 0, 255);
            const int32_t b = std::clamp(int32_t(p & 255) + d, 0, 255);
            destination[i] = (p & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        }
    } else {
        // From 65536 on every channel is capped at 255 anyway.
        const uint32_t m = uint32_t(toInt(value * 256.0f, 0, 65536));
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = source[i];
            // The cap on m keeps the largest product at 256 * 65536, well within 32 bits. At a
            // value of 1, m is 256 and each channel rises by one, with 255 held by the cap.
            const uint32_t r = std::min((((p >> 16) & 255) + 1) * m >> 8, 255u);
            const uint32_t g = std::min((((p >> 8) & 255) + 1) * m >> 8, 255u);
            const uint32_t b = std::min(((p & 255) + 1) * m >> 8, 255u);
            destination[i] = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
        }
    }
}

namespace {

// Unsigned overflow is the generator's modulo 2^32.
inline uint32_t noiseStep(uint32_t s) { return s * 1664525u + 32767u; }

// A factor between k and 255 from the generator's top byte.
inline uint32_t noiseFactor(uint32_t s, uint32_t k) { return ((s >> 24) * (256 - k) + k * 256) >> 8; }

}  // namespace

void noiseFilter(NoiseSeeds& seeds, bool toAlpha, bool toColor, bool monochromatic, float level,
                 const uint32_t* source, uint32_t* destination, int rowLength, int rows)
{
    const uint32_t n = runLength(rowLength, rows);
    // Nothing to do, NaN included: the pixels are still copied, and the seeds do not move.
    if (!(level > 0.0f) || (!toAlpha && !toColor)) {
        copyRun(source, destination, n);
        return;
    }
    const float clamped = std::min(level, 1.0f);
    const uint32_t k = toUnsigned((1.0f - clamped) * 256.0f);
    // The generators run in local copies that are stored after the loop. Alpha and colour draw
    // from separate seeds, so switching one on does not change the other's sequence.
    uint32_t colour = seeds.colour;
    uint32_t alpha = seeds.alpha;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t p = source[i];
        if (toAlpha) {
            alpha = noiseStep(alpha);
            p = (p & 0x00FFFFFFu) | ((((noiseFactor(alpha, k) + 1) * (p >> 24)) >> 8) << 24);
        }
        if (toColor) {
            colour = noiseStep(colour);
            const uint32_t fr = noiseFactor(colour, k);
            uint32_t fg = fr, fb = fr;
            // Separate channels take three draws per pixel and the monochromatic case one, so the
            // setting also decides where the next call starts.
            if (!monochromatic) {
                colour = noiseStep(colour);
                fg = noiseFactor(colour, k);
                colour = noiseStep(colour);
                fb = noiseFactor(colour, k);
            }
            // The mask matters only when a tiny level leaves k at 256: the factor is then 256 and
            // a channel of 255 wraps to 0.
            const uint32_t r = ((fr * (((p >> 16) & 255) + 1)) >> 8) & 255;
            const uint32_t g = ((fg * (((p >> 8) & 255) + 1)) >> 8) & 255;
            const uint32_t b = ((fb * ((p & 255) + 1)) >> 8) & 255;
            p = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
        }
        destination[i] = p;
    }
    // The extra offset is added even when only alpha was drawn, so each call that gets this far
    // shifts the colour sequence of the next.
    seeds.colour = colour + 32767u;
    seeds.alpha = alpha;
}

namespace {

// c counts from the top byte: 0 alpha, 1 red, 2 green, 3 blue.
inline uint32_t channel(uint32_t p, int c) { return (p >> (24 - 8 * c)) & 0xFFu; }

// The mean of a channel sum: (S x W) >> 20, kept to 8 bits.
inline uint32_t meanOf(uint32_t sum, uint32_t weight) { return ((sum * weight) >> 20) & 0xFFu; }

// A box radius: truncated, raised to 1, then lowered to side - 1 when not below side.
int boxRadius(float x, int side)
{
    int r = toInt(x, INT_MIN, INT_MAX);
    if (r < 1)
        r = 1;
    // A side of 1 ends at 0, which boxBlurFilter takes as nothing to blur.
    if (r >= side)
        r = side - 1;
    return r;
}

}  // namespace

void hBlurFilter(float level, const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    if (h > 0) {
        // The level is a share of the row: 0.25 of 100 pixels gives a radius of 25. At 0, below it
        // or NaN the radius is 0, and each mean is the pixel itself.
        uint32_t r = toUnsigned(static_cast<float>(w) * level);
        if (r >= static_cast<uint32_t>(w))
            r = static_cast<uint32_t>(w) - 1;
        const uint32_t weight = toUnsigned(1.0f / static_cast<float>(2 * r + 1) * 1048576.0f);
        // In place, the window still needs pixels that were already overwritten when they leave
        // it, so each row is read from a copy. Buffers that overlap without being equal get no
        // copy and must not be passed.
        std::vector<uint32_t> copy(source == destination ? size_t(w) : 0);
        const int64_t radius = r;
        for (int y = 0; y < h; ++y) {
            const uint32_t* in = source + int64_t(y) * w;
            if (!copy.empty()) {
                std::memcpy(copy.data(), in, size_t(w) * 4);
                in = copy.data();
            }
            uint32_t* const out = destination + int64_t(y) * w;
            // Outside the row: the end pixel's colour with alpha 0.
            const uint32_t first = in[0] & 0x00FFFFFFu;
            const uint32_t last = in[w - 1] & 0x00FFFFFFu;
            // The window starts one step short: r border pixels and the first r of the row. The
            // loop below adds the pixel at x + r, writes the mean of 2r + 1 pixels, then removes
            // the one at x - r.
            uint32_t sum[4] = {0, r * channel(first, 1), r * channel(first, 2), r * channel(first, 3)};
            for (uint32_t i = 0; i < r; ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += channel(in[i], c);
            for (int64_t x = 0; x < w; ++x) {
                // Past the end the border pixel has alpha 0, so an opaque row fades at its ends:
                // with r = 1 the last alpha is 510 * 349525 >> 20 = 169.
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
}

void boxBlurFilter(float levelX, float levelY, bool alphaOnly, const uint32_t* source, uint32_t* destination,
                   uint32_t count, int rowLength, int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    if (h <= 0)
        return;
    const uint32_t pixels = uint32_t(w) * uint32_t(h);
    const int rx = boxRadius(levelX * 0.5f * static_cast<float>(w), w);
    const int ry = boxRadius(0.5f * levelY * static_cast<float>(h), h);
    // Halving the side and taking 1 off keeps a box of 2 * ex by 2 * ey pixels, with the extra
    // table row and column it subtracts, inside the image.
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
        copyRun(source, destination, pixels);
        return;
    }
    std::vector<uint32_t> tableMemory(size_t(tableBytes / 4));
    uint32_t* const table = tableMemory.data();
    for (int y = 0; y < h; ++y) {
        uint32_t rowSum[4] = {0, 0, 0, 0};
        const uint32_t* in = source + int64_t(y) * w;
        uint32_t* entry = table + int64_t(y) * w * channels;
        const uint32_t* above = entry - int64_t(w) * channels;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The sums may wrap at 32 bits on large images. The differences taken later are
                // still right, because wrapping cancels out as long as the sum of one box fits.
                rowSum[c] += channel(in[x], c);
                entry[c] = y > 0 ? rowSum[c] + above[c] : rowSum[c];
            }
            entry += channels;
            above += channels;
        }
    }
    const auto at = [&](int x, int y) { return table + (int64_t(y) * w + x) * channels; };
    const uint32_t weight = toUnsigned(1048576.0f / static_cast<float>(4 * ex * ey));
    const uint32_t stepY = (1u << 24) / uint32_t(ey);
    const uint32_t columnStep = (1u << 24) / uint32_t(ex);
    for (int y = 0; y < h; ++y) {
        // Near the border the box is held at the nearest position where all four corners lie in
        // the table, so colours there repeat that box's mean and only alpha fades.
        const int cy = std::clamp(y, ey, h - ey - 1);
        // Rows: 0 top band, 1 middle, 2 bottom band; j counts from the band's start.
        const int rowRegion = y < ey ? 0 : (y > h - ey - 1 ? 2 : 1);
        // Meaningful only in the bottom band, where it runs from 0 to ey - 1; in other rows it
        // wraps and is not read.
        const uint32_t bottomJ = uint32_t(y - (h - ey));
        const uint32_t* in = source + int64_t(y) * w;
        uint32_t* out = destination + int64_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const int cx = std::clamp(x, ex, w - ex - 1);
            // The four corners give the sum over columns cx - ex + 1 to cx + ex and rows cy - ey +
            // 1 to cy + ey.
            const uint32_t* d = at(cx + ex, cy + ey);
            const uint32_t* b = at(cx - ex, cy + ey);
            const uint32_t* u = at(cx + ex, cy - ey);
            const uint32_t* e = at(cx - ex, cy - ey);
            uint32_t mean[4];
            for (int c = 0; c < channels; ++c)
                mean[c] = meanOf(d[c] - b[c] - u[c] + e[c], weight);
            const uint32_t a = mean[0];
            uint32_t alpha = a;
            // The alpha's rise per column, in 1/2^24 units. With a = 200 and ex = 4 the left band
            // gets 0, 50, 100, 150 and the right band 200, 150, 100, 50, so the two sides are not
            // mirror images.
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
                // In a corner the column ramp is scaled again by the row ramp; between the corners
                // the row ramp acts on the mean alpha alone. Row 0 comes out with alpha 0 in both
                // cases.
                if (leftBand || rightBand)
                    alpha = (band * (((uint32_t(y) * stepY) >> 16) + 1)) >> 8;
                else
                    alpha = (a * uint32_t(y) * stepY) >> 24;
            } else {
                // Falls from 256 or 255 in the band's first row: with ey = 4 it takes 256, 192,
                // 128 and 64. The + 1 in the corner case still fits, as 255 * 257 >> 8 is 255.
                const uint32_t fall = ((uint32_t(ey) - bottomJ) * stepY) >> 16;
                if (leftBand || rightBand)
                    alpha = (band * (fall + 1)) >> 8;
                else
                    alpha = (a * fall) >> 8;
            }
            // The alpha blur keeps the source colour, read here before the same pixel is written,
            // so it also works in place.
            const uint32_t colour = alphaOnly ? (in[x] & 0x00FFFFFFu) : ((mean[1] << 16) | (mean[2] << 8) | mean[3]);
            out[x] = ((alpha & 0xFFu) << 24) | colour;
        }
    }
}

namespace {

// truncate(x) as an int, saturating; NaN gives 0.
inline int truncated(float x) { return toInt(x, INT_MIN, INT_MAX); }

// A parameter from 0 to 1 as 0 to 255 (the kernel's own range).
inline int byteLevel(float x) { return toInt(255.0f * x, 0, 256); }

// k must not exceed 256, the top of alphaFactor's range; a larger one could push the alpha out of
// its byte.
inline uint32_t scaledAlpha(uint32_t p, uint32_t k) { return (p & 0x00FFFFFFu) | ((((p >> 24) * k) >> 8) << 24); }

// Copies rows first .. end - 1 of a run of rows of w pixels when the buffers differ.
void copyRows(const uint32_t* source, uint32_t* destination, int w, int first, int end)
{
    if (source != destination && end > first)
        std::copy(source + int64_t(first) * w, source + int64_t(end) * w, destination + int64_t(first) * w);
}

// The right and bottom edges are exclusive: x0 <= x < x1 and y0 <= y < y1.
struct Pixels {
    int x0, y0, x1, y1;
};

Pixels inPixels(const CropRect& rect, int w, int h)
{
    const int x0 = truncated(static_cast<float>(w) * rect.left);
    const int y0 = truncated(static_cast<float>(h) * rect.top);
    // A right edge left of the left one is moved onto it, giving an empty rectangle. The clamping
    // comes last, so a rectangle wholly off the image also ends up empty.
    const int x1 = std::max(truncated(static_cast<float>(w) * rect.right), x0);
    const int y1 = std::max(truncated(static_cast<float>(h) * rect.bottom), y0);
    return {std::clamp(x0, 0, w), std::clamp(y0, 0, h), std::clamp(x1, 0, w), std::clamp(y1, 0, h)};
}

// Writes every pixel outside the rectangle through outside(pixel) and copies
// those inside; the whole image is a plain copy.
template <typename Outside>
void outsideRect(const uint32_t* source, uint32_t* destination, int w, int h, Pixels r, Outside outside)
{
    // When this holds no pixel lies outside, and in place there is nothing to write at all.
    if (r.x0 == 0 && r.y0 == 0 && r.x1 == w && r.y1 == h) {
        copyRows(source, destination, w, 0, h);
        return;
    }
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = source + int64_t(y) * w;
        uint32_t* out = destination + int64_t(y) * w;
        const bool rowInside = y >= r.y0 && y < r.y1;
        for (int x = 0; x < w; ++x) {
            const bool inside = rowInside && x >= r.x0 && x < r.x1;
            out[x] = inside ? in[x] : outside(in[x]);
        }
    }
}

}  // namespace

void alphaNoiseReducerFilter(float smooth, float level, float limit, const uint32_t* source, uint32_t* destination,
                             uint32_t count, int rowLength, int rows)
{
    // With no whole row the destination is left alone. Of the three levels passed on, which can be
    // 256, the kernel lowers smooth and level to 255 and keeps limit.
    const int h = wholeRows(count, rowLength, rows);
    if (h > 0)
        alphaNoiseReducer(source, destination, rowLength, h, byteLevel(smooth), byteLevel(level), byteLevel(limit));
}

void cropFilter(const CropRect& rect, const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                int rows)
{
    const int h = wholeRows(count, rowLength, rows);
    // Pixels outside become 0, so their colour is lost as well as their alpha.
    if (h > 0)
        outsideRect(source, destination, rowLength, h, inPixels(rect, rowLength, h), [](uint32_t) { return 0u; });
}

void alphaBorderFilter(const CropRect& rect, float level, const uint32_t* source, uint32_t* destination,
                       uint32_t count, int rowLength, int rows)
{
    const int h = wholeRows(count, rowLength, rows);
    if (h > 0) {
        // Unlike the crop, the border keeps its colour: level 0 only clears the alpha, and level
        // 0.5 turns 255 into 255 * 128 >> 8 = 127.
        const uint32_t k = alphaFactor(level);
        outsideRect(source, destination, rowLength, h, inPixels(rect, rowLength, h),
                    [k](uint32_t p) { return scaledAlpha(p, k); });
    }
}

void smoothBorderFilter(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    if (h <= 0)
        return;
    // An image of one row or one column is copied without clearing its border.
    if (w < 2 || h < 2) {
        copyRows(source, destination, w, 0, h);
        return;
    }
    const auto clear = [](uint32_t p) { return p & 0x00FFFFFFu; };
    for (int y = 0; y < h; ++y) {
        const uint32_t* in = source + int64_t(y) * w;
        uint32_t* out = destination + int64_t(y) * w;
        // The cleared frame is uneven: one row at the top and two at the bottom, one column on the
        // left and two on the right. With two rows this test holds for both, so the whole image
        // loses its alpha.
        if (y == 0 || y >= h - 2) {
            for (int x = 0; x < w; ++x)
                out[x] = clear(in[x]);
            continue;
        }
        out[0] = clear(in[0]);
        for (int x = 1; x < w - 2; ++x)
            out[x] = in[x];
        out[w - 2] = clear(in[w - 2]);
        out[w - 1] = clear(in[w - 1]);
    }
}

void alphaLinesFilter(float size, float level, const uint32_t* source, uint32_t* destination, uint32_t count,
                      int rowLength, int rows)
{
    const int w = rowLength;
    const int h = wholeRows(count, rowLength, rows);
    if (h <= 0)
        return;
    // A size above 1 (or NaN) would give bands of no rows: at least one.
    const int band = toInt(static_cast<float>(h >> 1) * (1.0f - size) + 1.0f, 1, INT_MAX);
    const uint32_t k = alphaFactor(level);
    bool scaled = false;
    // The step is cut to the rows that remain, because a strongly negative size makes band as
    // large as INT_MAX, and adding that to first would overflow.
    for (int first = 0; first < h; first += std::min(band, h - first), scaled = !scaled) {
        const int end = first + std::min(band, h - first);
        if (!scaled) {
            copyRows(source, destination, w, first, end);
            continue;
        }
        for (int64_t i = int64_t(first) * w; i < int64_t(end) * w; ++i)
            destination[i] = scaledAlpha(source[i], k);
    }
}

}  // namespace scalarref
