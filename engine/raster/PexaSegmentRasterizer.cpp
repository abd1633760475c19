/*
 * Fills horizontal runs of pixels and draws lines in 16-bit and 32-bit targets, with optional
 * blending and depth testing. The public span functions only choose the target and wrap the colour
 * as a flat or interpolated source; the fill helpers then pick a colour step and a depth policy,
 * and fill_span runs the loop. Lines take a separate path through draw_line, which has its own
 * depth and blend code. Colour and depth state is passed by value or kept in locals, so nothing
 * carries over from one call to the next. Blend factors are validated before a pixel or a depth is
 * touched.
 */
#include "PexaSegmentRasterizer.h"

#include <cstddef>

#include "PexaRasterPixel.h"

using namespace pexa_raster;

namespace {

// Colour sources of a span. Each gives the pixel written without blending (`plain`), the source
// of the alpha shortcut (`alpha`, `red`, `green`, `blue`), the source blend pixel of the general
// blend step (`blend`), and advances after every pixel.
template <class Tgt>
struct FlatColour
{
    // Must stay declared before plain_pixel, whose default initialiser reads it; that also lets
    // callers write FlatColour{color} and have the target pixel converted once per span instead of
    // once per pixel.
    uint32_t color;
    typename Tgt::Pixel plain_pixel = Tgt::from_colour(color);

    typename Tgt::Pixel plain() const { return plain_pixel; }
    // The channels are the bytes of the packed value: 0x80FF4020 gives alpha 0x80, red 0xFF, green
    // 0x40 and blue 0x20.
    uint32_t alpha() const { return color >> 24; }
    uint32_t red() const { return (color >> 16) & 0xFFu; }
    uint32_t green() const { return (color >> 8) & 0xFFu; }
    uint32_t blue() const { return color & 0xFFu; }
    BlendPixel blend() const { return argb_pixel(color); }
    // A constant colour has nothing to step, but fill_span calls advance on every source, so the
    // empty function has to exist.
    static void advance() {}
};

// 16.16 channels; alpha only in the blending members.
template <class Tgt>
struct InterpolatedColour
{
    // Unsigned, so that adding a negative step wraps with defined behaviour instead of overflowing
    // a signed value: 0x00800000 plus 0xFFFF0000 (a step of -1.0) gives 0x007F0000. The field
    // order here and in the next line is what rgb() and argb() rely on, since they initialise by
    // position.
    uint32_t a, r, g, b;
    uint32_t da, dr, dg, db;

    typename Tgt::Pixel plain() const
    {
        // Only red, green and blue are used, which is why rgb() may leave alpha at zero for
        // unblended spans.
        if constexpr (Tgt::size == 2)
            return fixed_to_555(static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b));
        else
            return fixed_to_8888(static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b));
    }
    uint32_t alpha() const { return clamp_alpha((a >> 16) & 0xFFFFu); }
    // The integer parts of the three colour channels go to Tgt::mix as they are, without the clamp
    // that alpha gets; a channel that has wrapped below zero to 0xFFFF0000 arrives there as
    // 0xFFFF.
    uint32_t red() const { return r >> 16; }
    uint32_t green() const { return g >> 16; }
    uint32_t blue() const { return b >> 16; }
    BlendPixel blend() const
    {
        // Packs the four fixed-point channels into one 32-bit colour first, so the general blend
        // sees an interpolated colour in the same form as a flat one.
        return argb_pixel(fixed_to_8888(static_cast<int32_t>(a), static_cast<int32_t>(r), static_cast<int32_t>(g),
                                        static_cast<int32_t>(b)));
    }
    void advance()
    {
        // All four channels step together, alpha too; after k calls a channel holds start + k *
        // step modulo 2^32.
        a += da;
        r += dr;
        g += dg;
        b += db;
    }
};

// Plain overwrites the pixel, Shortcut mixes by source alpha, and General runs the two blend
// factors. It is a template argument, so the choice is made at compile time and not inside the
// pixel loop.
enum class Step { Plain, Shortcut, General };

// One loop for every colour span: depth test, then the colour step, then everything advances.
template <class Tgt, Step S, class Colour, class Depth>
void fill_span(uint8_t* dest, Colour colour, Depth depth, uint32_t length, const BlendFuncs& f = {})
{
    using Pixel = typename Tgt::Pixel;
    // A length of 0 writes nothing. dest moves by the byte size of a pixel because it is a byte
    // pointer for both targets.
    for (uint32_t i = 0; i < length; ++i, dest += Tgt::size) {
        // This is the loop's only depth call before the colour is written, and it runs before the
        // alpha check below, so a pixel with zero alpha still goes through the depth step.
        if (depth.pass()) {
            if constexpr (S == Step::Plain) {
                store<Pixel>(dest, colour.plain());
            } else if constexpr (S == Step::Shortcut) {
                const uint32_t a = colour.alpha();
                // With alpha 0 the factors (source alpha, 1 - source alpha) leave the destination
                // as it was, so the read and the store are both skipped.
                if (a != 0)
                    store<Pixel>(dest, Tgt::mix(load<Pixel>(dest), colour.red(), colour.green(), colour.blue(), a));
            } else {
                // The destination is read only for pixels that passed the depth test, and is
                // widened to the same BlendPixel form as the source so that one blend function
                // serves both targets.
                const BlendPixel d = Tgt::widen(load<Pixel>(dest), true);
                store<Pixel>(dest, Tgt::pack(general_blend(f, colour.blend(), d)));
            }
        }
        // Both advances sit outside the depth test. If a rejected pixel skipped them, all later
        // pixels of the span would get the colour and depth of an earlier position.
        colour.advance();
        depth.advance();
    }
}

// Turns the caller's raw depth settings into the depth policy of fill_span; Fast selects the
// variant made for the LESS comparison.
template <bool Fast>
SpanDepth<Fast> span_depth(uint16_t* zbuffer, uint32_t z_start, int32_t z_step, int32_t z_func, int32_t z_test,
                           int32_t z_write)
{
    // Only the exact value 1 switches the test or the write on; other values count as off. A
    // negative z_step becomes its modulo 2^32 equivalent, so -0x10000 turns into 0xFFFF0000 and
    // still lowers the accumulator by one depth unit per pixel.
    return {zbuffer, z_start, static_cast<uint32_t>(z_step), z_func, z_test == 1, z_write == 1};
}

// Unblended spans with a depth: the LESS loop when it gives the same result with the store on.
template <class Tgt, class Colour>
void fill_plain_zb(uint8_t* dest, Colour colour, uint16_t* zbuffer, uint32_t z_start, int32_t z_step, int32_t z_func,
                   int32_t z_test, int32_t z_write, uint32_t length)
{
    // All three conditions are needed: another comparison, a disabled test or a disabled write
    // each send the span to the configurable depth policy, with the same colour step.
    if (z_func == kLess && z_test == 1 && z_write == 1)
        fill_span<Tgt, Step::Plain>(dest, colour, span_depth<true>(zbuffer, z_start, z_step, z_func, z_test, z_write),
                                    length);
    else
        fill_span<Tgt, Step::Plain>(dest, colour, span_depth<false>(zbuffer, z_start, z_step, z_func, z_test, z_write),
                                    length);
}

// Blended spans without a depth: the alpha shortcut for (Src_Alpha, Inv_Src_Alpha), the general
// blend step for every other pair.
template <class Tgt, class Colour>
void fill_blend(uint8_t* dest, Colour colour, uint32_t length, int32_t src_blend, int32_t dest_blend)
{
    const BlendFuncs f = BlendFuncs::argb(src_blend, dest_blend);
    // Returning here leaves the whole span untouched when a factor is out of range, before the
    // factors are used for a pixel.
    if (!f.valid())
        return;
    // The shortcut does not need f, because the mix is fixed by this pair of factors. All other
    // valid pairs, One and Zero included, read the destination and go through general_blend.
    if (src_blend == kSrcAlpha && dest_blend == kInvSrcAlpha)
        fill_span<Tgt, Step::Shortcut>(dest, colour, NoDepth{}, length);
    else
        fill_span<Tgt, Step::General>(dest, colour, NoDepth{}, length, f);
}

// Blended spans with a depth: the shortcut only inside the LESS loop.
template <class Tgt, class Colour>
void fill_blend_zb(uint8_t* dest, Colour colour, uint16_t* zbuffer, uint32_t z_start, int32_t z_step, int32_t z_func,
                   int32_t z_test, int32_t z_write, uint32_t length, int32_t src_blend, int32_t dest_blend)
{
    const BlendFuncs f = BlendFuncs::argb(src_blend, dest_blend);
    // Rejected factors also leave the z-buffer unchanged, since no depth policy has been run yet.
    if (!f.valid())
        return;
    // The same two factors take the general blend when the comparison is not LESS or the test is
    // off. z_write does not take part in this choice, unlike in fill_plain_zb; it is only handed
    // on to span_depth.
    if (src_blend == kSrcAlpha && dest_blend == kInvSrcAlpha && z_func == kLess && z_test == 1)
        fill_span<Tgt, Step::Shortcut>(dest, colour,
                                       span_depth<true>(zbuffer, z_start, z_step, z_func, z_test, z_write), length);
    else
        fill_span<Tgt, Step::General>(dest, colour,
                                      span_depth<false>(zbuffer, z_start, z_step, z_func, z_test, z_write), length, f);
}

// Builds the source for unblended spans. Alpha and its step are zero because the Plain step does
// not read them.
template <class Tgt>
InterpolatedColour<Tgt> rgb(int32_t r, int32_t g, int32_t b, int32_t dr, int32_t dg, int32_t db)
{
    return {0, static_cast<uint32_t>(r),  static_cast<uint32_t>(g),  static_cast<uint32_t>(b),
            0, static_cast<uint32_t>(dr), static_cast<uint32_t>(dg), static_cast<uint32_t>(db)};
}

template <class Tgt>
InterpolatedColour<Tgt> argb(int32_t a, int32_t r, int32_t g, int32_t b, int32_t da, int32_t dr, int32_t dg, int32_t db)
{
    // Positional initialisation: the four start values come first, then the four steps, in the
    // field order of InterpolatedColour. The casts keep the bit patterns of negative values and
    // avoid a narrowing error inside the braces.
    return {static_cast<uint32_t>(a),  static_cast<uint32_t>(r),  static_cast<uint32_t>(g),  static_cast<uint32_t>(b),
            static_cast<uint32_t>(da), static_cast<uint32_t>(dr), static_cast<uint32_t>(dg), static_cast<uint32_t>(db)};
}

// Lines: n + 1 pixels from (x1, y1) to (x2, y2). The stepping runs in 32 bits and the row steps
// are full-width byte offsets, so wide buffers and long lines stay inside the buffers.
template <class Tgt, bool ZB>
void draw_line(typename Tgt::Pixel* dest, int32_t dest_pitch, int32_t x1, int32_t y1, float z1, int32_t x2, int32_t y2,
               float z2, uint32_t color, int32_t src_blend, int32_t dest_blend, uint16_t* zbuffer, uint32_t zpitch,
               int32_t z_func, int32_t z_test, int32_t z_write)
{
    using Pixel = typename Tgt::Pixel;
    // The factors are resolved once for the whole line, and an invalid one ends the call before
    // any pointer is formed.
    const BlendFuncs f = BlendFuncs::argb(src_blend, dest_blend);
    if (!f.valid())
        return;
    // Source times one plus destination times zero is the source itself, so such lines store a
    // ready-made pixel and never read the target.
    const bool copy = src_blend == kOne && dest_blend == kZero;
    const Pixel copy_pixel = Tgt::from_colour(color);
    const BlendPixel s = argb_pixel(color);

    // The public functions pass 16-bit coordinates, so a difference is at most 65535 in size and
    // the 32-bit arithmetic cannot overflow.
    const int32_t dx = x2 - x1;
    const int32_t dy = y2 - y1;
    const int32_t ax = dx > 0 ? dx : -dx;
    const int32_t ay = dy > 0 ? dy : -dy;
    // The longer axis sets the number of steps. For (0,0) to (4,2), n is 4 and five pixels are
    // plotted; for two equal points n is 0 and one pixel is plotted.
    const int32_t n = ay >= ax ? ay : ax;
    // When dx is 0 the negative branch is taken, but the offset is never applied, because the x
    // error term then does not grow. The same holds for the y offsets when dy is 0.
    const std::ptrdiff_t pixel_x = dx > 0 ? Tgt::size : -Tgt::size;
    const std::ptrdiff_t pixel_y = dy > 0 ? std::ptrdiff_t{dest_pitch} : -std::ptrdiff_t{dest_pitch};
    const std::ptrdiff_t depth_x = dx > 0 ? 2 : -2;
    // zpitch is unsigned, so it is widened to a signed type before the minus sign; negating it in
    // 32 bits would give a large positive offset. Both pitches count bytes, not elements.
    const std::ptrdiff_t depth_y = dy > 0 ? std::ptrdiff_t{zpitch} : -std::ptrdiff_t{zpitch};

    uint8_t* p = reinterpret_cast<uint8_t*>(dest) + std::ptrdiff_t{y1} * dest_pitch + std::ptrdiff_t{x1} * Tgt::size;
    // Stays null for lines without depth; each use of it is under if constexpr (ZB).
    uint8_t* zp = nullptr;
    uint32_t acc = 0;
    uint32_t step = 0;
    if constexpr (ZB) {
        zp = reinterpret_cast<uint8_t*>(zbuffer) + std::ptrdiff_t{y1} * std::ptrdiff_t{zpitch} + std::ptrdiff_t{x1} * 2;
        // Depth 1.0 corresponds to 2^31 in the accumulator, whose top 16 bits are the stored
        // depth, 0x8000. The step below uses the same scale.
        acc = float_depth_accumulator(z1);
        // The difference in 64 bits: a line from depth 0 to depth 1 spans the full 2^31.
        const int64_t dz = float_to_int<int64_t>((z2 - z1) * 2147483648.0f);
        // A single-point line has no steps, and the check avoids dividing by zero. From depth 1 to
        // 0 over 4 steps, dz is -2^31 and the step is 0xE0000000; adding it with wrap-around gives
        // stored depths 0x8000, 0x6000, 0x4000, 0x2000 and 0. The division truncates, so otherwise
        // the last accumulator may miss its target by up to n - 1, less than one depth unit.
        step = n != 0 ? static_cast<uint32_t>(static_cast<uint64_t>(dz / n)) : 0u;
    }

    // Captures by reference, so each call works on the current p, zp and acc as the loop moves
    // them.
    auto plot = [&]() {
        if constexpr (ZB) {
            const uint16_t nw = static_cast<uint16_t>(acc >> 16);
            const uint16_t stored = load<uint16_t>(zp);
            // A failed test leaves both the depth and the colour alone. The test and the write are
            // independent: with the test off, the depth is still stored when z_write is 1.
            if (z_test == 1 && !depth_passes(z_func, nw, stored))
                return;
            if (z_write == 1)
                store<uint16_t>(zp, nw);
        }
        // Lines pass false as the second argument of widen where fill_span passes true, so the two
        // blend paths cannot be merged without keeping that difference.
        if (copy)
            store<Pixel>(p, copy_pixel);
        else
            store<Pixel>(p, Tgt::pack(general_blend(f, s, Tgt::widen(load<Pixel>(p), false))));
    };

    // Starting at half of n centres the steps of the shorter axis. For (0,0) to (4,2), ey runs 2,
    // 4, 6 -> 2, 4, 6 -> 2, which gives (0,0), (1,0), (2,1), (3,1), (4,2). Over n steps the
    // shorter axis moves exactly its own length, so the line ends on (x2, y2).
    int32_t ex = n >> 1;
    int32_t ey = n >> 1;
    // The start pixel is drawn before the loop, which then moves first and plots afterwards;
    // together that makes n + 1 pixels.
    plot();
    for (int32_t k = 0; k < n; ++k) {
        // The longer axis moves on every step without using its error term. With n equal to 1 the
        // term would be 0 + 1, which is not greater than 1, and the move would be lost. On a
        // 45-degree line both axes take this path.
        bool mx = ax == n;
        if (!mx) {
            ex += ax;
            if (ex > n) {
                ex -= n;
                mx = true;
            }
        }
        bool my = ay == n;
        if (!my) {
            ey += ay;
            if (ey > n) {
                ey -= n;
                my = true;
            }
        }
        // Both moves may happen in one step, which makes it a diagonal one.
        if (mx)
            p += pixel_x;
        if (my)
            p += pixel_y;
        // The depth pointer has to repeat the same moves as the pixel pointer, as the two buffers
        // have their own pitches and element sizes.
        if constexpr (ZB) {
            if (mx)
                zp += depth_x;
            if (my)
                zp += depth_y;
            // Depth advances once per step whichever axes moved, so it is linear in the step count
            // and not in the drawn distance.
            acc += step;
        }
        plot();
    }
}

} // namespace

// Passes NoDepth, so every pixel of the span is overwritten.
void PexaSegmentRasterizer::fill_color_interpolation16(uint8_t* dest, int32_t red_start, int32_t green_start,
                                                       int32_t blue_start, int32_t red_step, int32_t green_step,
                                                       int32_t blue_step, uint16_t length)
{
    fill_span<Target16, Step::Plain>(
        dest, rgb<Target16>(red_start, green_start, blue_start, red_step, green_step, blue_step), NoDepth{}, length);
}

void PexaSegmentRasterizer::fill_color_interpolation32(uint8_t* dest, int32_t red_start, int32_t green_start,
                                                       int32_t blue_start, int32_t red_step, int32_t green_step,
                                                       int32_t blue_step, uint16_t length)
{
    fill_span<Target32, Step::Plain>(
        dest, rgb<Target32>(red_start, green_start, blue_start, red_step, green_step, blue_step), NoDepth{}, length);
}

// The depth settings convert to plain integers on the way into fill_plain_zb, which picks the loop
// from their values.
void PexaSegmentRasterizer::fill_color_interpolation_zb16(uint8_t* dest, int32_t red_start, int32_t green_start,
                                                          int32_t blue_start, int32_t red_step, int32_t green_step,
                                                          int32_t blue_step, uint16_t* zbuffer, uint32_t z_start,
                                                          int32_t z_step, pxt_ZBufferFunc z_func,
                                                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                                          uint16_t length)
{
    fill_plain_zb<Target16>(dest, rgb<Target16>(red_start, green_start, blue_start, red_step, green_step, blue_step),
                            zbuffer, z_start, z_step, z_func, z_test, z_write, length);
}

void PexaSegmentRasterizer::fill_color_interpolation_zb32(uint8_t* dest, int32_t red_start, int32_t green_start,
                                                          int32_t blue_start, int32_t red_step, int32_t green_step,
                                                          int32_t blue_step, uint16_t* zbuffer, uint32_t z_start,
                                                          int32_t z_step, pxt_ZBufferFunc z_func,
                                                          pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write,
                                                          uint16_t length)
{
    fill_plain_zb<Target32>(dest, rgb<Target32>(red_start, green_start, blue_start, red_step, green_step, blue_step),
                            zbuffer, z_start, z_step, z_func, z_test, z_write, length);
}

// The typed pointer becomes a byte pointer because the shared loop advances in bytes.
void PexaSegmentRasterizer::fill_color_zbuffer16(uint16_t* dest, uint32_t color, uint16_t* zbuffer, uint32_t z_start,
                                                 int32_t z_step, uint16_t length, pxt_ZBufferFunc z_func,
                                                 pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    fill_plain_zb<Target16>(reinterpret_cast<uint8_t*>(dest), FlatColour<Target16>{color}, zbuffer, z_start, z_step,
                            z_func, z_test, z_write, length);
}

void PexaSegmentRasterizer::fill_color_zbuffer32(uint32_t* dest, uint32_t color, uint16_t* zbuffer, uint32_t z_start,
                                                 int32_t z_step, uint16_t length, pxt_ZBufferFunc z_func,
                                                 pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    fill_plain_zb<Target32>(reinterpret_cast<uint8_t*>(dest), FlatColour<Target32>{color}, zbuffer, z_start, z_step,
                            z_func, z_test, z_write, length);
}

void PexaSegmentRasterizer::fill_color_blend16(uint8_t* dest, uint32_t color, uint16_t length, pxt_BlendFunc src_blend,
                                               pxt_BlendFunc dest_blend)
{
    fill_blend<Target16>(dest, FlatColour<Target16>{color}, length, src_blend, dest_blend);
}

void PexaSegmentRasterizer::fill_color_blend32(uint8_t* dest, uint32_t color, uint16_t length, pxt_BlendFunc src_blend,
                                               pxt_BlendFunc dest_blend)
{
    fill_blend<Target32>(dest, FlatColour<Target32>{color}, length, src_blend, dest_blend);
}

// Alpha is interpolated along with the colour here, so the zero-alpha skip of the shortcut is
// decided pixel by pixel.
void PexaSegmentRasterizer::fill_color_blend_interpolation16(uint8_t* dest, int32_t alpha_start, int32_t red_start,
                                                             int32_t green_start, int32_t blue_start,
                                                             int32_t alpha_step, int32_t red_step, int32_t green_step,
                                                             int32_t blue_step, uint16_t length,
                                                             pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    fill_blend<Target16>(
        dest,
        argb<Target16>(alpha_start, red_start, green_start, blue_start, alpha_step, red_step, green_step, blue_step),
        length, src_blend, dest_blend);
}

void PexaSegmentRasterizer::fill_color_blend_interpolation32(uint8_t* dest, int32_t alpha_start, int32_t red_start,
                                                             int32_t green_start, int32_t blue_start,
                                                             int32_t alpha_step, int32_t red_step, int32_t green_step,
                                                             int32_t blue_step, uint16_t length,
                                                             pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    fill_blend<Target32>(
        dest,
        argb<Target32>(alpha_start, red_start, green_start, blue_start, alpha_step, red_step, green_step, blue_step),
        length, src_blend, dest_blend);
}

void PexaSegmentRasterizer::fill_color_blend_zbuffer16(uint16_t* dest, uint32_t color, uint16_t* zbuffer,
                                                       uint32_t z_start, int32_t z_step, uint16_t length,
                                                       pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                                       pxt_ZBufferWrite z_write, pxt_BlendFunc src_blend,
                                                       pxt_BlendFunc dest_blend)
{
    fill_blend_zb<Target16>(reinterpret_cast<uint8_t*>(dest), FlatColour<Target16>{color}, zbuffer, z_start, z_step,
                            z_func, z_test, z_write, length, src_blend, dest_blend);
}

void PexaSegmentRasterizer::fill_color_blend_zbuffer32(uint32_t* dest, uint32_t color, uint16_t* zbuffer,
                                                       uint32_t z_start, int32_t z_step, uint16_t length,
                                                       pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test,
                                                       pxt_ZBufferWrite z_write, pxt_BlendFunc src_blend,
                                                       pxt_BlendFunc dest_blend)
{
    fill_blend_zb<Target32>(reinterpret_cast<uint8_t*>(dest), FlatColour<Target32>{color}, zbuffer, z_start, z_step,
                            z_func, z_test, z_write, length, src_blend, dest_blend);
}

// Joins the interpolated source with the depth and blend choice of fill_blend_zb; note that length
// moves in front of the blend factors there as well.
void PexaSegmentRasterizer::fill_color_blend_interpolation_zb16(
    uint8_t* dest, int32_t alpha_start, int32_t red_start, int32_t green_start, int32_t blue_start, int32_t alpha_step,
    int32_t red_step, int32_t green_step, int32_t blue_step, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
    pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, uint16_t length, pxt_BlendFunc src_blend,
    pxt_BlendFunc dest_blend)
{
    fill_blend_zb<Target16>(
        dest,
        argb<Target16>(alpha_start, red_start, green_start, blue_start, alpha_step, red_step, green_step, blue_step),
        zbuffer, z_start, z_step, z_func, z_test, z_write, length, src_blend, dest_blend);
}

void PexaSegmentRasterizer::fill_color_blend_interpolation_zb32(
    uint8_t* dest, int32_t alpha_start, int32_t red_start, int32_t green_start, int32_t blue_start, int32_t alpha_step,
    int32_t red_step, int32_t green_step, int32_t blue_step, uint16_t* zbuffer, uint32_t z_start, int32_t z_step,
    pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write, uint16_t length, pxt_BlendFunc src_blend,
    pxt_BlendFunc dest_blend)
{
    fill_blend_zb<Target32>(
        dest,
        argb<Target32>(alpha_start, red_start, green_start, blue_start, alpha_step, red_step, green_step, blue_step),
        zbuffer, z_start, z_step, z_func, z_test, z_write, length, src_blend, dest_blend);
}

void PexaSegmentRasterizer::draw_line_16(uint16_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, int16_t x2,
                                         int16_t y2, uint32_t color, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    // With ZB false the depth arguments are never read, so the null z-buffer and the zeros are
    // mere placeholders.
    draw_line<Target16, false>(dest, dest_pitch, x1, y1, 0.0f, x2, y2, 0.0f, color, src_blend, dest_blend, nullptr, 0,
                               0, 0, 0);
}

void PexaSegmentRasterizer::draw_line_32(uint32_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, int16_t x2,
                                         int16_t y2, uint32_t color, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend)
{
    draw_line<Target32, false>(dest, dest_pitch, x1, y1, 0.0f, x2, y2, 0.0f, color, src_blend, dest_blend, nullptr, 0,
                               0, 0, 0);
}

void PexaSegmentRasterizer::draw_line_zb16(uint16_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, float z1,
                                           int16_t x2, int16_t y2, float z2, uint32_t color, pxt_BlendFunc src_blend,
                                           pxt_BlendFunc dest_blend, uint16_t* zbuffer, uint32_t zpitch,
                                           pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    // ZB true makes draw_line read the z-buffer at each pixel, so zbuffer must be a real buffer
    // even when test and write are both off.
    draw_line<Target16, true>(dest, dest_pitch, x1, y1, z1, x2, y2, z2, color, src_blend, dest_blend, zbuffer, zpitch,
                              z_func, z_test, z_write);
}

void PexaSegmentRasterizer::draw_line_zb32(uint32_t* dest, int32_t dest_pitch, int16_t x1, int16_t y1, float z1,
                                           int16_t x2, int16_t y2, float z2, uint32_t color, pxt_BlendFunc src_blend,
                                           pxt_BlendFunc dest_blend, uint16_t* zbuffer, uint32_t zpitch,
                                           pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    draw_line<Target32, true>(dest, dest_pitch, x1, y1, z1, x2, y2, z2, color, src_blend, dest_blend, zbuffer, zpitch,
                              z_func, z_test, z_write);
}
