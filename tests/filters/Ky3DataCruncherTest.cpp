/*
 * Compares the Ky3DataCruncher pixel kernels with the pixelref models and with result words
 * written as literals. A kernel call with its parameters bound is paired with a model that turns
 * the same source into the expected image; the main test runs such a pair over a list of sizes,
 * into a noisy separate buffer and then in place. The expected image is computed once, from the
 * untouched source, and serves both runs. The later tests call kernels directly for exact words,
 * very long runs and sizes with no memory behind them. Pixels are 32-bit words: alpha in the top
 * byte, then red, green, blue.
 */
#include "Ky3DataCruncher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "PixelReference.h"

namespace {

using Image = std::vector<uint32_t>;
using Kernel = std::function<void(const uint32_t* source, uint32_t* destination, uint32_t count, int w, int h)>;
using Model = std::function<Image(const Image& source, int w, int h)>;

// A model that maps every pixel on its own.
Model perPixel(std::function<uint32_t(uint32_t)> pixel)
{
    // The pixel function is captured by copy, because the model is called after perPixel has
    // returned. Width and height are ignored, so only models of kernels without neighbours or
    // image-wide values can be built this way.
    return [pixel](const Image& source, int, int) {
        Image out(source.size());
        for (size_t i = 0; i < source.size(); ++i)
            out[i] = pixel(source[i]);
        return out;
    };
}

// One kernel call with its parameters bound in, and the model for the same parameters. Both halves
// must be given the same values; the name carries them into the trace of a failed comparison.
struct KernelCase {
    std::string name;
    Kernel kernel;
    Model model;
};

// NaN compares false with every number, so a clamp written with comparisons may let it through; it
// is fed in as a level and a factor for that reason.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<KernelCase> kernelCases()
{
    // The lambdas capture by value throughout, since the loop variables and tables they use are
    // gone when the cases run.
    std::vector<KernelCase> cases;
    // The last tolerance is larger than the greatest int, so arithmetic that turned it into a
    // signed value would see a negative number.
    for (uint32_t tolerance : {0u, 25u, 100u, 255u, 4000000000u}) {
        for (uint32_t key : {0x000000u, 0x80FF10u}) {
            // The key has no alpha byte, so the shift by 16 leaves red alone: 0x80FF10 splits into
            // r = 128, g = 255, b = 16.
            const uint32_t r = key >> 16, g = (key >> 8) & 255, b = key & 255;
            cases.push_back({"chromaKey tolerance " + std::to_string(tolerance) + " key " + std::to_string(key),
                             [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                                 Ky3DataCruncher::chromaKeyToAlpha(r, g, b, tolerance, s, d, n);
                             },
                             perPixel([=](uint32_t p) { return pixelref::chromaKey(p, r, g, b, tolerance); })});
        }
    }
    // Covers the valid types and modes only; values outside them are rows of EdgeCases.
    for (int type = 0; type < 5; ++type) {
        for (int mode = 0; mode < 2; ++mode) {
            cases.push_back({"lumakey type " + std::to_string(type) + " mode " + std::to_string(mode),
                             [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                                 Ky3DataCruncher::constantLumakeyToAlpha(Ky3LumakeyType(type), Ky3AlphaWriteMode(mode),
                                                                         s, d, n);
                             },
                             perPixel([=](uint32_t p) { return pixelref::lumaKey(p, type, mode); })});
        }
    }
    using SourceKernel = void (*)(Ky3AlphaWriteMode, const uint32_t*, uint32_t*, uint32_t);
    // The order must follow the key type numbers, because the index into this table is also the
    // type handed to the model: entry 0 is checked as type 0, dark, and entry 4 as type 4, blue.
    const SourceKernel sourceKernels[] = {
        Ky3DataCruncher::constantDarkLumakeyToAlphaARGB, Ky3DataCruncher::constantLightLumakeyToAlphaARGB,
        Ky3DataCruncher::constantRedLumakeyToAlphaARGB, Ky3DataCruncher::constantGreenLumakeyToAlphaARGB,
        Ky3DataCruncher::constantBlueLumakeyToAlphaARGB};
    for (int type = 0; type < 5; ++type) {
        const SourceKernel kernel = sourceKernels[type];
        cases.push_back({"lumakey source kernel " + std::to_string(type),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             // The model's mode 1 is the counterpart of ky3_AlphaWriteMultiply.
                             kernel(ky3_AlphaWriteMultiply, s, d, n);
                         },
                         perPixel([=](uint32_t p) { return pixelref::lumaKey(p, type, 1); })});
    }
    // The blue byte becomes alpha and the fill replaces the colour: 0x00000080 gives 0x80123456,
    // whatever red, green and alpha were.
    cases.push_back({"colorToAlphaAndFillRGB",
                     [](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                         Ky3DataCruncher::colorToAlphaAndFillRGB(0x123456, s, d, n);
                     },
                     perPixel([](uint32_t p) { return ((p & 255) << 24) | 0x123456u; })});
    // The levels include the identity 1, zero, negative ones and values far beyond any useful
    // range, so the conversion of the level to the kernel's own scale is tested at its ends as
    // well.
    for (float level : {1.0f, 0.0f, 0.5f, 2.0f, -1.0f, 0.37f, 4.6f, -0.8f, 127.0f, 1000.0f, -1e30f, kNaN, kInf}) {
        cases.push_back({"saturate " + std::to_string(level),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::saturate(level, s, d, n);
                         },
                         perPixel([=](uint32_t p) { return pixelref::saturate(p, level); })});
        cases.push_back({"contrast " + std::to_string(level),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::contrast(level, s, d, n);
                         },
                         [=](const Image& source, int, int) {
                             // Contrast moves pixels relative to the channel means of the whole
                             // image, so perPixel cannot model it: the means have to be known
                             // before the first output pixel is computed.
                             const pixelref::Means m = pixelref::meansOf(source);
                             Image out(source.size());
                             for (size_t i = 0; i < source.size(); ++i)
                                 out[i] = pixelref::contrast(source[i], level, m);
                             return out;
                         }});
    }
    // Factors above 1 carry into the next channel instead of stopping at 255: a factor of 2 on
    // blue 255 gives 510 = 0x1FE, which leaves 0xFE in blue and adds 1 to green. The last set has
    // a negative, a NaN, a huge and an infinite factor.
    const float factorSets[][4] = {{1, 1, 1, 1},       {0, 0, 0, 0},      {0.5f, 0.25f, 0.75f, 0.1f},
                                   {0.2f, 1, 0.9f, 0}, {1.5f, 2, 3, 4.5f}, {-1, kNaN, 1e20f, kInf}};
    for (const auto& f : factorSets) {
        // Capturing f by value copies the four floats into the closure, although f is a reference,
        // so the case does not depend on factorSets after the return.
        cases.push_back({"modulate " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
                             std::to_string(f[2]) + " " + std::to_string(f[3]),
                         [=](const uint32_t* s, uint32_t* d, uint32_t n, int, int) {
                             Ky3DataCruncher::modulate(f[0], f[1], f[2], f[3], s, d, n);
                         },
                         perPixel([=](uint32_t p) { return pixelref::modulate(p, f[0], f[1], f[2], f[3]); })});
    }
    // Each row is smooth, level, limit, the order of the kernel's last three arguments. The limit
    // may be 256, one above any alpha.
    const int reducerSettings[][3] = {{0, 0, 0}, {0, 255, 255}, {128, 0, 0}, {200, 60, 100}, {255, 255, 30}, {77, 12, 256}};
    for (const auto& setting : reducerSettings) {
        const int s = setting[0], l = setting[1], t = setting[2];
        cases.push_back({"alphaNoiseReducer " + std::to_string(s) + " " + std::to_string(l) + " " + std::to_string(t),
                         [=](const uint32_t* src, uint32_t* d, uint32_t, int w, int h) {
                             Ky3DataCruncher::alphaNoiseReducer(src, d, w, h, s, l, t);
                         },
                         [=](const Image& source, int w, int h) {
                             return pixelref::alphaNoiseReducer(source, w, h, s, l, t);
                         }});
    }
    return cases;
}

// Every kernel against the model, on random images of every test size, into
// a separate buffer (whose earlier contents must not matter) and in place.
TEST(Ky3DataCruncherTest, EveryKernelMatchesTheModelInPlaceAndIntoASeparateBuffer)
{
    // The seed grows with each image, so sources and old destination contents differ from run to
    // run yet repeat exactly when the test is run again.
    uint32_t seed = 1;
    for (const KernelCase& c : kernelCases()) {
        for (const pixelref::Size size : pixelref::kSizes) {
            SCOPED_TRACE(c.name + " on " + std::to_string(size.w) + "x" + std::to_string(size.h));
            const uint32_t count = uint32_t(size.w * size.h);
            const Image source = pixelref::randomImage(count, ++seed);
            const Image expected = c.model(source, size.w, size.h);

            // Random old contents reveal a kernel that skips a pixel or mixes in what the
            // destination held; a zeroed buffer could hide both.
            Image separate = pixelref::randomImage(count, ++seed);
            c.kernel(source.data(), separate.data(), count, size.w, size.h);
            EXPECT_EQ(separate, expected);

            // In place, a write destroys the source word under it, so this run fails if a kernel
            // reads a pixel again after writing it.
            Image inPlace = source;
            c.kernel(inPlace.data(), inPlace.data(), count, size.w, size.h);
            EXPECT_EQ(inPlace, expected);
        }
    }
}

// Cases the model alone would not make plain.
TEST(Ky3DataCruncherTest, EdgeCases)
{
    // The kernels here take a plain run of pixels; expected must have as many words as source,
    // since the destination is sized from source.
    struct Row {
        const char* name;
        std::function<void(const uint32_t*, uint32_t*, uint32_t)> kernel;
        std::vector<uint32_t> source;
        std::vector<uint32_t> expected;
    };
    // Expected words are literals, so these rows hold independently of pixelref. In the first, the
    // key 10, 20, 30 is 0x0A141E: blue 0x1F is one off and stays, while the half transparent match
    // is cleared too. In the second, red 0x19 is 25 away, just within the tolerance, and gets
    // alpha 0x19; green 0x1A is 26 away and keeps 0xFF.
    const Row rows[] = {
        {"chroma key, tolerance 0: only the key colour, to alpha 0",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::chromaKeyToAlpha(10, 20, 30, 0, s, d, n); },
         {0xFF0A141Eu, 0xFF0A141Fu, 0x800A141Eu},
         {0x000A141Eu, 0xFF0A141Fu, 0x000A141Eu}},
        {"chroma key on black, tolerance 25: black keyed, one channel 26 away left alone",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::chromaKeyToAlpha(0, 0, 0, 25, s, d, n); },
         {0xFF000000u, 0xFF190000u, 0xFF001A00u, 0xFF0000FFu},
         {0x00000000u, 0x19190000u, 0xFF001A00u, 0xFF0000FFu}},
        {"dark key SET: black gives alpha 0, white 255",
         [](const uint32_t* s, uint32_t* d, uint32_t n) {
             // SET replaces the old alpha: opaque black drops to 0, and white that had alpha 0
             // rises to 255.
             Ky3DataCruncher::constantLumakeyToAlpha(ky3_LumakeyDark, ky3_AlphaWriteSet, s, d, n);
         },
         {0xFF000000u, 0x00FFFFFFu},
         {0x00000000u, 0xFFFFFFFFu}},
        {"a key type outside 0-4 writes nothing",
         [](const uint32_t* s, uint32_t* d, uint32_t n) {
             // Writing nothing means that the source is not copied either, so the destination
             // keeps its fill word.
             Ky3DataCruncher::constantLumakeyToAlpha(Ky3LumakeyType(5), ky3_AlphaWriteSet, s, d, n);
         },
         {0xFF000000u},
         {0xDEADBEEFu}},
        {"a write mode outside 0-1 writes nothing",
         [](const uint32_t* s, uint32_t* d, uint32_t n) {
             // The key type is valid here, so the mode has to be checked on its own.
             Ky3DataCruncher::constantLumakeyToAlpha(ky3_LumakeyRed, Ky3AlphaWriteMode(2), s, d, n);
         },
         {0xFF000000u},
         {0xDEADBEEFu}},
        {"saturate level 1 is the identity",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::saturate(1.0f, s, d, n); },
         {0x80FF1020u, 0x01020304u},
         {0x80FF1020u, 0x01020304u}},
        {"saturate level 0 gives near grey (k = 1)",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::saturate(0.0f, s, d, n); },
         {0x80FF0000u},
         {0x807E7E7Eu}},
        {"contrast level 0 flattens each channel to near its mean",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::contrast(0.0f, s, d, n); },
         {0x11000000u, 0x22FF00FFu},
         {0x117E007Eu, 0x227F007Fu}},
        {"contrast level 1 is the identity",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::contrast(1.0f, s, d, n); },
         {0x11000000u, 0x22FF00FFu},
         {0x11000000u, 0x22FF00FFu}},
        {"modulate: the first factor scales blue, the last alpha",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::modulate(0.5f, 1, 1, 0, s, d, n); },
         {0xFF102040u},
         {0x00102020u}},
        {"modulate: a factor of 2 spills blue into green",
         [](const uint32_t* s, uint32_t* d, uint32_t n) { Ky3DataCruncher::modulate(2, 0, 0, 0, s, d, n); },
         {0x000000FFu},
         {0x000001FEu}},
        {"a run of zero pixels writes nothing",
         [](const uint32_t* s, uint32_t* d, uint32_t) {
             // Contrast is the critical call of these five, since a mean over zero pixels would
             // divide by zero. The row's own count of 1 is ignored and 0 passed, with pointers
             // that are valid.
             Ky3DataCruncher::contrast(0.5f, s, d, 0);
             Ky3DataCruncher::saturate(0.5f, s, d, 0);
             Ky3DataCruncher::chromaKeyToAlpha(0, 0, 0, 255, s, d, 0);
             Ky3DataCruncher::modulate(0, 0, 0, 0, s, d, 0);
             // The reducer takes no count, so its empty run is an image of width and height 0.
             Ky3DataCruncher::alphaNoiseReducer(s, d, 0, 0, 255, 255, 255);
         },
         {0x12345678u},
         {0xDEADBEEFu}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows that expect nothing to be written rely on this fill word: they list 0xDEADBEEF
        // as their result.
        std::vector<uint32_t> destination(row.source.size(), 0xDEADBEEFu);
        row.kernel(row.source.data(), destination.data(), uint32_t(row.source.size()));
        EXPECT_EQ(destination, row.expected);
    }
    // AltiVec is a vector unit of PowerPC processors, so the answer here must be false.
    EXPECT_FALSE(Ky3DataCruncher::altiVecPresent());
}

// The channel sums of contrast's means do not wrap: a white run of more than
// 16,843,009 pixels sums beyond 32 bits, and its mean is still 255.
TEST(Ky3DataCruncherTest, ContrastMeansOfALongRun)
{
    // 16,843,009 x 255 is exactly 4,294,967,295, the largest 32-bit value. One more white pixel
    // would wrap the sum to 254, and the mean would come out as 0 instead of 255.
    const uint32_t count = 16843010;
    Image run(count, 0x80FFFFFFu);
    // At level 0 each channel lands near its mean, so a wrong mean shows in the pixels. Working in
    // place needs only one buffer of about 67 million bytes.
    Ky3DataCruncher::contrast(0.0f, run.data(), run.data(), count);
    // Counting whole words also checks that alpha 0x80 survives. The cast matches the signed type
    // that std::count returns.
    EXPECT_EQ(std::count(run.begin(), run.end(), 0x80FFFFFFu), std::ptrdiff_t(count));
}

// The alpha despeckle: limit 0 and smooth 0 change nothing; limit and level
// 255 clear every alpha below 255; images one row high or one pixel wide are
// only thresholded (their edges have no rows or columns to average).
TEST(Ky3DataCruncherTest, AlphaNoiseReducerEdgeCases)
{
    // Here s is smooth, l is level and t is limit.
    struct Row {
        const char* name;
        int w, h, s, l, t;
    };
    const Row rows[] = {{"limit 0, smooth 0", 16, 4, 0, 0, 0},   {"limit 255, level 255", 16, 4, 0, 255, 255},
                        {"one row high", 16, 1, 255, 100, 200}, {"one pixel wide", 1, 9, 255, 100, 200},
                        {"two by two", 2, 2, 180, 30, 90},      {"settings beyond the scale", 8, 3, 900, -40, 999}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image source = pixelref::randomImage(size_t(row.w) * row.h, 99);
        Image destination(source.size());
        Ky3DataCruncher::alphaNoiseReducer(source.data(), destination.data(), row.w, row.h, row.s, row.l, row.t);
        // The kernel gets the raw settings and the model the clamped ones, so the last row passes
        // only if the kernel clamps by itself: 900, -40, 999 must act as 255, 0, 256.
        EXPECT_EQ(destination, pixelref::alphaNoiseReducer(source, row.w, row.h, std::clamp(row.s, 0, 255),
                                                           std::clamp(row.l, 0, 255), std::clamp(row.t, 0, 256)));
        // True for the first row only. Comparing with the source itself checks the identity
        // without leaning on the model.
        if (row.t == 0 && row.s == 0) {
            EXPECT_EQ(destination, source);
        }
        // With limit and level 255, alpha 254 goes to 0 and only 255 is kept.
        if (row.t == 255 && row.l == 255) {
            for (size_t i = 0; i < source.size(); ++i)
                EXPECT_EQ(destination[i] >> 24, (source[i] >> 24) == 255 ? 255u : 0u);
        }
    }
}

// An image whose scratch planes (2 bytes a pixel) exceed what the thread's
// scratch buffer can give is copied unchanged. Only the first rows are real
// memory: the reducer must not touch the rest before it gives up, so the
// destination is the source itself.
TEST(Ky3DataCruncherTest, AlphaNoiseReducerLeavesAnImageTooLargeForItsScratchMemoryUnchanged)
{
    // Only 64 pixels exist, but the call claims 65536 x 32768 = 2,147,483,648 of them. That is one
    // more than the largest int, and at 2 bytes a pixel asks for 4 GiB of scratch.
    Image image = pixelref::randomImage(64, 5);
    const Image before = image;
    // The capture has to begin before the call and end with GetCapturedStderr, which also gives
    // the text.
    testing::internal::CaptureStderr();
    Ky3DataCruncher::alphaNoiseReducer(image.data(), image.data(), 65536, 32768, 255, 255, 255);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(image, before);
    // The unchanged pixels alone would not show why nothing happened; the message shows that the
    // size was refused.
    EXPECT_NE(log.find("too large"), std::string::npos) << log;
}

}  // namespace
