// A per-pixel model of the blurs and the alpha and edge filters, written
// plainly from their formulas: each output pixel computed on its own from the
// source image, sums taken directly over the pixels they cover.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "PixelReference.h"

namespace shaperef {

using Image = std::vector<uint32_t>;
using pixelref::Px;
using pixelref::split;

// Index order 0 alpha, 1 red, 2 green, 3 blue; the sum arrays in hblur and box rely on it.
inline int64_t channelOf(const Px& p, int c) { return c == 0 ? p.a : (c == 1 ? p.r : (c == 2 ? p.g : p.b)); }

// truncate(max(x, 0)), saturating at 2^32 - 1.
inline int64_t unsignedOf(double x)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(x > 0))
        return 0;
    return x >= 4294967295.0 ? 4294967295 : int64_t(x);
}

inline int64_t intOf(double x)
{
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // caught first.
    if (x != x)
        return 0;
    return int64_t(std::clamp(x, -2147483648.0, 2147483647.0));
}

// Fixed-point division: weight is 2^20 divided by the pixel count, truncated, and the product
// wraps at 32 bits. The truncation can cost one level: three pixels of 255 with weight 349525 give
// 254.
inline int64_t mean(int64_t sum, int64_t weight) { return ((sum * weight) % 4294967296 >> 20) & 255; }

// Each channel must already lie in 0..255, since a larger value would spill into the one above.
inline uint32_t pack(int64_t a, int64_t r, int64_t g, int64_t b)
{
    return uint32_t(a << 24) | uint32_t(r << 16) | uint32_t(g << 8) | uint32_t(b);
}

inline Image hblur(const Image& in, int w, int h, float level)
{
    int64_t r = unsignedOf(float(w) * level);
    if (r >= w)
        r = w - 1;
    const int64_t weight = unsignedOf(1.0f / float(2 * r + 1) * 1048576.0f);
    Image out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int64_t sum[4] = {0, 0, 0, 0};
            for (int64_t k = x - r; k <= x + r; ++k) {
                // Past the ends the edge pixel's colour repeats but counts as transparent. The
                // weight stays that of the full window, so alpha fades at the sides while colour
                // does not darken: with r = 1, an opaque row has alpha 169 at x = 0.
                Px p = split(in[y * w + std::clamp<int64_t>(k, 0, w - 1)]);
                if (k < 0 || k >= w)
                    p.a = 0;
                for (int c = 0; c < 4; ++c)
                    sum[c] += channelOf(p, c);
            }
            out[y * w + x] = pack(mean(sum[0], weight), mean(sum[1], weight), mean(sum[2], weight),
                                  mean(sum[3], weight));
        }
    return out;
}

// The box blurs; null when the image is copied (sides of 1 to 3 pixels).
inline bool box(const Image& in, int w, int h, float levelX, float levelY, bool alphaOnly, Image& out)
{
    auto radius = [](float x, int side) {
        int64_t r = intOf(x);
        r = std::max<int64_t>(r, 1);
        return r >= side ? side - 1 : r;
    };
    const int64_t rx = radius(levelX * 0.5f * float(w), w), ry = radius(0.5f * levelY * float(h), h);
    // Capping at half the side less one keeps both clamp ranges below valid and the window inside
    // the image. Sides under 4 give 0 or less, hence the copy.
    const int64_t ex = std::min<int64_t>(w / 2 - 1, rx), ey = std::min<int64_t>(h / 2 - 1, ry);
    out = in;
    if (ex < 1 || ey < 1)
        return false;
    const int64_t weight = unsignedOf(1048576.0f / float(4 * ex * ey));
    const int64_t stepY = (int64_t(1) << 24) / ey;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The window holds 2 * ex by 2 * ey pixels, reaching one further right and down than
            // left and up. Near the edges the centre stops moving, so border pixels share the same
            // mean.
            const int64_t cx = std::clamp<int64_t>(x, ex, w - ex - 1), cy = std::clamp<int64_t>(y, ey, h - ey - 1);
            int64_t sum[4] = {0, 0, 0, 0};
            for (int64_t yy = cy - ey + 1; yy <= cy + ey; ++yy)
                for (int64_t xx = cx - ex + 1; xx <= cx + ex; ++xx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += channelOf(split(in[yy * w + xx]), c);
            const int64_t a = mean(sum[0], weight);
            // The horizontal ramp already carries the mean alpha. With ex = 4 and a = 200, column
            // 1 gives 50; the right band starts at the full 200 and ends at 50, so the two sides
            // are not mirror images.
            const int64_t stepX = a * ((int64_t(1) << 24) / ex);
            bool band = true;
            int64_t H = 0;
            if (x < ex)
                H = (x * stepX) >> 24;
            else if (x >= w - ex)
                H = ((ex - (x - (w - ex))) * stepX) >> 24;
            else
                band = false;
            int64_t alpha = a;
            if (y < ey)
                alpha = band ? (H * (((y * stepY) >> 16) + 1)) >> 8 : (a * y * stepY) >> 24;
            else if (y >= h - ey) {
                const int64_t j = y - (h - ey);
                // Rounding differs by case and must stay so for exact matches. With ey = 3 and j =
                // 0 the row factor is 255: the middle turns alpha 255 into 254, while the corners
                // add 1 and keep 255.
                alpha = band ? (H * ((((ey - j) * stepY) >> 16) + 1)) >> 8 : (a * (((ey - j) * stepY) >> 16)) >> 8;
            } else if (band)
                alpha = H;
            const Px own = split(in[y * w + x]);
            out[y * w + x] = alphaOnly ? pack(alpha & 255, own.r, own.g, own.b)
                                       : pack(alpha & 255, mean(sum[1], weight), mean(sum[2], weight),
                                              mean(sum[3], weight));
        }
    return true;
}

// Half-open: x1 and y1 lie just outside.
struct Rect {
    int64_t x0, y0, x1, y1;
};

inline Rect cropRect(int w, int h, float left, float top, float right, float bottom)
{
    const int64_t x0 = intOf(float(w) * left), y0 = intOf(float(h) * top);
    // A right or bottom edge before its opposite collapses to an empty rectangle: left 0.75 and
    // right 0.25 of width 8 give 6 and 6.
    const int64_t x1 = std::max(intOf(float(w) * right), x0), y1 = std::max(intOf(float(h) * bottom), y0);
    auto c = [](int64_t v, int64_t hi) { return std::clamp<int64_t>(v, 0, hi); };
    return {c(x0, w), c(y0, h), c(x1, w), c(y1, h)};
}

// Returns 1 to 256, so that after the shift by 8 level 1 leaves alpha unchanged and level 0 clears
// it. Level 0.5 gives 128, turning 255 into 127.
inline int64_t factorOf(float level)
{
    const double x = level != level ? 0 : std::clamp(255.0 * level, 0.0, 255.0);
    return int64_t(x) + 1;
}

inline uint32_t scaleAlpha(uint32_t p, int64_t k)
{
    const Px q = split(p);
    return pack((q.a * k) >> 8, q.r, q.g, q.b);
}

// crop: outside transparent black; otherwise alpha scaled by level's factor.
inline Image crop(const Image& in, int w, int h, Rect r, bool alphaCrop, float level)
{
    Image out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = in[y * w + x];
            const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
            out[y * w + x] = inside ? p : (alphaCrop ? scaleAlpha(p, factorOf(level)) : 0u);
        }
    return out;
}

// Clears alpha on one row and column at the top and left but two at the bottom and right, so a
// side of 2 or 3 pixels clears the whole image.
inline Image smoothBorder(const Image& in, int w, int h)
{
    Image out = in;
    if (w < 2 || h < 2)
        return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y == 0 || y >= h - 2 || x == 0 || x >= w - 2)
                out[y * w + x] &= 0x00FFFFFFu;
    return out;
}

inline Image alphaLines(const Image& in, int w, int h, float size, float level)
{
    // Height 480 with size 0.5 gives bands of 121 rows: 0 to 120 stay, 121 to 241 are scaled, and
    // so on.
    int64_t band = intOf(float(h >> 1) * (1.0f - size) + 1.0f);
    // A size above 1 could make the band zero or negative, and the row loop divides by it.
    band = std::max<int64_t>(band, 1);
    Image out = in;
    for (int y = 0; y < h; ++y)
        if ((y / band) % 2 == 1)
            for (int x = 0; x < w; ++x)
                out[y * w + x] = scaleAlpha(in[y * w + x], factorOf(level));
    return out;
}

}  // namespace shaperef
