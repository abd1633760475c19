// Sounds of the object database and the platform sound channel on a scripted port whose clock
// the tests move by hand: the WAVE image, queueing, looping, flushing, volume and rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "DataBaseTestSupport.h"
#include "FakePlatformPort.h"
#include "PexaDataBase.h"
#include "PexaEngineFactory.h"
#include "PexaMacSoundEngine.h"
#include "PexaMemStream.h"
#include "PexaSound.h"
#include "WaveSamples.h"

namespace
{

// A stored WAVE image as the database writes it: the image alone, for the reader's bad cases.
std::vector<uint8_t> wave_image(uint32_t riff_size, uint16_t channels, uint32_t rate, uint16_t bits,
                                uint32_t data_size, std::vector<uint8_t> const& samples)
{
    std::vector<uint8_t> out;
    // Bytes go out lowest first whatever the host's own order is, as RIFF files need: 436, which
    // is 0x1B4, becomes B4 01 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](char const* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    // Both sizes come from the caller and are not worked out from the samples, so a test can write
    // an image whose sizes lie. An honest value here is 36 plus the sample bytes: 4 for the WAVE
    // tag, 24 for the format chunk and 8 for the data header.
    put32(riff_size);
    tag("WAVE");
    tag("fmt ");
    // The format chunk holds the sixteen bytes written by the next six calls: 2 + 2 + 4 + 4 + 2 +
    // 2.
    put32(16);
    // Format 1 is plain PCM.
    put16(1);
    put16(channels);
    put32(rate);
    // This is bytes per second, for example 8000 for one channel of 8 bits at 8000 Hz. The
    // division drops a remainder, and zero bits give zero here and in the frame size below.
    put32(rate * channels * (bits / 8));
    put16(uint16_t(channels * (bits / 8)));
    put16(bits);
    tag("data");
    put32(data_size);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

struct SoundChannelTest : testing::Test
{
    // The port is declared before the channel so that it is installed when the channel is
    // constructed and still there when the channel is destroyed.
    InstalledFakePort fake;
    PexaMacSoundChannel channel;
    PexaSound a, b, c;

    SoundChannelTest()
    {
        // 22,050 frames at 22,050 Hz: one second each; c half a second at 12 kHz.
        a.set_samples(1, 22050, 16, wave_sine(1, 22050, 16, 441, 22050));
        b.set_samples(2, 22050, 8, wave_sine(2, 22050, 8, 882, 22050));
        c.set_samples(1, 12000, 16, wave_sine(1, 12000, 16, 441, 6000));
    }
    // The channel is the only one in the fixture, so its stream is the first the port has made.
    // With no stream, at() throws instead of reading past the end.
    FakeStreamRecord& stream() { return *fake.port.streams.at(0); }
    // Moves the clock and runs the channel's periodical.
    void advance(uint32_t ms)
    {
        // The clock has to move before the periodical runs, since spend_time judges from the
        // current time whether a sound is over and how much to feed.
        fake.port.now += ms;
        channel.spend_time();
    }
};

} // namespace

TEST(Sound, AWrittenSoundReadsBackFromItsDatabaseChunk)
{
    struct Case
    {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        long frames;
    };
    // The third case has 1103 sample bytes, an odd number, while the others are even, so a stored
    // length that is not a whole number of 16-bit words is covered too.
    Case const cases[] = {{1, 22050, 16, 2205}, {2, 44100, 16, 441}, {1, 11025, 8, 1103}, {2, 8000, 8, 8000}};
    for (Case const& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.channels << " channels " << k.rate << " Hz " << k.bits << " bits");
        RegisteredBuilders builders({{PexaSound::object_type, &PexaSound::db_builder}});
        // The stream stands outside the inner block because it has to outlive the first database
        // and hand its bytes to the second.
        PexaMemStream file;
        std::vector<uint8_t> const samples = wave_sine(k.channels, k.rate, k.bits, 440, k.frames);
        {
            // The block ends the first database before the second one opens, so the sound read
            // back comes from the stream and not from an object still in memory.
            PexaDataBase db(&file);
            auto* sound = get<PexaSound>(db, PexaSound::object_type, "beep");
            sound->set_samples(k.channels, k.rate, k.bits, samples);
            sound->modified = true;
            // The estimate is a fixed 124 bytes plus the samples: 4534 for the first case with its
            // 2205 frames of two bytes.
            EXPECT_EQ(sound->get_approximate_size(), long(124 + samples.size()));
            db.write_objects_all();
            sound->ref_count = 0;
        }
        PexaDataBase db(&file);
        auto* sound = get<PexaSound>(db, PexaSound::object_type, "beep");
        ASSERT_TRUE(sound->has_data());
        EXPECT_EQ(sound->db_get_type(), 0x57617665ul);
        EXPECT_EQ(sound->retarget->id, 5);
        EXPECT_EQ(sound->retarget->format.channels, k.channels);
        EXPECT_EQ(sound->retarget->format.sample_rate, k.rate);
        EXPECT_EQ(sound->retarget->bits, k.bits);
        // The rate is stored with sixteen fraction bits. 44100 << 16 is 2890137600, which fits an
        // unsigned 32-bit value but not a signed one, and rates from 65536 up would overflow.
        EXPECT_EQ(sound->retarget->recorded_rate, k.rate << 16);
        EXPECT_EQ(sound->retarget->data, samples);
        EXPECT_FLOAT_EQ(sound->duration, float(k.frames) / float(k.rate));
        // Frame 1 is used because its place depends on the channel count. Eight-bit samples are
        // unsigned around 128, so 192 reads as 0.5; 16-bit ones are put together low byte first,
        // and the cast to int16_t brings back the sign.
        EXPECT_NEAR(sound->retarget->sample(1, 0), (k.bits == 8 ? (float(samples[k.channels]) - 128.0f) / 128.0f
                                                                 : float(int16_t(samples[2 * k.channels] |
                                                                                 samples[2 * k.channels + 1] << 8)) /
                                                                       32768.0f),
                    1e-6);
        sound->ref_count = 0;
    }
}

TEST(Sound, BadWaveImagesReadAsEmptySounds)
{
    std::vector<uint8_t> const samples(400, 0x80);
    // 36 bytes of headers and 400 of samples make 436, so both sizes agree with the stream, and
    // most cases below change just one value of this image.
    std::vector<uint8_t> const good = wave_image(436, 1, 8000, 8, 400, samples);
    struct Case
    {
        char const* name;
        std::vector<uint8_t> image;
    };
    // The short image ends at byte 30: twelve bytes of RIFF header, eight of chunk header and ten
    // of the sixteen format bytes, so the reader runs out in the middle of the format.
    Case const cases[] = {
        {"riff size past the stream", wave_image(1000000, 1, 8000, 8, 400, samples)},
        {"data size past the stream", wave_image(436, 1, 8000, 8, 100000, samples)},
        {"no channels", wave_image(436, 0, 8000, 8, 400, samples)},
        {"no rate", wave_image(436, 1, 0, 8, 400, samples)},
        {"no bits", wave_image(436, 1, 8000, 0, 400, samples)},
        {"24 bits", wave_image(436, 1, 8000, 24, 400, samples)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"no riff", std::vector<uint8_t>(64, 'x')},
    };
    for (Case const& k : cases)
    {
        SCOPED_TRACE(k.name);
        PexaMemStream stream;
        stream.write(k.image.data(), k.image.size());
        // Writing leaves the position at the end, so the stream has to be rewound before the sound
        // can read it.
        stream.setposition(0, 0);
        PexaSound sound;
        // The sound starts with valid data, so an early return from read_class that left the old
        // samples in place would fail the checks.
        sound.set_samples(1, 8000, 8, samples); // what was there goes
        sound.read_class(stream);
        EXPECT_FALSE(sound.has_data());
        EXPECT_EQ(sound.duration, 0.0f);
    }
    // The same image with sound sizes reads.
    PexaMemStream stream;
    stream.write(good.data(), good.size());
    stream.setposition(0, 0);
    PexaSound sound;
    sound.read_class(stream);
    EXPECT_TRUE(sound.has_data());
    // 400 frames of one byte at 8000 Hz last 0.05 seconds.
    EXPECT_FLOAT_EQ(sound.duration, 0.05f);
}

TEST_F(SoundChannelTest, ABusyChannelQueuesOrRefusesAndQueuedSoundsStartInOrder)
{
    // The second argument lets a busy channel queue the sound, the third makes it loop. An idle
    // channel starts the sound at once and needs neither.
    EXPECT_TRUE(channel.play(&a, false, false));
    EXPECT_EQ(channel.get_playing_sound(), &a);
    EXPECT_FALSE(channel.play(&b, false, false)) << "busy, not queued";
    EXPECT_TRUE(channel.play(&b, true, false));
    EXPECT_TRUE(channel.play(&c, true, false));
    // The playing sound is not part of the queue, so only b and c count.
    ASSERT_EQ(channel.queue.size(), 2u);

    advance(500);
    EXPECT_EQ(channel.get_playing_sound(), &a);
    unsigned long elapsed = 0, duration = 0;
    channel.get_playing_sound_info(elapsed, duration);
    EXPECT_EQ(elapsed, 500u);
    EXPECT_EQ(duration, 1000u);
    advance(500);
    EXPECT_EQ(channel.get_playing_sound(), &a) << "playing up to its last millisecond";
    advance(1);
    EXPECT_EQ(channel.get_playing_sound(), &b) << "the periodical started the next";
    EXPECT_EQ(channel.queue.size(), 1u);
    // The sound b started when the clock stood at 1001, not at 1000, so it too needs 1001 more
    // milliseconds before the periodical finds it over.
    advance(1001);
    EXPECT_EQ(channel.get_playing_sound(), &c);
    EXPECT_TRUE(channel.queue.empty());
    advance(501);
    EXPECT_EQ(channel.get_playing_sound(), nullptr);
    // With nothing playing, both values are overwritten with zero and do not keep those of the
    // last sound.
    channel.get_playing_sound_info(elapsed, duration);
    EXPECT_EQ(elapsed, 0u);
    EXPECT_EQ(duration, 0u);
    // Every sound went out whole: one second, one second and half a second at 48 kHz.
    EXPECT_NEAR(double(stream().written.size() / 2), 48000.0 * 2.5, 4.0);
}

TEST_F(SoundChannelTest, TheFeederQueuesAheadOfThePlayTimerWithTheSoundConverted)
{
    ASSERT_TRUE(channel.play(&b, false, false));
    // The output runs at 48 kHz, which is 48 frames a millisecond. The written vector holds a left
    // and a right value for each frame, so its size is halved to count frames.
    size_t const lead = PexaMacSoundChannel::lead_ms * 48;
    // The play call itself feeds the whole lead, before the periodical has run once.
    EXPECT_EQ(stream().written.size() / 2, lead);
    advance(100);
    EXPECT_EQ(stream().written.size() / 2, lead + 4800);
    // 8-bit stereo at 22,050 Hz: each output frame lies between two source frames.
    for (size_t f = 0; f < 200; ++f)
    {
        // Output frame 1 falls at source position 0.459, so it is about 54 percent of source frame
        // 0 and 46 percent of frame 1. The loop stays below source frame 92, well clear of the
        // sound's end.
        double const pos = double(f) * 22050.0 / 48000.0;
        long const i = long(pos);
        double const t = pos - double(i);
        double const expect = b.retarget->sample(i, 0) * (1 - t) + b.retarget->sample(i + 1, 0) * t;
        ASSERT_NEAR(stream().written[2 * f], expect, 1e-5) << f;
        ASSERT_NEAR(stream().written[2 * f + 1], b.retarget->sample(i, 1) * (1 - t) +
                                                     b.retarget->sample(i + 1, 1) * t,
                    1e-5);
    }
}

TEST_F(SoundChannelTest, ALoopHoldsTheQueueUntilStopped)
{
    ASSERT_TRUE(channel.play(&c, false, true));
    EXPECT_TRUE(channel.play(&a, true, false));
    // Eight steps make two seconds, four times the length of c, while the sound a waits in the
    // queue throughout.
    for (int i = 0; i < 8; ++i)
        advance(250);
    EXPECT_EQ(channel.get_playing_sound(), nullptr) << "after one length the loop no longer answers";
    EXPECT_EQ(channel.queue.size(), 1u) << "the loop holds the queue";
    // The loop goes on: two seconds played, and the lead beyond them, all of c over and over.
    EXPECT_NEAR(double(stream().written.size() / 2), 48000.0 * 2.25, 2.0);
    size_t const period = 24000; // c is half a second
    // The index is doubled to reach the left value of a frame. Frame 24100 lies one length after
    // frame 100 and must repeat it, which shows that the loop starts again without a gap.
    EXPECT_NEAR(stream().written[2 * (period + 100)], stream().written[2 * 100], 1e-3);
    EXPECT_FALSE(channel.play(&b, false, false)) << "a loop is busy";
    // Stopping ends the loop but leaves the queue alone, and it does not start the next sound
    // itself; that happens in the periodical one millisecond later.
    channel.stop();
    EXPECT_FALSE(channel.loop.load());
    EXPECT_EQ(stream().queued, 0) << "stopping drops what the output has not taken";
    advance(1);
    EXPECT_EQ(channel.get_playing_sound(), &a);
}

TEST_F(SoundChannelTest, FlushStopsAndDropsTheSoundsQueuedPlays)
{
    struct Case
    {
        PexaSound* flushed;
        size_t left;
    };
    // The playing sound a is neither of the flushed values, yet it stops in both rounds: a flush
    // always silences the channel, and its argument only chooses which queued plays are dropped.
    for (Case const k : {Case{&b, 1}, Case{nullptr, 0}})
    {
        ASSERT_TRUE(channel.play(&a, false, false));
        channel.play(&b, true, false);
        channel.play(&c, true, false);
        // The sound b now waits twice, once as a loop, and both entries must go, which leaves c
        // alone. Null empties the queue.
        channel.play(&b, true, true);
        channel.flush(k.flushed);
        EXPECT_EQ(channel.get_playing_sound(), nullptr);
        ASSERT_EQ(channel.queue.size(), k.left);
        if (k.left)
        {
            EXPECT_EQ(channel.queue.front().sound, &c);
        }
        // The first round leaves c behind; without this the second round would begin with an old
        // entry in the queue.
        channel.flush(nullptr);
    }
}

TEST_F(SoundChannelTest, VolumeIsALevelOnBothSides)
{
    struct Case
    {
        short volume;
        int level;
    };
    // 255 becomes 256 so that full volume is a gain of exactly 1, while 128, 1 and 0 stay as they
    // are, 128 giving 0.5. Zero has to stay last, because the check after the loop relies on it.
    for (Case const k : {Case{255, 256}, Case{128, 128}, Case{1, 1}, Case{0, 0}})
    {
        channel.set_volume(k.volume);
        EXPECT_EQ(channel.level, k.level) << k.volume;
        EXPECT_FLOAT_EQ(stream().gain_left, float(k.level) / 256.0f);
        EXPECT_FLOAT_EQ(stream().gain_right, float(k.level) / 256.0f);
    }
    // A play applies the stored volume.
    stream().gain_left = 1.0f;
    // The loop left the volume at 0, so the gain set by hand above must be replaced by 0 when the
    // sound starts.
    channel.play(&a, false, false);
    EXPECT_EQ(stream().gain_left, 0.0f);
}

TEST_F(SoundChannelTest, HalfTheFrequencyHalvesTheSpeed)
{
    // Set before the play: the sound starts at that rate and lasts twice as long.
    channel.set_frequency(11025);
    ASSERT_TRUE(channel.play(&a, false, false));
    unsigned long elapsed = 0, duration = 0;
    channel.get_playing_sound_info(elapsed, duration);
    // The 22,050 frames of a at 11,025 a second last 2000 ms.
    EXPECT_EQ(duration, 2000u);
    EXPECT_EQ(channel.base_rate, 11025.0f);
    // Ten steps make 2500 ms, enough to pass the end of the stretched sound. The output rate does
    // not change, so the two seconds come out as 96,000 frames.
    for (int i = 0; i < 10; ++i)
        advance(250);
    EXPECT_NEAR(double(stream().written.size() / 2), 96000.0, 3.0);
    EXPECT_EQ(channel.get_playing_sound(), nullptr);

    // Set while playing: what is not heard yet plays at the new rate.
    channel.set_frequency(0);
    // The output takes all that is still queued from the first play, so the frames taken later
    // belong to the second one.
    fake.port.take(1 << 30);
    ASSERT_TRUE(channel.play(&a, false, false));
    // This is read after the play, so it already includes the lead, and the difference below
    // counts only what is fed from here on.
    size_t const before = stream().written.size() / 2;
    advance(500);
    fake.port.take(24000); // the output has taken half a second
    // Frames queued but not yet taken are discarded and made again at the new rate, so the change
    // starts from the half second the output has consumed.
    channel.set_frequency(11025);
    channel.get_playing_sound_info(elapsed, duration);
    // 500 ms are played, and the remaining 500 ms of sound take 1000 ms at half the speed.
    EXPECT_EQ(duration, 1500u) << "half a second left at half the speed";
    for (int i = 0; i < 6; ++i)
        advance(250);
    size_t const after = stream().written.size() / 2;
    // After the lead queued by the play: the rest of the first half second, then what was not
    // taken fed again with the second half second at half the speed.
    EXPECT_NEAR(double(after - before), 24000.0 + 48000.0, 4.0);
    EXPECT_EQ(channel.get_playing_sound(), nullptr);
}

TEST(SoundEngine, TheFactoryMakesThePlatformEngineWithChannelsOnThePort)
{
    InstalledFakePort fake;
    PexaSound sound;
    sound.set_samples(1, 8000, 8, std::vector<uint8_t>(800, 0x90));
    PexaEngine* made = PexaEngineFactory::get_factory()->create_sound_engine(1, nullptr);
    auto* engine = dynamic_cast<PexaMacSoundEngine*>(made);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->get_max_channels(), PexaSoundEngine::unlimited_channels);
    EXPECT_EQ(engine->set_nchannels(3), 3);
    // Setting the number of channels opens one stream on the port for each, before anything is
    // played.
    EXPECT_EQ(fake.port.streams.size(), 3u);
    EXPECT_TRUE(engine->play(1, &sound, false, false));
    // Channels count from zero, so with three of them 2 is the last valid number; 3 is refused
    // with false.
    EXPECT_FALSE(engine->play(3, &sound, false, false));
    EXPECT_EQ(engine->channels[1]->get_playing_sound(), &sound);
    // The engine is deleted while channel 1 is still playing, so its destructor has to cope with a
    // busy channel.
    delete engine;
    EXPECT_EQ(PexaEngineFactory::get_factory()->create_sound_engine(2, nullptr), nullptr);
}
