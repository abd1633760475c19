// The window of every output panel: a QWindow with an OpenGL surface that
// its view draws into from the render thread.
//
// Main thread: the window refuses frame changes while the render thread
// draws (it tries the render lock for 0.5 s) and once its panel is being
// destroyed (dying); it lets the display link follow the screen it stands
// on, can move itself back within reach, turns activation into the view's
// key-window messages, drags into drops, and a close request of the window
// manager into the application's termination. Its expose, update and resize
// events only mark the view for the next tick: nothing is drawn on the main
// thread.
//
// Other threads read what they need of it (frame, content size, screen,
// whether it can be drawn into) from copies the main thread keeps current.
//
// Frames: panels speak the screen space of DESIGN.md (points, y upwards,
// origin at the bottom left of the main screen); Qt speaks y downwards from
// the top left. flipScreenRect turns one into the other, and is the only
// place that does.
#pragma once

#include <QRectF>
#include <QWindow>

#include <atomic>
#include <mutex>
#include <vector>

#include "Ky3PlayerPanel.h"

class Ky3OpenGLView;

class Ky3Window : public QWindow
{
    Q_OBJECT

public:
    explicit Ky3Window(QScreen* screen);
    ~Ky3Window() override;

    // --- Main thread ----------------------------------------------------------
    // Sets the content geometry (Qt's coordinates): false without a change
    // while dying or when the render lock is not free within 0.5 s.
    bool setFrameDisplay(const QRect& geometry, bool display);
    // The same without the render lock; nothing while dying.
    void setFrameNoLock(const QRect& geometry, bool display);
    // After the panel was built: follow the screen the window stands on.
    void prepare();
    // Asks the player host to pace the display link by this window's screen
    // (display-link path, with displayLinkSync set).
    void updateDisplayLinkSync();
    // Visible on every workspace: nothing on this system.
    void setSticky(bool) {}
    // Moves the window back within reach of the user: see moveFrameInsideScreens.
    void moveWindowInsideScreens();
    // A window the user cannot resize keeps the size its frame gives it.
    void setResizable(bool resizable);
    // Keeps the window on top for the floating and front levels.
    void applyLevel(ky3_PanelLevel level);

    // A window frame (x, y, width, height in the screen space) kept within
    // reach: when its grab strip (the part of a title bar a user drags)
    // lies under the menu bar (the strip of menuBarHeight at the top of the
    // first screen), it moves just under it; when the strip touches no
    // screen, it moves 16 points under the menu bar, and when still on no
    // screen, also to x = 16. screens lists the screen frames, the main
    // screen first. Returns whether the frame moved.
    static bool moveFrameInsideScreens(QRectF& frame, const std::vector<QRectF>& screens, qreal menuBarHeight);
    // A rectangle (x, y, width, height) of the screen space as Qt's, or back.
    static QRectF flipScreenRect(const QRectF& rect);

    // The program's menu window (its outer frame in Qt's coordinates and its
    // screen, set by the front end as it shows, moves or resizes; empty when
    // there is none): a strip no window opens under, as a menu bar is.
    static void setMenuWindowFrame(const QRect& frame, QScreen* screen = nullptr);
    static QRect menuWindowFrame();
    // The menu window's screen: the one given with its frame, else the one
    // under the frame's centre; null without a menu window. Main thread.
    static QScreen* menuWindowScreen();
    // The part of a screen a window may take (Qt's coordinates): its
    // available part, below the menu window when that stands at its top.
    static QRect usableArea(const QScreen* screen);
    // The height of the strip at the top of the main screen that no window
    // opens under: the menu bar's, or the menu window's when it is taller.
    static qreal menuBarHeight();
    // A window's outer frame (Qt's coordinates) moved inside the usable area
    // of its screen (fallback when the frame lies on it, else the screen it
    // covers most, else fallback), its size kept; one larger than the area
    // gets the area's top left.
    // Returns whether it moved. Main thread.
    static bool fitInsideScreen(QRect& frame, const QScreen* fallback);
    // The frame margins a window manager gives the program's titled windows,
    // as it framed one of them already (a shown titled window's); none
    // without a window manager, or before it framed one. Main thread.
    static QMargins titledFrameMargins();
    // The content geometry (Qt's coordinates) a window takes for the one
    // asked: its frame (the content with margins, the window manager's once
    // it framed the window) moved inside its screen (fitInsideScreen).
    static QRect onScreen(const QRect& geometry, const QScreen* screen, const QMargins& margins = QMargins());
    // Keeps a window frame in the screen space within reach and on its
    // screen: moveFrameInsideScreens over the screens and the menu bar as
    // they are, then fitInsideScreen with the window's frame margins.
    // Returns whether it moved. Main thread.
    static bool keepFrameOnScreen(QRectF& frame, const QMargins& margins, const QScreen* fallback);

    // --- Any thread -------------------------------------------------------------
    // Set by the panel's destructor: no frame change is accepted any more.
    std::atomic<bool> dying{false};
    // Set at creation from the panel: the display link follows this window.
    bool displayLinkSync = false;
    // The view it shows (set by the panel; main thread).
    Ky3OpenGLView* view = nullptr;

    // Whether the window is on screen and can be drawn into.
    bool canDraw() const { return exposed.load(); }
    // Whether the window was asked to show (and not to hide since).
    bool shown() const { return wantShown.load(); }
    void setShownWanted(bool on) { wantShown = on; }
    // The content frame in the screen space, the content size in pixels, the
    // frame of the window's screen in the screen space, the window's X id.
    QRectF frameInScreenSpace() const;
    QSize pixelSize() const;
    QRectF screenFrameInScreenSpace() const;
    WId windowID() const { return nativeID.load(); }

    // The modifier keys held now (1 Shift, 2 Command (the Ctrl key), 4
    // Control (the Meta key), 8 Option (Alt)): read on the main thread and
    // kept for the others, which get the last value read.
    static uint16_t readCommandKeys();
    static uint16_t lastCommandKeys();

    // The mouse location relative to the window's content, y downwards from
    // its top left; false when it cannot be read.
    bool mouseLocation(int& x, int& y) const;

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A click in an output window ends the menu timer of the player host.
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Copies what other threads read (main thread).
    void remember();
    // A window manager frames a window only as it shows it, after it was
    // placed by its content alone: the first time the window shows framed,
    // its frame moves on screen as a frame set later would (a frame read
    // back and set again then stays where it was). Main thread.
    void placeFramed();
    // Marks the view for a render that first clears the window.
    void markForRedraw();

    std::atomic<bool> exposed{false};
    bool fixedSize = false;
    bool placedFramed = false;
    QPointF lastDragPosition;
    std::atomic<bool> wantShown{false};
    std::atomic<WId> nativeID{0};
    mutable std::mutex stateLock;
    QRectF frame;
    QSize pixels;
    QRectF screenFrame;
};
