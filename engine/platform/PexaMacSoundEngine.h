// The platform layer's sound engine and its channels, each channel a stream of the program's
// sound output (PexaPlatformPort).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "PexaSoundEngine.h"

class PexaPlatformPort;
class PexaPlatformSoundStream;
class PexaMacRtgSound;

// Converts the sound's frames from `position` (source frames, fractional) into up to `frames`
// stereo float frames of the output, `step` source frames apart, interpolated linearly (mono on
// both sides, the first two channels of more). Looping, the sound starts again after its end;
// otherwise conversion stops there. Answers the frames made and moves `position` on.
int pxf_convert_sound(PexaMacRtgSound const& sound, double& position, double step, bool loop, float* out,
                      int frames);

struct PexaQueuedSound
{
    PexaSound* sound = nullptr;
    bool loop = false;
};

// Plays through a stream of the port's sound output. Timing follows the play timer (the port's
// clock), never the device: a play lasts the sound's length at the rate it plays at, and the
// channel is busy until that has elapsed, or while it loops. The feeder queues the converted
// samples a little ahead of the play timer on every call of the periodical.
class PexaMacSoundChannel : public PexaSoundChannel
{
public:
    // How far ahead of the play timer the feeder queues, in milliseconds.
    static constexpr uint32_t lead_ms = 250;

    explicit PexaMacSoundChannel(PexaPlatformPort* port = nullptr);
    ~PexaMacSoundChannel() override;

    // Starts the oldest queued sound once the channel is idle and nothing loops; feeds.
    void spend_time() override;
    bool play(PexaSound* sound, bool queue, bool loop) override;
    // Ends the loop first, then drops what is queued on the output; duration 0.
    void stop() override;
    void flush(PexaSound* sound) override;
    void get_playing_sound_info(unsigned long& elapsed, unsigned long& duration) override;
    PexaSound* get_playing_sound() override;
    // Level v x 256 / 255 on both sides.
    void set_volume(short volume) override;
    // A rate other than 0 applies to the playing sound from where it is heard now.
    void set_frequency(unsigned long frequency) override;

    // Whether a play is under way by the play timer, or a loop runs.
    bool busy();
    // Queues converted frames up to the lead ahead of the play timer.
    void feed();
    uint32_t elapsed_ms();

    std::deque<PexaQueuedSound> queue;
    PexaSound* current = nullptr;
    uint32_t duration_ms = 0;
    // The play timer: the port's clock when the play started.
    uint32_t timer_start = 0;
    bool timer_running = false;
    std::atomic<bool> loop{false};
    unsigned long frequency = 0;
    short volume = 255;
    // The volume's level on both sides (256 full).
    int level = 256;
    // The rate the current play started at, in Hz (0 before the first).
    float base_rate = 0.0f;
    // Where the feeder is in the current sound (source frames), and how far it moves per output
    // frame.
    double position = 0.0;
    double step = 1.0;
    // Output frames queued since the play timer's start.
    int64_t frames_fed = 0;

    PexaPlatformPort* port;
    std::unique_ptr<PexaPlatformSoundStream> stream;

private:
    // Starts a sound at once.
    void start(PexaSound* sound, bool loop_it);
    // Output frames the feeder may have queued by now.
    int64_t frames_due();
};

// The platform layer's sound engine (id 1): channels without limit, each a PexaMacSoundChannel
// on the installed port.
class PexaMacSoundEngine : public PexaSoundEngine
{
public:
    explicit PexaMacSoundEngine(PexaWindow* window = nullptr);
    ~PexaMacSoundEngine() override;

    unsigned long get_max_channels() override { return unlimited_channels; }
    PexaSoundChannel* create_sound_channel() override;
};
