// A plain per-pixel model of the software rasterizer, written from the rules rather than from
// the library's loops: every pixel's colour, depth and texel position is computed on its own
// from the pixel's index (start + i x step, the divisions of its own group), so stepping,
// path-choice and carry faults in the library show up as differences.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "PexaRasterBlendTable.h"

namespace model {

// The 64-bit parameter takes signed and unsigned 32-bit values unchanged, and the cast then wraps
// modulo 2^32. Sums are formed this way because signed overflow is undefined.
inline uint32_t u32(int64_t v)
{
    return static_cast<uint32_t>(v);
}
inline int32_t s32(uint32_t v)
{
    return static_cast<int32_t>(v);
}

// start + i x step, modulo 2^32.
inline uint32_t at(uint32_t start, uint32_t step, uint32_t i)
{
    return start + step * i;
}

// With the test off everything passes, whatever func says. With it on, a func outside 1 to 7
// rejects the pixel.
inline bool depth_pass(int32_t func, int32_t test, uint16_t nw, uint16_t stored)
{
    if (test != 1)
        return true;
    switch (func) {
    case 1: return true;
    case 2: return nw < stored;
    case 3: return nw <= stored;
    case 4: return nw == stored;
    case 5: return nw >= stored;
    case 6: return nw > stored;
    case 7: return nw != stored;
    default: return false;
    }
}

struct Px
{
    uint32_t a, r, g, b;
};

inline Px from_argb(uint32_t c)
{
    return {c >> 24, (c >> 16) & 255, (c >> 8) & 255, c & 255};
}
// Nothing is masked here, so channels must already lie in 0 to 255 or they spill into their
// neighbours.
inline uint32_t to_argb(Px p)
{
    return (p.a << 24) | (p.r << 16) | (p.g << 8) | p.b;
}

// Five bits widen by a plain shift, so full intensity 31 becomes 248, not 255. Without bit15_alpha
// the alpha is 0 even when the bit is set.
inline Px from_555(uint32_t p, bool bit15_alpha)
{
    return {(bit15_alpha && (p & 0x8000)) ? 255u : 0u, ((p >> 10) & 31) << 3, ((p >> 5) & 31) << 3, (p & 31) << 3};
}

inline uint32_t to_555(Px p)
{
    return ((p.a >> 7) << 15) | ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3);
}

// General blend through the factor functions; alpha-first or native element order.
inline Px general(int32_t sb, int32_t db, Px s, Px d, bool native)
{
    // The lookup gives null for factors outside 0 to 10, so the caller must reject those first.
    auto fs = native ? PexaRasterBlendTable::find_blend_func(static_cast<pxt_BlendFunc>(sb))
                     : PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(sb));
    auto fd = native ? PexaRasterBlendTable::find_blend_func(static_cast<pxt_BlendFunc>(db))
                     : PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(db));
    auto pack = [native](Px p, uint8_t* e) {
        if (native) {
            e[0] = p.r, e[1] = p.g, e[2] = p.b, e[3] = p.a;
        } else {
            e[0] = p.a, e[1] = p.r, e[2] = p.g, e[3] = p.b;
        }
    };
    uint8_t se[4], de[4];
    pack(s, se);
    pack(d, de);
    int16_t p[4], q[4];
    // The first argument is the colour being weighted; both functions also see source and target,
    // since a factor may depend on either.
    fs(se, se, de, p);
    fd(de, se, de, q);
    uint32_t o[4];
    for (int k = 0; k < 4; ++k) {
        int v = p[k] + q[k];
        // Two weighted terms can exceed a byte: 200 + 100 is held at 255.
        o[k] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    return native ? Px{o[3], o[0], o[1], o[2]} : Px{o[0], o[1], o[2], o[3]};
}

// The alpha shortcut: weighted sum over 255; the caller skips a weight of 0.
inline uint32_t mix(uint32_t d, uint32_t s, uint32_t a)
{
    return (d * (255 - a) + s * a) / 255;
}

// The result's top byte or bit is 0, so the target's own is lost even at a small weight.
inline uint32_t shortcut(bool t16, uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (t16) {
        const Px d = from_555(pixel, false);
        return ((mix(d.r, r, a) >> 3) << 10) | ((mix(d.g, g, a) >> 3) << 5) | (mix(d.b, b, a) >> 3);
    }
    const Px d = from_argb(pixel);
    return (mix(d.r, r, a) << 16) | (mix(d.g, g, a) << 8) | mix(d.b, b, a);
}

inline uint32_t conv1(uint32_t c)
{
    return (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
}

// Buffers with guard values on both sides of the span.
template <class T>
struct Guarded
{
    static constexpr size_t kGuard = 16;
    std::vector<T> all;
    size_t n;

    Guarded(size_t count, std::mt19937& rng) : all(count + 2 * kGuard), n(count)
    {
        // Guards get random values as well, so a test has to keep a copy to notice a write into
        // them.
        for (auto& v : all)
            v = static_cast<T>(rng());
    }
    T* data() { return all.data() + kGuard; }
    T& operator[](size_t i) { return all[kGuard + i]; }
};

// ---------------------------------------------------------------------------------------------
// Textured spans.

struct TexInputs
{
    const uint8_t* texture;
    bool t16;
    uint32_t u_mask, v_mask, v_shift;
    int32_t uw0, vw0, w0, uw1, vw1, w1;
};

// A zero divisor returns the numerator unchanged. Division by -1 is done as an unsigned negation,
// because the smallest int has no positive counterpart and dividing it would overflow.
inline int32_t div0(int32_t n, int32_t d)
{
    if (d == 0)
        return n;
    if (d == -1)
        return s32(0u - static_cast<uint32_t>(n));
    return n / d;
}

// The sample (u, v) of pixel i, worked out from scratch.
inline void sample(const TexInputs& t, int32_t length, int32_t i, uint32_t& u, uint32_t& v)
{
    // The per-pixel steps drop the remainder: a difference of 100 over 16 pixels gives 6, and 48
    // per group of eight.
    const int32_t du = div0(s32(u32(t.uw1) - u32(t.uw0)), length);
    const int32_t dv = div0(s32(u32(t.vw1) - u32(t.vw0)), length);
    const int32_t dw = div0(s32(u32(t.w1) - u32(t.w0)), length);
    const uint32_t du8 = u32(du) << 3, dv8 = dv * 8u, dw8 = dw * 8u;
    // running values after g groups
    auto uvw = [&](uint32_t g, int32_t& uw, int32_t& vw, int32_t& w) {
        uw = s32(at(u32(t.uw0), du8, g));
        vw = s32(at(u32(t.vw0), dv8, g));
        w = s32(at(u32(t.w0), dw8, g));
    };
    // The quotient has two fraction bits, since texel later shifts right by 20: a quotient of 4
    // becomes 4 << 18 and lands on texel 1.
    auto coord = [](int32_t cw, int32_t w) { return u32(div0(cw, w >> 9)) << 18; };
    const int32_t full = length & ~7;
    int32_t uw, vw, w;
    if (i < full) {
        // Divides at both ends of the group of eight and interpolates between them; pixel 10 is
        // step 2 of group 1. The shift by 3 rounds down, so -9 gives -2.
        const uint32_t g = i / 8, k = i % 8;
        uvw(g, uw, vw, w);
        const uint32_t ua = coord(uw, w), va = coord(vw, w);
        uvw(g + 1, uw, vw, w);
        const uint32_t ub = coord(uw, w), vb = coord(vw, w);
        u = ua + k * u32(s32(ub - ua) >> 3);
        v = va + k * u32(s32(vb - va) >> 3);
        return;
    }
    // The tail has 1 to 7 pixels, since i lies beyond the full groups. Its end point is r pixels
    // on, and the slope divides by r, truncating toward zero unlike the shift above. Length 13
    // leaves r = 5.
    const int32_t r = length & 7;
    const uint32_t k = i - full;
    uvw(length / 8, uw, vw, w);
    const uint32_t ua = coord(uw, w), va = coord(vw, w);
    const int32_t we = s32(u32(w) + u32(s32(dw8) >> 3) * r);
    const uint32_t ub = coord(s32(u32(uw) + u32(s32(du8) >> 3) * r), we);
    const uint32_t vb = coord(s32(u32(vw) + u32(s32(dv8) >> 3) * r), we);
    u = ua + k * u32(div0(s32(ub - ua), r));
    v = va + k * u32(div0(s32(vb - va), r));
}

inline uint32_t texel(const TexInputs& t, uint32_t u, uint32_t v)
{
    // The signed shift with the mask makes coordinates wrap: -1 with mask 63 reads texel 63.
    const uint32_t tu = u32(s32(u) >> 20) & t.u_mask, tv = u32(s32(v) >> 20) & t.v_mask;
    const uint32_t off = (tv << (t.v_shift & 31)) | (tu << (t.t16 ? 1 : 2));
    if (t.t16) {
        uint16_t x;
        std::memcpy(&x, t.texture + off, 2);
        return x;
    }
    uint32_t x;
    std::memcpy(&x, t.texture + off, 4);
    return x;
}

inline Px texel_px(bool t16, uint32_t t)
{
    return t16 ? from_555(t, true) : from_argb(t);
}

enum class Kind { NoMod, Flat, Generic };

struct Shading
{
    Kind kind = Kind::NoMod;
    uint16_t flat[7] = {}; // mod a r g b, add r g b
    // Elements 0 to 3 are the starting factors for a, r, g, b and 4 to 7 their steps; 8 to 10 are
    // the starting additions for r, g, b and 11 to 13 their steps.
    int32_t gen[14] = {};  // as the argument list
};

inline uint32_t clamp255(int64_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<uint32_t>(v));
}

// The shaded colour of pixel i for the texel's channels.
inline Px shade(const Shading& s, Px t, uint32_t i)
{
    if (s.kind == Kind::NoMod)
        return t;
    if (s.kind == Kind::Flat) {
        // A factor of 256 leaves a channel as it is; 200 with factor 128 and addition 30 gives 100
        // + 30 = 130. Alpha has no addition.
        return {clamp255((t.a * s.flat[0]) >> 8), clamp255(((t.r * s.flat[1]) >> 8) + s.flat[4]),
                clamp255(((t.g * s.flat[2]) >> 8) + s.flat[5]), clamp255(((t.b * s.flat[3]) >> 8) + s.flat[6])};
    }
    // Works in 16.16 with a signed shift, so a stepped value can turn negative and is then clamped
    // to 0 in the result.
    auto val = [&](int k, int step) { return s32(at(u32(s.gen[k]), u32(s.gen[step]), i)) >> 16; };
    auto ch = [&](uint32_t tc, int m, int ms, int a, int as) {
        return clamp255(((static_cast<int64_t>(tc) * val(m, ms)) >> 8) + val(a, as));
    };
    return {clamp255((static_cast<int64_t>(t.a) * val(0, 4)) >> 8), ch(t.r, 1, 5, 8, 11), ch(t.g, 2, 6, 9, 12),
            ch(t.b, 3, 7, 10, 13)};
}

struct DepthInputs
{
    bool on = false;
    uint16_t* z = nullptr;
    uint32_t z_start = 0;
    int32_t z_step = 0;
    int32_t func = 0, test = 0, write = 0;
};

// The whole span, pixel by pixel, into a copy of the target (t16_target: x-5-5-5 pixels).
inline void text_span(bool t16_target, uint32_t* dest, const TexInputs& t, const Shading& s, DepthInputs z,
                      int32_t length, int32_t sb, int32_t db)
{
    if (length <= 0)
        return;
    // With depth on, the copy path also needs z.write == 1; a copy without depth writes goes
    // through the factor functions and keeps its alpha.
    const bool copy = sb == 1 && db == 0, alpha = sb == 6 && db == 7;
    const bool less = z.func == 2 && z.test == 1;
    enum { Copy, Shortcut, General } path;
    if (!z.on)
        path = copy ? Copy : alpha ? Shortcut : General;
    else
        path = (copy && less && z.write == 1) ? Copy : (alpha && less) ? Shortcut : General;
    if (path == General && (sb < 0 || sb > 10 || db < 0 || db > 10))
        return;
    for (int32_t i = 0; i < length; ++i) {
        // Runs before texturing, so a passing pixel stores its depth even if its alpha turns out
        // to be 0.
        if (z.on) {
            const uint16_t nw = static_cast<uint16_t>(at(z.z_start, u32(z.z_step), i) >> 16);
            if (!depth_pass(z.func, z.test, nw, z.z[i]))
                continue;
            if (z.write == 1)
                z.z[i] = nw;
        }
        uint32_t u, v;
        sample(t, length, i, u, v);
        const uint32_t tx = texel(t, u, v);
        const Px c = shade(s, texel_px(t.t16, tx), i);
        // An unshaded texel of the target's own format is copied bit for bit, top bits included;
        // other cases convert and clear them.
        if (path == Copy) {
            if (s.kind == Kind::NoMod && t16_target && t.t16)
                dest[i] = tx;
            else if (s.kind == Kind::NoMod && !t16_target && !t.t16)
                dest[i] = tx;
            else
                dest[i] = t16_target ? conv1(to_argb(c)) : (to_argb(c) & 0xFFFFFF);
        } else if (path == Shortcut) {
            if (c.a != 0)
                dest[i] = shortcut(t16_target, dest[i], c.r, c.g, c.b, c.a);
        } else {
            const Px d = t16_target ? from_555(dest[i], false) : from_argb(dest[i]);
            const Px o = general(sb, db, c, d, false);
            dest[i] = t16_target ? to_555(o) : to_argb(o);
        }
    }
}

} // namespace model
