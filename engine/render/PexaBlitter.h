// Software blits, fills and lines between 32-bit pixel buffers, with blend factors and a
// per-channel write mask. PexaBlitter works on native-order words (0xRRGGBBAA), PexaBlitterARGB
// on ARGB-order words (0xAARRGGBB).
//
// A buffer is passed as a pointer to pixel (0, 0), its width, its row length in pixels and its
// height. The write mask enables red with bits 0-7, green 8-15, blue 16-23 and alpha 24-31, in
// both orders; 0xFFFFFFFF writes every channel.
#pragma once

#include "PexaBlendTable.h"
#include "PexaRect.h"

#include <cstdint>

constexpr uint32_t pxc_AllChannels = 0xFFFFFFFFu;

template <int AShift>
class PexaBlitterBase
{
public:
    // Clips d to clip and moves the left and top of s by what was cut; true when something is left.
    static bool block_clip(PexaRect& s, PexaRect& d, PexaRect const& clip);

    // Orders the end points so that x1 <= x2 and clips the line to clip (none: accepted as is);
    // true when something is left, and both end points then lie inside clip.
    static bool clip_line(long& x1, long& y1, long& x2, long& y2, PexaRect const* clip);

    // Draws the line including both end points, clipped to clip (which must lie inside the buffer).
    static void draw_line(uint32_t* dst, long row_pixels, long x1, long y1, long x2, long y2, uint32_t color,
                          PexaRect const* clip, pxt_BlendFunc sf, pxt_BlendFunc df);

    // Clips a point blit of s (a rectangle of a source width x height) to the point (d.left, d.top)
    // of a destination bounded by clip. On true, d is the area to draw and (s.left, s.top) its
    // first source pixel.
    static bool block_preparecliprects(PexaRect& s, PexaRect& d, PexaRect const& clip, long width, long height);

    // Blits the source rectangle with its top-left corner at (x, y); srect receives the clipped values.
    static void draw(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow, long dh,
                     PexaRect& srect, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask);

    // Blits the whole source at (x, y).
    static void draw_full(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow,
                          long dh, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask);

    // Draws a constant colour word (already in this order) over the rectangle, or the whole buffer.
    static void fill(uint32_t color, uint32_t* dst, long dw, long drow, long dh, PexaRect const* rect,
                     pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask);

    // Sets the alpha channel of every pixel of the rectangle, or of the whole buffer.
    static void fill_alpha(uint8_t alpha, uint32_t* dst, long dw, long drow, long dh, PexaRect const* rect);

    // Scales the source rectangle into the destination rectangle (nearest lower sample).
    static void draw(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow, long dh,
                     PexaRect const& srect, PexaRect const& drect, pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask);

    // Scales the whole source into the destination rectangle.
    static void draw(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow, long dh,
                     PexaRect const& drect, pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask);

    // The lane mask (bits of the word that are written) of a channel write mask in this order.
    static uint32_t lane_mask(uint32_t mask);
    // Combines one source word with one destination word as the area routines do.
    static uint32_t blend_pixel(uint32_t s, uint32_t d, pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask);
};

class PexaBlitter : public PexaBlitterBase<0>
{
public:
    // Writes count bytes from dst on, byte i taking byte i mod 4 of the pattern as it lies in memory.
    static void raw_fill(void* dst, uint32_t pattern, long count);
    // Native-order pixels to 16-bit 1-5-5-5 words (bit 15 set when alpha is not 0).
    static void remap_to_A1555(uint32_t const* src, uint16_t* dst, long count);
};

class PexaBlitterARGB : public PexaBlitterBase<24>
{
};

extern template class PexaBlitterBase<0>;
extern template class PexaBlitterBase<24>;
