// The player host's sound input end to end: capture through ALSA's file and
// null devices (no sound hardware), the counted starts and stops, the
// analysis it configures, the level and the copy of the last samples.
#include "PlayerTestSupport.h"

#include <cmath>
#include <numbers>

#include "AlsaTestDevice.h"
#include "Ky3PlayerSoundInputGrabber.h"
#include "Ky3SoundAnalysis.h"
#include "WaitFor.h"

using alsatest::AlsaTestDevice;
using alsatest::Channels;
using namespace playertest;

namespace {

constexpr double rate = 48000.0;

bool capturing(Ky3PlayerClient& client)
{
    Ky3PlayerSoundInputGrabber* grabber = client.getSoundInputGrabber();
    return grabber != nullptr && grabber->isRunning();
}

TEST(PlayerSound, StartsAndStopsAreCounted)
{
    AlsaTestDevice device(Channels::any, 2, 96000, alsatest::sineSamples(1000.0, rate));
    Ky3PlayerClient client;
    client.startSoundLevelCapture();
    ASSERT_TRUE(capturing(client));
    // The first start configured the analysis from the grabber.
    Ky3SoundAnalysis* analysis = client.getSoundAnalysis();
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->getFFTSize(), 2048u);
    EXPECT_EQ(analysis->getNumChannels(), 2u);
    EXPECT_EQ(analysis->getMaxFrames(), 512u);
    EXPECT_EQ(analysis->getSampleRate(), 48000.0f);

    client.startSoundLevelCapture();
    client.stopSoundLevelCapture();
    EXPECT_TRUE(capturing(client));
    client.stopSoundLevelCapture();
    EXPECT_FALSE(capturing(client));

    // A stop more than the starts changes nothing: the next start is a first
    // start again.
    client.stopSoundLevelCapture();
    client.startSoundLevelCapture();
    EXPECT_TRUE(capturing(client));
    client.stopSoundLevelCapture();
    EXPECT_FALSE(capturing(client));
}

// A 1 kHz sine captured through the host raises octave 5 and the middle
// aggregate of the analysis it feeds.
TEST(PlayerSound, CaptureFeedsTheAnalysis)
{
    AlsaTestDevice device(Channels::any, 2, 96000, alsatest::sineSamples(1000.0, rate));
    Ky3PlayerClient client;
    client.startSoundLevelCapture();
    Ky3SoundAnalysis* analysis = client.getSoundAnalysis();
    ASSERT_TRUE(testwait::until([&] { return analysis->getBands()[5] != 0.0f; }));
    ASSERT_TRUE(testwait::until([&] {
        const std::vector<float> octaves = analysis->getOctave(1);
        return std::max_element(octaves.begin(), octaves.end()) - octaves.begin() == 5;
    }));
    client.stopSoundLevelCapture();
    const std::vector<float> bands = analysis->getBands();
    EXPECT_GT(bands[21], bands[20]);
    EXPECT_GT(bands[21], bands[22]);
}

// The level is the largest absolute sample of the first channel of the last
// buffer, at most 1, times the input volume (the null device has no volume
// of its own); the copy holds that buffer's first channel.
TEST(PlayerSound, LevelAndCopyOfTheLastBuffer)
{
    struct Case {
        Channels offered;
        unsigned fileChannels;
        double amplitude;
        float volume;
    };
    const Case cases[] = {
        {Channels::one, 1, 0.5, 0.5f},
        {Channels::any, 2, 0.8, 1.0f},
        {Channels::any, 2, 1.5, 0.25f},  // louder than full scale: the level stops at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        const auto sample = alsatest::sineSamples(440.0, rate, c.amplitude);
        AlsaTestDevice device(c.offered, c.fileChannels, 96000, sample);
        Ky3PlayerClient client;
        EXPECT_EQ(client.readSoundLevel(), 0.0f);
        EXPECT_TRUE(client.getSoundCaptureBuffer().empty());
        client.startSoundLevelCapture();
        ASSERT_TRUE(capturing(client));
        client.setSoundInputVolume(c.volume);
        EXPECT_EQ(client.getSoundInputVolume(), c.volume);
        ASSERT_TRUE(testwait::until([&] { return client.readSoundLevel() > 0.0f; }));
        client.stopSoundLevelCapture();

        const std::vector<float> copy = client.getSoundCaptureBuffer();
        ASSERT_EQ(copy.size(), 512u);
        float peak = 0.0f;
        for (float s : copy)
            peak = std::max(peak, std::fabs(s));
        EXPECT_FLOAT_EQ(client.readSoundLevel(), std::min(peak, 1.0f) * c.volume);
        // One whole period of the file's first channel.
        bool found = false;
        for (unsigned start = 0; start + 512 <= 96000 && !found; start += 512)
            found = copy.front() == sample(0, start) && copy.back() == sample(0, start + 511) &&
                    copy[200] == sample(0, start + 200);
        EXPECT_TRUE(found);

        // The copying accessor reuses the caller's vector, through the tools too.
        std::vector<float> reused(3, 9.0f);
        Ky3PlayerHost::install(&client);
        Ky3PlayerTools::lowlevelSoundCaptureBuffer(reused);
        EXPECT_EQ(reused, copy);
        EXPECT_EQ(Ky3PlayerTools::getSoundCaptureBuffer(), copy);
        EXPECT_EQ(Ky3PlayerTools::getSoundLevel(), client.readSoundLevel());
        Ky3PlayerHost::install(nullptr);
    }
}

// On a card with a capture volume of its own the level is the samples' alone.
TEST(PlayerSound, ACardWithItsOwnVolumeGivesTheLevelUnscaled)
{
    AlsaTestDevice device(
        alsatest::testCard("pcm.!default { type vexalotest }\nctl.!default { type vexalotest; volume 30 }\n"));
    Ky3PlayerClient client;
    client.startSoundLevelCapture();
    ASSERT_TRUE(capturing(client));
    EXPECT_FLOAT_EQ(client.getSoundInputVolume(), 0.3f);
    ASSERT_TRUE(testwait::until([&] { return client.readSoundLevel() > 0.0f; }));
    client.stopSoundLevelCapture();
    EXPECT_EQ(client.readSoundLevel(), 0.25f);
}

TEST(PlayerSound, ABufferOfNoFramesGivesLevelZeroAndAnEmptyCopy)
{
    Ky3PlayerClient client;
    std::vector<float> loud(512, 0.75f);
    const float* one[] = {loud.data()};
    client.processSoundLevelCapture(512, one);
    EXPECT_EQ(client.readSoundLevel(), 0.75f) << "no grabber: no input volume applies";
    EXPECT_EQ(client.getSoundCaptureBuffer().size(), 512u);
    client.processSoundLevelCapture(0, one);
    EXPECT_EQ(client.readSoundLevel(), 0.0f);
    EXPECT_TRUE(client.getSoundCaptureBuffer().empty());
    client.processSoundLevelCapture(512, one);
    client.processSoundLevelCapture(512, std::span<const float* const>());
    EXPECT_TRUE(client.getSoundCaptureBuffer().empty());
}

// Without a device no grabber is made; the next first start tries again.
TEST(PlayerSound, AGrabberThatCouldNotBeMadeIsTriedAgain)
{
    Ky3PlayerClient client;
    {
        AlsaTestDevice none(Channels::any, 0, 0, nullptr);
        testing::internal::CaptureStderr();
        client.startSoundLevelCapture();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Failed to open AudioOutputUnit"), std::string::npos) << log;
        EXPECT_EQ(client.getSoundInputGrabber(), nullptr);
        EXPECT_EQ(client.readSoundLevel(), 0.0f);
        EXPECT_TRUE(client.getSoundCaptureBuffer().empty());
        EXPECT_EQ(client.getSoundInputVolume(), 0.0f);
        client.setSoundInputVolume(0.5f);
        EXPECT_EQ(client.getSoundInputVolume(), 0.0f);
        // Not a first start: nothing is tried.
        client.startSoundLevelCapture();
        client.stopSoundLevelCapture();
        client.stopSoundLevelCapture();
    }
    AlsaTestDevice device(Channels::any, 2, 48000, alsatest::sineSamples(440.0, rate));
    client.startSoundLevelCapture();
    EXPECT_TRUE(capturing(client));
    client.stopSoundLevelCapture();
}

// A device that fails while capturing: logged, capture stops, the level
// falls to 0 and the copy is empty.
TEST(PlayerSound, ADeviceThatFailsBringsTheLevelToZero)
{
    AlsaTestDevice device(Channels::any, 2, 96000, alsatest::sineSamples(440.0, rate), true);
    Ky3PlayerClient client;
    testing::internal::CaptureStderr();
    client.startSoundLevelCapture();
    client.setSoundInputVolume(1.0f);
    ASSERT_TRUE(testwait::until([&] { return !capturing(client); }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Sound input device failed while capturing"), std::string::npos) << log;
    EXPECT_EQ(client.readSoundLevel(), 0.0f);
    EXPECT_TRUE(client.getSoundCaptureBuffer().empty());
    client.stopSoundLevelCapture();
}

// Launch makes the analysis (first phase) and a stopped grabber (second
// phase); termination releases the grabber.
TEST_F(PlayerFixture, LaunchMakesTheAnalysisAndAStoppedGrabber)
{
    AlsaTestDevice device(Channels::any, 2, 48000, alsatest::sineSamples(440.0, rate));
    TemporaryBundle bundle;
    TestClient client;
    EXPECT_EQ(client.getSoundAnalysis(), nullptr);
    client.applicationWillFinishLaunching();
    EXPECT_NE(client.getSoundAnalysis(), nullptr);
    EXPECT_EQ(Ky3PlayerHost::get()->getSoundAnalysis(), client.getSoundAnalysis());
    EXPECT_EQ(client.getSoundInputGrabber(), nullptr);
    client.applicationDidFinishLaunching();
    ASSERT_NE(client.getSoundInputGrabber(), nullptr);
    EXPECT_FALSE(capturing(client));
    client.startSoundLevelCapture();
    EXPECT_TRUE(capturing(client));
    client.applicationWillTerminate();
    EXPECT_EQ(client.getSoundInputGrabber(), nullptr);
    EXPECT_NE(client.getSoundAnalysis(), nullptr);
}

}  // namespace
