// Mixing the sound of 1 and 8 playing movies into one output period (512
// stereo frames), beside the floor: a bare loop mixing the same sources with
// the same gains into 16-bit samples; a memcpy of a buffer of the same size
// is kept as context.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "VexaloSoundOutput.h"

namespace {

constexpr int frames = VexaloSoundOutput::periodFrames;

void BM_MixPeriod(benchmark::State& state)
{
    std::vector<std::shared_ptr<VexaloSoundSource>> sources;
    for (int64_t i = 0; i < state.range(0); ++i) {
        sources.push_back(std::make_shared<VexaloSoundSource>());
        sources.back()->setGains(0.5f, 0.25f);
    }
    std::vector<float> period(std::size_t(frames) * 2, 0.125f);
    std::vector<float> mix;
    std::vector<int16_t> out(std::size_t(frames) * 2);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& source : sources)
            source->write(period.data(), frames);
        state.ResumeTiming();
        VexaloSoundOutput::mixPeriod(sources, mix, out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_MixPeriod)->Arg(1)->Arg(8);

// The floor: each source's period times its gains added up, then clamped and
// rounded into 16-bit samples, as the mixer's output is.
void BM_BareMixPeriod(benchmark::State& state)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    std::vector<std::vector<float>> sources(count, std::vector<float>(std::size_t(frames) * 2, 0.125f));
    const float gainLeft = 0.5f, gainRight = 0.25f;
    std::vector<float> mix(std::size_t(frames) * 2);
    std::vector<int16_t> out(mix.size());
    for (auto _ : state) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (const std::vector<float>& source : sources)
            for (int f = 0; f < frames; ++f) {
                mix[2 * std::size_t(f)] += source[2 * std::size_t(f)] * gainLeft;
                mix[2 * std::size_t(f) + 1] += source[2 * std::size_t(f) + 1] * gainRight;
            }
        for (std::size_t i = 0; i < mix.size(); ++i)
            out[i] = static_cast<int16_t>(std::lrint(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_BareMixPeriod)->Arg(1)->Arg(8);

void BM_MemcpyPeriod(benchmark::State& state)
{
    std::vector<float> from(std::size_t(frames) * 2, 0.125f);
    std::vector<float> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_MemcpyPeriod);

}  // namespace

VEXALO_BENCHMARK_MAIN()
