// The main thread's share of a media preview: spendTime serving one queued
// 1920x1080 canvas (the image made on the copy's own block: words
// 0xRRGGBBAA rotated into 0xAARRGGBB in place for flag 0, left as they are
// for flag 4; the previous image released; one listener told), beside the
// floor, a memcpy of the
// same pixels into a buffer of the same size. BM_PreviewOverFloor takes the
// two in turns and reports their ratio ("ratio"). The render thread's copy
// (updateCanvas) happens outside the timed part, except in
// BM_PreviewHandOver, which times a whole change. Wall time throughout.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "PexaCanvas.h"
#include "VXLCanvasPreviews.h"

namespace {

constexpr int previewWidth = 1920;
constexpr int previewHeight = 1080;

class CountingListener : public VXLCanvasPreviewListener {
public:
    void canvasPreviewChangedForMedia(int, const QImage& image) override { seen += image.isNull() ? 0 : 1; }
    long seen = 0;
};

class PreviewStage {
public:
    explicit PreviewStage(unsigned long flags)
    {
        VXLCanvasPreviews::init();
        VXLCanvasPreviews::addPreviewChangedListener(&listener);
        source.create(previewWidth, previewHeight);
        source.set_flags(flags);
        source.lock(2);
        const std::size_t words = static_cast<std::size_t>(source.row_pixels) * source.height;
        for (std::size_t i = 0; i < words; ++i)
            source.pixels[i] = static_cast<uint32_t>(i * 2654435761u);
        bytes = words * 4;
        floorTarget.resize(bytes);
        source.unlock();
    }
    ~PreviewStage()
    {
        VXLCanvasPreviews::removePreviewChangedListener(&listener);
        VXLCanvasPreviews::cleanup();
    }
    PreviewStage(const PreviewStage&) = delete;
    PreviewStage& operator=(const PreviewStage&) = delete;

    double timedServe()
    {
        VXLCanvasPreviews::updateCanvas(7, &source);
        const auto start = std::chrono::steady_clock::now();
        VXLCanvasPreviews::spendTime();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double timedFloor()
    {
        source.lock(1);
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(floorTarget.data(), source.pixels, bytes);
        benchmark::DoNotOptimize(floorTarget.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        source.unlock();
        return seconds;
    }

    CountingListener listener;
    PexaCanvas source;
    std::vector<unsigned char> floorTarget;
    std::size_t bytes = 0;
};

// Argument: the canvas flags (0, or 4 for the second pixel order).
void BM_PreviewSpendTime(benchmark::State& state)
{
    PreviewStage stage(static_cast<unsigned long>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(stage.timedServe());
    if (stage.listener.seen != static_cast<long>(state.iterations()))
        state.SkipWithError("a preview was not served");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stage.bytes));
}
// A fixed count: the untimed copy of each iteration costs far more than a
// served preview, and a count chosen from the timed part alone would run for
// minutes. A smoke run (VEXALO_BENCH_SMOKE) serves two.
BENCHMARK(BM_PreviewSpendTime)
    ->Arg(0)
    ->Arg(pxc_CanvasARGB)
    ->Iterations(std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 2 : 200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole hand-over of one change: the render thread's copy (updateCanvas)
// and the main thread's spendTime, both timed.
void BM_PreviewHandOver(benchmark::State& state)
{
    PreviewStage stage(static_cast<unsigned long>(state.range(0)));
    for (auto _ : state) {
        VXLCanvasPreviews::updateCanvas(7, &stage.source);
        VXLCanvasPreviews::spendTime();
    }
    if (stage.listener.seen != static_cast<long>(state.iterations()))
        state.SkipWithError("a preview was not served");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stage.bytes));
}
BENCHMARK(BM_PreviewHandOver)->Arg(0)->Arg(pxc_CanvasARGB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MemcpyFloor(benchmark::State& state)
{
    PreviewStage stage(0);
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stage.bytes));
}
BENCHMARK(BM_MemcpyFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PreviewOverFloor(benchmark::State& state)
{
    PreviewStage stage(static_cast<unsigned long>(state.range(0)));
    double serve = 0;
    double floor = 0;
    for (auto _ : state) {
        serve += stage.timedServe();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? serve / floor : 0;
}
BENCHMARK(BM_PreviewOverFloor)->Arg(0)->Arg(pxc_CanvasARGB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

VEXALO_BENCHMARK_MAIN()
