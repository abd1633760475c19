// Perspective-correct textured span fillers of the software rasterizer.
//
// Each member fills `length` consecutive target pixels from `dest` with texels of a power-of-two
// texture, 32-bit 0xAARRGGBB texels or (prefix t16_) 16-bit x-5-5-5 texels whose bit 15 is an
// alpha flag. u*w, v*w and w are given at the first pixel and one beyond the last; u and v are
// divided by (w >> 9) every 8 pixels and stepped linearly in between. The kinds:
//   flat_nomod  the texel as it is;
//   flat        the texel scaled by a constant colour (256 = 1) plus a constant added colour;
//   generic     the same with the colours given in 16.16 as a start and a per-pixel step.
// (One, Zero) copies, (Src_Alpha, Inv_Src_Alpha) takes the alpha shortcut and every other pair
// the factor functions; the zb members test and write one 16-bit depth per pixel and take the
// two shortcuts only with the LESS test on. Nothing is written for a length of 0 or less, and a
// blend pair that needs factor functions draws nothing unless both factors lie in 0..10.
#pragma once

#include <cstdint>

#include "PexaRasterBlendTable.h"

// Draws one run of consecutive textured pixels per call. The members are static and the class has
// no fields, so a call works from its arguments and the buffers they point to, and only pixels and
// depths already written carry over to the next call. A variant is chosen by name: target pixel
// size (16 or 32), depth buffer (zb), texel size (t16_) and one of three colour kinds, which makes
// 2 * 2 * 2 * 3 = 24 members. The texture is a plain byte pointer in each of them, so choosing the
// wrong texel size still compiles and reads the wrong bytes.
class PexaTextSegmentRasterizer
{
public:
    // The end values belong to the pixel after the span. With length 16, a constant w and uw
    // running from 0 to 1600, uw grows by 100 a pixel: pixel 15 has 1500 and 1600 belongs to pixel
    // 16, so an adjoining span can start from this span's end values.
    static void fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                        uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                        int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t length,
                                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // zbuffer points at the depth of the first pixel and runs in step with dest, so it needs
    // length entries. z_start is unsigned but z_step is signed, because depth may fall as well as
    // rise along the span.
    static void fill_text_flat_nomod_zb16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                          uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                          int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
                                          uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func,
                                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, int32_t length,
                                          pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // A texel takes two bytes here and four without the prefix: a 64 by 64 texture occupies 8192
    // bytes instead of 16384. Alpha is a single bit, so 0xFFFF and 0x7FFF hold the same colour and
    // differ only in the flag.
    static void t16_fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                            uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                            int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t length,
                                            pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Another comparison, or a test that is switched off, sends even (One, Zero) and (Src_Alpha,
    // Inv_Src_Alpha) through the factor functions. Changing only the depth mode of a span
    // therefore also changes the path by which its colours are computed.
    static void t16_fill_text_flat_nomod_zb16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                              uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                              int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
                                              uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func,
                                              pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, int32_t length,
                                              pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // A channel of 200 with a modulation of 128 and an added 20 becomes 200 * 128 / 256 + 20 =
    // 120. The modulation arguments begin with alpha, whereas the PexaARGBColor constructor takes
    // red first and alpha last; since they are all uint16_t, a wrong order compiles without
    // complaint.
    static void fill_text_flat_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                  uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start, int32_t uw_end,
                                  int32_t vw_end, int32_t w_end, uint16_t mod_alpha, uint16_t mod_red,
                                  uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green,
                                  uint16_t add_blue, int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // The six depth arguments stand between the added colour and the length. Test and write are
    // separate arguments, so a translucent span can be hidden by nearer surfaces without recording
    // its own depth.
    static void fill_text_flat_zb16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                    uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                    int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha, uint16_t mod_red,
                                    uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green,
                                    uint16_t add_blue, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                    pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // The modulation scale does not depend on the texel size: 256 leaves a 5-bit channel as it is
    // just as it does an 8-bit one, so one modulation colour serves both texture formats. There is
    // no added alpha, so alpha can only be scaled.
    static void t16_fill_text_flat_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                      uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                      int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
                                      uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                                      uint16_t add_green, uint16_t add_blue, int32_t length, pxt_BlendFunc src_blend,
                                      pxt_BlendFunc dest_blend);
    // A length that is no multiple of 8 ends in a short block: 20 pixels are two blocks of 8 and
    // one of 4. The end values still describe pixel 20, not the end of a block filled up to 24.
    static void t16_fill_text_flat_zb16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                        uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                        int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
                                        uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                                        uint16_t add_green, uint16_t add_blue, uint16_t* zbuffer, uint32_t z_start,
                                        int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                        pxt_ZBufferWrite z_write, int32_t length, pxt_BlendFunc src_blend,
                                        pxt_BlendFunc dest_blend);
    // In 16.16 a modulation of 1 is 256 * 65536 = 16777216. To fade from 256 to 128 over 64 pixels
    // the step is -128 * 65536 / 64 = -131072, which takes 2 off the factor at each pixel.
    static void fill_text_generic_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                     uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                     int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                     int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                     int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                     int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                     int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                     int32_t add_blue_step, int32_t length, pxt_BlendFunc src_blend,
                                     pxt_BlendFunc dest_blend);
    // Colours move by a fixed step per pixel and are not divided by w, unlike u and v. Shading is
    // thus linear across the screen even where the texture is foreshortened, and the caller needs
    // no colour values multiplied by w.
    static void fill_text_generic_zb16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                       uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                       int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                       int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                       int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                       int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                       int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                       int32_t add_blue_step, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                       pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                       int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // The colour arguments come in groups: four modulation starts, their four steps, three added
    // starts, their three steps. They share the type int32_t, so a start and a step that trade
    // places are not caught by the compiler. With steps of 0 the colour stays constant, as in the
    // flat kind.
    static void t16_fill_text_generic_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                         uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                         int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                         int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                         int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                         int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                         int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                         int32_t add_blue_step, int32_t length, pxt_BlendFunc src_blend,
                                         pxt_BlendFunc dest_blend);
    // A step that was rounded down drifts over the span. A rise of 100 over 3 pixels gives 6553600
    // / 3 = 2184533, and three such steps add up to 6553599, whose whole part is 99. Callers that
    // need an exact end value have to allow for this.
    static void t16_fill_text_generic_zb16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                           uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                           int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                           int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                           int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                           int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                           int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                           int32_t add_blue_step, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                           pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                           int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // dest counts pixels, not bytes: 20 pixels cover 80 bytes here and 40 bytes in the 16-bit
    // members. A row pitch held in bytes has to be converted before it is added to a pointer of
    // this type.
    static void fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                        uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                        int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t length,
                                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // The depth buffer keeps 16-bit entries although the target pixel has 32 bits. A span of 20
    // pixels touches 80 bytes of target but 40 of depth, so one byte offset cannot serve both
    // pointers, while one pixel index can.
    static void fill_text_flat_nomod_zb32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                          uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                          int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
                                          uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func,
                                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, int32_t length,
                                          pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // The divisor shrinks with w: a w of 65536 gives 65536 >> 9 = 128 and a w of 32768 gives 64. A
    // uw of 12800 therefore means u = 100 at the first and u = 200 at the second, so uw and vw
    // have to be built with the same w that is passed along with them.
    static void t16_fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                            uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                            int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t length,
                                            pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Both factors have to pass the range test, so one value of 11 or of -1 is enough to leave the
    // target as it was when the pair needs the factor functions. A caller that sees no pixels at
    // all should look at the blend pair as well as at the depth test.
    static void t16_fill_text_flat_nomod_zb32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                              uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                              int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
                                              uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func,
                                              pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, int32_t length,
                                              pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // With the four modulations at 256 and the three added channels at 0 the texel comes through
    // unchanged, which is what the nomod member of the same format draws. A caller can test for
    // these values and take the shorter argument list.
    static void fill_text_flat_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                  uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start, int32_t uw_end,
                                  int32_t vw_end, int32_t w_end, uint16_t mod_alpha, uint16_t mod_red,
                                  uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green,
                                  uint16_t add_blue, int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // LESS rejects a depth equal to the stored one. When a first pass has written its depths, a
    // second pass over the same surface with the same depths draws nothing under LESS; it needs a
    // comparison that accepts equality, and then its colours go through the factor functions.
    static void fill_text_flat_zb32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                    uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                    int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha, uint16_t mod_red,
                                    uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green,
                                    uint16_t add_blue, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                    pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Modulating red, green and blue by 0 removes the texture's colour and leaves just the added
    // colour, while alpha still comes from the texel and mod_alpha. That gives a one-coloured
    // silhouette of the texture: with added red 200, a texel red of 90 becomes 90 * 0 / 256 + 200
    // = 200.
    static void t16_fill_text_flat_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                      uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                      int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
                                      uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                                      uint16_t add_green, uint16_t add_blue, int32_t length, pxt_BlendFunc src_blend,
                                      pxt_BlendFunc dest_blend);
    // The blocks of 8 are counted from the first pixel of the call. Cutting a span of 24 at pixel
    // 8 or 16 keeps the divisions at the same pixels; cutting it at 5 moves them to 5, 13 and 21,
    // so texels in between may differ slightly from those of the uncut span.
    static void t16_fill_text_flat_zb32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                        uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                        int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
                                        uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                                        uint16_t add_green, uint16_t add_blue, uint16_t* zbuffer, uint32_t z_start,
                                        int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                        pxt_ZBufferWrite z_write, int32_t length, pxt_BlendFunc src_blend,
                                        pxt_BlendFunc dest_blend);
    // To start n pixels later, each colour start has to move by n steps. A start of 16777216 with
    // a step of -131072 that skips 10 pixels becomes 15466496, a factor of 236; leaving the start
    // alone would shift the shading along the surface.
    static void fill_text_generic_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                     uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                     int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                     int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                     int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                     int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                     int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                     int32_t add_blue_step, int32_t length, pxt_BlendFunc src_blend,
                                     pxt_BlendFunc dest_blend);
    // Clipping n pixels off the left moves several things together: dest and zbuffer by n entries,
    // z_start by n * z_step, the colour starts by n of their steps, the start values of uw, vw and
    // w by n pixels' share, and length down by n. Missing one makes texture, shade or depth slide
    // against the others.
    static void fill_text_generic_zb32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                       uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                       int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                       int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                       int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                       int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                       int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                       int32_t add_blue_step, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                       pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                       int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
    // Texture coordinates are given by their end points but colours by their steps, so shortening
    // a span on the right treats them differently. Going from 32 to 16 pixels, uw_end, vw_end and
    // w_end must become the values at pixel 16, while the colour steps stay as they are.
    static void t16_fill_text_generic_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                         uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                         int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                         int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                         int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                         int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                         int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                         int32_t add_blue_step, int32_t length, pxt_BlendFunc src_blend,
                                         pxt_BlendFunc dest_blend);
    // A span that clipping has reduced to nothing can be passed on as it is, since neither colour
    // nor depth is written for it. A caller that gets its colour or depth steps by dividing by the
    // length still has to catch a length of 0 before that division.
    static void t16_fill_text_generic_zb32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask,
                                           uint32_t v_shift, int32_t uw_start, int32_t vw_start, int32_t w_start,
                                           int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
                                           int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start,
                                           int32_t mod_alpha_step, int32_t mod_red_step, int32_t mod_green_step,
                                           int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
                                           int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step,
                                           int32_t add_blue_step, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
                                           pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                           int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend);
};
