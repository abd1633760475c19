// Movies and images the media tests make with FFmpeg's own encoders and
// muxers: lossless movies whose frames carry their index as a colour, with
// chosen sample durations, optional sound and timecode tracks; PNG and JPEG
// images from a pixel function.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace fixtures {

// The colour (0xAARRGGBB, opaque) that frame index carries.
inline uint32_t frameColour(int index)
{
    return 0xFF000000u | uint32_t((index * 37 + 20) & 0xFF) << 16 | uint32_t((200 - index * 11) & 0xFF) << 8 |
           uint32_t((index * 53 + 5) & 0xFF);
}

// A pixel of an image at x, y as 0xAARRGGBB.
using PixelFunction = std::function<uint32_t(int x, int y)>;

// A frame of format holding the pixels (converted from RGBA bytes).
inline AVFrame* makeFrame(AVPixelFormat format, int width, int height, const PixelFunction& pixel)
{
    AVFrame* rgba = av_frame_alloc();
    rgba->format = AV_PIX_FMT_RGBA;
    rgba->width = width;
    rgba->height = height;
    av_frame_get_buffer(rgba, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixel(x, y);
            uint8_t* out = rgba->data[0] + y * rgba->linesize[0] + x * 4;
            out[0] = uint8_t(p >> 16);
            out[1] = uint8_t(p >> 8);
            out[2] = uint8_t(p);
            out[3] = uint8_t(p >> 24);
        }
    if (format == AV_PIX_FMT_RGBA)
        return rgba;
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, format,
                                        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    sws_scale(scaler, rgba->data, rgba->linesize, 0, height, frame->data, frame->linesize);
    sws_freeContext(scaler);
    av_frame_free(&rgba);
    return frame;
}

// An encoder of name opened for width x height frames of format.
inline AVCodecContext* openEncoder(const char* name, AVPixelFormat format, int width, int height, AVRational timeBase,
                                   bool globalHeader = false, int gop = 0)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->time_base = timeBase;
    context->framerate = AVRational{timeBase.den, timeBase.num};
    if (globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (gop > 0)
        context->gop_size = gop;
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

// One image file: "png" (with alpha when alpha is set) or "mjpeg" (JPEG),
// the encoded picture written as the whole file. False when the encoder is
// missing or fails.
inline bool writeImage(const std::filesystem::path& path, const char* encoder, int width, int height,
                       const PixelFunction& pixel, bool alpha = true)
{
    const bool png = std::string(encoder) == "png";
    const AVPixelFormat format = png ? (alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24) : AV_PIX_FMT_YUVJ444P;
    AVCodecContext* context = openEncoder(encoder, format, width, height, AVRational{1, 25});
    if (context == nullptr)
        return false;
    AVFrame* frame = makeFrame(format, width, height, pixel);
    AVPacket* packet = av_packet_alloc();
    bool written = false;
    if (avcodec_send_frame(context, frame) >= 0 && avcodec_send_frame(context, nullptr) >= 0 &&
        avcodec_receive_packet(context, packet) >= 0) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) {
            written = std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file) ==
                      static_cast<size_t>(packet->size);
            std::fclose(file);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return written;
}

// A plain-coloured image file.
inline bool writeImage(const std::filesystem::path& path, const char* encoder, int width, int height, uint32_t colour)
{
    return writeImage(path, encoder, width, height, [colour](int, int) { return colour; });
}

// The inter-frame encoder movies of the program's users most often come from:
// H.264 where FFmpeg has it, else MPEG-4 part 2.
inline const char* interFrameEncoder()
{
    return avcodec_find_encoder_by_name("libx264") != nullptr ? "libx264" : "mpeg4";
}

// A picture for MovieSpec::picture: a gradient that moves with the frame, so
// that an inter-frame encoder's frames carry work.
inline uint32_t movingGradient(int index, int x, int y)
{
    return 0xFF000000u | uint32_t((x + index * 8) & 0xFF) << 16 | uint32_t((y + index * 4) & 0xFF) << 8 |
           uint32_t((x + y) & 0xFF);
}

struct MovieSpec {
    std::string container = "mov";  // FFmpeg's muxer name
    std::string encoder = "qtrle";  // qtrle, png, mjpeg, or an inter-frame one (libx264, mpeg4)
    int width = 32;
    int height = 24;
    // The duration of each frame in 1/600 s; frame i shows frameColour(i).
    std::vector<int> durations = std::vector<int>(10, 20);
    bool video = true;      // without video, sound alone (one second)
    bool sound = false;     // a 48 kHz mono PCM track as long as the video
    double soundFrequency = 0.0;  // its sine in Hz (0: silence)
    double soundAmplitude = 0.5;
    bool timecode = false;  // a timecode track
    int gop = 0;            // frames from one key frame to the next (0: the encoder's choice)
    // The picture of frame i (default: frameColour(i) everywhere).
    std::function<uint32_t(int index, int x, int y)> picture;
};

// A movie made from spec: a QuickTime movie has the time scale 600. False when an encoder
// is missing or FFmpeg refuses something.
inline bool writeMovie(const std::filesystem::path& path, const MovieSpec& spec)
{
    const AVRational scale{1, 600};
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, spec.container.c_str(), path.c_str()) < 0)
        return false;
    const bool globalHeader = (output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    const bool intra = spec.encoder == "qtrle" || spec.encoder == "png" || spec.encoder == "mjpeg";
    const AVPixelFormat format = spec.encoder == "mjpeg" ? AV_PIX_FMT_YUVJ444P
                                 : intra                 ? AV_PIX_FMT_RGB24
                                                         : AV_PIX_FMT_YUV420P;
    AVCodecContext* video = spec.video ? openEncoder(spec.encoder.c_str(), format, spec.width, spec.height, scale,
                                                     globalHeader, spec.gop)
                                       : nullptr;
    bool ok = video != nullptr || !spec.video;
    AVStream* videoStream = video != nullptr ? avformat_new_stream(output, nullptr) : nullptr;
    AVStream* soundStream = nullptr;
    if (videoStream != nullptr) {
        avcodec_parameters_from_context(videoStream->codecpar, video);
        videoStream->time_base = scale;
        videoStream->avg_frame_rate = AVRational{30, 1};
        if (spec.timecode)
            av_dict_set(&videoStream->metadata, "timecode", "00:00:00:00", 0);
    }
    if (ok && spec.sound) {
        soundStream = avformat_new_stream(output, nullptr);
        AVCodecParameters* sound = soundStream->codecpar;
        sound->codec_type = AVMEDIA_TYPE_AUDIO;
        sound->codec_id = AV_CODEC_ID_PCM_S16LE;
        sound->sample_rate = 48000;
        av_channel_layout_default(&sound->ch_layout, 1);
        sound->bits_per_coded_sample = 16;
        sound->block_align = 2;
        soundStream->time_base = AVRational{1, 48000};
    }
    AVDictionary* options = nullptr;
    if (spec.container == "mov")
        av_dict_set(&options, "video_track_timescale", "600", 0);
    ok = ok && avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(output, &options) >= 0;
    av_dict_free(&options);

    AVPacket* packet = av_packet_alloc();
    int64_t time = 0;
    // Inter-frame encoders give packets later and out of order: their own
    // times stand, each with the duration of its frame.
    std::map<int64_t, int> durationAt;
    auto writePackets = [&](int64_t frameTime, int frameDuration) {
        while (ok && avcodec_receive_packet(video, packet) >= 0) {
            if (intra) {
                packet->pts = packet->dts = frameTime;
                packet->duration = frameDuration;
            } else {
                packet->duration = durationAt.count(packet->pts) != 0 ? durationAt[packet->pts] : 1;
            }
            packet->stream_index = videoStream->index;
            av_packet_rescale_ts(packet, scale, videoStream->time_base);
            ok = av_interleaved_write_frame(output, packet) >= 0;
        }
    };
    for (std::size_t i = 0; ok && video != nullptr && i < spec.durations.size(); ++i) {
        const int index = static_cast<int>(i);
        AVFrame* frame = makeFrame(format, spec.width, spec.height, [index, &spec](int x, int y) {
            return spec.picture ? spec.picture(index, x, y) : frameColour(index);
        });
        frame->pts = time;
        durationAt[time] = spec.durations[i];
        ok = avcodec_send_frame(video, frame) >= 0;
        av_frame_free(&frame);
        writePackets(time, spec.durations[i]);
        time += spec.durations[i];
    }
    if (ok && video != nullptr && !intra) {
        avcodec_send_frame(video, nullptr);
        writePackets(0, 0);
    }
    if (ok && soundStream != nullptr) {
        // The sine (or silence) in blocks of 800 samples (1/60 s), as long as the video.
        const int64_t samples = video != nullptr ? time * 48000 / 600 : 48000;
        for (int64_t at = 0; ok && at < samples; at += 800) {
            const int count = static_cast<int>(std::min<int64_t>(800, samples - at));
            av_new_packet(packet, count * 2);
            for (int i = 0; i < count; ++i) {
                const double value = spec.soundAmplitude *
                                     std::sin(2.0 * 3.14159265358979323846 * spec.soundFrequency *
                                              static_cast<double>(at + i) / 48000.0);
                const auto sample = static_cast<int16_t>(std::lrint(value * 32767.0));
                packet->data[2 * i] = static_cast<uint8_t>(sample & 0xff);
                packet->data[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xff);
            }
            packet->pts = packet->dts = at;
            packet->duration = count;
            packet->stream_index = soundStream->index;
            av_packet_rescale_ts(packet, AVRational{1, 48000}, soundStream->time_base);
            ok = av_interleaved_write_frame(output, packet) >= 0;
        }
    }
    av_packet_free(&packet);
    if (ok)
        ok = av_write_trailer(output) >= 0;
    avcodec_free_context(&video);
    if (output->pb != nullptr)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

} // namespace fixtures
