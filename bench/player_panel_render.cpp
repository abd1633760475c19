// Cost of the panel render: a 1280 x 720 output panel showing 1, 4 and 16
// layers, each a full-window textured quad blended over the ones below,
// drawn through the panel's render and flip (the view's render, the
// viewport, the layers and the engine's OpenGL port), in frames per second.
// Beside it, the floor: a bare OpenGL loop drawing the same quads with the
// same texture into the same window's context, and swapping; it gives the
// context's state back afterwards, so that the runs may come in any order.
//
// The window stands on an X server of the benchmark's own (GLX on Mesa's
// software renderer), where a swap copies the frame into the server and
// never waits for a refresh. Without a window to draw into the program
// measures nothing and fails.
//
// Beside the real time, the CPU time is the whole process's: the software
// renderer rasterises on threads of its own, and their work is part of the
// frame. On a shared machine it is the steadier figure of the two (run with
// --benchmark_enable_random_interleaving=true to spread a changing load over
// both runs alike).
//
// The C allocator keeps what a frame frees, as in the program
// (VexaloMemorySettings::apply): otherwise where the heap's top happens
// to lie decides whether every frame faults its memory in again, the panel's
// frames and the bare loop's alike.
#include <benchmark/benchmark.h>

#include "PexaGL.h"
#include "VexaloMemorySettings.h"
#include "VexaloQtGLContext.h"
#include "WindowBenchSupport.h"

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
constexpr int textureSize = 256;

// The output window and the canvas for every run.
struct Scene : windowbench::OutputWindow {
    Scene() : OutputWindow(frameWidth, frameHeight)
    {
        canvas.set_flags(pxc_CanvasARGB);
        canvas.create(textureSize, textureSize, nullptr, 1);
        canvas.filtering_min = pxt_Filter_Linear;
        canvas.filtering_mag = pxt_Filter_Linear;
        canvas.lock(2);
        for (int y = 0; y < textureSize; ++y)
            for (int x = 0; x < textureSize; ++x)
                canvas.pixels[y * canvas.row_pixels + x] =
                    0x80000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x + y) & 255);
        canvas.unlock();
    }

    // The panel's world shows the canvas: the panel goes first.
    ~Scene() { closePanel(); }

    // Replaces the panel's layers by count layers of one blended quad each.
    void showLayers(int count)
    {
        while (!panel->layers.empty())
            panel->releaseLayer(panel->layers.back());
        for (int i = 0; i < count; ++i) {
            PexaCanvasElement* quad = windowbench::addFullWindowQuad(panel, &canvas, frameWidth, frameHeight);
            quad->blend_src = pxt_Src_Alpha;
            quad->blend_dst = pxt_Inv_Src_Alpha;
        }
    }

    PexaCanvas canvas;
};

Scene* scene = nullptr;

void BM_PanelRender(benchmark::State& state)
{
    Ky3PlayerWindowPanel* panel = scene->panel;
    scene->showLayers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        panel->refresh();
        if (!panel->render(false)) {
            state.SkipWithError("the panel was not drawn");
            break;
        }
        panel->flip_buffer();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareGLQuads(benchmark::State& state)
{
    if (!scene->panel->view->enterGLContext()) {
        state.SkipWithError("the output window's context cannot be made current");
        return;
    }
    Ky3OpenGLView* view = scene->panel->view;
    PexaCanvas& canvas = scene->canvas;
    const int quads = static_cast<int>(state.range(0));
    // The panel's port keeps its own record of the context's state: whatever
    // this loop changes is given back afterwards, in any order of runs.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, canvas.row_pixels);
    canvas.lock(1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureSize, textureSize, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 canvas.pixels);
    canvas.unlock();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glViewport(0, 0, frameWidth, frameHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, frameWidth, 0, frameHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        for (int i = 0; i < quads; ++i) {
            glTexCoord2f(0, 1);
            glVertex2f(0, 0);
            glTexCoord2f(1, 1);
            glVertex2f(frameWidth, 0);
            glTexCoord2f(1, 0);
            glVertex2f(frameWidth, frameHeight);
            glTexCoord2f(0, 0);
            glVertex2f(0, frameHeight);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        view->context->swapBuffers();
    }
    glDeleteTextures(1, &texture);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    view->exitGLContext();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PanelRender)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareGLQuads)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv)
{
    VexaloMemorySettings::apply();
    return windowbench::run(argc, argv, "bench_player_panel_render", scene);
}
