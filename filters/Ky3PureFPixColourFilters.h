// The built-in filters that change colours or derive alpha from colours:
// luma key, chroma key, saturation, contrast, lightness and brightness, and
// noise. Each is made by the chain's factory from a filter dictionary in
// either dialect (see Ky3PureAbstractPixelFilter.h); the default constructors
// give the values noted with each field.
#pragma once

#include "Ky3DataCruncher.h"
#include "Ky3PureAbstractPixelFilter.h"

// Alpha from a brightness key. "SOURCE" ("DARK", "LIGHT", "RED", "GREEN",
// "BLUE"; anything else dark) and "ALPHA_WRITE_MODE" ("SET", "MULTIPLY";
// anything else SET) are read from the top level in both dialects.
class Ky3PureFPixLumakey : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixLumakey() = default;
    explicit Ky3PureFPixLumakey(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    Ky3LumakeyType keySource = ky3_LumakeyDark;
    Ky3AlphaWriteMode mode = ky3_AlphaWriteSet;
};

// Alpha lowered near a key colour: "Red", "Green", "Blue" (0), "Tolerance"
// (0.1), or "RED", "GREEN", "BLUE", "TOLERANCE"; all from 0 to 1.
class Ky3PureFPixChromaKey : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixChromaKey() = default;
    explicit Ky3PureFPixChromaKey(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float tolerance = 0.1f;
};

// The level of saturation and contrast: 2 x "Level" (0.1), x 4 when "Boost"
// is not 0, negated when "Invert" is not 0; or "VALUE" (1.0) as it is.
float Ky3PureFPixLevelFrom(PyObject* dict);

class Ky3PureFPixSaturate : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixSaturate() = default;
    explicit Ky3PureFPixSaturate(PyObject* dict) : level(Ky3PureFPixLevelFrom(dict)) {}
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float level = 1.0f;
};

class Ky3PureFPixContrast : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixContrast() = default;
    explicit Ky3PureFPixContrast(PyObject* dict) : level(Ky3PureFPixLevelFrom(dict)) {}
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    float level = 1.0f;
};

// Lightness (additive: value x 255 added to each colour channel) and
// brightness (multiplicative: (C + 1) x value x 256 >> 8, capped). New
// dialect: additive is the factory's flag, value 2 x "Level" - 1 when
// additive, else 16 x "Level" ("Level" 0.5). Old dialect: value "VALUE"
// (0.3), additive unless "GLOW" (false). Alpha is never changed.
class Ky3PureFPixLuminosity : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixLuminosity() = default;
    Ky3PureFPixLuminosity(PyObject* dict, bool additiveFlag);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    bool additive = true;
    float value = 0.3f;
};

// Random scaling of alpha and the colour channels from two generators shared
// by every noise filter of the process. New dialect: "To Alpha" (0), "To
// Color" (1), "Monochromatic" (0) true when not 0, "Level" (0.1). Old
// dialect: booleans "ALPHA" (false), "COLOR" (true), "MONOCHROMATIC" (false),
// "LEVEL" (0.3).
class Ky3PureFPixNoise : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixNoise() = default;
    explicit Ky3PureFPixNoise(PyObject* dict);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;

    // The generators, 314159265 at start; one step is s * 1664525 + 32767.
    // Relaxed atomics: chains on two threads may interleave their draws.
    static std::atomic<uint32_t> colourSeed;
    static std::atomic<uint32_t> alphaSeed;

    bool toAlpha = false;
    bool toColor = true;
    bool monochromatic = false;
    float level = 0.3f;
};
