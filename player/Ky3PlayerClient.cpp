// Launch, file hand-over, busy wait and termination of the player host. The
// frame tick, the display link, the periodicals and the worker loops are in
// Ky3PlayerClientTick.cpp.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerClient.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Ky3AuthorProtocol.h"
#include "Ky3AuthorServer.h"
#include "Ky3AuthorServerSocket.h"
#include "Ky3PlayerErrorManager.h"
#include "Ky3PlayerExtension.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerSoundInputGrabber.h"
#include "Ky3PlayerSystemPanels.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "Ky3PureScript.h"
#include "Ky3SoundAnalysis.h"
#include "Ky3SysVersion.h"
#include "Ky3TrigoTable.h"
#include "Ky3Utility.h"
#include "PexaMemStream.h"
#include "PexaWholeFile.h"
#include "VexaloAlsaMidiBackend.h"
#include "VexaloBundle.h"
#include "VexaloDisplayLink.h"
#include "VexaloX11KeyboardSource.h"

namespace {

Ky3PlayerClient* playerClientPtr = nullptr;

Ky3PlayerServiceHooks& hooks()
{
    return Ky3PlayerServiceHooks::shared();
}

// One level of a busy wait: what its start gave up, for its stop to take
// back.
struct BusyWaitLevel {
    bool releasedRenderLock = false;
    PyThreadState* interpreter = nullptr;
};

thread_local std::vector<BusyWaitLevel> busyWaitLevels;

// Reads the play document at path into bytes; false, with one line saying
// why, for anything else. Only a regular file that begins as a stored
// document or a compressed block of one is read, within the document
// server's bound and without waiting for data: the read runs on the main
// thread, and a file of the command line or of a second start may be
// anything (a movie, a FIFO, /dev/zero, a failing disk's file).
bool readPlayDocument(const std::string& path, std::string& bytes)
{
    std::string head;
    int error = 0;
    PexaWholeFile::result read = PexaWholeFile::read_head(path, 4, head, error);
    const bool document =
        head == "OBCP" || (head.size() == 4 && Ky3AuthorProtocol::getUInt32(head.data()) == Ky3PureDocument::tag);
    if (read == PexaWholeFile::result::ok && !document) {
        const int kind = Ky3Utility::findFileType(path);
        if (kind == ky3_MediaMovie || kind == ky3_MediaImage)
            std::fprintf(stderr, "Vexalo: %s is %s, not a play document: File > Import Media... puts it on a layer\n",
                         path.c_str(), kind == ky3_MediaMovie ? "a movie" : "an image");
        else
            std::fprintf(stderr, "Vexalo: %s is not a play document\n", path.c_str());
        return false;
    }
    if (read == PexaWholeFile::result::ok)
        read = PexaWholeFile::read(path, Ky3AuthorServer::maxDocumentSize, bytes, error);
    const char* why = nullptr;
    std::string words;
    switch (read) {
    case PexaWholeFile::result::ok:
        return true;
    case PexaWholeFile::result::not_regular:
        why = "not a regular file";
        break;
    case PexaWholeFile::result::too_large:
        why = "larger than 256 MB";
        break;
    case PexaWholeFile::result::missing:
    case PexaWholeFile::result::failed:
        words = PexaWholeFile::error_text(error);
        why = words.c_str();
        break;
    }
    std::fprintf(stderr, "Vexalo: cannot read the document %s: %s\n", path.c_str(), why);
    return false;
}

}  // namespace

Ky3PlayerClient::Ky3PlayerClient()
{
    // Threads read the screens from a copy the main thread keeps.
    primeScreens();
}

Ky3PlayerClient::~Ky3PlayerClient()
{
    // The capture thread calls into the host: it ends first.
    soundInputGrabber.reset();
    // A host taken down without termination (a launch that never finished)
    // still ends its threads before its fields go.
    if (launched && !terminated) {
        quitNow = true;
        renderThreadTerminated = true;
        displayLink.reset();
        joinThreads();
        delete playDirector;
        playDirector = nullptr;
        delete pythonClasses;
        pythonClasses = nullptr;
    }
    if (Ky3PlayerHost::get() == this)
        Ky3PlayerHost::install(nullptr);
    if (playerClientPtr == this)
        playerClientPtr = nullptr;
}

Ky3PlayerClient* Ky3PlayerClient::getPlayerClient()
{
    return playerClientPtr;
}

Ky3PlayerMidiManager* Ky3PlayerClient::createMidiManager()
{
    return new Ky3PlayerMidiManager(VexaloAlsaMidiBackend::create());
}

void Ky3PlayerClient::performOnMainThread(std::function<void()> task)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        task();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

void Ky3PlayerClient::applicationWillFinishLaunching()
{
    if (launched)
        return;
    launched = true;
    if (shiftHeldAtLaunch())
        Ky3SysVersion::forceCoreImage = true;
    if (pluginClass != nullptr)
        pluginClass->earlyInitialize();
    mainThread = std::this_thread::get_id();
    playerClientPtr = this;
    Ky3PlayerHost::install(this);
    createSoundAnalysis();
    Ky3PureScript::compileOnlyOnceMode = true;
    Ky3PlayerServiceHooks::run(hooks().errorManagerInit);
    startInterpreter();
    pythonClasses = new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
    Ky3PlayerTools::init();
    Ky3TrigoTable::init();
    Ky3PlayerServiceHooks::run(hooks().universalFilterManagerInit);
    playDirector = new Ky3PurePlayDocDirector();
    Ky3PlayerServiceHooks::run(hooks().serverConnectionInit);
    // Menus report to menuNeedsUpdate, menuExited and menuDidSendAction
    // through the front end's menu signals; the engine lock exists from its
    // first use.
    ky3SetThreadValue(Ky3_MAIN_THREAD_WAIT_TIME, 30.0);
    if (Ky3SysVersion::corevideoEnabled()) {
        ky3SetThreadValue(Ky3_MAIN_THREAD_PRIORITY, 0.7);
        ky3SetThreadValue(Ky3_RENDER_THREAD_PRIORITY, 0.9);
        ky3SetThreadValue(Ky3_DIRECTEVENTS_THREAD_PRIORITY, 0.7);
        ky3SetThreadValue(Ky3_QUICKTIME_THREAD_PRIORITY, 0.7);
        ky3SetThreadValue(Ky3_PIXFILTER_THREAD_PRIORITY, 0.7);
        ky3SetThreadValue(Ky3_RENDER_THREAD_WAIT_TIME, 100.0);
        ky3SetThreadValue(Ky3_DIRECTEVENTS_THREAD_WAIT_TIME, 30.0);
        ky3SetThreadValue(Ky3_QUICKTIME_THREAD_WAIT_TIME, 0.0);
        ky3SetThreadValue(Ky3_PIXFILTER_THREAD_WAIT_TIME, 100.0);
    }
}

void Ky3PlayerClient::applicationDidFinishLaunching()
{
    if (!launched || readyToPlayDocuments || terminated)
        return;
    Ky3PlayerServiceHooks& services = hooks();
    const bool corevideo = Ky3SysVersion::corevideoEnabled();
    if (corevideo)
        Ky3PlayerServiceHooks::run(services.qtToolsInit);
    Ky3PlayerServiceHooks::run(services.flashToolsInit);
    for (const Ky3PlayerServiceHooks::Step* step :
         {&services.asyncTextInit, &services.pixelFilterListInitAll, &services.fontManagerInit,
          &services.systemPanelsInit, &services.movieCompressInitProcessing, &services.pixelFilterCanvasInit,
          &services.directInspectMediaTaskInit, &services.dmxInit})
        Ky3PlayerServiceHooks::run(*step);
    if (pluginClass != nullptr)
        pluginClass->launchPython();
    // Thread and process priorities are kept, never applied.
    Ky3PlayerServiceHooks::run(services.scriptOutputInit);
    Ky3PlayerServiceHooks::run(services.authorConnectionInit);

    // The main periodical: a timer re-armed after every pass with the delay
    // the pass asks for. The script dialog timer: every 0.1 s.
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this] { armMainTimer(mainThreadPeriodical()); });
    dialogTimer = std::make_unique<QTimer>();
    dialogTimer->setInterval(100);
    QObject::connect(dialogTimer.get(), &QTimer::timeout, dialogTimer.get(),
                     [] { Ky3PlayerServiceHooks::run(hooks().systemPanelsProcessOSThread); });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(application, &QGuiApplication::focusWindowChanged, timer.get(),
                         [this] { keyWindowChanged(); });
        QObject::connect(application, &QGuiApplication::applicationStateChanged, timer.get(),
                         [this](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                                 applicationDidBecomeActive();
                         });
    }
    keyWindowChanged();
    armMainTimer(0.0);
    dialogTimer->start();

    directEventsRunning = true;
    startThread(directEventsThreadHandle, &Ky3PlayerClient::directEventsThreadLoop);
    if (corevideo) {
        initDisplayLink();
        startThread(quicktimeThreadCVHandle, &Ky3PlayerClient::quicktimeThreadCVLoop);
        startThread(memstreamThreadCVHandle, &Ky3PlayerClient::memstreamThreadCVLoop);
    } else {
        startThread(renderThreadHandle, &Ky3PlayerClient::renderThreadLoop);
    }
    startThread(pixelFilterThreadHandle, &Ky3PlayerClient::pixelFilterThreadLoop);
    startThread(asyncTextThreadHandle, &Ky3PlayerClient::asyncTextThreadLoop);
    if (corevideo) {
        quicktimeThread = mainThread;
        Ky3PlayerServiceHooks::run(services.videoCaptureCreate);
    } else {
        startThread(quicktimeThreadHandle, &Ky3PlayerClient::quicktimeThreadLoop);
        while (!qtEntered && quicktimeThreadHandle.joinable())
            Ky3PlayerTools::sleep(0.05);
        Ky3PlayerServiceHooks::run(services.movieThreadEnter);
    }
    {
        std::lock_guard<std::mutex> sound(soundInputMutex);
        createSoundInputGrabber();
    }
    readyToPlayDocuments = true;
    launchWaitingDocuments();
    if (pluginClass != nullptr)
        pluginClass->launch();
    autostartEmbeddedDocuments();
}

void Ky3PlayerClient::startThread(std::thread& thread, void (Ky3PlayerClient::*loop)())
{
    try {
        thread = std::thread(loop, this);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Vexalo: a worker thread could not start: %s\n", error.what());
    }
}

bool Ky3PlayerClient::openFile(const std::string& path)
{
    if (pluginClass != nullptr && pluginClass->openFile(path))
        return true;
    // A file that comes once the documents play is read at once, and one it
    // refuses is answered so (a second start then says so and exits with 1).
    if (readyToPlayDocuments)
        return launchDocumentFile(path);
    documentsToLaunch.push_back(path);
    return true;
}

void Ky3PlayerClient::applicationDidBecomeActive()
{
    if (pluginClass != nullptr)
        pluginClass->applicationDidBecomeActive();
}

void Ky3PlayerClient::launchWaitingDocuments()
{
    std::vector<std::string> waiting;
    waiting.swap(documentsToLaunch);
    for (const std::string& path : waiting)
        launchDocumentFile(path);
}

bool Ky3PlayerClient::launchDocumentFile(const std::string& path)
{
    std::string bytes;
    if (!readPlayDocument(path, bytes))
        return false;
    if (hooks().launchDocument) {
        hooks().launchDocument(bytes, path, path);
    } else if (playDirector != nullptr) {
        auto* stream = new PexaMemStream();
        stream->write(bytes.data(), bytes.size());
        stream->setposition(0, 0);
        playDirector->defer_launch_document(path, path, stream);
    }
    return true;
}

void Ky3PlayerClient::autostartEmbeddedDocuments()
{
    namespace fs = std::filesystem;
    const fs::path resources = VexaloBundle::resourcesPath();
    std::error_code error;
    if (!fs::is_directory(resources, error)) {
        std::fprintf(stderr, "Vexalo: no embedded documents: %s is not a folder\n", resources.c_str());
        return;
    }
    std::vector<fs::path> found;
    fs::recursive_directory_iterator at(resources, fs::directory_options::skip_permission_denied, error);
    for (; !error && at != fs::recursive_directory_iterator(); at.increment(error)) {
        const fs::path& path = at->path();
        const std::string name = path.filename().string();
        if (name.size() > 1 && name[0] == '.')
            continue;
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::error_code kind;
        if (extension == ".obx" && !at->is_directory(kind))
            found.push_back(path.lexically_relative(resources));
    }
    if (error)
        std::fprintf(stderr, "Vexalo: listing %s stopped: %s\n", resources.c_str(), error.message().c_str());
    // Sorted by path, so the main document is the same on every machine.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& relative : found)
        launchDocumentFile((resources / relative).string());
}

bool Ky3PlayerClient::shiftHeldAtLaunch()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    return shiftKeyDown();
}

bool Ky3PlayerClient::shiftKeyDown()
{
    // The keyboard map of the X display, as Mac key codes: Shift (56) is bit
    // 0 of byte 7.
    VexaloX11KeyboardSource keyboard;
    uint8_t keys[16] = {};
    keyboard.get_keys(keys);
    return (keys[7] & 1) != 0;
}

bool Ky3PlayerClient::startInterpreter()
{
    if (!Ky3PurePythonRuntime::start())
        return false;
    Ky3PurePythonLock python;
    Ky3PurePyConsoleBuffer::initOutBuffers();
    // The bundle's Resources first on the module path: the embedded
    // documents import vexaloscriptinterface from there.
    const std::string resources = VexaloBundle::resourcesPath();
    PyObject* path = PySys_GetObject("path");  // borrowed
    PyObject* folder = resources.empty() ? nullptr : PyUnicode_DecodeFSDefault(resources.c_str());
    if (path != nullptr && PyList_Check(path) && folder != nullptr) {
        const int present = PySequence_Contains(path, folder);
        if (present == 0)
            PyList_Insert(path, 0, folder);
    }
    Py_XDECREF(folder);
    PyErr_Clear();
    return true;
}

void Ky3PlayerClient::finalizeInterpreter()
{
    Ky3PurePythonRuntime::stop();
}

void Ky3PlayerClient::requestTermination(bool ask)
{
    Ky3PlayerClient* client = playerClientPtr;
    // Once the end has begun, its steps run already: nothing is asked again.
    if (client != nullptr && client->pluginClass != nullptr && !client->terminated && !client->endBegun &&
        client->pluginClass->quitRequested(ask))
        return;
    QCoreApplication::quit();
}

void Ky3PlayerClient::beginOrderlyEnd(const char* cause)
{
    if (endBegun)
        return;
    endBegun = true;
    endCause = cause;
    if (orderlyEndLimit.count() > 0)
        endDeadline = std::chrono::steady_clock::now() + orderlyEndLimit;
    // A dialog waits for the user, who is leaving: every request is
    // answered as cancelled, so that the scripts waiting for one go on.
    Ky3PlayerSystemPanels::refuseDialogs(!eventLoopGone);
    if (orderlyEndBegins)
        orderlyEndBegins(endDeadline, endCause);
}

void Ky3PlayerClient::mouseDownInVexaloMainUI()
{
    if (pluginClass != nullptr)
        pluginClass->mouseDownInVexaloMainUI();
}

void Ky3PlayerClient::requestQuit()
{
    quitNow = true;
}

bool Ky3PlayerClient::isMainThread() const
{
    return std::this_thread::get_id() == mainThread;
}

bool Ky3PlayerClient::onRenderThread() const
{
    return renderThread.load() == std::this_thread::get_id();
}

void Ky3PlayerClient::startBusyWait()
{
    BusyWaitLevel level;
    if (onRenderThread()) {
        if (Ky3PlayerTools::renderThreadLockDepth() > 0) {
            Ky3PlayerTools::unlockRenderThread();
            level.releasedRenderLock = true;
        }
        if (Py_IsInitialized() && PyGILState_Check())
            level.interpreter = PyEval_SaveThread();
    }
    busyWaitLevels.push_back(level);
}

void Ky3PlayerClient::busyWait()
{
    Ky3PlayerTools::sleep(0.005);
    if (Ky3SysVersion::corevideoEnabled() && onRenderThread())
        Ky3PlayerServiceHooks::run(hooks().movieStreamsCoreVideo);
    // The main thread waits for the render thread (its module passes),
    // which may be waiting for the main thread meanwhile.
    if (isMainThread())
        serveRenderThreadWaits();
}

void Ky3PlayerClient::stopBusyWait()
{
    if (busyWaitLevels.empty())
        return;
    const BusyWaitLevel level = busyWaitLevels.back();
    busyWaitLevels.pop_back();
    // The render lock first: the thread that holds it may need the
    // interpreter to finish.
    if (level.releasedRenderLock)
        Ky3PlayerTools::lockRenderThread();
    if (level.interpreter != nullptr)
        PyEval_RestoreThread(level.interpreter);
}

std::string Ky3PlayerClient::keyboardThreadStillRunning() const
{
    return directEventsRunning ? "the keyboard and mouse thread" : "";
}

std::string Ky3PlayerClient::threadsStillRunning() const
{
    struct Flag {
        const std::atomic<bool>& done;
        const char* name;
    };
    // One movie thread runs on either path: the timed path's, or the
    // display-link path's beside its memory-stream thread.
    const Flag flags[] = {
        {renderThreadTerminated, "the render thread"},
        {pixelFilterThreadTerminated, "the pixel-filter thread"},
        {asyncTextThreadTerminated, "the text thread"},
        {quicktimeThreadTerminated, "the movie thread"},
        {quicktimeThreadTerminatedCV, "the movie thread"},
        {memstreamThreadTerminatedCV, "the memory-stream thread"},
    };
    std::string running;
    for (const Flag& flag : flags) {
        if (flag.done)
            continue;
        if (!running.empty())
            running += ", ";
        running += flag.name;
    }
    return running;
}

bool Ky3PlayerClient::waitForThreads(std::string (Ky3PlayerClient::*stillRunning)() const)
{
    auto lastReport = std::chrono::steady_clock::now();
    // Threads told to end only now (the end's earlier steps took its time)
    // get a second at least.
    const auto giveUp = endDeadline == std::chrono::steady_clock::time_point::max()
                            ? endDeadline
                            : std::max(endDeadline, lastReport + std::chrono::seconds(1));
    for (;;) {
        // One reading both decides and names: a thread may end at any
        // moment, so a report names threads seen running, never none.
        const std::string running = (this->*stillRunning)();
        if (running.empty())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= giveUp)
            return false;
        if (now - lastReport >= std::chrono::seconds(1)) {
            lastReport = now;
            std::fprintf(stderr, "Vexalo: waiting for threads to end; still running: %s\n", running.c_str());
        }
        const double delay = mainThreadPeriodical();
        if (!eventLoopGone)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if ((this->*stillRunning)().empty())
            return true;
        pauseWhileWaitingForThreads(delay > 0.0 ? delay : 0.001);
    }
}

void Ky3PlayerClient::pauseWhileWaitingForThreads(double seconds)
{
    Ky3PlayerTools::sleep(seconds);
}

void Ky3PlayerClient::joinThreads()
{
    for (std::thread* thread : {&renderThreadHandle, &quicktimeThreadHandle, &quicktimeThreadCVHandle,
                                &memstreamThreadCVHandle, &directEventsThreadHandle, &pixelFilterThreadHandle,
                                &asyncTextThreadHandle})
        if (thread->joinable())
            thread->join();
}

bool Ky3PlayerClient::eventFilter(Ky3PurePlayEvent* event)
{
    const Ky3PlayerServiceHooks& services = hooks();
    return services.eventFilter ? services.eventFilter(event) : true;
}

int Ky3PlayerClient::layerIDtoLayerPos(int layerID)
{
    const Ky3PlayerServiceHooks& services = hooks();
    return services.layerIDtoLayerPos ? services.layerIDtoLayerPos(layerID) : -1;
}

void Ky3PlayerClient::applicationWillTerminate()
{
    if (!launched || terminated)
        return;
    terminated = true;
    Ky3PlayerServiceHooks& services = hooks();
    const bool corevideo = Ky3SysVersion::corevideoEnabled();
    beginOrderlyEnd();
    if (pluginClass != nullptr)
        pluginClass->prepareForTerminate();
    quitNow = true;
    // From here the periodical is served by the waits below.
    if (timer)
        timer->stop();
    endThreads();
    if (dialogTimer)
        dialogTimer->stop();

    if (!corevideo)
        Ky3PlayerServiceHooks::run(services.movieThreadExit);
    if (pluginClass != nullptr)
        pluginClass->applicationWillTerminate();
    if (corevideo) {
        Ky3PlayerServiceHooks::run(services.movieCompressTerminateAll);
        while (services.movieCompressProcessAll && !services.movieCompressProcessAll()) {
        }
        Ky3PlayerServiceHooks::run(services.videoCaptureDelete);
    }
    if (Ky3PurePythonRuntime::isRunning()) {
        Ky3PurePythonLock python;
        Ky3PurePyConsoleBuffer::cleanupOutBuffers();
    }
    for (const Ky3PlayerServiceHooks::Step* step :
         {&services.pixelFilterListCleanupAll, &services.fontManagerCleanup, &services.systemPanelsCleanup,
          &services.pixelFilterCanvasCleanup, &services.directInspectMediaTaskCleanup,
          &services.movieCompressCleanupProcessing, &services.asyncTextCleanup,
          &services.universalFilterManagerCleanup, &services.dmxCleanup})
        Ky3PlayerServiceHooks::run(*step);
    finalizeInterpreter();
    releaseSoundInput();
    delete playDirector;
    playDirector = nullptr;
    Ky3PlayerServiceHooks::run(services.serverConnectionRelease);
    // The classes outlive the interpreter: holders that die while it is
    // finalised still call their class.
    delete pythonClasses;
    pythonClasses = nullptr;
    Ky3PlayerServiceHooks::run(services.errorManagerCleanup);
    Ky3PlayerServiceHooks::run(services.threadBalanceCleanup);
    Ky3TrigoTable::cleanup();
    Ky3PlayerServiceHooks::run(services.flashToolsCleanup);
    if (corevideo)
        Ky3PlayerServiceHooks::run(services.qtToolsCleanup);
    timer.reset();
    dialogTimer.reset();
}

void Ky3PlayerClient::endThreads()
{
    if (!waitForThreads(&Ky3PlayerClient::keyboardThreadStillRunning))
        endWithThreadsRunning(keyboardThreadStillRunning());

    // Threads of the path not in use, and any that never started, have
    // nothing to wait for.
    const bool corevideo = Ky3SysVersion::corevideoEnabled();
    if (corevideo)
        quicktimeThreadTerminated = true;
    else
        quicktimeThreadTerminatedCV = memstreamThreadTerminatedCV = true;
    for (auto [thread, flag] : {std::pair{&pixelFilterThreadHandle, &pixelFilterThreadTerminated},
                                std::pair{&asyncTextThreadHandle, &asyncTextThreadTerminated},
                                std::pair{&quicktimeThreadHandle, &quicktimeThreadTerminated},
                                std::pair{&quicktimeThreadCVHandle, &quicktimeThreadTerminatedCV},
                                std::pair{&memstreamThreadCVHandle, &memstreamThreadTerminatedCV}})
        if (!thread->joinable())
            *flag = true;
    // Without a render loop or a display link no tick will stop the
    // documents: stop them here.
    if (!renderThreadHandle.joinable() && !displayLink && !renderThreadTerminated) {
        Ky3PlayerTools::lockRenderThread();
        if (playDirector != nullptr)
            playDirector->stop_all();
        renderThreadTerminated = true;
        Ky3PlayerTools::unlockRenderThread();
    }
    if (!waitForThreads(&Ky3PlayerClient::threadsStillRunning))
        endWithThreadsRunning(threadsStillRunning());
    joinThreads();
    if (corevideo)
        releaseDisplayLink();
}

void Ky3PlayerClient::endWithThreadsRunning(const std::string& running)
{
    std::fprintf(stderr,
                 "vexalo: the program's threads did not stop within %lld s of %s (still running: %s): the program "
                 "ends without them\n",
                 static_cast<long long>(orderlyEndLimit.count()), endCause.c_str(), running.c_str());
    std::fflush(stderr);
    // What needs none of them: the recordings being made, which get no more
    // frames, are finished into their files (the movie work takes one
    // recorder pass at a time, whichever thread runs it), then the
    // extension's own writes.
    Ky3PlayerServiceHooks& services = hooks();
    Ky3PlayerServiceHooks::run(services.movieCompressTerminateAll);
    while (services.movieCompressProcessAll && !services.movieCompressProcessAll()) {
    }
    if (pluginClass != nullptr)
        pluginClass->applicationWillEndWithThreadsRunning();
    std::fflush(nullptr);
    std::_Exit(1);
}

void Ky3PlayerClient::terminateWithoutEventLoop()
{
    eventLoopGone = true;
    beginOrderlyEnd("losing the display");
    if (terminated)
        endThreads();
    else
        applicationWillTerminate();
}
