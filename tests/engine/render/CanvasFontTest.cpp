/*
 * Checks a bitmap font against a synthetic glyph sheet whose ink can be predicted by arithmetic.
 * The sheet is painted, attached to a font with its cell size and pitch, measured where
 * proportional widths are wanted, and text drawn with it is read back pixel by pixel. A glyph's
 * colour and columns follow from its number, so a wrong glyph, row or column shows as a wrong
 * word. Other cases cover the code tables, the sheet's use count, the stored record and 32-bit
 * extremes. Measuring sets the space width, so a chosen one has to be assigned afterwards.
 */
#include "PexaCanvasFont.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

// The pitch exceeds the cell height by one, so a blank row separates the cells: glyph 2 owns rows
// 8 to 10 and row 11 stays clear.
constexpr long cell_w = 6, cell_h = 3, pitch = 4;

// A glyph sheet of 112 cells: glyph g is inked over columns first .. first + width - 1 of its
// cell, in a colour that names the glyph.
struct Sheet
{
    PexaCanvas canvas;

    // The first column is at most 2 and the width at most 4, so the ink fits the 6-pixel cell.
    // Glyph 26 starts at 26 % 3 = 2 and is 1 + 26 % 4 = 3 wide.
    static long first(long g) { return g % 3; }
    static long width(long g) { return 1 + g % 4; }
    // The top byte is g + 1, so even glyph 0 differs from the zero background. The low byte is an
    // opaque alpha in the default channel order.
    static uint32_t colour(long g) { return 0x01000000u * static_cast<uint32_t>(g + 1) | 0xFFu; }

    Sheet()
    {
        canvas.create(cell_w, 112 * pitch);
        PexaARGBColor clear(0, 0, 0, 0);
        // Measuring has to tell ink from gap, so the uninked pixels must be zero before the glyphs
        // go in.
        canvas.fill(clear);
        canvas.lock(2);
        for (long g = 0; g < 112; ++g)
            if (g != 5) // glyph 5 stays empty
                for (long row = 0; row < cell_h; ++row)
                    for (long x = first(g); x < first(g) + width(g); ++x)
                        canvas.pixels[(g * pitch + row) * canvas.row_pixels + x] = colour(g);
        canvas.unlock();
    }
};

// A proportional font over the sheet.
void make_proportional(PexaCanvasFont& font, Sheet& sheet)
{
    // The sheet goes in first because measuring scans its cells.
    font.set_font_canvas(&sheet.canvas, cell_w, cell_h, pitch);
    font.create_proportional_tab();
    font.proportional = true;
}

uint32_t pixel(PexaCanvas& c, long x, long y)
{
    c.lock(1);
    uint32_t const w = c.pixels[y * c.row_pixels + x];
    c.unlock();
    return w;
}

} // namespace

TEST(CanvasFont, DefaultTranslation)
{
    PexaCanvasFont font;
    struct Case
    {
        unsigned char code;
        // Several codes may share a glyph: the straight quote and codes 210 and 211 give 82, and
        // 0x7C gives 64 like the full stop.
        unsigned short glyph;
    } const cases[] = {{'A', 0}, {'a', 26}, {'0', 52}, {'.', 64}, {' ', 79}, {'"', 82}, {'\'', 86},
                       {210, 82}, {211, 82}, {213, 86}, {0x7C, 64}, {0xA4, 111}};
    for (auto const& k : cases)
        EXPECT_EQ(k.glyph, font.glyph_of(k.code)) << int(k.code);

    // Character codes in glyph order, ended by 0 as no count is passed. 'y' at position 1 gives
    // glyph 1; a code not listed gives 0, so '.' loses its earlier 64.
    unsigned short const order[] = {'x', 'y', 'z', 0};
    font.set_inverse_table(order);
    EXPECT_EQ(1, font.glyph_of('y'));
    EXPECT_EQ(0, font.glyph_of('A'));
    EXPECT_EQ(0, font.glyph_of('.'));
}

TEST(CanvasFont, CellSettingsAndSheetUseCount)
{
    // The canvases are declared before the font so that they outlive it: a font gives back its use
    // of the sheet when it is destroyed.
    PexaCanvas sheet, other;
    PexaCanvasFont font;
    long w, h, p;
    // A pitch of -1 takes the cell height, 8, so the cells follow without a gap. The space advance
    // starts as the cell width.
    font.set_font_canvas(&sheet, 22, 8, -1);
    font.get_font_info(w, h, p);
    EXPECT_EQ(22, w);
    EXPECT_EQ(8, h);
    EXPECT_EQ(8, p);
    EXPECT_EQ(22, font.space_width);
    EXPECT_EQ(1, sheet.ref_count);
    font.set_font_canvas(&other, 22, 8, 9);
    font.get_font_info(w, h, p);
    EXPECT_EQ(9, p);
    EXPECT_EQ(0, sheet.ref_count);
    EXPECT_EQ(1, other.ref_count);
    {
        PexaCanvasFont second;
        second.set_font_canvas(&other);
        EXPECT_EQ(2, other.ref_count);
    }
    EXPECT_EQ(1, other.ref_count);
}

TEST(CanvasFont, MeasuresGlyphsAndTextWidths)
{
    Sheet sheet;
    PexaCanvasFont font;
    make_proportional(font, sheet);
    font.letter_spacing = 1;
    long const ga = font.glyph_of('a'), gb = font.glyph_of('b');
    ASSERT_NE(nullptr, font.proportional_table);
    // The table holds a pair per glyph, first column at 2 * g and width at 2 * g + 1. For 'a',
    // glyph 26, entries 52 and 53 hold 2 and 3.
    EXPECT_EQ(Sheet::first(ga), font.proportional_table[2 * ga]);
    EXPECT_EQ(Sheet::width(ga), font.proportional_table[2 * ga + 1]);
    // An empty cell measures as (0, scan width).
    EXPECT_EQ(0, font.proportional_table[2 * 5]);
    EXPECT_EQ(cell_w, font.proportional_table[2 * 5 + 1]);
    // The space advance becomes the widest inked extent.
    EXPECT_EQ(cell_w, font.space_width);
    font.space_width = 3;
    long const wa = Sheet::width(ga), wb = Sheet::width(gb);
    // Spacing follows a glyph that has another character after it, but not a space or the last
    // glyph. With widths 3 and 4, "ab" is 3 + 1 + 4 = 8, "a b" is 3 + 1 + 3 + 4 = 11 and "a " is 3
    // + 1 + 3 = 7.
    EXPECT_EQ(wa + 1 + wb, font.get_text_length("ab"));
    EXPECT_EQ(wa + 1 + 3 + wb, font.get_text_length("a b"));
    EXPECT_EQ(wa + 1 + 3, font.get_text_length("a "));
    // Fixed mode ignores measured widths, spacing and space width: three characters take 18.
    font.proportional = false;
    EXPECT_EQ(3 * cell_w, font.get_text_length("a b"));
}

TEST(CanvasFont, DrawsFixedAndProportionalText)
{
    Sheet sheet;
    PexaCanvasFont font;
    font.set_font_canvas(&sheet.canvas, cell_w, cell_h, pitch);
    PexaCanvas dst;
    dst.create(40, 10);
    PexaARGBColor clear(0, 0, 0, 0);
    dst.fill(clear);
    // Fixed drawing keeps a cell's blank columns. 'B' is inked from column 1, so its ink starts at
    // 2 + 6 + 1 = 9. The cells cover y 1 to 3, and y 4 stays clear.
    dst.draw_string("AB", 2, 1, &font, pxt_One, pxt_Zero);
    long const gB = font.glyph_of('B');
    EXPECT_EQ(Sheet::colour(0), pixel(dst, 2 + Sheet::first(0), 1));
    EXPECT_EQ(Sheet::colour(gB), pixel(dst, 2 + cell_w + Sheet::first(gB), 3));
    EXPECT_EQ(0u, pixel(dst, 2, 4));

    font.create_proportional_tab();
    font.proportional = true;
    font.letter_spacing = 1;
    font.space_width = 2;
    dst.fill(clear);
    dst.draw_string("a b", 0, 0, &font, pxt_One, pxt_Zero);
    long const ga = font.glyph_of('a'), gb = font.glyph_of('b');
    // Proportional drawing trims the blank columns on the left: 'a' is inked from column 2 of its
    // cell, yet lands at x 0.
    EXPECT_EQ(Sheet::colour(ga), pixel(dst, 0, 0));
    // 'b' starts at 3 + 1 + 2 = 6; x 5 belongs to the space.
    long const bx = Sheet::width(ga) + 1 + 2;
    EXPECT_EQ(Sheet::colour(gb), pixel(dst, bx, 2));
    EXPECT_EQ(0u, pixel(dst, bx - 1, 0));

    // Text that runs off the destination is clipped.
    dst.draw_string("WWWWWWWWWWWWWWWWWWWWWW", 30, 8, &font, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
    dst.draw_string("W", -3, -2, &font, pxt_One, pxt_Zero);
}

TEST(CanvasFont, ExtremeStoredLetterSpacingsAddUpWithoutWrapping)
{
    // A stored spacing may be any 32-bit value: the next glyph goes that far,
    // never wrapped back into the destination.
    Sheet sheet;
    PexaCanvasFont font;
    make_proportional(font, sheet);
    long const ga = font.glyph_of('a'), gb = font.glyph_of('b');
    // Four letters are needed to expose wrapping. With INT32_MAX the third glyph starts at 3 + 4 +
    // 2 * 2147483647 = 2^32 + 5, which cut to 32 bits would be a visible x 5; with INT32_MIN it
    // would be x 7.
    for (int32_t const spacing : {INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(spacing);
        font.letter_spacing = spacing;
        EXPECT_EQ(font.get_text_length("ab"), Sheet::width(ga) + static_cast<long>(spacing) + Sheet::width(gb));
        PexaCanvas dst;
        dst.create(40, 10);
        PexaARGBColor clear(0, 0, 0, 0);
        dst.fill(clear);
        dst.draw_string("abab", 0, 0, &font, pxt_One, pxt_Zero);
        EXPECT_EQ(Sheet::colour(ga), pixel(dst, 0, 0));
        long drawn = 0;
        for (long y = 0; y < 10; ++y)
            for (long x = 0; x < 40; ++x)
                drawn += pixel(dst, x, y) != 0;
        EXPECT_EQ(drawn, Sheet::width(ga) * cell_h) << "only the first glyph lies in the destination";
    }
}

TEST(CanvasFont, GlyphsOutsideTheTableDrawTheFallback)
{
    Sheet sheet;
    PexaCanvasFont font;
    font.set_font_canvas(&sheet.canvas, cell_w, cell_h, pitch);
    // Copies the present mapping so that 'A', the last entry, is the one that changes. Glyph 5000
    // is not on the sheet, so glyph 64 is drawn instead, inked from column 64 % 3 = 1.
    unsigned short wild[0x42];
    for (unsigned short i = 0; i < 0x42; ++i)
        wild[i] = font.glyph_of(static_cast<unsigned char>(i));
    wild[0x41] = 5000;
    font.set_translation_tab(wild, 0x42);
    PexaCanvas dst;
    dst.create(10, 5);
    PexaARGBColor clear(0, 0, 0, 0);
    dst.fill(clear);
    dst.draw_string("A", 0, 0, &font, pxt_One, pxt_Zero);
    EXPECT_EQ(Sheet::colour(64), pixel(dst, Sheet::first(64), 0));

    font.create_proportional_tab();
    font.proportional = true;
    // 'z' has no pair in the shorter table, so it counts as zero wide and draws nothing.
    short const few[4] = {0, 2, 1, 3};
    font.set_proportional_tab(few, 4); // pairs for glyphs 0 and 1 only
    dst.fill(clear);
    dst.draw_string("z", 0, 0, &font, pxt_One, pxt_Zero);
    EXPECT_EQ(0, font.get_text_length("z"));
    EXPECT_EQ(0u, pixel(dst, 0, 0));
}

TEST(CanvasFont, RecordRoundTrip)
{
    Sheet sheet;
    PexaCanvasFont font;
    font.set_font_canvas(&sheet.canvas, cell_w, cell_h, pitch);
    unsigned short table[3] = {7, 8, 9};
    font.set_translation_tab(table, 3);
    font.proportional = true;
    font.space_width = 11;
    font.letter_spacing = 4;
    PexaMemStream s;
    // The table is stored with all 1024 entries although three were set, and the two flags take 2
    // bytes apiece: 2080 bytes in total.
    font.write_class(s);
    // 0, a link to nothing, cell, count, 1024 entries, flag, three layout values.
    EXPECT_EQ(4u + 2 + 8 + 4 + 2048 + 2 + 12, s.getsize());
    s.setposition(0, 0);
    PexaCanvasFont back;
    back.read_class(s);
    EXPECT_EQ(7, back.glyph_of(0));
    EXPECT_EQ(9, back.glyph_of(2));
    EXPECT_EQ(font.glyph_of('Z'), back.glyph_of('Z'));
    EXPECT_EQ(cell_w, back.cell_width);
    EXPECT_EQ(pitch, back.pitch);
    EXPECT_EQ(4, back.letter_spacing);
    EXPECT_TRUE(back.proportional);
    // The sheet is not stored: with it attached again, measuring restores the widths.
    EXPECT_EQ(nullptr, back.font_canvas);
    back.set_font_canvas(&sheet.canvas);
    back.create_proportional_tab();
    // Measuring replaces the stored space width of 11.
    EXPECT_EQ(cell_w, back.space_width);
    EXPECT_EQ(Sheet::width(30), back.proportional_table[2 * 30 + 1]);
}

TEST(CanvasFont, OversizedAndBadEntryCounts)
{
    PexaMemStream s;
    // Six entries more than the table's 1024. The surplus must be read and dropped, or the flag
    // and layout values behind it would come from the wrong bytes.
    s << int32_t(0) << false << int32_t(6) << int32_t(3) << int32_t(1030);
    for (int i = 0; i < 1030; ++i)
        s << static_cast<unsigned short>(i);
    s << false << int32_t(5) << int32_t(6) << int32_t(7);
    s.setposition(0, 0);
    PexaCanvasFont font;
    font.read_class(s);
    EXPECT_EQ(255, font.glyph_of(255));
    EXPECT_EQ(5, font.space_width);
    EXPECT_EQ(6, font.letter_spacing);
    EXPECT_EQ(7, font.pitch);

    for (int32_t count : {-1, 5000}) {
        PexaMemStream bad;
        bad << int32_t(0) << false << int32_t(6) << int32_t(3) << count << false;
        bad.setposition(0, 0);
        PexaCanvasFont f;
        EXPECT_THROW(f.read_class(bad), PexaError);
    }
}

TEST(CanvasFont, CellsFarBelowTheSheetDrawNothing)
{
    // With a huge pitch every glyph but the first lies far below the sheet: its cell must not
    // wrap round to some other glyph's rows.
    Sheet sheet;
    PexaCanvasFont font;
    // Glyph g starts at row g * 2147483647. For 'C', glyph 2, that is 2^32 - 2, which cut to 32
    // bits is -2; its third row would then be row 0 and show ink of 'A'.
    font.set_font_canvas(&sheet.canvas, cell_w, cell_h, INT32_MAX);
    struct Case
    {
        char const* text;
        bool draws;
    } const cases[] = {{"A", true}, {"C", false}, {"z", false}};
    for (auto const& k : cases) {
        PexaCanvas dst;
        dst.create(8, 8);
        PexaARGBColor clear(0, 0, 0, 0);
        dst.fill(clear);
        font.draw_string(k.text, &dst, 0, 0, pxt_One, pxt_Zero);
        bool drawn = false;
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                drawn = drawn || pixel(dst, x, y) != 0;
        EXPECT_EQ(k.draws, drawn) << k.text;
    }
}
