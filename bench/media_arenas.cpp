// The C allocator's shared heaps against its own choice, in one run: four
// movies (1280x720 H.264, 30 frames a second, a key frame every second)
// playing at rate 1 and looping, each through a chain of four CPU colour
// filters (saturation, luma key, lightness, contrast), drawn at 60 Hz of the
// real clock into a headless 1280x720 frame buffer; once with every thread
// sharing the program's heaps (VexaloMemorySettings::sharedHeaps) and once with
// glibc's own choice (a heap a thread, up to eight a core), the other
// settings as the program makes them.
//
// Heaps are fixed once threads first allocate, so each setting runs in a
// child process of its own (this program, told by VEXALO_BENCH_HEAPS), the
// two in turns (the order swapped every turn) so that both meet the same
// load on a shared machine. As in the player, a movie thread serves the
// streams every 10 ms, a pixel-filter thread runs the chains every 10 ms
// (spread over the filter pool), and the drawing thread hands each new movie
// frame to its layer's filtered canvas and draws what that answers (the
// drawing thread, like the player's render thread, is not the main thread).
//
// Reported per setting ("shared" and "default"): the drawing thread's frame
// time (the tick's drawing and glFinish), mean and 95th percentile in ms;
// the movie frames shown per layer per second (30 at most) and the mean time
// of the movie thread's pass (the decoding of the four movies) in ms; the
// filtered frames per layer per second; and the ratios shared over default
// (frame time, pass time: above 1, the shared heaps are slower). The load
// average of the machine (1 minute) at the start and at the end is reported
// beside them, and each turn's frame and pass times as it ends (on a shared
// machine the spread between turns tells how far the ratios can be trusted).
// VEXALO_BENCH_TURNS sets the turns (3 by default).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessGLScene.h"
#include "Ky3AVInput.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PureFPixColourFilters.h"
#include "Ky3PurePixelFilterCanvas.h"
#include "MediaFixtures.h"
#include "MovieLayerBenchSupport.h"
#include "PexaCanvas.h"
#include "PexaGL.h"
#include "TestFiles.h"
#include "VexaloMemorySettings.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using layerbench::Clock;

constexpr int layerCount = 4;
constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
// Tells a child which heaps to run with ("shared" or "default"), and where the movies are.
constexpr const char* heapsVariable = "VEXALO_BENCH_HEAPS";
constexpr const char* moviesVariable = "VEXALO_BENCH_HEAPS_MOVIES";

bool smoke()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr;
}

// 15 s at 60 Hz; a smoke run a few ticks.
int tickCount()
{
    return smoke() ? 10 : 900;
}

int turnCount()
{
    if (smoke())
        return 1;
    const char* given = std::getenv("VEXALO_BENCH_TURNS");
    const int turns = given != nullptr ? std::atoi(given) : 3;
    return turns > 0 ? turns : 3;
}

fs::path moviePath(const fs::path& folder, int index)
{
    return folder / ("layer" + std::to_string(index) + ".mov");
}

// The four movies, made once per run (false when one cannot be made).
bool makeMovies(const fs::path& folder)
{
    Ky3AVInput::setupLibrary();
    for (int i = 0; i < layerCount; ++i) {
        fixtures::MovieSpec spec;
        spec.encoder = fixtures::interFrameEncoder();
        spec.gop = 30;
        spec.width = smoke() ? 64 : frameWidth;
        spec.height = smoke() ? 36 : frameHeight;
        spec.durations = std::vector<int>(smoke() ? 10 : 300, 20);
        // Each movie starts at another place of the gradient.
        spec.picture = [i](int index, int x, int y) { return fixtures::movingGradient(index + 40 * i, x, y); };
        if (!fixtures::writeMovie(moviePath(folder, i), spec))
            return false;
    }
    return true;
}

// What one child measured.
struct Figures {
    double frameMs = 0;
    double frameP95Ms = 0;
    double shownPerLayerS = 0;
    double passMs = 0;
    double filteredPerLayerS = 0;
};

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A layer's chain: saturation, luma key, lightness, contrast.
void fillChain(Ky3PurePixelFilterList& chain)
{
    auto* saturation = new Ky3PureFPixSaturate();
    saturation->level = 0.7f;
    auto* contrast = new Ky3PureFPixContrast();
    contrast->level = 1.3f;
    chain.activeChain = {saturation, new Ky3PureFPixLumakey(), new Ky3PureFPixLuminosity(), contrast};
    chain.hasFilters = true;
}

// The show, drawn on the calling thread; its figures on standard output as
// one line. 1 when it cannot run.
int drawShow(const fs::path& movies)
{
    Ky3AVInput::setupLibrary();
    HeadlessGLScene scene(frameWidth, frameHeight);
    if (!scene.context.is_valid()) {
        std::fprintf(stderr, "bench_media_arenas: no OpenGL context: %s\n", scene.context.error_text().c_str());
        return 1;
    }
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<Ky3PurePixelFilterCanvas>> filtered;
    for (int i = 0; i < layerCount; ++i) {
        paths.push_back(moviePath(movies, i).string());
        filtered.push_back(std::make_unique<Ky3PurePixelFilterCanvas>(nullptr));
        fillChain(filtered.back()->chain());
    }
    bool failed = false;
    const std::vector<Ky3PlayerMovieStream*> streams = layerbench::playLooping(paths, failed);
    const bool flag = streams[0]->isServedOnMovieThread();

    std::vector<double> frames;
    frames.reserve(static_cast<std::size_t>(tickCount()));
    double shown = 0;
    std::atomic<int64_t> passes{0};
    std::atomic<int64_t> passNanoseconds{0};
    double seconds = 0;
    double filteredShown = 0;
    if (!failed) {
        layerbench::PacedThread movieThread(std::chrono::milliseconds(10), [&] {
            const auto begin = Clock::now();
            Ky3PlayerMovieStream::processStreams(flag);
            passNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
            ++passes;
        });
        layerbench::PacedThread pixelFilterThread(std::chrono::milliseconds(10),
                                                  [] { Ky3PurePixelFilterCanvas::idle(); });
        std::vector<PexaCanvas*> last(streams.size(), nullptr);
        std::vector<PexaCanvas*> lastDrawn(streams.size(), nullptr);
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
        const auto start = Clock::now();
        for (int tick = 0; tick < tickCount(); ++tick) {
            const auto begin = Clock::now();
            {
                layerbench::LayerFrame frame(scene.target->port, scene.projection);
                for (std::size_t i = 0; i < streams.size(); ++i) {
                    PexaCanvas* canvas = streams[i]->getMovieCanvas();
                    if (canvas == nullptr)
                        continue;
                    const bool fresh = canvas != last[i];
                    if (fresh)
                        shown += 1.0;
                    PexaCanvas* drawn = filtered[i]->getCanvas(canvas, fresh, last[i] == nullptr);
                    last[i] = canvas;
                    if (drawn == nullptr)
                        continue;
                    // The filtered outputs take turns: another one is a new filtered frame.
                    if (drawn != lastDrawn[i])
                        filteredShown += 1.0;
                    lastDrawn[i] = drawn;
                    frame.draw(drawn, frameWidth, frameHeight);
                }
            }
            glFinish();
            frames.push_back(milliseconds(Clock::now() - begin));
            layerbench::waitForNextTick(start, period);
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    for (const auto& canvas : filtered)
        canvas->purge_source();
    filtered.clear();
    for (Ky3PlayerMovieStream* stream : streams)
        stream->markForDeletion();
    Ky3PlayerMovieStream::processStreams(flag);
    if (failed || frames.empty()) {
        std::fprintf(stderr, "bench_media_arenas: a movie does not open\n");
        return 1;
    }

    Figures figures;
    for (double frame : frames)
        figures.frameMs += frame;
    figures.frameMs /= static_cast<double>(frames.size());
    std::sort(frames.begin(), frames.end());
    figures.frameP95Ms = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
    figures.shownPerLayerS = shown / (seconds * layerCount);
    figures.passMs = passes.load() > 0 ? static_cast<double>(passNanoseconds.load()) * 1e-6 / passes.load() : 0.0;
    figures.filteredPerLayerS = filteredShown / (seconds * layerCount);
    std::printf("%f %f %f %f %f\n", figures.frameMs, figures.frameP95Ms, figures.shownPerLayerS, figures.passMs,
                figures.filteredPerLayerS);
    return 0;
}

// The child: the show with the heaps it was told, drawn on a thread of its
// own as the player's render thread is. Exit status 1 when it cannot run.
int runShow(const char* heaps, const fs::path& movies)
{
    // Before any other thread allocates.
    VexaloMemorySettings::apply(std::strcmp(heaps, "shared") == 0 ? VexaloMemorySettings::Heaps::shared
                                                                   : VexaloMemorySettings::Heaps::perThread);
    int status = 1;
    std::thread render([&status, &movies] { status = drawShow(movies); });
    render.join();
    return status;
}

// Runs this program as a child with the heaps given; its figures, or false.
bool showInChild(const char* heaps, const fs::path& movies, Figures& figures)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "VEXALO_BENCH_HEAPS", 18) != 0)
            entries.emplace_back(*entry);
    entries.push_back(std::string(heapsVariable) + "=" + heaps);
    entries.push_back(std::string(moviesVariable) + "=" + movies.string());
    std::vector<char*> environment;
    for (std::string& entry : entries)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char name[] = "bench_media_arenas";
    char* arguments[] = {name, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    return std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &figures.frameMs, &figures.frameP95Ms,
                       &figures.shownPerLayerS, &figures.passMs, &figures.filteredPerLayerS) == 5;
}

void add(Figures& sum, const Figures& more)
{
    sum.frameMs += more.frameMs;
    sum.frameP95Ms += more.frameP95Ms;
    sum.shownPerLayerS += more.shownPerLayerS;
    sum.passMs += more.passMs;
    sum.filteredPerLayerS += more.filteredPerLayerS;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

void report(benchmark::State& state, const char* setting, const Figures& sum, int runs)
{
    const std::string suffix = std::string("_") + setting;
    state.counters["frame_ms" + suffix] = sum.frameMs / runs;
    state.counters["frame_p95_ms" + suffix] = sum.frameP95Ms / runs;
    state.counters["shown_per_layer_s" + suffix] = sum.shownPerLayerS / runs;
    state.counters["movie_pass_ms" + suffix] = sum.passMs / runs;
    state.counters["filtered_per_layer_s" + suffix] = sum.filteredPerLayerS / runs;
    std::printf("%-8s frame %6.2f ms (95th %6.2f ms), shown %5.2f/s a layer, movie pass %6.2f ms, filtered %5.2f/s a layer\n",
                setting, sum.frameMs / runs, sum.frameP95Ms / runs, sum.shownPerLayerS / runs, sum.passMs / runs,
                sum.filteredPerLayerS / runs);
}

void BM_SharedHeapsAgainstDefault(benchmark::State& state)
{
    static TempFolder folder("vexalo-bench");
    static const bool made = makeMovies(folder.path);
    if (!made) {
        state.SkipWithError("the movies cannot be made");
        return;
    }
    const double loadBefore = loadAverage();
    Figures shared;
    Figures perThread;
    int runs = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < turnCount(); ++turn) {
            Figures a;
            Figures b;
            const bool sharedFirst = turn % 2 == 0;
            const bool ran = sharedFirst ? showInChild("shared", folder.path, a) && showInChild("default", folder.path, b)
                                         : showInChild("default", folder.path, b) && showInChild("shared", folder.path, a);
            if (!ran) {
                state.SkipWithError("a child did not run the show");
                return;
            }
            // Each turn's own figures, for the spread between turns.
            std::printf("turn %d: frame %6.2f / %6.2f ms, movie pass %5.2f / %5.2f ms (shared / default)\n", runs + 1,
                        a.frameMs, b.frameMs, a.passMs, b.passMs);
            std::fflush(stdout);
            add(shared, a);
            add(perThread, b);
            ++runs;
        }
    }
    report(state, "shared", shared, runs);
    report(state, "default", perThread, runs);
    state.counters["frame_ratio"] = perThread.frameMs > 0 ? shared.frameMs / perThread.frameMs : 0.0;
    state.counters["movie_pass_ratio"] = perThread.passMs > 0 ? shared.passMs / perThread.passMs : 0.0;
    state.counters["load_1min_start"] = loadBefore;
    state.counters["load_1min_end"] = loadAverage();
}

}  // namespace

BENCHMARK(BM_SharedHeapsAgainstDefault)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (const char* heaps = std::getenv(heapsVariable)) {
        const char* movies = std::getenv(moviesVariable);
        return movies != nullptr ? runShow(heaps, movies) : 1;
    }
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    return benchmain::runSpecified("bench_media_arenas", format.c_str());
}
