// "Ky3Canvas" as scripts use it: sizes with the three branches of setSize,
// bottom-left coordinates, both colour conventions (pixel access and
// drawing), copies with flipping, text drawn with a Ky3Font, filtering
// keywords, PNG export through a temporary file and the attributes.
#include "Ky3PyCanvasClass.h"
#include "ScriptTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

// The script scene lives as long as the test, so names such as c and R set by one run call are
// still there in the next, and the C++ helpers look the same names up. Settings and pixels carry
// over between calls too.
class Ky3PyCanvasClassTest : public ScriptTest {
protected:
    // Ky3Rect.set takes a width and a height, so R turns corners into them: R(2, 1, 5, 4) calls
    // set(2, 1, 3, 3). A NaN or infinite corner therefore reaches the rectangle as a NaN or
    // infinite position or size.
    void SetUp() override
    {
        // R(left, top, right, bottom): a Ky3Rect of those corners.
        run("import orbisel\nc = orbisel.Ky3Canvas()\n"
            "def R(l, t, r, b):\n    x = orbisel.Ky3Rect()\n    x.set(l, t, r - l, b - t)\n    return x\n");
    }
    // Unwraps the script object to its native canvas, which lets a test check stored state without
    // going through the script getters it is testing.
    PexaCanvas* canvas(const char* name = "c") { return Ky3PyCanvasClass::thisClass->native(scene.get(name)); }
    // The pixel word at script (x, y) of the canvas named c.
    uint32_t word(int x, int y)
    {
        // The pixels are read only between lock and unlock. Nothing here checks the range, so x
        // and y must lie inside the canvas.
        PexaCanvas* made = canvas();
        made->lock(1);
        // Memory rows run from the top down while script y runs from the bottom up: with a height
        // of 3, y = 0 reads row 3 - 1 - 0 = 2. The step between rows is row_pixels, which need not
        // equal the width.
        const uint32_t value = made->pixels[(made->height - 1 - y) * made->row_pixels + x];
        made->unlock();
        return value;
    }
    std::vector<double> numbers(const char* name) { return scene.numbers(name); }
};

TEST_F(Ky3PyCanvasClassTest, ANewCanvasIsEmptyArgbAndLinearAndSetSizeMakesOrPurgesIt)
{
    // The first setSize has no picture to keep and just makes the canvas. In the last one a single
    // zero side is enough to empty it, although the height given is 10. The unknown attribute
    // depth reads as None instead of raising.
    run("w0 = c.getWidth()\nh0 = c.height\nfmag = c.getRenderFilteringMag()\n"
        "c.setSize(64, 32, 0)\nw1 = c.width\nh1 = c.getHeight()\nother = c.depth\nc.width = 5\nw2 = c.width\n"
        "c.setSize(0, 10, 0)\nw3 = c.getWidth()\n");
    EXPECT_EQ(scene.number("w0"), 0.0);
    EXPECT_EQ(scene.number("h0"), 0.0);
    EXPECT_EQ(scene.text("fmag"), "LINEAR");
    EXPECT_EQ(scene.number("w1"), 64.0);
    EXPECT_EQ(scene.number("h1"), 32.0);
    EXPECT_TRUE(scene.isNone("other"));
    EXPECT_EQ(scene.number("w2"), 64.0) << "assigning an attribute stores nothing";
    EXPECT_EQ(scene.number("w3"), 0.0);
    // Checked after the purge, so the flags have to hold on a canvas that has lost its pixels.
    EXPECT_EQ(canvas()->flags, 7u);
}

TEST_F(Ky3PyCanvasClassTest, ResizingKeepsThePictureScaledWithOrWithoutAntialiasing)
{
    // Both values of the third setSize argument must lead to the same word, because a picture of
    // one colour stays that colour however it is scaled.
    for (int scale : {0, 1}) {
        // Going through size 0 first drops the picture of the previous round; otherwise the 4 x 4
        // step would itself rescale the old 8 x 2 picture.
        run("c.setSize(0, 0, 0)\nc.setSize(4, 4, 0)\n"
            "c.paintRect(R(0, 0, 4, 4), [1, 0, 0, 1], 'ONE', 'ZERO')\n"
            "c.setSize(8, 2, " + std::to_string(scale) + ")\n");
        ASSERT_EQ(canvas()->width, 8);
        ASSERT_EQ(canvas()->height, 2);
        // x = 7 lies beyond the old width of 4, so the colour can only be there if the picture was
        // stretched and not merely kept in its corner.
        EXPECT_EQ(word(7, 1), 0xFF0000FFu) << scale;
    }
}

TEST_F(Ky3PyCanvasClassTest, PixelAccessUsesTheArgbWordFromTheBottomLeft)
{
    // writePixel takes red, green, blue and an optional alpha that defaults to 1, whereas
    // paintRect takes alpha first. Fractional coordinates are cut, so (3.9, 2.2) is pixel (3, 2).
    run("c.setSize(4, 3, 0)\nc.paintRect(R(0, 0, 4, 3), [0, 0, 0, 0], 'ONE', 'ZERO')\n"
        "c.writePixel(0, 0, [1, 0, 0])\nc.writePixel(3.9, 2.2, (0, 0.5, 1, 0.25))\n"
        "c.writePixel(2, 1, [2.0, -1.0, 0.5, 0.5])\n"
        "c.writePixel(4, 0, [1, 1, 1, 1])\nc.writePixel(-1, 0, [1, 1, 1, 1])\n"
        "p = c.readPixel(0, 0)\nq = c.readPixel(3, 2)\noutside = c.readPixel(10, -4)\n");
    EXPECT_EQ(numbers("p"), (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(word(0, 0), 0xFFFF0000u);
    // Components are scaled by 255 and cut: alpha 0.25 * 255 = 63.75 becomes 3F, green 0.5 * 255 =
    // 127.5 becomes 7F, and blue 1 becomes FF.
    EXPECT_EQ(word(3, 2), 0x3F007FFFu);
    // Red 2.0 is held at 1 and green -1.0 at 0 before scaling, which leads to FF and 00; blue and
    // alpha at 0.5 are both 7F.
    EXPECT_EQ(word(2, 1), 0x7FFF007Fu) << "components are kept within 0 to 1";
    EXPECT_EQ(numbers("outside"), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    // x = 4 is the first column past the edge. Had the write been moved to the nearest pixel
    // instead of dropped, it would show up here at (3, 0).
    EXPECT_EQ(word(3, 0), 0u) << "writes outside the canvas change nothing";
}

// Coordinates that are NaN or infinite lie outside the canvas, as do those
// past its edges: no row writes or draws anything, and readPixel reads 0.
TEST_F(Ky3PyCanvasClassTest, CoordinatesThatAreNotFiniteOrOutsideChangeNothing)
{
    // Neither fill is white, while the pen colour, the source canvas s and the font all are, so a
    // stray write from one of the rows below would alter the picture.
    run("c.setSize(8, 6, 0)\nc.paintRect(R(0, 0, 8, 6), [1, 0.2, 0.4, 0.6], 'ONE', 'ZERO')\n"
        "c.paintRect(R(2, 1, 5, 4), [1, 0.8, 0.1, 0], 'ONE', 'ZERO')\n"
        "s = orbisel.Ky3Canvas()\ns.setSize(4, 4, 0)\ns.paintRect(R(0, 0, 4, 4), [1, 1, 1, 1], 'ONE', 'ZERO')\n"
        "f = orbisel.Ky3Font()\nf.setSize(12)\nf.setColor(1, 1, 1, 1)\n"
        "nan, inf = float('nan'), float('inf')\nwhite = [1, 1, 1, 1]\n");
    // Copies the whole buffer, row_pixels * height words, so that a write into the space between
    // the width and the row step is noticed as well. The copy stays valid after unlock.
    const auto picture = [this] {
        PexaCanvas* made = canvas();
        made->lock(1);
        std::vector<uint32_t> words(made->pixels, made->pixels + std::size_t(made->row_pixels) * made->height);
        made->unlock();
        return words;
    };
    const std::vector<uint32_t> before = picture();
    // Each row is one complete call. The y of -0.5 - 1 is -1.5, which is outside whether it is cut
    // to -1 or rounded down to -2; -0.5 alone would be cut to 0 and hit the canvas.
    const char* const rows[] = {
        "c.writePixel(nan, 0, white)",
        "c.writePixel(0, nan, white)",
        "c.writePixel(nan, nan, white)",
        "c.writePixel(inf, 0, white)",
        "c.writePixel(0, -inf, white)",
        "c.writePixel(-inf, inf, white)",
        "c.writePixel(8, 0, white)",
        "c.writePixel(0, 6, white)",
        "c.writePixel(-1, 3, white)",
        "c.writePixel(3, -0.5 - 1, white)",
        "c.writePixel(1e300, -1e300, white)",
        "c.paintRect(R(nan, 0, 4, 4), white, 'ONE', 'ZERO')",
        "c.paintRect(R(0, 0, inf, 6), white, 'ONE', 'ZERO')",
        "c.paintRect(R(-inf, 0, 8, 6), white, 'ONE', 'ZERO')",
        "c.frameRect(R(0, nan, 4, 4), white, 'ONE', 'ZERO')",
        "c.frameRect(R(0, 0, 8, inf), white, 'ONE', 'ZERO')",
        "c.drawLine(nan, 0, 7, 5, white, 'ONE', 'ZERO')",
        "c.drawLine(0, 0, 7, nan, white, 'ONE', 'ZERO')",
        "c.drawLine(0, 0, inf, 5, white, 'ONE', 'ZERO')",
        "c.drawLine(0, -inf, 7, 5, white, 'ONE', 'ZERO')",
        "c.copyRect(s, R(0, 0, 2, 2), R(nan, 0, 4, 4), 'ONE', 'ZERO', None)",
        "c.copyRect(s, R(0, 0, 2, 2), R(0, 0, 8, inf), 'ONE', 'ZERO', None)",
        "c.copyRect(s, R(0, nan, 2, 2), R(0, 0, 4, 4), 'ONE', 'ZERO', None)",
        "c.drawText('HI', nan, 5, f, 'LEFT', 1)",
        "c.drawText('HI', 0, nan, f, 'LEFT', 1)",
        "c.drawText('HI', -inf, inf, f, 'LEFT', 1)",
    };
    // The picture is not restored between rows. If one row draws, the rows after it fail too, so
    // the first failure reported names the culprit.
    for (const char* row : rows) {
        run(std::string(row) + "\n");
        EXPECT_EQ(picture(), before) << row;
    }
    run("read = [c.readPixel(nan, 0), c.readPixel(0, inf), c.readPixel(-inf, nan), c.readPixel(9, 2)]\n");
    // The list after the comma becomes the message of the AssertionError, so a failure shows the
    // values read.
    run("assert read == [[0.0] * 4] * 4, read\n");
    // The same rows with finite coordinates do draw.
    run("c.writePixel(7.9, 5.9, white)\nc.drawText('HI', 0, 5, f, 'LEFT', 1)\n");
    // 7.9 and 5.9 are cut to 7 and 5, the last column and the top row of the 8 x 6 canvas, so
    // values just below the edges still count as inside.
    EXPECT_EQ(word(7, 5), 0xFFFFFFFFu);
    EXPECT_NE(picture(), before);
}

TEST_F(Ky3PyCanvasClassTest, DrawingColoursAreTheWordC1C2C3C4)
{
    // Right and bottom corners are exclusive: R(0, 0, 10, 5) fills x 0 to 9 and y 0 to 4. The
    // colour [1, 1, 0, 0] reads as alpha, red, green, blue, hence FFFF0000.
    run("c.setSize(20, 10, 0)\nc.paintRect(R(0, 0, 20, 10), [0, 0, 0, 0], 'ONE', 'ZERO')\n"
        "c.paintRect(R(0, 0, 10, 5), [1, 1, 0, 0], 'ONE', 'ZERO')\n"
        "c.paintRect(R(10, 5, 20, 10), [1, 0, 0], 'ONE', 'ZERO')\n"
        "c.paintRect(R(0, 0, 1, 1), [1, 1, 0, 0], 'ONE', 5)\n");
    EXPECT_EQ(word(0, 0), 0xFFFF0000u) << "opaque red at the bottom left";
    EXPECT_EQ(word(9, 4), 0xFFFF0000u);
    // (10, 4) and (0, 5) are the first pixels past the right and upper edges of the red rectangle,
    // and also lie outside the blue one.
    EXPECT_EQ(word(10, 4), 0u);
    EXPECT_EQ(word(0, 5), 0u);
    EXPECT_EQ(word(15, 7), 0xFF0000FFu) << "three components: alpha 1, red 0, green 0, blue 1";
    // A line includes both end points, so x = 0 and x = 19 are coloured. The frame covers x 2 to 4
    // and y 6 to 8, staying clear of the line at y = 9 and leaving (3, 7) as its one inside pixel.
    run("c.drawLine(0, 9, 19, 9, [1, 0, 1, 0], 'ONE', 'ZERO')\n"
        "c.frameRect(R(2, 6, 5, 9), [1, 0, 0, 1], 'ONE', 'ZERO')\n");
    EXPECT_EQ(word(0, 9), 0xFF00FF00u);
    EXPECT_EQ(word(19, 9), 0xFF00FF00u);
    EXPECT_EQ(word(2, 6), 0xFF0000FFu);
    EXPECT_EQ(word(4, 8), 0xFF0000FFu);
    EXPECT_EQ(word(3, 7), 0u) << "an outline leaves the inside";
}

TEST_F(Ky3PyCanvasClassTest, CopiesPlaceTheSourceByItsBottomLeftCorner)
{
    // The source is green with a single red pixel at its bottom left, so a copy that is flipped or
    // anchored at the top would put the red in the wrong place.
    run("s = orbisel.Ky3Canvas()\ns.setSize(10, 10, 0)\n"
        "s.paintRect(R(0, 0, 10, 10), [1, 0, 1, 0], 'ONE', 'ZERO')\n"
        "s.writePixel(0, 0, [1, 0, 0])\n"
        "c.setSize(30, 20, 0)\nc.paintRect(R(0, 0, 30, 20), [0, 0, 0, 0], 'ONE', 'ZERO')\n"
        "c.copy(s, 0, 0, 'ONE', 'ZERO', None)\n"
        "c.copy(s, 3, 3, 'ONE', 1, None)\n"
        "c.copyRect(s, R(0, 0, 2, 2), R(20, 10, 24, 14), 'ONE', 'ZERO', ['RED'])\n");
    EXPECT_EQ(word(0, 0), 0xFFFF0000u);
    EXPECT_EQ(word(9, 9), 0xFF00FF00u);
    EXPECT_EQ(word(10, 0), 0u);
    EXPECT_EQ(word(0, 10), 0u);
    // The second copy starts at (3, 3) and would cover up to 3 + 9 = 12, so (12, 12) is a pixel
    // only that copy could reach.
    EXPECT_EQ(word(12, 12), 0u) << "a blend that is no string draws nothing";
    // The source's bottom-left 2 x 2 scaled to 4 x 4, on the red channel only.
    EXPECT_EQ(word(20, 10), 0x00FF0000u);
    // Compares the pixel with its own red byte, so alpha, green and blue must be 0 while red may
    // have any value. Filtering between the red and green source pixels may leave some red here.
    EXPECT_EQ(word(23, 13), 0x00000000u | (word(23, 13) & 0x00FF0000u));
    EXPECT_EQ(word(24, 10), 0u);
}

TEST_F(Ky3PyCanvasClassTest, TextDrawnWithAKy3FontHasItsTopAtY)
{
    // The canvas starts fully transparent, so in the scan below any pixel with alpha above 0 comes
    // from text. The second call passes a str where a font belongs and must draw nothing.
    run("c.setSize(200, 100, 0)\nc.paintRect(R(0, 0, 200, 100), [0, 0, 0, 0], 'ONE', 'ZERO')\n"
        "f = orbisel.Ky3Font()\nf.setSize(40)\nf.setColor(0, 0, 1, 1)\n"
        "c.drawText('HI', 10, 80, f, 'LEFT', 1)\n"
        "c.drawText('HI', 10, 30, 'no font', 'LEFT', 1)\n");
    PexaCanvas* made = canvas();
    made->lock(1);
    int top = -1, bottom = -1, left = -1;
    // Rows are visited from the top, so the first hit fixes top and the latest one overwrites
    // bottom; left needs a minimum because each row starts at its own x.
    for (int row = 0; row < made->height; ++row) {
        for (int x = 0; x < made->width; ++x) {
            const uint32_t pixel = made->pixels[row * made->row_pixels + x];
            if ((pixel >> 24) == 0)
                continue;
            // Blended by its alpha over transparent black: blue only.
            EXPECT_EQ(pixel & 0xFFFF00, 0u);
            EXPECT_GT(pixel & 0xFF, 0u);
            if (top < 0)
                top = row;
            bottom = row;
            if (left < 0 || x < left)
                left = x;
        }
    }
    made->unlock();
    // Script y = 80 is memory row 100 - 1 - 80 = 19, so the text has to begin in rows 19 to 38.
    // Text from the second call, at y = 30, would start at row 69, where bottom may not reach.
    EXPECT_GE(top, 100 - 1 - 80);
    EXPECT_LT(top, 100 - 1 - 80 + 20);
    EXPECT_LT(bottom, 100 - 1 - 80 + 50) << "only the text drawn with a font";
    EXPECT_GE(left, 10);
}

TEST_F(Ky3PyCanvasClassTest, FilteringKeywordsAndEdgeBlendRamps)
{
    // The first argument is the magnifying filter and the second the minifying one. No setSize
    // comes before createBlendingCanvas, so the 16 x 4 size checked below is its own doing.
    run("c.setRenderFiltering('NEAREST', 'LINEAR_MIPMAP_LINEAR')\n"
        "mag = c.getRenderFilteringMag()\nmin = c.getRenderFilteringMin()\n"
        "c.createBlendingCanvas('RIGHT', 16, 4, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0.5)\n");
    EXPECT_EQ(scene.text("mag"), "NEAREST");
    EXPECT_EQ(scene.text("min"), "LINEAR_MIPMAP_LINEAR");
    ASSERT_EQ(canvas()->width, 16);
    EXPECT_EQ(canvas()->height, 4);
}

TEST_F(Ky3PyCanvasClassTest, ExportToPngWritesTheFileWholeAndAnEmptyCanvasNothing)
{
    TempFolder folder("vexalo-canvas-png");
    // The path is pasted unescaped between single quotes in the script, so it must not contain a
    // quote or a backslash.
    const std::string path = (folder.path / "out.png").string();
    run("empty = c.exportToPNG('" + path + "')\n");
    EXPECT_TRUE(scene.isNone("empty"));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The results differ by case: None for an empty canvas, 1 for a written file and 0 when
    // writing fails, here because the folder is missing. The second export replaces the first and
    // takes the path as bytes.
    run("c.setSize(8, 8, 0)\nwritten = c.exportToPNG('" + path + "')\nbytes = c.exportToPNG(b'" + path +
        "')\nbad = c.exportToPNG('" + (folder.path / "missing" / "x.png").string() + "')\n");
    EXPECT_EQ(scene.number("written"), 1.0);
    EXPECT_EQ(scene.number("bytes"), 1.0);
    EXPECT_EQ(scene.number("bad"), 0.0);
    std::ifstream file(path, std::ios::binary);
    char signature[4] = {};
    file.read(signature, 4);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, so the comparison skips
    // the first byte.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1) << "no temporary file left";
}

TEST_F(Ky3PyCanvasClassTest, StrAndEqualityAndWrongArguments)
{
    // A wrong type or one argument too many must not raise, or the script would stop before w is
    // set. The refused setSize also leaves the width at 3.
    run("c.setSize(3, 2, 0)\nd = orbisel.Ky3Canvas()\n"
        "text = str(c)\nr = repr(c)\nsame = (c == c)\ndiff = (c == d)\n"
        "bad = c.setSize('x', 2, 0)\nc.copy(c, 0, 0, 'ONE', 'ZERO', None, 1)\nw = c.getWidth()\n");
    EXPECT_NE(scene.text("text").find("):\n\twidth = 3\n\theight = 2\n"), std::string::npos) << scene.text("text");
    EXPECT_EQ(scene.text("r"), "<Ky3Canvas>");
    EXPECT_EQ(scene.number("same"), 1.0);
    EXPECT_EQ(scene.number("diff"), 0.0);
    EXPECT_TRUE(scene.isNone("bad"));
    EXPECT_EQ(scene.number("w"), 3.0);
}

}  // namespace
