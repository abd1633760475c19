/*
 * Feeds FFmpeg's demuxers from a file descriptor or a memory block. openFile and openMemory each
 * build a Source and hand it to the private open, which wraps it in an I/O context and lets
 * libavformat probe and open it. From then on FFmpeg calls readSource and seekSource, which pass
 * to Source::read and Source::seek; these keep the position and leave the copying to readAt. Log
 * messages gather per thread until setError joins them to an error text, so a failure has to be
 * noted on the thread it happened on.
 */
#include "Ky3AVInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

// Bytes the I/O context reads at a time.
constexpr int ioBufferSize = 64 * 1024;
// Most characters of FFmpeg's diagnostics kept for one log line.
constexpr std::size_t maxDiagnostics = 400;

// A message FFmpeg logs on one of its own worker threads lands in that thread's string, out of
// reach of takeDiagnostics on the caller's thread.
thread_local std::string diagnostics;

void logCallback(void* object, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    // Without the "[component @ address]" prefix.
    int printPrefix = 0;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return;
    if (level <= AV_LOG_FATAL) {
        std::fprintf(stderr, "FFmpeg: %s\n", text.c_str());
        return;
    }
    if (diagnostics.size() >= maxDiagnostics)
        return;
    if (!diagnostics.empty())
        diagnostics += "; ";
    diagnostics += text;
    // The cap cuts the last message too: 390 characters held, a separator and 50 more make 442,
    // cut to 400.
    if (diagnostics.size() > maxDiagnostics)
        diagnostics.resize(maxDiagnostics);
}

// Nested resources (playlists, external data references, concatenation
// lists) are never opened: an input reads its own bytes only.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

} // namespace

void Ky3AVFrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

// The bytes of a container: a file or a memory block, read at a position of
// its own.
struct Ky3AVInput::Source {
    virtual ~Source() = default;
    // Up to count bytes at offset; the bytes read, 0 at the end, or a
    // negative FFmpeg error.
    virtual int readAt(int64_t offset, uint8_t* buffer, int count) = 0;

    // FFmpeg wants AVERROR_EOF rather than 0 at the end, so both end cases become that. A failed
    // read leaves the position alone, and the same bytes can be asked for again.
    int read(uint8_t* buffer, int count)
    {
        if (position >= total)
            return AVERROR_EOF;
        const int done = readAt(position, buffer, count);
        if (done == 0)
            return AVERROR_EOF;
        if (done > 0)
            position += done;
        return done;
    }

    int64_t seek(int64_t offset, int whence)
    {
        // AVSEEK_FORCE is a flag that may be set on top of whence; left in, it would match none of
        // the cases below.
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return total;
        int64_t target;
        if (whence == SEEK_SET)
            target = offset;
        else if (whence == SEEK_CUR)
            target = position + offset;
        else if (whence == SEEK_END)
            target = total + offset;
        else
            return AVERROR(EINVAL);
        // A target past the end is accepted, as with files, and the next read then reports the
        // end. With 1000 bytes, SEEK_END and -100 give 900.
        if (target < 0)
            return AVERROR(EINVAL);
        position = target;
        return position;
    }

    int64_t position = 0;
    int64_t total = 0;
};

namespace {

class FileSource : public Ky3AVInput::Source {
public:
    ~FileSource() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    // 0, or the errno of the failure; only regular files are read (a fifo
    // or a device would block or never end). Opening does not wait for a
    // fifo's writer.
    int open(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return errno;
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return errno;
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        if (!S_ISREG(info.st_mode))
            return EINVAL;
        total = info.st_size;
        return 0;
    }

    int readAt(int64_t offset, uint8_t* buffer, int count) override
    {
        // pread takes the offset with each call, so the descriptor's own position plays no part. A
        // call interrupted by a signal is made again instead of being reported as a read error.
        for (;;) {
            const ssize_t done = ::pread(fd, buffer, static_cast<std::size_t>(count), offset);
            if (done >= 0)
                return static_cast<int>(done);
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

private:
    int fd = -1;
};

class MemorySource : public Ky3AVInput::Source {
public:
    MemorySource(const unsigned char* bytes, std::size_t size) : bytes(bytes) { total = static_cast<int64_t>(size); }

    int readAt(int64_t offset, uint8_t* buffer, int count) override
    {
        // With 100 bytes, offset 90 and count 64 this copies 10. At or past the end the copy is
        // skipped, so an empty block may have a null pointer.
        const int64_t left = total - offset;
        const int done = static_cast<int>(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
        if (done > 0)
            std::memcpy(buffer, bytes + offset, static_cast<std::size_t>(done));
        return done;
    }

private:
    const unsigned char* bytes;
};

// opaque must hold a Source pointer, not one to a derived class, for this cast to be valid;
// newIoContext's parameter type sees to that.
int readSource(void* opaque, uint8_t* buffer, int count)
{
    return static_cast<Ky3AVInput::Source*>(opaque)->read(buffer, count);
}

int64_t seekSource(void* opaque, int64_t offset, int whence)
{
    return static_cast<Ky3AVInput::Source*>(opaque)->seek(offset, whence);
}

// An I/O context reading source; null when memory runs out.
AVIOContext* newIoContext(Ky3AVInput::Source* source)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    AVIOContext* io =
        buffer != nullptr ? avio_alloc_context(buffer, ioBufferSize, 0, source, readSource, nullptr, seekSource) : nullptr;
    if (io == nullptr)
        av_free(buffer);
    return io;
}

void freeIoContext(AVIOContext*& io)
{
    if (io == nullptr)
        return;
    // libavformat may have replaced the buffer it was given, so the context's current one is
    // freed, and separately, since avio_context_free leaves it. The caller's pointer ends up null,
    // which lets close run twice.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

} // namespace

Ky3AVInput::Ky3AVInput() = default;

Ky3AVInput::~Ky3AVInput()
{
    close();
}

void Ky3AVInput::setupLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logCallback); });
}

bool Ky3AVInput::openFile(const std::string& path)
{
    setupLibrary();
    close();
    auto file = std::make_unique<FileSource>();
    if (const int failure = file->open(path); failure != 0) {
        takeDiagnostics();
        lastError = std::strerror(failure);
        return false;
    }
    return open(std::move(file), path);
}

std::string Ky3AVInput::probeFile(const std::string& path)
{
    setupLibrary();
    FileSource file;
    if (file.open(path) != 0)
        return {};
    AVIOContext* probeIo = newIoContext(&file);
    if (probeIo == nullptr)
        return {};
    const AVInputFormat* demuxer = nullptr;
    // The result is a score or a negative error code. The context must be freed before file goes
    // out of scope, and the messages of the probe are dropped so that they do not turn up in a
    // later failure's text.
    const int score = av_probe_input_buffer2(probeIo, &demuxer, path.c_str(), nullptr, 0, 0);
    freeIoContext(probeIo);
    takeDiagnostics();
    return score >= 0 && demuxer != nullptr ? demuxer->name : std::string();
}

bool Ky3AVInput::openMemory(const unsigned char* bytes, std::size_t size, const std::string& nameHint)
{
    setupLibrary();
    close();
    if (bytes == nullptr && size != 0) {
        lastError = "no bytes";
        return false;
    }
    return open(std::make_unique<MemorySource>(bytes, size), nameHint);
}

bool Ky3AVInput::open(std::unique_ptr<Source> from, const std::string& nameHint)
{
    // Messages left from earlier work on this thread are dropped, so an error noted below carries
    // those of this opening alone.
    takeDiagnostics();
    lastError.clear();
    source = std::move(from);
    io = newIoContext(source.get());
    AVFormatContext* context = io != nullptr ? avformat_alloc_context() : nullptr;
    if (context == nullptr) {
        close();
        setError(AVERROR(ENOMEM));
        return false;
    }
    context->pb = io;
    // This flag keeps avformat_close_input from closing pb, which freeIoContext frees.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    // No protocol at all, for the demuxers that open addresses themselves.
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int result = avformat_open_input(&context, nameHint.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // FFmpeg freed the context; the I/O context is ours.
        close();
        setError(result);
        return false;
    }
    format = context;
    return true;
}

// The order matters: the demuxer may still use the I/O context while closing, and the I/O context
// points at the source. lastError is kept, so error() still answers afterwards.
void Ky3AVInput::close()
{
    if (format != nullptr)
        avformat_close_input(&format);
    freeIoContext(io);
    source.reset();
}

std::string Ky3AVInput::formatName() const
{
    return format != nullptr && format->iformat != nullptr ? format->iformat->name : "";
}

int64_t Ky3AVInput::sourceSize() const
{
    return source ? source->total : 0;
}

bool Ky3AVInput::findStreamInfo()
{
    if (format == nullptr)
        return false;
    // libavformat expects one dictionary for each stream. It may exchange them for ones holding
    // the unused entries, so they are freed after the call whatever its result.
    std::vector<AVDictionary*> options(format->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", maxPixels, 0);
    const int result = avformat_find_stream_info(format, options.empty() ? nullptr : options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    if (result < 0) {
        setError(result);
        return false;
    }
    return true;
}

AVStream* Ky3AVInput::videoStream() const
{
    if (format == nullptr)
        return nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return stream;
    }
    return nullptr;
}

void Ky3AVInput::setError(int code)
{
    lastError = errorText(code);
    const std::string more = takeDiagnostics();
    if (!more.empty())
        lastError += " (" + more + ")";
}

std::string Ky3AVInput::takeDiagnostics()
{
    std::string taken;
    taken.swap(diagnostics);
    return taken;
}

std::string Ky3AVInput::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
