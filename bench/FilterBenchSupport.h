// The frame the filter benchmarks run on: 1920x1080 random pixels, made once,
// the loop that measures a run from it into a destination, in pixels and
// bytes per second, the floors' plain loops on one core or split over the
// filter pool, and the filter lists of scripts evaluated for them.
#pragma once

#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Ky3PixelFilterPool.h"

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

// Runs job(first, end) over items 0 .. count - 1: at once on this thread, or
// in partsEach parts a participant of a pool.
struct Split {
    Ky3PixelFilterPool* pool = nullptr;
    int partsEach = 4;

    template <class Job>
    void operator()(size_t count, Job&& job) const
    {
        if (pool == nullptr) {
            job(size_t(0), count);
            return;
        }
        const int parts = pool->participants() * partsEach;
        pool->run(parts, [&](int part) { job(count * size_t(part) / size_t(parts), count * size_t(part + 1) / size_t(parts)); });
    }
};

// A floor: the same arithmetic as a kernel written as plain loops over
// ranges of pixels or rows, which split spreads.
using Floor = void (*)(const uint32_t* source, uint32_t* destination, const Split& split);

// Plain loops written as template <int vectorised> over a range; the
// vectorised instance is compiled as the compiler vectorises it for the
// widest instructions this processor has (AVX2 or the baseline), so the
// same source is both the scalar floor and the vector floor.
#if defined(__x86_64__)
#define FILTERBENCH_VECTORISED __attribute__((target_clones("avx2", "default"), optimize("O3"), flatten))
#else
#define FILTERBENCH_VECTORISED __attribute__((optimize("O3"), flatten))
#endif

// The alpha noise reducer as plain loops: the threshold into a plane, then
// each pixel from its neighbours in the plane (8 inside, 5 on the sides, 3
// at the corners) written with its colour.
template <int smooth, int level, int limit>
void plainThreshold(const uint32_t* s, uint8_t* plane, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i) {
        int a = int(s[i] >> 24);
        if (a < limit)
            a = ((a + 1) * (255 - level)) >> 8;
        plane[i] = uint8_t(a);
    }
}

template <int smooth, int level, int limit>
void plainSettleRows(const uint32_t* s, uint32_t* d, const uint8_t* p0, size_t firstRow, size_t endRow)
{
    const int w = kWidth, h = kHeight;
    const auto settle = [&](int i, int mean) {
        const int v = p0[i];
        d[i] = (s[i] & 0xFFFFFFu) | uint32_t(v > mean ? (mean * smooth + v * (255 - smooth)) >> 8 : v) << 24;
    };
    for (int y = int(firstRow); y < int(endRow); ++y) {
        const int row = y * w;
        if (y == 0 || y == h - 1) {
            const int next = (y == 0 ? 1 : h - 2) * w;
            for (int x = 1; x < w - 1; ++x)
                settle(row + x, (p0[row + x - 1] + p0[row + x + 1] + p0[next + x - 1] + p0[next + x] + p0[next + x + 1]) / 5);
            settle(row, (p0[row + 1] + p0[next] + p0[next + 1]) / 3);
            settle(row + w - 1, (p0[row + w - 2] + p0[next + w - 1] + p0[next + w - 2]) / 3);
            continue;
        }
        for (int x = 1; x < w - 1; ++x) {
            const int i = row + x;
            settle(i, (p0[i - w - 1] + p0[i - w] + p0[i - w + 1] + p0[i - 1] + p0[i + 1] + p0[i + w - 1] + p0[i + w] +
                       p0[i + w + 1]) >> 3);
        }
        const int l = row, r = row + w - 1;
        settle(l, (p0[l - w] + p0[l + w] + p0[l - w + 1] + p0[l + 1] + p0[l + w + 1]) / 5);
        settle(r, (p0[r - w] + p0[r + w] + p0[r - w - 1] + p0[r - 1] + p0[r + w - 1]) / 5);
    }
}

template <int smooth, int level, int limit>
FILTERBENCH_VECTORISED void plainThresholdVectorised(const uint32_t* s, uint8_t* plane, size_t first, size_t end)
{
    plainThreshold<smooth, level, limit>(s, plane, first, end);
}

template <int smooth, int level, int limit>
FILTERBENCH_VECTORISED void plainSettleRowsVectorised(const uint32_t* s, uint32_t* d, const uint8_t* p0,
                                                       size_t firstRow, size_t endRow)
{
    plainSettleRows<smooth, level, limit>(s, d, p0, firstRow, endRow);
}

template <int smooth, int level, int limit, bool vectorised>
void alphaNoiseReducerFloor(const uint32_t* s, uint32_t* d, const Split& split)
{
    static std::vector<uint8_t> plane(kCount);
    split(kCount, [&](size_t first, size_t end) {
        if (vectorised)
            plainThresholdVectorised<smooth, level, limit>(s, plane.data(), first, end);
        else
            plainThreshold<smooth, level, limit>(s, plane.data(), first, end);
    });
    split(kHeight, [&](size_t first, size_t end) {
        if (vectorised)
            plainSettleRowsVectorised<smooth, level, limit>(s, d, plane.data(), first, end);
        else
            plainSettleRows<smooth, level, limit>(s, d, plane.data(), first, end);
    });
}

// The pool of the pixel-filter thread, for the runs on all cores.
inline Ky3PixelFilterPool& allCores()
{
    return Ky3PixelFilterPool::shared();
}

// Measures run with this thread's filters on the pool (all cores).
inline void measureOnPool(benchmark::State& state, const Run& run)
{
    Ky3PixelFilterPool::Use use(&allCores());
    measure(state, run);
}

// Whether a floor gives the filter's pixels: a floor that does other work
// than its filter measures nothing.
inline bool sameWork(const Run& filter, Floor floor, const Split& split)
{
    if (!filter)
        return true;
    const std::vector<uint32_t>& source = sourceImage();
    std::vector<uint32_t> expected(kCount), floored(kCount);
    filter(source.data(), expected.data());
    floor(source.data(), floored.data(), split);
    return expected == floored;
}

// Registers the floors of a kernel: "Plain/<name>" as written, on one core;
// "Plain/<name>/vector" vectorised, on one core; "Plain/<name>/vector/pool"
// vectorised, split over all cores, each first checked against the filter's
// pixels when filter is given.
inline void registerFloors(const std::string& name, Floor scalar, Floor vector, int partsEach = 4, Run filter = {})
{
    const auto floorRun = [filter](Floor floor, Split split) {
        return [filter, floor, split](benchmark::State& state) {
            if (!sameWork(filter, floor, split)) {
                state.SkipWithError("the floor's pixels differ from the filter's");
                return;
            }
            measure(state, [floor, &split](const uint32_t* s, uint32_t* d) { floor(s, d, split); });
        };
    };
    benchmark::RegisterBenchmark(("Plain/" + name).c_str(), floorRun(scalar, Split{}));
    if (vector == nullptr)
        return;
    benchmark::RegisterBenchmark(("Plain/" + name + "/vector").c_str(), floorRun(vector, Split{}));
    benchmark::RegisterBenchmark(("Plain/" + name + "/vector/pool").c_str(),
                                 floorRun(vector, Split{&allCores(), partsEach}))
        ->UseRealTime();
}

// Registers "Filter/<name>" on one core and "Filter/<name>/pool" on all cores.
inline void registerFilter(const std::string& name, const Run& run)
{
    benchmark::RegisterBenchmark(("Filter/" + name).c_str(), [run](benchmark::State& state) { measure(state, run); });
    benchmark::RegisterBenchmark(("Filter/" + name + "/pool").c_str(),
                                 [run](benchmark::State& state) { measureOnPool(state, run); })
        ->UseRealTime();
}

// memcpy of the frame: "Memcpy" on one core, "Memcpy/pool" split over all cores.
inline void registerMemcpy()
{
    const auto copy = [](const uint32_t* s, uint32_t* d, const Split& split) {
        split(kCount, [&](size_t first, size_t end) { std::memcpy(d + first, s + first, (end - first) * 4); });
    };
    benchmark::RegisterBenchmark("Memcpy", [copy](benchmark::State& state) {
        measure(state, [copy](const uint32_t* s, uint32_t* d) { copy(s, d, Split{}); });
    });
    benchmark::RegisterBenchmark("Memcpy/pool", [copy](benchmark::State& state) {
        const Split split{&allCores(), 1};
        measure(state, [copy, &split](const uint32_t* s, uint32_t* d) { copy(s, d, split); });
    })->UseRealTime();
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
