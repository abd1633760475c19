/*
 * Reads still images and inspects movies and image folders through FFmpeg, and also answers for
 * recording encoders and the screenshot folder. init registers the libraries, sorts FFmpeg's
 * demuxers into image and movie types and installs the main instance as the import types; cleanup
 * takes it out again. Images go from a checked demuxer through the decoder into a frame or canvas.
 * Movies are measured by their sample timestamps, and a picture is decoded only when a preview is
 * wanted. Inspections reset their outputs first and report failures on stderr. The screenshot
 * folder is shared between threads under one mutex.
 */
#include "Ky3QTTools.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>

#include "Ky3AVVideoDecoder.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureUtility.h"
#include "Ky3Utility.h"
#include "PexaCanvas.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace {

// Video containers among FFmpeg's demuxers (the short names FFmpeg gives).
const char* const movieDemuxers[] = {
    "mov,mp4,m4a,3gp,3g2,mj2", "avi", "matroska,webm", "flv", "mpeg", "mpegts", "mpegvideo", "m4v", "h264", "hevc",
    "asf", "mxf", "nut", "dv", "ivf", "yuv4mpegpipe", "mjpeg", "ogg", "rm", "gxf", "wtv", "vc1", "dirac", "obu",
    "av1", "apng", "flic", "smk", "bink", "nuv", "mpjpeg", "cdxl", "thp", "roq",
};

// Single-image demuxers besides the "<format>_pipe" family.
const char* const imageDemuxers[] = {"image2", "gif", "ico", "alias_pix", "brender_pix"};

// Names stored settings may hold for the encoders a movie is recorded with.
const struct {
    const char* displayName;
    const char* encoder;
} encoderDisplayNames[] = {
    {"Animation", "qtrle"}, {"Photo - JPEG", "mjpeg"}, {"PNG", "png"}, {"H.264", "libx264"}, {"None", "rawvideo"},
};

std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and written only with settingsMutex held, since the reference leads straight to the shared
// string.
std::string& screenshotFolder()
{
    static std::string folder;
    return folder;
}

bool usableMovieEncoder(const AVCodec* codec)
{
    if (codec == nullptr || !av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO)
        return false;
    // Experimental encoders need a lowered compliance level to open, and hardware or hybrid ones
    // may depend on the machine's devices, so none of them is offered.
    if ((codec->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) != 0)
        return false;
    // The MOV format is looked up once. The query answers 1 for a codec the container can hold, 0
    // for one it cannot and a negative value when it does not know, so the comparison with 1
    // refuses the unknown case too.
    static const AVOutputFormat* const mov = av_guess_format("mov", nullptr, nullptr);
    return mov != nullptr && avformat_query_codec(mov, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

void reportFailure(const char* what, const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "%s %s cannot be read: %s\n", what, path.c_str(), reason.c_str());
}

// Opens an image file: a single-image demuxer and its video stream.
AVStream* openImage(Ky3AVInput& input, const std::string& path)
{
    if (!input.openFile(path)) {
        reportFailure("Image", path, input.error());
        return nullptr;
    }
    // The demuxer decides, not the file's extension: a movie renamed to an image name opens, but
    // is refused here.
    if (!Ky3QTTools::isImageDemuxer(input.formatName())) {
        reportFailure("Image", path, "not an image (" + input.formatName() + ")");
        return nullptr;
    }
    AVStream* stream = input.videoStream();
    if (stream == nullptr)
        reportFailure("Image", path, "no picture in the file");
    return stream;
}

// The file's first image, decoded.
AVFrame* decodeImage(Ky3AVInput& input, Ky3AVVideoDecoder& decoder, const std::string& path)
{
    AVStream* stream = openImage(input, path);
    // The callers own input and decoder and never free the returned frame, which belongs to the
    // decoder. Both objects must therefore live until the picture has been converted.
    if (stream == nullptr)
        return nullptr;
    AVFrame* frame = decoder.open(input, stream) ? decoder.nextFrame() : nullptr;
    if (frame == nullptr)
        reportFailure("Image", path, input.error().empty() ? "no picture decodes" : input.error());
    return frame;
}

// The sample timestamps of the video stream, in decoding order: the
// container's index when it lists every sample, else the packets read
// through (not decoded).
std::vector<int64_t> sampleTimes(Ky3AVInput& movie, AVStream* video)
{
    std::vector<int64_t> times;
    const int entries = avformat_index_get_entries_count(video);
    // The index is used only when it has at least as many entries as the stream declares frames. A
    // file of 300 frames with 12 indexed keyframes, or one with an unknown frame count (0), is
    // read through instead, as a partial index would give too few samples and too long steps.
    if (entries > 0 && video->nb_frames > 0 && entries >= video->nb_frames) {
        times.reserve(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(video, i);
            // Entries flagged for discarding are not shown, so they must not count as frames.
            if (entry != nullptr && (entry->flags & AVINDEX_DISCARD_FRAME) == 0)
                times.push_back(entry->timestamp);
        }
        return times;
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        return times;
    while (av_read_frame(movie.context(), packet) >= 0) {
        if (packet->stream_index == video->index) {
            // Decoding times rise from packet to packet even when frames are reordered.
            // Presentation times could come as 0, 3, 1, 2, which would spoil the steps
            // inspectMovie measures; they serve only where no decoding time is given.
            const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (time != AV_NOPTS_VALUE)
                times.push_back(time);
        }
        // Needed for packets of the other streams too, since each successful read hands over a
        // reference.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Reading through left the input at its end. It is moved back to the first sample so that a
    // preview can be decoded from the same input afterwards.
    av_seek_frame(movie.context(), video->index, times.empty() ? 0 : times.front(), AVSEEK_FLAG_BACKWARD);
    return times;
}

// Clears a canvas to transparent black.
void clearCanvas(PexaCanvas& canvas)
{
    PexaFARGBColor transparent{0.0f, 0.0f, 0.0f, 0.0f};
    canvas.fill(transparent, nullptr, pxt_One, pxt_Zero, 0xFFFFFFFF);
}

// Every output of an inspection 0 (the codec name empty), the preview
// transparent.
void resetOutputs(int& width, int& height, int& frameCount, double& duration, double& frameDuration,
                  double& fileSize, double* fps, std::string* codecName, PexaCanvas* preview)
{
    // The inspections call this before anything can fail, so after a false answer the caller finds
    // zeros and an empty preview rather than old values.
    width = height = frameCount = 0;
    duration = frameDuration = fileSize = 0.0;
    if (fps != nullptr)
        *fps = 0.0;
    if (codecName != nullptr)
        codecName->clear();
    if (preview != nullptr)
        clearCanvas(*preview);
}

// The frame of the movie shown at fraction (of its duration) in a new canvas.
std::unique_ptr<PexaCanvas> movieFrame(Ky3AVInput& movie, AVStream* video, double duration, double fraction)
{
    // The stream's time base must be positive, as the ticks are found by dividing by it;
    // inspectMovie has checked that before this is called.
    Ky3AVVideoDecoder decoder;
    if (!decoder.open(movie, video))
        return nullptr;
    // Held within the timestamps a file can hold: a damaged file may declare
    // any duration and start.
    const double ticks = fraction * duration / av_q2d(video->time_base);
    // Streams need not begin at 0. At fraction 0.5 of 10 s with a time base of 1/600 the offset is
    // 3000 ticks, so a stream starting at 1200 is asked for timestamp 4200.
    const double start = video->start_time != AV_NOPTS_VALUE ? static_cast<double>(video->start_time) : 0.0;
    // The clamp is done in double, before the cast, because converting a double outside the range
    // of int64_t is undefined.
    const int64_t timestamp = static_cast<int64_t>(std::clamp(start + ticks, -0x1p62, 0x1p62));
    AVFrame* frame = decoder.frameAt(timestamp);
    if (frame == nullptr)
        return nullptr;
    Ky3AVCanvasConverter converter;
    return converter.newCanvas(*frame);
}

} // namespace

std::atomic<bool> Ky3QTTools::alwaysIgnoreSoundChannel{false};
std::atomic<bool> Ky3QTTools::qtsmoothSound{false};
std::atomic<int> Ky3QTTools::movieFolderMaxWidth{640};
std::atomic<int> Ky3QTTools::movieFolderMaxHeight{480};

Ky3QTTools* Ky3QTTools::getMain()
{
    static Ky3QTTools mainTools;
    return &mainTools;
}

void Ky3QTTools::init()
{
    // Library setup and the type lists are done once per process. The two steps after it run on
    // every call, so init after cleanup installs the types again and also sets the screenshot
    // folder back to the desktop.
    static std::once_flag once;
    std::call_once(once, [] {
        Ky3AVInput::setupLibrary();
        avdevice_register_all();
        // Filled before they are installed: readers on other threads see
        // the whole lists or none.
        getMain()->fillQTImportFileType();
    });
    setScreenshotPath(defaultScreenshotPath());
    Ky3MediaImportTypes::install(getMain());
}

void Ky3QTTools::cleanup()
{
    // Import types that someone else has installed since are left in place.
    if (&Ky3MediaImportTypes::get() == getMain())
        Ky3MediaImportTypes::install(nullptr);
}

void Ky3QTTools::fillQTImportFileType()
{
    movieTypes.clear();
    imageTypes.clear();
    void* iterator = nullptr;
    while (const AVInputFormat* demuxer = av_demuxer_iterate(&iterator)) {
        const std::string name = demuxer->name;
        // A demuxer that fits neither test, such as a pure audio one, is left out of both lists.
        // The order within each list is the order in which FFmpeg gives its demuxers.
        if (isImageDemuxer(name))
            imageTypes.push_back(name);
        else if (isMovieDemuxer(name))
            movieTypes.push_back(name);
    }
}

std::string Ky3QTTools::fileTypeOf(const std::string& path) const
{
    return Ky3AVInput::probeFile(path);
}

bool Ky3QTTools::isImageDemuxer(const std::string& shortName)
{
    static const std::string pipe = "_pipe";
    // For "png_pipe" the comparison starts at position 3. The size test keeps the start from going
    // below 0 for short names, and a bare "_pipe" is not taken for an image format.
    if (shortName.size() > pipe.size() && shortName.compare(shortName.size() - pipe.size(), pipe.size(), pipe) == 0)
        return true;
    return std::find(std::begin(imageDemuxers), std::end(imageDemuxers), shortName) != std::end(imageDemuxers);
}

bool Ky3QTTools::isMovieDemuxer(const std::string& shortName)
{
    // The whole short name is compared, commas included: "mov,mp4,m4a,3gp,3g2,mj2" matches, "mp4"
    // alone does not.
    return std::find(std::begin(movieDemuxers), std::end(movieDemuxers), shortName) != std::end(movieDemuxers);
}

std::string Ky3QTTools::screenshotPath()
{
    std::lock_guard<std::mutex> hold(settingsMutex());
    // The returned copy is made before the lock is released, so the caller never reads the shared
    // string itself.
    return screenshotFolder();
}

void Ky3QTTools::setScreenshotPath(const std::string& path)
{
    std::lock_guard<std::mutex> hold(settingsMutex());
    screenshotFolder() = path;
}

std::string Ky3QTTools::defaultScreenshotPath()
{
    // Qt reads the XDG user directories and falls back to ~/Desktop.
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

std::string Ky3QTTools::screenshotPathToWrite()
{
    const std::string folder = screenshotPath();
    // Only the default folder is ever created. A folder set to something else is returned as it
    // stands, even when it does not exist.
    if (folder.empty() || folder != defaultScreenshotPath())
        return folder;
    std::error_code failed;
    // create_directories also answers false, without an error, when the folder has appeared in the
    // meantime, so the error code decides whether a failure is reported. The path is returned in
    // either case.
    if (!std::filesystem::is_directory(folder, failed) && !std::filesystem::create_directories(folder, failed) &&
        failed)
        std::fprintf(stderr, "Vexalo - the screenshot folder %s cannot be made: %s\n", folder.c_str(),
                     failed.message().c_str());
    return folder;
}

const AVCodec* Ky3QTTools::codecNameToType(const std::string& name)
{
    // The name is tried as a display name, then as an encoder's short name, then as a long name.
    // "Photo - JPEG" becomes "mjpeg" at the first step; a name outside the table is looked up
    // unchanged.
    std::string encoder = name;
    for (const auto& known : encoderDisplayNames)
        if (name == known.displayName)
            encoder = known.encoder;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    // An encoder that exists but cannot be used falls through to the search by long name, just
    // like an unknown name.
    if (usableMovieEncoder(codec))
        return codec;
    // The long name the record panels show: the first encoder bearing it.
    void* iterator = nullptr;
    while ((codec = av_codec_iterate(&iterator)) != nullptr)
        if (codec->long_name != nullptr && name == codec->long_name && usableMovieEncoder(codec))
            return codec;
    // The fallback for every name that leads nowhere: "H.264" ends here when FFmpeg was built
    // without libx264. The result is null if this encoder is missing from the build as well.
    return avcodec_find_encoder_by_name("qtrle");
}

std::vector<std::string> Ky3QTTools::movieEncoderNames()
{
    std::vector<std::string> names;
    void* iterator = nullptr;
    // These are short names, which codecNameToType finds again directly.
    while (const AVCodec* codec = av_codec_iterate(&iterator))
        if (usableMovieEncoder(codec))
            names.emplace_back(codec->name);
    return names;
}

bool Ky3QTTools::readImageInfo(const std::string& path, int& width, int& height)
{
    width = height = 0;
    Ky3AVInput input;
    AVStream* stream = openImage(input, path);
    if (stream == nullptr)
        return false;
    // Opening the file need not reveal the picture size, so the stream is probed before its
    // parameters are read.
    if (!input.findStreamInfo()) {
        reportFailure("Image", path, input.error());
        return false;
    }
    const int w = stream->codecpar->width;
    const int h = stream->codecpar->height;
    // The product is formed in 64 bits: 65536 x 65536 would overflow an int and could slip under
    // the limit. The outputs stay 0 unless the size passes.
    if (w <= 0 || h <= 0 || int64_t(w) * h > Ky3AVInput::maxPixels) {
        const std::string why = Ky3AVInput::takeDiagnostics();
        reportFailure("Image", path, why.empty() ? "no usable picture size" : "no usable picture size (" + why + ")");
        return false;
    }
    width = w;
    height = h;
    return true;
}

Ky3AVFramePtr Ky3QTTools::readImage(const std::string& path, int& width, int& height)
{
    width = height = 0;
    Ky3AVInput input;
    Ky3AVVideoDecoder decoder;
    AVFrame* frame = decodeImage(input, decoder, path);
    if (frame == nullptr)
        return nullptr;
    // The picture is converted into a frame of its own, because the decoded one goes away with the
    // decoder when this method returns.
    Ky3AVFramePtr image(av_frame_alloc());
    if (!image)
        return nullptr;
    // RGB32 means one native-endian 32-bit word per pixel with alpha in the top byte, which is why
    // the data can be written through a uint32_t pointer.
    image->format = AV_PIX_FMT_RGB32;
    image->width = frame->width;
    image->height = frame->height;
    Ky3AVCanvasConverter converter;
    // The buffer must exist before the conversion, and the short circuit skips the conversion when
    // the allocation fails. The last argument counts pixels, not bytes: a line padded to 448 bytes
    // gives 112, whatever the picture's width.
    if (av_frame_get_buffer(image.get(), 0) < 0 ||
        !converter.convert(*frame, reinterpret_cast<uint32_t*>(image->data[0]), frame->width, frame->height,
                           image->linesize[0] / 4)) {
        reportFailure("Image", path, "the picture cannot be converted");
        return nullptr;
    }
    width = image->width;
    height = image->height;
    return image;
}

std::unique_ptr<PexaCanvas> Ky3QTTools::readCanvas(const std::string& path)
{
    Ky3AVInput input;
    Ky3AVVideoDecoder decoder;
    AVFrame* frame = decodeImage(input, decoder, path);
    if (frame == nullptr)
        return nullptr;
    Ky3AVCanvasConverter converter;
    std::unique_ptr<PexaCanvas> canvas = converter.newCanvas(*frame);
    if (!canvas)
        reportFailure("Image", path, "no canvas can hold the picture");
    return canvas;
}

// Reads only what the container has declared so far, and sets both sizes or neither.
// inspectMovieFile therefore asks again after probing the streams.
bool Ky3QTTools::findMovieRealSize(const Ky3AVInput& movie, int& width, int& height)
{
    width = height = 0;
    const AVStream* video = movie.videoStream();
    if (video == nullptr || video->codecpar->width <= 0 || video->codecpar->height <= 0)
        return false;
    width = video->codecpar->width;
    height = video->codecpar->height;
    return true;
}

bool Ky3QTTools::inspectMovie(Ky3AVInput& movie, int& frameCount, bool& constantRate, double& duration,
                              double& frameDuration)
{
    frameCount = 0;
    constantRate = false;
    duration = frameDuration = 0.0;
    AVFormatContext* format = movie.context();
    AVStream* video = movie.videoStream();
    if (format == nullptr || video == nullptr || video->time_base.num <= 0 || video->time_base.den <= 0)
        return false;
    const double timeScale = av_q2d(video->time_base);
    double seconds = 0.0;
    // The container counts in microseconds (12500000 is 12.5 s), the stream in ticks of its own
    // time base. The stream's value serves only when the container gives none.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    else if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        seconds = static_cast<double>(video->duration) * timeScale;
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return false;

    // Comes after the cheaper checks, as it may have to read the whole file.
    const std::vector<int64_t> times = sampleTimes(movie, video);
    if (times.empty())
        return false;
    // Each sample lasts until the next one starts; the last until the end of
    // the stream.
    // (Steps that overflow, from damaged timestamps, are not counted.)
    std::map<int64_t, int> occurrences;
    int64_t step = 0;
    // Equal or falling timestamps add no step, though their samples still count as frames. The
    // bound is i + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < times.size(); ++i)
        if (times[i + 1] > times[i] && !__builtin_sub_overflow(times[i + 1], times[i], &step))
            ++occurrences[step];
    // For samples at 0, 100, 200, 300 and a stream duration of 400, the end is 400 and the last
    // sample adds a fourth step of 100. If the end is unknown or not after the last sample, that
    // sample is left out.
    int64_t end = 0;
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0 &&
        !__builtin_add_overflow(times.front(), video->duration, &end) && end > times.back() &&
        !__builtin_sub_overflow(end, times.back(), &step))
        ++occurrences[step];

    frameCount = static_cast<int>(std::min<std::size_t>(times.size(), INT32_MAX));
    duration = seconds;
    // Up to three different durations still pass as a constant rate, since rounding to a coarse
    // time base varies the steps: 30 frames per second in milliseconds gives 33, 33, 34. The most
    // frequent, 33, then yields 0.033 s. With more durations, or with none, constantRate stays
    // false and frameDuration 0.
    if (!occurrences.empty() && occurrences.size() <= 3) {
        constantRate = true;
        // The most frequent duration; the map's order makes the shorter win a tie.
        auto most = occurrences.begin();
        for (auto it = occurrences.begin(); it != occurrences.end(); ++it)
            if (it->second > most->second)
                most = it;
        frameDuration = static_cast<double>(most->first) * timeScale;
    }
    return true;
}

bool Ky3QTTools::inspectMovieFile(const std::string& path, int& width, int& height, int& frameCount,
                                  double& duration, double& frameDuration, double& fileSize, double* fps,
                                  std::string* codecName, PexaCanvas* preview, double previewTime)
{
    resetOutputs(width, height, frameCount, duration, frameDuration, fileSize, fps, codecName, preview);

    Ky3AVInput movie;
    if (!movie.openFile(path)) {
        reportFailure("Movie", path, movie.error());
        return false;
    }
    // From here on a failure leaves "UNKNOWN", whereas a file that does not open leaves the name
    // empty.
    if (codecName != nullptr)
        *codecName = "UNKNOWN";
    AVStream* video = movie.videoStream();
    if (video == nullptr) {
        reportFailure("Movie", path, "no video in the file");
        return false;
    }
    // Results are gathered in locals and copied out only when all checks have passed, so a failed
    // inspection never leaves half of them set.
    int count = 0;
    bool constantRate = false;
    double seconds = 0.0, sampleDuration = 0.0;
    int w = 0, h = 0;
    if (!inspectMovie(movie, count, constantRate, seconds, sampleDuration)) {
        reportFailure("Movie", path, "no video samples, time base or duration");
        return false;
    }
    // Probing the streams can be slow, so it is done only when the container itself gives no
    // picture size.
    if (!findMovieRealSize(movie, w, h) && (!movie.findStreamInfo() || !findMovieRealSize(movie, w, h))) {
        reportFailure("Movie", path, "no picture size");
        return false;
    }

    width = w;
    height = h;
    frameCount = count;
    duration = seconds;
    frameDuration = sampleDuration;
    fileSize = static_cast<double>(movie.sourceSize());
    // A movie of varying rate reports 0. A sample duration of 0.04 s gives 25.
    if (fps != nullptr)
        *fps = constantRate && sampleDuration > 0.0 ? 1.0 / sampleDuration : 0.0;
    if (codecName != nullptr) {
        const AVCodecDescriptor* codec = avcodec_descriptor_get(video->codecpar->codec_id);
        if (codec != nullptr && codec->long_name != nullptr)
            *codecName = codec->long_name;
    }
    if (preview != nullptr) {
        // previewTime is a fraction of the duration, not seconds: 0.5 in a 10 s movie means 5 s.
        // The finite test comes first because clamp would let NaN through.
        const double fraction = std::isfinite(previewTime) ? std::clamp(previewTime, 0.0, 1.0) : 0.0;
        std::unique_ptr<PexaCanvas> frame = movieFrame(movie, video, seconds, fraction);
        // A missing preview is reported but does not fail the inspection, whose numbers are
        // complete by now.
        if (!frame || !drawPreview(frame.get(), preview))
            reportFailure("Movie preview of", path, movie.error().empty() ? "no frame decodes" : movie.error());
    }
    return true;
}

bool Ky3QTTools::inspectFolderMovie(const std::string& path, int& width, int& height, int& frameCount,
                                    double& duration, double& frameDuration, double& fileSize, double* fps,
                                    std::string* codecName, PexaCanvas* preview, double)
{
    resetOutputs(width, height, frameCount, duration, frameDuration, fileSize, fps, codecName, preview);

    std::vector<std::string> names;
    std::string error;
    if (!listFolder(path, names, error)) {
        reportFailure("Movie folder", path, error);
        return false;
    }

    // Every image is shown for 0.2 s, which is the fixed 5 frames per second reported below; 15
    // images last 3 s.
    const double imageDuration = 0.2;
    int count = 0, w = 0, h = 0;
    bool read = false;
    for (const std::string& name : names) {
        const std::string file = path + "/" + name;
        if (Ky3Utility::findFileType(file) != ky3_MediaImage)
            continue;
        // Counted before it is read, so an image that later fails to decode still counts as a
        // frame.
        ++count;
        // Only the first readable image is decoded, and only for a preview. Without one no image
        // is opened, and width, height and fileSize stay 0.
        if (preview == nullptr || read)
            continue;
        // Images that do not read are passed over.
        std::unique_ptr<PexaCanvas> image = readCanvas(file);
        if (!image)
            continue;
        read = true;
        w = image->width;
        h = image->height;
        fitFolderFrameSize(w, h);
        int scaledWidth = image->width, scaledHeight = image->height;
        Ky3Utility::newSizePreserveAspect(preview->width, preview->height, scaledWidth, scaledHeight);
        // Half the preview less half the picture centres it: a picture 150 wide in a preview of
        // 200 starts at 25.
        drawScaledInto(*image, *preview, scaledWidth, scaledHeight, preview->width / 2 - scaledWidth / 2,
                       preview->height / 2 - scaledHeight / 2);
    }

    width = w;
    height = h;
    frameCount = count;
    frameDuration = imageDuration;
    duration = count * imageDuration;
    // The size of the uncompressed pixels at 4 bytes each, not that of the files: 15 images of 640
    // x 480 give 18432000. Starting from a double keeps the product from overflowing an int.
    fileSize = static_cast<double>(w) * 4 * h * count;
    if (fps != nullptr)
        *fps = 5.0;
    if (codecName != nullptr)
        *codecName = "Image List";
    return true;
}

bool Ky3QTTools::listFolder(const std::string& path, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    std::error_code failure;
    // The error code forms report failures through the variable instead of throwing; a folder that
    // cannot be opened skips the loop entirely.
    for (std::filesystem::directory_iterator entry(path, failure), end; !failure && entry != end;
         entry.increment(failure))
        names.push_back(entry->path().filename().string());
    // A listing that broke off half way is dropped, so the caller never takes a partial folder for
    // the whole one.
    if (failure) {
        names.clear();
        error = failure.message();
        return false;
    }
    // The file system gives names in no fixed order, while the callers need a stable frame order.
    // The comparison goes character by character, so "img10" comes before "img2" unless the
    // numbers are padded with zeros.
    std::sort(names.begin(), names.end());
    return true;
}

void Ky3QTTools::fitFolderFrameSize(int& width, int& height)
{
    const int maxWidth = movieFolderMaxWidth.load(), maxHeight = movieFolderMaxHeight.load();
    // Sizes are only ever reduced: under the default limits, 600 x 400 passes unchanged.
    if (width > maxWidth || height > maxHeight)
        Ky3Utility::newSizePreserveAspect(maxWidth, maxHeight, width, height);
}

bool Ky3QTTools::findMovieInfoByPath(const std::string& path, std::vector<uint32_t>& types)
{
    types.clear();
    Ky3AVInput movie;
    if (!movie.openFile(path)) {
        reportFailure("Movie", path, movie.error());
        return false;
    }
    buildTrackMediaTypesArray(movie, types);
    return true;
}

void Ky3QTTools::buildTrackMediaTypesArray(const Ky3AVInput& movie, std::vector<uint32_t>& types)
{
    types.clear();
    const AVFormatContext* format = movie.context();
    if (format == nullptr)
        return;
    // Streams of other kinds, such as attachments, add nothing, so a position in types is not a
    // stream index. Several streams of one kind give several entries.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* stream = format->streams[i]->codecpar;
        switch (stream->codec_type) {
        case AVMEDIA_TYPE_VIDEO: types.push_back(fourCC("vide")); break;
        case AVMEDIA_TYPE_AUDIO: types.push_back(fourCC("soun")); break;
        case AVMEDIA_TYPE_SUBTITLE: types.push_back(fourCC("text")); break;
        case AVMEDIA_TYPE_DATA:
            // FFmpeg keeps codec tags with the first letter in the lowest byte, hence MKTAG for
            // the comparison. Data streams other than timecode count as metadata.
            types.push_back(stream->codec_tag == MKTAG('t', 'm', 'c', 'd') ? fourCC("tmcd") : fourCC("meta"));
            break;
        default: break;
        }
    }
}

void Ky3QTTools::fitPreviewSize(int previewWidth, int previewHeight, int imageWidth, int imageHeight,
                                float& fittedWidth, float& fittedHeight)
{
    const float fw = static_cast<float>(previewWidth), fh = static_cast<float>(previewHeight);
    const float iw = static_cast<float>(imageWidth), ih = static_cast<float>(imageHeight);
    fittedWidth = fittedHeight = 0.0f;
    if (iw <= 0.0f || ih <= 0.0f)
        return;
    // The longer side of the image is fitted first and corrected if the other side then sticks
    // out. A 400 x 300 image in a 200 x 100 preview first becomes 200 x 150, then 133.3 x 100.
    // Square images take the second branch, and small images are enlarged.
    if (iw > ih) {
        fittedHeight = ih * fw / iw;
        fittedWidth = fw;
        if (fh < fittedHeight) {
            fittedWidth = fh * fw / fittedHeight;
            fittedHeight = fh;
        }
    } else {
        fittedWidth = iw * fh / ih;
        fittedHeight = fh;
        if (fw < fittedWidth) {
            fittedHeight = fh * fw / fittedWidth;
            fittedWidth = fw;
        }
    }
}

bool Ky3QTTools::drawPreview(PexaCanvas* image, PexaCanvas* preview)
{
    if (image == nullptr || preview == nullptr)
        return false;
    float fittedWidth = 0.0f, fittedHeight = 0.0f;
    fitPreviewSize(preview->width, preview->height, image->width, image->height, fittedWidth, fittedHeight);
    // Continuing with a width of 133.3 in 200, x is 100 - 66.7, cut to 33.
    const int x = static_cast<int>(0.5f * static_cast<float>(preview->width) - 0.5f * fittedWidth);
    const int y = static_cast<int>(0.5f * static_cast<float>(preview->height) - 0.5f * fittedHeight);
    // The sizes are cut to whole pixels, so a very thin image can come out with a side of 0, which
    // drawScaledInto refuses.
    return drawScaledInto(*image, *preview, static_cast<int>(fittedWidth), static_cast<int>(fittedHeight), x, y);
}

bool Ky3QTTools::drawScaledInto(PexaCanvas& image, PexaCanvas& preview, int width, int height, int x, int y)
{
    preview.set_flags(preview.flags | pxc_CanvasARGB);
    // Cleared before the size is checked, so a refused or failed drawing leaves the preview
    // transparent instead of showing an earlier picture.
    clearCanvas(preview);
    if (width <= 0 || height <= 0)
        return false;
    try {
        PexaCanvas scaled;
        scaled.create(width, height, nullptr, 1);
        // A canvas that did not get the requested size counts as a failure here; running out of
        // memory arrives as an exception below.
        if (scaled.width != width || scaled.height != height)
            return false;
        Ky3PureUtility::antiAliasedScaleCopy(&image, &scaled);
        // The picture is scaled in a canvas of its own and then placed at the offset, so the area
        // around it keeps the cleared pixels. Factors one and zero copy its alpha as well instead
        // of blending.
        preview.draw_full(&scaled, x, y, pxt_One, pxt_Zero, 0xFFFFFFFF);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
