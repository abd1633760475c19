/*
 * Supplies the blend factor functions for 32-bit pixels in two channel orders. A caller looks up a
 * function by its factor and calls it with three words: p is the pixel being weighted, s and d are
 * the source and destination that supply the factor. The arithmetic lives once in the Factors
 * template; a macro wraps it as named class members for each order, and two tables map factor
 * values to those members. There is no changing state, so a function that was looked up stays
 * valid.
 */
#include "PexaBlendTable.h"

namespace {

// The single-precision number nearest to 1/255.
constexpr float k255 = 0.003921569f;

// Lane 0 is the lowest byte of the word, whatever the byte order of the machine.
float lane(uint32_t word, int i) { return static_cast<float>((word >> (8 * i)) & 255u); }

// Packs four products, each truncated toward zero.
template <class Weight>
uint32_t per_lane(uint32_t pixel, Weight weight)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        float const v = weight(lane(pixel, i), i);
        // The weights used here lie between 0 and 1, so a product is never negative and fits its
        // byte; the mask keeps a lane from spilling into its neighbour.
        out |= (static_cast<uint32_t>(v) & 255u) << (8 * i);
    }
    return out;
}

// The factor functions of one pixel order; AShift is where that order keeps alpha.
template <int AShift>
struct Factors
{
    // Only the factors that read alpha depend on this. Zero, One and the four colour factors treat
    // the lanes alike and give the same word in both orders.
    static constexpr int alpha_lane = AShift / 8;
    static float alpha(uint32_t w) { return lane(w, alpha_lane); }

    static uint32_t zero(uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t one(uint32_t p, uint32_t, uint32_t) { return p; }
    static uint32_t dst_color(uint32_t p, uint32_t, uint32_t d)
    {
        // Each lane is weighted by the same lane of d: 200 against 128 gives 200 * 128 / 255 =
        // 100.39, stored as 100.
        return per_lane(p, [d](float px, int i) { return (px * k255) * lane(d, i); });
    }
    static uint32_t src_color(uint32_t p, uint32_t s, uint32_t)
    {
        return per_lane(p, [s](float px, int i) { return (px * k255) * lane(s, i); });
    }
    static uint32_t inv_dst_color(uint32_t p, uint32_t, uint32_t d)
    {
        // 200 against 128 gives 99.6, stored as 99. Because each product is truncated on its own,
        // this and the direct factor add up to 199 here, not 200.
        return per_lane(p, [d](float px, int i) { return px * (1.0f - lane(d, i) * k255); });
    }
    static uint32_t inv_src_color(uint32_t p, uint32_t s, uint32_t)
    {
        return per_lane(p, [s](float px, int i) { return px * (1.0f - lane(s, i) * k255); });
    }
    static uint32_t scaled(uint32_t p, float f)
    {
        // One factor serves the four lanes, so alpha is weighted along with the colours.
        return per_lane(p, [f](float px, int) { return px * f; });
    }
    // 255 * k255 rounds to exactly 1 in single precision, so an alpha of 255 returns p unchanged
    // and the inverse factor returns 0.
    static uint32_t src_alpha(uint32_t p, uint32_t s, uint32_t) { return scaled(p, alpha(s) * k255); }
    static uint32_t inv_src_alpha(uint32_t p, uint32_t s, uint32_t) { return scaled(p, 1.0f - alpha(s) * k255); }
    static uint32_t dst_alpha(uint32_t p, uint32_t, uint32_t d) { return scaled(p, alpha(d) * k255); }
    static uint32_t inv_dst_alpha(uint32_t p, uint32_t, uint32_t d) { return scaled(p, 1.0f - alpha(d) * k255); }
    static uint32_t src_alpha_saturate(uint32_t p, uint32_t s, uint32_t d)
    {
        float const fs = alpha(s) * k255;
        float const fd = 1.0f - alpha(d) * k255;
        // The smaller of source alpha and the room left in the destination alpha. With alphas 204
        // and 155 these are 0.8 and 0.392, so a channel of 200 becomes 78; with a destination
        // alpha of 255 the colour becomes 0.
        float const f = (fs <= fd) ? fs : fd;
        uint32_t const colour = scaled(p, f) & ~(255u << AShift);
        // The alpha lane was scaled along with the rest; it is replaced by 255 whatever the factor
        // was.
        return colour | (255u << AShift);
    }
};

using Native = Factors<0>;
using ARGB = Factors<24>;

// Entries are found by the numeric value of pxt_BlendFunc, so their order must follow that
// enumeration. If the count grows without a new entry here, the last slots are null pointers that
// the lookup would hand out.
constexpr pxt_BlendFuncProc native_table[pxc_BlendFuncCount] = {
    PexaBlendTable::pxf_bfunc_Zero,          PexaBlendTable::pxf_bfunc_One,
    PexaBlendTable::pxf_bfunc_Dst_Color,     PexaBlendTable::pxf_bfunc_Src_Color,
    PexaBlendTable::pxf_bfunc_Inv_Dst_Color, PexaBlendTable::pxf_bfunc_Inv_Src_Color,
    PexaBlendTable::pxf_bfunc_Src_Alpha,     PexaBlendTable::pxf_bfunc_Inv_Src_Alpha,
    PexaBlendTable::pxf_bfunc_Dst_Alpha,     PexaBlendTable::pxf_bfunc_Inv_Dst_Alpha,
    PexaBlendTable::pxf_bfunc_Src_Alpha_Saturate,
};

// Has to keep the same order as the table above, because one factor value indexes either of them.
constexpr pxt_BlendFuncProc argb_table[pxc_BlendFuncCount] = {
    PexaBlendTable::pxf_bfunc_argb_Zero,          PexaBlendTable::pxf_bfunc_argb_One,
    PexaBlendTable::pxf_bfunc_argb_Dst_Color,     PexaBlendTable::pxf_bfunc_argb_Src_Color,
    PexaBlendTable::pxf_bfunc_argb_Inv_Dst_Color, PexaBlendTable::pxf_bfunc_argb_Inv_Src_Color,
    PexaBlendTable::pxf_bfunc_argb_Src_Alpha,     PexaBlendTable::pxf_bfunc_argb_Inv_Src_Alpha,
    PexaBlendTable::pxf_bfunc_argb_Dst_Alpha,     PexaBlendTable::pxf_bfunc_argb_Inv_Dst_Alpha,
    PexaBlendTable::pxf_bfunc_argb_Src_Alpha_Saturate,
};

// A factor outside the table is treated as One rather than read past its end.
int checked(pxt_BlendFunc f)
{
    // The lower bound catches negative values, so -1 also becomes One.
    return (f >= 0 && f < pxc_BlendFuncCount) ? static_cast<int>(f) : static_cast<int>(pxt_One);
}

} // namespace

pxt_BlendFuncProc PexaBlendTable::find_blend_func(pxt_BlendFunc f) { return native_table[checked(f)]; }
pxt_BlendFuncProc PexaBlendTable::find_blend_func_argb(pxt_BlendFunc f) { return argb_table[checked(f)]; }

// Defines the eleven members of one order; prefix is joined to each factor name and order names
// the Factors alias that does the work. A new factor needs a function in Factors, a line here, a
// declaration in the class and an entry in both tables.
#define PEXA_BLEND_FUNCTIONS(prefix, order)                                                                        \
    uint32_t PexaBlendTable::prefix##Zero(uint32_t p, uint32_t s, uint32_t d) { return order::zero(p, s, d); }     \
    uint32_t PexaBlendTable::prefix##One(uint32_t p, uint32_t s, uint32_t d) { return order::one(p, s, d); }       \
    uint32_t PexaBlendTable::prefix##Dst_Color(uint32_t p, uint32_t s, uint32_t d) { return order::dst_color(p, s, d); } \
    uint32_t PexaBlendTable::prefix##Src_Color(uint32_t p, uint32_t s, uint32_t d) { return order::src_color(p, s, d); } \
    uint32_t PexaBlendTable::prefix##Inv_Dst_Color(uint32_t p, uint32_t s, uint32_t d)                             \
    {                                                                                                              \
        return order::inv_dst_color(p, s, d);                                                                      \
    }                                                                                                              \
    uint32_t PexaBlendTable::prefix##Inv_Src_Color(uint32_t p, uint32_t s, uint32_t d)                             \
    {                                                                                                              \
        return order::inv_src_color(p, s, d);                                                                      \
    }                                                                                                              \
    uint32_t PexaBlendTable::prefix##Src_Alpha(uint32_t p, uint32_t s, uint32_t d) { return order::src_alpha(p, s, d); } \
    uint32_t PexaBlendTable::prefix##Inv_Src_Alpha(uint32_t p, uint32_t s, uint32_t d)                             \
    {                                                                                                              \
        return order::inv_src_alpha(p, s, d);                                                                      \
    }                                                                                                              \
    uint32_t PexaBlendTable::prefix##Dst_Alpha(uint32_t p, uint32_t s, uint32_t d) { return order::dst_alpha(p, s, d); } \
    uint32_t PexaBlendTable::prefix##Inv_Dst_Alpha(uint32_t p, uint32_t s, uint32_t d)                             \
    {                                                                                                              \
        return order::inv_dst_alpha(p, s, d);                                                                      \
    }                                                                                                              \
    uint32_t PexaBlendTable::prefix##Src_Alpha_Saturate(uint32_t p, uint32_t s, uint32_t d)                        \
    {                                                                                                              \
        return order::src_alpha_saturate(p, s, d);                                                                 \
    }

// The first set keeps alpha in bits 0 to 7, as the word 0xRRGGBBAA does, the second in bits 24 to
// 31.
PEXA_BLEND_FUNCTIONS(pxf_bfunc_, Native)
PEXA_BLEND_FUNCTIONS(pxf_bfunc_argb_, ARGB)
