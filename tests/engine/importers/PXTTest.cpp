/*
 * A PxtLayout describes an image, pxt_file turns it into bytes, and read_pxt reads those through
 * read_canvas and returns the pixels. Rows are given unpacked, as bytes or through be16_row and
 * be32_row. Indexed images share a ramp palette, and ramp computes the colour expected for an
 * index, so a wrong index or a lost place in the file shows up as a wrong colour. Several tests
 * change one layout and read it again, so fields not set anew carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "PexaCanvas.h"

namespace {

// Expected only for the unusable headers of the last test; the other reads must give -1.
constexpr int kBadFormat = 4;

Picture read_pxt(PxtLayout const& layout, int expected_error = -1)
{
    // Starts from a fresh canvas on each call, so two reads of one changed layout cannot affect
    // each other.
    PexaCanvas canvas;
    EXPECT_EQ(expected_error, read_canvas(canvas, pxt_file(layout)));
    return canvas_picture(canvas);
}

// Splits each value high byte first: 0x7C01 becomes 7C 01.
Bytes be16_row(std::vector<uint16_t> const& values)
{
    Bytes row;
    for (uint16_t v : values)
        row.insert(row.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    return row;
}

// Four bytes a pixel, top byte first, so 0x00123456 has its unused byte in front of red, green and
// blue.
Bytes be32_row(std::vector<uint32_t> const& values)
{
    Bytes row;
    for (uint32_t v : values)
        row.insert(row.end(), {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    return row;
}

// A palette whose entry i shows as (i, 255 - i, i / 2) in the colour table.
std::vector<std::array<uint16_t, 3>> ramp_palette(int n)
{
    // The shown colour is in the low byte of each component. The high bytes 0x12, 0x34 and 0x56
    // are the same in each entry, so a reader that used them would show one colour everywhere.
    // Past 255 the ramp repeats: entry 256 equals entry 0.
    std::vector<std::array<uint16_t, 3>> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<uint16_t>(0x1200 | (i & 255)), static_cast<uint16_t>(0x3400 | (255 - (i & 255))),
                     static_cast<uint16_t>(0x5600 | ((i & 255) / 2))});
    return p;
}

// Must stay in step with ramp_palette; index 200 gives (200, 55, 100).
uint32_t ramp(int i, uint32_t alpha = 255) { return rgba(i, 255 - i, i / 2, alpha); }

// An 8-bit image with a ramp palette of the given number of entries.
PxtLayout indexed_spec(short width, short height, int entries)
{
    // Rows are left to the caller, as are the transparency fields.
    PxtLayout layout;
    layout.width = width;
    layout.height = height;
    layout.depth = 8;
    layout.has_palette = true;
    layout.palette = ramp_palette(entries);
    return layout;
}

} // namespace

TEST(EngineImage, OneBitPixelsWithATwoEntryPaletteAreWhiteAndBlack)
{
    PxtLayout layout;
    layout.width = 10;
    layout.height = 2;
    layout.depth = 1;
    layout.has_palette = true;
    // Red and green here, yet white and black are expected: at one bit the palette colours are not
    // used, and a set bit means black.
    layout.palette = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}};
    // Ten pixels take two bytes, of which the second gives only its top two bits: 01 in row 0
    // makes pixel 8 white and pixel 9 black.
    layout.rows = {{0b10100000, 0b01000000}, {0xFF, 0xC0}};
    Picture const p = read_pxt(layout);
    uint32_t const white = rgba(255, 255, 255, 255), black = rgba(0, 0, 0, 255);
    std::vector<uint32_t> const row0{black, white, black, white, white, white, white, white, white, black};
    EXPECT_EQ(row0, std::vector<uint32_t>(p.pixels.begin(), p.pixels.begin() + 10));
    EXPECT_EQ(std::vector<uint32_t>(10, black), std::vector<uint32_t>(p.pixels.begin() + 10, p.pixels.end()));
}

TEST(EngineImage, FourBitPixelsTakeTheLowNibbleFirst)
{
    PxtLayout layout;
    layout.signature = "PxMC";
    layout.width = 12;
    layout.height = 1;
    layout.depth = 4;
    layout.has_palette = true;
    layout.palette = ramp_palette(16);
    // 0x21 holds pixel 0 in its low nibble, so the row reads 1, 2, 3 up to 12; taking the high
    // nibble first would start 2, 1.
    layout.rows = {{0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB}};
    Picture const p = read_pxt(layout);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(ramp(x + 1), p.at(x, 0)) << x;
}

TEST(EngineImage, SixteenAndThirtyTwoBitPixelsReadAlikeInEveryPackMode)
{
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE("pack mode " + std::to_string(mode));
        PxtLayout layout;
        layout.width = 4;
        layout.height = 2;
        layout.depth = 16;
        layout.pack_mode = mode;
        // Five bits become eight by a shift of 3: 31 gives 248, and 0x4210, with 16 in each
        // channel, gives 128. One row has four different pixels and the other a single repeated
        // one.
        layout.rows = {be16_row({0x7FFF, 0x001F, 0x03E0, 0x7C00}), be16_row({0x4210, 0x4210, 0x4210, 0x4210})};
        Picture const p = read_pxt(layout);
        std::vector<uint32_t> const expected{rgba(248, 248, 248, 255), rgba(0, 0, 248, 255), rgba(0, 248, 0, 255),
                                             rgba(248, 0, 0, 255),     rgba(128, 128, 128, 255),
                                             rgba(128, 128, 128, 255), rgba(128, 128, 128, 255),
                                             rgba(128, 128, 128, 255)};
        EXPECT_EQ(expected, p.pixels);

        // Reuses the layout with its pack mode. The top byte is no alpha: 0xFF654321 and
        // 0x00123456 both come out opaque.
        layout.depth = 32;
        layout.rows = {be32_row({0x00123456, 0xFF654321, 0x00ABCDEF, 0x00ABCDEF})};
        layout.height = 1;
        Picture const q = read_pxt(layout);
        std::vector<uint32_t> const expected32{rgba(0x12, 0x34, 0x56, 255), rgba(0x65, 0x43, 0x21, 255),
                                               rgba(0xAB, 0xCD, 0xEF, 255), rgba(0xAB, 0xCD, 0xEF, 255)};
        EXPECT_EQ(expected32, q.pixels);
    }
}

TEST(EngineImage, TheTransparentColourMatchesWholePixelValues)
{
    // The colour is first turned into a pixel value of the image's depth. At 16 bits (0xFFFF, 0,
    // 0) becomes 0x7C00, so 0x7C01 stays opaque; at 8 bits (0x12C8, 0x3437, 0x5664) is palette
    // entry 200, an index that would be negative in a signed byte.
    struct Case
    {
        char const* name;
        short depth;
        Bytes row;
        uint16_t color[3];
        std::vector<uint32_t> expected;
    } const cases[] = {
        {"32-bit: a set top byte keeps the pixel opaque",
         32,
         be32_row({0x00FF0000, 0x01FF0000, 0x0000FF00}),
         {0xFFFF, 0, 0},
         {rgba(255, 0, 0, 0), rgba(255, 0, 0, 255), rgba(0, 255, 0, 255)}},
        {"16-bit: the colour in 5-5-5",
         16,
         be16_row({0x7C00, 0x7C01, 0x7C00}),
         {0xFFFF, 0, 0},
         {rgba(248, 0, 0, 0), rgba(248, 0, 8, 255), rgba(248, 0, 0, 0)}},
        {"8-bit: the first palette entry of that colour, above 127",
         8,
         {200, 7, 200},
         {0x12C8, 0x3437, 0x5664},
         {ramp(200, 0), ramp(7), ramp(200, 0)}},
        {"8-bit: a colour no entry holds", 8, {200, 7, 200}, {1, 2, 3}, {ramp(200), ramp(7), ramp(200)}},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts as an indexed layout for all cases; the deeper ones then drop the palette and
        // replace the depth.
        PxtLayout layout = indexed_spec(3, 1, 256);
        layout.depth = k.depth;
        layout.has_palette = k.depth == 8;
        // Kind 0 selects by colour, whereas kind 1 in the next test selects by pixel value.
        layout.transparent_kind = 0;
        layout.has_transparency = true;
        std::copy(k.color, k.color + 3, layout.transparent_color);
        layout.rows = {k.row};
        EXPECT_EQ(k.expected, read_pxt(layout).pixels);
    }
}

TEST(EngineImage, ATransparentValueFollowsOnlyWhenTransparencyIsOn)
{
    PxtLayout layout = indexed_spec(3, 1, 256);
    layout.transparent_kind = 1;
    layout.has_transparency = true;
    layout.transparent_value = 130;
    layout.rows = {{130, 129, 130}};
    EXPECT_EQ((std::vector<uint32_t>{ramp(130, 0), ramp(129), ramp(130, 0)}), read_pxt(layout).pixels);
    // The value 130 stays in the layout, so the flag alone must decide that these pixels are
    // opaque again.
    layout.has_transparency = false;
    EXPECT_EQ((std::vector<uint32_t>{ramp(130), ramp(129), ramp(130)}), read_pxt(layout).pixels);
}

TEST(EngineImage, PaletteBlocksOfEitherTagAndAnyLengthKeepTheFileInStep)
{
    struct Case
    {
        char const* name;
        char const* tag;
        // Index 19 is the last of 20 entries. With 300, the 44 entries beyond the 256 an 8-bit
        // pixel can reach must still be passed over, or the rows would be read from the wrong
        // place.
        int entries;
    } const cases[] = {{"PxPa", "PxPa", 20}, {"PPa2 with its extra table", "PPa2", 20}, {"300 entries", "PxPa", 300}};
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        PxtLayout layout = indexed_spec(3, 2, k.entries);
        layout.palette_tag = k.tag;
        layout.rows = {{0, 5, 19}, {19, 5, 0}};
        EXPECT_EQ((std::vector<uint32_t>{ramp(0), ramp(5), ramp(19), ramp(19), ramp(5), ramp(0)}),
                  read_pxt(layout).pixels);
    }
}

TEST(EngineImage, ARowThatUnpacksShortKeepsZerosAfterIt)
{
    PxtLayout layout = indexed_spec(6, 1, 8);
    // Declares 6 bytes a row while only 3 are supplied. The rest are index 0, which shows as
    // ramp(0) = (0, 255, 0), not as black.
    layout.row_bytes = 6;
    layout.rows = {{3, 4, 5}};
    EXPECT_EQ((std::vector<uint32_t>{ramp(3), ramp(4), ramp(5), ramp(0), ramp(0), ramp(0)}), read_pxt(layout).pixels);
}

TEST(EngineImage, UnusableHeadersAreRefused)
{
    // Ten 16-bit pixels need 20 bytes, one more than the 19 declared. The 20000 pixel row does
    // have its right length, 20000 / 8 = 2500, so only the limit on the side can refuse it.
    struct Case
    {
        char const* name;
        short width, height, depth, row_bytes;
        uint8_t pack_mode;
    } const cases[] = {
        {"rows shorter than their pixels", 10, 1, 16, 19, 0},
        {"an unknown pack mode", 2, 1, 8, 2, 3},
        {"negative height", 2, -1, 8, 2, 0},
        {"negative row bytes", 2, 1, 8, -2, 0},
        {"a side over 16384", 20000, 1, 1, 2500, 0},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        PxtLayout layout;
        layout.width = k.width;
        layout.height = k.height;
        layout.depth = k.depth;
        layout.row_bytes = k.row_bytes;
        layout.pack_mode = k.pack_mode;
        // The minimum of 4 keeps the negative row length from turning into a huge size_t when the
        // buffer is made.
        layout.rows = {Bytes(static_cast<size_t>(std::max<short>(k.row_bytes, 4)), 0)};
        PexaCanvas canvas;
        EXPECT_EQ(kBadFormat, read_canvas(canvas, pxt_file(layout)));
        EXPECT_EQ(0, canvas.width);
    }
}
