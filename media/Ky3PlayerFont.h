// A system font with a colour: the native object of the script class
// "Ky3Font". It names an installed face (family, face, size, traits) and
// draws a paragraph of text into a canvas, or measures it, with Qt's text
// drawing over fontconfig and FreeType.
//
// Sizes are points; text is measured and drawn on images of 72 dots per
// inch, so that one point is one pixel. A QGuiApplication must exist.
//
// Face names are the PostScript names of the installed faces; setName also
// takes a face's full name or "Family-Style". The default font is
// fontconfig's "sans-serif" at 12 points, opaque black.
//
// One font belongs to one thread at a time: scripts use theirs on the render
// thread, the text thread draws with copies (copyTo).
//
// The stored record (write_class / read_class), every number big-endian:
// version 0 (int32), face name and family (engine strings), size, alpha,
// red, green, blue (float32), the trait count (int32) and the trait keywords
// (engine strings). Reading applies the name, the family, the size, the
// colour and then each trait; a record that is cut or whose counts exceed
// what is left throws PexaError "Bad format".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerASyncTextBase.h"
#include "Ky3PlayerFontBase.h"

class PexaCanvas;
class QFont;

class Ky3PlayerFont : public Ky3PlayerFontBase {
public:
    // The trait masks of the keywords (0 for any other word).
    enum : uint32_t {
        traitItalic = 0x1,
        traitBold = 0x2,
        traitUnbold = 0x4,
        traitNarrow = 0x10,
        traitExpanded = 0x20,
        traitCondensed = 0x40,
        traitSmallCaps = 0x80,
        traitPoster = 0x100,
        traitCompressed = 0x200,
        traitFixedPitch = 0x400,
        traitUnitalic = 0x01000000,
    };
    // The keywords in the order getTraits lists them.
    static const std::vector<std::string>& traitKeywords();
    static uint32_t traitMask(const std::string& keyword);

    // The largest text drawn, in points each way; a larger one is drawn
    // with a smaller font.
    static constexpr float maximumTextSide = 2048.0f;

    Ky3PlayerFont();
    ~Ky3PlayerFont() override;
    Ky3PlayerFont(const Ky3PlayerFont&) = delete;
    Ky3PlayerFont& operator=(const Ky3PlayerFont&) = delete;

    void read_class(PexaStreamOperators& stream) override;
    void write_class(PexaStreamOperators& stream) override;

    // The face of that name at the current size; when no face has the
    // name, the default font at the current size.
    virtual void setName(const PexaUniString& name);
    virtual PexaUniString getName();
    // The same traits in that family; unchanged when the family has no face.
    virtual void setFamilyName(const PexaUniString& family);
    virtual PexaUniString getFamilyName();
    // Non-finite and non-positive sizes are ignored.
    virtual void setSize(float size);
    virtual float getSize();
    // Components are kept within 0 to 1 (non-finite ones become 0).
    virtual void setColor(float red, float green, float blue, float alpha);
    virtual void getColor(float color[4]);
    // A trait the font's family cannot give, and a word outside the
    // keywords, change nothing.
    virtual void addTrait(const std::string& keyword);
    virtual void removeTrait(const std::string& keyword);
    // The keywords of the traits of the face the font resolves to.
    virtual std::vector<std::string> getTraits();

    // Replaces the font itself (the colour stays).
    void setOSFont(const QFont& font);
    const QFont& osFont() const;

    void copyTo(Ky3PlayerFontBase* target) override;
    // Draws text into canvas, which is recreated at the text's pixel size:
    // each pixel's alpha is the text's coverage times the colour's alpha,
    // its red, green and blue the colour's (255 x channel, truncated), in
    // the canvas's pixel order. Trailing line feeds are dropped while the
    // text is longer than one unit; a text larger than 2048 x 2048 points is
    // drawn with the font made smaller until it fits. A size the canvas
    // cannot hold leaves it empty.
    virtual void stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, bool antialias,
                                ky3_TextAlignement alignment);
    // The size of text (points) as stringToCanvas would draw it, without
    // the size limit; at least 1 x 1.
    void stringPixFrame(const PexaUniString& text, float& width, float& height) override;

private:
    std::unique_ptr<QFont> font;
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// The installed fonts.
class Ky3PlayerFontManager {
public:
    // At launch and termination; nothing to do.
    static void init();
    static void cleanup();
    // The PostScript name of every installed face, in the font database's
    // order of families and styles.
    static std::vector<std::string> getAvailableFonts();
};
