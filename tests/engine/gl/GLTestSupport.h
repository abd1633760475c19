// Shared pieces of the OpenGL tests: a render target drawing into a headless
// context, and a fixture that opens a frame on its port with a pixel-exact
// projection (x, y in pixels from the bottom left, z passed through).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "GLPixelProjection.h"
#include "PexaCanvas.h"
#include "PexaGL.h"
#include "PexaGLCanvas.h"
#include "PexaGLContext.h"
#include "PexaGLRenderPort.h"
#include "PexaGLRenderTarget.h"
#include "VexaloHeadlessGLContext.h"

// The context as the targets of an output view enter it: made current on
// entry; counts how often it is entered and left.
class CountingGLContext : public PexaGLContext
{
public:
    explicit CountingGLContext(VexaloHeadlessGLContext* c) : context(c) {}
    void enter_context() override
    {
        ++entered;
        context->make_current();
    }
    void exit_context() override { ++exited; }

    VexaloHeadlessGLContext* context;
    int entered = 0;
    int exited = 0;
};

using Rgba = std::array<int, 4>;

// A white quad (x, y, w, h in pixels, counter-clockwise) whose texture
// coordinates run from 0 to u_max and v_max.
inline std::vector<PexaRenderVertex> textured_quad(float x, float y, float w, float h, float u_max, float v_max)
{
    std::vector<PexaRenderVertex> v(4);
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y, y, y + h, y + h};
    const float us[4] = {0, u_max, u_max, 0};
    const float vs[4] = {0, 0, v_max, v_max};
    for (int i = 0; i < 4; ++i)
    {
        v[i].point = Pexa3DPoint(xs[i], ys[i], 0);
        v[i].color = PexaFARGBColor{1, 1, 1, 1};
        v[i].u = us[i];
        v[i].v = vs[i];
    }
    return v;
}

inline PexaFARGBColor rgba(float r, float g, float b, float a = 1.0f)
{
    return PexaFARGBColor{r, g, b, a};
}

// One pixel word of 8-bit channels in ARGB or native order.
inline uint32_t pack_word(Rgba c, bool argb)
{
    return argb ? (uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]))
                : (uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | uint32_t(c[3]));
}

// A canvas filled with one colour given as 8-bit channels, in either pixel order.
inline void fill_canvas(PexaCanvas& canvas, long w, long h, Rgba c, bool argb, int frames = 1)
{
    canvas.set_flags(argb ? static_cast<unsigned long>(pxc_CanvasARGB) : 0ul);
    canvas.create(w, h, nullptr, frames);
    canvas.lock(2);
    const uint32_t word = pack_word(c, argb);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = word;
    canvas.unlock();
}

// Sets one pixel (x, y from the top left) of a canvas.
inline void put_pixel(PexaCanvas& canvas, long x, long y, Rgba c)
{
    canvas.lock(2);
    canvas.pixels[y * canvas.row_pixels + x] = pack_word(c, (canvas.flags & pxc_CanvasARGB) != 0);
    canvas.unlock();
}

class GLPortTest : public ::testing::Test
{
protected:
    static constexpr int W = 64;
    static constexpr int H = 64;

    void SetUp() override
    {
        context = std::make_unique<VexaloHeadlessGLContext>(W, H);
        ASSERT_TRUE(context->is_valid()) << context->error_text();
        gl = std::make_unique<CountingGLContext>(context.get());
        target = std::make_unique<PexaPureGLRenderTarget>(gl.get());
        target->prepare_first_render();
        PexaRect bounds{0, 0, W, H};
        port()->set_bounds(bounds);
        ASSERT_TRUE(port()->begin_render());
        use_pixel_projection();
    }

    void TearDown() override
    {
        if (target)
            port()->end_render();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        target.reset();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl.reset();
        context.reset();
    }

    PexaGLRenderPort* port() { return target->port; }

    void use_pixel_projection()
    {
        PexaMatrix_4x4 projection = pexa_pixel_projection(W, H);
        PexaMatrix_4x4 identity;
        port()->set_projection(projection);
        port()->set_model_view(identity);
    }

    // A filled rectangle through the renderer's vertex lists.
    void quad(float x, float y, float w, float h, float z, PexaFARGBColor color,
              pxt_RenderDrawMode mode = pxdraw_TriangleFan)
    {
        std::vector<PexaRenderVertex> v(4);
        const float xs[4] = {x, x + w, x + w, x};
        const float ys[4] = {y, y, y + h, y + h};
        const float us[4] = {0, 1, 1, 0};
        const float vs[4] = {1, 1, 0, 0};
        for (int i = 0; i < 4; ++i)
        {
            v[i].point = Pexa3DPoint(xs[i], ys[i], z);
            v[i].color = color;
            v[i].u = us[i];
            v[i].v = vs[i];
            v[i].normal_z = -1.0f;
        }
        port()->draw(v, mode);
    }

    // (x, y) from the bottom left.
    Rgba pixel(int x, int y)
    {
        uint8_t p[4];
        context->read_pixel(x, y, p);
        return {p[0], p[1], p[2], p[3]};
    }

    // Each outlives the ones after it.
    std::unique_ptr<VexaloHeadlessGLContext> context;
    std::unique_ptr<CountingGLContext> gl;
    std::unique_ptr<PexaPureGLRenderTarget> target;
};

// Channel-wise comparison with a tolerance for the 8-bit frame buffer.
inline ::testing::AssertionResult near_rgba(const Rgba& actual, const Rgba& expected, int tolerance = 2)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << ")";
    return ::testing::AssertionSuccess();
}
