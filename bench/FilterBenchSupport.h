// The frame the filter benchmarks run on: 1920x1080 random pixels, made once,
// the loop that measures a run from it into a destination, in pixels and
// bytes per second, and the filter lists of scripts evaluated for them.
#pragma once

#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace filterbench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kCount = uint32_t(kWidth) * kHeight;

inline const std::vector<uint32_t>& sourceImage()
{
    static const std::vector<uint32_t> image = [] {
        std::vector<uint32_t> pixels(kCount);
        std::mt19937 random(7);
        for (uint32_t& p : pixels)
            p = random();
        return pixels;
    }();
    return image;
}

using Run = std::function<void(const uint32_t* source, uint32_t* destination)>;

inline void measure(benchmark::State& state, const Run& run)
{
    const std::vector<uint32_t>& source = sourceImage();
    std::vector<uint32_t> destination(kCount);
    for (auto _ : state) {
        run(source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCount));
    state.SetBytesProcessed(state.iterations() * int64_t(kCount) * 4);
}

// A new reference to the value of a Python expression, or null (the error
// printed); the caller holds the interpreter lock.
inline PyObject* evaluate(const std::string& expression)
{
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
    Py_DECREF(globals);
    if (value == nullptr)
        PyErr_Print();
    return value;
}

}  // namespace filterbench
