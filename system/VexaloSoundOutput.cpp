#include "VexaloSoundOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "VexaloAlsaErrorLog.h"
#include "VexaloScreenNotices.h"

// --- Sources ------------------------------------------------------------------

void VexaloSoundSource::setGains(float left, float right)
{
    std::lock_guard<std::mutex> guard(mutex);
    gainLeft = left;
    gainRight = right;
}

void VexaloSoundSource::write(const float* stereo, int frames)
{
    if (frames <= 0)
        return;
    std::lock_guard<std::mutex> guard(mutex);
    samples.insert(samples.end(), stereo, stereo + std::size_t(frames) * 2);
}

int VexaloSoundSource::queuedFrames() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(samples.size() / 2) - fadeOutLeft;
}

void VexaloSoundSource::clear(bool keepFadeOut)
{
    std::lock_guard<std::mutex> guard(mutex);
    const std::size_t kept = keepFadeOut ? std::size_t(fadeOutLeft) * 2 : 0;
    samples.resize(std::min(samples.size(), kept));
    if (!keepFadeOut)
        fadeOutLeft = 0;
}

void VexaloSoundSource::fadeOutIn()
{
    std::lock_guard<std::mutex> guard(mutex);
    const int queued = static_cast<int>(samples.size() / 2);
    fadeOutTotal = std::min(queued, fadeFrames);
    fadeOutLeft = fadeOutTotal;
    samples.resize(std::size_t(fadeOutTotal) * 2);
    fadeInLeft = fadeFrames;
    ++fadeCount;
}

int VexaloSoundSource::fades() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return fadeCount;
}

void VexaloSoundSource::mixInto(float* mix, int frames)
{
    std::lock_guard<std::mutex> guard(mutex);
    const int available = std::min(frames, static_cast<int>(samples.size() / 2));
    for (int f = 0; f < available; ++f) {
        float fade = 1.0f;
        if (fadeOutLeft > 0) {
            fade = static_cast<float>(fadeOutLeft) / static_cast<float>(fadeOutTotal);
            --fadeOutLeft;
        } else if (fadeInLeft > 0) {
            fade = 1.0f - static_cast<float>(fadeInLeft) / static_cast<float>(fadeFrames);
            --fadeInLeft;
        }
        mix[2 * f] += samples[2 * std::size_t(f)] * gainLeft * fade;
        mix[2 * f + 1] += samples[2 * std::size_t(f) + 1] * gainRight * fade;
    }
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(available) * 2);
}

// --- The output ---------------------------------------------------------------

VexaloSoundOutput& VexaloSoundOutput::shared()
{
    static VexaloSoundOutput output;
    return output;
}

VexaloSoundOutput::~VexaloSoundOutput()
{
    std::lock_guard<std::mutex> life(lifecycle);
    {
        std::lock_guard<std::mutex> guard(mutex);
        closing = true;
        sources.clear();
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void VexaloSoundOutput::addSource(const std::shared_ptr<VexaloSoundSource>& source)
{
    if (source == nullptr)
        return;
    std::lock_guard<std::mutex> life(lifecycle);
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (closing)
            return;
        if (std::find(sources.begin(), sources.end(), source) == sources.end())
            sources.push_back(source);
        // A thread that still drains plays the source after its drain.
        start = !running;
        running = true;
    }
    if (start) {
        // The thread before said it was done as its last step: it has
        // ended, or is about to.
        if (thread.joinable())
            thread.join();
        thread = std::thread(&VexaloSoundOutput::run, this);
    }
}

void VexaloSoundOutput::removeSource(const std::shared_ptr<VexaloSoundSource>& source)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
        last = sources.empty();
    }
    // The thread stops on its own: the caller never waits for the drain.
    if (last)
        changed.notify_all();
}

std::size_t VexaloSoundOutput::sourceCount() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return sources.size();
}

bool VexaloSoundOutput::isRunning() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return running;
}

void VexaloSoundOutput::mixPeriod(const std::vector<std::shared_ptr<VexaloSoundSource>>& sources,
                                  std::vector<float>& mix, int16_t* out, int frames)
{
    mix.assign(std::size_t(frames) * 2, 0.0f);
    for (const std::shared_ptr<VexaloSoundSource>& source : sources)
        source->mixInto(mix.data(), frames);
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<int16_t>(std::lrint(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
}

namespace {

// ALSA's default PCM for interleaved 16-bit stereo at the output rate, or
// null (the library's complaints logged as one line).
snd_pcm_t* openDevice()
{
    vexalo_alsa_install_error_log();
    VexaloAlsaMessages messages;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        // No device is an ordinary case (machines without sound): the null
        // output plays quietly.
        messages.discard();
        return nullptr;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = VexaloSoundOutput::outputRate;
    snd_pcm_uframes_t period = VexaloSoundOutput::periodFrames;
    snd_pcm_uframes_t buffer = 4 * period;
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, 2);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (err >= 0)
        err = snd_pcm_hw_params(pcm, hw);
    if (err < 0) {
        std::fprintf(stderr, "Sound output: the device refuses 16-bit stereo at %u Hz: %s\n",
                     VexaloSoundOutput::outputRate, snd_strerror(err));
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Writes one period; false when the device failed for good.
bool writeDevice(snd_pcm_t* pcm, const int16_t* data, int frames)
{
    while (frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, snd_pcm_uframes_t(frames));
        if (written < 0) {
            VexaloAlsaMessages messages;
            if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0)
                return false;
            continue;
        }
        frames -= static_cast<int>(written);
        data += written * 2;
    }
    return true;
}

}  // namespace

void VexaloSoundOutput::run()
{
    for (;;) {
        playWhileSourcesLast();
        std::lock_guard<std::mutex> guard(mutex);
        if (closing || sources.empty()) {
            running = false;
            return;
        }
        // A source came while the device drained: the output plays again.
    }
}

void VexaloSoundOutput::playWhileSourcesLast()
{
    snd_pcm_t* pcm = openDevice();
    onDevice = pcm != nullptr;
    // Without a device the movies are silent: said once, on screen too, and
    // again only after a device played in between.
    if (pcm != nullptr) {
        noDeviceSaid = false;
    } else if (!noDeviceSaid.exchange(true)) {
        std::fprintf(stderr, "Sound output: no sound device; movies play without sound\n");
        VexaloScreenNotices::add("No sound device can be opened (ALSA's default output): movies play without "
                                 "their sound.");
    }
    std::vector<float> mix;
    std::vector<int16_t> period(std::size_t(periodFrames) * 2);
    std::vector<std::shared_ptr<VexaloSoundSource>> playing;
    // Periods go out at the pace of the wall clock, whether a device takes
    // them or not (some devices, as ALSA's null and file plug-ins, take
    // everything at once); a device that blocks sets its own pace, and the
    // first periods fill its buffer.
    const auto periodLength = std::chrono::microseconds(1000000LL * periodFrames / outputRate);
    const auto silent = [this] { return closing || sources.empty(); };
    auto next = std::chrono::steady_clock::now();
    if (pcm != nullptr)
        next -= 3 * periodLength;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(mutex);
            if (silent())
                break;
            playing = sources;
        }
        mixPeriod(playing, mix, period.data(), periodFrames);
        playing.clear();
        if (pcm != nullptr && !writeDevice(pcm, period.data(), periodFrames)) {
            std::fprintf(stderr, "Sound output: the device failed; the sound goes on without it\n");
            snd_pcm_close(pcm);
            pcm = nullptr;
            onDevice = false;
        }
        next += periodLength;
        const auto now = std::chrono::steady_clock::now();
        if (now > next + 10 * periodLength)
            next = now;  // far behind (a device that blocked long): no burst to catch up
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait_until(guard, next, silent);
    }
    // The drain takes as long as the device holds sound (for ever when it
    // hangs): only this thread waits for it.
    if (pcm != nullptr) {
        snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
    }
    // Until a next source starts the output again, nothing plays through a
    // device: that start's own open answers anew.
    onDevice = false;
}
