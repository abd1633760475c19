#include "VexaloX11OwnConnection.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xauth.h> // FamilyLocalHost
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "PrivateXServer.h"
#include "VexaloX11DisplayLoss.h"

namespace
{
using Clock = VexaloX11OwnConnection::Clock;
using std::chrono::milliseconds;

// A private server and a connection of the test's own to it, which can have the server refuse new
// connections from this machine (access control on, the local host off its list) and take them
// again.
struct RefusingServer
{
    PrivateXServer server;
    Display* control = server.name().empty() ? nullptr : XOpenDisplay(server.name().c_str());
    XHostAddress local{FamilyLocalHost, 0, nullptr};

    ~RefusingServer()
    {
        if (control != nullptr)
            XCloseDisplay(control);
    }
    void refuse()
    {
        XEnableAccessControl(control);
        XRemoveHost(control, &local);
        XSync(control, False);
    }
    void accept()
    {
        XAddHost(control, &local);
        XSync(control, False);
    }
};

// Whether a use of the connection reached its display.
bool reached(VexaloX11OwnConnection& connection)
{
    return connection.use([](Display* display) {
        XSync(display, False);
        return true;
    });
}
} // namespace

// An open that failed (the server refused the connection) is tried again once the server takes
// connections, by a use a second after the try: not at every use, so that a display refusing
// connections is not asked at every pass of the main thread.
TEST(X11OwnConnectionTest, AnOpenThatFailedIsTriedAgainASecondLater)
{
    RefusingServer x;
    ASSERT_NE(x.control, nullptr) << "Xvfb did not start";
    x.refuse();
    Clock::time_point now = Clock::now();
    int mapped = 0;
    VexaloX11OwnConnection connection([&](Display*) { ++mapped; }, x.server.name(), [&] { return now; });
    EXPECT_FALSE(reached(connection)) << "refused";
    x.accept();
    EXPECT_FALSE(reached(connection)) << "the same moment";
    now += milliseconds(999);
    EXPECT_FALSE(reached(connection)) << "within the second";
    now += milliseconds(1);
    EXPECT_TRUE(reached(connection)) << "a second after the failed try";
    EXPECT_EQ(mapped, 1) << "the mapping is read once it is open";
    now += milliseconds(5000);
    EXPECT_TRUE(reached(connection));
    EXPECT_EQ(mapped, 1);
}

// While the server goes on refusing, each try waits twice as long as the one before, up to a
// minute: a display that refuses for the whole run is asked (and Xlib prints its refusal) once a
// minute, not every second. Each case fails the tries before it when they are due, then
// has the server take connections and finds the next try neither sooner nor later than due.
TEST(X11OwnConnectionTest, EachFailedTryWaitsTwiceAsLongUpToAMinute)
{
    RefusingServer x;
    ASSERT_NE(x.control, nullptr) << "Xvfb did not start";
    using std::chrono::seconds;
    // The spacing after the first failed try, the second, ...
    const seconds spacings[] = {seconds(1),  seconds(2),  seconds(4),  seconds(8),
                                seconds(16), seconds(32), seconds(60), seconds(60)};
    for (std::size_t failed = 2; failed <= std::size(spacings); ++failed)
    {
        SCOPED_TRACE("after " + std::to_string(failed) + " failed tries");
        x.refuse();
        Clock::time_point now = Clock::now();
        VexaloX11OwnConnection connection({}, x.server.name(), [&] { return now; });
        EXPECT_FALSE(reached(connection)) << "refused";
        for (std::size_t done = 1; done < failed; ++done)
        {
            now += spacings[done - 1];
            EXPECT_FALSE(reached(connection)) << "refused again";
        }
        x.accept();
        const seconds due = spacings[failed - 1];
        now += due - milliseconds(1);
        EXPECT_FALSE(reached(connection)) << "before the try is due, " << due.count() << " s after the last";
        now += milliseconds(1);
        EXPECT_TRUE(reached(connection)) << "when the try is due, " << due.count() << " s after the last";
    }
}

// The mapping is read again at the first use after the server told a change of its modifier or
// keyboard mapping, with the keyboard's symbols as they are now.
TEST(X11OwnConnectionTest, TheMappingIsReadAgainAfterTheServerChangedIt)
{
    RefusingServer x;
    ASSERT_NE(x.control, nullptr) << "Xvfb did not start";
    const KeyCode alt = XKeysymToKeycode(x.control, XK_Alt_L);
    ASSERT_NE(alt, 0);
    int mapped = 0;
    KeySym symbol = NoSymbol;
    int mod3_keys = 0;
    VexaloX11OwnConnection connection(
        [&](Display* display) {
            ++mapped;
            symbol = XkbKeycodeToKeysym(display, alt, 0, 0);
            mod3_keys = 0;
            if (XModifierKeymap* map = XGetModifierMapping(display))
            {
                for (int k = 0; k < map->max_keypermod; ++k)
                    mod3_keys += map->modifiermap[Mod3MapIndex * map->max_keypermod + k] != 0;
                XFreeModifiermap(map);
            }
        },
        x.server.name());
    ASSERT_TRUE(reached(connection));
    ASSERT_EQ(mapped, 1);
    ASSERT_EQ(symbol, XK_Alt_L);
    const int mod3_before = mod3_keys;

    const struct
    {
        const char* change;
        void (*make)(Display* control, KeyCode key);
        KeySym symbol;
        int mod3_more; // keys in Mod3 more than at the start
    } cases[] = {
        {"the key moves from Mod1 to Mod3",
         [](Display* control, KeyCode key) {
             XModifierKeymap* map = XGetModifierMapping(control);
             map = XDeleteModifiermapEntry(map, key, Mod1MapIndex);
             map = XInsertModifiermapEntry(map, key, Mod3MapIndex);
             XSetModifierMapping(control, map);
             XFreeModifiermap(map);
         },
         XK_Alt_L, 1},
        {"the key types Hyper_L",
         [](Display* control, KeyCode key) {
             KeySym hyper = XK_Hyper_L;
             XChangeKeyboardMapping(control, key, 1, &hyper, 1);
         },
         XK_Hyper_L, 1},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.change);
        const int before = mapped;
        each.make(x.control, alt);
        XSync(x.control, False);
        // The server's notice reaches the connection by the reply of this use at the latest.
        EXPECT_TRUE(reached(connection));
        EXPECT_TRUE(reached(connection));
        EXPECT_GT(mapped, before);
        EXPECT_EQ(symbol, each.symbol);
        EXPECT_EQ(mod3_keys, mod3_before + each.mod3_more);
    }
}

namespace
{
// A connection to a server that refused it at first, tried again a second after the program's
// window display (that of another server, watched from this thread) was lost and the server took
// connections again. Ends the process: 0 and "reached" or "not reached".
[[noreturn]] void tryAgainAfterTheLoss()
{
    bool first = true;
    bool again = true;
    {
        PrivateXServer window_server;
        RefusingServer x;
        Display* window = window_server.name().empty() ? nullptr : XOpenDisplay(window_server.name().c_str());
        if (window == nullptr || x.control == nullptr)
        {
            std::fprintf(stderr, "no display\n");
            std::_Exit(1);
        }
        VexaloX11DisplayLoss::logBrokenConnections(false);
        VexaloX11DisplayLoss::watchWindowDisplay(window, nullptr);
        x.refuse();
        Clock::time_point now = Clock::now();
        VexaloX11OwnConnection connection({}, x.server.name(), [&] { return now; });
        first = reached(connection);
        window_server.end();
        XSync(window, False); // the watcher meets the loss
        x.accept();
        now += milliseconds(5000);
        again = reached(connection);
    }
    std::fprintf(stderr, "%s%s\n", first ? "first reached, " : "", again ? "reached" : "not reached");
    std::fflush(stderr);
    std::_Exit(0);
}
} // namespace

// Once the program's window display is lost, an open that failed is never tried again.
TEST(X11OwnConnectionDeathTest, NothingIsOpenedOnceTheWindowDisplayIsLost)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(tryAgainAfterTheLoss(), testing::ExitedWithCode(0), "(^|\n)not reached\n$");
}
