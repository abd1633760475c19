/*
 * Lists video capture devices and opens one as a source of decoded frames, either from
 * Video4Linux2 nodes or from lavfi filter graphs. Stored settings name a device by path, an input
 * by index and an optional size; they travel as an XML property list. Both back ends' open() list
 * the devices afresh, match the settings against that list, and give an input name with a device
 * path or graph to one shared libavdevice source. That source must open successfully before its
 * first read(); after that the caller polls read(), which gives a frame, nothing yet, or the end
 * of the source.
 */
#include "Ky3VideoCaptureBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "Ky3AVInput.h"
#include "VexaloPropertyList.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

// Largest requested size the settings accept.
constexpr int maxSide = 16384;
// Inputs a device may list.
constexpr int maxInputs = 64;

// ---------------------------------------------------------------- settings

std::string stringEntry(plist_t dict, const char* key, bool& ok)
{
    // A missing entry or one of another type clears ok; nothing here sets it back to true, so a
    // run of calls can share one flag that is tested once at the end.
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
        ok = false;
        return {};
    }
    char* text = nullptr;
    // libplist allocates this copy for the caller, hence the free() once the text is in value.
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    free(text);
    return value;
}

// Reads an integer entry within low..high, both ends included; a failure clears ok and returns 0,
// which alone cannot be told from a stored 0.
int integerEntry(plist_t dict, const char* key, int low, int high, bool& ok)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) {
        ok = false;
        return 0;
    }
    const int64_t value = VexaloPropertyList::integerValue(node);
    // Compared in 64 bits before narrowing: 4294967936 is refused here, while a cast to int first
    // would turn it into 640.
    if (value < low || value > high) {
        ok = false;
        return 0;
    }
    return static_cast<int>(value);
}

// ---------------------------------------------------------------- sources

// A libavdevice input opened without blocking, with the decoder of its
// video stream.
class Ky3AVDeviceSource : public Ky3VideoCaptureSource {
public:
    Ky3AVDeviceSource(bool pacedSource) : paced(pacedSource) {}
    // These FFmpeg calls accept null pointers, so a source whose open() stopped halfway is
    // released the same way as a complete one.
    ~Ky3AVDeviceSource() override
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Takes over options and frees them on success and failure alike, so the caller must not touch
    // them afterwards. What was allocated before a failure stays in the members for the
    // destructor.
    bool open(const char* inputName, const std::string& url, AVDictionary* options, std::string& error)
    {
        Ky3AVInput::setupLibrary();
        static std::once_flag once;
        // The libavdevice inputs have to be registered before av_find_input_format can find them;
        // once per process is enough, whichever thread comes first.
        std::call_once(once, [] { avdevice_register_all(); });
        const AVInputFormat* input = av_find_input_format(inputName);
        if (input == nullptr) {
            av_dict_free(&options);
            error = std::string("no \"") + inputName + "\" input in libavdevice";
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr) {
            av_dict_free(&options);
            error = "out of memory";
            return false;
        }
        // Set before opening so that av_read_frame can answer EAGAIN instead of waiting for the
        // device; decodeOne() turns that into Read::none.
        format->flags |= AVFMT_FLAG_NONBLOCK;
        // The result is dropped so that failure() below reports messages of this opening, not of
        // earlier work.
        Ky3AVInput::takeDiagnostics();
        // On failure FFmpeg frees the context and sets format to null, so the destructor does not
        // close it again. On return options holds the entries the input did not use, which is why
        // it is still freed.
        const int opened = avformat_open_input(&format, url.c_str(), input, &options);
        av_dict_free(&options);
        if (opened < 0) {
            error = failure(opened);
            return false;
        }
        // The first video stream wins: the loop ends as soon as stream is no longer -1.
        for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                stream = static_cast<int>(i);
        if (stream < 0) {
            error = "no video stream";
            return false;
        }
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        // A missing decoder leaves codec null, so the test below covers it before anything uses
        // the decoder.
        codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
        if (codec == nullptr || avcodec_parameters_to_context(codec, parameters) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0) {
            error = "no decoder for the video stream";
            return false;
        }
        sourceWidth = parameters->width;
        sourceHeight = parameters->height;
        // Multiplied in 64 bits, as 65536 x 65536 would overflow an int before the comparison.
        if (sourceWidth <= 0 || sourceHeight <= 0 || int64_t(sourceWidth) * sourceHeight > Ky3AVInput::maxPixels) {
            error = "unusable frame size " + std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight);
            return false;
        }
        // Seconds per timestamp tick, e.g. 0.04 for a time base of 1/25; due() scales by it.
        timeBase = av_q2d(format->streams[stream]->time_base);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    int width() const override { return sourceWidth; }
    int height() const override { return sourceHeight; }
    // Tells why read() returned Read::gone; failures of open() go out through its own error
    // argument instead.
    std::string error() const override { return lastError; }

    // Keeps at most one decoded frame waiting: while pending is set nothing new is decoded, so a
    // frame that is not yet due is kept for a later call. out is set only with Read::frame and
    // points to the source's own frame, which the next decoding overwrites, so the caller must
    // neither free it nor rely on it past the next read().
    Read read(const AVFrame*& out) override
    {
        if (!pending) {
            const Read decoded = decodeOne();
            if (decoded != Read::frame)
                return decoded;
            pending = true;
        }
        if (paced && !due())
            return Read::none;
        pending = false;
        out = frame;
        return Read::frame;
    }

private:
    std::string failure(int code)
    {
        std::string text = Ky3AVInput::errorText(code);
        const std::string more = Ky3AVInput::takeDiagnostics();
        if (!more.empty())
            text += " (" + more + ")";
        return text;
    }

    // Reads packets until the decoder gives a frame or nothing more is there.
    Read decodeOne()
    {
        for (;;) {
            // Asked before another packet is read, so that frames the decoder already holds come
            // out first. EAGAIN means that it needs more input.
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0)
                return Read::frame;
            if (received != AVERROR(EAGAIN)) {
                lastError = failure(received);
                return Read::gone;
            }
            const int got = av_read_frame(format, packet);
            // Nothing has arrived yet; the decoder keeps its state and the next read() carries on
            // from here.
            if (got == AVERROR(EAGAIN))
                return Read::none;
            if (got < 0) {
                lastError = got == AVERROR_EOF ? "end of stream" : failure(got);
                return Read::gone;
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec, packet);
                // A damaged packet is dropped; the device goes on.
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet);
                    lastError = failure(sent);
                    return Read::gone;
                }
            }
            // av_read_frame hands over a reference with each packet, including those of other
            // streams; the decoder keeps its own reference to what it was sent.
            av_packet_unref(packet);
        }
    }

    // Whether the pending frame's time has come (the first frame starts the clock).
    bool due()
    {
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const auto now = std::chrono::steady_clock::now();
        // A frame without a timestamp is due at once and does not start the clock.
        if (pts == AV_NOPTS_VALUE)
            return true;
        if (!clockStarted) {
            clockStarted = true;
            firstPts = pts;
            start = now;
            return true;
        }
        // With a time base of 1/25, a first timestamp of 10 and a current one of 35, the frame is
        // due 25 x 0.04 = 1 second after the first. Late frames are not skipped: a slow reader
        // gets them one per call until it has caught up.
        const double at = static_cast<double>(pts - firstPts) * timeBase;
        return std::chrono::duration<double>(now - start).count() >= at;
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int sourceWidth = 0;
    int sourceHeight = 0;
    double timeBase = 0.0;
    bool paced = false;
    // True while frame holds a decoded picture that read() has not handed out yet.
    bool pending = false;
    bool clockStarted = false;
    int64_t firstPts = 0;
    std::chrono::steady_clock::time_point start;
    std::string lastError;
};

// The device of the list that settings name, with an input in range; null otherwise.
const Ky3VideoCaptureDevice* findDevice(const std::vector<Ky3VideoCaptureDevice>& list,
                                        const Ky3VideoCaptureSettings& settings, std::string& error)
{
    // The returned pointer points into list, so the list must outlive it. Each null result comes
    // with a text in error.
    for (const Ky3VideoCaptureDevice& device : list) {
        if (device.path != settings.devicePath)
            continue;
        // The lavfi back end indexes its inputs with this number, relying on this check.
        if (settings.input < 0 || settings.input >= static_cast<int>(device.inputs.size())) {
            error = "no input " + std::to_string(settings.input) + " on " + device.path;
            return nullptr;
        }
        return &device;
    }
    error = "no capture device " + settings.devicePath;
    return nullptr;
}

std::string sizeText(const Ky3VideoCaptureSettings& settings)
{
    return std::to_string(settings.width) + "x" + std::to_string(settings.height);
}

// Both sides must be positive for a size to be requested; 640 x 0 counts as none and leaves the
// choice to the device or graph.
bool hasSize(const Ky3VideoCaptureSettings& settings)
{
    return settings.width > 0 && settings.height > 0;
}

}  // namespace

// ---------------------------------------------------------------- settings

std::string Ky3VideoCaptureSettings::toBytes() const
{
    VexaloPlist dict(plist_new_dict());
    // The dictionary takes ownership of each new node. The keys and node types must match those in
    // fromBytes, which rejects the settings if one of the five is missing.
    plist_dict_set_item(dict.get(), "DevicePath", plist_new_string(devicePath.c_str()));
    plist_dict_set_item(dict.get(), "DeviceName", plist_new_string(deviceName.c_str()));
    plist_dict_set_item(dict.get(), "Input", plist_new_uint(static_cast<uint64_t>(input)));
    plist_dict_set_item(dict.get(), "Width", plist_new_uint(static_cast<uint64_t>(width)));
    plist_dict_set_item(dict.get(), "Height", plist_new_uint(static_cast<uint64_t>(height)));
    return VexaloPropertyList::toXML(dict.get());
}

// All or nothing: out is written only when all entries are present, of the right type and in
// range, and the path is not empty. The device name may be empty but must be there.
bool Ky3VideoCaptureSettings::fromBytes(const std::string& bytes, Ky3VideoCaptureSettings& out)
{
    const VexaloPlist dict = VexaloPropertyList::fromXML(bytes);
    if (dict == nullptr || plist_get_node_type(dict.get()) != PLIST_DICT)
        return false;
    bool ok = true;
    Ky3VideoCaptureSettings read;
    read.devicePath = stringEntry(dict.get(), "DevicePath", ok);
    read.deviceName = stringEntry(dict.get(), "DeviceName", ok);
    // Only the general range is checked here; whether the device has that input is settled by
    // findDevice when it is opened.
    read.input = integerEntry(dict.get(), "Input", 0, maxInputs - 1, ok);
    read.width = integerEntry(dict.get(), "Width", 0, maxSide, ok);
    read.height = integerEntry(dict.get(), "Height", 0, maxSide, ok);
    if (!ok || read.devicePath.empty())
        return false;
    out = read;
    return true;
}

// ---------------------------------------------------------------- Video4Linux2

Ky3V4L2CaptureBackend::Ky3V4L2CaptureBackend(std::string captureFolder) : folder(std::move(captureFolder)) {}

std::vector<Ky3VideoCaptureDevice> Ky3V4L2CaptureBackend::devices()
{
    std::vector<std::string> paths;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, "video", 5) == 0)
                paths.push_back(folder + "/" + entry->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order. The sort compares text, so video10 comes before video2.
    std::sort(paths.begin(), paths.end());
    std::vector<Ky3VideoCaptureDevice> list;
    for (const std::string& path : paths) {
        struct stat status {};
        // Follows symbolic links and keeps only character devices, so ordinary files with a
        // matching name are never opened.
        if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
            continue;
        // A node that cannot be opened, for lack of permission for instance, is left out of the
        // list without an error.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability capability {};
        if (ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
            // One device can have several nodes. capabilities describes the device as a whole and
            // device_caps this node, so the latter is preferred where the driver fills it;
            // otherwise a node without capture could be listed.
            const uint32_t caps =
                (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) != 0) {
                Ky3VideoCaptureDevice device;
                device.path = path;
                // The driver's name sits in a fixed-size array, so the length is bounded by the
                // array even if no terminator is found.
                device.name.assign(reinterpret_cast<const char*>(capability.card),
                                   strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
                // Inputs are numbered from 0 and the first index the driver refuses ends the list.
                // The limit matches the range fromBytes accepts.
                for (int index = 0; index < maxInputs; ++index) {
                    v4l2_input input {};
                    input.index = static_cast<uint32_t>(index);
                    if (ioctl(fd, VIDIOC_ENUMINPUT, &input) != 0)
                        break;
                    device.inputs.emplace_back(reinterpret_cast<const char*>(input.name),
                                               strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
                }
                // Keeps at least one input per device, so that input 0 passes the range check in
                // findDevice.
                if (device.inputs.empty())
                    device.inputs.emplace_back("Camera");
                list.push_back(std::move(device));
            }
        }
        ::close(fd);
    }
    return list;
}

std::unique_ptr<Ky3VideoCaptureSource> Ky3V4L2CaptureBackend::open(const Ky3VideoCaptureSettings& settings,
                                                                   std::string& error)
{
    // Listed anew, so a device unplugged since the settings were stored is reported by findDevice.
    const std::vector<Ky3VideoCaptureDevice> list = devices();
    if (findDevice(list, settings, error) == nullptr)
        return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "channel", settings.input, 0);
    // Without a size the option is left out and the video4linux2 input settles the size with the
    // driver.
    if (hasSize(settings))
        av_dict_set(&options, "video_size", sizeText(settings).c_str(), 0);
    // Not paced: a real device delivers frames at its own rate.
    auto source = std::make_unique<Ky3AVDeviceSource>(false);
    if (!source->open("video4linux2", settings.devicePath, options, error))
        return nullptr;
    return source;
}

// ---------------------------------------------------------------- lavfi

Ky3LavfiCaptureBackend::Ky3LavfiCaptureBackend(std::vector<Device> deviceList, bool pacedSources)
    : list(std::move(deviceList)), paced(pacedSources)
{
}

std::vector<Ky3VideoCaptureDevice> Ky3LavfiCaptureBackend::devices()
{
    std::vector<Ky3VideoCaptureDevice> result;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Ky3VideoCaptureDevice device;
        // The path is the position in the list, so stored settings find the same device only while
        // the list keeps its order.
        device.path = "lavfi:" + std::to_string(i);
        device.name = list[i].name;
        for (const Input& input : list[i].inputs)
            device.inputs.push_back(input.name);
        result.push_back(std::move(device));
    }
    return result;
}

std::unique_ptr<Ky3VideoCaptureSource> Ky3LavfiCaptureBackend::open(const Ky3VideoCaptureSettings& settings,
                                                                    std::string& error)
{
    const std::vector<Ky3VideoCaptureDevice> all = devices();
    const Ky3VideoCaptureDevice* device = findDevice(all, settings, error);
    if (device == nullptr)
        return nullptr;
    // all has the same order as list, so the distance from its start is the index there: the third
    // device gives 2.
    const std::size_t index = static_cast<std::size_t>(device - all.data());
    std::string graph = list[index].inputs[static_cast<std::size_t>(settings.input)].graph;
    // The size is added as a last filter: a graph "testsrc" with 640 x 480 becomes
    // "testsrc,scale=640:480".
    if (hasSize(settings))
        graph += ",scale=" + std::to_string(settings.width) + ":" + std::to_string(settings.height);
    // A filter graph produces frames as fast as they are read, so pacing is what holds them to
    // their timestamps.
    auto source = std::make_unique<Ky3AVDeviceSource>(paced);
    if (!source->open("lavfi", graph, nullptr, error))
        return nullptr;
    return source;
}
