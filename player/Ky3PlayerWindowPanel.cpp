/*
 * Builds, moves, draws and destroys the windows behind the script panels, split between the thread
 * that owns a panel and the main thread. Constructors and the destructor queue a request and wait
 * until processPendingInitializers has served it on the main thread, where the deferred functions
 * create or delete the window and view. After that, frame and level changes are left in shared
 * fields that processPanels applies on its passes, and showing, hiding and titles are posted to
 * the window's event loop. Drawing goes straight to the view under the render lock. Once the
 * display is lost, windows and views are set aside undeleted and drawing stops.
 */
#include "Ky3PlayerWindowPanel.h"

#include "Ky3PlayerClient.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Ky3OpenGLView.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Window.h"
#include "VexaloX11DisplayLoss.h"

namespace {

// Guards pendingInitializers. It is held just long enough to add a request or to take the whole
// list, never while a request is being served.
Ky3Lock& pendingInitialiazerLock()
{
    static Ky3Lock lock(false);
    return lock;
}

// Requests in the order they were made. Each holds a bare pointer to its panel, which stays valid
// because the panel's constructor or destructor waits until the request is served.
std::vector<Ky3PlayerPanelDeferredInitializer>& pendingInitializers()
{
    static std::vector<Ky3PlayerPanelDeferredInitializer> pending;
    return pending;
}

// Without an application object no thread counts as the main one.
bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// A panel name as text: its characters, a byte kept for text that was not
// UTF-8 read as Latin-1.
QString textOf(const PexaUniString& name)
{
    return QString::fromStdString(Ky3PurePythonRuntime::uniToUtf8(name));
}

// Runs f on the main thread, after the current pass of its event loop; not
// at all when the window is gone by then.
template <class F>
void onMainThreadOf(Ky3Window* window, F f)
{
    QMetaObject::invokeMethod(window, f, Qt::QueuedConnection);
}

// The display is gone: windows, views and contexts are no longer taken down
// through its dead connection (a call there may wait for ever), and nothing
// draws into them.
std::atomic<bool> displayGone{false};

// What panels of a display that is gone left behind, kept to the end of the
// process instead of being destroyed.
struct AbandonedWindow {
    Ky3Window* window;
    Ky3OpenGLView* view;
    Ky3DirectDisplay* directDisplay;
};

std::vector<AbandonedWindow>& abandonedWindows()
{
    static std::vector<AbandonedWindow> kept;
    return kept;
}

}  // namespace

// --- Installation ---------------------------------------------------------------------

void Ky3PlayerWindowPanel::install()
{
    // The base class makes panels through these two functions, the first for windows and the
    // second for full-screen output, and so needs no knowledge of this class.
    Ky3PlayerPanel::setFactories(
        [](Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType backType, const PexaFloatRect& frame,
           const PexaUniString& name, int screen, unsigned long flags, ky3_AntiAliasing aa,
           bool sync) -> Ky3PlayerPanel* {
            return new Ky3PlayerWindowPanel(document, type, backType, frame, name, screen, flags, aa, sync);
        },
        [](Ky3PurePlayDocument* document, const PexaUniString& name, int display, int width, int height, int depth,
           int refreshRate, unsigned long flags, ky3_AntiAliasing aa, bool sync) -> Ky3PlayerPanel* {
            return new Ky3PlayerWindowPanel(document, name, display, width, height, depth, refreshRate, flags, aa,
                                            sync);
        });
    Ky3PlayerServiceHooks& hooks = Ky3PlayerServiceHooks::shared();
    hooks.panelsProcessPendingInitializers = [] { processPendingInitializers(); };
    hooks.panelsProcessPanels = [] { processPanels(); };
    hooks.arrangeInFront = [] { Ky3PlayerClient::arrangePanelWindowsInFront(); };
}

// --- Creation and destruction ----------------------------------------------------------------

Ky3PlayerWindowPanel::Ky3PlayerWindowPanel(Ky3PurePlayDocument* doc, ky3_PanelType panelType,
                                           ky3_PanelBackType backType, const PexaFloatRect& frame,
                                           const PexaUniString& panelName, int screen, unsigned long flags,
                                           ky3_AntiAliasing aa, bool sync)
    : Ky3PlayerPanel(doc, panelType, backType, frame, panelName, screen, flags, aa, sync)
{
    Ky3PlayerPanelDeferredInitializer request = creationRequest(aa);
    request.type = panelType;
    request.backType = backType;
    // Edges, not a size: left, top, right, bottom. deferred_InitWindowed takes the differences.
    request.rect[0] = frame.left;
    request.rect[1] = frame.top;
    request.rect[2] = frame.right;
    request.rect[3] = frame.bottom;
    request.screen = screen;
    // Returns once the main thread has set initialized; window, view and world are then in place.
    queueAndWait(request, initialized);
}

Ky3PlayerWindowPanel::Ky3PlayerWindowPanel(Ky3PurePlayDocument* doc, const PexaUniString& panelName, int display,
                                           int width, int height, int depth, int refreshRate, unsigned long flags,
                                           ky3_AntiAliasing aa, bool sync)
    : Ky3PlayerPanel(doc, panelName, display, width, height, depth, refreshRate, flags, aa, sync)
{
    Ky3PlayerPanelDeferredInitializer request = creationRequest(aa);
    // Selects deferred_InitFullScreen. If width, height or depth is 0, the display keeps its
    // current mode.
    request.fullScreen = true;
    request.display = display;
    request.width = width;
    request.height = height;
    request.depth = depth;
    request.refresh = refreshRate;
    queueAndWait(request, initialized);
}

// Fills in what both kinds of panel share. The flags are cleared here, before the request is
// queued, because the main thread sets them while serving it; cleared any later, they could wipe
// out its answer and leave the constructor waiting for ever.
Ky3PlayerPanelDeferredInitializer Ky3PlayerWindowPanel::creationRequest(ky3_AntiAliasing aa)
{
    // Not ready until the main thread built the window.
    initialized = false;
    alive = false;
    Ky3PlayerPanelDeferredInitializer request;
    request.panel = this;
    request.document = document;
    request.name = name;
    request.antiAliasing = aa;
    return request;
}

// Takes the panel apart in a fixed order: out of the list, its contents closed, its OpenGL objects
// released on this thread, and only then window and view deleted by the main thread. The wait at
// the end keeps this object alive until the main thread is done with it.
Ky3PlayerWindowPanel::~Ky3PlayerWindowPanel()
{
    // Marked before anything is taken down, as the main thread may still be working on this panel
    // from the copy of the list that processPanels made.
    if (window != nullptr)
        window->dying = true;
    {
        // The lock is let go at the end of this block, before the wait below. The main thread
        // takes it too in processPanels; if it were held across the wait, that thread could block
        // on it and never serve the request.
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
        panelList.erase(std::remove(panelList.begin(), panelList.end(), this), panelList.end());
    }
    // Layers, mirrors, camera, queued events: as every panel closes.
    closePanel();
    // What lives in the view's context dies on this thread, in its context
    // (left as it is once the display is gone: entering the context on a
    // dead connection fails inside the OpenGL driver).
    if (view != nullptr && !windowsAbandoned())
        view->releaseGL();
    // Taken from the view, which the main thread may delete while serving the request below.
    world = nullptr;
    Ky3PlayerPanelDeferredInitializer request;
    request.create = false;
    request.panel = this;
    // Cleared before queueing, since the main thread sets it when its part is over and the wait
    // below ends on it.
    destroyed = false;
    alive = false;
    queueAndWait(request, destroyed);
}

// Hands a request to the main thread and returns once flag is set. flag must be the one that
// serving this request sets: initialized for a creation, destroyed for a destruction.
void Ky3PlayerWindowPanel::queueAndWait(const Ky3PlayerPanelDeferredInitializer& request,
                                        const std::atomic<bool>& flag)
{
    {
        Ky3PlayerPanelDeferredInitializer queued = request;
        // The calling thread is noted here because the request is served on another one; the view
        // is given it on creation.
        queued.renderThread = QThread::currentThread();
        pendingInitialiazerLock().lock();
        pendingInitializers().push_back(queued);
        pendingInitialiazerLock().unlock();
    }
    // Serving the queue handles whatever else is waiting in it as well, in order, not just this
    // request.
    if (onMainThread()) {
        // Made on the main thread itself (nothing would serve the queue
        // while it waits): serve it at once.
        processPendingInitializers();
        return;
    }
    Ky3PlayerTools::startBusyWait();
    while (!flag)
        Ky3PlayerTools::busyWait();
    Ky3PlayerTools::stopBusyWait();
    // Reached only by a thread other than the main one, after a creation; a panel made on the main
    // thread has returned above.
    if (request.create)
        Ky3OpenGLView::keepSharedContextUntilThreadEnds();
}

// Serves the requests queued so far. Taking the list by swap frees the lock before any window is
// built or deleted, so other threads can go on queueing; what they add meanwhile waits for the
// next call.
void Ky3PlayerWindowPanel::processPendingInitializers()
{
    std::vector<Ky3PlayerPanelDeferredInitializer> requests;
    pendingInitialiazerLock().lock();
    requests.swap(pendingInitializers());
    pendingInitialiazerLock().unlock();
    for (const Ky3PlayerPanelDeferredInitializer& request : requests) {
        Ky3PlayerWindowPanel* panel = request.panel;
        if (!request.create) {
            // The panel must not be touched after destroyed is set: the destructor waiting on it
            // may finish at once and the memory be gone. Hence the jump to the next request.
            panel->deferred_destructor();
            panel->destroyed = true;  // the render thread may free it from here on
            continue;
        }
        if (request.fullScreen)
            panel->deferred_InitFullScreen(request);
        else
            panel->deferred_InitWindowed(request);
        // A full-screen panel whose display could not be captured has no window. initialized is
        // set all the same, or its constructor would wait for ever; creationFailed tells the two
        // outcomes apart.
        if (panel->window != nullptr)
            panel->window->prepare();
        panel->initialized = true;
    }
}

namespace {

// The main document's first full-screen and first windowed output windows
// (null where it has none). Main thread: windows are destroyed on this
// thread only, so those found stay until the caller returns.
std::pair<Ky3Window*, Ky3Window*> mainDocumentWindows()
{
    // The director's lock is released before the panel list's lock is taken below, so the two are
    // never held together here.
    Ky3PurePlayDocument* main = nullptr;
    {
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockDocAccessDirectorThread,
                                  Ky3PlayerTools::unlockDocAccessDirectorThread);
        if (Ky3PurePlayDocDirector::sharedDirector != nullptr)
            main = Ky3PurePlayDocDirector::sharedDirector->getMainDocument();
    }
    std::pair<Ky3Window*, Ky3Window*> found{nullptr, nullptr};
    if (main == nullptr)
        return found;
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
    for (Ky3PlayerPanel* each : Ky3PlayerPanel::panelList) {
        // The cast is unchecked: it relies on the list holding panels of this class.
        auto* panel = static_cast<Ky3PlayerWindowPanel*>(each);
        if (panel->document != main || panel->window == nullptr)
            continue;
        // A captured display number of 0 or more marks a full-screen panel. Each slot keeps the
        // first match in list order: a windowed A, a full-screen B and a windowed C give B and A.
        Ky3Window*& slot = panel->capturedDisplay >= 0 ? found.first : found.second;
        if (slot == nullptr)
            slot = panel->window;
    }
    return found;
}

}  // namespace

// Asked for full screen first, it falls back to the windowed output. Asked for windowed, it
// returns null when there is none, even if a full-screen output exists.
Ky3Window* Ky3PlayerWindowPanel::outputWindow(bool fullScreenFirst)
{
    const auto [fullScreen, windowed] = mainDocumentWindows();
    return fullScreenFirst && fullScreen != nullptr ? fullScreen : windowed;
}

bool Ky3PlayerWindowPanel::mainDocumentShowsFullScreen()
{
    return mainDocumentWindows().first != nullptr;
}

// Chooses a screen that no full-screen output covers: first the menu window's, then the one
// showing the main document's window, then the primary, then the rest in order. With menus and a
// full-screen output both on the primary of two screens, the alert goes to the second.
QScreen* Ky3PlayerWindowPanel::alertScreen()
{
    // A full-screen output is the audience's picture, whichever document
    // shows it.
    std::vector<const QScreen*> covered;
    {
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
        for (Ky3PlayerPanel* each : panelList) {
            const auto* panel = static_cast<Ky3PlayerWindowPanel*>(each);
            if (panel->capturedDisplay >= 0 && panel->window != nullptr)
                covered.push_back(panel->window->screen());
        }
    }
    // Asked for after the block above, because mainDocumentWindows takes the panel list lock
    // itself.
    const Ky3Window* windowed = mainDocumentWindows().second;
    std::vector<QScreen*> candidates = {Ky3Window::menuWindowScreen(),
                                        windowed != nullptr && windowed->shown() ? windowed->screen() : nullptr,
                                        QGuiApplication::primaryScreen()};
    const QList<QScreen*> screens = QGuiApplication::screens();
    candidates.insert(candidates.end(), screens.begin(), screens.end());
    // A candidate may be null or listed twice; nulls are skipped, and a repeat does no harm as it
    // gets the same answer.
    for (QScreen* screen : candidates)
        if (screen != nullptr && std::find(covered.begin(), covered.end(), screen) == covered.end())
            return screen;
    // Here every screen is covered, so the alert has to go over a full-screen output; the menu
    // window's screen is preferred.
    QScreen* menus = Ky3Window::menuWindowScreen();
    return menus != nullptr ? menus : QGuiApplication::primaryScreen();
}

// The last step of both creation functions, so that whoever walks the list finds the panel with
// its window and view in place. A full-screen panel that failed to capture its display is not
// entered.
void Ky3PlayerWindowPanel::addToPanelList()
{
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
    panelList.push_back(this);
}

// Builds the window and view of a windowed panel on the main thread while the constructor waits.
// The frame comes from the script's coordinates, is flipped to those of the screen and then fitted
// to it.
void Ky3PlayerWindowPanel::deferred_InitWindowed(const Ky3PlayerPanelDeferredInitializer& request)
{
    directDisplay = nullptr;
    capturedDisplay = -1;
    creationFailed = false;
    vblSync = false;
    alive = true;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A screen number outside the list means the primary screen: with two screens, 0 and 1 are
    // taken as they are, while -1 or 2 gives the primary.
    QScreen* screen = request.screen >= 0 && request.screen < screens.size() ? screens[request.screen]
                                                                               : QGuiApplication::primaryScreen();
    // From edges to origin and size: 100, 50, 740, 530 becomes 640 by 480 at 100, 50.
    const QRectF frame(request.rect[0], request.rect[1], request.rect[2] - request.rect[0],
                       request.rect[3] - request.rect[1]);

    window = new Ky3Window(screen);
    window->displayLinkSync = displayLinkSync;
    // Styles: 2 titled without a close button, 3 also minimizable and
    // resizable, anything else borderless. The textured background has no
    // counterpart here.
    Qt::WindowFlags style = Qt::Window;
    if (request.type == ky3_PanelWindowNoResize)
        style |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    else if (request.type == ky3_PanelWindow)
        style |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;
    else
        style |= Qt::FramelessWindowHint;
    if (!(windowFlags & ky3_PanelFlagShadow))
        style |= Qt::NoDropShadowWindowHint;
    window->setFlags(style);
    window->setTitle(textOf(request.name));
    // Inside the usable area of its screen, off the menu window, with the
    // frame the window manager gives the program's titled windows: it frames
    // this one only as it shows it, after the scripts read its frame back
    // (and placeFramed then puts right what differs).
    const QMargins margins = (style & Qt::FramelessWindowHint) ? QMargins() : Ky3Window::titledFrameMargins();
    window->setGeometry(Ky3Window::onScreen(Ky3Window::flipScreenRect(frame).toRect(), screen, margins));
    window->setResizable(request.type == ky3_PanelWindow);

    view = new Ky3OpenGLView(window, this, textOf(request.name).toStdString(),
                             static_cast<ky3_AntiAliasing>(request.antiAliasing), false, request.renderThread);
    // The window points to the view, and the panel shares the view's world; deferred_destructor
    // undoes the first link before it deletes the view.
    window->view = view;
    world = view->world;

    // Front wins when a script sets both the front and the floating flag.
    if (windowFlags & ky3_PanelFlagFront)
        appliedLevel = ky3_PanelLevelFront;
    else if (windowFlags & ky3_PanelFlagFloating)
        appliedLevel = ky3_PanelLevelFloating;
    else
        appliedLevel = ky3_PanelLevelNormal;
    // Both start equal, so updateLevel has nothing to do until a script asks for another level.
    level = appliedLevel;
    window->applyLevel(appliedLevel);
    // A hidden panel gets its window and view all the same; a later activate only has to show
    // them.
    if (!(windowFlags & ky3_PanelFlagHidden)) {
        window->setShownWanted(true);
        window->show();
        window->raise();
        window->requestActivate();
    }
    addToPanelList();
}

// Captures a display, switches its mode when one was asked for, and covers it with a borderless
// window. The fields the destructor looks at are set first, so a panel that fails halfway can
// still be destroyed.
void Ky3PlayerWindowPanel::deferred_InitFullScreen(const Ky3PlayerPanelDeferredInitializer& request)
{
    type = ky3_PanelBorderless;
    modeSwitched = false;
    vblSync = false;
    creationFailed = false;
    alive = true;
    view = nullptr;
    appliedLevel = ky3_PanelLevelNormal;
    level = ky3_PanelLevelNormal;
    capturedDisplay = -1;
    directDisplay = new Ky3DirectDisplay();
    const int count = static_cast<int>(directDisplay->Init());
    // The range is checked before Capture is tried. On failure capturedDisplay is still -1, so the
    // destructor gives back no display and only deletes directDisplay; methods that need a window
    // or view find null.
    if (request.display < 0 || request.display >= count || !directDisplay->Capture(request.display)) {
        window = nullptr;
        creationFailed = true;
        return;
    }
    // Read before any switch, as this is the mode that deferred_destructor puts back.
    directDisplay->getCurrentMode(request.display, savedMode);
    capturedDisplay = request.display;
    // A mode is set only when width, height and depth are all given; modeSwitched records that
    // there is one to undo.
    if (request.width != 0 && request.height != 0 && request.depth != 0) {
        modeSwitched = true;
        directDisplay->SetDisplayMode(request.display, static_cast<float>(request.width),
                                      static_cast<float>(request.height), request.depth, request.refresh);
    }
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    // Read after the switch, so that the window takes the size the display has now. A display at x
    // 1920 with a width of 1280 gives a frame from 1920 to 3200.
    directDisplay->GetDisplayBounds(request.display, x, y, width, height);
    fullScreenFrame = PexaFloatRect{std::trunc(x), std::trunc(y), std::trunc(x + width), std::trunc(y + height)};

    window = new Ky3Window(directDisplay->screen(request.display));
    window->displayLinkSync = displayLinkSync;
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setTitle(textOf(request.name));
    window->setGeometry(QRectF(x, y, width, height).toRect());
    view = new Ky3OpenGLView(window, this, textOf(request.name).toStdString(),
                             static_cast<ky3_AntiAliasing>(request.antiAliasing), true, request.renderThread);
    window->view = view;
    world = view->world;
    window->setShownWanted(true);
    window->showFullScreen();
    window->raise();
    window->requestActivate();
    addToPanelList();
}

// One-way: nothing sets the flag back, so from here on panels neither draw nor delete their
// windows.
void Ky3PlayerWindowPanel::abandonWindows()
{
    displayGone = true;
}

// True either after abandonWindows or as soon as the display connection itself is reported lost,
// whichever comes first.
bool Ky3PlayerWindowPanel::windowsAbandoned()
{
    return displayGone.load() || VexaloX11DisplayLoss::windowDisplayLost();
}

// The main thread's half of the destructor. It runs while the panel's own thread waits, which is
// why it may clear window and view without a lock.
void Ky3PlayerWindowPanel::deferred_destructor()
{
    // Set first, so that render, refresh and needsRefresh turn the panel down while its parts go
    // away.
    dead = true;
    if (view != nullptr)
        view->releaseFullScreen();
    if (windowsAbandoned()) {
        if (view != nullptr)
            view->releaseStandard();
        // The pointers are handed to the list and cleared here, so nothing deletes these objects
        // later; they last until the process ends.
        abandonedWindows().push_back({window, view, directDisplay});
        view = nullptr;
        window = nullptr;
        directDisplay = nullptr;
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockActivePanelThread, Ky3PlayerTools::unlockActivePanelThread);
        if (activePanel == this)
            activePanel = nullptr;
        return;
    }
    // The mode is put back while the display is still captured, then the display is released.
    if (capturedDisplay >= 0 && directDisplay != nullptr) {
        // The display shows what it showed before the panel took it.
        if (modeSwitched)
            directDisplay->RestoreDisplayMode(capturedDisplay, savedMode);
        directDisplay->Release(capturedDisplay);
    }
    if (window != nullptr) {
        if (view != nullptr)
            view->releaseStandard();
        // The view is deleted before the window, so the window must not keep a pointer to it
        // through its own destruction.
        window->view = nullptr;
    }
    delete view;
    view = nullptr;
    delete window;
    window = nullptr;
    delete directDisplay;
    directDisplay = nullptr;
    // The active panel is shared between threads; it is cleared under its lock so that no one
    // picks up a panel about to be freed.
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockActivePanelThread, Ky3PlayerTools::unlockActivePanelThread);
    if (activePanel == this)
        activePanel = nullptr;
}

// --- Upkeep on the main thread ----------------------------------------------------------------

void Ky3PlayerWindowPanel::processPanels()
{
    // Works on a copy, so the list lock is not held while windows move and change level, which may
    // take time.
    std::vector<Ky3PlayerPanel*> panels;
    {
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
        panels = panelList;
    }
    if (panels.empty())
        return;
    Ky3Window::readCommandKeys();
    // A panel leaves the list on the render thread but is freed only after
    // this thread destroyed its window: the copy stays valid for this pass.
    for (Ky3PlayerPanel* each : panels) {
        auto* panel = static_cast<Ky3PlayerWindowPanel*>(each);
        panel->mainFrameCheckRect();
        panel->updateLevel();
    }
}

// Applies a frame that a script asked for. The request is copied under panelLock, the window moved
// without the lock, and the request cleared only if it is still the same one afterwards.
void Ky3PlayerWindowPanel::mainFrameCheckRect()
{
    panelLock.lock();
    const PexaFloatRect requested = requestedFrame;
    panelLock.unlock();
    // Whole pixels only, so a sliver can vanish: edges at 10.2 and 10.8 both become 10, and the
    // request then counts as no frame.
    const float left = std::trunc(requested.left);
    const float top = std::trunc(requested.top);
    const float right = std::trunc(requested.right);
    const float bottom = std::trunc(requested.bottom);
    if (!(left < right && top < bottom)) {
        // No frame to apply: a frame announced with prepareSetFrame would
        // stop the panel's renders for ever. It is given up, once no script
        // runs between its announcement and its request (scripts run under
        // the render lock); an invalid request stays unapplied.
        if (frameChangePending && Ky3PlayerTools::tryLockRenderThreadForSecs(0.0f)) {
            panelLock.lock();
            // Read again now that no script can run: a valid request may have come in since the
            // first look, and its announcement must then stand until the frame is applied. If the
            // render lock is taken, nothing is given up and a later pass tries again.
            const PexaFloatRect now = requestedFrame;
            panelLock.unlock();
            if (!(std::trunc(now.left) < std::trunc(now.right) && std::trunc(now.top) < std::trunc(now.bottom)))
                frameChangePending = false;
            Ky3PlayerTools::unlockRenderThread();
        }
        return;
    }
    if (window == nullptr)
        return;
    const QRectF frame(left, top, right - left, bottom - top);
    if (!window->setFrameDisplay(
            Ky3Window::onScreen(Ky3Window::flipScreenRect(frame).toRect(), window->screen(), window->frameMargins()),
            true))
        return;  // busy or dying: tried again on a later pass
    // A script may have asked for another frame while the window moved. That newer request stays,
    // along with frameChangePending, and the next pass applies it.
    panelLock.lock();
    const PexaFloatRect after = requestedFrame;
    if (after.left == requested.left && after.top == requested.top && after.right == requested.right &&
        after.bottom == requested.bottom) {
        // An empty rectangle stands for no request, as it fails the left < right test above.
        requestedFrame = PexaFloatRect{};
        frameChangePending = false;
    }
    panelLock.unlock();
}

void Ky3PlayerWindowPanel::updateLevel()
{
    const ky3_PanelLevel wanted = level.load();
    if (wanted == appliedLevel || window == nullptr)
        return;
    // Noted before the range test, so a level outside the known range is passed over once and not
    // looked at again on each pass.
    appliedLevel = wanted;
    if (wanted >= ky3_PanelLevelNormal && wanted <= ky3_PanelLevelFront)
        window->applyLevel(wanted);
}

void Ky3PlayerWindowPanel::deleteAllGLImplementations()
{
    Ky3OpenGLView::deleteAllSharedMediaGLImplementations();
}

void Ky3PlayerWindowPanel::relaxedPrepare()
{
    if (window != nullptr)
        window->prepare();
}

// --- Window operations (render thread) ------------------------------------------------------------

void Ky3PlayerWindowPanel::getInnerFrame(PexaFloatRect& frame)
{
    // A size only, with the origin at 0: contents of 640 by 480 give 0, 0, 640, 480. Without a
    // window the result is empty.
    frame = PexaFloatRect{};
    if (window == nullptr)
        return;
    const QRectF content = window->frameInScreenSpace();
    frame.right = static_cast<float>(content.width());
    frame.bottom = static_cast<float>(content.height());
}

// Lets a script read back the frame it has just set, though the main thread may not have moved the
// window yet. An announced frame comes first, then a valid request that differs from what is
// shown, then the frame on screen. Without a window, frame stays as the caller passed it.
void Ky3PlayerWindowPanel::getFrame(PexaFloatRect& frame)
{
    if (window == nullptr)
        return;
    if (frameChangePending) {
        frame = pendingFrame;
        return;
    }
    const QRectF shown = window->frameInScreenSpace();
    frame = PexaFloatRect{static_cast<float>(shown.x()), static_cast<float>(shown.y()),
                          static_cast<float>(shown.x() + shown.width()), static_cast<float>(shown.y() + shown.height())};
    panelLock.lock();
    const PexaFloatRect& requested = requestedFrame;
    if (requested.left < requested.right && requested.top < requested.bottom &&
        (requested.left != frame.left || requested.top != frame.top || requested.right != frame.right ||
         requested.bottom != frame.bottom))
        frame = requested;
    panelLock.unlock();
}

// The wish to be shown is noted at once; the window calls themselves are queued for the main
// thread.
void Ky3PlayerWindowPanel::activate()
{
    if (window == nullptr)
        return;
    window->setShownWanted(true);
    // The lambda captures the window and not the panel, because the queued call is dropped
    // together with the window, whereas the panel could be freed before it runs.
    Ky3Window* shown = window;
    onMainThreadOf(window, [shown] {
        shown->show();
        shown->raise();
        shown->requestActivate();
    });
}

void Ky3PlayerWindowPanel::show()
{
    activate();
}

void Ky3PlayerWindowPanel::hide()
{
    if (window == nullptr)
        return;
    // Noted before the queued hide, as in activate, so the wish is known even while the main
    // thread is busy.
    window->setShownWanted(false);
    Ky3Window* hidden = window;
    onMainThreadOf(window, [hidden] { hidden->hide(); });
}

void Ky3PlayerWindowPanel::setTitle(const PexaUniString& title)
{
    Ky3PlayerPanel::setTitle(title);
    if (window == nullptr)
        return;
    Ky3Window* titled = window;
    // The text is converted here and travels inside the lambda, so the main thread does not read
    // the panel's name or the caller's string.
    onMainThreadOf(window, [titled, text = textOf(title)] { titled->setTitle(text); });
}

bool Ky3PlayerWindowPanel::visible()
{
    return window != nullptr && window->shown();
}

PexaViewPort* Ky3PlayerWindowPanel::getViewPort()
{
    return view != nullptr ? view->viewport : nullptr;
}

// Exchanges what two panels show while each keeps its own window and view. It does nothing for
// null or for the panel itself.
void Ky3PlayerWindowPanel::swapContainWith(Ky3PlayerPanel* other)
{
    if (other == nullptr || other == this)
        return;
    auto* windowed = dynamic_cast<Ky3PlayerWindowPanel*>(other);
    Ky3OpenGLView* otherView = windowed != nullptr ? windowed->view : nullptr;
    // What each view made on the OpenGL side for its media is dropped before the layers change
    // sides, as they will be drawn by the other view from now on.
    if (view != nullptr)
        view->deleteAllMediaGLImplementations();
    if (otherView != nullptr)
        otherView->deleteAllMediaGLImplementations();
    if (view != nullptr && otherView != nullptr) {
        std::swap(view->world, otherView->world);
        std::swap(view->viewport, otherView->viewport);
    }
    swapLayersWith(other);
    // With two views, this keeps each panel's world the same as its view's, which were exchanged
    // above.
    std::swap(world, other->world);
    refresh();
    other->refresh();
}

// --- Drawing (render thread) -----------------------------------------------------------------------

bool Ky3PlayerWindowPanel::needsRefresh()
{
    // A view in auto-refresh mode is drawn on every tick.
    return !dead && view != nullptr && (view->refresh || view->autoRefresh);
}

// Only marks the view; the drawing comes with a later render, which finds the mark through
// needsRefresh. While lockRefresh is set, the request is dropped, not kept for later.
void Ky3PlayerWindowPanel::refresh()
{
    if (dead || lockRefresh || view == nullptr)
        return;
    view->refresh = true;
}

void Ky3PlayerWindowPanel::setAutoRefresh(bool on)
{
    if (view != nullptr)
        view->autoRefresh = on;
}

bool Ky3PlayerWindowPanel::getAutoRefresh()
{
    return view != nullptr && view->autoRefresh;
}

// Draws the panel and tells whether it did. False means that this frame was skipped: a new frame
// is pending, the panel is going away, the display is gone or the render lock was not free in
// time.
bool Ky3PlayerWindowPanel::render(bool swap)
{
    if (frameChangePending && !onMainThread())
        return false;  // the main thread applies the new frame first
    if (view == nullptr || dead || windowsAbandoned())
        return false;
    // A pick needs its answer, so it waits for the render lock without a limit, and it is drawn
    // without a swap so that the pass does not show on screen.
    if (view->pickRequest != nullptr) {
        Ky3PlayerTools::lockRenderThread();
        const bool drew = view->render(false);
        Ky3PlayerTools::unlockRenderThread();
        return drew;
    }
    // An ordinary frame gives up after half a second instead of holding up its thread; the caller
    // can draw on a later tick.
    if (!Ky3PlayerTools::tryLockRenderThreadForSecs(0.5f))
        return false;
    Ky3OpenGLView::clearFrameResizeNotDone = true;
    const bool drew = view->render(swap);
    Ky3PlayerTools::unlockRenderThread();
    return drew;
}

void Ky3PlayerWindowPanel::flip_buffer()
{
    if (view != nullptr && !dead && !windowsAbandoned())
        view->flipBuffer();
}

bool Ky3PlayerWindowPanel::getVBLSync()
{
    return window != nullptr && vblSync;
}

void Ky3PlayerWindowPanel::clearBuffer(float red, float green, float blue, float alpha)
{
    if (view == nullptr || dead)
        return;
    // Waits for the lock however long it takes, unlike render, so the clear is not skipped because
    // a script is running.
    Ky3PlayerTools::lockRenderThread();
    view->clearBuffer(red, green, blue, alpha);
    Ky3PlayerTools::unlockRenderThread();
}

void Ky3PlayerWindowPanel::setPickRequest(PexaPickRequest* request)
{
    // The view keeps the bare pointer, so the request must live until another call replaces it.
    // While it is set, render takes its picking path; null brings back normal drawing.
    if (view != nullptr)
        view->pickRequest = request;
}

void Ky3PlayerWindowPanel::captureFrame(PexaCanvas* canvas)
{
    if (view != nullptr)
        view->captureFrame(canvas);
}

// --- Mouse and screen ----------------------------------------------------------------------------

void Ky3PlayerWindowPanel::getRelativeMousePos(float& x, float& y)
{
    // Both stay 0 when there is no window or no mouse position to read.
    x = 0;
    y = 0;
    int fromLeft = 0;
    int fromTop = 0;
    if (window == nullptr || !window->mouseLocation(fromLeft, fromTop))
        return;
    x = static_cast<float>(fromLeft);
    // The window counts from its top and scripts from the bottom: 100 below the top of a window
    // 480 high gives a y of 380.
    y = static_cast<float>(window->frameInScreenSpace().height() - fromTop);
}

bool Ky3PlayerWindowPanel::isMouseInsideFrame()
{
    int fromLeft = 0;
    int fromTop = 0;
    if (window == nullptr || !window->mouseLocation(fromLeft, fromTop))
        return false;
    const QRectF content = window->frameInScreenSpace();
    const long width = static_cast<long>(content.width());
    const long height = static_cast<long>(content.height());
    const long column = fromLeft;
    // Counted from the bottom, as in getRelativeMousePos. The lower bounds belong to the frame and
    // the upper ones do not, so a window 640 wide has columns 0 to 639.
    const long row = height - fromTop;
    return column >= 0 && column < width && row >= 0 && row < height;
}

// The bounds of the screen the window is on, as edges: a 1920 by 1080 screen placed to the right
// of another of the same size gives a left of 1920 and a right of 3840. The result is empty
// without a window or when the screen has no size.
PexaRect Ky3PlayerWindowPanel::getScreenCoords()
{
    if (window == nullptr)
        return PexaRect{};
    const QRectF screen = window->screenFrameInScreenSpace();
    if (screen.isEmpty())
        return PexaRect{};
    const int32_t x = static_cast<int32_t>(screen.x());
    const int32_t y = static_cast<int32_t>(screen.y());
    return PexaRect{x, y, x + static_cast<int32_t>(screen.width()), y + static_cast<int32_t>(screen.height())};
}
