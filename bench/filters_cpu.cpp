// The CPU pixel kernels and colour filters on a 1920x1080 run, in pixels per
// second: each on one core ("Filter/...") and with the filter pool in place,
// as the pixel-filter thread runs them ("Filter/.../pool": each kernel's pass
// split over all cores while that is clearly its faster way, else on the
// calling thread; the pool keeps what it learnt from run to run, so a run
// long enough, --benchmark_min_time=1, shows the choice settled), beside
// floors measured in the same run: the same
// arithmetic written as plain loops here, on one core as written
// ("Plain/..."), vectorised by the compiler on one core ("Plain/.../vector")
// and vectorised on all cores ("Plain/.../vector/pool"), and memcpy of the
// same bytes on one core and on all ("Memcpy", "Memcpy/pool"). The noise's
// generators run one pixel after another in its plain loop, so it has the
// scalar floor alone. A 4-filter chain's apply is measured beside the same
// four filters called directly. Runs on all cores report wall time and the
// number of threads.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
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

using filterbench::Floor;
using filterbench::Run;
using filterbench::Split;

// Brings a signed result into 0..255 before it is packed. Without the clamp, plainLightness would
// turn 250 into 301, whose ninth bit would land in the neighbouring channel, and a negative value
// would set all the bits above it.
inline uint32_t clampChannel(int32_t c) { return uint32_t(c < 0 ? 0 : (c > 255 ? 255 : c)); }

// --- The plain loops ----------------------------------------------------------

template <int vectorised>
void plainChromaKey(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    // The distance is the largest of the three channel differences, so a pixel is keyed only if
    // every channel lies within 60 of the key. The colour (50, 200, 40) has distance 30, and an
    // alpha of 255 becomes 31 * 255 >> 8 = 30. An exact match gives 0, distance 60 still gives 60,
    // and from distance 61 on the pixel is copied unchanged, so alpha jumps at the edge of the
    // tolerance.
    const int32_t kr = 20, kg = 200, kb = 40, tolerance = 60;
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        const int32_t dr = std::abs(int32_t((p >> 16) & 255) - kr), dg = std::abs(int32_t((p >> 8) & 255) - kg),
                      db = std::abs(int32_t(p & 255) - kb);
        const int32_t dist = std::max(dg, std::max(dr, db));
        d[i] = dist <= tolerance ? (p & 0xFFFFFFu) | (uint32_t(((dist + 1) * int32_t(p >> 24)) >> 8) << 24) : p;
    }
}

template <int vectorised>
void plainDarkKey(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        // The brightest channel scales the alpha that is already there. The + 1 below makes 255 a
        // factor of 256, so a pixel with one full channel keeps its alpha exactly, while black
        // gives 1 * 255 >> 8 = 0.
        const uint32_t k = std::max((p >> 16) & 255, std::max((p >> 8) & 255, p & 255));
        d[i] = (p & 0xFFFFFFu) | (((k + 1) * (p >> 24)) >> 8) << 24;
    }
}

template <int vectorised>
void plainRedKey(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        // The key falls as red stands out over the stronger of green and blue. Adding 255 before
        // subtracting red keeps the unsigned value from wrapping below zero, and the cap leaves
        // alpha unchanged wherever red does not dominate. For (200, 50, 30) the key is 50 + 255 -
        // 200 = 105, so alpha 255 becomes 106 * 255 >> 8 = 105; pure red gives 0.
        const uint32_t k = std::min(std::max((p >> 8) & 255, p & 255) + 255 - ((p >> 16) & 255), 255u);
        d[i] = (p & 0xFFFFFFu) | (((k + 1) * (p >> 24)) >> 8) << 24;
    }
}

template <int vectorised>
void plainFill(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    // The shift by 24 moves the lowest byte into alpha and pushes the other three out of the word,
    // so no mask is needed before the constant colour is put in.
    for (size_t i = first; i < end; ++i)
        d[i] = (s[i] << 24) | 0x123456u;
}

template <int vectorised>
void plainSaturate(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    const int32_t k = 180;
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        const int32_t r = int32_t((p >> 16) & 255), g = int32_t((p >> 8) & 255), b = int32_t(p & 255);
        // The grey is the midpoint of the smallest and largest channel, weighted 76/256 against
        // 180/256 for the channel itself. For (200, 100, 50) the midpoint is 125 and base is 125 *
        // 76 >> 8 = 37, so red becomes 37 + 140 = 177, green 107 and blue 72. The two products are
        // rounded down separately, which is why white ends at 254 and not 255.
        const int32_t base = (((std::min(r, std::min(g, b)) + std::max(r, std::max(g, b))) >> 1) * (256 - k)) >> 8;
        d[i] = (p & 0xFF000000u) | clampChannel(base + ((r * k) >> 8)) << 16 | clampChannel(base + ((g * k) >> 8)) << 8 |
               clampChannel(base + ((b * k) >> 8));
    }
}

// Adds to sums instead of overwriting them, so the caller has to zero the array first. Alpha is
// not counted.
template <int vectorised>
void plainChannelSums(const uint32_t* s, size_t first, size_t end, uint64_t sums[3])
{
    uint64_t sr = 0, sg = 0, sb = 0;
    for (size_t i = first; i < end; ++i) {
        sr += (s[i] >> 16) & 255;
        sg += (s[i] >> 8) & 255;
        sb += s[i] & 255;
    }
    sums[0] += sr;
    sums[1] += sg;
    sums[2] += sb;
}

template <int vectorised>
void plainContrastMap(const uint32_t* s, uint32_t* d, size_t first, size_t end, const int32_t means[3])
{
    const int32_t mr = means[0], mg = means[1], mb = means[2], k = 180;
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        // Each channel moves towards its mean by 180/256 of its distance, and alpha is kept. The
        // difference may be negative, and the right shift then rounds down, not towards zero: with
        // mean 100, a value of 50 gives -9000 >> 8 = -36 and so 64, while 200 gives 70 + 100 =
        // 170.
        d[i] = (p & 0xFF000000u) | clampChannel((((int32_t((p >> 16) & 255) - mr) * k) >> 8) + mr) << 16 |
               clampChannel((((int32_t((p >> 8) & 255) - mg) * k) >> 8) + mg) << 8 |
               clampChannel((((int32_t(p & 255) - mb) * k) >> 8) + mb);
    }
}

template <int vectorised>
void plainModulate(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    // Factors in 1/256 for the bytes from the lowest up to alpha, so 256 leaves alpha as it is.
    // None may exceed 256, or a product would run into the next byte. Green and alpha are masked
    // in place instead of being shifted down and up again: green 200 gives 200 * 128 = 0x6400,
    // whose upper byte 0x64 = 100 already sits where green belongs.
    const uint32_t k0 = 200, k1 = 128, k2 = 64, k3 = 256;
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        d[i] = (((p & 255) * k0) >> 8) | ((((p >> 8) & 255) * k1) & ~0xFFu) | (((((p >> 16) & 255) * k2) >> 8) << 16) |
               ((((p >> 24) * k3) & 0xFF00u) << 16);
    }
}

template <int vectorised>
void plainLightness(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    // Alpha is left out of the addition. A negative value here would work as well, because the
    // channels are widened to signed before the clamp.
    const int32_t add = 51;
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        d[i] = (p & 0xFF000000u) | clampChannel(int32_t((p >> 16) & 255) + add) << 16 |
               clampChannel(int32_t((p >> 8) & 255) + add) << 8 | clampChannel(int32_t(p & 255) + add);
    }
}

template <int vectorised>
void plainBrightness(const uint32_t* s, uint32_t* d, size_t first, size_t end)
{
    // The factor is 300/256 and is applied to the channel plus one, so 100 becomes 101 * 300 >> 8
    // = 118 and 0 becomes 1. Results above 255 appear from 218 on and are capped; the values are
    // unsigned, so no lower bound is needed.
    const uint32_t m = 300;
    for (size_t i = first; i < end; ++i) {
        const uint32_t p = s[i];
        d[i] = (p & 0xFF000000u) | std::min((((p >> 16) & 255) + 1) * m >> 8, 255u) << 16 |
               std::min((((p >> 8) & 255) + 1) * m >> 8, 255u) << 8 | std::min(((p & 255) + 1) * m >> 8, 255u);
    }
}

void plainNoise(const uint32_t* s, uint32_t* d, const Split&)
{
    // The generator states outlive the call, so each run continues the sequence with fresh noise.
    // They are shared without a lock, and each value depends on the one before, so the loop
    // ignores its Split and must run on one thread at a time.
    static uint32_t colour = 314159265u, alpha = 314159265u;
    const uint32_t k = 179;
    // The top byte of the state picks a factor between k and 255: byte 0 gives 179 and byte 255
    // gives (255 * 77 + 179 * 256) >> 8 = 255. Noise therefore only darkens or fades a pixel,
    // never below about 70 percent.
    const auto factor = [k](uint32_t seed) { return ((seed >> 24) * (256 - k) + k * 256) >> 8; };
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t p = s[i];
        alpha = alpha * 1664525u + 32767u;
        p = (p & 0xFFFFFFu) | (((factor(alpha) + 1) * (p >> 24)) >> 8) << 24;
        // Colour takes three steps for each pixel, in the order red, green, blue, while alpha
        // takes one from its own state. Changing the number or order of the draws changes every
        // later pixel. The multiplication wraps at 32 bits, which is defined for unsigned values
        // and part of the generator.
        colour = colour * 1664525u + 32767u;
        const uint32_t fr = factor(colour);
        colour = colour * 1664525u + 32767u;
        const uint32_t fg = factor(colour);
        colour = colour * 1664525u + 32767u;
        const uint32_t fb = factor(colour);
        d[i] = (p & 0xFF000000u) | (((fr * (((p >> 16) & 255) + 1)) >> 8) & 255) << 16 |
               (((fg * (((p >> 8) & 255) + 1)) >> 8) & 255) << 8 | (((fb * ((p & 255) + 1)) >> 8) & 255);
    }
    // Moves only the colour state between runs, so the next run does not simply carry on from the
    // last blue draw.
    colour += 32767u;
}

// The template argument is not read by the loops. It makes <1> a separate instantiation from the
// <0> of the scalar floor, so the two floors do not share one compiled body, and the wrapper gives
// the attribute a plain function to sit on.
#define VECTORISED_PIXELS(loop)                                                                  \
    FILTERBENCH_VECTORISED void loop##Vectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end) \
    {                                                                                            \
        loop<1>(s, d, first, end);                                                               \
    }
VECTORISED_PIXELS(plainChromaKey)
VECTORISED_PIXELS(plainDarkKey)
VECTORISED_PIXELS(plainRedKey)
VECTORISED_PIXELS(plainFill)
VECTORISED_PIXELS(plainSaturate)
VECTORISED_PIXELS(plainModulate)
VECTORISED_PIXELS(plainLightness)
VECTORISED_PIXELS(plainBrightness)
#undef VECTORISED_PIXELS

FILTERBENCH_VECTORISED void plainChannelSumsVectorised(const uint32_t* s, size_t first, size_t end, uint64_t sums[3])
{
    plainChannelSums<1>(s, first, end, sums);
}

// Written out because the macro fits only loops that take a source, a destination and a range.
FILTERBENCH_VECTORISED void plainContrastMapVectorised(const uint32_t* s, uint32_t* d, size_t first, size_t end,
                                                        const int32_t means[3])
{
    plainContrastMap<1>(s, d, first, end, means);
}

// --- The floors ------------------------------------------------------------------

using PixelLoop = void (*)(const uint32_t* s, uint32_t* d, size_t first, size_t end);

// Adapts a loop over pixels to a Floor. This works for loops where a pixel depends on its own
// source alone, so the ranges may run in any order and at once; the Split passed in decides how
// many there are and where they run.
template <PixelLoop loop>
void overPixels(const uint32_t* s, uint32_t* d, const Split& split)
{
    split(kCount, [&](size_t first, size_t end) { loop(s, d, first, end); });
}

// Contrast needs two passes, since no pixel can be mapped before the means of the whole image are
// known. The first split must therefore have finished all its ranges when it returns.
template <decltype(&plainChannelSums<0>) sums, decltype(&plainContrastMap<0>) map>
void contrastFloor(const uint32_t* s, uint32_t* d, const Split& split)
{
    std::mutex lock;
    uint64_t total[3] = {0, 0, 0};
    split(kCount, [&](size_t first, size_t end) {
        // Each range sums into its own array and takes the lock once, after its loop, so threads
        // do not contend while they count.
        uint64_t part[3] = {0, 0, 0};
        sums(s, first, end, part);
        std::lock_guard<std::mutex> hold(lock);
        for (int c = 0; c < 3; ++c)
            total[c] += part[c];
    });
    // The totals are divided once, after merging. Means taken for each range would lose a fraction
    // each time and make the result depend on the split. The division drops the fraction, so 100.5
    // becomes 100.
    const int32_t means[3] = {int32_t(total[0] / kCount), int32_t(total[1] / kCount), int32_t(total[2] / kCount)};
    split(kCount, [&](size_t first, size_t end) { map(s, d, first, end, means); });
}

struct Floors {
    Floor scalar;
    // Null where there is no vectorised loop, as for the noise; main tests for this.
    Floor vector;
};

template <PixelLoop scalar, PixelLoop vector>
Floors pixelFloors()
{
    return {overPixels<scalar>, overPixels<vector>};
}

// --- What is measured ------------------------------------------------------------

struct Pair {
    const char* name;
    Run measured;
    Floors floors;
};

// Filters measured through their apply, made with the parameters of the plain loops.
template <typename Filter>
Run filterRun(Filter* filter)
{
    // The closure holds a bare pointer and does not own the filter, so the filter has to live
    // until the benchmarks have run.
    return [filter](const uint32_t* s, uint32_t* d) { filter->apply(s, d, kCount, kWidth, kHeight); };
}

std::vector<Pair> pairs()
{
    // The filters are static because main runs the benchmarks after this function has returned,
    // while the closures from filterRun still point to them.
    static Ky3PureFPixLumakey darkKey;
    darkKey.keySource = ky3_LumakeyDark;
    darkKey.mode = ky3_AlphaWriteMultiply;
    static Ky3PureFPixChromaKey chromaKey;
    // The half puts the parameter midway between two integer steps, so float rounding cannot tip
    // it into the neighbouring step: 20.5 / 255 scaled back by 255 is 20.5, not something just
    // under 20.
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
    // The multiplicative factor is written in 1/256, matching the 300 of plainBrightness, while
    // the additive value above is written in 1/255.
    brightness.value = 300.5f / 256;
    static Ky3PureFPixNoise noise;
    noise.toAlpha = true;
    noise.level = 0.3f;
    // Named here because a kernel and the filter class of the same arithmetic share one pair of
    // floors; a changed parameter must be changed in the loop and in both entries.
    const Floors chroma = pixelFloors<plainChromaKey<0>, plainChromaKeyVectorised>();
    const Floors dark = pixelFloors<plainDarkKey<0>, plainDarkKeyVectorised>();
    const Floors red = pixelFloors<plainRedKey<0>, plainRedKeyVectorised>();
    const Floors saturated = pixelFloors<plainSaturate<0>, plainSaturateVectorised>();
    const Floors contrasted = {contrastFloor<plainChannelSums<0>, plainContrastMap<0>>,
                               contrastFloor<plainChannelSumsVectorised, plainContrastMapVectorised>};
    return {
        {"chromaKeyToAlpha",
         [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::chromaKeyToAlpha(20, 200, 40, 60, s, d, kCount); },
         chroma},
        {"constantDarkLumakeyToAlphaARGB",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::constantDarkLumakeyToAlphaARGB(ky3_AlphaWriteMultiply, s, d, kCount);
         },
         dark},
        {"constantRedLumakeyToAlphaARGB",
         [](const uint32_t* s, uint32_t* d) {
             Ky3DataCruncher::constantRedLumakeyToAlphaARGB(ky3_AlphaWriteMultiply, s, d, kCount);
         },
         red},
        {"constantLumakeyToAlpha",
         [](const uint32_t* s, uint32_t* d) {
             // The general entry gets the red source as an argument, so it is held against the
             // same floors as the dedicated red kernel.
             Ky3DataCruncher::constantLumakeyToAlpha(ky3_LumakeyRed, ky3_AlphaWriteMultiply, s, d, kCount);
         },
         red},
        {"colorToAlphaAndFillRGB",
         [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::colorToAlphaAndFillRGB(0x123456, s, d, kCount); },
         pixelFloors<plainFill<0>, plainFillVectorised>()},
        {"saturate", [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::saturate(179.5f / 255, s, d, kCount); },
         saturated},
        {"contrast", [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::contrast(179.5f / 255, s, d, kCount); },
         contrasted},
        {"modulate",
         [](const uint32_t* s, uint32_t* d) {
             // The same factors as in plainModulate, as fractions of 256: 0.5 is 128, 0.25 is 64
             // and 1.0 is 256.
             Ky3DataCruncher::modulate(200.0f / 256, 0.5f, 0.25f, 1.0f, s, d, kCount);
         },
         pixelFloors<plainModulate<0>, plainModulateVectorised>()},
        {"alphaNoiseReducer",
         [](const uint32_t* s, uint32_t* d) { Ky3DataCruncher::alphaNoiseReducer(s, d, kWidth, kHeight, 128, 200, 100); },
         {filterbench::alphaNoiseReducerFloor<128, 200, 100, false>,
          filterbench::alphaNoiseReducerFloor<128, 200, 100, true>}},
        {"Ky3PureFPixLumakey", filterRun(&darkKey), dark},
        {"Ky3PureFPixChromaKey", filterRun(&chromaKey), chroma},
        {"Ky3PureFPixSaturate", filterRun(&saturation), saturated},
        {"Ky3PureFPixContrast", filterRun(&contrast), contrasted},
        {"Ky3PureFPixLuminosity/additive", filterRun(&lightness),
         pixelFloors<plainLightness<0>, plainLightnessVectorised>()},
        {"Ky3PureFPixLuminosity/multiplicative", filterRun(&brightness),
         pixelFloors<plainBrightness<0>, plainBrightnessVectorised>()},
        {"Ky3PureFPixNoise", filterRun(&noise), {plainNoise, nullptr}},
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
    // Both ways use the same four filter objects with the same settings, so the difference between
    // the two benchmarks is the cost of going through the chain.
    filterbench::measure(state, [&](const uint32_t* s, uint32_t* d) {
        if (throughChain) {
            chain.apply(s, d, kCount, kWidth, kHeight, true);
        } else {
            // Only the first filter reads the source; the others work in place on the destination.
            // The source stays unchanged for the next iteration, and the order matches
            // activeChain.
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
        filterbench::registerFilter(pair.name, pair.measured);
        // The noise's floor draws from generators of its own.
        const bool checked = pair.floors.vector != nullptr;
        // The noise passes an empty Run in place of the measured filter, since its pixels cannot
        // be expected to equal those of the floor.
        filterbench::registerFloors(pair.name, pair.floors.scalar, pair.floors.vector, 4,
                                    checked ? pair.measured : Run());
    }
    filterbench::registerMemcpy();
    benchmark::RegisterBenchmark("Chain/direct4", [](benchmark::State& state) { chainOfFour(state, false); });
    benchmark::RegisterBenchmark("Chain/apply4", [](benchmark::State& state) { chainOfFour(state, true); });
    // Filled by initialize and handed on to runSpecified, so the two calls must stay in this
    // order, after all registrations.
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    return benchmain::runSpecified("bench_filters_cpu", format.c_str());
}
