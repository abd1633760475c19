// The script class "Ky3Canvas": an engine canvas (PexaCanvas) that scripts
// make by calling the class (0 x 0, flags 7, linear filtering both ways) and
// that the last wrapper frees. Scripts size it, draw into it, read and write
// its pixels, export it as PNG and hand it to other classes, which unwrap it
// through thisClass (or the registry, by name).
//
// Script coordinates count from the bottom-left corner, y upwards: a script
// row y is the canvas row height - 1 - y, a script rectangle (left, top,
// right, bottom) the canvas rectangle (left, height - bottom, right,
// height - top); corners and positions are truncated towards zero. A
// coordinate that is NaN or infinite lies outside the canvas: nothing is
// drawn or written, and readPixel reads 0.
//
// Colours come in two conventions, both part of the interface:
// - pixel access (writePixel, readPixel): components c1 to c4 (defaults 0,
//   0, 0, 1) are bits 16-23, 8-15, 0-7 and 24-31 of the pixel word, which
//   is written and read as it stands;
// - drawing (paintRect, frameRect, drawLine): components c1 to c4 (missing
//   ones 0, 0, 0 and 1) become the word c1 << 24 | c2 << 16 | c3 << 8 | c4,
//   whatever the canvas's pixel order; on the usual ARGB canvas c1 is thus
//   the alpha and c2 to c4 red, green and blue.
// Components are kept within 0 to 1.
//
// Every method that changes a canvas's pixels or size does it in the
// canvas's draw scope (PexaCanvasDrawScope): the pixel-filter thread, which
// copies a layer's canvas as its filter source in a copy scope, sees each
// drawing whole or not at all.
#pragma once

#include <string>

#include "Ky3PlayerASyncTextBase.h"
#include "Ky3PyAbstractClass.h"
#include "PexaCanvas.h"

class Ky3PyCanvasClass : public Ky3PyClassTail<Ky3PyCanvasClass, Ky3PyValueClass<PexaCanvas>> {
public:
    // The flags word and filtering of a new canvas.
    static constexpr unsigned long newCanvasFlags = 7;

    Ky3PyCanvasClass();
    void* create_object() override;
    // "):\n\twidth = <w>\n\theight = <h>\n".
    std::string describe(const void* object) const override;

    // drawText's dispatch on the font object: draws text with its top-left
    // corner at canvas column x, row row (rows from the top), blended by its
    // alpha. A "Ky3Font" renders into a canvas of the target's pixel order
    // first; a "Ky3FontImage" draws its glyphs straight into the canvas.
    // Answers false for a font of no known class (nothing drawn).
    static bool drawTextWithFont(PexaCanvas* canvas, const PexaUniString& text, long x, long row, PyObject* font,
                                 ky3_TextAlignement alignment, bool antialias);
};
