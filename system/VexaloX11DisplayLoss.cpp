#include "VexaloX11DisplayLoss.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xlibint.h> // the display's flags and exit handler
#include <X11/extensions/Xext.h>
#include <xcb/xcb.h>
// Xlibint.h's own.
#undef min
#undef max

namespace
{
std::atomic<bool> logging{true};
std::atomic<VexaloX11DisplayLoss::Ending> ending_told{nullptr};

std::atomic<bool> window_display_lost{false};
std::atomic<xcb_connection_t*> window_connection{nullptr};
std::thread::id window_watcher; // written once, before any other thread draws

// The process cannot go on: it ends now, with status 1, without running the
// destructors of static objects that the other threads still use.
[[noreturn]] void end_at_once(Display* display)
{
    if (const VexaloX11DisplayLoss::Ending ending = ending_told.load())
        ending(DisplayString(display));
    std::fflush(nullptr);
    std::_Exit(1);
}

// The display stays, dead; nothing ends.
void keep_running(Display*, void* lost)
{
    if (lost != nullptr)
        static_cast<std::atomic<bool>*>(lost)->store(true);
}

// The window display: the thread that watches it learns of the loss and
// ends the program in order; any other thread met it inside a call that
// would go on with unfilled replies and fill the dead connection's buffer
// until Xlib crashes (an OpenGL driver presenting a frame), and ends the
// program here.
void leave_window_display(Display* display, void*)
{
    window_display_lost = true;
    if (std::this_thread::get_id() != window_watcher)
        end_at_once(display);
}

// Xlib calls it once per display whose connection broke, on the thread that
// met the break; returning hands over to the display's exit handler, which
// for a display not tolerated yet would end the process with exit().
int log_broken_connection(Display* display)
{
    if (logging.load())
        std::fprintf(stderr, "X display \"%s\": the connection broke\n", DisplayString(display));
    if (display->exit_handler != keep_running && display->exit_handler != leave_window_display)
        end_at_once(display);
    return 0;
}

// An extension library asks the server for its extension on first use of a
// display; on a broken connection the query fails as if the extension were
// missing, which it is not.
int tell_missing_extension(Display* display, const char* name, const char* reason)
{
    if ((display->flags & XlibDisplayIOError) != 0)
        return 0;
    std::fprintf(stderr, "Xlib:  extension \"%s\" %s on display \"%s\".\n", name, reason, DisplayString(display));
    return 0;
}

void install_handlers()
{
    XSetIOErrorHandler(log_broken_connection);
    XSetExtensionErrorHandler(tell_missing_extension);
}
} // namespace

void VexaloX11DisplayLoss::tolerate(_XDisplay* display, std::atomic<bool>* lost)
{
    if (display == nullptr)
        return;
    install_handlers();
    XSetIOErrorExitHandler(display, keep_running, lost);
}

void VexaloX11DisplayLoss::logBrokenConnections(bool log)
{
    logging = log;
}

void VexaloX11DisplayLoss::tellEndings(Ending ending)
{
    ending_told = ending;
}

void VexaloX11DisplayLoss::watchWindowDisplay(_XDisplay* display, xcb_connection_t* connection)
{
    if (display == nullptr)
        return;
    window_watcher = std::this_thread::get_id();
    window_connection = connection;
    install_handlers();
    XSetIOErrorExitHandler(display, leave_window_display, nullptr);
}

bool VexaloX11DisplayLoss::windowDisplayLost()
{
    if (window_display_lost.load())
        return true;
    xcb_connection_t* connection = window_connection.load();
    if (connection == nullptr || xcb_connection_has_error(connection) == 0)
        return false;
    window_display_lost = true;
    return true;
}
