// The live video capture of the process: one manager over one capture
// backend (Video4Linux2 devices in the program, libavfilter test sources in
// tests), always with four channels (Ky3PlayerVideoCapture, numbers 0 to 3)
// unless it has no backend, in which case it has none and scripts get no
// capture.
//
// At construction every channel binds itself from its stored settings;
// unless "videocapture_noautoconfigure" is in the user defaults, channels
// left unbound then get the free device inputs in order (smallest device,
// then input, first), named with " (auto)". All channels are then closed:
// a channel opens when a representation uses it.
//
// idle() is the capture thread's pass (the movie thread; the main
// periodical's movie work on the display-link path): every channel's idle,
// then, while some channel is active, the frames of every open channel.
// showSysSetup (main thread) suspends idling for the time of the dialog.
// install() fills the player host's capture hooks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Ky3VideoCaptureBackend.h"

class Ky3PlayerVideoCapture;

class Ky3PlayerVideoCaptureManager {
public:
    // Channels a manager with a backend owns.
    static constexpr int channelCount = 4;
    // The user default whose presence turns automatic binding off.
    static constexpr const char* noAutoConfigureKey = "videocapture_noautoconfigure";

    // The settings dialog: shows the devices with settings preselected
    // (current: the channel's, or none) and answers whether the user
    // confirmed, with the chosen settings in chosen. Runs on the main thread.
    using SettingsDialog = std::function<bool(int channelNumber, const std::vector<Ky3VideoCaptureDevice>& devices,
                                              const Ky3VideoCaptureSettings* current,
                                              Ky3VideoCaptureSettings& chosen)>;

    // Builds everything (see the header), then becomes the global manager:
    // other threads (the render tick) see it only whole. A null backend gives
    // a manager without channels.
    explicit Ky3PlayerVideoCaptureManager(std::unique_ptr<Ky3VideoCaptureBackend> backend);
    ~Ky3PlayerVideoCaptureManager();
    Ky3PlayerVideoCaptureManager(const Ky3PlayerVideoCaptureManager&) = delete;
    Ky3PlayerVideoCaptureManager& operator=(const Ky3PlayerVideoCaptureManager&) = delete;

    // The manager of the process, or null.
    static Ky3PlayerVideoCaptureManager* global() { return m_global.load(std::memory_order_acquire); }

    // Channel index, or null outside 0 .. number of channels - 1.
    Ky3PlayerVideoCapture* getVideoCapture(int index) const;
    int getChannelCount() const { return static_cast<int>(channels.size()); }

    // The capture thread's pass; answers whether capture runs.
    bool idle();
    // Render thread, every tenth tick.
    void glThreadProcessDeadBuffers();
    // Scripts: stored in that channel, applied by its idle (the rate quality
    // with its next frame); an index outside the channels does nothing, a
    // scale that is not a finite number above 0 is ignored.
    void setCodecQuality(int index, int quality);
    void setRateQuality(int index, int quality);
    void setScale(int index, float scale);
    // The settings dialog for one channel (main thread).
    void showSysSetup(int index);
    // Capture runs while some channel is active.
    int start();
    int stop();
    bool isRunning() const { return running.load(); }

    Ky3VideoCaptureBackend* getBackend() const { return backend.get(); }

    // The dialog showSysSetup runs (the player installs its own); without
    // one the dialog is never confirmed.
    static void setSettingsDialog(SettingsDialog dialog);
    static const SettingsDialog& settingsDialog();

    // The player host's capture hooks: made with a backend of
    // Video4Linux2 devices, idled, its dead buffers freed, deleted.
    static void install();

private:
    static std::atomic<Ky3PlayerVideoCaptureManager*> m_global;

    std::unique_ptr<Ky3VideoCaptureBackend> backend;
    std::atomic<bool> running{false};
    std::atomic<bool> inSetup{false};
    std::vector<Ky3PlayerVideoCapture*> channels;
    // Held by idle and by the steps of showSysSetup around the dialog.
    std::recursive_mutex idleMutex;
};
