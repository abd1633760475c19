// Power-of-two downscale sizes, narrowing of engine strings, system strings
// as engine strings, and the sine and cosine tables.
#include "Ky3PureUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3TrigoTable.h"
#include "Ky3Utility.h"
#include "PexaCanvas.h"

namespace {

// Reports an extended size that can differ from the plain width and height, so a test can tell
// which pair was measured.
class ExtendedCanvas : public Ky3PlayerCanvasBase {
public:
    int get_widthEx() override { return widthEx; }
    int get_heightEx() override { return heightEx; }
    int widthEx = 0;
    int heightEx = 0;
};

// Copies by length, not up to a terminator, so zero units would be kept too.
std::vector<uint16_t> units(const PexaUniString& s)
{
    return std::vector<uint16_t>(s.ustring, s.ustring + s.length);
}

}  // namespace

TEST(Ky3PureUtility, DownscaleSizesArePowersOfTwo)
{
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    };
    // No result exceeds 512, and the axes are not sized independently: height 0 becomes 1 beside a
    // width of 1024 but stays 0 when both are 0. A size that is already a power of two up to 512
    // can stay as it is, as 256 x 256 does.
    const Case cases[] = {
        {640, 480, 512, 256}, {300, 200, 512, 256}, {256, 256, 256, 256}, {257, 3, 512, 4},
        {1, 1, 1, 1},         {1024, 0, 512, 1},    {0, 0, 0, 0},         {511, 511, 512, 512},
        {512, 100, 512, 64},  {4096, 4096, 512, 512},
    };
    for (const Case& c : cases) {
        PexaCanvas canvas;
        // The size fields are set without creating pixels, since the size is all that is measured.
        canvas.width = c.width;
        canvas.height = c.height;
        int w = -1;
        int h = -1;
        Ky3PureUtility::computeDownscaleSize(&canvas, w, h);
        EXPECT_EQ(w, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.expectedHeight) << c.width << " x " << c.height;

        // A player canvas is measured by the size it shows.
        ExtendedCanvas player;
        // The plain size is 8 x 8 in each case, so the expected values can come from the extended
        // size alone.
        player.width = 8;
        player.height = 8;
        player.widthEx = c.width;
        player.heightEx = c.height;
        Ky3PureUtility::computeDownscaleSize(&player, w, h);
        EXPECT_EQ(w, c.expectedWidth) << "player " << c.width << " x " << c.height;
        EXPECT_EQ(h, c.expectedHeight) << "player " << c.width << " x " << c.height;
    }
    int w = -1;
    int h = -1;
    // The outputs start at -1 to show that a null canvas sets them to 0 and does not leave them
    // untouched.
    Ky3PureUtility::computeDownscaleSize(nullptr, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(Ky3PureUtility, NarrowingKeepsTheLowByteOfEveryUnit)
{
    PexaUniString text;
    text.set_length(3);
    text.ustring[0] = 0x0041;
    text.ustring[1] = 0xFFE9;
    text.ustring[2] = 0x0142;
    // The high bytes are dropped: 0xFFE9 becomes E9 and 0x0142 becomes 42, the letter B.
    EXPECT_EQ(Ky3PureUtility::convertUniString(text), std::string("\x41\xE9\x42"));
    EXPECT_EQ(Ky3PureUtility::convertUniString(PexaUniString()), "");
    // Text widened from 8-bit bytes comes back byte for byte.
    const std::string bytes = "caf\xE9 \x80\xFF";
    EXPECT_EQ(Ky3PureUtility::convertUniString(PexaUniString(bytes)), bytes);
    // A unit with low byte 0 ends the C text.
    text.ustring[1] = 0x0100;
    EXPECT_STREQ(Ky3PureUtility::convertUniString(text).c_str(), "A");
}

TEST(Ky3Utility, SystemStringsBecomeTheirUtf16Units)
{
    struct Case {
        std::string text;
        std::vector<uint16_t> expected;
    };
    // Valid text covers one to four bytes; the four-byte character U+1F600 needs the surrogate
    // pair D83D DE00. In the malformed cases each bad byte becomes one FFFD, so the encoded
    // surrogate ED A0 80 gives three. The literal with FF is split because the b would otherwise
    // be read as part of the hex escape.
    const Case cases[] = {
        {"", {}},
        {"Ab", {0x41, 0x62}},
        {"\xC3\xA9\xE2\x82\xAC", {0x00E9, 0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"a\xFF" "b", {0x61, 0xFFFD, 0x62}},
        {"\xC3", {0xFFFD}},
        {"\xE2\x82", {0xFFFD, 0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(Ky3Utility::NSStringToUniString(c.text)), c.expected) << c.text;
}

TEST(Ky3TrigoTable, EntriesIndicesAndUseOutsideLaunch)
{
    Ky3TrigoTable::init();
    ASSERT_NE(Ky3TrigoTable::sinTable, nullptr);
    // A full turn is 16384 entries, so 4096 is a quarter turn and 8192 a half.
    EXPECT_FLOAT_EQ(Ky3TrigoTable::sinTable[4096], 1.0f);
    EXPECT_FLOAT_EQ(Ky3TrigoTable::cosTable[8192], -1.0f);
    // Compared exactly: the entry must come from the same single-precision step and product.
    EXPECT_EQ(Ky3TrigoTable::sinTable[100], std::sin(100.0f * 0.0003834952f));

    struct Case {
        float position;
        int index;
    };
    // The fraction is cut towards zero before wrapping, so -0.5 gives 0 while -1 gives 16383. The
    // position 3.0e9 does not fit a 32-bit int and has to be wrapped before it is converted.
    const Case cases[] = {
        {0.0f, 0}, {4096.9f, 4096}, {-1.0f, 16383}, {-0.5f, 0}, {16384.0f, 0}, {20000.0f, 20000 - 16384},
        {3.0e9f, static_cast<int>(std::fmod(3.0e9f, 16384.0f))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ky3TrigoTable::index(c.position), c.index) << c.position;
    EXPECT_EQ(Ky3TrigoTable::sinAt(-1), Ky3TrigoTable::sinTable[16383]);

    // Readers fill the tables again when a transformer draws after cleanup.
    Ky3TrigoTable::cleanup();
    EXPECT_EQ(Ky3TrigoTable::sinTable, nullptr);
    EXPECT_FLOAT_EQ(Ky3TrigoTable::cosAt(8192), -1.0f);
    // 4096 + 16384 is one full turn further and reads entry 4096.
    EXPECT_FLOAT_EQ(Ky3TrigoTable::sinAt(4096 + 16384), 1.0f);
    // The reads above filled the tables again, so they are released once more.
    Ky3TrigoTable::cleanup();
}
