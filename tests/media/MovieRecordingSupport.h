// Support of the movie recorder's tests and benchmark: canvases made from a
// pixel function, a thread that runs the recorders' processing passes, and
// a recording read back with libavformat (container, stream, codec, time
// base, sample durations, key frames and the decoded pictures).
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "Ky3PlayerMovieCompress.h"
#include "PexaCanvas.h"

namespace recording {

// A pixel at x, y as 0xAARRGGBB.
using Pixels = std::function<uint32_t(int x, int y)>;

// A canvas of width x height holding pixels, in ARGB order (flag
// pxc_CanvasARGB) or, with argb false, in the canvas's native 0xRRGGBBAA order.
inline std::unique_ptr<PexaCanvas> makeCanvas(int width, int height, const Pixels& pixels, bool argb = true)
{
    auto canvas = std::make_unique<PexaCanvas>();
    canvas->create(width, height);
    canvas->set_flags(argb ? static_cast<unsigned long>(pxc_CanvasARGB) : 0ul);
    canvas->lock(2);
    for (int y = 0; y < canvas->height; ++y)
        for (int x = 0; x < canvas->width; ++x) {
            const uint32_t p = pixels(x, y);
            canvas->pixels[y * canvas->row_pixels + x] = argb ? p : (p << 8) | (p >> 24);
        }
    canvas->unlock();
    return canvas;
}

// Runs the recorders' processing passes on a thread of its own until it is
// destroyed, the way the movie thread does; given a gate, only once the gate
// answers true (a test holds the first pass back until some moment).
class ProcessingThread {
public:
    explicit ProcessingThread(std::function<bool()> gate = {})
        : thread([this, gate = std::move(gate)] {
              bool open = !gate;
              while (!stop.load()) {
                  open = open || gate();
                  if (open)
                      Ky3PlayerMovieCompress::processAll();
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          })
    {
    }
    ~ProcessingThread()
    {
        stop.store(true);
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// What a recording holds, read back with libavformat.
struct Recording {
    std::string container;  // the demuxer's name
    int videoStreams = 0;
    int streams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;  // as stored
    AVRational timeBase{0, 1};
    std::vector<int64_t> durations;  // of every sample, in the time base
    std::vector<bool> keyFrames;     // sync samples
    std::vector<std::vector<uint32_t>> pictures;  // decoded, 0xAARRGGBB, width x height
};

inline bool readRecording(const std::string& path, Recording& out)
{
    out = Recording();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    out.container = format->iformat->name;
    out.streams = static_cast<int>(format->nb_streams);
    AVStream* stream = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++out.videoStreams;
            stream = format->streams[i];
        }
    AVCodecContext* decoder = nullptr;
    if (ok && stream != nullptr) {
        out.codec = stream->codecpar->codec_id;
        out.width = stream->codecpar->width;
        out.height = stream->codecpar->height;
        out.pixelFormat = AVPixelFormat(stream->codecpar->format);
        out.timeBase = stream->time_base;
        const AVCodec* codec = avcodec_find_decoder(out.codec);
        decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        ok = decoder != nullptr && avcodec_parameters_to_context(decoder, stream->codecpar) >= 0 &&
             avcodec_open2(decoder, codec, nullptr) >= 0;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const auto takeFrames = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_RGB32,
                                          SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            std::vector<uint32_t> picture(std::size_t(frame->width) * std::size_t(frame->height));
            uint8_t* data[1] = {reinterpret_cast<uint8_t*>(picture.data())};
            const int stride[1] = {frame->width * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, data, stride);
            out.pictures.push_back(std::move(picture));
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream->index) {
            out.durations.push_back(packet->duration);
            out.keyFrames.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            if (avcodec_send_packet(decoder, packet) >= 0)
                takeFrames();
        }
        av_packet_unref(packet);
    }
    if (ok) {
        avcodec_send_packet(decoder, nullptr);
        takeFrames();
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return ok;
}

// The peak signal-to-noise ratio of a picture against the one expected
// (0xAARRGGBB, the same size), over the red, green and blue channels, in dB;
// 0 for pictures of different sizes, 99 for equal ones.
inline double psnr(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& expected)
{
    if (picture.size() != expected.size() || picture.empty())
        return 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < picture.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const double difference = double((picture[i] >> shift) & 255) - double((expected[i] >> shift) & 255);
            squares += difference * difference;
        }
    if (squares == 0.0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(picture.size()) * 3.0 / squares);
}

} // namespace recording
