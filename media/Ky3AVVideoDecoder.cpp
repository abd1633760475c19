/*
 * Pulls video frames out of a container one at a time and turns them into canvas pixels. The
 * decoder alternates between asking libavcodec for a frame and feeding it the next packet, and at
 * the end of the container drains what is left; seeking resets that cycle, and frameAt() is built
 * from a seek followed by repeated nextFrame() calls. The input and stream are borrowed, while the
 * codec, packet and frames belong to the decoder. The converter is independent of it and keeps one
 * scaling context between calls.
 */
#include "Ky3AVVideoDecoder.h"

#include <algorithm>
#include <new>

#include "Ky3AVInput.h"
#include "PexaCanvas.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

Ky3AVVideoDecoder::~Ky3AVVideoDecoder()
{
    close();
}

bool Ky3AVVideoDecoder::open(Ky3AVInput& from, AVStream* videoStream, int threads)
{
    // Opening again starts from a clean state, including the skip limit, so
    // skipNonReferenceBefore() has to be called after open().
    close();
    if (videoStream == nullptr || from.context() == nullptr)
        return false;
    input = &from;
    stream = videoStream;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) {
        from.setError(AVERROR_DECODER_NOT_FOUND);
        close();
        return false;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    kept = av_frame_alloc();
    // Each attempt builds a new context, since one that failed to open is not used again.
    const auto openCodec = [&](int count) {
        avcodec_free_context(&codec);
        codec = avcodec_alloc_context3(decoder);
        int result = codec && packet && frame && kept ? avcodec_parameters_to_context(codec, stream->codecpar)
                                                      : AVERROR(ENOMEM);
        if (result >= 0) {
            codec->pkt_timebase = stream->time_base;
            codec->max_pixels = Ky3AVInput::maxPixels;
            codec->thread_count = std::max(count, 0);
            codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            result = avcodec_open2(codec, decoder, nullptr);
        }
        return result;
    };
    int result = openCodec(threads);
    // A second try with one thread is pointless if one was already asked for, or if memory ran
    // out.
    if (result < 0 && threads != 1 && result != AVERROR(ENOMEM))
        result = openCodec(1);
    if (result < 0) {
        from.setError(result);
        close();
        return false;
    }
    return true;
}

void Ky3AVVideoDecoder::close()
{
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&kept);
    // Both are only borrowed, so they are forgotten, not freed.
    input = nullptr;
    stream = nullptr;
    skipLimit = INT64_MIN;
    skipped = INT64_MIN;
    draining = false;
    spent = false;
    ended = false;
}

AVFrame* Ky3AVVideoDecoder::nextFrame(int64_t maxPackets)
{
    spent = false;
    if (codec == nullptr)
        return nullptr;
    AVFormatContext* format = input->context();
    int64_t packets = 0;
    for (;;) {
        int result = avcodec_receive_frame(codec, frame);
        if (result == 0)
            return frame;
        // EAGAIN means the decoder wants another packet, but while draining there are none left to
        // give, so any result other than a frame ends the stream.
        if (result != AVERROR(EAGAIN) || draining) {
            if (result != AVERROR_EOF && result != AVERROR(EAGAIN))
                input->setError(result);
            ended = draining;
            return nullptr;
        }
        // Checked before reading, so a budget of 0 still gives out frames the decoder has ready.
        if (maxPackets >= 0 && packets >= maxPackets) {
            spent = true;
            return nullptr;
        }
        ++packets;
        result = av_read_frame(format, packet);
        if (result < 0) {
            if (result != AVERROR_EOF)
                input->setError(result);
            // A read error is recorded but otherwise treated like the end: frames already in the
            // decoder still come out.
            draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream->index) {
            // A frame's duration: the packet's, or the stream's frame rate's
            // when that is longer (some files give every packet a tick).
            int64_t step = packet->duration;
            // At 25 frames per second and a time base of 1/1000 this gives 40 ticks, which
            // replaces a packet duration of 1.
            if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
                step = std::max(step, av_rescale_q(1, av_inv_q(stream->avg_frame_rate), stream->time_base));
            // With a limit of 1000 and a step of 40, a packet at 920 is skipped and one at 921 is
            // decoded. The 128-bit sum cannot overflow for extreme timestamps.
            const bool skip = skipLimit != INT64_MIN && packet->pts != AV_NOPTS_VALUE && step > 0 &&
                              __int128(packet->pts) + 2 * __int128(step) <= skipLimit;
            // Reference frames are still decoded, because later frames are built from them. The
            // setting is renewed for each packet, so it ends by itself once the limit is near.
            codec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (skip)
                skipped = std::max(skipped, packet->pts);
            // The decoder has just asked for input, so it has room for this packet. An error is
            // noted and the loop goes on with the next one.
            result = avcodec_send_packet(codec, packet);
            if (result < 0)
                input->setError(result);
        }
        av_packet_unref(packet);
    }
}

bool Ky3AVVideoDecoder::seek(int64_t timestamp)
{
    if (codec == nullptr)
        return false;
    const bool moved = av_seek_frame(input->context(), stream->index, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
    skipped = INT64_MIN;
    // A draining decoder takes no more packets until it is flushed, so this happens even when the
    // seek failed.
    if (moved || draining) {
        avcodec_flush_buffers(codec);
        draining = false;
        ended = false;
    }
    return moved;
}

AVFrame* Ky3AVVideoDecoder::frameAt(int64_t timestamp)
{
    if (codec == nullptr)
        return nullptr;
    // Without a seek (a stream that cannot seek) the frames come from where
    // the reading stands.
    seek(timestamp);
    av_frame_unref(kept);
    bool found = false;
    // With frames at 0, 40 and 80 and timestamp 50, 0 is kept, 40 replaces it, and 80 ends the
    // search. That last frame has already left the decoder, so a following nextFrame() gives the
    // one after it.
    while (AVFrame* next = nextFrame()) {
        const int64_t start = next->best_effort_timestamp;
        const bool before = start == AV_NOPTS_VALUE || start <= timestamp;
        if (before || !found) {
            av_frame_unref(kept);
            // The reference is moved out because the next nextFrame() call reuses `frame`.
            av_frame_move_ref(kept, next);
            found = true;
        }
        if (!before)
            break;
    }
    return found ? kept : nullptr;
}

Ky3AVCanvasConverter::~Ky3AVCanvasConverter()
{
    sws_freeContext(scaler);
}

bool Ky3AVCanvasConverter::convert(const AVFrame& frame, uint32_t* pixels, int width, int height, int rowPixels)
{
    // Rows must be at least as long as the picture is wide, which also rules out negative,
    // bottom-up rows.
    if (pixels == nullptr || width <= 0 || height <= 0 || rowPixels < width || frame.width <= 0 || frame.height <= 0)
        return false;
    auto format = static_cast<AVPixelFormat>(frame.format);
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    // The JPEG formats are the plain ones in full range.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ411P: format = AV_PIX_FMT_YUV411P; fullRange = true; break;
    default: break;
    }
    // The fast scaling keeps libswscale's vector paths: no exact rounding, no
    // full chroma interpolation.
    const int flags = scaling == Scaling::fastBilinear ? SWS_FAST_BILINEAR
                      : scaling == Scaling::bicubic    ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                                                       : SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    // The context is reused while sizes, format and flags stay the same; otherwise the old one is
    // freed and replaced, so the result must always be stored back.
    scaler = sws_getCachedContext(scaler, frame.width, frame.height, format, width, height, AV_PIX_FMT_RGB32, flags,
                                  nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return false;
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    if (description != nullptr && (description->flags & AV_PIX_FMT_FLAG_RGB) == 0 && description->nb_components >= 3) {
        // The frame's colour matrix and range; our words are full-range RGB.
        const int space = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
        // Set on every call, since matrix and range can change between frames without the context
        // being replaced. Brightness 0 and 1 << 16 for contrast and saturation (1.0 in 16.16 fixed
        // point) leave the picture unadjusted.
        sws_setColorspaceDetails(scaler, sws_getCoefficients(space), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    // libswscale counts strides in bytes: a row of 640 words is 2560.
    const int strides[4] = {rowPixels * 4, 0, 0, 0};
    return sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) > 0;
}

bool Ky3AVCanvasConverter::intoCanvas(const AVFrame& frame, PexaCanvas& canvas)
{
    canvas.lock(2);
    // The canvas fields are read only after locking, and a null pixel pointer is refused by
    // convert(). The unlock follows whether or not the conversion worked.
    const bool done = convert(frame, canvas.pixels, canvas.width, canvas.height, canvas.row_pixels);
    canvas.unlock();
    return done;
}

std::unique_ptr<PexaCanvas> Ky3AVCanvasConverter::newCanvas(const AVFrame& frame)
{
    // Running out of memory is reported as null, like the other failures here; the unique_ptr
    // frees a canvas that was already made.
    try {
        auto canvas = std::make_unique<PexaCanvas>();
        canvas->create(frame.width, frame.height, nullptr, 1);
        // A canvas that did not get its pixels is left 0 x 0.
        if (canvas->width != frame.width || canvas->height != frame.height)
            return nullptr;
        canvas->set_flags(pxc_CanvasARGB);
        if (!intoCanvas(frame, *canvas))
            return nullptr;
        return canvas;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
