/*
 * The filters that change pixels without moving them (luma key, chroma key, saturation, contrast,
 * luminosity and noise) are tested here from script dictionary to output image. Parsing tables fix
 * the meaning of each key first. A list of cases then pairs a filter factory with a pixelref
 * model, and one loop runs each pair over many sizes, into a second buffer and in place. Noise has
 * its own test because its seeds are static and carry over from run to run, so the model must be
 * stepped in lockstep with the filter. Parameter import and a few results that can be worked out
 * by hand close the set.
 */
#include "Ky3PureFPixColourFilters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "PixelReference.h"

namespace {

using filtertest::eval;
using filtertest::Ref;
using Image = std::vector<uint32_t>;

using filtertest::fromScript;

// The seeds are static members, so any noise run in the process moves them. A test that compares
// noise with a newly made model has to call this first, whatever ran before it.
void resetNoise()
{
    Ky3PureFPixNoise::colourSeed = 314159265u;
    Ky3PureFPixNoise::alphaSeed = 314159265u;
}

// Every parameter in both dialects, with every default.
TEST(Ky3PureFPixColourFiltersTest, ParametersInBothDialects)
{
    // Names are matched with case: 'light' and 'multiply' fall back to dark and set. Byte strings
    // work like text, and numbers are not taken as enum values. The luma key has no second
    // dialect, so a SOURCE inside PARAMETERS is ignored.
    struct LumaRow {
        const char* dict;
        Ky3LumakeyType source;
        Ky3AlphaWriteMode mode;
    };
    const LumaRow lumaRows[] = {
        {"{}", ky3_LumakeyDark, ky3_AlphaWriteSet},
        {"{'SOURCE': 'LIGHT', 'ALPHA_WRITE_MODE': 'MULTIPLY'}", ky3_LumakeyLight, ky3_AlphaWriteMultiply},
        {"{'SOURCE': b'RED', 'ALPHA_WRITE_MODE': b'SET'}", ky3_LumakeyRed, ky3_AlphaWriteSet},
        {"{'SOURCE': 'GREEN', 'ALPHA_WRITE_MODE': 'multiply'}", ky3_LumakeyGreen, ky3_AlphaWriteSet},
        {"{'SOURCE': 'BLUE', 'PARAMETERS': {'SOURCE': 'RED'}}", ky3_LumakeyBlue, ky3_AlphaWriteSet},
        {"{'SOURCE': 'light'}", ky3_LumakeyDark, ky3_AlphaWriteSet},
        {"{'SOURCE': 3, 'ALPHA_WRITE_MODE': 1}", ky3_LumakeyDark, ky3_AlphaWriteSet},
    };
    for (const LumaRow& row : lumaRows) {
        SCOPED_TRACE(row.dict);
        auto filter = fromScript<Ky3PureFPixLumakey>(row.dict);
        EXPECT_EQ(filter->keySource, row.source);
        EXPECT_EQ(filter->mode, row.mode);
    }

    struct ChromaRow {
        const char* dict;
        float red, green, blue, tolerance;
    };
    // Once PARAMETERS is present, an outer RED is not consulted, even for channels missing inside.
    // Without it, the mixed-case 'Tolerance' goes unread and the tolerance stays at 0.1. True
    // counts as 1, while a string or NaN leaves the default.
    const ChromaRow chromaRows[] = {
        {"{}", 0, 0, 0, 0.1f},
        {"{'PARAMETERS': {}}", 0, 0, 0, 0.1f},
        {"{'PARAMETERS': {'Red': 1, 'Green': 0.5, 'Blue': 0.25, 'Tolerance': 0.75}}", 1, 0.5f, 0.25f, 0.75f},
        {"{'PARAMETERS': {'Red': 1}, 'RED': 0.5}", 1, 0, 0, 0.1f},
        {"{'RED': 0.5, 'GREEN': True, 'BLUE': 0.125, 'TOLERANCE': math.nan}", 0.5f, 1, 0.125f, 0.1f},
        {"{'RED': 'x', 'Tolerance': 0.3}", 0, 0, 0, 0.1f},
    };
    for (const ChromaRow& row : chromaRows) {
        SCOPED_TRACE(row.dict);
        auto filter = fromScript<Ky3PureFPixChromaKey>(row.dict);
        EXPECT_EQ(filter->red, row.red);
        EXPECT_EQ(filter->green, row.green);
        EXPECT_EQ(filter->blue, row.blue);
        EXPECT_EQ(filter->tolerance, row.tolerance);
    }

    // Saturation and contrast share these rows because both turn the keys into one level in the
    // same way.
    struct LevelRow {
        const char* dict;
        float level;
    };
    // Inside PARAMETERS the level is 2 * Level, times 4 with Boost, negated with Invert: 0.5 gives
    // 1, then 4, then -4. Boost is a switch, not a factor, as 2.5 has the same effect as 1. An
    // absent or infinite Level counts as 0.1 and so gives 0.2. VALUE is taken unscaled, and Boost
    // or INVERT beside it do nothing.
    const LevelRow levelRows[] = {
        {"{}", 1.0f},
        {"{'VALUE': 3}", 3.0f},
        {"{'VALUE': 0.25, 'Boost': 1, 'INVERT': 1}", 0.25f},
        {"{'PARAMETERS': {}}", 0.2f},
        {"{'PARAMETERS': {'Level': 0.5}}", 1.0f},
        {"{'PARAMETERS': {'Level': 0.5, 'Invert': 1}}", -1.0f},
        {"{'PARAMETERS': {'Level': 0.5, 'Boost': 1}}", 4.0f},
        {"{'PARAMETERS': {'Level': 0.5, 'Boost': 2.5, 'Invert': True}}", -4.0f},
        {"{'PARAMETERS': {'Level': 0.5, 'Boost': 0, 'Invert': 0.0}}", 1.0f},
        {"{'PARAMETERS': {'Level': math.inf}, 'VALUE': 5}", 0.2f},
    };
    for (const LevelRow& row : levelRows) {
        SCOPED_TRACE(row.dict);
        EXPECT_EQ(fromScript<Ky3PureFPixSaturate>(row.dict)->level, row.level);
        EXPECT_EQ(fromScript<Ky3PureFPixContrast>(row.dict)->level, row.level);
    }

    struct LuminosityRow {
        const char* dict;
        // Handed to fromScript next to the dictionary. It picks the mode only when PARAMETERS is
        // present; otherwise GLOW decides.
        bool flag;
        bool additive;
        float value;
    };
    // With the flag set, value is 2 * Level - 1, so 0.75 gives 0.5 and 0.25 gives -0.5. With it
    // clear, value is 16 * Level, so 0.0625 gives 1. A missing Level counts as 0.5, hence 0 and 8.
    // In the other dialect a true GLOW switches additive off, and VALUE defaults to 0.3.
    const LuminosityRow luminosityRows[] = {
        {"{'PARAMETERS': {}}", true, true, 0.0f},
        {"{'PARAMETERS': {}}", false, false, 8.0f},
        {"{'PARAMETERS': {'Level': 0.75}}", true, true, 0.5f},
        {"{'PARAMETERS': {'Level': 0.0625}}", false, false, 1.0f},
        {"{'PARAMETERS': {'Level': 0.25}, 'GLOW': 1}", true, true, -0.5f},
        {"{}", false, true, 0.3f},
        {"{'VALUE': 0.7, 'GLOW': 'TRUE'}", true, false, 0.7f},
        {"{'VALUE': -0.5, 'GLOW': 'FALSE'}", false, true, -0.5f},
        {"{'GLOW': 0.0}", true, true, 0.3f},
    };
    for (const LuminosityRow& row : luminosityRows) {
        SCOPED_TRACE(row.dict);
        auto filter = fromScript<Ky3PureFPixLuminosity>(row.dict, row.flag);
        EXPECT_EQ(filter->additive, row.additive);
        EXPECT_EQ(filter->value, row.value);
    }

    // Switches accept numbers and strings: any nonzero number such as 0.5 is true, 'yes' is true,
    // and 'FALSE' is false as text or bytes. The default level depends on the dialect, 0.3 without
    // PARAMETERS and 0.1 with it.
    struct NoiseRow {
        const char* dict;
        bool toAlpha, toColor, monochromatic;
        float level;
    };
    const NoiseRow noiseRows[] = {
        {"{}", false, true, false, 0.3f},
        {"{'PARAMETERS': {}}", false, true, false, 0.1f},
        {"{'PARAMETERS': {'To Alpha': 1, 'To Color': 0, 'Monochromatic': 0.5, 'Level': 0.9}}", true, false, true,
         0.9f},
        {"{'ALPHA': 'yes', 'COLOR': 'FALSE', 'MONOCHROMATIC': 1, 'LEVEL': 2}", true, false, true, 2.0f},
        {"{'ALPHA': 0.0, 'COLOR': 0, 'MONOCHROMATIC': b'FALSE', 'LEVEL': None}", false, false, false, 0.3f},
    };
    for (const NoiseRow& row : noiseRows) {
        SCOPED_TRACE(row.dict);
        auto filter = fromScript<Ky3PureFPixNoise>(row.dict);
        EXPECT_EQ(filter->toAlpha, row.toAlpha);
        EXPECT_EQ(filter->toColor, row.toColor);
        EXPECT_EQ(filter->monochromatic, row.monochromatic);
        EXPECT_EQ(filter->level, row.level);
    }

    // The default constructors.
    EXPECT_EQ(Ky3PureFPixLumakey().keySource, ky3_LumakeyDark);
    EXPECT_EQ(Ky3PureFPixChromaKey().tolerance, 0.1f);
    EXPECT_EQ(Ky3PureFPixSaturate().level, 1.0f);
    EXPECT_EQ(Ky3PureFPixContrast().level, 1.0f);
    EXPECT_TRUE(Ky3PureFPixLuminosity().additive);
    EXPECT_EQ(Ky3PureFPixLuminosity().value, 0.3f);
    EXPECT_EQ(Ky3PureFPixNoise().level, 0.3f);
    EXPECT_TRUE(Ky3PureFPixNoise().toColor);
}

// A filter and the model of what it does to a whole image.
struct FilterCase {
    std::string name;
    // Builds a new filter on each call, so every size starts with one that is still dirty.
    std::function<std::unique_ptr<Ky3PureAbstractPixelFilter>()> make;
    // Takes the whole image rather than a pixel, because contrast depends on the means of all
    // pixels.
    std::function<Image(const Image&)> model;
};

// Each entry's closures own copies of the dictionary and numbers they need, so they stay valid
// after this function returns. Filter and model must start from the same dictionary, otherwise
// they would be compared at different parameters.
std::vector<FilterCase> filterCases()
{
    std::vector<FilterCase> cases;
    // Lifts a model of one pixel to a whole image, for filters whose output at a pixel depends on
    // that pixel alone. The inner lambda copies the function, since it outlives this call.
    const auto each = [](std::function<uint32_t(uint32_t)> pixel) {
        return [pixel](const Image& source) {
            Image out(source.size());
            for (size_t i = 0; i < source.size(); ++i)
                out[i] = pixel(source[i]);
            return out;
        };
    };
    // Five sources in two write modes give ten cases.
    for (const char* source : {"DARK", "LIGHT", "RED", "GREEN", "BLUE"}) {
        for (int mode = 0; mode < 2; ++mode) {
            const std::string dict = std::string("{'SOURCE': '") + source + "', 'ALPHA_WRITE_MODE': '" +
                                     (mode ? "MULTIPLY" : "SET") + "'}";
            // The model takes the source as a number, so it is read back from a parsed filter
            // instead of repeating the enum order here.
            const int type = int(fromScript<Ky3PureFPixLumakey>(dict)->keySource);
            cases.push_back({"luma key " + dict, [=] { return fromScript<Ky3PureFPixLumakey>(dict); },
                             each([=](uint32_t p) { return pixelref::lumaKey(p, type, mode); })});
        }
    }
    // The third row has no tolerance at all, and the last one leaves the range 0 to 1 in both
    // directions.
    const float chroma[][4] = {{0, 0, 0, 0.1f}, {1, 0.5f, 0.2f, 0.3f}, {0.9f, 0.1f, 0.4f, 0}, {2, -1, 0.5f, 5}};
    for (const auto& c : chroma) {
        // std::to_string writes six decimals, which is enough for these values.
        const std::string dict = "{'RED': " + std::to_string(c[0]) + ", 'GREEN': " + std::to_string(c[1]) +
                                 ", 'BLUE': " + std::to_string(c[2]) + ", 'TOLERANCE': " + std::to_string(c[3]) + "}";
        cases.push_back({"chroma key " + dict, [=] { return fromScript<Ky3PureFPixChromaKey>(dict); },
                         [=](const Image& source) {
                             // Parsed from the same text as the filter under test, so both work
                             // from identical floats.
                             auto filter = fromScript<Ky3PureFPixChromaKey>(dict);
                             // Out-of-range parameters are passed on unclamped: red 2 becomes 510
                             // and green -1 becomes -255 before the conversion.
                             const auto u = [](float x) { return int64_t(pixelref::unsignedOf(255.0f * x)); };
                             Image out(source.size());
                             for (size_t i = 0; i < source.size(); ++i)
                                 out[i] = pixelref::chromaKey(source[i], u(filter->red), u(filter->green),
                                                              u(filter->blue), u(filter->tolerance));
                             return out;
                         }});
    }
    // The resulting levels are 0.6, -1.6, 4.8, 0 and 1e9: below and above the identity at 1,
    // inverted, and far out of range.
    for (const char* levels : {"{'PARAMETERS': {'Level': 0.3}}", "{'PARAMETERS': {'Level': 0.8, 'Invert': 1}}",
                               "{'PARAMETERS': {'Level': 0.6, 'Boost': 1}}", "{'VALUE': 0.0}", "{'VALUE': 1e9}"}) {
        // Also used for the contrast model below, which relies on both classes reading these keys
        // alike; ParametersInBothDialects checks that.
        const float level = fromScript<Ky3PureFPixSaturate>(levels)->level;
        cases.push_back({std::string("saturation ") + levels, [=] { return fromScript<Ky3PureFPixSaturate>(levels); },
                         each([=](uint32_t p) { return pixelref::saturate(p, level); })});
        cases.push_back({std::string("contrast ") + levels, [=] { return fromScript<Ky3PureFPixContrast>(levels); },
                         [=](const Image& source) {
                             // Taken once from the untouched source, before any output pixel is
                             // computed.
                             const pixelref::Means m = pixelref::meansOf(source);
                             Image out(source.size());
                             for (size_t i = 0; i < source.size(); ++i)
                                 out[i] = pixelref::contrast(source[i], level, m);
                             return out;
                         }});
    }
    struct Luminosity {
        const char* dict;
        bool flag;
    };
    // The PARAMETERS rows give additive values 0, 0.6 and -0.8, then multiplying values 1, 0.48
    // and 1.6e31. In the two VALUE rows the flag has no say: the first is additive by default, the
    // second multiplies because of GLOW.
    for (const Luminosity l : {Luminosity{"{'PARAMETERS': {'Level': 0.5}}", true},
                               Luminosity{"{'PARAMETERS': {'Level': 0.8}}", true},
                               Luminosity{"{'PARAMETERS': {'Level': 0.1}}", true},
                               Luminosity{"{'PARAMETERS': {'Level': 0.0625}}", false},
                               Luminosity{"{'PARAMETERS': {'Level': 0.03}}", false},
                               Luminosity{"{'PARAMETERS': {'Level': 1e30}}", false},
                               Luminosity{"{'VALUE': -7.0}", true}, Luminosity{"{'VALUE': 0.4, 'GLOW': 1}", true}}) {
        const std::string dict = l.dict;
        const bool flag = l.flag;
        // Parsed once just to learn the mode and value for the model; the filter under test is
        // built separately.
        auto probe = fromScript<Ky3PureFPixLuminosity>(dict, flag);
        const bool additive = probe->additive;
        const float value = probe->value;
        cases.push_back({"luminosity " + dict, [=] { return fromScript<Ky3PureFPixLuminosity>(dict, flag); },
                         each([=](uint32_t p) {
                             // The two modes use different scales. Additive 1 must be a full 255
                             // steps, while the other mode works with 256 as one. The product is
                             // formed in float and only then widened.
                             return pixelref::luminosity(p, additive, additive ? double(value * 255.0f)
                                                                               : double(value * 256.0f));
                         })});
    }
    return cases;
}

// Each filter against the model on random images of every size, into a
// separate buffer and in place.
TEST(Ky3PureFPixColourFiltersTest, EveryFilterMatchesTheModel)
{
    uint32_t seed = 100;
    for (const FilterCase& c : filterCases()) {
        for (const pixelref::Size size : pixelref::kSizes) {
            SCOPED_TRACE(c.name + " on " + std::to_string(size.w) + "x" + std::to_string(size.h));
            const uint32_t count = uint32_t(size.w * size.h);
            // Source and destination filler draw separate seeds, so no two images in this test
            // share one.
            const Image source = pixelref::randomImage(count, ++seed);
            const Image expected = c.model(source);
            auto filter = c.make();
            EXPECT_TRUE(filter->dirty);
            // Random filler rather than zeros, so a pixel that is left unwritten does not match
            // the expected image by luck.
            Image separate = pixelref::randomImage(count, ++seed);
            filter->apply(source.data(), separate.data(), count, size.w, size.h);
            EXPECT_EQ(separate, expected);
            // The flag starts set on a new filter and is cleared by apply.
            EXPECT_FALSE(filter->dirty);
            Image inPlace = source;
            // The same filter runs again, now with dirty clear, and must give the same result.
            // With source and destination in one buffer, contrast would fail here if it gathered
            // its means after starting to write.
            filter->apply(inPlace.data(), inPlace.data(), count, size.w, size.h);
            EXPECT_EQ(inPlace, expected);
        }
    }
}

// Noise: the generators' sequence in every combination of alpha, colour and
// monochrome, the seed kept across runs (and across filters), and levels of 0
// or less copying without moving the generators.
TEST(Ky3PureFPixColourFiltersTest, NoiseDrawsFromTheSharedGenerators)
{
    struct Row {
        const char* dict;
        // Written out by hand instead of read from the filter, so a switch that is parsed wrongly
        // makes the images differ. Only the level is taken from the filter.
        bool toAlpha, toColor, mono;
    };
    // Covers each pairing of alpha and colour, including neither, with levels from faint to well
    // above 1. The last two rows hold the levels that must copy.
    const Row rows[] = {
        {"{'PARAMETERS': {'Level': 1, 'To Alpha': 1, 'To Color': 1}}", true, true, false},
        {"{'PARAMETERS': {'Level': 1, 'Monochromatic': 1}}", false, true, true},
        {"{'PARAMETERS': {'Level': 0.3, 'To Alpha': 1, 'To Color': 0}}", true, false, false},
        {"{'LEVEL': 0.05, 'ALPHA': 1, 'MONOCHROMATIC': 1}", true, true, true},
        {"{'LEVEL': 7}", false, true, false},
        {"{'LEVEL': 0.6, 'COLOR': 0}", false, false, false},
        {"{'LEVEL': 0}", false, true, false},
        {"{'LEVEL': -1, 'ALPHA': 1}", true, true, false},
    };
    resetNoise();
    // Declared outside both loops on purpose: its seeds have to run on across sizes and filters
    // just as the static ones do.
    pixelref::Noise model;
    uint32_t seed = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dict);
        auto filter = fromScript<Ky3PureFPixNoise>(row.dict);
        for (const pixelref::Size size : pixelref::kSizes) {
            const uint32_t count = uint32_t(size.w * size.h);
            const Image source = pixelref::randomImage(count, ++seed);
            Image expected = source;
            // Changes expected in place and advances the model's seeds, so it must be called
            // exactly once for each apply.
            model.run(expected, filter->level, row.toAlpha, row.toColor, row.mono);
            Image separate(count, 0xDEADBEEFu);
            filter->apply(source.data(), separate.data(), count, size.w, size.h);
            EXPECT_EQ(separate, expected);
            // Comparing the seeds as well catches a filter that draws too many or too few numbers
            // even when the pixels agree, for instance at level 0.
            EXPECT_EQ(Ky3PureFPixNoise::colourSeed.load(), model.colourSeed);
            EXPECT_EQ(Ky3PureFPixNoise::alphaSeed.load(), model.alphaSeed);

            // The model runs again from the untouched source because the seeds have moved on; the
            // in-place result is a new draw, not a repeat of the first one.
            expected = source;
            model.run(expected, filter->level, row.toAlpha, row.toColor, row.mono);
            Image inPlace = source;
            filter->apply(inPlace.data(), inPlace.data(), count, size.w, size.h);
            EXPECT_EQ(inPlace, expected);
        }
    }
    // Monochrome noise scales the three colour channels of a pixel alike.
    auto mono = fromScript<Ky3PureFPixNoise>("{'PARAMETERS': {'Level': 1, 'Monochromatic': 1}}");
    // All three channels start equal, so noise that differed between them would leave them
    // unequal.
    Image grey(64, 0xFF808080u);
    mono->apply(grey.data(), grey.data(), 64, 8, 8);
    for (uint32_t p : grey)
        EXPECT_TRUE(((p >> 16) & 255) == (p & 255) && ((p >> 8) & 255) == (p & 255)) << std::hex << p;
}

// importParamFrom copies every parameter field of a newer filter of the same
// class, and never the dirty flag.
TEST(Ky3PureFPixColourFiltersTest, ImportParamFromCopiesEveryParameterButNotDirty)
{
    // Runs older once on a single pixel to clear its flag, then imports from a newer filter that
    // is still dirty. A copied flag would therefore show as true. An ASSERT that fails in here
    // leaves only this lambda, so the caller's field checks still run.
    auto checkDirtyKept = [](Ky3PureAbstractPixelFilter& older, Ky3PureAbstractPixelFilter& newer) {
        uint32_t pixel = 0xFF102030u;
        // When older is a noise filter this can advance the shared seeds, one reason why the noise
        // test resets them itself.
        older.apply(&pixel, &pixel, 1, 1, 1);
        ASSERT_FALSE(older.dirty);
        ASSERT_TRUE(newer.dirty);
        older.importParamFrom(&newer);
        EXPECT_FALSE(older.dirty);
    };
    {
        auto older = fromScript<Ky3PureFPixLumakey>("{}");
        // The newer filters here differ from the defaults of the older ones, so a field the import
        // missed would keep its old value and fail.
        auto newer = fromScript<Ky3PureFPixLumakey>("{'SOURCE': 'BLUE', 'ALPHA_WRITE_MODE': 'MULTIPLY'}");
        checkDirtyKept(*older, *newer);
        EXPECT_EQ(older->keySource, ky3_LumakeyBlue);
        EXPECT_EQ(older->mode, ky3_AlphaWriteMultiply);
    }
    {
        auto older = fromScript<Ky3PureFPixChromaKey>("{}");
        // Four distinct numbers, so two fields copied crosswise would be noticed.
        auto newer = fromScript<Ky3PureFPixChromaKey>("{'RED': 0.1, 'GREEN': 0.2, 'BLUE': 0.3, 'TOLERANCE': 0.4}");
        checkDirtyKept(*older, *newer);
        EXPECT_EQ(older->red, 0.1f);
        EXPECT_EQ(older->green, 0.2f);
        EXPECT_EQ(older->blue, 0.3f);
        EXPECT_EQ(older->tolerance, 0.4f);
    }
    {
        auto older = fromScript<Ky3PureFPixSaturate>("{}");
        auto newer = fromScript<Ky3PureFPixSaturate>("{'VALUE': 0.6}");
        checkDirtyKept(*older, *newer);
        EXPECT_EQ(older->level, 0.6f);
        auto olderContrast = fromScript<Ky3PureFPixContrast>("{}");
        auto newerContrast = fromScript<Ky3PureFPixContrast>("{'VALUE': 0.7}");
        checkDirtyKept(*olderContrast, *newerContrast);
        EXPECT_EQ(olderContrast->level, 0.7f);
    }
    {
        auto older = fromScript<Ky3PureFPixLuminosity>("{}", true);
        // Parsed with the flag clear, which gives the multiplying mode and 16 * 0.25 = 4, against
        // additive and 0.3 in the older filter.
        auto newer = fromScript<Ky3PureFPixLuminosity>("{'PARAMETERS': {'Level': 0.25}}", false);
        checkDirtyKept(*older, *newer);
        EXPECT_FALSE(older->additive);
        EXPECT_EQ(older->value, 4.0f);
    }
    {
        auto older = fromScript<Ky3PureFPixNoise>("{}");
        // Turns each of the three switches to the opposite of its default and sets the level to 0,
        // which must be copied like any other number.
        auto newer = fromScript<Ky3PureFPixNoise>("{'ALPHA': 1, 'COLOR': 0, 'MONOCHROMATIC': 1, 'LEVEL': 0}");
        checkDirtyKept(*older, *newer);
        EXPECT_TRUE(older->toAlpha);
        EXPECT_FALSE(older->toColor);
        EXPECT_TRUE(older->monochromatic);
        EXPECT_EQ(older->level, 0.0f);
    }
}

// The filters' own edge cases.
TEST(Ky3PureFPixColourFiltersTest, EdgeCases)
{
    const Image source = pixelref::randomImage(64, 7);
    struct Row {
        const char* name;
        std::function<std::unique_ptr<Ky3PureAbstractPixelFilter>()> make;
        // Gets the output alone; the checks capture the source by reference. That is why this
        // table uses std::function where a plain function pointer would not do.
        std::function<bool(const Image& out)> holds;
    };
    // The identity rows follow from the parsing rules: Level 0.5 gives lightness value 0, and
    // saturation and contrast level 1.
    const Row rows[] = {
        {"lightness at Level 0.5 is the identity",
         [] { return fromScript<Ky3PureFPixLuminosity>("{'PARAMETERS': {'Level': 0.5}}", true); },
         [&](const Image& out) { return out == source; }},
        {"brightness at Level 0.0625 adds one step, capped",
         [] { return fromScript<Ky3PureFPixLuminosity>("{'PARAMETERS': {'Level': 0.0625}}", false); },
         [&](const Image& out) {
             for (size_t i = 0; i < out.size(); ++i) {
                 const pixelref::Px in = pixelref::split(source[i]);
                 // Each colour rises by one and stops at 255, so 254 and 255 both end at 255, with
                 // alpha unchanged. The unqualified join is found through its pixelref::Px
                 // argument.
                 const uint32_t want = join(pixelref::Px{in.a, std::min<int64_t>(in.r + 1, 255),
                                                         std::min<int64_t>(in.g + 1, 255), std::min<int64_t>(in.b + 1, 255)});
                 if (out[i] != want)
                     return false;
             }
             return true;
         }},
        {"saturation at Level 0.5 is the identity",
         [] { return fromScript<Ky3PureFPixSaturate>("{'PARAMETERS': {'Level': 0.5}}"); },
         [&](const Image& out) { return out == source; }},
        {"contrast at Level 0.5 is the identity",
         [] { return fromScript<Ky3PureFPixContrast>("{'PARAMETERS': {'Level': 0.5}}"); },
         [&](const Image& out) { return out == source; }},
        {"lightness value 1 turns every colour white, alpha kept",
         [] { return fromScript<Ky3PureFPixLuminosity>("{'VALUE': 1}", true); },
         [&](const Image& out) {
             // Value 1 adds 255 to each channel, which saturates whatever was there: 0x40102030
             // becomes 0x40FFFFFF.
             for (size_t i = 0; i < out.size(); ++i)
                 if (out[i] != ((source[i] & 0xFF000000u) | 0xFFFFFFu))
                     return false;
             return true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image out(source.size());
        // The 64 source pixels are passed as an 8 x 8 image.
        row.make()->apply(source.data(), out.data(), 64, 8, 8);
        EXPECT_TRUE(row.holds(out));
    }
}

}  // namespace
