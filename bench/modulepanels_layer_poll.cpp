// The module windows' poll of the layer stack, once per module pass on the
// render thread.
//
// BM_LayerPoll: pythonThreadPeriodicalGlobal with 20 module windows, 10 of
// them layer-contextual with a panel instance on each of the 8 layers of the
// stack: the two calls into the main document's script interface
// ("getFocusLayerPosition", "getStackLayerId"), the stack copied under the
// layer-stack lock, and under the module lock the check that leaves the
// windows' quick updates out while the stack, the modules' states, the
// windows and the pre-build set are as at the last round (the steady state
// between two GUI updates, measured here; the first poll runs them all).
// Its floor, BM_ScriptInterfaceFloor, makes the same two calls alone;
// BM_PollOverFloor takes the two in turns and reports their ratio.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "ModuleBenchSupport.h"
#include "PanelBenchSupport.h"
#include "ScriptBenchSupport.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleInstancePool.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLScriptInterfaceCallFunction.h"
#include "VXLUIInstance.h"

namespace {

const char* const interfaceSource = R"(
import builtins, sys, types
m = types.ModuleType('vexaloscriptinterface')
exec('''
STACK = dict((100 + i, i) for i in range(8))
def getStackLayerId():
    return dict(STACK)
def getFocusLayerPosition():
    return 3
''', m.__dict__)
sys.modules['vexaloscriptinterface'] = m
builtins.vexaloscriptinterface = m
)";

constexpr int windowCount = 20;

class WindowEditor : public VXLModuleEditorServices {
public:
    VXLModuleWindowHooks* moduleToWindow(VXLModule* module) override
    {
        auto found = windows.find(module);
        return found == windows.end() ? nullptr : found->second;
    }
    std::map<VXLModule*, VXLModuleWindow*> windows;
};

class PollStage {
public:
    PollStage()
    {
        PyRun_SimpleString(interfaceSource);
        modulebench::initWithoutStoredModules();
        VXLModuleEditorServices::install(&editor);
        modulebench::launchEmptyMain(director);
        for (int i = 0; i < windowCount; ++i) {
            VXLModule* module = VXLModuleManager::newModule(PexaUniString("Poll"));
            module->layerContextual = i % 2 == 0;
            module->currentState = vxl_ModulePlaying;
            auto window = std::make_unique<VXLModuleWindow>(module);
            editor.windows[module] = window.get();
            windows.push_back(std::move(window));
        }
        stackCall.init(PexaUniString("getStackLayerId"), {vxl_ParamEnd});
        focusCall.init(PexaUniString("getFocusLayerPosition"), {vxl_ParamEnd});
        // The first poll and update give every contextual window its 8
        // panel instances, started.
        VXLModuleWindow::pythonThreadPeriodicalGlobal();
        for (auto& window : windows)
            window->updateInstances();
    }
    ~PollStage()
    {
        for (auto& window : windows)
            window->closeWindow();
        windows.clear();
        VXLModuleEditorServices::install(nullptr);
        VXLModuleManager::cleanup();
    }
    PollStage(const PollStage&) = delete;
    PollStage& operator=(const PollStage&) = delete;

    bool ready()
    {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i]->instancePool()->activeInstances().size() != (i % 2 == 0 ? 8u : 1u))
                return false;
        return VXLModuleWindow::getFocusLayerID() == 103;
    }

    double timedPoll()
    {
        const auto start = std::chrono::steady_clock::now();
        VXLModuleWindow::pythonThreadPeriodicalGlobal();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(focusCall.callFunctionIntResult());
        PyObject* stack = stackCall.callFunctionObjResult();
        benchmark::DoNotOptimize(stack);
        Py_XDECREF(stack);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Ky3PurePlayDocDirector director;
    WindowEditor editor;
    std::vector<std::unique_ptr<VXLModuleWindow>> windows;
    VXLScriptInterfaceCallFunction stackCall, focusCall;
};

template <class Body>
void withPollStage(benchmark::State& state, Body body)
{
    Ky3PurePythonLock python;
    PollStage stage;
    if (!stage.ready()) {
        state.SkipWithError("the stage did not start");
        return;
    }
    body(stage);
}

void BM_LayerPoll(benchmark::State& state)
{
    withPollStage(state, [&](PollStage& stage) {
        for (auto _ : state)
            state.SetIterationTime(stage.timedPoll());
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(BM_LayerPoll)->UseManualTime();

void BM_ScriptInterfaceFloor(benchmark::State& state)
{
    withPollStage(state, [&](PollStage& stage) {
        for (auto _ : state)
            state.SetIterationTime(stage.timedFloor());
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(BM_ScriptInterfaceFloor)->UseManualTime();

void BM_PollOverFloor(benchmark::State& state)
{
    withPollStage(state, [&](PollStage& stage) {
        double poll = 0, floor = 0;
        for (auto _ : state) {
            poll += stage.timedPoll();
            floor += stage.timedFloor();
        }
        state.counters["ratio"] = floor > 0 ? poll / floor : 0;
    });
}
BENCHMARK(BM_PollOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return panelbench::withOffscreenApplication([&] {
        return scriptbench::main(argc, argv, "modulepanels_layer_poll", [] { return true; }, [] {});
    });
}
