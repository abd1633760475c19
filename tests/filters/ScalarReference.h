// The pixel kernels and built-in CPU filters as they were written before
// they were vectorised and spread over the filter pool: one plain loop per
// kernel, kept here unchanged as the reference the exact-pixel tests compare
// the real code with, word for word. The filters' apply bodies are free
// functions taking their parameter fields; the noise generators are this
// file's own, set and read by the tests.
#pragma once

#include <cstdint>

namespace scalarref {

// The parameter conversions of the kernels and filters.
uint32_t toUnsigned(double x);
int32_t toInt(double x, int32_t low, int32_t high);
int32_t levelFactor(float level);
uint32_t alphaFactor(float level);

// Ky3DataCruncher.
void chromaKeyToAlpha(uint32_t red, uint32_t green, uint32_t blue, uint32_t tolerance, const uint32_t* source,
                      uint32_t* destination, uint32_t count);
// type 0 dark .. 4 blue; mode 0 set, 1 multiply; others write nothing.
void constantLumakeyToAlpha(int type, int mode, const uint32_t* source, uint32_t* destination, uint32_t count);
void colorToAlphaAndFillRGB(uint32_t colour, const uint32_t* source, uint32_t* destination, uint32_t count);
void saturate(float level, const uint32_t* source, uint32_t* destination, uint32_t count);
void contrast(float level, const uint32_t* source, uint32_t* destination, uint32_t count);
void modulate(float f0, float f1, float f2, float f3, const uint32_t* source, uint32_t* destination,
              uint32_t count);
void alphaNoiseReducer(const uint32_t* source, uint32_t* destination, int rowLength, int rows, int smooth, int level,
                       int limit);

// The filters' apply, with the arguments of the chain.
void chromaKeyFilter(float red, float green, float blue, float tolerance, const uint32_t* source,
                     uint32_t* destination, uint32_t count);
void luminosityFilter(bool additive, float value, const uint32_t* source, uint32_t* destination, int rowLength,
                      int rows);

struct NoiseSeeds {
    uint32_t colour = 314159265u;
    uint32_t alpha = 314159265u;
};
void noiseFilter(NoiseSeeds& seeds, bool toAlpha, bool toColor, bool monochromatic, float level,
                 const uint32_t* source, uint32_t* destination, int rowLength, int rows);

void hBlurFilter(float level, const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                 int rows);
void boxBlurFilter(float levelX, float levelY, bool alphaOnly, const uint32_t* source, uint32_t* destination,
                   uint32_t count, int rowLength, int rows);

void alphaNoiseReducerFilter(float smooth, float level, float limit, const uint32_t* source, uint32_t* destination,
                             uint32_t count, int rowLength, int rows);
struct CropRect {
    float left = 0.0f;
    float right = 1.0f;
    float top = 0.0f;
    float bottom = 1.0f;
};
void cropFilter(const CropRect& rect, const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                int rows);
void alphaBorderFilter(const CropRect& rect, float level, const uint32_t* source, uint32_t* destination,
                       uint32_t count, int rowLength, int rows);
void smoothBorderFilter(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows);
void alphaLinesFilter(float size, float level, const uint32_t* source, uint32_t* destination, uint32_t count,
                      int rowLength, int rows);

}  // namespace scalarref
