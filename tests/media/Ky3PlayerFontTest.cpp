// System fonts: faces by name with their fallbacks, families, sizes,
// traits, colours, the stored record, the drawn and measured text (line
// feeds, colour and coverage, alignment, antialiasing, the 2048-point
// limit) and the installed faces. The faces are those of fonts-dejavu-core.
#include "Ky3PlayerFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

PexaUniString uni(const std::string& text)
{
    return PexaUniString(text);
}

// Keeps only the low byte of each character unit, so the result can be compared only for ASCII
// text, which the expected face and family names are.
std::string narrow(const PexaUniString& text)
{
    std::string result;
    for (int i = 0; i < text.length; ++i)
        result += static_cast<char>(text.ustring[i]);
    return result;
}

// The pixel word's channels of an ARGB canvas.
struct Pixel {
    uint32_t a, r, g, b;
};
// The caller must hold the canvas lock. Rows are stepped by row_pixels, not width, because a row
// may be longer than what it shows. A word of 0x8000FF00 comes back as a 128, r 0, g 255, b 0.
Pixel pixelAt(PexaCanvas& canvas, int x, int y)
{
    const uint32_t word = canvas.pixels[y * canvas.row_pixels + x];
    return Pixel{word >> 24, (word >> 16) & 255, (word >> 8) & 255, word & 255};
}

// The first column holding ink in the rows from top to bottom (exclusive);
// -1 when none.
int firstInkedColumn(PexaCanvas& canvas, int top, int bottom)
{
    canvas.lock(1);
    int found = -1;
    // Columns are the outer loop, so the leftmost ink wins whatever its row. Once a column has set
    // found, the inner loop can only store the same x again, and the outer condition then ends the
    // search.
    for (int x = 0; x < canvas.width && found < 0; ++x)
        for (int y = top; y < bottom; ++y)
            if (pixelAt(canvas, x, y).a != 0)
                found = x;
    canvas.unlock();
    return found;
}

// The caller owns the canvas and wraps it in a unique_ptr. It has a pixel format but no size, as
// stringToCanvas gives it the size of the text.
PexaCanvas* argbCanvas()
{
    auto* canvas = new PexaCanvas();
    canvas->set_flags(pxc_CanvasARGB);
    return canvas;
}

TEST(Ky3PlayerFont, NewFontIsTheDefaultSansSerifAtTwelvePointsInOpaqueBlack)
{
    Ky3PlayerFont font;
    EXPECT_EQ(narrow(font.getFamilyName()), "DejaVu Sans");
    EXPECT_EQ(narrow(font.getName()), "DejaVuSans");
    EXPECT_FLOAT_EQ(font.getSize(), 12.0f);
    float color[4];
    font.getColor(color);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(font.getTraits().empty());
}

TEST(Ky3PlayerFont, FacesByPostScriptNameFullNameOrFamilyDashStyleElseTheDefaultAtTheSameSize)
{
    struct Case {
        const char* given;
        const char* face;
        const char* family;
    };
    const Case cases[] = {
        {"DejaVuSerif-Bold", "DejaVuSerif-Bold", "DejaVu Serif"},
        {"DejaVu Sans Mono Oblique", "DejaVuSansMono-Oblique", "DejaVu Sans Mono"},
        {"DejaVu Serif-Italic", "DejaVuSerif-Italic", "DejaVu Serif"},
        {"NoSuchFace-Regular", "DejaVuSans", "DejaVu Sans"},
        {"", "DejaVuSans", "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        Ky3PlayerFont font;
        // Starting from a bold serif shows that an unknown or empty name goes to the default sans
        // face instead of leaving the earlier one in place. The size of 30 likewise differs from
        // the default 12, so a reset would be noticed.
        font.setName(uni("DejaVuSerif-Bold"));
        font.setSize(30.0f);
        font.setName(uni(c.given));
        EXPECT_EQ(narrow(font.getName()), c.face) << c.given;
        EXPECT_EQ(narrow(font.getFamilyName()), c.family) << c.given;
        EXPECT_FLOAT_EQ(font.getSize(), 30.0f) << c.given;
    }
}

TEST(Ky3PlayerFont, FamilyChangesKeepTheTraitsAndAnUnknownFamilyChangesNothing)
{
    Ky3PlayerFont font;
    // The traits carry over, not the style's name: the sans family calls its slanted bold face
    // BoldOblique, the serif one BoldItalic.
    font.setName(uni("DejaVuSans-BoldOblique"));
    font.setFamilyName(uni("DejaVu Serif"));
    EXPECT_EQ(narrow(font.getName()), "DejaVuSerif-BoldItalic");
    // Unlike setName, which falls back to the default face, an unknown family leaves both face and
    // family alone.
    font.setFamilyName(uni("No Such Family"));
    EXPECT_EQ(narrow(font.getName()), "DejaVuSerif-BoldItalic");
    EXPECT_EQ(narrow(font.getFamilyName()), "DejaVu Serif");
}

TEST(Ky3PlayerFont, TraitsConvertToFacesTheFamilyHas)
{
    struct Case {
        const char* start;
        const char* keyword;
        bool add;
        const char* face;
    };
    // UNBOLD and UNITALIC are given to addTrait, yet take a property away. Where the family has no
    // matching face, the starting face must remain.
    const Case cases[] = {
        {"DejaVuSans", "BOLD", true, "DejaVuSans-Bold"},
        {"DejaVuSans", "ITALIC", true, "DejaVuSans-Oblique"},
        {"DejaVuSans", "CONDENSED", true, "DejaVuSansCondensed"},
        {"DejaVuSans-Bold", "BOLD", false, "DejaVuSans"},
        {"DejaVuSans-Bold", "UNBOLD", true, "DejaVuSans"},
        {"DejaVuSans-Oblique", "UNITALIC", true, "DejaVuSans"},
        {"DejaVuSansCondensed", "CONDENSED", false, "DejaVuSans"},
        // Nothing to remove, a word in the wrong case, a face the family lacks.
        {"DejaVuSans", "BOLD", false, "DejaVuSans"},
        {"DejaVuSans", "bold", true, "DejaVuSans"},
        {"DejaVuSans", "EXPANDED", true, "DejaVuSans"},
        {"DejaVuSans", "POSTER", true, "DejaVuSans"},
        {"DejaVuSerif", "FIXED_PITCH", true, "DejaVuSerif"},
    };
    for (const Case& c : cases) {
        Ky3PlayerFont font;
        font.setName(uni(c.start));
        if (c.add)
            font.addTrait(c.keyword);
        else
            font.removeTrait(c.keyword);
        EXPECT_EQ(narrow(font.getName()), c.face) << c.start << (c.add ? " + " : " - ") << c.keyword;
    }
}

TEST(Ky3PlayerFont, TraitsAreReadFromTheResolvedFaceInKeywordOrder)
{
    Ky3PlayerFont font;
    font.setName(uni("DejaVuSansCondensed-BoldOblique"));
    // SMALL_CAPS is listed once added, though the face name does not carry it. Choosing another
    // face by name drops it again: the mono face below reports FIXED_PITCH alone.
    font.addTrait("SMALL_CAPS");
    EXPECT_EQ(font.getTraits(), (std::vector<std::string>{"BOLD", "CONDENSED", "ITALIC", "SMALL_CAPS"}));
    font.setName(uni("DejaVuSansMono"));
    EXPECT_EQ(font.getTraits(), (std::vector<std::string>{"FIXED_PITCH"}));
    EXPECT_EQ(Ky3PlayerFont::traitMask("UNITALIC"), 0x01000000u);
    // Keywords are case-sensitive, and a word that is not one gives an empty mask.
    EXPECT_EQ(Ky3PlayerFont::traitMask("Bold"), 0u);
}

TEST(Ky3PlayerFont, SizesThatAreNoPositiveNumbersAndColoursOutsideZeroToOneAreMended)
{
    Ky3PlayerFont font;
    // NAN fails every ordered comparison and INFINITY is greater than zero, so neither a test for
    // "<= 0" nor one for "> 0" alone would turn away all four values. Each must leave the default
    // 12 in place.
    for (float bad : {0.0f, -3.0f, NAN, INFINITY})
        font.setSize(bad);
    EXPECT_FLOAT_EQ(font.getSize(), 12.0f);
    font.setSize(7.5f);
    EXPECT_FLOAT_EQ(font.getSize(), 7.5f);
    // Out-of-range channels go to the nearer bound, 1.5 to 1 and -0.5 to 0, while NAN, which has
    // no nearer bound, becomes 0.
    font.setColor(1.5f, -0.5f, NAN, 0.25f);
    float color[4];
    font.getColor(color);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.25f}));
}

TEST(Ky3PlayerFont, RecordsAreWrittenInFieldOrderAndReadBack)
{
    Ky3PlayerFont font;
    font.setName(uni("DejaVuSerif-BoldItalic"));
    font.setSize(20.0f);
    font.setColor(0.25f, 0.5f, 0.75f, 1.0f);
    PexaMemStream stream;
    font.write_class(stream);
    const PexaUniString name = font.getName(), family = font.getFamilyName();
    // version, name, family, size, four colour floats, the count, two traits.
    const long expected = 4 + (4 + 2 * name.length) + (4 + 2 * family.length) + 4 + 16 + 4 + (4 + 2 * 4) + (4 + 2 * 6);
    // Strings take a four-byte length and two bytes per character. With 22 characters in the name
    // and 12 in the family the sum is 4 + 48 + 28 + 4 + 16 + 4 + 12 + 16 = 132 bytes.
    EXPECT_EQ(stream.getsize(), expected);
    auto* bytes = static_cast<unsigned char*>(stream.lock());
    // Skips the version and both strings: 4 + 48 + 28 puts the size at byte 80 and the alpha at
    // byte 84.
    const size_t sizeAt = 4 + (4 + 2 * name.length) + (4 + 2 * family.length);
    // The size 20.0f big-endian, then alpha 1.0f first among the colours.
    EXPECT_EQ(std::vector<unsigned char>(bytes + sizeAt, bytes + sizeAt + 8),
              (std::vector<unsigned char>{0x41, 0xA0, 0, 0, 0x3F, 0x80, 0, 0}));
    stream.unlock();

    stream.setposition(0, 0);
    Ky3PlayerFont back;
    back.read_class(stream);
    EXPECT_EQ(narrow(back.getName()), "DejaVuSerif-BoldItalic");
    EXPECT_FLOAT_EQ(back.getSize(), 20.0f);
    float color[4];
    back.getColor(color);
    // The record stores alpha first but getColor returns it last, so this also catches a reader
    // that forgets to reorder the channels.
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(back.getTraits(), (std::vector<std::string>{"BOLD", "ITALIC"}));
}

TEST(Ky3PlayerFont, DamagedRecordsAreBadFormatWithoutHugeAllocations)
{
    Ky3PlayerFont font;
    PexaMemStream good;
    font.write_class(good);
    const long whole = good.getsize();
    auto* bytes = static_cast<unsigned char*>(good.lock());
    const std::string record(reinterpret_cast<char*>(bytes), static_cast<size_t>(whole));
    good.unlock();

    // A new font has no traits, so its record ends with the four-byte trait count, and the edits
    // at the end of the string hit exactly that field.
    std::vector<std::string> damaged;
    damaged.push_back(record.substr(0, static_cast<size_t>(whole) - 3));  // cut
    std::string hugeCount = record;
    // The count becomes 2147483647. The explicit length of 4 matters for the name below, whose
    // zero bytes would otherwise end the string early.
    hugeCount.replace(hugeCount.size() - 4, 4, std::string("\x7F\xFF\xFF\xFF", 4));
    damaged.push_back(hugeCount);
    std::string hugeName = record;
    // Offset 4 is the name's length, just after the version. 0x40000000 characters of two bytes
    // make 2147483648 bytes, one more than a signed 32-bit size can hold.
    hugeName.replace(4, 4, std::string("\x40\x00\x00\x00", 4));
    damaged.push_back(hugeName);
    std::string negativeCount = record;
    // Read as a signed number this count is -2, so a check against an upper limit alone would miss
    // it.
    negativeCount.replace(negativeCount.size() - 4, 4, std::string("\xFF\xFF\xFF\xFE", 4));
    damaged.push_back(negativeCount);
    for (const std::string& bad : damaged) {
        PexaMemStream stream;
        stream.write(bad.data(), static_cast<unsigned long>(bad.size()));
        stream.setposition(0, 0);
        Ky3PlayerFont back;
        try {
            back.read_class(stream);
            ADD_FAILURE() << "a damaged record of " << bad.size() << " bytes was read";
        } catch (const PexaError& error) {
            EXPECT_EQ(error.id, 4);
        }
    }
}

TEST(Ky3PlayerFont, TrailingLineFeedsAreDroppedUnlessTheTextIsOne)
{
    Ky3PlayerFont font;
    float w1 = 0, h1 = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
    font.stringPixFrame(uni("abc"), w1, h1);
    font.stringPixFrame(uni("abc\n\n\n"), w2, h2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    // Dropping this line feed too would leave an empty text, so it is kept and measures taller
    // than one line of letters.
    font.stringPixFrame(uni("\n"), w3, h3);
    EXPECT_GT(h3, h1) << "a single line feed is two lines";
    std::unique_ptr<PexaCanvas> canvas(argbCanvas());
    font.stringToCanvas(uni("abc\n\n\n"), canvas.get(), true, ky3_TextAlignLeft);
    // Measured sizes are fractional and the canvas is whole pixels, so they are rounded up to
    // avoid cutting off the last column or row.
    EXPECT_EQ(canvas->width, static_cast<int>(std::ceil(w1)));
    EXPECT_EQ(canvas->height, static_cast<int>(std::ceil(h1)));
}

TEST(Ky3PlayerFont, CoverageTimesTheColoursAlphaIsThePixelsAlphaOverTheColour)
{
    Ky3PlayerFont font;
    // Large enough for the strokes of the H to cover some pixels completely; thinner strokes might
    // never reach the 127 expected below.
    font.setSize(40.0f);
    font.setColor(1.0f, 0.0f, 0.0f, 0.5f);
    for (bool argb : {true, false}) {
        PexaCanvas canvas;
        canvas.set_flags(argb ? pxc_CanvasARGB : 0ul);
        font.stringToCanvas(uni("H"), &canvas, true, ky3_TextAlignLeft);
        ASSERT_GT(canvas.width, 0);
        canvas.lock(1);
        uint32_t most = 0, least = 255;
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                const uint32_t word = canvas.pixels[y * canvas.row_pixels + x];
                // Without the ARGB flag the alpha sits in the low byte: half-transparent red is
                // 0x7FFF0000 in one order and 0xFF00007F in the other.
                const uint32_t alpha = argb ? word >> 24 : word & 255;
                const uint32_t colour = argb ? word & 0xFFFFFF : word >> 8;
                // The colour is not multiplied by the alpha, and even pixels without any coverage
                // carry it.
                EXPECT_EQ(colour, 0xFF0000u);
                most = std::max(most, alpha);
                least = std::min(least, alpha);
            }
        }
        canvas.unlock();
        EXPECT_EQ(most, 127u) << "solid strokes: full coverage times trunc(255 x 0.5)";
        EXPECT_EQ(least, 0u);
    }
}

TEST(Ky3PlayerFont, AntialiasingOffGivesOnlyFullOrNoCoverage)
{
    Ky3PlayerFont font;
    font.setSize(30.0f);
    std::unique_ptr<PexaCanvas> smooth(argbCanvas()), sharp(argbCanvas());
    font.stringToCanvas(uni("Oslo"), smooth.get(), true, ky3_TextAlignLeft);
    font.stringToCanvas(uni("Oslo"), sharp.get(), false, ky3_TextAlignLeft);
    // Counts alphas from 1 to 254. The font's default colour is opaque, so a pixel's alpha is its
    // coverage itself.
    auto partial = [](PexaCanvas& canvas) {
        int count = 0;
        canvas.lock(1);
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const uint32_t a = pixelAt(canvas, x, y).a;
                count += a != 0 && a != 255;
            }
        canvas.unlock();
        return count;
    };
    EXPECT_GT(partial(*smooth), 0);
    EXPECT_EQ(partial(*sharp), 0);
}

TEST(Ky3PlayerFont, AlignmentPlacesTheShorterLine)
{
    Ky3PlayerFont font;
    font.setSize(20.0f);
    struct Case {
        ky3_TextAlignement alignment;
        int low, high;  // where the short first line starts, in tenths of the width
    };
    const Case cases[] = {{ky3_TextAlignLeft, 0, 1},   {ky3_TextAlignNatural, 0, 1},
                          {ky3_TextAlignRight, 7, 10}, {ky3_TextAlignCenter, 3, 5},
                          {ky3_TextAlignJustified, 0, 1}};
    for (const Case& c : cases) {
        std::unique_ptr<PexaCanvas> canvas(argbCanvas());
        font.stringToCanvas(uni("ii\nwwwwwwwwww"), canvas.get(), true, c.alignment);
        ASSERT_GT(canvas->height, 0);
        // Only the upper half is searched, since the wide second line below starts near the left
        // edge under any alignment.
        const int start = firstInkedColumn(*canvas, 0, canvas->height / 2);
        // Both sides are scaled by ten to stay in integers: on a canvas 200 wide, right-aligned
        // text must start between 140 and 200. A line without ink gives -1 and fails even where
        // low is 0.
        EXPECT_GE(start * 10, c.low * canvas->width) << int(c.alignment);
        EXPECT_LE(start * 10, c.high * canvas->width) << int(c.alignment);
    }
}

TEST(Ky3PlayerFont, TextLargerThan2048PointsShrinksToTheSizeTheStepwiseLoopReaches)
{
    // The two starts cover both ways of shrinking: 200 goes down by whole points, while 1.5 goes
    // to 0.5 and then to 0.45, 0.405 and so on.
    for (float start : {200.0f, 1.5f}) {
        Ky3PlayerFont font;
        font.setSize(start);
        const std::string text(start > 10.0f ? 25 : 5000, 'W');
        // The loop of the drawing: one point less above 1, else nine tenths.
        Ky3PlayerFont probe;
        float size = start, w = 0, h = 0;
        probe.setSize(size);
        probe.stringPixFrame(uni(text), w, h);
        // Text that already fitted would skip the loop and prove nothing about shrinking.
        ASSERT_GT(w, 2048.0f);
        while (w > 2048.0f || h > 2048.0f) {
            // Below one point a subtraction would give a negative size, which setSize ignores, and
            // the loop would never end. Multiplying keeps the size positive.
            size = size > 1.0f ? size - 1.0f : size * 0.9f;
            probe.setSize(size);
            probe.stringPixFrame(uni(text), w, h);
        }
        std::unique_ptr<PexaCanvas> canvas(argbCanvas());
        font.stringToCanvas(uni(text), canvas.get(), true, ky3_TextAlignLeft);
        EXPECT_EQ(canvas->width, static_cast<int>(std::ceil(w))) << start;
        EXPECT_EQ(canvas->height, static_cast<int>(std::ceil(h))) << start;
        EXPECT_LE(canvas->width, 2048);
        EXPECT_FLOAT_EQ(font.getSize(), start) << "the font itself keeps its size";
    }
}

TEST(Ky3PlayerFont, CopiesTakeTheFaceSizeAndColour)
{
    // The copy starts with the default face, size and colour, all different from those set on the
    // source.
    Ky3PlayerFont font, copy;
    font.setName(uni("DejaVuSerif-Italic"));
    font.setSize(17.0f);
    font.setColor(0.1f, 0.2f, 0.3f, 0.4f);
    font.copyTo(&copy);
    EXPECT_EQ(narrow(copy.getName()), "DejaVuSerif-Italic");
    EXPECT_FLOAT_EQ(copy.getSize(), 17.0f);
    float color[4];
    copy.getColor(color);
    EXPECT_FLOAT_EQ(color[3], 0.4f);
}

TEST(Ky3PlayerFontManager, EveryInstalledFaceIsListedByTheNameThatSelectsIt)
{
    const std::vector<std::string> names = Ky3PlayerFontManager::getAvailableFonts();
    // Checked first because an empty list would let the loop below pass without testing anything.
    for (const char* expected : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif-Italic", "DejaVuSansMono"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    for (const std::string& name : names) {
        Ky3PlayerFont font;
        font.setName(uni(name));
        // A name that selects nothing falls back to DejaVuSans, so a listed name that setName
        // cannot resolve shows up as a mismatch.
        EXPECT_EQ(narrow(font.getName()), name);
    }
}

}  // namespace
