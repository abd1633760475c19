// Blend factor functions of the software span rasterizer.
//
// The rasterizer hands its factor functions byte arrays of four channels and gets four signed
// 16-bit terms back, one per channel. Two channel orders exist: the alpha-first order (element 0
// alpha, 1 red, 2 green, 3 blue) that the span fillers and line drawers build from 0xAARRGGBB
// values, and the native order (0 red, 1 green, 2 blue, 3 alpha) of canvas pixels that the raster
// blitter builds. The canvas blitters keep their own word-based factor functions in PexaBlendTable;
// both compute the same single-precision arithmetic.
#pragma once

#include <cstdint>

#include "PexaBlendTable.h"
#include "PexaRect.h"
#include "PexaRendererInterface.h"

// colour pixel, source pixel, destination pixel, four output terms (each 0..255).
using pxt_RasterBlendFuncProc = void (*)(const uint8_t* colour, const uint8_t* src, const uint8_t* dst, int16_t* out);

class PexaRasterBlendTable
{
public:
    // The factor function of a factor, native channel order; null for a value outside 0..10.
    static pxt_RasterBlendFuncProc find_blend_func(pxt_BlendFunc f);
    // The factor function of a factor, alpha-first channel order; null for a value outside 0..10.
    static pxt_RasterBlendFuncProc find_blend_func_argb(pxt_BlendFunc f);
};
