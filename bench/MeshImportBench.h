// What the mesh import benchmarks share: a model read through the mesh reader from a memory
// stream, and the floor the text importers are measured against, one pass over a copy of the
// model's bytes that parses every run of "-", "." and digits with strtof.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "Pexa3DShape.h"
#include "PexaImporters.h"
#include "PexaMemStream.h"

// Reads `text` into a new shape for the benchmark's iterations and reports `items` per import;
// `lost` tells what a shape misses (null when it is whole), which ends the run with that error.
template <class Check>
void run_mesh_import(benchmark::State& state, std::string const& text, long items, Check&& lost)
{
    pxf_install_importers();
    PexaMemStream s;
    s.write(text.data(), text.size());
    for (auto _ : state)
    {
        s.setposition(0, 0);
        Pexa3DShape shape;
        shape.read_class(s);
        if (char const* error = lost(shape))
        {
            state.SkipWithError(error);
            break;
        }
        benchmark::DoNotOptimize(shape.points.data());
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

// Runs the pass over `text` for the benchmark's iterations and reports `items` per pass.
inline void run_strtof_pass(benchmark::State& state, std::string const& text, long items)
{
    for (auto _ : state)
    {
        std::string copy = text;
        char* p = copy.data();
        char* const end = p + copy.size();
        double sum = 0;
        while (p < end)
        {
            if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.')
            {
                char* next = nullptr;
                sum += std::strtof(p, &next);
                p = next > p ? next : p + 1;
            }
            else
                p++;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
