// The script class "Ky3Rect": an axis-aligned float rectangle (left, top,
// right, bottom) that scripts make by calling the class (all 0) and that the
// last wrapper frees. The coordinate reader gives it as left, top, width,
// height. Rectangle arguments must be instances of exactly the class Ky3Rect.
#pragma once

#include "Ky3PyAbstractClass.h"
#include "PexaRect.h"

#include <string>

class Ky3PyRectClass : public Ky3PyClassTail<Ky3PyRectClass, Ky3PyValueClass<PexaFloatRect>> {
public:
    Ky3PyRectClass();
    bool values_equal(const void* a, const void* b) const override;
    std::string describe(const void* object) const override;
    bool get_coords(const void* object, float out[4]) const override;
};
