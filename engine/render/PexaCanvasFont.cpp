/*
 * Draws and measures text with glyphs cut from a sheet canvas. A character code goes through
 * translation to a glyph index, and that index times pitch gives the first sheet row of the glyph.
 * With proportional set and a measured table present, a glyph uses its own inked columns;
 * otherwise it takes a full cell. get_text_length and draw_string both choose glyphs through
 * glyph_for, so they agree. The sheet is shared by reference count, while the measured table
 * belongs to the font.
 */
#include "PexaCanvasFont.h"

#include <algorithm>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"

namespace {

constexpr pxt_ErrorId kBadFormat = 4;

// Position of a code in a zero-terminated order, or -1.
long position_in(unsigned short const* order, unsigned short code)
{
    for (long i = 0; order[i] != 0; ++i)
        if (order[i] == code)
            return i;
    return -1;
}

} // namespace

// A code's position is its row band in the sheet: 'A' is glyph 0, 'a' 26, '0' 52 and the full stop
// 64. Inserting a code shifts the glyphs of all codes after it, so existing sheets would no longer
// match.
unsigned short const PexaCanvasFont::default_order[] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
    'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
    's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    0x28, 0x29, 0x2E, 0x3B, 0x2C, 0x21, 0x3F, 0x3A, 0x7B, 0x7D, 0x2B, 0x2D, 0x3D, 0x5B, 0x5D, 0x23, 0x40, 0x20,
    0xA9, 0x24, 0x22, 0x2F, 0x3E, 0x3C, 0x27, 0x26, 0x25, 0x2A, 0xA1, 0x88, 0x8F, 0x8E, 0x99, 0x90, 0x89, 0x94,
    0x9E, 0x95, 0x9A, 0x8A, 0x9F, 0xD8, 0x91, 0x8B, 0x9B, 0x8D, 0x9D, 0x5F, 0x7E, 0xA4, 0};

PexaCanvasFont::PexaCanvasFont()
{
    // translation has no initialiser, so it must be filled before the first lookup.
    set_default_inverse_table();
}

PexaCanvasFont::~PexaCanvasFont()
{
    db_update();
    set_font_canvas(nullptr);
    delete[] proportional_table;
}

unsigned long PexaCanvasFont::db_get_type() const { return object_type; }
long PexaCanvasFont::get_approximate_size() { return 2120; }
PexaDBObject* PexaCanvasFont::db_builder() { return new PexaCanvasFont; }

void PexaCanvasFont::set_font_canvas(PexaCanvas* sheet)
{
    if (sheet == font_canvas)
        return;
    if (font_canvas && font_canvas->ref_count > 0)
        --font_canvas->ref_count;
    font_canvas = sheet;
    if (font_canvas)
        ++font_canvas->ref_count;
}

void PexaCanvasFont::set_font_canvas(PexaCanvas* sheet, long cw, long ch, long p)
{
    set_font_canvas(sheet);
    cell_width = static_cast<int32_t>(cw);
    cell_height = static_cast<int32_t>(ch);
    space_width = cell_width;
    // With a cell height of 16 and p of -1, glyph 3 starts at row 48.
    pitch = static_cast<int32_t>(p == -1 ? ch : p);
}

void PexaCanvasFont::get_font_info(long& cw, long& ch, long& p)
{
    cw = cell_width;
    ch = cell_height;
    p = pitch;
}

void PexaCanvasFont::set_translation_tab(unsigned short const* table, short count)
{
    if (!table)
        return;
    // A negative count copies nothing, and entries from n onwards keep their old glyphs.
    int const n = std::clamp<int>(count, 0, table_size);
    std::copy(table, table + n, translation);
}

void PexaCanvasFont::set_proportional_tab(short const* table, short count)
{
    // The old table goes first, so a null table or a count of zero returns the font to fixed
    // cells.
    delete[] proportional_table;
    proportional_table = nullptr;
    proportional_count = 0;
    if (!table || count <= 0)
        return;
    // Two values per glyph; an odd last value has no partner and is dropped.
    proportional_count = count / 2;
    proportional_table = new unsigned short[static_cast<size_t>(proportional_count) * 2];
    for (long i = 0; i < proportional_count * 2; ++i)
        proportional_table[i] = static_cast<unsigned short>(table[i]);
}

void PexaCanvasFont::create_proportional_tab()
{
    delete[] proportional_table;
    proportional_table = new unsigned short[table_size * 2];
    proportional_count = table_size;
    long const w = font_canvas ? std::min<long>(font_canvas->width, cell_width) : cell_width;
    // Glyphs that no cell of the sheet covers measure as empty cells.
    for (int g = 0; g < table_size; ++g) {
        proportional_table[2 * g] = 0;
        proportional_table[2 * g + 1] = static_cast<unsigned short>(std::max<long>(w, 0));
    }
    if (!font_canvas)
        return;
    PexaCanvas& sheet = *font_canvas;
    sheet.lock(1);
    long widest = 0;
    auto inked = [&sheet](long x, long y) {
        PexaARGBColor c;
        sheet.read_pixel(c, x, y);
        return c.alpha != 0;
    };
    // Stops at the first cell that reaches past the sheet. With pitch and cell height 16 and a
    // sheet 100 rows high, glyphs 0 to 5 are measured and glyph 6 would end at row 112.
    for (long g = 0; g < table_size && cell_height > 0 && g * pitch + cell_height <= sheet.height; ++g) {
        long left = w, right = 0;
        bool any = false;
        for (long row = g * pitch; row < g * pitch + cell_height; ++row) {
            // Starts at the rightmost inked column found so far, since columns left of it cannot
            // move the right edge.
            for (long x = right; x < w; ++x)
                if (inked(x, row)) {
                    any = true;
                    right = std::max(right, x);
                }
            for (long x = 0; x < w; ++x)
                if (inked(x, row)) {
                    left = std::min(left, x);
                    break;
                }
        }
        if (any) {
            proportional_table[2 * g] = static_cast<unsigned short>(left);
            // right is the last inked column itself, hence the + 1: ink in columns 2 to 6 gives a
            // width of 5.
            proportional_table[2 * g + 1] = static_cast<unsigned short>(right + 1 - left);
            widest = std::max(widest, right + 1);
        }
        // Without a positive pitch, g would not move down the sheet, so one glyph is measured at
        // most.
        if (pitch <= 0)
            break;
    }
    sheet.unlock();
    // The space becomes as wide as the furthest inked extent, counted from column 0 of the cell; a
    // sheet without ink gives 0.
    space_width = static_cast<int32_t>(widest);
}

void PexaCanvasFont::set_inverse_table(unsigned short const* order)
{
    if (!order)
        return;
    // Codes missing from the order fall back to the full stop's glyph, or to glyph 0 if the order
    // has none. For 'A', '.', 'B' the fallback is 1 and 'B' maps to 2.
    long const stop = position_in(order, 0x2E);
    fallback_glyph = static_cast<unsigned short>(stop < 0 ? 0 : stop);
    std::fill(translation, translation + table_size, fallback_glyph);
    for (long i = 0; order[i] != 0; ++i)
        if (order[i] < table_size)
            translation[order[i]] = static_cast<unsigned short>(i);
}

void PexaCanvasFont::set_default_inverse_table()
{
    set_inverse_table(default_order);
    long const dq = position_in(default_order, 0x22), sq = position_in(default_order, 0x27);
    // Must follow set_inverse_table, which overwrites the whole table. In the default order the
    // double quote is glyph 82 and the single quote 86.
    translation[210] = translation[211] = static_cast<unsigned short>(dq < 0 ? 0 : dq);
    translation[213] = static_cast<unsigned short>(sq < 0 ? 0 : sq);
}

void PexaCanvasFont::copy_character_order(const PexaCanvasFont& from)
{
    std::copy(from.translation, from.translation + table_size, translation);
    fallback_glyph = from.fallback_glyph;
}

unsigned short PexaCanvasFont::glyph_for(unsigned char code) const
{
    unsigned short const g = translation[code];
    // Entries can come from a caller's table or a stream, so the range is checked at lookup. The
    // fallback itself is not checked for a pair, which is why callers test has_pair again.
    bool const usable = g < table_size && (!proportional || !proportional_table || has_pair(g));
    return usable ? g : fallback_glyph;
}

long PexaCanvasFont::get_text_length(std::string text)
{
    if (!(proportional && proportional_table))
        return static_cast<long>(cell_width) * static_cast<long>(text.size());
    long total = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto const code = static_cast<unsigned char>(text[i]);
        if (code == 0x20) {
            total += space_width;
            continue;
        }
        unsigned short const g = glyph_for(code);
        if (!has_pair(g))
            continue;
        total += proportional_table[2 * g + 1];
        // Spacing follows a glyph unless it is the last character. With widths 6 and 5, a space of
        // 4 and spacing 2, "A B" measures 6 + 2 + 4 + 5 = 17.
        if (i + 1 < text.size())
            total += letter_spacing;
    }
    return total;
}

void PexaCanvasFont::draw_string(std::string text, PexaDrawInterface* dst, long x, long y, pxt_BlendFunc sf,
                                 pxt_BlendFunc df)
{
    if (!font_canvas || !dst)
        return;
    font_canvas->lock(1);
    dst->lock(2);
    bool const measured = proportional && proportional_table;
    for (char ch : text) {
        auto const code = static_cast<unsigned char>(ch);
        if (measured && code == 0x20) {
            // A measured space only moves x and adds no letter spacing, as in get_text_length.
            x += space_width;
            continue;
        }
        unsigned short const g = glyph_for(code);
        // Cell rows in 64 bits, held to the rectangle's range: stored cell sizes are not trusted.
        long const top = static_cast<long>(g) * pitch;
        int32_t const cell_top = pexa_clamp_coord(top), cell_bottom = pexa_clamp_coord(top + cell_height);
        if (measured) {
            if (!has_pair(g))
                continue;
            int32_t const start = proportional_table[2 * g], width = proportional_table[2 * g + 1];
            PexaRect cell{start, cell_top, start + width, cell_bottom};
            dst->draw(font_canvas, &cell, x, y, sf, df, 0xFFFFFFFF);
            // In 64 bits: a stored spacing may be anything a 32-bit field holds.
            x += static_cast<long>(width) + letter_spacing;
        } else {
            PexaRect cell{0, cell_top, cell_width, cell_bottom};
            dst->draw(font_canvas, &cell, x, y, sf, df, 0xFFFFFFFF);
            x += cell_width;
        }
    }
    font_canvas->unlock();
    dst->unlock();
}

void PexaCanvasFont::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    // Placeholder that read_class reads and discards; the two methods must keep the same field
    // order.
    s << int32_t(0);
    PexaDBObjectStreamLink::write_link(s, font_canvas);
    s << cell_width << cell_height << int32_t(table_size);
    for (unsigned short entry : translation)
        s << entry;
    s << proportional << space_width << letter_spacing << pitch;
}

void PexaCanvasFont::read_class(PexaStreamOperators& s)
{
    PexaDBObject::read_class(s);
    int32_t unused = 0;
    s >> unused;
    // Uses the overload that attaches only the sheet, so the cell fields come from the stream.
    PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [this](PexaCanvas* c) { set_font_canvas(c); });
    int32_t count = 0;
    s >> cell_width >> cell_height >> count;
    s.check_count(count, 2);
    // A stored count of 1500 keeps 1024 entries and skips 476; a smaller count leaves the
    // remaining entries unchanged.
    int32_t const kept = std::min<int32_t>(count, table_size);
    for (int32_t i = 0; i < kept; ++i)
        s >> translation[i];
    // Entries beyond the table are skipped so that the fields after them are read in place.
    if (count > kept)
        s.setposition(static_cast<long>(count - kept) * 2, 2);
    s >> proportional >> space_width >> letter_spacing >> pitch;
    // The stream holds no measured pairs, so they are rebuilt once the cell size and pitch have
    // been read.
    if (proportional)
        create_proportional_tab();
}
