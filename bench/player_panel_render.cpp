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
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "VexaloGLDrivers.h"
#include "Ky3OpenGLView.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3Window.h"
#include "PrivateXServer.h"
#include "PexaCanvas.h"
#include "PexaCanvasElement.h"
#include "PexaGL.h"
#include "PexaLayer.h"
#include "PexaWorld.h"
#include "VexaloQtGLContext.h"

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
constexpr int textureSize = 256;

// The X server, the application, one panel and the canvas for every run.
// Everything runs on the main thread, which the panel then draws from.
struct Scene {
    Scene()
        : server({std::to_string(frameWidth) + "x" + std::to_string(frameHeight) + "x24"})
    {
        if (server.name().empty())
            return;
        setenv("DISPLAY", server.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        application = std::make_unique<QGuiApplication>(argc, argv);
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
        panel = new Ky3PlayerWindowPanel(nullptr, ky3_PanelBorderless, ky3_PanelBackPlain,
                                         PexaFloatRect{0, 0, frameWidth, frameHeight}, PexaUniString("bench"), 0, 0,
                                         ky3_AntiAliasingNone, false);
        QElapsedTimer waited;
        waited.start();
        while (!panel->window->canDraw() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Whether there is a window on screen with a context to draw with.
    bool ready() const { return panel != nullptr && panel->window->canDraw() && panel->view->context != nullptr; }
    ~Scene()
    {
        delete panel;
        VexaloGLDrivers::pinLoaded();
        application.reset();
    }

    // Replaces the panel's layers by count layers of one blended quad each.
    void showLayers(int count)
    {
        while (!panel->layers.empty())
            panel->releaseLayer(panel->layers.back());
        for (int i = 0; i < count; ++i) {
            PexaLayer* layer = panel->createLayer(PexaUniString("layer"), ky3_LayerInit2D)->layer;
            auto* quad = new PexaCanvasElement();
            quad->set_canvas(&canvas);
            quad->canvas_flags |= pxcanvf_ExplicitSize;
            quad->width = frameWidth;
            quad->height = frameHeight;
            quad->PexaWorldPosition::x = -frameWidth / 2.0f;
            quad->PexaWorldPosition::y = -frameHeight / 2.0f;
            quad->blend_src = pxt_Src_Alpha;
            quad->blend_dst = pxt_Inv_Src_Alpha;
            panel->getWorld()->container_link_element(quad);
            quad->link_layer(layer);
        }
    }

    int argc = 1;
    char name[16] = "bench";
    char* argv[2] = {name, nullptr};
    PrivateXServer server;
    std::unique_ptr<QGuiApplication> application;
    PexaCanvas canvas;
    Ky3PlayerWindowPanel* panel = nullptr;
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

BENCHMARK(BM_PanelRender)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGLQuads)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    scene = new Scene();
    if (!scene->ready()) {
        // Nothing could be measured: fail rather than pass with no numbers.
        std::fprintf(stderr, "bench_player_panel_render: %s\n",
                     scene->server.name().empty() ? "Xvfb did not start" : "no output window to draw into");
        delete scene;
        return 1;
    }
    const int status = benchmain::runSpecified("bench_player_panel_render", format.c_str());
    delete scene;
    scene = nullptr;
    return status;
}
