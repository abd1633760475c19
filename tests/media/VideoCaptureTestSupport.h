// Test doubles and helpers of the live video tests: a capture backend whose
// devices, openings and frames the test drives (and breaks), libavfilter
// virtual devices, user defaults in a temporary folder, and a program clock
// the test moves by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ky3VideoCaptureBackend.h"
#include "PexaTimeCounter.h"
#include "TestFiles.h"
#include "VexaloUserDefaults.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vctest {

// What the sources of a fake backend deliver: frames put there by the test,
// or "gone".
struct Feed {
    int available = 0;
    bool gone = false;
    uint32_t colour = 0xFF336699;  // an ARGB word
    int frameWidth = 640;
    int frameHeight = 480;
};

class FakeSource : public Ky3VideoCaptureSource {
public:
    FakeSource(std::shared_ptr<Feed> f, int w, int h) : feed(std::move(f)), w(w), h(h) {}
    ~FakeSource() override { av_frame_free(&frame); }
    int width() const override { return w; }
    int height() const override { return h; }
    std::string error() const override { return "unplugged"; }
    Read read(const AVFrame*& out) override
    {
        if (feed->gone)
            return Read::gone;
        if (feed->available <= 0)
            return Read::none;
        --feed->available;
        av_frame_free(&frame);
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_RGB32;
        frame->width = feed->frameWidth;
        frame->height = feed->frameHeight;
        if (av_frame_get_buffer(frame, 0) < 0)
            return Read::none;
        for (int y = 0; y < frame->height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(frame->data[0] + y * frame->linesize[0]);
            for (int x = 0; x < frame->width; ++x)
                row[x] = feed->colour;
        }
        out = frame;
        return Read::frame;
    }

private:
    std::shared_ptr<Feed> feed;
    int w;
    int h;
    AVFrame* frame = nullptr;
};

// Devices "/dev/fake<i>"; every source opened shares the one feed.
class FakeBackend : public Ky3VideoCaptureBackend {
public:
    struct State {
        std::vector<Ky3VideoCaptureDevice> list;
        int width = 640;
        int height = 480;
        bool failOpen = false;
        int opens = 0;
        std::shared_ptr<Feed> feed = std::make_shared<Feed>();
    };
    explicit FakeBackend(std::shared_ptr<State> s) : state(std::move(s)) {}
    std::vector<Ky3VideoCaptureDevice> devices() override { return state->list; }
    std::unique_ptr<Ky3VideoCaptureSource> open(const Ky3VideoCaptureSettings& settings, std::string& error) override
    {
        ++state->opens;
        bool listed = false;
        for (const Ky3VideoCaptureDevice& device : state->list)
            listed = listed || (device.path == settings.devicePath && settings.input < int(device.inputs.size()));
        if (!listed || state->failOpen) {
            error = "no such device";
            return nullptr;
        }
        return std::make_unique<FakeSource>(state->feed, state->width, state->height);
    }
    std::shared_ptr<State> state;
};

inline Ky3VideoCaptureDevice fakeDevice(int index, const std::string& name, int inputs = 1)
{
    Ky3VideoCaptureDevice device{"/dev/fake" + std::to_string(index), name, {}};
    for (int i = 0; i < inputs; ++i)
        device.inputs.push_back("Input " + std::to_string(i));
    return device;
}

// The user defaults of the process in a temporary folder for one test.
class ScopedDefaults {
public:
    ScopedDefaults() : previous(VexaloUserDefaults::standardUserDefaults().path())
    {
        VexaloUserDefaults::standardUserDefaults().setPath((folder.path / "UserDefaults.plist").string());
    }
    ~ScopedDefaults() { VexaloUserDefaults::standardUserDefaults().setPath(previous); }
    ScopedDefaults(const ScopedDefaults&) = delete;
    ScopedDefaults& operator=(const ScopedDefaults&) = delete;

    TempFolder folder;

private:
    std::string previous;
};

// The program clock stands still at a value the test sets while it lives.
class ManualClock {
public:
    ManualClock() { PexaTimeCounter::set_millisecs_trap(&ManualClock::read); now() = 100000; }
    ~ManualClock() { PexaTimeCounter::set_millisecs_trap(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void advance(uint32_t ms) { now() += ms; }

private:
    static uint32_t& now()
    {
        static uint32_t value = 0;
        return value;
    }
    static uint32_t read() { return now(); }
};

// One virtual device of test patterns per size, one input each.
inline std::unique_ptr<Ky3LavfiCaptureBackend> patternBackend(const std::vector<std::string>& sizes, bool paced)
{
    std::vector<Ky3LavfiCaptureBackend::Device> devices;
    for (const std::string& size : sizes)
        devices.push_back({"Pattern " + size, {{"testsrc " + size, "testsrc=size=" + size + ":rate=30"}}});
    return std::make_unique<Ky3LavfiCaptureBackend>(std::move(devices), paced);
}

}  // namespace vctest
