// Clip swaps as a performer makes them: four layers show four of ten clips
// (1280x720 H.264, 10 to 19 s, a key frame every second), looping; every few
// seconds one layer gets the next clip, through the media cache and its
// movie streams as a layer takes them (a media locked, a stream handed out
// and set playing; a still of the first frame through a second stream given
// back at once, as the mixer's media previews take it; the old clip's stream
// given back and its media unlocked into the cache). Four rounds of ten
// swaps bring the first four clips back to their layers.
//
// Printed and reported as counters: the process's resident memory, the bytes
// its live allocations hold, its threads and open files while the first four
// clips play, after each round, and at the end, with the end's resident
// memory over the start's; printed once more after the cache let the unused
// clips go (what stays is the allocator's, not the clips'). A movie thread serves the streams as the player's
// does, the benchmark's thread takes the frames at 60 frames a second and runs
// the cache's upkeep every tenth frame; the C allocator is set as the program
// sets it. The clips are made by a child process, so that the encoder's
// memory is not counted.
//
// VEXALO_BENCH_CLIPS names a folder that keeps the clips between runs;
// VEXALO_BENCH_SWAP_SECONDS the seconds between swaps (3 by default).
//
// A clip with sound swapped out while three layers play on (clipSwapsWithSound):
// the three layers' frame intervals without swaps, then while the fourth layer
// swaps every second between a clip with sound and a silent one, each swap to
// the silent clip letting the sound output's last source go. The clips are
// 640x360, 10 s at 30 frames a second, looping; the fourth layer's two clips
// played once before, so that its swaps wake cached clips. The frames are
// looked for every millisecond between the 60 ticks a second. The sound goes
// to ALSA's null device, whose drain ends at once, or to the test sound card's
// playback device, whose drain lasts as a card's does: until what was written
// would have played (at most the output's buffer, 2048 frames, about 43 ms).
// Reported: the median and the longest interval without swaps, the longest
// during the swaps, its excess over that median in frame periods, and the
// render thread's longest swap.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlsaTestDevice.h"
#include "Ky3AVInput.h"
#include "Ky3PlayerMedia.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerPreloadMovie.h"
#include "Ky3PureAbstractMedia.h"
#include "MediaFixtures.h"
#include "MovieLayerBenchSupport.h"
#include "ProcessFigures.h"
#include "TestFiles.h"
#include "VexaloMemorySettings.h"
#include "VexaloUserDefaults.h"

namespace fs = std::filesystem;

namespace {

constexpr int clipCount = 10;
constexpr int layerCount = 4;
constexpr int roundCount = 4;

bool smoke()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr;
}

double swapSeconds()
{
    if (smoke())
        return 0.05;
    const char* given = std::getenv("VEXALO_BENCH_SWAP_SECONDS");
    const double seconds = given != nullptr ? std::atof(given) : 3.0;
    return seconds > 0.0 ? seconds : 3.0;
}

// A clip of frames frames of the moving gradient (from frame shift on), 30
// frames a second, a key frame every second, with a sine as its sound or
// without sound; made when file is not there yet (false when it cannot be).
bool makeClip(const fs::path& file, int width, int height, int frames, int shift, bool sound = false)
{
    if (fs::exists(file))
        return true;
    fixtures::MovieSpec spec;
    spec.encoder = fixtures::interFrameEncoder();
    spec.gop = 30;
    spec.width = smoke() ? 64 : width;
    spec.height = smoke() ? 36 : height;
    spec.durations = std::vector<int>(static_cast<std::size_t>(smoke() ? 30 : frames), 20);
    spec.picture = [shift](int index, int x, int y) { return fixtures::movingGradient(index + shift, x, y); };
    spec.sound = sound;
    spec.soundFrequency = 440.0;
    std::fprintf(stderr, "making %s\n", file.c_str());
    if (fixtures::writeMovie(file, spec))
        return true;
    fs::remove(file);
    return false;
}

// The clips, made when the folder does not hold them yet (empty when one
// cannot be made).
std::vector<fs::path> makeClips(const fs::path& folder)
{
    Ky3AVInput::setupLibrary();
    std::vector<fs::path> clips;
    for (int i = 0; i < clipCount; ++i) {
        const fs::path file = folder / ("clip" + std::to_string(i) + ".mov");
        // Each clip starts where the one before it stands after 5 frames.
        if (!makeClip(file, 1280, 720, (10 + i) * 30, 5 * i))
            return {};
        clips.push_back(file);
    }
    return clips;
}

// The clips, made by a child process (the encoder's threads and memory stay
// out of the benchmark's process).
std::vector<fs::path> makeClipsApart(const fs::path& folder)
{
    return layerbench::madeApart(makeClips, folder);
}

// The movie thread: serves the memory copies, preloads and streams, with the
// stream worker opening and waking streams off its passes.
class MovieThread {
public:
    MovieThread()
        : thread([this] {
              while (!stop.load()) {
                  Ky3PlayerMovieStreamMem::processMemStreamMovie();
                  Ky3PlayerPreloadMovie::processPreloadMovie();
                  Ky3PlayerMovieStream::processStreams(false, &Ky3PlayerMovieStreamWorker::shared());
                  Ky3PlayerMovieStream::processStreams(true, &Ky3PlayerMovieStreamWorker::shared());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~MovieThread()
    {
        stop = true;
        thread.join();
    }
    MovieThread(const MovieThread&) = delete;
    MovieThread& operator=(const MovieThread&) = delete;

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The figures of one moment.
struct Figures {
    double residentMB;
    double heapMB;
    std::size_t threads;
    std::size_t files;
};

Figures figuresNow()
{
    return {procfigures::residentBytes() / (1024.0 * 1024.0), procfigures::heapBytes() / (1024.0 * 1024.0),
            procfigures::threadCount(), procfigures::openFiles()};
}

// The render thread's part: four layers, each a locked media with a stream.
class Show {
public:
    Show(Ky3PlayerMediaManager& cache, const std::vector<fs::path>& clips) : manager(cache)
    {
        for (const fs::path& clip : clips) {
            auto media = std::make_unique<Ky3PureAbstractMedia>();
            media->type = ky3_MediaMovie;
            media->path = PexaUniString(clip.string());
            media->mediaStorage = 1;
            stored.push_back(std::move(media));
        }
    }
    ~Show()
    {
        for (int layer = 0; layer < layerCount; ++layer)
            takeOff(layer);
    }
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // The layer shows the clip: the new clip first, then the old one goes,
    // as the mixer does.
    bool show(int layer, int clip)
    {
        auto* media = static_cast<Ky3PlayerMedia*>(manager.getMedia(stored[static_cast<std::size_t>(clip)].get()));
        if (media == nullptr)
            return false;
        Ky3PlayerMovieStreamBase* stream = media->getNewMovieStream();
        stream->setLoopMode(true);
        stream->setTimeRate(1.0);
        // The media preview's still of the first frame.
        Ky3PlayerMovieStreamBase* still = media->getNewMovieStream();
        still->setTimePosition(0.0);
        waitFor([still] { return still->isReady(false); });
        media->releaseNewMovieStream(still);
        takeOff(layer);
        layers[layer] = {media, stream};
        return !stream->hasFailedToOpen();
    }

    // Plays on for seconds: the frames taken at 60 a second, the cache's
    // upkeep every tenth.
    void play(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (const Layer& layer : layers)
                if (layer.stream != nullptr)
                    benchmark::DoNotOptimize(layer.stream->getMovieCanvas());
            if (++ticks % 10 == 0)
                manager.spendTime();
            pause(std::chrono::microseconds(16667));
        }
    }

    // While true, each layer's new frames are looked for every millisecond
    // and the time each came noted in arrivals.
    bool watching = false;
    std::vector<std::chrono::steady_clock::time_point> arrivals[layerCount];

    // The streams of the media on the layers.
    std::size_t streamsOnLayers() const
    {
        std::size_t count = 0;
        for (const Layer& layer : layers)
            if (layer.media != nullptr)
                count += layer.media->getFreeMovieStreams().size() + layer.media->getUsedMovieStreams().size();
        return count;
    }

private:
    struct Layer {
        Ky3PlayerMedia* media = nullptr;
        Ky3PlayerMovieStreamBase* stream = nullptr;
    };

    template <class Condition>
    void waitFor(Condition done)
    {
        while (!done())
            play(0.001);
    }

    // The render thread's wait between two ticks.
    void pause(std::chrono::microseconds length)
    {
        if (!watching) {
            std::this_thread::sleep_for(length);
            return;
        }
        const auto end = std::chrono::steady_clock::now() + length;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            for (int layer = 0; layer < layerCount; ++layer)
                if (layers[layer].stream != nullptr && layers[layer].stream->checkPanelRefresh(true))
                    arrivals[layer].push_back(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void takeOff(int layer)
    {
        Layer& shown = layers[layer];
        if (shown.media == nullptr)
            return;
        shown.media->releaseNewMovieStream(shown.stream);
        manager.unlockMedia(shown.media, false);
        shown = Layer();
    }

    Ky3PlayerMediaManager& manager;
    std::vector<std::unique_ptr<Ky3PureAbstractMedia>> stored;
    Layer layers[layerCount];
    unsigned ticks = 0;
};

void print(const char* moment, const Figures& figures)
{
    std::printf("%-34s %9.1f %9.1f %8zu %11zu\n", moment, figures.residentMB, figures.heapMB, figures.threads,
                figures.files);
    std::fflush(stdout);
}

// The run's scratch folder.
const TempFolder& scratchFolder()
{
    static TempFolder scratch("vexalo-bench");
    return scratch;
}

// The clips made into their folder by make (empty when one cannot be made),
// with the allocator as the program sets it at start.
std::vector<fs::path> clipsOfTheRun(std::vector<fs::path> (*make)(const fs::path&))
{
    VexaloMemorySettings::apply();
    const char* kept = std::getenv("VEXALO_BENCH_CLIPS");
    const fs::path folder = kept != nullptr && !smoke() ? fs::path(kept) : scratchFolder().path;
    std::error_code error;
    fs::create_directories(folder, error);
    std::vector<fs::path> clips = make(folder);
    // The cache's information goes to a file of the run, not the user's.
    VexaloUserDefaults::standardUserDefaults().setPath((scratchFolder().path / "defaults.plist").string());
    return clips;
}

void clipSwaps(benchmark::State& state)
{
    const std::vector<fs::path> clips = clipsOfTheRun(makeClipsApart);
    if (clips.empty()) {
        state.SkipWithError("the clips cannot be made");
        return;
    }
    const double interval = swapSeconds();
    for (auto _ : state) {
        MovieThread movies;
        Figures before{};
        Figures end{};
        std::vector<Figures> rounds;
        {
            Ky3PlayerMediaManager manager;
            Ky3PlayerMediaManagerBase::setInitialMemory();
            Show show(manager, clips);
            for (int layer = 0; layer < layerCount; ++layer)
                if (!show.show(layer, layer))
                    state.SkipWithError("a clip does not play");
            show.play(2.0 * interval);
            before = figuresNow();
            std::printf("%-34s %9s %9s %8s %11s\n", "", "RSS (MB)", "heap (MB)", "threads", "open files");
            print("four clips playing", before);
            for (int swap = 0; swap < roundCount * 10; ++swap) {
                show.show(swap % layerCount, (layerCount + swap) % clipCount);
                show.play(interval);
                if (swap % 10 == 9) {
                    rounds.push_back(figuresNow());
                    print(("after round " + std::to_string(rounds.size())).c_str(), rounds.back());
                }
            }
            end = figuresNow();
            print("at the end (first four back)", end);
            std::printf("media cached %d, of which locked by layers %d\n", manager.getNMediasLoaded(),
                        manager.getNMediasLoaded() - static_cast<int>(manager.getNUnlockedMedias()));
            // What the cached clips themselves hold: the cache emptied of
            // them, the movie thread deleting their streams.
            manager.flushCache();
            while (Ky3PlayerMovieStream::streamCount() > show.streamsOnLayers())
                show.play(0.01);
            print("the unused clips flushed", figuresNow());
        }
        // The movie thread deletes the streams the cache gave up.
        while (Ky3PlayerMovieStream::streamCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.counters["rss_before_MB"] = before.residentMB;
        state.counters["rss_end_MB"] = end.residentMB;
        state.counters["rss_end_over_before"] = before.residentMB > 0 ? end.residentMB / before.residentMB : 0.0;
        state.counters["heap_before_MB"] = before.heapMB;
        state.counters["heap_end_MB"] = end.heapMB;
        state.counters["threads_before"] = static_cast<double>(before.threads);
        state.counters["threads_end"] = static_cast<double>(end.threads);
        state.counters["files_before"] = static_cast<double>(before.files);
        state.counters["files_end"] = static_cast<double>(end.files);
        for (std::size_t i = 0; i < rounds.size(); ++i)
            state.counters["rss_round" + std::to_string(i + 1) + "_MB"] = rounds[i].residentMB;
    }
}

// --- A clip with sound swapped out --------------------------------------------

enum class SoundDevice { null, card };

constexpr int steadyLayers = 3;
constexpr int swappingLayer = 3;
constexpr double framePeriodMs = 1000.0 / 30.0;

// The clips of the sound swaps: one for each layer that plays on, then the
// swapping layer's silent clip and its clip with sound (empty when one
// cannot be made).
std::vector<fs::path> makeSoundSwapClips(const fs::path& folder)
{
    Ky3AVInput::setupLibrary();
    const char* names[] = {"steady0.mov", "steady1.mov", "steady2.mov", "silent.mov", "sound.mov"};
    std::vector<fs::path> clips;
    for (int i = 0; i < 5; ++i) {
        const fs::path file = folder / names[i];
        if (!makeClip(file, 640, 360, 300, 50 * i, i == 4))
            return {};
        clips.push_back(file);
    }
    return clips;
}

// The intervals, in milliseconds, between the frames of the layers that play
// on whose second frame came in [from, to).
std::vector<double> frameIntervals(const Show& show, std::chrono::steady_clock::time_point from,
                                   std::chrono::steady_clock::time_point to)
{
    std::vector<double> intervals;
    for (int layer = 0; layer < steadyLayers; ++layer) {
        const auto& seen = show.arrivals[layer];
        for (std::size_t i = 1; i < seen.size(); ++i)
            if (seen[i] >= from && seen[i] < to)
                intervals.push_back(std::chrono::duration<double, std::milli>(seen[i] - seen[i - 1]).count());
    }
    return intervals;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double longest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

void clipSwapsWithSound(benchmark::State& state, SoundDevice device)
{
    const std::vector<fs::path> clips = clipsOfTheRun(makeSoundSwapClips);
    if (clips.empty()) {
        state.SkipWithError("the clips cannot be made");
        return;
    }
    const alsatest::AlsaTestDevice sound(device == SoundDevice::null
                                             ? std::string("pcm.!default { type null }\n")
                                             : alsatest::testCard("pcm.!default { type vexalotest; card_drain 1 }\n"));
    const int swapOuts = smoke() ? 2 : 12;
    const double quietSeconds = smoke() ? 0.5 : 8.0;
    const double between = smoke() ? 0.05 : 1.0;
    const int silentClip = steadyLayers, soundClip = steadyLayers + 1;
    for (auto _ : state) {
        MovieThread movies;
        double medianQuiet = 0.0, longestQuiet = 0.0, longestSwapping = 0.0, longestSwap = 0.0;
        {
            Ky3PlayerMediaManager manager;
            Ky3PlayerMediaManagerBase::setInitialMemory();
            Show show(manager, clips);
            for (int layer = 0; layer < steadyLayers; ++layer)
                if (!show.show(layer, layer))
                    state.SkipWithError("a clip does not play");
            // Both clips of the swapping layer opened and played once.
            for (int clip : {soundClip, silentClip}) {
                if (!show.show(swappingLayer, clip))
                    state.SkipWithError("a clip does not play");
                show.play(between);
            }
            // Measured once every layer that plays on shows new frames.
            show.watching = true;
            const auto showing = [&show] {
                for (int layer = 0; layer < steadyLayers; ++layer)
                    if (show.arrivals[layer].size() < 2)
                        return false;
                return true;
            };
            while (!showing())
                show.play(0.01);
            const auto quietFrom = std::chrono::steady_clock::now();
            show.play(quietSeconds);
            const auto swapsFrom = std::chrono::steady_clock::now();
            for (int swap = 0; swap < 2 * swapOuts; ++swap) {
                const auto before = std::chrono::steady_clock::now();
                show.show(swappingLayer, swap % 2 == 0 ? soundClip : silentClip);
                longestSwap = std::max(
                    longestSwap,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
                show.play(between);
            }
            const auto swapsTo = std::chrono::steady_clock::now();
            show.watching = false;
            const std::vector<double> quiet = frameIntervals(show, quietFrom, swapsFrom);
            const std::vector<double> swapping = frameIntervals(show, swapsFrom, swapsTo);
            medianQuiet = median(quiet);
            longestQuiet = longest(quiet);
            longestSwapping = longest(swapping);
            if (quiet.empty() || swapping.empty())
                state.SkipWithError("the layers showed no frames");
        }
        while (Ky3PlayerMovieStream::streamCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::printf("%s: frame intervals of the layers that play on: median %.1f ms and longest %.1f ms without "
                    "swaps, longest %.1f ms during the swaps (%.2f frame periods over the median); longest swap "
                    "on the render thread %.1f ms\n",
                    device == SoundDevice::null ? "null device" : "card-like drain", medianQuiet, longestQuiet,
                    longestSwapping, (longestSwapping - medianQuiet) / framePeriodMs, longestSwap);
        std::fflush(stdout);
        state.counters["interval_median_ms"] = medianQuiet;
        state.counters["interval_longest_quiet_ms"] = longestQuiet;
        state.counters["interval_longest_swapping_ms"] = longestSwapping;
        state.counters["excess_frame_periods"] = (longestSwapping - medianQuiet) / framePeriodMs;
        state.counters["swap_longest_ms"] = longestSwap;
    }
}

}  // namespace

BENCHMARK(clipSwaps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(clipSwapsWithSound, null_device, SoundDevice::null)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(clipSwapsWithSound, card_drain, SoundDevice::card)->Iterations(1)->Unit(benchmark::kSecond);
VEXALO_BENCHMARK_MAIN()
