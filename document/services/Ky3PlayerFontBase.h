// The fonts of the media runtime as the caption representation sees them:
// the native objects of the script classes "Ky3Font" (a system font with its
// settings: media/Ky3PlayerFont) and "Ky3FontImage" (a bitmap font:
// media/Ky3PlayerFontImage). The media runtime derives its fonts from these
// classes, each as its first base, and its script classes wrap them, so that
// the document runtime can measure texts and copy font settings through
// Ky3PyAbstractClass::py2cpp_object without knowing the font engine.
#pragma once

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

class Ky3PlayerFontBase : public PexaClassStreamer {
public:
    ~Ky3PlayerFontBase() override = default;
    // Copies this font's settings into target.
    virtual void copyTo(Ky3PlayerFontBase* target) = 0;
    // The pixel size of text in this font.
    virtual void stringPixFrame(const PexaUniString& text, float& width, float& height) = 0;
};

class Ky3PlayerFontImageBase {
public:
    virtual ~Ky3PlayerFontImageBase() = default;
    // The pixel size of text in this bitmap font.
    virtual void stringPixFrame(const PexaUniString& text, float& width, float& height) = 0;
};
