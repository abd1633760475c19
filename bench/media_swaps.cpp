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
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3PlayerMedia.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerPreloadMovie.h"
#include "Ky3PureAbstractMedia.h"
#include "MediaFixtures.h"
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

// The clips, made when the folder does not hold them yet (empty when one
// cannot be made).
std::vector<fs::path> makeClips(const fs::path& folder)
{
    Ky3AVInput::setupLibrary();
    std::vector<fs::path> clips;
    for (int i = 0; i < clipCount; ++i) {
        const fs::path file = folder / ("clip" + std::to_string(i) + ".mov");
        if (!fs::exists(file)) {
            fixtures::MovieSpec spec;
            spec.encoder = fixtures::interFrameEncoder();
            spec.gop = 30;
            spec.width = smoke() ? 64 : 1280;
            spec.height = smoke() ? 36 : 720;
            spec.durations = std::vector<int>(static_cast<std::size_t>(smoke() ? 30 : (10 + i) * 30), 20);
            // Each clip starts where the one before it stands after 5 frames.
            spec.picture = [i](int index, int x, int y) { return fixtures::movingGradient(index + 5 * i, x, y); };
            std::fprintf(stderr, "making %s\n", file.c_str());
            if (!fixtures::writeMovie(file, spec)) {
                fs::remove(file);
                return {};
            }
        }
        clips.push_back(file);
    }
    return clips;
}

// The clips, made by a child process.
std::vector<fs::path> makeClipsApart(const fs::path& folder)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(makeClips(folder).empty() ? 1 : 0);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return makeClips(folder);
}

// The movie thread: serves the memory copies, preloads and streams.
class MovieThread {
public:
    MovieThread()
        : thread([this] {
              while (!stop.load()) {
                  Ky3PlayerMovieStreamMem::processMemStreamMovie();
                  Ky3PlayerPreloadMovie::processPreloadMovie();
                  Ky3PlayerMovieStream::processStreams(false);
                  Ky3PlayerMovieStream::processStreams(true);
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
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
    }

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

void clipSwaps(benchmark::State& state)
{
    // The allocator as the program sets it at start.
    VexaloMemorySettings::apply();
    static TempFolder scratch("vexalo-bench");
    const char* kept = std::getenv("VEXALO_BENCH_CLIPS");
    const fs::path folder = kept != nullptr && !smoke() ? fs::path(kept) : scratch.path;
    std::error_code error;
    fs::create_directories(folder, error);
    const std::vector<fs::path> clips = makeClipsApart(folder);
    if (clips.empty()) {
        state.SkipWithError("the clips cannot be made");
        return;
    }
    // The cache's information goes to a file of the run, not the user's.
    VexaloUserDefaults::standardUserDefaults().setPath((scratch.path / "defaults.plist").string());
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

}  // namespace

BENCHMARK(clipSwaps)->Iterations(1)->Unit(benchmark::kSecond);
VEXALO_BENCHMARK_MAIN()
