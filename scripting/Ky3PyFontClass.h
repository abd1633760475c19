// The script class "Ky3Font": a system font with a colour (Ky3PlayerFont)
// that scripts make by calling the class (the default font, opaque black)
// and that the last wrapper frees. Captions draw with copies of it; the
// script value conversions store it as a "FONT" block and copy it.
// No attributes; two fonts are equal when they are the same.
#pragma once

#include <string>

#include "Ky3PlayerFont.h"
#include "Ky3PyAbstractClass.h"

class Ky3PyFontClass : public Ky3PyClassTail<Ky3PyFontClass, Ky3PyValueClass<Ky3PlayerFont>> {
public:
    Ky3PyFontClass();
    // "):\n\tname = <face>\n\tsize = <points>\n".
    std::string describe(const void* object) const override;
};
