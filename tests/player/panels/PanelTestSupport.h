// The output panel tests: every test binary process runs on an X server of
// its own with two screens (1024 x 768 and 800 x 600, each at 0, 0 for Qt),
// with Qt on xcb and OpenGL through GLX on Mesa. A thread of the test stands
// for the render thread: it runs each task holding the render lock, as a
// frame tick does, while the test's main thread serves the Qt event loop and
// the panels' queue, as the main periodical does.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GLTestSupport.h"
#include "Ky3OpenGLView.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3Window.h"
#include "PexaCanvas.h"
#include "PexaCanvasElement.h"
#include "PexaLayer.h"
#include "PexaMemStream.h"
#include "PexaWorld.h"
#include "PlayerTestSupport.h"
#include "WaitFor.h"

namespace paneltest {

// The host of the tests (not launched): its busy wait gives the render
// lock up on the render thread.
Ky3PlayerClient& host();

// One pass of what the main periodical does for panels, and of the event loop.
inline void serveMain()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Ky3PlayerWindowPanel::processPendingInitializers();
    Ky3PlayerWindowPanel::processPanels();
}

// Serves the main thread until done() holds; false after the limit (which
// only guards against a hang).
inline bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = testwait::patience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        serveMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Serves the main thread for a while (for events that must not come).
inline void serveFor(std::chrono::milliseconds time)
{
    serveUntil([] { return false; }, time);
}

class RenderThread {
public:
    RenderThread()
        : thread([this] { loop(); })
    {
    }
    ~RenderThread()
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // Runs task on the render thread, under the render lock, and serves the
    // main thread until it has run; its result.
    template <class Task>
    auto run(Task task) -> decltype(task())
    {
        using Result = decltype(task());
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = job->get_future();
        {
            std::lock_guard<std::mutex> hold(mutex);
            tasks.push_back([job] { (*job)(); });
        }
        wake.notify_all();
        const bool finished = serveUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            testwait::patience);
        EXPECT_TRUE(finished) << "the render thread did not finish its task";
        return result.get();
    }

    std::thread::id id() const { return thread.get_id(); }

private:
    void loop()
    {
        host().renderThread = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(mutex);
        while (true) {
            wake.wait(hold, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty())
                return;
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            hold.unlock();
            Ky3PlayerTools::lockRenderThread();
            task();
            Ky3PlayerTools::unlockRenderThread();
            hold.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::thread thread;
};

// A pixel of a captured canvas (ARGB words), x and y from its top left.
inline Rgba pixelOf(PexaCanvas& canvas, int x, int y)
{
    canvas.lock(1);
    uint32_t word = canvas.pixels[static_cast<size_t>(y) * static_cast<size_t>(canvas.row_pixels) + x];
    canvas.unlock();
    if (!canvas.is_argb())
        word = (word >> 8) | (word << 24);
    return {int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF), int(word >> 24)};
}

// A canvas element of canvas of a 2D layer, width x height, its bottom left
// corner at (x, y) (pixels from the view's centre, y upwards).
inline PexaCanvasElement* addQuad(PexaLayer* layer, PexaWorld* world, PexaCanvas* canvas, float x, float y,
                                  float width, float height)
{
    auto* element = new PexaCanvasElement();
    element->set_canvas(canvas);
    element->canvas_flags |= pxcanvf_ExplicitSize;
    element->width = width;
    element->height = height;
    element->PexaWorldPosition::x = x;
    element->PexaWorldPosition::y = y;
    world->container_link_element(element);
    element->link_layer(layer);
    return element;
}

// Stored documents with "function" handlers, played by a director of the test.
class Documents {
public:
    Documents() = default;
    ~Documents() { delete director; }

    // Launches a document whose functions are named in functions (name,
    // source) on the render thread; the document or none.
    Ky3PurePlayDocument* launch(RenderThread& render, const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& functions = {})
    {
        Ky3PureDocument stored;
        for (const auto& [functionName, source] : functions) {
            Ky3PureActionScript* script = stored.globalScene->createNewActionScript(ky3_ActionFunction);
            script->functionName = PexaUniString(functionName);
            script->setScript(PexaUniString(source));
        }
        auto* stream = new PexaMemStream();
        stored.write_class(*stream);
        stream->setposition(0, 0);
        return render.run([&] {
            if (director == nullptr) {
                director = new Ky3PurePlayDocDirector();
                director->spend_time();
            }
            director->defer_launch_document(name, "", stream);
            testwait::until(
                [&] {
                    director->spend_time();
                    return director->findDocument(name) != nullptr;
                },
                testwait::patience, std::chrono::milliseconds(2));
            return director->findDocument(name);
        });
    }

    // Stops every document (their panels close) on the render thread.
    void stopAll(RenderThread& render)
    {
        if (director != nullptr)
            render.run([this] { director->stop_all(); });
    }

    Ky3PurePlayDocDirector* director = nullptr;
};

// The script log (builtins.LOG) as its repr, emptied.
using playertest::takeScriptLog;

// A windowed panel (render thread) of document, at frame in the screen
// space, on a screen.
inline Ky3PlayerWindowPanel* newWindowPanel(Ky3PurePlayDocument* document, const char* name, PexaFloatRect frame,
                                            int screen = 0, unsigned long flags = 0,
                                            ky3_PanelType type = ky3_PanelBorderless)
{
    Ky3PlayerPanel* made = document != nullptr
                               ? document->createPanel(PexaUniString(name), type, ky3_PanelBackPlain, frame, screen,
                                                       flags, ky3_AntiAliasingNone, false)
                               : Ky3PlayerPanel::create(nullptr, type, ky3_PanelBackPlain, frame, PexaUniString(name),
                                                        screen, flags, ky3_AntiAliasingNone, false);
    return static_cast<Ky3PlayerWindowPanel*>(made);
}

// Waits until the panel's window is exposed (it can be drawn into).
inline bool waitExposed(Ky3PlayerWindowPanel* panel)
{
    return serveUntil([panel] { return panel->window != nullptr && panel->window->canDraw(); });
}

}  // namespace paneltest
