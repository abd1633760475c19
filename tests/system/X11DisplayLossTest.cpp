#include "VexaloX11DisplayLoss.h"
#include "VexaloX11KeyboardSource.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "PrivateXServer.h"

namespace
{
// Xlib's shared-memory extension asked for the first time on a display whose server has ended:
// the query fails like one for a missing extension, and only the broken connection is told, not an
// extension "missing". Ends the process: 0 when so, 1 (saying what was told) when not.
[[noreturn]] void askTheVanishedDisplay()
{
    bool lost_told = false;
    std::string logged;
    std::string name;
    {
        PrivateXServer server;
        name = server.name();
        Display* display = name.empty() ? nullptr : XOpenDisplay(name.c_str());
        if (display == nullptr)
        {
            std::fprintf(stderr, "no display\n");
            std::_Exit(1);
        }
        std::atomic<bool> lost{false};
        VexaloX11DisplayLoss::tolerate(display, &lost);
        testing::internal::CaptureStderr();
        server.end();
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        const bool answered = XShmQueryVersion(display, &major, &minor, &pixmaps);
        const std::string captured = testing::internal::GetCapturedStderr();
        lost_told = lost.load() && !answered;
        // Xlib itself may warn of an invalid extension event number when the query ran on the
        // broken connection (seen in optimised builds); those lines are Xlib's own, not the
        // program's.
        std::istringstream lines(captured);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Xlib: ", 0) != 0)
                logged += line + "\n";
    }
    const std::string expected = "X display \"" + name + "\": the connection broke\n";
    if (lost_told && logged == expected)
        std::_Exit(0);
    std::fprintf(stderr, "lost and unanswered: %d; told:\n%s", int(lost_told), logged.c_str());
    std::_Exit(1);
}
} // namespace

// Run in a process of its own: on the broken connection, the X extension library (libXext 1.3.4)
// frees a display record that it keeps in its list when the Generic Event extension's version
// query fails, and a later extension query of any display in the process then reads freed memory.
TEST(X11DisplayLossDeathTest, AnExtensionAskedOfAVanishedDisplayIsNotToldMissing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(askTheVanishedDisplay(), testing::ExitedWithCode(0), "");
}

namespace
{
void tellTheEnd(const char* name)
{
    std::fprintf(stderr, "ended for %s\n", name);
}

// Watches a display of a private server from this thread, ends the server,
// and has display_user meet the loss on the display.
template <typename User> void loseTheWindowDisplay(User display_user)
{
    PrivateXServer server;
    if (server.name().empty())
        return;
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr)
        return;
    VexaloX11DisplayLoss::logBrokenConnections(false);
    VexaloX11DisplayLoss::tellEndings(tellTheEnd);
    VexaloX11DisplayLoss::watchWindowDisplay(display, nullptr);
    server.end();
    display_user(display);
    std::fprintf(stderr, "%s went on\n", VexaloX11DisplayLoss::windowDisplayLost() ? "lost and" : "not lost but");
    std::fflush(stderr);
    std::_Exit(0);
}
} // namespace

// The window display's loss met by its watcher (the main thread) leaves a
// dead display that the watcher sees lost; met by another thread (a render
// thread inside the OpenGL driver), it ends the process at once with status
// 1, after the ending is told, since that thread's caller would go on with
// unfilled replies.
TEST(X11DisplayLossDeathTest, TheWindowDisplayLostUnderAnotherThreadEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheWindowDisplay([](Display* display) { XSync(display, False); }), testing::ExitedWithCode(0),
                "^lost and went on\n$");
    // A keyboard made after the loss (a script asking for the keys held) reads no keys and
    // tells nothing: the loss is told once, by the program.
    EXPECT_EXIT(loseTheWindowDisplay([](Display* display) {
                    XSync(display, False);
                    VexaloX11KeyboardSource keyboard(DisplayString(display));
                    uint8_t keys[16] = {1};
                    keyboard.get_keys(keys);
                    std::fprintf(stderr, "keys %d ", keys[0]);
                }),
                testing::ExitedWithCode(0), "^keys 0 lost and went on\n$");
    EXPECT_EXIT(loseTheWindowDisplay([](Display* display) {
                    std::thread([display] { XSync(display, False); }).join();
                }),
                testing::ExitedWithCode(1), "^ended for :[0-9]+\n$");
}
