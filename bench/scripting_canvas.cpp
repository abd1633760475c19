// A script's copy of a 1920x1080 Ky3Canvas into another (c.copy(s, 0, 0,
// 'ONE', 'ZERO', None): argument reading, the flip to canvas rows and the
// engine's blit), beside the engine's draw_full of the same canvases, the
// floor. Items are pixels.
#include "Ky3PyCanvasClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "ScriptBenchSupport.h"

#include <QGuiApplication>

#include <cstdlib>

namespace {

constexpr int width = 1920, height = 1080;

PyObject* globals = nullptr;

bool prepare()
{
    static Ky3PyInit* registry = new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
    (void)registry;
    globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* done = PyRun_String("import orbisel\n"
                                  "s = orbisel.Ky3Canvas()\ns.setSize(1920, 1080, 0)\n"
                                  "c = orbisel.Ky3Canvas()\nc.setSize(1920, 1080, 0)\n",
                                  Py_file_input, globals, globals);
    if (done == nullptr) {
        PyErr_Print();
        return false;
    }
    Py_DECREF(done);
    return true;
}

PexaCanvas* canvasNamed(const char* name)
{
    return Ky3PyCanvasClass::thisClass->native(PyDict_GetItemString(globals, name));
}

void BM_ScriptCopy(benchmark::State& state)
{
    scriptbench::runCall(state, globals, "c.copy(s, 0, 0, 'ONE', 'ZERO', None)", long(width) * height);
}

void BM_EngineDrawFull(benchmark::State& state)
{
    PexaCanvas* source = nullptr;
    PexaCanvas* target = nullptr;
    {
        Ky3PurePythonLock python;
        source = canvasNamed("s");
        target = canvasNamed("c");
    }
    for (auto _ : state) {
        target->draw_full(source, 0, 0, pxt_One, pxt_Zero, 0xFFFFFFFF);
        benchmark::DoNotOptimize(target->pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

BENCHMARK(BM_ScriptCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineDrawFull)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The script classes include the fonts, which need a GUI application.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    return scriptbench::main(argc, argv, "scripting_canvas", prepare, [] { Py_CLEAR(globals); });
}
