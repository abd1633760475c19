// The frame the filter benchmarks run on: 1920x1080 random pixels, made once,
// and the loop that measures a run from it into a destination, in pixels and
// bytes per second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>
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

}  // namespace filterbench
