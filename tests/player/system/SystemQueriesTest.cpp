// The host's answers to the system queries on a real X server: screens and
// display modes, the pointer moved through XTest, the modifier keys pressed
// through XTest, the panel windows' cursor, and revealing files.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "SystemTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef CursorShape

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Window.h"

using namespace systemtest;

namespace {

// y1 is the lower edge and y2 the upper one. The second screen is 600 points high with its top
// level with the main screen's, so y2 is 768 and y1 is 768 - 600 = 168.
TEST(SystemQueriesTest, ScreensComeMainFirstInTheScreenSpace)
{
    EXPECT_EQ(Ky3PlayerTools::findNScreens(), 2);
    std::vector<Ky3ScreenDesc> screens;
    Ky3PlayerTools::findScreenList(screens);
    // This has to stop the test when it fails, because the loop below indexes two entries.
    ASSERT_EQ(screens.size(), 2u);
    // Both X screens stand at 0, 0 for Qt; y runs upwards from the bottom of
    // the 768-point main screen.
    const float expected[2][4] = {{0, 0, 1024, 768}, {0, 168, 800, 768}};
    for (int i = 0; i < 2; ++i) {
        const Ky3ScreenDesc& screen = screens[static_cast<size_t>(i)];
        EXPECT_EQ(screen.index, i);
        EXPECT_EQ(screen.x1, expected[i][0]) << i;
        EXPECT_EQ(screen.y1, expected[i][1]) << i;
        EXPECT_EQ(screen.x2, expected[i][2]) << i;
        EXPECT_EQ(screen.y2, expected[i][3]) << i;
        EXPECT_EQ(screen.depth, 24) << i;
        // The refresh rate is only bounded below, so the test does not depend on the rate the X
        // server reports.
        EXPECT_GE(screen.hz, 0) << i;
    }

    // From another thread the main thread answers while the caller waits.
    const std::vector<Ky3ScreenDesc> fromThread = onOtherThread([] {
        std::vector<Ky3ScreenDesc> list;
        Ky3PlayerTools::findScreenList(list);
        return list;
    });
    ASSERT_EQ(fromThread.size(), 2u);
    EXPECT_EQ(fromThread[1].y1, 168.0f);
    EXPECT_EQ(onOtherThread([] { return Ky3PlayerTools::findNScreens(); }), 2);
}

TEST(SystemQueriesTest, ModeListsOfTheDisplays)
{
    // The lock stays held to the end of the test, since the calls on the list, on its dictionaries
    // and on the reference counts all need the interpreter.
    Ky3PurePythonLock python;
    PyObject* modes = Ky3PlayerTools::findModeList(0);
    ASSERT_TRUE(PyList_Check(modes));
    ASSERT_GE(PyList_Size(modes), 1);
    bool found = false;
    for (Py_ssize_t i = 0; i < PyList_Size(modes); ++i) {
        // The list item and the dictionary values are borrowed references, so nothing is released
        // in the loop. Only the list itself is given back, after the last use of its items.
        PyObject* mode = PyList_GET_ITEM(modes, i);
        found = found || (PyLong_AsLong(PyDict_GetItemString(mode, "WIDTH")) == 1024 &&
                          PyLong_AsLong(PyDict_GetItemString(mode, "HEIGHT")) == 768);
        EXPECT_NE(PyDict_GetItemString(mode, "DEPTH"), nullptr);
        EXPECT_NE(PyDict_GetItemString(mode, "HZ"), nullptr);
    }
    EXPECT_TRUE(found) << "the main screen's own mode is listed";
    Py_DECREF(modes);
    // Indices start at 0, so with two displays 2 is the first one out of range. The answer is None
    // rather than a null pointer, and its reference is released like that of a list.
    PyObject* none = Ky3PlayerTools::findModeList(2);
    EXPECT_EQ(none, Py_None) << "an index equal to the number of displays";
    Py_DECREF(none);
}

// The test's own connection to the server, for XTest and what X reports.
struct TestDisplay {
    TestDisplay() : display(XOpenDisplay(nullptr)) {}
    ~TestDisplay()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    // The fake event is only queued on this connection. XSync sends it and waits until the server
    // has handled it, so a reading made over another connection afterwards already sees the key. A
    // key pressed here stays down until the matching call with false.
    void key(int xKeyCode, bool down)
    {
        XTestFakeKeyEvent(display, static_cast<unsigned>(xKeyCode), down ? True : False, CurrentTime);
        XSync(display, False);
    }
    std::pair<int, int> pointer()
    {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // The coordinates are those of the root window, counted downwards from its top left
        // corner. The child window, the window coordinates and the button mask are required as
        // outputs but dropped.
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }
    Display* display;
};

// Screen y and root y add up to the main screen's height: 768 - 700 = 68, 768 - 767 = 1 and 768 -
// 1 = 767, while the middle, 384, maps to itself. A y of 0 would give 768, one past the last pixel
// row.
TEST(SystemQueriesTest, ThePointerMovesForEveryApplicationInTheScreenSpace)
{
    TestDisplay x;
    ASSERT_NE(x.display, nullptr);
    const struct {
        int x, y;  // screen space
        int rootX, rootY;
    } cases[] = {{100, 700, 100, 68}, {0, 767, 0, 1}, {1000, 1, 1000, 767}, {512, 384, 512, 384}};
    for (const auto& c : cases) {
        Ky3PlayerTools::setMouseScreenCoords(c.x, c.y);
        // This asks the server over a second connection, so the move must have reached the server
        // by the time setMouseScreenCoords returns.
        EXPECT_EQ(x.pointer(), std::make_pair(c.rootX, c.rootY)) << c.x << "," << c.y;
        // No case expects -1, so a getter that left its arguments untouched would fail the
        // comparison.
        int readX = -1;
        int readY = -1;
        Ky3PlayerTools::getMouseScreenCoords(readX, readY);
        EXPECT_EQ(std::make_pair(readX, readY), std::make_pair(c.x, c.y));
    }
}

TEST(SystemQueriesTest, ModifierKeysAreTheKeyboardsNow)
{
    TestDisplay x;
    ASSERT_NE(x.display, nullptr);
    // X key codes of the evdev set: Linux input codes plus 8.
    constexpr int leftShift = 42 + 8, leftCtrl = 29 + 8, leftAlt = 56 + 8, leftMeta = 125 + 8;
    constexpr int rightShift = 54 + 8, rightCtrl = 97 + 8, letterA = 30 + 8;
    // Shift counts 1, Ctrl 2, Meta 4 and Alt 8, with left and right keys sharing a bit. Left Shift
    // and left Alt give 1 + 8 = 9, right Shift and right Ctrl 1 + 2 = 3, all four kinds 15, and a
    // letter adds nothing.
    const struct {
        std::vector<int> keys;
        unsigned short mask;
    } cases[] = {
        {{}, 0},
        {{leftShift, leftAlt}, 9},
        {{leftCtrl}, 2},
        {{leftMeta}, 4},
        {{rightShift, rightCtrl}, 3},
        {{letterA}, 0},
        {{leftShift, leftCtrl, leftMeta, leftAlt}, 15},
    };
    for (const auto& c : cases) {
        for (int key : c.keys)
            x.key(key, true);
        EXPECT_EQ(Ky3PlayerTools::get_command_keys_status(), c.mask) << c.mask;
        EXPECT_EQ(onOtherThread([] { return Ky3PlayerTools::get_command_keys_status(); }), c.mask);
        // The keys are released before the next case, or their bits would be added to its mask.
        for (int key : c.keys)
            x.key(key, false);
    }
    EXPECT_EQ(Ky3PlayerTools::get_command_keys_status(), 0);
}

// The Alt keys moved to another modifier after the program started still
// read as Option: the window's reading follows the server's modifier mapping
// as it changes.
TEST(SystemQueriesTest, ModifierKeysFollowAModifierMappingChangedAfterStart)
{
    TestDisplay x;
    ASSERT_NE(x.display, nullptr);
    const KeyCode alt = XKeysymToKeycode(x.display, XK_Alt_L);
    ASSERT_NE(alt, 0);
    // Two copies are fetched: start stays as the server gave it, to be put back at the end, and
    // moved is edited.
    XModifierKeymap* const start = XGetModifierMapping(x.display);
    XModifierKeymap* moved = XGetModifierMapping(x.display);
    ASSERT_TRUE(start != nullptr && moved != nullptr);
    // Every key of Mod1 (both Alt keys and Meta among them) moves to Mod3.
    for (int k = 0; k < start->max_keypermod; ++k)
        if (const KeyCode code = start->modifiermap[Mod1MapIndex * start->max_keypermod + k]) {
            // The map is one flat array with max_keypermod slots for each modifier, and a zero
            // slot is empty. Inserting may free the map and return a larger one, so the result
            // must replace moved. The loop reads start, so these edits do not disturb it.
            moved = XDeleteModifiermapEntry(moved, code, Mod1MapIndex);
            moved = XInsertModifiermapEntry(moved, code, Mod3MapIndex);
        }
    const struct {
        const char* mapping;
        XModifierKeymap* map;
    } cases[] = {{"as the server started", start}, {"Mod1's keys on Mod3", moved}, {"back as it was", start}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mapping);
        // A failed check does not end the loop, so the last case still puts the first mapping back
        // on the server that the other tests share.
        EXPECT_EQ(XSetModifierMapping(x.display, each.map), MappingSuccess);
        x.key(alt, true);
        EXPECT_EQ(Ky3Window::readCommandKeys(), ky3_ModifierAlt);
        // The key must be up before the next mapping is set, because the server refuses with
        // MappingBusy while a key of a changed modifier is down.
        x.key(alt, false);
        EXPECT_EQ(Ky3Window::readCommandKeys(), 0);
    }
    XFreeModifiermap(moved);
    XFreeModifiermap(start);
}

TEST(SystemQueriesTest, PanelWindowsTakeTheCursorAndCountedHides)
{
    auto window = std::make_unique<Ky3Window>(QGuiApplication::primaryScreen());
    // Events are served while waiting, so a cursor change that reaches the window through the main
    // thread's event loop is seen too.
    auto shapeIs = [&](Qt::CursorShape shape) {
        return serveUntil([&] { return window->cursor().shape() == shape; });
    };
    Ky3PlayerTools::setMouseCursor(PexaUniString("IBEAM"));
    EXPECT_TRUE(shapeIs(Qt::IBeamCursor));
    Ky3PlayerTools::setMouseCursor(PexaUniString("OPEN-HAND"));
    EXPECT_TRUE(shapeIs(Qt::OpenHandCursor));
    EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::getMouseCursor()), "OPEN-HAND");

    Ky3PlayerTools::hideMouseCursor();
    Ky3PlayerTools::hideMouseCursor();
    Ky3PlayerTools::showMouseCursor();
    EXPECT_TRUE(shapeIs(Qt::BlankCursor)) << "hidden twice, shown once: still hidden";
    // Two hides and one show leave a count of 1, and the cursor comes back only at 0.
    EXPECT_EQ(host().mouseCursorHideCount(), 1);
    // A shape set while the cursor is hidden is kept but not shown. The next show brings it out as
    // the arrow, and its name then reads back as ARROW, not DEFAULT.
    Ky3PlayerTools::setMouseCursor(PexaUniString("DEFAULT"));
    EXPECT_TRUE(shapeIs(Qt::BlankCursor));
    Ky3PlayerTools::showMouseCursor();
    EXPECT_TRUE(shapeIs(Qt::ArrowCursor));
    // The count stays at 0 here. If it went to -1, the following hide would only bring it back to
    // 0 and the arrow would stay visible.
    Ky3PlayerTools::showMouseCursor();  // more shows than hides do not count ahead
    Ky3PlayerTools::hideMouseCursor();
    EXPECT_TRUE(shapeIs(Qt::BlankCursor));
    Ky3PlayerTools::showMouseCursor();
    EXPECT_TRUE(shapeIs(Qt::ArrowCursor));
    EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::getMouseCursor()), "ARROW");
}

TEST(SystemQueriesTest, BringingPanelsToFrontIsAskedOfTheMainPeriodical)
{
    // The flag is cleared first, so a true value afterwards can only come from the call. It is
    // cleared again at the end because the host is shared with the other tests.
    host().bringAllPanelsToFrontASAP = false;
    Ky3PlayerTools::bringAllPanelsToFront();
    EXPECT_TRUE(host().bringAllPanelsToFrontASAP.load());
    host().bringAllPanelsToFrontASAP = false;
}

TEST(SystemQueriesTest, RevealedPathsGoToTheOpenerOnTheMainThread)
{
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> opened;
    // The opener captures lock and opened by reference, so it must be taken out again before this
    // function returns.
    Ky3PlayerClient::setRevealOpener([&](const std::string& path, bool folder) {
        std::lock_guard<std::mutex> hold(lock);
        opened.emplace_back(path, folder);
    });
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexalo-reveal-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a file.mov") << "x";
    for (const std::filesystem::path& path : {folder / "a file.mov", folder / "gone.mov", folder})
        Ky3PlayerTools::revealInFinder(Ky3PlayerTools::convertToUniString(path.c_str()));
    // Three paths are asked for but only two are awaited: gone.mov is never created, and a path
    // that does not exist is not passed to the opener.
    EXPECT_TRUE(serveUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return opened.size() >= 2;
    }));
    Ky3PlayerClient::setRevealOpener(nullptr);
    // The flag tells a folder from a file, and the entries keep the order of the calls.
    const std::vector<std::pair<std::string, bool>> expected = {{(folder / "a file.mov").string(), false},
                                                                {folder.string(), true}};
    EXPECT_EQ(opened, expected);
    std::filesystem::remove_all(folder);
}

}  // namespace
