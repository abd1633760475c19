// Shared pieces of the script benchmarks: a compiled call run once per
// iteration in a dictionary of globals, and the main of a benchmark binary
// that starts the interpreter around the runs.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdio>

#include "Ky3PurePythonRuntime.h"

// The interpreter keeps interned objects and caches after it stops; they are
// not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpython3.11\n";
}

namespace scriptbench {

// Evaluates call in globals once per iteration; items counts the work of
// one evaluation.
inline void runCall(benchmark::State& state, PyObject* globals, const char* call, long items)
{
    Ky3PurePythonLock python;
    PyObject* code = Py_CompileString(call, "bench", Py_eval_input);
    if (code == nullptr) {
        PyErr_Print();
        state.SkipWithError("the call does not compile");
        return;
    }
    for (auto _ : state) {
        PyObject* result = PyEval_EvalCode(code, globals, globals);
        if (result == nullptr) {
            PyErr_Print();
            state.SkipWithError("the call raised");
            break;
        }
        Py_DECREF(result);
    }
    Py_DECREF(code);
    state.SetItemsProcessed(state.iterations() * items);
}

// Starts the interpreter, runs prepare, the benchmarks, then finish (both
// with the interpreter lock held) and stops the interpreter.
template <class Prepare, class Finish>
int main(int argc, char** argv, const char* name, Prepare prepare, Finish finish)
{
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    if (!Ky3PurePythonRuntime::start())
        return 1;
    bool prepared = false;
    int status = 1;
    {
        Ky3PurePythonLock python;
        prepared = prepare();
    }
    if (!prepared) {
        std::fprintf(stderr, "%s: the script classes could not start\n", name);
    } else {
        status = benchmain::runSpecified(name, format.c_str());
    }
    {
        Ky3PurePythonLock python;
        finish();
    }
    Ky3PurePythonRuntime::stop();
    return status;
}

} // namespace scriptbench
