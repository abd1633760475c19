#include "VexaloX11DisplayLoss.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
std::atomic<bool> logging{true};

// Xlib calls it once per display whose connection broke, on the thread that
// met the break; returning hands over to the display's exit handler.
int log_broken_connection(Display* display)
{
    if (logging.load())
        std::fprintf(stderr, "X display \"%s\": the connection broke\n", DisplayString(display));
    return 0;
}

// The display stays, dead; nothing ends.
void keep_running(Display*, void* lost)
{
    if (lost != nullptr)
        static_cast<std::atomic<bool>*>(lost)->store(true);
}
} // namespace

void VexaloX11DisplayLoss::tolerate(_XDisplay* display, std::atomic<bool>* lost)
{
    if (display == nullptr)
        return;
    XSetIOErrorHandler(log_broken_connection);
    XSetIOErrorExitHandler(display, keep_running, lost);
}

void VexaloX11DisplayLoss::logBrokenConnections(bool log)
{
    logging = log;
}
