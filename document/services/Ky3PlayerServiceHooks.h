// The player services the host starts, serves and stops at fixed points of
// its launch, frame tick, main-thread periodical, worker threads and
// termination (player/Ky3PlayerClient), gathered in one table.
//
// The host never names these services' classes: each folder that builds one
// (media, filters, fonts, dialogs, recorder, capture, Flash, the document
// server, live inputs) fills its entries once at start, before the host
// launches, for example
//
//     Ky3PlayerServiceHooks::shared().flashProcessStreams = [] {
//         return Ky3PlayerFlashStream::processStreams();
//     };
//
// An empty entry is skipped: a "work" entry then answers false (no work
// done), a "query" entry its documented neutral answer. The order in which
// the host calls the entries is fixed by the host and listed with each group
// below; the entries are read by several threads while the player runs, so
// they are only changed while it does not.
#pragma once

#include <functional>
#include <string>
#include <vector>

class PexaCanvas;
class Ky3PurePlayEvent;

struct Ky3PlayerServiceHooks {
    // A step of launch, upkeep or termination.
    using Step = std::function<void()>;
    // A pass of work; answers whether it found something to do.
    using Work = std::function<bool()>;

    // The table the host calls.
    static Ky3PlayerServiceHooks& shared();
    // Empties every entry of the shared table.
    static void clear();

    // Runs a step when it is set.
    static void run(const Step& step)
    {
        if (step)
            step();
    }
    // Runs a pass of work when it is set; false otherwise.
    static bool work(const Work& pass) { return pass ? pass() : false; }

    // --- First launch phase, main thread, in this order -------------------
    // (after the sound analysis is made)
    Step errorManagerInit;            // the script error listener
    Step universalFilterManagerInit;  // the filter catalogue
    Step serverConnectionInit;        // vend the document server

    // --- Second launch phase, main thread, in this order ------------------
    Step qtToolsInit;  // movie toolbox (display-link path here; else on the movie thread)
    Step flashToolsInit;
    Step asyncTextInit;
    Step pixelFilterListInitAll;
    Step fontManagerInit;
    Step systemPanelsInit;
    Step movieCompressInitProcessing;
    Step pixelFilterCanvasInit;
    Step directInspectMediaTaskInit;
    Step dmxInit;
    Step scriptOutputInit;      // the script output lists and their lock
    Step authorConnectionInit;  // follow and look up the authoring application
    // The video capture manager: made here on the display-link path, by the
    // movie thread on the other.
    Step videoCaptureCreate;
    // (the audio input grabber is made here, stopped)

    // The document server's launch of a document's bytes, with the name and
    // path it is known by. Empty: the bytes are queued with the director as a
    // stored document.
    std::function<void(const std::string& bytes, const std::string& name, const std::string& path)> launchDocument;

    // --- Queries of the play runtime, render thread ------------------------
    // The stack position of a layer id, -1 when unknown (empty: -1). The
    // module runtime fills it.
    std::function<int(int layerID)> layerIDtoLayerPos;
    // Whether an input event goes on to the documents (empty: let through).
    std::function<bool(Ky3PurePlayEvent* event)> eventFilter;

    // --- Frame tick, render thread ----------------------------------------
    // Before every tick of the display link, and in every step of a
    // render-thread busy wait on that path.
    Step movieStreamsCoreVideo;
    // Every tenth tick, in this order, under the render lock:
    Step systemPanelsProcessScriptThread;  // script dialogs of the render thread
    // Moves what scripts printed into the host's lists: standard output
    // (false), then standard error (true).
    std::function<void(bool isErr)> processPythonOutput;
    // (the media cache's upkeep runs here: Ky3PlayerMediaManagerBase::spendTime)
    Step videoCaptureProcessDeadBuffers;
    Step movieCompressRemoveDead;
    // At the end of every play step: the pbuffer pool's upkeep.
    Step pbufferSpendTime;
    // At the end of every render tick: the filters it ran make one frame of
    // the filters' time.
    Step pixelFilterRenderTickEnded;
    // The render thread's last tick, after the documents stopped: the
    // pbuffer pool frees its free and temporary buffers.
    Step pbufferCleanup;
    // Query: whether an authoring application is connected (empty: none).
    // While none is and no document runs, every media is freed.
    Work authorConnected;

    // --- Main periodical, main thread, in this order ----------------------
    Step flashProcessMemStreams;
    Step flashProcessStreams;
    // Every fourth pass, after the extension's own work and the movie work:
    Step panelsProcessPendingInitializers;  // create and destroy waiting panels
    Step panelsProcessPanels;               // apply pending frames and levels
    Step processPendingPythonOutput;        // forward script output
    Step arrangeInFront;                    // bring every panel window to the front
    // The main-thread movie work of the display-link path, in this order (the
    // other path runs only asyncCanvases):
    Step directInspectMediaTaskProcess;
    Work asyncCanvases;
    Work preloadMoviesMain;  // preloads served from the main thread
    Work movieStreamsMain;   // movie streams served from the main thread
    // Recorders' pending work; answers true once every recorder is done.
    Work movieCompressProcessAll;
    Work videoCaptureIdle;
    // The script dialog timer (every 0.1 s).
    Step systemPanelsProcessOSThread;
    // Every pass: the thread balance window's statistics.
    Step threadBalanceUpdate;

    // --- Worker threads -----------------------------------------------------
    Step movieThreadEnter;  // the movie toolbox on the calling thread
    Step movieThreadExit;
    Step movieStreamsMovieThread;  // display-link movie thread, every 0.01 s
    Step preloadMoviesMovieThread;
    Work memStreamMovies;  // memory-stream thread: loads one queued movie file
    Step directEventsCreate;  // keyboard and mouse poller of the direct-input thread
    Step directEventsRead;
    Step directEventsDelete;
    Step pixelFilterCanvasIdle;  // CPU filter chains, on the pixel-filter thread
    Step asyncTextSpendTime;     // caption texts, on the text thread
    // The movie thread of the timed-loop path also runs
    // directInspectMediaTaskProcess, preloadMoviesMain, memStreamMovies,
    // movieStreamsMain, movieCompressProcessAll and videoCaptureIdle, and
    // at its end:
    Step movieCompressTerminateAll;
    Step videoCaptureDelete;
    Step qtToolsCleanup;

    // --- Termination, main thread, in this order ----------------------------
    // (after the worker threads ended: movieCompressTerminateAll,
    // movieCompressProcessAll until done and videoCaptureDelete on the
    // display-link path)
    Step pixelFilterListCleanupAll;
    Step fontManagerCleanup;
    Step systemPanelsCleanup;
    Step pixelFilterCanvasCleanup;
    Step directInspectMediaTaskCleanup;
    Step movieCompressCleanupProcessing;
    Step asyncTextCleanup;
    Step universalFilterManagerCleanup;
    Step dmxCleanup;
    // (the interpreter is finalised here, then the audio input grabber is
    // stopped and released, then the director is deleted)
    Step serverConnectionRelease;
    Step errorManagerCleanup;
    Step threadBalanceCleanup;  // the thread balance window goes
    // (the trig tables are freed here)
    Step flashToolsCleanup;
    // (qtToolsCleanup on the display-link path)

    // --- Tools ----------------------------------------------------------------
    // A script changed a thread rate or priority: the thread balance window
    // shows the new values.
    Step threadBalanceChanged;
    // Queries of the media helpers (any thread). Empty: no canvas, "" and an
    // empty list.
    // The image file at a path as a new canvas (the caller owns it), or null.
    std::function<PexaCanvas*(const std::string& path)> readCanvas;
    // The folder where screenshots go (the default one made when missing).
    std::function<std::string()> screenshotPath;
    // The names of the movie encoders, in the system's order.
    std::function<std::vector<std::string>()> codecList;
};
