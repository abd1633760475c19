// Cost of the octave analysis of one captured buffer (512 stereo frames at
// 48 kHz, so one transform of N = 2048 per channel on every buffer), beside
// the floor: the two bare FFTW transforms of that length it cannot do
// without.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "Ky3SoundAnalysis.h"

namespace {

constexpr unsigned framesPerBuffer = 512;
constexpr unsigned fftSize = 2048;
constexpr float rate = 48000.0f;
constexpr unsigned bufferCount = 64;

// A few seconds' worth of two channels: tones and a little noise.
std::vector<std::vector<float>> makeInput()
{
    std::vector<std::vector<float>> channels(2, std::vector<float>(framesPerBuffer * bufferCount));
    uint32_t noise = 12345;
    for (unsigned c = 0; c < 2; ++c) {
        for (unsigned i = 0; i < channels[c].size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i) / rate;
            channels[c][i] = float(0.4 * std::sin(2.0 * std::numbers::pi * (220.0 + 660.0 * c) * t) +
                                   0.2 * std::sin(2.0 * std::numbers::pi * 3000.0 * t) +
                                   0.05 * (double(noise >> 8) / double(1 << 24) - 0.5));
        }
    }
    return channels;
}

void BM_ProcessStereoBuffer(benchmark::State& state)
{
    const std::vector<std::vector<float>> input = makeInput();
    Ky3SoundAnalysis analysis;
    if (!analysis.configure(0, 2, framesPerBuffer, rate) || analysis.getFFTSize() != fftSize) {
        state.SkipWithError("configure failed");
        return;
    }
    unsigned buffer = 0;
    auto feed = [&] {
        const float* pointers[2] = {input[0].data() + buffer * framesPerBuffer,
                                    input[1].data() + buffer * framesPerBuffer};
        buffer = (buffer + 1) % bufferCount;
        return analysis.Process(framesPerBuffer, pointers);
    };
    // From the fourth buffer on, every buffer publishes an analysis.
    for (int i = 0; i < 4; ++i)
        feed();
    int64_t analyses = 0;
    for (auto _ : state)
        analyses += feed() ? 1 : 0;
    if (analyses != int64_t(state.iterations()))
        state.SkipWithError("a buffer published no analysis");
    state.SetItemsProcessed(int64_t(state.iterations()) * framesPerBuffer);
}
BENCHMARK(BM_ProcessStereoBuffer);

void BM_TwoBareTransforms(benchmark::State& state)
{
    const std::vector<std::vector<float>> input = makeInput();
    float* in = fftwf_alloc_real(fftSize);
    fftwf_complex* out = fftwf_alloc_complex(fftSize / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(fftSize), in, out, FFTW_ESTIMATE);
    for (unsigned i = 0; i < fftSize; ++i)
        in[i] = input[0][i];
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * framesPerBuffer);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_TwoBareTransforms);

}  // namespace

VEXALO_BENCHMARK_MAIN()
