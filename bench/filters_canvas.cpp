// The blur, alpha and edge filters on a 1920x1080 run, on one core
// ("Filter/...") and with the filter pool in place ("Filter/.../pool": split
// over all cores while that is clearly the filter's faster way),
// each beside floors measured in the same run: the same arithmetic as plain
// loops over rows here, as written on one core ("Plain/..."), vectorised by
// the compiler on one core ("Plain/.../vector") and on all cores
// ("Plain/.../vector/pool"): the horizontal blur's floor slides the same
// sums, the box blurs' floor slides the same column sums down the rows and
// takes the same running sums along them; and memcpy of the same bytes on
// one core and on all. Then the pixel-filter thread's pass over 8
// filtered canvases of 1920x1080 with 4-filter chains ("Idle/8x4", which
// spreads each chain over the filter pool), beside the same chains applied
// directly into buffers made beforehand, on the pool too ("Direct/8x4");
// the counter "layers60Hz" tells how many such layers the pixel-filter
// thread keeps at 60 frames per second.
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FilterBenchSupport.h"
#include "Ky3DataCruncher.h"
#include "Ky3PureFPixAlphaFilters.h"
#include "Ky3PureFPixBlurFilters.h"
#include "Ky3PureFPixColourFilters.h"
#include "Ky3PurePixelFilterCanvas.h"
#include "PexaCanvas.h"

namespace {

using filterbench::kCount;
using filterbench::kHeight;
using filterbench::kWidth;
using filterbench::Floor;
using filterbench::measure;
using filterbench::Run;
using filterbench::sourceImage;
using filterbench::Split;

inline uint32_t ch(uint32_t p, int c) { return (p >> (24 - 8 * c)) & 255u; }

// --- The plain loops over ranges of rows -------------------------------------

// Radius 0.1 x 1920 = 192.
template <int vectorised>
void plainHBlur(const uint32_t* s, uint32_t* d, size_t firstRow, size_t endRow)
{
    const uint32_t r = 192, weight = uint32_t(1.0f / float(2 * r + 1) * 1048576.0f);
    for (size_t y = firstRow; y < endRow; ++y) {
        const uint32_t* in = s + y * kWidth;
        uint32_t* out = d + y * kWidth;
        const uint32_t first = in[0] & 0xFFFFFFu, last = in[kWidth - 1] & 0xFFFFFFu;
        uint32_t sum[4] = {0, r * ch(first, 1), r * ch(first, 2), r * ch(first, 3)};
        for (uint32_t i = 0; i < r; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += ch(in[i], c);
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t in1 = x + int(r) < kWidth ? in[x + r] : last;
            for (int c = 0; c < 4; ++c)
                sum[c] += ch(in1, c);
            out[x] = (((sum[0] * weight) >> 20) << 24) | ((((sum[1] * weight) >> 20) & 255) << 16) |
                     ((((sum[2] * weight) >> 20) & 255) << 8) | (((sum[3] * weight) >> 20) & 255);
            const uint32_t out1 = x - int(r) >= 0 ? in[x - r] : first;
            for (int c = 0; c < 4; ++c)
                sum[c] -= ch(out1, c);
        }
    }
}

// The 96 x 54 boxes of the rows: the column sums of the box's rows slid
// down from the range's first row, running sums along each row, the means
// of the box clamped into the image, and alpha fading over the border bands.
template <int channels, int vectorised>
void plainBox(const uint32_t* s, uint32_t* d, size_t firstRow, size_t endRow)
{
    constexpr int ex = 96, ey = 54, w = kWidth, h = kHeight;
    const uint32_t weight = uint32_t(1048576.0f / float(4 * ex * ey));
    const uint32_t stepY = (1u << 24) / ey, columnStep = (1u << 24) / ex;
    thread_local std::vector<uint32_t> sums, running;
    sums.assign(size_t(w) * channels, 0);
    running.resize(size_t(w) * channels);
    const auto add = [&](int row) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                sums[x * channels + c] += ch(s[size_t(row) * w + x], c);
    };
    const auto subtract = [&](int row) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                sums[x * channels + c] -= ch(s[size_t(row) * w + x], c);
    };
    int cy = std::clamp(int(firstRow), ey, h - ey - 1);
    for (int row = cy - ey + 1; row <= cy + ey; ++row)
        add(row);
    for (int y = int(firstRow); y < int(endRow); ++y) {
        const int next = std::clamp(y, ey, h - ey - 1);
        if (next != cy) {
            add(next + ey);
            subtract(next - ey);
            cy = next;
        }
        uint32_t total[4] = {0, 0, 0, 0};
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                running[x * channels + c] = total[c] += sums[x * channels + c];
        const int region = y < ey ? 0 : (y > h - ey - 1 ? 2 : 1);
        const uint32_t fall = ((uint32_t(ey) - uint32_t(y - (h - ey))) * stepY) >> 16;
        for (int x = 0; x < w; ++x) {
            const int cx = std::clamp(x, ex, w - ex - 1);
            uint32_t m[4];
            for (int c = 0; c < channels; ++c)
                m[c] = ((running[(cx + ex) * channels + c] - running[(cx - ex) * channels + c]) * weight >> 20) & 255;
            const uint32_t a = m[0];
            const bool band = x < ex || x > w - ex - 1;
            const uint32_t distance = x < ex ? uint32_t(x) : uint32_t(w - x);
            const uint32_t value = band ? (distance * (a * columnStep)) >> 24 : a;
            uint32_t alpha = value;
            if (region == 0)
                alpha = band ? (value * (((uint32_t(y) * stepY) >> 16) + 1)) >> 8 : (a * uint32_t(y) * stepY) >> 24;
            else if (region == 2)
                alpha = band ? (value * (fall + 1)) >> 8 : (a * fall) >> 8;
            const uint32_t colour = channels == 1 ? (s[size_t(y) * w + x] & 0xFFFFFFu)
                                                  : ((m[1 % channels] << 16) | (m[2 % channels] << 8) | m[3 % channels]);
            d[size_t(y) * w + x] = ((alpha & 255) << 24) | colour;
        }
    }
}

// Outside 0.25 .. 0.75 of each side: 0 (crop) or alpha x 128 >> 8 (alpha crop).
template <bool alphaCrop, int vectorised>
void plainCrop(const uint32_t* s, uint32_t* d, size_t firstRow, size_t endRow)
{
    const int x0 = kWidth / 4, x1 = 3 * kWidth / 4, y0 = kHeight / 4, y1 = 3 * kHeight / 4;
    for (int y = int(firstRow); y < int(endRow); ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = s[size_t(y) * kWidth + x];
            const bool inside = y >= y0 && y < y1 && x >= x0 && x < x1;
            d[size_t(y) * kWidth + x] =
                inside ? p : (alphaCrop ? (p & 0xFFFFFFu) | ((((p >> 24) * 128) >> 8) << 24) : 0u);
        }
}

template <int vectorised>
void plainSmoothBorder(const uint32_t* s, uint32_t* d, size_t firstRow, size_t endRow)
{
    for (int y = int(firstRow); y < int(endRow); ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = s[size_t(y) * kWidth + x];
            const bool edge = y == 0 || y >= kHeight - 2 || x == 0 || x >= kWidth - 2;
            d[size_t(y) * kWidth + x] = edge ? p & 0xFFFFFFu : p;
        }
}

// Scan lines, alpha x 128 >> 8 on odd rows.
template <int vectorised>
void plainAlphaLines(const uint32_t* s, uint32_t* d, size_t firstRow, size_t endRow)
{
    for (int y = int(firstRow); y < int(endRow); ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = s[size_t(y) * kWidth + x];
            d[size_t(y) * kWidth + x] = (y & 1) ? (p & 0xFFFFFFu) | ((((p >> 24) * 128) >> 8) << 24) : p;
        }
}

FILTERBENCH_VECTORISED void plainHBlurVectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    plainHBlur<1>(s, d, first, end);
}

template <int channels>
FILTERBENCH_VECTORISED void plainBoxVectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    plainBox<channels, 1>(s, d, first, end);
}

template <bool alphaCrop>
FILTERBENCH_VECTORISED void plainCropVectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    plainCrop<alphaCrop, 1>(s, d, first, end);
}

FILTERBENCH_VECTORISED void plainSmoothBorderVectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    plainSmoothBorder<1>(s, d, first, end);
}

FILTERBENCH_VECTORISED void plainAlphaLinesVectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    plainAlphaLines<1>(s, d, first, end);
}

using RowLoop = void (*)(const uint32_t* s, uint32_t* d, size_t firstRow, size_t endRow);

template <RowLoop loop>
void overRows(const uint32_t* s, uint32_t* d, const Split& split)
{
    split(kHeight, [&](size_t first, size_t end) { loop(s, d, first, end); });
}

struct Pair {
    std::string name;
    std::function<std::unique_ptr<Ky3PureAbstractPixelFilter>()> make;
    Floor scalar;
    Floor vector;
    int partsEach;  // parts a participant in the floor on all cores
};

std::vector<Pair> pairs()
{
    return {
        {"HBlur", [] { return std::make_unique<Ky3PureFPixHBlur>(); }, overRows<plainHBlur<0>>,
         overRows<plainHBlurVectorised>, 2},
        {"BoxBlur", [] { return std::make_unique<Ky3PureFPixBoxBlur>(); }, overRows<plainBox<4, 0>>,
         overRows<plainBoxVectorised<4>>, 1},
        {"AlphaBlur", [] { return std::make_unique<Ky3PureFPixAlphaBlur>(); }, overRows<plainBox<1, 0>>,
         overRows<plainBoxVectorised<1>>, 1},
        {"AlphaLevel",
         [] {
             auto f = std::make_unique<Ky3PureFPixAlphaNoiseReducer>();
             f->smooth = 0.5f;
             f->level = 0.5f;
             f->limit = 0.5f;
             return f;
         },
         filterbench::alphaNoiseReducerFloor<127, 127, 127, false>,
         filterbench::alphaNoiseReducerFloor<127, 127, 127, true>, 2},
        {"Crop",
         [] {
             auto f = std::make_unique<Ky3PureFPixCrop>();
             f->rect = {0.25f, 0.75f, 0.25f, 0.75f};
             return f;
         },
         overRows<plainCrop<false, 0>>, overRows<plainCropVectorised<false>>, 4},
        {"AlphaCrop",
         [] {
             auto f = std::make_unique<Ky3PureFPixAlphaBorder>();
             f->rect = {0.25f, 0.75f, 0.25f, 0.75f};
             f->level = 127.5f / 255.0f;
             return f;
         },
         overRows<plainCrop<true, 0>>, overRows<plainCropVectorised<true>>, 4},
        {"SmoothBorder", [] { return std::make_unique<Ky3PureFPixSmoothBorder>(); }, overRows<plainSmoothBorder<0>>,
         overRows<plainSmoothBorderVectorised>, 4},
        {"AlphaLines",
         [] {
             auto f = std::make_unique<Ky3PureFPixAlphaLines>();
             f->level = 127.5f / 255.0f;
             return f;
         },
         overRows<plainAlphaLines<0>>, overRows<plainAlphaLinesVectorised>, 4},
    };
}

// --- The pixel-filter thread's pass ----------------------------------------------

constexpr int kLayers = 8;

// A chain of four filters: saturation, crop, box blur, alpha lines.
void fillChain(Ky3PurePixelFilterList& chain)
{
    auto* saturation = new Ky3PureFPixSaturate();
    saturation->level = 0.7f;
    auto* crop = new Ky3PureFPixCrop();
    crop->rect = {0.1f, 0.9f, 0.1f, 0.9f};
    chain.activeChain = {saturation, crop, new Ky3PureFPixBoxBlur(), new Ky3PureFPixAlphaLines()};
    chain.hasFilters = true;
}

std::unique_ptr<PexaCanvas> sourceCanvas()
{
    auto canvas = std::make_unique<PexaCanvas>();
    canvas->create(kWidth, kHeight);
    canvas->set_flags(pxc_CanvasARGB);
    canvas->lock(2);
    std::memcpy(canvas->pixels, sourceImage().data(), size_t(kCount) * 4);
    canvas->unlock();
    return canvas;
}

void reportLayers(benchmark::State& state)
{
    state.counters["layers60Hz"] = benchmark::Counter(double(state.iterations()) * kLayers / 60.0,
                                                      benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * int64_t(kCount) * kLayers);
}

void idlePass(benchmark::State& state)
{
    std::vector<std::unique_ptr<PexaCanvas>> sources;
    std::vector<std::unique_ptr<Ky3PurePixelFilterCanvas>> canvases;
    for (int i = 0; i < kLayers; ++i) {
        sources.push_back(sourceCanvas());
        canvases.push_back(std::make_unique<Ky3PurePixelFilterCanvas>(nullptr));
        fillChain(canvases.back()->chain());
        canvases.back()->getCanvas(sources.back().get(), true, false);
    }
    Ky3PurePixelFilterCanvas::idle();  // the outputs are made once, before the measurement
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kLayers; ++i)
            canvases[i]->getCanvas(sources[i].get(), true, false);
        state.ResumeTiming();
        Ky3PurePixelFilterCanvas::idle();
    }
    reportLayers(state);
    for (auto& canvas : canvases)
        canvas->purge_source();
}

void directChains(benchmark::State& state)
{
    std::vector<std::vector<uint32_t>> sources;
    std::vector<std::unique_ptr<Ky3PurePixelFilterList>> chains;
    std::vector<std::vector<uint32_t>> outputs;
    for (int i = 0; i < kLayers; ++i) {
        sources.push_back(sourceImage());
        chains.push_back(std::make_unique<Ky3PurePixelFilterList>());
        fillChain(*chains.back());
        outputs.emplace_back(kCount);
    }
    Ky3PixelFilterPool::Use pool(&filterbench::allCores());
    for (auto _ : state) {
        for (int i = 0; i < kLayers; ++i) {
            chains[i]->apply(sources[i].data(), outputs[i].data(), kCount, kWidth, kHeight, true);
            benchmark::DoNotOptimize(outputs[i].data());
        }
        benchmark::ClobberMemory();
    }
    reportLayers(state);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Pair& pair : pairs()) {
        auto make = pair.make;
        auto filter = std::shared_ptr<Ky3PureAbstractPixelFilter>(make());
        const Run run = [filter](const uint32_t* s, uint32_t* d) { filter->apply(s, d, kCount, kWidth, kHeight); };
        filterbench::registerFilter(pair.name, run);
        filterbench::registerFloors(pair.name, pair.scalar, pair.vector, pair.partsEach, run);
    }
    filterbench::registerMemcpy();
    benchmark::RegisterBenchmark("Idle/8x4", idlePass)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Direct/8x4", directChains)->Unit(benchmark::kMillisecond)->UseRealTime();
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    return benchmain::runSpecified("bench_filters_canvas", format.c_str());
}
