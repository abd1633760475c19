// MIDI input into the documents' midiInput handlers:
// - the latency from a packet entering the queue (as the ALSA reader hands
//   it over) to its handler starting, with the director ticking at 60 Hz:
//   median and 99th percentile in milliseconds beside the tick period;
// - the cost per message of processPackets (dictionary, context, handler
//   hierarchy, flush) beside evaluating the handler's code object directly
//   with a ready-made dictionary.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerMidiManager.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "ScriptBenchSupport.h"
#include "LiveInputTestDoubles.h"
#include "PexaMemStream.h"

namespace {

using livetest::FakeMidiBackend;
using livetest::MidiSystem;

constexpr uint32_t sourceAddress = 0x100;
// Also the upper bound of the random gap between packets in BM_MidiLatencyAt60Hz, so that pushes
// fall anywhere within a tick.
constexpr auto tickPeriod = std::chrono::microseconds(16667);
constexpr int messagesPerStep = 100;

// The subtraction works only if timestamp arrives in nanoseconds of the same clock, which
// monotonicNanoseconds supplies. Both upper-case names are put into builtins before the document
// is launched.
const char* const latencyHandler = "LATENCIES.append(MONOTONIC_NS() - timestamp)\n";
const char* const workHandler = "level = param2 * 2 + channel if message == 'CONTROL_CHANGE' else 0\n";

// Only the variable's presence counts: an empty value also asks for the short run.
bool smokeRun()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr;
}

// On Linux steady_clock and Python's time.monotonic_ns read the same clock, so the handler can
// subtract one from the other. A double holds whole nanoseconds exactly up to 2^53, about 104 days
// of that clock.
double monotonicNanoseconds()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Returns a stream from new, rewound so that reading starts at the first byte written. One caller
// hands it to the director, the other keeps it in a unique_ptr.
PexaMemStream* storedWith(const char* handler)
{
    Ky3PureDocument stored;
    stored.globalScene->createNewActionScript(ky3_ActionMidiInput)->setScript(PexaUniString(handler));
    auto* bytes = new PexaMemStream();
    stored.write_class(*bytes);
    bytes->setposition(0, 0);
    return bytes;
}

std::shared_ptr<MidiSystem> oneSource()
{
    auto midi = std::make_shared<MidiSystem>();
    midi->sources = {MidiSystem::endpoint("Keys - Port 1", 1, sourceAddress)};
    return midi;
}

// Nearest rank on a sorted copy: for 600 values and 0.99, 0.99 * 599 + 0.5 = 593.51 gives index
// 593. With the 20 values of a smoke run it gives index 19, the largest.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void BM_MidiLatencyAt60Hz(benchmark::State& state)
{
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins, time\nbuiltins.LATENCIES = []\nbuiltins.MONOTONIC_NS = time.monotonic_ns\n");
    }
    auto midi = oneSource();
    auto director = std::make_unique<Ky3PurePlayDocDirector>();
    // Swapped before the launch and before the ticker thread exists, so no tick can see the
    // pointer change.
    delete director->midiManager;
    director->midiManager = new Ky3PlayerMidiManager(std::make_unique<FakeMidiBackend>(midi));
    director->defer_launch_document("latency", "", storedWith(latencyHandler));
    director->spend_time();

    std::atomic<bool> stop{false};
    // Deadlines advance by a fixed period from the first one, so a slow tick does not shift the
    // later ones; after an overrun, ticks follow without sleeping until they catch up. The lambda
    // holds director and stop by reference, so the thread must be joined before either goes away.
    std::thread ticker([&] {
        auto due = std::chrono::steady_clock::now();
        while (!stop) {
            due += tickPeriod;
            std::this_thread::sleep_until(due);
            director->spend_time();
        }
    });
    // A fixed seed repeats the same gaps in each run. They average about 8.3 ms, so roughly two
    // packets arrive per tick.
    std::mt19937 random(29);
    std::uniform_int_distribution<int> offset(0, static_cast<int>(tickPeriod.count()));
    const std::vector<uint8_t> controlChange = {0xB0, 0x07, 0x40};
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(offset(random)));
        midi->push(sourceAddress, controlChange, monotonicNanoseconds());
    }
    // The last packets reach their handlers within two ticks.
    std::this_thread::sleep_for(2 * tickPeriod + std::chrono::milliseconds(5));
    stop = true;
    ticker.join();

    std::vector<double> milliseconds;
    {
        Ky3PurePythonLock python;
        PyObject* builtins = PyImport_ImportModule("builtins");
        PyObject* latencies = builtins != nullptr ? PyObject_GetAttrString(builtins, "LATENCIES") : nullptr;
        // PyList_GetItem lends its reference, so only the list and the module are released below.
        // If the list cannot be fetched, no values are collected and the count check at the end
        // reports it.
        for (Py_ssize_t i = 0; latencies != nullptr && i < PyList_Size(latencies); ++i)
            milliseconds.push_back(PyFloat_AsDouble(PyList_GetItem(latencies, i)) / 1e6);
        Py_XDECREF(latencies);
        Py_XDECREF(builtins);
        PyRun_SimpleString("import builtins\ndel builtins.LATENCIES\ndel builtins.MONOTONIC_NS\n");
    }
    director.reset();
    state.counters["handled"] = static_cast<double>(milliseconds.size());
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["tick_period_ms"] = static_cast<double>(tickPeriod.count()) / 1000.0;
    if (milliseconds.size() != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("not every packet reached its handler");
}
// The iteration count is fixed because an iteration is mostly sleep; 600 take about 5 seconds. The
// results are in the counters, not in the time per iteration.
BENCHMARK(BM_MidiLatencyAt60Hz)->Iterations(smokeRun() ? 20 : 600)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ProcessPacketsPerMessage(benchmark::State& state)
{
    auto midi = oneSource();
    Ky3PlayerMidiManager manager(std::make_unique<FakeMidiBackend>(midi));
    std::unique_ptr<PexaMemStream> bytes(storedWith(workHandler));
    auto document = std::make_unique<Ky3PurePlayDocument>("work", "", *bytes);
    document->init();
    const std::vector<uint8_t> controlChange = {0xB3, 0x07, 0x40};
    for (auto _ : state) {
        // Filling the queue is left out of the time; taking and releasing the Python lock is
        // included, once per 100 messages.
        state.PauseTiming();
        for (int i = 0; i < messagesPerStep; ++i)
            midi->push(sourceAddress, controlChange, 1.0);
        state.ResumeTiming();
        Ky3PurePythonLock python;
        manager.processPackets(document.get());
        manager.flush();
    }
    state.SetItemsProcessed(state.iterations() * messagesPerStep);
    // This lock is declared last and so destroyed first. Left to its unique_ptr, the document
    // would be destroyed after the lock was released, hence the explicit reset.
    Ky3PurePythonLock python;
    document.reset();
}
BENCHMARK(BM_ProcessPacketsPerMessage);

// The same handler's code object evaluated with a dictionary of the same
// eight values per message.
void BM_HandlerCodeDirect(benchmark::State& state)
{
    Ky3PurePythonLock python;
    PyObject* globals = PyDict_New();
    // PyEval_GetBuiltins lends its reference and the dictionary takes its own, so there is nothing
    // to release here.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* code = Py_CompileString(workHandler, "midiInput", Py_file_input);
    for (auto _ : state) {
        for (int i = 0; i < messagesPerStep; ++i) {
            // A fresh dictionary for each message also receives the handler's level, here 64 * 2 +
            // 3 = 131, so globals does not collect results.
            PyObject* locals = Py_BuildValue("{s:s,s:i,s:i,s:i,s:i,s:d,s:s,s:d}", "source", "Keys - Port 1", "channel",
                                             3, "rawEvent", 0xB3, "param1", 7, "param2", 0x40, "timestamp", 1.0,
                                             "message", "CONTROL_CHANGE", "time", 100.0);
            Py_XDECREF(PyEval_EvalCode(code, globals, locals));
            Py_DECREF(locals);
        }
    }
    state.SetItemsProcessed(state.iterations() * messagesPerStep);
    Py_DECREF(code);
    Py_DECREF(globals);
}
BENCHMARK(BM_HandlerCodeDirect);

}  // namespace

int main(int argc, char** argv)
{
    return scriptbench::main(argc, argv, "live_midi", [] { return true; }, [] {});
}
