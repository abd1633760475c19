// Cost of one play step of a document with 50 periodical handlers and 100
// queued input events (each running one mouseMoved handler), beside the
// floor: evaluating the same compiled code objects directly in the
// interpreter with ready-made dictionaries.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaMemStream.h"

// The interpreter keeps interned objects and caches after it stops; they are
// not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpython3.11\n";
}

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

void BM_PlayStep(benchmark::State& state)
{
    std::unique_ptr<Ky3PurePlayDocument> document = makeDocument();
    Ky3PurePythonLock python;
    for (auto _ : state) {
        state.PauseTiming();
        postEvents(*document);
        state.ResumeTiming();
        document->play_step(16.0f);
    }
    state.SetItemsProcessed(state.iterations() * (periodicalCount + eventCount));
}
BENCHMARK(BM_PlayStep);

// The same code objects evaluated directly: one locals dictionary for the
// periodicals and one per event, filled with the same values.
void BM_DirectEvaluationFloor(benchmark::State& state)
{
    Ky3PurePythonLock python;
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    std::vector<PyObject*> periodicals;
    for (int i = 0; i < periodicalCount; ++i)
        periodicals.push_back(Py_CompileString(periodicalSource(i).c_str(), "periodical", Py_file_input));
    PyObject* moved = Py_CompileString(mouseMovedSource, "mouseMoved", Py_file_input);
    for (auto _ : state) {
        for (int i = 0; i < eventCount; ++i) {
            PyObject* locals = PyDict_New();
            PyObject* x = PyFloat_FromDouble(i);
            PyObject* y = PyFloat_FromDouble(2.0);
            PyObject* modifiers = Py_BuildValue("{s:i,s:i,s:i,s:i}", "SHIFT", 0, "COMMAND", 0, "CONTROL", 0, "ALT", 0);
            PyObject* time = PyFloat_FromDouble(1.0);
            PyDict_SetItemString(locals, "mouseX", x);
            PyDict_SetItemString(locals, "mouseY", y);
            PyDict_SetItemString(locals, "modifiers", modifiers);
            PyDict_SetItemString(locals, "panel", Py_None);
            PyDict_SetItemString(locals, "time", time);
            Py_DECREF(x);
            Py_DECREF(y);
            Py_DECREF(modifiers);
            Py_DECREF(time);
            Py_XDECREF(PyEval_EvalCode(moved, globals, locals));
            Py_DECREF(locals);
        }
        PyObject* locals = PyDict_New();
        PyObject* elapsed = PyFloat_FromDouble(0.016);
        PyObject* time = PyFloat_FromDouble(1.0);
        PyDict_SetItemString(locals, "elapsed", elapsed);
        PyDict_SetItemString(locals, "time", time);
        Py_DECREF(elapsed);
        Py_DECREF(time);
        for (PyObject* code : periodicals)
            Py_XDECREF(PyEval_EvalCode(code, globals, locals));
        Py_DECREF(locals);
    }
    state.SetItemsProcessed(state.iterations() * (periodicalCount + eventCount));
    for (PyObject* code : periodicals)
        Py_DECREF(code);
    Py_DECREF(moved);
    Py_DECREF(globals);
}
BENCHMARK(BM_DirectEvaluationFloor);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!Ky3PurePythonRuntime::start())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ky3PurePythonRuntime::stop();
    return 0;
}
