// One live video channel of the capture manager (Ky3PlayerVideoCaptureManager)
// and the triple buffer its frames cross to the render thread through.
//
// A channel is bound to one device input of the manager's backend, by the
// settings the user confirmed in the settings dialog (kept in the user
// defaults under "VXL_VIDEOCAPTURE_SYSDATA<n>" and "VXL_VIDEOCAPTURE_NAME<n>")
// or automatically at start. It captures only while live capture
// representations (Ky3PureWORVideoCapture) use it: its capture thread opens
// the device input, scales every kept frame into the decompression canvas
// (at most 1080 lines from the source, else 480, times the scale) and copies
// it into the write canvas of the current buffer; the render thread takes the
// newest complete frame from the display canvas without waiting.
//
// States: unbound (no settings) -> bound (settings, closed) -> open (source,
// buffer) -> capturing (open and in use). A scale or codec-quality change
// closes the channel; a wanted channel that is closed (after such a change,
// a failed opening or a device that went away) is opened again by idle once
// more than 999 ms have passed, each time with the restart line.
//
// Threads: idle, opening, closing and frames on the capture thread; the
// settings dialog on the main thread while the manager suspends idling;
// getCanvas, checkPanelRefresh, glThreadProcessDeadBuffers and the
// representations' calls (start/stopCapturing, subscribe/unsubscribe) on the
// render thread; scripts set the scale, rate and codec quality directly.
// Lock order: capture lock, then buffer lock. Replaced buffers are freed only
// on the render thread, after every subscriber was told
// (videoCaptureBufferDidChange), so a canvas is never freed while drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ky3VideoCaptureBackend.h"
#include "PexaTimer.h"

class Ky3AVCanvasConverter;
class Ky3Lock;
class Ky3PlayerVideoCaptureManager;
class Ky3PureWORVideoCapture;
class PexaCanvas;

// Three canvases of one size: the capture thread writes one, the newest
// complete frame waits in another, the render thread shows the third. The
// canvases stay locked for the buffer's whole life so their pixels never move.
class Ky3PlayerVideoCaptureBuffer {
public:
    // Canvas flags of the buffer canvases (texture priority, rectangle
    // texture, ARGB pixels).
    static constexpr unsigned long canvasFlags = 7;

    Ky3PlayerVideoCaptureBuffer(int width, int height);
    ~Ky3PlayerVideoCaptureBuffer();
    Ky3PlayerVideoCaptureBuffer(const Ky3PlayerVideoCaptureBuffer&) = delete;
    Ky3PlayerVideoCaptureBuffer& operator=(const Ky3PlayerVideoCaptureBuffer&) = delete;

    PexaCanvas* canvases[3] = {nullptr, nullptr, nullptr};
    int writeIndex = 0;
    int displayIndex = 2;
    int readyIndex = 1;
    bool newFrame = false;
    bool hasFrame = false;
    bool refreshPending = false;
};

class Ky3PlayerVideoCapture {
public:
    // The stored keys of channel number n: prefix followed by n in decimal.
    static constexpr const char* dataKeyPrefix = "VXL_VIDEOCAPTURE_SYSDATA";
    static constexpr const char* nameKeyPrefix = "VXL_VIDEOCAPTURE_NAME";
    // Record use of an open channel (low-latency capture), and none.
    static constexpr int usageRecord = 9;

    // Loads the channel's settings from the user defaults and binds it from them.
    Ky3PlayerVideoCapture(Ky3PlayerVideoCaptureManager* manager, int channelNumber);
    virtual ~Ky3PlayerVideoCapture();
    Ky3PlayerVideoCapture(const Ky3PlayerVideoCapture&) = delete;
    Ky3PlayerVideoCapture& operator=(const Ky3PlayerVideoCapture&) = delete;

    // One pass of the capture thread (see the header); true while the
    // channel is open and in use.
    virtual bool idle();

    // --- Render thread ------------------------------------------------------
    // One user more or less (a representation); applied by the next idle.
    void startCapturing();
    void stopCapturing();
    void subscribe(Ky3PureWORVideoCapture* representation);
    void unsubscribe(Ky3PureWORVideoCapture* representation);
    // The newest complete frame, or null (no backend, no buffer, closed, no
    // frame yet).
    PexaCanvas* getCanvas();
    // Whether a frame arrived since the flag was last cleared (clear: clear it).
    bool checkPanelRefresh(bool clear);
    // Tells every subscriber that the buffers changed, then frees the
    // replaced ones.
    void glThreadProcessDeadBuffers();

    // --- Capture thread -----------------------------------------------------
    // Reads what the open source has (at most a few frames, never waiting)
    // and takes each in; a source that went away closes the channel.
    void pumpFrames();
    // One frame of the source (rate quality, scaling, copy into the buffer).
    void updateData(const struct AVFrame& frame);
    // Opens and closes the device input.
    void directStartCapture();
    void directStopCapture();
    // Opens when needed and puts the channel into record use; false without
    // a backend or when it cannot open.
    bool doStartCapture();
    void doStopCapture();
    // Binds the channel to a device and input of the backend's list, or
    // (-1, -1) from its settings (dropped when the device's name is not the
    // saved one any more).
    void configureVideoChannel(int16_t deviceIndex, int16_t inputIndex);

    // --- Main thread (the manager suspends idling) --------------------------
    // The settings dialog for this channel; true when the user confirmed it.
    bool showSysSetup();

    // --- Settings -----------------------------------------------------------
    void prefToUserData();
    void userDataToPref();
    void resetPreferences();
    // The device name and indexes of the current settings in the backend's list.
    void updateDeviceNameAndIndexes();

    void getDeviceIndexes(int16_t* deviceIndexOut, int16_t* inputIndexOut) const;
    std::string getDeviceName() const;
    bool isOpen() const { return channelOpen.load(); }
    int getChannelNumber() const { return channelNumber; }
    int getSourceWidth() const { return sourceWidth.load(); }
    int getSourceHeight() const { return sourceHeight.load(); }
    int getScaledWidth() const { return scaledWidth.load(); }
    int getScaledHeight() const { return scaledHeight.load(); }
    const std::optional<Ky3VideoCaptureSettings>& getSettings() const { return settings; }
    // Frames copied into buffers since the channel was made.
    uint64_t framesCaptured() const { return capturedFrames.load(); }

    // Set by scripts (through the manager): applied by idle, the rate
    // quality with the next frame.
    std::atomic<float> requestedScale{1.0f};
    std::atomic<int> requestedCodecQuality{2};
    std::atomic<int> rateQuality{2};
    // Set at the end of every idle; a representation waiting for the
    // channel clears it.
    std::atomic<bool> idled{false};
    std::atomic<bool> inSetup{false};
    std::atomic<bool> active{false};

private:
    std::string dataKey() const;
    std::string nameKey() const;
    // Under the capture lock: the current buffer (if any) waits for the
    // render thread; a new one of the scaled size replaces it (none when
    // the size is 0).
    void replaceBuffer(int width, int height);
    void closeSource();

    std::unique_ptr<Ky3Lock> captureLock;
    std::unique_ptr<Ky3Lock> bufferLock;
    // The canvas frames are scaled into (kept locked), and the scaler.
    std::unique_ptr<PexaCanvas> offscreen;
    std::unique_ptr<Ky3AVCanvasConverter> converter;
    std::atomic<int> scaledWidth{0};
    std::atomic<int> scaledHeight{0};
    std::atomic<int> sourceWidth{0};
    std::atomic<int> sourceHeight{0};
    Ky3PlayerVideoCaptureManager* manager;
    int channelNumber;
    // The open device input (the "channel" of the capture device) and its use.
    std::unique_ptr<Ky3VideoCaptureSource> source;
    std::atomic<bool> channelOpen{false};
    int usage = 0;
    std::string deviceName;
    int16_t inputIndex = -1;
    int16_t deviceIndex = -1;
    std::atomic<bool> hasData{false};
    float currentScale = 1.0f;
    int useCount = 0;
    int appliedUseCount = 0;
    int frameSkip = 0;
    int appliedCodecQuality = 2;
    std::optional<Ky3VideoCaptureSettings> settings;
    std::string savedDeviceName;
    bool settingsFromPreferences = false;
    std::atomic<Ky3PlayerVideoCaptureBuffer*> currentBuffer{nullptr};
    std::vector<Ky3PlayerVideoCaptureBuffer*> deadBuffers;
    PexaTimer restartTimer;
    std::vector<Ky3PureWORVideoCapture*> subscribers;
    std::atomic<uint64_t> capturedFrames{0};
};
