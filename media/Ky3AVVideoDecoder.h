// Decoding the video frames of an opened container with libavcodec, and
// converting decoded frames into canvas pixels with libswscale.
//
// Canvas pixels are 32-bit words in the machine's byte order with alpha in
// bits 24 to 31, red 16 to 23, green 8 to 15 and blue 0 to 7 (FFmpeg's
// AV_PIX_FMT_RGB32; the canvas's ARGB order, pxc_CanvasARGB). Sources
// without alpha come out opaque.
#pragma once

#include <cstdint>
#include <memory>

class Ky3AVInput;
class PexaCanvas;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class Ky3AVVideoDecoder {
public:
    Ky3AVVideoDecoder() = default;
    ~Ky3AVVideoDecoder();
    Ky3AVVideoDecoder(const Ky3AVVideoDecoder&) = delete;
    Ky3AVVideoDecoder& operator=(const Ky3AVVideoDecoder&) = delete;

    // Opens the decoder of a video stream of the input, which must outlive
    // the decoder; frames above Ky3AVInput::maxPixels are refused. False,
    // with the reason in the input's error(), when FFmpeg has no decoder for
    // the stream or cannot open it. threads: decoding threads (frame or
    // slice threading, where the codec has it; 0: as many as the machine's
    // cores); a decoder that cannot open with threads opens with one.
    bool open(Ky3AVInput& input, AVStream* stream, int threads = 1);
    void close();
    AVCodecContext* context() const { return codec; }

    // The stream's next frame in display order, decoding the packets it
    // needs; packets that fail to decode are skipped. Null at the end or
    // when nothing more decodes. The frame stays valid until the next call.
    AVFrame* nextFrame() { return nextFrame(-1); }
    // The same, reading at most maxPackets packets of the container (any
    // stream; negative: no limit). Null also when the budget ran out
    // (budgetSpent() then tells it); the next call goes on from there.
    AVFrame* nextFrame(int64_t maxPackets);
    bool budgetSpent() const { return spent; }
    // Frames that are not references of others and start at least two
    // frame durations before timestamp (in the stream's time base) are not
    // decoded (INT64_MIN: every frame is). skippedUntil(): the latest start
    // of a frame sent to be skipped since the last seek (INT64_MIN: none).
    void skipNonReferenceBefore(int64_t timestamp) { skipLimit = timestamp; }
    int64_t skippedUntil() const { return skipped; }
    // True once the container's end was read and every frame given out.
    bool atEnd() const { return ended; }
    // Moves the reading to the key frame at or before timestamp (in the
    // stream's time base) and forgets the frames in the decoder. False when
    // the container cannot seek (the reading then stays where it was).
    bool seek(int64_t timestamp);
    // The frame shown at timestamp (in the stream's time base): seeks to the
    // key frame at or before it and decodes up to it; the last frame that
    // starts at or before timestamp, else the first frame after it. Null
    // when nothing decodes. Valid until the next call.
    AVFrame* frameAt(int64_t timestamp);

private:
    Ky3AVInput* input = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* kept = nullptr;
    int64_t skipLimit = INT64_MIN;
    int64_t skipped = INT64_MIN;
    bool draining = false;
    bool spent = false;
    bool ended = false;
};

class Ky3AVCanvasConverter {
public:
    Ky3AVCanvasConverter() = default;
    ~Ky3AVCanvasConverter();
    Ky3AVCanvasConverter(const Ky3AVCanvasConverter&) = delete;
    Ky3AVCanvasConverter& operator=(const Ky3AVCanvasConverter&) = delete;

    // How frames are scaled when the sizes differ: bilinear and bicubic
    // round exactly and interpolate the chroma at full resolution;
    // fastBilinear does neither, for speed.
    enum class Scaling { bilinear, fastBilinear, bicubic };
    void setScaling(Scaling how) { scaling = how; }

    // Converts the frame into width x height words at pixels, rows of
    // rowPixels words, scaling (bilinear unless set otherwise) when the
    // sizes differ. False when the frame's format cannot be converted.
    bool convert(const AVFrame& frame, uint32_t* pixels, int width, int height, int rowPixels);
    // The frame scaled into the whole canvas, which this locks for writing.
    // The canvas's flags are not changed: they should say ARGB order.
    bool intoCanvas(const AVFrame& frame, PexaCanvas& canvas);
    // A new canvas of the frame's size holding the frame, in ARGB order
    // (flags pxc_CanvasARGB). Null when memory for it runs out or the frame
    // cannot be converted.
    std::unique_ptr<PexaCanvas> newCanvas(const AVFrame& frame);

private:
    SwsContext* scaler = nullptr;
    Scaling scaling = Scaling::bilinear;
};
