// One playing instance of a movie, for one user of a movie media. The render
// thread queues commands (rate, time, loop, back-and-forth, selection,
// volume, balance), reads the values back and takes frames; the thread that
// serves the stream (processStreams) opens the movie, applies the commands
// and decodes the frames the play clock asks for (Ky3AVMoviePlayer).
//
// Streams live in one process-wide map from a key to the stream, under
// mapLock; at most one movie is being opened or torn down at a time in the
// process (initLock). A stream reads its movie from the media's memory copy
// (Ky3PlayerMovieStreamMem) when it has a ready one, else from the file.
//
// Frames reach the render thread through a ring of three canvases (write,
// ready, display): the serving thread converts each new frame into the write
// canvas and swaps it with the ready one; getMovieCanvas swaps ready and
// display. Both swaps take the small buffer-swap lock.
//
// Threads: every stream is served by one thread for its whole life: the
// movie thread of the display-link path (processStreams(true)), or the movie
// thread of the timed path (processStreams(false)), as the player host
// chooses at launch. The serving thread opens the movies and applies the
// commands; the decoding and converting of a pass is shared out among the
// decode workers (Ky3PlayerDecodeWorkers), one stream to a job, and the pass
// ends once every stream's is done. Deleting a stream is the serving thread's
// work (or its worker's, below): the owner marks it (markForDeletion) and
// gives it up.
//
// In the player, the serving thread hands the slow steps of a stream to the
// stream worker (Ky3PlayerMovieStreamWorker): its opening, and the wake of a
// parked stream. The worker makes the stream's whole step as a pass would
// (open or wake, commands, first frame, and the park of a stream that stays
// asleep); the passes leave the stream alone meanwhile (neither served nor
// deleted) and take it back once the step is done, so that the other
// streams' frames never wait for it.
//
// An asleep stream (given back to its media) costs little: once the serving
// thread has put its first frame on display, it parks the stream: the
// decoder with its threads, the decoded frames, the sound track, the scaler
// and the two other canvases of the ring go; the opened movie, its facts and
// the canvas with the first frame stay. Woken again, the serving thread's
// next pass opens the decoder and the canvases again before it decodes; the
// first frame is on display meanwhile. The canvases' textures go on the
// render thread when the stream is put to sleep, before the serving thread
// may free a canvas.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerMovieStreamBase.h"
#include "PexaCanvas.h"
#include "PexaUniString.h"

class Ky3AVMoviePlayer;
class Ky3AVCanvasConverter;
class Ky3Lock;
class Ky3PlayerMovieStreamMem;
class Ky3PlayerMovieStreamWorker;

// One queued command.
struct Ky3PlayerMovieStreamCommand {
    enum : int32_t { rate = 0, loop = 1, time = 2, backAndForth = 3, volume = 4, balance = 5, selection = 6 };
    int32_t kind;
    double value;   // the rate, the time in seconds, the volume, the balance or the selection start
    double value2;  // the selection end
    bool flag;      // the loop or back-and-forth value, or the selection's keep-time flag
};

class Ky3PlayerMovieStream : public Ky3PlayerMovieStreamBase {
public:
    // Canvas flags of the frame canvases.
    static constexpr uint32_t frameCanvasFlags = 7;
    // Sentinels of a command pass: no such command came.
    static constexpr double noVolume = -1.0;
    static constexpr double noBalance = -10.0;
    static constexpr double noSelection = -1.0;

    // Registers the stream in the map (render thread).
    Ky3PlayerMovieStream();
    Ky3PlayerMovieStream(const Ky3PlayerMovieStream&) = delete;
    Ky3PlayerMovieStream& operator=(const Ky3PlayerMovieStream&) = delete;

    // The open request, made once: the movie at path, a box of at most
    // width x height (0 or less: no limit), the frame canvases' filtering,
    // the media's memory copy (may be null; the stream holds one use of it).
    // The serving thread opens the movie on its next pass.
    void initMovie(const PexaUniString& path, int width, int height, pxt_CanvasFiltering magnification,
                   pxt_CanvasFiltering minification, Ky3PlayerMovieStreamMem* memory);
    // The media hands the stream out (awake) or takes it back (sleep): the
    // next pass resets rate, time, loop and back-and-forth; queued commands
    // are dropped. sleep also drops the textures of the frame canvases.
    void awake();
    void sleep();
    // Whether the stream is parked: asleep, without decoder or frames other
    // than the one on display (see above).
    bool isParked() const { return parked.load(); }
    // The owning media gives the stream up (render thread): the textures the
    // render targets made of its frames go now, in the render thread's
    // contexts; the serving thread tears the rest down and deletes it.
    // Nothing may call the stream afterwards.
    void markForDeletion();

    // Non-zero asks for high-quality scaling (bicubic) instead of fast
    // bilinear.
    std::atomic<int> quality{0};

    // --- Commands and values (render thread) ------------------------------
    // Setters store the value at once and queue the command; non-finite
    // rates, times, selections, volumes and balances are ignored.
    void setTimeRate(double rate) override;
    void setTimePosition(double seconds) override;
    void setLoopMode(bool loop) override;
    void setAutoReverse(bool autoReverse) override;
    void setMovieSelection(double start, double end, bool keepTime) override;
    void setSoundVolume(double volume) override;
    void setSoundBalance(double balance) override;
    double getTimeRate() override { return rateValue.load(); }
    double getTimePosition() override { return timeValue.load(); }
    double getSoundVolume() override { return volumeValue.load(); }
    double getSoundBalance() override { return balanceValue.load(); }
    bool getLoopMode() override { return loopValue.load(); }
    bool getAutoReverse() override { return backAndForthValue.load(); }
    void getMovieSelection(double& start, double& end) override;
    bool isThereAPendingTimeRateCMD();

    // Readiness: false while the open is pending; true once it failed;
    // unless ignoreCommands, false while commands wait (or a still frame at a
    // new time was not decoded yet); else whether a frame is there.
    bool isReady(bool ignoreCommands) override;
    void waitReady() override;
    // Whether the queue is empty and the serving thread decoded after the
    // last commands (which it applied before); waitCommandsDone waits for it.
    bool commandsDone();
    void waitCommandsDone();
    // The canvas of the newest frame: null before the first frame; the same
    // canvas until a newer frame is complete. Asleep: the canvas on display,
    // which the caller only tests for null (its frame is the first one once
    // the stream is parked).
    PexaCanvas* getMovieCanvas() override;
    // Whether a new frame arrived; clear: forget it.
    bool checkPanelRefresh(bool clear) override;

    // Movie facts (0 until opened).
    float getWidth() override { return static_cast<float>(realWidth.load()); }
    float getHeight() override { return static_cast<float>(realHeight.load()); }
    double getLength() override { return durationSeconds.load(); }
    int getFrameCount() const { return frameCount.load(); }
    double getFileSize() const { return fileSize.load(); }
    bool hasSound() const { return soundFound.load(); }
    // What initMovie asked for: the buffer box and the frames' filtering (a
    // mipmap minification as asked, though the frames get linear).
    int getRequestedWidth() const { return requestedWidth; }
    int getRequestedHeight() const { return requestedHeight; }
    pxt_CanvasFiltering getMagnification() const { return magnification; }
    pxt_CanvasFiltering getMinification() const { return minification; }
    int getBoxWidth() const { return boxWidth; }
    int getBoxHeight() const { return boxHeight; }
    bool hasFailedToOpen() override { return openFailed.load(); }
    // Whether a wake failed (the decoder or the frames could not be had
    // again): the stream shows nothing more, and its media opens the movie
    // anew for its next user instead of handing this one out.
    bool hasFailedToWake() const { return wakeFailed.load(); }
    // Tests make wakes fail: while the probe answers true, a wake fails as a
    // decoder that cannot open again does (serving thread). Empty in the
    // program.
    static std::function<bool()> wakeRefusalProbe;
    bool isOpenPending() const { return pendingOpen.load(); }
    bool isOpened() override { return opened.load(); }
    void setOpened(bool value) override { opened = value; }
    bool isServedOnMovieThread() const { return servedOnMovieThread; }
    // The movie time's ticks a second (0 until opened).
    double getTimeScale() const { return timeScale.load(); }
    int getKey() const { return key; }
    // Whether the movie was read from the memory copy.
    bool openedFromMemory() const { return fromMemory.load(); }
    // What the last command pass applied to the movie: its volume (256 is
    // full), balance, whether its sound tracks play (the sound output reads
    // them), and its active segment in ticks (start -1: the whole movie).
    int getAppliedVolume() const { return appliedVolume.load(); }
    double getAppliedBalance() const { return appliedBalance.load(); }
    bool getSoundTracksEnabled() const { return soundTracksEnabled.load(); }
    void getActiveSegment(int64_t& start, int64_t& length) const
    {
        start = segmentStart.load();
        length = segmentLength.load();
    }

    // --- Serving thread ----------------------------------------------------
    // One service pass over the streams served by the calling thread: deletes
    // the streams marked for deletion, opens pending ones, applies commands
    // and decodes. True when a served stream is awake and playing, or its
    // step is being made by the worker. With a worker, the opening of a
    // stream, the wake of a parked one, its park and its teardown are handed
    // to it.
    static bool processStreams(bool onMovieThread, Ky3PlayerMovieStreamWorker* worker = nullptr);
    // Number of live streams (in the map).
    static std::size_t streamCount();

    // Movie streams of the whole process, for tests: the initLock, held while
    // a movie opens or is torn down.
    static Ky3Lock& openLock();
    // For tests: called by sleep, on its thread and holding no lock, between
    // dropping the frames' textures and marking the stream asleep.
    static inline void (*sleepStepHook)(Ky3PlayerMovieStream& stream) = nullptr;

protected:
    ~Ky3PlayerMovieStream() override;

private:
    struct Queue;

    bool deferred_InitMovie();
    bool spend_time();
    void processMovieTime();
    void updateLoopMode();
    bool dieQT();
    void dieGL();
    // Deletes the textures of the ring's canvases (render thread): taken off
    // them under the frame-swap lock, deleted after letting it go, as their
    // contexts take the GL lock, inside which the render takes the swap lock.
    void deleteFrameTextures();
    bool prepareFrameBuffers(int width, int height);
    void attachSoundTrack();
    bool park();  // whether it parked now
    bool parkWanted();  // whether park would park it now
    bool unpark();
    bool isWakingUp();
    // A stream's step as a pass makes it, on the worker; whether it parked.
    bool stepOffThePass();
    bool taskMovie(int64_t packetBudget = -1);
    void frameChangedUpdateBuffer(const struct AVFrame& frame);
    void readBack();
    void queue(const Ky3PlayerMovieStreamCommand& command, bool timeJump);

    const int key;
    Ky3PlayerMovieStreamMem* memory = nullptr;
    PexaUniString pendingPath;
    std::string filePath;
    std::atomic<bool> pendingOpen{false};
    std::atomic<bool> fromMemory{false};
    // Set by initMovie before the open is asked for, never changed after:
    // the render thread and the serving thread both read them.
    int requestedWidth = 0;
    int requestedHeight = 0;
    pxt_CanvasFiltering magnification = pxt_Filter_Linear;
    pxt_CanvasFiltering minification = pxt_Filter_Linear;
    const bool servedOnMovieThread;

    std::atomic<int> realWidth{0};
    std::atomic<int> realHeight{0};
    int boxWidth = 0;
    int boxHeight = 0;
    std::atomic<double> fileSize{0.0};
    std::atomic<int> frameCount{0};
    std::atomic<double> durationSeconds{0.0};
    std::atomic<double> timeScale{0.0};
    std::atomic<bool> soundFound{false};

    std::atomic<double> timeValue{0.0};
    std::atomic<double> rateValue{0.0};
    std::atomic<double> volumeValue{1.0};
    std::atomic<double> balanceValue{0.0};
    std::atomic<double> selectionStart{0.0};
    std::atomic<double> selectionEnd{0.0};
    std::atomic<bool> loopValue{false};
    std::atomic<bool> backAndForthValue{false};
    std::atomic<int> appliedVolume{256};
    std::atomic<double> appliedBalance{0.0};
    std::atomic<bool> soundTracksEnabled{true};
    std::atomic<int64_t> segmentStart{-1};
    std::atomic<int64_t> segmentLength{0};
    double previousSelectionStart = -1.0;
    double previousSelectionEnd = -1.0;

    std::vector<Ky3PlayerMovieStreamCommand> commands;
    bool appliedAsleep = true;
    bool requestedAsleep = true;
    bool resetPending = false;
    int lastQuality = 0;

    std::atomic<bool> openFailed{false};
    std::atomic<bool> wakeFailed{false};
    std::atomic<bool> commandsAppliedNotTasked{false};
    std::atomic<bool> markedForDeletion{false};
    std::atomic<bool> opened{false};
    // Serving thread: parks and unparks; others read.
    std::atomic<bool> parked{false};
    // Set by the serving thread as it hands the stream to the worker, cleared
    // by the worker once the step is done: the passes leave it alone between.
    std::atomic<bool> handedOver{false};
    bool qtDying = false;
    bool qtDead = false;
    bool glDead = false;

    // The movie and its converter (serving thread).
    std::unique_ptr<Ky3AVMoviePlayer> movie;
    std::unique_ptr<Ky3AVCanvasConverter> converter;

    // The frame ring. The slots change only on the serving thread, under the
    // buffer-swap lock; the render thread reads them under it.
    PexaCanvas* canvases[3] = {nullptr, nullptr, nullptr};
    int writeIndex = 0;
    int readyIndex = 1;
    int displayIndex = 2;
    std::atomic<bool> newFrame{false};
    std::atomic<bool> haveFrame{false};
    std::atomic<bool> needsPanelRefresh{false};

    std::unique_ptr<Ky3Lock> stateLock;
    std::unique_ptr<Ky3Lock> commandLock;
    std::unique_ptr<Ky3Lock> bufferLock;

    static std::map<int, Ky3PlayerMovieStream*> streams;
    static int keyCounter;
    static Ky3Lock& mapLock();
};
