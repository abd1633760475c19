// Movie layers that keep up: 1, 2 and 4 layers of a 1280x720 or 1920x1080
// H.264 movie (30 frames a second, a key frame every second) playing at rate
// 1 and looping, for a fixed number of ticks at 60 Hz of the real clock, each
// tick drawing every layer's newest frame into a headless 1280x720 frame
// buffer. The counter is new frames shown per layer per second (30 at most).
//
// The project: movie streams served by a movie thread at 100 Hz, as the
// player's is, drawn through the engine's OpenGL port. The floor: a bare
// FFmpeg loop on the drawing thread that decodes each movie up to the clock,
// converts only the frame it shows and uploads it into a texture of its own,
// with the same decoding threads as the streams' decoders (FFmpeg's choice
// for the cores). Without an OpenGL context or the H.264 encoder the program
// measures nothing and fails.
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "VexaloMemorySettings.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessGLScene.h"
#include "Ky3AVInput.h"
#include "Ky3PlayerMovieStream.h"
#include "MediaFixtures.h"
#include "MovieLayerBenchSupport.h"
#include "PexaCanvas.h"
#include "PexaGL.h"
#include "PexaGLRenderPort.h"
#include "TestFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;

bool smoke()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr;
}

int tickCount()
{
    return smoke() ? 3 : 240;
}

// The movie of height 720 or 1080, made once per run: four seconds (four
// frames in a smoke run) of a gradient that moves with the frame.
const std::string& moviePath(int height)
{
    static TempFolder folder("vexalo-bench");
    static std::string paths[2];
    std::string& path = paths[height == 720 ? 0 : 1];
    if (path.empty()) {
        Ky3AVInput::setupLibrary();
        const std::string file = (folder.path / ("layer" + std::to_string(height) + ".mov")).string();
        fixtures::MovieSpec spec;
        spec.encoder = "libx264";
        spec.gop = 30;
        spec.width = height * 16 / 9;
        spec.height = height;
        spec.durations = std::vector<int>(smoke() ? 4 : 120, 20);
        spec.picture = [](int index, int x, int y) {
            return 0xFF000000u | uint32_t((x + index * 8) & 0xFF) << 16 | uint32_t((y + index * 4) & 0xFF) << 8 |
                   uint32_t((x ^ y) & 0xFF);
        };
        if (avcodec_find_encoder_by_name("libx264") != nullptr && fixtures::writeMovie(file, spec))
            path = file;
    }
    return path;
}

// The context, its render target and projection, for every run.
struct Scene : HeadlessGLScene {
    Scene() : HeadlessGLScene(frameWidth, frameHeight) {}
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Runs ticks ticks at 60 Hz, calling draw on each; the seconds they took.
template <class Draw>
double runTicks(Draw&& draw)
{
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    const auto start = Clock::now();
    for (int tick = 0; tick < tickCount(); ++tick) {
        draw();
        glFinish();
        layerbench::waitForNextTick(start, period);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The movie of the run's size; null (the run failed) when it cannot be made.
const std::string* movieOfRun(benchmark::State& state)
{
    const std::string& path = moviePath(static_cast<int>(state.range(0)));
    if (!path.empty())
        return &path;
    state.SkipWithError("the movie cannot be made");
    return nullptr;
}

void report(benchmark::State& state, double shown, double seconds, int layers)
{
    state.counters["frames_per_layer_s"] = shown / (seconds * layers);
}

// The project: movie streams on a movie thread, drawn through the port.
void BM_StreamLayers(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(1));
    const std::string* path = movieOfRun(state);
    if (path == nullptr)
        return;
    Scene& s = scene();
    PexaGLRenderPort* port = s.target->port;
    double shown = 0.0, seconds = 0.0;
    for (auto _ : state) {
        bool failed = false;
        const std::vector<Ky3PlayerMovieStream*> streams =
            layerbench::playLooping(std::vector<std::string>(static_cast<std::size_t>(layers), *path), failed);
        const bool flag = streams[0]->isServedOnMovieThread();
        std::vector<PexaCanvas*> last(streams.size(), nullptr);
        {
            layerbench::PacedThread movieThread(std::chrono::milliseconds(10),
                                                [flag] { Ky3PlayerMovieStream::processStreams(flag); });
            seconds += runTicks([&] {
                layerbench::LayerFrame frame(port, s.projection);
                for (std::size_t i = 0; i < streams.size(); ++i) {
                    PexaCanvas* canvas = streams[i]->getMovieCanvas();
                    if (canvas == nullptr)
                        continue;
                    if (canvas != last[i])
                        shown += 1.0;
                    last[i] = canvas;
                    frame.draw(canvas, frameWidth, frameHeight);
                }
            });
        }
        for (Ky3PlayerMovieStream* stream : streams)
            stream->markForDeletion();
        Ky3PlayerMovieStream::processStreams(flag);
        if (failed) {
            state.SkipWithError("the movie does not open");
            return;
        }
    }
    report(state, shown, seconds, layers);
}

// One movie of the floor: FFmpeg's decoder with its own choice of threads,
// the frame shown, and its texture.
struct BareMovie {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* showing = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int index = -1;
    double secondsPerTick = 0.0;
    double length = 0.0;
    double loopStart = 0.0;  // the clock's time of the current loop's start
    bool fresh = false;
    bool pending = false;  // frame holds a decoded frame not due yet
    GLuint texture = 0;
    std::vector<uint32_t> pixels;

    bool open(const std::string& path)
    {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (index < 0)
            return false;
        AVStream* stream = format->streams[index];
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, stream->codecpar);
        codec->thread_count = 0;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        secondsPerTick = av_q2d(stream->time_base);
        length = static_cast<double>(stream->duration) * secondsPerTick;
        pixels.resize(static_cast<std::size_t>(codec->width) * static_cast<std::size_t>(codec->height));
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, codec->width, codec->height, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return length > 0.0;
    }

    ~BareMovie()
    {
        glDeleteTextures(1, &texture);
        sws_freeContext(scaler);
        av_frame_free(&showing);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // The next decoded frame into frame; false once the decoder is drained.
    bool next()
    {
        for (;;) {
            const int result = avcodec_receive_frame(codec, frame);
            if (result == 0)
                return true;
            if (result != AVERROR(EAGAIN))
                return false;
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == index)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }

    // Decodes up to the clock (looping at the end); the last frame at or
    // before it is the one shown, the others are dropped unconverted.
    void decodeTo(double clock)
    {
        if (clock - loopStart >= length) {
            loopStart += length;
            av_seek_frame(format, index, 0, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(codec);
            pending = false;
        }
        const double time = clock - loopStart;
        for (;;) {
            if (!pending && !next())
                break;
            pending = true;
            if (static_cast<double>(frame->best_effort_timestamp) * secondsPerTick > time)
                break;
            av_frame_unref(showing);
            av_frame_move_ref(showing, frame);
            pending = false;
            fresh = true;
        }
    }

    // Converts and uploads the frame shown when it is new; draws it.
    bool draw()
    {
        const bool changed = fresh;
        if (fresh && showing->data[0] != nullptr) {
            scaler = sws_getCachedContext(scaler, showing->width, showing->height,
                                          static_cast<AVPixelFormat>(showing->format), codec->width, codec->height,
                                          AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
            const int strides[1] = {codec->width * 4};
            sws_scale(scaler, showing->data, showing->linesize, 0, showing->height, planes, strides);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, codec->width, codec->height, GL_BGRA,
                            GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        }
        fresh = false;
        glBindTexture(GL_TEXTURE_2D, texture);
        glBegin(GL_QUADS);
        frameQuadVertices(frameWidth, frameHeight);
        glEnd();
        return changed;
    }
};

void BM_BareLayers(benchmark::State& state)
{
    const int layers = static_cast<int>(state.range(1));
    const std::string* path = movieOfRun(state);
    if (path == nullptr)
        return;
    Scene& s = scene();
    double shown = 0.0, seconds = 0.0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<BareMovie>> movies;
        bool failed = false;
        for (int i = 0; i < layers; ++i) {
            movies.push_back(std::make_unique<BareMovie>());
            failed = failed || !movies.back()->open(*path);
        }
        if (failed) {
            state.SkipWithError("the movie does not open");
            return;
        }
        s.enterBareState(frameWidth, frameHeight);
        const auto start = Clock::now();
        seconds += runTicks([&] {
            const double clock = std::chrono::duration<double>(Clock::now() - start).count();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 1);
            for (auto& movie : movies) {
                movie->decodeTo(clock);
                if (movie->draw())
                    shown += 1.0;
            }
            glDisable(GL_TEXTURE_2D);
        });
    }
    report(state, shown, seconds, layers);
}

// Every size and count; a smoke run, only the small movie on two layers.
void layerArguments(benchmark::internal::Benchmark* b)
{
    if (smoke()) {
        b->Args({720, 2});
        return;
    }
    for (int height : {720, 1080})
        for (int layers : {1, 2, 4})
            b->Args({height, layers});
}

}  // namespace

BENCHMARK(BM_StreamLayers)->Apply(layerArguments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLayers)->Apply(layerArguments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // As the program does: freed frame memory stays with the process.
    VexaloMemorySettings::apply();
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    if (!scene().context.is_valid()) {
        std::fprintf(stderr, "bench_media_layers: no OpenGL context: %s\n", scene().context.error_text().c_str());
        return 1;
    }
    return benchmain::runSpecified("bench_media_layers", format.c_str());
}
