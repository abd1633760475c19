// The engine's windows and event loop on X11: keys pressed through XTest reach the engine as
// one key down and exactly one key up, the window manager's close request to the only window
// ends the application's loop, the screens of a two-screen server become two cards, and the
// back colour and offscreen pixels are painted into the window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PexaApplication.h"
#include "PexaMacRtgApplication.h"
#include "PexaMacVideoEngine.h"
#include "PexaPlatformEventManager.h"
#include "PexaWindows.h"
#include "PrivateXServer.h"
#include "VexaloX11PlatformPort.h"
#include "WaitFor.h"

namespace
{

PrivateXServer& server()
{
    static PrivateXServer shared;
    return shared;
}

// Keeps the ids of what it is sent.
class KeyLog : public PexaListener
{
public:
    void listen_to_message(long message, void* param) override
    {
        received.push_back(message);
        if (param)
            chars.push_back(static_cast<PexaEvent*>(param)->char_code);
    }
    std::vector<long> received;
    std::vector<char> chars;
};

// Installs the port for the span of a test.
struct Installed
{
    VexaloX11PlatformPort port;
    explicit Installed(char const* name) : port({}, name) { pxf_install_platform(&port); }
    ~Installed() { pxf_install_platform(nullptr); }
};

// Runs passes of the event manager, each after waiting at most 100 ms for an X event, until
// the log holds `count` messages (or the X server never sends them).
void pass_until(VexaloX11PlatformPort& port, PexaEventManager& manager, KeyLog const& log, std::size_t count)
{
    testwait::until(
        [&] {
            if (log.received.size() >= count)
                return true;
            port.wait_and_process_events(100);
            manager.spend_time();
            return false;
        },
        testwait::patience, std::chrono::milliseconds(0));
}

} // namespace

TEST(PlatformWindowsX11, KeysPressedThroughXTestGiveOneKeyDownAndExactlyOneKeyUp)
{
    ASSERT_FALSE(server().name().empty());
    Installed x(server().name().c_str());
    ASSERT_TRUE(x.port.has_display());
    Display* display = x.port.x_display();
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    PexaApplication app(0, false);
    PexaPlatformEventManager manager;
    PexaPlatformEventManager::held_keys.clear();
    KeyLog keys;
    manager.key_broadcaster.addlistener(&keys);
    auto* window = new PexaSingleWindow(&app, true, false);
    XSync(display, False);
    window->activate();
    XSync(display, False);
    ASSERT_TRUE(window->is_active());
    KeyCode const a = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, a, True, CurrentTime);
    XSync(display, False);
    pass_until(x.port, manager, keys, 1);
    ASSERT_EQ(keys.received, (std::vector<long>{-104}));
    EXPECT_EQ(keys.chars[0], 'a');
    XTestFakeKeyEvent(display, a, False, CurrentTime);
    XSync(display, False);
    pass_until(x.port, manager, keys, 2);
    // More passes bring nothing more.
    for (int i = 0; i < 5; ++i)
    {
        x.port.process_events();
        manager.spend_time();
    }
    EXPECT_EQ(keys.received, (std::vector<long>{-104, -105}));
    EXPECT_TRUE(PexaPlatformEventManager::held_keys.empty());
    delete window;
}

TEST(PlatformWindowsX11, TheWindowManagersCloseRequestToTheOnlyWindowEndsTheLoop)
{
    ASSERT_FALSE(server().name().empty());
    Installed x(server().name().c_str());
    PexaApplication app(pxhint_Events, true);
    auto* window = new PexaSingleWindow(&app, true, false);
    window->set_title("closing");
    Display* other = XOpenDisplay(server().name().c_str());
    ASSERT_NE(other, nullptr);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = Window(window->get_drawable());
    message.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(other, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(other, Window(window->get_drawable()), False, NoEventMask, &message);
    XSync(other, False);
    XCloseDisplay(other);
    app.start();
    EXPECT_TRUE(app.quit);
    // The auto-close periodical deleted the closed window during the loop.
    PexaAutoCloseWindows::auto_close.spend_time();
    EXPECT_TRUE(PexaWindow::window_list.empty());
}

TEST(PlatformWindowsX11, TheScreensOfATwoScreenServerAreTwoMonitors)
{
    PrivateXServer two({"320x240x24", "640x480x24"});
    ASSERT_FALSE(two.name().empty());
    two.name_in_display();
    Installed x(two.name().c_str());
    PexaMacVideoEngine::accel_cache.clear();
    PexaMacVideoEngine::renderer_map.clear();
    PexaMacVideoEngine engine(nullptr, 1);
    ASSERT_EQ(engine.video_cards.size(), 2u);
    EXPECT_EQ(engine.video_cards.front()->name, "Monitor 1");
    EXPECT_EQ(engine.video_cards.back()->name, "Monitor 2");
    EXPECT_TRUE(engine.video_cards.front()->flags & pxcard_MainDevice);
    EXPECT_FALSE(engine.video_cards.back()->flags & pxcard_MainDevice);
    EXPECT_FALSE(engine.video_cards.front()->flags & pxcard_Accelerated) << "llvmpipe";
    engine.link(engine.video_cards.back());
    ASSERT_NE(engine.get_current_video_mode(), nullptr);
    EXPECT_EQ(engine.get_current_video_mode()->width, 640);
    EXPECT_EQ(engine.get_current_video_mode()->height, 480);
    EXPECT_EQ(engine.get_current_video_mode()->pixel_depth, 32);
    std::vector<std::string> names;
    for (PexaRendererDef* def : engine.renderer_defs)
        names.push_back(def->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pexa Toolkit", "OpenGL Software Renderer"}));
}

TEST(PlatformWindowsX11, TheBackColourAndOffscreenPixelsReachTheWindow)
{
    ASSERT_FALSE(server().name().empty());
    Installed x(server().name().c_str());
    ASSERT_TRUE(x.port.has_display());
    Display* display = x.port.x_display();
    PexaWindow owner;
    std::unique_ptr<PexaPlatformWindow> window = x.port.create_window(&owner, false, PexaRect{0, 0, 64, 48}, "back", true);
    ASSERT_NE(window, nullptr);
    XSync(display, False);

    // The back colour everywhere but the kept rectangle (a render port's), which keeps the
    // window's own black.
    window->paint_back(0xFFFF, 0, 0, {PexaRect{8, 8, 24, 24}});
    // Offscreen buffers of both depths: 32-bit 0x00RRGGBB and 16-bit 1-5-5-5, rows padded.
    std::vector<uint32_t> wide(6 * 4, 0x0000FF00u);
    window->draw_pixels(40, 8, wide.data(), 4, 4, 6 * 4, 32);
    std::vector<uint16_t> narrow(5 * 4, uint16_t{0x001F});
    window->draw_pixels(40, 24, narrow.data(), 4, 4, 5 * 2, 16);

    // The same connection: the reads come after the drawing.
    struct Case
    {
        char const* what;
        int x, y;
        unsigned long expected;
    };
    Case const cases[] = {
        {"back colour", 2, 2, 0xFF0000},       {"back colour", 60, 44, 0xFF0000}, {"kept rectangle", 8, 8, 0x000000},
        {"kept rectangle", 23, 23, 0x000000}, {"beside it", 24, 16, 0xFF0000},  {"32-bit pixels", 40, 8, 0x00FF00},
        {"32-bit pixels", 43, 11, 0x00FF00},  {"16-bit pixels", 43, 27, 0x0000FF}, {"below them", 43, 28, 0xFF0000},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        XImage* image = XGetImage(display, Window(window->drawable()), c.x, c.y, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, c.expected);
        XDestroyImage(image);
    }
}

// Asking a display's renderer loads Mesa's OpenGL driver for it. Closing the port's display must
// leave the driver loaded: unloaded with the connection, it leaves the X extension library
// pointing into what went, and the next extension asked of another display crashed (at random,
// as the freed memory was reused). Run in a process of its own, where nothing loaded the driver
// before.
TEST(PlatformWindowsX11DeathTest, AClosedPortLeavesTheOpenGLDriverItLoaded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto driverLoaded = [] {
        bool found = false;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* seen) {
                if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                    *static_cast<bool*>(seen) = true;
                return 0;
            },
            &found);
        return found;
    };
    EXPECT_EXIT(
        {
            int status = 2;
            {
                PrivateXServer own;
                // The display modes (and so the screens asked) come from the display named there.
                own.name_in_display();
                bool asked = false;
                {
                    VexaloX11PlatformPort port({}, own.name().c_str());
                    std::vector<PexaPlatformRenderer> renderers;
                    // As the video engine asks: the displays, then the renderer of the first.
                    asked = !port.displays().empty() && port.query_renderers(1, renderers) && driverLoaded();
                }
                if (asked)
                    status = driverLoaded() ? 0 : 3;
            }
            std::_Exit(status);
        },
        testing::ExitedWithCode(0), "");
}
