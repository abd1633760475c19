/*
 * Output window on top of QWindow: it places itself within the screens, passes window events on to
 * its OpenGL view and answers questions about the mouse and modifier keys. Geometry exists in two
 * forms, Qt's with y growing downwards and a screen space with y growing upwards from the main
 * screen's lower edge; flipScreenRect converts between them. Placement starts in that screen space
 * and ends in Qt's, where the window manager's frame counts too. After a move, resize, exposure or
 * screen change, remember() copies the geometry under a mutex for other threads to read. Pointer
 * and key queries go through a separate X connection.
 */
#include "Ky3Window.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

#include "Ky3OpenGLView.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3SysVersion.h"
#include "VexaloX11OwnConnection.h"

// Xlib last: its macros (None, Bool, Status) clash with Qt names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Result of the last readCommandKeys, kept so that lastCommandKeys can answer without asking the X
// server.
std::atomic<uint16_t> commandKeys{0};

// The masks of the modifiers Alt and Meta in the pointer's state, as Qt
// finds them: the modifiers the Alt and Meta keys are mapped to, Super's
// (the Windows key) or Hyper's for Meta when no Meta key has one of its own.
struct ModifierMasks {
    // These defaults stay in force for a modifier that the server's mapping does not reveal.
    unsigned int alt = Mod1Mask;
    unsigned int meta = Mod4Mask;
};

// Looks through the keys attached to Mod1 to Mod5 and notes which modifier carries Alt, Meta,
// Super and Hyper; the last two only stand in for Meta.
ModifierMasks modifierMasks(Display* display)
{
    unsigned int alt = 0;
    unsigned int meta = 0;
    unsigned int super = 0;
    unsigned int hyper = 0;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k) {
                // The map is a flat table with max_keypermod entries per modifier: with 4 entries
                // each, Mod4 (index 6) occupies entries 24 to 27. Unused entries hold key code 0.
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
                if (code == 0)
                    continue;
                // Map indexes and state masks correspond bit by bit: Mod1MapIndex is 3, and 1 << 3
                // is Mod1Mask.
                const unsigned int mask = 1u << modifier;
                // Both the plain and the shifted symbol count, since a layout may put Meta on the
                // shifted level of an Alt key.
                for (int level = 0; level < 2; ++level) {
                    const KeySym symbol = XkbKeycodeToKeysym(display, code, 0, level);
                    unsigned int* found = symbol == XK_Alt_L || symbol == XK_Alt_R       ? &alt
                                          : symbol == XK_Meta_L || symbol == XK_Meta_R   ? &meta
                                          : symbol == XK_Super_L || symbol == XK_Super_R ? &super
                                          : symbol == XK_Hyper_L || symbol == XK_Hyper_R ? &hyper
                                                                                         : nullptr;
                    // The lowest modifier that carries a key wins; later ones leave it alone.
                    if (found != nullptr && *found == 0)
                        *found = mask;
                }
            }
        XFreeModifiermap(map);
    }
    // A Meta that shares Alt's modifier cannot be told from Alt in the pointer state, so it is
    // dropped and Super or Hyper takes its place.
    if (meta == alt)
        meta = 0;
    if (meta == 0)
        meta = super != 0 ? super : hyper;
    ModifierMasks masks;
    if (alt != 0)
        masks.alt = alt;
    if (meta != 0)
        masks.meta = meta;
    return masks;
}

// The pointer's place in window and the state of the modifier keys and
// buttons; false when the pointer is on another X screen (the state is read
// all the same).
bool queryPointer(Display* display, ::Window window, int& x, int& y, unsigned int& state)
{
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    return XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &state) != 0;
}

// The masks of Alt and Meta as the mapping of the program's own connection
// has them (under the connection's lock).
ModifierMasks ownMasks;

// The program's own connection to its X display, beside Qt's: the render
// thread asks it where the mouse is, the main thread which modifier keys are
// held; the main thread asks Qt's connection for nothing at every pass (see
// VexaloX11OwnConnection).
VexaloX11OwnConnection& ownConnection()
{
    // Never destroyed: other threads may still ask it while the process ends.
    static auto* connection =
        new VexaloX11OwnConnection([](Display* display) { ownMasks = modifierMasks(display); });
    return *connection;
}
// The front end's menu window and its screen (main thread).
QRect menuWindow;
// A QPointer, so it turns null by itself when the screen is unplugged and its QScreen deleted.
QPointer<QScreen> menuScreen;

}  // namespace

Ky3Window::Ky3Window(QScreen* screen) : QWindow(screen)
{
    // Has to be set before the native window is created, as the platform picks the window's format
    // by it.
    setSurfaceType(QSurface::OpenGLSurface);
}

Ky3Window::~Ky3Window() = default;

// --- Screen space ---------------------------------------------------------------------

QRectF Ky3Window::flipScreenRect(const QRectF& rect)
{
    const QScreen* main = QGuiApplication::primaryScreen();
    const qreal mainHeight = main != nullptr ? main->geometry().height() : 0.0;
    // The conversion is its own inverse. With a main screen 1080 high, a rect at y 100 and 200
    // high goes to 780, and 1080 - 780 - 200 gives 100 again.
    return QRectF(rect.x(), mainHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

// Works in the space with y upwards, so moveTop, which sets y, places the frame's lower edge here.
// The first entry of screens must be the main screen, since the menu bar and the fallback
// positions are taken from it. Returns whether the frame was moved.
bool Ky3Window::moveFrameInsideScreens(QRectF& frame, const std::vector<QRectF>& screens, qreal menuBarHeight)
{
    if (screens.empty())
        return false;
    const QRectF& first = screens.front();
    // The part of the title bar the user can drag: the top 22 units, from 44 after the left edge
    // to 22 before the right one. A frame narrower than 66 gives a negative width, which meets()
    // normalizes.
    auto grabStrip = [&frame] {
        return QRectF(frame.x() + 44, frame.y() + frame.height() - 22, frame.width() - 66, 22);
    };
    auto meets = [](const QRectF& a, const QRectF& b) {
        const QRectF common = a.normalized().intersected(b.normalized());
        return common.width() > 0 && common.height() > 0;
    };
    const QRectF menuBar(first.x(), first.y() + first.height() - menuBarHeight, first.width(), menuBarHeight);
    bool moved = false;
    if (meets(grabStrip(), menuBar)) {
        // Puts the frame's top edge right under the menu bar: screen height 1080, bar 30 and frame
        // height 400 give y 650, so the top is at 1050.
        frame.moveTop(first.height() - frame.height() - menuBarHeight);
        moved = true;
    }
    // At most two corrections: first only the height changes, which keeps the horizontal place if
    // that suffices; if the strip is still on no screen, x becomes 16 as well and the search ends.
    for (int attempt = 0;; ++attempt) {
        const QRectF strip = grabStrip();
        const bool reachable =
            std::any_of(screens.begin(), screens.end(), [&](const QRectF& screen) { return meets(screen, strip); });
        if (reachable)
            return moved;
        frame.moveTop(first.height() - 16 - frame.height() - menuBarHeight);
        moved = true;
        if (attempt > 0) {
            frame.moveLeft(16);
            return true;
        }
    }
}

void Ky3Window::setMenuWindowFrame(const QRect& frame, QScreen* screen)
{
    menuWindow = frame;
    // An empty frame means there is no menu window, so no screen is kept for it either.
    menuScreen = frame.isEmpty() ? nullptr : screen;
}

QRect Ky3Window::menuWindowFrame()
{
    return menuWindow;
}

QScreen* Ky3Window::menuWindowScreen()
{
    if (menuWindow.isEmpty())
        return nullptr;
    // Without a remembered screen, the one under the middle of the menu window is taken, which may
    // be null.
    return menuScreen != nullptr ? menuScreen.data() : QGuiApplication::screenAt(menuWindow.center());
}

QRect Ky3Window::usableArea(const QScreen* screen)
{
    if (screen == nullptr)
        return QRect();
    // Starts from the area the desktop leaves free, then cuts off the menu window. QRect::bottom()
    // is the last row inside, hence the + 1: a menu at top 0 and 30 high ends at row 29, and the
    // area starts at 30.
    QRect area = screen->availableGeometry();
    const QRect menu = menuWindow;
    // The menu window counts where it stands at the top of the area, as a
    // strip across its whole width.
    if (!menu.isEmpty() && menu.intersects(area) && menu.top() <= area.top() + menu.height())
        area.setTop(std::max(area.top(), menu.bottom() + 1));
    return area;
}

qreal Ky3Window::menuBarHeight()
{
    const QScreen* main = QGuiApplication::primaryScreen();
    if (main == nullptr)
        return 0;
    // Everything kept free at the top of the main screen counts, desktop panels as well as the
    // menu window; a menu window on another screen adds nothing.
    return std::max(0, usableArea(main).top() - main->geometry().top());
}

bool Ky3Window::fitInsideScreen(QRect& frame, const QScreen* fallback)
{
    // The window's own screen when the frame lies on it (the screens of
    // several X screens share their coordinates), else the one it covers most.
    const QScreen* best = fallback != nullptr && fallback->geometry().intersects(frame) ? fallback : nullptr;
    // Areas are compared in 64 bits, and a screen must cover more than 0 to be chosen. The loop
    // gets an empty list when the fallback screen already holds part of the frame.
    qint64 bestCover = 0;
    for (const QScreen* screen : best != nullptr ? QList<QScreen*>() : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 cover = qint64(common.width()) * common.height();
        if (cover > bestCover) {
            best = screen;
            bestCover = cover;
        }
    }
    if (best == nullptr)
        best = fallback != nullptr ? fallback : QGuiApplication::primaryScreen();
    const QRect area = usableArea(best);
    if (area.isEmpty())
        return false;
    QPoint to = frame.topLeft();
    // right() + 1 is the first column outside: an area of 0 to 1919 lets a frame 800 wide go to x
    // 1120 at most. The outer max wins for a frame larger than the area, so its top left corner,
    // and with it the title bar, stays visible.
    to.setX(std::max(area.left(), std::min(to.x(), area.right() + 1 - frame.width())));
    to.setY(std::max(area.top(), std::min(to.y(), area.bottom() + 1 - frame.height())));
    if (to == frame.topLeft())
        return false;
    frame.moveTopLeft(to);
    return true;
}

// Borrows the margins of a window that the window manager has already framed; null when no shown,
// titled window has any yet.
QMargins Ky3Window::titledFrameMargins()
{
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->flags().testFlag(Qt::FramelessWindowHint) ||
            (window->type() != Qt::Window && window->type() != Qt::Dialog) ||
            (window->windowStates() & Qt::WindowFullScreen))
            continue;
        const QMargins margins = window->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    return QMargins();
}

// Takes and returns the geometry without the frame, but fits the frame around it, so the title bar
// ends up on the screen too.
QRect Ky3Window::onScreen(const QRect& geometry, const QScreen* screen, const QMargins& margins)
{
    QRect outer = geometry.marginsAdded(margins);
    fitInsideScreen(outer, screen);
    return outer.marginsRemoved(margins);
}

bool Ky3Window::keepFrameOnScreen(QRectF& frame, const QMargins& margins, const QScreen* fallback)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* main = QGuiApplication::primaryScreen();
    if (screens.isEmpty() || main == nullptr)
        return false;
    // The main screen goes first because moveFrameInsideScreens measures from the front entry.
    std::vector<QRectF> frames{flipScreenRect(main->geometry())};
    for (QScreen* screen : screens)
        if (screen != main)
            frames.push_back(flipScreenRect(screen->geometry()));
    bool moved = moveFrameInsideScreens(frame, frames, menuBarHeight());
    // Second step, in Qt's coordinates and with the margins added. The frame is written back only
    // if this step moves it, so rounding to whole pixels does not alter a frame that already fits.
    QRect outer = flipScreenRect(frame).toRect().marginsAdded(margins);
    if (fitInsideScreen(outer, fallback)) {
        frame = flipScreenRect(QRectF(outer.marginsRemoved(margins)));
        moved = true;
    }
    return moved;
}

void Ky3Window::moveWindowInsideScreens()
{
    QRectF moved = frameInScreenSpace();
    if (keepFrameOnScreen(moved, frameMargins(), screen()))
        setFrameDisplay(flipScreenRect(moved).toRect(), false);
}

// --- Frame and level ---------------------------------------------------------------------

bool Ky3Window::setFrameDisplay(const QRect& geometry, bool display)
{
    if (dying)
        return false;
    // The geometry changes only under the render lock. The wait is limited to half a second so
    // that a long render cannot block the caller for good; on false nothing was changed and the
    // caller may try again.
    if (!Ky3PlayerTools::tryLockRenderThreadForSecs(0.5f))
        return false;
    setFrameNoLock(geometry, display);
    Ky3PlayerTools::unlockRenderThread();
    return true;
}

void Ky3Window::setFrameNoLock(const QRect& geometry, bool)
{
    if (dying)
        return;
    // A fixed size is held by equal minimum and maximum sizes, so these must take the new size
    // before setGeometry, or they would hold the window at the old one.
    if (fixedSize) {
        setMinimumSize(geometry.size());
        setMaximumSize(geometry.size());
    }
    setGeometry(geometry);
    // Publishes the new geometry at once instead of waiting for the move or resize event.
    remember();
    updateDisplayLinkSync();
}

void Ky3Window::setResizable(bool resizable)
{
    fixedSize = !resizable;
    if (fixedSize) {
        setMinimumSize(geometry().size());
        setMaximumSize(geometry().size());
    }
}

void Ky3Window::applyLevel(ky3_PanelLevel level)
{
    // Floating and front are treated alike; any other level clears the hint. Flags are set only
    // when they differ, which spares the window system a needless change.
    const bool onTop = level == ky3_PanelLevelFloating || level == ky3_PanelLevelFront;
    const Qt::WindowFlags wanted = onTop ? (flags() | Qt::WindowStaysOnTopHint) : (flags() & ~Qt::WindowStaysOnTopHint);
    if (wanted != flags())
        setFlags(wanted);
}

void Ky3Window::prepare()
{
    // Call once per window: each call adds another connection. With this as context, the
    // connection ends with the window.
    connect(this, &QWindow::screenChanged, this, [this] {
        remember();
        updateDisplayLinkSync();
    });
    remember();
    updateDisplayLinkSync();
}

void Ky3Window::updateDisplayLinkSync()
{
    if (!Ky3SysVersion::corevideoEnabled() || !displayLinkSync)
        return;
    Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient();
    const uint32_t displayID = Ky3PlayerClient::displayIDForScreen(screen());
    if (client != nullptr && displayID != 0)
        client->updateDisplayLink(displayID);
}

// --- State for other threads -----------------------------------------------------------------

void Ky3Window::remember()
{
    const QRectF inScreenSpace = flipScreenRect(QRectF(geometry()));
    // Qt sizes are independent of the pixel density: 800 x 600 at a ratio of 2 is stored as 1600 x
    // 1200 pixels.
    const QSize inPixels = size() * devicePixelRatio();
    const QRectF screenInScreenSpace = screen() != nullptr ? flipScreenRect(screen()->geometry()) : QRectF();
    {
        // Everything is worked out beforehand, so the lock is held only for the copies. The
        // getters lock one by one, so two calls in a row may see different updates.
        std::lock_guard<std::mutex> hold(stateLock);
        frame = inScreenSpace;
        pixels = inPixels;
        screenFrame = screenInScreenSpace;
    }
    // winId() would create the native window if there were none, so it is asked only once the
    // platform window exists.
    if (handle() != nullptr)
        nativeID = winId();
}

QRectF Ky3Window::frameInScreenSpace() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return frame;
}

QSize Ky3Window::pixelSize() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return pixels;
}

QRectF Ky3Window::screenFrameInScreenSpace() const
{
    std::lock_guard<std::mutex> hold(stateLock);
    return screenFrame;
}

uint16_t Ky3Window::readCommandKeys()
{
    uint16_t keys = 0;
    const bool read = ownConnection().use([&keys](Display* display) {
        // Read inside use(), whose lock guards the masks against being replaced along with the
        // connection.
        const ModifierMasks& masks = ownMasks;
        int pointerX = 0;
        int pointerY = 0;
        unsigned int held = 0;
        // The state is the server's, whichever screen the pointer is on.
        queryPointer(display, DefaultRootWindow(display), pointerX, pointerY, held);
        if (held & ShiftMask)
            keys |= ky3_ModifierShift;
        // Control is reported as Command and Meta as Control: holding Shift and Ctrl yields
        // ky3_ModifierShift | ky3_ModifierCommand.
        if (held & ControlMask)
            keys |= ky3_ModifierCommand;
        if (held & masks.meta)
            keys |= ky3_ModifierControl;
        if (held & masks.alt)
            keys |= ky3_ModifierAlt;
        return true;
    });
    if (!read)
        keys = 0;  // no connection, or it broke while the state was read
    // Stored after a failed read too, so no key appears held forever once the connection is gone.
    commandKeys = keys;
    return keys;
}

uint16_t Ky3Window::lastCommandKeys()
{
    return commandKeys.load();
}

// Gives the pointer's place relative to the window's top left corner, in X pixels. On false, x and
// y are left as they were.
bool Ky3Window::mouseLocation(int& x, int& y) const
{
    const WId id = nativeID.load();
    if (id == 0)
        return false;
    return ownConnection().use([&](Display* display) {
        int windowX = 0;
        int windowY = 0;
        unsigned int buttons = 0;
        if (!queryPointer(display, static_cast<::Window>(id), windowX, windowY, buttons))
            return false;  // the pointer is on another X screen
        x = windowX;
        y = windowY;
        return true;
    });
}

// --- Events --------------------------------------------------------------------------------------

void Ky3Window::markForRedraw()
{
    if (view == nullptr || dying)
        return;
    // Only raises flags; nothing is drawn here.
    view->refresh = true;
    Ky3OpenGLView::clearFrameResizeNotDone = true;
}

// Brings the window fully onto its screen once, after the window manager has framed it, because
// the margins are unknown before that. Full-screen windows are left alone.
void Ky3Window::placeFramed()
{
    if (placedFramed || dying || (windowStates() & Qt::WindowFullScreen))
        return;
    const QMargins margins = frameMargins();
    if (margins.isNull())
        return;  // no window manager's frame (yet)
    const QRect placed = onScreen(geometry(), screen(), margins);
    // A render that holds the frame back leaves it to the next exposure.
    placedFramed = placed == geometry() || setFrameDisplay(placed, false);
}

void Ky3Window::exposeEvent(QExposeEvent* event)
{
    exposed = isExposed();
    remember();
    // The event also arrives when the window stops being visible; then there is nothing to redraw
    // or place.
    if (isExposed()) {
        markForRedraw();
        placeFramed();
    }
    QWindow::exposeEvent(event);
}

void Ky3Window::resizeEvent(QResizeEvent* event)
{
    remember();
    markForRedraw();
    QWindow::resizeEvent(event);
}

void Ky3Window::moveEvent(QMoveEvent* event)
{
    remember();
    QWindow::moveEvent(event);
}

void Ky3Window::focusInEvent(QFocusEvent* event)
{
    if (view != nullptr)
        view->windowDidBecomeKey();
    QWindow::focusInEvent(event);
}

void Ky3Window::focusOutEvent(QFocusEvent* event)
{
    if (view != nullptr)
        view->windowDidResignKey();
    QWindow::focusOutEvent(event);
}

void Ky3Window::mousePressEvent(QMouseEvent* event)
{
    Ky3PlayerClient::menuExited();
    QWindow::mousePressEvent(event);
}

bool Ky3Window::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        // Closing an output window asks to quit the program.
        event->ignore();
        // The ignored event keeps the window open until the termination request is dealt with.
        Ky3PlayerClient::requestTermination(true);
        return true;
    case QEvent::UpdateRequest:
        markForRedraw();
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Valid for all three cases, as Qt's enter and move events derive from QDropEvent.
        auto* drag = static_cast<QDropEvent*>(event);
        // Kept because a leave event carries no position; DragLeave reports this one.
        lastDragPosition = drag->position();
        const float x = static_cast<float>(lastDragPosition.x());
        // The view gets y from the lower edge: in a window 600 high, a drag at 100 from the top is
        // passed as 500.
        const float y = static_cast<float>(height() - lastDragPosition.y());
        bool taken = false;
        if (view != nullptr) {
            // The number passed along tells the phase of the drag: 1 enter, 2 move, 3 leave, and 0
            // with a drop.
            if (event->type() == QEvent::Drop)
                taken = view->dragInfo(drag->mimeData(), ky3_EventObjectDropped, 0, x, y);
            else
                taken = view->dragInfo(drag->mimeData(), ky3_EventDragUpdate,
                                       event->type() == QEvent::DragEnter ? 1 : 2, x, y);
        }
        // Without a view, or when it declines, the drag is refused, which the source sees as no
        // drop possible here.
        if (taken)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        if (view != nullptr)
            view->dragInfo(nullptr, ky3_EventDragUpdate, 3, static_cast<float>(lastDragPosition.x()),
                           static_cast<float>(height() - lastDragPosition.y()));
        return true;
    default:
        return QWindow::event(event);
    }
}
