/*
 * Checks the rasterizer's blend factor functions, which work on arrays of four bytes, in two ways.
 * The first test feeds the same three colours to the alpha-first function, the red-first function
 * and the canvas function on packed words, and requires equal channels from them. The second holds
 * fixed results, so an error shared by the three would still show, and checks that factors outside
 * the table yield null.
 */
#include <gtest/gtest.h>

#include <random>

#include "PexaBlendTable.h"
#include "PexaRasterBlendTable.h"

namespace {

// The canvas blitters' word-based factor functions compute the same single-precision arithmetic:
// every raster factor function must agree with its ARGB-word twin, term for term.
TEST(RasterBlendTable, AgreesWithTheCanvasFactorFunctions)
{
    std::mt19937 rng(5);
    for (int f = 0; f <= 10; ++f) {
        const auto raster = PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(f));
        const auto native = PexaRasterBlendTable::find_blend_func(static_cast<pxt_BlendFunc>(f));
        const auto canvas = PexaBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(f));
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(native, nullptr);
        for (int i = 0; i < 3000; ++i) {
            uint32_t w[3];
            for (auto& v : w) {
                v = rng();
                // Bit 0 of i switches alpha, bit 1 red, and bit 2 green and blue together, so i =
                // 5 gives 0xFF00FFFF for all three words.
                if (i < 64) // corners: every channel 0 or 255
                    v = ((i >> 0) & 1 ? 0xFF000000u : 0) | ((i >> 1) & 1 ? 0x00FF0000u : 0) |
                        ((i >> 2) & 1 ? 0xFFFFu : 0);
            }
            uint8_t e[3][4], n[3][4];
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 4; ++j) {
                    e[k][j] = static_cast<uint8_t>(w[k] >> (24 - 8 * j)); // alpha, red, green, blue
                    n[k][(j + 3) % 4] = e[k][j];                          // red, green, blue, alpha
                }
            int16_t out[4], nout[4];
            raster(e[0], e[1], e[2], out);
            native(n[0], n[1], n[2], nout);
            const uint32_t expected = canvas(w[0], w[1], w[2]);
            for (int j = 0; j < 4; ++j) {
                ASSERT_EQ(out[j], static_cast<int16_t>((expected >> (24 - 8 * j)) & 0xFF))
                    << "factor " << f << " element " << j << std::hex << " words " << w[0] << " " << w[1] << " "
                    << w[2];
                ASSERT_EQ(nout[(j + 3) % 4], out[j]) << "factor " << f;
            }
        }
    }
}

TEST(RasterBlendTable, ValuesOfTheFactorsAndTheirRange)
{
    struct Case
    {
        int factor;
        uint8_t p[4], s[4], d[4]; // alpha-first
        int16_t out[4];
    };
    // Factor 10 scales colour by the smaller of source alpha and 255 less target alpha: min(128,
    // 255 - 200) = 55, and 200 x 55 / 255 truncates to 43. Its alpha result is 255 whatever p
    // holds. Factor 2 multiplies channel by channel with the target, as in 255 x 128 / 255 = 128.
    const Case cases[] = {
        {6, {255, 255, 0, 0}, {85, 0, 0, 0}, {0, 3, 0, 0}, {85, 85, 0, 0}},
        {7, {0, 3, 0, 0}, {85, 0, 0, 0}, {0, 3, 0, 0}, {0, 1, 0, 0}}, // the Inv_ form one lower
        {10, {9, 200, 100, 50}, {128, 0, 0, 0}, {200, 0, 0, 0}, {255, 43, 21, 10}},
        {10, {9, 200, 100, 50}, {255, 0, 0, 0}, {0, 0, 0, 0}, {255, 200, 100, 50}},
        {2, {128, 255, 255, 1}, {0, 0, 0, 0}, {255, 128, 0, 255}, {128, 128, 0, 1}},
    };
    for (const Case& c : cases) {
        int16_t out[4];
        PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(c.factor))(c.p, c.s, c.d, out);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(out[j], c.out[j]) << "factor " << c.factor << " element " << j;
    }
    // -1 and 11 are the direct neighbours of the valid range 0 to 10. The null result is what a
    // caller has to test before calling through the pointer.
    for (int bad : {-1, 11, 0x7FFFFFFF}) {
        EXPECT_EQ(PexaRasterBlendTable::find_blend_func(static_cast<pxt_BlendFunc>(bad)), nullptr);
        EXPECT_EQ(PexaRasterBlendTable::find_blend_func_argb(static_cast<pxt_BlendFunc>(bad)), nullptr);
    }
}

} // namespace
