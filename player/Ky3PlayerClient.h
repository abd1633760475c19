// The player host: the one object that starts the player, owns the director
// of play documents, the frame tick with its display link or render loop,
// the worker threads and the main-thread periodical, and takes everything
// down at termination. It is the document runtime's Ky3PlayerHost and
// installs itself as such at launch.
//
// Threads (see also ARCHITECTURE.md):
// - main thread: the Qt GUI thread. Launch, termination, the main periodical
//   (a Qt timer re-armed after every pass, which never sleeps) and the
//   script dialog timer run here.
// - render thread: runs every frame tick, and with it every script. On the
//   display-link path (Ky3SysVersion::corevideoEnabled) it is the thread of
//   the display link, paced by the refresh of the display that shows the
//   output; otherwise a loop thread paced by Ky3_RENDER_THREAD_WAIT_TIME.
//   The tick holds the render lock from start to end; it gives it up only
//   inside a busy wait.
// - worker loops: movie and memory-stream threads (display-link path) or one
//   movie thread (timed path), the direct-input thread, the pixel-filter
//   thread and the text thread, each paced by threadSyncSleep with the rates
//   of Ky3PlayerThreadRates.h.
//
// The services the host starts, serves and stops are reached through
// Ky3PlayerServiceHooks; the application front end through
// Ky3PlayerExtension. Both may be empty.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerHost.h"
#include "Ky3ThreadPassStats.h"
#include "PexaTimeCounter.h"

class Ky3AuthorServer;
class Ky3AuthorServerProtocole;
class Ky3AuthorServerSocket;
class Ky3PlayerErrorManager;
class Ky3PlayerExtension;
class Ky3PlayerSoundInputGrabber;
class Ky3PurePyConsoleBuffer;
class Ky3SoundAnalysis;
class Ky3PurePlayDocDirector;
class Ky3PyInit;
class QScreen;
class QTimer;
class QWindow;
class VexaloDisplayLink;
struct VexaloDisplayLinkTimeStamp;

class Ky3PlayerClient : public Ky3PlayerHost {
public:
    Ky3PlayerClient();
    ~Ky3PlayerClient() override;

    // The host, once its first launch phase ran; null before.
    static Ky3PlayerClient* getPlayerClient();
    // Whether the focused window is one of the program's own windows
    // (a player window or a module window, a widget window counting by its
    // widget); false with no focused window.
    static bool keyWindowIsOwn();

    // --- Application life (main thread; a QGuiApplication must exist) ------
    // First launch phase: the interpreter, the shared locks, the director.
    void applicationWillFinishLaunching();
    // Second launch phase: services, timers, threads, the queued files, the
    // extension's launch, the embedded documents.
    void applicationDidFinishLaunching();
    // A file handed to the application. Launched as a play document unless
    // the extension takes it; queued until the second launch phase ends.
    // false when it came after that and launchDocumentFile refused it.
    bool openFile(const std::string& path);
    void applicationDidBecomeActive();
    // Termination: ends every thread (the render side stops every document
    // first), serving the main periodical meanwhile, then cleans up. Runs
    // once; later calls do nothing.
    void applicationWillTerminate();
    // Asks the application to terminate: the extension's quit takes it when
    // it wants (asking the user first when ask is set: an output window
    // closed by the window manager; SIGINT and SIGTERM do not ask), else the
    // event loop ends and the program then calls applicationWillTerminate.
    static void requestTermination(bool ask = false);
    // The display is gone and the event loop cannot run any more: the
    // program ends as soon as this returns (Qt's X platform exits). Ends the
    // player as applicationWillTerminate does, serving the main periodical
    // without the event loop; called while a termination waits for the
    // threads, it finishes that waiting and releases the display link. No
    // thread of the player runs once it returns. The caller abandons the
    // output windows of the dead display first
    // (Ky3PlayerWindowPanel::abandonWindows).
    void terminateWithoutEventLoop();
    // Sets quitNow: every worker loop ends and the render side stops every
    // document, while the application keeps running (the document server's
    // quit).
    void requestQuit();

    // The orderly end begins once the program is to end: as a quit's steps
    // start (the extension's), at termination, or as the display vanishes
    // (cause: "the quit", "losing the display"). From then on no script
    // dialog opens (Ky3PlayerSystemPanels::refuseDialogs: a dialog showing
    // is closed while the event loop runs) and, when the program bounds the
    // end (orderlyEndLimit above 0), every wait of the end gives up at its
    // deadline: termination then says which threads did not stop, writes
    // what needs none of them (the recordings being made, the extension's
    // own writes) and ends the process with status 1. Main thread; the first
    // call sets the deadline, later ones do nothing.
    void beginOrderlyEnd(const char* cause = "the quit");
    bool orderlyEndBegun() const { return endBegun; }
    // When the end's waits give up: the time point's largest value before
    // the end or without a bound. Main thread.
    std::chrono::steady_clock::time_point orderlyEndDeadline() const { return endDeadline; }
    // The program's bound of the orderly end (0, the default: none).
    std::chrono::seconds orderlyEndLimit{0};
    // Told on the main thread as the end begins, with its deadline and cause.
    std::function<void(std::chrono::steady_clock::time_point deadline, const std::string& cause)> orderlyEndBegins;

    // Launches every file queued before launch finished, in arrival order.
    void launchWaitingDocuments();
    // Launches every "obx" file below the bundle's Resources folder, sorted
    // by path; the first becomes the main document when none runs.
    void autostartEmbeddedDocuments();
    // Hands a document's bytes to the document server with its path as name
    // and path. false (and a log line) when the file cannot be read or is no
    // play document: only a regular file of at most the server's bound that
    // begins as a document is read, without waiting for data (a movie is
    // refused with a hint to import it as media).
    bool launchDocumentFile(const std::string& path);

    // --- Frame tick and pacing -----------------------------------------------
    // Sleeps the rest of the loop's period (1 / rate) since the timer was
    // last restarted, but at least minimumSleep, then restarts the timer. A
    // rate not above 0 returns at once and leaves the timer running.
    static void threadSyncSleep(PexaTimer& timer, float rate, float minimumSleep);
    // The seconds threadSyncSleep would sleep; negative for no pause at all
    // (rate not above 0).
    static float threadSyncDelay(const PexaTimer& timer, float rate, float minimumSleep);

    // One frame tick; the director's elapsed milliseconds, 0 when no tick ran.
    float renderProcess();

    // Display link (display-link path). Display ids name screens
    // (displayIDForScreen); 0 is none.
    void initDisplayLink();
    // A panel window asks the link to follow the display it is on (main
    // thread). Frames are skipped until the link is bound to it.
    void updateDisplayLink(uint32_t displayID);
    void releaseDisplayLink();
    // The time stamp of the display-link frame whose tick runs now, else null.
    static const VexaloDisplayLinkTimeStamp* getRenderSyncTimeStamp();
    static uint32_t displayIDForScreen(QScreen* screen);
    static QScreen* screenForDisplayID(uint32_t displayID);

    // One pass of the main periodical (main thread); answers the seconds
    // until the next pass is due (0: at once).
    double mainThreadPeriodical();
    // The main-thread movie work; the seconds to wait before it is due again.
    double mainThreadPeriodicalQT();
    bool processQuicktimeCVmainThread();
    // Main thread, while it waits itself (a take of the module lock): serves
    // what the render thread may be waiting for meanwhile, a module handler
    // holding the module lock included: the tasks of runOnMainThreadAndWait,
    // the panels to build or take down, the script dialogs, the Flash
    // streams and the movie work (mainThreadPeriodicalQT). Re-entered safely
    // when a task it runs waits in turn.
    void serveRenderThreadWaits();

    // Menu tracking, for the front end's menu signals: a menu is about to
    // show (aboutToShow), was closed (aboutToHide), or sent an action
    // (triggered). menuMode answers true while a menu has been open for at
    // most 9999 ms.
    static void menuNeedsUpdate();
    static void menuExited();
    static void menuDidSendAction();
    static bool menuMode();

    // Whether Shift is down now on the X display ($DISPLAY), read as the
    // engine's keyboard reads it; false without a display.
    static bool shiftKeyDown();
    // The shortest pause of the timed render loop: 1/75 s while a menu has
    // been open for less than 30 s or while another kind of window than a
    // panel or module window is the key window, else 0.01 s.
    static float renderLoopMinimumSleep(bool otherKeyWindow);

    // --- Ky3PlayerHost ---------------------------------------------------------
    // The MIDI manager on the ALSA sequencer; without a sequencer it has no
    // sources and no destinations.
    Ky3PlayerMidiManager* createMidiManager() override;
    // Queued to the Qt event loop, which runs it on the main thread; at once
    // when no application object exists.
    void performOnMainThread(std::function<void()> task) override;
    // The thread that made the host's launch (Qt's GUI thread).
    bool isMainThread() const override;
    // The busy wait: on the render thread, startBusyWait gives up one level
    // of the render lock and the interpreter lock, busyWait sleeps 5 ms (and
    // on the display-link path serves the movie streams), stopBusyWait takes
    // both back; on the main thread busyWait sleeps and serves what the
    // render thread may be waiting for (serveRenderThreadWaits); on other
    // threads only the sleep happens.
    void startBusyWait() override;
    void busyWait() override;
    void stopBusyWait() override;

    // --- System queries (Ky3PlayerClientSystem.cpp) -------------------------------
    // Screens from Qt (the primary screen first; frames turned into the
    // screen space, y upwards), depths, and refresh rates and modes of the
    // active displays (Ky3DirectDisplay). The main thread reads them when
    // the host is made (primeScreens) and again after Qt reports a change,
    // and keeps a copy that any thread reads without waiting for it; only a
    // host made off the main thread has another thread wait (busy wait)
    // for the first reading.
    int findNScreens() override;
    void findScreenList(std::vector<Ky3ScreenDesc>& screens) override;
    bool findModeList(int index, std::vector<Ky3DisplayModeDesc>& modes) override;
    // The pointer from the X server, on a connection of the host's own
    // (XQueryPointer); moves through XTest, seen by every application.
    bool getMouseScreenCoords(int& x, int& y) override;
    void setMouseScreenCoords(int x, int y) override;
    // The cursor of every panel window: the shape last set, or none while
    // the hide count is above 0. Applied on the main thread.
    void showMouseCursor() override;
    void hideMouseCursor() override;
    void setMouseCursor(Ky3MouseCursor cursor) override;
    Ky3MouseCursor getMouseCursor() override;
    int mouseCursorHideCount() const { return cursorHides.load(); }
    // XQueryKeymap through the Mac key table (Shift, Command, Control,
    // Option with either hand).
    uint16_t getCommandKeysStatus() override;
    // Sets bringAllPanelsToFrontASAP; the main periodical raises every panel
    // window (arrangePanelWindowsInFront).
    void bringAllPanelsToFront() override;
    // Asked of the service table's queries (layerIDtoLayerPos, eventFilter).
    bool eventFilter(Ky3PurePlayEvent* event) override;
    // Forwarded to the extension (render thread).
    void mouseDownInVexaloMainUI() override;
    // The pbuffer pool's upkeep (the service entry), at the end of every play step.
    void pbufferSpendTime() override;
    // The output views' shared target while its context can be made current
    // on the calling thread; else null (GPU filters are then off).
    PexaGLRenderTarget* sharedGLTarget() override;
    int layerIDtoLayerPos(int layerID) override;
    static void arrangePanelWindowsInFront();
    // Raises every shown panel window that is full screen (main thread).
    static void raiseFullScreenWindows();
    // Raises the windows (main thread) in the order the X server stacks
    // them now, the lowest first, so that they come to the front keeping
    // their order among themselves (a window manager's frame stands for the
    // window it holds); one the server does not list, or each without X,
    // goes first, in the order given.
    static void raiseKeepingTheirOrder(const std::vector<QWindow*>& windows);
    // The desktop file manager's D-Bus service (org.freedesktop.FileManager1:
    // ShowFolders for a folder, ShowItems for a file), else the folder opened
    // with the desktop's default opener. On the main thread, later.
    void revealInFinder(const std::string& path) override;
    // Replaces what revealInFinder does with opener (path, whether it is a
    // folder) (tests); empty restores the desktop's.
    static void setRevealOpener(std::function<void(const std::string& path, bool folder)> opener);
    // Runs task on the main thread and returns once it ran: at once on the
    // main thread (or without an application); from another thread queued
    // for the event loop (or the main thread's own waits,
    // serveRenderThreadWaits), the caller waiting in a busy wait (which
    // gives the render and interpreter locks up on the render thread).
    void runOnMainThreadAndWait(const std::function<void()>& task);
    // Main thread: runs the queued tasks of runOnMainThreadAndWait, oldest
    // first, one at a time (a task that runs a dialog lets the next one run
    // inside it); whether any ran.
    static bool serveWaitedTasks();
    // Reads the screens now when called on the main thread.
    static void primeScreens();
    // Runs use with the screens and the modes of each active display, under
    // the copy's lock.
    void withScreens(const std::function<void(const std::vector<Ky3ScreenDesc>&,
                                              const std::vector<std::vector<Ky3DisplayModeDesc>>&)>& use);

    // --- Sound input (Ky3PlayerClientSound.cpp) ---------------------------------
    // Counted start and stop of the audio input, from any thread. The first
    // start makes the grabber when there is none (a grabber that could not
    // be made is tried again at the next first start), configures the
    // analysis from its channels, period and rate and starts it; the last
    // stop stops it. A stop without a start does nothing.
    void startSoundLevelCapture() override;
    void stopSoundLevelCapture() override;
    // The last input level, 0 to 1.
    float readSoundLevel() const { return currentSoundLevel.load(std::memory_order_relaxed); }
    float getSoundLevel() override { return readSoundLevel(); }
    Ky3SoundAnalysis* getSoundAnalysis() override { return soundAnalysis.get(); }
    // The grabber's input volume (0 without a grabber); a volume set without
    // a grabber is dropped.
    void setSoundInputVolume(float volume) override;
    float getSoundInputVolume() override;
    // The samples of the last captured buffer's first channel, copied under
    // the capture lock (Ky3PlayerHost::getSoundCaptureBuffer gives them as a
    // new vector).
    void lowlevelSoundCaptureBuffer(std::vector<float>& samples) override;
    // The grabber's receiver, on the capture thread, for every buffer: feeds
    // the analysis, measures the level (the largest absolute sample of the
    // first channel, at most 1, times the input volume when the device has
    // no volume of its own) and keeps a copy of the first channel. A buffer
    // of 0 frames (also the one a failing device ends with) gives level 0
    // and an empty copy.
    void processSoundLevelCapture(uint32_t frames, std::span<const float* const> buffers);
    // The audio input grabber, or null when none could be made yet.
    Ky3PlayerSoundInputGrabber* getSoundInputGrabber();

    // --- Document server, script output and errors (Ky3PlayerClientServer.cpp)
    // Fills the service table's entries of the document server, the script
    // error manager and the script output with this host's (the program does
    // it before launch).
    static void installDocumentServer();
    // First launch phase: the document server, listening on the user's local
    // socket; when it cannot listen, "Cannot initialize OrbiselPlayer
    // server...?!" on standard output and the player runs on (the server
    // still takes the host's own documents).
    void initServerConnection();
    void releaseServerConnection();
    // The script error manager (first launch phase, termination).
    void initErrorManager();
    void releaseErrorManager();
    // Render thread, every tenth tick: moves what scripts printed into the
    // output lists (standard output, or standard error when isErr) and
    // empties the console buffer.
    void processPythonOutput(Ky3PurePyConsoleBuffer* buffer, bool isErr);
    // Main thread, every fourth pass of the main periodical: standard output
    // goes to the extension, else to the authoring application, else to the
    // process's standard output; formatted error blocks go to the authoring
    // application. Without an authoring application, the errors' readable
    // lines and the scripts' standard error text are printed on the
    // process's standard error (else they are dropped).
    void processPendingPythonOutput();
    // Any thread: a formatted error block (Ky3PlayerErrorManager) to send,
    // and the same errors as readable lines.
    void addNewPythonError(const std::string& block, const std::string& readable = {});
    // Main thread: a connection of the authoring application greeted; true
    // when it became the proxy (none was held).
    bool orbiselLaunched(Ky3AuthorServerProtocole* proxy);
    // Main thread: that connection ended; the proxy is emptied when it was
    // the one held.
    void orbiselTerminated(Ky3AuthorServerProtocole* proxy);

    // --- State ---------------------------------------------------------------
    Ky3PlayerExtension* pluginClass = nullptr;  // the extension, or none
    Ky3PurePlayDocDirector* playDirector = nullptr;
    Ky3PyInit* pythonClasses = nullptr;  // registry of the scripting classes

    std::thread::id mainThread;
    std::atomic<std::thread::id> renderThread{};  // the thread of the last tick
    std::atomic<std::thread::id> quicktimeThread{};

    std::atomic<bool> quitNow{false};
    std::atomic<bool> renderThreadTerminated{false};
    std::atomic<bool> pixelFilterThreadTerminated{false};
    std::atomic<bool> asyncTextThreadTerminated{false};
    std::atomic<bool> quicktimeThreadTerminated{false};
    std::atomic<bool> quicktimeThreadTerminatedCV{false};
    std::atomic<bool> memstreamThreadTerminatedCV{false};
    // The workers (and render thread) whose terminated flag is still clear,
    // named in words as termination's wait reports them once a second ("the
    // pixel-filter thread, the text thread"; "" when none).
    std::string threadsStillRunning() const;
    // The direct-input thread runs its poller (set before it starts).
    std::atomic<bool> directEventsRunning{false};
    std::atomic<bool> qtEntered{false};
    std::atomic<bool> readyToPlayDocuments{false};
    std::atomic<bool> bringAllPanelsToFrontASAP{false};
    std::atomic<bool> insideRender{false};
    std::vector<std::string> documentsToLaunch;

    std::atomic<uint32_t> displayLinkDisplayID{0};
    std::atomic<uint32_t> wantedDisplayID{0};
    // Frames the link skipped while it followed another display than the
    // wanted one.
    std::atomic<unsigned> skippedLinkFrames{0};

    // The document server (first launch phase to termination).
    std::unique_ptr<Ky3AuthorServer> authorServer;
    // The authoring application's connection, or none; set and used on the
    // main thread, tested by the frame tick.
    std::atomic<Ky3AuthorServerProtocole*> authorProxy{nullptr};
    // Guards the three output lists: script standard output and standard
    // error text, and formatted error blocks, in arrival order.
    Ky3Lock pythonOutputLock{false};
    std::vector<std::string> pythonOutputBufferStd;
    std::vector<std::string> pythonOutputBufferErr;
    std::vector<std::string> pythonOutputFormattedErr;
    std::vector<std::string> pythonOutputReadableErr;

protected:
    // Seams of the platform, which tests replace.
    // Whether Shift is held now (read from the X keyboard on xcb).
    virtual bool shiftHeldAtLaunch();
    // Starts the interpreter with the bundle's Resources on sys.path.
    virtual bool startInterpreter();
    // Finalises the interpreter (termination, after every thread ended).
    virtual void finalizeInterpreter();
    // The displays the display link may follow, one bit per screen.
    virtual uint32_t acceleratedDisplayMask();
    // The pause between two passes of termination's waits for the threads.
    virtual void pauseWhileWaitingForThreads(double seconds);

private:
    void renderThreadLoop();
    // The render thread's last tick: stops the documents, frees the drawing
    // buffers and gives the shared OpenGL context back.
    void endRenderThread();
    void quicktimeThreadCVLoop();
    void memstreamThreadCVLoop();
    void directEventsThreadLoop();
    void pixelFilterThreadLoop();
    void asyncTextThreadLoop();
    void quicktimeThreadLoop();
    void startThread(std::thread& thread, void (Ky3PlayerClient::*loop)());
    void displayLinkOutput(const VexaloDisplayLinkTimeStamp& stamp);
    void armMainTimer(double seconds);
    void keyWindowChanged();
    bool onRenderThread() const;
    // Serves the main thread's periodical and events until stillRunning
    // names no thread, saying once a second which threads it names; false
    // when the orderly end's deadline came first.
    bool waitForThreads(std::string (Ky3PlayerClient::*stillRunning)() const);
    // "the keyboard and mouse thread" while the direct-input thread runs its
    // poller; "" once it ended.
    std::string keyboardThreadStillRunning() const;
    void joinThreads();
    // The first part of termination (quitNow set): waits until every thread
    // ended, the render side having stopped the documents, joins them and
    // releases the display link. Later calls find nothing left to do. Past
    // the orderly end's deadline it ends the process (endWithThreadsRunning).
    void endThreads();
    // Termination past the orderly end's deadline, some threads still
    // running: says which, writes what needs none of them and ends the
    // process with status 1.
    [[noreturn]] void endWithThreadsRunning(const std::string& running);
    // First launch phase: the analysis and the capture lock.
    void createSoundAnalysis();
    // Second launch phase and first starts: the grabber, stopped; false
    // (logged) when it cannot be made. Under soundInputMutex.
    bool createSoundInputGrabber();
    // Termination: stops and releases the grabber, frees the capture copy.
    void releaseSoundInput();

    std::unique_ptr<Ky3AuthorServerSocket> serverSocket;
    std::unique_ptr<Ky3PlayerErrorManager> errorManager;
    std::unique_ptr<VexaloDisplayLink> displayLink;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<QTimer> dialogTimer;
    std::thread renderThreadHandle;
    std::thread quicktimeThreadHandle;
    std::thread quicktimeThreadCVHandle;
    std::thread memstreamThreadCVHandle;
    std::thread directEventsThreadHandle;
    std::thread pixelFilterThreadHandle;
    std::thread asyncTextThreadHandle;
    int slowActionsCounter = 0;     // render thread
    // The frame ticks and the ticks that ran the documents' play steps,
    // measured as the worker loops measure their passes (render lock held).
    PexaTimer tickMeasure;
    Ky3ThreadPassStats tickStats;
    PexaTimer playStepMeasure;
    Ky3ThreadPassStats playStepStats;
    int mainPeriodicalCounter = 0;  // main thread
    PexaTimer mainQtPacing;         // main thread
    bool restartMainQtPacing = false;
    std::atomic<bool> keyWindowIsOther{false};
    bool launched = false;
    bool terminated = false;
    bool eventLoopGone = false;  // termination serves no events (main thread)
    // The orderly end (main thread).
    bool endBegun = false;
    std::string endCause;
    std::chrono::steady_clock::time_point endDeadline = std::chrono::steady_clock::time_point::max();

    // Sound input. soundInputMutex guards the grabber pointer and the start
    // count; the capture lock the copy of the last buffer. The grabber is
    // declared last so that it stops before the rest goes.
    std::unique_ptr<Ky3SoundAnalysis> soundAnalysis;
    std::mutex soundInputMutex;
    int soundInputStartCount = 0;
    std::atomic<float> currentSoundLevel{0.0f};
    Ky3Lock soundCaptureBufferLock{true};
    std::vector<float> soundCaptureBuffer;
    std::unique_ptr<Ky3PlayerSoundInputGrabber> soundInputGrabber;

    // Cursor of the panel windows.
    std::atomic<int> cursorShape{0};  // a Ky3MouseCursor
    std::atomic<int> cursorHides{0};
    void applyCursor();
};
