// The application extension: the object of the application front end that
// the player host calls at fixed points of its life. The front end derives
// from this interface and hands its object to the host
// (Ky3PlayerClient::pluginClass) before launch; while no extension is set,
// the host skips every one of these calls and the player runs alone.
#pragma once

#include <string>

class Ky3PlayerExtension {
public:
    virtual ~Ky3PlayerExtension() = default;

    // First launch phase, before anything is built (right after the Shift
    // test).
    virtual void earlyInitialize() = 0;
    // Second launch phase, after the services have started.
    virtual void launchPython() = 0;
    // Second launch phase, after the files queued before launch were handed
    // over, and before the embedded documents are launched.
    virtual void launch() = 0;
    // Main thread, every fourth pass of the main periodical.
    virtual void mainThreadPeriodical() = 0;
    // Render thread, once per frame tick, under the render lock, right after
    // the director's tick.
    virtual void documentThreadPeriodical() = 0;
    // A file handed to the application (command line, file manager). true:
    // the extension took it and the host does nothing more with it.
    virtual bool openFile(const std::string& path) = 0;
    // Whenever the application becomes active.
    virtual void applicationDidBecomeActive() = 0;
    // Script standard output, on the main thread.
    virtual void receiveOutputStdOut(const std::string& text) = 0;
    // First step of termination, while every thread still runs.
    virtual void prepareForTerminate() = 0;
    // During termination, after every worker thread has ended and before the
    // services are cleaned up.
    virtual void applicationWillTerminate() = 0;
    // Termination past the orderly end's deadline, with threads that did
    // not stop (Ky3PlayerClient::beginOrderlyEnd): writes what needs none of
    // them; the process ends right after.
    virtual void applicationWillEndWithThreadsRunning() {}
    // Render thread: a document's event pass handled a left mouse-down.
    virtual void mouseDownInVexaloMainUI() {}
    // Main thread: the program is asked to quit, with the question to the
    // user (ask: an output window closed by the window manager) or without
    // (SIGINT, SIGTERM). true: the extension takes the quit and ends the
    // event loop itself once its steps ran (or not, when the user declines);
    // false: the host ends the event loop at once.
    virtual bool quitRequested(bool /*ask*/) { return false; }
};
