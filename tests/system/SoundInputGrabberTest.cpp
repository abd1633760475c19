/*
 * Drives Ky3PlayerSoundInputGrabber against ALSA test devices that supply known samples, failures
 * and overruns. The device is set up before create, which opens the default one; start then makes
 * buffers arrive on another thread while the test waits. A Collector copies them under its mutex,
 * and tests wait for a number of buffers instead of sleeping. Messages on stderr are captured
 * around the step that should write them.
 */
#include "Ky3PlayerSoundInputGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AlsaTestDevice.h"
#include "WaitFor.h"

using alsatest::AlsaTestDevice;
using alsatest::Channels;
using alsatest::testCard;

namespace {

constexpr double rate = 48000.0;

// Keeps a copy of every delivered buffer, per channel.
class Collector {
public:
    // The returned function holds a pointer to this Collector, so the Collector must outlive the
    // grabber. The tests declare it first, which destroys it last.
    Ky3PlayerSoundInputGrabber::Delegate delegate()
    {
        return [this](uint32_t frames, std::span<const float* const> buffers) {
            std::lock_guard<std::mutex> guard(mutex);
            // Only ever grows, so a later call with fewer buffers keeps the channels collected so
            // far.
            if (samples.size() < buffers.size())
                samples.resize(buffers.size());
            for (std::size_t c = 0; c < buffers.size(); ++c)
                samples[c].insert(samples[c].end(), buffers[c], buffers[c] + frames);
            // A call with 0 frames adds no samples but is still counted here, which is how a test
            // sees the end of a failed capture.
            frameCounts.push_back(frames);
            bufferCount = buffers.size();
            changed.notify_all();
        };
    }

    // Waits until `count` buffers came (at most 10 s).
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before the first wait, so buffers that came earlier count too.
        // The result is false when the time runs out.
        return changed.wait_for(lock, testwait::patience, [&] { return frameCounts.size() >= count; });
    }

    std::size_t delivered()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frameCounts.size();
    }

    // Guards all the members below. It is public, like them, so that a test can wait for a
    // condition of its own or look at the samples directly.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<float>> samples;
    std::vector<uint32_t> frameCounts;
    // The number of buffers in the latest call, not a total.
    std::size_t bufferCount = 0;
};

TEST(SoundInputGrabber, WithoutADefaultDeviceNoGrabberIsMade)
{
    AlsaTestDevice none(Channels::any, 0, 0, nullptr);
    Collector collector;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ky3PlayerSoundInputGrabber::create(collector.delegate()), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // One short line: the library's own account of its search for a
    // device is left out.
    EXPECT_EQ(log.rfind("Failed to open AudioOutputUnit : -", 0), 0u) << log;
    // The first line break is the last character, so there is exactly one line. An empty log would
    // pass this too, as both sides wrap to the same value, but the check before it rules that out.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    EXPECT_LT(log.size(), 80u) << log;
}

TEST(SoundInputGrabber, WithoutADelegateNoGrabberIsMade)
{
    // A working device is present, so the missing delegate is the only reason for create to fail.
    AlsaTestDevice device(Channels::any, 2, 4800, alsatest::sineSamples(1000.0, rate));
    EXPECT_EQ(Ky3PlayerSoundInputGrabber::create(nullptr), nullptr);
}

// One buffer per delivered channel, as many as the device has up to two,
// holding the file's samples in order.
TEST(SoundInputGrabber, DeliversTheDeviceChannelsAsOneBufferEach)
{
    struct Case {
        Channels offered;
        unsigned fileChannels;
        uint32_t channels;
        uint32_t flags;
    };
    // Four file channels still give two buffers, which the comparison below matches with file
    // channels 0 and 1.
    const Case cases[] = {
        {Channels::any, 2, 2, 41},
        {Channels::one, 1, 1, 9},
        {Channels::four, 4, 2, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileChannels);
        const auto sample = alsatest::sineSamples(997.0, rate);
        AlsaTestDevice device(c.offered, c.fileChannels, 48000, sample);
        Collector collector;
        auto grabber = Ky3PlayerSoundInputGrabber::create(collector.delegate());
        ASSERT_NE(grabber, nullptr);
        EXPECT_FALSE(grabber->isRunning());
        EXPECT_EQ(grabber->numChannels(), c.channels);
        EXPECT_EQ(grabber->sampleRate(), 48000.0f);
        EXPECT_EQ(grabber->maxFrames(), 512u);
        const auto& format = grabber->getOutputFormat();
        EXPECT_EQ(format.formatFlags, c.flags);
        EXPECT_EQ(format.channelsPerFrame, c.channels);
        EXPECT_EQ(format.bitsPerChannel, 32u);
        // A frame is 4 bytes even with two channels, because each channel has its own buffer of
        // 32-bit samples; interleaved stereo would need 8.
        EXPECT_EQ(format.bytesPerFrame, 4u);

        ASSERT_TRUE(grabber->start());
        EXPECT_TRUE(grabber->isRunning());
        ASSERT_TRUE(collector.waitFor(6));
        grabber->stop();
        EXPECT_FALSE(grabber->isRunning());

        std::lock_guard<std::mutex> guard(collector.mutex);
        EXPECT_EQ(collector.bufferCount, c.channels);
        for (uint32_t frames : collector.frameCounts)
            EXPECT_EQ(frames, 512u);
        ASSERT_EQ(collector.samples.size(), c.channels);
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            const std::vector<float>& got = collector.samples[ch];
            ASSERT_GE(got.size(), 6u * 512u);
            // 61 does not divide 512, so the checks fall at shifting places: frame 488 is in the
            // first buffer, frame 549 is 37 into the second. A lost or repeated buffer would show
            // as a mismatch.
            for (unsigned f = 0; f < got.size(); f += 61)
                ASSERT_EQ(got[f], sample(ch, f)) << "channel " << ch << " frame " << f;
        }
    }
}

TEST(SoundInputGrabber, StartsOnceAndStopsOnce)
{
    AlsaTestDevice device(Channels::any, 2, 48000, alsatest::sineSamples(440.0, rate));
    Collector collector;
    auto grabber = Ky3PlayerSoundInputGrabber::create(collector.delegate());
    ASSERT_NE(grabber, nullptr);
    grabber->stop();  // stopped: nothing
    EXPECT_FALSE(grabber->isRunning());

    ASSERT_TRUE(grabber->start());
    // A second start is refused and leaves the running capture as it was.
    EXPECT_FALSE(grabber->start());
    EXPECT_TRUE(grabber->isRunning());
    ASSERT_TRUE(collector.waitFor(2));
    grabber->stop();
    // Counted as soon as stop has returned: a buffer delivered later would make the comparison
    // below fail.
    const std::size_t afterStop = collector.delivered();
    grabber->stop();
    EXPECT_FALSE(grabber->isRunning());
    EXPECT_EQ(collector.delivered(), afterStop);

    // Capture goes on after a new start.
    ASSERT_TRUE(grabber->start());
    // The Collector keeps its count across starts, so the two new buffers come on top of the old
    // ones.
    ASSERT_TRUE(collector.waitFor(afterStop + 2));
}

// ALSA's null device answers at once; the capture keeps to the clock.
TEST(SoundInputGrabber, NeverRunsAheadOfRealTime)
{
    AlsaTestDevice device(Channels::any, 2, 48000, alsatest::sineSamples(440.0, rate));
    Collector collector;
    auto grabber = Ky3PlayerSoundInputGrabber::create(collector.delegate());
    ASSERT_NE(grabber, nullptr);
    // Taken before start, so slow starting can only lengthen the measured time. The lower limit
    // below is 9 * 512 / 48000 = 0.096 s.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(grabber->start());
    ASSERT_TRUE(collector.waitFor(10));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    grabber->stop();
    // Ten periods of 512 frames; the last one is handed over as soon as it is read.
    EXPECT_GE(elapsed, 9 * 512 / rate);
}

TEST(SoundInputGrabber, AFailingReceiverIsLoggedAndCaptureGoesOn)
{
    AlsaTestDevice device(Channels::any, 2, 48000, alsatest::sineSamples(440.0, rate));
    // The receiver uses these three by reference, so they are declared before the grabber and
    // outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    auto grabber = Ky3PlayerSoundInputGrabber::create([&](uint32_t, std::span<const float* const>) {
        std::lock_guard<std::mutex> guard(mutex);
        ++calls;
        changed.notify_all();
        // Thrown after the call is counted; unwinding releases the mutex, so the waiting test can
        // go on.
        throw std::runtime_error("receiver failed");
    });
    ASSERT_NE(grabber, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(grabber->start());
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A third call can only come if capture outlived the first two exceptions.
        ASSERT_TRUE(changed.wait_for(lock, testwait::patience, [&] { return calls >= 3; }));
    }
    grabber->stop();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Sound input: the receiver of the captured samples failed"), std::string::npos);
}

// The device fails after a few periods: logged, one last buffer of 0 frames,
// capture stopped.
TEST(SoundInputGrabber, ADeviceThatFailsEndsCapture)
{
    AlsaTestDevice device(Channels::any, 2, 48000, alsatest::sineSamples(440.0, rate), true);
    Collector collector;
    auto grabber = Ky3PlayerSoundInputGrabber::create(collector.delegate());
    ASSERT_NE(grabber, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(grabber->start());
    {
        std::unique_lock<std::mutex> lock(collector.mutex);
        // The number of buffers before the failure is not fixed, so this waits for the closing one
        // of 0 frames instead of a count.
        ASSERT_TRUE(collector.changed.wait_for(lock, testwait::patience, [&] {
            return !collector.frameCounts.empty() && collector.frameCounts.back() == 0;
        }));
    }
    // Polled, since the closing buffer may arrive shortly before the grabber reports itself
    // stopped.
    EXPECT_TRUE(testwait::until([&] { return !grabber->isRunning(); }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Sound input device failed while capturing (Input/output error): capture stopped\n"),
              std::string::npos)
        << log;
    {
        std::lock_guard<std::mutex> guard(collector.mutex);
        // At least one full period and the closing buffer; the count below makes sure that the
        // closing one came only once.
        ASSERT_GE(collector.frameCounts.size(), 2u);
        EXPECT_EQ(collector.frameCounts.front(), 512u);
        EXPECT_EQ(std::count(collector.frameCounts.begin(), collector.frameCounts.end(), 0u), 1);
    }
    grabber->stop();  // stopped already: nothing
    EXPECT_FALSE(grabber->isRunning());
}

// A device that overruns once: the capture recovers and goes on, and the
// lost samples are reported once.
TEST(SoundInputGrabber, AnOverrunIsRecovered)
{
    AlsaTestDevice device(testCard("pcm.!default { type vexalotest; overrun_after 6 }\n"));
    Collector collector;
    auto grabber = Ky3PlayerSoundInputGrabber::create(collector.delegate());
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(grabber->numChannels(), 2u);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(grabber->start());
    // Enough buffers for capture to go on past the overrun. If no overrun took place, the
    // comparison of the log below fails.
    ASSERT_TRUE(collector.waitFor(12));
    EXPECT_TRUE(grabber->isRunning());
    grabber->stop();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string overrun = "Sound input overrun: captured samples were lost\n";
    // The whole log is compared, so a second report or any other message fails the test.
    EXPECT_EQ(log, overrun);

    std::lock_guard<std::mutex> guard(collector.mutex);
    for (uint32_t frames : collector.frameCounts)
        EXPECT_EQ(frames, grabber->maxFrames());
    ASSERT_EQ(collector.samples.size(), 2u);
    // The last samples are the ones checked, and the two channels differ, so swapped channels
    // after the recovery would show.
    EXPECT_EQ(collector.samples[0].back(), 0.25f);
    EXPECT_EQ(collector.samples[1].back(), 0.5f);
}

// The volume without a mixer (the null device: the value is kept, 0 before
// any) and with the test card's stereo capture control (the mixer's value,
// 40 of 100 at first): both clamp to 0..1.
TEST(SoundInputGrabber, InputVolumeWithAndWithoutAMixer)
{
    struct Case {
        const char* name;
        bool mixer;
        float first;
    };
    const Case cases[] = {{"null device", false, 0.0f}, {"test card", true, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pointer, because the two kinds of device are constructed differently. Declared before
        // the grabber, the device is destroyed after it in each pass.
        std::unique_ptr<AlsaTestDevice> device =
            c.mixer ? std::make_unique<AlsaTestDevice>(
                          testCard("pcm.!default { type vexalotest }\nctl.!default { type vexalotest; volume 40 }\n"))
                    : std::make_unique<AlsaTestDevice>(Channels::any, 2, 4800, alsatest::sineSamples(440.0, rate));
        Collector collector;
        auto grabber = Ky3PlayerSoundInputGrabber::create(collector.delegate());
        ASSERT_NE(grabber, nullptr);
        EXPECT_EQ(grabber->isVolumeControlable(), c.mixer);
        EXPECT_FLOAT_EQ(grabber->getInputVolume(), c.first);
        // Two values lie outside the range and two inside. With the mixer's 100 steps they come to
        // 75, 100, 0 and 25, so no rounding blurs the comparison.
        const struct {
            float set, got;
        } volumes[] = {{0.75f, 0.75f}, {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}};
        for (const auto& v : volumes) {
            // A value out of range is clamped, not refused, so the call still reports success.
            EXPECT_TRUE(grabber->setInputVolume(v.set));
            EXPECT_FLOAT_EQ(grabber->getInputVolume(), v.got) << v.set;
        }
    }
}

}  // namespace
