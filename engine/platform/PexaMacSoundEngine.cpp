/*
 * Resamples sounds into output streams of the platform port, paced by the port's millisecond
 * clock. play starts a sound or queues it; start resets the timer and the feeder, and feed
 * converts just enough to stay ahead of the clock. spend_time has to be called regularly, because
 * it both refills the output and starts the next queued sound. position, step and frames_fed
 * describe one conversion and must change together.
 */
#include "PexaMacSoundEngine.h"

#include <algorithm>
#include <cmath>

#include "PexaPlatformPort.h"
#include "PexaSound.h"

namespace
{

// The sample of one channel of a frame that lies inside the sound, from -1 to 1.
template <int Bits>
inline float stored_sample(uint8_t const* data, long index)
{
    // 8-bit samples are unsigned around 128: 0 gives -1 and 128 gives 0. 16-bit samples are signed
    // with the low byte first: bytes 0x00, 0x80 give -32768, thus -1.
    if constexpr (Bits == 8)
        return (float(data[index]) - 128.0f) * (1.0f / 128.0f);
    else
        return float(int16_t(uint16_t(data[2 * index] | data[2 * index + 1] << 8))) * (1.0f / 32768.0f);
}

template <int Bits>
int convert(PexaMacRtgSound const& sound, long count, double& position, double step, bool loop, float* out,
            int frames)
{
    uint8_t const* data = sound.data.data();
    int const channels = sound.format.channels;
    // For mono both sides read the same sample.
    int const right = channels > 1 ? 1 : 0;
    int made = 0;
    while (made < frames)
    {
        if (position >= double(count))
        {
            if (!loop)
                break;
            // Keeps the fraction, so the loop has no jump in timing: position 100.5 in a sound of
            // 100 frames becomes 0.5.
            position = std::fmod(position, double(count));
        }
        long const i = long(position);
        // Position 2.25 mixes three quarters of frame 2 with one quarter of frame 3.
        float const t = float(position - double(i));
        long const first = i * channels;
        float const l0 = stored_sample<Bits>(data, first);
        float const r0 = stored_sample<Bits>(data, first + right);
        float l1 = 0.0f;
        float r1 = 0.0f;
        // After the last frame comes silence, or the first frame again when looping.
        long const next = i + 1 < count ? (i + 1) * channels : (loop ? 0 : -1);
        if (next >= 0)
        {
            l1 = stored_sample<Bits>(data, next);
            r1 = stored_sample<Bits>(data, next + right);
        }
        out[2 * made] = l0 + (l1 - l0) * t;
        out[2 * made + 1] = r0 + (r1 - r0) * t;
        ++made;
        position += step;
    }
    return made;
}

} // namespace

int pxf_convert_sound(PexaMacRtgSound const& sound, double& position, double step, bool loop, float* out,
                      int frames)
{
    long const count = sound.frame_count();
    // The loop in convert relies on both checks: fmod needs a count above 0, and a step of 0 would
    // never reach the end.
    if (count <= 0 || step <= 0.0)
        return 0;
    if (position < 0.0)
        position = 0.0;
    return sound.bits == 8 ? convert<8>(sound, count, position, step, loop, out, frames)
                           : convert<16>(sound, count, position, step, loop, out, frames);
}

PexaMacSoundChannel::PexaMacSoundChannel(PexaPlatformPort* p) : port(p ? p : PexaPlatformPort::port())
{
    if (port)
        stream = port->open_sound_stream();
}

PexaMacSoundChannel::~PexaMacSoundChannel()
{
    stop();
    stream.reset();
}

uint32_t PexaMacSoundChannel::elapsed_ms()
{
    if (!timer_running || !port)
        return 0;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return port->millisecs() - timer_start;
}

bool PexaMacSoundChannel::busy()
{
    if (loop.load())
        return true;
    return duration_ms != 0 && elapsed_ms() <= duration_ms;
}

int64_t PexaMacSoundChannel::frames_due()
{
    // Counted from the start of the play, lead included: at 0 ms elapsed a quarter second of
    // output is already due. 64 bits keep the product from overflowing.
    return (int64_t(elapsed_ms()) + lead_ms) * PexaPlatformPort::sound_rate / 1000;
}

void PexaMacSoundChannel::feed()
{
    if (!current || !current->retarget || !stream)
        return;
    float buffer[2 * 1024];
    int64_t const due = frames_due();
    while (frames_fed < due)
    {
        // The buffer holds 1024 stereo frames, so a larger backlog takes several rounds.
        int const want = int(std::min<int64_t>(1024, due - frames_fed));
        int const made = pxf_convert_sound(*current->retarget, position, step, loop.load(), buffer, want);
        if (made <= 0)
            break;
        stream->write(buffer, made);
        frames_fed += made;
        // Fewer frames than wanted means that the sound has ended.
        if (made < want)
            break;
    }
}

void PexaMacSoundChannel::start(PexaSound* sound, bool loop_it)
{
    // What the play timer says was played of the last sound goes out whole first.
    feed();
    set_volume(volume);
    // A channel frequency of 0 means the sound's own rate, stored in 65536ths of a hertz.
    double const rate = frequency != 0 ? double(frequency)
                                       : (sound && sound->retarget ? double(sound->retarget->recorded_rate) / 65536.0 : 0.0);
    current = sound;
    base_rate = float(std::floor(rate));
    loop = loop_it;
    step = rate / PexaPlatformPort::sound_rate;
    position = 0.0;
    frames_fed = 0;
    // The play lasts the sound's length at the rate it plays at.
    double const recorded = sound && sound->retarget ? double(sound->retarget->recorded_rate) / 65536.0 : 0.0;
    // A sound of 2 seconds recorded at 22050 Hz and played at 44100 Hz lasts 1 second, so
    // duration_ms is 1000.
    double const seconds = sound && rate > 0.0 ? double(sound->duration) * recorded / rate : 0.0;
    duration_ms = uint32_t(std::lround(seconds * 1000.0));
    // The timer restarts before feed, which measures what is due from this moment.
    timer_start = port ? port->millisecs() : 0;
    timer_running = true;
    feed();
}

bool PexaMacSoundChannel::play(PexaSound* sound, bool queue_it, bool loop_it)
{
    if (busy())
    {
        // A busy channel refuses the sound unless the caller allows queuing.
        if (!queue_it)
            return false;
        queue.push_back({sound, loop_it});
        return true;
    }
    start(sound, loop_it);
    return true;
}

void PexaMacSoundChannel::spend_time()
{
    feed();
    if (!loop.load() && !queue.empty() && !busy())
    {
        // Copied, because pop_front destroys the element.
        PexaQueuedSound const next = queue.front();
        queue.pop_front();
        start(next.sound, next.loop);
    }
}

// The queue stays, so the next spend_time starts its oldest sound; flush is the call that also
// removes queued ones.
void PexaMacSoundChannel::stop()
{
    loop = false;
    if (stream)
        stream->clear();
    current = nullptr;
    duration_ms = 0;
}

void PexaMacSoundChannel::flush(PexaSound* sound)
{
    stop();
    // Null removes every queued sound. The current play has ended by now, even if it was of
    // another sound.
    std::erase_if(queue, [sound](PexaQueuedSound const& q) { return sound == nullptr || q.sound == sound; });
}

PexaSound* PexaMacSoundChannel::get_playing_sound()
{
    if (duration_ms != 0 && elapsed_ms() <= duration_ms)
        return current;
    duration_ms = 0;
    return nullptr;
}

void PexaMacSoundChannel::get_playing_sound_info(unsigned long& elapsed, unsigned long& duration)
{
    uint32_t const now = elapsed_ms();
    if (duration_ms != 0 && now <= duration_ms)
    {
        elapsed = now;
        duration = duration_ms;
        return;
    }
    duration_ms = 0;
    elapsed = 0;
    duration = 0;
}

void PexaMacSoundChannel::set_volume(short v)
{
    volume = v;
    // 255 gives 256, a gain of exactly 1; 128 gives 128, a gain of one half.
    level = int(v) * 256 / 255;
    if (stream)
        stream->set_gains(float(level) / 256.0f, float(level) / 256.0f);
}

void PexaMacSoundChannel::set_frequency(unsigned long f)
{
    frequency = f;
    if (f == 0 || base_rate <= 0.0f || !current || !stream)
        return;
    // What the output has not taken yet is fed again at the new rate, from where it is heard.
    int const queued = stream->queued_frames();
    stream->clear();
    // Goes back by the old step, so `step` may change only afterwards: 1000 waiting frames at step
    // 0.5 are 500 source frames.
    position = std::max(0.0, position - double(queued) * step);
    frames_fed -= queued;
    step = double(f) / PexaPlatformPort::sound_rate;
    if (!loop.load() && current->retarget)
    {
        // The rest of the play takes the time of the new rate.
        double const left = std::max(0.0, double(current->retarget->frame_count()) - position);
        // After 500 ms, with 44100 frames left at 22050 Hz, the duration becomes 500 + 2000 ms.
        duration_ms = elapsed_ms() + uint32_t(std::lround(left / double(f) * 1000.0));
    }
    feed();
}

PexaMacSoundEngine::PexaMacSoundEngine(PexaWindow* window) : PexaSoundEngine(window, 1) {}

PexaMacSoundEngine::~PexaMacSoundEngine() { delete_all_channels(); }

PexaSoundChannel* PexaMacSoundEngine::create_sound_channel() { return new PexaMacSoundChannel(); }
