// A bitmap font: the native object of the script class "Ky3FontImage". Its
// glyphs are cells of a vertical strip in a glyph canvas (PexaCanvasFont),
// which comes from an image media of the document; each byte of a text's
// UTF-8 form is one character.
//
// Bitmap fonts are shared by reference between scripts (render thread) and
// the text thread: one class-wide recursive lock serialises their
// definition, drawing, measuring, duplication and destruction. A font
// without glyph canvas is undefined: it draws nothing and measures 0 x 0.
//
// While a player media gives the glyphs, the font holds it (its use count
// taken) and keeps the glyph canvas locked for reading and writing. define
// takes an image media of the document through the media cache and waits
// for it to load; holdMedia and releaseMedia are its two halves.
#pragma once

#include "Ky3PlayerASyncTextBase.h"
#include "Ky3PlayerFontBase.h"
#include "PexaCanvasFont.h"

class Ky3Lock;
class Ky3PlayerMediaBase;
class Ky3PureAbstractMedia;
class PexaCanvas;

// The image font's own base comes first, so that its native pointer is the
// one the document runtime reads (Ky3PlayerFontBase.h).
class Ky3PlayerFontImage : public Ky3PlayerFontImageBase, public PexaCanvasFont {
public:
    Ky3PlayerFontImage();
    // Under the class lock: the media given back (release without freeing)
    // and the glyph canvas let go.
    ~Ky3PlayerFontImage() override;

    // The lock of every bitmap font.
    static Ky3Lock& classLock();

    // The player media whose canvas gives the glyphs, or null.
    Ky3PlayerMediaBase* getMedia();
    // Gives back the media held, then, for an image media, takes its loaded
    // media from the media cache, waits (without the class lock) until the
    // image is loaded and holds it with its canvas as glyphs (holdMedia).
    // Any other kind, no media cache, or an image that could not be read
    // leaves the font undefined, holding nothing.
    void define(Ky3PureAbstractMedia* media, int cellWidth, int cellHeight, int rowStride, int spaceWidth,
                int letterSpacing);
    // Under the class lock: takes over media (whose use count the caller
    // took) and its loaded canvas glyphs, locked for reading and writing, as
    // the glyph canvas of cells cellWidth x cellHeight, rowStride apart (-1:
    // the cell height); proportional spacing is measured from the glyphs,
    // then the space width and the letter spacing are set. A media held
    // before is released first.
    void holdMedia(Ky3PlayerMediaBase* media, PexaCanvas* glyphs, int cellWidth, int cellHeight, int rowStride,
                   int spaceWidth, int letterSpacing);
    // Under the class lock: the glyph canvas unlocked and detached, the
    // media given back; the font is undefined after it. Nothing without a
    // media.
    void releaseMedia();

    // Draws text into canvas (recreated when its size differs, cleared to
    // transparent) at the text's width and the cell height; antialias and
    // alignment are not used. Nothing when the font is undefined.
    void stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, bool antialias, ky3_TextAlignement alignment);
    // The characters of the glyph strip in glyph order, from the top (each
    // UTF-16 unit one glyph, a surrogate pair one glyph): characters not in
    // it draw with the glyph of ".", or the first glyph when it has no ".".
    void setCharacterOrder(const PexaUniString& characters);
    // Draws text into canvas with the top-left corner of its first glyph
    // cell at column x, row y (rows from the top), blended by the glyphs'
    // alpha. Nothing when the font is undefined.
    void drawString(const PexaUniString& text, PexaCanvas* canvas, long x, long y);
    // The text's width (glyph widths, letter spacing between characters, a
    // space the space width) and the cell height; 0 x 0 when undefined.
    void stringPixFrame(const PexaUniString& text, float& width, float& height) override;
    // A new font sharing the glyph canvas (and the media, taken again) with
    // the same cells, proportional table, space width and letter spacing;
    // the character order is the default one of a new bitmap font.
    Ky3PlayerFontImage* duplicate();

private:
    Ky3PlayerMediaBase* media = nullptr;
};
