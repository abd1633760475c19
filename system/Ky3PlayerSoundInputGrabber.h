// Captures the default audio input (ALSA's "default" PCM) and hands every
// captured period to a delegate as 32-bit float samples, one buffer per
// channel; reads and sets the input volume of the default card.
//
// The player host makes one grabber, stopped; it starts it when the first
// user asks for the sound level and stops it when the last one is done.
//
// Capture: the device's channels, at most 2 (a device with more is captured
// whole and its first two channels delivered); the device's rate (48 kHz when
// it offers a choice); maxFrames frames per period. A capture thread reads
// period by period and calls the delegate on that thread with the frame
// count and the channel buffers, which the next period overwrites: the
// delegate copies what it keeps. The thread never runs ahead of real time,
// also on devices that answer at once (ALSA's null device). An overrun is
// recovered and capture goes on; a device that fails (unplugged) is logged,
// the delegate gets one last buffer of 0 frames and capture stops.
//
// Volume: the capture volume of the default card's mixer. Without one (no
// sound card, or no capture control) the volume is not controllable: the
// setter keeps the value and answers true, the getter answers the value last
// set.
//
// Threads: start, stop and the volume calls may come from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

struct _snd_pcm;
struct _snd_mixer;
struct _snd_mixer_elem;

class Ky3PlayerSoundInputGrabber {
public:
    // Receives (frame count, one buffer of floats per channel).
    using Delegate = std::function<void(uint32_t frames, std::span<const float* const> buffers)>;

    // The delivered format, as the format flags of linear PCM describe it.
    static constexpr uint32_t formatFlagIsFloat = 1;
    static constexpr uint32_t formatFlagIsPacked = 8;
    static constexpr uint32_t formatFlagIsNonInterleaved = 32;
    struct Format {
        float sampleRate = 0.0f;
        uint32_t formatFlags = 0;  // float and packed (9), non-interleaved too (41) above 1 channel
        uint32_t bytesPerPacket = 4;
        uint32_t framesPerPacket = 1;
        uint32_t bytesPerFrame = 4;
        uint32_t channelsPerFrame = 0;
        uint32_t bitsPerChannel = 32;
    };

    // A stopped grabber of the default input, or null (logged) when there is
    // no delegate or the device cannot be set up.
    static std::unique_ptr<Ky3PlayerSoundInputGrabber> create(Delegate delegate);
    // Stops capture and closes the device.
    ~Ky3PlayerSoundInputGrabber();
    Ky3PlayerSoundInputGrabber(const Ky3PlayerSoundInputGrabber&) = delete;
    Ky3PlayerSoundInputGrabber& operator=(const Ky3PlayerSoundInputGrabber&) = delete;

    // Starts capture: false when already running, or (logged) when the device
    // cannot start.
    bool start();
    // Stops capture and waits for the capture thread to end; nothing when
    // stopped. A delegate call under way finishes first; none follows.
    void stop();

    bool isRunning() const { return running.load(); }
    bool isVolumeControlable() const { return volumeControlable; }
    float sampleRate() const { return outputFormat.sampleRate; }
    uint32_t numChannels() const { return channels; }
    uint32_t maxFrames() const { return periodFrames; }
    const Format& getOutputFormat() const { return outputFormat; }

    // The input volume, 0 to 1: the mixer's when it has one, else the value
    // last set (0 before any).
    float getInputVolume();
    // Clamps the volume to 0..1 and keeps it; sets it on every settable
    // channel of the mixer (the whole control and each captured channel).
    // false (logged) when the mixer refuses; true otherwise, also without a
    // settable volume.
    bool setInputVolume(float volume);

private:
    explicit Ky3PlayerSoundInputGrabber(Delegate delegate);
    bool setUpAudioDevice();
    void setUpMixer();
    void closeMixer();
    void captureLoop();
    // Waits until `frames` frames at the capture rate have passed since the
    // pacing anchor; false when stopped meanwhile.
    bool paceTo(uint64_t frames);
    int mixerChannel(int index) const;

    Delegate delegate;
    std::atomic<bool> running{false};
    _snd_pcm* pcm = nullptr;
    Format outputFormat;
    uint32_t deviceChannels = 0;  // channels read from the device
    uint32_t channels = 0;        // channels delivered: at most 2
    uint32_t periodFrames = 0;
    std::vector<std::vector<float>> deviceBuffers;  // one per device channel
    std::vector<float*> bufferPointers;

    std::mutex controlMutex;  // start and stop
    std::thread captureThread;
    std::mutex paceMutex;
    std::condition_variable paceWake;

    std::mutex volumeMutex;  // the mixer and currentVolume
    _snd_mixer* mixer = nullptr;
    _snd_mixer_elem* captureElement = nullptr;
    bool isChannelVolumeWritable[3] = {false, false, false};
    bool volumeControlable = false;
    float currentVolume = 0.0f;
};
