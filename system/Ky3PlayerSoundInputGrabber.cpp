/*
 * Captures sound from the default ALSA device and hands it to a delegate as float buffers, one per
 * channel, from a background thread. Creation opens and configures the device and looks for a
 * volume control; start then launches the capture loop, and stop ends it and waits for it. The
 * running flag links the two sides: controlMutex orders start and stop, while paceMutex and
 * paceWake let stop interrupt the loop's waits. Volume goes through a separate mixer handle under
 * its own mutex, so it can be read or set during capture.
 */
#include "Ky3PlayerSoundInputGrabber.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "VexaloAlsaErrorLog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames per period asked of the device, and periods in its buffer.
constexpr snd_pcm_uframes_t wantedPeriodFrames = 512;
// Together these ask for 512 * 4 = 2048 frames, about 43 ms at 48000 frames per second.
constexpr snd_pcm_uframes_t wantedPeriods = 4;
// The rate taken when the device offers a choice.
constexpr unsigned wantedRate = 48000;
// Largest period accepted from a device.
constexpr snd_pcm_uframes_t largestPeriodFrames = 1 << 20;

// The format must hold exactly one %ld, since code is passed as a long.
void logError(const char* format, long code)
{
    std::fprintf(stderr, format, code);
    std::fputc('\n', stderr);
}

}  // namespace

std::unique_ptr<Ky3PlayerSoundInputGrabber> Ky3PlayerSoundInputGrabber::create(Delegate delegate)
{
    if (!delegate)
        return nullptr;
    // The library's own lines about one set-up come as one.
    VexaloAlsaMessages messages;
    std::unique_ptr<Ky3PlayerSoundInputGrabber> grabber(new Ky3PlayerSoundInputGrabber(std::move(delegate)));
    // On failure the grabber is destroyed on return, and its destructor closes whatever was
    // opened. A null pcm means that the open itself failed; later failures leave it set.
    if (!grabber->setUpAudioDevice()) {
        // Without a capture device (a machine without sound input) the open's
        // one line says enough: the library's long account of its
        // configuration search is left out.
        if (grabber->pcm == nullptr)
            messages.discard();
        return nullptr;
    }
    return grabber;
}

Ky3PlayerSoundInputGrabber::Ky3PlayerSoundInputGrabber(Delegate delegateIn) : delegate(std::move(delegateIn)) {}

// The thread has to be joined before the handle is closed, because the capture loop reads from pcm
// into buffers owned by this object.
Ky3PlayerSoundInputGrabber::~Ky3PlayerSoundInputGrabber()
{
    stop();
    closeMixer();
    if (pcm != nullptr)
        snd_pcm_close(pcm);
}

// Opens and configures the device, stopping at the first failure. In each chain below a step runs
// only if the one before it succeeded, so the code logged is that of the first error.
bool Ky3PlayerSoundInputGrabber::setUpAudioDevice()
{
    int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0);
    if (err < 0) {
        pcm = nullptr;
        logError("Failed to open AudioOutputUnit : %ld", err);
        return false;
    }

    // The device's format.
    snd_pcm_hw_params_t* hw = nullptr;
    // The parameter block lives on the stack and goes away when this method returns, so no path
    // frees it.
    snd_pcm_hw_params_alloca(&hw);
    unsigned minChannels = 0;
    unsigned maxChannels = 0;
    err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_get_channels_min(hw, &minChannels);
    if (err >= 0)
        err = snd_pcm_hw_params_get_channels_max(hw, &maxChannels);
    if (err < 0) {
        logError("Failed to get input device ASBD : %ld", err);
        return false;
    }
    // Takes the channel count nearest to two that the device allows: a range of 1 to 8 gives 2, 1
    // to 1 gives 1, and 4 to 8 gives 4. The inner maxima keep a reported zero out.
    deviceChannels = std::clamp(2u, std::max(minChannels, 1u), std::max(maxChannels, 1u));
    // The delegate gets at most two channels; a device opened with four is still read into four
    // buffers, and the last two are not passed on.
    channels = std::min(deviceChannels, 2u);

    // Floats, one buffer per channel, at the device's rate.
    unsigned rate = wantedRate;
    snd_pcm_uframes_t period = wantedPeriodFrames;
    snd_pcm_uframes_t bufferFrames = wantedPeriodFrames * wantedPeriods;
    // This access mode is what lets the capture loop read with snd_pcm_readn and one pointer per
    // channel.
    err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_NONINTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, deviceChannels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &bufferFrames);
    if (err < 0) {
        logError("Failed to set AudioUnit output format : %ld", err);
        return false;
    }
    err = snd_pcm_hw_params(pcm, hw);
    if (err < 0) {
        logError("Failed to initialize AudioUnit : %ld", err);
        return false;
    }
    // The period is read back from the installed configuration because the "near" calls may settle
    // on another size. It sizes the buffers, so zero and huge values are refused.
    err = snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    if (err >= 0 && (period == 0 || period > largestPeriodFrames))
        err = -EINVAL;
    if (err < 0) {
        logError("Failed to get audio sample size : %ld", err);
        return false;
    }
    periodFrames = uint32_t(period);

    outputFormat.sampleRate = float(rate);
    outputFormat.channelsPerFrame = channels;
    outputFormat.formatFlags = formatFlagIsFloat | formatFlagIsPacked;
    if (channels > 1)
        outputFormat.formatFlags |= formatFlagIsNonInterleaved;

    try {
        // The pointers refer to the vectors' storage, so the buffers must not be resized once
        // these are collected.
        deviceBuffers.assign(deviceChannels, std::vector<float>(periodFrames, 0.0f));
        for (std::vector<float>& buffer : deviceBuffers)
            bufferPointers.push_back(buffer.data());
    } catch (const std::bad_alloc&) {
        deviceBuffers.clear();
        bufferPointers.clear();
        logError("Failed to allocate AudioBufferList : %ld", 0);
        return false;
    }

    // A missing mixer does not fail the set-up: sound is still captured, only without a device
    // volume.
    setUpMixer();
    return true;
}

// Ends with mixer and captureElement both set or both null. volumeControlable becomes true only in
// the first case, which is why the volume methods test it before touching either.
void Ky3PlayerSoundInputGrabber::setUpMixer()
{
    // Many inputs have no capture control (and no card has none): the volume
    // is then simply not controllable, nothing to report.
    VexaloAlsaMessages messages;
    messages.discard();
    if (snd_mixer_open(&mixer, 0) < 0) {
        mixer = nullptr;
        return;
    }
    if (snd_mixer_attach(mixer, "default") < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        closeMixer();
        return;
    }
    // The "Capture" control, else the first with a capture volume.
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer); elem != nullptr; elem = snd_mixer_elem_next(elem)) {
        if (!snd_mixer_selem_is_active(elem) || !snd_mixer_selem_has_capture_volume(elem))
            continue;
        // The search goes on after a fallback is found, so a "Capture" control that comes later
        // replaces it.
        if (captureElement == nullptr || std::strcmp(snd_mixer_selem_get_name(elem), "Capture") == 0)
            captureElement = elem;
    }
    if (captureElement == nullptr) {
        closeMixer();
        return;
    }
    // Index 0 is the control as a whole (one volume for every channel), 1
    // and 2 the captured channels.
    const bool whole = snd_mixer_selem_is_capture_mono(captureElement) ||
                       snd_mixer_selem_has_capture_volume_joined(captureElement);
    // A stereo control with separate volumes marks indexes 1 and 2 as writable, a joined one only
    // index 0, so a volume is never set both as a whole and per channel.
    for (uint32_t i = 0; i <= channels && i < 3; ++i) {
        isChannelVolumeWritable[i] =
            i == 0 ? whole
                   : !whole && snd_mixer_selem_has_capture_channel(captureElement,
                                                                   snd_mixer_selem_channel_id_t(mixerChannel(int(i))));
        volumeControlable = volumeControlable || isChannelVolumeWritable[i];
    }
}

void Ky3PlayerSoundInputGrabber::closeMixer()
{
    if (mixer != nullptr)
        snd_mixer_close(mixer);
    // The element belongs to the mixer, so its pointer is dropped together with the handle. A
    // second call then does nothing.
    mixer = nullptr;
    captureElement = nullptr;
}

int Ky3PlayerSoundInputGrabber::mixerChannel(int index) const
{
    return index == 0 ? SND_MIXER_SCHN_MONO : index == 1 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
}

// Returns false if capture is already running, or if the device or the thread cannot be started.
bool Ky3PlayerSoundInputGrabber::start()
{
    std::lock_guard<std::mutex> control(controlMutex);
    if (running)
        return false;
    // A capture thread that ended by itself (the device failed).
    if (captureThread.joinable())
        captureThread.join();
    int err = 0;
    // A freshly configured device is already prepared; after stop has dropped the stream it has to
    // be prepared again.
    if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED)
        err = snd_pcm_prepare(pcm);
    if (err < 0) {
        std::fprintf(stderr, "Failed to start AudioUnit: %lu\n", static_cast<unsigned long>(-err));
        return false;
    }
    // Set before the thread exists, because the loop leaves as soon as it sees the flag false.
    running = true;
    try {
        captureThread = std::thread(&Ky3PlayerSoundInputGrabber::captureLoop, this);
    } catch (const std::system_error& error) {
        running = false;
        std::fprintf(stderr, "Failed to start AudioUnit: %lu\n", static_cast<unsigned long>(error.code().value()));
        return false;
    }
    return true;
}

void Ky3PlayerSoundInputGrabber::stop()
{
    std::lock_guard<std::mutex> control(controlMutex);
    bool wasRunning;
    {
        // The flag changes under the mutex the loop waits with. Otherwise the loop could test it,
        // miss the notification and sleep until its due time.
        std::lock_guard<std::mutex> pace(paceMutex);
        wasRunning = running.exchange(false);
    }
    paceWake.notify_all();
    // A delegate may call stop from the capture thread, which cannot join itself. The loop then
    // ends by itself, and a later start or stop joins it.
    if (captureThread.joinable() && captureThread.get_id() != std::this_thread::get_id())
        captureThread.join();
    // Only the call that ended a running capture drops the stream; a loop that stopped on a device
    // error has already cleared the flag.
    if (!wasRunning)
        return;
    const int err = snd_pcm_drop(pcm);
    if (err < 0)
        std::fprintf(stderr, "Failed to stop AudioUnit: %lu\n", static_cast<unsigned long>(-err));
}

namespace {
// A moment paired with the number of frames read by then; the loop works out when later frames are
// due from it.
struct PaceAnchor {
    Clock::time_point time;
    uint64_t frames = 0;
};
}  // namespace

// Runs on the capture thread: reads a period, delivers it, then waits until that much real time
// has passed, until stop is called or the device fails for good.
void Ky3PlayerSoundInputGrabber::captureLoop()
{
    const double rate = outputFormat.sampleRate;
    const std::span<const float* const> delivered(bufferPointers.data(), channels);
    bool receiverFailureLogged = false;
    // An exception leaving the thread function would end the program, so it is caught here.
    // Capture goes on, and the message is printed once per run.
    auto deliver = [&](uint32_t frames) {
        try {
            delegate(frames, delivered);
        } catch (...) {
            if (!receiverFailureLogged)
                std::fprintf(stderr, "Sound input: the receiver of the captured samples failed\n");
            receiverFailureLogged = true;
        }
    };
    PaceAnchor anchor{Clock::now(), 0};
    uint64_t framesRead = 0;
    bool overrunLogged = false;
    while (running) {
        // A device that has less than a period ready keeps time itself: the
        // pacing starts again from now, so the capture follows its clock.
        const snd_pcm_sframes_t ready = snd_pcm_avail_update(pcm);
        if (ready >= 0 && snd_pcm_uframes_t(ready) < periodFrames)
            anchor = PaceAnchor{Clock::now(), framesRead};

        // The library's lines about one read come as one.
        VexaloAlsaMessages messages;
        snd_pcm_sframes_t frames = snd_pcm_readn(pcm, reinterpret_cast<void**>(bufferPointers.data()), periodFrames);
        // Overrun, suspend and interrupted call are the cases snd_pcm_recover handles; its last
        // argument keeps it from printing its own message.
        if (frames == -EPIPE || frames == -ESTRPIPE || frames == -EINTR) {
            const int recovered = snd_pcm_recover(pcm, int(frames), 1);
            if (recovered >= 0) {
                if (frames == -EPIPE && !overrunLogged) {
                    std::fprintf(stderr, "Sound input overrun: captured samples were lost\n");
                    overrunLogged = true;
                }
                // The gap delivered no frames, so counting from the old anchor would put the due
                // times in the past and switch off the pacing until the count caught up.
                anchor = PaceAnchor{Clock::now(), framesRead};
                continue;
            }
            frames = recovered;
        }
        if (frames < 0) {
            std::fprintf(stderr, "Sound input device failed while capturing (%s): capture stopped\n",
                         snd_strerror(int(frames)));
            // A count of zero tells the delegate that capture ended on a device error. Empty reads
            // are skipped below, so it has no other meaning, and it is not sent if stop came
            // first.
            if (running)
                deliver(0);
            running = false;
            return;
        }
        // The read can block, so stop may have been called meanwhile; the frames just read are
        // then discarded.
        if (!running)
            return;
        if (frames == 0)
            continue;
        deliver(uint32_t(frames));
        framesRead += uint64_t(frames);

        // Never ahead of real time.
        const auto due = anchor.time + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                           double(framesRead - anchor.frames) / rate));
        // At 48000 frames per second, 512 frames after the anchor are due about 10.7 ms after it.
        // If that moment has passed the wait returns at once, and stop cuts it short through the
        // predicate.
        std::unique_lock<std::mutex> pace(paceMutex);
        paceWake.wait_until(pace, due, [this] { return !running; });
    }
}

// Without a controllable device volume this returns the value last set. Otherwise it is replaced
// by the device's level, and a channel that cannot be read leaves the result as it was.
float Ky3PlayerSoundInputGrabber::getInputVolume()
{
    std::lock_guard<std::mutex> guard(volumeMutex);
    float volume = currentVolume;
    if (!volumeControlable)
        return volume;
    // Handles pending mixer events first, so that changes made by other programs show in the
    // values read below.
    snd_mixer_handle_events(mixer);
    long minimum = 0;
    long maximum = 0;
    snd_mixer_selem_get_capture_volume_range(captureElement, &minimum, &maximum);
    for (uint32_t i = 0; i < channels && i < 3; ++i) {
        if (!isChannelVolumeWritable[i])
            continue;
        long value = 0;
        const int err = snd_mixer_selem_get_capture_volume(
            captureElement, snd_mixer_selem_channel_id_t(mixerChannel(int(i))), &value);
        if (err < 0) {
            logError("AudioDeviceGetProperty(kAudioDevicePropertyVolumeDecibels) failed : %ld", err);
            continue;
        }
        // Scales the device's range to 0..1: 15 in a range of 0 to 31 gives about 0.48. An empty
        // range gives 0 instead of dividing by zero.
        volume = maximum > minimum ? float(double(value - minimum) / double(maximum - minimum)) : 0.0f;
    }
    return std::clamp(volume, 0.0f, 1.0f);
}

bool Ky3PlayerSoundInputGrabber::setInputVolume(float volume)
{
    std::lock_guard<std::mutex> guard(volumeMutex);
    // NaN needs its own case, since std::clamp would pass it through.
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    // Stored before the device is touched, so the value is kept even when there is no control or a
    // later step fails.
    currentVolume = volume;
    if (!volumeControlable)
        return true;
    snd_mixer_handle_events(mixer);
    for (uint32_t i = 0; i <= channels && i < 3; ++i) {
        if (!isChannelVolumeWritable[i])
            continue;
        const auto channel = snd_mixer_selem_channel_id_t(mixerChannel(int(i)));
        long minimum = 0;
        long maximum = 0;
        int err = snd_mixer_selem_get_capture_volume_range(captureElement, &minimum, &maximum);
        if (err < 0) {
            logError("AudioDeviceGetProperty(kAudioDevicePropertyVolumeScalarToDecibels) failed : %ld", err);
            return false;
        }
        // The reverse of the scaling in getInputVolume, rounded to a whole step: 0.5 in a range of
        // 0 to 31 gives 16, which reads back as about 0.52.
        const long wanted = minimum + std::lround(double(volume) * double(maximum - minimum));
        long current = 0;
        err = snd_mixer_selem_get_capture_volume(captureElement, channel, &current);
        if (err < 0) {
            logError("AudioDeviceGetProperty(kAudioDevicePropertyVolumeDecibels) failed : %ld", err);
            return false;
        }
        if (current == wanted)
            continue;
        // Channels are set one after another, so a failure here leaves those before it at the new
        // level.
        err = snd_mixer_selem_set_capture_volume(captureElement, channel, wanted);
        if (err < 0) {
            logError("AudioDeviceSetProperty(kAudioDevicePropertyVolumeDecibels) failed : %ld", err);
            return false;
        }
    }
    return true;
}
