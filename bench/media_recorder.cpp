// Recording 640x480 canvases into a QuickTime movie through the recorder
// (addFrame on the caller's thread, the processing passes on a thread of
// their own, the file finished by terminate), with qtrle and mjpeg, beside a
// bare FFmpeg loop that converts and encodes the same frames and writes them
// into a QuickTime file of its own (the floor). Items are frames.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3PlayerMovieCompress.h"
#include "MovieRecordingSupport.h"
#include "TestFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int width = 640;
constexpr int height = 480;
// The benchmark's argument is an index into this list: 0 is qtrle, 1 is mjpeg. A further encoder
// needs a further Arg at both registrations.
const char* const encoders[] = {"qtrle", "mjpeg"};

int frameCount()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 4 : 60;
}

// The frames, made once per run: a moving gradient.
const std::vector<std::unique_ptr<PexaCanvas>>& frames()
{
    // Built on the first call and shared by both benchmarks, so they encode identical pictures.
    static const std::vector<std::unique_ptr<PexaCanvas>> made = [] {
        std::vector<std::unique_ptr<PexaCanvas>> list;
        for (int i = 0; i < frameCount(); ++i)
            list.push_back(recording::makeCanvas(width, height, [i](int x, int y) {
                // Red moves 4 pixels a frame and green 2 rows, each wrapping at 256, while blue
                // stays still. In frame 10 at x 250, y 3: red is 290 & 255 = 34, green 23 and blue
                // 250 ^ 3 = 249, giving 0xFF2217F9.
                return 0xFF000000u | uint32_t((x + i * 4) & 0xFF) << 16 | uint32_t((y + i * 2) & 0xFF) << 8 |
                       uint32_t((x ^ y) & 0xFF);
            }));
        return list;
    }();
    return made;
}

void recordThroughTheRecorder(benchmark::State& state)
{
    const char* encoder = encoders[state.range(0)];
    state.SetLabel(encoder);
    Ky3AVInput::setupLibrary();
    Ky3PlayerMovieCompress::initProcessing();
    TempFolder folder("vexalo-bench-recorder");
    const PexaUniString path((folder.path / "bench.mov").string());
    for (auto _ : state) {
        auto* recorder = new Ky3PlayerMovieCompress(path, encoder, 2, 2, 30.0f, width, height);
        {
            // Lives for this block only: it is there while frames are added and terminate runs,
            // and is destroyed before isWritten is read.
            recording::ProcessingThread processing;
            for (const auto& canvas : frames())
                recorder->addFrame(canvas.get());
            recorder->terminate();
        }
        // Read before removeDeadCompressors runs; the pointer is not used after that call.
        if (!recorder->isWritten())
            state.SkipWithError("the recording failed");
        Ky3PlayerMovieCompress::removeDeadCompressors();
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

// Each pass builds and frees its own encoder, scaler and muxer, so that setup and teardown are
// timed here as they are for the recorder.
void encodeWithLibavcodec(benchmark::State& state)
{
    const char* name = encoders[state.range(0)];
    state.SetLabel(name);
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    // Picks, from the formats the encoder takes, the one losing least from the canvases' 32-bit
    // words; the 1 makes a loss of alpha count.
    const AVPixelFormat format = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB32, 1, nullptr);
    Ky3AVInput::setupLibrary();
    TempFolder folder("vexalo-bench-recorder");
    const std::string path = (folder.path / "bare.mov").string();
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->width = width;
        context->height = height;
        context->pix_fmt = format;
        // Times count in 1/600 s, so the step of 20 per frame below is 1/30 s, the recorder's 30
        // frames a second.
        context->time_base = AVRational{1, 600};
        // Matters to qtrle, which codes differences between key frames; every Motion JPEG frame
        // stands alone.
        context->gop_size = 5;
        if (codec->id == AV_CODEC_ID_MJPEG) {
            // Asks for a fixed quantizer instead of a bit rate. The quality is in lambda units,
            // hence the factor on 9.
            context->flags |= AV_CODEC_FLAG_QSCALE;
            context->global_quality = FF_QP2LAMBDA * 9;
        }
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        // av_frame_get_buffer below sizes its buffers from these three fields, so they have to be
        // set first.
        frame->format = format;
        frame->width = width;
        frame->height = height;
        SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, format,
                                            SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                            nullptr);
        AVFormatContext* output = nullptr;
        avformat_alloc_output_context2(&output, nullptr, "mov", path.c_str());
        AVStream* stream = output != nullptr ? avformat_new_stream(output, nullptr) : nullptr;
        // The order matters: the encoder is opened before its parameters are copied to the stream,
        // since opening can fill in some of them.
        if (stream == nullptr || avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, context) < 0 ||
            avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            state.SkipWithError("the encoder or the file does not open");
            break;
        }
        // Only a request: writing the header may choose another time base, which is why packets
        // are rescaled. With 1/1200, a time of 20 would become 40.
        stream->time_base = context->time_base;
        if (avformat_write_header(output, nullptr) < 0) {
            state.SkipWithError("the file's header cannot be written");
            break;
        }
        const auto writePackets = [&] {
            // A negative result ends the loop, either because the encoder wants another frame or
            // because it is fully drained.
            while (avcodec_receive_packet(context, packet) >= 0) {
                av_packet_rescale_ts(packet, context->time_base, stream->time_base);
                packet->stream_index = stream->index;
                // Takes over the packet's data and leaves the packet blank, so it is reused
                // without an unref.
                av_interleaved_write_frame(output, packet);
            }
        };
        int64_t time = 0;
        for (const auto& canvas : frames()) {
            // The encoder may still hold the last picture's buffer; this gives the frame a buffer
            // of its own before the scaler overwrites it.
            av_frame_make_writable(frame);
            canvas->lock(1);
            const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(canvas->pixels)};
            // The stride is in bytes, four to a pixel, and follows the canvas's row length, not
            // the picture's width.
            const int stride[1] = {canvas->row_pixels * 4};
            sws_scale(scaler, source, stride, 0, height, frame->data, frame->linesize);
            canvas->unlock();
            frame->pts = time;
            frame->quality = context->global_quality;
            time += 20;
            avcodec_send_frame(context, frame);
            writePackets();
        }
        // A null frame starts the drain. The packets still held back have to be written before the
        // trailer.
        avcodec_send_frame(context, nullptr);
        writePackets();
        av_write_trailer(output);
        // The file is closed before the context that holds its handle is freed.
        avio_closep(&output->pb);
        avformat_free_context(output);
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
    state.SetItemsProcessed(state.iterations() * frameCount());
}

} // namespace

// Wall time is used because the recorder's processing runs on another thread, which the benchmark
// thread's CPU time would leave out.
BENCHMARK(recordThroughTheRecorder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(encodeWithLibavcodec)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

VEXALO_BENCHMARK_MAIN()
