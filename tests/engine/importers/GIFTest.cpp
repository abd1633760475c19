/*
 * Feeds GIF files to the canvas reader and compares the pixels that arrive with the ones expected.
 * Ordinary images come from gif_fixture, which carries its own expected picture. Cases a normal
 * encoder would not produce are built from a GifBuild, whose data is a code list packed by
 * lzw_data and which gif_file turns into bytes. Most tests then go through read_gif, while those
 * about refused sizes and the state left in stream and canvas handle the canvas themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageFixtures.h"
#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

constexpr int kBadFormat = 4;

uint32_t opaque(RGB c) { return rgba(c[0], c[1], c[2], 255); }

std::vector<RGB> distinct_colors(int n)
{
    std::vector<RGB> colors;
    for (int i = 0; i < n; ++i)
        colors.push_back(gif_color(i));
    return colors;
}

// Codes of m-bit roots only: a clear code, one code per index, the end code.
std::vector<int> root_codes(int m, std::vector<int> const& indices)
{
    // With m = 2 and indices 1, 2, 3 the list is 4, 1, 2, 3, 5. Strings are never referred to,
    // though the decoder still adds a table entry per root, so the code width grows as usual.
    std::vector<int> codes{1 << m};
    codes.insert(codes.end(), indices.begin(), indices.end());
    codes.push_back((1 << m) + 1);
    return codes;
}

// An expected_error of -1 means the read must succeed. The expectations do not stop the test, so a
// picture is returned even after a mismatch.
Picture read_gif(Bytes const& file, int expected_error = -1)
{
    PexaCanvas canvas;
    EXPECT_EQ(expected_error, read_canvas(canvas, file));
    EXPECT_EQ(0u, canvas.flags);
    return canvas_picture(canvas);
}

} // namespace

TEST(GIF, ImagesWrittenByGiflibReadPixelForPixel)
{
    struct Case
    {
        char const* name;
        GifLayout layout;
    } const cases[] = {
        {"10 wide, 16 colours", GifLayout{}},
        {"one pixel", GifLayout{1, 1, 2}},
        {"256 colours, codes up to 12 bits and clear codes", GifLayout{96, 64, 256}},
        {"interlaced", GifLayout{33, 17, 4, true}},
        {"interlaced, fewer rows than a pass", GifLayout{5, 3, 8, true}},
        {"transparent background, comment", GifLayout{12, 9, 8, false, 3, 3, true}},
        {"only the first of two images", GifLayout{10, 7, 16, false, -1, 0, false, true}},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture const f = gif_fixture(k.layout);
        Picture const p = read_gif(f.bytes);
        EXPECT_EQ(f.picture.width, p.width);
        EXPECT_EQ(f.picture.height, p.height);
        EXPECT_EQ(f.picture.pixels, p.pixels);
    }
}

TEST(GIF, InterlacedRowsArriveInThePassOrder)
{
    // Data row k is all index k; the passes put it on the canvas row at place k of the order.
    long const order[16] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    // Three copies of each k fill one row of the 3-pixel-wide image, so a row's colour tells which
    // data row it came from.
    std::vector<int> indices;
    for (int k = 0; k < 16; ++k)
        indices.insert(indices.end(), 3, k);
    GifBuild g;
    g.width = 3;
    g.height = 16;
    g.global = distinct_colors(16);
    g.interlace = true;
    g.data = lzw_data(4, root_codes(4, indices));
    Picture const p = read_gif(gif_file(g));
    for (int k = 0; k < 16; ++k)
        for (long x = 0; x < 3; ++x)
            EXPECT_EQ(opaque(gif_color(k)), p.at(x, order[k])) << "data row " << k;
}

TEST(GIF, ATransparentBackgroundShowsWhereNoPixelWasDrawn)
{
    GifBuild g;
    g.global = distinct_colors(4);
    g.background = 2;
    g.blocks = gif_graphic_control(true, 2);
    // Three of the eight pixels, the second of them the transparent index.
    g.data = lzw_data(2, root_codes(2, {1, 2, 3}));
    Picture const p = read_gif(gif_file(g));
    RGB const c2 = gif_color(2);
    // Every pixel starts as the background with alpha 0. Only pixels 0 and 2 are replaced: pixel 1
    // was drawn with the transparent index, and pixels 3 to 7 had no data.
    std::vector<uint32_t> expected(8, rgba(c2[0], c2[1], c2[2], 0));
    expected[0] = opaque(gif_color(1));
    expected[2] = opaque(gif_color(3));
    EXPECT_EQ(expected, p.pixels);

    // Without the transparency flag the same index is opaque.
    g.blocks = gif_graphic_control(false, 2);
    // Pixel (3, 1) is the last of the eight and has no data, so it shows the background colour
    // itself.
    EXPECT_EQ(opaque(c2), read_gif(gif_file(g)).at(3, 1));
}

TEST(GIF, ALocalTableReplacesOnlyTheGlobalEntriesItHolds)
{
    GifBuild g;
    g.global = distinct_colors(4);
    // Two local entries against four global ones: indices 0 and 1 must come from here, 2 and 3
    // from the global table.
    g.local = {RGB{1, 2, 3}, RGB{4, 5, 6}};
    g.data = lzw_data(2, root_codes(2, {0, 1, 2, 3, 0, 1, 2, 3}));
    Picture const p = read_gif(gif_file(g));
    EXPECT_EQ(rgba(1, 2, 3, 255), p.at(0, 0));
    EXPECT_EQ(rgba(4, 5, 6, 255), p.at(1, 0));
    EXPECT_EQ(opaque(gif_color(2)), p.at(2, 0));
    EXPECT_EQ(opaque(gif_color(3)), p.at(3, 0));
}

TEST(GIF, EntriesNoTableSetsAreOpaqueBlack)
{
    GifBuild g;
    g.data = lzw_data(2, root_codes(2, {0, 1, 2, 3, 3, 2, 1, 0}));
    Picture const p = read_gif(gif_file(g));
    EXPECT_EQ(std::vector<uint32_t>(8, rgba(0, 0, 0, 255)), p.pixels);
}

TEST(GIF, ExtensionsAreSkippedWithAllTheirSubBlocksWhateverBytesTheyHold)
{
    GifBuild g;
    g.global = distinct_colors(4);
    // An application extension and a plain-text extension whose data hold image separators,
    // a comment, then a graphic control block with a second sub-block.
    g.blocks = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, ',', 0, 0,
                0x21, 0x01, 12, ',', ',', 0, 0, 0, 0, 8, 0, 8, 0, ',', ',', 2, ',', ',', 0,
                0x21, 0xFE, 5, 'a', ',', 'b', ',', 'c', 0,
                0x21, 0xF9, 4, 1, 0, 0, 3, 2, ',', ',', 0};
    g.data = lzw_data(2, root_codes(2, {0, 1, 2, 3, 3, 2, 1, 0}));
    Picture const p = read_gif(gif_file(g));
    EXPECT_EQ(opaque(gif_color(0)), p.at(0, 0));
    EXPECT_EQ(opaque(gif_color(1)), p.at(1, 0));
    RGB const c3 = gif_color(3);
    // Index 3 is transparent because the first sub-block of the graphic control sets the flag and
    // names 3. The second sub-block must not disturb that.
    EXPECT_EQ(rgba(c3[0], c3[1], c3[2], 0), p.at(3, 0));
    // The last pixel shows that decoding began at the real image separator and ran to the end of
    // the data.
    EXPECT_EQ(opaque(gif_color(0)), p.at(3, 1));
}

TEST(GIF, CodesBeyondTheTableEndDecodingAndKeepWhatCameBefore)
{
    struct Case
    {
        char const* name;
        std::vector<int> codes;
        std::vector<int> indices; // decoded pixels; the rest shows background index 0
    } const cases[] = {
        // After four roots the next free code is 9: code 14 names nothing.
        {"a code above the next free code", {4, 1, 2, 3, 1, 14, 2, 5}, {1, 2, 3, 1}},
        {"a first code that is not a root", {4, 7, 1, 5}, {}},
        {"the next free code itself repeats the last string", {4, 1, 6, 2, 5}, {1, 1, 1, 2}},
        {"data that ends without an end code", {4, 3, 3}, {3, 3}},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        GifBuild g;
        g.global = distinct_colors(4);
        // The codes are packed in the width a decoder would use at that point. In the first case
        // the width has grown to 4 bits after root 3, so 14 can be written at all.
        g.data = lzw_data(2, k.codes);
        Picture const p = read_gif(gif_file(g));
        for (size_t i = 0; i < 8; ++i) {
            int const index = i < k.indices.size() ? k.indices[i] : 0;
            EXPECT_EQ(opaque(gif_color(index)), p.pixels[i]) << i;
        }
    }
}

TEST(GIF, AFullCodeTableTakesNoNewCodesAndKeeps12BitCodes)
{
    // 4100 roots define every code up to 4095; code 4095 is the string of roots 4090 and 4091.
    std::vector<int> indices;
    // The first root after the clear code defines nothing, and each later root j defines code j +
    // 4. Root 4091 therefore defines 4095, and the nine roots after it find the table full.
    for (int j = 1; j <= 4100; ++j)
        indices.push_back(j % 4);
    std::vector<int> codes = root_codes(2, indices);
    // The end code goes, so that more codes can follow the roots: the last table entry, three
    // roots, a clear code, a root after it and a new end code. The root 0 is read correctly only
    // if the width fell back to 3 bits.
    codes.pop_back();
    codes.insert(codes.end(), {4095, 1, 2, 3, 4, 0, 5});
    GifBuild g;
    g.width = 64;
    g.height = 65;
    g.global = distinct_colors(4);
    g.background = 1;
    g.data = lzw_data(2, codes);
    Picture const p = read_gif(gif_file(g));
    std::vector<int> expected = indices;
    expected.insert(expected.end(), {4090 % 4, 4091 % 4, 1, 2, 3, 0});
    // The 4100 roots and six further pixels make 4106 of the 4160 pixels; the remaining 54 show
    // background index 1.
    expected.resize(64 * 65, 1);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(opaque(gif_color(expected[i])), p.pixels[i]) << i;
}

TEST(GIF, UnusableSizesAreRefused)
{
    struct Case
    {
        char const* name;
        uint16_t width, height;
        int min_code_size;
        int error;
    } const cases[] = {
        {"minimum code size 12", 4, 2, 12, kBadFormat},
        {"minimum code size 0", 4, 2, 0, kBadFormat},
        {"minimum code size 11", 4, 2, 11, -1},
        {"a side over 16384", 20000, 2, 2, kBadFormat},
        {"more than 2^26 pixels", 16384, 4097, 2, kBadFormat},
        {"no width", 0, 5, 2, -1},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        GifBuild g;
        g.width = k.width;
        g.height = k.height;
        g.global = distinct_colors(4);
        // The clear and end codes follow the size under test, so with 11 they are 2048 and 2049
        // and the single root 1 still draws the first pixel.
        int const clear = 1 << k.min_code_size;
        g.data = lzw_data(k.min_code_size, {clear, 1, clear + 1});
        PexaCanvas canvas;
        EXPECT_EQ(k.error, read_canvas(canvas, gif_file(g)));
        // An image without width reads without an error but leaves an empty canvas, which has no
        // pixel to look at.
        if (k.error >= 0 || k.width == 0)
            EXPECT_EQ(0, canvas.width);
        else
            EXPECT_EQ(opaque(gif_color(1)), canvas_picture(canvas).at(0, 0));
    }
}

TEST(GIF, TheStreamGetsItsByteOrderBackAndTheCanvasItsLock)
{
    Fixture const f = gif_fixture(GifLayout{});
    // The second size drops the last 20 bytes, trailer included, so the read runs out of image and
    // into the two tail bytes.
    for (size_t size : {f.bytes.size(), f.bytes.size() - 20}) {
        PexaMemStream s;
        s.write(f.bytes.data(), size);
        unsigned char const tail[2] = {0x12, 0x34};
        s.write(tail, 2);
        s.setposition(0, 0);
        PexaCanvas canvas;
        try {
            canvas.read_class(s);
        } catch (PexaError const&) {
            EXPECT_LT(size, f.bytes.size());
        }
        // These checks stand after the try block so that they hold whether the read returned or
        // threw.
        EXPECT_TRUE(s.swap_bytes);
        EXPECT_EQ(0, canvas.lock_count);
        if (size == f.bytes.size()) {
            // The reader stopped after the image data: the trailer, then the two bytes.
            unsigned char trailer = 0;
            s >> trailer;
            unsigned short word = 0;
            // The word reads as 0x1234 only if the stream is big-endian again, since the bytes
            // were stored as 0x12, 0x34.
            s >> word;
            EXPECT_EQ(';', trailer);
            EXPECT_EQ(0x1234, word);
        }
    }
}
