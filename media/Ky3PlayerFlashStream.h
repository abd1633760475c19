// One Flash movie played for one world object. A windowless instance of the
// Flash plug-in (Ky3FlashTools) draws into the stream's drawing canvas;
// finished frames reach the render thread through a ring of three canvases
// (write, ready, display).
//
// Threads: the render thread creates and releases streams, queues play, stop
// and go-to-frame commands and takes frames. The GUI thread makes every
// plug-in call: its periodical work runs processStreams, which builds queued
// streams, drives the running ones with events and deletes released ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Ky3FlashPluginAPI.h"
#include "Ky3Lock.h"
#include "Ky3PlayerFlashStreamBase.h"
#include "Ky3PureAbstractMedia.h"
#include "PexaCanvas.h"
#include "PexaUniString.h"

class Ky3PlayerFlashStreamMem;

class Ky3PlayerFlashStream : public Ky3PlayerFlashStreamBase {
public:
    // A queued command.
    struct flashCmd {
        enum : int32_t { play = 0, stop = 1, gotoFrame = 2 };
        int32_t kind;
        int32_t frame;
    };

    // Queues the stream for building; holds one use of the memory copy (may
    // be null) until the stream is deleted.
    Ky3PlayerFlashStream(const PexaUniString& path, pxt_CanvasFiltering magnification,
                         pxt_CanvasFiltering minification, ky3_MediaStreamQuality quality,
                         Ky3PlayerFlashStreamMem* memory);
    Ky3PlayerFlashStream(const Ky3PlayerFlashStream&) = delete;
    Ky3PlayerFlashStream& operator=(const Ky3PlayerFlashStream&) = delete;

    // Gives the stream up (render thread): the textures the render targets
    // made of its frames go now, in the render thread's contexts; the GUI
    // thread deletes it on its next pass. The stream must not be used
    // afterwards.
    void release();
    // Waits (busy wait) until the build was attempted.
    void waitReady() override;
    // Whether the build was attempted.
    bool isReady() override { return built.load(); }
    // True while the memory copy the stream reads from is still loading.
    bool waitingForPreload();
    // Whether a frame arrived since the last clearing call.
    bool checkPanelRefresh(bool clear) override;
    // Length of the movie in seconds; 1 while frame count or rate is unknown.
    double getTimeLength() override;
    void setQuality(ky3_MediaStreamQuality quality);
    void set_filtering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification);
    // Queues a jump to the frame shown at seconds.
    void setTimePosition(double seconds) override;
    // Queues play (any rate but 0) or stop (0).
    void setTimeRate(double rate) override;
    double getTimeRate() override { return rate.load(); }
    // The frame to show, or null while not running or before the first frame.
    PexaCanvas* getFlashCanvas() override;

    // GUI thread: calls a method of the movie's scriptable object (results as
    // Ky3FlashTools::invoke).
    int invoke(const char* method, const NPVariant* args, uint32_t argCount, NPVariant* result);
    int invoke(const char* method, int& result);
    int invoke(const char* method, bool& result);

    // GUI thread: one pass over all streams. True while streams wait to be
    // built.
    static bool processStreams();

    // State, readable from any thread.
    bool isBuilt() const { return built.load(); }
    bool isRunning() const { return !notRunning.load(); }
    int32_t getWidth() override { return width; }
    int32_t getHeight() override { return height; }
    double getFrameRate() const { return frameRate.load(); }
    // The file's size in bytes (0 until built).
    double getFileSize() const { return fileLength.load(); }
    int getTotalFrames() const { return totalFrames.load(); }
    const PexaUniString& getPath() const { return path; }
    int32_t getDrawingModel() const { return drawingModel; }

    // Browser side (GUI thread): the plug-in asks to be drawn again, or
    // chooses its drawing model.
    void markNeedsRedraw() { needsRedraw.store(true); }
    void setDrawingModel(int32_t model) { drawingModel = model; }

private:
    // Only the GUI thread's pass deletes a stream.
    ~Ky3PlayerFlashStream() override;

    bool deferredInit();
    bool flashInit();
    bool prepareDrawingPort();
    void releaseDrawingPort();
    bool setWindow(int windowWidth, int windowHeight);
    bool loadFile(const PexaUniString& file);
    bool update();
    void frameChangedUpdateBuffer();
    int invokeWithFrame(const char* method, int32_t frame);

    // Frame ring.
    PexaCanvas canvases[3];
    int writeIndex = 0;
    int readyIndex = 1;
    int displayIndex = 2;
    bool newFrame = false;
    bool haveFrame = false;
    bool framesLocked = false;
    Ky3Lock swapLock{true};

    // Commands from the render thread.
    std::deque<flashCmd> commands;
    Ky3Lock cmdLock{true};

    std::atomic<bool> released{false};
    std::atomic<bool> built{false};
    std::atomic<bool> notRunning{true};
    std::atomic<bool> needsRedraw{false};
    std::atomic<bool> needsPanelRefresh{false};

    std::atomic<int> totalFrames{1};
    PexaUniString path;
    pxt_CanvasFiltering filteringMag;
    pxt_CanvasFiltering filteringMin;
    ky3_MediaStreamQuality currentQuality;
    std::atomic<ky3_MediaStreamQuality> requestedQuality;
    Ky3PlayerFlashStreamMem* memoryCopy;

    int width = 0;
    int height = 0;
    std::atomic<double> frameRate{0.0};
    std::atomic<double> fileLength{0.0};
    std::atomic<double> rate{0.0};

    // The plug-in instance and what it draws into.
    NPP_t instance{nullptr, this};
    bool haveInstance = false;
    NPObject* scriptable = nullptr;
    NPWindow window{};
    Ky3FlashBitmap bitmap{};
    bool portReady = false;
    PexaCanvas drawingCanvas;
    bool drawingLocked = false;
    int32_t drawingModel = NPDrawingModelCoreGraphics;

    static std::vector<Ky3PlayerFlashStream*> flashToBuild;
    static std::vector<Ky3PlayerFlashStream*> flashToDelete;
    static std::vector<Ky3PlayerFlashStream*> flashActive;
    static Ky3Lock& flashLock();
};
