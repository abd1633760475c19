// Cost of feeding one second of a 22,050 Hz 16-bit mono sound into a platform sound channel
// (conversion to 48 kHz float stereo and queueing on its stream), beside the floor: a bare
// linear-resampling loop over the same samples into a stereo buffer. The channel's benchmark
// reports its time over the floor's as the counter "floor_ratio".
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "PexaMacSoundEngine.h"
#include "PexaPlatformPort.h"
#include "PexaSound.h"

namespace
{

constexpr uint32_t rate = 22050;
constexpr int out_rate = int(PexaPlatformPort::sound_rate);

std::vector<uint8_t> one_second()
{
    std::vector<uint8_t> data;
    for (uint32_t f = 0; f < rate; ++f)
    {
        auto const s = int16_t(std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * f / rate)));
        data.push_back(uint8_t(s & 0xFF));
        data.push_back(uint8_t((s >> 8) & 0xFF));
    }
    return data;
}

// A stream that keeps what it is given in one buffer, as an output's queue would.
class BufferStream : public PexaPlatformSoundStream
{
public:
    void write(float const* stereo, int frames) override { queued.insert(queued.end(), stereo, stereo + 2 * frames); }
    int queued_frames() const override { return int(queued.size() / 2); }
    void clear() override { queued.clear(); }
    void set_gains(float, float) override {}
    std::vector<float> queued;
};

// A port with a hand-moved clock whose one stream is a BufferStream.
class BenchPort : public PexaPlatformPort
{
public:
    void reset_events() override {}
    void process_events() override {}
    bool application_events_available() override { return false; }
    bool install_application_event(uint32_t, uint32_t, PexaAppleEventEntry, long) override { return false; }
    void remove_application_event(uint32_t, uint32_t, PexaAppleEventEntry) override {}
    bool clipboard_put_text(std::string const&) override { return false; }
    bool clipboard_get_text(std::string&) override { return false; }
    bool clipboard_has_text() override { return false; }
    void clipboard_clear() override {}
    void show_menu_bar(bool) override {}
    void show_cursor(bool) override {}
    void set_cursor_shape(int32_t) override {}
    std::unique_ptr<PexaPlatformSoundStream> open_sound_stream() override
    {
        auto made = std::make_unique<BufferStream>();
        stream = made.get();
        return made;
    }
    uint32_t millisecs() override { return now; }
    uint32_t now = 0;
    BufferStream* stream = nullptr;
};

// The floor: 16-bit mono samples resampled linearly into 48 kHz float stereo.
void bare_resample(std::vector<int16_t> const& samples, std::vector<float>& out)
{
    double const step = double(rate) / out_rate;
    double position = 0.0;
    std::size_t const count = samples.size();
    std::size_t made = 0;
    while (position < double(count))
    {
        std::size_t const i = std::size_t(position);
        float const t = float(position - double(i));
        float const a = float(samples[i]) / 32768.0f;
        float const b = i + 1 < count ? float(samples[i + 1]) / 32768.0f : 0.0f;
        float const v = a + (b - a) * t;
        out[2 * made] = v;
        out[2 * made + 1] = v;
        ++made;
        position += step;
    }
    benchmark::DoNotOptimize(out.data());
}

std::vector<int16_t> as_samples(std::vector<uint8_t> const& data)
{
    std::vector<int16_t> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(data[2 * i] | data[2 * i + 1] << 8);
    return samples;
}

double floor_seconds()
{
    std::vector<int16_t> const samples = as_samples(one_second());
    std::vector<float> out(2 * out_rate + 16);
    int const runs = 20;
    auto const start = std::chrono::steady_clock::now();
    for (int r = 0; r < runs; ++r)
        bare_resample(samples, out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_FeedChannelOneSecond(benchmark::State& state)
{
    BenchPort port;
    PexaSound sound;
    sound.set_samples(1, rate, 16, one_second());
    PexaMacSoundChannel channel(&port);
    port.stream->queued.reserve(2 * out_rate + 16);
    double spent = 0.0;
    for (auto _ : state)
    {
        auto const start = std::chrono::steady_clock::now();
        port.now = 0;
        channel.play(&sound, false, false);
        port.now = 1000; // the whole second is due
        channel.spend_time();
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (std::abs(port.stream->queued_frames() - out_rate) > 1)
            state.SkipWithError("the channel did not queue one second");
        port.now = 2000;
        channel.stop();
    }
    state.counters["floor_ratio"] = spent / double(state.iterations()) / floor_seconds();
    state.SetItemsProcessed(int64_t(state.iterations()) * rate);
}
BENCHMARK(BM_FeedChannelOneSecond);

void BM_BareLinearResampling(benchmark::State& state)
{
    std::vector<int16_t> const samples = as_samples(one_second());
    std::vector<float> out(2 * out_rate + 16);
    for (auto _ : state)
        bare_resample(samples, out);
    state.SetItemsProcessed(int64_t(state.iterations()) * rate);
}
BENCHMARK(BM_BareLinearResampling);

} // namespace

VEXALO_BENCHMARK_MAIN()
