// Integer kernels over runs of 32-bit pixels (alpha in bits 24-31, red 16-23,
// green 8-15, blue 0-7). Every kernel reads a source run and writes a
// destination run of the same length; the two may be the same buffer. The
// arithmetic is exact: 8-bit channels, 32-bit intermediates, arithmetic
// shifts on signed values. A channel a kernel does not name is copied as it
// is. Float arguments are converted once per run, clamped in floating point
// first (NaN counts as 0), so no value converts out of range.
//
// The inner loops run in vector registers (Ky3PixelKernels.h) and a run is
// split over the filter pool the calling thread put in place
// (Ky3PixelFilterPool.h); the pixels are those of one pixel at a time. The
// kernels keep no state; alphaNoiseReducer uses the calling thread's scratch
// buffers, so several threads may run it at once.
#pragma once

#include <cstdint>

#include "Ky3PlayerTools.h"  // Ky3LumakeyType, the key source of the luma keys

// How a key reaches alpha: replacing it, or scaling the alpha there is.
enum Ky3AlphaWriteMode : int {
    ky3_AlphaWriteSet = 0,
    ky3_AlphaWriteMultiply = 1,
};

class Ky3DataCruncher {
public:
    // Alpha lowered near a key colour: d = the largest channel distance from
    // (red, green, blue); within tolerance alpha becomes ((d + 1) x A) >> 8,
    // farther pixels are copied.
    static void chromaKeyToAlpha(uint32_t red, uint32_t green, uint32_t blue, uint32_t tolerance,
                                 const uint32_t* source, uint32_t* destination, uint32_t count);

    // Alpha from a brightness key of the given source. A type or mode outside
    // the enumerations writes nothing.
    static void constantLumakeyToAlpha(Ky3LumakeyType type, Ky3AlphaWriteMode mode, const uint32_t* source,
                                       uint32_t* destination, uint32_t count);
    static void constantDarkLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                               uint32_t count);
    static void constantLightLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                uint32_t* destination, uint32_t count);
    static void constantRedLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                              uint32_t count);
    static void constantGreenLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source,
                                                uint32_t* destination, uint32_t count);
    static void constantBlueLumakeyToAlphaARGB(Ky3AlphaWriteMode mode, const uint32_t* source, uint32_t* destination,
                                               uint32_t count);

    // The source's low byte becomes alpha over a fixed 24-bit colour.
    static void colorToAlphaAndFillRGB(uint32_t colour, const uint32_t* source, uint32_t* destination,
                                       uint32_t count);

    // Colour saturation: level 1 is the identity, 0 near grey, negative
    // levels invert the colours about their lightness.
    static void saturate(float level, const uint32_t* source, uint32_t* destination, uint32_t count);

    // Colour contrast about the run's mean of each channel: level 1 is the
    // identity, 0 flattens every channel to near its mean.
    static void contrast(float level, const uint32_t* source, uint32_t* destination, uint32_t count);

    // Each channel scaled: f0 blue (bits 0-7), f1 green, f2 red, f3 alpha.
    // There is no clamping: a factor above 1 spills a channel's result into
    // the bits above it, so callers pass factors from 0 to 1.
    static void modulate(float f0, float f1, float f2, float f3, const uint32_t* source, uint32_t* destination,
                         uint32_t count);

    // Alpha threshold and despeckle of an image of rowLength x rows pixels:
    // alphas below limit are scaled by (255 - level), then with smooth not 0
    // every alpha above its neighbourhood mean is pulled towards it. Colour
    // channels are copied. An image 1 row high or 1 pixel wide is only
    // thresholded; one too large for the thread's scratch memory is copied
    // unchanged with one log line. smooth and level are clamped to 0-255,
    // limit to 0-256 (every alpha is below 256).
    static void alphaNoiseReducer(const uint32_t* source, uint32_t* destination, int rowLength, int rows,
                                  int smooth, int level, int limit);

    // There is no AltiVec variant: always false.
    static bool altiVecPresent();

    // Conversions of float parameters, for the kernels and the filters: NaN
    // gives 0, other values are clamped to the target range in floating
    // point and truncated toward zero.
    // truncate(max(x, 0)) as unsigned 32 bits, saturating at 4294967295.
    static uint32_t toUnsigned(double x);
    // truncate(x) clamped to [low, high].
    static int32_t toInt(double x, int32_t low, int32_t high);
    // The saturation and contrast factor: truncate(clamp(level, -127, 127) x 255) + 1.
    static int32_t levelFactor(float level);
};
