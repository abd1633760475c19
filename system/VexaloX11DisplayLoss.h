// X displays that vanish while the program runs. Xlib's answer to a broken
// connection is to end the process at once from whichever thread met it, and
// Qt's X platform installs a handler that does the same, while the program's
// other threads still run and meet objects the exit is destroying. A display
// given to tolerate instead reports the loss in one log line and stays as a
// dead connection: later calls on it return at once with nothing. The program
// learns of the loss on its main thread and ends itself in order.
#pragma once

#include <atomic>

struct _XDisplay;

class VexaloX11DisplayLoss
{
public:
    // Keeps the loss of the display from ending the process, and makes the
    // process's fatal Xlib I/O error handler the one that logs and returns
    // (call it after a library that installs its own, as Qt's X platform
    // does when the application object is made). lost, when given, is set
    // when the connection breaks: from then on the replies of the calls
    // that were waiting are not to be read (Xlib hands some of them out
    // unfilled).
    static void tolerate(_XDisplay* display, std::atomic<bool>* lost = nullptr);
    // Whether each connection that breaks is told in a log line (the
    // default); a program that tells the loss itself turns it off.
    static void logBrokenConnections(bool log);
};
