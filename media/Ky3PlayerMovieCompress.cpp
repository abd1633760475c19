#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerMovieCompress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Ky3AVInput.h"
#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyInit.h"
#include "Ky3QTTools.h"
#include "PexaCanvas.h"
#include "PexaSafeFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Every recorder in creation order, and the lock that guards the list. The
// lock lives as long as the process, so a late call never meets it deleted.
std::deque<Ky3PlayerMovieCompress*>& pendingCompressions()
{
    static std::deque<Ky3PlayerMovieCompress*> list;
    return list;
}

Ky3Lock& pendingCompressionsLock()
{
    static Ky3Lock lock(true);
    return lock;
}

// The recorders a processAll works on, under the list lock.
std::vector<Ky3PlayerMovieCompress*>& recordersInPass()
{
    static std::vector<Ky3PlayerMovieCompress*> list;
    return list;
}

// Holds a Ky3Lock for a scope; the interpreter lock is given up while it waits.
class Holding {
public:
    explicit Holding(Ky3Lock& held) : lock(held) { Ky3PlayerTools::lockReleasingInterpreter(lock); }
    ~Holding() { lock.unlock(); }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    Ky3Lock& lock;
};

// The interpreter lock, when there is an interpreter: a recorder's script
// wrappers are emptied under it.
struct InterpreterHold {
    InterpreterHold()
    {
        if (Py_IsInitialized())
            held.emplace();
    }
    std::optional<Ky3PurePythonLock> held;
};

// Encoders whose quality is a fixed quantiser scale (qscale, 2 best to 31).
bool usesQuantiserScale(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_FLV1:
        return true;
    default:
        return false;
    }
}

// The pixel format an encoder is fed: the one of its list closest to the
// canvases' ARGB words (ARGB itself for an encoder without a list); for
// H.264 4:2:0, the form every player reads (its closer 4:4:4 form many
// refuse), where the encoder offers it and the size is even.
AVPixelFormat encoderPixelFormat(const AVCodec* codec, int width, int height)
{
    if (codec->pix_fmts == nullptr)
        return AV_PIX_FMT_ARGB;
    if (codec->id == AV_CODEC_ID_H264 && width % 2 == 0 && height % 2 == 0)
        for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
            if (*format == AV_PIX_FMT_YUV420P)
                return AV_PIX_FMT_YUV420P;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB32, 1, nullptr);
}

std::string failureText(int code)
{
    std::string text = Ky3AVInput::errorText(code);
    const std::string diagnostics = Ky3AVInput::takeDiagnostics();
    if (!diagnostics.empty())
        text += " (" + diagnostics + ")";
    return text;
}

} // namespace

// What writing the file holds: the temporary file and its I/O, the muxer,
// the encoder and the current image (ARGB words of the recording's size,
// keeping what earlier frames left where a smaller canvas does not reach).
//
// The file's blocks are allocated ahead of the writes (reserve), with room
// for the movie's index that the muxer writes at its end: a disk that fills
// up refuses an allocation before a sample is handed to the muxer, and the
// samples handed so far can still be finished into a whole movie.
struct Ky3PlayerMovieCompress::Writer {
    ~Writer()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        if (format != nullptr) {
            format->pb = nullptr;
            avformat_free_context(format);
        }
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            ::close(fd);
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
    }

    static int writePacket(void* opaque, uint8_t* bytes, int size)
    {
        auto* self = static_cast<Writer*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->fd, bytes + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                self->writeError = n < 0 ? errno : ENOSPC;
                return AVERROR(self->writeError);
            }
            done += static_cast<int>(n);
            self->position += n;
            self->end = std::max(self->end, self->position);
        }
        return size;
    }

    // The file's size is what was written: the blocks allocated ahead lie
    // beyond it until the file is cut to its length.
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<Writer*>(opaque);
        if (whence == AVSEEK_SIZE)
            return self->end;
        const off_t at = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        if (at < 0)
            return AVERROR(errno);
        self->position = at;
        return int64_t(at);
    }

    // Bytes kept free for the movie's index, which the muxer writes at the
    // end, once samples samples are written: far more than the muxer needs.
    static int64_t indexRoom(int64_t samples) { return 16384 + 48 * samples; }

    // Allocates the file's blocks up to upTo: in steps of 4 MB, and exactly
    // up to upTo when the disk has no room for a step. False, the cause in
    // why, when even that cannot be.
    bool reserve(int64_t upTo, std::string& why)
    {
        if (upTo <= reserved)
            return true;
        constexpr int64_t step = int64_t(4) << 20;
        if (::posix_fallocate(fd, reserved, upTo + step - reserved) == 0) {
            reserved = upTo + step;
            return true;
        }
        const int result = ::posix_fallocate(fd, reserved, upTo - reserved);
        if (result == 0) {
            reserved = upTo;
            return true;
        }
        why = std::strerror(result);
        return false;
    }

    // Whether the temporary file was removed while it is written (its
    // folder removed, or the file itself): the open file then has no name.
    bool removed() const
    {
        struct stat info {};
        return ::fstat(fd, &info) == 0 && info.st_nlink == 0;
    }

    // What removed the temporary file, said for the user; empty while it is
    // in its folder.
    std::string removal() const
    {
        if (!removed())
            return std::string();
        std::error_code error;
        return std::filesystem::is_directory(std::filesystem::path(tempPath).parent_path(), error)
                   ? "the file being written was removed"
                   : "its folder was removed";
    }

    // Ends the movie with the samples written so far: the muxer's trailer
    // (the index), the file cut to its length and flushed to the disk.
    // False, the reason in why, when the movie cannot be finished.
    bool finishMovie(std::string& why)
    {
        const int result = av_write_trailer(format);
        avio_flush(io);
        if (result < 0 || io->error < 0 || writeError != 0) {
            why = "the movie cannot be finished: " +
                  (writeError != 0 ? std::string(std::strerror(writeError))
                                   : failureText(result < 0 ? result : io->error));
            return false;
        }
        if (::ftruncate(fd, end) != 0 || ::fsync(fd) != 0) {
            why = std::string("the movie cannot be finished: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Puts what was written (cut to its length) at path, over a file there:
    // the temporary file renamed there, or, when it was removed while it was
    // written, its bytes copied into a new file there (written whole), the
    // folder made again when it is missing. False, the reason in why, when
    // it cannot be.
    bool putAt(const std::string& path, std::string& why)
    {
        if (!removed()) {
            if (::ftruncate(fd, end) != 0 || ::rename(tempPath.c_str(), path.c_str()) != 0) {
                why = std::strerror(errno);
                return false;
            }
            tempPath.clear();
            return true;
        }
        std::error_code error;
        if (std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error))
            madeFolder = true;
        std::vector<char> buffer(std::size_t(1) << 20);
        const bool copied = PexaSafeFile::write_whole(path, [&](std::FILE* file) {
            for (int64_t at = 0; at < end;) {
                const std::size_t wanted = std::size_t(std::min<int64_t>(end - at, int64_t(buffer.size())));
                const ssize_t n = ::pread(fd, buffer.data(), wanted, at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || std::fwrite(buffer.data(), 1, std::size_t(n), file) != std::size_t(n))
                    return false;
                at += n;
            }
            return true;
        });
        if (!copied)
            why = std::strerror(errno);
        return copied;
    }

    // Opens an encoder of the recording's size; null (the reason in why) when
    // the encoder refuses.
    AVCodecContext* openEncoder(const AVCodec* codec, int width, int height, float fps, int quality,
                                std::string& why)
    {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (context == nullptr) {
            why = "out of memory";
            return nullptr;
        }
        context->width = width;
        context->height = height;
        context->pix_fmt = encoderPixelFormat(codec, width, height);
        context->time_base = AVRational{1, timeScale};
        context->framerate = av_d2q(fps, 100000);
        context->gop_size = keyFrameRate;
        context->max_b_frames = 0;
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        qscaleLambda = 0;
        if (std::strcmp(codec->name, "libx264") == 0) {
            // Lossless at 1024; otherwise a constant rate factor from 1 (maximum) to 51 (minimum).
            if (quality >= 1024)
                av_dict_set(&options, "qp", "0", 0);
            else
                av_dict_set_int(&options, "crf", 51 - int64_t(std::clamp(quality, 0, 1023)) * 50 / 1023, 0);
        } else if (usesQuantiserScale(codec->id)) {
            const int scale = 31 - std::clamp(quality, 0, 1023) * 29 / 1023;
            context->flags |= AV_CODEC_FLAG_QSCALE;
            qscaleLambda = FF_QP2LAMBDA * scale;
            context->global_quality = qscaleLambda;
        }
        const int result = avcodec_open2(context, codec, &options);
        av_dict_free(&options);
        if (result < 0) {
            why = failureText(result);
            avcodec_free_context(&context);
            return nullptr;
        }
        return context;
    }

    // Hands frame (null: the end) to the encoder and writes what it gives.
    bool encode(AVFrame* input, std::string& why)
    {
        int result = avcodec_send_frame(encoder, input);
        if (result < 0) {
            why = "the encoder refused a frame: " + failureText(result);
            return false;
        }
        for (;;) {
            result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0) {
                why = "the encoder failed: " + failureText(result);
                return false;
            }
            packet->duration = duration;
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            // Room for the sample (the muxer may lengthen it a little) and
            // for the index of every sample with it, or the sample is left out.
            if (!reserve(avio_tell(format->pb) + packet->size + packet->size / 8 + 64 + indexRoom(samples + 1), why)) {
                av_packet_unref(packet);
                return false;
            }
            result = av_write_frame(format, packet);
            av_packet_unref(packet);
            if (result < 0) {
                why = "a sample cannot be written: " + failureText(result);
                return false;
            }
            ++samples;
        }
    }

    std::string tempPath;
    int fd = -1;
    int writeError = 0;
    int64_t position = 0;  // of the file's offset
    int64_t end = 0;       // of the bytes written
    int64_t reserved = 0;  // bytes of the file allocated
    int64_t samples = 0;   // handed to the muxer
    bool madeFolder = false;  // made again by putAt
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<uint32_t> image;
    int64_t nextTime = 0;
    int duration = 1;
    int qscaleLambda = 0;
};

void Ky3PlayerMovieCompress::initProcessing()
{
    pendingCompressionsLock();
}

int Ky3PlayerMovieCompress::qualityForIndex(int index)
{
    static constexpr int table[] = {1024, 1023, 768, 512, 256, 0};
    return index >= 0 && index < 6 ? table[index] : 512;
}

int Ky3PlayerMovieCompress::sampleDuration(float fps)
{
    return std::max(1, static_cast<int>(static_cast<float>(timeScale) / fps));
}

Ky3PlayerMovieCompress::Ky3PlayerMovieCompress(const PexaUniString& moviePath, const std::string& codec,
                                               int spatialQuality, int temporalQuality, float fps, int w, int h)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass("Ky3MovieCompressor")),
      path(moviePath),
      codecName(codec),
      spatialQualityIndex(spatialQuality),
      temporalQualityIndex(temporalQuality),
      width(w),
      height(h),
      framesPerSecond(std::isfinite(fps) && fps > 0.0f ? fps : 25.0f),
      frameQueueLock(std::make_unique<Ky3Lock>(true))
{
    Holding hold(pendingCompressionsLock());
    pendingCompressions().push_back(this);
}

Ky3PlayerMovieCompress::~Ky3PlayerMovieCompress()
{
    {
        Holding hold(pendingCompressionsLock());
        auto& list = pendingCompressions();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    {
        Holding hold(*frameQueueLock);
        frameQueue.clear();
        writer.reset();
    }
    // The base destructor empties the script wrappers.
}

std::size_t Ky3PlayerMovieCompress::pendingCount()
{
    Holding hold(pendingCompressionsLock());
    return pendingCompressions().size();
}

int Ky3PlayerMovieCompress::queuedFrames()
{
    Holding hold(*frameQueueLock);
    return static_cast<int>(frameQueue.size());
}

std::string Ky3PlayerMovieCompress::encoderName() const
{
    Holding hold(*frameQueueLock);
    return writer != nullptr && writer->encoder != nullptr ? writer->encoder->codec->name : std::string();
}

void Ky3PlayerMovieCompress::addFrame(PexaCanvas* canvas)
{
    if (canvas == nullptr || finished.load())
        return;
    auto copy = std::make_unique<PexaCanvas>();
    canvas->lock(1);
    if (canvas->width > 0 && canvas->height > 0)
        copy->create(canvas->width, canvas->height, canvas, 1);
    copy->flags = canvas->flags & pxc_CanvasARGB;
    canvas->unlock();
    {
        Holding hold(*frameQueueLock);
        frameQueue.push_back(std::move(copy));
    }
    waitMaxPendingFrames(maxQueuedFrames);
}

void Ky3PlayerMovieCompress::waitMaxPendingFrames(int maxFrames)
{
    Ky3PlayerTools::startBusyWait();
    while (!finished.load() && queuedFrames() > maxFrames)
        Ky3PlayerTools::busyWait();
    Ky3PlayerTools::stopBusyWait();
}

void Ky3PlayerMovieCompress::terminate()
{
    terminateRequested.store(true);
    {
        // A recorder that never got a frame has nothing to write; one with
        // frames queued opens its file, compresses them and finishes it on
        // the next processing passes.
        Holding hold(*frameQueueLock);
        if (!started.load() && frameQueue.empty())
            finishWithoutFrames();
    }
    Ky3PlayerTools::busyWaitUntil(finished);
}

bool Ky3PlayerMovieCompress::process()
{
    if (finished.load())
        return true;
    Holding hold(*frameQueueLock);
    if (finished.load())
        return true;
    std::string why;
    if (!started.load()) {
        if (terminateRequested.load() && frameQueue.empty())
            finishWithoutFrames();
        else if (openFile(why))
            started.store(true);
        else
            endFile(why);
    } else if (terminateRequested.load() && frameQueue.empty()) {
        endFile("");
    } else if (!compressQueue(why)) {
        endFile(why);
    }
    // A recorder asked to finish has work left until its file is finished.
    return finished.load() || (frameQueue.empty() && !terminateRequested.load());
}

void Ky3PlayerMovieCompress::finishWithoutFrames()
{
    std::fprintf(stderr, "Movie recorder %s: finished before any frame was added; no file is written\n",
                 Ky3PlayerTools::convertUniString(path).c_str());
    finished.store(true);
}

std::string Ky3PlayerMovieCompress::failure() const
{
    return finished.load() ? failureSaid : std::string();
}

namespace {

// The name beside path that says the recording there is incomplete:
// "take (incomplete).mov", then "take (incomplete 2).mov" and so on.
std::string incompleteName(const std::string& path, int attempt)
{
    const std::filesystem::path file(path);
    const std::string mark = attempt < 2 ? " (incomplete)" : " (incomplete " + std::to_string(attempt) + ")";
    return (file.parent_path() / (file.stem().string() + mark + file.extension().string())).string();
}

} // namespace

void Ky3PlayerMovieCompress::endFile(std::string cause)
{
    const std::string target = Ky3PlayerTools::convertUniString(path);
    std::string outcome = "nothing was recorded";
    if (writer != nullptr) {
        Writer& w = *writer;
        if (cause.empty())
            cause = w.removal();
        std::string why;
        // At the end asked for, the frames the encoder holds back come out first.
        if (cause.empty() && !w.encode(nullptr, why))
            cause = why;
        const bool whole = w.finishMovie(why);
        if (!whole && cause.empty())
            cause = why;
        if (cause.empty()) {
            if (w.putAt(target, why)) {
                writer.reset();
                written.store(true);
                finished.store(true);
                return;
            }
            cause = "the movie cannot be put in place: " + why;
        }
        // Ended early: what was written is kept as far as it goes, a whole
        // movie at the path, else the file under a name that says so.
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.1f seconds (%lld frames)",
                      double(w.samples) * w.duration / timeScale, static_cast<long long>(w.samples));
        if (w.samples == 0) {
            outcome = "nothing of it was written yet";
        } else if (whole && w.putAt(target, why)) {
            outcome = std::string("the first ") + seconds + " are kept in it";
            if (w.madeFolder)
                outcome += ", its folder made again";
        } else {
            bool kept = false;
            std::string name;
            for (int attempt = 1; attempt <= 100; ++attempt) {
                name = incompleteName(target, attempt);
                std::error_code error;
                if (std::filesystem::symlink_status(name, error).type() == std::filesystem::file_type::not_found) {
                    kept = w.putAt(name, why);
                    break;
                }
            }
            if (kept)
                outcome = whole ? std::string("the first ") + seconds + " are kept in " + name
                                : "what was written is kept, unfinished (no movie), in " + name;
            else if (!w.tempPath.empty() && !w.removed())
                outcome = "what was written is left in " + std::exchange(w.tempPath, std::string());
            else
                outcome = "nothing of it could be kept (" + why + ")";
        }
    }
    writer.reset();
    frameQueue.clear();
    failureSaid = "the movie " + target + " could not be written (" + cause + "); " + outcome;
    std::fprintf(stderr, "Movie recorder %s: stopped: %s; %s\n", target.c_str(), cause.c_str(), outcome.c_str());
    finished.store(true);
}

bool Ky3PlayerMovieCompress::openFile(std::string& why)
{
    Ky3AVInput::setupLibrary();
    Ky3AVInput::takeDiagnostics();
    const std::string target = Ky3PlayerTools::convertUniString(path);
    const auto report = [&](const std::string& reason) {
        why = reason;
        return false;
    };
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return report("a size of " + std::to_string(width) + " x " + std::to_string(height) + " cannot be recorded");
    if (target.empty())
        return report("no file path");

    auto made = std::make_unique<Writer>();
    Writer& w = *made;
    w.duration = sampleDuration(framesPerSecond);

    // The encoder first: one that refuses the recording gives way to qtrle once.
    const int quality = qualityForIndex(spatialQualityIndex);
    const AVCodec* codec = Ky3QTTools::codecNameToType(codecName);
    const AVCodec* fallback = avcodec_find_encoder_by_name("qtrle");
    if (codec != nullptr)
        w.encoder = w.openEncoder(codec, width, height, framesPerSecond, quality, why);
    if (w.encoder == nullptr && codec != fallback && fallback != nullptr) {
        std::fprintf(stderr, "Movie recorder %s: the encoder %s cannot record (%s); recording with qtrle\n",
                     target.c_str(), codec != nullptr ? codec->name : codecName.c_str(), why.c_str());
        w.encoder = w.openEncoder(fallback, width, height, framesPerSecond, quality, why);
    }
    if (w.encoder == nullptr)
        return report("no encoder can record (" + why + ")");

    // The temporary file beside the path.
    std::string pattern = target + ".XXXXXX";
    w.fd = ::mkstemp(pattern.data());
    if (w.fd < 0)
        return report(std::string("the file cannot be created: ") + std::strerror(errno));
    w.tempPath = pattern;
    ::fchmod(w.fd, PexaSafeFile::mode_for(target));

    constexpr int ioBufferSize = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (ioBuffer != nullptr)
        w.io = avio_alloc_context(ioBuffer, ioBufferSize, 1, &w, nullptr, &Writer::writePacket, &Writer::seek);
    if (w.io == nullptr) {
        av_free(ioBuffer);
        return report("out of memory");
    }
    w.io->seekable = AVIO_SEEKABLE_NORMAL;
    int result = avformat_alloc_output_context2(&w.format, nullptr, "mov", nullptr);
    if (result < 0 || w.format == nullptr)
        return report("no movie muxer: " + failureText(result));
    w.format->pb = w.io;
    w.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    w.stream = avformat_new_stream(w.format, nullptr);
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (w.stream == nullptr || w.frame == nullptr || w.packet == nullptr)
        return report("out of memory");
    w.stream->time_base = w.encoder->time_base;
    w.stream->avg_frame_rate = w.encoder->framerate;
    result = avcodec_parameters_from_context(w.stream->codecpar, w.encoder);
    if (result < 0)
        return report("the track cannot be made: " + failureText(result));
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "video_track_timescale", timeScale, 0);
    result = avformat_write_header(w.format, &options);
    av_dict_free(&options);
    if (result < 0)
        return report("the movie cannot be written: " + failureText(result));

    w.frame->format = w.encoder->pix_fmt;
    w.frame->width = width;
    w.frame->height = height;
    result = av_frame_get_buffer(w.frame, 0);
    w.scaler = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, w.encoder->pix_fmt,
                              SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (result < 0 || w.scaler == nullptr)
        return report("no frame of " + std::to_string(width) + " x " + std::to_string(height) + " can be made");
    try {
        w.image.assign(std::size_t(width) * std::size_t(height), 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return report("out of memory");
    }
    writer = std::move(made);
    return true;
}

bool Ky3PlayerMovieCompress::compressQueue(std::string& why)
{
    Writer& w = *writer;
    why = w.removal();
    if (!why.empty())
        return false;
    bool ok = true;
    while (ok && !frameQueue.empty()) {
        std::unique_ptr<PexaCanvas> canvas = std::move(frameQueue.front());
        frameQueue.pop_front();
        if (canvas->width < 1 || canvas->height < 1)
            continue;
        // The canvas's top-left corner into the current image, as ARGB words.
        canvas->lock(1);
        if (canvas->pixels == nullptr) {
            canvas->unlock();
            continue;
        }
        const int rows = std::min(canvas->height, height);
        const int columns = std::min(canvas->width, width);
        const bool argb = canvas->is_argb();
        for (int y = 0; y < rows; ++y) {
            const uint32_t* from = canvas->pixels + std::size_t(y) * std::size_t(canvas->row_pixels);
            uint32_t* to = w.image.data() + std::size_t(y) * std::size_t(width);
            if (argb)
                std::memcpy(to, from, std::size_t(columns) * 4);
            else
                for (int x = 0; x < columns; ++x)
                    to[x] = (from[x] >> 8) | (from[x] << 24);  // 0xRRGGBBAA to 0xAARRGGBB
        }
        canvas->unlock();
        canvas.reset();

        int result = av_frame_make_writable(w.frame);
        if (result < 0) {
            why = "no frame: " + failureText(result);
            ok = false;
            break;
        }
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(w.image.data())};
        const int stride[1] = {width * 4};
        sws_scale(w.scaler, source, stride, 0, height, w.frame->data, w.frame->linesize);
        w.frame->pts = w.nextTime;
        w.frame->pict_type = AV_PICTURE_TYPE_NONE;
        w.frame->quality = w.qscaleLambda;
        w.nextTime += w.duration;
        ok = w.encode(w.frame, why);
    }
    return ok;
}

bool Ky3PlayerMovieCompress::processAll()
{
    // One pass at a time; the list lock is held only to take the recorders
    // of the pass and to give them back, so the render thread never waits
    // for an encoding to reach the list. The recorders of a pass are not
    // deleted while it runs (removeDeadCompressors passes them over).
    static std::mutex onePass;
    const std::lock_guard<std::mutex> pass(onePass);
    std::vector<Ky3PlayerMovieCompress*> recorders;
    {
        Holding hold(pendingCompressionsLock());
        recorders.assign(pendingCompressions().begin(), pendingCompressions().end());
        recordersInPass() = recorders;
    }
    bool done = true;
    for (Ky3PlayerMovieCompress* recorder : recorders)
        done = recorder->process() && done;
    Holding hold(pendingCompressionsLock());
    recordersInPass().clear();
    return done;
}

void Ky3PlayerMovieCompress::terminateAll()
{
    Holding hold(pendingCompressionsLock());
    for (Ky3PlayerMovieCompress* recorder : pendingCompressions())
        recorder->terminateRequested.store(true);
}

void Ky3PlayerMovieCompress::removeDeadCompressors()
{
    const InterpreterHold interpreter;
    Holding hold(pendingCompressionsLock());
    auto& list = pendingCompressions();
    const std::vector<Ky3PlayerMovieCompress*>& inPass = recordersInPass();
    for (std::size_t i = 0; i < list.size();) {
        if (list[i]->isFinished() && std::find(inPass.begin(), inPass.end(), list[i]) == inPass.end() &&
            (list[i]->failure().empty() || list[i]->wrapperCount() == 0))
            delete list[i];  // leaves the list: the same index is looked at again
        else
            ++i;
    }
}

void Ky3PlayerMovieCompress::cleanupProcessing()
{
    const InterpreterHold interpreter;
    Holding hold(pendingCompressionsLock());
    auto& list = pendingCompressions();
    while (!list.empty())
        delete list.front();
}
