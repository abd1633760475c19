// The inner loops of the pixel kernels and built-in CPU filters, in vector
// registers: one table of loops per instruction set, the SSE2 one always
// (the x86-64 baseline; plain vector code elsewhere) and an AVX2 one on
// processors that have it, chosen once at start. Ky3DataCruncher and the
// filters derive every parameter from their arguments and split their rows
// over the filter pool; the loops here only walk the pixels they are given,
// with the same integer arithmetic as one pixel at a time, so every table
// gives the same words. Pixels are 32-bit words: alpha in bits 24-31, red
// 16-23, green 8-15, blue 0-7. Source and destination of a loop are the same
// buffer or do not overlap.
//
// This header declares data and functions only (no inline code): the AVX2
// table is compiled for AVX2 and must share no code with the rest.
#pragma once

#include <cstddef>
#include <cstdint>

// The parameters of a noise run: the generators' values before its first
// pixel; k is the lowest factor, q the colour draws per pixel (1 or 3).
struct Ky3NoiseRun {
    bool toAlpha;
    bool toColor;
    uint32_t q;
    uint32_t k;
    uint32_t alphaSeed;
    uint32_t colourSeed;
};

// The alpha of one output row of a box blur: middle columns a x midK >>
// midShift, the band columns (the first and last ex) the band value x
// bandK >> bandShift; see Ky3PureFPixBoxBlur.
struct Ky3BoxRowAlpha {
    uint32_t columnStep;
    uint32_t midK;
    uint32_t midShift;
    uint32_t bandK;
    uint32_t bandShift;
};

struct Ky3PixelKernelTable {
    const char* name;

    // Point kernels over n pixels.
    void (*chromaKey)(uint32_t red, uint32_t green, uint32_t blue, uint32_t tolerance, const uint32_t* source,
                      uint32_t* destination, size_t n);
    // type 0 dark .. 4 blue, mode 0 set or 1 multiply (both in range).
    void (*lumakey)(int type, int mode, const uint32_t* source, uint32_t* destination, size_t n);
    void (*fillRGB)(uint32_t colour, const uint32_t* source, uint32_t* destination, size_t n);
    void (*saturate)(int32_t k, const uint32_t* source, uint32_t* destination, size_t n);
    // Adds the red, green and blue channels of n pixels to sums[0..2].
    void (*channelSums)(const uint32_t* source, size_t n, uint64_t sums[3]);
    void (*contrast)(int32_t k, int32_t meanRed, int32_t meanGreen, int32_t meanBlue, const uint32_t* source,
                     uint32_t* destination, size_t n);
    void (*modulate)(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3, const uint32_t* source,
                     uint32_t* destination, size_t n);
    // Colour channels plus d (-256 to 256), clamped.
    void (*lighten)(int32_t d, const uint32_t* source, uint32_t* destination, size_t n);
    // Colour channels (C + 1) x m >> 8 (m up to 65536), capped at 255.
    void (*brighten)(uint32_t m, const uint32_t* source, uint32_t* destination, size_t n);
    // Alpha (A x k) >> 8, colour kept; k from 0 to 256.
    void (*scaleAlpha)(uint32_t k, const uint32_t* source, uint32_t* destination, size_t n);
    void (*noise)(const Ky3NoiseRun& run, const uint32_t* source, uint32_t* destination, size_t n);
    // The words of n pixels as they are: for rows of a few thousand pixels,
    // faster than the C library's copy on some processors.
    void (*copy)(const uint32_t* source, uint32_t* destination, size_t n);

    // The alpha noise reducer: the thresholded alphas of n pixels into a
    // plane of bytes; a plane's bytes as the alpha of the source's colours;
    // the smoothed alpha of the columns first .. end - 1 (1 <= first, end <=
    // the row length - 1) of a row whose plane rows above and below exist.
    void (*thresholdAlpha)(int level, int limit, const uint32_t* source, uint8_t* plane, size_t n);
    void (*alphaFromPlane)(const uint8_t* plane, const uint32_t* source, uint32_t* destination, size_t n);
    void (*settleRow)(int smooth, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      const uint32_t* source, uint32_t* destination, size_t first, size_t end);

    // The horizontal blur of one row of w pixels from its padded copy
    // (w + 2r pixels: r copies of the first colour, the row, r of the last).
    void (*hBlurRow)(const uint32_t* padded, uint32_t r, uint32_t weight, uint32_t* out, size_t w);

    // The box blurs, one row at a time. Column sums of w pixels (4 channels
    // each in byte order blue, green, red, alpha, or alpha alone): plus the
    // channels of entering, minus those of leaving (none when null).
    void (*addRow4)(uint32_t* sums, const uint32_t* entering, const uint32_t* leaving, size_t w);
    void (*addRow1)(uint32_t* sums, const uint32_t* entering, const uint32_t* leaving, size_t w);
    // Running sums of column sums along the row.
    void (*prefix4)(const uint32_t* sums, uint32_t* running, size_t w);
    void (*prefix1)(const uint32_t* sums, uint32_t* running, size_t w);
    // Each output pixel the mean of the box around its column clamped to
    // ex .. w - ex - 1 (alpha and colour, or alpha over the input's colour).
    void (*boxMeans4)(const uint32_t* running, size_t w, size_t ex, uint32_t weight, uint32_t* out);
    void (*boxMeans1)(const uint32_t* running, const uint32_t* in, size_t w, size_t ex, uint32_t weight,
                      uint32_t* out);
    // The mean alphas of an output row turned into the row's alpha.
    void (*boxAlpha)(const Ky3BoxRowAlpha& alpha, size_t w, size_t ex, uint32_t* out);
};

namespace Ky3PixelKernels {

enum Level { ky3_VectorsSSE2 = 0, ky3_VectorsAVX2 = 1 };

// The table in use: the widest this processor runs.
const Ky3PixelKernelTable& table();
// Whether this processor runs the table of a level.
bool supported(Level level);
// Uses the table of a level from now on, when supported (tests compare
// them); answers whether it was.
bool use(Level level);
// The level in use.
Level level();

// The tables themselves.
const Ky3PixelKernelTable& sse2Table();
const Ky3PixelKernelTable* avx2Table();  // null where it was not built

// The noise generator s -> s x 1664525 + 32767 stepped n times, as one
// step s -> s x multiplier + addend.
void noiseJump(uint64_t n, uint32_t& multiplier, uint32_t& addend);

}  // namespace Ky3PixelKernels
