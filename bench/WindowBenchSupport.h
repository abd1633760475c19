// Shared pieces of the benchmarks that draw into an output panel's window:
// an X server of the benchmark's own (GLX on Mesa's software renderer) with
// the application on it, one borderless panel covering it, full-window
// quads, and the main that fails when there is no window to draw into.
#pragma once

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "Ky3OpenGLView.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3Window.h"
#include "PexaCanvas.h"
#include "PexaCanvasElement.h"
#include "PexaLayer.h"
#include "PexaWorld.h"
#include "PrivateXServer.h"
#include "VexaloGLDrivers.h"

namespace windowbench {

// The X server of width x height, the application and a panel covering it,
// once its window can be drawn into (waited for up to 10 s). Everything
// runs on the main thread, which the panel then draws from.
struct OutputWindow {
    OutputWindow(int width, int height) : server({std::to_string(width) + "x" + std::to_string(height) + "x24"})
    {
        if (server.name().empty())
            return;
        setenv("DISPLAY", server.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        application = std::make_unique<QGuiApplication>(argc, argv);
        panel = new Ky3PlayerWindowPanel(nullptr, ky3_PanelBorderless, ky3_PanelBackPlain,
                                         PexaFloatRect{0, 0, float(width), float(height)}, PexaUniString("bench"), 0,
                                         0, ky3_AntiAliasingNone, false);
        QElapsedTimer waited;
        waited.start();
        while (!panel->window->canDraw() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Whether there is a window on screen with a context to draw with.
    bool ready() const { return panel != nullptr && panel->window->canDraw() && panel->view->context != nullptr; }
    ~OutputWindow()
    {
        closePanel();
        VexaloGLDrivers::pinLoaded();
        application.reset();
    }
    // Deletes the panel with its world (a scene whose canvases the world
    // shows calls it first).
    void closePanel()
    {
        delete panel;
        panel = nullptr;
    }

    int argc = 1;
    char name[16] = "bench";
    char* argv[2] = {name, nullptr};
    PrivateXServer server;
    std::unique_ptr<QGuiApplication> application;
    Ky3PlayerWindowPanel* panel = nullptr;
};

// A new layer of the panel with one quad showing canvas over the whole
// width x height window; the quad (the panel's world owns it).
inline PexaCanvasElement* addFullWindowQuad(Ky3PlayerWindowPanel* panel, PexaCanvas* canvas, int width, int height)
{
    PexaLayer* layer = panel->createLayer(PexaUniString("layer"), ky3_LayerInit2D)->layer;
    auto* quad = new PexaCanvasElement();
    quad->set_canvas(canvas);
    quad->canvas_flags |= pxcanvf_ExplicitSize;
    quad->width = float(width);
    quad->height = float(height);
    quad->PexaWorldPosition::x = -width / 2.0f;
    quad->PexaWorldPosition::y = -height / 2.0f;
    panel->getWorld()->container_link_element(quad);
    quad->link_layer(layer);
    return quad;
}

// The benchmark binary's main: makes the scene (an OutputWindow), runs the
// benchmarks asked for and fails, measuring nothing, when the scene has no
// window to draw into.
template <class Scene>
int run(int argc, char** argv, const char* binary, Scene*& scene)
{
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    scene = new Scene();
    if (!scene->ready()) {
        std::fprintf(stderr, "%s: %s\n", binary,
                     scene->server.name().empty() ? "Xvfb did not start" : "no output window to draw into");
        delete scene;
        scene = nullptr;
        return 1;
    }
    const int status = benchmain::runSpecified(binary, format.c_str());
    delete scene;
    scene = nullptr;
    return status;
}

}  // namespace windowbench
