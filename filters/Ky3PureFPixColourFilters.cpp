#include "Ky3PureFPixColourFilters.h"

#include <algorithm>
#include <string>

namespace {

// The run a filter with its own loop covers: row length x rows pixels.
uint32_t runLength(int rowLength, int rows)
{
    if (rowLength <= 0 || rows <= 0)
        return 0;
    return static_cast<uint32_t>(std::min<int64_t>(int64_t(rowLength) * rows, UINT32_MAX));
}

// newer as a filter of class Filter, or null.
template <typename Filter>
Filter* sameClass(Ky3PureAbstractPixelFilter* newer)
{
    return dynamic_cast<Filter*>(newer);
}

}  // namespace

// --- Luma key ------------------------------------------------------------

Ky3PureFPixLumakey::Ky3PureFPixLumakey(PyObject* dict)
    : keySource(Ky3LumakeyType(Ky3PlayerTools::stringToLumakey(getStrAttribute(dict, "SOURCE", "DARK")))),
      mode(getStrAttribute(dict, "ALPHA_WRITE_MODE", "SET") == "MULTIPLY" ? ky3_AlphaWriteMultiply : ky3_AlphaWriteSet)
{
}

void Ky3PureFPixLumakey::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixLumakey>(newer)) {
        keySource = other->keySource;
        mode = other->mode;
    }
}

void Ky3PureFPixLumakey::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int, int)
{
    Ky3DataCruncher::constantLumakeyToAlpha(keySource, mode, source, destination, count);
    dirty = false;
}

// --- Chroma key ----------------------------------------------------------

Ky3PureFPixChromaKey::Ky3PureFPixChromaKey(PyObject* dict)
{
    if (isNewDialect(dict)) {
        red = getFloatAttributeParam(dict, "Red", 0.0f);
        green = getFloatAttributeParam(dict, "Green", 0.0f);
        blue = getFloatAttributeParam(dict, "Blue", 0.0f);
        tolerance = getFloatAttributeParam(dict, "Tolerance", 0.1f);
    } else {
        red = getFloatAttribute(dict, "RED", 0.0f);
        green = getFloatAttribute(dict, "GREEN", 0.0f);
        blue = getFloatAttribute(dict, "BLUE", 0.0f);
        tolerance = getFloatAttribute(dict, "TOLERANCE", 0.1f);
    }
}

void Ky3PureFPixChromaKey::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixChromaKey>(newer)) {
        red = other->red;
        green = other->green;
        blue = other->blue;
        tolerance = other->tolerance;
    }
}

void Ky3PureFPixChromaKey::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int, int)
{
    const auto scaled = [](float x) { return Ky3DataCruncher::toUnsigned(255.0f * x); };
    Ky3DataCruncher::chromaKeyToAlpha(scaled(red), scaled(green), scaled(blue), scaled(tolerance), source,
                                      destination, count);
    dirty = false;
}

// --- Saturation and contrast -----------------------------------------------

float Ky3PureFPixLevelFrom(PyObject* dict)
{
    if (!Ky3PureAbstractPixelFilter::isNewDialect(dict))
        return Ky3PureAbstractPixelFilter::getFloatAttribute(dict, "VALUE", 1.0f);
    float level = 2.0f * Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Level", 0.1f);
    if (Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Boost", 0.0f) != 0.0f)
        level *= 4.0f;
    if (Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict, "Invert", 0.0f) != 0.0f)
        level = -level;
    return level;
}

void Ky3PureFPixSaturate::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixSaturate>(newer))
        level = other->level;
}

void Ky3PureFPixSaturate::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int, int)
{
    Ky3DataCruncher::saturate(level, source, destination, count);
    dirty = false;
}

void Ky3PureFPixContrast::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixContrast>(newer))
        level = other->level;
}

void Ky3PureFPixContrast::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int, int)
{
    Ky3DataCruncher::contrast(level, source, destination, count);
    dirty = false;
}

// --- Lightness and brightness -----------------------------------------------

Ky3PureFPixLuminosity::Ky3PureFPixLuminosity(PyObject* dict, bool additiveFlag)
{
    if (isNewDialect(dict)) {
        additive = additiveFlag;
        const float level = getFloatAttributeParam(dict, "Level", 0.5f);
        value = additive ? 2.0f * level - 1.0f : 16.0f * level;
    } else {
        value = getFloatAttribute(dict, "VALUE", 0.3f);
        additive = !getBoolAttribute(dict, "GLOW", false);
    }
}

void Ky3PureFPixLuminosity::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixLuminosity>(newer)) {
        additive = other->additive;
        value = other->value;
    }
}

void Ky3PureFPixLuminosity::apply(const uint32_t* source, uint32_t* destination, uint32_t, int rowLength,
                                  int rows)
{
    const uint32_t n = runLength(rowLength, rows);
    if (additive) {
        // Beyond +-256 every channel ends at 0 or 255 anyway.
        const int32_t d = Ky3DataCruncher::toInt(value * 255.0f, -256, 256);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = source[i];
            const int32_t r = std::clamp(int32_t((p >> 16) & 255) + d, 0, 255);
            const int32_t g = std::clamp(int32_t((p >> 8) & 255) + d, 0, 255);
            const int32_t b = std::clamp(int32_t(p & 255) + d, 0, 255);
            destination[i] = (p & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        }
    } else {
        // From 65536 on every channel is capped at 255 anyway.
        const uint32_t m = uint32_t(Ky3DataCruncher::toInt(value * 256.0f, 0, 65536));
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = source[i];
            const uint32_t r = std::min((((p >> 16) & 255) + 1) * m >> 8, 255u);
            const uint32_t g = std::min((((p >> 8) & 255) + 1) * m >> 8, 255u);
            const uint32_t b = std::min(((p & 255) + 1) * m >> 8, 255u);
            destination[i] = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
        }
    }
    dirty = false;
}

// --- Noise -----------------------------------------------------------------

std::atomic<uint32_t> Ky3PureFPixNoise::colourSeed{314159265u};
std::atomic<uint32_t> Ky3PureFPixNoise::alphaSeed{314159265u};

Ky3PureFPixNoise::Ky3PureFPixNoise(PyObject* dict)
{
    if (isNewDialect(dict)) {
        toAlpha = getFloatAttributeParam(dict, "To Alpha", 0.0f) != 0.0f;
        toColor = getFloatAttributeParam(dict, "To Color", 1.0f) != 0.0f;
        monochromatic = getFloatAttributeParam(dict, "Monochromatic", 0.0f) != 0.0f;
        level = getFloatAttributeParam(dict, "Level", 0.1f);
    } else {
        toAlpha = getBoolAttribute(dict, "ALPHA", false);
        toColor = getBoolAttribute(dict, "COLOR", true);
        monochromatic = getBoolAttribute(dict, "MONOCHROMATIC", false);
        level = getFloatAttribute(dict, "LEVEL", 0.3f);
    }
}

void Ky3PureFPixNoise::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixNoise>(newer)) {
        toAlpha = other->toAlpha;
        toColor = other->toColor;
        monochromatic = other->monochromatic;
        level = other->level;
    }
}

namespace {

inline uint32_t noiseStep(uint32_t s) { return s * 1664525u + 32767u; }

// A factor between k and 255 from the generator's top byte.
inline uint32_t noiseFactor(uint32_t s, uint32_t k) { return ((s >> 24) * (256 - k) + k * 256) >> 8; }

}  // namespace

void Ky3PureFPixNoise::apply(const uint32_t* source, uint32_t* destination, uint32_t, int rowLength, int rows)
{
    const uint32_t n = runLength(rowLength, rows);
    dirty = false;
    if (!(level > 0.0f) || (!toAlpha && !toColor)) {
        copyRun(source, destination, n);
        return;
    }
    const float clamped = std::min(level, 1.0f);
    const uint32_t k = Ky3DataCruncher::toUnsigned((1.0f - clamped) * 256.0f);
    uint32_t colour = colourSeed.load(std::memory_order_relaxed);
    uint32_t alpha = alphaSeed.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t p = source[i];
        if (toAlpha) {
            alpha = noiseStep(alpha);
            p = (p & 0x00FFFFFFu) | ((((noiseFactor(alpha, k) + 1) * (p >> 24)) >> 8) << 24);
        }
        if (toColor) {
            colour = noiseStep(colour);
            const uint32_t fr = noiseFactor(colour, k);
            uint32_t fg = fr, fb = fr;
            if (!monochromatic) {
                colour = noiseStep(colour);
                fg = noiseFactor(colour, k);
                colour = noiseStep(colour);
                fb = noiseFactor(colour, k);
            }
            const uint32_t r = ((fr * (((p >> 16) & 255) + 1)) >> 8) & 255;
            const uint32_t g = ((fg * (((p >> 8) & 255) + 1)) >> 8) & 255;
            const uint32_t b = ((fb * ((p & 255) + 1)) >> 8) & 255;
            p = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
        }
        destination[i] = p;
    }
    colourSeed.store(colour + 32767u, std::memory_order_relaxed);
    alphaSeed.store(alpha, std::memory_order_relaxed);
}
