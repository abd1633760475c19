// X displays that vanish while the program runs. Xlib's answer to a broken
// connection is to end the process at once from whichever thread met it, and
// Qt's X platform installs a handler that does the same, while the program's
// other threads still run and meet objects the exit is destroying. A display
// given to tolerate instead reports the loss in one log line and stays as a
// dead connection: later calls on it return at once with nothing. The program
// learns of the loss on its main thread and ends itself in order.
//
// A dead connection is not harmless for long, though: Xlib keeps the requests
// made on it in its output buffer, and once that is full the next request
// crashes inside Xlib. Whoever uses a dead display stops at its lost flag.
#pragma once

#include <atomic>

struct _XDisplay;
struct xcb_connection_t;

class VexaloX11DisplayLoss
{
public:
    // Keeps the loss of the display from ending the process, and makes the
    // process's fatal Xlib I/O error handler the one that logs and returns
    // (call it after a library that installs its own, as Qt's X platform
    // does when the application object is made). lost, when given, is set
    // when the connection breaks: from then on the replies of the calls
    // that were waiting are not to be read (Xlib hands some of them out
    // unfilled). An extension found missing on a display whose connection
    // broke is not told (the extension is there; the display is not).
    static void tolerate(_XDisplay* display, std::atomic<bool>* lost = nullptr);
    // Whether each connection that breaks is told in a log line (the
    // default); a program that tells the loss itself turns it off.
    static void logBrokenConnections(bool log);

    // Where a loss leaves a thread that cannot go on, the process ends at
    // once (_Exit with status 1) instead of through Xlib's exit(), which
    // runs the destructors of static objects under the feet of the other
    // threads: a connection that breaks while XOpenDisplay itself still
    // talks to the server (before it could be tolerated), and the window
    // display met by a thread other than its watcher. ending, when given,
    // runs first: a program tells its loss there.
    using Ending = void (*)(const char* display_name);
    static void tellEndings(Ending ending);

    // The display the program's windows and their OpenGL contexts live on
    // (Qt's, with connection its XCB connection, which Qt's own threads
    // read), watched by the calling thread (the main thread): its loss
    // leaves the display dead when the watcher meets it (the watcher learns
    // of it and ends the program in order), and ends the process at once
    // when another thread does (see tellEndings): that thread is inside a
    // call, an OpenGL driver presenting a frame say, that would go on with
    // unfilled replies and fill the buffer until Xlib crashes. The threads
    // that draw ask windowDisplayLost before each frame.
    static void watchWindowDisplay(_XDisplay* display, xcb_connection_t* connection);
    // Whether the window display's connection broke, seen by any thread (an
    // Xlib call that met the break, or the XCB connection's own error
    // state); false when no window display is watched. Any thread.
    static bool windowDisplayLost();
};
