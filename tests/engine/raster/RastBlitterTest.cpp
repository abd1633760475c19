/*
 * Checks the software blitters against fixed pixel values and a per-pixel model. A test fills a
 * Target and hands it with Settings to blit, which picks the library routine from the form, the
 * target's pixel size and the depth switch. The fixed tests then read back pixels, depths and the
 * rectangles a routine may have clipped. The random test works out the source pixel for a target
 * position, lets model_pixel apply it to a copy of the target, and compares both buffers, margins
 * included. That model must run before the blit, because the blit can change the rectangles it
 * reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "PexaRastBlitter.h"
#include "RasterModel.h"

namespace {

using B = PexaRastBlitter;
using model::Px;

constexpr pxt_BlendFunc bf(int v)
{
    return static_cast<pxt_BlendFunc>(v);
}

enum class Form { Point, Scaled, Whole };

struct Settings
{
    int sb = 1, db = 0;
    uint32_t opacity = 255;
    bool zb = false;
    float depth = 0.0f;
    int z_func = 2, z_test = 1, z_write = 1;
};

// A target of w x h pixels inside a buffer with guard margins on every side.
struct Target
{
    static constexpr int kMargin = 2;
    int w, h, stride;
    bool t16;
    std::vector<uint32_t> pixels; // 16-bit pixels in the low half
    std::vector<uint16_t> depths;

    // The initialisers rely on the order of the fields: stride must be set before pixels is sized,
    // and pixels before depths.
    Target(int w_, int h_, bool t16_, uint32_t fill = 0, uint16_t zfill = 0xFFFF)
        : w(w_), h(h_), stride(w_ + 2 * kMargin), t16(t16_),
          pixels(static_cast<size_t>(stride) * (h_ + 2 * kMargin), fill), depths(pixels.size(), zfill)
    {
    }
    // Coordinates down to -2 reach the margin. A target 4 wide has stride 8, so (0, 0) is element
    // 2 x 8 + 2 = 18.
    size_t index(int x, int y) const { return static_cast<size_t>(y + kMargin) * stride + x + kMargin; }
    uint32_t& at(int x, int y) { return pixels[index(x, y)]; }
    uint16_t& z(int x, int y) { return depths[index(x, y)]; }
};

// Calls the routine of a form on a target (16-bit targets through a 16-bit copy).
void blit(Form form, const std::vector<uint32_t>& src, int sw, int sh, Target& t, PexaRect* src_rect,
          PexaRect* dest_rect, int dx, int dy, const Settings& s)
{
    std::vector<uint16_t> p16(t.pixels.begin(), t.pixels.end());
    uint16_t* d16 = &p16[t.index(0, 0)];
    uint32_t* d32 = &t.pixels[t.index(0, 0)];
    uint16_t* z = &t.depths[t.index(0, 0)];
    // Pitches are in bytes and include the margins: stride 8 means 16 bytes a row for 16-bit
    // pixels and depths, 32 for 32-bit pixels.
    const int32_t pitch = t.stride * (t.t16 ? 2 : 4);
    const uint32_t zpitch = t.stride * 2;
    const auto sb = bf(s.sb), db = bf(s.db);
    const auto zf = static_cast<pxt_ZBufferFunc>(s.z_func);
    const auto zt = static_cast<pxt_ZBufferTest>(s.z_test);
    const auto zw = static_cast<pxt_ZBufferWrite>(s.z_write);
    const uint32_t* sp = src.data();
    switch (form) {
    // Placed by dx and dy; dest_rect is not passed on and may be null. The scaled form is the
    // reverse, and the whole form uses neither rectangle.
    case Form::Point:
        if (t.t16)
            s.zb ? B::draw_16zb(sp, sw, sh, d16, t.w, t.h, pitch, src_rect, dx, dy, sb, db, s.opacity, s.depth, z,
                                zpitch, zf, zt, zw)
                 : B::draw_16(sp, sw, sh, d16, t.w, t.h, pitch, src_rect, dx, dy, sb, db, s.opacity);
        else
            s.zb ? B::draw_32zb(sp, sw, sh, d32, t.w, t.h, pitch, src_rect, dx, dy, sb, db, s.opacity, s.depth, z,
                                zpitch, zf, zt, zw)
                 : B::draw_32(sp, sw, sh, d32, t.w, t.h, pitch, src_rect, dx, dy, sb, db, s.opacity);
        break;
    case Form::Scaled:
        if (t.t16)
            s.zb ? B::draw_16zb(sp, sw, sh, d16, t.w, t.h, pitch, src_rect, dest_rect, sb, db, s.opacity, s.depth, z,
                                zpitch, zf, zt, zw)
                 : B::draw_16(sp, sw, sh, d16, t.w, t.h, pitch, src_rect, dest_rect, sb, db, s.opacity);
        else
            s.zb ? B::draw_32zb(sp, sw, sh, d32, t.w, t.h, pitch, src_rect, dest_rect, sb, db, s.opacity, s.depth, z,
                                zpitch, zf, zt, zw)
                 : B::draw_32(sp, sw, sh, d32, t.w, t.h, pitch, src_rect, dest_rect, sb, db, s.opacity);
        break;
    case Form::Whole:
        if (t.t16)
            s.zb ? B::draw_full_16zb(sp, sw, sh, d16, t.w, t.h, pitch, dx, dy, sb, db, s.opacity, s.depth, z, zpitch,
                                     zf, zt, zw)
                 : B::draw_full_16(sp, sw, sh, d16, t.w, t.h, pitch, dx, dy, sb, db, s.opacity);
        else
            s.zb ? B::draw_full_32zb(sp, sw, sh, d32, t.w, t.h, pitch, dx, dy, sb, db, s.opacity, s.depth, z, zpitch,
                                     zf, zt, zw)
                 : B::draw_full_32(sp, sw, sh, d32, t.w, t.h, pitch, dx, dy, sb, db, s.opacity);
        break;
    }
    // Writes back the margins too, so a 16-bit write outside the target shows up in t.pixels.
    if (t.t16)
        std::copy(p16.begin(), p16.end(), t.pixels.begin());
}

// The model of one target pixel receiving canvas pixel c.
void model_pixel(Target& t, int x, int y, uint32_t c, const Settings& s)
{
    // The pairs (1, 0) and (6, 7) have paths of their own, but with depth on just for the enabled
    // less comparison. Otherwise the same pair goes through the factor functions, and a copy then
    // keeps the alpha that the copy path clears.
    const bool copy = s.sb == 1 && s.db == 0, alpha = s.sb == 6 && s.db == 7;
    const bool less = !s.zb || (s.z_func == 2 && s.z_test == 1);
    const bool general = !((copy || alpha) && less);
    // A factor without a function must leave the depth alone as well, so this comes before the
    // depth step.
    if (general && (s.sb < 0 || s.sb > 10 || s.db < 0 || s.db > 10))
        return;
    // 0.5 becomes 0x40000000 and is compared as 0x4000 = 16384; -0.5 becomes 0xC0000000 and wraps
    // to 49152. From 1.0 up the product no longer fits a signed 32-bit value, hence the separate
    // case.
    if (s.zb) {
        // Depths 0 to 1 as 1.31 fixed point, 1.0 itself as 0x80000000.
        const uint16_t depth =
            s.depth >= 1.0f ? 0x8000 : static_cast<uint16_t>(static_cast<int32_t>(s.depth * 2147483648.0f) >> 16);
        if (!model::depth_pass(s.z_func, s.z_test, depth, t.z(x, y)))
            return;
        // Stored before the colour is looked at, so a pixel of alpha 0 still updates the depth.
        if (s.z_write == 1)
            t.z(x, y) = depth;
    }
    // Canvas pixels hold red in the lowest byte, targets hold blue there: 0xFF102030 has red 0x30,
    // green 0x20 and blue 0x10.
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    // The division truncates: alpha 1 at opacity 128 gives 128 / 255 = 0 and counts as
    // transparent.
    const uint32_t a = (c >> 24) * std::min<uint32_t>(s.opacity, 255) / 255;
    uint32_t& d = t.at(x, y);
    if (!general && copy) {
        d = t.t16 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) : (r << 16) | (g << 8) | b;
    } else if (!general) {
        // Weight 0 must skip the pixel, since mixing would clear its top byte and turn 0xFF00FF00
        // into 0x0000FF00.
        if (a != 0)
            d = model::shortcut(t.t16, d, r, g, b, a);
    } else {
        // Bit 15 of a 16-bit target is read as alpha 0, while a 32-bit target contributes its top
        // byte. The alpha of the sum is stored in either format.
        const Px o =
            model::general(s.sb, s.db, Px{a, r, g, b}, t.t16 ? model::from_555(d, false) : model::from_argb(d), true);
        d = t.t16 ? model::to_555(o) : model::to_argb(o);
    }
}

// Numbers start at 1 so that an untouched black pixel differs from source column 0. Above 255 they
// run on into green: column 35000 holds 35001 = 0x88B9, red 0xB9 and green 0x88.
std::vector<uint32_t> pattern(int n)
{
    std::vector<uint32_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 0xFF000000u | static_cast<uint32_t>(i + 1); // red i + 1
    return v;
}

// Red of the target row as source column numbers (red - 1), -1 where nothing was drawn.
std::vector<int> columns(Target& t, int y)
{
    std::vector<int> out;
    for (int x = 0; x < t.w; ++x)
        out.push_back(t.t16 ? -1 : static_cast<int>((t.at(x, y) >> 16) & 0xFF) - 1);
    return out;
}

// The point form writes its clipping back into the caller's rectangle. At dx = -3 three source
// columns fall left of the target, so left moves from 0 to 3 and the four pixels show columns 3 to
// 6.
TEST(RastBlitter, PointFormClipsTheCallersRectangle)
{
    const auto src = pattern(8);
    Target t(4, 1, false);
    PexaRect r{0, 0, 8, 1};
    blit(Form::Point, src, 8, 1, t, &r, nullptr, -3, 0, {});
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(columns(t, 0), (std::vector<int>{3, 4, 5, 6}));
    PexaRect empty{2, 0, 2, 1};
    blit(Form::Point, src, 8, 1, t, &empty, nullptr, 0, 0, {});
    EXPECT_EQ(empty.left, 2);
    EXPECT_EQ(empty.right, 2);
}

TEST(RastBlitter, PixelPaths)
{
    struct Case
    {
        bool t16;
        uint32_t canvas;
        uint32_t before;
        int sb, db;
        uint32_t opacity;
        uint32_t expected;
    };
    // For alpha 128 red over white, green is 255 x 127 / 255 = 127 = 0x7F. On a 16-bit target
    // white reads as 248, so red gives 251 >> 3 = 31 and green 123 >> 3 = 15, together 0x7DEF.
    const Case cases[] = {
        {true, 0x00FFFFFF, 0x1234, 1, 0, 0, 0x7FFF}, // copy ignores alpha and opacity
        {false, 0x00FFFFFF, 0x1234, 1, 0, 0, 0x00FFFFFF},
        {true, 0xFF0000FF, 0x1234, 6, 7, 255, 0x7C00}, // opaque red
        {false, 0xFF0000FF, 0x12345678, 6, 7, 255, 0x00FF0000},
        {false, 0xFF0000FF, 0x00000000, 6, 7, 254, 0x00FE0000}, // opacity scales by /255
        {false, 0x800000FF, 0x00FFFFFF, 6, 7, 255, 0x00FF7F7F},
        {true, 0x800000FF, 0x7FFF, 6, 7, 255, 0x7DEF},
        {false, 0x00123456, 0xFF00FF00, 6, 7, 255, 0xFF00FF00},  // alpha 0 leaves the pixel
        {true, 0x01123456, 0xFFFF, 6, 7, 128, 0xFFFF},           // weight 0 too
        {false, 0xFF123456, 0xFF00FF00, 6, 7, 0, 0xFF00FF00},    // opacity 0 too
        {false, 0xFF0000FF, 0x00000000, 6, 7, 1000, 0x00FF0000}, // opacity above 255 is 255
        {false, 0x80000010, 0x00000000, 1, 1, 255, 0x80100000},  // (One, One) keeps channels in place
        {true, 0x80000010, 0x0000, 1, 1, 255, 0x8800},
        {true, 0x00000000, 0x8000, 1, 8, 255, 0x0000},          // bit 15 not read as alpha
        {false, 0x00000000, 0x80FFFFFF, 0, 8, 255, 0x40808080}, // the target's alpha byte is read
        {false, 0xFF102030, 0x5555, 12, 0, 255, 0x5555},        // factor outside the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "canvas 0x" << c.canvas << " over 0x" << c.before << std::dec
                                        << " factors " << c.sb << "," << c.db << " opacity " << c.opacity);
        // Source and destination are both 1 x 1, so the three forms must agree. Scaled takes its
        // equal-size route here, which leaves the sampling to the scaling tests.
        for (Form form : {Form::Point, Form::Scaled, Form::Whole}) {
            Target t(1, 1, c.t16, c.before);
            PexaRect r{0, 0, 1, 1}, d{0, 0, 1, 1};
            Settings s;
            s.sb = c.sb, s.db = c.db, s.opacity = c.opacity;
            blit(form, {c.canvas}, 1, 1, t, &r, &d, 0, 0, s);
            EXPECT_EQ(t.at(0, 0), c.expected);
        }
    }
}

// Depth 0 passes against 0xFFFF under each of these settings, so the top byte or bit tells which
// path ran: the copy loop clears it, the factor functions keep the source's alpha.
TEST(RastBlitter, DepthChoosesThePath)
{
    struct Case
    {
        bool t16;
        int z_func, z_test;
        uint32_t expected;
    };
    const Case cases[] = {
        {false, 2, 1, 0x00302010}, {true, 2, 1, 0x1882}, // LESS loop: copy
        {false, 1, 1, 0xFF302010}, {true, 1, 1, 0x9882}, // otherwise the factor functions
        {false, 2, 0, 0xFF302010}, {true, 3, 1, 0x9882},
    };
    for (const Case& c : cases) {
        Target t(1, 1, c.t16, 0, 0xFFFF);
        PexaRect r{0, 0, 1, 1};
        Settings s;
        s.zb = true;
        s.z_func = c.z_func, s.z_test = c.z_test;
        blit(Form::Point, {0xFF102030}, 1, 1, t, &r, nullptr, 0, 0, s);
        EXPECT_EQ(t.at(0, 0), c.expected) << c.t16 << " " << c.z_func << "/" << c.z_test;
    }
}

// Depth 0.5 is 16384, less than 16385 but not less than an equal 16384, so the first pixel passes
// and the second fails. The three factor pairs repeat this for the copy, alpha and factor function
// paths.
TEST(RastBlitter, BlitDepth)
{
    for (bool t16 : {false, true}) {
        for (auto [sb, db] : {std::pair{1, 0}, {6, 7}, {1, 1}}) {
            Target t(2, 1, t16, 0, 0);
            t.z(0, 0) = 16385;
            t.z(1, 0) = 16384;
            PexaRect r{0, 0, 2, 1};
            Settings s;
            s.zb = true;
            s.depth = 0.5f;
            s.sb = sb, s.db = db;
            blit(Form::Point, {0x00FFFFFF, 0xFFFFFFFF}, 2, 1, t, &r, nullptr, 0, 0, s);
            EXPECT_EQ(t.z(0, 0), 16384); // passes (stored even for a transparent pixel)
            EXPECT_EQ(t.z(1, 0), 16384);
            EXPECT_EQ(t.at(1, 0), 0u); // fails: untouched
        }
    }
    // Depths outside 0..1 convert by the same rule.
    for (auto [depth, expected] : {std::pair{1.0f, 32768},
                                   {7.0f, 32768},
                                   {-0.5f, 49152},
                                   {0.25f, 8192},
                                   {std::numeric_limits<float>::quiet_NaN(), 32768}}) {
        Target t(1, 1, false, 0, 0);
        PexaRect r{0, 0, 1, 1};
        Settings s;
        s.zb = true;
        s.depth = depth;
        // Comparison 1 accepts any depth. Under less nothing could pass the stored 0, and the
        // converted value would not be seen.
        s.z_func = 1;
        blit(Form::Point, {0xFF000000}, 1, 1, t, &r, nullptr, 0, 0, s);
        EXPECT_EQ(t.z(0, 0), expected) << depth;
    }
}

TEST(RastBlitter, ScalingSamples)
{
    struct Case
    {
        PexaRect src, dest;
        int sw;
        std::vector<int> cols;
    };
    // The step is the source width clipped to the image over the full destination width. 3 onto 2
    // steps 1.5 and shows columns 0 and 1. A destination starting at -2 with step 0.5 hides two
    // pixels and so begins at column 1. Of columns 3 to 9 in an image 5 wide two remain, and 2 / 4
    // = 0.5 gives 3, 3, 4, 4.
    const Case cases[] = {
        {{0, 0, 2, 1}, {0, 0, 4, 1}, 8, {0, 0, 1, 1, -1, -1}},
        {{0, 0, 4, 1}, {0, 0, 2, 1}, 8, {0, 2, -1, -1, -1, -1}},
        {{0, 0, 3, 1}, {0, 0, 2, 1}, 8, {0, 1, -1, -1, -1, -1}},
        {{0, 0, 1, 1}, {0, 0, 3, 1}, 8, {0, 0, 0, -1, -1, -1}},
        {{0, 0, 2, 1}, {-2, 0, 2, 1}, 8, {1, 1, -1, -1, -1, -1}},
        {{-2, 0, 4, 1}, {0, 0, 2, 1}, 4, {0, 2, -1, -1, -1, -1}},
        {{3, 0, 9, 1}, {0, 0, 4, 1}, 5, {3, 3, 4, 4, -1, -1}}, // right edge beyond the image: stretched part
        {{0, 0, 3, 1}, {1, 0, 7, 1}, 8, {-1, 0, 0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        const auto src = pattern(c.sw);
        Target t(6, 1, false);
        PexaRect r = c.src, d = c.dest;
        blit(Form::Scaled, src, c.sw, 1, t, &r, &d, 0, 0, {});
        EXPECT_EQ(columns(t, 0), c.cols) << c.src.left << "," << c.src.right << " onto " << c.dest.left << ","
                                         << c.dest.right;
        EXPECT_EQ(r.left, c.src.left); // different sizes: never changed
        EXPECT_EQ(d.left, c.dest.left);
    }
    // Same sizes: the point form, clipping the source rectangle in place.
    const auto src = pattern(8);
    Target t(6, 1, false);
    PexaRect r{0, 0, 4, 1}, d{-1, 0, 3, 1};
    blit(Form::Scaled, src, 8, 1, t, &r, &d, 0, 0, {});
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(columns(t, 0), (std::vector<int>{1, 2, 3, -1, -1, -1}));
}

TEST(RastBlitter, ExtremeScaleStaysInsideTheImage)
{
    // 35000 source pixels per target pixel: the 16.16 step no longer fits 32 bits.
    const auto src = pattern(70000);
    Target t(2, 1, false);
    PexaRect r{0, 0, 70000, 1}, d{0, 0, 2, 1};
    // 35000 x 65536 = 2293760000 is above the signed limit of 2147483647, so a wrapped step would
    // miss column 35000, the one that target pixel 1 must show.
    blit(Form::Scaled, src, 70000, 1, t, &r, &d, 0, 0, {});
    EXPECT_EQ(t.at(0, 0), 0x00010000u);
    EXPECT_EQ(t.at(1, 0), (35001u & 0xFF) << 16 | (35001u >> 8 & 0xFF) << 8);
}

// Offsets -3 and 4 are the nearest positions at which an image 3 wide misses the target on either
// side.
TEST(RastBlitter, WholeImage)
{
    const auto src = pattern(3);
    struct Case
    {
        int dx;
        std::vector<int> cols;
    };
    for (const Case& c : {Case{0, {0, 1, 2, -1}}, Case{-1, {1, 2, -1, -1}}, Case{4, {-1, -1, -1, -1}},
                          Case{-3, {-1, -1, -1, -1}}, Case{2, {-1, -1, 0, 1}}}) {
        Target t(4, 1, false);
        blit(Form::Whole, src, 3, 1, t, nullptr, nullptr, c.dx, 0, {});
        EXPECT_EQ(columns(t, 0), c.cols) << c.dx;
    }
}

// Random blits of every form against the per-pixel model, with guard margins around the target.
class RastBlitterRandom : public testing::TestWithParam<std::tuple<Form, bool, bool>>
{
};

TEST_P(RastBlitterRandom, MatchesTheModel)
{
    const auto [form, t16, zb] = GetParam();
    // Form, pixel size and depth give 12 distinct seeds, 31 to 42, so a failing iteration can be
    // repeated. An extra draw from rng changes the inputs of everything after it.
    std::mt19937 rng(31 + static_cast<int>(form) * 4 + t16 * 2 + zb);
    for (int iter = 0; iter < 300; ++iter) {
        const int sw = 1 + rng() % 12, sh = 1 + rng() % 8, w = 1 + rng() % 14, h = 1 + rng() % 9;
        std::vector<uint32_t> src(sw * sh);
        for (auto& v : src) {
            v = rng();
            // A quarter of the pixels gets alpha 0 and a quarter alpha 255, so skipped and full
            // weights both come up often.
            const int a = rng() % 4;
            if (a < 2)
                v = (v & 0x00FFFFFF) | (a ? 0xFF000000u : 0u);
        }
        Settings s;
        const int pair = rng() % 4;
        s.sb = pair == 0 ? 1 : pair == 1 ? 6 : static_cast<int>(rng() % 11);
        s.db = pair == 0 ? 0 : pair == 1 ? 7 : static_cast<int>(rng() % 11);
        s.opacity = rng() % 3 ? 255 : rng() % 300;
        s.zb = zb;
        s.depth = (rng() % 101) / 100.0f;
        // Half the rounds use less. The rest draw 0 to 8, where 0 and 8 name no comparison and
        // fail each pixel while the test is on.
        s.z_func = rng() % 2 ? 2 : rng() % 9;
        s.z_test = rng() % 4 ? 1 : rng() % 3;
        s.z_write = rng() % 3;
        // Gives -4 to extent + 3, so rectangles can start outside on either side. The sizes added
        // below go down to -2, which brings in empty and reversed ones.
        auto coord = [&](int extent) { return static_cast<int>(rng() % (extent + 8)) - 4; };
        PexaRect r{coord(sw), coord(sh), 0, 0};
        r.right = r.left + static_cast<int>(rng() % 14) - 2;
        r.bottom = r.top + static_cast<int>(rng() % 10) - 2;
        PexaRect d{coord(w), coord(h), 0, 0};
        d.right = d.left + static_cast<int>(rng() % 16) - 2;
        d.bottom = d.top + static_cast<int>(rng() % 11) - 2;
        // Random sizes seldom match, so some scaled rounds get equal ones to reach the unscaled
        // route.
        if (form == Form::Scaled && rng() % 4 == 0)
            d.right = d.left + (r.right - r.left), d.bottom = d.top + (r.bottom - r.top);
        const int dx = coord(w), dy = coord(h);

        Target actual(w, h, t16);
        // The high half must start at 0 for 16-bit targets: blit passes pixels through 16 bits, so
        // high bits would vanish from actual but stay in expected.
        for (auto& v : actual.pixels)
            v = t16 ? rng() & 0xFFFF : rng();
        // 0x3333 is what depth 0.40 converts to, which gives the equal comparisons a chance to
        // matter.
        for (auto& v : actual.depths)
            v = static_cast<uint16_t>(rng() % 3 ? rng() : 0x3333);
        Target expected = actual;

        // The model: which source pixel each target pixel shows.
        const PexaRect r0 = r;
        if (form == Form::Whole) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (x - dx >= 0 && x - dx < sw && y - dy >= 0 && y - dy < sh)
                        model_pixel(expected, x, y, src[(y - dy) * sw + (x - dx)], s);
        } else if (form == Form::Point ||
                   (r.right - r.left == d.right - d.left && r.bottom - r.top == d.bottom - d.top)) {
            const int px = form == Form::Point ? dx : d.left, py = form == Form::Point ? dy : d.top;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Uses the unclipped corner, so clipping hides pixels without shifting the
                    // others: a rectangle from -2 placed at 0 shows source column 0 at x = 2.
                    const int sx = x - px + r.left, sy = y - py + r.top;
                    if (sx >= std::max(r.left, 0) && sx < std::min(r.right, sw) && sy >= std::max(r.top, 0) &&
                        sy < std::min(r.bottom, sh))
                        model_pixel(expected, x, y, src[sy * sw + sx], s);
                }
        } else {
            const int sl = std::max(r.left, 0), sr = std::min(r.right, sw), st = std::max(r.top, 0),
                      sb = std::min(r.bottom, sh);
            const int dl = std::max(d.left, 0), dr = std::min(d.right, w), dt = std::max(d.top, 0),
                      db = std::min(d.bottom, h);
            if (sl < sr && st < sb && d.left < d.right && d.top < d.bottom && dl < dr && dt < db) {
                // Cutting the source at the image edge changes the scale, while cutting the
                // destination at the target edge does not.
                const float xs = float(sr - sl) / float(d.right - d.left),
                            ys = float(sb - st) / float(d.bottom - d.top);
                // Skips the source part under the hidden pixels: two of them at scale 0.5 start X
                // at 65536, one column in.
                const int X = static_cast<int>((d.left < 0 ? float(-d.left) * xs : 0.0f) * 65536.0f);
                const int Y = static_cast<int>((d.top < 0 ? float(-d.top) * ys : 0.0f) * 65536.0f);
                const int xstep = static_cast<int>(xs * 65536.0f), ystep = static_cast<int>(ys * 65536.0f);
                for (int y = dt; y < db; ++y)
                    for (int x = dl; x < dr; ++x) {
                        // Counts from dl because X already covers the hidden pixels. For 3 columns
                        // onto 2 the step is 98304, and pixel 1 gives 98304 >> 16 = 1. The upper
                        // bound keeps the sample inside the clipped source.
                        const int col = std::min(sl + ((X + (x - dl) * xstep) >> 16), sr - 1);
                        const int row = std::min(st + ((Y + (y - dt) * ystep) >> 16), sb - 1);
                        model_pixel(expected, x, y, src[row * sw + col], s);
                    }
            }
        }

        blit(form, src, sw, sh, actual, &r, &d, dx, dy, s);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " src " << sw << "x" << sh << " rect " << r0.left
                                        << "," << r0.top << "," << r0.right << "," << r0.bottom << " dest " << w << "x"
                                        << h << " at " << dx << "," << dy << " rect " << d.left << "," << d.top << ","
                                        << d.right << "," << d.bottom << " factors " << s.sb << "," << s.db);
        ASSERT_EQ(actual.pixels, expected.pixels);
        ASSERT_EQ(actual.depths, expected.depths);
    }
}

INSTANTIATE_TEST_SUITE_P(AllRoutines, RastBlitterRandom,
                         testing::Combine(testing::Values(Form::Point, Form::Scaled, Form::Whole), testing::Bool(),
                                          testing::Bool()));

} // namespace
