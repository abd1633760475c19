/*
 * Checks the crop, alpha border, alpha lines, smooth border and noise reducer filters, from
 * reading their parameters to the pixels they write. Filters are built from script dictionaries in
 * either dialect, or have their fields set directly, which lets NaN and infinity reach apply
 * although the readers would replace them with defaults. The resulting images are compared with a
 * reference model, or with the pixel kernel in the case of the noise reducer. Hand-written rules
 * then pin down the edge cases without relying on either.
 */
#include "Ky3PureFPixAlphaFilters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "Ky3DataCruncher.h"
#include "ShapeReference.h"

namespace {

using Image = std::vector<uint32_t>;

using filtertest::expectSeparateAndInPlace;
using filtertest::fromScript;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Ky3PureFPixAlphaFiltersTest, ParametersInBothDialects)
{
    // The level has three columns because its default differs: with no key given it is 1 for the
    // border and 0 for the reducer, while the lines use 0 in the old dialect and 1 in the new one.
    struct Row {
        const char* dict;
        float left, top, right, bottom, borderLevel, size, linesLevel, smooth, level, limit;
    };
    // The stray 'LEFT' in the third row and 'Left' in the fourth belong to the other dialect and
    // must be ignored. In the last row NaN, infinity and wrong types give the same values as the
    // empty dictionary in the first.
    const Row rows[] = {
        {"{}", 0, 0, 1, 1, 1, 1, 0, 0, 0, 0},
        {"{'PARAMETERS': {}}", 0, 0, 1, 1, 1, 1, 1, 0, 0, 0},
        {"{'PARAMETERS': {'Left': 0.1, 'Top': 0.2, 'Right': 0.7, 'Bottom': 0.8, 'Level': 0.5, 'Size': 0.25, "
         "'Smooth': 0.3, 'Limit': 0.6}, 'LEFT': 0.9}",
         0.1f, 0.2f, 0.7f, 0.8f, 0.5f, 0.25f, 0.5f, 0.3f, 0.5f, 0.6f},
        {"{'LEFT': 0.1, 'TOP': 0.2, 'RIGHT': 0.7, 'BOTTOM': 0.8, 'LEVEL': 0.5, 'SIZE': 0.25, 'SMOOTH': 0.3, "
         "'LIMIT': 0.6, 'Left': 0.5}",
         0.1f, 0.2f, 0.7f, 0.8f, 0.5f, 0.25f, 0.5f, 0.3f, 0.5f, 0.6f},
        {"{'LEFT': math.nan, 'RIGHT': math.inf, 'LEVEL': 'x', 'SIZE': -math.inf, 'SMOOTH': None}", 0, 0, 1, 1, 1, 1,
         0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dict);
        auto crop = fromScript<Ky3PureFPixCrop>(row.dict);
        auto border = fromScript<Ky3PureFPixAlphaBorder>(row.dict);
        // Crop and border read the same rectangle keys, so one set of expected values serves both.
        for (const Ky3PureFPixCropRect* rect : {&crop->rect, &border->rect}) {
            EXPECT_EQ(rect->left, row.left);
            EXPECT_EQ(rect->top, row.top);
            EXPECT_EQ(rect->right, row.right);
            EXPECT_EQ(rect->bottom, row.bottom);
        }
        EXPECT_EQ(border->level, row.borderLevel);
        auto lines = fromScript<Ky3PureFPixAlphaLines>(row.dict);
        EXPECT_EQ(lines->size, row.size);
        EXPECT_EQ(lines->level, row.linesLevel);
        auto reducer = fromScript<Ky3PureFPixAlphaNoiseReducer>(row.dict);
        EXPECT_EQ(reducer->smooth, row.smooth);
        EXPECT_EQ(reducer->level, row.level);
        EXPECT_EQ(reducer->limit, row.limit);
    }
    // Made without a dictionary.
    EXPECT_EQ(Ky3PureFPixAlphaBorder().level, 0.5f);
    // A filter made directly starts at level 0.5, a value that an empty dictionary does not give
    // in either dialect.
    EXPECT_EQ(Ky3PureFPixAlphaLines().level, 0.5f);
    EXPECT_EQ(Ky3PureFPixAlphaLines().size, 1.0f);
    EXPECT_EQ(Ky3PureFPixCrop().rect.right, 1.0f);

    // importParamFrom copies every field and leaves dirty alone.
    auto newerBorder = fromScript<Ky3PureFPixAlphaBorder>("{'LEFT': 0.25, 'BOTTOM': 0.5, 'LEVEL': 0.125}");
    Ky3PureFPixAlphaBorder border;
    // Cleared first, because the check below could not tell an untouched flag from one set by the
    // import if it were already true.
    border.dirty = false;
    border.importParamFrom(newerBorder.get());
    EXPECT_EQ(border.rect.left, 0.25f);
    EXPECT_EQ(border.rect.bottom, 0.5f);
    EXPECT_EQ(border.level, 0.125f);
    EXPECT_FALSE(border.dirty);
    auto newerLines = fromScript<Ky3PureFPixAlphaLines>("{'SIZE': 0.5, 'LEVEL': 0.25}");
    Ky3PureFPixAlphaLines lines;
    lines.importParamFrom(newerLines.get());
    EXPECT_EQ(lines.size, 0.5f);
    EXPECT_EQ(lines.level, 0.25f);
    auto newerReducer = fromScript<Ky3PureFPixAlphaNoiseReducer>("{'SMOOTH': 0.5, 'LEVEL': 0.25, 'LIMIT': 1}");
    Ky3PureFPixAlphaNoiseReducer reducer;
    reducer.importParamFrom(newerReducer.get());
    EXPECT_EQ(reducer.smooth, 0.5f);
    EXPECT_EQ(reducer.level, 0.25f);
    EXPECT_EQ(reducer.limit, 1.0f);
    auto newerCrop = fromScript<Ky3PureFPixCrop>("{'TOP': 0.5}");
    Ky3PureFPixCrop crop;
    crop.importParamFrom(newerCrop.get());
    EXPECT_EQ(crop.rect.top, 0.5f);
}

// Every filter against the model on random images, into a separate buffer
// (guard pixels kept) and in place, over tables of parameters with values
// out of range, NaN and infinite.
TEST(Ky3PureFPixAlphaFiltersTest, EveryFilterMatchesTheModel)
{
    struct RectCase {
        float left, top, right, bottom, level;
    };
    // Among them are a rectangle whose right and bottom lie before its left and top, one of zero
    // height with top and bottom both 0.5, and edges far outside 0 to 1.
    const RectCase rects[] = {
        {0, 0, 1, 1, 1},       {0.25f, 0.1f, 0.75f, 0.9f, 0.5f}, {0.5f, 0, 1, 1, 0}, {0.8f, 0.6f, 0.2f, 0.3f, 0.3f},
        {-1, -2, 3, 4, 2},     {kNaN, kNaN, kNaN, kNaN, kNaN},   {-kInf, 0.5f, kInf, kInf, -1},
        {1e30f, 0, 1e30f, 1, 0.999f}, {0, 0.5f, 1, 0.5f, 0.75f},
    };
    struct LinesCase {
        float size, level;
    };
    const LinesCase lines[] = {{1, 0}, {0, 0.5f}, {0.5f, 0.25f}, {0.9f, 1}, {1.5f, 0.5f}, {40, 0},
                               {kNaN, 0.5f}, {-kInf, 0.3f}, {-3, 2}, {kInf, kNaN}};
    // One and two rows are too few for a full border, and the last size is a single column with
    // five rows.
    const pixelref::Size sizes[] = {{8, 1}, {8, 2}, {16, 3}, {24, 7}, {64, 33}, {1, 5}};
    // Raised before each use, so every size gets a different image that is the same on every run.
    uint32_t seed = 900;
    for (const pixelref::Size s : sizes) {
        const int w = s.w, h = s.h;
        const uint32_t count = uint32_t(w * h);
        const Image source = pixelref::randomImage(count, ++seed);
        auto check = [&](Ky3PureAbstractPixelFilter& filter, const Image& expected) {
            expectSeparateAndInPlace(filter, source, w, h, expected);
        };
        for (const RectCase& r : rects) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " rect " + std::to_string(r.left) + " " +
                         std::to_string(r.top) + " " + std::to_string(r.right) + " " + std::to_string(r.bottom) +
                         " level " + std::to_string(r.level));
            const shaperef::Rect pixels = shaperef::cropRect(w, h, r.left, r.top, r.right, r.bottom);
            Ky3PureFPixCrop crop;
            // The fields of the rectangle are in the order left, right, top, bottom, unlike those
            // of RectCase.
            crop.rect = {r.left, r.right, r.top, r.bottom};
            check(crop, shaperef::crop(source, w, h, pixels, false, 0));
            Ky3PureFPixAlphaBorder border;
            border.rect = crop.rect;
            border.level = r.level;
            // The same pixel rectangle serves both filters; the last two arguments make the model
            // scale alpha by the level instead of clearing the pixels.
            check(border, shaperef::crop(source, w, h, pixels, true, r.level));
        }
        for (const LinesCase& l : lines) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " lines " + std::to_string(l.size) + " " +
                         std::to_string(l.level));
            Ky3PureFPixAlphaLines filter;
            filter.size = l.size;
            filter.level = l.level;
            check(filter, shaperef::alphaLines(source, w, h, l.size, l.level));
        }
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Has no parameters to vary, so one run for each size is enough.
        Ky3PureFPixSmoothBorder smooth;
        check(smooth, shaperef::smoothBorder(source, w, h));
        // The noise reducer is the kernel with its parameters times 255.
        struct ReducerCase {
            // The floats are what the filter is given; s, l and t are the whole numbers the kernel
            // should get from them.
            float smooth, level, limit;
            int s, l, t;
        };
        // Products are cut off, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 = 63.75
        // gives 63. The result is held within 0 to 256, so 2 gives 256, not 255, and -1 gives 0.
        // NaN counts as 0.
        const ReducerCase reducers[] = {{0, 0, 0, 0, 0, 0},           {0.5f, 0.25f, 0.75f, 127, 63, 191},
                                        {1, 1, 1, 255, 255, 255},     {2, -1, 1e30f, 256, 0, 256},
                                        {kNaN, kInf, -kInf, 0, 256, 0}};
        for (const ReducerCase& c : reducers) {
            Ky3PureFPixAlphaNoiseReducer reducer;
            reducer.smooth = c.smooth;
            reducer.level = c.level;
            reducer.limit = c.limit;
            Image expected(count);
            // The expected image comes from the kernel itself, so this compares how the filter
            // converts and passes its parameters, not the arithmetic of the kernel.
            Ky3DataCruncher::alphaNoiseReducer(source.data(), expected.data(), w, h, c.s, c.l, c.t);
            check(reducer, expected);
        }
    }
}

TEST(Ky3PureFPixAlphaFiltersTest, EdgeCases)
{
    // The opaque image makes each alpha change by the smooth border visible, since any pixel left
    // alone still has 255.
    const Image opaque(8 * 4, 0xFF336699u);
    const Image noisy = pixelref::randomImage(16 * 6, 31);
    auto alphaOf = [](uint32_t p) { return p >> 24; };
    struct Row {
        const char* name;
        int w, h;
        const char* dict;
        int kind;  // 0 crop, 1 alpha crop, 2 smooth border, 3 alpha lines, 4 noise reducer
        // Gets the source and the result and states a rule for the pixels directly, so these cases
        // do not depend on the model.
        std::function<bool(const Image& in, const Image& out)> holds;
    };
    const Row rows[] = {
        {"crop with the default rectangle copies", 16, 6, "{}", 0,
         [](const Image& in, const Image& out) { return in == out; }},
        {"alpha crop with the default rectangle copies", 16, 6, "{'LEVEL': 0}", 1,
         [](const Image& in, const Image& out) { return in == out; }},
        {"crop with left 0.5 clears columns 0 to 7 of each 16-pixel row", 16, 6, "{'LEFT': 0.5}", 0,
         [](const Image& in, const Image& out) {
             for (int i = 0; i < 96; ++i)
                 if (out[i] != (i % 16 < 8 ? 0u : in[i]))
                     return false;
             return true;
         }},
        {"crop whose right is left of its left: all transparent black", 16, 6,
         "{'PARAMETERS': {'Left': 0.75, 'Right': 0.25}}", 0,
         [](const Image&, const Image& out) { return out == Image(96, 0u); }},
        {"alpha crop at level 0.5 halves alpha outside (k = 128)", 16, 6, "{'TOP': 0.5, 'LEVEL': 0.5}", 1,
         [&](const Image& in, const Image& out) {
             // Top 0.5 of 6 rows is row 3, so the first 3 * 16 = 48 pixels lie outside. Their
             // alpha is scaled by 128 / 256: 200 becomes 200 * 128 >> 8 = 100. The colour bits
             // must stay as they were.
             for (int i = 0; i < 96; ++i) {
                 const uint32_t want = i < 48 ? ((in[i] >> 24) * 128) >> 8 : in[i] >> 24;
                 if (alphaOf(out[i]) != want || (out[i] & 0xFFFFFFu) != (in[i] & 0xFFFFFFu))
                     return false;
             }
             return true;
         }},
        {"smooth border on opaque 8 x 4 keeps alpha 255 at columns 1 to 5 of row 1 only", 8, 4, nullptr, 2,
         [&](const Image& in, const Image& out) {
             // Row 1 is the one row kept, and the kept columns are not symmetrical: one is cleared
             // on the left, two on the right.
             for (int i = 0; i < 32; ++i) {
                 const bool kept = i / 8 == 1 && i % 8 >= 1 && i % 8 <= 5;
                 if (alphaOf(out[i]) != (kept ? 255u : 0u) || (out[i] & 0xFFFFFFu) != (in[i] & 0xFFFFFFu))
                     return false;
             }
             return true;
         }},
        {"alpha lines size 1 level 0: every odd row transparent", 16, 6, "{'SIZE': 1, 'LEVEL': 0}", 3,
         [&](const Image& in, const Image& out) {
             for (int i = 0; i < 96; ++i)
                 if (alphaOf(out[i]) != ((i / 16) % 2 == 1 ? 0u : alphaOf(in[i])))
                     return false;
             return true;
         }},
        {"alpha lines size 0: the first h/2 + 1 rows kept, the rest scaled", 16, 6, "{'SIZE': 0, 'LEVEL': 0}", 3,
         [&](const Image& in, const Image& out) {
             // With 6 rows, h/2 + 1 is 4: rows 0 to 3 keep their alpha, and rows 4 and 5 are
             // scaled by level 0 and become transparent.
             for (int i = 0; i < 96; ++i)
                 if (alphaOf(out[i]) != (i / 16 >= 4 ? 0u : alphaOf(in[i])))
                     return false;
             return true;
         }},
        {"alpha lines size 5: bands of one row, as size 1", 16, 6, "{'SIZE': 5, 'LEVEL': 0}", 3,
         [&](const Image& in, const Image& out) {
             // A size above 1 cannot make the bands thinner than one row, so the rule is the same
             // as for size 1.
             for (int i = 0; i < 96; ++i)
                 if (alphaOf(out[i]) != ((i / 16) % 2 == 1 ? 0u : alphaOf(in[i])))
                     return false;
             return true;
         }},
        {"alpha lines size -40: one band, a copy", 16, 6, "{'SIZE': -40, 'LEVEL': 0}", 3,
         [](const Image& in, const Image& out) { return in == out; }},
        {"noise reducer with every parameter 0 copies", 16, 6, "{'PARAMETERS': {}}", 4,
         [](const Image& in, const Image& out) { return in == out; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The width picks the image: the rows that are 8 wide expect the opaque one, the others
        // the random one.
        const Image& full = row.w == 8 ? opaque : noisy;
        const Image source(full.begin(), full.begin() + row.w * row.h);
        std::unique_ptr<Ky3PureAbstractPixelFilter> filter;
        switch (row.kind) {
        case 0: filter = fromScript<Ky3PureFPixCrop>(row.dict); break;
        case 1: filter = fromScript<Ky3PureFPixAlphaBorder>(row.dict); break;
        // Takes no dictionary, which is why its row has a null dict that is never evaluated.
        case 2: filter = std::make_unique<Ky3PureFPixSmoothBorder>(); break;
        case 3: filter = fromScript<Ky3PureFPixAlphaLines>(row.dict); break;
        default: filter = fromScript<Ky3PureFPixAlphaNoiseReducer>(row.dict); break;
        }
        // Filled with a pattern first, so a pixel the filter fails to write does not pass for a
        // cleared one.
        Image out(source.size(), 0x5A5A5A5Au);
        // The third argument counts pixels, not bytes, and equals w * h.
        filter->apply(source.data(), out.data(), uint32_t(out.size()), row.w, row.h);
        EXPECT_TRUE(row.holds(source, out));
    }
}

}  // namespace
