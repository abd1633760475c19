/*
 * Each test writes the scanline packets of a small picture by hand, lets pic_file put the headers
 * around them and reads the result through read_canvas into a PexaCanvas. The canvas comes back as
 * a Picture whose pixels are compared with values worked out from the same bytes. Valid files go
 * through read_pic, which also checks the error code; the header test calls read_canvas itself,
 * since it needs a canvas that already holds an image.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageFixtures.h"
#include "PexaCanvas.h"

namespace {

// Expected for the headers refused below; a read that reports no error gives -1.
constexpr int kBadFormat = 4;

// Channel masks.
constexpr uint8_t R = 0x80, G = 0x40, B = 0x20, A = 0x10;
// Raw packets hold bare pixels and pure ones a count before each pixel. In mixed packets a count
// below 128 announces count + 1 literal pixels, one above 128 a run of count - 127, and 128 itself
// a run whose length is in the next two bytes.
constexpr uint8_t raw = 0, pure = 1, mixed = 2;

Picture read_pic(Bytes const& file, int expected_error = -1)
{
    // A wrong error code fails the test without ending it, so the pixels are still returned and
    // compared.
    PexaCanvas canvas;
    EXPECT_EQ(expected_error, read_canvas(canvas, file));
    return canvas_picture(canvas);
}

} // namespace

TEST(PIC, UncompressedChannelsInOnePacket)
{
    // 10 pixels a row, so canvas rows are padded.
    Bytes data;
    std::vector<uint32_t> expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            // The largest values are 180, 100, 11 and 209, so no cast cuts a channel and each of
            // the 30 pixels is distinct.
            uint8_t const v[4] = {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 50),
                                  static_cast<uint8_t>(x + y), static_cast<uint8_t>(200 + x)};
            data.insert(data.end(), v, v + 4);
            expected.push_back(rgba(v[0], v[1], v[2], v[3]));
        }
    Picture const p = read_pic(pic_file(10, 3, {{0, 8, raw, R | G | B | A}}, data));
    EXPECT_EQ(10, p.width);
    EXPECT_EQ(3, p.height);
    EXPECT_EQ(expected, p.pixels);
}

TEST(PIC, MixedRunsWithoutAnAlphaPacketGiveOpaquePixels)
{
    // Row 0: two literal pixels, then a run of 3; row 1: a run of 5.
    Bytes const data{1, 10, 11, 12, 20, 21, 22, 130, 30, 31, 32, 132, 40, 41, 42};
    // Count byte 1 stands for two literals, 130 for 130 - 127 = 3 repeats and 132 for 5. Alpha is
    // 255 because the mask names no alpha channel.
    Picture const p = read_pic(pic_file(5, 2, {{0, 8, mixed, R | G | B}}, data));
    std::vector<uint32_t> const expected{rgba(10, 11, 12, 255), rgba(20, 21, 22, 255), rgba(30, 31, 32, 255),
                                         rgba(30, 31, 32, 255), rgba(30, 31, 32, 255), rgba(40, 41, 42, 255),
                                         rgba(40, 41, 42, 255), rgba(40, 41, 42, 255), rgba(40, 41, 42, 255),
                                         rgba(40, 41, 42, 255)};
    EXPECT_EQ(expected, p.pixels);
}

TEST(PIC, ALongMixedRunCarriesA16BitCount)
{
    // 0x01 and 0x2C form 0x012C = 300, high byte first, which is exactly one row.
    Bytes const data{128, 0x01, 0x2C, 5, 6, 7, 128, 0x01, 0x2C, 8, 9, 10};
    Picture const p = read_pic(pic_file(300, 2, {{0, 8, mixed, R | G | B}}, data));
    for (long x = 0; x < 300; ++x) {
        ASSERT_EQ(rgba(5, 6, 7, 255), p.at(x, 0)) << x;
        ASSERT_EQ(rgba(8, 9, 10, 255), p.at(x, 1)) << x;
    }
}

TEST(PIC, APureRunLongerThanTheRowFillsOnlyTheRestOfIt)
{
    // Row 0: 2 pixels, then a run of 200 cut to 4; row 1: a run of 6.
    Bytes const data{2, 1, 2, 3, 200, 4, 5, 6, 6, 7, 8, 9};
    // The 196 pixels left over from the run of 200 are dropped. If they spilled into row 1, or the
    // reader lost its place, pixel (0, 1) would not be (7, 8, 9).
    Picture const p = read_pic(pic_file(6, 2, {{0, 8, pure, R | G | B}}, data));
    EXPECT_EQ(rgba(1, 2, 3, 255), p.at(1, 0));
    EXPECT_EQ(rgba(4, 5, 6, 255), p.at(2, 0));
    EXPECT_EQ(rgba(4, 5, 6, 255), p.at(5, 0));
    EXPECT_EQ(rgba(7, 8, 9, 255), p.at(0, 1));
    EXPECT_EQ(rgba(7, 8, 9, 255), p.at(5, 1));
}

TEST(PIC, ColourAndAlphaInTwoPacketsFillAllFourChannels)
{
    // Per row: the colour packet (pure runs), then the alpha packet (mixed).
    Bytes const data{3, 100, 110, 120, 2, 0, 0, 90};
    // The leading 1 says that another packet description follows, the 0 that it is the last. Alpha
    // count 2 announces three literals, 0, 0 and 90, so the zeros must replace the opaque default.
    Picture const p = read_pic(pic_file(3, 1, {{1, 8, pure, R | G | B}, {0, 8, mixed, A}}, data));
    EXPECT_EQ(rgba(100, 110, 120, 0), p.at(0, 0));
    EXPECT_EQ(rgba(100, 110, 120, 0), p.at(1, 0));
    EXPECT_EQ(rgba(100, 110, 120, 90), p.at(2, 0));
}

TEST(PIC, RowsDecodedBeforeAFailureStay)
{
    struct Case
    {
        char const* name;
        uint8_t type;
        // Each row needs 6 colour bytes. The raw data leaves 2 for the second row; the mixed cases
        // finish row 0, then ask for 3 pixels where 2 fit, which ends the decoding instead of
        // being cut like a pure run.
        Bytes data;
    } const cases[] = {
        {"data cut in the second row", raw, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a literal group past the end of the second row", mixed, {1, 1, 2, 3, 4, 5, 6, 2, 0, 0, 0}},
        {"a run past the end of the second row", mixed, {1, 1, 2, 3, 4, 5, 6, 130, 9, 9, 9}},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        // The default of -1 applies here too: broken pixel data is not reported as an error,
        // unlike an unusable header.
        Picture const p = read_pic(pic_file(2, 3, {{0, 8, k.type, R | G | B}}, k.data));
        EXPECT_EQ(rgba(1, 2, 3, 255), p.at(0, 0));
        EXPECT_EQ(rgba(4, 5, 6, 255), p.at(1, 0));
        // Later rows stay as created: black, opaque since no packet carries alpha.
        EXPECT_EQ(rgba(0, 0, 0, 255), p.at(1, 1));
        EXPECT_EQ(rgba(0, 0, 0, 255), p.at(0, 2));
    }
}

TEST(PIC, HeadersWithoutAnImageOrWithUnusableFieldsAreHandled)
{
    Bytes const pixel{1, 2, 3};
    struct Case
    {
        char const* name;
        Bytes file;
        // A wrong identifier or a fields value of 0 counts as a file without an image and gives
        // -1; the other headers are refused with kBadFormat.
        int error;
    } const cases[] = {
        {"identifier other than PICT", pic_file(1, 1, {{0, 8, raw, R | G | B}}, pixel, 3, "PICS"), -1},
        {"fields 0", pic_file(1, 1, {{0, 8, raw, R | G | B}}, pixel, 0), -1},
        {"16-bit channels", pic_file(1, 1, {{0, 16, raw, R | G | B}}, pixel), kBadFormat},
        {"negative width", pic_file(-4, 1, {{0, 8, raw, R | G | B}}, pixel), kBadFormat},
        {"a side over 16384", pic_file(20000, 1, {{0, 8, raw, R | G | B}}, pixel), kBadFormat},
        {"a chained packet missing", pic_file(1, 1, {{1, 8, raw, R | G | B}}, {}), kBadFormat},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        PexaCanvas canvas;
        // The canvas starts with a size of its own, so a width of 0 proves that the read emptied
        // it.
        canvas.create(2, 2);
        EXPECT_EQ(k.error, read_canvas(canvas, k.file));
        EXPECT_EQ(0, canvas.width);
    }
}
