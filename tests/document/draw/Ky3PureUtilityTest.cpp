// Anti-aliased scaling of canvases: interpolation along growing axes,
// unweighted averages along shrinking ones, each axis on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Ky3PureUtility.h"
#include "PexaCanvas.h"

namespace {

// A canvas of width x height holding words (row after row).
void fillCanvas(PexaCanvas& canvas, int width, int height, const std::vector<uint32_t>& words)
{
    // Filling needs the pixels pointer, which is valid between lock and unlock. Rows are addressed
    // by row_pixels, not width, because they may be padded: a canvas 3 wide has rows of 8.
    canvas.create(width, height, nullptr, 1);
    canvas.lock(2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = words[static_cast<std::size_t>(y * width + x)];
    canvas.unlock();
}

// Reads back row by row without the padding, so the result compares directly with a list of width
// x height words.
std::vector<uint32_t> wordsOf(PexaCanvas& canvas)
{
    std::vector<uint32_t> words;
    canvas.lock(1);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            words.push_back(canvas.pixels[y * canvas.row_pixels + x]);
    canvas.unlock();
    return words;
}

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Alpha is in the top byte, then red, green and blue; each argument must be within 0 to 255 or
    // it spills into its neighbour.
    return a << 24 | r << 16 | g << 8 | b;
}

// 4 x 4: red 40 per column, green 60 per row, blue 10 per column and 20 per row.
std::vector<uint32_t> gradient4x4()
{
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            words.push_back(argb(255, x * 40, y * 60, x * 10 + y * 20));
    return words;
}

// The 4 x 4 gradient at 8 x 2: columns sampled at 0, 0.5, ... 3.5 (held to
// the last column from 3 on), pairs of rows averaged.
std::vector<uint32_t> gradient8x2()
{
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t half = x < 6 ? x : 6;  // sample position in half columns
            // For x 5 and y 1 the sample lies at column 2.5 and averages rows 2 and 3: red 100,
            // green (120 + 180) / 2 = 150, blue 25 + 50 = 75.
            words.push_back(argb(255, half * 20, 120 * y + 30, half * 5 + 40 * y + 10));
        }
    return words;
}

TEST(Ky3PureUtilityScale, EveryCaseOfTheAlgorithm)
{
    const uint32_t opaqueRed = argb(255, 255, 0, 0);
    // Growing axes step by source size / destination size and hold the last pixel: 2 to 4 samples
    // 0, 0.5, 1 and 1.5, and the last two are equal. Shrinking axes average each channel on its
    // own and truncate: 10, 20, 30 and 41 hex add up to 161, and a quarter of that is 40, or 28
    // hex. Alpha does not weight the colours, so opaque red with transparent black gives red 127
    // at alpha 127.
    const struct {
        const char* name;
        int sw, sh;
        std::vector<uint32_t> source;
        int dw, dh;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"equal sizes copy exactly (rows padded to 8)", 3, 2,
         {0x01020304, 0xFFFEFDFC, 0x80808080, 0x00000000, 0x7F00FF01, 0x12345678}, 3, 2,
         {0x01020304, 0xFFFEFDFC, 0x80808080, 0x00000000, 0x7F00FF01, 0x12345678}},
        {"halving 2 x 2 averages four, truncated", 2, 2, {0x10203040, 0x20304050, 0x30405060, 0x41516171}, 1, 1,
         {0x28384858}},
        {"doubling 1 x 1 gives four equal pixels", 1, 1, {0x80FF4020}, 2, 2,
         {0x80FF4020, 0x80FF4020, 0x80FF4020, 0x80FF4020}},
        {"doubling 2 x 1 samples 0, 0.5, 1, 1.5", 2, 1, {0xFF102030, 0xFF305070}, 4, 1,
         {0xFF102030, 0xFF203850, 0xFF305070, 0xFF305070}},
        {"doubling 2 x 2 interpolates across, then between the rows", 2, 2,
         {0x00000000, 0x40404040, 0x80808080, 0xC0C0C0C0}, 4, 4,
         {0x00000000, 0x20202020, 0x40404040, 0x40404040, 0x40404040, 0x60606060, 0x80808080, 0x80808080,
          0x80808080, 0xA0A0A0A0, 0xC0C0C0C0, 0xC0C0C0C0, 0x80808080, 0xA0A0A0A0, 0xC0C0C0C0, 0xC0C0C0C0}},
        {"4 x 4 to 8 x 2 interpolates across, averages down", 4, 4, gradient4x4(), 8, 2, gradient8x2()},
        {"transparent black and opaque red average to half-transparent dark red", 2, 1, {opaqueRed, 0x00000000}, 1,
         1, {argb(127, 127, 0, 0)}},
        {"grows down, shrinks across", 2, 2, {0x10101010, 0x30303030, 0x50505050, 0x70707070}, 1, 4,
         {0x20202020, 0x40404040, 0x60606060, 0x60606060}},
        {"grows across, shrinks down", 2, 2, {0x10101010, 0x30303030, 0x50505050, 0x70707070}, 4, 1,
         {0x30303030, 0x40404040, 0x50505050, 0x50505050}},
        {"3 to 2 drops pixels 0, 1 into the first and 2 into the second", 3, 1,
         {0x00000000, 0x02020202, 0xFFFFFFFF}, 2, 1, {0x01010101, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PexaCanvas source, destination;
        fillCanvas(source, c.sw, c.sh, c.source);
        // The scale is not passed in; it follows from the size the destination already has.
        destination.create(c.dw, c.dh, nullptr, 1);
        Ky3PureUtility::antiAliasedScaleCopy(&source, &destination);
        EXPECT_EQ(wordsOf(destination), c.expected);
        // Both canvases are unlocked again.
        EXPECT_EQ(source.pixels, nullptr);
        EXPECT_EQ(destination.pixels, nullptr);
    }
}

TEST(Ky3PureUtilityScale, NothingIsDrawnFromOrIntoAnEmptyCanvas)
{
    // The empty canvas is never created, so it has no size and no pixels.
    PexaCanvas empty, destination;
    fillCanvas(destination, 2, 2, {1, 2, 3, 4});
    // An empty source must leave the destination as it was, not clear it.
    Ky3PureUtility::antiAliasedScaleCopy(&empty, &destination);
    EXPECT_EQ(wordsOf(destination), (std::vector<uint32_t>{1, 2, 3, 4}));
    // With an empty or null partner the filled canvas is the source or the destination in turn,
    // and its four words must survive all of these calls.
    Ky3PureUtility::antiAliasedScaleCopy(&destination, &empty);
    Ky3PureUtility::antiAliasedScaleCopy(nullptr, &destination);
    Ky3PureUtility::antiAliasedScaleCopy(&destination, nullptr);
    EXPECT_EQ(wordsOf(destination), (std::vector<uint32_t>{1, 2, 3, 4}));
    // The destination is not created or resized on the caller's behalf.
    EXPECT_EQ(empty.width, 0);
}

TEST(Ky3PureUtilityScale, LargeReductionsAverageEveryPixel)
{
    // 640 x 480 of one colour into 7 x 5: every destination pixel is an
    // average of equal pixels, whatever the uneven share of each.
    PexaCanvas source, destination;
    // 640 columns do not divide evenly by 7, so a destination column collects 91 or 92 of them,
    // while each row collects 96. Up to 92 x 96 = 8832 pixels share one result; their alpha values
    // of 192 add up to 1,695,744, far beyond 16 bits. Dividing by anything but the true pixel
    // count would shift the colour.
    fillCanvas(source, 640, 480, std::vector<uint32_t>(640 * 480, 0xC0804020));
    destination.create(7, 5, nullptr, 1);
    Ky3PureUtility::antiAliasedScaleCopy(&source, &destination);
    // 35 words are the 7 x 5 pixels, each exactly the source colour, since an average of equal
    // values loses nothing to truncation.
    EXPECT_EQ(wordsOf(destination), std::vector<uint32_t>(35, 0xC0804020));
}

} // namespace
