// Imports through the main document while movies play: the bundle's main
// document launched by a running player host (its output and preview
// windows on an X server of the benchmark's own, the module runtime and the
// application's script classes bound as "vxl", as the program runs them),
// four 1280x720 H.264 clips (a key frame every second) looping on its four
// layers, then imports made through the mixer's own import path
// (mixer.importMedias, as File > Import Media and a drop use) into the
// focused layer, one every few seconds: a new clip, then the cached clip (a
// clip the layer showed before, let go into the media cache), in turns, ten
// of each.
//
// Measured at the end of every frame tick (the host's render thread):
// the longest interval between two ticks while the four clips play without
// imports ("longest_idle_ms"), the longest one while the imports are made
// ("longest_import_ms"), their ratio ("ratio"), and per kind of import the
// ticks and milliseconds from the tick that made the import to the first
// tick whose layer shows the new media ("cached_shown_ticks_max",
// "cached_shown_ms_max", "new_shown_ms_max", "new_shown_ms_median"). Wall
// time throughout.
//
// VEXALO_BENCH_CLIPS names a folder that keeps the clips between runs;
// VEXALO_BENCH_IMPORT_SECONDS the seconds between imports (2 by default).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerExtension.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PlayerMediaServices.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3SysVersion.h"
#include "MediaFixtures.h"
#include "MovieLayerBenchSupport.h"
#include "PrivateXServer.h"
#include "TestFiles.h"
#include "VXLModule.h"
#include "VXLModuleHostExtension.h"
#include "VXLModuleManager.h"
#include "VXLScriptClasses.h"
#include "VexaloGLDrivers.h"
#include "VexaloUserDefaults.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int layerCount = 4;

bool smoke()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr;
}

// Imports of each kind (new clips, the cached clip).
int importsOfEachKind()
{
    return smoke() ? 2 : 10;
}

double importSeconds()
{
    if (smoke())
        return 0.3;
    const char* given = std::getenv("VEXALO_BENCH_IMPORT_SECONDS");
    const double seconds = given != nullptr ? std::atof(given) : 2.0;
    return seconds > 0.0 ? seconds : 2.0;
}

// The clips: the four the layers play, the cached one, then the new ones;
// made when the folder does not hold them yet (empty when one cannot be
// made).
std::vector<fs::path> makeClips(const fs::path& folder)
{
    Ky3AVInput::setupLibrary();
    std::vector<fs::path> clips;
    const int count = layerCount + 1 + importsOfEachKind();
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("import" + std::to_string(i) + ".mov");
        if (!fs::exists(file)) {
            fixtures::MovieSpec spec;
            spec.encoder = fixtures::interFrameEncoder();
            spec.gop = 30;
            spec.width = smoke() ? 64 : 1280;
            spec.height = smoke() ? 36 : 720;
            spec.durations = std::vector<int>(static_cast<std::size_t>(smoke() ? 30 : 300), 20);
            spec.picture = [i](int index, int x, int y) { return fixtures::movingGradient(index + 7 * i, x, y); };
            std::fprintf(stderr, "making %s\n", file.c_str());
            if (!fixtures::writeMovie(file, spec)) {
                fs::remove(file);
                return {};
            }
        }
        clips.push_back(file);
    }
    return clips;
}

// The clips, made by a child process (the encoder's threads and memory stay
// out of the benchmark's process).
std::vector<fs::path> makeClipsApart(const fs::path& folder)
{
    return layerbench::madeApart(makeClips, folder);
}

// The host with the interpreter left to the process.
class LaunchedClient : public Ky3PlayerClient {
protected:
    bool shiftHeldAtLaunch() override { return false; }
};

// The extension: the module runtime's, then the end of every frame tick
// stamped, then the benchmark's tasks run on the render thread.
class BenchExtension : public Ky3PlayerExtension {
public:
    VXLModuleHostExtension modules;

    void earlyInitialize() override {}
    void launchPython() override { registered = VXLScriptClasses::registerAll(); }
    void launch() override { modules.launch(); }
    void mainThreadPeriodical() override {}
    void documentThreadPeriodical() override
    {
        modules.documentThreadPeriodical();
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> hold(mutex);
            ++tickCount;
            stamps.push_back(Clock::now());
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
    bool openFile(const std::string&) override { return false; }
    void applicationDidBecomeActive() override {}
    void receiveOutputStdOut(const std::string&) override {}
    void prepareForTerminate() override { modules.prepareForTerminate(); }
    void applicationWillTerminate() override
    {
        modules.applicationWillTerminate();
        VXLScriptClasses::unbindBridge();
    }

    // Queues task for the end of the next tick; its result comes through the
    // future.
    template <class Task>
    auto post(Task task) -> std::future<decltype(task())>
    {
        using Result = decltype(task());
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        std::lock_guard<std::mutex> hold(mutex);
        tasks.push_back([promise, task]() mutable { promise->set_value(task()); });
        return future;
    }

    // The ticks so far and the stamps of the ticks since the last call.
    long ticks()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return tickCount;
    }
    std::vector<Clock::time_point> takeStamps()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<Clock::time_point> taken(stamps.begin(), stamps.end());
        stamps.clear();
        return taken;
    }

    bool registered = false;

private:
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    std::deque<Clock::time_point> stamps;
    long tickCount = 0;
};

// One pass of the main thread: the event loop (the host's main periodical
// runs on its timers) and the panels' queue.
void serveMain()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Ky3PlayerWindowPanel::processPendingInitializers();
    Ky3PlayerWindowPanel::processPanels();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Serves the main thread until done() or the limit; false at the limit.
bool serveUntil(const std::function<bool()>& done, double seconds = 120.0)
{
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() > end)
            return false;
        serveMain();
    }
    return true;
}

void serveFor(double seconds)
{
    serveUntil([] { return false; }, seconds);
}

// The answer of a task, the main thread served meanwhile; fallback when it
// does not come within the limit.
template <class Result>
Result answerOf(std::future<Result> future, Result fallback)
{
    if (!serveUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        return fallback;
    return future.get();
}

// What the scripts printed since the last call (render thread).
std::string takeConsole()
{
    Ky3PurePythonLock python;
    std::string text;
    Ky3PurePyConsoleBuffer::getOutBuffer()->streamToString(text);
    Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
    return text;
}

// Runs source as a function script of the main document's root scene, with
// p0 and p1 given, as the program's prepared calls do; the integer it leaves
// in "result", or -1 (render thread).
long runInMainDocument(Ky3PurePlayDocument* main, const std::string& source, const std::string& p0, long p1 = 0)
{
    Ky3PurePythonLock python;
    Ky3PureScene* root = main->document->globalScene;
    Ky3PureActionScript* script = root->createNewActionScript(ky3_ActionFunction);
    script->functionName = PexaUniString("benchCall");
    script->setScript(PexaUniString(source));
    PyObject* locals = PyDict_New();
    PyObject* first = PyUnicode_FromString(p0.c_str());
    PyObject* second = PyLong_FromLong(p1);
    PyDict_SetItemString(locals, "p0", first);
    PyDict_SetItemString(locals, "p1", second);
    Py_XDECREF(first);
    Py_XDECREF(second);
    Ky3PureCompileScriptContext context;
    context.document = main->document.get();
    context.pyDocument = main->pyDocument;
    context.scene = root;
    context.actionType = ky3_ActionFunction;
    context.executeCode = true;
    context.localDict = locals;
    const bool mark = Ky3PurePlayDocDirector::currentProcessingDocument == nullptr;
    if (mark)
        Ky3PurePlayDocDirector::currentProcessingDocument = main;
    script->processScript(context);
    if (mark)
        Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    PyObject* result = PyDict_GetItemString(locals, "result");
    const long answer = result != nullptr && PyLong_Check(result) ? PyLong_AsLong(result) : -1;
    PyErr_Clear();
    Py_DECREF(locals);
    root->removeActionScript(script);
    return answer;
}

// The longest interval between consecutive stamps, in milliseconds.
double longestInterval(const std::vector<Clock::time_point>& stamps)
{
    double longest = 0.0;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        longest = std::max(longest, std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count());
    return longest;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The player launched with the bundle's main document, until it is gone.
class Stage {
public:
    explicit Stage(const fs::path& scratch)
    {
        VexaloUserDefaults::standardUserDefaults().setPath((scratch / "UserDefaults.plist").string());
        setenv("VEXALO_BUNDLE", VEXALO_APP_BUNDLE, 1);
        Ky3PlayerMediaServices::install();
        Ky3PlayerFilterServices::install();
        Ky3PlayerWindowPanel::install();
        VXLModuleHostExtension::installServices();
        Ky3SysVersion::overrideCorevideo(1);
        client = std::make_unique<LaunchedClient>();
        Ky3PlayerHost::install(client.get());
        client->pluginClass = &extension;
        client->applicationWillFinishLaunching();
        client->applicationDidFinishLaunching();
        serveUntil([&] {
            main = answerOf(extension.post([] {
                                Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
                                return director != nullptr ? director->getMainDocument() : nullptr;
                            }),
                            static_cast<Ky3PurePlayDocument*>(nullptr));
            return main != nullptr;
        });
    }
    ~Stage()
    {
        if (main != nullptr) {
            answerOf(extension.post([] {
                         VXLModuleManager::lock();
                         for (VXLModule* module : VXLModuleManager::modules)
                             module->wantedState = vxl_ModuleStopped;
                         VXLModuleManager::unlock();
                         Ky3PurePlayDocDirector::sharedDirector->stop_all();
                         return true;
                     }),
                     false);
        }
        client->applicationWillTerminate();
        client.reset();
        Ky3SysVersion::overrideCorevideo(-1);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool ready() const { return main != nullptr && extension.registered; }

    // Runs source in the main document at the end of the next tick; its
    // "result", or -1 (also when the tick does not come).
    long run(const std::string& source, const std::string& p0 = "", long p1 = 0)
    {
        Ky3PurePlayDocument* document = main;
        return answerOf(extension.post([document, source, p0, p1] {
                            const long result = runInMainDocument(document, source, p0, p1);
                            if (result < 0)
                                std::fprintf(stderr, "%s", takeConsole().c_str());
                            return result;
                        }),
                        -1L);
    }

    BenchExtension extension;
    std::unique_ptr<LaunchedClient> client;
    Ky3PurePlayDocument* main = nullptr;
};

// Whether the slot at position shows the media of path (the script's source).
const char* const shows = "m = mixer.media[p1 - 1]\nresult = 1 if m is not None and m.path == p0 else 0\n";

void importsWhilePlaying(benchmark::State& state)
{
    static TempFolder scratch("vexalo-bench");
    const char* kept = std::getenv("VEXALO_BENCH_CLIPS");
    const fs::path folder = kept != nullptr && !smoke() ? fs::path(kept) : scratch.path;
    std::error_code error;
    fs::create_directories(folder, error);
    const std::vector<fs::path> clips = makeClipsApart(folder);
    if (clips.empty()) {
        state.SkipWithError("the clips cannot be made");
        return;
    }
    PrivateXServer server({"1920x1200x24"});
    if (server.name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", server.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "bench_media_imports";
    char* argv[] = {name, nullptr};
    auto application = std::make_unique<QApplication>(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const double interval = importSeconds();
    const int each = importsOfEachKind();
    for (auto _ : state) {
        Stage stage(scratch.path);
        if (!stage.ready()) {
            state.SkipWithError("the main document did not start");
            break;
        }
        // The four clips on the four layers, playing; the imports go into
        // the fourth.
        for (int position = 1; position <= layerCount; ++position)
            stage.run("result = 1 if mixer.setMedia(p1, p0) else 0\n", clips[position - 1].string(), position);
        stage.run("vexaloscriptinterface.setValue('layer_focus', p1, 0, '')\nresult = mixer.focused()[0]\n", "",
                  layerCount);
        const bool playing = serveUntil([&] {
            for (int position = 1; position <= layerCount; ++position)
                if (stage.run(shows, clips[position - 1].string(), position) != 1)
                    return false;
            return true;
        });
        const long target = stage.run("result = mixer.focused()[0]\n");
        if (!playing || target < 1) {
            state.SkipWithError("the clips do not play");
            break;
        }
        // The cached clip, shown once and let go into the media cache.
        const std::string cached = clips[layerCount].string();
        const std::string importing = "result = mixer.importMedias([p0])[0]\n";
        stage.run(importing, cached);
        serveUntil([&] { return stage.run(shows, cached, target) == 1; });
        stage.run(importing, clips[layerCount - 1].string());
        serveUntil([&] { return stage.run(shows, clips[layerCount - 1].string(), target) == 1; });
        serveFor(interval);

        // Without imports.
        stage.extension.takeStamps();
        serveFor(smoke() ? 1.0 : 10.0);
        const double idle = longestInterval(stage.extension.takeStamps());

        // The imports: a new clip, then the cached one, in turns.
        std::vector<double> newShownMs;
        std::vector<double> cachedShownMs;
        long cachedShownTicks = 0;
        bool allShown = true;
        for (int i = 0; i < 2 * each; ++i) {
            const bool fresh = i % 2 == 0;
            const std::string path = fresh ? clips[layerCount + 1 + i / 2].string() : cached;
            const Clock::time_point start = Clock::now();
            stage.run(importing, path);
            const long importTick = stage.extension.ticks();
            const bool shown = serveUntil([&] { return stage.run(shows, path, target) == 1; });
            allShown = allShown && shown;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (fresh ? newShownMs : cachedShownMs).push_back(ms);
            if (!fresh)
                cachedShownTicks = std::max(cachedShownTicks, stage.extension.ticks() - importTick);
            const double rest = interval - std::chrono::duration<double>(Clock::now() - start).count();
            if (rest > 0.0)
                serveFor(rest);
        }
        const double withImports = longestInterval(stage.extension.takeStamps());
        if (!allShown)
            state.SkipWithError("an imported clip was not shown");
        state.counters["longest_idle_ms"] = idle;
        state.counters["longest_import_ms"] = withImports;
        state.counters["ratio"] = idle > 0.0 ? withImports / idle : 0.0;
        state.counters["new_shown_ms_max"] = newShownMs.empty() ? 0.0 : *std::max_element(newShownMs.begin(), newShownMs.end());
        state.counters["new_shown_ms_median"] = median(newShownMs);
        state.counters["cached_shown_ms_max"] =
            cachedShownMs.empty() ? 0.0 : *std::max_element(cachedShownMs.begin(), cachedShownMs.end());
        state.counters["cached_shown_ticks_max"] = static_cast<double>(cachedShownTicks);
    }
    // The OpenGL driver stays loaded past the application's X connection.
    VexaloGLDrivers::pinLoaded();
    application.reset();
}

}  // namespace

BENCHMARK(importsWhilePlaying)->Iterations(1)->Unit(benchmark::kSecond);
VEXALO_BENCHMARK_MAIN()
