// Live video: 1280x720 test-pattern frames captured into a channel's buffers
// (the capture thread's idle passes: read without blocking, decode, scale
// with the codec quality's scaler, copy into the ring) beside a bare
// libavdevice loop that only reads the same source's frames. The sources run
// unpaced, as fast as they are read. Items are frames.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "Ky3AVInput.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "VideoCaptureTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace {

const char* const graph = "testsrc=size=1280x720:rate=30";

int framesPerIteration()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 3 : 60;
}

void captureIntoBuffers(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    state.SetLabel(quality == 0 ? "fast bilinear" : "bicubic");
    vctest::ScopedDefaults defaults;
    std::vector<Ky3LavfiCaptureBackend::Device> devices = {{"Pattern", {{"1280x720", graph}}}};
    Ky3PlayerVideoCaptureManager manager(std::make_unique<Ky3LavfiCaptureBackend>(devices, false));
    Ky3PlayerVideoCapture* channel = manager.getVideoCapture(0);
    // The quality is taken over by an idle while the channel is closed.
    manager.setCodecQuality(0, quality);
    manager.idle();
    channel->startCapturing();
    manager.idle();
    if (!channel->isOpen()) {
        state.SkipWithError("the pattern does not open");
        return;
    }
    const int frames = framesPerIteration();
    for (auto _ : state) {
        const uint64_t target = channel->framesCaptured() + static_cast<uint64_t>(frames);
        while (channel->framesCaptured() < target)
            manager.idle();
        benchmark::DoNotOptimize(channel->getCanvas());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(captureIntoBuffers)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void bareLibavdeviceRead(benchmark::State& state)
{
    Ky3AVInput::setupLibrary();
    avdevice_register_all();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, graph, av_find_input_format("lavfi"), nullptr) < 0) {
        state.SkipWithError("the pattern does not open");
        return;
    }
    AVPacket* packet = av_packet_alloc();
    const int frames = framesPerIteration();
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            if (av_read_frame(format, packet) < 0) {
                state.SkipWithError("the pattern ended");
                break;
            }
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
    av_packet_free(&packet);
    avformat_close_input(&format);
}
BENCHMARK(bareLibavdeviceRead)->Unit(benchmark::kMillisecond);

}  // namespace

VEXALO_BENCHMARK_MAIN()
