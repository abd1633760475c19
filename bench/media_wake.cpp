// A cached clip played again: how long a movie stream given back to its
// media (parked: no decoder, its first frame kept) takes, once woken and
// asked to play, until it is ready with its decoder back, beside a stream
// that never let its decoder go, standing at its first frame and asked to
// play from there. A 1280x720 H.264 movie (libx264, a key frame every second,
// B-frames) at 30 frames a second: one frame period is 33.3 ms. Counters:
// the two waits in milliseconds and what the parked stream takes more.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3PlayerMovieStream.h"
#include "MediaFixtures.h"
#include "TestFiles.h"

namespace {

bool smoke()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr;
}

// The movie, made once per run (empty when it cannot be made).
const std::string& moviePath()
{
    static TempFolder folder("vexalo-bench");
    static std::string path;
    if (path.empty()) {
        Ky3AVInput::setupLibrary();
        const std::string file = (folder.path / "clip.mov").string();
        fixtures::MovieSpec spec;
        spec.encoder = fixtures::interFrameEncoder();
        spec.gop = 30;
        spec.width = 1280;
        spec.height = 720;
        spec.durations = std::vector<int>(smoke() ? 10 : 90, 20);
        spec.picture = fixtures::movingGradient;
        if (fixtures::writeMovie(file, spec))
            path = file;
    }
    return path;
}

using Clock = std::chrono::steady_clock;

// Serves the streams until the stream is ready; the seconds it took.
double passesUntilReady(Ky3PlayerMovieStream& stream, Clock::time_point start)
{
    while (!stream.isReady(false))
        Ky3PlayerMovieStream::processStreams(stream.isServedOnMovieThread());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A stream opened on the movie, awake at its first frame.
Ky3PlayerMovieStream* openAwake(const std::string& path)
{
    auto* stream = new Ky3PlayerMovieStream();
    stream->initMovie(PexaUniString(path), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear, nullptr);
    stream->awake();
    passesUntilReady(*stream, Clock::now());
    return stream;
}

// Back to the first frame, stopped (untimed).
void rewind(Ky3PlayerMovieStream& stream)
{
    stream.setTimeRate(0.0);
    stream.setTimePosition(0.0);
    passesUntilReady(stream, Clock::now());
}

void playAgain(benchmark::State& state)
{
    const std::string& path = moviePath();
    if (path.empty()) {
        state.SkipWithError("the movie cannot be made");
        return;
    }
    Ky3PlayerMovieStream* parked = openAwake(path);
    Ky3PlayerMovieStream* warm = openAwake(path);
    const bool flag = parked->isServedOnMovieThread();
    if (parked->hasFailedToOpen() || warm->hasFailedToOpen()) {
        state.SkipWithError("the movie does not open");
        return;
    }
    double parkedSeconds = 0.0;
    double warmSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        parked->sleep();
        while (!parked->isParked())
            Ky3PlayerMovieStream::processStreams(flag);
        rewind(*warm);
        state.ResumeTiming();

        // Asked to play from its first frame.
        const Clock::time_point warmStart = Clock::now();
        warm->setTimePosition(0.0);
        warm->setTimeRate(1.0);
        warmSeconds += passesUntilReady(*warm, warmStart);

        // The other stream stands still while one is measured.
        state.PauseTiming();
        warm->setTimeRate(0.0);
        passesUntilReady(*warm, Clock::now());
        state.ResumeTiming();

        // Handed out again and asked to play, as a layer does with a clip.
        const Clock::time_point wakeStart = Clock::now();
        parked->awake();
        parked->setTimeRate(1.0);
        parkedSeconds += passesUntilReady(*parked, wakeStart);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["parked_ms"] = 1000.0 * parkedSeconds / runs;
    state.counters["warm_ms"] = 1000.0 * warmSeconds / runs;
    state.counters["extra_ms"] = 1000.0 * (parkedSeconds - warmSeconds) / runs;
    parked->markForDeletion();
    warm->markForDeletion();
    Ky3PlayerMovieStream::processStreams(flag);
}

}  // namespace

BENCHMARK(playAgain)->Unit(benchmark::kMillisecond);
VEXALO_BENCHMARK_MAIN()
