// Blits of 32-bit canvas pixels (red in bits 0-7, alpha in bits 24-31) into the raw 16-bit
// (x-5-5-5) or 32-bit (0xAARRGGBB) target buffers of the software rasterizer.
//
// Three forms, each for both target formats and with (zb) or without a z-buffer: a source
// rectangle to a point (the caller's rectangle is clipped in place), a source rectangle scaled
// onto a destination rectangle by point sampling, and a whole image to a point. Every blit is
// clipped to the source image and to the target. (One, Zero) copies the colour, (Src_Alpha,
// Inv_Src_Alpha) blends by the source alpha scaled by `opacity` (0..255, larger values count as
// 255) and leaves the target where that weight is 0; every other pair goes through the factor
// functions and draws nothing unless both factors lie in 0..10. The zb forms give the whole
// blit one depth (a float 0 to 1, 0 to 0x8000 as a 16-bit depth); z-buffer rows are `zpitch`
// bytes apart.
#pragma once

#include <cstdint>

#include "PexaRasterBlendTable.h"

class PexaRastBlitter
{
public:
    static void draw_16(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest, int32_t dest_width,
                        int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect, int32_t dest_x, int32_t dest_y,
                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity);
    static void draw_16zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                          int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                          int32_t dest_x, int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                          uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func,
                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write);
    static void draw_32(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest, int32_t dest_width,
                        int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect, int32_t dest_x, int32_t dest_y,
                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity);
    static void draw_32zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                          int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                          int32_t dest_x, int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                          uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func,
                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write);
    static void draw_16(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest, int32_t dest_width,
                        int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect, PexaRect* dest_rect,
                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity);
    static void draw_16zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                          int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                          PexaRect* dest_rect, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity,
                          float depth, uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func,
                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write);
    static void draw_32(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest, int32_t dest_width,
                        int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect, PexaRect* dest_rect,
                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity);
    static void draw_32zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                          int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                          PexaRect* dest_rect, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity,
                          float depth, uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func,
                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write);
    static void draw_full_16(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                             int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                             int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity);
    static void draw_full_16zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                               int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                               int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity,
                               float depth, uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func,
                               pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write);
    static void draw_full_32(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                             int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                             int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity);
    static void draw_full_32zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                               int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                               int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity,
                               float depth, uint16_t* zbuffer, uint32_t zpitch, pxt_ZBufferFunc z_func,
                               pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write);
};
