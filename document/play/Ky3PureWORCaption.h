// The caption representation: a canvas representation whose canvas is a
// text rendered with a font by the text thread of the media runtime
// (Ky3PlayerASyncTextBase).
//
// Every change of text, font or attributes marks the text dirty; the next
// frame (update_logic) or readiness question requests a new text canvas
// from the text thread, and a later frame, readiness or size question takes
// the rendered canvas over as the representation's own. Until the first text canvas has
// arrived the sizes are those the font measures for the text.
//
// The caption keeps a script "Ky3Font" object of its own, into which setFont
// copies the settings of a given font; a given "Ky3FontImage" (a bitmap
// font) is held and used instead. When neither a font object nor a text
// renderer exists, no text can ever arrive: the caption is then ready at
// once and shows nothing.
//
// Render thread only, with the interpreter lock held for the operations
// that take or make script objects.
#pragma once

#include "Ky3PlayerASyncTextBase.h"
#include "Ky3PureWORCanvas.h"

class Ky3PlayerFontBase;

class Ky3PureWORCaption : public Ky3PureWORCanvas {
public:
    // Its own font object, alignment "NATURAL", antialiasing on, a client
    // slot of the text thread, transparency on.
    Ky3PureWORCaption();
    // Releases the font objects and gives the client slot back.
    ~Ky3PureWORCaption() override;

    // "CAPTION".
    PexaUniString getTypeDescString() override;
    // After taking over an arrived text canvas: the canvas's size; else 0
    // for an empty text, else the size the font measures for the text.
    float getWidth() override;
    float getHeight() override;

    // A different text starts a new request; the same text does nothing.
    void setText(const PexaUniString& newText) override;
    PexaUniString getText() override;
    // A dictionary: "FONT" (the held bitmap font object, or a new "Ky3Font"
    // holding a copy of the own font), "ANTIALIASING" (1 or 0), "ALIGNMENT"
    // (the keyword; an unknown stored value reads "NATURAL").
    PyObject* getTextAttributes() override;
    // From a dictionary with string keys: "FONT" (as setFont),
    // "ANTIALIASING" (a non-zero integer turns it on), "ALIGNMENT" (a known
    // keyword). Other keys and values are ignored; anything but a dictionary
    // changes nothing.
    void setTextAttributes(PyObject* attributes) override;
    // A "Ky3FontImage" object is held and used; a "Ky3Font" object's
    // settings are copied into the own font. Either way a held bitmap font
    // is let go of first.
    virtual void setFont(PyObject* font);

    // The canvas's pass, then the arrival check and the request.
    void update_logic(float elapsed) override;
    // Ready when no text canvas is pending and the filter canvas (if any) is
    // ready; waitReady waits for both.
    bool isReady() override;
    void waitReady() override;

    // The alignment keywords, by value 0 to 4.
    static const char* alignmentKeyword(int32_t value);

    PyObject* fontObject = nullptr;       // one reference held, or null
    PyObject* imageFontObject = nullptr;  // one reference held, or null
    PexaUniString text;
    bool antialiasing = true;
    ky3_TextAlignement alignment = ky3_TextAlignNatural;
    int textClient = -1;
    bool textDirty = false;
    bool textPending = false;

private:
    // Requests the text canvas when the text is dirty.
    void checkCaptionDirty();
    // Takes an arrived text canvas over.
    void checkCanvasReady();
    // The native font of the own font object, or null.
    Ky3PlayerFontBase* ownFont();
    // The size the font gives for the text (0 x 0 without a font).
    void measure(float& width, float& height);
    // Both text flags: a new request is due.
    void markTextDirty();
};
