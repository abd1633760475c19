/*
 * The horizontal, box and alpha blurs are checked here in two stages: first how a script
 * dictionary becomes level fields, then what the pixels become. Filters come either from
 * fromScript or from a default constructor with the fields set by hand, which lets levels through
 * that the parser would have replaced. Expected images come from the shaperef functions, compared
 * bit for bit, both into a second buffer and in place. The remaining cases pin fade borders,
 * images too small to blur, and runs that end partway through a row. Image contents come from
 * fixed seeds, so a failure repeats.
 */
#include "Ky3PureFPixBlurFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "ShapeReference.h"

namespace {

using Image = std::vector<uint32_t>;

using filtertest::expectSeparateAndInPlace;
using filtertest::fromScript;

// Image sizes beyond the colour filters' ones: sides of 2 and 3 pixels, and
// one large enough for several box sizes.
const pixelref::Size kSizes[] = {{8, 1}, {8, 2}, {16, 3}, {24, 4}, {24, 7}, {64, 33}, {2, 9}, {3, 5}};

// These go straight into the fields, so NaN, infinity and negative levels reach the blur code
// itself. The dictionary route would turn NaN or infinity into a default first.
const float kLevels[] = {0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 1.0f, 2.0f, -1.0f, 1e30f,
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};

// A PARAMETERS entry selects the 'Level', 'Level X', 'Level Y' spelling and hides the upper-case
// keys beside it; without it only the upper-case keys count.
TEST(Ky3PureFPixBlurFiltersTest, ParametersInBothDialects)
{
    struct Row {
        const char* dict;
        // hLevel is for the horizontal blur alone. The box and alpha blurs read the same two keys,
        // so one pair of expectations serves both.
        float hLevel, levelX, levelY;
    };
    // The fallback of the horizontal blur depends on the dialect: 0.1 without PARAMETERS, but 0
    // with an empty one, while the other two stay at 0.1. Strings, None and non-finite numbers
    // give the fallback, whereas 1e300 is finite and is clamped to the largest float.
    const Row rows[] = {
        {"{}", 0.1f, 0.1f, 0.1f},
        {"{'PARAMETERS': {}}", 0.0f, 0.1f, 0.1f},
        {"{'PARAMETERS': {'Level': 0.5, 'Level X': 0.25, 'Level Y': 0.75}, 'LEVEL': 0.9}", 0.5f, 0.25f, 0.75f},
        {"{'LEVEL': 0.3, 'HLEVEL': 0.2, 'VLEVEL': 1, 'Level X': 0.5}", 0.3f, 0.2f, 1.0f},
        {"{'LEVEL': math.nan, 'HLEVEL': math.inf, 'VLEVEL': 'x'}", 0.1f, 0.1f, 0.1f},
        {"{'PARAMETERS': {'Level': -math.inf, 'Level X': None, 'Level Y': 1e300}}", 0.0f, 0.1f,
         std::numeric_limits<float>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dict);
        EXPECT_EQ(fromScript<Ky3PureFPixHBlur>(row.dict)->level, row.hLevel);
        auto box = fromScript<Ky3PureFPixBoxBlur>(row.dict);
        auto alpha = fromScript<Ky3PureFPixAlphaBlur>(row.dict);
        EXPECT_EQ(box->levelX, row.levelX);
        EXPECT_EQ(box->levelY, row.levelY);
        EXPECT_EQ(alpha->levelX, row.levelX);
        EXPECT_EQ(alpha->levelY, row.levelY);
    }
    EXPECT_EQ(Ky3PureFPixHBlur().level, 0.1f);
    EXPECT_EQ(Ky3PureFPixBoxBlur().levelX, 0.1f);
    EXPECT_EQ(Ky3PureFPixAlphaBlur().levelY, 0.1f);

    Ky3PureFPixHBlur olderH;
    auto newerH = fromScript<Ky3PureFPixHBlur>("{'LEVEL': 0.7}");
    // Cleared by hand, because a filter that was still dirty could not show whether the import
    // touches the flag.
    olderH.dirty = false;
    olderH.importParamFrom(newerH.get());
    EXPECT_EQ(olderH.level, 0.7f);
    EXPECT_FALSE(olderH.dirty);
    Ky3PureFPixAlphaBlur olderA;
    auto newerA = fromScript<Ky3PureFPixAlphaBlur>("{'HLEVEL': 0.3, 'VLEVEL': 0.4}");
    olderA.importParamFrom(newerA.get());
    EXPECT_EQ(olderA.levelX, 0.3f);
    EXPECT_EQ(olderA.levelY, 0.4f);
}

// Every blur at every level on random images, word for word against the
// model, into a separate buffer and in place.
TEST(Ky3PureFPixBlurFiltersTest, EveryBlurMatchesTheModel)
{
    // Raised once per size and level, so the 8 sizes and 11 levels use the 88 seeds 501 to 588.
    uint32_t seed = 500;
    for (const pixelref::Size size : kSizes) {
        for (float level : kLevels) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " level " + std::to_string(level));
            const Image source = pixelref::randomImage(size_t(size.w * size.h), ++seed);
            Ky3PureFPixHBlur hblur;
            hblur.level = level;
            expectSeparateAndInPlace(hblur, source, size.w, size.h, shaperef::hblur(source, size.w, size.h, level));
            Image expected;
            Ky3PureFPixBoxBlur box;
            box.levelX = level;
            // Gives the axes different levels, so swapping them would show: level 1 makes 0.55
            // here, and level -1 makes -0.45.
            box.levelY = 0.5f * level + 0.05f;
            shaperef::box(source, size.w, size.h, box.levelX, box.levelY, false, expected);
            expectSeparateAndInPlace(box, source, size.w, size.h, expected);
            Ky3PureFPixAlphaBlur alpha;
            // Runs against levelY, so one axis can be negative while the other blurs: level 1
            // gives -0.3 across and 1 down.
            alpha.levelX = 0.7f - level;
            alpha.levelY = level;
            // The true argument asks the model for the alpha-only variant; the box call above
            // passes false.
            shaperef::box(source, size.w, size.h, alpha.levelX, alpha.levelY, true, expected);
            expectSeparateAndInPlace(alpha, source, size.w, size.h, expected);
        }
    }
}

TEST(Ky3PureFPixBlurFiltersTest, EdgeCases)
{
    const int w = 16;
    const Image noisy = pixelref::randomImage(w * 4, 77);
    // Also serves the 320 x 1 row, which uses just its first 320 pixels.
    const Image opaque(320 * 240, 0xFF808080u);
    struct Row {
        const char* name;
        int w, h;
        // Null selects the 64 x 33 random image made below. Otherwise the image must hold at least
        // w * h pixels, since a prefix of that length is copied from it.
        const Image* source;
        // Plain function pointers, so the lambdas in the table cannot capture; the checks get both
        // images and the size as arguments instead.
        std::unique_ptr<Ky3PureAbstractPixelFilter> (*make)();
        bool (*holds)(const Image& in, const Image& out, int w, int h);
    };
    const Row rows[] = {
        {"HBlur level 0 copies", w, 4, &noisy,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixHBlur>("{'LEVEL': 0}")); },
         [](const Image& in, const Image& out, int, int) { return in == out; }},
        {"HBlur level 1 on an opaque row: ends at about (r + 1) / (2r + 1) of 255, middle near the mean", 320, 1,
         &opaque,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixHBlur>("{'LEVEL': 1}")); },
         [](const Image&, const Image& out, int w, int) {
             // r = 319: the ends keep 320 of 639 alphas, the colour stays 0x80 but for truncation.
             const uint32_t end = out[0] >> 24;
             // 255 * 320 / 639 is about 127.7, hence the range 126 to 128. Both ends must agree
             // exactly, and red in the middle may lose one step from 0x80.
             return end >= 126 && end <= 128 && (out[w - 1] >> 24) == end && ((out[w / 2] >> 16) & 255) >= 127;
         }},
        {"box blur 0.1 on 320 x 240: ex 16, ey 12, top-left transparent, middle opaque", 320, 240, &opaque,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixBoxBlur>("{}")); },
         [](const Image&, const Image& out, int w, int h) {
             // Row 120, column 160, far from all four borders.
             const uint32_t middle = out[(h / 2) * w + w / 2];
             // Column 16 and row 12 are the first of the middle; column 15 and row 11 still fade.
             const uint32_t rowMiddle = (h / 2) * w;
             // The extents 16 and 12 are half of 0.1 * 320 and half of 0.1 * 240. The fade is not
             // symmetric: the left column is fully transparent, but the right one keeps a first
             // step of alpha, at most 255 / 16 + 1 = 16 in integer arithmetic.
             return (out[0] >> 24) == 0 && (middle >> 24) >= 254 && (out[rowMiddle + 16] >> 24) >= 254 &&
                    (out[rowMiddle + 15] >> 24) < 254 && (out[12 * w + w / 2] >> 24) >= 254 &&
                    (out[11 * w + w / 2] >> 24) < 254 && (out[rowMiddle] >> 24) == 0 &&
                    (out[rowMiddle + w - 1] >> 24) > 0 && (out[rowMiddle + w - 1] >> 24) <= 255 / 16 + 1;
         }},
        {"alpha blur keeps every colour", 64, 33, nullptr,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixAlphaBlur>("{'HLEVEL': 0.3}")); },
         [](const Image& in, const Image& out, int, int) {
             // The mask drops alpha, so only the three colour bytes are compared.
             for (size_t i = 0; i < in.size(); ++i)
                 if ((in[i] & 0xFFFFFFu) != (out[i] & 0xFFFFFFu))
                     return false;
             // At least one alpha must have changed, otherwise a filter that merely copies would
             // pass.
             return in != out;
         }},
        {"box blur on one row copies", w, 1, &noisy,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixBoxBlur>("{}")); },
         [](const Image& in, const Image& out, int, int) { return in == out; }},
        {"box blur on two rows copies", w, 2, &noisy,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixBoxBlur>("{'VLEVEL': 1}")); },
         [](const Image& in, const Image& out, int, int) { return in == out; }},
        {"alpha blur on three rows copies", w, 3, &noisy,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixAlphaBlur>("{'VLEVEL': 1}")); },
         [](const Image& in, const Image& out, int, int) { return in == out; }},
        {"box blur on rows of three pixels copies", 3, 16, &noisy,
         [] { return std::unique_ptr<Ky3PureAbstractPixelFilter>(fromScript<Ky3PureFPixBoxBlur>("{'HLEVEL': 1}")); },
         [](const Image& in, const Image& out, int, int) { return in == out; }},
    };
    const Image big = pixelref::randomImage(64 * 33, 78);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image& fullSource = row.source != nullptr ? *row.source : big;
        // Cuts the shared image down to this row's size; the 64 pixels of noisy cover the largest
        // case that uses it, 16 x 4.
        const Image source(fullSource.begin(), fullSource.begin() + row.w * row.h);
        // The filler makes a pixel the filter failed to write stand out in the rows that expect a
        // copy.
        Image out(source.size(), 0x12345678u);
        // The temporary filter lives until the end of this statement, which is long enough because
        // apply writes its result into out.
        row.make()->apply(source.data(), out.data(), uint32_t(out.size()), row.w, row.h);
        EXPECT_TRUE(row.holds(source, out, row.w, row.h));
    }
}

// A run shorter than rows x row length is filtered over its whole rows only.
TEST(Ky3PureFPixBlurFiltersTest, ARunShorterThanItsRowsCoversOnlyItsWholeRows)
{
    // 96 pixels, of which the run below covers 67: four whole rows of 16 and 3 pixels of a fifth.
    const Image source = pixelref::randomImage(16 * 6, 99);
    Ky3PureFPixBoxBlur box;
    box.levelX = box.levelY = 0.5f;
    Image out(source.size(), 0u);
    box.apply(source.data(), out.data(), 16 * 4 + 3, 16, 6);
    // The model gets a 16 x 4 image, so the blur must take its height from the whole rows in the
    // run, not from the 6 passed to apply.
    Image expected;
    shaperef::box(Image(source.begin(), source.begin() + 64), 16, 4, 0.5f, 0.5f, false, expected);
    EXPECT_EQ(Image(out.begin(), out.begin() + 64), expected);
    // The 3 leftover pixels count as untouched too, so all 32 after the fourth row keep their
    // initial zero.
    EXPECT_EQ(Image(out.begin() + 64, out.end()), Image(32, 0u));
}

}  // namespace
