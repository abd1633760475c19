// The render port's OpenGL calls, checked by reading pixels back.
#include "GLTestSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Rgba blue{0, 0, 255, 255};
const Rgba black{0, 0, 0, 255};
} // namespace

// ---------------------------------------------------------------- clears and clipping

TEST_F(GLPortTest, ClearAllBuffersFillsColourAndResetsDepth)
{
    port()->set_zbuffer_test(pxzt_On);
    port()->set_zbuffer_write(pxzw_On);
    port()->set_zbuffer_func(pxzf_Less);
    quad(0, 0, W, H, -0.5f, rgba(0, 0, 1));
    // Depth writes off must not keep the clear from resetting the depth buffer.
    port()->set_zbuffer_write(pxzw_Off);
    port()->clear_all_buffers(rgba(1, 0, 0));
    EXPECT_TRUE(near_rgba(pixel(10, 10), red));
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE) << "the depth write switch is restored";
    // A quad behind the old one passes: the depth buffer was cleared to the far plane.
    quad(0, 0, W, H, 0.5f, rgba(0, 1, 0));
    EXPECT_TRUE(near_rgba(pixel(10, 10), green));
}

TEST_F(GLPortTest, ClearsBeforeTheFirstDepthWriteSwitchLeaveDepthWritesOn)
{
    // Nothing has set the depth write switch yet: the context writes depths.
    port()->clear_all_buffers(rgba(0, 0, 0));
    port()->clear_zbuffer(nullptr);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    port()->set_zbuffer_test(pxzt_On);
    port()->set_zbuffer_func(pxzf_Less);
    quad(0, 0, W, H, -0.5f, rgba(0, 0, 1));
    quad(0, 0, W, H, 0.5f, rgba(0, 1, 0));
    EXPECT_TRUE(near_rgba(pixel(10, 10), Rgba{0, 0, 255, 255})) << "the nearer quad wrote its depth";
}

TEST_F(GLPortTest, ClearRectanglesAreRelativeToThePortAndClippedToIt)
{
    struct Case
    {
        PexaRect rect;
        int inside_x, inside_y;    // a pixel (from the bottom left) that must be cleared, or -1
        int outside_x, outside_y;  // a pixel that must keep the background
    };
    const Case cases[] = {
        {{8, 8, 24, 16}, 10, H - 10, 30, H - 10},     // wholly inside: rows 8..15 from the top
        {{-10, -10, 8, 8}, 2, H - 2, 12, H - 2},      // partly outside the top left
        {{56, 56, 200, 200}, 60, 3, 50, 3},           // partly outside the bottom right
        {{100, 100, 200, 200}, -1, -1, 32, 32},       // wholly outside: nothing
        {{20, 20, 20, 40}, -1, -1, 20, H - 25},       // empty
    };
    for (const Case& c : cases)
    {
        port()->clear_colorbuffer(rgba(0, 0, 0), nullptr);
        PexaRect r = c.rect;
        port()->clear_colorbuffer(rgba(0, 0, 1), &r);
        if (c.inside_x >= 0)
        {
            EXPECT_TRUE(near_rgba(pixel(c.inside_x, c.inside_y), blue)) << r.left << "," << r.top;
        }
        EXPECT_TRUE(near_rgba(pixel(c.outside_x, c.outside_y), black)) << r.left << "," << r.top;
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    }
}

TEST_F(GLPortTest, ClippingLimitsDrawingAndSurvivesARectangleClear)
{
    port()->clear_colorbuffer(rgba(0, 0, 0), nullptr);
    port()->set_clipping_rect(PexaRect{0, 0, 16, 16});  // taken as window coordinates
    port()->enable_clipping_rect(true);
    PexaRect r{40, 0, 48, 8};
    port()->clear_colorbuffer(rgba(0, 1, 0), &r);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}), (std::array<GLint, 4>{0, 0, 16, 16}));
    EXPECT_TRUE(near_rgba(pixel(44, H - 4), green));
    quad(0, 0, W, H, 0, rgba(1, 0, 0));
    EXPECT_TRUE(near_rgba(pixel(8, 8), red));
    EXPECT_TRUE(near_rgba(pixel(30, 30), black));
    // A clear without rectangle stays inside the clipping box.
    port()->clear_colorbuffer(rgba(0, 0, 1), nullptr);
    EXPECT_TRUE(near_rgba(pixel(8, 8), blue));
    EXPECT_TRUE(near_rgba(pixel(30, 30), black));
    port()->enable_clipping_rect(false);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(port()->clipping_on);
}

TEST_F(GLPortTest, OverrideViewportIsIntersectedWithThePort)
{
    port()->enable_override_viewport_bounds(PexaRect{-10, 8, 32, 1000});
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ((std::array<GLint, 4>{vp[0], vp[1], vp[2], vp[3]}), (std::array<GLint, 4>{0, 8, 32, H - 8}));
    // One wholly outside the port leaves the whole port.
    port()->enable_override_viewport_bounds(PexaRect{W, 0, W + 10, 10});
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ((std::array<GLint, 4>{vp[0], vp[1], vp[2], vp[3]}), (std::array<GLint, 4>{0, 0, W, H}));
    port()->disable_override_viewport_bounds();
    EXPECT_FALSE(port()->override_viewport_on);
}

// ---------------------------------------------------------------- depth buffer

TEST_F(GLPortTest, EveryDepthFunctionDecidesWhetherTheSecondQuadIsDrawn)
{
    // First quad at z 0; the second is drawn at z -0.5 (nearer), 0 (equal) or 0.5 (farther).
    struct Case
    {
        pxt_ZBufferFunc func;
        bool nearer, equal, farther;
    };
    const Case cases[] = {
        {pxzf_Never, false, false, false},       {pxzf_Always, true, true, true},
        {pxzf_Less, true, false, false},         {pxzf_LessEqual, true, true, false},
        {pxzf_Equal, false, true, false},        {pxzf_GreaterEqual, false, true, true},
        {pxzf_Greater, false, false, true},      {pxzf_NotEqual, true, false, true},
    };
    port()->set_zbuffer_test(pxzt_On);
    port()->set_zbuffer_write(pxzw_On);
    for (const Case& c : cases)
    {
        const float zs[3] = {-0.5f, 0.0f, 0.5f};
        const bool expect[3] = {c.nearer, c.equal, c.farther};
        for (int i = 0; i < 3; ++i)
        {
            port()->set_zbuffer_func(pxzf_Always);
            port()->clear_all_buffers(rgba(0, 0, 0));
            quad(0, 0, W, H, 0.0f, rgba(1, 0, 0));
            port()->set_zbuffer_func(c.func);
            quad(0, 0, W, H, zs[i], rgba(0, 1, 0));
            EXPECT_TRUE(near_rgba(pixel(20, 20), expect[i] ? green : red)) << "function " << c.func << " z " << zs[i];
        }
    }
}

TEST_F(GLPortTest, DepthSwitchesAreCachedAndBadFunctionsIgnored)
{
    port()->set_zbuffer_test(pxzt_On);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // Sent only on change: a second call does not reach OpenGL.
    glDisable(GL_DEPTH_TEST);
    port()->set_zbuffer_test(pxzt_On);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    port()->set_zbuffer_test(pxzt_Off);
    port()->set_zbuffer_test(static_cast<pxt_ZBufferTest>(7));  // any value but 1 is off
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // The first write switch reaches OpenGL even though the context starts with writes on.
    GLboolean mask = GL_TRUE;
    port()->set_zbuffer_write(pxzw_Off);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    port()->set_zbuffer_write(pxzw_On);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);

    port()->set_zbuffer_func(pxzf_Greater);
    for (int bad : {8, 100, -1})
        port()->set_zbuffer_func(static_cast<pxt_ZBufferFunc>(bad));
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_GREATER);
}

// ---------------------------------------------------------------- blending

namespace
{
float factor(int f, const float s[4], const float d[4], int channel)
{
    switch (f)
    {
    case 0: return 0.0f;
    case 1: return 1.0f;
    case 2: return d[channel];
    case 3: return s[channel];
    case 4: return 1.0f - d[channel];
    case 5: return 1.0f - s[channel];
    case 6: return s[3];
    case 7: return 1.0f - s[3];
    case 8: return d[3];
    case 9: return 1.0f - d[3];
    default: return channel == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
    }
}
} // namespace

TEST_F(GLPortTest, EveryPairOfBlendFactorsMatchesTheBlendFormula)
{
    const float s[4] = {204 / 255.0f, 102 / 255.0f, 51 / 255.0f, 153 / 255.0f};
    const float d[4] = {51 / 255.0f, 153 / 255.0f, 255 / 255.0f, 102 / 255.0f};
    port()->set_blend(pxblend_On);
    for (int sf = 0; sf <= 10; ++sf)
    {
        for (int df = 0; df <= 10; ++df)
        {
            port()->set_blend_func(pxt_One, pxt_Zero);
            quad(0, 0, 8, 8, 0, rgba(d[0], d[1], d[2], d[3]));
            port()->set_blend_func(static_cast<pxt_BlendFunc>(sf), static_cast<pxt_BlendFunc>(df));
            quad(0, 0, 8, 8, 0, rgba(s[0], s[1], s[2], s[3]));
            Rgba expected;
            for (int c = 0; c < 4; ++c)
                expected[c] = static_cast<int>(std::lround(
                    255.0f * std::clamp(s[c] * factor(sf, s, d, c) + d[c] * factor(df, s, d, c), 0.0f, 1.0f)));
            ASSERT_TRUE(near_rgba(pixel(4, 4), expected, 3)) << "factors " << sf << ", " << df;
        }
    }
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLPortTest, BlendEquationsAndSeparateFactors)
{
    const float s[4] = {0.8f, 0.2f, 0.6f, 1.0f};
    const float d[4] = {0.4f, 0.6f, 0.6f, 1.0f};
    struct Case
    {
        pxt_BlendEquation equation;
        float r, g, b;
    };
    const Case cases[] = {
        {pxbleq_Add, 1.0f, 0.8f, 1.0f},
        {pxbleq_Subtract, 0.4f, 0.0f, 0.0f},
        {pxbleq_ReverseSubtract, 0.0f, 0.4f, 0.0f},
        {pxbleq_Min, 0.4f, 0.2f, 0.6f},
        {pxbleq_Max, 0.8f, 0.6f, 0.6f},
    };
    ASSERT_TRUE(port()->imaging);
    port()->set_blend(pxblend_On);
    for (const Case& c : cases)
    {
        port()->set_blend_equation(pxbleq_Add);
        port()->set_blend_func(pxt_One, pxt_Zero);
        quad(0, 0, 8, 8, 0, rgba(d[0], d[1], d[2], d[3]));
        port()->set_blend_equation(c.equation);
        port()->set_blend_func(pxt_One, pxt_One);
        quad(0, 0, 8, 8, 0, rgba(s[0], s[1], s[2], s[3]));
        const Rgba expected{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)),
                            c.equation == pxbleq_Add || c.equation == pxbleq_Min || c.equation == pxbleq_Max ? 255 : 0};
        EXPECT_TRUE(near_rgba(pixel(4, 4), expected)) << "equation " << c.equation;
    }
    port()->set_blend_equation(pxbleq_Add);
    // Colour and alpha factors apart: colour is replaced, alpha kept from the destination.
    port()->set_blend_func(pxt_One, pxt_Zero);
    quad(0, 0, 8, 8, 0, rgba(0, 0, 1, 0.4f));
    port()->set_blend_func_separate(pxt_One, pxt_Zero, pxt_Zero, pxt_One);
    quad(0, 0, 8, 8, 0, rgba(1, 0, 0, 1));
    EXPECT_TRUE(near_rgba(pixel(4, 4), Rgba{255, 0, 0, 102}));
    // Out of range values are ignored: the pair stays as it was.
    port()->set_blend_func(pxt_One, pxt_One);
    port()->set_blend_func(static_cast<pxt_BlendFunc>(11), pxt_Zero);
    port()->set_blend_func_separate(pxt_One, pxt_Zero, static_cast<pxt_BlendFunc>(-1), pxt_Zero);
    port()->set_blend_equation(static_cast<pxt_BlendEquation>(5));
    GLint src = 0, dst = 0, eq = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);
    EXPECT_EQ(eq, GL_FUNC_ADD);
    // Blending is switched by set_blend alone.
    port()->set_blend(pxblend_Off);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    port()->set_blend(static_cast<pxt_Blend>(5));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

// ---------------------------------------------------------------- lights, materials and fog

namespace
{
// A white, fully diffuse material; lit quads then show the light's diffuse term.
void white_material(PexaGLRenderPort* p)
{
    p->set_material(rgba(0, 0, 0), rgba(1, 1, 1), rgba(0, 0, 0), rgba(0, 0, 0), 0.0f);
}
} // namespace

// Lighting is computed per vertex: the lit surfaces are grids of 4 x 4 pixel quads.
class GLLightTest : public GLPortTest
{
protected:
    void lit_plane()
    {
        for (int y = 0; y < H; y += 4)
            for (int x = 0; x < W; x += 4)
                quad(static_cast<float>(x), static_cast<float>(y), 4, 4, 0, rgba(1, 1, 1));
    }
};

TEST_F(GLLightTest, LightsOfEachTypeLightTheQuadsTheyReach)
{
    port()->set_light_global_ambient(rgba(0, 0, 0));
    port()->enable_lighting();
    white_material(port());
    port()->set_shade_mode(pxshade_Smooth);
    port()->start_light_edit();
    port()->enable_light(0);
    port()->set_light_diffuse(0, rgba(1, 0.5f, 0.25f));
    port()->set_light_ambient(0, rgba(0, 0, 0));
    port()->set_light_specular(0, rgba(0, 0, 0));
    // Quads face -z (their normal); a directional light given the direction
    // +z is placed at -z and lights them fully.
    Pexa3DVector along_z(0, 0, 1);
    port()->set_light_type(0, pxlight_Directional);
    port()->set_light_dir(0, along_z);
    port()->end_light_edit();
    quad(0, 0, 16, 16, 0, rgba(1, 1, 1));
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 128, 64, 255}));

    // A point light in front of one corner: brighter near it than far from it.
    port()->start_light_edit();
    port()->set_light_type(0, pxlight_Point);
    Pexa3DPoint near_corner(4, 4, -2);
    port()->set_light_pos(0, near_corner);
    port()->set_light_attenuation(0, 1.0f, 0.0f, 0.1f, 0.0f);
    port()->end_light_edit();
    lit_plane();
    EXPECT_GT(pixel(4, 4)[0], pixel(60, 60)[0] + 40);

    // A spot light with a narrow cone lights inside the cone only; its spot
    // direction is the negated direction given, so -z aims it at the plane.
    port()->start_light_edit();
    port()->set_light_attenuation(0, 1.0f, 1.0f, 0.0f, 0.0f);
    port()->set_light_spot_cutoff(0, 10.0f);
    port()->set_light_type(0, pxlight_Spot);
    Pexa3DPoint above(32, 32, -20);
    port()->set_light_pos(0, above);
    Pexa3DVector towards_plane(0, 0, -1);
    port()->set_light_dir(0, towards_plane);
    port()->end_light_edit();
    lit_plane();
    EXPECT_GT(pixel(32, 32)[0], 200);
    EXPECT_LT(pixel(2, 2)[0], 10);

    port()->disable_light(0);
    lit_plane();
    EXPECT_LT(pixel(32, 32)[0], 10);
    port()->disable_lighting();
    quad(0, 0, W, H, 0, rgba(0, 1, 0));
    EXPECT_TRUE(near_rgba(pixel(32, 32), green));
}

TEST_F(GLPortTest, LightTypeAndDirectionReachTheLightsParameters)
{
    GLfloat value[4];
    port()->set_light_spot_cutoff(1, 30.0f);
    port()->set_light_type(1, pxlight_Spot);
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, value);
    EXPECT_EQ(value[0], 30.0f);
    port()->set_light_type(1, pxlight_Point);
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, value);
    EXPECT_EQ(value[0], 180.0f);
    // Setting the same type again sends nothing.
    glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 45.0f);
    port()->set_light_type(1, pxlight_Point);
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, value);
    EXPECT_EQ(value[0], 45.0f);

    // A directional light's direction becomes its (negated) position with w 0.
    port()->start_light_edit();
    port()->set_light_type(2, pxlight_Point);
    port()->set_light_type(2, pxlight_Directional);
    Pexa3DVector dir(1, -2, 3);
    port()->set_light_dir(2, dir);
    glGetLightfv(GL_LIGHT2, GL_POSITION, value);
    EXPECT_EQ((std::array<float, 4>{value[0], value[1], value[2], value[3]}),
              (std::array<float, 4>{-1, 2, -3, 0}));
    // A spot light's direction is its spot direction.
    port()->set_light_type(2, pxlight_Spot);
    port()->set_light_dir(2, dir);
    glGetLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, value);
    EXPECT_EQ((std::array<float, 3>{value[0], value[1], value[2]}), (std::array<float, 3>{-1, 2, -3}));
    port()->end_light_edit();

    // Lights the context does not have, and values OpenGL refuses, are ignored.
    const long max = port()->get_max_lights();
    ASSERT_GE(max, 8);
    for (long bad : {-1L, max, max + 5})
    {
        port()->enable_light(bad);
        port()->set_light_type(bad, pxlight_Spot);
        port()->set_light_dir(bad, dir);
        port()->set_light_diffuse(bad, rgba(1, 1, 1));
    }
    port()->set_light_spot_cutoff(1, 120.0f);
    port()->set_light_spot_exponent(1, -3.0f);
    port()->set_light_attenuation(1, 0.0f, -1.0f, 0.0f, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLPortTest, MaterialColoursAreWhatALitQuadShows)
{
    port()->set_light_global_ambient(rgba(0, 0, 0));
    port()->enable_lighting();
    port()->start_light_edit();
    port()->enable_light(0);
    port()->set_light_diffuse(0, rgba(1, 1, 1));
    port()->set_light_ambient(0, rgba(1, 1, 1));
    Pexa3DVector along_z(0, 0, 1);
    port()->set_light_dir(0, along_z);
    port()->end_light_edit();
    // emission + ambient + diffuse
    port()->set_material(rgba(0.2f, 0, 0), rgba(0, 0.4f, 0), rgba(0, 0, 0), rgba(0, 0, 0.6f), 10.0f);
    quad(0, 0, 8, 8, 0, rgba(1, 1, 1));
    EXPECT_TRUE(near_rgba(pixel(4, 4), Rgba{51, 102, 153, 255}, 3));
}

TEST_F(GLPortTest, LinearFogTintsByDistance)
{
    port()->enable_fog(true);
    port()->set_fog_color(rgba(0, 0, 1));
    port()->set_fog_density(0.5f);
    port()->set_fog_range(0.0f, 1.0f);
    // Eye distance is -z here: 0.25 and 0.75 from the eye (z -0.25, -0.75 in eye space is farther along -z).
    quad(0, 0, 8, 8, -0.25f, rgba(1, 0, 0));
    quad(16, 0, 8, 8, -0.75f, rgba(1, 0, 0));
    EXPECT_TRUE(near_rgba(pixel(4, 4), Rgba{191, 0, 64, 255}, 3));
    EXPECT_TRUE(near_rgba(pixel(20, 4), Rgba{64, 0, 191, 255}, 3));
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_LINEAR);
    port()->enable_fog(false);
    quad(0, 0, 8, 8, -0.75f, rgba(1, 0, 0));
    EXPECT_TRUE(near_rgba(pixel(4, 4), red));
    port()->set_fog_density(-1.0f);  // refused by OpenGL: ignored
}

// ---------------------------------------------------------------- fill modes and draw modes

TEST_F(GLPortTest, FillModesTurnDrawModesIntoPointsAndOutlines)
{
    // Expected colour (1 green, 0 background, -1 either) inside the quad, on
    // its bottom edge and at its bottom left corner.
    struct Case
    {
        pxt_FillMode fill;
        pxt_RenderDrawMode mode;
        int inside, edge, corner;
    };
    const Case cases[] = {
        {pxt_FillSolid, pxdraw_TriangleFan, 1, -1, -1},
        {pxt_FillSolid, pxdraw_Polygon, 1, -1, -1},
        {pxt_FillOutlines, pxdraw_TriangleFan, 0, 1, 1},  // a fan becomes a line loop
        {pxt_FillOutlines, pxdraw_Polygon, 0, 1, 1},
        {pxt_FillSolid, pxdraw_LineLoop, 0, 1, 1},
        {pxt_FillPoints, pxdraw_TriangleFan, 0, 0, 1},    // only the four corners
        {pxt_FillSolid, static_cast<pxt_RenderDrawMode>(9), 0, 0, 0},  // unknown mode: nothing
    };
    for (const Case& c : cases)
    {
        port()->clear_colorbuffer(rgba(0, 0, 0), nullptr);
        port()->set_fill_mode(c.fill);
        // Edges through pixel centres, so lines and points land on whole pixels.
        quad(10.5f, 10.5f, 20, 20, 0, rgba(0, 1, 0), c.mode);
        const Rgba at[3] = {pixel(20, 20), pixel(20, 10), pixel(10, 10)};
        const int want[3] = {c.inside, c.edge, c.corner};
        for (int i = 0; i < 3; ++i)
        {
            if (want[i] >= 0)
            {
                EXPECT_TRUE(near_rgba(at[i], want[i] ? green : black)) << c.fill << "/" << c.mode << " check " << i;
            }
        }
    }
    // Fill modes out of range are ignored.
    port()->set_fill_mode(pxt_FillOutlines);
    port()->set_fill_mode(static_cast<pxt_FillMode>(3));
    port()->set_fill_mode(static_cast<pxt_FillMode>(-1));
    EXPECT_EQ(port()->fill_mode, pxt_FillOutlines);
}

TEST_F(GLPortTest, VertexColoursAddTheAdditiveColourCappedAtOne)
{
    std::vector<PexaRenderVertex> v(3);
    const float xs[3] = {0, 16, 0};
    const float ys[3] = {0, 0, 16};
    for (int i = 0; i < 3; ++i)
    {
        v[i].point = Pexa3DPoint(xs[i], ys[i], 0);
        v[i].color = rgba(0.2f, 0.9f, 0.0f, 1.0f);
        v[i].additive_red = 0.4f;
        v[i].additive_green = 0.4f;
        v[i].additive_blue = 0.0f;
    }
    port()->draw(v, pxdraw_Triangles);
    EXPECT_TRUE(near_rgba(pixel(3, 3), Rgba{153, 255, 0, 255}));
}

TEST_F(GLPortTest, FaceCullingAndShadeModeAreSwitchedOnChange)
{
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "each frame starts with culling on";
    port()->clear_colorbuffer(rgba(0, 0, 0, 0), nullptr);
    // Clockwise quad: culled.
    std::vector<PexaRenderVertex> v(4);
    const float xs[4] = {0, 0, 16, 16};
    const float ys[4] = {0, 16, 16, 0};
    for (int i = 0; i < 4; ++i)
    {
        v[i].point = Pexa3DPoint(xs[i], ys[i], 0);
        v[i].color = rgba(1, 0, 0);
    }
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{0, 0, 0, 0}));
    port()->disable_faceculling();
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(8, 8), red));
    port()->set_shade_mode(pxshade_Flat);
    GLint model = 0;
    glGetIntegerv(GL_SHADE_MODEL, &model);
    EXPECT_EQ(model, GL_FLAT);
}

// ---------------------------------------------------------------- picking

TEST_F(GLPortTest, PickingReportsEachIdDrawnWithItsDepthRange)
{
    port()->start_picking(4);
    EXPECT_TRUE(port()->picking_on);
    port()->set_picking_id(7);
    quad(0, 0, 8, 8, -1.0f, rgba(1, 0, 0));  // the near plane: depth 0
    port()->set_picking_id(9);
    quad(0, 0, 8, 8, 0.0f, rgba(1, 0, 0));
    port()->set_picking_id(11);
    quad(100, 100, 8, 8, 0.0f, rgba(1, 0, 0));  // outside the view: no hit
    std::vector<PexaPickHit>* hits = port()->end_picking();
    EXPECT_FALSE(port()->picking_on);
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].id, 7u);
    EXPECT_EQ((*hits)[0].z_min, -1.0f);
    EXPECT_EQ((*hits)[0].z_max, -1.0f);
    EXPECT_EQ((*hits)[1].id, 9u);
    EXPECT_NEAR((*hits)[1].z_min, 0.0f, 1e-5);
    // Nothing was drawn into the frame buffer while picking.
    EXPECT_TRUE(near_rgba(pixel(4, 4), Rgba{0, 0, 0, 0}));
}

TEST_F(GLPortTest, PickDepthsSpanMinusOneToExactlyOne)
{
    EXPECT_EQ(PexaGLRenderPort::map_pick_depth(0), -1.0f);
    EXPECT_EQ(PexaGLRenderPort::map_pick_depth(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(PexaGLRenderPort::map_pick_depth(0x80000000u), 0.0f);
    // A triangle from the near plane to almost the far plane.
    port()->start_picking(1);
    port()->set_picking_id(1);
    std::vector<PexaRenderVertex> v(3);
    const float xs[3] = {0, 64, 0};
    const float ys[3] = {0, 0, 64};
    const float zs[3] = {-1.0f, 0.999f, 0.999f};
    for (int i = 0; i < 3; ++i)
        v[i].point = Pexa3DPoint(xs[i], ys[i], zs[i]);
    port()->draw(v, pxdraw_Triangles);
    std::vector<PexaPickHit>* hits = port()->end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].z_min, -1.0f);
    EXPECT_NEAR((*hits)[0].z_max, 0.999f, 1e-3);
}

TEST_F(GLPortTest, OverflowingTheSelectionBufferGivesNoHits)
{
    // One expected id leaves room for four records; eight ids overflow it.
    port()->start_picking(1);
    for (unsigned long id = 0; id < 8; ++id)
    {
        port()->set_picking_id(id);
        quad(0, 0, 8, 8, 0, rgba(1, 1, 1));
    }
    EXPECT_TRUE(port()->end_picking()->empty());
    // The next pick works again.
    port()->start_picking(8);
    port()->set_picking_id(3);
    quad(0, 0, 8, 8, 0, rgba(1, 1, 1));
    ASSERT_EQ(port()->end_picking()->size(), 1u);
}

TEST_F(GLPortTest, PickModeComesFromTheTarget)
{
    EXPECT_EQ(port()->get_pick_mode(), nullptr);
    auto* request = reinterpret_cast<PexaPickRequest*>(this);
    target->set_pick_mode(request);
    EXPECT_EQ(port()->get_pick_mode(), request);
    target->set_pick_mode(nullptr);
}

// ---------------------------------------------------------------- frame set-up

TEST_F(GLPortTest, BeginRenderRestoresTheFrameState)
{
    port()->set_texture_address_mode(0);
    port()->set_texture_color_operation(0);
    port()->disable_faceculling();
    port()->enable_fog(true);
    port()->enable_texture_persp(false);
    port()->end_render();
    ASSERT_TRUE(port()->begin_render());
    EXPECT_EQ(port()->texture_address_mode, 1);
    EXPECT_EQ(port()->texture_color_operation, 1);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLint hint = 0, env = 0;
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &hint);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(hint, GL_NICEST);
    EXPECT_EQ(env, GL_MODULATE);
    EXPECT_EQ(port()->get_requirement_flags(), 0ul);
    PexaRect b{};
    port()->get_view_bounds(b);
    EXPECT_EQ(b.right, W);
    EXPECT_EQ(b.bottom, H);
}
