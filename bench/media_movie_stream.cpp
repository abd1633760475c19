// Movie streams decoding 1920x1080 movies into their frame ring: an H.264
// movie (libx264, a key frame every 30 frames, B-frames) and an intra-only
// Motion JPEG movie played forwards frame by frame, each beside a bare FFmpeg
// loop that opens and decodes the same file with as many decoding threads as
// the streams' decoders and converts each frame to 32-bit words (the floor);
// and the H.264 movie played backwards at rate -1. Items are frames shown.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3PlayerMovieStream.h"
#include "MediaBenchSupport.h"
#include "MediaFixtures.h"
#include "PexaTimeCounter.h"
#include "TestFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

int frameCount()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 2 : 60;
}

// The movies, made once per run: "h264" or "mjpeg".
const std::string& moviePath(const std::string& kind)
{
    static TempFolder folder("vexalo-bench");
    static std::string paths[2];
    std::string& path = paths[kind == "h264" ? 0 : 1];
    if (path.empty()) {
        Ky3AVInput::setupLibrary();
        const std::string file = (folder.path / (kind + ".mov")).string();
        fixtures::MovieSpec spec;
        spec.encoder = kind == "h264" ? "libx264" : "mjpeg";
        spec.gop = 30;
        spec.width = width;
        spec.height = height;
        spec.durations = std::vector<int>(static_cast<std::size_t>(frameCount()), 20);
        spec.picture = fixtures::movingGradient;
        if (fixtures::writeMovie(file, spec))
            path = file;
    }
    return path;
}

// The program clock for the backwards play: moved by the benchmark.
uint32_t benchMillis = 1000000;
uint32_t benchClock()
{
    return benchMillis;
}

// A stream opened on the movie and woken; the caller gives it up.
Ky3PlayerMovieStream* openStream(benchmark::State& state, const std::string& path)
{
    auto* stream = new Ky3PlayerMovieStream();
    stream->initMovie(PexaUniString(path), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear, nullptr);
    stream->awake();
    Ky3PlayerMovieStream::processStreams(stream->isServedOnMovieThread());
    Ky3PlayerMovieStream::processStreams(stream->isServedOnMovieThread());
    if (stream->hasFailedToOpen())
        state.SkipWithError("the movie does not open");
    return stream;
}

void closeStream(Ky3PlayerMovieStream* stream)
{
    stream->markForDeletion();
    Ky3PlayerMovieStream::processStreams(stream->isServedOnMovieThread());
}

// Forwards, one frame per pass, each frame decoded and converted into the
// ring. Each round opens a new stream, so that no frame comes from an earlier
// round's cache; the open and the teardown are timed, as the floor's are.
void streamForwards(benchmark::State& state, const std::string& kind)
{
    const std::string& path = moviePath(kind);
    if (path.empty()) {
        state.SkipWithError("the movie cannot be made");
        return;
    }
    for (auto _ : state) {
        Ky3PlayerMovieStream* stream = openStream(state, path);
        const bool flag = stream->isServedOnMovieThread();
        benchmark::DoNotOptimize(stream->getMovieCanvas());
        for (int i = 1; i < frameCount(); ++i) {
            stream->setTimePosition(i * 20.0 / 600.0);
            Ky3PlayerMovieStream::processStreams(flag);
            benchmark::DoNotOptimize(stream->getMovieCanvas());
        }
        closeStream(stream);
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

// Backwards at rate -1 from the last frame: the clock moves one frame (1/30 s)
// per pass. Each round opens a new stream (untimed) at the last frame.
void streamBackwards(benchmark::State& state)
{
    const std::string& path = moviePath("h264");
    if (path.empty()) {
        state.SkipWithError("the movie cannot be made");
        return;
    }
    const PexaMillisecTrap saved = PexaTimeCounter::get_millisecs_trap();
    PexaTimeCounter::set_millisecs_trap(benchClock);
    const double last = (frameCount() - 1) * 20.0 / 600.0;
    for (auto _ : state) {
        state.PauseTiming();
        Ky3PlayerMovieStream* stream = openStream(state, path);
        const bool flag = stream->isServedOnMovieThread();
        stream->setTimePosition(last + 10.0 / 600.0);
        Ky3PlayerMovieStream::processStreams(flag);
        stream->setTimeRate(-1.0);
        Ky3PlayerMovieStream::processStreams(flag);
        state.ResumeTiming();
        for (int i = 1; i < frameCount(); ++i) {
            benchMillis += (i % 3 == 0) ? 34 : 33;
            Ky3PlayerMovieStream::processStreams(flag);
            benchmark::DoNotOptimize(stream->getMovieCanvas());
        }
        state.PauseTiming();
        closeStream(stream);
        state.ResumeTiming();
    }
    PexaTimeCounter::set_millisecs_trap(saved);
    state.SetItemsProcessed(state.iterations() * (frameCount() - 1));
}

// The floor: FFmpeg alone, demuxing, decoding and converting every frame.
void bareDecodeLoop(benchmark::State& state, const std::string& kind)
{
    const std::string& path = moviePath(kind);
    for (auto _ : state) {
        if (!bareDecodeAndConvert(path, width, height, SWS_FAST_BILINEAR, 0)) {
            state.SkipWithError("the movie does not open");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

}  // namespace

BENCHMARK_CAPTURE(streamForwards, h264, std::string("h264"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bareDecodeLoop, h264, std::string("h264"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamForwards, mjpeg, std::string("mjpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bareDecodeLoop, mjpeg, std::string("mjpeg"))->Unit(benchmark::kMillisecond);
BENCHMARK(streamBackwards)->Unit(benchmark::kMillisecond);
VEXALO_BENCHMARK_MAIN()
