// The program's one sound output: every playing source (a movie's sound
// track) is mixed into it (summed, clipped) and played through ALSA's
// "default" PCM as interleaved 16-bit stereo at outputRate, so devices
// without software mixing work too. When no PCM opens (no /dev/snd), or the
// device fails while playing, a null output takes the samples at the same
// pace instead (one log line on a failure; a start without a device is
// logged and put on screen (VexaloScreenNotices) once, and again only after
// a device played in between). The output runs on a thread of
// its own while it has sources; when the last source goes, that thread
// drains the PCM (what the device still holds plays out), closes it and
// ends, and nobody waits for it: a source added meanwhile is played once the
// drain is over, on the device opened anew.
//
// A source is a queue of stereo float frames that its owner (a movie's
// serving thread) fills ahead of the output, with left and right gains and
// fades the mixer applies frame by frame: the owner never waits on the
// output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VexaloSoundSource {
public:
    // Frames of a fade-out or fade-in (about 100 ms).
    static constexpr int fadeFrames = 4800;

    // Gains applied by the mixer (1 is full; volume and balance give them).
    void setGains(float left, float right);
    // Appends `frames` stereo frames (interleaved left, right).
    void write(const float* stereo, int frames);
    // Frames queued that the output has not taken, not counting the frames
    // of a running fade-out.
    int queuedFrames() const;
    // Drops what is queued (a fade-out that runs keeps its frames when
    // keepFadeOut).
    void clear(bool keepFadeOut = false);
    // Fades what is queued out over at most fadeFrames (dropping the rest),
    // then fades in what is written next.
    void fadeOutIn();
    // Fade-outs begun so far.
    int fades() const;
    // Mixer use: adds up to `frames` frames, times the gains and fades, into
    // `mix`; missing frames are silence.
    void mixInto(float* mix, int frames);

private:
    mutable std::mutex mutex;
    std::deque<float> samples;  // interleaved stereo
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    int fadeOutTotal = 0;
    int fadeOutLeft = 0;
    int fadeInLeft = 0;
    int fadeCount = 0;
};

class VexaloSoundOutput {
public:
    static constexpr unsigned outputRate = 48000;
    static constexpr int periodFrames = 512;

    // The program's output.
    static VexaloSoundOutput& shared();

    // A source mixed into the output until removed. Neither waits for a
    // drain of the device.
    void addSource(const std::shared_ptr<VexaloSoundSource>& source);
    void removeSource(const std::shared_ptr<VexaloSoundSource>& source);
    std::size_t sourceCount() const;
    // Whether the output's thread runs: it plays, or drains the device after
    // its last source went.
    bool isRunning() const;

    // Mixes `frames` frames of the given sources into `out` (interleaved
    // stereo 16-bit), summed and clipped; the output thread's work.
    static void mixPeriod(const std::vector<std::shared_ptr<VexaloSoundSource>>& sources, std::vector<float>& mix,
                          int16_t* out, int frames);

    // Whether the last run played through ALSA (false: the null output).
    bool playsThroughDevice() const { return onDevice.load(); }

    ~VexaloSoundOutput();

private:
    VexaloSoundOutput() = default;
    void run();
    void playWhileSourcesLast();

    // Starting and joining the thread (taken before mutex).
    std::mutex lifecycle;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<VexaloSoundSource>> sources;
    std::thread thread;
    bool running = false;  // under mutex: the thread runs; it clears it last
    bool closing = false;  // under mutex: the output is destroyed
    std::atomic<bool> onDevice{false};
    std::atomic<bool> noDeviceSaid{false};  // the silence was told and no device played since
};
