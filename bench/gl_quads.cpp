// Compositing cost of the render port: N full-frame, textured, alpha-blended
// quads into a 1920 x 1080 frame buffer per frame, through the port's
// draw_surface, beside a hand-written OpenGL loop drawing the same quads (the
// floor). Both wait for the frame with glFinish; the counter is frames per second.
// Without an OpenGL context the program measures nothing and fails.
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "VexaloMemorySettings.h"

#include <cstdio>
#include <memory>

#include "PexaCanvas.h"
#include "PexaGL.h"
#include "PexaGLRenderPort.h"
#include "HeadlessGLScene.h"

namespace
{
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int texture_size = 256;

// One context, target and canvas for every run; the context stays current.
struct Scene : HeadlessGLScene
{
    Scene() : HeadlessGLScene(frame_width, frame_height)
    {
        if (!context.is_valid())
            return;
        canvas.set_flags(pxc_CanvasARGB);
        canvas.create(texture_size, texture_size, nullptr, 1);
        canvas.filtering_min = pxt_Filter_Linear;
        canvas.filtering_mag = pxt_Filter_Linear;
        canvas.lock(2);
        for (int y = 0; y < texture_size; ++y)
            for (int x = 0; x < texture_size; ++x)
                canvas.pixels[y * canvas.row_pixels + x] =
                    0x80000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x + y) & 255);
        canvas.unlock();
    }
    ~Scene()
    {
        // The canvas's textures go before the target's context.
        if (target)
            target->delete_all_implementations();
    }

    PexaCanvas canvas;
    PexaMatrix_4x4 identity;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_PortQuads(benchmark::State& state)
{
    Scene& s = scene();
    const int quads = static_cast<int>(state.range(0));
    PexaGLRenderPort* port = s.target->port;
    const PexaFARGBColor white{1, 1, 1, 1};
    const PexaFARGBColor no_additive{-1, -1, -1, 0};
    const PexaFARGBColor black{0, 0, 0, 1};
    for (auto _ : state)
    {
        port->begin_render();
        port->clear_all_buffers(black);
        port->set_projection(s.projection);
        port->set_model_view(s.identity);
        port->disable_lighting();
        port->set_zbuffer_test(pxzt_Off);
        port->set_blend(pxblend_On);
        port->set_blend_func(pxt_Src_Alpha, pxt_Inv_Src_Alpha);
        for (int i = 0; i < quads; ++i)
            port->draw_surface(&s.canvas, 0, 0, 0, frame_width, frame_height, white, no_additive);
        port->end_render();
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareGLQuads(benchmark::State& state)
{
    Scene& s = scene();
    const int quads = static_cast<int>(state.range(0));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, s.canvas.row_pixels);
    s.canvas.lock(1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture_size, texture_size, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 s.canvas.pixels);
    s.canvas.unlock();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    s.enterBareState(frame_width, frame_height);
    for (auto _ : state)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        for (int i = 0; i < quads; ++i)
            frameQuadVertices(frame_width, frame_height);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glFinish();
    }
    glDeleteTextures(1, &texture);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_PortQuads)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGLQuads)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // As the program does: freed frame memory stays with the process.
    VexaloMemorySettings::apply();
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    if (!scene().context.is_valid())
    {
        std::fprintf(stderr, "bench_gl_quads: no OpenGL context: %s\n", scene().context.error_text().c_str());
        return 1;
    }
    return benchmain::runSpecified("bench_gl_quads", format.c_str());
}
