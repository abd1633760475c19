// The script class "Ky3FontImage": a bitmap font (Ky3PlayerFontImage) that
// scripts make by calling the class (empty: it draws nothing and measures
// 0 x 0 until it is defined) and that the last wrapper frees, giving its
// image media back. A script defines it from an image media of the running
// document, a vertical strip of glyph cells, and may give the strip's
// character order. Captions draw with copies of it on the text thread; a
// Ky3Canvas draws with it directly.
// No attributes; two fonts are equal when they are the same.
#pragma once

#include <string>

#include "Ky3PlayerFontImage.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyFontImageClass : public Ky3PyClassTail<Ky3PyFontImageClass, Ky3PyValueClass<Ky3PlayerFontImage>> {
public:
    Ky3PyFontImageClass();
    // ")\n": a bitmap font shows no fields.
    std::string describe(const void* object) const override;
};
