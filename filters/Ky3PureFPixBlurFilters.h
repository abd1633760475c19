// The built-in blurs: a horizontal blur with sliding sums, a box blur over
// a summed-area table and the same box blur on alpha alone. Means are exact
// integer arithmetic: a channel sum times a 20-bit reciprocal weight,
// shifted down by 20. The box blurs fade the image to transparent towards its
// four borders; the horizontal blur fades alpha towards both ends of a row.
// Levels are fractions of the image size, read from a filter dictionary in
// either dialect (see Ky3PureAbstractPixelFilter.h). The rows are split over
// the filter pool in place (Ky3PixelFilterPool.h); scratch memory is each
// thread's own.
#pragma once

#include "Ky3PureAbstractPixelFilter.h"

// Each output pixel is the mean of the 2r + 1 pixels around it in its row,
// r = level x row length (at most the row length - 1). Positions before the
// row count as its first pixel's colour, those past it as its last pixel's,
// both with alpha 0. "Level" (0) or "LEVEL" (0.1).
class Ky3PureFPixHBlur : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixHBlur() = default;
    explicit Ky3PureFPixHBlur(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float level = 0.1f;
};

// Box means over 2 ex x 2 ey pixels (ex = levelX x half the row length, ey
// likewise down the rows, each at most half the side less one), with the
// box clamped inside the image near its borders and alpha fading linearly
// to 0 over ex columns and ey rows at the borders. "Level X", "Level Y" or
// "HLEVEL", "VLEVEL" (all 0.1). An image whose box would be less than
// 2 x 2 pixels (sides of 1 to 3 pixels) is copied.
class Ky3PureFPixBoxBlur : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixBoxBlur() = default;
    explicit Ky3PureFPixBoxBlur(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float levelX = 0.1f;
    float levelY = 0.1f;

protected:
    // alphaOnly: every pixel keeps its own colour.
    void blur(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows,
              bool alphaOnly);
};

// The box blur's alpha with each pixel's own colour.
class Ky3PureFPixAlphaBlur : public Ky3PureFPixBoxBlur {
public:
    Ky3PureFPixAlphaBlur() = default;
    explicit Ky3PureFPixAlphaBlur(PyObject* dict) : Ky3PureFPixBoxBlur(dict) {}
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;
};
