// Where live video comes from: capture devices, each with one or more inputs,
// opened as sources that hand out decoded frames without ever blocking.
//
// Two backends, both through libavdevice:
//  - Ky3V4L2CaptureBackend: the capture-capable video devices of a folder
//    (/dev/video*, sorted by name), their inputs (VIDIOC_ENUMINPUT), opened
//    with the "video4linux2" input;
//  - Ky3LavfiCaptureBackend: virtual devices whose inputs are libavfilter
//    source graphs given by the program (test patterns), opened with the
//    "lavfi" input. A graph never comes from stored settings: settings only
//    name a device and an input of the backend's own list.
// A source opened from settings whose device is not (or no longer) in the
// backend's list is refused, so a stored path never reaches libavdevice
// unchecked.
//
// The capture settings of a channel (Ky3VideoCaptureSettings) are stored in
// the user defaults as an XML property list of the device path, the device
// name, the input and the requested size.
//
// A backend and its sources belong to the capture thread (the settings
// dialog's thread asks devices() while capture is suspended).
#pragma once

#include <memory>
#include <string>
#include <vector>

struct AVFrame;

// The device, input and size a channel captures.
struct Ky3VideoCaptureSettings {
    std::string devicePath;  // "/dev/video0", or a virtual device's path
    std::string deviceName;  // the device's name when the settings were made
    int input = 0;
    int width = 0;  // requested size; 0 x 0: the device's own
    int height = 0;

    bool operator==(const Ky3VideoCaptureSettings& other) const = default;

    // The stored form: an XML property list dictionary with "DevicePath",
    // "DeviceName", "Input", "Width" and "Height".
    std::string toBytes() const;
    // Reads the stored form; false (out unchanged) when the bytes are not
    // one: not a property list, missing or mistyped entries, an input or a
    // size out of range.
    static bool fromBytes(const std::string& bytes, Ky3VideoCaptureSettings& out);
};

// One device of a backend.
struct Ky3VideoCaptureDevice {
    std::string path;
    std::string name;
    std::vector<std::string> inputs;
};

// An open device input. read() hands out at most one frame and never waits.
class Ky3VideoCaptureSource {
public:
    virtual ~Ky3VideoCaptureSource() = default;

    // The size of the frames the source delivers.
    virtual int width() const = 0;
    virtual int height() const = 0;

    enum class Read {
        frame,  // frame is set, valid until the next read or the source's end
        none,   // nothing yet
        gone,   // the device went away or the stream ended; see error()
    };
    virtual Read read(const AVFrame*& frame) = 0;
    // Why the source is gone, in FFmpeg's or the system's words.
    virtual std::string error() const = 0;
};

class Ky3VideoCaptureBackend {
public:
    virtual ~Ky3VideoCaptureBackend() = default;
    // The devices, in order (indexes in this list are the device indexes).
    virtual std::vector<Ky3VideoCaptureDevice> devices() = 0;
    // Opens the input the settings name; null, with the reason in error,
    // when the device is not in the list or cannot be opened.
    virtual std::unique_ptr<Ky3VideoCaptureSource> open(const Ky3VideoCaptureSettings& settings,
                                                        std::string& error) = 0;
};

// Video4Linux2 devices of a folder (/dev unless told otherwise): every
// "video*" entry that is a character device answering VIDIOC_QUERYCAP with
// video capture, named by its card name, with the inputs VIDIOC_ENUMINPUT
// lists (one input named "Camera" when it lists none).
class Ky3V4L2CaptureBackend : public Ky3VideoCaptureBackend {
public:
    explicit Ky3V4L2CaptureBackend(std::string folder = "/dev");
    std::vector<Ky3VideoCaptureDevice> devices() override;
    std::unique_ptr<Ky3VideoCaptureSource> open(const Ky3VideoCaptureSettings& settings, std::string& error) override;

private:
    std::string folder;
};

// Virtual devices over libavfilter source graphs.
class Ky3LavfiCaptureBackend : public Ky3VideoCaptureBackend {
public:
    struct Input {
        std::string name;
        std::string graph;  // for example "testsrc=size=1920x1200:rate=30"
    };
    struct Device {
        std::string name;
        std::vector<Input> inputs;
    };
    // Device i has the path "lavfi:i". Paced sources deliver each frame when
    // its time has come, as a camera would; unpaced ones as fast as they are
    // read (benchmarks).
    explicit Ky3LavfiCaptureBackend(std::vector<Device> devices, bool paced = true);
    std::vector<Ky3VideoCaptureDevice> devices() override;
    // A requested size scales the graph's output (",scale=W:H").
    std::unique_ptr<Ky3VideoCaptureSource> open(const Ky3VideoCaptureSettings& settings, std::string& error) override;

private:
    std::vector<Device> list;
    bool paced;
};
