// Pixel, blend and depth conventions shared by every software span rasterizer routine.
//
// Internal to vexalo_raster: small inline operations that the routines apply per pixel.
// Everything wraps modulo 2^32 in unsigned types; signed values are only shifted right
// (arithmetically) or divided.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "PexaRasterBlendTable.h"

namespace pexa_raster {

// Factor values the routines test for.
constexpr int32_t kZero = 0;
constexpr int32_t kOne = 1;
constexpr int32_t kSrcAlpha = 6;
constexpr int32_t kInvSrcAlpha = 7;
constexpr int32_t kLess = 2;

// The one float-to-integer conversion of the rasterizer: truncation toward zero, and NaN or a
// value outside the integer's range gives its most negative value (0x80000000 for 32 bits).
template <class I>
inline I float_to_int(float f)
{
    constexpr float lo = -static_cast<float>(std::numeric_limits<I>::max()) - 1.0f;
    constexpr float hi = -lo;
    if (!(f >= lo && f < hi))
        return std::numeric_limits<I>::min();
    return static_cast<I>(f);
}

// A float depth (0 to 1) as a 1.31 accumulator; shifted right by 16 it is the 16-bit depth
// (0 to 0x8000).
inline uint32_t float_depth_accumulator(float depth)
{
    return static_cast<uint32_t>(float_to_int<int32_t>(depth * 2147483648.0f));
}

inline uint16_t float_depth(float depth)
{
    return static_cast<uint16_t>(float_depth_accumulator(depth) >> 16);
}

// Signed division truncating toward zero that cannot trap: a zero divisor counts as 1 and the
// most negative value divided by -1 wraps to itself.
inline int32_t safe_div(int32_t n, int32_t d)
{
    if (d == 0)
        return n;
    if (d == -1)
        return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
    return n / d;
}

// Pixel loads and stores through memcpy: target buffers may be handed over as byte pointers.
template <class T>
inline T load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void store(void* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Conversion 1: packed 0xAARRGGBB colour to an x-5-5-5 pixel, top five bits of each channel.
inline uint16_t colour_to_555(uint32_t c)
{
    return static_cast<uint16_t>(((c >> 9) & 0x7C00u) | ((c >> 6) & 0x03E0u) | ((c >> 3) & 0x001Fu));
}

// Conversion 2: 16.16 channels to an x-5-5-5 pixel, unmasked.
inline uint16_t fixed_to_555(int32_t r, int32_t g, int32_t b)
{
    return static_cast<uint16_t>((static_cast<uint32_t>(r >> 19) << 10) | (static_cast<uint32_t>(g >> 19) << 5) |
                                 static_cast<uint32_t>(b >> 19));
}

// Conversion 3: 16.16 channels to a 32-bit 0xAARRGGBB value, unmasked.
inline uint32_t fixed_to_8888(int32_t r, int32_t g, int32_t b)
{
    return static_cast<uint32_t>(b >> 16) | (static_cast<uint32_t>(r) & 0xFFFF0000u) |
           (static_cast<uint32_t>(g >> 16) << 8);
}

inline uint32_t fixed_to_8888(int32_t a, int32_t r, int32_t g, int32_t b)
{
    return fixed_to_8888(r, g, b) | (static_cast<uint32_t>(a >> 16) << 24);
}

// A blend pixel: four channels in the order the factor functions expect.
struct BlendPixel
{
    uint8_t e[4];
};

// Conversion 5, alpha-first: 0xAARRGGBB to (a, r, g, b).
inline BlendPixel argb_pixel(uint32_t c)
{
    return {{static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
             static_cast<uint8_t>(c)}};
}

// Conversion 4, alpha-first: an x-5-5-5 pixel widened (fields shifted left by 3), alpha 255 where
// bit 15 is set when bit15_alpha, else 0.
inline BlendPixel argb_from_555(uint16_t p, bool bit15_alpha)
{
    const uint8_t a = (bit15_alpha && (p & 0x8000u)) ? 255 : 0;
    return {{a, static_cast<uint8_t>((p >> 7) & 0xF8u), static_cast<uint8_t>((p >> 2) & 0xF8u),
             static_cast<uint8_t>((p << 3) & 0xF8u)}};
}

// Conversion 6: blended channels (alpha-first) to an x-5-5-5 pixel, bit 15 from the alpha's top bit.
inline uint16_t pack_555(const BlendPixel& c)
{
    return static_cast<uint16_t>(((c.e[0] >> 7) << 15) | ((c.e[1] >> 3) << 10) | ((c.e[2] >> 3) << 5) | (c.e[3] >> 3));
}

// Conversion 7: blended channels (alpha-first) to 0xAARRGGBB.
inline uint32_t pack_8888(const BlendPixel& c)
{
    return (static_cast<uint32_t>(c.e[0]) << 24) | (static_cast<uint32_t>(c.e[1]) << 16) |
           (static_cast<uint32_t>(c.e[2]) << 8) | c.e[3];
}

// The two factor functions of a general blend, looked up once per call.
struct BlendFuncs
{
    pxt_RasterBlendFuncProc src = nullptr;
    pxt_RasterBlendFuncProc dst = nullptr;

    bool valid() const { return src && dst; }

    static BlendFuncs argb(int32_t s, int32_t d)
    {
        return {PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(s)),
                PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(d))};
    }
    static BlendFuncs native(int32_t s, int32_t d)
    {
        return {PexaRasterBlendTable::find_blend_func(static_cast<pxt_BlendFunc>(s)),
                PexaRasterBlendTable::find_blend_func(static_cast<pxt_BlendFunc>(d))};
    }
};

// The general blend step: source factor on (S, S, D), destination factor on (D, S, D), each
// channel's two terms summed as a signed 16-bit value and clamped to 0..255.
inline BlendPixel general_blend(const BlendFuncs& f, const BlendPixel& s, const BlendPixel& d)
{
    int16_t p[4];
    int16_t q[4];
    f.src(s.e, s.e, d.e, p);
    f.dst(d.e, s.e, d.e, q);
    BlendPixel out;
    for (int k = 0; k < 4; ++k) {
        const int16_t sum = static_cast<int16_t>(p[k] + q[k]);
        out.e[k] = static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
    return out;
}

// The alpha shortcut for one 8-bit channel: the weighted sum divided by 255 exactly, so an
// opaque source reproduces itself and a transparent one leaves the target. a is 0..255.
inline uint32_t alpha_mix(uint32_t d, uint32_t s, uint32_t a)
{
    const uint32_t x = d * (255u - a) + s * a;
    return (x + 1u + (x >> 8)) >> 8; // x / 255, exact for every x up to 65534
}

inline uint32_t clamp_alpha(uint32_t a)
{
    return a > 255u ? 255u : a;
}

// The alpha shortcut on an x-5-5-5 target: bit 15 becomes 0.
inline uint16_t alpha_mix_555(uint16_t p, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    const uint32_t nr = alpha_mix((p >> 7) & 0xF8u, r, a) >> 3;
    const uint32_t ng = alpha_mix((p >> 2) & 0xF8u, g, a) >> 3;
    const uint32_t nb = alpha_mix((p << 3) & 0xF8u, b, a) >> 3;
    return static_cast<uint16_t>((nr << 10) | (ng << 5) | nb);
}

// The alpha shortcut on a 32-bit target: the alpha byte becomes 0.
inline uint32_t alpha_mix_8888(uint32_t p, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return (alpha_mix((p >> 16) & 0xFFu, r, a) << 16) | (alpha_mix((p >> 8) & 0xFFu, g, a) << 8) |
           alpha_mix(p & 0xFFu, b, a);
}

// The depth test: new and stored as unsigned 16-bit depths; an unknown function fails.
inline bool depth_passes(int32_t func, uint16_t nw, uint16_t stored)
{
    switch (func) {
    case 0: return false;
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

// The two target formats. `widen` gives the destination blend pixel (alpha-first); the 16-bit
// target takes bit 15 as alpha only where a routine asks for it.
struct Target16
{
    using Pixel = uint16_t;
    static constexpr int size = 2;

    static BlendPixel widen(Pixel p, bool bit15_alpha) { return argb_from_555(p, bit15_alpha); }
    static Pixel pack(const BlendPixel& c) { return pack_555(c); }
    static Pixel mix(Pixel p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return alpha_mix_555(p, r, g, b, a); }
    // A packed 0xAARRGGBB colour written as it is (conversion 1 here).
    static Pixel from_colour(uint32_t c) { return colour_to_555(c); }
};

struct Target32
{
    using Pixel = uint32_t;
    static constexpr int size = 4;

    static BlendPixel widen(Pixel p, bool) { return argb_pixel(p); }
    static Pixel pack(const BlendPixel& c) { return pack_8888(c); }
    static Pixel mix(Pixel p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return alpha_mix_8888(p, r, g, b, a); }
    static Pixel from_colour(uint32_t c) { return c; }
};

// Depth state of a span: the accumulator, its step and the test settings. Fast is the LESS loop
// (the caller has checked z_func LESS and z_test 1); otherwise the test dispatches on z_func.
template <bool Fast>
struct SpanDepth
{
    uint16_t* z;
    uint32_t acc;
    uint32_t step;
    int32_t func;
    bool test;
    bool write;

    // Tests the current pixel and stores its depth when it passes and writing is on.
    bool pass()
    {
        const uint16_t nw = static_cast<uint16_t>(acc >> 16);
        const uint16_t stored = *z;
        const bool ok = Fast ? nw < stored : (!test || depth_passes(func, nw, stored));
        if (ok && write)
            *z = nw;
        return ok;
    }
    void advance()
    {
        acc += step;
        ++z;
    }
};

// No depth: every pixel passes.
struct NoDepth
{
    static constexpr bool pass() { return true; }
    static constexpr void advance() {}
};

} // namespace pexa_raster
