// Cost of one event pass of the engine's event manager over 10,000 queued X key presses and
// releases (the port's routing and translation, then the engine's key events with their key
// messages), beside the floor: XNextEvent and XLookupKeysym over the same events. The pass's
// benchmark reports its time over the floor's as the counter "floor_ratio". The events are put
// back into Xlib's queue of a private X server's connection: no round trip is measured.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>

#include "PexaPlatformEventManager.h"
#include "PexaWindows.h"
#include "PrivateXServer.h"
#include "VexaloX11PlatformPort.h"

namespace
{

constexpr int events = 10000;

struct Stage
{
    PrivateXServer server;
    std::unique_ptr<VexaloX11PlatformPort> port;
    std::unique_ptr<PexaSingleWindow> window;
    Stage()
    {
        if (server.name().empty())
            return;
        port = std::make_unique<VexaloX11PlatformPort>(std::vector<std::string>{}, server.name().c_str());
        pxf_install_platform(port.get());
        window = std::make_unique<PexaSingleWindow>(nullptr, false, false);
    }
    ~Stage()
    {
        window.reset();
        pxf_install_platform(nullptr);
    }
    // Puts back presses and releases of the letters a to z, in turn, for the window.
    void queue()
    {
        Display* display = port->x_display();
        for (int i = events - 1; i >= 0; --i)
        {
            XEvent e{};
            e.xkey.type = i % 2 == 0 ? KeyPress : KeyRelease;
            e.xkey.display = display;
            e.xkey.window = Window(window->get_drawable());
            e.xkey.keycode = XKeysymToKeycode(display, KeySym(XK_a + (i / 2) % 26));
            e.xkey.same_screen = True;
            XPutBackEvent(display, &e);
        }
    }
};

Stage& stage()
{
    static Stage shared;
    return shared;
}

double floor_seconds = 0.0;

void BM_XNextEventAndLookupKeysym(benchmark::State& state)
{
    Stage& s = stage();
    if (!s.port || !s.port->has_display())
    {
        state.SkipWithError("no X server");
        return;
    }
    Display* display = s.port->x_display();
    double total = 0.0;
    long checksum = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.queue();
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i)
        {
            XEvent e;
            XNextEvent(display, &e);
            checksum += long(XLookupKeysym(&e.xkey, 0));
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(checksum);
    floor_seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(BM_XNextEventAndLookupKeysym)->Unit(benchmark::kMillisecond);

void BM_EventPassTranslatesKeys(benchmark::State& state)
{
    Stage& s = stage();
    if (!s.port || !s.port->has_display())
    {
        state.SkipWithError("no X server");
        return;
    }
    PexaPlatformEventManager manager;
    double total = 0.0;
    int translated = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.queue();
        PexaPlatformEventManager::held_keys.clear();
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        PexaPlatformEvent raw;
        while (s.port->next_event(raw))
        {
            PexaEvent event;
            manager.osevent_to_pxtevent(&raw, &event);
            translated += event.kind != 0;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    PexaPlatformEventManager::held_keys.clear();
    benchmark::DoNotOptimize(translated);
    double const seconds = total / double(state.iterations());
    if (floor_seconds > 0.0)
        state.counters["floor_ratio"] = seconds / floor_seconds;
    state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(BM_EventPassTranslatesKeys)->Unit(benchmark::kMillisecond);

} // namespace

VEXALO_BENCHMARK_MAIN()
