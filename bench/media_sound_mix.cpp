// Mixing the sound of 1 and 8 playing movies into one output period (512
// stereo frames), beside a memcpy of a buffer of the same size: the work a
// period of sound costs.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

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
