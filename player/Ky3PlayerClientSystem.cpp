// The player host's answers to the system queries of the player tools:
// screens and display modes, the pointer, the panel windows' cursor, the
// modifier keys, and showing files in the desktop's file manager.
#include "Ky3PlayerClient.h"

#include <QCursor>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib's name of a cursor constant, not Qt's enumeration.
#undef CursorShape
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Ky3DirectDisplay.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3Window.h"
#include "VexaloMacKeyCodes.h"
#include "VexaloX11OwnConnection.h"

namespace {

// The host's own X connection for the pointer and the keys, used by one
// thread at a time (see VexaloX11OwnConnection).
VexaloX11OwnConnection& xConnection()
{
    // Never destroyed: other threads may still ask it while the process ends.
    static auto* connection = new VexaloX11OwnConnection();
    return *connection;
}

// Guards revealOpener, which setRevealOpener() may replace while a reveal task reads it.
std::mutex revealLock;
std::function<void(const std::string&, bool)> revealOpener;

// One-sided resize cursors share Qt's two-headed shapes, so resizeLeft and resizeRight look the
// same. A value without a case, custom included, becomes the arrow.
Qt::CursorShape qtShape(Ky3MouseCursor cursor)
{
    switch (cursor) {
    case Ky3MouseCursor::iBeam:
        return Qt::IBeamCursor;
    case Ky3MouseCursor::crossHair:
        return Qt::CrossCursor;
    case Ky3MouseCursor::closedHand:
        return Qt::ClosedHandCursor;
    case Ky3MouseCursor::openHand:
        return Qt::OpenHandCursor;
    case Ky3MouseCursor::pointingHand:
        return Qt::PointingHandCursor;
    case Ky3MouseCursor::resizeLeft:
    case Ky3MouseCursor::resizeRight:
    case Ky3MouseCursor::resizeLeftRight:
        return Qt::SizeHorCursor;
    case Ky3MouseCursor::resizeUp:
    case Ky3MouseCursor::resizeDown:
    case Ky3MouseCursor::resizeUpDown:
        return Qt::SizeVerCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// The screens with the primary one first.
QList<QScreen*> orderedScreens()
{
    // Only the primary screen moves; the others keep Qt's order. Screens A, B, C with B as primary
    // become B, A, C, so index 0 is the primary screen whenever there is one.
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr && screens.removeOne(primary))
        screens.prepend(primary);
    return screens;
}

}  // namespace

namespace {

// The tasks other threads wait for, oldest first.
std::mutex waitedTasksLock;
std::deque<std::function<void()>> waitedTasks;

}  // namespace

// Returns after the task has run on the main thread. It runs in place when the caller already is
// that thread, which would otherwise wait for itself, or when there is no application object whose
// thread could serve it.
void Ky3PlayerClient::runOnMainThreadAndWait(const std::function<void()>& task)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        task();
        return;
    }
    // The flag is shared because the waiter may return while the main thread is still inside
    // store(). The task itself is held by reference, which relies on the wait below lasting until
    // the flag is set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> hold(waitedTasksLock);
        waitedTasks.emplace_back([&task, done] {
            task();
            done->store(true);
        });
    }
    // The event loop runs it, or a wait of the main thread that serves the
    // render thread's waits, whichever comes first; the other finds the
    // queue empty.
    performOnMainThread([] { serveWaitedTasks(); });
    Ky3PlayerTools::busyWaitUntil(*done);
}

// Runs queued tasks until the queue is empty, including those added meanwhile, and tells whether
// it ran one.
bool Ky3PlayerClient::serveWaitedTasks()
{
    bool served = false;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> hold(waitedTasksLock);
            if (waitedTasks.empty())
                return served;
            // The task leaves the queue under the lock, so two servers cannot run it twice, and
            // runs after the lock is released, so it may queue further tasks without deadlock.
            next = std::move(waitedTasks.front());
            waitedTasks.pop_front();
        }
        next();
        served = true;
    }
}

// --- Screens ------------------------------------------------------------------------------------

namespace {

// The screens and their displays' modes as the main thread last read them.
// Other threads read the copy; the main thread reads it again whenever Qt
// reports a screen added, removed or changed.
void readScreensNow();

// The lock guards valid, screens and modes. The watches are touched by the main thread alone and
// need no lock. Once valid is set it stays set; later reads replace the contents.
struct ScreenCache {
    std::mutex lock;
    bool valid = false;
    std::vector<Ky3ScreenDesc> screens;
    std::vector<std::vector<Ky3DisplayModeDesc>> modes;  // per active display
    std::vector<QMetaObject::Connection> watches;        // main thread
};

ScreenCache& screenCache()
{
    static ScreenCache cache;
    return cache;
}

void readScreens();

// A change Qt reported: the screens are read again once the change is
// complete; meanwhile readers get the copy as it was.
void rereadScreens()
{
    // A zero timer fires from the event loop, after the handlers of the current signal have
    // returned. A change that emits several signals causes as many reads, each replacing the copy
    // whole.
    QTimer::singleShot(0, qGuiApp, readScreens);
}

// Main thread: reads the screens and modes, and watches for changes.
void readScreens()
{
    // Without a GUI application the cache stays invalid and withScreens() passes on empty lists.
    if (qGuiApp == nullptr)
        return;
    readScreensNow();
}

void readScreensNow()
{
    ScreenCache& cache = screenCache();
    // The old connections go before new ones are made. Otherwise each read would add another set,
    // and one change would trigger more and more reads.
    for (const QMetaObject::Connection& watch : cache.watches)
        QObject::disconnect(watch);
    cache.watches.clear();
    QGuiApplication* application = qGuiApp;
    cache.watches.push_back(QObject::connect(application, &QGuiApplication::screenAdded, rereadScreens));
    cache.watches.push_back(QObject::connect(application, &QGuiApplication::screenRemoved, rereadScreens));
    cache.watches.push_back(QObject::connect(application, &QGuiApplication::primaryScreenChanged, rereadScreens));

    // Everything is gathered in locals without the lock, so other threads can use the previous
    // copy while the displays are queried.
    std::vector<Ky3ScreenDesc> screens;
    Ky3DirectDisplay displays;
    const uint32_t displayCount = displays.Init();
    int index = 0;
    for (QScreen* screen : orderedScreens()) {
        cache.watches.push_back(QObject::connect(screen, &QScreen::geometryChanged, rereadScreens));
        cache.watches.push_back(QObject::connect(screen, &QScreen::refreshRateChanged, rereadScreens));
        // The rectangle is stored as edges, not as a size: a flipped frame at x 1920 with width
        // 1280 gives x1 1920 and x2 3200. Fractions are cut towards zero.
        const QRectF frame = Ky3Window::flipScreenRect(QRectF(screen->geometry()));
        Ky3ScreenDesc desc;
        desc.index = index;
        desc.x1 = std::trunc(static_cast<float>(frame.x()));
        desc.y1 = std::trunc(static_cast<float>(frame.y()));
        desc.x2 = std::trunc(static_cast<float>(frame.x() + frame.width()));
        desc.y2 = std::trunc(static_cast<float>(frame.y() + frame.height()));
        desc.depth = screen->depth();
        // The position in the primary-first list doubles as the display number here, so both
        // numberings have to agree.
        desc.hz = displays.getCurrentHZ(index);
        screens.push_back(desc);
        ++index;
    }
    // One entry per active display, even when no modes are found for it, so that the position in
    // the list remains the display's index.
    std::vector<std::vector<Ky3DisplayModeDesc>> modes(displayCount);
    for (uint32_t display = 0; display < displayCount; ++display) {
        std::vector<Ky3DirectDisplayMode> listed;
        displays.findDisplayModes(static_cast<int>(display), listed);
        for (const Ky3DirectDisplayMode& mode : listed)
            modes[display].push_back({mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate});
    }
    // Both lists are replaced under one hold, so a reader does not see new screens beside old
    // modes.
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.screens = std::move(screens);
    cache.modes = std::move(modes);
    cache.valid = true;
}

}  // namespace

// Fills the cache ahead of the first query, so that other threads need not wait for the main
// thread then. Called from another thread it does nothing.
void Ky3PlayerClient::primeScreens()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (qGuiApp != nullptr && QThread::currentThread() == application->thread())
        readScreens();
}

// Lends the cached lists to the callback while the cache lock is held. The callback must copy what
// it needs and must not call withScreens() again, since the mutex is not recursive.
void Ky3PlayerClient::withScreens(const std::function<void(const std::vector<Ky3ScreenDesc>&,
                                                           const std::vector<std::vector<Ky3DisplayModeDesc>>&)>& use)
{
    ScreenCache& cache = screenCache();
    // The lock is released between this check and the read, because readScreensNow() takes it on
    // the main thread; holding it across the wait would deadlock. Two threads that both find the
    // cache invalid merely read twice.
    bool valid = false;
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        valid = cache.valid;
    }
    if (!valid)
        runOnMainThreadAndWait(readScreens);
    std::lock_guard<std::mutex> hold(cache.lock);
    use(cache.screens, cache.modes);
}

int Ky3PlayerClient::findNScreens()
{
    // Without a GUI application the base class answers.
    if (qGuiApp == nullptr)
        return Ky3PlayerHost::findNScreens();
    int count = 0;
    withScreens([&count](const auto& screens, const auto&) { count = static_cast<int>(screens.size()); });
    return count;
}

void Ky3PlayerClient::findScreenList(std::vector<Ky3ScreenDesc>& screens)
{
    screens.clear();
    if (qGuiApp == nullptr)
        return;
    withScreens([&screens](const auto& listed, const auto&) { screens = listed; });
}

// The list is cleared in either case. With two displays, index 2 or -1 returns false, while a
// display without modes returns true and an empty list.
bool Ky3PlayerClient::findModeList(int index, std::vector<Ky3DisplayModeDesc>& modes)
{
    modes.clear();
    if (qGuiApp == nullptr || index < 0)
        return false;
    bool found = false;
    withScreens([&](const auto&, const auto& listed) {
        if (static_cast<size_t>(index) < listed.size()) {
            modes = listed[static_cast<size_t>(index)];
            found = true;
        }
    });
    return found;
}

// --- Pointer and keys ------------------------------------------------------------------------------

bool Ky3PlayerClient::getMouseScreenCoords(int& x, int& y)
{
    // The caller gets 0, 0 when the X connection cannot be used.
    x = y = 0;
    int rootX = 0;
    int rootY = 0;
    const bool read = xConnection().use([&](Display* display) {
        ::Window root = 0;
        ::Window child = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int buttons = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                      &buttons);
        return true;
    });
    if (!read)
        return false;
    // A rectangle of size 0 takes the point through the conversion used for the screens, so
    // pointer positions and screen rectangles share one coordinate system.
    const QRectF point = Ky3Window::flipScreenRect(QRectF(rootX, rootY, 0, 0));
    x = static_cast<int>(point.x());
    y = static_cast<int>(point.y());
    return true;
}

void Ky3PlayerClient::setMouseScreenCoords(int x, int y)
{
    // The same call converts back to X's coordinates, which relies on the flip being its own
    // inverse.
    const QRectF point = Ky3Window::flipScreenRect(QRectF(x, y, 0, 0));
    xConnection().use([&](Display* display) {
        // -1: the screen the pointer is on.
        XTestFakeMotionEvent(display, -1, static_cast<int>(point.x()), static_cast<int>(point.y()), CurrentTime);
        // Sends the request and waits until the X server has processed it, so a position read
        // afterwards does not come from before the move.
        XSync(display, False);
        return true;
    });
}

// Asks the X server for the keys held now instead of following key events, so the answer does not
// depend on which window has the focus. Returns 0 when the connection cannot be used.
uint16_t Ky3PlayerClient::getCommandKeysStatus()
{
    uint8_t keys[32] = {};
    const bool read = xConnection().use([&keys](Display* display) {
        // The keymap has one bit per key code: 32 bytes of 8 bits cover 256 codes. Xlib wants
        // plain char, hence the copy into the unsigned array.
        char xKeys[32] = {};
        XQueryKeymap(display, xKeys);
        std::memcpy(keys, xKeys, sizeof keys);
        return true;
    });
    if (!read)
        return 0;
    static constexpr struct {
        int macKey;
        uint16_t bit;
    } modifiers[] = {{0x38, ky3_ModifierShift}, {0x37, ky3_ModifierCommand}, {0x3B, ky3_ModifierControl},
                     {0x3A, ky3_ModifierAlt}};
    // The bits add up: Shift and Control held together give ky3_ModifierShift |
    // ky3_ModifierControl.
    uint16_t held = 0;
    for (const auto& modifier : modifiers)
        if (vexalo_mac_key_down(keys, modifier.macKey))
            held |= modifier.bit;
    return held;
}

// --- Cursor ------------------------------------------------------------------------------------------

void Ky3PlayerClient::applyCursor()
{
    // The hide count and the shape are read when the task runs, not when it is queued, so with
    // several changes pending the last task applies the latest state.
    performOnMainThread([this] {
        const bool hidden = cursorHides.load() > 0;
        const Qt::CursorShape shape =
            hidden ? Qt::BlankCursor : qtShape(static_cast<Ky3MouseCursor>(cursorShape.load()));
        // The class name is compared so that other top-level Qt windows keep their own cursor.
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->inherits("Ky3Window"))
                window->setCursor(QCursor(shape));
    });
}

void Ky3PlayerClient::showMouseCursor()
{
    // Hides are counted: after two hides it takes two shows to bring the cursor back. A failed
    // exchange reloads hides and the loop tests it again, so the count cannot fall below 0; at -1
    // the next hide would only reach 0 and leave the cursor visible.
    int hides = cursorHides.load();
    while (hides > 0 && !cursorHides.compare_exchange_weak(hides, hides - 1)) {
    }
    applyCursor();
}

void Ky3PlayerClient::hideMouseCursor()
{
    cursorHides.fetch_add(1);
    applyCursor();
}

void Ky3PlayerClient::setMouseCursor(Ky3MouseCursor cursor)
{
    // The custom cursor has no Qt shape here, so the previous one stays.
    if (cursor == Ky3MouseCursor::custom)
        return;
    cursorShape = static_cast<int>(cursor);
    applyCursor();
}

Ky3MouseCursor Ky3PlayerClient::getMouseCursor()
{
    // Gives the shape last set, even while the cursor is hidden.
    return static_cast<Ky3MouseCursor>(cursorShape.load());
}

// --- Windows and files ------------------------------------------------------------------------------

void Ky3PlayerClient::bringAllPanelsToFront()
{
    // Only leaves a request; no window is raised by this call.
    bringAllPanelsToFrontASAP = true;
}

// Raises the visible panel windows in the order Qt lists them, so the last one listed ends on top.
// Hidden windows are passed over.
void Ky3PlayerClient::arrangePanelWindowsInFront()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->inherits("Ky3Window") && window->isVisible())
            window->raise();
}

void Ky3PlayerClient::raiseFullScreenWindows()
{
    // The states are a set of flags, so the full-screen bit is tested rather than compared; a
    // window may carry other states beside it.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->inherits("Ky3Window") && window->isVisible() && (window->windowStates() & Qt::WindowFullScreen))
            window->raise();
}

// Brings the windows to the front without changing which covers which. Each raise puts a window on
// top, so the lowest has to be raised first. Their present order is read from the X server's
// window tree.
void Ky3PlayerClient::raiseKeepingTheirOrder(const std::vector<QWindow*>& windows)
{
    // On a platform other than X11, or with a broken connection, each place is -1 and the windows
    // are raised in the order given.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection != nullptr && xcb_connection_has_error(connection) != 0)
        connection = nullptr;
    const auto query = [connection](xcb_window_t window) {
        // xcb allocates its replies with malloc and leaves them to the caller, hence free as the
        // deleter. A failed query gives null.
        return std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    };
    // The children of each root window met, the lowest first.
    std::map<xcb_window_t, std::vector<xcb_window_t>> stacks;
    // Where the root's child that holds the window stands; -1 when unknown.
    const auto place = [&](const QWindow* window) {
        // A window without a platform handle is not asked for its id, because winId() would create
        // the native window.
        if (connection == nullptr || window->handle() == nullptr)
            return -1;
        xcb_window_t frame = static_cast<xcb_window_t>(window->winId());
        xcb_window_t root = XCB_WINDOW_NONE;
        // A window manager may put a window inside a frame of its own, and the root then lists the
        // frame. For a root R holding frame F holding window W, the first query finds parent F and
        // the second parent R, so F is looked up.
        for (;;) {
            const auto reply = query(frame);
            if (reply == nullptr)
                return -1;
            root = reply->root;
            if (reply->parent == root || reply->parent == XCB_WINDOW_NONE)
                break;
            frame = reply->parent;
        }
        // Each root is queried once, so the windows on it are compared within one snapshot of the
        // stacking.
        auto stack = stacks.find(root);
        if (stack == stacks.end()) {
            const auto reply = query(root);
            if (reply == nullptr)
                return -1;
            // The array belongs to the reply and goes with it, so the ids are copied into the map.
            const xcb_window_t* first = xcb_query_tree_children(reply.get());
            const int count = xcb_query_tree_children_length(reply.get());
            stack = stacks.emplace(root, std::vector<xcb_window_t>(first, first + count)).first;
        }
        const auto found = std::find(stack->second.begin(), stack->second.end(), frame);
        return found != stack->second.end() ? static_cast<int>(found - stack->second.begin()) : -1;
    };
    std::vector<std::pair<int, QWindow*>> placed;
    for (QWindow* window : windows)
        placed.emplace_back(place(window), window);
    // Places 7, 3 and -1 for A, B and C raise C, then B, then A, which ends on top. The stable
    // sort keeps the given order among windows of unknown place.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    for (const auto& [at, window] : placed)
        window->raise();
}

// Replaces the desktop's file manager as the way to show a path; an empty function brings the file
// manager back.
void Ky3PlayerClient::setRevealOpener(std::function<void(const std::string& path, bool folder)> opener)
{
    std::lock_guard<std::mutex> hold(revealLock);
    revealOpener = std::move(opener);
}

void Ky3PlayerClient::revealInFinder(const std::string& path)
{
    // The path is captured by value because the task may run after this call has returned.
    performOnMainThread([path] {
        const QFileInfo info(QString::fromStdString(path));
        if (!info.exists())
            return;
        const bool folder = info.isDir();
        {
            std::lock_guard<std::mutex> hold(revealLock);
            if (revealOpener) {
                // The opener runs with revealLock held, so it must not call setRevealOpener()
                // itself.
                revealOpener(path, folder);
                return;
            }
        }
        const QString url = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
        QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1");
        // The file manager is asked over D-Bus first because it can select the item in its folder.
        // Only a proper reply ends the task; an error goes on to the fallback.
        if (manager.isValid()) {
            const QDBusMessage reply =
                manager.call(folder ? "ShowFolders" : "ShowItems", QStringList{url}, QString());
            if (reply.type() == QDBusMessage::ReplyMessage)
                return;
        }
        // The fallback opens a folder, not the file: for /a/b.txt it opens /a, so the file is not
        // launched in its own application.
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder ? info.absoluteFilePath() : info.absolutePath()));
    });
}
