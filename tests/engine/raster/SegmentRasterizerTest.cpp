/*
 * Checks the span and line drawing members of S against pixels worked out by hand and against a
 * second, per-pixel computation. For spans, a Filler picks the member, call hands it one FillArgs,
 * and model_fill predicts colours and depths from the same arguments. For lines, line_pixels gives
 * the expected positions, Surface supplies a target with margins in either row direction, and the
 * random line test works out colours and depths itself. The random tests start both sides from
 * identical buffers and compare them whole, margins included, so a stray write fails just like a
 * wrong pixel. Their generators have fixed seeds, and the iteration number in the trace points to
 * the failing case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "PexaSegmentRasterizer.h"
#include "RasterModel.h"

namespace {

using S = PexaSegmentRasterizer;
using model::Px;

// This and the three casts below let the tables hold plain ints, so the same number can go to the
// rasterizer and to the model's range checks and depth test.
constexpr pxt_BlendFunc bf(int v)
{
    return static_cast<pxt_BlendFunc>(v);
}
constexpr pxt_ZBufferFunc zf(int v)
{
    return static_cast<pxt_ZBufferFunc>(v);
}
constexpr pxt_ZBufferTest zt(int v)
{
    return static_cast<pxt_ZBufferTest>(v);
}
constexpr pxt_ZBufferWrite zw(int v)
{
    return static_cast<pxt_ZBufferWrite>(v);
}

// ---------------------------------------------------------------------------------------------
// Colour spans: the fourteen members described by colour source, blending, depth and target.

enum class Colour { Flat, Rgb, Argb };

// Not each combination has a member of its own: call ignores zb for a flat colour without blending
// and ignores blend for Rgb and Argb. New entries should follow the combinations in kFillers, or
// the model and the call will disagree about what is drawn.
struct Filler
{
    Colour colour;
    bool blend;
    bool zb;
    bool target16;
};

// One set of arguments that serves the fourteen members; each uses the part it needs. Channel
// ramps and depth are fixed point with 16 fraction bits: a start of 0x00FF8000 is channel value
// 255 and a half, and a z_start of 0x10000000 is depth 0x1000.
struct FillArgs
{
    uint32_t color = 0;
    int32_t start[4] = {}; // alpha, red, green, blue
    int32_t step[4] = {};
    uint16_t* zbuffer = nullptr;
    uint32_t z_start = 0;
    int32_t z_step = 0;
    int32_t z_func = 0, z_test = 0, z_write = 0;
    uint16_t length = 0;
    int32_t sb = 1, db = 0;
};

// The order of the branches matters, since later ones rely on what earlier ones have ruled out:
// after the Rgb and unblended flat cases, what is left blends. The argument order differs between
// members too: the flat depth members take length before the depth settings, the interpolated ones
// after them.
void call(const Filler& f, void* dest, const FillArgs& a)
{
    // The members differ in the pointer type they take for the target, so one untyped address is
    // prepared in three forms and each branch uses the one its member expects.
    auto* d8 = static_cast<uint8_t*>(dest);
    auto* d16 = static_cast<uint16_t*>(dest);
    auto* d32 = static_cast<uint32_t*>(dest);
    const int32_t *s = a.start, *t = a.step;
    const auto func = zf(a.z_func);
    const auto test = zt(a.z_test);
    const auto write = zw(a.z_write);
    const auto sb = bf(a.sb), db = bf(a.db);
    if (f.colour == Colour::Rgb && !f.zb)
        f.target16 ? S::fill_color_interpolation16(d8, s[1], s[2], s[3], t[1], t[2], t[3], a.length)
                   : S::fill_color_interpolation32(d8, s[1], s[2], s[3], t[1], t[2], t[3], a.length);
    else if (f.colour == Colour::Rgb)
        f.target16 ? S::fill_color_interpolation_zb16(d8, s[1], s[2], s[3], t[1], t[2], t[3], a.zbuffer, a.z_start,
                                                      a.z_step, func, test, write, a.length)
                   : S::fill_color_interpolation_zb32(d8, s[1], s[2], s[3], t[1], t[2], t[3], a.zbuffer, a.z_start,
                                                      a.z_step, func, test, write, a.length);
    else if (f.colour == Colour::Flat && !f.blend)
        f.target16 ? S::fill_color_zbuffer16(d16, a.color, a.zbuffer, a.z_start, a.z_step, a.length, func, test, write)
                   : S::fill_color_zbuffer32(d32, a.color, a.zbuffer, a.z_start, a.z_step, a.length, func, test, write);
    else if (f.colour == Colour::Flat && !f.zb)
        f.target16 ? S::fill_color_blend16(d8, a.color, a.length, sb, db)
                   : S::fill_color_blend32(d8, a.color, a.length, sb, db);
    else if (f.colour == Colour::Flat)
        f.target16 ? S::fill_color_blend_zbuffer16(d16, a.color, a.zbuffer, a.z_start, a.z_step, a.length, func, test,
                                                   write, sb, db)
                   : S::fill_color_blend_zbuffer32(d32, a.color, a.zbuffer, a.z_start, a.z_step, a.length, func, test,
                                                   write, sb, db);
    else if (!f.zb)
        f.target16
            ? S::fill_color_blend_interpolation16(d8, s[0], s[1], s[2], s[3], t[0], t[1], t[2], t[3], a.length, sb, db)
            : S::fill_color_blend_interpolation32(d8, s[0], s[1], s[2], s[3], t[0], t[1], t[2], t[3], a.length, sb, db);
    else
        f.target16
            ? S::fill_color_blend_interpolation_zb16(d8, s[0], s[1], s[2], s[3], t[0], t[1], t[2], t[3], a.zbuffer,
                                                     a.z_start, a.z_step, func, test, write, a.length, sb, db)
            : S::fill_color_blend_interpolation_zb32(d8, s[0], s[1], s[2], s[3], t[0], t[1], t[2], t[3], a.zbuffer,
                                                     a.z_start, a.z_step, func, test, write, a.length, sb, db);
}

// The position in this table is the test parameter and also goes into the random seed, so
// inserting an entry in the middle changes the random cases of those behind it. The range given to
// INSTANTIATE_TEST_SUITE_P has to match the number of entries.
const Filler kFillers[] = {
    {Colour::Rgb, false, false, true},  {Colour::Rgb, false, false, false}, {Colour::Rgb, false, true, true},
    {Colour::Rgb, false, true, false},  {Colour::Flat, false, true, true},  {Colour::Flat, false, true, false},
    {Colour::Flat, true, false, true},  {Colour::Flat, true, false, false}, {Colour::Argb, true, false, true},
    {Colour::Argb, true, false, false}, {Colour::Flat, true, true, true},   {Colour::Flat, true, true, false},
    {Colour::Argb, true, true, true},   {Colour::Argb, true, true, false},
};

// The per-pixel model of a colour span over pixels given as 32-bit values.
void model_fill(const Filler& f, uint32_t* dest, uint16_t* z, const FillArgs& a)
{
    const bool shortcut_pair = a.sb == 6 && a.db == 7;
    // With a depth test the shortcut blend applies just for function 2 with test 1; other depth
    // settings take the general factor path and can give a different pixel for the same 6, 7 pair.
    // Without a depth test the factor pair alone decides.
    const bool shortcut = f.blend && shortcut_pair && (!f.zb || (a.z_func == 2 && a.z_test == 1));
    // Leaving before the loop means that a factor outside 0..10 suppresses depth writes as well as
    // colour.
    if (f.blend && (a.sb < 0 || a.sb > 10 || a.db < 0 || a.db > 10))
        return;
    for (uint32_t i = 0; i < a.length; ++i) {
        if (f.zb) {
            // Depth and colour are computed from the index, not from a running sum, so a pixel
            // skipped below still counts towards the ramps of those after it.
            const uint16_t nw = static_cast<uint16_t>(model::at(a.z_start, a.z_step, i) >> 16);
            if (!model::depth_pass(a.z_func, a.z_test, nw, z[i]))
                continue;
            // The depth is stored for a write setting of 1; with 0 or 2 the pixel is drawn and the
            // old depth stays.
            if (a.z_write == 1)
                z[i] = nw;
        }
        int32_t ch[4];
        // The conversion to signed comes before the shift so that a negative accumulator stays
        // negative. Nothing is clamped here: an alpha of 300 << 16 arrives as 300.
        for (int k = 0; k < 4; ++k)
            ch[k] = model::s32(model::at(a.start[k], a.step[k], i)) >> 16;
        const Px c = f.colour == Colour::Flat ? model::from_argb(a.color)
                                              : Px{static_cast<uint32_t>(ch[0]), static_cast<uint32_t>(ch[1]),
                                                   static_cast<uint32_t>(ch[2]), static_cast<uint32_t>(ch[3])};
        if (!f.blend) {
            // A flat colour keeps its alpha byte in a 32-bit target, while an interpolated one
            // leaves the top byte 0. In 16 bits the low three bits of each channel drop out: 0xFF,
            // 0x80, 0x40 become 31, 16, 8, packed as 0x7E08 with bit 15 clear.
            if (f.colour == Colour::Flat)
                dest[i] = f.target16 ? model::conv1(a.color) : a.color;
            else
                dest[i] =
                    f.target16 ? ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3) : (c.r << 16) | (c.g << 8) | c.b;
        } else if (shortcut) {
            // Alpha 0 must leave the pixel exactly as it was, bit 15 included, but its depth has
            // already been stored above.
            if (c.a != 0)
                dest[i] = model::shortcut(f.target16, dest[i], c.r, c.g, c.b, c.a);
        } else {
            // The flag makes bit 15 of the target count as its alpha here; the line tests pass
            // false because lines do not read that bit.
            const Px d = f.target16 ? model::from_555(dest[i], true) : model::from_argb(dest[i]);
            const Px o = model::general(a.sb, a.db, c, d, false);
            dest[i] = f.target16 ? model::to_555(o) : model::to_argb(o);
        }
    }
}

// Runs a filler over one starting target and returns the pixels as 32-bit values.
std::vector<uint32_t> fill(const Filler& f, FillArgs a, std::vector<uint32_t> target)
{
    // Target values are narrowed to 16 bits for the call and widened again afterwards, so one
    // expected type serves both depths. The arguments are a copy, yet zbuffer still points at the
    // caller's memory, which is how callers see the depth writes. The target must hold at least
    // length pixels.
    if (f.target16) {
        std::vector<uint16_t> t(target.begin(), target.end());
        call(f, t.data(), a);
        return {t.begin(), t.end()};
    }
    call(f, target.data(), a);
    return target;
}

Filler filler(Colour c, bool blend, bool zb, bool t16)
{
    return {c, blend, zb, t16};
}

TEST(ColourSpan, FlatAndInterpolatedColoursAsWritten)
{
    FillArgs a;
    a.length = 3;
    a.color = 0xFFFFFFFF;
    std::vector<uint16_t> z(3, 0xFFFF);
    a.zbuffer = z.data();
    a.z_func = 2, a.z_test = 1, a.z_write = 1;
    EXPECT_EQ(fill(filler(Colour::Flat, false, true, true), a, {0, 0, 0}), (std::vector<uint32_t>(3, 0x7FFF)));
    // The first call stored depth 0 in the three places, and 0 is not less than 0, so without this
    // refill the second call would draw nothing.
    std::fill(z.begin(), z.end(), 0xFFFF);
    EXPECT_EQ(fill(filler(Colour::Flat, false, true, false), a, {0, 0, 0}), (std::vector<uint32_t>(3, 0xFFFFFFFF)));

    // The half in the red and green ramps must be cut off, not rounded: red stays 0xFF and green
    // 0x80.
    a.start[1] = 0x00FF8000, a.start[2] = 0x00808000, a.start[3] = 0x00400000;
    EXPECT_EQ(fill(filler(Colour::Rgb, false, false, true), a, {0, 0, 0}), (std::vector<uint32_t>(3, 0x7E08)));
    EXPECT_EQ(fill(filler(Colour::Rgb, false, false, false), a, {0, 0, 0}), (std::vector<uint32_t>(3, 0x00FF8040)));
}

TEST(ColourSpan, PackedColourToX555)
{
    // The cases cover white, single channels, the loss of the low three bits (0x07 becomes 0) and
    // an alpha of 0x80 that must not reach bit 15. The target starts as 0x8000, so a bit 15 left
    // over from it would show.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0xFFFFFFFF, 0x7FFF}, {0x00FF0000, 0x7C00}, {0x00070707, 0x0000}, {0x0000FF00, 0x03E0}, {0x800000F8, 0x001F}};
    for (auto [color, expected] : cases) {
        FillArgs a;
        a.length = 1;
        a.color = color;
        uint16_t z = 1;
        a.zbuffer = &z;
        a.z_func = 1, a.z_test = 1;
        EXPECT_EQ(fill(filler(Colour::Flat, false, true, true), a, {0x8000})[0], expected) << std::hex << color;
    }
}

TEST(ColourSpan, BlendCases)
{
    struct Case
    {
        Filler f;
        uint32_t color;
        int sb, db;
        int z_func, z_test;
        uint32_t before, expected;
    };
    const Filler b16 = filler(Colour::Flat, true, false, true), b32 = filler(Colour::Flat, true, false, false);
    const Filler z16 = filler(Colour::Flat, true, true, true), z32 = filler(Colour::Flat, true, true, false);
    // The two rows with 0x80FF0000 over white show why the paths must be told apart: the shortcut
    // gives 0x00FF7F7F with a zero alpha byte, the factor functions 0xBEFE7E7E. The row with
    // factors 1, 1 checks saturation, as 0xC0 + 0x80 passes 255 and has to stop at 0xFF.
    const Case cases[] = {
        {b16, 0x00FF0000, 6, 7, 0, 0, 0x7FFF, 0x7FFF},         // alpha 0 leaves the pixel
        {b16, 0xFFFF0000, 6, 7, 0, 0, 0x1234, 0x7C00},         // opaque red whatever the target
        {b32, 0xFFABCDEF, 6, 7, 0, 0, 0x12345678, 0x00ABCDEF}, // opaque reproduces itself
        {z16, 0xFFFF0000, 6, 7, 2, 1, 0x7FFF, 0x7C00},         // shortcut in the LESS loop
        {z16, 0xFFFF0000, 6, 7, 3, 1, 0x7FFF, 0xFC00},         // the factor functions otherwise
        {z16, 0xFFFF0000, 6, 7, 2, 0, 0x7FFF, 0xFC00},
        {z32, 0x80FF0000, 6, 7, 2, 1, 0xFFFFFFFF, 0x00FF7F7F},
        {z32, 0x80FF0000, 6, 7, 1, 1, 0xFFFFFFFF, 0xBEFE7E7E},
        {b16, 0x80FF0000, 1, 0, 0, 0, 0x1234, 0xFC00}, // no copy path: bit 15 from the alpha
        {b16, 0x7FFF0000, 1, 0, 0, 0, 0x1234, 0x7C00},
        {b32, 0x80C0C0C0, 1, 1, 0, 0, 0x80808080, 0xFFFFFFFF},
        {b16, 0x00000000, 0, 8, 0, 0, 0x8000 | 0x7C00, 0xFC00}, // bit 15 read as alpha 255
        {b16, 0x12345678, 11, 0, 0, 0, 0x4321, 0x4321},         // factor outside the table: nothing
        {z32, 0x12345678, 1, -1, 1, 1, 0x4321, 0x4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "color 0x" << c.color << " over 0x" << c.before << std::dec
                                        << " factors " << c.sb << "," << c.db << " z " << c.z_func << "/" << c.z_test);
        FillArgs a;
        a.length = 1;
        a.color = c.color;
        a.sb = c.sb, a.db = c.db;
        // The incoming depth is 0x1000, nearer than 0x8000, so the cases that reach the depth test
        // pass it and the result depends on blending alone.
        uint16_t z = 0x8000;
        a.zbuffer = &z;
        a.z_start = 0x10000000;
        a.z_func = c.z_func, a.z_test = c.z_test, a.z_write = 1;
        EXPECT_EQ(fill(c.f, a, {c.before})[0], c.expected);
        // The interpolated twin with the same colour in 16.16 gives the same pixel.
        Filler interp = c.f;
        interp.colour = Colour::Argb;
        // The shifts run 24, 16, 8, 0 for alpha, red, green and blue: 0x80FF0000 gives starts of
        // 0x800000, 0xFF0000, 0 and 0. The steps stay 0, which is enough for one pixel.
        for (int k = 0; k < 4; ++k)
            a.start[k] = static_cast<int32_t>(((c.color >> (24 - 8 * k)) & 0xFF) << 16);
        // The flat call may have stored 0x1000, and an equal depth would fail LESS, so the depth
        // goes back before the twin runs.
        z = 0x8000;
        EXPECT_EQ(fill(interp, a, {c.before})[0], c.expected);
    }
}

TEST(ColourSpan, InterpolatedAlphaAbove255WeighsAs255)
{
    // An alpha whose integer part passes 255 must not push the target's weight below zero and
    // spill into the neighbouring channels.
    for (bool t16 : {false, true}) {
        FillArgs a;
        a.length = 2;
        // The two pixels have alphas of 300 and 400. Both count as 255, which leaves the target no
        // weight, so the different old pixels must give the same result: 0x80, 0x40, 0x20 become
        // 16, 8, 4 and pack to 0x4104.
        a.start[0] = 300 << 16;
        a.step[0] = 100 << 16;
        a.start[1] = 0x80 << 16, a.start[2] = 0x40 << 16, a.start[3] = 0x20 << 16;
        a.sb = 6, a.db = 7;
        const uint32_t expected = t16 ? 0x4104 : 0x00804020;
        EXPECT_EQ(fill(filler(Colour::Argb, true, false, t16), a, {0x7FFF, 0x1234}),
                  (std::vector<uint32_t>{expected, expected}));
    }
}

TEST(ColourSpan, FailingPixelKeepsColourDepthAndTheRamp)
{
    FillArgs a;
    a.length = 5;
    a.start[1] = 10 << 16;
    a.step[1] = 20 << 16;
    // The incoming depth is 0 throughout, so it beats 0x100 but fails against the 0 stored in the
    // middle.
    std::vector<uint16_t> z = {0x100, 0x100, 0x000, 0x100, 0x100};
    a.zbuffer = z.data();
    a.z_func = 2, a.z_test = 1, a.z_write = 1;
    const auto out = fill(filler(Colour::Rgb, false, true, false), a, std::vector<uint32_t>(5, 0xAA));
    // Red climbs 10, 30, 50, 70, 90. The 50 belongs to the failing pixel and is not drawn, and the
    // 70 after it proves that the ramp moved on regardless.
    EXPECT_EQ(out, (std::vector<uint32_t>{10u << 16, 30u << 16, 0xAA, 70u << 16, 90u << 16}));
    EXPECT_EQ(z, (std::vector<uint16_t>{0, 0, 0, 0, 0}));

    // LESS with the store off takes the per-pixel test and leaves the z-buffer alone.
    z = {0x100, 0x000, 0x100};
    a.length = 3;
    a.color = 0xFFFFFFFF;
    a.z_write = 0;
    EXPECT_EQ(fill(filler(Colour::Flat, false, true, true), a, {1, 2, 3}), (std::vector<uint32_t>{0x7FFF, 2, 0x7FFF}));
    EXPECT_EQ(z, (std::vector<uint16_t>{0x100, 0x000, 0x100}));
}

TEST(ColourSpan, DepthFunctionsAndSwitches)
{
    struct Case
    {
        int func, test, write;
        uint16_t nw, stored;
        bool passes;
        uint16_t stored_after;
    };
    // Each row gives function, test, write, incoming depth, stored depth, whether the pixel is
    // drawn and the depth left behind. The rows {0, 0, 1, 9, 5} and {8, 2, 2, 9, 5} show that a
    // test setting other than 1 lets the pixel through whatever the function, and that the store
    // is decided separately.
    const Case cases[] = {
        {6, 1, 1, 10, 5, true, 10}, {6, 1, 1, 5, 5, false, 5}, {8, 1, 1, 1, 5, false, 5},
        {0, 1, 1, 1, 5, false, 5},  {0, 0, 1, 9, 5, true, 9},  {8, 2, 2, 9, 5, true, 5},
        {4, 1, 1, 5, 5, true, 5},   {7, 1, 1, 5, 5, false, 5}, {5, 1, 0, 5, 5, true, 5},
        {3, 1, 1, 6, 5, false, 5},  {2, 1, 1, 4, 5, true, 4},  {1, 1, 1, 0xFFFF, 0, true, 0xFFFF},
    };
    for (const Case& c : cases) {
        for (const Filler& f : kFillers) {
            if (!f.zb)
                continue;
            FillArgs a;
            a.length = 1;
            // A drawn pixel has to be nonzero, because the check below tells drawn from skipped by
            // comparing with a target of 0. The flat colour and the red and alpha ramps are chosen
            // so that each member taking part meets this with the default factors 1, 0.
            a.color = 0x80FFFFFF;
            a.start[0] = a.start[1] = 0xFF0000;
            uint16_t z = c.stored;
            a.zbuffer = &z;
            // The added 0x8000 is a fraction of one half that has to be dropped: a depth of 5 goes
            // in as 0x00058000 and must compare and be stored as 5, not 6.
            a.z_start = static_cast<uint32_t>(c.nw) << 16 | 0x8000;
            a.z_func = c.func, a.z_test = c.test, a.z_write = c.write;
            const auto out = fill(f, a, {0});
            EXPECT_EQ(out[0] != 0, c.passes) << c.func << "/" << c.test << "/" << c.write;
            EXPECT_EQ(z, c.stored_after) << c.func << "/" << c.test << "/" << c.write;
        }
    }
}

TEST(ColourSpan, DepthAccumulatorWraps)
{
    FillArgs a;
    a.length = 2;
    a.color = 0xFFFFFFFF;
    std::vector<uint16_t> z = {0, 0};
    a.zbuffer = z.data();
    // The second pixel's accumulator is 0xFFFF8000 + 0x8000, which passes 32 bits and wraps to 0,
    // so its depth is 0 and not a value held at 0xFFFF.
    a.z_start = 0xFFFF8000;
    a.z_step = 0x8000;
    a.z_func = 1, a.z_test = 1, a.z_write = 1;
    fill(filler(Colour::Flat, false, true, false), a, {0, 0});
    EXPECT_EQ(z, (std::vector<uint16_t>{0xFFFF, 0x0000}));
}

class ColourSpanRandom : public testing::TestWithParam<int>
{
};

TEST_P(ColourSpanRandom, MatchesTheModel)
{
    const Filler f = kFillers[GetParam()];
    std::mt19937 rng(777 + GetParam());
    // Repeating a value in the list raises its odds. The whole list is built before the choice, so
    // a random element inside it uses up a number even when it is not picked.
    auto pick = [&](std::initializer_list<int> v) { return *(v.begin() + rng() % v.size()); };
    for (int iter = 0; iter < 500; ++iter) {
        FillArgs a;
        // Lengths 0 to 9 and those around 16 are favoured, since the ends of a span are where a
        // loop handling several pixels at a time would go wrong; the last element adds lengths up
        // to 79.
        a.length =
            static_cast<uint16_t>(pick({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, static_cast<int>(rng() % 80)}));
        a.color = pick({0, 1, 2}) == 0 ? (rng() & 0x00FFFFFF) | (pick({0, 255}) << 24) : rng();
        for (int k = 0; k < 4; ++k) {
            // Channels that stay within 0..255 over the span.
            const int32_t from = rng() % 256, to = rng() % 256;
            a.start[k] = (from << 16) | (rng() & 0xFFFF);
            // Dividing by the length, not by length - 1, stops the ramp short of its end value,
            // which leaves room for the random fraction in the start. From 0 to 255 over 3 pixels
            // the step is 85, giving 0, 85, 170.
            a.step[k] = a.length > 1 ? ((to - from) << 16) / a.length : 0;
        }
        // A quarter of the runs use the pair 1, 0 and a quarter the pair 6, 7, which two free
        // draws from eleven factors would rarely hit.
        const int pair = rng() % 4;
        a.sb = pair == 0 ? 1 : pair == 1 ? 6 : static_cast<int>(rng() % 11);
        a.db = pair == 0 ? 0 : pair == 1 ? 7 : static_cast<int>(rng() % 11);
        a.z_start = rng();
        // The step lies between -4 and just under +4 depth units per pixel, and the start may be
        // near either end of the range, so some runs wrap.
        a.z_step = static_cast<int32_t>(rng() % 0x80000) - 0x40000;
        // Function 2 and test 1 are weighted because the shortcut blend with a depth test needs
        // both at once. The 9 exercises a function number outside 0..8.
        a.z_func = pick({2, 2, 2, 0, 1, 3, 4, 5, 6, 7, 9});
        a.z_test = pick({1, 1, 1, 0, 2});
        a.z_write = pick({1, 1, 0, 2});

        model::Guarded<uint16_t> z(a.length, rng);
        // Random 16-bit depths would almost never equal the incoming one, so each third entry is
        // set to exactly that depth to separate LESS from the functions that accept equality. The
        // unsigned index makes negative steps wrap as the accumulator does.
        for (size_t i = 0; i < a.length; i += 3)
            z[i] = static_cast<uint16_t>((a.z_start + a.z_step * uint32_t(i)) >> 16);
        // The copy has to be taken after the equal depths are planted and before the call, so that
        // model and rasterizer start from the same buffer.
        std::vector<uint16_t> z_model(z.all);
        a.zbuffer = z.data();

        SCOPED_TRACE(testing::Message() << "iteration " << iter << " length " << a.length << " factors " << a.sb << ","
                                        << a.db << " z " << a.z_func << "/" << a.z_test << "/" << a.z_write);
        if (f.target16) {
            model::Guarded<uint16_t> d(a.length, rng);
            std::vector<uint32_t> expected(d.all.begin(), d.all.end());
            // The model's pointers skip the guard elements in front, while the comparison below
            // takes in the guards on both sides. With length 0 the whole buffer must come back
            // unchanged.
            model_fill(f, expected.data() + d.kGuard, z_model.data() + z.kGuard, a);
            call(f, d.data(), a);
            ASSERT_EQ(std::vector<uint32_t>(d.all.begin(), d.all.end()), expected);
        } else {
            model::Guarded<uint32_t> d(a.length, rng);
            std::vector<uint32_t> expected(d.all);
            model_fill(f, expected.data() + d.kGuard, z_model.data() + z.kGuard, a);
            call(f, d.data(), a);
            ASSERT_EQ(d.all, expected);
        }
        ASSERT_EQ(z.all, z_model);
    }
}

// The upper bound is exclusive: indices 0 to 13 cover the fourteen entries of kFillers, and an
// entry added there is not run until this number grows.
INSTANTIATE_TEST_SUITE_P(AllMembers, ColourSpanRandom, testing::Range(0, 14));

// ---------------------------------------------------------------------------------------------
// Lines.

// A target of w x h pixels inside a larger buffer with guard margins; rows `pitch` bytes apart,
// bottom-up in memory when `upwards`.
template <class T>
struct Surface
{
    static constexpr int kMargin = 3;
    int w, h;
    bool upwards;
    // Equal to w plus both side margins, so a width of 12 gives rows 18 pixels apart. A line that
    // runs past the side of the target lands in a margin and shows up when the whole buffer is
    // compared.
    int stride; // in pixels
    std::vector<T> all;

    Surface(int w_, int h_, bool up, T fill) : w(w_), h(h_), upwards(up), stride(w_ + 2 * kMargin)
    {
        all.assign(static_cast<size_t>(stride) * (h + 2 * kMargin), fill);
    }
    size_t index(int x, int y) const
    {
        // Bottom-up surfaces put y = 0 on the last row inside the margins. With w = 12 and h = 5,
        // pixel (0, 0) is element 7 x 18 + 3 = 129, against 3 x 18 + 3 = 57 top-down.
        const int row = upwards ? (h - 1 - y) : y;
        return static_cast<size_t>(row + kMargin) * stride + x + kMargin;
    }
    T* origin() { return &all[index(0, 0)]; }
    // In bytes and negative for bottom-up surfaces, so adding it to origin() moves from y to y + 1
    // in both layouts. Depth surfaces are built top-down, as their pitch is passed unsigned.
    int32_t pitch() const { return (upwards ? -1 : 1) * stride * static_cast<int>(sizeof(T)); }
    T& at(int x, int y) { return all[index(x, y)]; }
};

struct Pt
{
    int x, y;
    bool operator==(const Pt&) const = default;
};

// The pixels of a line by the closed form: after k steps the minor axis has moved
// ((n >> 1) + k x extent - 1) / n pixels.
std::vector<Pt> line_pixels(int x1, int y1, int x2, int y2)
{
    const int ax = std::abs(x2 - x1), ay = std::abs(y2 - y1), n = std::max(ax, ay);
    // An axis that does not move gets direction -1, which has no effect because its distance is 0.
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    // For an extent of 3 over 10 steps, k = 1 gives (5 + 3 - 1) / 10 = 0 and k = 2 gives (5 + 6 -
    // 1) / 10 = 1. The cases split off first are needed: a single point has n = 0 and must not
    // reach the division, and with n = 1 an axis that stands still would come out as -1.
    auto moved = [n](int ext, int k) { return ext == n ? k : (k == 0 || ext == 0 ? 0 : ((n >> 1) + k * ext - 1) / n); };
    std::vector<Pt> out;
    for (int k = 0; k <= n; ++k)
        out.push_back({x1 + sx * moved(ax, k), y1 + sy * moved(ay, k)});
    return out;
}

TEST(Line, PixelsOfTheStepping)
{
    // The closed form is checked against a written-out list first, because later tests use it as
    // their expectation.
    EXPECT_EQ(
        line_pixels(0, 0, 10, 3),
        (std::vector<Pt>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}));
    struct Case
    {
        int x1, y1, x2, y2;
        std::vector<Pt> drawn;
    };
    // The reversed line is listed by hand because it covers other pixels: an exact half stays on
    // the side of the starting point, so x = 5 has y = 2 here but y = 1 when drawn from (0, 0).
    const Case cases[] = {
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 1, 0, {{0, 0}, {1, 0}}},
        {0, 0, 1, 1, {{0, 0}, {1, 1}}},
        {0, 0, 10, 3, line_pixels(0, 0, 10, 3)},
        {10, 3, 0, 0, {{10, 3}, {9, 3}, {8, 2}, {7, 2}, {6, 2}, {5, 2}, {4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        for (bool up : {false, true}) {
            // Each pixel drawn adds one with (One, One): a pixel drawn twice would show 2.
            Surface<uint32_t> s(12, 5, up, 0);
            S::draw_line_32(s.origin(), s.pitch(), c.x1, c.y1, c.x2, c.y2, 0x00000001, bf(1), bf(1));
            Surface<uint32_t> expected(12, 5, up, 0);
            for (const Pt& p : c.drawn)
                expected.at(p.x, p.y) = 1;
            EXPECT_EQ(s.all, expected.all) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
        }
    }
}

TEST(Line, NegativePitchGoesUpwardsInMemory)
{
    // dest at the start of the last of 4 rows, pitch negative.
    std::vector<uint16_t> buf(4 * 4, 0);
    // A pitch of -8 bytes is four 16-bit pixels back, so row r begins at element 12 - 4r. The
    // minor axis moves 0, 0, 1, 2 over the four pixels.
    S::draw_line_16(&buf[12], -8, 0, 0, 3, 2, 0xFFFFFFFF, bf(1), bf(0));
    std::vector<uint16_t> expected(16, 0);
    expected[12] = expected[13] = 0x7FFF; // row 0 on the last row
    expected[8 + 2] = 0x7FFF;             // row 1 on the second-to-last
    expected[4 + 3] = 0x7FFF;             // row 2 on the third-to-last
    EXPECT_EQ(buf, expected);
}

TEST(Line, ColourSteps)
{
    // A line whose ends coincide draws one pixel, so a single variable can stand in for the
    // target. The calls build on each other: each starts from the value the last one left unless
    // it is set again.
    uint16_t p16 = 0x8000;
    S::draw_line_16(&p16, 2, 0, 0, 0, 0, 0x00000000, bf(1), bf(1));
    EXPECT_EQ(p16, 0x0000); // bit 15 of the target is not read
    S::draw_line_16(&p16, 2, 0, 0, 0, 0, 0xFFFFFFFF, bf(1), bf(0));
    // Factors 1, 0 copy the colour on a line, leaving bit 15 clear despite an alpha of 0xFF; the
    // flat blended span with the same factors sets it from the alpha.
    EXPECT_EQ(p16, 0x7FFF);
    uint32_t p32 = 0;
    S::draw_line_32(&p32, 4, 0, 0, 0, 0, 0x12345678, bf(1), bf(0));
    EXPECT_EQ(p32, 0x12345678u);
    S::draw_line_32(&p32, 4, 0, 0, 0, 0, 0x80FF0000, bf(6), bf(7)); // factor functions, no shortcut
    EXPECT_EQ(p32,
              model::to_argb(model::general(6, 7, model::from_argb(0x80FF0000), model::from_argb(0x12345678), false)));
    p32 = 5;
    S::draw_line_32(&p32, 4, 0, 0, 0, 0, 0x80FF0000, bf(12), bf(7));
    EXPECT_EQ(p32, 5u);
}

TEST(Line, DepthAlongTheLine)
{
    for (bool reverse : {false, true}) {
        Surface<uint32_t> s(11, 4, false, 0);
        Surface<uint16_t> z(11, 4, false, 0xFFFF);
        const int x1 = reverse ? 10 : 0, x2 = reverse ? 0 : 10;
        S::draw_line_zb32(s.origin(), s.pitch(), x1, 3, 0.0f, x2, 3, 0.5f, 0xFF, bf(1), bf(0), z.origin(),
                          static_cast<uint32_t>(z.pitch()), zf(1), zt(1), zw(1));
        // Depth 0.5 is 0x40000000 in the accumulator, and a tenth of it is 0x06666666 after
        // truncation. Ten steps reach 0x3FFFFFFC, which is why the far end holds 0x3FFF and not
        // 0x4000. Depth follows the drawing direction, so the reversed line gives the same values
        // from its own start.
        EXPECT_EQ(z.at(x1, 3), 0x0000);
        EXPECT_EQ(z.at(reverse ? 9 : 1, 3), 0x0666);
        EXPECT_EQ(z.at(x2, 3), 0x3FFF);
    }
    // From depth 0 to depth 1 the depths rise to 0x8000 without overflowing.
    Surface<uint16_t> s(5, 1, false, 0);
    Surface<uint16_t> z(5, 1, false, 0xFFFF);
    // Each step adds 0x20000000, and the last pixel reaches 0x80000000, which is correct just as
    // long as the accumulator is read as unsigned.
    S::draw_line_zb16(s.origin(), s.pitch(), 0, 0, 0.0f, 4, 0, 1.0f, 0xFFFFFFFF, bf(1), bf(0), z.origin(),
                      static_cast<uint32_t>(z.pitch()), zf(1), zt(1), zw(1));
    EXPECT_EQ((std::vector<uint16_t>{z.at(0, 0), z.at(1, 0), z.at(2, 0), z.at(3, 0), z.at(4, 0)}),
              (std::vector<uint16_t>{0x0000, 0x2000, 0x4000, 0x6000, 0x8000}));
    // And down again.
    S::draw_line_zb16(s.origin(), s.pitch(), 0, 0, 1.0f, 4, 0, 0.0f, 0xFFFFFFFF, bf(1), bf(0), z.origin(),
                      static_cast<uint32_t>(z.pitch()), zf(1), zt(1), zw(1));
    EXPECT_EQ(z.at(0, 0), 0x8000);
    EXPECT_EQ(z.at(4, 0), 0x0000);
}

TEST(Line, DepthTestOnTheLine)
{
    Surface<uint16_t> s(3, 1, false, 0);
    Surface<uint16_t> z(3, 1, false, 0x4000);
    z.at(1, 0) = 0x3000;
    // Depth 0.5 everywhere (0x4000): LESS leaves the equal depths and the nearer one.
    S::draw_line_zb16(s.origin(), s.pitch(), 0, 0, 0.5f, 2, 0, 0.5f, 0xFFFFFFFF, bf(1), bf(0), z.origin(),
                      static_cast<uint32_t>(z.pitch()), zf(2), zt(1), zw(1));
    EXPECT_EQ(s.at(0, 0), 0);
    EXPECT_EQ(s.at(1, 0), 0);
    // Test 0 draws over the depths that have just refused the line, and write 0 leaves them as
    // they were, so 0x3000 must still be there afterwards.
    S::draw_line_zb16(s.origin(), s.pitch(), 0, 0, 0.5f, 2, 0, 0.5f, 0xFFFFFFFF, bf(1), bf(0), z.origin(),
                      static_cast<uint32_t>(z.pitch()), zf(2), zt(0), zw(0));
    EXPECT_EQ((std::vector<uint16_t>{s.at(0, 0), s.at(1, 0), s.at(2, 0)}), (std::vector<uint16_t>(3, 0x7FFF)));
    EXPECT_EQ(z.at(1, 0), 0x3000);
}

TEST(Line, WideBufferKeepsItsRowPitch)
{
    // 20000 16-bit pixels a row: the pitch, 40000 bytes, does not fit 16 bits.
    const int w = 20000, h = 4;
    // The margins make the stride 20006 pixels, or 40012 bytes. Cut to a signed 16-bit value that
    // would be -25524, and the second row would land in front of the first.
    Surface<uint16_t> s(w, h, false, 0);
    Surface<uint16_t> z(w, h, false, 0xFFFF);
    // The line starts near the right edge and changes row at each step, so an error in the pitch
    // of either buffer moves its pixels.
    S::draw_line_zb16(s.origin(), s.pitch(), w - 4, 0, 0.25f, w - 1, 3, 0.25f, 0xFFFFFFFF, bf(1), bf(0), z.origin(),
                      static_cast<uint32_t>(z.pitch()), zf(2), zt(1), zw(1));
    Surface<uint16_t> expected(w, h, false, 0);
    for (const Pt& p : line_pixels(w - 4, 0, w - 1, 3))
        expected.at(p.x, p.y) = 0x7FFF;
    EXPECT_TRUE(s.all == expected.all);
    EXPECT_EQ(z.at(w - 1, 3), 0x2000);
    S::draw_line_16(s.origin(), s.pitch(), 5, 3, 0, 0, 0xFFFFFFFF, bf(1), bf(0));
    EXPECT_EQ(s.at(0, 0), 0x7FFF);
    EXPECT_EQ(s.at(5, 3), 0x7FFF);
    EXPECT_EQ(s.at(6, 3), 0);
}

TEST(Line, RandomLinesMatchTheModel)
{
    std::mt19937 rng(99);
    for (int iter = 0; iter < 300; ++iter) {
        const int w = 1 + rng() % 40, h = 1 + rng() % 30;
        const bool up = rng() % 2;
        const int x1 = rng() % w, y1 = rng() % h, x2 = rng() % w, y2 = rng() % h;
        // Both ends of the range can occur, including exactly 1.0, which needs care in the
        // conversion below.
        const float z1 = (rng() % 1001) / 1000.0f, z2 = (rng() % 1001) / 1000.0f;
        const uint32_t color = rng();
        const int pair = rng() % 3;
        const int sb = pair == 0 ? 1 : static_cast<int>(rng() % 11), db = pair == 0 ? 0 : static_cast<int>(rng() % 11);
        const int func = rng() % 9, test = rng() % 3, write = rng() % 3;
        const bool t16 = rng() % 2;
        SCOPED_TRACE(testing::Message() << "iteration " << iter);

        Surface<uint16_t> z(w, h, false, 0); // z-buffer rows always go downwards (unsigned pitch)
        for (auto& v : z.all)
            v = static_cast<uint16_t>(rng());
        // Copied after the random fill, so the model's depth buffer starts out equal to the one
        // the rasterizer gets.
        Surface<uint16_t> zm = z;
        Surface<uint32_t> expected(w, h, up, 0);
        for (auto& v : expected.all)
            v = t16 ? rng() & 0xFFFF : rng();

        // The model: closed-form pixels and depths.
        const auto pts = line_pixels(x1, y1, x2, y2);
        const int n = static_cast<int>(pts.size()) - 1;
        // 1.0 would scale to 2147483648, one more than a signed 32-bit integer holds, so it is set
        // directly.
        const uint32_t acc0 =
            z1 >= 1.0f ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(z1 * 2147483648.0f));
        // The difference can be as large as 2^31 in either direction, hence 64 bits. The division
        // is done while the value is still signed; from 1 to 0 over 4 steps the step becomes
        // 0xE0000000 as unsigned, and adding it to 0x80000000 wraps to the right 0x60000000.
        const int64_t dz = static_cast<int64_t>((z2 - z1) * 2147483648.0f);
        const uint32_t step = n ? static_cast<uint32_t>(dz / n) : 0;
        // The starting pixels are copied for the rasterizer before the loop below draws the
        // model's line into expected.
        Surface<uint32_t> actual32 = expected;
        Surface<uint16_t> actual16(w, h, up, 0);
        for (size_t i = 0; i < actual16.all.size(); ++i)
            actual16.all[i] = static_cast<uint16_t>(expected.all[i]);
        for (int k = 0; k <= n; ++k) {
            const Pt p = pts[k];
            const uint16_t nw = static_cast<uint16_t>((acc0 + step * k) >> 16);
            if (!model::depth_pass(func, test, nw, zm.at(p.x, p.y)))
                continue;
            if (write == 1)
                zm.at(p.x, p.y) = nw;
            uint32_t& d = expected.at(p.x, p.y);
            // Factors 1, 0 copy the colour instead of going through the factor functions, which
            // matters in 16 bits, where the copy leaves bit 15 clear. The pair 6, 7 has no special
            // case for lines.
            if (sb == 1 && db == 0)
                d = t16 ? model::conv1(color) : color;
            else {
                const Px o = model::general(sb, db, model::from_argb(color),
                                            t16 ? model::from_555(d, false) : model::from_argb(d), false);
                d = t16 ? model::to_555(o) : model::to_argb(o);
            }
        }
        if (t16) {
            S::draw_line_zb16(actual16.origin(), actual16.pitch(), x1, y1, z1, x2, y2, z2, color, bf(sb), bf(db),
                              z.origin(), static_cast<uint32_t>(z.pitch()), zf(func), zt(test), zw(write));
            ASSERT_EQ(std::vector<uint32_t>(actual16.all.begin(), actual16.all.end()), expected.all);
        } else {
            S::draw_line_zb32(actual32.origin(), actual32.pitch(), x1, y1, z1, x2, y2, z2, color, bf(sb), bf(db),
                              z.origin(), static_cast<uint32_t>(z.pitch()), zf(func), zt(test), zw(write));
            ASSERT_EQ(actual32.all, expected.all);
        }
        // Checked for both target sizes, margins included, so a depth stored for a rejected pixel
        // or beside the line is caught even when the colours agree.
        ASSERT_EQ(z.all, zm.all);
    }
}

} // namespace
