// Windowed output panels: creation and destruction through the main thread
// while the render thread waits, window styles, flags and levels, frames.
#include "PanelTestSupport.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <QTimer>

#include <tuple>

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace paneltest;

namespace {

class WindowPanelTest : public ::testing::Test {
protected:
    RenderThread render;
};

}  // namespace

// The render thread waits, without the render lock, while the main thread
// builds the window and view; the window stands where the frame says, on the
// screen asked for; destroying takes the window down the same way.
TEST_F(WindowPanelTest, WindowsAreBuiltAndTakenDownByTheMainThread)
{
    struct Case {
        int screen;
        int expectedScreen;
        PexaFloatRect frame;
        QRect geometry;  // Qt's, y downwards from the top of the main screen (768 high)
    };
    const Case cases[] = {
        {0, 0, {100, 200, 300, 350}, QRect(100, 768 - 350, 200, 150)},
        {1, 1, {10, 20, 74, 68}, QRect(10, 768 - 68, 64, 48)},
        {7, 0, {0, 0, 32, 32}, QRect(0, 736, 32, 32)},  // no such screen: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        Ky3PlayerWindowPanel* panel = render.run([&] {
            Ky3PlayerWindowPanel* made = newWindowPanel(nullptr, "P", c.frame, c.screen);
            EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 1) << "the busy wait took the lock back";
            return made;
        });
        ASSERT_NE(panel->window, nullptr);
        ASSERT_NE(panel->view, nullptr);
        EXPECT_TRUE(panel->isReady());
        EXPECT_EQ(panel->window->thread(), QCoreApplication::instance()->thread());
        EXPECT_EQ(panel->window->screen(), QGuiApplication::screens().value(c.expectedScreen));
        EXPECT_EQ(panel->window->geometry(), c.geometry);
        EXPECT_EQ(panel->getWorld(), panel->view->world);
        PexaFloatRect frame;
        render.run([&] { panel->getFrame(frame); });
        EXPECT_EQ(frame.left, c.frame.left);
        EXPECT_EQ(frame.top, c.frame.top);
        EXPECT_EQ(frame.right, c.frame.right);
        EXPECT_EQ(frame.bottom, c.frame.bottom);
        {
            Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
            EXPECT_EQ(Ky3PlayerPanel::panelList, (std::vector<Ky3PlayerPanel*>{panel}));
        }
        QPointer<Ky3Window> window(panel->window);
        render.run([&] { delete panel; });
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(Ky3PlayerPanel::panelList.empty());
    }
}

namespace {

// What a window shows of its style, level and visibility.
struct Shown {
    bool frameless;
    bool title;
    bool minimize;
    bool onTop;
    bool visible;
};

Shown shownOf(Ky3Window* window)
{
    const Qt::WindowFlags flags = window->flags();
    return Shown{(flags & Qt::FramelessWindowHint) != 0, (flags & Qt::WindowTitleHint) != 0,
                 (flags & Qt::WindowMinimizeButtonHint) != 0, (flags & Qt::WindowStaysOnTopHint) != 0,
                 window->isVisible()};
}

// The events queued in a document, as (kind, panel, drag phase, payload kind).
std::vector<std::tuple<int, Ky3PlayerPanel*, int, int>> queuedEvents(Ky3PurePlayDocument* document)
{
    std::vector<std::tuple<int, Ky3PlayerPanel*, int, int>> events;
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread);
    for (const Ky3PurePlayEvent& event : document->eventPool->events)
        events.emplace_back(event.kind, event.panel, event.dragPhase, event.dropInfo.type);
    return events;
}

}  // namespace

// Styles by type (the textured background has no counterpart), levels by
// the front and floating flags, hidden until shown by flag 8.
TEST_F(WindowPanelTest, StylesLevelsAndHiddenWindows)
{
    struct Case {
        const char* what;
        ky3_PanelType type;
        ky3_PanelBackType back;
        unsigned long flags;
        Shown expected;
        ky3_PanelLevel level;
    };
    const Case cases[] = {
        {"default", ky3_PanelDefault, ky3_PanelBackPlain, 0, {true, false, false, false, true}, ky3_PanelLevelNormal},
        {"borderless, front", ky3_PanelBorderless, ky3_PanelBackPlain, ky3_PanelFlagFront,
         {true, false, false, true, true}, ky3_PanelLevelFront},
        {"titled, textured, floating", ky3_PanelWindowNoResize, ky3_PanelBackMetal, ky3_PanelFlagFloating,
         {false, true, false, true, true}, ky3_PanelLevelFloating},
        {"resizable, hidden", ky3_PanelWindow, ky3_PanelBackPlain, ky3_PanelFlagHidden,
         {false, true, true, false, false}, ky3_PanelLevelNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3PlayerWindowPanel* panel = render.run([&] {
            return static_cast<Ky3PlayerWindowPanel*>(Ky3PlayerPanel::create(
                nullptr, c.type, c.back, PexaFloatRect{0, 0, 40, 30}, PexaUniString("P"), 0, c.flags,
                ky3_AntiAliasingNone, false));
        });
        const Shown shown = shownOf(panel->window);
        EXPECT_EQ(shown.frameless, c.expected.frameless);
        EXPECT_EQ(shown.title, c.expected.title);
        EXPECT_EQ(shown.minimize, c.expected.minimize);
        EXPECT_EQ(shown.onTop, c.expected.onTop);
        EXPECT_EQ(shown.visible, c.expected.visible);
        EXPECT_EQ(render.run([&] { return panel->visible(); }), c.expected.visible);
        EXPECT_EQ(render.run([&] { return panel->getLevel(); }), c.level);
        if (!c.expected.visible) {
            serveFor(std::chrono::milliseconds(50));
            EXPECT_FALSE(panel->window->isVisible()) << "hidden until shown";
            render.run([&] { panel->show(); });
            EXPECT_TRUE(serveUntil([&] { return panel->window->isVisible(); }));
            EXPECT_TRUE(render.run([&] { return panel->visible(); }));
        }
        // A wanted level reaches the window through the main thread.
        render.run([&] { panel->setLevel(ky3_PanelLevelFront); });
        serveMain();
        EXPECT_TRUE(shownOf(panel->window).onTop);
        render.run([&] { panel->setLevel(ky3_PanelLevelNormal); });
        serveMain();
        EXPECT_FALSE(shownOf(panel->window).onTop);
        render.run([&] { panel->hide(); });
        EXPECT_TRUE(serveUntil([&] { return !panel->window->isVisible(); }));
        EXPECT_FALSE(render.run([&] { return panel->visible(); }));
        render.run([&] { delete panel; });
    }
}

// A requested frame is applied by the main thread; one with right <= left
// never is and stays requested. A frame announced before it is requested
// stops the renders of the render thread until the main thread applied it.
TEST_F(WindowPanelTest, FramesReachTheWindowThroughTheMainThread)
{
    Ky3PlayerWindowPanel* panel = render.run([&] { return newWindowPanel(nullptr, "P", {0, 0, 40, 30}); });
    ASSERT_TRUE(waitExposed(panel));
    PexaFloatRect frame;

    render.run([&] { panel->setFrame({50, 60, 150, 120}); });
    render.run([&] { panel->getFrame(frame); });
    EXPECT_EQ(frame.right, 150) << "the requested frame while it waits";
    serveMain();
    EXPECT_EQ(panel->window->geometry(), QRect(50, 768 - 120, 100, 60));
    render.run([&] { panel->getFrame(frame); });
    EXPECT_EQ(frame.left, 50);
    EXPECT_EQ(frame.top, 60);
    EXPECT_EQ(frame.right, 150);
    EXPECT_EQ(frame.bottom, 120);
    PexaFloatRect inner;
    render.run([&] { panel->getInnerFrame(inner); });
    EXPECT_EQ(inner.right, 100);
    EXPECT_EQ(inner.bottom, 60);

    render.run([&] { panel->setFrame({200, 60, 200, 120}); });
    serveMain();
    EXPECT_EQ(panel->window->geometry(), QRect(50, 768 - 120, 100, 60));
    EXPECT_EQ(panel->requestedFrame.right, 200) << "stays requested";

    render.run([&] {
        panel->prepareSetFrame({10, 20, 60, 70});
        panel->setFrame({10, 20, 60, 70});
        panel->refresh();
        EXPECT_FALSE(panel->render(false)) << "not drawn before the main thread applied the frame";
        panel->getFrame(frame);
    });
    EXPECT_EQ(frame.right, 60) << "the announced frame meanwhile";
    serveMain();
    EXPECT_EQ(panel->window->geometry(), QRect(10, 768 - 70, 50, 50));
    ASSERT_TRUE(serveUntil([&] { return panel->window->pixelSize() == QSize(50, 50); }));
    EXPECT_TRUE(render.run([&] { return panel->render(false); }));
    render.run([&] { delete panel; });
}

// An announced frame followed by no valid request is given up by the main
// thread, so renders resume; the invalid request stays unapplied.
TEST_F(WindowPanelTest, AnAnnouncedFrameWithoutValidRequestDoesNotStopRenders)
{
    Ky3PlayerWindowPanel* panel = render.run([&] { return newWindowPanel(nullptr, "P", {0, 0, 40, 30}); });
    ASSERT_TRUE(waitExposed(panel));
    render.run([&] {
        panel->prepareSetFrame({10, 20, 5, 70});
        panel->setFrame({10, 20, 5, 70});
        panel->refresh();
        EXPECT_FALSE(panel->render(false));
    });
    serveMain();
    EXPECT_TRUE(render.run([&] { return panel->render(false); }));
    EXPECT_EQ(panel->window->geometry(), QRect(0, 768 - 30, 40, 30));
    EXPECT_EQ(panel->requestedFrame.right, 5);
    render.run([&] { delete panel; });
}

// A dying window refuses frame changes; a window whose render lock stays
// taken gives up after 0.5 s and keeps its frame.
TEST_F(WindowPanelTest, DyingOrBusyWindowsRefuseFrames)
{
    Ky3PlayerWindowPanel* panel = render.run([&] { return newWindowPanel(nullptr, "P", {0, 0, 40, 30}); });
    const QRect before = panel->window->geometry();
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        Ky3PlayerTools::lockRenderThread();
        locked.set_value();
        release.get_future().wait();
        Ky3PlayerTools::unlockRenderThread();
    });
    locked.get_future().wait();
    EXPECT_FALSE(panel->window->setFrameDisplay(QRect(5, 5, 20, 20), true));
    release.set_value();
    holder.join();
    EXPECT_EQ(panel->window->geometry(), before);
    panel->window->dying = true;
    EXPECT_FALSE(panel->window->setFrameDisplay(QRect(5, 5, 20, 20), true));
    EXPECT_EQ(panel->window->geometry(), before);
    panel->window->dying = false;
    EXPECT_TRUE(panel->window->setFrameDisplay(QRect(5, 5, 20, 20), true));
    render.run([&] { delete panel; });
}

// Keeping windows within reach, as a function of the screens (y upwards, the
// main screen 1024 x 768 first, a second screen to its right) and a menu bar
// of 22.
TEST(Ky3WindowReach, WindowsMoveBackWithinReach)
{
    const std::vector<QRectF> screens = {QRectF(0, 0, 1024, 768), QRectF(1024, 0, 800, 600)};
    struct Case {
        const char* what;
        QRectF frame;
        bool moves;
        QRectF expected;
    };
    const Case cases[] = {
        {"on screen", QRectF(100, 100, 300, 200), false, QRectF(100, 100, 300, 200)},
        {"on the second screen", QRectF(1200, 100, 300, 200), false, QRectF(1200, 100, 300, 200)},
        {"under the menu bar: its top moves just under it", QRectF(100, 600, 300, 160), true,
         QRectF(100, 768 - 160 - 22, 300, 160)},
        {"above every screen", QRectF(100, 2000, 300, 200), true, QRectF(100, 768 - 16 - 200 - 22, 300, 200)},
        {"left of every screen", QRectF(-2000, 100, 300, 200), true, QRectF(16, 768 - 16 - 200 - 22, 300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRectF frame = c.frame;
        EXPECT_EQ(Ky3Window::moveFrameInsideScreens(frame, screens, 22), c.moves);
        EXPECT_EQ(frame, c.expected);
    }
    QRectF frame(0, 0, 10, 10);
    EXPECT_FALSE(Ky3Window::moveFrameInsideScreens(frame, {}, 22)) << "no screen";
}

// A window's frame moved inside its screen (Qt's coordinates, the main
// screen 1024 x 768): inside the available area and under the menu window
// while that stands at the area's top (as a strip across it); one larger
// than the area gets its top left.
TEST(Ky3WindowReach, FramesAreMovedInsideTheScreenOffTheMenuWindow)
{
    QScreen* main = QGuiApplication::primaryScreen();
    ASSERT_EQ(main->availableGeometry(), QRect(0, 0, 1024, 768));
    struct Case {
        const char* what;
        QRect menu;
        QRect frame;
        QRect expected;
    };
    const Case cases[] = {
        {"inside", QRect(0, 0, 400, 30), QRect(100, 100, 200, 100), QRect(100, 100, 200, 100)},
        {"above the screen", QRect(0, 0, 400, 30), QRect(64, -248, 480, 360), QRect(64, 30, 480, 360)},
        {"under the menu window", QRect(0, 0, 400, 30), QRect(600, 10, 300, 200), QRect(600, 30, 300, 200)},
        {"past the bottom right", QRect(0, 0, 400, 30), QRect(900, 700, 200, 100), QRect(824, 668, 200, 100)},
        {"left of the screen", QRect(0, 0, 400, 30), QRect(-50, 200, 100, 100), QRect(0, 200, 100, 100)},
        {"larger than the screen", QRect(0, 0, 400, 30), QRect(-10, -10, 2000, 1000), QRect(0, 30, 2000, 1000)},
        {"no menu window", QRect(), QRect(64, -248, 480, 360), QRect(64, 0, 480, 360)},
        {"a menu window moved down the screen", QRect(200, 300, 400, 30), QRect(64, -248, 480, 360),
         QRect(64, 0, 480, 360)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3Window::setMenuWindowFrame(c.menu);
        QRect frame = c.frame;
        EXPECT_EQ(Ky3Window::fitInsideScreen(frame, main), c.frame != c.expected);
        EXPECT_EQ(frame, c.expected);
    }
    Ky3Window::setMenuWindowFrame(QRect(0, 0, 400, 30));
    EXPECT_EQ(Ky3Window::usableArea(main), QRect(0, 30, 1024, 738));
    EXPECT_EQ(Ky3Window::menuBarHeight(), 30);
    Ky3Window::setMenuWindowFrame(QRect());
    EXPECT_EQ(Ky3Window::menuBarHeight(), 0);
}

// An output window opens inside its screen, off the menu window, and a frame
// a script gives later is moved in the same way.
TEST_F(WindowPanelTest, WindowsOpenAndStayInsideTheirScreen)
{
    Ky3Window::setMenuWindowFrame(QRect(0, 0, 400, 30));
    // y upwards: the top at 1016, above the 768 rows of the main screen.
    Ky3PlayerWindowPanel* panel = render.run([&] { return newWindowPanel(nullptr, "P", {64, 656, 544, 1016}); });
    EXPECT_EQ(panel->window->geometry(), QRect(64, 30, 480, 360));
    PexaFloatRect frame;
    render.run([&] { panel->getFrame(frame); });
    EXPECT_EQ(frame.top, 768 - 30 - 360) << "the frame the script reads back";
    render.run([&] { panel->setFrame({900, -50, 1380, 310}); });
    serveMain();
    EXPECT_EQ(panel->window->geometry(), QRect(544, 408, 480, 360));
    Ky3Window::setMenuWindowFrame(QRect());
    render.run([&] { delete panel; });
}

// Activating a panel posts "panel activated" to its document and makes it
// the active panel; another panel taking the key window takes that over.
TEST_F(WindowPanelTest, ActivationPostsAnEventAndSetsTheActivePanel)
{
    Documents documents;
    Ky3PurePlayDocument* document = documents.launch(render, "doc");
    ASSERT_NE(document, nullptr);
    Ky3PlayerWindowPanel* first =
        render.run([&] { return newWindowPanel(document, "first", {0, 0, 40, 30}, 0, ky3_PanelFlagHidden); });
    Ky3PlayerWindowPanel* second =
        render.run([&] { return newWindowPanel(document, "second", {100, 0, 140, 30}, 0, ky3_PanelFlagHidden); });
    render.run([&] { first->activate(); });
    ASSERT_TRUE(serveUntil([&] { return Ky3PlayerPanel::getActivePanel() == first; }));
    render.run([&] { second->activate(); });
    ASSERT_TRUE(serveUntil([&] { return Ky3PlayerPanel::getActivePanel() == second; }));
    const auto events = queuedEvents(document);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<0>(events[0]), ky3_EventPanelActivated);
    EXPECT_EQ(std::get<1>(events[0]), first);
    EXPECT_EQ(std::get<1>(events[1]), second);
    documents.stopAll(render);
    EXPECT_EQ(Ky3PlayerPanel::getActivePanel(), nullptr);
}

// Drops: colour, files and text (the first found) become the payload of one
// event; a drag of anything else is refused and posts nothing.
TEST_F(WindowPanelTest, DropsBecomePlayEvents)
{
    Documents documents;
    Ky3PurePlayDocument* document = documents.launch(render, "doc");
    ASSERT_NE(document, nullptr);
    Ky3PlayerWindowPanel* panel =
        render.run([&] { return newWindowPanel(document, "P", {0, 0, 40, 30}, 0, ky3_PanelFlagHidden); });
    Ky3OpenGLView* view = panel->view;

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a movie.mov"), QUrl("https://example.org/x"),
                   QUrl::fromLocalFile("/tmp/b.png")});
    files.setText("ignored: files come first");
    EXPECT_TRUE(view->dragInfo(&files, ky3_EventObjectDropped, 0, 5, 6));
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_ARGB32));
    EXPECT_FALSE(view->dragInfo(&image, ky3_EventObjectDropped, 0, 5, 6));
    QMimeData color;
    color.setColorData(QColor(255, 0, 0, 128));
    color.setText("ignored: the colour comes first");
    EXPECT_TRUE(view->dragInfo(&color, ky3_EventDragUpdate, 1, 1, 2));
    EXPECT_TRUE(view->dragInfo(nullptr, ky3_EventDragUpdate, 3, 1, 2)) << "a drag that left keeps its payload";
    QMimeData text;
    text.setText(QString::fromUtf8("caf\u00e9"));
    EXPECT_TRUE(view->dragInfo(&text, ky3_EventDragUpdate, 2, 1, 2));

    const auto events = queuedEvents(document);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], std::make_tuple(int(ky3_EventObjectDropped), static_cast<Ky3PlayerPanel*>(panel), 0, 2));
    EXPECT_EQ(events[1], std::make_tuple(int(ky3_EventDragUpdate), static_cast<Ky3PlayerPanel*>(panel), 1, 0));
    EXPECT_EQ(events[2], std::make_tuple(int(ky3_EventDragUpdate), static_cast<Ky3PlayerPanel*>(panel), 3, 0));
    EXPECT_EQ(events[3], std::make_tuple(int(ky3_EventDragUpdate), static_cast<Ky3PlayerPanel*>(panel), 2, 1));
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread);
    const Ky3PurePlayEvent& drop = document->eventPool->events[0];
    ASSERT_EQ(drop.dropInfo.files.size(), 2u);
    EXPECT_EQ(drop.dropInfo.files[0], PexaUniString("/tmp/a movie.mov"));
    EXPECT_EQ(drop.dropInfo.files[1], PexaUniString("/tmp/b.png"));
    EXPECT_EQ(drop.mouseX, 5);
    EXPECT_EQ(drop.mouseY, 6);
    const Ky3PurePlayEvent& colored = document->eventPool->events[1];
    EXPECT_FLOAT_EQ(colored.dropInfo.color[0], 1.0f);
    EXPECT_NEAR(colored.dropInfo.color[3], 128 / 255.0f, 1e-4);
    const Ky3PurePlayEvent& written = document->eventPool->events[3];
    ASSERT_EQ(written.dropInfo.text.length, 4);
    EXPECT_EQ(written.dropInfo.text.ustring[3], 0xE9);
}

// The window manager's close request ends the application (through the
// host's termination); the window stays.
TEST_F(WindowPanelTest, ClosingTheWindowQuitsTheApplication)
{
    Ky3PlayerWindowPanel* panel = render.run([&] { return newWindowPanel(nullptr, "P", {0, 0, 40, 30}); });
    QTimer::singleShot(0, panel->window, [panel] { panel->window->close(); });
    QTimer::singleShot(10000, panel->window, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the application was asked to quit";
    EXPECT_TRUE(panel->window->isVisible());
    render.run([&] { delete panel; });
}

// The mouse in the window's coordinates (y upwards from the bottom left of
// its content) and the frame of its screen.
TEST_F(WindowPanelTest, MouseAndScreenQueries)
{
    Ky3PlayerWindowPanel* panel = render.run([&] { return newWindowPanel(nullptr, "P", {100, 200, 300, 350}); });
    ASSERT_TRUE(waitExposed(panel));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Qt's window spans x 100..300, y 418..568 on the X screen.
    struct Case {
        int x;
        int y;
        float expectedX;
        float expectedY;
        bool inside;
    };
    const Case cases[] = {
        {110, 558, 10, 10, true},
        {299, 419, 199, 149, true},
        {50, 558, -50, 10, false},
        {110, 600, 10, -32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        XTestFakeMotionEvent(display, 0, c.x, c.y, CurrentTime);
        XSync(display, False);
        float x = 0;
        float y = 0;
        const bool inside = render.run([&] {
            panel->getRelativeMousePos(x, y);
            return panel->isMouseInsideFrame();
        });
        EXPECT_EQ(x, c.expectedX);
        EXPECT_EQ(y, c.expectedY);
        EXPECT_EQ(inside, c.inside);
    }
    // Mouse activity outside the main panel: only while a button is held and
    // the pointer has left the key window's content.
    render.run([&] { panel->activate(); });
    ASSERT_TRUE(serveUntil([&] { return QGuiApplication::focusWindow() == panel->window; }));
    Ky3OpenGLView* view = panel->view;
    EXPECT_FALSE(view->mouseActivtyOutsideMainPanel()) << "no button held";
    XTestFakeMotionEvent(display, 0, 110, 558, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(serveUntil([] { return QGuiApplication::mouseButtons() != Qt::NoButton; }));
    EXPECT_FALSE(view->mouseActivtyOutsideMainPanel()) << "held inside";
    XTestFakeMotionEvent(display, 0, 50, 558, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(serveUntil([&] { return view->mouseActivtyOutsideMainPanel(); })) << "held outside";
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(serveUntil([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    XCloseDisplay(display);
    const PexaRect screen = render.run([&] { return panel->getScreenCoords(); });
    EXPECT_EQ(screen.left, 0);
    EXPECT_EQ(screen.top, 0);
    EXPECT_EQ(screen.right, 1024);
    EXPECT_EQ(screen.bottom, 768);
    render.run([&] { delete panel; });
}
