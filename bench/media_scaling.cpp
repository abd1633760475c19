// Anti-aliased canvas scaling (reducing 1920x1080 to 640x360, enlarging 320x240 to 1280x960),
// beside libswscale's area averaging and bilinear scaling of the same words and sizes as the floor.
// Items are destination pixels.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdint>

#include "Ky3PureUtility.h"
#include "PexaCanvas.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Source width and height, then destination width and height.
struct Sizes {
    int sw, sh, dw, dh;
};
// A third of the size each way: 9 source pixels for each destination pixel.
constexpr Sizes kReduce{1920, 1080, 640, 360};
// Four times the size each way: 16 destination pixels for each source pixel.
constexpr Sizes kEnlarge{320, 240, 1280, 960};

// A canvas of varied pixels (every channel changes across and down).
void makeSource(PexaCanvas& canvas, int width, int height)
{
    canvas.create(width, height, nullptr, 1);
    canvas.lock(2);
    // Rows are row_pixels apart, which need not equal the width. Channels wrap at 256: at x 100, y
    // 60, red and green are both 300 & 255 = 44 and blue is 160, giving 0xFF2C2CA0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas.pixels[y * canvas.row_pixels + x] =
                0xFF000000u | uint32_t(x * 3 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
    canvas.unlock();
}

// Both canvases are made before the loop, so only the scaling is timed. They are passed unlocked,
// unlike in swscale below, which needs their raw pointers.
void antiAliased(benchmark::State& state, const Sizes& s)
{
    PexaCanvas source, destination;
    makeSource(source, s.sw, s.sh);
    destination.create(s.dw, s.dh, nullptr, 1);
    for (auto _ : state) {
        Ky3PureUtility::antiAliasedScaleCopy(&source, &destination);
        benchmark::DoNotOptimize(destination.pixel_memory.real_size);
    }
    // Widened to 64 bits before multiplying. A pass counts 230400 pixels when reducing and 1228800
    // when enlarging.
    state.SetItemsProcessed(state.iterations() * int64_t(s.dw) * s.dh);
}

void swscale(benchmark::State& state, const Sizes& s, int flags)
{
    PexaCanvas source, destination;
    makeSource(source, s.sw, s.sh);
    destination.create(s.dw, s.dh, nullptr, 1);
    // Made once, outside the timing. The flags choose the algorithm; the pixel format is the same
    // on both sides, so only the size changes.
    SwsContext* scaler = sws_getContext(s.sw, s.sh, AV_PIX_FMT_RGB32, s.dw, s.dh, AV_PIX_FMT_RGB32, flags, nullptr,
                                        nullptr, nullptr);
    // Locked before the pixel pointers are taken and held through the loop, since those pointers
    // are used in every pass.
    source.lock(1);
    destination.lock(2);
    // libswscale takes up to four planes; packed 32-bit words fill only the first, so the rest are
    // null with stride 0.
    const uint8_t* const in[4] = {reinterpret_cast<const uint8_t*>(source.pixels), nullptr, nullptr, nullptr};
    const int inStride[4] = {source.row_pixels * 4, 0, 0, 0};
    uint8_t* const out[4] = {reinterpret_cast<uint8_t*>(destination.pixels), nullptr, nullptr, nullptr};
    const int outStride[4] = {destination.row_pixels * 4, 0, 0, 0};
    // Each pass hands over the whole source as one slice, from row 0 for its full height.
    for (auto _ : state)
        benchmark::DoNotOptimize(sws_scale(scaler, in, inStride, 0, s.sh, out, outStride));
    destination.unlock();
    source.unlock();
    sws_freeContext(scaler);
    state.SetItemsProcessed(state.iterations() * int64_t(s.dw) * s.dh);
}

// BENCHMARK registers functions that take the state alone, so these wrappers fix the sizes and the
// algorithm.
void BM_AntiAliasedReduce(benchmark::State& state) { antiAliased(state, kReduce); }
void BM_SwsAreaReduce(benchmark::State& state) { swscale(state, kReduce, SWS_AREA); }
void BM_SwsBilinearReduce(benchmark::State& state) { swscale(state, kReduce, SWS_BILINEAR); }
void BM_AntiAliasedEnlarge(benchmark::State& state) { antiAliased(state, kEnlarge); }
void BM_SwsAreaEnlarge(benchmark::State& state) { swscale(state, kEnlarge, SWS_AREA); }
void BM_SwsBilinearEnlarge(benchmark::State& state) { swscale(state, kEnlarge, SWS_BILINEAR); }

} // namespace

BENCHMARK(BM_AntiAliasedReduce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsAreaReduce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsBilinearReduce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntiAliasedEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsAreaEnlarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsBilinearEnlarge)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
