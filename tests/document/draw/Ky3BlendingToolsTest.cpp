// Edge-blend masks: the ramp values, the four sides, and the arguments that
// draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Ky3BlendingTools.h"
#include "PexaARGBColor.h"
#include "PexaCanvas.h"

namespace {

// The defaulted comparison lets a test check all four channels in one expectation.
struct Pixel {
    int red, green, blue, alpha;
    bool operator==(const Pixel&) const = default;
};

// Reads one pixel under its own lock. Each channel is shifted down by 8 bits, so the expected
// values in the tests are on a 0 to 255 scale.
Pixel at(PexaCanvas& canvas, long x, long y)
{
    canvas.lock(1);
    PexaARGBColor color;
    canvas.read_pixel(color, x, y);
    canvas.unlock();
    return {color.red >> 8, color.green >> 8, color.blue >> 8, color.alpha >> 8};
}

// Walks the first row when alongRows is set and the first column otherwise, which is enough for
// ramps that change along one axis.
std::vector<int> reds(PexaCanvas& canvas, bool alongRows)
{
    std::vector<int> values;
    const int n = alongRows ? canvas.width : canvas.height;
    for (int i = 0; i < n; ++i)
        values.push_back(at(canvas, alongRows ? i : 0, alongRows ? 0 : i).red);
    return values;
}

TEST(Ky3BlendingToolsTest, RampValues)
{
    struct Case {
        double x, p, gamma, level;
        int value;
    };
    // With p 1, gamma 1 and level 0.5 the value is x times 255, truncated: 0.125 gives 31.875, so
    // 31. Positions outside 0 to 1 are held at the ends. Gamma acts as the exponent 1 / gamma, so
    // gamma 2 turns 0.25 into 0.5, which is 127.
    const Case cases[] = {
        {0.125, 1, 1, 0.5, 31},  {0.375, 1, 1, 0.5, 95}, {0.625, 1, 1, 0.5, 159}, {0.875, 1, 1, 0.5, 223},
        {-0.01, 1, 1, 0.5, 0},   {1.01, 1, 1, 0.5, 255}, {0.0, 1, 1, 0.5, 0},     {1.0, 1, 1, 0.5, 255},
        // Gamma 2 raises mid values: b = 0.25 gives 127.
        {0.25, 1, 2, 0.5, 127},
        {0.25, 2, 1, 0.5, 31},  // p 2: b = 0.5 x 0.25
        {0.25, 1, 0.0, 0.5, 0}, // gamma 0: b^inf is 0 for b below 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ky3BlendingTools::blend_alpha_gamma(c.x, c.p, c.gamma, c.level), c.value)
            << "x " << c.x << " p " << c.p << " gamma " << c.gamma << " level " << c.level;
}

TEST(Ky3BlendingToolsTest, TheFourSidesAndThePerChannelLevels)
{
    PexaCanvas canvas;
    // Columns are sampled at their centres: 0.125, 0.375, 0.625 and 0.875 for a width of 4. The
    // last three arguments are the red, green and blue levels at the middle of the ramp. With
    // level 0 green stays 0 up to the middle and then climbs to 63 and 191, while blue with level
    // 1 has reached 255 by the third column.
    Ky3BlendingTools::createBlendingCanvas(&canvas, Ky3BlendingTools::left, 4, 3, 1, 1, 1, 1, 0.5, 0.0, 1.0);
    ASSERT_EQ(canvas.width, 4);
    ASSERT_EQ(canvas.height, 3);
    for (int row = 0; row < 3; ++row) {
        const std::vector<Pixel> expected = {{31, 0, 63, 255}, {95, 0, 191, 255}, {159, 63, 255, 255},
                                             {223, 191, 255, 255}};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(canvas, x, row), expected[static_cast<size_t>(x)]) << x << "," << row;
    }

    // The same canvas is drawn again at another size, so each call has to replace the size and
    // content of the previous one.
    Ky3BlendingTools::createBlendingCanvas(&canvas, Ky3BlendingTools::right, 4, 2, 1, 1, 1, 1, 0.5, 0.5, 0.5);
    EXPECT_EQ(reds(canvas, true), (std::vector<int>{223, 159, 95, 31})) << "the first column is the brightest";

    Ky3BlendingTools::createBlendingCanvas(&canvas, Ky3BlendingTools::top, 3, 4, 1, 1, 1, 1, 0.5, 0.5, 0.5);
    EXPECT_EQ(reds(canvas, false), (std::vector<int>{31, 95, 159, 223}));
    EXPECT_EQ(at(canvas, 2, 1), at(canvas, 0, 1)) << "a row has one value";

    Ky3BlendingTools::createBlendingCanvas(&canvas, Ky3BlendingTools::bottom, 3, 4, 1, 1, 1, 1, 0.5, 0.5, 0.5);
    EXPECT_EQ(reds(canvas, false), (std::vector<int>{223, 159, 95, 31}));

    // An unknown side is the left one; levels beyond 0..1 are clamped.
    Ky3BlendingTools::createBlendingCanvas(&canvas, 9, 4, 1, 1, 1, 1, 1, -3.0, 0.5, 7.0);
    // Level -3 acts as 0, which gives the same ramp as green in the first case; level 7 acts as 1,
    // so blue starts at 63.
    EXPECT_EQ(reds(canvas, true), (std::vector<int>{0, 0, 63, 191}));
    EXPECT_EQ(at(canvas, 0, 0).blue, 63);

    // Wider than the padded row: every row starts at its own padded offset.
    Ky3BlendingTools::createBlendingCanvas(&canvas, Ky3BlendingTools::left, 13, 2, 1, 1, 1, 1, 0.5, 0.5, 0.5);
    EXPECT_EQ(at(canvas, 12, 1), at(canvas, 12, 0));
    // The first of 13 columns has its centre at 0.5 / 13, about 0.038, which gives 9.
    EXPECT_EQ(at(canvas, 0, 1).red, Ky3BlendingTools::blend_alpha_gamma(0.5 / 13, 1, 1, 0.5));
}

TEST(Ky3BlendingToolsTest, ArgumentsThatDrawNothingLeaveTheCanvasAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int width, height;
        double p, gamma, level;
    };
    // Each case spoils one argument: a size of zero or below, a NaN exponent, an infinite gamma or
    // a NaN level.
    const Case cases[] = {{0, 5, 1, 1, 0.5}, {5, 0, 1, 1, 0.5}, {-4, 5, 1, 1, 0.5}, {5, -1, 1, 1, 0.5},
                          {4, 4, nan, 1, 0.5}, {4, 4, 1, inf, 0.5}, {4, 4, 1, 1, nan}};
    for (const Case& c : cases) {
        PexaCanvas canvas;
        canvas.create(2, 2);
        Ky3BlendingTools::createBlendingCanvas(&canvas, Ky3BlendingTools::left, c.width, c.height, c.p, c.gamma,
                                               1, 1, c.level, 0.5, 0.5);
        // Still 2 x 2 means that the call returned before it resized the canvas to the requested
        // size.
        EXPECT_EQ(canvas.width, 2) << c.width << "x" << c.height << " p " << c.p;
        EXPECT_EQ(canvas.height, 2);
    }
    // A null canvas has no result to compare; the call just has to return.
    Ky3BlendingTools::createBlendingCanvas(nullptr, 0, 4, 4, 1, 1, 1, 1, 0.5, 0.5, 0.5);
}

}  // namespace
