// The engine platform layer's sound channel on the program's sound output, played through
// ALSA's file plug-in over its null device: what reaches the device is read back from the file
// and its tones measured.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>
#include <vector>

#include "AlsaTestDevice.h"
#include "PexaMacSoundEngine.h"
#include "PexaSound.h"
#include "VexaloX11PlatformPort.h"
#include "WaveSamples.h"
#include "WaitFor.h"

namespace
{

// The left channel of what the device was given (16-bit stereo at 48 kHz).
std::vector<int16_t> played_left(std::string const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return left;
}

// The frequency in a stretch of frames, from the first to the last of its rising zero crossings
// (each placed between its two frames); 0 without two of them.
double frequency_at(std::vector<int16_t> const& left, std::size_t from, std::size_t frames)
{
    if (from + frames > left.size())
        return 0.0;
    int crossings = 0;
    double first = 0.0;
    double last = 0.0;
    for (std::size_t i = from + 1; i < from + frames; ++i)
    {
        if (left[i - 1] < 0 && left[i] >= 0)
        {
            double const at = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (crossings++ == 0)
                first = at;
            last = at;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * 48000.0 / (last - first);
}

// Runs the channel's periodical until the condition holds (by the play timer).
template <class Condition>
void play_until(PexaMacSoundChannel& channel, Condition done)
{
    auto const give_up = std::chrono::steady_clock::now() + testwait::patience;
    while (!done() && std::chrono::steady_clock::now() < give_up)
    {
        channel.spend_time();
        // The sound plays in real time; the periodical is served at an engine loop's pace.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST(PlatformSoundAlsa, AQueuedAndALoopingSoundPlayToTheirEnds)
{
    // The device writes what it plays into a file of its own folder.
    alsatest::AlsaTestDevice device{std::string()};
    std::string const played = device.folder + "/played.raw";
    std::ofstream(device.folder + "/alsa/asoundrc")
        << "pcm.!default { type file; slave.pcm \"null\"; file \"" << played << "\"; format \"raw\" }\n";
    snd_config_update_free_global();
    VexaloX11PlatformPort port({}, "/nonexistent/vexalo-display:0");
    PexaSound first, second, looped, last;
    // Frames of the loop fed, and not yet taken by the output when it was stopped.
    int64_t fed = 0, cut = 0;
    first.set_samples(1, 22050, 16, wave_sine(1, 22050, 16, 440, 6615, 0.6));   // 0.3 s
    second.set_samples(1, 11025, 8, wave_sine(1, 11025, 8, 880, 3308, 0.6));    // 0.3 s
    looped.set_samples(1, 22050, 16, wave_sine(1, 22050, 16, 660, 2205, 0.6));  // 0.1 s, 66 whole periods
    last.set_samples(1, 22050, 16, wave_sine(1, 22050, 16, 330, 4410, 0.6));    // 0.2 s
    {
        PexaMacSoundChannel channel(&port);
        ASSERT_TRUE(channel.play(&first, false, false));
        ASSERT_TRUE(channel.play(&second, true, false));
        play_until(channel, [&] { return channel.get_playing_sound() == &second; });
        play_until(channel, [&] { return channel.get_playing_sound() == nullptr; });
        ASSERT_TRUE(channel.queue.empty());

        ASSERT_TRUE(channel.play(&looped, false, true));
        ASSERT_TRUE(channel.play(&last, true, false));
        play_until(channel, [&] { return channel.elapsed_ms() >= 400; });
        EXPECT_EQ(channel.queue.size(), 1u) << "the loop holds the queue";
        // Stopping cuts what the output has not taken yet: about the lead (less what the output
        // took ahead when it started), however late this thread looked at the timer.
        fed = channel.frames_fed;
        cut = channel.stream->queued_frames();
        EXPECT_GE(cut, int64_t(PexaMacSoundChannel::lead_ms) * PexaPlatformPort::sound_rate / 1000 / 2);
        channel.stop();
        play_until(channel, [&] { return channel.get_playing_sound() == &last; });
        play_until(channel, [&] { return channel.get_playing_sound() == nullptr; });
        // The output plays what is still queued once the timer says the sound ended.
        play_until(channel, [&] { return channel.stream->queued_frames() == 0; });
    }
    // The tones in the order heard, each with the number of 25 ms steps it was heard for.
    std::vector<int16_t> const left = played_left(played);
    std::vector<std::pair<int, int>> runs;
    for (std::size_t i = 0; i + 2400 <= left.size(); i += 1200)
    {
        double const f = frequency_at(left, i, 2400);
        for (int expected : {440, 880, 660, 330})
        {
            if (std::abs(f - expected) > 15.0)
                continue;
            if (runs.empty() || runs.back().first != expected)
                runs.emplace_back(expected, 0);
            ++runs.back().second;
        }
    }
    // A window across the end of one tone and the start of the next may measure a third: a tone
    // counts when it is heard for three steps at least.
    std::erase_if(runs, [](std::pair<int, int> const& run) { return run.second < 3; });
    // A tone broken by a late periodical (a busy machine) is still one tone.
    std::vector<std::pair<int, int>> tones;
    for (auto const& run : runs)
    {
        if (!tones.empty() && tones.back().first == run.first)
            tones.back().second += run.second;
        else
            tones.push_back(run);
    }
    runs = tones;
    ASSERT_EQ(runs.size(), 4u);
    std::vector<int> const order = {runs[0].first, runs[1].first, runs[2].first, runs[3].first};
    EXPECT_EQ(order, (std::vector<int>{440, 880, 660, 330}));
    // 0.3 s, 0.3 s, the loop for as long as the output took it until stopped, 0.2 s (a window
    // straddling two tones counts for neither: a tone of n steps of 1200 frames fills n - 1).
    EXPECT_NEAR(runs[0].second, 11, 2);
    EXPECT_NEAR(runs[1].second, 11, 2);
    EXPECT_NEAR(runs[2].second, double(fed - cut) / 1200.0 - 1.0, 2.0);
    EXPECT_NEAR(runs[3].second, 7, 2);
}
