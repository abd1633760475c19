/*
 * Turns a blend factor number into a function that weights one four-channel pixel. Each factor is
 * compiled twice, for alpha in element 3 or 0, and sits in a constant table at its own number.
 * general_blend calls two such functions, one per factor, and sums their terms without a null
 * check, so BlendFuncs::valid() must hold first.
 */
#include "PexaRasterBlendTable.h"

#include <bit>

#include "PexaRasterPixel.h"

namespace {

// The single-precision number nearest to 1/255.
const float k255 = std::bit_cast<float>(0x3B808081u);

inline int16_t term(float product)
{
    // Truncates, so 128 weighted by 128/255 (about 64.25) gives 64. Products stay within 0..255
    // because 255 * k255 rounds to exactly 1.0f, which also makes the inverse weights exactly 0 at
    // 255.
    return static_cast<int16_t>(pexa_raster::float_to_int<int32_t>(product) & 0xFF);
}

// One factor function for the channel order whose alpha sits at element A. Every operation is
// rounded to single precision in the order written (the library is built without contraction).
template <int A, int Factor>
void factor(const uint8_t* p, const uint8_t* s, const uint8_t* d, int16_t* out)
{
    for (int i = 0; i < 4; ++i) {
        const float px = static_cast<float>(p[i]);
        float r = 0.0f;
        if constexpr (Factor == 0) {
            r = 0.0f;
        } else if constexpr (Factor == 1) {
            r = px;
        } else if constexpr (Factor == 2) {
            r = (px * k255) * static_cast<float>(d[i]);
        } else if constexpr (Factor == 3) {
            r = (px * k255) * static_cast<float>(s[i]);
        } else if constexpr (Factor == 4) {
            r = px * (1.0f - static_cast<float>(d[i]) * k255);
        } else if constexpr (Factor == 5) {
            r = px * (1.0f - static_cast<float>(s[i]) * k255);
        } else if constexpr (Factor == 6) {
            r = px * (static_cast<float>(s[A]) * k255);
        } else if constexpr (Factor == 7) {
            r = px * (1.0f - static_cast<float>(s[A]) * k255);
        } else if constexpr (Factor == 8) {
            r = px * (static_cast<float>(d[A]) * k255);
        } else if constexpr (Factor == 9) {
            r = px * (1.0f - static_cast<float>(d[A]) * k255);
        } else {
            // Colour channels take the smaller of source alpha and inverse destination alpha; the
            // alpha term is a fixed 255.
            if (i == A) {
                out[i] = 255;
                continue;
            }
            const float fs = static_cast<float>(s[A]) * k255;
            const float fd = 1.0f - static_cast<float>(d[A]) * k255;
            r = px * (fs <= fd ? fs : fd);
        }
        out[i] = term(r);
    }
}

// The position in F becomes the table index, so the list must run from 0 without gaps.
template <int A, int... F>
constexpr pxt_RasterBlendFuncProc table_of[] = {&factor<A, F>...};

template <int A>
constexpr const pxt_RasterBlendFuncProc* make_table()
{
    return table_of<A, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10>;
}

pxt_RasterBlendFuncProc lookup(const pxt_RasterBlendFuncProc* table, pxt_BlendFunc f)
{
    const int32_t i = static_cast<int32_t>(f);
    // The upper bound must match the last factor listed in make_table.
    return (i >= 0 && i <= 10) ? table[i] : nullptr;
}

} // namespace

pxt_RasterBlendFuncProc PexaRasterBlendTable::find_blend_func(pxt_BlendFunc f)
{
    return lookup(make_table<3>(), f);
}

pxt_RasterBlendFuncProc PexaRasterBlendTable::find_blend_func_argb(pxt_BlendFunc f)
{
    // Only factors 6 to 10 depend on the alpha position.
    return lookup(make_table<0>(), f);
}
