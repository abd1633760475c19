// Edge-blend masks for 1920x1080 outputs, in pixels per second: a ramp
// across the width (every row copies the ramp) and one down the height
// (every row one value), beside filling the same canvas with one colour.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include "Ky3BlendingTools.h"
#include "PexaCanvas.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_BlendMask(benchmark::State& state)
{
    PexaCanvas canvas;
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Ky3BlendingTools::createBlendingCanvas(&canvas, side, kWidth, kHeight, 1.8, 2.2, 2.2, 2.2, 0.5, 0.5, 0.5);
        benchmark::DoNotOptimize(canvas.pixels);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BlendMask)->Arg(Ky3BlendingTools::left)->Arg(Ky3BlendingTools::top);

void BM_PlainFill(benchmark::State& state)
{
    PexaCanvas canvas;
    PexaARGBColor colour(65535, 32768, 0, 65535);
    for (auto _ : state) {
        canvas.create(kWidth, kHeight);
        canvas.fill(colour);
        benchmark::DoNotOptimize(canvas.pixels);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainFill);

}  // namespace

VEXALO_BENCHMARK_MAIN()
