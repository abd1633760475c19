// Canvas drawing speed on a 1920x1080 canvas, in pixels per second, beside memset and memcpy of
// the same bytes as the floor.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstring>
#include <vector>

#include "PexaCanvas.h"

namespace {

// Times fills and full-size blits of PexaCanvas objects against memset and memcpy. The canvas
// benchmarks prepare their canvases through make before timing starts, repeat a single fill or
// draw in the loop, and end in finish. The two floors run over vectors holding one 32-bit value
// per canvas pixel and end in the same finish, so the printed rates compare directly.
constexpr long kWidth = 1920;
constexpr long kHeight = 1080;
constexpr int64_t kPixels = kWidth * kHeight;

void make(PexaCanvas& c, uint16_t value)
{
    c.create(kWidth, kHeight);
    c.set_flags(4);
    PexaARGBColor colour(value, value, value, 65535);
    c.fill(colour);
}

void finish(benchmark::State& state)
{
    // One pass counts as 1920 * 1080 = 2,073,600 items and, at four bytes a pixel, 8,294,400
    // bytes. A blit counts the bytes of one canvas, not of source plus target, just as the memcpy
    // does.
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
}

void BM_FillOpaque(benchmark::State& state)
{
    PexaCanvas c;
    make(c, 0);
    PexaARGBColor colour(65535, 32768, 0, 65535);
    for (auto _ : state) {
        c.fill(colour);
        benchmark::DoNotOptimize(c.pixel_memory.real_size);
    }
    finish(state);
}

void BM_FillBlended(benchmark::State& state)
{
    PexaCanvas c;
    make(c, 0);
    PexaARGBColor colour(65535, 32768, 0, 32768);
    for (auto _ : state) {
        // The canvas is not reset between passes, so each blend works on the result of the one
        // before. With source-alpha weights and an alpha of 32768 out of 65535, red goes from 0 to
        // about a half, then to about three quarters.
        c.fill(colour, nullptr, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
        benchmark::DoNotOptimize(c.pixel_memory.real_size);
    }
    finish(state);
}

void BM_FillGeneralBlend(benchmark::State& state)
{
    PexaCanvas c;
    make(c, 0);
    PexaARGBColor colour(65535, 32768, 0, 32768);
    for (auto _ : state) {
        c.fill(colour, nullptr, pxt_Src_Alpha, pxt_One, 0x00FFFFFF);
        benchmark::DoNotOptimize(c.pixel_memory.real_size);
    }
    finish(state);
}

void BM_BlitCopy(benchmark::State& state)
{
    PexaCanvas src, dst;
    make(src, 40000);
    make(dst, 0);
    for (auto _ : state) {
        // The rectangle is passed by address, so it is built anew for each draw and every pass
        // starts from the full canvas.
        PexaRect r{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
        dst.draw(&src, &r, 0, 0, pxt_One, pxt_Zero, 0xFFFFFFFF);
        benchmark::DoNotOptimize(dst.pixel_memory.real_size);
    }
    finish(state);
}

void BM_BlitBlended(benchmark::State& state)
{
    PexaCanvas src, dst;
    make(src, 40000);
    PexaARGBColor half(65535, 0, 0, 32768);
    src.fill(half);
    make(dst, 0);
    for (auto _ : state) {
        PexaRect r{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
        dst.draw(&src, &r, 0, 0, pxt_Src_Alpha, pxt_Inv_Src_Alpha, 0xFFFFFFFF);
        benchmark::DoNotOptimize(dst.pixel_memory.real_size);
    }
    finish(state);
}

void BM_Memset(benchmark::State& state)
{
    std::vector<uint32_t> buffer(static_cast<size_t>(kPixels));
    for (auto _ : state) {
        std::memset(buffer.data(), 0x5A, buffer.size() * 4);
        benchmark::DoNotOptimize(buffer.data());
        // Tells the compiler that memory may be read here, so it cannot drop the memset as a store
        // nobody uses.
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_Memcpy(benchmark::State& state)
{
    // Both vectors are written in full while they are constructed, which keeps the first touch of
    // their pages out of the timed loop.
    std::vector<uint32_t> src(static_cast<size_t>(kPixels), 7), dst(static_cast<size_t>(kPixels));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

} // namespace

// Benchmarks run in the order of registration, so each floor is printed just above the canvas
// operations it belongs to.
BENCHMARK(BM_Memset);
BENCHMARK(BM_FillOpaque);
BENCHMARK(BM_FillBlended);
BENCHMARK(BM_FillGeneralBlend);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_BlitCopy);
BENCHMARK(BM_BlitBlended);

VEXALO_BENCHMARK_MAIN()
