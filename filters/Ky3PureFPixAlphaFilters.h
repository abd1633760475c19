// The built-in filters that shape a layer's alpha or cut its borders: the
// alpha noise reducer, the crop and the alpha crop, the smooth border and the
// alpha lines. Each works on whole rows of the run; positions and sizes are
// fractions of the image, levels run from 0 to 1 (values beyond are clamped,
// NaN and infinities read as absent keys). Parameters come from a filter
// dictionary in either dialect (see Ky3PureAbstractPixelFilter.h).
#pragma once

#include "Ky3PureAbstractPixelFilter.h"

// Alphas below the limit scaled down by the level, then alphas above their
// neighbourhood pulled towards it by smooth (Ky3DataCruncher::
// alphaNoiseReducer). "Smooth", "Level", "Limit" or "SMOOTH", "LEVEL",
// "LIMIT" (all 0).
class Ky3PureFPixAlphaNoiseReducer : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixAlphaNoiseReducer() = default;
    explicit Ky3PureFPixAlphaNoiseReducer(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float smooth = 0.0f;
    float level = 0.0f;
    float limit = 0.0f;
};

// The rectangle of the crops: "Left", "Top" (0), "Right", "Bottom" (1), or
// "LEFT", "TOP", "RIGHT", "BOTTOM".
struct Ky3PureFPixCropRect {
    float left = 0.0f;
    float right = 1.0f;
    float top = 0.0f;
    float bottom = 1.0f;

    void read(PyObject* dict);
    // The rectangle in pixels: x0 <= x < x1, y0 <= y < y1, inside w x h.
    struct Pixels {
        int x0, y0, x1, y1;
    };
    Pixels inPixels(int w, int h) const;
};

// Everything outside the rectangle becomes transparent black.
class Ky3PureFPixCrop : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixCrop() = default;
    explicit Ky3PureFPixCrop(PyObject* dict) { rect.read(dict); }
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    Ky3PureFPixCropRect rect;
};

// Outside the rectangle alpha is scaled by the level: "Level" or "LEVEL"
// (1; 0.5 when made without a dictionary).
class Ky3PureFPixAlphaBorder : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixAlphaBorder() = default;
    explicit Ky3PureFPixAlphaBorder(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    Ky3PureFPixCropRect rect;
    float level = 0.5f;
};

// Alpha 0 on a border one pixel wide at the left and top and two pixels at
// the right and bottom. No parameters.
class Ky3PureFPixSmoothBorder : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixSmoothBorder() = default;
    explicit Ky3PureFPixSmoothBorder(PyObject*) {}
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;
};

// Bands of rows alternately kept and with alpha scaled by the level; size 1
// gives bands of one row, size 0 two bands. "Size" (1), "Level" (1) or
// "SIZE" (1), "LEVEL" (0); without a dictionary size 1, level 0.5. Bands are
// at least one row high whatever the size.
class Ky3PureFPixAlphaLines : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixAlphaLines() = default;
    explicit Ky3PureFPixAlphaLines(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float size = 1.0f;
    float level = 0.5f;
};
