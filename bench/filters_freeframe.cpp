// FreeFrame plug-ins as filters. The gain plug-in of the filter tests on a
// 1920x1080 frame through the FreeFrame filter (values unchanged, so nothing
// but the frame reaches the plug-in) beside the plug-in's own entry called
// directly on the same frame (floor: the filter at most 1.05 x). And the
// rebuild of a 4-plug-in chain with one changed value (build, swap,
// importParamFrom, the one value sent with a 8x1 frame) beside building the
// same four filter dictionaries in the interpreter.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FilterBenchSupport.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureFPixUniversalFilter.h"
#include "Ky3PurePixelFilterList.h"
#include "ScriptBenchSupport.h"

namespace {

using filterbench::kCount;
using filterbench::kHeight;
using filterbench::kWidth;
using filterbench::sourceImage;
// The catalogue is searched by this name, and the dictionaries below spell it out again, so all of
// them have to change together.
constexpr const char* kGain = "(FF) Test Gain";

Ky3PlayerUniversalFilter* gainEntry(benchmark::State& state)
{
    // SkipWithError marks the benchmark as failed but does not leave the function, so each caller
    // must test for null and return before it touches the entry.
    Ky3PlayerUniversalFilter* entry = Ky3PlayerUniversalFilterManager::getFreeFrameByName(kGain);
    if (entry == nullptr)
        state.SkipWithError("the gain plug-in is not in the catalogue");
    return entry;
}

void FreeFrameFilterGain(benchmark::State& state)
{
    Ky3PlayerUniversalFilter* entry = gainEntry(state);
    if (entry == nullptr)
        return;
    Ky3PureFPixUniversalFilter filter;
    filter.entry = entry;
    // The gain is set once, before the loop, with both the flag of the value and that of the
    // filter raised. No iteration raises them again.
    filter.waitingParams["Gain"].value = 0.75f;
    filter.waitingParams["Gain"].changed = true;
    filter.waitingChanged = true;
    std::vector<uint32_t> destination(kCount);
    for (auto _ : state) {
        filter.apply(sourceImage().data(), destination.data(), kCount, kWidth, kHeight);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCount));
}
BENCHMARK(FreeFrameFilterGain)->Unit(benchmark::kMillisecond)->UseRealTime();

void FreeFramePluginDirect(benchmark::State& state)
{
    Ky3PlayerUniversalFilter* entry = gainEntry(state);
    if (entry == nullptr)
        return;
    // The size and depth given here must describe the frames passed in the loop, because the
    // process call below carries only pointers and no dimensions.
    Ky3FreeFrameVideoInfo video{kWidth, kHeight, ky3_FFDepth32Bits, ky3_FFOrientationTopFirst};
    // No instance exists yet, so the last argument is null; the call returns the instance that
    // every later call has to pass.
    Ky3FreeFrameInstance instance = entry->plugMain(ky3_FFInstantiate, ky3_FFPointer(&video), nullptr).pointer;
    // The direct call addresses the parameter by its index, 0, and sets the same 0.75 as the
    // filter benchmark, so both do equal work.
    Ky3FreeFrameSetParameter gain{0, ky3_FFFloat(0.75f)};
    entry->plugMain(ky3_FFSetParameter, ky3_FFPointer(&gain), instance);
    std::vector<uint32_t> destination(kCount);
    for (auto _ : state) {
        // The structure takes untyped, writable pointers, hence the cast. The source image is
        // shared between iterations and benchmarks, so results have to go to the separate
        // destination.
        void* inputs[1] = {const_cast<uint32_t*>(sourceImage().data())};
        Ky3FreeFrameProcessCopy copy{1, inputs, destination.data()};
        entry->plugMain(ky3_FFProcessFrameCopy, ky3_FFPointer(&copy), instance);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    entry->plugMain(ky3_FFDeInstantiate, ky3_FFNumber(0), instance);
    state.SetItemsProcessed(state.iterations() * int64_t(kCount));
}
BENCHMARK(FreeFramePluginDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chain's four filter dictionaries; the third plug-in's gain is value.
std::string chainList(float value)
{
    // Builds Python source text. The fixed gains are 0.5, 0.625 and 0.875, which six decimals
    // write exactly, so two lists differ in the third gain alone. Python accepts the comma left
    // before the closing bracket.
    std::string list = "[";
    for (int i = 0; i < 4; ++i) {
        list += "{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': " +
                std::to_string(i == 2 ? value : 0.5f + 0.125f * i) + "}},";
    }
    return list + "]";
}

void FreeFrameChainRebuildOneChangedValue(benchmark::State& state)
{
    if (gainEntry(state) == nullptr)
        return;
    Ky3PurePixelFilterList chain;
    PyObject* lists[2];
    {
        // The lock covers the work on Python objects and is released at the end of the block, so
        // the filters are applied without it.
        Ky3PurePythonLock python;
        lists[0] = filterbench::evaluate(chainList(0.25f));
        lists[1] = filterbench::evaluate(chainList(0.75f));
        chain.build(lists[0]);
    }
    std::vector<uint32_t> pixels(8, 0xFF808080);
    // The first build and apply happen before the loop, so the measured iterations replace a chain
    // that has already run instead of creating the first one.
    chain.apply(pixels.data(), pixels.data(), 8, 8, 1, true);
    // Starts with the list that is not yet built and then alternates, so each iteration changes
    // the third gain between 0.25 and 0.75. Building the same list twice would leave nothing to
    // send.
    int which = 1;
    for (auto _ : state) {
        {
            Ky3PurePythonLock python;
            chain.build(lists[which]);
        }
        chain.apply(pixels.data(), pixels.data(), 8, 8, 1, true);
        which = 1 - which;
    }
    // Dropping references needs the interpreter lock again, since the loop released it after each
    // build.
    Ky3PurePythonLock python;
    Py_DECREF(lists[0]);
    Py_DECREF(lists[1]);
}
BENCHMARK(FreeFrameChainRebuildOneChangedValue)->Unit(benchmark::kMicrosecond);

void FreeFrameChainDictionariesInTheInterpreter(benchmark::State& state)
{
    Ky3PurePythonLock python;
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    // The third gain is a name looked up at run time, standing for the value that changes, while
    // the other three are constants in the expression.
    PyDict_SetItemString(globals, "gain", PyFloat_FromDouble(0.25));
    scriptbench::runCall(state, globals,
                         "[{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': 0.5}}, "
                         "{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': 0.625}}, "
                         "{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': gain}}, "
                         "{'FILTER': '(FF) Test Gain', 'PARAMETERS': {'Gain': 0.875}}]",
                         1);
    Py_DECREF(globals);
}
BENCHMARK(FreeFrameChainDictionariesInTheInterpreter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the six X characters in place, so the name has to be a writable string
    // ending in them; afterwards folder holds the real path.
    std::string folder = (fs::temp_directory_path() / "vexalo-bench-freeframe-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    std::error_code error;
    // The error code keeps a failed copy from throwing. If the plug-in is then absent from the
    // catalogue, gainEntry reports it.
    fs::copy_file(FREEFRAME_GAIN_PLUGIN, fs::path(folder) / "gain.so", error);
    // Set before init, so that the folder is known when the catalogue is built; the 1 replaces a
    // value already in the environment.
    setenv("VEXALO_FREEFRAME_PATH", folder.c_str(), 1);
    Ky3PlayerUniversalFilterManager::init();
    // The result is kept until the end, so the catalogue is cleaned up first and the folder with
    // the plug-in is removed after it, whether the benchmarks succeeded or not.
    const int result = scriptbench::main(
        argc, argv, "filters_freeframe", [] { return true; }, [] {});
    Ky3PlayerUniversalFilterManager::cleanup();
    fs::remove_all(folder, error);
    return result;
}
