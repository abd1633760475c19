/*
 * Checks PexaBlitter and PexaBlitterARGB, which do the same work on words with red in the top byte
 * and with alpha in the top byte. The tests fill, copy, scale and draw lines in small buffers,
 * then compare single pixels with values worked out from the blend formulas or the clip
 * rectangles. Buffer surrounds its pixels with guard words, so writes just outside show up too.
 * The last test recomputes the result of every factor pair with weighted() and compares both word
 * orders with it.
 */
#include "PexaBlitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A pixel buffer with guard words around it, so that writes outside the buffer are caught.
struct Buffer
{
    static constexpr uint32_t guard = 0xDEADBEEF;
    static constexpr long pad = 64;

    // row is the width rounded up to a multiple of 8, so a width of 5 gives rows of 8 words. Most
    // buffers therefore have spare columns, and code that mistakes width for row length goes wrong
    // visibly.
    long width, row, height;
    std::vector<uint32_t> words;

    Buffer(long w, long h, uint32_t value = 0) : width(w), row((w + 7) & ~7L), height(h)
    {
        // Everything starts as guard words; the loop then overwrites the pixel area, spare columns
        // included, and leaves 64 guards at each end.
        words.assign(static_cast<size_t>(row * h + 2 * pad), guard);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < row; ++x)
                at(x, y) = value;
    }
    // Skips the front guards, so the blitter gets the address of pixel (0, 0).
    uint32_t* pixels() { return words.data() + pad; }
    uint32_t& at(long x, long y) { return pixels()[y * row + x]; }
    bool guards_intact() const
    {
        // Compares the first and the last 64 words in one pass, the latter counted back from the
        // end.
        for (long i = 0; i < pad; ++i)
            if (words[static_cast<size_t>(i)] != guard || words[words.size() - 1 - static_cast<size_t>(i)] != guard)
                return false;
        return true;
    }
    // Fills with distinct words so that a pixel's origin is visible.
    void number(uint32_t base)
    {
        // Rows are 16 numbers apart, so the values are distinct for widths up to 16. Spare columns
        // keep their old value.
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
                at(x, y) = base + static_cast<uint32_t>(y * 16 + x);
    }
};

uint32_t native(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (r << 24) | (g << 16) | (b << 8) | a; }
uint32_t argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (a << 24) | (r << 16) | (g << 8) | b; }

} // namespace

TEST(BlendTable, FactorFunctionsFollowTheSinglePrecisionFormulas)
{
    // Pixel (r 200, g 100, b 50, a 85), source (r 10, g 20, b 30, a 85), destination (r 3, ..., a 128).
    uint32_t const p = native(200, 100, 50, 85), s = native(10, 20, 30, 85), d = native(3, 60, 255, 128);
    // The source alpha 85 is a third of 255, and results are cut off rather than rounded: 200 / 3
    // gives 66, and 200 * 2 / 3 gives 133. The saturating factor takes the smaller of source alpha
    // and inverse destination alpha, here also a third, but always gives 255 for the alpha
    // channel.
    struct Case
    {
        pxt_BlendFunc f;
        uint32_t expected;
    } const cases[] = {
        {pxt_Zero, 0},
        {pxt_One, p},
        {pxt_Dst_Color, native(2, 23, 50, 42)},
        {pxt_Src_Color, native(7, 7, 5, 28)},
        {pxt_Inv_Dst_Color, native(197, 76, 0, 42)},
        {pxt_Inv_Src_Color, native(192, 92, 44, 56)},
        {pxt_Src_Alpha, native(66, 33, 16, 28)},
        {pxt_Inv_Src_Alpha, native(133, 66, 33, 56)},
        {pxt_Dst_Alpha, native(100, 50, 25, 42)},
        {pxt_Inv_Dst_Alpha, native(99, 49, 24, 42)},
        {pxt_Src_Alpha_Saturate, native(66, 33, 16, 255)},
    };
    for (auto const& k : cases) {
        EXPECT_EQ(k.expected, PexaBlendTable::find_blend_func(k.f)(p, s, d)) << "factor " << k.f;
        // The ARGB table gives the same channels in its own word layout.
        auto to_argb = [](uint32_t w) { return (w >> 8) | (w << 24); };
        // Rotating right by 8 bits moves alpha from the bottom byte to the top and keeps red,
        // green and blue in order.
        EXPECT_EQ(to_argb(k.expected), PexaBlendTable::find_blend_func_argb(k.f)(to_argb(p), to_argb(s), to_argb(d)))
            << "argb factor " << k.f;
    }
}

TEST(Blitter, AlphaBlendFastPathAndGeneralPathDifferAsSpecified)
{
    // With every channel enabled, red is the integer (3 * 170 + 0 * 85) / 255 = 2. Masking out
    // alpha selects the general path, where the single-precision product 3 * (1 - 85 * k) falls
    // just short of 2 and is cut to 1.
    struct Case
    {
        uint32_t mask;
        uint32_t red;
    } const cases[] = {{0xFFFFFFFF, 2}, {0x00FFFFFF, 1}};
    for (auto const& k : cases) {
        Buffer dst(1, 1, native(3, 0, 0, 255));
        PexaBlitter::fill(native(0, 0, 0, 85), dst.pixels(), 1, dst.row, 1, nullptr, pxt_Src_Alpha, pxt_Inv_Src_Alpha,
                          k.mask);
        EXPECT_EQ(k.red, dst.at(0, 0) >> 24) << std::hex << k.mask;
    }
    // With the fast path, alpha blends like the colour channels.
    Buffer dst(1, 1, native(3, 0, 0, 255));
    PexaBlitter::fill(native(0, 0, 0, 85), dst.pixels(), 1, dst.row, 1, nullptr, pxt_Src_Alpha, pxt_Inv_Src_Alpha,
                      0xFFFFFFFF);
    // Alpha is (43350 + 7225) / 255, cut to 198; the blend does not keep the destination's alpha.
    EXPECT_EQ((255u * 170u + 85u * 85u) / 255u, dst.at(0, 0) & 255u);
}

TEST(Blitter, AlphaFillExtremesAndSaturate)
{
    uint32_t const start = native(10, 20, 30, 40);
    struct Case
    {
        uint32_t color;
        pxt_BlendFunc sf, df;
        uint32_t expected;
    } const cases[] = {
        {native(200, 200, 200, 0), pxt_Src_Alpha, pxt_Inv_Src_Alpha, start},
        {native(200, 100, 50, 255), pxt_Src_Alpha, pxt_Inv_Src_Alpha, native(200, 100, 50, 255)},
        {native(0, 0, 0, 0), pxt_Src_Alpha_Saturate, pxt_Zero, native(0, 0, 0, 255)},
        {native(0, 0, 0, 0), pxt_Zero, pxt_Src_Alpha_Saturate, native(0, 0, 0, 255)},
        {native(1, 2, 3, 4), pxt_One, pxt_One, native(11, 22, 33, 44)},
        {native(250, 250, 250, 250), pxt_One, pxt_One, native(255, 255, 255, 255)},
    };
    for (auto const& k : cases) {
        Buffer dst(3, 2, start);
        PexaBlitter::fill(k.color, dst.pixels(), 3, dst.row, 2, nullptr, k.sf, k.df, 0xFFFFFFFF);
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 3; ++x)
                EXPECT_EQ(k.expected, dst.at(x, y)) << std::hex << k.color << " factors " << k.sf << "," << k.df;
    }
}

TEST(Blitter, WriteMaskEnablesWholeChannelsInBothOrders)
{
    struct Case
    {
        uint32_t mask;
        // The lowest mask byte stands for red and the highest for alpha, in both word orders. One
        // set bit anywhere in a byte enables that whole channel, as 0x00000100 does for green.
        uint32_t r, g, b, a; // 1 when the channel is written
    } const cases[] = {
        {0x000000FF, 1, 0, 0, 0}, {0xFF000000, 0, 0, 0, 1}, {0x00000100, 0, 1, 0, 0},
        {0x00800000, 0, 0, 1, 0}, {0x01010101, 1, 1, 1, 1},
    };
    for (auto const& k : cases) {
        // The new value 0xEE where the channel is enabled, otherwise the old one.
        auto pick = [&](uint32_t w, uint32_t o) { return w ? 0xEEu : o; };
        Buffer n(1, 1, native(1, 2, 3, 4));
        PexaBlitter::fill(native(0xEE, 0xEE, 0xEE, 0xEE), n.pixels(), 1, n.row, 1, nullptr, pxt_One, pxt_Zero, k.mask);
        EXPECT_EQ(native(pick(k.r, 1), pick(k.g, 2), pick(k.b, 3), pick(k.a, 4)), n.at(0, 0)) << std::hex << k.mask;
        Buffer a(1, 1, argb(1, 2, 3, 4));
        PexaBlitterARGB::fill(argb(0xEE, 0xEE, 0xEE, 0xEE), a.pixels(), 1, a.row, 1, nullptr, pxt_One, pxt_Zero,
                              k.mask);
        EXPECT_EQ(argb(pick(k.r, 1), pick(k.g, 2), pick(k.b, 3), pick(k.a, 4)), a.at(0, 0)) << std::hex << k.mask;
    }
}

TEST(Blitter, IntegerFastPathDividesBy255Exactly)
{
    // Every source alpha against varied channels, in both orders; each channel of the result is
    // (d * (255 - a) + s * a) / 255, alpha included.
    auto expect = [](uint32_t s, uint32_t d, uint32_t a) { return (d * (255 - a) + s * a) / 255; };
    // Alpha 0 and 255 are left to the test of the extremes. The source step of 15 divides 255, so
    // both 0 and 255 are among the values tried.
    for (uint32_t a = 1; a < 255; ++a)
        for (uint32_t s = 0; s < 256; s += 15)
            for (uint32_t d : {0u, 1u, 128u, 254u, 255u}) {
                // Each channel gets a different value, so swapped channels or a carry from one
                // into the next would change the result.
                uint32_t const r = s, g = 255 - s, b = s / 2;
                uint32_t const dr = d, dg = 255 - d, db = (d * 7) & 255, da = d ^ 0x5A;
                Buffer n(1, 1, native(dr, dg, db, da));
                PexaBlitter::fill(native(r, g, b, a), n.pixels(), 1, n.row, 1, nullptr, pxt_Src_Alpha,
                                  pxt_Inv_Src_Alpha, 0xFFFFFFFF);
                ASSERT_EQ(native(expect(r, dr, a), expect(g, dg, a), expect(b, db, a), expect(a, da, a)), n.at(0, 0))
                    << a << " " << s << " " << d;
                Buffer x(1, 1, argb(dr, dg, db, da));
                PexaBlitterARGB::fill(argb(r, g, b, a), x.pixels(), 1, x.row, 1, nullptr, pxt_Src_Alpha,
                                      pxt_Inv_Src_Alpha, 0xFFFFFFFF);
                ASSERT_EQ(argb(expect(r, dr, a), expect(g, dg, a), expect(b, db, a), expect(a, da, a)), x.at(0, 0))
                    << a << " " << s << " " << d;
            }
}

TEST(Blitter, PointBlitClipsTheSourceRectangle)
{
    Buffer src(4, 4), dst(6, 6, 0);
    src.number(0x100);
    // draw() clips this rectangle in place, which is why the test can read the visible part of the
    // source from it afterwards.
    PexaRect s{0, 0, 4, 4};
    PexaBlitter::draw(src.pixels(), 4, src.row, 4, dst.pixels(), 6, dst.row, 6, s, -2, -3, pxt_One, pxt_Zero,
                      0xFFFFFFFF);
    // Two columns and three rows fall off the top left corner, so 2 x 1 source pixels remain,
    // starting at (2, 3) and landing at (0, 0).
    EXPECT_EQ(2, s.left);
    EXPECT_EQ(3, s.top);
    EXPECT_EQ(4, s.right);
    EXPECT_EQ(4, s.bottom);
    EXPECT_EQ(src.at(2, 3), dst.at(0, 0));
    EXPECT_EQ(src.at(3, 3), dst.at(1, 0));
    EXPECT_EQ(0u, dst.at(2, 0));
    EXPECT_EQ(0u, dst.at(0, 1));

    // Blits reaching past every side of the destination stay inside it.
    long const places[][2] = {{-3, -3}, {4, 4}, {5, -2}, {-2, 5}, {100000, 0}, {-2147483647L, 0}, {0, 2147483647L}};
    for (auto const& p : places) {
        Buffer d(6, 6, 0);
        // A new rectangle for each place, since the previous call may have cut it down. The
        // extreme places are there because adding the width or height to them does not fit in 32
        // bits.
        PexaRect r{0, 0, 4, 4};
        PexaBlitter::draw(src.pixels(), 4, src.row, 4, d.pixels(), 6, d.row, 6, r, p[0], p[1], pxt_Src_Alpha,
                          pxt_One, 0x00FF00FF);
        EXPECT_TRUE(d.guards_intact()) << p[0] << "," << p[1];
    }
}

TEST(Blitter, PrepareClipRectsFollowsTheClipRectangle)
{
    struct Case
    {
        // Only left and top of d count on entry; right and bottom are results, set from the size
        // that is left. w and h are the size of the source.
        PexaRect s, d, clip;
        long w, h;
        bool result;
        PexaRect s_out, d_out;
    } const cases[] = {
        {{0, 0, 4, 4}, {-2, -3, 0, 0}, {0, 0, 6, 6}, 4, 4, true, {2, 3, 4, 4}, {0, 0, 2, 1}},
        {{-1, 0, 3, 2}, {5, 5, 0, 0}, {0, 0, 10, 10}, 4, 4, true, {0, 0, 3, 2}, {6, 5, 9, 7}},
        {{0, 0, 8, 8}, {1, 1, 0, 0}, {0, 0, 5, 5}, 4, 4, true, {0, 0, 4, 4}, {1, 1, 5, 5}},
        {{4, 0, 6, 2}, {0, 0, 0, 0}, {0, 0, 5, 5}, 4, 4, false, {4, 0, 6, 2}, {0, 0, 0, 0}},
        {{0, 0, 2, 2}, {7, 0, 0, 0}, {0, 0, 5, 5}, 4, 4, false, {}, {}},
    };
    for (auto const& k : cases) {
        PexaRect s = k.s, d = k.d;
        EXPECT_EQ(k.result, PexaBlitter::block_preparecliprects(s, d, k.clip, k.w, k.h));
        // After a false result the source is compared only if the case gives one; an empty s_out,
        // with right 0, means that its contents do not matter.
        if (k.result || k.s_out.right) {
            EXPECT_EQ(k.s_out.left, s.left);
            EXPECT_EQ(k.s_out.top, s.top);
            EXPECT_EQ(k.s_out.right, s.right);
            EXPECT_EQ(k.s_out.bottom, s.bottom);
        }
        if (k.result) {
            EXPECT_EQ(k.d_out.left, d.left);
            EXPECT_EQ(k.d_out.top, d.top);
            EXPECT_EQ(k.d_out.right, d.right);
            EXPECT_EQ(k.d_out.bottom, d.bottom);
        }
    }
}

TEST(Blitter, ScaledBlitRepeatsNearestLowerSamples)
{
    Buffer src(2, 2);
    src.number(0x100);
    Buffer big(4, 4, 0);
    // Without a source rectangle the whole source is stretched over the destination rectangle.
    PexaBlitter::draw(src.pixels(), 2, src.row, 2, big.pixels(), 4, big.row, 4, PexaRect{0, 0, 4, 4}, pxt_One,
                      pxt_Zero, 0xFFFFFFFF);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(src.at(x / 2, y / 2), big.at(x, y)) << x << "," << y;

    // The destination is 4 wide but starts at -2, so its left half is cut off. Sampling has to go
    // on from the cut: visible x 0 and 1 are the third and fourth columns, and (0 + 2) * 2 / 4 and
    // (1 + 2) * 2 / 4 both select source column 1.
    Buffer part(4, 4, 0);
    PexaBlitter::draw(src.pixels(), 2, src.row, 2, part.pixels(), 4, part.row, 4, PexaRect{-2, 0, 2, 2}, pxt_One,
                      pxt_Zero, 0xFFFFFFFF);
    EXPECT_EQ(src.at(1, 0), part.at(0, 0));
    EXPECT_EQ(src.at(1, 0), part.at(1, 0));
    EXPECT_EQ(src.at(1, 1), part.at(1, 1));
    EXPECT_EQ(0u, part.at(2, 0));

    // Shrinking picks every other pixel.
    Buffer wide(8, 1);
    wide.number(0);
    Buffer narrow(4, 1, 0);
    PexaBlitter::draw(wide.pixels(), 8, wide.row, 1, narrow.pixels(), 4, narrow.row, 1, PexaRect{0, 0, 4, 1}, pxt_One,
                      pxt_Zero, 0xFFFFFFFF);
    for (long x = 0; x < 4; ++x)
        EXPECT_EQ(wide.at(2 * x, 0), narrow.at(x, 0));
}

TEST(Blitter, ScaledBlitNeverReadsOrWritesOutsideEitherBuffer)
{
    Buffer src(5, 3);
    src.number(0x100);
    // Rectangles that stick out of the 5 x 3 source on some or all sides, and one that matches it
    // exactly.
    PexaRect const sources[] = {{-3, -2, 4, 3}, {2, 1, 9, 7}, {-10, -10, 20, 20}, {0, 0, 5, 3}};
    // The last one leaves a single visible pixel, (6, 6), of the 7 x 7 destination.
    PexaRect const dests[] = {{-5, -5, 3, 4}, {2, 3, 40, 17}, {-100, 1, 100, 2}, {0, 0, 7, 7}, {6, 6, 9, 9}};
    for (auto const& s : sources)
        for (auto const& d : dests) {
            Buffer dst(7, 7, 0);
            PexaBlitterARGB::draw(src.pixels(), 5, src.row, 3, dst.pixels(), 7, dst.row, 7, s, d, pxt_Src_Alpha,
                                  pxt_Inv_Src_Alpha, 0xFFFFFFFF);
            EXPECT_TRUE(dst.guards_intact());
            for (long y = 0; y < 7; ++y)
                for (long x = 0; x < 7; ++x) {
                    // 0 is the untouched background, and 0x100 + 2 * 16 + 4 is the number of the
                    // last source pixel, (4, 2).
                    uint32_t const v = dst.at(x, y);
                    // Every pixel written comes from inside the source.
                    EXPECT_TRUE(v == 0 || (v >= 0x100 && v <= 0x100 + 2 * 16 + 4)) << std::hex << v;
                }
        }
}

TEST(Blitter, LinesIncludeBothEndsAndClip)
{
    struct Case
    {
        long x1, y1, x2, y2;
        // The full set of pixels expected inside the clip; an empty list means that the line
        // misses it.
        std::vector<std::pair<long, long>> pixels;
    } const cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {5, 5, 5, 5, {{5, 5}}},
        {-10, 5, 10, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {2, -100000, 2, 100000, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}}},
        {-5, -5, -1, 20, {}},
        {70000, 0, 70007, 7, {}},
    };
    // Right and bottom are exclusive, so this covers pixels 0 to 7 each way. draw_line gets no
    // buffer size, which leaves the clip as its only bound.
    PexaRect const clip{0, 0, 8, 8};
    for (auto const& k : cases) {
        Buffer dst(8, 8, 0);
        PexaBlitter::draw_line(dst.pixels(), dst.row, k.x1, k.y1, k.x2, k.y2, 0xFFu, &clip, pxt_One, pxt_Zero);
        EXPECT_TRUE(dst.guards_intact());
        // The number of pixels together with the check of each listed one proves the set exact, as
        // the background is 0 and the colour is not.
        long count = 0;
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                count += dst.at(x, y) != 0;
        EXPECT_EQ(static_cast<long>(k.pixels.size()), count) << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2;
        for (auto const& p : k.pixels)
            EXPECT_EQ(0xFFu, dst.at(p.first, p.second)) << p.first << "," << p.second;
    }
    // Diagonal lines from far outside stay inside the clip.
    for (long a = -300; a <= 300; a += 37)
        for (long b = -300; b <= 300; b += 41) {
            Buffer dst(8, 8, 0);
            PexaBlitter::draw_line(dst.pixels(), dst.row, a, b, b * 3, -a, 0xFFu, &clip, pxt_One, pxt_One);
            ASSERT_TRUE(dst.guards_intact()) << a << "," << b;
        }
}

TEST(Blitter, FillAndFillAlphaClipWithWideRectangles)
{
    // The width and the rectangle go past 32767 and 65535, so coordinates kept in 16 bits would
    // fail here. 40000 is a multiple of 8, so the rows have no spare columns.
    Buffer dst(40000, 2, native(1, 2, 3, 4));
    PexaRect r{-5, 1, 40010, 70000};
    PexaBlitter::fill(native(9, 9, 9, 9), dst.pixels(), dst.width, dst.row, 2, &r, pxt_One, pxt_Zero, 0xFFFFFFFF);
    EXPECT_TRUE(dst.guards_intact());
    EXPECT_EQ(native(1, 2, 3, 4), dst.at(39999, 0));
    EXPECT_EQ(native(9, 9, 9, 9), dst.at(0, 1));
    EXPECT_EQ(native(9, 9, 9, 9), dst.at(39999, 1));

    Buffer a(3, 3, argb(1, 2, 3, 4));
    // Reaches beyond the 3 x 3 buffer and has to be clipped. fill_alpha replaces the alpha byte
    // and keeps the colour; a null rectangle, as used below, covers the whole buffer.
    PexaRect ar{1, 1, 9, 9};
    PexaBlitterARGB::fill_alpha(200, a.pixels(), 3, a.row, 3, &ar);
    EXPECT_EQ(argb(1, 2, 3, 4), a.at(0, 0));
    EXPECT_EQ(argb(1, 2, 3, 200), a.at(2, 2));
    Buffer n(3, 3, native(1, 2, 3, 4));
    PexaBlitter::fill_alpha(200, n.pixels(), 3, n.row, 3, nullptr);
    EXPECT_EQ(native(1, 2, 3, 200), n.at(1, 1));
}

TEST(Blitter, OpaqueFillCoversExactlyTheRectangle)
{
    // Runs of every length around the 4- and 16-word steps, on rows with and without gaps
    // between them, and whole buffers.
    for (long w : {1L, 3L, 4L, 5L, 15L, 16L, 17L, 24L, 33L, 64L}) {
        for (long left : {0L, 1L, 3L}) {
            Buffer dst(w, 3, native(1, 2, 3, 4));
            // For the smallest widths, left can equal or exceed right. Such a rectangle is empty
            // and nothing may be written.
            PexaRect const r{static_cast<int32_t>(left), 1, static_cast<int32_t>(w), 3};
            // Rows touch each other only if the width is a multiple of 8, here 16, 24 and 64. A
            // null rectangle then fills all three rows.
            bool const whole = left == 0 && w == dst.row;
            PexaBlitter::fill(native(7, 8, 9, 255), dst.pixels(), dst.width, dst.row, 3, whole ? nullptr : &r, pxt_One,
                              pxt_Zero, 0xFFFFFFFF);
            ASSERT_TRUE(dst.guards_intact()) << w << " from " << left;
            // Runs over the spare columns too, which must keep their old value.
            for (long y = 0; y < 3; ++y)
                for (long x = 0; x < dst.row; ++x) {
                    bool const inside = x < w && (whole || (x >= left && y >= 1));
                    ASSERT_EQ(inside ? native(7, 8, 9, 255) : native(1, 2, 3, 4), dst.at(x, y))
                        << w << " from " << left << " at " << x << "," << y;
                }
        }
    }
}

TEST(Blitter, RawFillAndA1555)
{
    unsigned char bytes[11];
    std::memset(bytes, 0, sizeof(bytes));
    uint32_t pattern;
    // Copying the bytes into the word makes memory read 1, 2, 3, 4 whatever the machine's byte
    // order.
    unsigned char const p[4] = {1, 2, 3, 4};
    std::memcpy(&pattern, p, 4);
    // An odd start address and 9 bytes give two whole patterns and one byte of a third. The zero
    // bytes on both sides show that nothing else is written.
    PexaBlitter::raw_fill(bytes + 1, pattern, 9);
    unsigned char const expected[11] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(bytes)));

    uint32_t const src[2] = {native(0xFF, 0x80, 0x08, 0), native(0x08, 0, 0xFF, 1)};
    uint16_t out[2];
    PexaBlitter::remap_to_A1555(src, out, 2);
    // Each channel keeps its top five bits, so 0xFF, 0x80 and 0x08 become 31, 16 and 1. Alpha 0
    // leaves bit 15 clear, while an alpha of just 1 sets it.
    EXPECT_EQ((31u << 10) | (16u << 5) | 1u, out[0]);
    EXPECT_EQ(0x8000u | (1u << 10) | 31u, out[1]);
}

namespace {

// Channels red, green, blue, alpha of a native word.
void channels(uint32_t w, float* c)
{
    c[0] = static_cast<float>(w >> 24);
    c[1] = static_cast<float>((w >> 16) & 255);
    c[2] = static_cast<float>((w >> 8) & 255);
    c[3] = static_cast<float>(w & 255);
}

// The factor of one channel, written out from the factor table of the blend rules.
float weighted(int f, float px, float const* s, float const* d, int ch)
{
    // A rounded 1/255. The order of the products below is deliberate: another grouping can round
    // differently and move a value across a whole number, which changes the result once the
    // fraction is cut off.
    float const k = 0.003921569f;
    switch (f) {
    case pxt_Zero: return 0;
    case pxt_One: return px;
    case pxt_Dst_Color: return (px * k) * d[ch];
    case pxt_Src_Color: return (px * k) * s[ch];
    case pxt_Inv_Dst_Color: return px * (1.0f - d[ch] * k);
    case pxt_Inv_Src_Color: return px * (1.0f - s[ch] * k);
    case pxt_Src_Alpha: return px * (s[3] * k);
    case pxt_Inv_Src_Alpha: return px * (1.0f - s[3] * k);
    case pxt_Dst_Alpha: return px * (d[3] * k);
    case pxt_Inv_Dst_Alpha: return px * (1.0f - d[3] * k);
    default: {
        // The saturating factor: alpha is 255 whatever the input, and colours use the smaller of
        // source alpha and inverse destination alpha.
        if (ch == 3)
            return 255;
        float const a = s[3] * k, b = 1.0f - d[3] * k;
        return px * (a <= b ? a : b);
    }
    }
}

} // namespace

TEST(Blitter, GeneralCombinationOfEveryFactorPairUnderAMask)
{
    uint32_t const sources[] = {native(200, 100, 50, 85), native(255, 0, 128, 255), native(3, 250, 7, 0)};
    uint32_t const dests[] = {native(3, 60, 255, 128), native(0, 0, 0, 0), native(255, 255, 255, 255)};
    uint32_t const mask = 0xFF00FF00; // green and alpha
    for (int sf = 0; sf < pxc_BlendFuncCount; ++sf)
        for (int df = 0; df < pxc_BlendFuncCount; ++df)
            for (uint32_t src : sources)
                for (uint32_t dst : dests) {
                    float s[4], d[4];
                    channels(src, s);
                    channels(dst, d);
                    uint32_t out[4];
                    for (int ch = 0; ch < 4; ++ch) {
                        // Each side is cut to an integer before the sum. With Dst_Color and
                        // Src_Color, green 100 over 60 gives 23.5 on both sides, so the result is
                        // 23 + 23 = 46 and not 47.
                        uint32_t const v = static_cast<uint32_t>(weighted(sf, s[ch], s, d, ch)) +
                                           static_cast<uint32_t>(weighted(df, d[ch], s, d, ch));
                        out[ch] = v > 255 ? 255 : v;
                    }
                    // Red and blue are masked out and keep the destination's values. The partial
                    // mask also keeps the alpha pair on the general path, whose rounding
                    // weighted() follows.
                    uint32_t const expected = native(static_cast<uint32_t>(d[0]), out[1], static_cast<uint32_t>(d[2]), out[3]);
                    Buffer n(2, 1, dst);
                    PexaBlitter::fill(src, n.pixels(), 2, n.row, 1, nullptr, static_cast<pxt_BlendFunc>(sf),
                                      static_cast<pxt_BlendFunc>(df), mask);
                    // Two equal pixels are filled; this checks the second, and the ARGB half below
                    // checks the first.
                    ASSERT_EQ(expected, n.at(1, 0)) << sf << "," << df << std::hex << " " << src << " " << dst;
                    auto to_argb = [](uint32_t w) { return (w >> 8) | (w << 24); };
                    Buffer a(2, 1, to_argb(dst));
                    PexaBlitterARGB::fill(to_argb(src), a.pixels(), 2, a.row, 1, nullptr, static_cast<pxt_BlendFunc>(sf),
                                          static_cast<pxt_BlendFunc>(df), mask);
                    ASSERT_EQ(to_argb(expected), a.at(0, 0)) << sf << "," << df;
                }
}
