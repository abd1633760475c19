// A per-pixel model of the kernels and filters, written plainly from their
// formulas (one pixel at a time, channels as separate integers), and random
// test images. The tests compare the real kernels with it word for word.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace pixelref {

// Channels are signed 64-bit integers, so a difference from a key or a mean may go negative and
// the products with the factors fit before they are shifted and clamped.
struct Px {
    int64_t a, r, g, b;
};

inline Px split(uint32_t p) { return {p >> 24, (p >> 16) & 255, (p >> 8) & 255, p & 255}; }

// Packs the channels; each keeps only its own byte unless spill says otherwise.
inline uint32_t join(const Px& p)
{
    // Masking wraps instead of saturating: 256 is stored as 0. This is why saturate, contrast and
    // luminosity clamp before they call join.
    return (uint32_t(p.a & 255) << 24) | (uint32_t(p.r & 255) << 16) | (uint32_t(p.g & 255) << 8) |
           uint32_t(p.b & 255);
}

inline int64_t clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Floor division by 2^n, the arithmetic shift of a signed value.
inline int64_t shiftDown(int64_t v, int n)
{
    // Plain division rounds toward zero, so the negative branch adds d - 1 to round down: -1
    // shifted by 8 gives -((1 + 255) / 256) = -1, where -1 / 256 would be 0.
    const int64_t d = int64_t(1) << n;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

inline int64_t factorOf(double level)
{
    if (level != level)
        level = 0;
    if (level > 127)
        level = 127;
    if (level < -127)
        level = -127;
    // Level 1 gives 256, which is 1.0 for the later shift by 8; level 0 gives 1, not 0.
    return int64_t(level * 255.0) + 1;
}

inline uint32_t chromaKey(uint32_t pixel, int64_t kr, int64_t kg, int64_t kb, int64_t tolerance)
{
    Px p = split(pixel);
    int64_t d = std::max({std::abs(p.g - kg), std::abs(p.r - kr), std::abs(p.b - kb)});
    if (d > tolerance)
        return pixel;
    // An exact match has d = 0 and loses all its alpha, since a / 256 is 0. With d = 127 an alpha
    // of 255 becomes 128 * 255 / 256 = 127.
    p.a = ((d + 1) * p.a) / 256;
    return join(p);
}

inline int64_t lumaKeyOf(int type, const Px& p)
{
    switch (type) {
    case 0: return std::max({p.r, p.g, p.b});
    case 1: return 255 - std::max({p.r, p.g, p.b});
    // Pure red gives 0 - 255 + 255 = 0 and any grey gives 255; the cap takes effect when red is
    // below one of the other channels.
    case 2: return std::min(std::max(p.g, p.b) - p.r + 255, int64_t(255));
    case 3: return std::min(std::max(p.r, p.b) - p.g + 255, int64_t(255));
    default: return std::min(std::max(p.r, p.g) - p.b + 255, int64_t(255));
    }
}

inline uint32_t lumaKey(uint32_t pixel, int type, int mode)
{
    Px p = split(pixel);
    const int64_t k = lumaKeyOf(type, p);
    p.a = mode == 0 ? k : ((k + 1) * p.a) / 256;
    return join(p);
}

inline uint32_t saturate(uint32_t pixel, double level)
{
    Px p = split(pixel);
    const int64_t k = factorOf(level);
    const int64_t lightness = (std::min({p.r, p.g, p.b}) + std::max({p.r, p.g, p.b})) / 2;
    // The two terms are rounded down separately and then added; one joint division could differ by
    // 1. At k = 256 base is 0 and the channels come back unchanged, at k = 1 the channel terms are
    // 0 and all three become base.
    const int64_t base = shiftDown(lightness * (256 - k), 8);
    p.r = clamp255(base + shiftDown(p.r * k, 8));
    p.g = clamp255(base + shiftDown(p.g * k, 8));
    p.b = clamp255(base + shiftDown(p.b * k, 8));
    return join(p);
}

struct Means {
    int64_t r, g, b;
};

inline Means meansOf(const std::vector<uint32_t>& run)
{
    Means m{0, 0, 0};
    for (uint32_t pixel : run) {
        Px p = split(pixel);
        m.r += p.r;
        m.g += p.g;
        m.b += p.b;
    }
    const int64_t n = int64_t(run.size());
    // The run must hold at least one pixel, or this divides by zero.
    return {m.r / n, m.g / n, m.b / n};
}

inline uint32_t contrast(uint32_t pixel, double level, const Means& m)
{
    Px p = split(pixel);
    const int64_t k = factorOf(level);
    // The difference may be negative, so rounding down matters: with k = 1 and a mean of 100, a
    // channel of 99 gives -1 + 100 = 99, while 101 gives 0 + 100 = 100.
    p.r = clamp255(shiftDown((p.r - m.r) * k, 8) + m.r);
    p.g = clamp255(shiftDown((p.g - m.g) * k, 8) + m.g);
    p.b = clamp255(shiftDown((p.b - m.b) * k, 8) + m.b);
    return join(p);
}

inline uint64_t unsignedOf(double x)
{
    if (!(x > 0))
        return 0;
    if (x >= 4294967296.0)
        return 4294967295u;
    return uint64_t(x);
}

// Spilling factors carry into the bits above, modulo 2^32.
inline uint32_t modulate(uint32_t pixel, double f0, double f1, double f2, double f3)
{
    Px p = split(pixel);
    const uint64_t k0 = unsignedOf(f0 * 256), k1 = unsignedOf(f1 * 256), k2 = unsignedOf(f2 * 256),
                   k3 = unsignedOf(f3 * 256);
    // Each product is first reduced to 32 bits, as unsigned 32-bit arithmetic would do. Blue 200
    // with factor 2 gives 200 * 512 / 256 = 400, whose bit 8 is ORed into green's byte. Alpha
    // alone is cut to a byte before it is placed.
    const uint64_t low = (uint64_t(p.b) * k0 % 4294967296u) / 256;
    const uint64_t green = (uint64_t(p.g) * k1 % 4294967296u) / 256 * 256;
    const uint64_t red = (uint64_t(p.r) * k2 % 4294967296u) / 256 * 65536;
    const uint64_t alpha = ((uint64_t(p.a) * k3 % 4294967296u) / 256 % 256) * 16777216;
    return uint32_t((low | green | red | alpha) % 4294967296u);
}

// Alpha threshold, then the mean of the neighbours that exist in the 3 x 3
// square (8, 5 or 3 of them) pulls down values above it.
inline std::vector<uint32_t> alphaNoiseReducer(const std::vector<uint32_t>& image, int w, int h, int s, int l, int t)
{
    std::vector<int64_t> plane(image.size());
    for (size_t i = 0; i < image.size(); ++i) {
        int64_t a = image[i] >> 24;
        if (a < t)
            a = ((a + 1) * (255 - l)) / 256;
        plane[i] = a;
    }
    // Means are read from plane and written to out, so no pixel sees a neighbour that is already
    // smoothed. With smoothing off, out stays the thresholded plane.
    std::vector<int64_t> out = plane;
    if (s != 0 && w > 1 && h > 1) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int64_t sum = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if ((dx != 0 || dy != 0) && nx >= 0 && ny >= 0 && nx < w && ny < h) {
                            sum += plane[size_t(ny) * w + nx];
                            ++n;
                        }
                    }
                const int64_t mean = sum / n;
                const int64_t v = plane[size_t(y) * w + x];
                // With v = 200, mean = 100 and s = 128 this is (12800 + 25400) / 256 = 149. The
                // weights add up to 255, not 256, so the result lies slightly low.
                out[size_t(y) * w + x] = v > mean ? (mean * s + v * (255 - s)) / 256 : v;
            }
        }
    }
    std::vector<uint32_t> result(image.size());
    for (size_t i = 0; i < image.size(); ++i)
        result[i] = (image[i] & 0x00FFFFFFu) | (uint32_t(out[i]) << 24);
    return result;
}

// Luminosity: additive adds scaled (value x 255) to each colour channel,
// multiplicative scales (C + 1) by scaled (value x 256) >> 8, capped.
inline uint32_t luminosity(uint32_t pixel, bool additive, double scaled)
{
    Px p = split(pixel);
    if (additive) {
        // The limits keep the cast defined for huge values and lie far beyond the point where
        // every channel has reached 0 or 255.
        const int64_t d = scaled != scaled ? 0 : int64_t(std::clamp(scaled, -1e6, 1e6));
        p.r = clamp255(p.r + d);
        p.g = clamp255(p.g + d);
        p.b = clamp255(p.b + d);
    } else {
        const int64_t m = !(scaled > 0) ? 0 : int64_t(std::min(scaled, 1e9));
        p.r = std::min((p.r + 1) * m / 256, int64_t(255));
        p.g = std::min((p.g + 1) * m / 256, int64_t(255));
        p.b = std::min((p.b + 1) * m / 256, int64_t(255));
    }
    return join(p);
}

// The noise generators: s <- s x 1664525 + 32767, the factor from the top byte.
struct Noise {
    uint64_t colourSeed = 314159265;
    uint64_t alphaSeed = 314159265;

    static uint64_t step(uint64_t s) { return (s * 1664525 + 32767) % 4294967296u; }
    // k sets the lower end of the factor: with k = 128 a top byte of 0 gives 128 and one of 255
    // gives 255, while k = 0 passes the top byte through.
    static int64_t factor(uint64_t s, int64_t k) { return (int64_t(s / 16777216) * (256 - k) + k * 256) / 256; }

    void run(std::vector<uint32_t>& image, double level, bool toAlpha, bool toColor, bool mono)
    {
        if (!(level > 0) || (!toAlpha && !toColor))
            return;
        if (level > 1)
            level = 1;
        const int64_t k = int64_t(std::max((1 - level) * 256, 0.0));
        for (uint32_t& pixel : image) {
            Px p = split(pixel);
            if (toAlpha) {
                alphaSeed = step(alphaSeed);
                p.a = ((factor(alphaSeed, k) + 1) * p.a) / 256;
            }
            if (toColor) {
                colourSeed = step(colourSeed);
                const int64_t fr = factor(colourSeed, k);
                int64_t fg = fr, fb = fr;
                if (!mono) {
                    colourSeed = step(colourSeed);
                    fg = factor(colourSeed, k);
                    colourSeed = step(colourSeed);
                    fb = factor(colourSeed, k);
                }
                p.r = fr * (p.r + 1) / 256 % 256;
                p.g = fg * (p.g + 1) / 256 % 256;
                p.b = fb * (p.b + 1) / 256 % 256;
            }
            pixel = join(p);
        }
        // The colour seed moves on even when only alpha was changed, so a later run on the same
        // object starts from another state. The early return above leaves both seeds alone.
        colourSeed = (colourSeed + 32767) % 4294967296u;
    }
};

// A random image whose channels are often 0 or 255.
inline std::vector<uint32_t> randomImage(size_t count, uint32_t seed)
{
    // The same seed gives the same image, so a failing comparison can be repeated.
    std::mt19937 random(seed);
    std::vector<uint32_t> image(count);
    for (uint32_t& pixel : image) {
        pixel = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t pick = random() % 8;
            const uint32_t v = pick == 0 ? 0 : (pick == 1 ? 255 : random() % 256);
            pixel |= v << (8 * c);
        }
    }
    return image;
}

// Image sizes of the tests: row lengths a multiple of 8.
struct Size {
    int w, h;
};
inline const Size kSizes[] = {{8, 1}, {8, 2}, {16, 3}, {24, 7}, {64, 33}};

}  // namespace pixelref
