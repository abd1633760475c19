// Cost of one play step of a document with 50 periodical handlers and 100
// queued input events (each running one mouseMoved handler), beside the
// floor: evaluating the same compiled code objects directly in the
// interpreter, with the same values in new dictionaries stored under keys
// made once (as the play step makes its own). BM_PlayStepOverFloor takes the
// two in turns and reports their ratio, which holds up on a loaded machine.
// All in wall time: the step is timed by hand around play_step alone, since
// pausing the benchmark's timer for posting the events reads the process
// clock, which costs more than the differences measured here.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "ScriptBenchSupport.h"
#include "PexaMemStream.h"

namespace {

constexpr int periodicalCount = 50;
constexpr int eventCount = 100;

std::string periodicalSource(int i)
{
    return "t" + std::to_string(i) + " = elapsed * " + std::to_string(i + 1) + " + time\n";
}

const char* const mouseMovedSource = "position = (mouseX + 1.0, mouseY * 2.0, modifiers['SHIFT'])\n";

std::unique_ptr<Ky3PurePlayDocument> makeDocument()
{
    Ky3PureDocument stored;
    for (int i = 0; i < periodicalCount; ++i)
        stored.globalScene->createNewActionScript(ky3_ActionPeriodical)->setScript(PexaUniString(periodicalSource(i)));
    stored.globalScene->createNewActionScript(ky3_ActionMouseMoved)->setScript(PexaUniString(mouseMovedSource));
    PexaMemStream bytes;
    stored.write_class(bytes);
    bytes.setposition(0, 0);
    auto document = std::make_unique<Ky3PurePlayDocument>("bench", "", bytes);
    document->init();
    return document;
}

void postEvents(Ky3PurePlayDocument& document)
{
    Ky3PurePlayEvent event;
    event.kind = ky3_EventMouseMoved;
    for (int i = 0; i < eventCount; ++i) {
        event.mouseX = static_cast<float>(i);
        event.mouseY = 2.0f;
        document.eventPool->addEvent(event);
    }
}

// Runs play_step after posting the events and gives the wall time of the
// step alone.
double timedPlayStep(Ky3PurePlayDocument& document)
{
    postEvents(document);
    const auto start = std::chrono::steady_clock::now();
    document.play_step(16.0f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlayStep(benchmark::State& state)
{
    std::unique_ptr<Ky3PurePlayDocument> document = makeDocument();
    Ky3PurePythonLock python;
    for (auto _ : state)
        state.SetIterationTime(timedPlayStep(*document));
    state.SetItemsProcessed(state.iterations() * (periodicalCount + eventCount));
}
BENCHMARK(BM_PlayStep)->UseManualTime();

// The floor: the same code objects evaluated directly, one locals dictionary
// for the periodicals and one per event, filled with the same values under
// keys made once beforehand.
class DirectEvaluation {
public:
    DirectEvaluation()
    {
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        for (int i = 0; i < periodicalCount; ++i)
            periodicals.push_back(Py_CompileString(periodicalSource(i).c_str(), "periodical", Py_file_input));
        const char* const names[keyCount] = {"mouseX", "mouseY", "modifiers", "panel", "time",
                                             "elapsed", "SHIFT", "COMMAND", "CONTROL", "ALT"};
        for (int k = 0; k < keyCount; ++k)
            keys[k] = PyUnicode_InternFromString(names[k]);
    }
    ~DirectEvaluation()
    {
        for (PyObject* key : keys)
            Py_DECREF(key);
        for (PyObject* code : periodicals)
            Py_DECREF(code);
        Py_DECREF(moved);
        Py_DECREF(globals);
    }
    DirectEvaluation(const DirectEvaluation&) = delete;
    DirectEvaluation& operator=(const DirectEvaluation&) = delete;

    void step()
    {
        for (int i = 0; i < eventCount; ++i) {
            PyObject* locals = PyDict_New();
            PyObject* modifiers = PyDict_New();
            for (int k = 6; k < keyCount; ++k)
                set(modifiers, keys[k], PyLong_FromLong(0));
            set(locals, keys[0], PyFloat_FromDouble(i));
            set(locals, keys[1], PyFloat_FromDouble(2.0));
            set(locals, keys[2], modifiers);
            Py_INCREF(Py_None);
            set(locals, keys[3], Py_None);
            set(locals, keys[4], PyFloat_FromDouble(1.0));
            Py_XDECREF(PyEval_EvalCode(moved, globals, locals));
            Py_DECREF(locals);
        }
        PyObject* locals = PyDict_New();
        set(locals, keys[5], PyFloat_FromDouble(0.016));
        set(locals, keys[4], PyFloat_FromDouble(1.0));
        for (PyObject* code : periodicals)
            Py_XDECREF(PyEval_EvalCode(code, globals, locals));
        Py_DECREF(locals);
    }

    double timedStep()
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    // Stores a new reference under a key and gives it up.
    static void set(PyObject* dict, PyObject* key, PyObject* value)
    {
        PyDict_SetItem(dict, key, value);
        Py_DECREF(value);
    }

    static constexpr int keyCount = 10;
    PyObject* globals = PyDict_New();
    std::vector<PyObject*> periodicals;
    PyObject* moved = Py_CompileString(mouseMovedSource, "mouseMoved", Py_file_input);
    PyObject* keys[keyCount] = {};
};

void BM_DirectEvaluationFloor(benchmark::State& state)
{
    Ky3PurePythonLock python;
    DirectEvaluation direct;
    for (auto _ : state)
        direct.step();
    state.SetItemsProcessed(state.iterations() * (periodicalCount + eventCount));
}
BENCHMARK(BM_DirectEvaluationFloor)->UseRealTime();

// The two taken in turns, so that both meet the same load on a shared
// machine: the counter "ratio" is the step's time over the floor's.
void BM_PlayStepOverFloor(benchmark::State& state)
{
    std::unique_ptr<Ky3PurePlayDocument> document = makeDocument();
    Ky3PurePythonLock python;
    DirectEvaluation direct;
    double play = 0;
    double floor = 0;
    for (auto _ : state) {
        play += timedPlayStep(*document);
        floor += direct.timedStep();
    }
    state.counters["ratio"] = floor > 0 ? play / floor : 0;
}
BENCHMARK(BM_PlayStepOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return scriptbench::main(argc, argv, "document_playstep", [] { return true; }, [] {});
}
