// Blend factors of the software drawing routines and their per-pixel factor functions.
#pragma once

#include <cstdint>

// The OpenGL blend factor of the same name; the first factor of a pair weights the source,
// the second the destination.
enum pxt_BlendFunc : int32_t
{
    pxt_Zero = 0,
    pxt_One = 1,
    pxt_Dst_Color = 2,
    pxt_Src_Color = 3,
    pxt_Inv_Dst_Color = 4,
    pxt_Inv_Src_Color = 5,
    pxt_Src_Alpha = 6,
    pxt_Inv_Src_Alpha = 7,
    pxt_Dst_Alpha = 8,
    pxt_Inv_Dst_Alpha = 9,
    pxt_Src_Alpha_Saturate = 10,
};

constexpr int pxc_BlendFuncCount = 11;

// A factor function weights one pixel word by its factor, given the source and destination words,
// and returns four results 0-255 packed in the byte positions of the channels they belong to.
using pxt_BlendFuncProc = uint32_t (*)(uint32_t pixel, uint32_t src, uint32_t dst);

class PexaBlendTable
{
public:
    // The function of a factor for native-order words (alpha in bits 0-7) and for ARGB-order words
    // (alpha in bits 24-31). The factor must be 0 to 10.
    static pxt_BlendFuncProc find_blend_func(pxt_BlendFunc f);
    static pxt_BlendFuncProc find_blend_func_argb(pxt_BlendFunc f);

    static uint32_t pxf_bfunc_Zero(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_One(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Dst_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Src_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Inv_Dst_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Inv_Src_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Src_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Inv_Src_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Dst_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Inv_Dst_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_Src_Alpha_Saturate(uint32_t pixel, uint32_t src, uint32_t dst);

    static uint32_t pxf_bfunc_argb_Zero(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_One(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Dst_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Src_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Inv_Dst_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Inv_Src_Color(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Src_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Inv_Src_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Dst_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Inv_Dst_Alpha(uint32_t pixel, uint32_t src, uint32_t dst);
    static uint32_t pxf_bfunc_argb_Src_Alpha_Saturate(uint32_t pixel, uint32_t src, uint32_t dst);
};
