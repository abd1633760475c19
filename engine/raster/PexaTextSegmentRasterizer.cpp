/*
 * Draws one horizontal run of perspective-textured pixels into a 16-bit or 32-bit target, with
 * optional colour modulation, depth testing and blending. Each public function only packs its
 * arguments and picks template types for text_span, which checks the length and chooses one of
 * three loop paths before the first pixel. run then drives perspective_walk, which yields texture
 * coordinates pixel by pixel; for each, the depth object is asked first, then the texel is
 * fetched, shaded and written. Shading and depth objects are passed by value and hold running
 * state, so they must advance once per pixel in drawing order, hidden pixels included.
 */
#include "PexaTextSegmentRasterizer.h"

#include <type_traits>

#include "PexaRasterPixel.h"

using namespace pexa_raster;

namespace {

// Texel formats. `argb` widens a texel to 0xAARRGGBB channels: a 16-bit texel's fields shifted
// left by 3 (low bits 0) and alpha 255 where bit 15 is set.
struct Texel32
{
    // Log2 of the texel size in bytes; fetch shifts the texel column by it to get a byte offset,
    // so column 3 lies at byte 12.
    static constexpr uint32_t shift = 2;
    // Tells NoModulation::copy which conversion is needed, because its raw copy works on the texel
    // before argb has widened it.
    static constexpr bool wide = true;
    static uint32_t load_at(const uint8_t* p) { return load<uint32_t>(p); }
    // The texel is already in the layout the shading code works on, so its top byte passes through
    // as alpha.
    static uint32_t argb(uint32_t t) { return t; }
};

// One alpha bit, then five bits each of red, green and blue from high to low. Alpha can therefore
// be only 0 or 255 before modulation.
struct Texel16
{
    // Two bytes per texel, so column 3 lies at byte 6; the caller's v_shift has to be counted in
    // bytes for the same texel size.
    static constexpr uint32_t shift = 1;
    static constexpr bool wide = false;
    // The 16-bit value is zero-extended, so the upper half of t is clear and the masks in argb see
    // nothing but texel bits.
    static uint32_t load_at(const uint8_t* p) { return load<uint16_t>(p); }
    static uint32_t argb(uint32_t t)
    {
        // Each field lands in the top five bits of its byte: 0x7C00 << 9 is 0xF80000. The texel
        // 0xFFFF gives 0xFFF8F8F8, so full intensity is 248 and not 255, and 0x7FFF gives
        // 0x00F8F8F8.
        return ((t & 0x8000u) ? 0xFF000000u : 0u) | ((t & 0x7C00u) << 9) | ((t & 0x03E0u) << 6) | ((t & 0x001Fu) << 3);
    }
};

// Takes a signed value because GenericModulation can go below zero with negative factors or added
// amounts: -10 gives 0, 300 gives 255. Without the lower clamp a negative channel would spill set
// bits into its neighbours when the channels are packed.
inline uint32_t saturate(int32_t v)
{
    return v < 0 ? 0u : (v > 255 ? 255u : static_cast<uint32_t>(v));
}

// Shading kinds. `colour` gives the shaded texel as 0xAARRGGBB with every channel 0..255 (the
// alpha is the weight of the alpha shortcut and the source alpha of the factor functions);
// `copy` gives the pixel the copy path writes.
struct NoModulation
{
    template <class Tex>
    static uint32_t colour(uint32_t t)
    {
        return Tex::argb(t);
    }
    // Bypasses colour so that an unmodulated texel can be stored with as little conversion as the
    // two formats allow. The result depends on both the texel and the target type, which is why
    // both are template parameters.
    template <class Tex, class Tgt>
    static typename Tgt::Pixel copy(uint32_t t)
    {
        // The target size is tested at compile time because the two branches return different
        // pixel types. A 32-bit texel is stored whole in a 32-bit target, alpha byte included,
        // while a 16-bit texel widened for that target gets a zero top byte: 0xFFFF is written as
        // 0x00F8F8F8.
        if constexpr (Tgt::size == 2)
            return static_cast<uint16_t>(Tex::wide ? colour_to_555(t) : t); // a 16-bit texel keeps its bit 15
        else
            return Tex::wide ? t : (Tex::argb(t) & 0x00FFFFFFu);
    }
    // There is nothing to step; the empty method lets run treat every shading kind alike.
    static void advance() {}
};

// Constant colour: channel x factor / 256 + added, saturated at 255 (never wrapped); the scaled
// alpha saturates at 255 too.
struct FlatModulation
{
    // Factors count 256 as 1.0, and the added amounts are in channel units. They are widened from
    // 16 bits so that the arithmetic stays in range: the largest product, 255 x 65535 = 16711425,
    // fits easily in 32 bits.
    uint32_t ma, mr, mg, mb, ar, ag, ab;

    FlatModulation(uint16_t mod_alpha, uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                   uint16_t add_green, uint16_t add_blue)
        : ma(mod_alpha), mr(mod_red), mg(mod_green), mb(mod_blue), ar(add_red), ag(add_green), ab(add_blue)
    {
    }

    static uint32_t channel(uint32_t t, uint32_t m, uint32_t add)
    {
        // The product is scaled down before the addition, so the added amount is not affected by
        // the factor. With t = 200, m = 128 and add = 50 the result is 100 + 50 = 150; with m =
        // 256 and add = 100 the sum 300 becomes 255. Nothing here can be negative, so one upper
        // limit is enough.
        const uint32_t v = ((t * m) >> 8) + add;
        return v > 255u ? 255u : v;
    }
    template <class Tex>
    uint32_t colour(uint32_t t) const
    {
        const uint32_t c = Tex::argb(t);
        // Alpha is only scaled, there is no added amount for it: alpha 128 with ma = 128 gives 64.
        // Every channel must be limited to 8 bits before the shifts, or it would run into the
        // channel above.
        return (clamp_alpha(((c >> 24) * ma) >> 8) << 24) | (channel((c >> 16) & 0xFFu, mr, ar) << 16) |
               (channel((c >> 8) & 0xFFu, mg, ag) << 8) | channel(c & 0xFFu, mb, ab);
    }
    template <class Tex, class Tgt>
    typename Tgt::Pixel copy(uint32_t t) const
    {
        // The alpha byte is cleared before conversion, so the texel's alpha and ma have no
        // influence on a copied pixel. This differs from NoModulation, whose copy can carry the
        // texel's own alpha along.
        return Tgt::from_colour(colour<Tex>(t) & 0x00FFFFFFu);
    }
    static void advance() {}
};

// Colours interpolated along the span in 16.16: integer parts as factors (256 = 1) and added
// amounts; each shaded channel is clamped to 0..255 on both sides.
struct GenericModulation
{
    // Held unsigned although the values are signed 16.16, because advance adds to them repeatedly
    // and unsigned addition wraps where signed overflow would be undefined. whole turns them back
    // into signed numbers.
    uint32_t m[4]; // alpha, red, green, blue factors
    // Steps per pixel. A negative step works through its two's complement form: adding 0xFFFF0000
    // lowers the value by 1.0.
    uint32_t dm[4];
    // There is no alpha entry, so index k here goes with m[k + 1]; channel relies on that offset.
    uint32_t a[3]; // red, green, blue added
    uint32_t da[3];

    // All arguments have the same type, so a swapped pair compiles without complaint. The order is
    // four factor starts, four factor steps, three added starts and three added steps, with alpha
    // first among the factors.
    GenericModulation(int32_t mas, int32_t mrs, int32_t mgs, int32_t mbs, int32_t mad, int32_t mrd, int32_t mgd,
                      int32_t mbd, int32_t ars, int32_t ags, int32_t abs, int32_t ard, int32_t agd, int32_t abd)
        : m{static_cast<uint32_t>(mas), static_cast<uint32_t>(mrs), static_cast<uint32_t>(mgs),
            static_cast<uint32_t>(mbs)},
          dm{static_cast<uint32_t>(mad), static_cast<uint32_t>(mrd), static_cast<uint32_t>(mgd),
             static_cast<uint32_t>(mbd)},
          a{static_cast<uint32_t>(ars), static_cast<uint32_t>(ags), static_cast<uint32_t>(abs)},
          da{static_cast<uint32_t>(ard), static_cast<uint32_t>(agd), static_cast<uint32_t>(abd)}
    {
    }

    // The cast comes before the shift so that the sign is kept. The shift rounds down: 0x00018000
    // (1.5) gives 1 and 0xFFFF8000 (-0.5) gives -1.
    static int32_t whole(uint32_t v) { return static_cast<int32_t>(v) >> 16; }
    uint32_t channel(uint32_t t, int k) const
    {
        // The sum is signed throughout and clamped once at the end, so a negative added amount can
        // darken. For t = 200, a factor of 128.0 and -10.0 added, it is (200 * 128 >> 8) - 10 =
        // 90. The product stays within int32_t, since t is at most 255 and whole lies between
        // -32768 and 32767.
        return saturate(((static_cast<int32_t>(t) * whole(m[k + 1])) >> 8) + whole(a[k]));
    }
    template <class Tex>
    uint32_t colour(uint32_t t) const
    {
        const uint32_t c = Tex::argb(t);
        // Alpha is spelled out because it has no added amount. The indices 0, 1 and 2 given to
        // channel mean red, green and blue.
        return (saturate((static_cast<int32_t>(c >> 24) * whole(m[0])) >> 8) << 24) |
               (channel((c >> 16) & 0xFFu, 0) << 16) | (channel((c >> 8) & 0xFFu, 1) << 8) | channel(c & 0xFFu, 2);
    }
    template <class Tex, class Tgt>
    typename Tgt::Pixel copy(uint32_t t) const
    {
        return Tgt::from_colour(colour<Tex>(t) & 0x00FFFFFFu);
    }
    // Starts and steps move together, one step per pixel. A factor that starts at 256.0 with a
    // step of -8.0 is 224.0 for the fifth pixel.
    void advance()
    {
        for (int k = 0; k < 4; ++k)
            m[k] += dm[k];
        for (int k = 0; k < 3; ++k)
            a[k] += da[k];
    }
};

// The texture side of one span. The public functions fill it with a brace list in member order, so
// reordering the members would silently change what each argument means.
struct TexSpan
{
    const uint8_t* texture;
    // The masks apply to whole texel coordinates and make the texture repeat, which needs sizes
    // that are powers of two, mask = size - 1. v_shift turns a row number into a byte offset, so
    // it includes the texel size: 256 texels of 4 bytes need 10.
    uint32_t u_mask, v_mask, v_shift;
    // The coordinates are already weighted by w, which is what allows them to be stepped linearly
    // across the span. The end values belong to the position length pixels after the start, one
    // past the last pixel drawn.
    int32_t uw_start, vw_start, w_start, uw_end, vw_end, w_end;
};

// Depth settings as the caller gave them. They are not stepped here; text_span turns them into a
// SpanDepth once it knows which loop will run.
struct DepthArgs
{
    uint16_t* zbuffer;
    uint32_t z_start;
    int32_t z_step;
    // Plain integers: text_span treats z_test and z_write as on only when they equal 1.
    int32_t z_func, z_test, z_write;
};

// An empty tag that makes text_span drop all depth handling at compile time.
struct NoDepthArgs
{
};

inline int32_t wrap_add(int32_t a, uint32_t b)
{
    // The sum is formed unsigned, so 0x7FFFFFFF + 1 wraps to the lowest int32_t instead of being
    // undefined. b may be the bit pattern of a negative step.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
}

// u, v in 12.20 from a w-weighted coordinate: the quotient by (w >> 9) in quarter texels, << 18.
inline uint32_t coordinate(int32_t cw, int32_t d)
{
    // A quotient of 10 means 2.5 texels: 10 << 18 = 0x280000, and shifting right by 20 gives texel
    // 2. Bits shifted out at the top are lost, so whole coordinates count modulo 4096, harmless
    // for masks of up to 12 bits.
    return static_cast<uint32_t>(safe_div(cw, d)) << 18;
}

// The perspective stepping shared by every textured span: one division per coordinate every 8
// pixels and linear samples in between, then the remaining length % 8 pixels on a line to the
// span's recomputed end. `pixel(u, v)` is called once per pixel, in order.
template <class Pixel>
inline void perspective_walk(const TexSpan& s, int32_t length, Pixel&& pixel)
{
    // The subtraction is done unsigned so that start and end of opposite sign cannot overflow; the
    // cast restores the sign for the division. length must be above zero, which text_span ensures.
    const int32_t du = safe_div(static_cast<int32_t>(static_cast<uint32_t>(s.uw_end) - s.uw_start), length);
    const int32_t dv = safe_div(static_cast<int32_t>(static_cast<uint32_t>(s.vw_end) - s.vw_start), length);
    const int32_t dw = safe_div(static_cast<int32_t>(static_cast<uint32_t>(s.w_end) - s.w_start), length);
    // Steps for a whole block of 8 pixels, shifted as unsigned values so that negative steps and
    // lost high bits stay well defined.
    const uint32_t du8 = static_cast<uint32_t>(du) << 3;
    const uint32_t dv8 = static_cast<uint32_t>(dv) << 3;
    const uint32_t dw8 = static_cast<uint32_t>(dw) << 3;

    int32_t uw = s.uw_start;
    int32_t vw = s.vw_start;
    int32_t w = s.w_start;
    // One divisor serves both coordinates of a position, so it has to be refreshed each time w
    // moves and before coordinate is called.
    int32_t d = w >> 9;
    uint32_t u = coordinate(uw, d);
    uint32_t v = coordinate(vw, d);

    // A span of 19 pixels makes two passes here and leaves 3 for the tail; a span shorter than 8
    // skips the loop entirely.
    for (int32_t g = length >> 3; g > 0; --g) {
        uw = wrap_add(uw, du8);
        vw = wrap_add(vw, dv8);
        w = wrap_add(w, dw8);
        d = w >> 9;
        const uint32_t u1 = coordinate(uw, d);
        const uint32_t v1 = coordinate(vw, d);
        // The difference is read as signed, so a coordinate that falls or passes the 32-bit wrap
        // still moves the short way. From 0 to 0x800000 (8 texels) the step is 0x100000, one texel
        // per pixel.
        const uint32_t su = static_cast<uint32_t>(static_cast<int32_t>(u1 - u) >> 3);
        const uint32_t sv = static_cast<uint32_t>(static_cast<int32_t>(v1 - v) >> 3);
        // Separate running copies are used so that u and v keep the exact start of the block until
        // the next one replaces it.
        uint32_t pu = u;
        uint32_t pv = v;
        for (int k = 0; k < 8; ++k, pu += su, pv += sv)
            pixel(pu, pv);
        // The next block starts from the divided value and not from the last sample, so the
        // rounding of su and sv does not build up along the span. It also saves dividing again for
        // the start.
        u = u1;
        v = v1;
    }

    const int32_t r = length & 7;
    // Besides saving work, this keeps r = 0 away from the divisions below.
    if (r == 0)
        return;
    const uint32_t ur = static_cast<uint32_t>(r);
    // The tail's end is stepped on from the last block and not taken from the span's end values.
    // Shifting dw8 back by 3 gives the per-pixel step as its low 29 bits with sign, the same part
    // the block steps used, so both stages follow one line.
    d = wrap_add(w, static_cast<uint32_t>(static_cast<int32_t>(dw8) >> 3) * ur) >> 9;
    const uint32_t u1 = coordinate(wrap_add(uw, static_cast<uint32_t>(static_cast<int32_t>(du8) >> 3) * ur), d);
    const uint32_t v1 = coordinate(wrap_add(vw, static_cast<uint32_t>(static_cast<int32_t>(dv8) >> 3) * ur), d);
    // A real division is needed because r runs from 1 to 7. With r = 3 and a distance of 0x300000
    // each pixel moves by 0x100000.
    const uint32_t su = static_cast<uint32_t>(safe_div(static_cast<int32_t>(u1 - u), r));
    const uint32_t sv = static_cast<uint32_t>(safe_div(static_cast<int32_t>(v1 - v), r));
    // The first tail pixel uses u and v as they stand, which is the end of the last full block, or
    // the span's start if there was none.
    for (int32_t k = 0; k < r; ++k, u += su, v += sv)
        pixel(u, v);
}

template <class Tex>
inline uint32_t fetch(const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, uint32_t u,
                      uint32_t v)
{
    // The signed shift drops the 20 fraction bits and rounds down, so a coordinate just below zero
    // becomes -1, and masking turns it into the last column. The texture thus repeats to the left
    // as it does to the right.
    const uint32_t tu = static_cast<uint32_t>(static_cast<int32_t>(u) >> 20) & u_mask;
    const uint32_t tv = static_cast<uint32_t>(static_cast<int32_t>(v) >> 20) & v_mask;
    // The OR acts as an addition only while the two parts share no bits, so v_shift must be at
    // least the bits of u_mask plus Tex::shift. With 4-byte texels, 256 columns and v_shift 10,
    // row 2, column 3 is at 2048 | 12 = 2060.
    return Tex::load_at(texture + ((tv << v_shift) | (tu << Tex::shift)));
}

// Copy never reads the destination, Shortcut mixes by source alpha, and General works for any
// valid pair of factors. Each is compiled as its own loop, so the choice costs nothing per pixel.
enum class Path { Copy, Shortcut, General };

// One loop path of one span: depth test, texel fetch and colour step, then everything advances.
template <class Tex, class Tgt, Path P, class Shade, class Depth>
void run(typename Tgt::Pixel* dest, const TexSpan& s, Shade shade, Depth depth, int32_t length,
         const BlendFuncs& f = {})
{
    // The addressing in locals: stores through `dest` cannot then alias it.
    const uint8_t* const texture = s.texture;
    // A shift count of 32 or more is undefined for a 32-bit value; the mask limits it to 0..31.
    const uint32_t u_mask = s.u_mask, v_mask = s.v_mask, v_shift = s.v_shift & 31u;
    // Everything is captured by reference, so changes to shade, depth and dest last from one call
    // to the next. That is why run takes its own copies of the shading and depth objects.
    perspective_walk(s, length, [&](uint32_t u, uint32_t v) {
        // Asked before the fetch, so hidden pixels cost no texture read. It also means that the
        // texel's alpha has no say in the depth decision.
        if (depth.pass()) {
            const uint32_t t = fetch<Tex>(texture, u_mask, v_mask, v_shift, u, v);
            if constexpr (P == Path::Copy) {
                *dest = shade.template copy<Tex, Tgt>(t);
            } else if constexpr (P == Path::Shortcut) {
                // The texel is shaded before its alpha is read, so the weight includes any alpha
                // factor and not just the texel's own alpha.
                const uint32_t c = shade.template colour<Tex>(t);
                const uint32_t a = c >> 24;
                // A fully transparent pixel leaves the destination as it was and skips both the
                // read and the mix.
                if (a != 0)
                    *dest = Tgt::mix(*dest, (c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu, a);
            } else {
                // f is used only on this path; the other two are called with the default argument.
                // The source is shaded first and then blended with the pixel now in the
                // destination, so dest must hold valid pixels beforehand.
                const BlendPixel sp = argb_pixel(shade.template colour<Tex>(t));
                *dest = Tgt::pack(general_blend(f, sp, Tgt::widen(*dest, false)));
            }
        }
        // These steps stand outside the depth check on purpose. If a hidden pixel skipped them,
        // every later pixel would get the colour, depth and address meant for an earlier one.
        shade.advance();
        depth.advance();
        ++dest;
    });
}

// Chooses the loop path of a span once, from the blend factors and the depth settings.
template <class Tex, class Tgt, class Shade, class Depth>
void text_span(typename Tgt::Pixel* dest, const TexSpan& s, Shade shade, Depth z, int32_t length, int32_t src_blend,
               int32_t dest_blend)
{
    // A negative length has to stop here too: for -1 the block loop would not run, but -1 & 7 is
    // 7, so the tail would write seven pixels.
    if (length <= 0)
        return;
    // The source replaces the destination, so blending can be left out.
    const bool copy = src_blend == kOne && dest_blend == kZero;
    // The usual transparency pair. Both factors have to match; source alpha with any other
    // destination factor goes to the general path.
    const bool alpha = src_blend == kSrcAlpha && dest_blend == kInvSrcAlpha;
    // Decided at compile time, since z has no members to read when it is a NoDepthArgs.
    if constexpr (std::is_same_v<Depth, NoDepthArgs>) {
        if (copy)
            return run<Tex, Tgt, Path::Copy>(dest, s, shade, NoDepth{}, length);
        if (alpha)
            return run<Tex, Tgt, Path::Shortcut>(dest, s, shade, NoDepth{}, length);
        const BlendFuncs f = BlendFuncs::argb(src_blend, dest_blend);
        // If the factor pair is not valid the span is dropped: no pixel is written.
        if (f.valid())
            run<Tex, Tgt, Path::General>(dest, s, shade, NoDepth{}, length, f);
    } else {
        // The two faster loops below are reserved for the less-than test with testing switched on.
        // Any other comparison, or testing switched off, takes the general loop even for a plain
        // copy.
        const bool less = z.z_func == kLess && z.z_test == 1;
        // The sign survives as a bit pattern, so a falling depth can still be added as an unsigned
        // value.
        const uint32_t step = static_cast<uint32_t>(z.z_step);
        const bool write = z.z_write == 1;
        // Copy additionally requires depth writing. One and zero as factors with kLess and testing
        // on, but writing off, therefore end up in the general path below.
        if (less && copy && write)
            return run<Tex, Tgt, Path::Copy>(dest, s, shade,
                                             SpanDepth<true>{z.zbuffer, z.z_start, step, z.z_func, true, true}, length);
        // Here writing may be on or off, and the setting is passed on to SpanDepth at run time.
        if (less && alpha)
            return run<Tex, Tgt, Path::Shortcut>(
                dest, s, shade, SpanDepth<true>{z.zbuffer, z.z_start, step, z.z_func, true, write}, length);
        // SpanDepth<false> receives the comparison, test and write settings as given, because none
        // of them is fixed by the time this point is reached.
        const BlendFuncs f = BlendFuncs::argb(src_blend, dest_blend);
        if (f.valid())
            run<Tex, Tgt, Path::General>(dest, s, shade,
                                         SpanDepth<false>{z.zbuffer, z.z_start, step, z.z_func, z.z_test == 1, write},
                                         length, f);
    }
}

} // namespace

// 32-bit texels on a 16-bit target. For factors one and zero each texel goes straight through
// colour_to_555; with the transparency pair its own alpha byte is the weight.
void PexaTextSegmentRasterizer::fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                        uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
                                                        int32_t vw_start, int32_t w_start, int32_t uw_end,
                                                        int32_t vw_end, int32_t w_end, int32_t length,
                                                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    // The empty shading and depth objects carry no data; their types alone select the loops.
    text_span<Texel32, Target16>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 NoModulation{}, NoDepthArgs{}, length, src_blend, dest_blend);
}

// Takes the same texel and target types as the function above but goes through the depth branch of
// text_span, where a plain copy also depends on the depth settings.
void PexaTextSegmentRasterizer::fill_text_flat_nomod_zb16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end}, NoModulation{},
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Texel and target have the same size, so a plain copy moves the 16 bits unchanged. With the
// transparency pair a texel whose bit 15 is clear is skipped, and the others are mixed with weight
// 255.
void PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                            uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
                                                            int32_t vw_start, int32_t w_start, int32_t uw_end,
                                                            int32_t vw_end, int32_t w_end, int32_t length,
                                                            pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target16>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 NoModulation{}, NoDepthArgs{}, length, src_blend, dest_blend);
}

// The unchanged 16-bit copy applies only with kLess and both testing and writing on; other depth
// settings shade and blend the texel through the general path.
void PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_zb16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end}, NoModulation{},
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Factors are plain integers with 256 as 1.0. A colour factor of 0 removes the texture from that
// channel and leaves the added amount: mod_red 0 and add_red 90 give red 90 everywhere.
void PexaTextSegmentRasterizer::fill_text_flat_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                  uint32_t v_mask, uint32_t v_shift, int32_t uw_start, int32_t vw_start,
                                                  int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end,
                                                  uint16_t mod_alpha, uint16_t mod_red, uint16_t mod_green,
                                                  uint16_t mod_blue, uint16_t add_red, uint16_t add_green,
                                                  uint16_t add_blue, int32_t length, pxt_BlendFunc src_blend,
                                                  pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target16>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
                                 NoDepthArgs{}, length, src_blend, dest_blend);
}

// mod_alpha matters only when blending; in a plain copy the shaded alpha is cleared before the
// pixel is converted.
void PexaTextSegmentRasterizer::fill_text_flat_zb16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
    uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green, uint16_t add_blue,
    uint16_t* zbuffer, uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
    pxt_ZBufferWrite z_write, int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Unlike the unmodulated version, a plain copy here does not pass bit 15 on from the texel, since
// it shades the colour and clears alpha first.
void PexaTextSegmentRasterizer::t16_fill_text_flat_16(uint16_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                      uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
                                                      int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end,
                                                      int32_t w_end, uint16_t mod_alpha, uint16_t mod_red,
                                                      uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                                                      uint16_t add_green, uint16_t add_blue, int32_t length,
                                                      pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target16>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
                                 NoDepthArgs{}, length, src_blend, dest_blend);
}

// A texel with bit 15 clear keeps alpha 0 whatever mod_alpha is, so it stays transparent. With the
// bit set, mod_alpha 128 gives 255 * 128 >> 8 = 127.
void PexaTextSegmentRasterizer::t16_fill_text_flat_zb16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
    uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green, uint16_t add_blue,
    uint16_t* zbuffer, uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
    pxt_ZBufferWrite z_write, int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Colour starts and steps are 16.16 here, unlike the plain integers of the flat functions: a
// factor of 1.0 is 256 << 16 = 0x01000000. The start values belong to the first pixel.
void PexaTextSegmentRasterizer::fill_text_generic_16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, int32_t length,
    pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        NoDepthArgs{}, length, src_blend, dest_blend);
}

// The colours keep moving behind hidden pixels, so a partly covered span shows the same gradient
// as an uncovered one.
void PexaTextSegmentRasterizer::fill_text_generic_zb16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Allows a fade although the texels have one alpha bit: from 256.0 with a step of -4.0, the factor
// at pixel 32 is 128.0, so a texel with bit 15 set gets alpha 127.
void PexaTextSegmentRasterizer::t16_fill_text_generic_16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, int32_t length,
    pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    // The four factors go before the three added amounts, each group as starts and then steps; all
    // are int32_t, so the compiler cannot catch a mix-up.
    text_span<Texel16, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        NoDepthArgs{}, length, src_blend, dest_blend);
}

// Combines gradient shading of 16-bit texels with depth. An added amount cannot make a texel with
// bit 15 clear visible under the transparency pair, because it changes the colours and not the
// alpha.
void PexaTextSegmentRasterizer::t16_fill_text_generic_zb16(
    uint16_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target16>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Texel and target match in size, so a plain copy writes the texel unchanged, its alpha byte
// included.
void PexaTextSegmentRasterizer::fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                        uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
                                                        int32_t vw_start, int32_t w_start, int32_t uw_end,
                                                        int32_t vw_end, int32_t w_end, int32_t length,
                                                        pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target32>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 NoModulation{}, NoDepthArgs{}, length, src_blend, dest_blend);
}

// The texel's alpha byte reaches the target unchanged only on the copy path, so it depends on the
// depth settings as well as on the blend factors.
void PexaTextSegmentRasterizer::fill_text_flat_nomod_zb32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end}, NoModulation{},
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Texels are widened on the way: a plain copy writes 0x001F as 0x000000F8, and the top byte is
// zero whether or not bit 15 is set.
void PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                            uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
                                                            int32_t vw_start, int32_t w_start, int32_t uw_end,
                                                            int32_t vw_end, int32_t w_end, int32_t length,
                                                            pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target32>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 NoModulation{}, NoDepthArgs{}, length, src_blend, dest_blend);
}

// The depth buffer stays 16-bit although the target is 32-bit; only dest changes type compared
// with the zb16 functions.
void PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_zb32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end}, NoModulation{},
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Modulation works on 8-bit channels for both target sizes, so a red of 64 with mod_red 512
// becomes 128 before the pixel is formed for the target.
void PexaTextSegmentRasterizer::fill_text_flat_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                  uint32_t v_mask, uint32_t v_shift, int32_t uw_start, int32_t vw_start,
                                                  int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end,
                                                  uint16_t mod_alpha, uint16_t mod_red, uint16_t mod_green,
                                                  uint16_t mod_blue, uint16_t add_red, uint16_t add_green,
                                                  uint16_t add_blue, int32_t length, pxt_BlendFunc src_blend,
                                                  pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target32>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
                                 NoDepthArgs{}, length, src_blend, dest_blend);
}

// A plain copy clears the alpha byte before forming the pixel, so the texel's alpha does not reach
// the target as it does in the unmodulated version.
void PexaTextSegmentRasterizer::fill_text_flat_zb32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
    uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green, uint16_t add_blue,
    uint16_t* zbuffer, uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
    pxt_ZBufferWrite z_write, int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// A 16-bit texel's brightest channel widens to 248, so a factor of 256 leaves it there, while 300
// gives 248 * 300 >> 8 = 290, limited to 255.
void PexaTextSegmentRasterizer::t16_fill_text_flat_32(uint32_t* dest, const uint8_t* texture, uint32_t u_mask,
                                                      uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
                                                      int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end,
                                                      int32_t w_end, uint16_t mod_alpha, uint16_t mod_red,
                                                      uint16_t mod_green, uint16_t mod_blue, uint16_t add_red,
                                                      uint16_t add_green, uint16_t add_blue, int32_t length,
                                                      pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target32>(dest,
                                 {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
                                 FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
                                 NoDepthArgs{}, length, src_blend, dest_blend);
}

// Modulation has no influence on the depth test, which is settled before the texel is read.
void PexaTextSegmentRasterizer::t16_fill_text_flat_zb32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, uint16_t mod_alpha,
    uint16_t mod_red, uint16_t mod_green, uint16_t mod_blue, uint16_t add_red, uint16_t add_green, uint16_t add_blue,
    uint16_t* zbuffer, uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
    pxt_ZBufferWrite z_write, int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        FlatModulation(mod_alpha, mod_red, mod_green, mod_blue, add_red, add_green, add_blue),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Steps are added after each pixel and the fraction is kept, so a step of 0.5 (0x8000) changes the
// shaded value only on every second pixel.
void PexaTextSegmentRasterizer::fill_text_generic_32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, int32_t length,
    pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        NoDepthArgs{}, length, src_blend, dest_blend);
}

// The step values are per pixel and not per block of 8: colours are interpolated linearly and have
// no perspective correction, unlike the texture coordinates.
void PexaTextSegmentRasterizer::fill_text_generic_zb32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel32, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}

// Negative added amounts are allowed: -655360 is -10.0 and lowers a channel of 248 with factor
// 256.0 to 238.
void PexaTextSegmentRasterizer::t16_fill_text_generic_32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, int32_t length,
    pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        NoDepthArgs{}, length, src_blend, dest_blend);
}

// The added amounts and factors may run past their useful range inside the span; each shaded
// channel is clamped per pixel while the running values are not, so a gradient that returns into
// range picks up where it should.
void PexaTextSegmentRasterizer::t16_fill_text_generic_zb32(
    uint32_t* dest, const uint8_t* texture, uint32_t u_mask, uint32_t v_mask, uint32_t v_shift, int32_t uw_start,
    int32_t vw_start, int32_t w_start, int32_t uw_end, int32_t vw_end, int32_t w_end, int32_t mod_alpha_start,
    int32_t mod_red_start, int32_t mod_green_start, int32_t mod_blue_start, int32_t mod_alpha_step,
    int32_t mod_red_step, int32_t mod_green_step, int32_t mod_blue_step, int32_t add_red_start, int32_t add_green_start,
    int32_t add_blue_start, int32_t add_red_step, int32_t add_green_step, int32_t add_blue_step, uint16_t* zbuffer,
    uint32_t z_start, int32_t z_step, pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
    int32_t length, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    text_span<Texel16, Target32>(
        dest, {texture, u_mask, v_mask, v_shift, uw_start, vw_start, w_start, uw_end, vw_end, w_end},
        GenericModulation(mod_alpha_start, mod_red_start, mod_green_start, mod_blue_start, mod_alpha_step, mod_red_step,
                          mod_green_step, mod_blue_step, add_red_start, add_green_start, add_blue_start, add_red_step,
                          add_green_step, add_blue_step),
        DepthArgs{zbuffer, z_start, z_step, z_func, z_test, z_write}, length, src_blend, dest_blend);
}
