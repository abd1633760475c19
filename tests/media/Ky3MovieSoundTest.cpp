// Movie sound played for real: generated movies with sine sound tracks play
// through ALSA's file plug-in over its null device (no sound hardware), and
// the samples in the file show the volume, the balance, the mix of two
// streams, the fades of smoothed changes, silence going backwards, the
// pitch at rate 2, a stream heard again after it slept and one opened
// asleep heard first when it is woken. Without any PCM the sound goes to the
// null output. The test sound card's playback device, whose drain the test
// holds, shows that nothing but the output's own thread waits for a drain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AlsaTestDevice.h"
#include "Ky3AVMoviePlayer.h"
#include "Ky3AVSoundTrack.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3QTTools.h"
#include "MediaFixtures.h"
#include "MovieStreamTestSupport.h"
#include "TestFiles.h"
#include "VexaloScreenNotices.h"
#include "VexaloSoundOutput.h"
#include "WaitFor.h"

namespace {

constexpr double amplitude = 0.5;

// A movie of `seconds` with a sine of `frequency` Hz.
fs::path sineMovie(const fs::path& folder, double frequency, int seconds = 2)
{
    fixtures::MovieSpec spec;
    spec.durations = std::vector<int>(std::size_t(seconds) * 30, 20);
    spec.sound = true;
    spec.soundFrequency = frequency;
    spec.soundAmplitude = amplitude;
    const fs::path path = folder / ("sine" + std::to_string(static_cast<int>(frequency)) + ".mov");
    EXPECT_TRUE(fixtures::writeMovie(path, spec));
    return path;
}

// Serves every stream of this thread once.
void serveStreams()
{
    Ky3PlayerMovieStream::processStreams(true);
    Ky3PlayerMovieStream::processStreams(false);
}

// Serves every stream of this thread for `ms` milliseconds (for sound that
// must not come).
void playFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        serveStreams();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Serves every stream of this thread until done() holds, however long the
// machine takes.
void playUntil(const std::function<bool()>& done)
{
    EXPECT_TRUE(testwait::until([&] {
        serveStreams();
        return done();
    }));
}

// Whether the sound output's thread has ended (once its last source went, it
// drains the device and closes it on its own). A test's device goes only
// then, and the next one is made only then.
bool outputStopped()
{
    return testwait::until([] { return !VexaloSoundOutput::shared().isRunning(); });
}

// The default PCM writes what it plays into a file of raw 16-bit stereo.
class FileDevice {
public:
    FileDevice()
        : out("vexalo-sound"), device("pcm.!default { type file; slave.pcm \"null\"; file \"" +
                                      (out.path / "out.raw").string() + "\"; format \"raw\" }\n")
    {
    }
    ~FileDevice() { EXPECT_TRUE(outputStopped()) << "the sound output still runs"; }
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    // Whether the output ever opened the device (the plug-in makes its file
    // as the device is set up).
    bool opened() const { return fs::exists(out.path / "out.raw"); }

    // Milliseconds of output the device has taken so far (48 kHz stereo,
    // 16 bits).
    std::size_t msHeard() const
    {
        std::error_code error;
        const auto bytes = fs::file_size(out.path / "out.raw", error);
        return error ? 0 : std::size_t(bytes) / 4 / 48;
    }
    // The samples played, per channel, once every stream is gone.
    std::vector<std::vector<double>> samples() const
    {
        EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 0u);
        EXPECT_TRUE(outputStopped()) << "the device still drains";
        std::ifstream in(out.path / "out.raw", std::ios::binary);
        std::vector<std::vector<double>> channels(2);
        int16_t frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            channels[0].push_back(frame[0] / 32767.0);
            channels[1].push_back(frame[1] / 32767.0);
        }
        return channels;
    }

private:
    TempFolder out;
    alsatest::AlsaTestDevice device;
};

// The test sound card's playback device as the default PCM: its drain waits
// while the test holds it (from the start).
class HeldDrainDevice {
public:
    HeldDrainDevice()
        : folder("vexalo-drain"), hold(folder.path / "hold"),
          device(alsatest::testCard("pcm.!default { type vexalotest; drain_hold \"" + hold.string() + "\" }\n"))
    {
        std::ofstream(hold) << "held\n";
    }
    ~HeldDrainDevice()
    {
        release();
        EXPECT_TRUE(outputStopped()) << "the sound output still runs";
    }
    HeldDrainDevice(const HeldDrainDevice&) = delete;
    HeldDrainDevice& operator=(const HeldDrainDevice&) = delete;

    // Whether the device's drain has begun and waits.
    bool draining() const { return fs::exists(fs::path(hold.string() + ".draining")); }
    void release()
    {
        std::error_code ignored;
        fs::remove(hold, ignored);
    }

private:
    TempFolder folder;
    fs::path hold;
    alsatest::AlsaTestDevice device;
};

double peak(const std::vector<double>& s, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double p = 0.0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        p = std::max(p, std::fabs(s[i]));
    return p;
}

// The first and one past the last sample louder than `level`.
std::pair<std::size_t, std::size_t> soundingPart(const std::vector<double>& s, double level = 0.02)
{
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > level) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    return {first, last};
}

// The strength of `frequency` in a part (Goertzel), as the sine's amplitude.
double strength(const std::vector<double>& s, std::size_t from, std::size_t to, double frequency)
{
    const double w = 2.0 * std::numbers::pi * frequency / 48000.0;
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        re += s[i] * std::cos(w * double(i));
        im += s[i] * std::sin(w * double(i));
    }
    return 2.0 * std::hypot(re, im) / double(to - from);
}

// The median strength of `frequency` over windows of 2048 samples: a
// resynchronisation of the sound to the movie clock (more of them on a loaded
// machine) breaks the phase in the window it falls in, not in the others.
double medianStrength(const std::vector<double>& s, std::size_t from, std::size_t to, double frequency)
{
    constexpr std::size_t window = 2048;
    std::vector<double> strengths;
    for (std::size_t start = from; start + window <= to; start += window)
        strengths.push_back(strength(s, start, start + window, frequency));
    if (strengths.empty())
        return 0.0;
    std::nth_element(strengths.begin(), strengths.begin() + strengths.size() / 2, strengths.end());
    return strengths[strengths.size() / 2];
}

class MovieSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ky3QTTools::qtsmoothSound = false;
        Ky3QTTools::alwaysIgnoreSoundChannel = false;
        // The tests make their devices while the output has none open.
        ASSERT_TRUE(outputStopped()) << "the sound output still runs";
    }
    void TearDown() override { Ky3QTTools::qtsmoothSound = false; }
    TempFolder folder;
};

// Volume times 256 and the balance as left and right gains.
TEST_F(MovieSound, VolumeAndBalanceSetTheGainsOfTheTwoChannels)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    struct Case {
        double volume, balance, left, right;
    };
    const Case cases[] = {
        {1.0, 0.0, 1.0, 1.0},
        {0.5, 0.0, 0.5, 0.5},
        {1.0, -1.0, 1.0, 0.0},
        {1.0, 0.5, 0.5, 1.0},
        {1.0, 7.0, 0.0, 1.0},  // clamped to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.balance);
        FileDevice device;
        {
            Stream stream;
            stream.openAwake(movie);
            stream->setSoundVolume(c.volume);
            stream->setSoundBalance(c.balance);
            stream->setTimeRate(1.0);
            playUntil([&] { return device.msHeard() >= 300; });
            EXPECT_EQ(stream->getAppliedVolume(), static_cast<int>(c.volume * 256));
            EXPECT_TRUE(VexaloSoundOutput::shared().playsThroughDevice());
        }
        // The last source gone, the output stopped: no device plays.
        ASSERT_TRUE(outputStopped());
        EXPECT_FALSE(VexaloSoundOutput::shared().playsThroughDevice());
        const auto s = device.samples();
        ASSERT_GT(s[0].size(), 4800u);
        EXPECT_NEAR(peak(s[0]), amplitude * c.left, 0.02);
        EXPECT_NEAR(peak(s[1]), amplitude * c.right, 0.02);
    }
}

// Two playing streams are summed into the one output.
TEST_F(MovieSound, TwoStreamsAreMixed)
{
    const fs::path low = sineMovie(folder.path, 440.0);
    const fs::path high = sineMovie(folder.path, 1000.0);
    FileDevice device;
    {
        Stream a;
        a.openAwake(low);
        Stream b;
        b.openAwake(high);
        a->setSoundVolume(0.8);
        a->setTimeRate(1.0);
        b->setTimeRate(1.0);
        playUntil([&] { return device.msHeard() >= 400; });
        EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 2u);
    }
    const auto s = device.samples();
    const auto [first, last] = soundingPart(s[0]);
    ASSERT_GT(last, first + 9600);
    const std::size_t from = first + 2400, to = last - 2400;
    EXPECT_NEAR(medianStrength(s[0], from, to, 440.0), 0.8 * amplitude, 0.05);
    EXPECT_NEAR(medianStrength(s[0], from, to, 1000.0), amplitude, 0.05);
    EXPECT_LT(medianStrength(s[0], from, to, 700.0), 0.05);
}

// At rate 2 the sine sounds an octave higher; going backwards is silent.
TEST_F(MovieSound, RateTwoDoublesThePitchAndReverseIsSilent)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    {
        FileDevice device;
        {
            Stream stream;
            stream.openAwake(movie);
            stream->setTimeRate(2.0);
            playUntil([&] { return device.msHeard() >= 300; });
        }
        const auto s = device.samples();
        const auto [first, last] = soundingPart(s[0]);
        ASSERT_GT(last, first + 4800);
        // The octave above carries the sound; the movie's own pitch is gone.
        EXPECT_GT(medianStrength(s[0], first + 480, last - 480, 880.0), 0.3);
        EXPECT_LT(medianStrength(s[0], first + 480, last - 480, 440.0), 0.05);
    }
    {
        FileDevice device;
        {
            Stream stream;
            stream.openAwake(movie);
            stream->setTimePosition(1.5);
            stream->setTimeRate(-1.0);
            playUntil([&] { return device.msHeard() >= 300 && stream->getTimePosition() < 1.45; });
            EXPECT_LT(stream->getTimePosition(), 1.45);
        }
        const auto s = device.samples();
        ASSERT_GT(s[0].size(), 4800u);
        EXPECT_LT(peak(s[0]), 0.001);
    }
}

// Smoothed changes: a start fades in and a stop fades out over about 100 ms;
// without smoothing the sound starts at full strength.
TEST_F(MovieSound, SmoothedStartAndStopFade)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth);
        Ky3QTTools::qtsmoothSound = smooth;
        FileDevice device;
        {
            Stream stream;
            stream.openAwake(movie);
            ASSERT_TRUE(stream->hasSound());
            stream->setTimeRate(1.0);
            playUntil([&] { return device.msHeard() >= 400; });
            const std::size_t stoppedAt = device.msHeard();
            stream->setTimeRate(0.0);
            playUntil([&] { return device.msHeard() >= stoppedAt + 300; });
        }
        const auto s = device.samples();
        const auto [first, last] = soundingPart(s[0], 0.001);
        ASSERT_GT(last, first + 9600);
        // The first 10 ms after the sound starts, and 10 ms just before it ends.
        const double onset = peak(s[0], first, first + 480);
        const double ending = peak(s[0], last - 480, last);
        const double full = peak(s[0], first + 4800, last - 4800);
        EXPECT_NEAR(full, amplitude, 0.02);
        if (smooth) {
            EXPECT_LT(onset, 0.15 * amplitude);
            EXPECT_LT(ending, 0.15 * amplitude);
        } else {
            EXPECT_GT(onset, 0.9 * amplitude);
        }
    }
}

// A stream given back leaves the output (its sound track goes with its
// decoder), and one opened asleep (a movie loaded, not played) never enters
// it: the output does not even open the device for it. Woken, either plays
// its sound at the volume it was given.
TEST_F(MovieSound, AnAsleepStreamLeavesTheOutputAndIsHeardAgainWhenWoken)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    for (const bool openedAsleep : {false, true}) {
        SCOPED_TRACE(openedAsleep ? "opened asleep" : "put to sleep while playing");
        FileDevice device;
        std::size_t heardBefore = 0;
        {
            Stream stream;
            if (openedAsleep) {
                stream.open(movie);
            } else {
                stream.openAwake(movie);
                stream->setTimeRate(1.0);
                playUntil([&] { return device.msHeard() >= 200; });
                stream->sleep();
            }
            playUntil([&] { return stream->isParked(); });
            EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 0u);
            ASSERT_TRUE(outputStopped());
            EXPECT_FALSE(VexaloSoundOutput::shared().playsThroughDevice());
            EXPECT_EQ(device.opened(), !openedAsleep) << "whether the output opened the device";
            heardBefore = device.msHeard();

            stream->awake();
            stream->setSoundVolume(0.5);
            stream->setTimeRate(1.0);
            playUntil([&] { return device.msHeard() >= heardBefore + 400; });
            EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 1u);
        }
        const auto s = device.samples();
        const std::size_t from = heardBefore * 48;
        ASSERT_GT(s[0].size(), from + 9600);
        EXPECT_NEAR(medianStrength(s[0], from + 2400, s[0].size() - 2400, 440.0), 0.5 * amplitude, 0.05);
    }
}

// The stream that parks held the output's last source: the output drains the
// device on its own thread, and neither the serving pass that parked the
// stream nor the render thread that wakes it again waits for that drain
// (held here until the test lets it go). The woken stream's sound plays once
// the drain is over, through the device opened anew.
TEST_F(MovieSound, NothingButTheOutputWaitsForTheDrainOfItsLastSource)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    HeldDrainDevice device;
    Stream stream;
    stream.openAwake(movie);
    stream->setTimeRate(1.0);
    playUntil([] { return VexaloSoundOutput::shared().playsThroughDevice(); });
    stream->sleep();
    // The movie thread: passes until one parked the stream.
    std::atomic<bool> parked{false};
    std::thread movieThread([&] {
        while (!stream->isParked())
            stream.serve();
        parked = true;
    });
    if (!testwait::until([&] { return parked.load(); })) {
        device.release();
        movieThread.join();
        FAIL() << "the serving pass that parked the stream waited for the device's drain";
    }
    movieThread.join();
    ASSERT_TRUE(testwait::until([&] { return device.draining(); }));
    EXPECT_TRUE(VexaloSoundOutput::shared().isRunning());
    EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 0u);

    // Woken during the drain, the stream takes its sound track back.
    stream->awake();
    stream->setTimeRate(1.0);
    playUntil([] { return VexaloSoundOutput::shared().sourceCount() == 1; });
    EXPECT_TRUE(device.draining());

    device.release();
    ASSERT_TRUE(testwait::until([&] { return !device.draining(); }));
    playUntil([] { return VexaloSoundOutput::shared().playsThroughDevice(); });
    EXPECT_TRUE(VexaloSoundOutput::shared().isRunning());
    EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 1u);
}

// With sound ignored the stream has no sound, the sound tracks are off, and
// its volume is 0; nothing plays.
TEST_F(MovieSound, IgnoredSoundPlaysNothing)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    Ky3QTTools::alwaysIgnoreSoundChannel = true;
    FileDevice device;
    {
        Stream stream;
        stream.openAwake(movie);
        stream->setSoundVolume(1.0);
        stream->setTimeRate(1.0);
        playFor(100);
        EXPECT_FALSE(stream->hasSound());
        EXPECT_FALSE(stream->getSoundTracksEnabled());
        EXPECT_EQ(stream->getAppliedVolume(), 0);
        EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 0u);
    }
    Ky3QTTools::alwaysIgnoreSoundChannel = false;
}

// Without any PCM the sound is taken by the null output at the output's pace
// and the movie plays on. That the movies are silent is put on screen once,
// and again only after a device played in between.
TEST_F(MovieSound, WithoutADeviceTheNullOutputTakesTheSound)
{
    const fs::path movie = sineMovie(folder.path, 440.0);
    struct Step {
        bool device;
        std::size_t notices;
    };
    const Step steps[] = {{true, 0}, {false, 1}, {false, 0}, {true, 0}, {false, 1}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        VexaloScreenNotices::take();
        std::optional<FileDevice> device;
        std::optional<alsatest::AlsaTestDevice> none;
        if (step.device)
            device.emplace();
        else
            none.emplace(alsatest::Channels::any, 0, 0, nullptr);
        {
            Stream stream;
            stream.openAwake(movie);
            stream->setTimeRate(1.0);
            if (step.device)
                playUntil([&] { return device->msHeard() > 0; });
            else
                playUntil([&] { return stream->getTimePosition() > 0.0; });  // the picture goes on
            EXPECT_EQ(VexaloSoundOutput::shared().playsThroughDevice(), step.device);
            EXPECT_EQ(VexaloSoundOutput::shared().sourceCount(), 1u);
        }
        // The last source gone, the output has stopped: its start was told.
        ASSERT_TRUE(outputStopped());
        const std::vector<std::string> notices = VexaloScreenNotices::take();
        ASSERT_EQ(notices.size(), step.notices);
        if (step.notices > 0) {
            EXPECT_NE(notices[0].find("movies play without their sound"), std::string::npos) << notices[0];
        }
    }
}

// The changes a smoothed change fades around: starts and stops, jumps while
// playing to near the segment's start, and jumps of more than 1000 ticks;
// nothing without smoothing, without volume, or when nothing changes.
TEST_F(MovieSound, SmoothingFadesExactlyStartsStopsAndJumps)
{
    const fs::path movie = sineMovie(folder.path, 440.0, 4);  // 2400 ticks
    alsatest::AlsaTestDevice none(alsatest::Channels::any, 0, 0, nullptr);
    struct Case {
        const char* what;
        double rate;      // before the change
        int64_t time;     // before the change
        bool smooth;
        int16_t volume;
        std::function<void(Ky3AVMoviePlayer&)> change;
        bool fades;
    };
    const Case cases[] = {
        {"start", 0.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setRate(1.0); }, true},
        {"stop", 1.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setRate(0.0); }, true},
        {"faster", 1.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setRate(2.0); }, false},
        {"same rate", 1.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setRate(1.0); }, false},
        {"reverse", 1.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setRate(-1.0); }, false},
        {"to the start playing", 1.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setTime(1); }, true},
        {"to the start stopped", 0.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setTime(0); }, false},
        {"near", 1.0, 300, true, 256, [](Ky3AVMoviePlayer& p) { p.setTime(1300); }, false},
        {"far", 0.0, 100, true, 256, [](Ky3AVMoviePlayer& p) { p.setTime(1200); }, true},
        {"no smoothing", 0.0, 300, false, 256, [](Ky3AVMoviePlayer& p) { p.setRate(1.0); }, false},
        {"no volume", 0.0, 300, true, 0, [](Ky3AVMoviePlayer& p) { p.setRate(1.0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3AVMoviePlayer player;
        auto input = std::make_unique<Ky3AVInput>();
        ASSERT_TRUE(input->openFile(movie.string()));
        ASSERT_TRUE(player.open(std::move(input)));
        auto soundInput = std::make_unique<Ky3AVInput>();
        ASSERT_TRUE(soundInput->openFile(movie.string()));
        auto track = std::make_unique<Ky3AVSoundTrack>();
        ASSERT_TRUE(track->open(std::move(soundInput), player.originSeconds(), movie.string()));
        ASSERT_TRUE(player.attachSound(std::move(track)));
        player.setVolume(c.volume);
        player.setTime(c.time);
        player.setRate(c.rate);
        player.serveSound();
        player.setSmoothing(c.smooth);
        const VexaloSoundSource& source = *player.soundTrackPlayer()->source();
        c.change(player);
        EXPECT_EQ(source.fades(), c.fades ? 1 : 0);
    }
    // The null output's thread ends before the test's empty configuration goes.
    EXPECT_TRUE(outputStopped());
}

}  // namespace
