// Cost of the module pass with 10 and 50 playing modules of 20 slider views
// each, whose PERIODICAL sets every slider with module.setValue, beside the
// floor: the same handler code object evaluated directly in the same instance
// dictionaries with the same module and instance published (so the floor
// pays module.setValue too, and the difference is the runtime's pass).
// BM_ValuesPassOverFloor takes the two in turns and reports their ratio
// ("ratio"). The view refresher's posts are carried out after each timed
// part. Wall time throughout.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "ModuleBenchSupport.h"
#include "PanelBenchSupport.h"
#include "ScriptBenchSupport.h"
#include "VXLCtrl.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLScriptClasses.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

namespace {

constexpr int controlsPerModule = 20;
const char* const initSource = "names = ['c%d' % i for i in range(20)]\n";
const char* const periodicalSource = "for i in range(20):\n    module.setValue(names[i], 'value', elapsed * i)\n";

// A director running an empty main document, and count playing modules with
// one started instance each, shown by a panel of 20 slider views.
class ValuesStage {
public:
    explicit ValuesStage(int count)
    {
        modulebench::initWithoutStoredModules();
        VXLViewRefresher::initViewRefresher();
        modulebench::launchEmptyMain(director);
        for (int m = 0; m < count; ++m) {
            VXLModule* module = VXLModuleManager::newModule(PexaUniString("Bench" + std::to_string(m)));
            module->scripts[vxl_INIT] = PexaUniString(initSource);
            module->scripts[vxl_PERIODICAL] = PexaUniString(periodicalSource);
            VXLModuleInstance* instance = module->newInstance(nullptr, -1);
            instance->state = vxl_InstanceStartRequested;
            module->wantedState = vxl_ModulePlaying;
            auto panel = std::make_unique<panelbench::BenchPanel>();
            panel->moduleInstance = instance;
            instance->uiInstance = panel.get();
            for (int c = 0; c < controlsPerModule; ++c) {
                auto* description = new VXLModuleControl();
                description->type = vxl_CtrlHSlider;
                description->name = PexaUniString("c" + std::to_string(c));
                description->maxValue[0] = 1000;
                module->controls.push_back(description);
                auto* view = new VXLCtrl(QRectF(10, 10 + 22 * c, 80, 20), description, panel.get());
                view->module = module;
                view->itsInstance = panel.get();
                view->setEditMode(false);
            }
            panels.push_back(std::move(panel));
        }
        // The main document starts on the director's tick, the modules in
        // the passes after it. The tick measures its time in whole
        // milliseconds (0 when two come within one): every pass, the timed
        // ones included, is given a frame's 16 ms, so that the handlers set
        // values other than 0.
        for (int pass = 0; pass < 4; ++pass) {
            director.spend_time();
            director.lastElapsed = 16.0f;
            VXLModuleManager::spendTime(false);
        }
        code = Py_CompileString(periodicalSource, "periodical", Py_file_input);
        elapsedKey = PyUnicode_InternFromString("elapsed");
    }
    ~ValuesStage()
    {
        Py_XDECREF(code);
        Py_XDECREF(elapsedKey);
        VXLViewRefresher::shutdown();
        for (VXLModule* module : VXLModuleManager::modules)
            for (VXLModuleInstance* instance : module->instances)
                instance->uiInstance = nullptr;
        panels.clear();
        VXLModuleManager::cleanup();
    }
    ValuesStage(const ValuesStage&) = delete;
    ValuesStage& operator=(const ValuesStage&) = delete;

    // Every module playing, and a PERIODICAL that set the last slider.
    bool ready()
    {
        for (VXLModule* module : VXLModuleManager::modules)
            if (module->currentState != vxl_ModulePlaying)
                return false;
        timedPass();
        timedPass();
        VXLUIInstance* last = panels.back().get();
        VXLCtrl* view = last->controlToView(VXLModuleManager::modules.back()->controls.back());
        return code != nullptr && view != nullptr && view->floatValueAtIndex(0) > 0;
    }

    double timedPass()
    {
        const auto start = std::chrono::steady_clock::now();
        VXLModuleManager::spendTime(false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        serveRefresher();
        return seconds;
    }

    // The floor: the handler code in each instance's dictionary, with the
    // module and instance published as the pass publishes them.
    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        for (VXLModule* module : VXLModuleManager::modules) {
            VXLModuleInstance* instance = module->instances[0];
            VXLModule::processingScriptModule = module;
            VXLModule::processingScriptInstance = instance;
            PyObject* dict = instance->pyDictionary;
            PyObject* elapsed = PyFloat_FromDouble(static_cast<double>(16.0f * 0.001f));
            PyDict_SetItem(dict, elapsedKey, elapsed);
            Py_DECREF(elapsed);
            Py_XDECREF(PyEval_EvalCode(code, dict, dict));
            PyErr_Clear();
        }
        VXLModule::processingScriptModule = nullptr;
        VXLModule::processingScriptInstance = nullptr;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        serveRefresher();
        return seconds;
    }

    static void serveRefresher()
    {
        VXLViewRefresher::flush();
        VXLViewRefresher::sharedViewRefresher()->update();
    }

    Ky3PurePlayDocDirector director;
    std::vector<std::unique_ptr<panelbench::BenchPanel>> panels;
    PyObject* code = nullptr;
    PyObject* elapsedKey = nullptr;
};

template <class Body>
void withValuesStage(benchmark::State& state, Body body)
{
    Ky3PurePythonLock python;
    ValuesStage stage(static_cast<int>(state.range(0)));
    if (!stage.ready()) {
        state.SkipWithError("the modules did not set their sliders");
        return;
    }
    body(stage);
}

void BM_ValuesPass(benchmark::State& state)
{
    withValuesStage(state, [&](ValuesStage& stage) {
        for (auto _ : state)
            state.SetIterationTime(stage.timedPass());
        state.SetItemsProcessed(state.iterations() * state.range(0) * controlsPerModule);
    });
}
BENCHMARK(BM_ValuesPass)->Arg(10)->Arg(50)->UseManualTime();

void BM_ValuesDirectFloor(benchmark::State& state)
{
    withValuesStage(state, [&](ValuesStage& stage) {
        for (auto _ : state)
            state.SetIterationTime(stage.timedFloor());
        state.SetItemsProcessed(state.iterations() * state.range(0) * controlsPerModule);
    });
}
BENCHMARK(BM_ValuesDirectFloor)->Arg(10)->Arg(50)->UseManualTime();

void BM_ValuesPassOverFloor(benchmark::State& state)
{
    withValuesStage(state, [&](ValuesStage& stage) {
        benchmain::ratioInTurns(state, [&] { return stage.timedPass(); }, [&] { return stage.timedFloor(); });
    });
}
BENCHMARK(BM_ValuesPassOverFloor)->Arg(10)->Arg(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return panelbench::withOffscreenApplication([&] {
        return scriptbench::main(
            argc, argv, "modulepanels_module_values",
            [] {
                if (Ky3PyInit::current() == nullptr)
                    new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
                return VXLScriptClasses::registerAll();
            },
            [] { VXLScriptClasses::unbindBridge(); });
    });
}
