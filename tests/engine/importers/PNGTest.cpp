/*
 * PNG files are read into a PexaCanvas and compared with known pixels. Where libpng can write the
 * image, png_fixture supplies both the file and the picture it was made from, and
 * expect_read_as_written compares the two. Malformed or unusual files are put together from chunk,
 * header_data, deflated and png_file, which leave lengths, header fields and compressed data under
 * the test's control. Chunk CRCs made by libpng also serve to check PexaCRC directly.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "PexaCRC.h"
#include "PexaCanvas.h"

namespace {

// The code of a refused file; images that merely yield no pixels are expected to give -1 instead.
constexpr int kBadFormat = 4;

// Appends the value high byte first, as PNG stores its integers: 5000 = 0x1388 becomes 00 00 13
// 88.
void put_be32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk with its length and a CRC computed by zlib.
Bytes chunk(std::string const& type, Bytes const& data, uint32_t length_field = 0xFFFFFFFF)
{
    Bytes b;
    // The default 0xFFFFFFFF means the real data size. Another value changes only the length
    // field, while the data and its CRC stay whole, so a test can give a false length and nothing
    // else.
    put_be32(b, length_field == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : length_field);
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    b.insert(b.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length, which is why both are first joined
    // in body.
    put_be32(b, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return b;
}

// Builds the 13 bytes of an IHDR: two 4-byte sides, then depth, colour type, compression method 0,
// filter method 0 and interlace. Values are not checked, so undefined combinations can be written.
Bytes header_data(uint32_t width, uint32_t height, int depth, int color_type, int interlace = 0)
{
    Bytes d;
    put_be32(d, width);
    put_be32(d, height);
    d.insert(d.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(color_type), 0, 0,
                       static_cast<unsigned char>(interlace)});
    return d;
}

Bytes deflated(Bytes const& raw)
{
    // compressBound gives room for the worst case; compress then replaces size with the bytes
    // really written, and the resize drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// A PNG file of the given chunks.
Bytes png_file(std::vector<Bytes> const& chunks)
{
    Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (Bytes const& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

// The ASSERT leaves only this helper when the read fails, so the loops that call it go on with
// their next layout.
void expect_read_as_written(PngLayout const& layout)
{
    Fixture const f = png_fixture(layout);
    PexaCanvas canvas;
    ASSERT_EQ(-1, read_canvas(canvas, f.bytes));
    Picture const p = canvas_picture(canvas);
    EXPECT_EQ(f.picture.width, p.width);
    EXPECT_EQ(f.picture.height, p.height);
    EXPECT_EQ(f.picture.pixels, p.pixels);
}

// Adds 1 for each chunk whose type matches, which lets a test confirm how a fixture was laid out.
int count_chunks(Bytes const& file, char const* type)
{
    int n = 0;
    for (PngChunk const& c : png_chunks(file))
        n += c.type == type;
    return n;
}

} // namespace

TEST(PNG, EveryColourTypeAndDepthReadsAsLibpngWroteIt)
{
    // These are the 15 pairs of colour type and depth that PNG defines; with and without Adam7
    // that makes 30 images.
    struct Case
    {
        int color_type;
        std::vector<int> depths;
    } const cases[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (auto const& k : cases)
        for (int depth : k.depths)
            for (bool adam7 : {false, true}) {
                SCOPED_TRACE("colour type " + std::to_string(k.color_type) + ", depth " + std::to_string(depth) +
                             (adam7 ? ", Adam7" : ""));
                PngLayout layout;
                layout.color_type = k.color_type;
                layout.bit_depth = depth;
                layout.adam7 = adam7;
                expect_read_as_written(layout);
            }
}

TEST(PNG, EveryRowFilterIsReversed)
{
    struct Case
    {
        // Filters refer back by one whole pixel, at least one byte, so these types cover distances
        // of 4, 6, 1, 1 and 2 bytes.
        int color_type, depth;
    } const types[] = {{6, 8}, {2, 16}, {3, 8}, {0, 2}, {4, 8}};
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH})
        for (auto const& t : types)
            for (bool adam7 : {false, true}) {
                SCOPED_TRACE("filter flag " + std::to_string(filter) + ", colour type " +
                             std::to_string(t.color_type) + (adam7 ? ", Adam7" : ""));
                PngLayout layout;
                layout.color_type = t.color_type;
                layout.bit_depth = t.depth;
                // A width of 21 at 2 bits takes 42 bits, so those rows end in a partly filled
                // sixth byte.
                layout.width = 21;
                layout.height = 9;
                layout.filters = filter;
                layout.adam7 = adam7;
                expect_read_as_written(layout);
            }
}

TEST(PNG, ImageDataSpreadOverManySmallIDATChunksIsJoined)
{
    for (bool adam7 : {false, true}) {
        PngLayout layout;
        layout.width = 40;
        layout.height = 30;
        layout.idat_bytes = 64;
        layout.adam7 = adam7;
        Fixture const f = png_fixture(layout);
        // Without this check the test could pass on a file whose data was never really split.
        EXPECT_GT(count_chunks(f.bytes, "IDAT"), 10);
        expect_read_as_written(layout);
    }
}

TEST(PNG, TheCRCOfEveryChunkEqualsTheOneLibpngWrote)
{
    PngLayout layout;
    layout.color_type = 3;
    layout.idat_bytes = 100;
    Fixture const f = png_fixture(layout);
    std::vector<PngChunk> const chunks = png_chunks(f.bytes);
    // An indexed image has at least IHDR, PLTE, IDAT and IEND.
    ASSERT_GE(chunks.size(), 4u);
    for (PngChunk const& c : chunks) {
        Bytes body(c.type.begin(), c.type.end());
        body.insert(body.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(c.crc, PexaCRC::crc(body.data(), static_cast<int>(body.size()))) << c.type;
        // The same value as a running CRC over the type, then the data.
        uint32_t running = PexaCRC::update_crc(0xFFFFFFFFu, body.data(), 4);
        // update_crc works on the bare register: it starts at all ones, carries over from the type
        // to the data, and needs the final inversion that crc already includes.
        running = PexaCRC::update_crc(running, c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(c.crc, running ^ 0xFFFFFFFFu) << c.type;
    }
}

TEST(PNG, PackedIndicesComeMostSignificantBitsFirst)
{
    // A 4-bit indexed row whose byte is 0x12: index 1, then index 2.
    Bytes const palette{10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The 0 before 0x12 is the row's filter byte. The high nibble 1 picks (40, 50, 60) and the low
    // nibble 2 picks (70, 80, 90); the opposite nibble order would swap the two pixels.
    Bytes const file = png_file({chunk("IHDR", header_data(2, 1, 4, 3)), chunk("PLTE", palette),
                                 chunk("IDAT", deflated({0, 0x12})), chunk("IEND", {})});
    PexaCanvas canvas;
    ASSERT_EQ(-1, read_canvas(canvas, file));
    Picture const p = canvas_picture(canvas);
    EXPECT_EQ(rgba(40, 50, 60, 255), p.at(0, 0));
    EXPECT_EQ(rgba(70, 80, 90, 255), p.at(1, 0));
}

TEST(PNG, ImagesOfNoDefinedTypeOrWithoutDataLeaveTheCanvasEmpty)
{
    // The chunks are well formed, so the reader reports no error; it is the combination of type
    // and depth, or the absent IDAT, that leaves nothing to show.
    struct Case
    {
        char const* name;
        Bytes file;
    } const cases[] = {
        {"colour type 5", png_file({chunk("IHDR", header_data(2, 2, 8, 5)), chunk("IDAT", deflated(Bytes(10, 0))),
                                    chunk("IEND", {})})},
        {"depth 3", png_file({chunk("IHDR", header_data(2, 2, 3, 0)), chunk("IDAT", deflated(Bytes(6, 0))),
                              chunk("IEND", {})})},
        {"indexed at depth 16", png_file({chunk("IHDR", header_data(2, 2, 16, 3)),
                                          chunk("IDAT", deflated(Bytes(10, 0))), chunk("IEND", {})})},
        {"no IDAT", png_file({chunk("IHDR", header_data(2, 2, 8, 6)), chunk("IEND", {})})},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        PexaCanvas canvas;
        // Gives the canvas a size beforehand, so that a width of 0 can only come from the read.
        canvas.create(5, 5);
        EXPECT_EQ(-1, read_canvas(canvas, k.file));
        EXPECT_EQ(0, canvas.width);
    }
}

TEST(PNG, RowsTheImageDataDoesNotReachStayEmpty)
{
    // Four RGBA rows of 3 pixels, the compressed stream cut after the first two rows.
    Bytes raw;
    // A row is a filter byte plus 3 * 4 colour bytes, 13 in all. Red is 10 * y + x, so a misplaced
    // row or pixel shows: pixel (2, 1) has red 12.
    for (int y = 0; y < 4; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 3; ++x)
            raw.insert(raw.end(), {static_cast<unsigned char>(10 * y + x), 7, 8, 255});
    }
    z_stream z{};
    deflateInit(&z, 9);
    Bytes data(256);
    z.next_in = raw.data();
    // Hands zlib only the first 26 bytes, rows 0 and 1.
    z.avail_in = 2 * 13;
    z.next_out = data.data();
    z.avail_out = static_cast<uInt>(data.size());
    // The sync flush pushes out all pending output without closing the stream, so both rows can be
    // decoded before the data runs out.
    deflate(&z, Z_SYNC_FLUSH);
    data = Bytes(data.begin(), data.begin() + static_cast<long>(z.total_out));
    deflateEnd(&z);
    struct Case
    {
        char const* name;
        Bytes data;
        int rows;
    } const cases[] = {{"cut stream", data, 2}, {"not a zlib stream", Bytes(40, 0xA5), 0}};
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes const file =
            png_file({chunk("IHDR", header_data(3, 4, 8, 6)), chunk("IDAT", k.data), chunk("IEND", {})});
        PexaCanvas canvas;
        ASSERT_EQ(-1, read_canvas(canvas, file));
        Picture const p = canvas_picture(canvas);
        // A pixel beyond the decoded rows is 0 in alpha as well, not opaque black; with data that
        // is no zlib stream this holds for all 12 pixels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(y < k.rows ? rgba(10 * y + x, 7, 8, 255) : 0u, p.at(x, y)) << x << "," << y;
    }
}

TEST(PNG, APaletteChunkOfOddLengthSetsItsWholeEntries)
{
    Bytes const file = png_file({chunk("IHDR", header_data(2, 1, 8, 3)), chunk("PLTE", {1, 2, 3, 4, 5, 6, 7}),
                                 chunk("IDAT", deflated({0, 1, 2})), chunk("IEND", {})});
    PexaCanvas canvas;
    ASSERT_EQ(-1, read_canvas(canvas, file));
    // Seven bytes make two whole entries, so index 1 is (4, 5, 6). The spare byte 7 must not
    // become the red of entry 2, which stays black.
    EXPECT_EQ(rgba(4, 5, 6, 255), canvas_picture(canvas).at(0, 0));
    EXPECT_EQ(rgba(0, 0, 0, 255), canvas_picture(canvas).at(1, 0));
}

TEST(PNG, ChunksThatCannotBeReadAreRefused)
{
    Bytes const ihdr = chunk("IHDR", header_data(2, 2, 8, 6));
    // Matches the 2 x 2 RGBA header: two rows of a filter byte and 8 colour bytes, 18 in all.
    Bytes const idat = chunk("IDAT", deflated(Bytes(18, 0)));
    Bytes const iend = chunk("IEND", {});
    // Each case has one defect. In the pixel count case both sides are within 16384, yet 16384 *
    // 4097 = 67125248 exceeds 2^26 = 67108864, so only the check of the product can refuse it.
    struct Case
    {
        char const* name;
        Bytes file;
    } const cases[] = {
        {"short IHDR", png_file({chunk("IHDR", Bytes(12, 1)), idat, iend})},
        {"a length beyond the file", png_file({ihdr, chunk("tEXt", Bytes(8, 'a'), 5000), idat, iend})},
        {"a length over 2^31 - 1", png_file({ihdr, chunk("tEXt", Bytes(8, 'a'), 0x80000000u), idat, iend})},
        {"a side over 16384", png_file({chunk("IHDR", header_data(16385, 1, 8, 6)), idat, iend})},
        {"more than 2^26 pixels", png_file({chunk("IHDR", header_data(16384, 4097, 8, 0)), idat, iend})},
        {"a side over 2^31", png_file({chunk("IHDR", header_data(0x80000001u, 1, 8, 0)), idat, iend})},
        {"no IEND", png_file({ihdr, idat})},
    };
    for (auto const& k : cases) {
        SCOPED_TRACE(k.name);
        PexaCanvas canvas;
        EXPECT_EQ(kBadFormat, read_canvas(canvas, k.file));
        EXPECT_EQ(0, canvas.width);
    }
}
