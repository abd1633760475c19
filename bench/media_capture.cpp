// Live video: 1280x720 test-pattern frames captured into a channel's buffers
// (the capture thread's idle passes: read without blocking, decode, scale
// with the codec quality's scaler, copy into the ring) beside a bare FFmpeg
// loop that reads, decodes and converts the same source's frames with the
// same scaler (the floor). The sources run unpaced, as fast as they are read.
// Items are frames.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "VideoCaptureTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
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

// The floor: the same source read, decoded and converted into 32-bit words of
// the same size with the same scaler, through FFmpeg and libswscale alone.
void bareReadDecodeConvert(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    state.SetLabel(quality == 0 ? "fast bilinear" : "bicubic");
    Ky3AVInput::setupLibrary();
    avdevice_register_all();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, graph, av_find_input_format("lavfi"), nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        state.SkipWithError("the pattern does not open");
        return;
    }
    const AVCodec* decoder = avcodec_find_decoder(format->streams[0]->codecpar->codec_id);
    AVCodecContext* codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec == nullptr || avcodec_parameters_to_context(codec, format->streams[0]->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        state.SkipWithError("no decoder for the pattern");
        return;
    }
    const int flags = quality == 0 ? SWS_FAST_BILINEAR : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    std::vector<uint32_t> pixels(1280 * 720);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {1280 * 4, 0, 0, 0};
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int frames = framesPerIteration();
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            if (av_read_frame(format, packet) < 0 || avcodec_send_packet(codec, packet) < 0 ||
                avcodec_receive_frame(codec, frame) < 0) {
                state.SkipWithError("the pattern ended");
                break;
            }
            av_packet_unref(packet);
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), 1280, 720, AV_PIX_FMT_RGB32,
                                          flags, nullptr, nullptr, nullptr);
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}
BENCHMARK(bareReadDecodeConvert)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

VEXALO_BENCHMARK_MAIN()
