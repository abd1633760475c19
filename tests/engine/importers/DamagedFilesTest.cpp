// Every fixture cut at every byte offset, and with every byte inverted, must give an error or an
// image, never a crash or a read outside the data (the sanitizer build checks that), and must
// leave the canvas unlocked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "PexaCanvas.h"

namespace {

// Builds small valid image files in memory, damages copies of them and checks how the canvas
// reader copes. The first two tests take each named file from fixtures() and pass its damaged
// copies through read_damaged(), where a return of -1 counts as success and 4 as the accepted
// failure. The last test instead compares pixels after a failed read.
struct Named
{
    std::string name;
    Bytes bytes;
};

// Writes each value high byte first, whatever the byte order of the host: 0x7FFF becomes 7F FF,
// and 1 becomes 00 01.
Bytes be16_row(std::vector<uint16_t> const& values)
{
    Bytes row;
    for (uint16_t v : values)
        row.insert(row.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    return row;
}

std::vector<Named> fixtures()
{
    std::vector<Named> all;
    // The layout comes in by value, so the size set here overrides only a copy. At 9 by 6 none of
    // the seven Adam7 passes is empty, and a 4-bit row takes 36 bits, so its fifth byte is half
    // used.
    auto png = [&](std::string name, PngLayout layout) {
        layout.width = 9;
        layout.height = 6;
        all.push_back({"PNG " + name, png_fixture(layout).bytes});
    };
    png("RGBA", PngLayout{});
    png("4-bit indexed, Adam7", PngLayout{3, 4, 0, 0, true});
    png("16-bit grey, many IDATs", PngLayout{0, 16, 0, 0, false, 0, 16});
    all.push_back({"GIF", gif_fixture(GifLayout{9, 6, 16}).bytes});
    all.push_back({"GIF interlaced, transparent, comment", gif_fixture(GifLayout{9, 6, 4, true, 1, 1, true}).bytes});

    Bytes pic_data;
    for (int y = 0; y < 4; ++y)
        pic_data.insert(pic_data.end(), {1, 10, 20, 30, 40, 50, 60, 130, 1, 2, 3, 3, static_cast<uint8_t>(y)});
    all.push_back({"PIC", pic_file(5, 4, {{1, 8, 2, 0xE0}, {0, 8, 1, 0x10}}, pic_data)});

    PxtLayout indexed;
    indexed.width = 7;
    indexed.height = 3;
    indexed.depth = 8;
    indexed.has_palette = true;
    indexed.palette_tag = "PPa2";
    indexed.palette = {{0, 0, 0}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}};
    indexed.transparent_kind = 0;
    indexed.has_transparency = true;
    indexed.transparent_color[1] = 0xFFFF;
    indexed.rows = {{0, 1, 2, 1, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2}, {1, 0, 1, 0, 1, 0, 1}};
    all.push_back({"engine format, indexed", pxt_file(indexed)});
    PxtLayout direct;
    direct.width = 5;
    direct.height = 2;
    direct.depth = 16;
    direct.pack_mode = 1;
    direct.rows = {be16_row({1, 2, 3, 3, 3}), be16_row({0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF})};
    all.push_back({"engine format, 16-bit", pxt_file(direct)});
    return all;
}

void read_damaged(std::string const& what, Bytes const& bytes)
{
    PexaCanvas canvas;
    int const error = read_canvas(canvas, bytes);
    EXPECT_TRUE(error == -1 || error == 4) << what << ": error " << error;
    EXPECT_EQ(0, canvas.lock_count) << what;
    // Reading the pixels back makes a successful result prove that its rows can be reached, not
    // just that the return value was right.
    if (error == -1 && canvas.width > 0)
        canvas_picture(canvas);
}

} // namespace

TEST(DamagedImages, EveryCutGivesAnErrorOrAnImage)
{
    for (Named const& f : fixtures()) {
        SCOPED_TRACE(f.name);
        for (size_t size = 0; size < f.bytes.size(); ++size)
            read_damaged("cut at " + std::to_string(size),
                         Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(size)));
        // The loop stops one byte short of the full file. This control read shows that the fixture
        // is valid; otherwise every cut could pass simply by returning 4.
        PexaCanvas whole;
        EXPECT_EQ(-1, read_canvas(whole, f.bytes));
        EXPECT_GT(whole.width, 0);
    }
}

TEST(DamagedImages, EveryInvertedByteGivesAnErrorOrAnImage)
{
    for (Named const& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // The first four bytes, part of the signature in PNG and GIF, stay intact. Each pass
        // starts from a fresh copy, so exactly one byte differs.
        for (size_t at = 4; at < f.bytes.size(); ++at) {
            Bytes damaged = f.bytes;
            damaged[at] ^= 0xFF;
            read_damaged("byte " + std::to_string(at) + " inverted", damaged);
        }
    }
}

TEST(DamagedImages, ACutGIFKeepsTheRowsDecodedBeforeTheCut)
{
    Fixture const f = gif_fixture(GifLayout{40, 30, 4});
    PexaCanvas canvas;
    // The read reports failure, yet the canvas must keep its size and its first row.
    EXPECT_EQ(4, read_canvas(canvas, Bytes(f.bytes.begin(), f.bytes.end() - 40)));
    Picture const p = canvas_picture(canvas);
    // Stops the test here on a wrong width, before the loop indexes 40 columns.
    ASSERT_EQ(40, p.width);
    for (long x = 0; x < 40; ++x)
        EXPECT_EQ(f.picture.at(x, 0), p.at(x, 0));
}
