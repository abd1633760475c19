/*
 * Combines source pixels, or one constant colour, with the words of a destination buffer in either
 * channel order. The area routines first cut their rectangles to the buffers, because the row
 * loops check no bounds. For blits and fills, with_op then turns the two factors and the write
 * mask into one operation object, so the choice is made once per call and the pixel loop is
 * compiled separately for each operation. Lines pick between copy and the general operation
 * themselves, and setting alpha uses no operation at all. Nothing is kept between calls.
 */
#include "PexaBlitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Takes the destination word only to share the call shape of the other operations. blit_rows and
// fill_rows recognise this type at compile time and move whole rows instead of calling it.
struct CopyOp
{
    uint32_t operator()(uint32_t s, uint32_t) const { return s; }
};

// Source-over blending with the source's own alpha, applied to all four channels alike, alpha
// included. AShift is the bit position of alpha and is the only thing that differs between the two
// orders.
template <int AShift>
struct AlphaOp
{
    uint32_t operator()(uint32_t s, uint32_t d) const
    {
        uint32_t const a = (s >> AShift) & 255u;
        // The two ends of the alpha range skip the arithmetic: alpha 0 leaves the destination word
        // as it is, and 255 replaces it, alpha included.
        if (a == 0)
            return d;
        if (a == 255)
            return s;
        // Two channels per 32-bit word; each 16-bit lane holds at most 255 * 255 and the exact
        // division by 255 does not carry out of its lane.
        uint32_t const ia = 255u - a;
        // Bytes 0 and 2 are weighted together here, bytes 1 and 3 in the next line after a shift
        // down by 8. The weights add up to 255, which keeps a lane within 16 bits.
        uint32_t const rb = (d & 0x00FF00FFu) * ia + (s & 0x00FF00FFu) * a;
        uint32_t const ga = ((d >> 8) & 0x00FF00FFu) * ia + ((s >> 8) & 0x00FF00FFu) * a;
        // Divides each lane by 255, rounding down, as (v + 1 + (v >> 8)) >> 8. With source 200,
        // alpha 128 and destination 100, v is 200 * 128 + 100 * 127 = 38300; 38300 + 1 + 149 =
        // 38450, and the shift gives 150.
        uint32_t const rb8 = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t const ga8 = ((ga + 0x00010001u + ((ga >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        return rb8 | (ga8 << 8);
    }
};

// Handles every factor pair and mask without a shortcut, at the price of two calls through
// function pointers per pixel. lanes holds the bits of the word that may change, already in the
// order of the buffer.
struct GeneralOp
{
    pxt_BlendFuncProc sf;
    pxt_BlendFuncProc df;
    uint32_t lanes;
    uint32_t operator()(uint32_t s, uint32_t d) const
    {
        // Both factor functions see the unmodified source and destination; only the first
        // argument, the word being weighted, differs.
        uint32_t const S = sf(s, s, d);
        uint32_t const D = df(d, s, d);
        uint32_t out = 0;
        for (int i = 0; i < 32; i += 8) {
            // The channels are added one by one so that each can saturate without carrying into
            // its neighbour: 200 + 100 stops at 255.
            uint32_t const v = ((S >> i) & 255u) + ((D >> i) & 255u);
            out |= std::min(v, 255u) << i;
        }
        // Bits outside lanes come from the old destination, so a disabled channel keeps its value
        // whatever the factors give.
        return (out & lanes) | (d & ~lanes);
    }
};

// The factor functions depend on where alpha lies in the word, so the table has to match AShift: 0
// takes the native functions, any other value the ARGB ones.
template <int AShift>
pxt_BlendFuncProc factor(pxt_BlendFunc f)
{
    return AShift == 0 ? PexaBlendTable::find_blend_func(f) : PexaBlendTable::find_blend_func_argb(f);
}

// Runs body with the pixel operation of the factors and mask: the copy and alpha fast paths
// need every channel enabled.
template <int AShift, class Body>
void with_op(pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask, Body&& body)
{
    // The mask is compared as a whole. One that enables all channels with fewer bits, such as
    // 0x01010101, takes the general path, where lane_mask widens it to full lanes.
    if (mask == pxc_AllChannels && sf == pxt_One && df == pxt_Zero)
        body(CopyOp{});
    else if (mask == pxc_AllChannels && sf == pxt_Src_Alpha && df == pxt_Inv_Src_Alpha)
        body(AlphaOp<AShift>{});
    else
        body(GeneralOp{factor<AShift>(sf), factor<AShift>(df), PexaBlitterBase<AShift>::lane_mask(mask)});
}

// Combines the w x h block at src into the block at dst.
template <class Op>
void blit_rows(uint32_t const* src, long srow, uint32_t* dst, long drow, long w, long h, Op const& op)
{
    // Rows are handled from top to bottom without regard to overlap between them. A block copied
    // down within its own buffer would read rows already overwritten, so the caller must pass a
    // separate source in that case.
    for (long j = 0; j < h; ++j) {
        uint32_t const* sp = src + j * srow;
        uint32_t* dp = dst + j * drow;
        if constexpr (std::is_same_v<Op, CopyOp>) {
            // memmove permits overlap inside one row. The cast would turn a negative w into a huge
            // size, so callers clip and test for an empty area first.
            std::memmove(dp, sp, static_cast<size_t>(w) * 4u);
        } else {
            for (long i = 0; i < w; ++i)
                dp[i] = op(sp[i], dp[i]);
        }
    }
}

// Writes count copies of word from dst on, 64 bytes per step: as fast as memset, where a loop of
// single words reaches a third of it.
void fill_words(uint32_t* dst, long count, uint32_t word)
{
    // The vector is stored through memcpy because dst may start at any pixel and need not be
    // aligned to 16 bytes. A count of 23 is written as one step of 16 words, one of 4 and three
    // single words.
    typedef uint32_t Four __attribute__((vector_size(16)));
    Four const four = {word, word, word, word};
    long i = 0;
    for (; i + 16 <= count; i += 16) {
        std::memcpy(dst + i, &four, 16);
        std::memcpy(dst + i + 4, &four, 16);
        std::memcpy(dst + i + 8, &four, 16);
        std::memcpy(dst + i + 12, &four, 16);
    }
    for (; i + 4 <= count; i += 4)
        std::memcpy(dst + i, &four, 16);
    for (; i < count; ++i)
        dst[i] = word;
}

// Applies one colour word to a w x h area. A plain copy goes to fill_words, while other operations
// read every destination pixel.
template <class Op>
void fill_rows(uint32_t color, uint32_t* dst, long drow, long w, long h, Op const& op)
{
    if constexpr (std::is_same_v<Op, CopyOp>) {
        // Joining the rows is right only when the area spans the full row length. With a row
        // length of 104 and a width of 100, a joined run would write into the 4 padding pixels and
        // leave the end of the area unfilled.
        if (drow == w) { // rows without gaps between them: one run
            fill_words(dst, w * h, color);
            return;
        }
    }
    for (long j = 0; j < h; ++j) {
        uint32_t* dp = dst + j * drow;
        if constexpr (std::is_same_v<Op, CopyOp>) {
            fill_words(dp, w, color);
        } else {
            for (long i = 0; i < w; ++i)
                dp[i] = op(color, dp[i]);
        }
    }
}

// Clips rect (or the whole buffer) to the buffer; false when nothing is left.
bool clip_area(PexaRect const* rect, long dw, long dh, long& l, long& t, long& r, long& b)
{
    if (rect) {
        l = rect->left;
        t = rect->top;
        r = rect->right;
        b = rect->bottom;
    } else {
        l = 0;
        t = 0;
        r = dw;
        b = dh;
    }
    // The four results are already assigned here even when the answer is false, so callers must
    // not use them in that case.
    if (r <= 0 || b <= 0 || l >= dw || t >= dh)
        return false;
    l = std::max(l, 0L);
    t = std::max(t, 0L);
    r = std::min(r, dw);
    b = std::min(b, dh);
    // Catches rectangles that were empty or reversed from the start. In a buffer of 100 x 200, the
    // rectangle (-5, 10, 20, 300) becomes (0, 10, 20, 200) and passes.
    return l < r && t < b;
}

} // namespace

// Any set bit in a mask byte enables its whole channel. The mask 0x000000FF, red only, gives
// 0xFF000000 in native order and 0x00FF0000 in ARGB order.
template <int AShift>
uint32_t PexaBlitterBase<AShift>::lane_mask(uint32_t mask)
{
    // Red, green, blue and alpha lanes of this order.
    constexpr int red = AShift == 0 ? 24 : 16;
    constexpr int green = AShift == 0 ? 16 : 8;
    constexpr int blue = AShift == 0 ? 8 : 0;
    uint32_t lanes = 0;
    if (mask & 0x000000FFu)
        lanes |= 255u << red;
    if (mask & 0x0000FF00u)
        lanes |= 255u << green;
    if (mask & 0x00FF0000u)
        lanes |= 255u << blue;
    if (mask & 0xFF000000u)
        lanes |= 255u << AShift;
    return lanes;
}

template <int AShift>
uint32_t PexaBlitterBase<AShift>::blend_pixel(uint32_t s, uint32_t d, pxt_BlendFunc sf, pxt_BlendFunc df,
                                              uint32_t mask)
{
    // Goes through with_op like the blits, so a single pixel gets the same shortcuts and the same
    // rounding as an area.
    uint32_t out = d;
    with_op<AShift>(sf, df, mask, [&](auto const& op) { out = op(s, d); });
    return out;
}

// Works for unscaled blits, where one destination pixel cut equals one source pixel skipped. The
// right and bottom of s are left alone, so the size to copy must be taken from d afterwards.
template <int AShift>
bool PexaBlitterBase<AShift>::block_clip(PexaRect& s, PexaRect& d, PexaRect const& clip)
{
    if (d.left < clip.left) {
        s.left += clip.left - d.left;
        d.left = clip.left;
    }
    d.right = std::min(d.right, clip.right);
    if (d.top < clip.top) {
        s.top += clip.top - d.top;
        d.top = clip.top;
    }
    d.bottom = std::min(d.bottom, clip.bottom);
    return d.left < d.right && d.top < d.bottom;
}

// Gives each end a code of the sides it lies beyond and moves an outside end onto such an edge
// until both codes are 0. With clip (0, 0, 100, 50), the line (-10, 0) to (90, 50) first becomes
// (0, 5) to (90, 50), then (0, 5) to (88, 49).
template <int AShift>
bool PexaBlitterBase<AShift>::clip_line(long& x1, long& y1, long& x2, long& y2, PexaRect const* clip)
{
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (!clip)
        return true;
    auto code = [clip](long x, long y) {
        int c = 0;
        if (x < clip->left)
            c |= 1;
        else if (x >= clip->right)
            c |= 2;
        // Right and bottom are exclusive, so a point exactly on them is outside and is later moved
        // to right - 1 or bottom - 1.
        if (y >= clip->bottom)
            c |= 4;
        else if (y < clip->top)
            c |= 8;
        return c;
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    // Each step puts one coordinate on an edge; a few steps settle any line, and the bound keeps
    // rounding of far-away coordinates from looping.
    for (int step = 0; step < 16; ++step) {
        if ((c1 | c2) == 0)
            return true;
        // A shared bit means both ends lie beyond the same side, so nothing can be visible. The
        // test also protects the divisions below: a vertical line beyond left or right, or a level
        // one beyond top or bottom, leaves here before its zero difference becomes a divisor.
        if (c1 & c2)
            return false;
        bool const first = c1 != 0;
        int const c = first ? c1 : c2;
        long x, y;
        if (c & 1 || c & 2) {
            x = (c & 1) ? clip->left : clip->right - 1;
            y = y1 + static_cast<long>(static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1) * static_cast<float>(x - x1));
        } else {
            y = (c & 4) ? clip->bottom - 1 : clip->top;
            x = x1 + static_cast<long>(static_cast<float>(x2 - x1) / static_cast<float>(y2 - y1) * static_cast<float>(y - y1));
        }
        if (first) {
            x1 = x;
            y1 = y;
            c1 = code(x1, y1);
        } else {
            x2 = x;
            y2 = y;
            c2 = code(x2, y2);
        }
    }
    return false;
}

template <int AShift>
void PexaBlitterBase<AShift>::draw_line(uint32_t* dst, long row_pixels, long x1, long y1, long x2, long y2,
                                        uint32_t color, PexaRect const* clip, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    // The ends are replaced by the clipped ones, and plot checks no bounds after this. Without a
    // clip the caller has to supply ends that lie inside the buffer.
    if (!clip_line(x1, y1, x2, y2, clip))
        return;
    long const adx = std::labs(x2 - x1), ady = std::labs(y2 - y1);
    long const sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    long const n = std::max(adx, ady);
    long ex = n / 2, ey = n / 2;
    long x = x1, y = y1;
    // Lines have the copy shortcut only; every other pair takes the general combination.
    bool const copy = sf == pxt_One && df == pxt_Zero;
    // Both factors are looked up even when the copy shortcut is used, so they must be valid in
    // either case. Lines take no write mask and write all channels.
    GeneralOp const general{factor<AShift>(sf), factor<AShift>(df), pxc_AllChannels};
    auto plot = [&](long px, long py) {
        uint32_t& d = dst[py * row_pixels + px];
        d = copy ? color : general(color, d);
    };
    for (long i = 0; i < n; ++i) {
        plot(x, y);
        ex += adx;
        if (ex > n) {
            ex -= n;
            x += sx;
        }
        ey += ady;
        if (ey > n) {
            ey -= n;
            y += sy;
        }
    }
    plot(x, y);
}

template <int AShift>
bool PexaBlitterBase<AShift>::block_preparecliprects(PexaRect& s, PexaRect& d, PexaRect const& clip, long width,
                                                     long height)
{
    // Rejects a source rectangle that is empty or entirely outside its source before any rectangle
    // is changed.
    if (s.right <= 0 || s.bottom <= 0 || s.left >= width || s.top >= height || s.right <= s.left ||
        s.bottom <= s.top)
        return false;
    long sl = s.left, st = s.top, sr = s.right, sb = s.bottom;
    long dl = d.left, dt = d.top;
    // Skipping source columns left of 0 shifts the destination by the same amount: s.left -5 with
    // d.left 10 becomes source 0 at destination 15.
    if (sl < 0) {
        dl -= sl;
        sl = 0;
    }
    if (st < 0) {
        dt -= st;
        st = 0;
    }
    sr = std::min(sr, width);
    sb = std::min(sb, height);
    // The incoming right and bottom of d are ignored; the size comes from the source that is left.
    // A source 64 wide placed at -10 in a clip of 0 to 50 ends at 54, then is cut to destination 0
    // to 50 starting at source column 10.
    long dr = dl + sr - sl;
    long db = dt + sb - st;
    if (dl < clip.left) {
        sl += clip.left - dl;
        dl = clip.left;
    }
    dr = std::min<long>(dr, clip.right);
    if (dt < clip.top) {
        st += clip.top - dt;
        dt = clip.top;
    }
    db = std::min<long>(db, clip.bottom);
    // The right and bottom of s are not cut along with the destination, so only its left and top
    // go with the new d.
    s = PexaRect{pexa_clamp_coord(sl), pexa_clamp_coord(st), pexa_clamp_coord(sr), pexa_clamp_coord(sb)};
    d = PexaRect{pexa_clamp_coord(dl), pexa_clamp_coord(dt), pexa_clamp_coord(dr), pexa_clamp_coord(db)};
    return dl < dr && dt < db;
}

template <int AShift>
void PexaBlitterBase<AShift>::draw(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow,
                                   long dh, PexaRect& srect, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df,
                                   uint32_t mask)
{
    // srect is written back by the clipping step. A caller that reuses the rectangle for another
    // blit must set it again.
    if (srect.empty() || !src || !dst)
        return;
    PexaRect d{pexa_clamp_coord(x), pexa_clamp_coord(y), 0, 0};
    PexaRect const bounds{0, 0, pexa_clamp_coord(dw), pexa_clamp_coord(dh)};
    if (!block_preparecliprects(srect, d, bounds, sw, sh))
        return;
    uint32_t const* sp = src + srect.top * srow + srect.left;
    uint32_t* dp = dst + d.top * drow + d.left;
    with_op<AShift>(sf, df, mask, [&](auto const& op) { blit_rows(sp, srow, dp, drow, d.width(), d.height(), op); });
}

template <int AShift>
void PexaBlitterBase<AShift>::draw_full(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw,
                                        long drow, long dh, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df,
                                        uint32_t mask)
{
    if (!src || !dst || y + sh <= 0 || x + sw <= 0 || y >= dh || x >= dw)
        return;
    // The overlap is found in destination coordinates and then shifted back by (x, y) to get the
    // source part. At x = -3, a source 10 wide keeps columns 3 to 10 and is drawn at 0, so l and t
    // are passed on instead of x and y.
    long const l = std::max(x, 0L), t = std::max(y, 0L);
    long const r = std::min(x + sw, dw), b = std::min(y + sh, dh);
    if (l >= r || t >= b)
        return;
    PexaRect s{pexa_clamp_coord(l - x), pexa_clamp_coord(t - y), pexa_clamp_coord(r - x), pexa_clamp_coord(b - y)};
    draw(src, sw, srow, sh, dst, dw, drow, dh, s, l, t, sf, df, mask);
}

template <int AShift>
void PexaBlitterBase<AShift>::fill(uint32_t color, uint32_t* dst, long dw, long drow, long dh, PexaRect const* rect,
                                   pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask)
{
    long l, t, r, b;
    if (!dst || !clip_area(rect, dw, dh, l, t, r, b))
        return;
    uint32_t* dp = dst + t * drow + l;
    with_op<AShift>(sf, df, mask, [&](auto const& op) { fill_rows(color, dp, drow, r - l, b - t, op); });
}

template <int AShift>
void PexaBlitterBase<AShift>::fill_alpha(uint8_t alpha, uint32_t* dst, long dw, long drow, long dh,
                                         PexaRect const* rect)
{
    long l, t, r, b;
    if (!dst || !clip_area(rect, dw, dh, l, t, r, b))
        return;
    // Replaces the alpha bits outright, without factors or mask. Setting 0x80 turns 0x11223344
    // into 0x80223344 in ARGB order and into 0x11223380 in native order.
    uint32_t const keep = ~(255u << AShift), set = uint32_t(alpha) << AShift;
    for (long j = t; j < b; ++j) {
        uint32_t* dp = dst + j * drow;
        for (long i = l; i < r; ++i)
            dp[i] = (dp[i] & keep) | set;
    }
}

template <int AShift>
void PexaBlitterBase<AShift>::draw(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow,
                                   long dh, PexaRect const& S, PexaRect const& D, pxt_BlendFunc sf, pxt_BlendFunc df,
                                   uint32_t mask)
{
    if (!src || !dst)
        return;
    // Equal sizes need no scaling and take the point blit. It gets a copy of S because it writes
    // the clipped rectangle back.
    if (S.width() == D.width() && S.height() == D.height()) {
        PexaRect s = S;
        draw(src, sw, srow, sh, dst, dw, drow, dh, s, D.left, D.top, sf, df, mask);
        return;
    }
    if (S.left >= sw || S.bottom <= 0 || S.right <= 0 || S.top >= sh)
        return;
    long const sl = std::max<long>(S.left, 0), sr = std::min<long>(S.right, sw);
    long const st = std::max<long>(S.top, 0), sb = std::min<long>(S.bottom, sh);
    if (sl >= sr || st >= sb)
        return;
    if (D.right <= D.left || D.bottom <= D.top || D.top >= dh || D.left >= dw || D.bottom <= 0 || D.right <= 0)
        return;
    long const dl = std::max<long>(D.left, 0), dr = std::min<long>(D.right, dw);
    long const dt = std::max<long>(D.top, 0), db = std::min<long>(D.bottom, dh);
    if (dl >= dr || dt >= db)
        return;
    // The scale is the clipped source extent over the unclipped destination extent, so cutting the
    // destination at the buffer edge does not change the scale of what remains visible.
    float const xs = static_cast<float>(sr - sl) / static_cast<float>(long(D.right) - D.left);
    float const ys = static_cast<float>(sb - st) / static_cast<float>(long(D.bottom) - D.top);
    // Source distance covered by the destination columns cut off on the left: with D.left at -10
    // and a scale of 0.5, sampling begins 5 source pixels further in.
    float const ox = D.left < 0 ? -static_cast<float>(D.left) * xs : 0.0f;
    float const oy = D.top < 0 ? -static_cast<float>(D.top) * ys : 0.0f;
    // Positions are fixed point with 16 fraction bits, held in 64 bits. Scaling 4 pixels to 8
    // gives a step of 32768 and the source columns 0, 0, 1, 1, 2, 2, 3, 3.
    int64_t const fx = static_cast<int64_t>(ox * 65536.0f), fy = static_cast<int64_t>(oy * 65536.0f);
    int64_t const stepx = static_cast<int64_t>(xs * 65536.0f), stepy = static_cast<int64_t>(ys * 65536.0f);
    // Samples start at the clipped source corner and are held inside the clipped source, so a
    // source rectangle reaching outside the source never reads outside it.
    std::vector<long> columns(static_cast<size_t>(dr - dl));
    // The column mapping is the same for every row, so it is worked out once before the loop.
    for (long i = 0; i < dr - dl; ++i)
        columns[static_cast<size_t>(i)] = std::min<long>(sl + static_cast<long>((fx + i * stepx) >> 16), sr - 1);
    with_op<AShift>(sf, df, mask, [&](auto const& op) {
        for (long j = 0; j < db - dt; ++j) {
            long const row = std::min<long>(st + static_cast<long>((fy + j * stepy) >> 16), sb - 1);
            uint32_t const* sp = src + row * srow;
            uint32_t* dp = dst + (dt + j) * drow + dl;
            for (long i = 0; i < dr - dl; ++i)
                dp[i] = op(sp[columns[static_cast<size_t>(i)]], dp[i]);
        }
    });
}

template <int AShift>
void PexaBlitterBase<AShift>::draw(uint32_t const* src, long sw, long srow, long sh, uint32_t* dst, long dw, long drow,
                                   long dh, PexaRect const& drect, pxt_BlendFunc sf, pxt_BlendFunc df, uint32_t mask)
{
    PexaRect const s{0, 0, pexa_clamp_coord(sw), pexa_clamp_coord(sh)};
    draw(src, sw, srow, sh, dst, dw, drow, dh, s, drect, sf, df, mask);
}

// The member definitions are visible only here and the header declares these two instances extern,
// so another pixel order would need its own instantiation in this place.
template class PexaBlitterBase<0>;
template class PexaBlitterBase<24>;

void PexaBlitter::raw_fill(void* dst, uint32_t pattern, long count)
{
    if (count <= 0)
        return;
    // The pattern is taken apart in memory order and stored byte by byte, so dst needs no
    // alignment and count need not be a multiple of 4; six bytes take pattern bytes 0, 1, 2, 3, 0,
    // 1.
    unsigned char bytes[4];
    std::memcpy(bytes, &pattern, 4);
    auto* d = static_cast<unsigned char*>(dst);
    for (long i = 0; i < count; ++i)
        d[i] = bytes[i & 3];
}

void PexaBlitter::remap_to_A1555(uint32_t const* src, uint16_t* dst, long count)
{
    for (long i = 0; i < count; ++i) {
        uint32_t const p = src[i];
        // Keeps the top five bits of each colour channel. 0xFF8000FF gives red 31, green 16 and
        // blue 0, and with the alpha bit the result is 0xFE00.
        uint32_t const r = (p >> 27) & 31u, g = (p >> 19) & 31u, b = (p >> 11) & 31u;
        dst[i] = static_cast<uint16_t>((r << 10) | (g << 5) | b | ((p & 255u) ? 0x8000u : 0u));
    }
}
