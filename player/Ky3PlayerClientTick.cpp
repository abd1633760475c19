// The frame tick, the display link, the main periodical, the menu timer and
// the worker loops of the player host.
#include "Ky3PlayerClient.h"
#include "Ky3PlayerDirectEvents.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Ky3OpenGLView.h"
#include "Ky3PlayerExtension.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3SysVersion.h"
#include "Ky3ThreadPassStats.h"
#include "VexaloDisplayLink.h"
#include "VexaloQtGLContext.h"

namespace {

Ky3PlayerServiceHooks& hooks()
{
    return Ky3PlayerServiceHooks::shared();
}

bool work(const Ky3PlayerServiceHooks::Work& pass)
{
    return Ky3PlayerServiceHooks::work(pass);
}

void run(const Ky3PlayerServiceHooks::Step& step)
{
    Ky3PlayerServiceHooks::run(step);
}

// The stored rates are doubles, while the pacing functions take float.
float rateOf(const std::atomic<double>& value)
{
    return static_cast<float>(ky3ThreadValue(value));
}

// Points at the stamp handed to displayLinkOutput and is set for the length of that call alone;
// ticks run by renderThreadLoop find it null.
std::atomic<const VexaloDisplayLinkTimeStamp*> cvRenderTimeStamp{nullptr};

// The menu timer, on the program clock: running from the moment a menu was
// about to show until it closed or sent its action.
std::atomic<bool> menuTimerRunning{false};
// In milliseconds; menuOpenMilliseconds reads it just while menuTimerRunning is true, so a stale
// start left by an earlier menu does no harm.
std::atomic<uint32_t> menuTimerStart{0};

// Milliseconds a menu has been open, or -1 when none is.
long menuOpenMilliseconds()
{
    if (!menuTimerRunning.load(std::memory_order_relaxed))
        return -1;
    return static_cast<long>(PexaTimeCounter::get_millisecs() - menuTimerStart.load(std::memory_order_relaxed));
}

// The id is kept as a dynamic property on the QScreen itself, so it lives exactly as long as the
// screen object.
const char* const displayIDProperty = "vexaloDisplayID";

double refreshRateOf(uint32_t displayID)
{
    QScreen* screen = Ky3PlayerClient::screenForDisplayID(displayID);
    const double rate = screen != nullptr ? screen->refreshRate() : 0.0;
    // An unknown screen, a zero or negative rate, and NaN or infinity all fall back to 60 Hz, so
    // the display link is given a usable pace.
    return rate > 0.0 && std::isfinite(rate) ? rate : 60.0;
}

// The milliseconds since the previous pass of a loop.
double passMilliseconds(PexaTimer& measure)
{
    const double ms = static_cast<double>(measure.get_time());
    // Restarted at once, so the next reading spans the whole pass, any sleep included.
    measure.start();
    return ms;
}

// Counts one pass of a loop; once about a second is counted, writes its
// passes per second to rate and 1000 divided by its longest pass to lowest.
void measurePass(PexaTimer& measure, Ky3ThreadPassStats& stats, std::atomic<double>& rate,
                 std::atomic<double>& lowest)
{
    double fps = 0.0;
    // Seeded with the published figure, because stats.add takes it by pointer; both figures are
    // written back just when add reports a finished count.
    double lowerFps = ky3ThreadValue(lowest);
    if (stats.add(passMilliseconds(measure), fps, &lowerFps)) {
        ky3SetThreadValue(rate, fps);
        ky3SetThreadValue(lowest, lowerFps);
    }
}

}  // namespace

// --- Pacing ---------------------------------------------------------------------

float Ky3PlayerClient::threadSyncDelay(const PexaTimer& timer, float rate, float minimumSleep)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    // The -1 tells the caller that no pacing applies.
    if (!(rate > 0.0f))
        return -1.0f;
    const float elapsed = static_cast<float>(timer.get_time());
    const float period = 1.0f / rate;
    // At rate 50 the period is 0.02 s: after 5 ms of work 0.015 s remain, after 30 ms the result
    // is -0.01 and minimumSleep replaces it. The minimum also wins over a short period: rate 200
    // with a minimum of 0.01 waits 0.01 s, not 0.005 s.
    return std::max(std::min(period - elapsed * 0.001f, period), minimumSleep);
}

void Ky3PlayerClient::threadSyncSleep(PexaTimer& timer, float rate, float minimumSleep)
{
    if (!(rate > 0.0f))
        return;
    const float delay = threadSyncDelay(timer, rate, minimumSleep);
    if (delay > 0.0f)
        Ky3PlayerTools::sleep(delay);
    // Restarted after the sleep, so the next delay subtracts just the work done since then. Time
    // overslept is not made up in later passes. With no valid rate the timer is left as it was.
    timer.start();
}

// --- Frame tick -------------------------------------------------------------------

float Ky3PlayerClient::renderProcess()
{
    if (renderThreadTerminated)
        return 0.0f;
    // Stored on each tick because a tick can come from renderThreadLoop or from the display link's
    // callback.
    renderThread = std::this_thread::get_id();
    // When the lock stays taken for 0.1 s the tick is given up with 0; no document has advanced,
    // and the next tick tries again.
    if (!Ky3PlayerTools::tryLockRenderThreadForSecs(0.1f))
        return 0.0f;
    // updateDisplayLink looks at this flag after taking the same lock, and leaves the link alone
    // while a tick is in progress.
    insideRender = true;
    playDirector->spend_time();
    const float elapsed = playDirector->lastElapsed;
    measurePass(tickMeasure, tickStats, Ky3_RENDER_THREAD_STATS_FPS, Ky3_RENDER_THREAD_STATS_LOWER_FPS);
    // A tick that measured no time, or found no document, ran no script.
    if (elapsed > 0.0f && !playDirector->documents.empty())
        measurePass(playStepMeasure, playStepStats, Ky3_PYTHON_STATS_FPS, Ky3_PYTHON_STATS_LOWER_FPS);
    if (pluginClass != nullptr)
        pluginClass->documentThreadPeriodical();
    run(hooks().pixelFilterRenderTickEnded);
    // The counter reaches 10 on every tenth tick, so at 60 ticks per second the slower services
    // below run six times a second.
    if (++slowActionsCounter > 9) {
        slowActionsCounter = 0;
        Ky3PlayerServiceHooks& services = hooks();
        run(services.systemPanelsProcessScriptThread);
        if (services.processPythonOutput) {
            services.processPythonOutput(false);
            services.processPythonOutput(true);
        }
        Ky3PlayerMediaManagerBase* media = playDirector->mediaManager;
        if (media != nullptr)
            media->spendTime();
        run(services.videoCaptureProcessDeadBuffers);
        run(services.movieCompressRemoveDead);
        // Media are released when no document runs, and then just if the authorConnected hook
        // reports false.
        if (media != nullptr && playDirector->documents.empty() && !work(services.authorConnected))
            media->freeAllMedias();
        // Still under the render lock, as endRenderThread needs. Quitting can thus be noticed up
        // to ten ticks late; afterwards the test at the top of renderProcess turns further ticks
        // away.
        if (quitNow)
            endRenderThread();
    }
    // Cleared before the unlock, so the next holder of the lock does not see a tick that is
    // already over.
    insideRender = false;
    Ky3PlayerTools::unlockRenderThread();
    return elapsed;
}

void Ky3PlayerClient::pbufferSpendTime()
{
    run(hooks().pbufferSpendTime);
}

PexaGLRenderTarget* Ky3PlayerClient::sharedGLTarget()
{
    // Callers must be ready for null: it is returned when there is no shared target, when it has
    // no context, or when the context reports that it is not on its own thread.
    Ky3SharedGLRenderTarget* shared = Ky3OpenGLView::sharedTarget();
    if (shared == nullptr || shared->context() == nullptr || !shared->context()->onOwnThread())
        return nullptr;
    return shared;
}

// --- Display link ------------------------------------------------------------------

uint32_t Ky3PlayerClient::acceleratedDisplayMask()
{
    // Sets one bit per screen in Qt's order, so three screens give 7. Screens past the 32nd have
    // no bit, which also keeps the shift within the width of the mask.
    uint32_t mask = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size() && i < 32; ++i)
        mask |= 1u << i;
    return mask;
}

uint32_t Ky3PlayerClient::displayIDForScreen(QScreen* screen)
{
    if (screen == nullptr)
        return 0;
    // Ids are handed out from 1 in the order screens are first asked about; 0 is kept for "no
    // screen". The id of a screen that went away is not given out again.
    static uint32_t lastID = 0;
    const QVariant given = screen->property(displayIDProperty);
    if (given.isValid())
        return given.toUInt();
    const uint32_t id = ++lastID;
    screen->setProperty(displayIDProperty, id);
    return id;
}

QScreen* Ky3PlayerClient::screenForDisplayID(uint32_t displayID)
{
    if (displayID == 0)
        return nullptr;
    // Looking up an id also assigns one to each screen passed that has none yet. The id of a
    // removed screen matches nothing and gives null, which refreshRateOf turns into 60 Hz.
    for (QScreen* screen : QGuiApplication::screens())
        if (displayIDForScreen(screen) == displayID)
            return screen;
    return nullptr;
}

void Ky3PlayerClient::initDisplayLink()
{
    const uint32_t mask = acceleratedDisplayMask();
    std::unique_ptr<VexaloDisplayLink> link;
    int error = VexaloDisplayLink::createWithDisplayMask(mask, link);
    if (error == kVexaloDisplayLinkSuccess) {
        // The callback captures this client, so the link must be released before the client is
        // destroyed.
        link->setOutputCallback([this](const VexaloDisplayLinkTimeStamp& stamp) { displayLinkOutput(stamp); });
        const uint32_t mainID = displayIDForScreen(QGuiApplication::primaryScreen());
        if (mainID != 0)
            link->setCurrentDisplay(mainID, refreshRateOf(mainID));
        // Both ids are made equal before the link starts; otherwise displayLinkOutput would skip
        // the first frames as belonging to the wrong display.
        displayLinkDisplayID = mainID;
        wantedDisplayID = mainID;
        error = link->start();
    }
    // Reached with the error of either the creation or the start. On failure the local link is
    // destroyed on return and displayLink stays null, which makes updateDisplayLink do nothing.
    if (error != kVexaloDisplayLinkSuccess) {
        std::fprintf(stderr, "DisplayLink created with error:%d displayMask=0x%x\n", error, mask);
        return;
    }
    displayLink = std::move(link);
}

void Ky3PlayerClient::updateDisplayLink(uint32_t displayID)
{
    if (!Ky3SysVersion::corevideoEnabled() || displayID == 0 || !displayLink)
        return;
    // Recorded before the lock is tried: while the two ids differ, displayLinkOutput skips its
    // frames and mainThreadPeriodical repeats the request. Asking for the display already bound
    // cancels a pending change.
    wantedDisplayID = displayID;
    if (displayID == displayLinkDisplayID)
        return;
    if (!Ky3PlayerTools::tryLockRenderThreadForSecs(0.001f))
        return;  // the main periodical asks again while the ids differ
    // The running link is rebound in place: it takes the new display's pace
    // from its next frame, as a stop and start would give. A stop here would
    // wait, under the render lock, for a callback that waits for that lock.
    if (!insideRender) {
        displayLink->setCurrentDisplay(displayID, refreshRateOf(displayID));
        // Updated after the link is rebound, since matching ids are what lets displayLinkOutput
        // render again.
        displayLinkDisplayID = displayID;
    }
    Ky3PlayerTools::unlockRenderThread();
}

void Ky3PlayerClient::releaseDisplayLink()
{
    displayLink.reset();
}

void Ky3PlayerClient::displayLinkOutput(const VexaloDisplayLinkTimeStamp& stamp)
{
    if (displayLinkDisplayID != wantedDisplayID) {
        ++skippedLinkFrames;
        return;  // bound to a display the output has left: the frame is skipped
    }
    // Set before the movie hook and the tick, so both can read it through getRenderSyncTimeStamp,
    // and cleared before returning because the stamp belongs to the caller.
    cvRenderTimeStamp = &stamp;
    run(hooks().movieStreamsCoreVideo);
    renderProcess();
    cvRenderTimeStamp = nullptr;
}

const VexaloDisplayLinkTimeStamp* Ky3PlayerClient::getRenderSyncTimeStamp()
{
    return cvRenderTimeStamp;
}

// --- Main thread ----------------------------------------------------------------------

void Ky3PlayerClient::armMainTimer(double seconds)
{
    // Rounds up so the timer does not fire before the delay is over: 0.0101 s becomes 11 ms.
    // Negative delays count as 0.
    if (timer)
        timer->start(static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000.0)));
}

void Ky3PlayerClient::keyWindowChanged()
{
    const QWindow* key = QGuiApplication::focusWindow();
    // True when one of the program's windows has the focus but is not of the player's own kinds;
    // it lengthens the pause in renderThreadLoop. With no focus window at all it is false.
    keyWindowIsOther = key != nullptr && !keyWindowIsOwn();
    Ky3PlayerDirectEvents::focusWindowIsOwn = key != nullptr;
}

bool Ky3PlayerClient::keyWindowIsOwn()
{
    const QWindow* key = QGuiApplication::focusWindow();
    if (key == nullptr)
        return false;
    // inherits compares class names through Qt's meta-object and accepts subclasses, so these
    // window classes need not be included here.
    if (key->inherits("Ky3Window") || key->inherits("VXLModuleWindow"))
        return true;
    // A widget's window is Qt's own window class: ask the widget.
    const QWidget* active = QApplication::activeWindow();
    return active != nullptr && active->inherits("VXLModuleWindow");
}

double Ky3PlayerClient::mainThreadPeriodical()
{
    // Restarting the pacing here, once the timer's wait has passed, matches threadSyncSleep, which
    // restarts its timer after sleeping.
    if (restartMainQtPacing) {
        // The pause the movie work asked for is over.
        restartMainQtPacing = false;
        mainQtPacing.start();
    }
    // Retries a display change that updateDisplayLink could not finish because the render lock was
    // taken or a tick was running.
    if (displayLinkDisplayID != wantedDisplayID)
        updateDisplayLink(wantedDisplayID);
    Ky3PlayerServiceHooks& services = hooks();
    run(services.flashProcessMemStreams);
    run(services.flashProcessStreams);
    double delay = 0.0;
    // Every fourth call does the heavier work. On the other three the returned delay stays 0.
    if (++mainPeriodicalCounter > 3) {
        mainPeriodicalCounter = 0;
        if (pluginClass != nullptr)
            pluginClass->mainThreadPeriodical();
        delay = mainThreadPeriodicalQT();
        run(services.panelsProcessPendingInitializers);
        run(services.panelsProcessPanels);
        run(services.processPendingPythonOutput);
    }
    // exchange takes the request and clears it in one step, so a request made while the windows
    // are being arranged is kept for the next pass.
    if (bringAllPanelsToFrontASAP.exchange(false))
        run(services.arrangeInFront);
    run(services.threadBalanceUpdate);
    return delay;
}

double Ky3PlayerClient::mainThreadPeriodicalQT()
{
    const bool worked = Ky3SysVersion::corevideoEnabled() ? processQuicktimeCVmainThread() : work(hooks().asyncCanvases);
    if (worked)
        return 0.0;
    // Idle: the next movie work is due one period (of the "APPLICATION"
    // rate) after the previous one, at least; the GUI thread is not put to
    // sleep, the main timer waits instead.
    const float delay = threadSyncDelay(mainQtPacing, rateOf(Ky3_MAIN_THREAD_WAIT_TIME), 0.0f);
    // A negative delay means the rate is not positive: no pacing, so the next pass may come at
    // once and the pacing timer is not restarted.
    if (delay < 0.0f)
        return 0.0;
    restartMainQtPacing = true;
    return delay;
}

void Ky3PlayerClient::serveRenderThreadWaits()
{
    Ky3PlayerServiceHooks& services = hooks();
    // Runs the work that must happen on the main thread while the render thread is waiting for it.
    serveWaitedTasks();
    run(services.panelsProcessPendingInitializers);
    run(services.systemPanelsProcessOSThread);
    run(services.flashProcessMemStreams);
    run(services.flashProcessStreams);
    // The returned delay is dropped, so no wait is taken here; restartMainQtPacing may still be
    // set, and the next mainThreadPeriodical then restarts the pacing.
    mainThreadPeriodicalQT();
}

bool Ky3PlayerClient::processQuicktimeCVmainThread()
{
    Ky3PlayerServiceHooks& services = hooks();
    run(services.directInspectMediaTaskProcess);
    // The results go into variables first so that every service gets its pass; joining the calls
    // with || would skip the later ones as soon as one had work.
    const bool canvases = work(services.asyncCanvases);
    const bool preloads = work(services.preloadMoviesMain);
    // The results of this call and the next are ignored: stream and compression work alone does
    // not stop mainThreadPeriodicalQT from counting the pass as idle.
    work(services.movieStreamsMain);
    work(services.movieCompressProcessAll);
    const bool capture = work(services.videoCaptureIdle);
    return canvases || preloads || capture;
}

// --- Menus --------------------------------------------------------------------------------

void Ky3PlayerClient::menuNeedsUpdate()
{
    // Each showing restarts the count, even if the end of the previous menu was not reported.
    menuTimerStart.store(PexaTimeCounter::get_millisecs(), std::memory_order_relaxed);
    menuTimerRunning.store(true, std::memory_order_relaxed);
}

void Ky3PlayerClient::menuExited()
{
    menuTimerRunning.store(false, std::memory_order_relaxed);
}

void Ky3PlayerClient::menuDidSendAction()
{
    menuTimerRunning.store(false, std::memory_order_relaxed);
}

bool Ky3PlayerClient::menuMode()
{
    const long open = menuOpenMilliseconds();
    // A menu counts for its first ten seconds: 9999 ms is still menu mode, 10000 ms is not. If its
    // closing goes unreported, processMouseButton therefore ignores presses for a limited time.
    return open >= 0 && open <= 9999;
}

float Ky3PlayerClient::renderLoopMinimumSleep(bool otherKeyWindow)
{
    const long open = menuOpenMilliseconds();
    // An open menu, for up to 30 seconds, or another key window holds the render loop to 75 passes
    // per second instead of 100, whatever higher rate is set.
    if ((open >= 0 && open < 30000) || otherKeyWindow)
        return 0.013333334f;  // 1/75 s
    return 0.01f;
}

// --- Worker loops -----------------------------------------------------------------------

void Ky3PlayerClient::renderThreadLoop()
{
    renderThread = std::this_thread::get_id();
    PexaTimer pacing;
    while (true) {
        renderProcess();
        threadSyncSleep(pacing, rateOf(Ky3_RENDER_THREAD_WAIT_TIME), renderLoopMinimumSleep(keyWindowIsOther));
        // While no document runs only the director ticks, at 30 Hz: it
        // launches the documents queued meanwhile.
        bool quitting = false;
        while (playDirector->documents.empty()) {
            Ky3PlayerTools::sleep(1.0 / 30.0);
            // Tested after the sleep and before the lock, so quitting does not start another
            // director tick.
            if (quitNow) {
                quitting = true;
                break;
            }
            // This waits for the lock without a time limit, unlike renderProcess, which gives up
            // after 0.1 s.
            Ky3PlayerTools::lockRenderThread();
            playDirector->spend_time();
            Ky3PlayerTools::unlockRenderThread();
        }
        if (quitting || quitNow)
            break;
    }
    // renderProcess may already have ended the render side on one of its tenth ticks; the flag
    // keeps endRenderThread from running twice.
    if (!renderThreadTerminated) {
        Ky3PlayerTools::lockRenderThread();
        endRenderThread();
        Ky3PlayerTools::unlockRenderThread();
    }
}

void Ky3PlayerClient::endRenderThread()
{
    // The caller must hold the render lock, as both renderProcess and renderThreadLoop do.
    playDirector->stop_all();
    // The drawing buffers go while the shared context is current here; then
    // the context goes back to the main thread, which deletes it at the end.
    run(hooks().pbufferCleanup);
    Ky3OpenGLView::handBackSharedContext();
    // Set last: the movie loops wait for this flag besides quitNow, so they go on serving until
    // the documents are stopped and the buffers are gone.
    renderThreadTerminated = true;
}

void Ky3PlayerClient::quicktimeThreadCVLoop()
{
    Ky3PlayerServiceHooks& services = hooks();
    run(services.movieThreadEnter);
    PexaTimer pacing;
    // quitNow alone is not enough to leave, because documents may still be stopping on the render
    // thread.
    while (!(quitNow && renderThreadTerminated)) {
        run(services.movieStreamsMovieThread);
        run(services.preloadMoviesMovieThread);
        threadSyncSleep(pacing, 100.0f, 0.0f);  // every 0.01 s
    }
    run(services.movieThreadExit);
    // Set after the exit hook, so whoever sees the flag knows the hook has run.
    quicktimeThreadTerminatedCV = true;
}

void Ky3PlayerClient::memstreamThreadCVLoop()
{
    Ky3PlayerServiceHooks& services = hooks();
    PexaTimer pacing;
    while (!(quitNow && renderThreadTerminated)) {
        // While there is stream work the passes come about 60 times a second, otherwise 10 times.
        // The quit test is repeated here because steady work would otherwise keep the thread in
        // this inner loop.
        while (work(services.memStreamMovies) && !(quitNow && renderThreadTerminated))
            Ky3PlayerTools::sleep(1.0 / 60.0);
        threadSyncSleep(pacing, 10.0f, 0.0f);  // every 0.1 s
    }
    memstreamThreadTerminatedCV = true;
}

void Ky3PlayerClient::directEventsThreadLoop()
{
    Ky3PlayerServiceHooks& services = hooks();
    // Created, read and deleted on this one thread.
    run(services.directEventsCreate);
    PexaTimer pacing;
    PexaTimer measure;
    Ky3ThreadPassStats stats;
    // Unlike the movie loops, this one leaves on quitNow alone and does not wait for the render
    // thread.
    while (!quitNow) {
        double fps = 0.0;
        if (stats.add(passMilliseconds(measure), fps))
            ky3SetThreadValue(Ky3_DIRECTEVENTS_THREAD_STATS_FPS, fps);
        run(services.directEventsRead);
        threadSyncSleep(pacing, rateOf(Ky3_DIRECTEVENTS_THREAD_WAIT_TIME), 0.01f);
    }
    run(services.directEventsDelete);
    directEventsRunning = false;
}

namespace {

// A loop that runs one service pass until quitNow, paced at rate() with a
// minimum pause.
template <class Rate>
void servicePassesUntilQuit(const std::atomic<bool>& quitNow, const Ky3PlayerServiceHooks::Step& pass, Rate rate,
                            float minimumSleep)
{
    PexaTimer pacing;
    while (!quitNow) {
        run(pass);
        // rate is called anew for each pass, so a changed setting takes effect at the next pause.
        Ky3PlayerClient::threadSyncSleep(pacing, rate(), minimumSleep);
    }
}

}  // namespace

void Ky3PlayerClient::pixelFilterThreadLoop()
{
    servicePassesUntilQuit(quitNow, hooks().pixelFilterCanvasIdle,
                           [] { return rateOf(Ky3_PIXFILTER_THREAD_WAIT_TIME); }, 0.0033333334f);  // 1/300 s
    pixelFilterThreadTerminated = true;
}

void Ky3PlayerClient::asyncTextThreadLoop()
{
    // At 60 passes per second the period is 16.7 ms; a pass that took 10 ms leaves 6.7 ms, but the
    // minimum still makes the thread pause for 10 ms.
    servicePassesUntilQuit(quitNow, hooks().asyncTextSpendTime, [] { return 60.0f; }, 0.01f);
    asyncTextThreadTerminated = true;
}

void Ky3PlayerClient::quicktimeThreadLoop()
{
    Ky3PlayerServiceHooks& services = hooks();
    quicktimeThread = std::this_thread::get_id();
    run(services.qtToolsInit);
    run(services.videoCaptureCreate);
    // Set once both setup hooks have run on this thread.
    qtEntered = true;
    PexaTimer pacing;
    PexaTimer measure;
    Ky3ThreadPassStats stats;
    // Starts false, so the loop paces at 40 passes per second until a pass finds work.
    bool hadWork = false;
    while (true) {
        measurePass(measure, stats, Ky3_QUICKTIME_THREAD_STATS_FPS, Ky3_QUICKTIME_THREAD_STATS_LOWER_FPS);
        // A document being initialised gets every pass at once.
        if (!Ky3PurePlayDocument::intializingDocument)
            threadSyncSleep(pacing, hadWork ? rateOf(Ky3_QUICKTIME_THREAD_WAIT_TIME) : 40.0f, 0.0f);
        // Checked after the sleep, so no further service pass starts once the render thread has
        // ended.
        if (quitNow && renderThreadTerminated)
            break;
        run(services.directInspectMediaTaskProcess);
        work(services.preloadMoviesMain);
        work(services.memStreamMovies);
        const bool streams = work(services.movieStreamsMain);
        work(services.movieCompressProcessAll);
        const bool capture = work(services.videoCaptureIdle);
        // Just streams and capture choose the faster configured rate; the other services run on
        // each pass but do not affect the pace.
        hadWork = streams || capture;
    }
    run(services.movieCompressTerminateAll);
    // Calls the hook directly, without a pause, until it returns true; an unset hook ends the loop
    // at once. The compression work must be over before the cleanup below.
    while (services.movieCompressProcessAll && !services.movieCompressProcessAll()) {
    }
    // Teardown runs in the reverse order of the setup at the top of this loop.
    run(services.videoCaptureDelete);
    run(services.qtToolsCleanup);
    quicktimeThreadTerminated = true;
}
