// Bitmap fonts whose glyphs are cut from one canvas, the glyph sheet: glyph g is the cell at the
// top of row band g of the sheet (rows g * pitch .. g * pitch + cell_height - 1).
#pragma once

#include <cstdint>
#include <string>

#include "PexaBlendTable.h"
#include "PexaDBObject.h"

class PexaCanvas;
class PexaDrawInterface;

// The font interface that canvases draw text through.
class PexaFont
{
public:
    virtual ~PexaFont() = default;
    // Draws the text with the top-left corner of its first glyph cell at (x, y).
    virtual void draw_string(std::string text, PexaDrawInterface* dst, long x, long y, pxt_BlendFunc sf,
                             pxt_BlendFunc df) = 0;
    // Width of the text in pixels.
    virtual long get_text_length(std::string text) = 0;
    virtual void get_font_info(long& cell_width, long& cell_height, long& pitch) = 0;
};

class PexaCanvasFont : public PexaDBObject, public PexaFont
{
public:
    static constexpr int table_size = 1024;
    static constexpr unsigned long object_type = 0x466F6E74; // "Font"
    // The default glyph order: character codes in glyph order, zero-terminated.
    static unsigned short const default_order[];

    PexaCanvasFont();
    PexaCanvasFont(PexaCanvasFont const&) = delete;
    PexaCanvasFont& operator=(PexaCanvasFont const&) = delete;
    ~PexaCanvasFont() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    long get_approximate_size() override;

    // Attaches the sheet and sets the cell; a pitch of -1 means the cell height. The space
    // advance becomes the cell width.
    virtual void set_font_canvas(PexaCanvas* sheet, long cell_width, long cell_height, long pitch);
    // Attaches the sheet only (null detaches it).
    virtual void set_font_canvas(PexaCanvas* sheet);
    void get_font_info(long& cell_w, long& cell_h, long& glyph_pitch) override;
    // Copies min(count, 1024) entries into the translation table.
    virtual void set_translation_tab(unsigned short const* table, short count);
    // Replaces the measured table by count values (two per glyph: first inked column, inked width).
    virtual void set_proportional_tab(short const* table, short count);
    // Measures every glyph of the sheet.
    virtual void create_proportional_tab();
    void draw_string(std::string text, PexaDrawInterface* dst, long x, long y, pxt_BlendFunc sf,
                     pxt_BlendFunc df) override;
    long get_text_length(std::string text) override;
    // Builds the translation table from a zero-terminated list of character codes in glyph order.
    virtual void set_inverse_table(unsigned short const* order);
    // The default order, with the typographic quotes drawn as the plain ones.
    virtual void set_default_inverse_table();
    // Takes over the character order of another font (its table and fallback glyph).
    void copy_character_order(const PexaCanvasFont& from);

    // The glyph index of a character code.
    unsigned short glyph_of(unsigned char code) const { return translation[code]; }

    static PexaDBObject* db_builder();

    PexaCanvas* font_canvas = nullptr;
    int32_t cell_width = 0;
    int32_t cell_height = 0;
    unsigned short translation[table_size];
    bool proportional = false;
    // Two values per glyph index (first inked column, inked width), table_size pairs when measured.
    unsigned short* proportional_table = nullptr;
    long proportional_count = 0;
    int32_t space_width = 0;
    int32_t letter_spacing = 2;
    int32_t pitch = 0;

private:
    // Glyph index of a code, the fallback glyph when the table's entry has no cell in the sheet.
    unsigned short glyph_for(unsigned char code) const;
    bool has_pair(unsigned short glyph) const { return proportional_table && glyph < proportional_count; }

    unsigned short fallback_glyph = 0;
};
