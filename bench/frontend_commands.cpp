// The menu command queue of the application extension, on a director
// running a main document with 100 functions.
// - BM_DrainCommands: the fifth tick serving 100 queued commands, one
//   function each; BM_EvalCodeFloor: the same 100 code objects evaluated
//   directly in the scene's globals with the same message and attributes;
//   BM_DrainOverFloor takes the two in turns and reports their ratio
//   ("ratio"). The four ticks between drains are not timed.
// - BM_ActionToFunction: a menu action's QAction::trigger on the main thread
//   until its function runs in the main document, with a render thread
//   ticking at 60 Hz as the host does: "median_ms" and "p99_ms" beside
//   "bound_ms", five ticks.
// Wall time throughout.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <QAction>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaMemStream.h"
#include "PanelBenchSupport.h"
#include "ScriptBenchSupport.h"
#include "VXLClientExt.h"
#include "VXLFrontWindows.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int commandCount = 100;
constexpr double tickSeconds = 1.0 / 60.0;
const int actionSamples = std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 10 : 200;

std::string functionName(int i)
{
    return "bench" + std::to_string(i);
}

// SERVED(): the function of the menu action ran (a count and the time).
std::atomic<long> servedCount{0};
std::atomic<Clock::rep> servedAt{0};

PyObject* served(PyObject*, PyObject*)
{
    servedAt = Clock::now().time_since_epoch().count();
    ++servedCount;
    Py_RETURN_NONE;
}

PyMethodDef servedMethod = {"SERVED", served, METH_NOARGS, nullptr};

// A director running a main document whose functions bench0..bench99 append
// their message to the builtin RAN and whose "menuOpen" calls SERVED(), and
// the application extension launched over it, past its splash.
class CommandStage {
public:
    CommandStage()
    {
        Ky3PurePythonLock python;
        PyObject* builtins = PyImport_ImportModule("builtins");
        PyObject* function = PyCFunction_New(&servedMethod, nullptr);
        ran = PyList_New(0);
        if (builtins != nullptr && function != nullptr && ran != nullptr) {
            PyObject_SetAttrString(builtins, "SERVED", function);
            PyObject_SetAttrString(builtins, "RAN", ran);
        }
        Py_XDECREF(function);
        Py_XDECREF(builtins);

        Ky3PureDocument stored;
        for (int i = 0; i < commandCount; ++i)
            addFunction(stored, functionName(i), "RAN.append(message)\n");
        addFunction(stored, "menuOpen", "SERVED()\n");
        PexaMemStream bytes;
        stored.write_class(bytes);
        bytes.setposition(0, 0);
        director.launch_document("Main", "", &bytes);
        extension.earlyInitialize();
        extension.launch();
        // The splash is not measured: it ends when a panel of the main
        // document shows, and this one has none.
        extension.splashVisible = false;
        for (int i = 0; i < 5; ++i)
            tick();
        main = director.getMainDocument();
    }
    ~CommandStage()
    {
        stopTicking();
        extension.applicationWillTerminate();
        Ky3PurePythonLock python;
        for (PyObject* message : messages)
            Py_XDECREF(message);
        Py_XDECREF(attributes);
        Py_XDECREF(ran);
        PyErr_Clear();
    }
    CommandStage(const CommandStage&) = delete;
    CommandStage& operator=(const CommandStage&) = delete;

    static void addFunction(Ky3PureDocument& stored, const std::string& name, const char* source)
    {
        Ky3PureActionScript* script = stored.globalScene->createNewActionScript(ky3_ActionFunction);
        script->setScript(PexaUniString(source));
        script->functionName = PexaUniString(name);
    }

    // One frame tick of the host: the director, then the extension.
    void tick()
    {
        director.spend_time();
        extension.documentThreadPeriodical();
    }

    // The 100 commands queued, four ticks, then the fifth timed; a drain
    // that did not serve them all is counted in unserved.
    double timedDrain()
    {
        for (int i = 0; i < commandCount; ++i)
            extension.appendCommand(functionName(i));
        for (int i = 0; i < 4; ++i)
            tick();
        director.spend_time();
        const auto start = Clock::now();
        extension.documentThreadPeriodical();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (takeRan() != commandCount)
            ++unserved;
        return seconds;
    }

    // The function scripts' code objects (compiled by a first drain) with
    // the scene whose globals they run in, and the messages the drain gives.
    bool prepareFloor()
    {
        if (main == nullptr || !main->document || main->document->currentScene == nullptr)
            return false;
        timedDrain();
        if (unserved > 0)
            return false;
        Ky3PurePythonLock python;
        for (int i = 0; i < commandCount; ++i) {
            Ky3PureScene* scene = nullptr;
            Ky3PureActionScript* script =
                main->document->currentScene->findFunction(PexaUniString(functionName(i)), &scene);
            if (script == nullptr || script->pyCode == nullptr || scene == nullptr || scene->pyGlobalDictionary == nullptr)
                return false;
            codes.push_back(script->pyCode);
            globals.push_back(scene->pyGlobalDictionary);
            messages.push_back(PyUnicode_FromString(functionName(i).c_str()));
        }
        attributes = PyUnicode_FromString("");
        return attributes != nullptr;
    }

    double timedFloor()
    {
        Ky3PurePythonLock python;
        const auto start = Clock::now();
        for (int i = 0; i < commandCount; ++i) {
            PyObject* locals = PyDict_New();
            PyDict_SetItemString(locals, "message", messages[i]);
            PyDict_SetItemString(locals, "attributes", attributes);
            Py_XDECREF(PyEval_EvalCode(codes[i], globals[i], locals));
            Py_DECREF(locals);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        takeRan();
        return seconds;
    }

    // What the functions appended since the last call, counted and emptied.
    Py_ssize_t takeRan()
    {
        Ky3PurePythonLock python;
        PyErr_Clear();
        const Py_ssize_t count = PyList_Size(ran);
        PyList_SetSlice(ran, 0, count, nullptr);
        return count;
    }

    // The host's render thread: a tick every sixtieth of a second until
    // stopTicking.
    void startTicking()
    {
        ticking = true;
        renderThread = std::thread([this] {
            auto next = Clock::now();
            while (ticking) {
                tick();
                next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tickSeconds));
                std::this_thread::sleep_until(next);
            }
        });
    }

    void stopTicking()
    {
        ticking = false;
        if (renderThread.joinable())
            renderThread.join();
    }

    // The "Open..." item triggered at a random point of the five ticks
    // between drains (as a user would); the seconds until its function ran,
    // or a negative number when it did not within a second.
    double timedAction(QAction& action)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(phase(random) * 5 * tickSeconds));
        const long before = servedCount;
        const auto start = Clock::now();
        action.trigger();
        const auto limit = start + std::chrono::seconds(1);
        while (servedCount == before && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (servedCount == before)
            return -1;
        return std::chrono::duration<double>(Clock::time_point(Clock::duration(servedAt.load())) - start).count();
    }

    Ky3PurePlayDocDirector director;
    VXLClientExt extension;
    Ky3PurePlayDocument* main = nullptr;
    PyObject* ran = nullptr;
    std::vector<PyObject*> codes;
    std::vector<PyObject*> globals;
    std::vector<PyObject*> messages;
    PyObject* attributes = nullptr;
    int unserved = 0;
    std::atomic<bool> ticking{false};
    std::thread renderThread;
    std::minstd_rand random{7};
    std::uniform_real_distribution<double> phase{0.0, 1.0};
};

void BM_DrainCommands(benchmark::State& state)
{
    CommandStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedDrain());
    if (stage.unserved > 0)
        state.SkipWithError("the commands were not all served on the fifth tick");
    state.SetItemsProcessed(state.iterations() * commandCount);
}
BENCHMARK(BM_DrainCommands)->UseManualTime();

void BM_EvalCodeFloor(benchmark::State& state)
{
    CommandStage stage;
    if (!stage.prepareFloor()) {
        state.SkipWithError("the main document's functions did not run");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
    state.SetItemsProcessed(state.iterations() * commandCount);
}
BENCHMARK(BM_EvalCodeFloor)->UseManualTime();

void BM_DrainOverFloor(benchmark::State& state)
{
    CommandStage stage;
    if (!stage.prepareFloor()) {
        state.SkipWithError("the main document's functions did not run");
        return;
    }
    benchmain::ratioInTurns(state, [&] { return stage.timedDrain(); }, [&] { return stage.timedFloor(); });
    if (stage.unserved > 0)
        state.SkipWithError("the commands were not all served on the fifth tick");
}
BENCHMARK(BM_DrainOverFloor)->UseRealTime();

void BM_ActionToFunction(benchmark::State& state)
{
    CommandStage stage;
    QAction* action = stage.extension.windows() != nullptr ? stage.extension.windows()->action("open") : nullptr;
    if (action == nullptr) {
        state.SkipWithError("the menu window has no \"open\" action");
        return;
    }
    std::vector<double> samples;
    stage.startTicking();
    for (auto _ : state) {
        const double seconds = stage.timedAction(*action);
        if (seconds < 0) {
            state.SkipWithError("the action's function did not run within a second");
            break;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    stage.stopTicking();
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double share) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(share * static_cast<double>(samples.size())))];
    };
    state.counters["median_ms"] = at(0.5) * 1000;
    state.counters["p99_ms"] = at(0.99) * 1000;
    state.counters["bound_ms"] = 5 * tickSeconds * 1000;
}
BENCHMARK(BM_ActionToFunction)->Iterations(actionSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return panelbench::withOffscreenApplication([&] {
        return scriptbench::main(argc, argv, "frontend_commands", [] { return true; }, [] {});
    });
}
