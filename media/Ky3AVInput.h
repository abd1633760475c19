// Opening media containers with libavformat: one reader for files and for
// files held in memory, shared by everything that reads movies and images
// (inspection, image reading, movie streams, memory copies, preloads).
//
// The container's bytes always come through an I/O context of our own, over
// a file descriptor or a memory block, so FFmpeg never interprets a path: no
// protocol ("http:", "concat:", ...), no image sequence pattern ("%03d") and
// no nested opening (playlists, external data references) is ever followed.
// Decoders opened for an input refuse frames above maxPixels before they
// allocate anything.
//
// FFmpeg's own diagnostics do not reach standard error: its error messages
// are kept per thread (Ky3AVInput::takeDiagnostics) for the one line the
// caller writes about a failure; only fatal ones are written at once.
//
// An input belongs to one thread at a time; FFmpeg itself has no thread
// affinity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVStream;

// Frees a frame of libavutil.
struct Ky3AVFrameFree {
    void operator()(AVFrame* frame) const;
};
using Ky3AVFramePtr = std::unique_ptr<AVFrame, Ky3AVFrameFree>;

class Ky3AVInput {
public:
    // Largest frame (width x height) a decoder of ours accepts: a file
    // declaring more is refused before its pixels are allocated.
    static constexpr int64_t maxPixels = int64_t(16384) * 8192;

    Ky3AVInput();
    ~Ky3AVInput();
    Ky3AVInput(const Ky3AVInput&) = delete;
    Ky3AVInput& operator=(const Ky3AVInput&) = delete;

    // Installs FFmpeg's log handling (above); every opening calls it, any
    // number of calls is one.
    static void setupLibrary();

    // Opens the container of the file at path, probing its content (and its
    // name). False, with the reason in error(), when the file cannot be read
    // or no demuxer takes it.
    bool openFile(const std::string& path);
    // The short name of the demuxer that takes the file's content (its name
    // helping), without opening the container; "" when none does or the
    // file cannot be read.
    static std::string probeFile(const std::string& path);

    // Opens a container held in memory; the bytes are not copied and must
    // outlive the input. nameHint (a file name) helps the probe as a file's
    // name would.
    bool openMemory(const unsigned char* bytes, std::size_t size, const std::string& nameHint);
    void close();

    bool isOpen() const { return format != nullptr; }
    AVFormatContext* context() const { return format; }
    // The demuxer's short name ("mov,mp4,m4a,3gp,3g2,mj2", "png_pipe"), or "".
    std::string formatName() const;
    // Bytes of the file or memory block.
    int64_t sourceSize() const;

    // Reads the parameters of every stream, decoding a little where the
    // headers do not give them (image pipes). False on failure.
    bool findStreamInfo();
    // The first video stream that is not an attached picture, or null.
    AVStream* videoStream() const;

    // Why the last opening or reading failed (FFmpeg's words), for a log line.
    const std::string& error() const { return lastError; }
    // Notes a failure: FFmpeg's text of the code, then the diagnostics FFmpeg
    // gave on this thread since they were last taken.
    void setError(int code);

    // FFmpeg's error messages on this thread since the last call, joined by
    // "; " (at most a few hundred characters), and forgets them.
    static std::string takeDiagnostics();
    // FFmpeg's text of an error code.
    static std::string errorText(int code);

    // The bytes behind an input: a file or a memory block.
    struct Source;

private:
    bool open(std::unique_ptr<Source> source, const std::string& nameHint);

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    std::unique_ptr<Source> source;
    std::string lastError;
};
