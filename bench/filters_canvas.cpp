// The blur, alpha and edge filters on a 1920x1080 run, each beside two floors
// measured in the same run: the same arithmetic as one plain loop here
// ("Plain/...": the horizontal blur's floor slides the same sums, the box
// blurs' floor walks the same summed-area table without the border bands)
// and memcpy of the same bytes. Then the pixel-filter thread's pass over 8
// filtered canvases of 1920x1080 with 4-filter chains ("Idle/8x4"), beside
// the same chains applied directly into buffers made beforehand
// ("Direct/8x4"); the counter "layers60Hz" tells how many such layers one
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
using filterbench::measure;
using filterbench::Run;
using filterbench::sourceImage;

inline uint32_t ch(uint32_t p, int c) { return (p >> (24 - 8 * c)) & 255u; }

// --- The plain loops ----------------------------------------------------------

// Radius 0.1 x 1920 = 192.
void plainHBlur(const uint32_t* s, uint32_t* d)
{
    const uint32_t r = 192, weight = uint32_t(1.0f / float(2 * r + 1) * 1048576.0f);
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t* in = s + size_t(y) * kWidth;
        uint32_t* out = d + size_t(y) * kWidth;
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

// The table and the four lookups of a 96 x 54 box, clamped, one mean alpha.
template <int channels>
void plainBox(const uint32_t* s, uint32_t* d)
{
    static std::vector<uint32_t> table(size_t(kCount) * channels);
    for (int y = 0; y < kHeight; ++y) {
        uint32_t row[4] = {0, 0, 0, 0};
        for (int x = 0; x < kWidth; ++x) {
            uint32_t* e = &table[(size_t(y) * kWidth + x) * channels];
            for (int c = 0; c < channels; ++c) {
                row[c] += ch(s[size_t(y) * kWidth + x], c);
                e[c] = row[c] + (y > 0 ? e[c - int64_t(kWidth) * channels] : 0);
            }
        }
    }
    const int ex = 96, ey = 54;
    const uint32_t weight = uint32_t(1048576.0f / float(4 * ex * ey));
    for (int y = 0; y < kHeight; ++y) {
        const int cy = std::clamp(y, ey, kHeight - ey - 1);
        for (int x = 0; x < kWidth; ++x) {
            const int cx = std::clamp(x, ex, kWidth - ex - 1);
            const uint32_t* a = &table[(size_t(cy + ey) * kWidth + cx + ex) * channels];
            const uint32_t* b = &table[(size_t(cy + ey) * kWidth + cx - ex) * channels];
            const uint32_t* u = &table[(size_t(cy - ey) * kWidth + cx + ex) * channels];
            const uint32_t* e = &table[(size_t(cy - ey) * kWidth + cx - ex) * channels];
            uint32_t m[4];
            for (int c = 0; c < channels; ++c)
                m[c] = (((a[c] - b[c] - u[c] + e[c]) * weight) >> 20) & 255;
            const uint32_t colour = channels == 1 ? (s[size_t(y) * kWidth + x] & 0xFFFFFFu)
                                                  : ((m[1 % channels] << 16) | (m[2 % channels] << 8) | m[3 % channels]);
            d[size_t(y) * kWidth + x] = (m[0] << 24) | colour;
        }
    }
}

// Outside 0.25 .. 0.75 of each side: 0 (crop) or alpha x 128 >> 8 (alpha crop).
template <bool alphaCrop>
void plainCrop(const uint32_t* s, uint32_t* d)
{
    const int x0 = kWidth / 4, x1 = 3 * kWidth / 4, y0 = kHeight / 4, y1 = 3 * kHeight / 4;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = s[size_t(y) * kWidth + x];
            const bool inside = y >= y0 && y < y1 && x >= x0 && x < x1;
            d[size_t(y) * kWidth + x] =
                inside ? p : (alphaCrop ? (p & 0xFFFFFFu) | ((((p >> 24) * 128) >> 8) << 24) : 0u);
        }
}

void plainSmoothBorder(const uint32_t* s, uint32_t* d)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = s[size_t(y) * kWidth + x];
            const bool edge = y == 0 || y >= kHeight - 2 || x == 0 || x >= kWidth - 2;
            d[size_t(y) * kWidth + x] = edge ? p & 0xFFFFFFu : p;
        }
}

// Scan lines, alpha x 128 >> 8 on odd rows.
void plainAlphaLines(const uint32_t* s, uint32_t* d)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = s[size_t(y) * kWidth + x];
            d[size_t(y) * kWidth + x] = (y & 1) ? (p & 0xFFFFFFu) | ((((p >> 24) * 128) >> 8) << 24) : p;
        }
}

struct Pair {
    std::string name;
    std::function<std::unique_ptr<Ky3PureAbstractPixelFilter>()> make;
    Run plain;
};

std::vector<Pair> pairs()
{
    return {
        {"HBlur", [] { return std::make_unique<Ky3PureFPixHBlur>(); }, plainHBlur},
        {"BoxBlur",
         [] {
             auto f = std::make_unique<Ky3PureFPixBoxBlur>();
             return f;
         },
         plainBox<4>},
        {"AlphaBlur", [] { return std::make_unique<Ky3PureFPixAlphaBlur>(); }, plainBox<1>},
        {"AlphaLevel",
         [] {
             auto f = std::make_unique<Ky3PureFPixAlphaNoiseReducer>();
             f->smooth = 0.5f;
             f->level = 0.5f;
             f->limit = 0.5f;
             return f;
         },
         [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::alphaNoiseReducer(s, d, kWidth, kHeight, 127, 127, 127); }},
        {"Crop",
         [] {
             auto f = std::make_unique<Ky3PureFPixCrop>();
             f->rect = {0.25f, 0.75f, 0.25f, 0.75f};
             return f;
         },
         plainCrop<false>},
        {"AlphaCrop",
         [] {
             auto f = std::make_unique<Ky3PureFPixAlphaBorder>();
             f->rect = {0.25f, 0.75f, 0.25f, 0.75f};
             f->level = 127.5f / 255.0f;
             return f;
         },
         plainCrop<true>},
        {"SmoothBorder", [] { return std::make_unique<Ky3PureFPixSmoothBorder>(); }, plainSmoothBorder},
        {"AlphaLines",
         [] {
             auto f = std::make_unique<Ky3PureFPixAlphaLines>();
             f->level = 127.5f / 255.0f;
             return f;
         },
         plainAlphaLines},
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
        const Run plain = pair.plain;
        benchmark::RegisterBenchmark((std::string("Filter/") + pair.name).c_str(), [make](benchmark::State& state) {
            auto filter = make();
            measure(state, [&](const uint32_t* s, uint32_t* d) { filter->apply(s, d, kCount, kWidth, kHeight); });
        });
        benchmark::RegisterBenchmark((std::string("Plain/") + pair.name).c_str(),
                                     [plain](benchmark::State& state) { measure(state, plain); });
    }
    benchmark::RegisterBenchmark("Memcpy", [](benchmark::State& state) {
        measure(state, [](const uint32_t* s, uint32_t* d) { std::memcpy(d, s, size_t(kCount) * 4); });
    });
    benchmark::RegisterBenchmark("Idle/8x4", idlePass)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Direct/8x4", directChains)->Unit(benchmark::kMillisecond);
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    return benchmain::runSpecified("bench_filters_canvas", format.c_str());
}
