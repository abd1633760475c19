// Untextured span fillers and line drawers of the software rasterizer.
//
// Targets are x-5-5-5 16-bit pixels (bit 15 the x bit) or 32-bit 0xAARRGGBB pixels. Colours are
// packed 0xAARRGGBB values or 16.16 channels given as a start value and a per-pixel step. The
// depth routines test and write one unsigned 16-bit depth per pixel (accumulator 16.16, start
// and step). Every routine is reentrant, keeps no state and checks only what keeps it inside
// the buffers it is given: a blending routine handed a factor outside 0..10 draws nothing.
#pragma once

#include <cstdint>

#include "PexaRasterBlendTable.h"

// All members are static, so no object is needed. The numeric suffix gives the pixel size of the
// target, and zb or zbuffer in a name means that a depth buffer takes part. Parameter order
// differs between the families, as noted at the functions concerned.
class PexaSegmentRasterizer
{
public:
    // Colour spans. `length` pixels from `dest` (and depths from `zbuffer`).
    static void fill_color_interpolation16(uint8_t* dest, int32_t red_start, int32_t green_start, int32_t blue_start,
                                           int32_t red_step, int32_t green_step, int32_t blue_step, uint16_t length);
    // Channels use 0 to 255 in their integer part: a red_start of 0x00FF0000 with a red_step of
    // -0x00010000 falls from 255 at the first pixel to 0 at the 256th.
    static void fill_color_interpolation32(uint8_t* dest, int32_t red_start, int32_t green_start, int32_t blue_start,
                                           int32_t red_step, int32_t green_step, int32_t blue_step, uint16_t length);
    // The channels and the depth advance on rejected pixels too, so a partly hidden span keeps its
    // gradient. The test and the write are on only when their argument equals 1. Here length is
    // the last parameter.
    static void fill_color_interpolation_zb16(uint8_t* dest, int32_t red_start, int32_t green_start, int32_t blue_start,
                                              int32_t red_step, int32_t green_step, int32_t blue_step,
                                              uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                              pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                              uint16_t length);
    // Depth steps can be fractional: with z_start 0x40000000 and z_step 0x8000 the compared depth
    // is 0x4000 for two pixels, then 0x4001 for the next two.
    static void fill_color_interpolation_zb32(uint8_t* dest, int32_t red_start, int32_t green_start, int32_t blue_start,
                                              int32_t red_step, int32_t green_step, int32_t blue_step,
                                              uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                              pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                              uint16_t length);
    // Here length stands between z_step and z_func, not at the end as in the interpolated depth
    // functions, so arguments cannot be copied over from one family to the other.
    static void fill_color_zbuffer16(uint16_t* dest, uint32_t color, uint16_t* zbuffer, uint32_t z_start,
                                     int32_t z_step, uint16_t length, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                     pxt_ZBufferWrite z_write);
    // The colour is converted to a target pixel once for the span; only the depth changes from
    // pixel to pixel.
    static void fill_color_zbuffer32(uint32_t* dest, uint32_t color, uint16_t* zbuffer, uint32_t z_start,
                                     int32_t z_step, uint16_t length, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                     pxt_ZBufferWrite z_write);
    // The alpha used for blending is the top byte of `color`. With source alpha and inverse source
    // alpha as factors, an alpha of 0 leaves the span as it was.
    static void fill_color_blend16(uint8_t* dest, uint32_t color, uint16_t length, pxt_BlendFunc src_blend,
                                   pxt_BlendFunc dest_blend);
    // The factors (One, Zero) give no special copy path here, unlike in the line functions; the
    // destination is still read and blended.
    static void fill_color_blend32(uint8_t* dest, uint32_t color, uint16_t length, pxt_BlendFunc src_blend,
                                   pxt_BlendFunc dest_blend);
    // Takes four start values followed by four steps, alpha first in both groups. The span needs
    // no depth buffer.
    static void fill_color_blend_interpolation16(uint8_t* dest, int32_t alpha_start, int32_t red_start,
                                                 int32_t green_start, int32_t blue_start, int32_t alpha_step,
                                                 int32_t red_step, int32_t green_step, int32_t blue_step,
                                                 uint16_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Alpha is 16.16 like the colours, so 0x00800000 is an alpha of 128. It is clamped for the
    // source-alpha shortcut.
    static void fill_color_blend_interpolation32(uint8_t* dest, int32_t alpha_start, int32_t red_start,
                                                 int32_t green_start, int32_t blue_start, int32_t alpha_step,
                                                 int32_t red_step, int32_t green_step, int32_t blue_step,
                                                 uint16_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Depth is handled before blending, so a pixel whose alpha is 0 still takes part in the depth
    // step although its colour stays. Invalid factors leave the depth buffer unchanged as well.
    static void fill_color_blend_zbuffer16(uint16_t* dest, uint32_t color, uint16_t* zbuffer, uint32_t z_start,
                                           int32_t z_step, uint16_t length, pxt_ZBufferFunc z_func,
                                           pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, pxt_BlendFunc src_blend,
                                           pxt_BlendFunc dest_blend);
    // The pair source alpha and inverse source alpha takes its faster route only with the LESS
    // comparison and the test on; otherwise the same factors go through the general blend.
    static void fill_color_blend_zbuffer32(uint32_t* dest, uint32_t color, uint16_t* zbuffer, uint32_t z_start,
                                           int32_t z_step, uint16_t length, pxt_ZBufferFunc z_func,
                                           pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, pxt_BlendFunc src_blend,
                                           pxt_BlendFunc dest_blend);
    // Here length follows the depth settings and comes before the two blend factors, while the
    // flat-colour version has it before the depth settings.
    static void fill_color_blend_interpolation_zb16(uint8_t* dest, int32_t alpha_start, int32_t red_start,
                                                    int32_t green_start, int32_t blue_start, int32_t alpha_step,
                                                    int32_t red_step, int32_t green_step, int32_t blue_step,
                                                    uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                                    pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                                    pxt_ZBufferWrite z_write, uint16_t length, pxt_BlendFunc src_blend,
                                                    pxt_BlendFunc dest_blend);
    // Colour, alpha and depth all step once per pixel from their start values, whether or not the
    // pixel passes the depth test.
    static void fill_color_blend_interpolation_zb32(uint8_t* dest, int32_t alpha_start, int32_t red_start,
                                                    int32_t green_start, int32_t blue_start, int32_t alpha_step,
                                                    int32_t red_step, int32_t green_step, int32_t blue_step,
                                                    uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                                    pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                                    pxt_ZBufferWrite z_write, uint16_t length, pxt_BlendFunc src_blend,
                                                    pxt_BlendFunc dest_blend);

    // Lines between two end points, both drawn; rows of the target are `dest_pitch` bytes apart
    // (negative for rows going upwards in memory), rows of the z-buffer `zpitch` bytes. The
    // caller keeps both end points inside the buffers. Depths are floats 0 to 1 (0 to 0x8000).
    static void draw_line_16(uint16_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                             uint32_t color, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Swapping the end points can change which pixels are lit, because ties are settled by the
    // direction of travel: (0,0) to (4,2) passes through (3,1), but (4,2) to (0,0) passes through
    // (3,2).
    static void draw_line_32(uint32_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                             uint32_t color, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Depth runs evenly from z1 to z2 over the steps of the longer axis. `zpitch` is unsigned, so
    // rows of the z-buffer go forwards in memory even where `dest_pitch` is negative.
    static void draw_line_zb16(uint16_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, float z1, int16_t x2,
                               int16_t y2, float z2, uint32_t color, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                               uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                               pxt_ZBufferWrite z_write);
    // Equal end points plot a single pixel with depth z1, and z2 has no effect. With the test off
    // and the write on, the line stores its depth at every pixel regardless of what was there.
    static void draw_line_zb32(uint32_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, float z1, int16_t x2,
                               int16_t y2, float z2, uint32_t color, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                               uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                               pxt_ZBufferWrite z_write);
};
