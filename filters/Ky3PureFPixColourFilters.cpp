/*
 * Turns parameters from a filter dictionary into pixel operations that set alpha or change
 * colours. Each constructor reads one of two dialects into plain fields, importParamFrom copies
 * those fields from another filter of the same class, and apply scales them for the pixel loops
 * and clears dirty. The keys, saturation and contrast pass the whole run to Ky3DataCruncher, while
 * lightness, brightness and noise split it over the filter pool and call the kernel loops on each
 * part. The noise seeds are the one state shared between filters, so noise must compute each
 * part's starting seeds from its position in the run.
 */
#include "Ky3PureFPixColourFilters.h"

#include <algorithm>
#include <string>

#include "Ky3PixelFilterPool.h"
#include "Ky3PixelKernels.h"

namespace {

// The run a filter with its own loop covers: row length x rows pixels.
uint32_t runLength(int rowLength, int rows)
{
    // A zero or negative side gives an empty run; without this check two negative sides would
    // multiply to a positive length.
    if (rowLength <= 0 || rows <= 0)
        return 0;
    // The product is formed in 64 bits, since 70000 x 70000 would overflow an int, and is then
    // capped to fit the unsigned 32-bit result.
    return static_cast<uint32_t>(std::min<int64_t>(int64_t(rowLength) * rows, UINT32_MAX));
}

// newer as a filter of class Filter, or null.
template <typename Filter>
Filter* sameClass(Ky3PureAbstractPixelFilter* newer)
{
    // The cast gives null both for a null pointer and for a filter of another class, so every
    // importParamFrom here then leaves its parameters as they were.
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
    // Brings the 0 to 1 parameters to the scale of 8-bit channels: 1 becomes 255 and 0.2 becomes
    // 51. The tolerance is scaled like the colours, so all four stay comparable.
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
    // With "Level" 0.5 this gives 1, "Boost" makes it 4 and "Invert" then makes it -4. Both
    // switches are numbers here, and any value but 0, even a negative one, turns them on.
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
        // Must be set before value, whose formula depends on it. "Level" 0.5 gives 0 when
        // additive, which adds nothing, but 8 when multiplicative.
        additive = additiveFlag;
        const float level = getFloatAttributeParam(dict, "Level", 0.5f);
        value = additive ? 2.0f * level - 1.0f : 16.0f * level;
    } else {
        value = getFloatAttribute(dict, "VALUE", 0.3f);
        // The old dialect ignores additiveFlag: the dictionary alone chooses the mode, and value
        // is used unscaled in both.
        additive = !getBoolAttribute(dict, "GLOW", false);
    }
}

void Ky3PureFPixLuminosity::importParamFrom(Ky3PureAbstractPixelFilter* newer)
{
    if (auto* other = sameClass<Ky3PureFPixLuminosity>(newer)) {
        // The two fields must be copied together, because the same value means an offset in one
        // mode and a factor in the other.
        additive = other->additive;
        value = other->value;
    }
}

void Ky3PureFPixLuminosity::apply(const uint32_t* source, uint32_t* destination, uint32_t, int rowLength,
                                  int rows)
{
    // The length comes from the row length and rows, not from the unnamed count, so both buffers
    // must hold that many pixels.
    const uint32_t n = runLength(rowLength, rows);
    const auto& loops = Ky3PixelKernels::table();
    if (additive) {
        // Beyond +-256 every channel ends at 0 or 255 anyway.
        const int32_t d = Ky3DataCruncher::toInt(value * 255.0f, -256, 256);
        Ky3PixelFilterPool::forPixels(n, 4, [&](size_t first, size_t end) {
            loops.lighten(d, source + first, destination + first, end - first);
        });
    } else {
        // From 65536 on every channel is capped at 255 anyway.
        const uint32_t m = uint32_t(Ky3DataCruncher::toInt(value * 256.0f, 0, 65536));
        // A value of 8 gives m = 2048, which takes a channel of 10 to 11 x 2048 >> 8 = 88. At the
        // upper limit of m even a channel of 0 reaches 256 and is capped.
        Ky3PixelFilterPool::forPixels(n, 4, [&](size_t first, size_t end) {
            loops.brighten(m, source + first, destination + first, end - first);
        });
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

void Ky3PureFPixNoise::apply(const uint32_t* source, uint32_t* destination, uint32_t, int rowLength, int rows)
{
    const uint32_t n = runLength(rowLength, rows);
    dirty = false;
    // Written as a negated comparison so that a NaN level also ends in the plain copy. This path
    // returns before the seeds are touched.
    if (!(level > 0.0f) || (!toAlpha && !toColor)) {
        copyRun(source, destination, n);
        return;
    }
    const float clamped = std::min(level, 1.0f);
    // k falls from 256 towards 0 as the level rises to 1: level 0.3 gives 179. Without the clamp
    // above, a level over 1 would make the factor negative.
    const uint32_t k = Ky3DataCruncher::toUnsigned((1.0f - clamped) * 256.0f);
    // The alpha generator steps once a pixel and the colour generator q
    // times; a part starts from the values they have before its first pixel.
    const uint32_t q = monochromatic ? 1 : 3;
    const uint32_t colour = colourSeed.load(std::memory_order_relaxed);
    const uint32_t alpha = alphaSeed.load(std::memory_order_relaxed);
    // Folds any number of generator steps into one multiplication and one addition, with unsigned
    // wraparound. Two steps of s * a + c, for example, equal s * (a * a) + c * (a + 1).
    const auto stepped = [](uint32_t seed, uint64_t steps) {
        uint32_t multiplier, addend;
        Ky3PixelKernels::noiseJump(steps, multiplier, addend);
        return seed * multiplier + addend;
    };
    const auto& loops = Ky3PixelKernels::table();
    Ky3PixelFilterPool::forPixels(n, 4, [&](size_t first, size_t end) {
        // With q = 3, a part starting at pixel 1000 begins 3000 colour steps and 1000 alpha steps
        // after the loaded seeds. The noise therefore does not depend on where the run is split.
        const Ky3NoiseRun run{toAlpha, toColor, q, k, toAlpha ? stepped(alpha, first) : alpha,
                              toColor ? stepped(colour, uint64_t(q) * first) : colour};
        loops.noise(run, source + first, destination + first, end - first);
    });
    const uint32_t colourAfter = toColor ? stepped(colour, uint64_t(q) * n) : colour;
    // The colour seed gains 32767 even when only alpha was changed, whereas the alpha seed moves
    // only when alpha was drawn.
    colourSeed.store(colourAfter + 32767u, std::memory_order_relaxed);
    alphaSeed.store(toAlpha ? stepped(alpha, n) : alpha, std::memory_order_relaxed);
}
