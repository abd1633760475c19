/*
 * Pins the colour classes to exact channel values, so a change in rounding, channel order or
 * clamping shows up as a wrong number. Channels are 16 bits wide; packing truncates them, and
 * unpacking stretches the result so that full scale stays full scale. The blending tests contrast
 * exact division by 65535 with the quicker shift by 16, selected by the last argument.
 */
#include "PexaARGBColor.h"

#include <gtest/gtest.h>

TEST(Color, ThirtyTwoBitPackers)
{
    PexaRGBColor c(65535, 32768, 0);
    uint32_t const packed = c.getrgb32bits();
    // Green is 32768 / 257 = 127.5, truncated to 0x7F; a plain shift by 8 would give 0x80.
    EXPECT_EQ(0xFF7F00u, packed);
    PexaRGBColor back;
    back.setrgb32bits(packed);
    EXPECT_EQ(65535, back.red);
    // Widening multiplies by 257, so 127 returns as 32639 and not as the original 32768.
    EXPECT_EQ(32639, back.green);
    EXPECT_EQ(0, back.blue);
    EXPECT_EQ(0x007FFFu, c.getbgr32bits());
    back.setbgr32bits(0x0000FF);
    EXPECT_EQ(65535, back.red);
    EXPECT_EQ(0, back.blue);
    EXPECT_EQ(255, c.getred8bits());
    EXPECT_EQ(127, c.getgreen8bits());
    back.setblue8bits(1);
    EXPECT_EQ(257, back.blue);
}

TEST(Color, SixteenBitPackers)
{
    PexaRGBColor white(65535, 65535, 65535);
    EXPECT_EQ(0x7FFF, white.getrgb16bits());
    PexaRGBColor back;
    back.setrgb16bits(0x7FFF);
    EXPECT_EQ(65535, back.red);
    EXPECT_EQ(65535, back.green);
    EXPECT_EQ(65535, back.blue);
    PexaRGBColor red(65535, 0, 0);
    EXPECT_EQ(31 << 10, red.getrgb16bits());
    EXPECT_EQ(31, red.getbgr16bits());
    back.setbgr16bits(31 << 10);
    EXPECT_EQ(0, back.red);
    EXPECT_EQ(65535, back.blue);
}

TEST(Color, ApplyAndScaledAdd)
{
    PexaARGBColor base(1000, 2000, 0, 100);
    PexaARGBColor const opaque(40000, 0, 65535, 65535);
    PexaARGBColor precise = base;
    precise.apply(opaque, true);
    EXPECT_EQ(40000, precise.red);
    EXPECT_EQ(0, precise.green);
    EXPECT_EQ(65535, precise.blue);
    EXPECT_EQ(65535, precise.alpha);
    PexaARGBColor quick = base;
    quick.apply(opaque, false);
    // 40000 * 65535 >> 16 is 39999: the quick path loses one step even at full alpha.
    EXPECT_EQ(39999, quick.red);
    EXPECT_EQ(0, quick.green);
    EXPECT_EQ(65534, quick.blue);

    // A transparent colour changes nothing, whichever division is chosen.
    for (bool exact : {true, false}) {
        PexaRGBColor rgb(500, 500, 500);
        rgb.apply(PexaARGBColor(9, 9, 9, 0), exact);
        EXPECT_EQ(500, rgb.red);
        PexaARGBColor argb(1000, 2000, 3000, 500);
        argb.apply(PexaARGBColor(60000, 60000, 60000, 0), exact);
        EXPECT_EQ(1000, argb.red);
        EXPECT_EQ(2000, argb.green);
        EXPECT_EQ(3000, argb.blue);
        EXPECT_EQ(500, argb.alpha);
    }

    // Equal alphas: the argument is scaled and added to this colour.
    PexaARGBColor top(100, 60000, 0, 32768);
    top.scaled_add(PexaARGBColor(65535, 65535, 200, 32768), true);
    EXPECT_EQ(100 + 32768, top.red);
    // 60000 + 32768 does not fit in 16 bits, so the sum has to saturate; wrapping would leave
    // 27232.
    EXPECT_EQ(65535, top.green);
    EXPECT_EQ(32768 * 200 / 65535, top.blue);
    EXPECT_EQ(32768, top.alpha);
    // The colour with the larger alpha stays on top.
    PexaARGBColor low(65535, 0, 0, 100);
    low.scaled_add(PexaARGBColor(0, 1000, 0, 65535), false);
    // The colour with the smaller alpha is scaled by its own alpha, here to 99, and the argument's
    // green is added unscaled.
    EXPECT_EQ((65535u * 100u) >> 16, low.red);
    EXPECT_EQ(1000, low.green);
    EXPECT_EQ(65535, low.alpha);
}

TEST(Color, PackedAndFloatConversions)
{
    PexaPackedRGBAColor const packed(0xFF008001u);
    uint16_t a, r, g, b;
    packed.get(a, r, g, b);
    // The word holds red, green, blue and alpha from the top byte down, although get hands out
    // alpha first.
    EXPECT_EQ(257, a);
    EXPECT_EQ(65535, r);
    EXPECT_EQ(0, g);
    EXPECT_EQ(128 * 257, b);
    PexaFARGBColor const f{0.5f, 1.0f, 0.0f, 2.0f};
    PexaARGBColor const c(f);
    EXPECT_EQ(32767, c.red);
    EXPECT_EQ(65535, c.green);
    EXPECT_EQ(0, c.blue);
    EXPECT_EQ(65535, c.alpha); // out-of-range floats are held to the channel's range
}
