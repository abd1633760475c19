/*
 * Draws rectangles of 32-bit canvas pixels into 16-bit or 32-bit targets, with blend functions, an
 * opacity and, in the zb forms, a 16-bit depth buffer. Each public method packs its settings into
 * a Blit and calls draw_point (same size), draw_scaled or draw_whole. These clip, then hand a row
 * source to blit, which picks the pixel path once; blit_rows then walks the rows and blit_pixel
 * writes. Target, path and depth use are template parameters, so the inner loop does not branch on
 * them. Destination and depth pitches are in bytes, while source rows lie src_width pixels apart.
 * No state is kept between calls.
 */
#include "PexaRastBlitter.h"

#include <algorithm>
#include <cstddef>

#include "PexaBlitter.h"
#include "PexaRasterPixel.h"

using namespace pexa_raster;

namespace {

// The settings of one blit, fixed before its first pixel.
struct Blit
{
    // The pair of blend functions decides the path in blit: kOne with kZero copies, kSrcAlpha with
    // kInvSrcAlpha takes the shortcut, and other pairs go through general_blend.
    int32_t src_blend;
    int32_t dest_blend;
    // May be above 255 here; blit_rows limits it before use.
    uint32_t opacity;
    // One depth for the whole blit. This and the fields below keep their defaults in the forms
    // without a depth buffer, where they are not read.
    float depth = 0.0f;
    uint16_t* zbuffer = nullptr;
    // Bytes from one depth row to the next, not 16-bit entries.
    uint32_t zpitch = 0;
    int32_t z_func = 0;
    // The test, like the write flag below, counts as on only when it is exactly 1.
    int32_t z_test = 0;
    int32_t z_write = 0;
};

// A canvas pixel's red, green and blue as 0x00RRGGBB.
inline uint32_t canvas_rgb(uint32_t c)
{
    // Canvas red sits in the lowest byte, so red and blue change places while green stays:
    // 0x80112233 becomes 0x00332211, and the alpha is dropped.
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// The canvas alpha scaled by the opacity, divided by 255 exactly so that 255 leaves it unchanged.
inline uint32_t scaled_alpha(uint32_t c, uint32_t opacity)
{
    // Alpha 128 at opacity 128 gives 16384 / 255 = 64. A shift by 8 instead of the division would
    // turn 255 at 255 into 254, and opaque pixels would then miss the plain store in blit_pixel.
    // The opacity must be at most 255 for the result to fit a byte.
    return ((c >> 24) * opacity) / 255u;
}

// Chosen once per blit. Copy stores the colour as it is, Shortcut mixes by source alpha, and
// General runs any valid pair of blend functions.
enum class Path { Copy, Shortcut, General };

// Writes one canvas pixel at d. Only the General path uses f, so the other two may be given an
// empty BlendFuncs.
template <class Tgt, Path P>
inline void blit_pixel(uint8_t* d, uint32_t c, uint32_t opacity, const BlendFuncs& f)
{
    using Pixel = typename Tgt::Pixel;
    // Neither the pixel's alpha nor the opacity plays a part here: a half-transparent canvas pixel
    // is stored solid.
    if constexpr (P == Path::Copy) {
        store<Pixel>(d, Tgt::from_colour(canvas_rgb(c)));
    } else if constexpr (P == Path::Shortcut) {
        const uint32_t a = scaled_alpha(c, opacity);
        // A fully transparent pixel leaves the destination as it was, without reading it.
        if (a == 0)
            return;
        // At full alpha the result is the source colour alone, so the read and the mix are saved.
        if (a == 255) {
            store<Pixel>(d, Tgt::from_colour(canvas_rgb(c)));
            return;
        }
        store<Pixel>(d, Tgt::mix(load<Pixel>(d), c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu, a));
    } else {
        // Native-order blend pixels: red, green, blue, alpha.
        const BlendPixel s{{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                            static_cast<uint8_t>(scaled_alpha(c, opacity))}};
        // The target's widened pixel has alpha first, while general_blend is given red, green,
        // blue, alpha. The elements are therefore rotated on the way in and rotated back before
        // packing; both orders must change together.
        const BlendPixel t = Tgt::widen(load<Pixel>(d), false);
        const BlendPixel o = general_blend(f, s, BlendPixel{{t.e[1], t.e[2], t.e[3], t.e[0]}});
        store<Pixel>(d, Tgt::pack(BlendPixel{{o.e[3], o.e[0], o.e[1], o.e[2]}}));
    }
}

// Source rows of the point and whole-image forms: consecutive pixels from a first one.
struct RowSource
{
    // First pixel of the already clipped rectangle, not of the image. Nothing here checks bounds,
    // so the caller must ask for no more rows and pixels than the clipped size.
    const uint32_t* first;
    std::ptrdiff_t stride;
    const uint32_t* p = nullptr;

    // Computed from j rather than from where the last row ended, because a row reads only the
    // clipped width and p stops short of the next row.
    void start_row(int32_t j) { p = first + stride * j; }
    uint32_t next() { return *p++; }
};

// Source rows of the scaling form: point samples in 16.16 steps, each index kept inside the
// clipped source rectangle so that no sample lies outside the image.
struct ScaledSource
{
    const uint32_t* src;
    std::ptrdiff_t stride;
    // Half-open bounds of the clipped source rectangle. It must not be empty, as std::clamp needs
    // its lower limit to be no higher than its upper one; draw_scaled returns early in that case.
    int32_t sl, sr, st, sb;
    // Starts and steps in 16.16, relative to sl and st. They are 64 bits wide because an offset of
    // 40000 pixels is already 2621440000 in 16.16, beyond a signed 32-bit value.
    int64_t x0, xstep, y0, ystep;
    const uint32_t* row = nullptr;
    int64_t x = 0;

    void start_row(int32_t j)
    {
        // The row is worked out afresh from j, so it depends on no earlier row. The clamp catches
        // a position that rounding in the float scale pushes past the last row.
        const int64_t y = std::clamp<int64_t>(st + ((y0 + ystep * j) >> 16), st, sb - 1);
        row = src + stride * y;
        x = x0;
    }
    uint32_t next()
    {
        // Takes the sample before stepping, and drops the fraction. Four source pixels over eight
        // destination pixels give a step of 32768, so the columns read are 0, 0, 1, 1, 2, 2, 3, 3
        // from sl.
        const int64_t col = std::clamp<int64_t>(sl + (x >> 16), sl, sr - 1);
        x += xstep;
        return row[col];
    }
};

// Draws the clipped rectangle at (x, y); there are no bounds checks from here on. The source is
// taken by value, so its moving position belongs to this call. Fast only selects the SpanDepth
// variant and has no effect without a depth buffer.
template <class Tgt, Path P, bool Fast, bool ZB, class Source>
void blit_rows(Source source, uint8_t* dest, std::ptrdiff_t dest_pitch, int32_t x, int32_t y, int32_t width,
               int32_t rows, const Blit& b, const BlendFuncs& f)
{
    // Pitches are bytes, so addresses are built on byte pointers and x is scaled by the pixel
    // size. Widening to ptrdiff_t keeps the products from overflowing 32 bits on 64-bit platforms.
    uint8_t* d_row = dest + dest_pitch * y + std::ptrdiff_t{x} * Tgt::size;
    uint8_t* z_row = nullptr;
    uint32_t acc = 0;
    if constexpr (ZB) {
        // Depth entries are two bytes each: with a pitch of 1280, pixel (3, 2) lies at byte 2 *
        // 1280 + 3 * 2 = 2566. The depth buffer is addressed with the same x and y as the
        // destination.
        z_row = reinterpret_cast<uint8_t*>(b.zbuffer) + std::ptrdiff_t{b.zpitch} * y + std::ptrdiff_t{x} * 2;
        // The depth value goes in the upper 16 bits of the accumulator.
        acc = static_cast<uint32_t>(float_depth(b.depth)) << 16;
    }
    // Keeps scaled_alpha within a byte; a larger value would be cut when the General path stores
    // it as uint8_t.
    const uint32_t opacity = std::min<uint32_t>(b.opacity, 255u);
    for (int32_t j = 0; j < rows; ++j, d_row += dest_pitch) {
        source.start_row(j);
        uint8_t* d = d_row;
        if constexpr (ZB) {
            // Made anew for each row, since it starts at that row's first depth entry. The step of
            // 0 keeps the depth the same across the row.
            SpanDepth<Fast> depth{reinterpret_cast<uint16_t*>(z_row), acc, 0, b.z_func, b.z_test == 1, b.z_write == 1};
            for (int32_t i = 0; i < width; ++i, d += Tgt::size, depth.advance()) {
                // The source pixel is fetched before the depth test, so that the source also moves
                // on past hidden pixels. Fetching it only on a pass would shift the rest of the
                // row.
                const uint32_t c = source.next();
                if (depth.pass())
                    blit_pixel<Tgt, P>(d, c, opacity, f);
            }
            z_row += std::ptrdiff_t{b.zpitch};
        } else {
            for (int32_t i = 0; i < width; ++i, d += Tgt::size)
                blit_pixel<Tgt, P>(d, source.next(), opacity, f);
        }
    }
}

// Picks the path of a blit once and draws its rows.
template <class Tgt, bool ZB, class Source>
void blit(Source source, typename Tgt::Pixel* dest, int32_t dest_pitch, int32_t x, int32_t y, int32_t width,
          int32_t rows, const Blit& b)
{
    // Byte pointer, because dest_pitch counts bytes and not pixels.
    uint8_t* d = reinterpret_cast<uint8_t*>(dest);
    const std::ptrdiff_t pitch = dest_pitch;
    const bool copy = b.src_blend == kOne && b.dest_blend == kZero;
    const bool alpha = b.src_blend == kSrcAlpha && b.dest_blend == kInvSrcAlpha;
    // The two quick paths need either no depth buffer or the plain "less" test switched on. With
    // another depth function, or with the test off, even a simple copy takes the General path,
    // whose SpanDepth gets the function and the flags at run time.
    const bool less = !ZB || (b.z_func == kLess && b.z_test == 1);
    if (copy && less)
        return blit_rows<Tgt, Path::Copy, true, ZB>(source, d, pitch, x, y, width, rows, b, {});
    if (alpha && less)
        return blit_rows<Tgt, Path::Shortcut, true, ZB>(source, d, pitch, x, y, width, rows, b, {});
    const BlendFuncs f = BlendFuncs::native(b.src_blend, b.dest_blend);
    // A pair for which native gives no valid functions draws nothing.
    if (f.valid())
        blit_rows<Tgt, Path::General, false, ZB>(source, d, pitch, x, y, width, rows, b, f);
}

// Same-size form: clips the source rectangle against the image and the destination, then draws it
// with its corner at (dest_x, dest_y).
template <class Tgt, bool ZB>
void draw_point(const uint32_t* src, int32_t src_width, int32_t src_height, typename Tgt::Pixel* dest,
                int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect, int32_t dest_x,
                int32_t dest_y, const Blit& b)
{
    // An empty or inverted rectangle draws nothing.
    if (src_rect->left >= src_rect->right || src_rect->top >= src_rect->bottom)
        return;
    // Only the corner is set here; the right and bottom edges used below come from the clipping
    // call.
    PexaRect d{dest_x, dest_y, 0, 0};
    const PexaRect clip{0, 0, dest_width, dest_height};
    if (!PexaBlitter::block_preparecliprects(*src_rect, d, clip, src_width, src_height))
        return;
    // Must stay after the clipping call: left and top are read again here, so that a part cut off
    // at the left or top also moves the first source pixel.
    const RowSource source{src + std::ptrdiff_t{src_width} * src_rect->top + src_rect->left, src_width};
    blit<Tgt, ZB>(source, dest, dest_pitch, d.left, d.top, d.right - d.left, d.bottom - d.top, b);
}

// Scaling form: stretches the source rectangle over dest_rect by point sampling, and clips the
// destination without changing the scale.
template <class Tgt, bool ZB>
void draw_scaled(const uint32_t* src, int32_t src_width, int32_t src_height, typename Tgt::Pixel* dest,
                 int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect, PexaRect* dest_rect,
                 const Blit& b)
{
    const PexaRect s = *src_rect;
    const PexaRect r = *dest_rect;
    // 64-bit differences, as the edges of a caller's rectangle may lie further apart than 32 bits
    // can hold.
    const int64_t rw = int64_t{r.right} - r.left;
    const int64_t rh = int64_t{r.bottom} - r.top;
    // Equal sizes need no scaling, so the simpler source and its clipping are used. Empty
    // rectangles that match in size are turned away there.
    if (int64_t{s.right} - s.left == rw && int64_t{s.bottom} - s.top == rh)
        return draw_point<Tgt, ZB>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect,
                                   r.left, r.top, b);
    const int32_t sl = std::max(s.left, 0);
    const int32_t sr = std::min(s.right, src_width);
    const int32_t st = std::max(s.top, 0);
    const int32_t sb = std::min(s.bottom, src_height);
    const int32_t dl = std::max(r.left, 0);
    const int32_t dr = std::min(r.right, dest_width);
    const int32_t dt = std::max(r.top, 0);
    const int32_t db = std::min(r.bottom, dest_height);
    // Beyond skipping invisible blits, this guards the divisions below against a zero size and
    // ScaledSource against an empty clamp range.
    if (!(sl < sr && st < sb && rw > 0 && rh > 0 && dl < dr && dt < db))
        return;
    // Source pixels per destination pixel, taken over the full destination width rather than its
    // visible part, so a picture partly off the target keeps its scale.
    const float xscale = static_cast<float>(sr - sl) / static_cast<float>(rw);
    const float yscale = static_cast<float>(sb - st) / static_cast<float>(rh);
    // Skips the source part that falls left of the target. With left at -3 and a scale of 0.5 the
    // start is 1.5, or 98304 in 16.16, so the first visible column reads source column 1. A left
    // edge inside the target starts at 0.
    const float x0 = r.left < 0 ? static_cast<float>(-int64_t{r.left}) * xscale : 0.0f;
    const float y0 = r.top < 0 ? static_cast<float>(-int64_t{r.top}) * yscale : 0.0f;
    const ScaledSource source{src,
                              src_width,
                              sl,
                              sr,
                              st,
                              sb,
                              float_to_int<int64_t>(x0 * 65536.0f),
                              float_to_int<int64_t>(xscale * 65536.0f),
                              float_to_int<int64_t>(y0 * 65536.0f),
                              float_to_int<int64_t>(yscale * 65536.0f)};
    blit<Tgt, ZB>(source, dest, dest_pitch, dl, dt, dr - dl, db - dt, b);
}

// Whole-image form: an image that fits is drawn at once, and one that sticks out goes through
// draw_point with just its visible part.
template <class Tgt, bool ZB>
void draw_whole(const uint32_t* src, int32_t src_width, int32_t src_height, typename Tgt::Pixel* dest,
                int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x, int32_t dest_y,
                const Blit& b)
{
    // The far edges are summed in 64 bits so that a large dest_x plus the width cannot wrap round
    // and pass for a visible position.
    const int64_t r = int64_t{dest_x} + src_width;
    const int64_t bottom = int64_t{dest_y} + src_height;
    if (bottom <= 0 || r <= 0 || dest_y >= dest_height || dest_x >= dest_width)
        return;
    const int32_t cl = std::max(dest_x, 0);
    // The cast loses nothing: r is above 0 here and the minimum is at most dest_width.
    const int32_t cr = static_cast<int32_t>(std::min<int64_t>(r, dest_width));
    const int32_t ct = std::max(dest_y, 0);
    const int32_t cb = static_cast<int32_t>(std::min<int64_t>(bottom, dest_height));
    // Catches images of zero width or height, which can pass the test above: width 0 at x = 5
    // gives cl = cr = 5.
    if (cr <= cl || cb <= ct)
        return;
    // No edge was cut, so the image lies wholly inside the destination and needs no further
    // clipping.
    if (cl == dest_x && ct == dest_y && cr == r && cb == bottom)
        return blit<Tgt, ZB>(RowSource{src, src_width}, dest, dest_pitch, dest_x, dest_y, src_width, src_height, b);
    // The visible part in image coordinates. A 64-pixel wide image at x = -10 on a target 100 wide
    // has cl = 0 and cr = 54, so columns 10 to 53 are drawn from x = 0. It is a local copy, which
    // draw_point may have clipped again.
    PexaRect part{cl - dest_x, ct - dest_y, cr - dest_x, cb - dest_y};
    draw_point<Tgt, ZB>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, &part, cl, ct, b);
}

} // namespace

// The forms with a source rectangle and a destination point pass src_rect on as the caller's own
// object, not as a copy.
void PexaRastBlitter::draw_16(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                              int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                              int32_t dest_x, int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                              uint32_t opacity)
{
    draw_point<Target16, false>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect, dest_x,
                                dest_y, Blit{src_blend, dest_blend, opacity});
}

void PexaRastBlitter::draw_16zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                                int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                                int32_t dest_x, int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                                uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch,
                                pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    // With the second template argument true, zbuffer must cover the clipped destination area,
    // since rows are addressed in it without a check.
    draw_point<Target16, true>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect, dest_x,
                               dest_y,
                               Blit{src_blend, dest_blend, opacity, depth, zbuffer, zpitch, z_func, z_test, z_write});
}

void PexaRastBlitter::draw_32(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                              int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                              int32_t dest_x, int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                              uint32_t opacity)
{
    draw_point<Target32, false>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect, dest_x,
                                dest_y, Blit{src_blend, dest_blend, opacity});
}

void PexaRastBlitter::draw_32zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                                int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                                int32_t dest_x, int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                                uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch,
                                pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    draw_point<Target32, true>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect, dest_x,
                               dest_y,
                               Blit{src_blend, dest_blend, opacity, depth, zbuffer, zpitch, z_func, z_test, z_write});
}

// The overloads with a dest_rect scale whenever its size differs from that of src_rect.
void PexaRastBlitter::draw_16(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                              int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                              PexaRect* dest_rect, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity)
{
    draw_scaled<Target16, false>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect,
                                 dest_rect, Blit{src_blend, dest_blend, opacity});
}

void PexaRastBlitter::draw_16zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                                int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                                PexaRect* dest_rect, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                                uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch,
                                pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    draw_scaled<Target16, true>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect,
                                dest_rect,
                                Blit{src_blend, dest_blend, opacity, depth, zbuffer, zpitch, z_func, z_test, z_write});
}

void PexaRastBlitter::draw_32(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                              int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                              PexaRect* dest_rect, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity)
{
    draw_scaled<Target32, false>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect,
                                 dest_rect, Blit{src_blend, dest_blend, opacity});
}

void PexaRastBlitter::draw_32zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                                int32_t dest_width, int32_t dest_height, int32_t dest_pitch, PexaRect* src_rect,
                                PexaRect* dest_rect, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                                uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch,
                                pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    draw_scaled<Target32, true>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, src_rect,
                                dest_rect,
                                Blit{src_blend, dest_blend, opacity, depth, zbuffer, zpitch, z_func, z_test, z_write});
}

// The draw_full forms take no source rectangle, so no rectangle of the caller's is involved in the
// clipping.
void PexaRastBlitter::draw_full_16(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                                   int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                                   int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity)
{
    draw_whole<Target16, false>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, dest_x, dest_y,
                                Blit{src_blend, dest_blend, opacity});
}

void PexaRastBlitter::draw_full_16zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint16_t* dest,
                                     int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                                     int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                                     uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch,
                                     pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    draw_whole<Target16, true>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, dest_x, dest_y,
                               Blit{src_blend, dest_blend, opacity, depth, zbuffer, zpitch, z_func, z_test, z_write});
}

void PexaRastBlitter::draw_full_32(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                                   int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                                   int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend, uint32_t opacity)
{
    draw_whole<Target32, false>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, dest_x, dest_y,
                                Blit{src_blend, dest_blend, opacity});
}

void PexaRastBlitter::draw_full_32zb(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dest,
                                     int32_t dest_width, int32_t dest_height, int32_t dest_pitch, int32_t dest_x,
                                     int32_t dest_y, pxt_BlendFunc src_blend, pxt_BlendFunc dest_blend,
                                     uint32_t opacity, float depth, uint16_t* zbuffer, uint32_t zpitch,
                                     pxt_ZBufferFunc z_func, pxt_ZBufferTest z_test, pxt_ZBufferWrite z_write)
{
    draw_whole<Target32, true>(src, src_width, src_height, dest, dest_width, dest_height, dest_pitch, dest_x, dest_y,
                               Blit{src_blend, dest_blend, opacity, depth, zbuffer, zpitch, z_func, z_test, z_write});
}
