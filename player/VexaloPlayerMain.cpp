#include "VexaloPlayerMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "Ky3AuthorServerSocket.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PlayerWindowPanel.h"
#include "VexaloX11DisplayLoss.h"
#include "VexaloX11UnusedEvents.h"

namespace {

// The quit signals, SIGINT, SIGTERM and SIGHUP (the terminal that started
// the program closed). The handler hands each to the GUI thread through a
// pipe its event loop watches, and the GUI thread ends the program as a quit
// does; a second signal of a kind kills the program at once. The GUI thread
// answers every signal it takes to a watchdog thread: should it take one not
// within the grace time (held in a call that does not return, such as a read
// of a file that never answers), the watchdog ends the process by the
// signal's own default action, with nothing of the orderly end run and
// nothing more written. Once the orderly end has begun, a signal counts as
// answered: the end's own bound applies (see endBegins). The program writes
// a file into a temporary file renamed over the old one, so that an end at
// any moment leaves every file whole, the old one or the new.
constexpr std::chrono::seconds quitSignalGrace{5};
constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Set on the GUI thread as the orderly end begins.
std::atomic<bool> orderlyEndBegun{false};

const char* signalName(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}
// Each a pipe: the signals to the GUI thread, the signals to the watchdog
// (a 0 ends it), the GUI thread's answers to the watchdog. Never closed: the
// handler may run up to the process's end.
int terminationPipe[2] = {-1, -1};
int watchdogPipe[2] = {-1, -1};
int answerPipe[2] = {-1, -1};

void onTerminationSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    ssize_t written = write(terminationPipe[1], &byte, 1);
    written = write(watchdogPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

// Reads one byte, as a blocking read does across signals; false at an error
// or the end.
bool readByte(int descriptor, char& byte)
{
    for (;;) {
        const ssize_t got = read(descriptor, &byte, 1);
        if (got == 1)
            return true;
        if (got == 0 || errno != EINTR)
            return false;
    }
}

// Whether the GUI thread answered within the grace time (its answer taken),
// or the orderly end has begun (looked at every 0.1 s).
bool answeredInTime()
{
    const auto deadline = std::chrono::steady_clock::now() + quitSignalGrace;
    for (;;) {
        if (orderlyEndBegun)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd answer{answerPipe[0], POLLIN, 0};
        const int ready =
            poll(&answer, 1, static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 100)));
        if (ready > 0) {
            char byte = 0;
            return readByte(answerPipe[0], byte);
        }
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && left.count() <= 0)
            return orderlyEndBegun;
    }
}

// The watchdog thread: waits for each signal and the GUI thread's answer to
// it, until a 0 comes.
void watchQuitSignals()
{
    char received = 0;
    while (readByte(watchdogPipe[0], received) && received != 0) {
        if (answeredInTime())
            continue;
        const int number = received;
        std::fprintf(stderr,
                     "vexalo: the main thread did not take %s within %lld s: the program ends at once, without "
                     "its orderly end (nothing more is saved)\n",
                     signalName(number), static_cast<long long>(quitSignalGrace.count()));
        // Ended by the signal, as a process that does not handle it.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(number, &plain, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(number);
        std::_Exit(128 + number);
    }
}

// The quit signals' handlers, the GUI thread's watch and the watchdog, from
// its making to its end (GUI thread).
class QuitSignals {
public:
    QuitSignals()
    {
        for (int* ends : {terminationPipe, watchdogPipe, answerPipe})
            if (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
                std::perror("Vexalo: no termination signals");
                return;
            }
        fcntl(terminationPipe[0], F_SETFL, O_NONBLOCK);
        notifier = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
            char byte = 0;
            while (read(terminationPipe[0], &byte, 1) == 1) {
                const char answer = 1;
                const ssize_t written = write(answerPipe[1], &answer, 1);
                (void)written;
            }
            Ky3PlayerClient::requestTermination();
        });
        try {
            watchdog = std::thread(watchQuitSignals);
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "Vexalo: no watch over the termination signals: %s\n", error.what());
        }
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        for (int number : quitSignals)
            sigaction(number, &action, nullptr);
    }
    ~QuitSignals()
    {
        if (!watchdog.joinable())
            return;
        // An answer for a signal the watchdog may be waiting with, then its
        // end.
        const char answer = 1;
        const char end = 0;
        ssize_t written = write(answerPipe[1], &answer, 1);
        written = write(watchdogPipe[1], &end, 1);
        (void)written;
        watchdog.join();
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier;
    std::thread watchdog;
};

// The bound of the orderly end (Ky3PlayerClient::beginOrderlyEnd): 30 s, or
// the whole seconds that VEXALO_ORDERLY_END_SECONDS gives (a test that lets
// a document hang need not wait it out). At its deadline the end's waits give
// up, and termination writes what it can without the threads that did not
// stop and ends the program with 1; should the main thread itself not get
// there (held in a call that does not return), a watch ends the program with
// 1 once the grace time has passed too.
std::chrono::seconds orderlyEndLimit()
{
    const char* given = std::getenv("VEXALO_ORDERLY_END_SECONDS");
    char* end = nullptr;
    const long seconds = given != nullptr ? std::strtol(given, &end, 10) : 0;
    if (given != nullptr && end != given && *end == '\0' && seconds > 0 && seconds <= 3600)
        return std::chrono::seconds(seconds);
    return std::chrono::seconds(30);
}

void watchTheOrderlyEnd(std::chrono::steady_clock::time_point deadline, const std::string& cause)
{
    orderlyEndBegun = true;
    if (deadline == std::chrono::steady_clock::time_point::max())
        return;
    try {
        std::thread([deadline, cause, total = orderlyEndLimit() + quitSignalGrace] {
            std::this_thread::sleep_until(deadline + quitSignalGrace);
            std::fprintf(stderr,
                         "vexalo: the orderly end did not finish within %lld s of %s: the program ends at once, "
                         "without the rest of it\n",
                         static_cast<long long>(total.count()), cause.c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "vexalo: no watch over the orderly end: %s\n", error.what());
    }
}

// A display that vanishes. Qt's X platform warns, then exits the process, as
// soon as the event loop finds its X connection broken; the warning is the
// last moment the program has, so the message handler ends the player there
// (without the event loop, which cannot run any more): every document stops
// and every thread ends before the exit destroys what they use.
Ky3PlayerClient* playingClient = nullptr;  // main thread
std::thread::id mainThreadID;
QtMessageHandler qtMessageOutput = nullptr;

std::atomic<bool> lossTold{false};

// The one line that tells the loss, whichever thread tells it first.
void tellDisplayLoss(const char* name)
{
    if (!lossTold.exchange(true))
        std::fprintf(stderr, "vexalo: the X display \"%s\" is gone: the documents stop and the program ends\n",
                     name);
}

void endPlayerWhenTheDisplayIsGone(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const bool gone = std::this_thread::get_id() == mainThreadID && x11 != nullptr &&
                      x11->connection() != nullptr && xcb_connection_has_error(x11->connection()) != 0;
    if (gone && playingClient == nullptr)
        return;  // told already, or before the player ran
    if (!gone) {
        if (qtMessageOutput != nullptr)
            qtMessageOutput(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    // The one line below tells the loss; Qt's own warning says it again.
    Ky3PlayerClient* client = playingClient;
    playingClient = nullptr;
    tellDisplayLoss(x11->display() != nullptr ? DisplayString(x11->display()) : "");
    // The windows and contexts of the dead display are abandoned, not
    // taken down through its connection (for the rest of the process).
    Ky3PlayerWindowPanel::abandonWindows();
    // A program without its display must end: should a document or a
    // thread not stop (one waiting for the main thread's event loop, which
    // cannot run any more), the orderly end's bound ends it without them.
    client->terminateWithoutEventLoop();
    // Every document has stopped and every thread has ended. Qt's X platform
    // would now exit with 1 and run the destructors of the process's static
    // objects while the windows of the dead display, abandoned, still refer
    // to them: the program ends here instead, with the same status.
    std::fflush(nullptr);
    std::_Exit(1);
}

// The Qt platform the application will use: -platform on the command line,
// else QT_QPA_PLATFORM, else xcb.
std::string platformName(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return argv[i + 1];
    const char* given = std::getenv("QT_QPA_PLATFORM");
    return given != nullptr && *given != '\0' ? given : "xcb";
}

// Without a session bus address libdbus forks a bus launcher the first time
// anything asks for the session bus (Qt's accessibility bridge does once a
// window is shown), and a child forked from this multithreaded program can
// hang for ever on a lock another thread held at the fork. Unless the
// user's bus is at its usual place ($XDG_RUNTIME_DIR/bus, which libdbus
// finds without forking), the session bus is marked disabled: asking for it
// fails at once, and the accessibility bridge stays off without a word.
void disableSessionBusLaunch()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        struct stat bus {};
        const std::string path = std::string(runtime) + "/bus";
        if (stat(path.c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) && bus.st_uid == getuid())
            return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// A file argument as the player opens it: absolute and without "." and ".."
// steps; as given when it cannot be made absolute.
std::string absoluteFilePath(const std::string& argument)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(argument, error);
    return error ? argument : path.lexically_normal().string();
}

}  // namespace

std::vector<std::string> vexaloCommandLineFiles(int argc, char** argv)
{
    // Qt's options that take the next argument as their value (QGuiApplication,
    // its X platform and QApplication).
    static constexpr const char* optionsWithValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "qmljsdebugger", "session", "display", "geometry", "style", "stylesheet"};
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            files.push_back(absoluteFilePath(argument));
            continue;
        }
        const char* name = argument + (argument[1] == '-' ? 2 : 1);
        if (std::strchr(name, '=') != nullptr)
            continue;
        for (const char* option : optionsWithValue)
            if (std::strcmp(name, option) == 0) {
                ++i;
                break;
            }
    }
    return files;
}

int vexaloSecondStart(int argc, char** argv)
{
    switch (Ky3AuthorServerSocket::handToRunningPlayer(vexaloCommandLineFiles(argc, argv))) {
    case Ky3AuthorServerSocket::HandOver::handedOver:
        return 0;
    case Ky3AuthorServerSocket::HandOver::refused:
        return 1;
    case Ky3AuthorServerSocket::HandOver::noPlayer:
        break;
    }
    return -1;
}

int vexaloPlayerMain(int argc, char** argv, Ky3PlayerExtension* extension)
{
    disableSessionBusLaunch();
    // Qt alone aborts when it finds no display; say what is missing instead.
    if (platformName(argc, argv).rfind("xcb", 0) == 0) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            const char* name = std::getenv("DISPLAY");
            std::fprintf(stderr,
                         "vexalo: cannot open the X display%s%s%s: run it in a desktop session, or without one "
                         "under a virtual X server: xvfb-run -a vexalo\n",
                         name != nullptr ? " \"" : "", name != nullptr ? name : "", name != nullptr ? "\"" : "");
            return 2;
        }
        XCloseDisplay(display);
    }

    // A widgets application: the script dialogs, the text box and the
    // thread balance window are widgets.
    QApplication application(argc, argv);
    // Output windows come and go with the documents; the program ends by its
    // own termination (a quit, a signal, a window closed by the user).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Numbers are printed and parsed in the "C" locale.
    std::setlocale(LC_NUMERIC, "C");
    const QuitSignals quitSignals;
    // A peer that went away (the X server, an authoring application, a
    // device daemon) makes a write fail with EPIPE, which its caller handles,
    // instead of killing the program before its orderly end.
    signal(SIGPIPE, SIG_IGN);
    // The loss is told in one line, by the message handler below. A thread
    // that cannot go on (the render thread presenting a frame when the
    // display went away, the keyboard poller opening its connection) ends the
    // program at once with the same line and status.
    VexaloX11DisplayLoss::logBrokenConnections(false);
    VexaloX11DisplayLoss::tellEndings(tellDisplayLoss);
    // Qt's X connection, once broken, leaves the ending to the message
    // handler instead of exiting from the thread that met the break.
    if (auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>()) {
        // The render thread draws into the windows through this display: it
        // stops at the first sign of the loss, not when the main thread
        // learns of it.
        VexaloX11DisplayLoss::watchWindowDisplay(x11->display(), x11->connection());
        // The window events Qt has no use for would be converted by Xlib on this thread while the
        // render thread waits for replies on the same display (see VexaloX11UnusedEvents).
        VexaloX11UnusedEvents::drop();
        // Keys and the mouse reach the documents only while a window this
        // connection made is the active one.
        if (x11->display() != nullptr && x11->connection() != nullptr) {
            const xcb_setup_t* setup = xcb_get_setup(x11->connection());
            Ky3PlayerDirectEvents::useXDisplay(DisplayString(x11->display()), setup->resource_id_base,
                                               setup->resource_id_mask);
        }
    }
    mainThreadID = std::this_thread::get_id();
    qtMessageOutput = qInstallMessageHandler(endPlayerWhenTheDisplayIsGone);

    Ky3PlayerClient client;
    client.pluginClass = extension;
    client.orderlyEndLimit = orderlyEndLimit();
    client.orderlyEndBegins = watchTheOrderlyEnd;
    playingClient = &client;
    client.applicationWillFinishLaunching();
    // The files as their bytes, which Qt's own list of the arguments does
    // not keep for a name that is not UTF-8 (QApplication took its options
    // out of argv).
    for (int i = 1; i < argc; ++i)
        client.openFile(absoluteFilePath(argv[i]));
    client.applicationDidFinishLaunching();
    const int status = QGuiApplication::exec();
    client.applicationWillTerminate();
    playingClient = nullptr;
    return status;
}
