// The CPU pixel kernels and colour filters on a 1920x1080 run, in pixels per
// second, each beside two floors measured in the same run: the same
// arithmetic written as one plain loop here ("Plain/..."), and memcpy of the
// same bytes. A 4-filter chain's apply is measured beside the same four
// filters called directly.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FilterBenchSupport.h"
#include "Ky3DataCruncher.h"
#include "Ky3PureFPixColourFilters.h"
#include "Ky3PurePixelFilterList.h"

namespace {

using filterbench::kCount;
using filterbench::kHeight;
using filterbench::kWidth;
using filterbench::sourceImage;

using filterbench::measure;
using filterbench::Run;

inline uint32_t clampChannel(int32_t c) { return uint32_t(c < 0 ? 0 : (c > 255 ? 255 : c)); }

// --- The plain loops ----------------------------------------------------------

void plainChromaKey(const uint32_t* s, uint32_t* d)
{
    const int32_t kr = 20, kg = 200, kb = 40, tolerance = 60;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        const int32_t dr = std::abs(int32_t((p >> 16) & 255) - kr), dg = std::abs(int32_t((p >> 8) & 255) - kg),
                      db = std::abs(int32_t(p & 255) - kb);
        const int32_t dist = std::max(dg, std::max(dr, db));
        d[i] = dist <= tolerance ? (p & 0xFFFFFFu) | (uint32_t(((dist + 1) * int32_t(p >> 24)) >> 8) << 24) : p;
    }
}

void plainDarkKey(const uint32_t* s, uint32_t* d)
{
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        const uint32_t k = std::max((p >> 16) & 255, std::max((p >> 8) & 255, p & 255));
        d[i] = (p & 0xFFFFFFu) | (((k + 1) * (p >> 24)) >> 8) << 24;
    }
}

void plainRedKey(const uint32_t* s, uint32_t* d)
{
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        const uint32_t k = std::min(std::max((p >> 8) & 255, p & 255) + 255 - ((p >> 16) & 255), 255u);
        d[i] = (p & 0xFFFFFFu) | (((k + 1) * (p >> 24)) >> 8) << 24;
    }
}

void plainFill(const uint32_t* s, uint32_t* d)
{
    for (uint32_t i = 0; i < kCount; ++i)
        d[i] = (s[i] << 24) | 0x123456u;
}

void plainSaturate(const uint32_t* s, uint32_t* d)
{
    const int32_t k = 180;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        const int32_t r = int32_t((p >> 16) & 255), g = int32_t((p >> 8) & 255), b = int32_t(p & 255);
        const int32_t base = (((std::min(r, std::min(g, b)) + std::max(r, std::max(g, b))) >> 1) * (256 - k)) >> 8;
        d[i] = (p & 0xFF000000u) | clampChannel(base + ((r * k) >> 8)) << 16 | clampChannel(base + ((g * k) >> 8)) << 8 |
               clampChannel(base + ((b * k) >> 8));
    }
}

void plainContrast(const uint32_t* s, uint32_t* d)
{
    uint64_t sr = 0, sg = 0, sb = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
        sr += (s[i] >> 16) & 255;
        sg += (s[i] >> 8) & 255;
        sb += s[i] & 255;
    }
    const int32_t mr = int32_t(sr / kCount), mg = int32_t(sg / kCount), mb = int32_t(sb / kCount), k = 180;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        d[i] = (p & 0xFF000000u) | clampChannel((((int32_t((p >> 16) & 255) - mr) * k) >> 8) + mr) << 16 |
               clampChannel((((int32_t((p >> 8) & 255) - mg) * k) >> 8) + mg) << 8 |
               clampChannel((((int32_t(p & 255) - mb) * k) >> 8) + mb);
    }
}

void plainModulate(const uint32_t* s, uint32_t* d)
{
    const uint32_t k0 = 200, k1 = 128, k2 = 64, k3 = 256;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        d[i] = (((p & 255) * k0) >> 8) | ((((p >> 8) & 255) * k1) & ~0xFFu) | (((((p >> 16) & 255) * k2) >> 8) << 16) |
               ((((p >> 24) * k3) & 0xFF00u) << 16);
    }
}

void plainLightness(const uint32_t* s, uint32_t* d)
{
    const int32_t add = 51;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        d[i] = (p & 0xFF000000u) | clampChannel(int32_t((p >> 16) & 255) + add) << 16 |
               clampChannel(int32_t((p >> 8) & 255) + add) << 8 | clampChannel(int32_t(p & 255) + add);
    }
}

void plainBrightness(const uint32_t* s, uint32_t* d)
{
    const uint32_t m = 300;
    for (uint32_t i = 0; i < kCount; ++i) {
        const uint32_t p = s[i];
        d[i] = (p & 0xFF000000u) | std::min((((p >> 16) & 255) + 1) * m >> 8, 255u) << 16 |
               std::min((((p >> 8) & 255) + 1) * m >> 8, 255u) << 8 | std::min(((p & 255) + 1) * m >> 8, 255u);
    }
}

void plainNoise(const uint32_t* s, uint32_t* d)
{
    static uint32_t colour = 314159265u, alpha = 314159265u;
    const uint32_t k = 179;
    const auto factor = [k](uint32_t seed) { return ((seed >> 24) * (256 - k) + k * 256) >> 8; };
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t p = s[i];
        alpha = alpha * 1664525u + 32767u;
        p = (p & 0xFFFFFFu) | (((factor(alpha) + 1) * (p >> 24)) >> 8) << 24;
        colour = colour * 1664525u + 32767u;
        const uint32_t fr = factor(colour);
        colour = colour * 1664525u + 32767u;
        const uint32_t fg = factor(colour);
        colour = colour * 1664525u + 32767u;
        const uint32_t fb = factor(colour);
        d[i] = (p & 0xFF000000u) | (((fr * (((p >> 16) & 255) + 1)) >> 8) & 255) << 16 |
               (((fg * (((p >> 8) & 255) + 1)) >> 8) & 255) << 8 | (((fb * ((p & 255) + 1)) >> 8) & 255);
    }
    colour += 32767u;
}

void plainAlphaNoiseReducer(const uint32_t* s, uint32_t* d)
{
    static std::vector<uint8_t> planes(size_t(kCount) * 2);
    uint8_t* p0 = planes.data();
    uint8_t* p1 = p0 + kCount;
    const int smooth = 128, level = 200, limit = 100;
    const int w = kWidth, h = kHeight;
    std::memcpy(d, s, size_t(kCount) * 4);
    for (uint32_t i = 0; i < kCount; ++i) {
        int a = int(d[i] >> 24);
        if (a < limit)
            a = ((a + 1) * (255 - level)) >> 8;
        p0[i] = uint8_t(a);
    }
    const auto settle = [&](int i, int mean) {
        const int v = p0[i];
        p1[i] = uint8_t(v > mean ? (mean * smooth + v * (255 - smooth)) >> 8 : v);
    };
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const int i = y * w + x;
            settle(i, (p0[i - w - 1] + p0[i - w] + p0[i - w + 1] + p0[i - 1] + p0[i + 1] + p0[i + w - 1] + p0[i + w] +
                       p0[i + w + 1]) >> 3);
        }
    for (int x = 1; x < w - 1; ++x) {
        settle(x, (p0[x - 1] + p0[x + 1] + p0[w + x - 1] + p0[w + x] + p0[w + x + 1]) / 5);
        const int b = (h - 1) * w + x;
        settle(b, (p0[b - 1] + p0[b + 1] + p0[b - w - 1] + p0[b - w] + p0[b - w + 1]) / 5);
    }
    for (int y = 1; y < h - 1; ++y) {
        const int l = y * w, r = y * w + w - 1;
        settle(l, (p0[l - w] + p0[l + w] + p0[l - w + 1] + p0[l + 1] + p0[l + w + 1]) / 5);
        settle(r, (p0[r - w] + p0[r + w] + p0[r - w - 1] + p0[r - 1] + p0[r + w - 1]) / 5);
    }
    settle(0, (p0[1] + p0[w] + p0[w + 1]) / 3);
    settle(w - 1, (p0[w - 2] + p0[2 * w - 1] + p0[2 * w - 2]) / 3);
    settle((h - 1) * w, (p0[(h - 1) * w + 1] + p0[(h - 2) * w] + p0[(h - 2) * w + 1]) / 3);
    settle(h * w - 1, (p0[h * w - 2] + p0[(h - 1) * w - 1] + p0[(h - 1) * w - 2]) / 3);
    for (uint32_t i = 0; i < kCount; ++i)
        d[i] = (d[i] & 0xFFFFFFu) | uint32_t(p1[i]) << 24;
}

// --- What is measured ------------------------------------------------------------

struct Pair {
    const char* name;
    Run measured;
    Run plain;
};

// Filters measured through their apply, made with the parameters of the plain loops.
template <typename Filter>
Run filterRun(Filter* filter)
{
    return [filter](const uint32_t* s, uint32_t* d) { filter->apply(s, d, kCount, kWidth, kHeight); };
}

std::vector<Pair> pairs()
{
    static Ky3PureFPixLumakey darkKey;
    darkKey.keySource = ky3_LumakeyDark;
    darkKey.mode = ky3_AlphaWriteMultiply;
    static Ky3PureFPixChromaKey chromaKey;
    chromaKey.red = 20.5f / 255;
    chromaKey.green = 200.5f / 255;
    chromaKey.blue = 40.5f / 255;
    chromaKey.tolerance = 60.5f / 255;
    static Ky3PureFPixSaturate saturation;
    saturation.level = 179.5f / 255;
    static Ky3PureFPixContrast contrast;
    contrast.level = 179.5f / 255;
    static Ky3PureFPixLuminosity lightness;
    lightness.additive = true;
    lightness.value = 51.5f / 255;
    static Ky3PureFPixLuminosity brightness;
    brightness.additive = false;
    brightness.value = 300.5f / 256;
    static Ky3PureFPixNoise noise;
    noise.toAlpha = true;
    noise.level = 0.3f;
    return {
        {"chromaKeyToAlpha",
         [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::chromaKeyToAlpha(20, 200, 40, 60, s, d, kCount); },
         plainChromaKey},
        {"constantDarkLumakeyToAlphaARGB",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::constantDarkLumakeyToAlphaARGB(ky3_AlphaWriteMultiply, s, d, kCount);
         },
         plainDarkKey},
        {"constantRedLumakeyToAlphaARGB",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::constantRedLumakeyToAlphaARGB(ky3_AlphaWriteMultiply, s, d, kCount);
         },
         plainRedKey},
        {"constantLumakeyToAlpha",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::constantLumakeyToAlpha(ky3_LumakeyRed, ky3_AlphaWriteMultiply, s, d, kCount);
         },
         plainRedKey},
        {"colorToAlphaAndFillRGB",
         [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::colorToAlphaAndFillRGB(0x123456, s, d, kCount); },
         plainFill},
        {"saturate", [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::saturate(179.5f / 255, s, d, kCount); },
         plainSaturate},
        {"contrast", [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::contrast(179.5f / 255, s, d, kCount); },
         plainContrast},
        {"modulate",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::modulate(200.0f / 256, 0.5f, 0.25f, 1.0f, s, d, kCount);
         },
         plainModulate},
        {"alphaNoiseReducer",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::alphaNoiseReducer(s, d, kWidth, kHeight, 128, 200, 100);
         },
         plainAlphaNoiseReducer},
        {"Ky3PureFPixLumakey", filterRun(&darkKey), plainDarkKey},
        {"Ky3PureFPixChromaKey", filterRun(&chromaKey), plainChromaKey},
        {"Ky3PureFPixSaturate", filterRun(&saturation), plainSaturate},
        {"Ky3PureFPixContrast", filterRun(&contrast), plainContrast},
        {"Ky3PureFPixLuminosity/additive", filterRun(&lightness), plainLightness},
        {"Ky3PureFPixLuminosity/multiplicative", filterRun(&brightness), plainBrightness},
        {"Ky3PureFPixNoise", filterRun(&noise), plainNoise},
    };
}

// Four filters called directly, and the same four as a chain.
void chainOfFour(benchmark::State& state, bool throughChain)
{
    Ky3PurePixelFilterList chain;
    auto* saturation = new Ky3PureFPixSaturate();
    saturation->level = 0.7f;
    auto* key = new Ky3PureFPixLumakey();
    auto* lightness = new Ky3PureFPixLuminosity();
    auto* contrast = new Ky3PureFPixContrast();
    contrast->level = 1.3f;
    chain.activeChain = {saturation, key, lightness, contrast};
    measure(state, [&](const uint32_t* s, uint32_t* d) {
        if (throughChain) {
            chain.apply(s, d, kCount, kWidth, kHeight, true);
        } else {
            saturation->apply(s, d, kCount, kWidth, kHeight);
            key->apply(d, d, kCount, kWidth, kHeight);
            lightness->apply(d, d, kCount, kWidth, kHeight);
            contrast->apply(d, d, kCount, kWidth, kHeight);
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Pair& pair : pairs()) {
        const Run measured = pair.measured;
        const Run plain = pair.plain;
        benchmark::RegisterBenchmark((std::string("Filter/") + pair.name).c_str(),
                                     [measured](benchmark::State& state) { measure(state, measured); });
        benchmark::RegisterBenchmark((std::string("Plain/") + pair.name).c_str(),
                                     [plain](benchmark::State& state) { measure(state, plain); });
    }
    benchmark::RegisterBenchmark("Memcpy", [](benchmark::State& state) {
        measure(state, [](const uint32_t* s, uint32_t* d) { std::memcpy(d, s, size_t(kCount) * 4); });
    });
    benchmark::RegisterBenchmark("Chain/direct4", [](benchmark::State& state) { chainOfFour(state, false); });
    benchmark::RegisterBenchmark("Chain/apply4", [](benchmark::State& state) { chainOfFour(state, true); });
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    return benchmain::runSpecified("bench_filters_cpu", format.c_str());
}
