// Cost of the module pass with 10 and 50 playing modules whose PERIODICAL
// computes 20 values in its dictionary, on a director running a main
// document, beside the floor: the same handler code evaluated directly in the
// same instance dictionaries with the same "elapsed". BM_PassOverFloor takes
// the two in turns and reports their ratio ("ratio"), which holds up on a
// loaded machine. Wall time throughout.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "ModuleBenchSupport.h"
#include "Ky3PureScene.h"
#include "PexaMemStream.h"
#include "ScriptBenchSupport.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"

namespace {

const char* const initSource = "values = {}\n";
const char* const periodicalSource = "for i in range(20):\n    values[i] = elapsed * i\n";

// A director running an empty main document, and count playing modules with
// one started instance each.
class ModuleStage {
public:
    explicit ModuleStage(int count)
    {
        modulebench::initWithoutStoredModules();
        modulebench::launchEmptyMain(director);
        for (int m = 0; m < count; ++m) {
            VXLModule* module = VXLModuleManager::newModule(PexaUniString("Bench" + std::to_string(m)));
            module->scripts[vxl_INIT] = PexaUniString(initSource);
            module->scripts[vxl_PERIODICAL] = PexaUniString(periodicalSource);
            module->newInstance(nullptr, -1)->state = vxl_InstanceStartRequested;
            module->wantedState = vxl_ModulePlaying;
        }
        director.lastElapsed = 16.0f;
        VXLModuleManager::spendTime(false);  // the modules start
        code = Py_CompileString(periodicalSource, "periodical", Py_file_input);
        elapsedKey = PyUnicode_InternFromString("elapsed");
    }
    ~ModuleStage()
    {
        Py_XDECREF(code);
        Py_XDECREF(elapsedKey);
        VXLModuleManager::cleanup();
    }
    ModuleStage(const ModuleStage&) = delete;
    ModuleStage& operator=(const ModuleStage&) = delete;

    double timedPass()
    {
        const auto start = std::chrono::steady_clock::now();
        VXLModuleManager::spendTime(false);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The floor: the handler code in each instance's dictionary.
    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        for (VXLModule* module : VXLModuleManager::modules) {
            PyObject* dict = module->instances[0]->pyDictionary;
            PyObject* elapsed = PyFloat_FromDouble(static_cast<double>(16.0f * 0.001f));
            PyDict_SetItem(dict, elapsedKey, elapsed);
            Py_DECREF(elapsed);
            Py_XDECREF(PyEval_EvalCode(code, dict, dict));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Ky3PurePlayDocDirector director;
    PyObject* code = nullptr;
    PyObject* elapsedKey = nullptr;
};

void BM_ModulePass(benchmark::State& state)
{
    Ky3PurePythonLock python;
    ModuleStage stage(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(stage.timedPass());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModulePass)->Arg(10)->Arg(50)->UseManualTime();

void BM_DirectEvaluationFloor(benchmark::State& state)
{
    Ky3PurePythonLock python;
    ModuleStage stage(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DirectEvaluationFloor)->Arg(10)->Arg(50)->UseManualTime();

// The two taken in turns, so that both meet the same load on a shared
// machine: "ratio" is the pass's time over the floor's.
void BM_PassOverFloor(benchmark::State& state)
{
    Ky3PurePythonLock python;
    ModuleStage stage(static_cast<int>(state.range(0)));
    benchmain::ratioInTurns(state, [&] { return stage.timedPass(); }, [&] { return stage.timedFloor(); });
}
BENCHMARK(BM_PassOverFloor)->Arg(10)->Arg(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return scriptbench::main(argc, argv, "modules_pass", [] { return true; }, [] {});
}
