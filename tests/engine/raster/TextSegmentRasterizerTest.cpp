/*
 * Checks the 24 textured span fillers of PexaTextSegmentRasterizer, first against pixels worked
 * out by hand and then against the per-pixel model from RasterModel.h. A test describes a span in
 * Span and a filler in Member; run() converts the target to the right pixel width and hands both
 * to call16 or call32, which pick the method. The hand-worked tests cover coordinate stepping,
 * tiny divisors, blend factors, colour arithmetic and depth. The random test uses call16 and
 * call32 directly, so that it can compare the guards around its buffers too, and takes its filler
 * from an index into all_members().
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "PexaTextSegmentRasterizer.h"
#include "RasterModel.h"

namespace {

using model::Kind;

// Factors travel through the tests as plain ints, so that a test can also pass numbers beyond the
// factor table, such as 11 or -1.
constexpr pxt_BlendFunc bf(int v)
{
    return static_cast<pxt_BlendFunc>(v);
}

// Which of the 24 members.
struct Member
{
    Kind kind;
    // Texels are 16 bits wide, with alpha in bit 15 alone, instead of 32-bit words with alpha in
    // the top byte.
    bool tex16;
    bool zb;
    // call16 and call32 do not look at this; the caller has to choose between them by it, as run()
    // does.
    bool target16;
};

// The arguments of one call, shared by all fillers; each filler is passed just the groups it
// takes. Tests fill it by position, so reordering the fields would silently give existing
// initialisers another meaning.
struct Span
{
    const uint8_t* texture;
    uint32_t u_mask, v_mask, v_shift;
    // Start and end values of u*w, v*w and w. A coordinate of u texels is stored as u * w / 128,
    // so 12 texels at w 65536 are 6144.
    int32_t uw0, vw0, w0, uw1, vw1, w1;
    model::Shading shading;
    uint16_t* zbuffer = nullptr;
    // The upper 16 bits are the depth that is compared and stored; the lower 16 are the fraction
    // that z_step carries into them.
    uint32_t z_start = 0;
    int32_t z_step = 0;
    int32_t z_func = 0, z_test = 0, z_write = 0;
    int32_t length = 0;
    // Defaults to the pair (One, Zero), a plain copy of the source.
    int32_t sb = 1, db = 0;
};

// These macros expand to the names s, f and g, so a function using them must have a Span s and
// local pointers f and g to its flat and generic shading values.
#define TEXT_ARGS s.texture, s.u_mask, s.v_mask, s.v_shift, s.uw0, s.vw0, s.w0, s.uw1, s.vw1, s.w1
#define FLAT_ARGS f[0], f[1], f[2], f[3], f[4], f[5], f[6]
#define GEN_ARGS g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13]
// The casts let a test select depth settings by number, as bf() does for blend factors.
#define ZB_ARGS                                                                                                        \
    s.zbuffer, s.z_start, s.z_step, static_cast<pxt_ZBufferFunc>(s.z_func), static_cast<pxt_ZBufferTest>(s.z_test),    \
        static_cast<pxt_ZBufferWrite>(s.z_write)
#define TAIL_ARGS s.length, bf(s.sb), bf(s.db)

using P = PexaTextSegmentRasterizer;

// Maps a Member to one of the twelve methods for 16-bit targets. The argument groups keep one
// order: texture, shading if the kind has it, depth if zb is set, then length and factors.
// z-buffer fields are not passed on when zb is false, so s.zbuffer may then be null.
void call16(const Member& m, uint16_t* d, const Span& s)
{
    const uint16_t* f = s.shading.flat;
    const int32_t* g = s.shading.gen;
    switch (m.kind) {
    case Kind::NoMod:
        if (!m.tex16)
            m.zb ? P::fill_text_flat_nomod_zb16(d, TEXT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::fill_text_flat_nomod_16(d, TEXT_ARGS, TAIL_ARGS);
        else
            m.zb ? P::t16_fill_text_flat_nomod_zb16(d, TEXT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::t16_fill_text_flat_nomod_16(d, TEXT_ARGS, TAIL_ARGS);
        break;
    case Kind::Flat:
        if (!m.tex16)
            m.zb ? P::fill_text_flat_zb16(d, TEXT_ARGS, FLAT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::fill_text_flat_16(d, TEXT_ARGS, FLAT_ARGS, TAIL_ARGS);
        else
            m.zb ? P::t16_fill_text_flat_zb16(d, TEXT_ARGS, FLAT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::t16_fill_text_flat_16(d, TEXT_ARGS, FLAT_ARGS, TAIL_ARGS);
        break;
    case Kind::Generic:
        if (!m.tex16)
            m.zb ? P::fill_text_generic_zb16(d, TEXT_ARGS, GEN_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::fill_text_generic_16(d, TEXT_ARGS, GEN_ARGS, TAIL_ARGS);
        else
            m.zb ? P::t16_fill_text_generic_zb16(d, TEXT_ARGS, GEN_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::t16_fill_text_generic_16(d, TEXT_ARGS, GEN_ARGS, TAIL_ARGS);
        break;
    }
}

// Mirrors call16 for the twelve methods with 32-bit targets; a change to the argument order or to
// the choice of method has to be made in both.
void call32(const Member& m, uint32_t* d, const Span& s)
{
    const uint16_t* f = s.shading.flat;
    const int32_t* g = s.shading.gen;
    switch (m.kind) {
    case Kind::NoMod:
        if (!m.tex16)
            m.zb ? P::fill_text_flat_nomod_zb32(d, TEXT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::fill_text_flat_nomod_32(d, TEXT_ARGS, TAIL_ARGS);
        else
            m.zb ? P::t16_fill_text_flat_nomod_zb32(d, TEXT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::t16_fill_text_flat_nomod_32(d, TEXT_ARGS, TAIL_ARGS);
        break;
    case Kind::Flat:
        if (!m.tex16)
            m.zb ? P::fill_text_flat_zb32(d, TEXT_ARGS, FLAT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::fill_text_flat_32(d, TEXT_ARGS, FLAT_ARGS, TAIL_ARGS);
        else
            m.zb ? P::t16_fill_text_flat_zb32(d, TEXT_ARGS, FLAT_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::t16_fill_text_flat_32(d, TEXT_ARGS, FLAT_ARGS, TAIL_ARGS);
        break;
    case Kind::Generic:
        if (!m.tex16)
            m.zb ? P::fill_text_generic_zb32(d, TEXT_ARGS, GEN_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::fill_text_generic_32(d, TEXT_ARGS, GEN_ARGS, TAIL_ARGS);
        else
            m.zb ? P::t16_fill_text_generic_zb32(d, TEXT_ARGS, GEN_ARGS, ZB_ARGS, TAIL_ARGS)
                 : P::t16_fill_text_generic_32(d, TEXT_ARGS, GEN_ARGS, TAIL_ARGS);
        break;
    }
}

// Runs one member over `length` target pixels (given as 32-bit values, x-5-5-5 in the low 16
// bits for a 16-bit target) and returns them.
std::vector<uint32_t> run(const Member& m, Span s, std::vector<uint32_t> target)
{
    if (m.target16) {
        // Narrows each value to its low 16 bits; the return below widens them again, so the upper
        // half of a result is 0 for a 16-bit target.
        std::vector<uint16_t> t(target.begin(), target.end());
        // The extra element keeps the storage non-empty, so data() points at a real element even
        // for an empty target. It is dropped again before returning and its value is not compared.
        t.push_back(0);
        call16(m, t.data(), s);
        return {t.begin(), t.end() - 1};
    }
    target.push_back(0);
    call32(m, target.data(), s);
    target.pop_back();
    return target;
}

// The order is part of the contract: the random test uses the position as its parameter. The index
// is kind * 8 + tex16 * 4 + zb * 2 + target16, counting the kinds as listed here. Index 13 = 8 + 4
// + 1 is therefore the flat kind with 16-bit texels, no depth and a 16-bit target.
std::vector<Member> all_members()
{
    std::vector<Member> out;
    for (Kind k : {Kind::NoMod, Kind::Flat, Kind::Generic})
        for (bool tex16 : {false, true})
            for (bool zb : {false, true})
                for (bool t16 : {false, true})
                    out.push_back({k, tex16, zb, t16});
    return out;
}

// Builds the same name as the method that call16 or call32 picks, so a failure message points
// straight at it. It also names the test instances, where GoogleTest wants unique names of
// letters, digits and underscores.
std::string name_of(const Member& m)
{
    std::string n = m.tex16 ? "t16_" : "";
    n += m.kind == Kind::NoMod  ? "fill_text_flat_nomod_"
         : m.kind == Kind::Flat ? "fill_text_flat_"
                                : "fill_text_generic_";
    n += m.zb ? "zb" : "";
    n += m.target16 ? "16" : "32";
    return n;
}

// A one-texel texture and a span that samples it at every pixel.
struct OneTexel
{
    uint8_t bytes[4];
    explicit OneTexel(uint32_t texel, bool tex16)
    {
        // memcpy stores the texel in the machine's own byte order. A 16-bit texel fills just the
        // first two bytes, which is all that a 16-bit filler samples here.
        if (tex16) {
            const uint16_t t = static_cast<uint16_t>(texel);
            std::memcpy(bytes, &t, 2);
        } else {
            std::memcpy(bytes, &texel, 4);
        }
    }
    // Both masks are 0, so every coordinate lands on texel 0, and w is a constant 65536. The span
    // points into this object, which must therefore outlive it. The shading is left blank for the
    // caller to set, and the factors stay at the copy pair.
    Span span(int32_t length) const
    {
        return {bytes, 0, 0, 0, 0, 0, 65536, 0, 0, 65536, {}, nullptr, 0, 0, 0, 0, 0, length};
    }
};

// Shading that leaves a texel's colour as it is: 256 stands for a factor of one and the added
// colour is 0. The flat values are alpha, red, green and blue factors followed by red, green and
// blue to add; the generic ones hold the factors in 16.16 fixed point.
model::Shading neutral(Kind k)
{
    model::Shading s;
    s.kind = k;
    const uint16_t flat[7] = {256, 256, 256, 256, 0, 0, 0};
    std::memcpy(s.flat, flat, sizeof flat);
    for (int i = 0; i < 4; ++i)
        s.gen[i] = 256 << 16;
    return s;
}

// ---------------------------------------------------------------------------------------------

TEST(TextSpanStepping, ConstantWeightSamplesOneColumnPerPixel)
{
    // A 16 x 1 texture whose texel k holds k; 12 pixels over 12 texels.
    std::vector<uint32_t> tex(16);
    for (uint32_t k = 0; k < 16; ++k)
        tex[k] = 0xFF000000u | k;
    // The row is 16 texels of 4 bytes, hence v_shift 6. u*w runs from 0 to 6144, which at w 65536
    // is 12 texels over 12 pixels, exactly one texel per pixel.
    Span s{reinterpret_cast<const uint8_t*>(tex.data()), 15, 0, 6, 0, 0, 65536, 6144, 0, 65536, neutral(Kind::NoMod)};
    s.length = 12;
    const auto out = run({Kind::NoMod, false, false, false}, s, std::vector<uint32_t>(12, 0));
    for (uint32_t k = 0; k < 12; ++k)
        EXPECT_EQ(out[k], 0xFF000000u | k) << k;
}

TEST(TextSpanStepping, PerspectiveGroupAndRemainderColumns)
{
    std::vector<uint32_t> tex(16);
    for (uint32_t k = 0; k < 16; ++k)
        tex[k] = k;
    // w doubles along the span, so the end value 6144 now stands for 6144 * 128 / 131072 = 6
    // texels.
    Span s{reinterpret_cast<const uint8_t*>(tex.data()), 15, 0, 6, 0, 0, 65536, 6144, 0, 131072, neutral(Kind::NoMod)};
    s.length = 12;
    const auto out = run({Kind::NoMod, false, false, false}, s, std::vector<uint32_t>(12, 0));
    // Perspective is exact at pixel 0, pixel 8 and the end, and linear between them. At pixel 8
    // the coordinate is 12 * (8/12) / (1 + 8/12) = 4.8, so the first eight pixels step by 0.6.
    // Pixel 4 thus reads 2.4, texel 2, where an exact division per pixel would give 3. The last
    // four pixels step from 4.8 to 6 by 0.3: 4.8, 5.1, 5.4, 5.7.
    const uint32_t expected[12] = {0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 5};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(out[k], expected[k]) << k;
}

TEST(TextSpanStepping, TexelOffsetsAreOredNotAdded)
{
    // v_shift 2 with 32-bit texels: row 1 starts at byte 4, the same as column 1, so (u 1, v 1)
    // reads byte offset 4 | 4 = 4, not 8.
    const uint32_t tex[4] = {10, 11, 12, 13};
    // u = 1, v = 1 texel: uw = vw = 1 x w / 128.
    Span s{reinterpret_cast<const uint8_t*>(tex), 3, 3, 2, 512, 512, 65536, 512, 512, 65536, neutral(Kind::NoMod)};
    s.length = 1;
    // Adding the two offsets would read byte 8 and give 12.
    EXPECT_EQ(run({Kind::NoMod, false, false, false}, s, {0})[0], 11u);
}

TEST(TextSpanMendedFaults, SmallWeightAndNegativeLengthAreSafe)
{
    const uint32_t tex[1] = {0xFF123456};
    for (const Member& m : all_members()) {
        // w >> 9 is 0 at the start, the groups and the end: the division counts the divisor as 1.
        Span s{reinterpret_cast<const uint8_t*>(tex), 0, 0, 0, 1000, -1000, 100, 5000, 7, 300, neutral(m.kind)};
        std::vector<uint16_t> z(20, 0xFFFF);
        s.zbuffer = z.data();
        s.z_func = 1;
        s.z_test = 1;
        s.z_write = 1;
        // Two groups of eight pixels and a remainder of one, so every place that divides is
        // reached. Masks of 0 make the expected texel independent of the quotient.
        s.length = 17;
        const auto out = run(m, s, std::vector<uint32_t>(17, 0));
        // Just this combination copies the whole 32-bit texel unchanged. The others convert it or
        // drop its alpha, and for them the check is that the call completes.
        if (m.kind == Kind::NoMod && !m.tex16 && !m.target16) {
            EXPECT_EQ(out, std::vector<uint32_t>(17, tex[0]));
        }
        // w >> 9 of -1 with the most negative u*w: the quotient wraps instead of trapping.
        Span t = s;
        t.uw0 = t.uw1 = INT32_MIN;
        t.w0 = t.w1 = -1;
        // One full group and one remaining pixel, so both divisions see INT32_MIN / -1, whose true
        // result does not fit in 32 bits.
        t.length = 9;
        const auto wrapped = run(m, t, std::vector<uint32_t>(9, 0));
        if (m.kind == Kind::NoMod && !m.tex16 && !m.target16) {
            EXPECT_EQ(wrapped, std::vector<uint32_t>(9, tex[0]));
        }
        // A negative length writes nothing at all.
        s.length = -5;
        std::vector<uint32_t> before(4, 0x1234);
        EXPECT_EQ(run(m, s, before), before) << name_of(m);
    }
}

TEST(TextSpanDepth, FailingPixelsReadNoTexel)
{
    // No texture at all: a pixel that fails its depth test must not read one, and an empty span
    // divides by nothing (w >> 9 is 0 here).
    for (const Member& m : all_members()) {
        if (!m.zb)
            continue;
        // The weights are 0 as well as the texture pointer, so the zero-length call below must
        // return before it uses either.
        Span s{nullptr, 0xFF, 0xFF, 10, 0, 0, 0, 0, 0, 0, neutral(m.kind)};
        std::vector<uint16_t> z(9, 0x1234);
        s.zbuffer = z.data();
        s.z_test = 1, s.z_write = 1;
        s.length = 0;
        EXPECT_EQ(run(m, s, {7}), (std::vector<uint32_t>{7})) << name_of(m);
        // Real weights from here on, since nine pixels need a division even if none of them is
        // drawn.
        s.w0 = s.w1 = 65536;
        s.length = 9;
        // Each pair fails against a stored 0x1234: function 0 with depth 0, and functions 2 and 6
        // with an equal depth, as 0x12340000 >> 16 is 0x1234.
        for (auto [func, start] : {std::pair{0, 0u}, {2, 0x12340000u}, {6, 0x12340000u}}) {
            s.z_func = func;
            s.z_start = start;
            // The copy pair, the alpha pair and a pair with no shortcut, because each may run
            // through a loop of its own.
            for (auto [sb, db] : {std::pair{1, 0}, {6, 7}, {2, 3}}) {
                s.sb = sb, s.db = db;
                EXPECT_EQ(run(m, s, std::vector<uint32_t>(9, 5)), std::vector<uint32_t>(9, 5)) << name_of(m);
                EXPECT_EQ(z, std::vector<uint16_t>(9, 0x1234));
            }
        }
    }
}

TEST(TextSpanMendedFaults, BlendFactorsOutsideTheTableDrawNothing)
{
    const OneTexel t(0xFF808080, false);
    for (const Member& m : all_members()) {
        if (m.tex16)
            continue;
        Span s = t.span(3);
        s.shading = neutral(m.kind);
        // Depth 0 would pass LESS against 0xFFFF, so an untouched buffer shows that the factors
        // stopped the call and not the depth test.
        uint16_t z[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        s.zbuffer = z;
        s.z_func = 2, s.z_test = 1, s.z_write = 1;
        // Each pair has at least one factor outside 0 to 10, on the source side, the destination
        // side, above or below.
        for (auto [sb, db] : {std::pair{11, 0}, {1, -1}, {6, 99}, {-7, 7}}) {
            s.sb = sb, s.db = db;
            EXPECT_EQ(run(m, s, {5, 6, 7}), (std::vector<uint32_t>{5, 6, 7})) << name_of(m);
            EXPECT_EQ(z[0], 0xFFFF);
        }
    }
}

// One pixel of one member over one target pixel: the colour-step cases of each kind.
struct PixelCase
{
    Kind kind;
    bool tex16;
    bool target16;
    // A full ARGB word, or an x-5-5-5 value in the low 16 bits when tex16 is set.
    uint32_t texel;
    uint32_t before;
    int sb, db;
    uint32_t expected;
    // The remaining fields have defaults that change nothing, so that a case names just the
    // shading it needs. 256 is a factor of one; the added values are in units of an 8-bit channel.
    int mod_alpha = 256;
    int mod_red = 256;
    int add_red = 0;
    int add_all = 0;
};

// Runs one case and returns its single pixel. The shading is written in both the flat and the
// generic form, and the kind decides which one is read.
std::vector<uint32_t> one_pixel(const PixelCase& c, bool zb, int z_func = 1, int z_write = 1)
{
    const OneTexel t(c.texel, c.tex16);
    Span s = t.span(1);
    s.shading = neutral(c.kind);
    s.shading.flat[0] = static_cast<uint16_t>(c.mod_alpha);
    s.shading.flat[1] = static_cast<uint16_t>(c.mod_red);
    s.shading.flat[4] = static_cast<uint16_t>(c.add_red + c.add_all);
    s.shading.flat[5] = s.shading.flat[6] = static_cast<uint16_t>(c.add_all);
    // Generic values are 16.16 fixed point, so the flat number moves up by 16 bits. Slots 0 and 1
    // are the alpha and red factors, slots 8 to 10 the added red, green and blue.
    s.shading.gen[0] = c.mod_alpha << 16;
    s.shading.gen[1] = c.mod_red << 16;
    s.shading.gen[8] = (c.add_red + c.add_all) << 16;
    s.shading.gen[9] = s.shading.gen[10] = c.add_all << 16;
    uint16_t z = 0x8000;
    s.zbuffer = &z;
    // Depth 0x1000 lies in front of the stored 0x8000, so the pixel passes both with function 1
    // and with LESS.
    s.z_start = 0x10000000;
    s.z_func = z_func, s.z_test = 1, s.z_write = z_write;
    s.sb = c.sb, s.db = c.db;
    return run({c.kind, c.tex16, zb, c.target16}, s, {c.before});
}

TEST(TextSpanColour, CasesOfEveryKindAndTarget)
{
    const Kind N = Kind::NoMod, F = Kind::Flat, G = Kind::Generic;
    // The columns are kind, tex16, target16, texel, target before, source factor, destination
    // factor and expected pixel, then optional shading. Eight-bit channels lose their low three
    // bits on the way to 5-5-5: red 0x80, green 0x40 and blue 0xC0 become 16, 8 and 24, which is
    // 0x4118. With 200 added, red 0x40 reaches 264, saturates at 255 and becomes 31, giving
    // 0x7C82. Going up, 5-bit channels are shifted without filling the low bits, so 31 becomes
    // 0xF8 and not 0xFF.
    const PixelCase cases[] = {
        // Unmodulated into 16-bit targets.
        {N, false, true, 0xFF8040C0, 0x1234, 1, 0, 0x4118},
        {N, true, true, 0xFFFF, 0x1234, 1, 0, 0xFFFF},      // a 16-bit texel keeps its bit 15
        {N, true, true, 0x7FFF, 0x1234, 6, 7, 0x1234},      // alpha 0 leaves the target
        {N, true, true, 0xFC00, 0x0000, 6, 7, 0x7C00},      // opaque reproduces itself
        {N, false, true, 0x00000000, 0x8000, 1, 8, 0x0000}, // Dst_Alpha sees 0 for bit 15
        {N, false, true, 0x80FF0000, 0x0000, 1, 1, 0xFC00}, // bit 15 from the blended alpha
        // Unmodulated into 32-bit targets.
        {N, false, false, 0x12345678, 0xFFFFFFFF, 1, 0, 0x12345678},
        {N, true, false, 0xFFFF, 0, 1, 0, 0x00F8F8F8},
        {N, true, false, 0x8000, 0xFFFFFFFF, 1, 0, 0},
        {N, false, false, 0xFFFFFFFF, 0x12345678, 6, 7, 0x00FFFFFF},
        {N, false, false, 0x00123456, 0xFF808080, 6, 7, 0xFF808080},
        {N, false, false, 0x80FF0000, 0xFF00FF00, 6, 7, 0x00807F00},
        {N, true, false, 0xFC00, 0x00FFFFFF, 6, 7, 0x00F80000},
        {N, false, false, 0x80808080, 0x90909090, 1, 1, 0xFFFFFFFF},
        {N, false, false, 0x11111111, 0x80FF0000, 0, 8, 0x40800000},
        // Flat into 16-bit targets.
        {F, false, true, 0x008040C0, 0x1234, 1, 0, 0x4118},
        {F, true, true, 0xFFFF, 0x1234, 1, 0, 0x7FFF},
        {F, false, true, 0x80402010, 0, 1, 0, 0x7C82, 256, 256, 200},
        {F, false, true, 0x80902010, 0, 1, 0, 0x7C82, 256, 512},
        {F, false, true, 0x80902010, 0, 1, 0, 0x2482, 256, 0, 77},
        {F, false, true, 0xFFFFFFFF, 0, 1, 0, 0x7FFF, 256, 65535, 257}, // saturates, never wraps
        {F, false, true, 0x12345678, 0, 1, 0, 0x7FFF, 256, 256, 0, 255},
        {F, false, true, 0xFFFFFFFF, 0x7FFF, 6, 7, 0x7FFF, 0}, // weight 0: untouched
        {F, false, true, 0xFFF8F8F8, 0x1234, 6, 7, 0x7FFF},    // opaque reproduces itself
        {F, true, true, 0xFFFF, 0x0000, 6, 7, 0x3DEF, 128},
        {F, false, true, 0x80FF0000, 0x7FFF, 6, 7, 0x7DEF},
        {F, false, true, 0xFFFFFFFF, 0x0000, 6, 7, 0x7FFF, 600}, // alpha over 256: no spill
        {F, false, true, 0x80402010, 0, 1, 1, 0xA082},
        // Flat into 32-bit targets.
        {F, false, false, 0x80402010, 0xFFFFFFFF, 1, 0, 0x00402010},
        {F, false, false, 0x80402010, 0, 1, 0, 0x00FF2010, 256, 256, 200},
        {F, true, false, 0xFFFF, 0, 1, 0, 0x00F8F8F8},
        {F, false, false, 0xFFFFFFFF, 0x00000000, 6, 7, 0x007F7F7F, 128},
        {F, false, false, 0x00123456, 0xFF808080, 6, 7, 0xFF808080},
        {F, false, false, 0xFF000000, 0x00000000, 1, 1, 0xFF000000, 512}, // alpha saturates at 255
        {F, false, false, 0x80808080, 0x90909090, 1, 1, 0xFFFFFFFF},
        // Generic into 16-bit and 32-bit targets.
        {G, true, true, 0xFFFF, 0x1234, 1, 0, 0x7FFF},
        {G, false, true, 0x12345678, 0x1234, 1, 0, 0x014F, 256, 0, 0},
        {G, false, true, 0xFFC80000, 0, 1, 0, 0x7C00, 256, 512},
        {G, false, true, 0xFFFFFFFF, 0x7FFF, 6, 7, 0x7FFF, 0},
        {G, false, false, 0x80402010, 0xFFFFFFFF, 1, 0, 0x00402010},
        {G, false, false, 0x80402010, 0, 1, 0, 0x00FFFFFF, 256, 256, 0, 255},
        {G, false, false, 0x80FF0000, 0xFF00FF00, 6, 7, 0x00807F00},
        {G, false, false, 0x80FF0000, 0x00000000, 1, 0, 0x00000000, 256, 256, -300}, // below 0 is 0
        {G, false, false, 0x80808080, 0x90909090, 1, 1, 0xFFFFFFFF},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " tex16 " << c.tex16 << " target16 " << c.target16
                                        << " texel 0x" << std::hex << c.texel << " over 0x" << c.before << " factors "
                                        << std::dec << c.sb << "," << c.db);
        EXPECT_EQ(one_pixel(c, false)[0], c.expected);
        // The same through the z-buffer twin where its LESS loop takes the same path.
        const bool shortcut = (c.sb == 1 && c.db == 0) || (c.sb == 6 && c.db == 7);
        // The copy and alpha pairs have shortcuts in the LESS loop that match the plain fillers,
        // so they run with function 2. Every other pair runs with function 1. Using function 1 for
        // the copy pair would keep the shaded alpha and miss the expected value.
        EXPECT_EQ(one_pixel(c, true, shortcut ? 2 : 1)[0], c.expected);
    }
}

TEST(TextSpanColour, CopyPairTakesTheFactorFunctionsOutsideTheLessLoop)
{
    // z_write 0 (or any test but LESS) sends (One, Zero) through the general blend step, which
    // keeps the shaded alpha.
    const PixelCase c32{Kind::Flat, false, false, 0x80402010, 0, 1, 0, 0};
    EXPECT_EQ(one_pixel(c32, true, 2, 0)[0], 0x80402010u);
    EXPECT_EQ(one_pixel(c32, true, 3, 1)[0], 0x80402010u);
    // With LESS and depth writing on, the copy shortcut applies and the alpha byte is written as
    // 0.
    EXPECT_EQ(one_pixel(c32, true, 2, 1)[0], 0x00402010u);
    const PixelCase t16{Kind::Generic, true, false, 0xFC00, 0, 1, 0, 0};
    // Bit 15 of the texel becomes alpha 0xFF, and red 31 becomes 0xF8.
    EXPECT_EQ(one_pixel(t16, true, 2, 0)[0], 0xFFF80000u);
    const PixelCase c16{Kind::Flat, false, true, 0x80402010, 0, 1, 0, 0};
    // In a 16-bit target the kept alpha 0x80 shows as bit 15, on top of the colour 0x2082.
    EXPECT_EQ(one_pixel(c16, true, 7, 1)[0], 0xA082u);
}

TEST(TextSpanDepth, StoredBeforeColourAndAdvancedForFailingPixels)
{
    // Alpha shortcut in the LESS loop with a transparent texel: the depth is stored, the pixel
    // stays.
    const OneTexel t(0x00FFFFFF, false);
    for (bool target16 : {true, false}) {
        Span s = t.span(2);
        s.shading = neutral(Kind::NoMod);
        uint16_t z[2] = {0x5000, 0x0001};
        s.zbuffer = z;
        // One step carries out of the fraction: 0x0001FFFF + 1 is 0x00020000, so the depth goes
        // from 1 to 2 between the two pixels.
        s.z_start = 0x0001FFFF;
        s.z_step = 1;
        s.z_func = 2, s.z_test = 1, s.z_write = 1;
        s.sb = 6, s.db = 7;
        const auto out = run({Kind::NoMod, false, true, target16}, s, {0x1111, 0x2222});
        EXPECT_EQ(out, (std::vector<uint32_t>{0x1111, 0x2222}));
        EXPECT_EQ(z[0], 1); // depth 1 at the first pixel
        EXPECT_EQ(z[1], 1); // depth 2 fails against 1
    }
}

TEST(TextSpanDepth, FailingPixelKeepsTheGenericRamp)
{
    // Red added ramp k over 11 pixels; pixel 3 fails its depth; the others carry red k.
    const OneTexel t(0xFF000000, false);
    Span s = t.span(11);
    s.shading = neutral(Kind::Generic);
    s.shading.gen[1] = 0;
    // Adds one unit of red per pixel in 16.16. With the red factor at 0 and a black texel, the red
    // of pixel k is k itself.
    s.shading.gen[11] = 0x10000;
    std::vector<uint16_t> z(11, 0x100);
    // Depth 0 is less than 0x100 but not less than 0, so pixel 3 alone fails. Pixel 4 must still
    // get red 4, which needs the ramp to advance over the failing pixel.
    z[3] = 0;
    s.zbuffer = z.data();
    s.z_func = 2, s.z_test = 1, s.z_write = 1;
    const auto out = run({Kind::Generic, false, true, false}, s, std::vector<uint32_t>(11, 0xAB));
    for (uint32_t k = 0; k < 11; ++k)
        EXPECT_EQ(out[k], k == 3 ? 0xABu : (k << 16)) << k;
}

// ---------------------------------------------------------------------------------------------
// Every member against the per-pixel model on random spans, with guards on both sides.

class TextSpanRandom : public testing::TestWithParam<int>
{
};

TEST_P(TextSpanRandom, MatchesTheModel)
{
    const Member m = all_members()[GetParam()];
    // A fixed seed for each filler makes a failing iteration repeatable. Adding, removing or
    // reordering rng() calls changes every span that follows.
    std::mt19937 rng(1234 + GetParam());
    // Draws one entry with equal chance; values listed more than once below come up more often.
    auto pick = [&](std::initializer_list<int> v) { return *(v.begin() + rng() % v.size()); };
    // A 32 x 16 texture with a mix of transparent, opaque and partial texels.
    const uint32_t texel_shift = m.tex16 ? 1 : 2;
    std::vector<uint8_t> texture(16u << (5 + texel_shift));
    for (size_t i = 0; i < texture.size(); ++i)
        texture[i] = static_cast<uint8_t>(rng());
    // Visits the byte holding each texel's alpha, assuming the low byte is stored first: byte 3 of
    // a 32-bit texel, byte 1 of a 16-bit one. A third become transparent, a third opaque, and the
    // rest stay random. For 16-bit texels just bit 15 is cleared, as the byte also holds colour
    // bits.
    for (size_t i = texel_shift == 2 ? 3 : 1; i < texture.size(); i += 1u << texel_shift) {
        const int choice = rng() % 3;
        if (choice < 2)
            texture[i] = choice ? 0xFF : (m.tex16 ? texture[i] & 0x7F : 0);
    }

    for (int iter = 0; iter < 400; ++iter) {
        Span s{};
        s.texture = texture.data();
        s.u_mask = 31;
        s.v_mask = 15;
        // The normal shift steps over a row of 32 texels. About one span in six gets a smaller
        // shift, so that row and column bits overlap and combining them by OR differs from adding.
        // A larger shift could leave the texture.
        s.v_shift = texel_shift + (rng() % 6 == 0 ? rng() % 5 : 5);
        // w stays at 0x10000 or above, so w >> 9 is at least 128 here; tiny and negative weights
        // have their own test.
        const int32_t w0 = 0x10000 + rng() % 0xF0000, w1 = 0x10000 + rng() % 0xF0000;
        // Picks a coordinate from -100 to 99.99 texels in hundredths and scales it to u * w / 128.
        // That reaches well beyond the 32 x 16 texture, so the masks matter. The product can pass
        // ten billion and needs 64 bits, while the result fits in 32.
        auto coord = [&](int32_t w) {
            return static_cast<int32_t>((int64_t(rng() % 20000) - 10000) * w / (128 * 100));
        };
        s.w0 = w0, s.w1 = w1;
        s.uw0 = coord(w0), s.vw0 = coord(w0), s.uw1 = coord(w1), s.vw1 = coord(w1);
        // Favours lengths at and next to multiples of eight, where full groups hand over to the
        // remainder.
        s.length = pick({0, 1, 2, 5, 7, 8, 9, 15, 16, 17, 23, 31, 40, static_cast<int>(rng() % 64)});
        s.shading.kind = m.kind;
        for (int k = 0; k < 7; ++k)
            s.shading.flat[k] = static_cast<uint16_t>(k < 4 ? pick({0, 128, 256, 300, static_cast<int>(rng() % 512)})
                                                            : pick({0, 0, 40, 255, static_cast<int>(rng() % 300)}));
        for (int k = 0; k < 14; ++k) {
            // Of the 14 generic values, 0 to 3 are factors, 4 to 7 their steps, 8 to 10 added
            // colour and 11 to 13 its steps. Steps stay within two units per pixel either way,
            // enough to carry a channel past its limits on longer spans.
            const bool step = (k >= 4 && k < 8) || k >= 11;
            const bool add = k >= 8;
            s.shading.gen[k] = step ? static_cast<int32_t>(rng() % 0x40000) - 0x20000
                                    : static_cast<int32_t>(rng() % ((add ? 300u : 400u) << 16));
        }
        // A quarter of the spans use the copy pair and a quarter the alpha pair, which have
        // shortcuts; the rest draw both factors from the whole table.
        const int pair = rng() % 4;
        if (pair == 0)
            s.sb = 1, s.db = 0;
        else if (pair == 1)
            s.sb = 6, s.db = 7;
        else
            s.sb = rng() % 11, s.db = rng() % 11;
        s.z_start = rng();
        s.z_step = static_cast<int32_t>(rng() % 0x80000) - 0x40000;
        s.z_func = pick({2, 2, 2, 0, 1, 3, 4, 5, 6, 7, 8});
        s.z_test = pick({1, 1, 1, 0, 2});
        s.z_write = pick({1, 1, 0, 2});

        const size_t n = std::max(s.length, 0);
        model::Guarded<uint16_t> z(n, rng);
        // Every third stored depth is set to what the span will have there, since random 16-bit
        // values would hardly ever be equal. The unsigned product wraps just as repeated stepping
        // does.
        for (size_t i = 0; i < n; i += 3)
            z[i] = static_cast<uint16_t>((s.z_start + s.z_step * uint32_t(i)) >> 16); // some equal depths
        // The model gets its own copy, guards included, so both sides start from the same depths.
        std::vector<uint16_t> z_model(z.all);
        // Null for the fillers without depth, whose z values must then come out unchanged.
        s.zbuffer = m.zb ? z.data() : nullptr;

        model::TexInputs ti{texture.data(), m.tex16, s.u_mask, s.v_mask, s.v_shift, s.uw0,
                            s.vw0,          s.w0,    s.uw1,    s.vw1,    s.w1};
        model::DepthInputs zi{m.zb, z_model.data() + z.kGuard, s.z_start, s.z_step, s.z_func, s.z_test, s.z_write};

        SCOPED_TRACE(testing::Message() << name_of(m) << " iteration " << iter << " length " << s.length << " factors "
                                        << s.sb << "," << s.db << " z " << s.z_func << "/" << s.z_test << "/"
                                        << s.z_write);
        if (m.target16) {
            model::Guarded<uint16_t> d(n, rng);
            // The model works on 32-bit elements for both pixel widths, so 16-bit pixels are
            // widened for it and again for the comparison.
            std::vector<uint32_t> expected(d.all.begin(), d.all.end());
            model::text_span(true, expected.data() + d.kGuard, ti, s.shading, zi, s.length, s.sb, s.db);
            call16(m, d.data(), s);
            ASSERT_EQ(std::vector<uint32_t>(d.all.begin(), d.all.end()), expected);
        } else {
            model::Guarded<uint32_t> d(n, rng);
            std::vector<uint32_t> expected(d.all);
            model::text_span(false, expected.data() + d.kGuard, ti, s.shading, zi, s.length, s.sb, s.db);
            call32(m, d.data(), s);
            ASSERT_EQ(d.all, expected);
        }
        // Compares depths and guards for all fillers, so a stray depth write shows up as well.
        ASSERT_EQ(z.all, z_model);
    }
}

// The range must equal the size of all_members(), because the parameter indexes it without a
// check.
INSTANTIATE_TEST_SUITE_P(AllMembers, TextSpanRandom, testing::Range(0, 24),
                         [](const testing::TestParamInfo<int>& i) { return name_of(all_members()[i.param]); });

} // namespace
