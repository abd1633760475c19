// Preloading a 1280x720 intra-only (Motion JPEG) movie into frame canvases, beside a bare
// FFmpeg loop that decodes the same file and converts each frame to 32-bit words; and decoding
// the movie from its memory copy beside decoding it from the file. Items are frames.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3AVVideoDecoder.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerPreloadMovie.h"
#include "MediaBenchSupport.h"
#include "MediaFixtures.h"
#include "TestFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Only the variable's presence counts, not its value: 3 frames when it is set, 24 otherwise. The
// movie's length and the item counts both come from here, so they agree.
int frameCount()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 3 : 24;
}

// The movie, made once per run.
const std::string& moviePath()
{
    // Declared before path, whose initializer writes into it, and kept until the program ends, so
    // the benchmarks share one movie.
    static TempFolder folder("vexalo-bench");
    // The initializer runs on the first call alone. A failed write leaves an empty string, which
    // is kept as well: later calls don't try again.
    static const std::string path = [] {
        // FFmpeg's messages go where the media runtime keeps them.
        Ky3AVInput::setupLibrary();
        const std::string file = (folder.path / "movie.mov").string();
        fixtures::MovieSpec spec;
        spec.encoder = "mjpeg";
        spec.width = 1280;
        spec.height = 720;
        spec.durations = std::vector<int>(static_cast<std::size_t>(frameCount()), 20);
        return fixtures::writeMovie(file, spec) ? file : std::string();
    }();
    return path;
}

// Each pass makes a new preload, so construction, loading and release are all timed.
void preloadIntoCanvases(benchmark::State& state)
{
    const PexaUniString path(moviePath());
    for (auto _ : state) {
        auto* preload = new Ky3PlayerPreloadMovie(path);
        // The benchmark's own thread does the processing. The loop ends on isReady alone, so a
        // failed preload has to report ready too.
        while (!preload->isReady())
            Ky3PlayerPreloadMovie::processPreloadMovie();
        // There is no break here, so a failed preload is still released below.
        if (preload->hasFailed())
            state.SkipWithError("the movie does not preload");
        preload->release();
        Ky3PlayerPreloadMovie::processPreloadMovie();
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

void bareDecodeLoop(benchmark::State& state)
{
    const std::string& path = moviePath();
    for (auto _ : state) {
        // The sizes repeat those in the movie's spec and have to change with them.
        if (!bareDecodeAndConvert(path, 1280, 720, SWS_FAST_BILINEAR)) {
            state.SkipWithError("the movie does not open");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

// Decodes every frame of an opened input.
void decodeAll(benchmark::State& state, Ky3AVInput& input)
{
    // Local to this function, so the decoder is destroyed before the caller's input that it was
    // opened on.
    Ky3AVVideoDecoder decoder;
    if (!decoder.open(input, input.videoStream())) {
        state.SkipWithError("no decoder");
        return;
    }
    // The first null ends the loop. Frames are not freed here.
    while (AVFrame* frame = decoder.nextFrame())
        benchmark::DoNotOptimize(frame->data[0]);
}

// Opening the file and the decoder is timed along with the decoding, in every pass.
void decodeFromFile(benchmark::State& state)
{
    for (auto _ : state) {
        Ky3AVInput input;
        if (!input.openFile(moviePath())) {
            state.SkipWithError("the movie does not open");
            break;
        }
        decodeAll(state, input);
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

void decodeFromMemoryCopy(benchmark::State& state)
{
    // The copy is made and filled before the loop, so reading the file into memory is not timed.
    auto* copy = new Ky3PlayerMovieStreamMem(PexaUniString(moviePath()));
    while (Ky3PlayerMovieStreamMem::processMemStreamMovie())
        ;
    // The use is held across all passes and given back before release. The break below leaves only
    // the loop, so this cleanup runs after a failure too.
    copy->addUse();
    for (auto _ : state) {
        // A new input in each pass makes the decoding begin again at the first frame.
        Ky3AVInput input;
        if (!copy->openInput(input)) {
            state.SkipWithError("the memory copy does not open");
            break;
        }
        decodeAll(state, input);
    }
    copy->removeUse();
    copy->release();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
    state.SetItemsProcessed(state.iterations() * frameCount());
}

} // namespace

BENCHMARK(preloadIntoCanvases)->Unit(benchmark::kMillisecond);
BENCHMARK(bareDecodeLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeFromMemoryCopy)->Unit(benchmark::kMillisecond);
VEXALO_BENCHMARK_MAIN()
