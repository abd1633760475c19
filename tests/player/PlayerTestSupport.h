// Test doubles of the player host tests: a log that every thread records
// into, a recording extension, a service table whose every entry records its
// name, a host with its platform seams replaced, a temporary bundle of stored
// documents, and a helper that serves the Qt event loop until a condition
// holds.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerClient.h"
#include "Ky3PlayerExtension.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3SysVersion.h"
#include "PexaMemStream.h"
#include "WaitFor.h"

namespace playertest {

// One recorded call: its name and whether the main (test) thread made it.
struct Call {
    std::string name;
    bool onMain;
};

class CallLog {
public:
    void add(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back({name, std::this_thread::get_id() == main});
    }
    std::vector<Call> all()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    int count(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(mutex);
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(mutex);
        calls.clear();
        main = std::this_thread::get_id();
    }

private:
    std::mutex mutex;
    std::vector<Call> calls;
    std::thread::id main = std::this_thread::get_id();
};

inline CallLog& calls()
{
    static CallLog log;
    return log;
}

// Records every message as "ext:NAME"; takes the files listed in taken.
class RecordingExtension : public Ky3PlayerExtension {
public:
    void earlyInitialize() override { calls().add("ext:earlyInitialize"); }
    void launchPython() override { calls().add("ext:launchPython"); }
    void launch() override { calls().add("ext:launch"); }
    void mainThreadPeriodical() override { calls().add("ext:mainThreadPeriodical"); }
    void documentThreadPeriodical() override
    {
        calls().add("ext:documentThreadPeriodical");
        if (onTick)
            onTick();
    }
    bool openFile(const std::string& path) override
    {
        calls().add("ext:openFile:" + path);
        return taken.count(path) != 0;
    }
    void applicationDidBecomeActive() override { calls().add("ext:applicationDidBecomeActive"); }
    void receiveOutputStdOut(const std::string& text) override { calls().add("ext:receiveOutputStdOut:" + text); }
    void prepareForTerminate() override { calls().add("ext:prepareForTerminate"); }
    void applicationWillTerminate() override { calls().add("ext:applicationWillTerminate"); }

    std::set<std::string> taken;
    std::function<void()> onTick;  // render thread, inside the tick
};

// Fills every entry of the shared service table with a recorder of its name.
// Work entries answer false (no work), except the recorders' "all done".
// With launchDocuments the document server's launch is recorded too (and
// nothing is launched); without it the host queues documents itself.
inline void recordAllServices(bool launchDocuments)
{
    Ky3PlayerServiceHooks::clear();
    Ky3PlayerServiceHooks& h = Ky3PlayerServiceHooks::shared();
#define PLAYERTEST_STEP(entry) h.entry = [] { calls().add(#entry); }
#define PLAYERTEST_WORK(entry, answer) \
    h.entry = [] {                     \
        calls().add(#entry);           \
        return answer;                 \
    }
    PLAYERTEST_STEP(errorManagerInit);
    PLAYERTEST_STEP(universalFilterManagerInit);
    PLAYERTEST_STEP(serverConnectionInit);
    PLAYERTEST_STEP(qtToolsInit);
    PLAYERTEST_STEP(flashToolsInit);
    PLAYERTEST_STEP(asyncTextInit);
    PLAYERTEST_STEP(pixelFilterListInitAll);
    PLAYERTEST_STEP(fontManagerInit);
    PLAYERTEST_STEP(systemPanelsInit);
    PLAYERTEST_STEP(movieCompressInitProcessing);
    PLAYERTEST_STEP(pixelFilterCanvasInit);
    PLAYERTEST_STEP(directInspectMediaTaskInit);
    PLAYERTEST_STEP(dmxInit);
    PLAYERTEST_STEP(scriptOutputInit);
    PLAYERTEST_STEP(authorConnectionInit);
    PLAYERTEST_STEP(videoCaptureCreate);
    if (launchDocuments)
        h.launchDocument = [](const std::string&, const std::string& name, const std::string&) {
            calls().add("launchDocument:" + std::filesystem::path(name).filename().string());
        };
    PLAYERTEST_STEP(movieStreamsCoreVideo);
    PLAYERTEST_STEP(pixelFilterRenderTickEnded);
    PLAYERTEST_STEP(systemPanelsProcessScriptThread);
    h.processPythonOutput = [](bool isErr) { calls().add(isErr ? "processPythonOutput:err" : "processPythonOutput:std"); };
    PLAYERTEST_STEP(videoCaptureProcessDeadBuffers);
    PLAYERTEST_STEP(movieCompressRemoveDead);
    PLAYERTEST_WORK(authorConnected, false);
    PLAYERTEST_STEP(flashProcessMemStreams);
    PLAYERTEST_STEP(flashProcessStreams);
    PLAYERTEST_STEP(panelsProcessPendingInitializers);
    PLAYERTEST_STEP(panelsProcessPanels);
    PLAYERTEST_STEP(processPendingPythonOutput);
    PLAYERTEST_STEP(arrangeInFront);
    PLAYERTEST_STEP(directInspectMediaTaskProcess);
    PLAYERTEST_WORK(asyncCanvases, false);
    PLAYERTEST_WORK(preloadMoviesMain, false);
    PLAYERTEST_WORK(movieStreamsMain, false);
    PLAYERTEST_WORK(movieCompressProcessAll, true);
    PLAYERTEST_WORK(videoCaptureIdle, false);
    PLAYERTEST_STEP(systemPanelsProcessOSThread);
    PLAYERTEST_STEP(movieThreadEnter);
    PLAYERTEST_STEP(movieThreadExit);
    PLAYERTEST_STEP(movieStreamsMovieThread);
    PLAYERTEST_STEP(preloadMoviesMovieThread);
    PLAYERTEST_WORK(memStreamMovies, false);
    PLAYERTEST_STEP(directEventsCreate);
    PLAYERTEST_STEP(directEventsRead);
    PLAYERTEST_STEP(directEventsDelete);
    PLAYERTEST_STEP(pixelFilterCanvasIdle);
    PLAYERTEST_STEP(asyncTextSpendTime);
    PLAYERTEST_STEP(movieCompressTerminateAll);
    PLAYERTEST_STEP(videoCaptureDelete);
    PLAYERTEST_STEP(qtToolsCleanup);
    PLAYERTEST_STEP(pixelFilterListCleanupAll);
    PLAYERTEST_STEP(fontManagerCleanup);
    PLAYERTEST_STEP(systemPanelsCleanup);
    PLAYERTEST_STEP(pixelFilterCanvasCleanup);
    PLAYERTEST_STEP(directInspectMediaTaskCleanup);
    PLAYERTEST_STEP(movieCompressCleanupProcessing);
    PLAYERTEST_STEP(asyncTextCleanup);
    PLAYERTEST_STEP(universalFilterManagerCleanup);
    PLAYERTEST_STEP(dmxCleanup);
    PLAYERTEST_STEP(serverConnectionRelease);
    PLAYERTEST_STEP(errorManagerCleanup);
    PLAYERTEST_STEP(flashToolsCleanup);
    PLAYERTEST_STEP(threadBalanceChanged);
#undef PLAYERTEST_STEP
#undef PLAYERTEST_WORK
}

// The host with its platform seams replaced: Shift as the test says, the
// interpreter kept running (the test binary's environment owns it; its
// finalisation is recorded instead), the display mask as the test says.
class TestClient : public Ky3PlayerClient {
public:
    bool shift = false;
    uint32_t displayMask = 1;
    // When set, stands for the pauses of termination's waits for the threads.
    std::function<void(double seconds)> waitPause;

protected:
    bool shiftHeldAtLaunch() override { return shift; }
    void finalizeInterpreter() override { calls().add("finalize"); }
    uint32_t acceleratedDisplayMask() override { return displayMask; }
    void pauseWhileWaitingForThreads(double seconds) override
    {
        if (waitPause)
            waitPause(seconds);
        else
            Ky3PlayerClient::pauseWhileWaitingForThreads(seconds);
    }
};

// Serves the Qt event loop until done() holds; false when it did not within
// the limit (which only guards against a hang).
inline bool serveUntil(const std::function<bool()>& done, std::chrono::seconds limit = testwait::patience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Names of the running documents, in the director's order.
inline std::vector<std::string> runningDocuments()
{
    std::vector<std::string> names;
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (director == nullptr)
        return names;
    Ky3PlayerTools::lockDocAccessDirectorThread();
    for (Ky3PurePlayDocument* document : director->documents)
        names.push_back(document->name);
    Ky3PlayerTools::unlockDocAccessDirectorThread();
    return names;
}

// The script log (builtins.LOG) as its repr, emptied; handlers append to it.
inline std::string takeScriptLog()
{
    Ky3PurePythonLock python;
    PyObject* builtins = PyImport_ImportModule("builtins");
    PyObject* log = PyObject_GetAttrString(builtins, "LOG");
    std::string text;
    if (log != nullptr) {
        PyObject* repr = PyObject_Repr(log);
        text = PyUnicode_AsUTF8(repr);
        Py_DECREF(repr);
        Py_DECREF(log);
    }
    PyErr_Clear();
    PyObject* fresh = PyList_New(0);
    PyObject_SetAttrString(builtins, "LOG", fresh);
    Py_DECREF(fresh);
    Py_DECREF(builtins);
    return text;
}

// The bytes of a stored document (as the document writer writes it) whose
// enterPlay, exitPlay and periodical handlers run the given scripts, with
// the function scripts given as name and source.
inline std::string storedDocument(const std::string& enterPlay, const std::string& exitPlay = "",
                                  const std::string& periodical = "",
                                  const std::vector<std::pair<std::string, std::string>>& functions = {})
{
    Ky3PureDocument stored;
    stored.globalScene->createNewActionScript(ky3_ActionEnterPlay)->setScript(PexaUniString(enterPlay));
    for (const auto& [name, source] : functions) {
        Ky3PureActionScript* function = stored.globalScene->createNewActionScript(ky3_ActionFunction);
        function->setScript(PexaUniString(source));
        function->functionName = PexaUniString(name);
    }
    if (!exitPlay.empty())
        stored.globalScene->createNewActionScript(ky3_ActionExitPlay)->setScript(PexaUniString(exitPlay));
    if (!periodical.empty())
        stored.globalScene->createNewActionScript(ky3_ActionPeriodical)->setScript(PexaUniString(periodical));
    PexaMemStream bytes;
    stored.write_class(bytes);
    std::string data(static_cast<const char*>(bytes.lock()), static_cast<std::size_t>(bytes.getsize()));
    bytes.unlock();
    return data;
}

// A temporary bundle (VEXALO_BUNDLE) with a Resources folder; removed with
// the object.
class TemporaryBundle {
public:
    TemporaryBundle()
    {
        char pattern[] = "/tmp/vexalo-bundle-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(resources());
        setenv("VEXALO_BUNDLE", root.c_str(), 1);
    }
    ~TemporaryBundle()
    {
        unsetenv("VEXALO_BUNDLE");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TemporaryBundle(const TemporaryBundle&) = delete;
    TemporaryBundle& operator=(const TemporaryBundle&) = delete;

    std::filesystem::path resources() const { return root / "Resources"; }

    // A stored document (written with the document writer) whose enterPlay
    // and exitPlay handlers run the given scripts.
    std::filesystem::path addDocument(const std::string& relative, const std::string& enterPlay,
                                      const std::string& exitPlay = "")
    {
        const std::string bytes = storedDocument(enterPlay, exitPlay);
        const std::filesystem::path path = resources() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    void addFile(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = resources() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    std::filesystem::path root;
};

// Resets what a host test changes in the process: the log, the service
// table, the script log, the path choice and the Shift flag.
class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls().clear();
        Ky3PlayerServiceHooks::clear();
        Ky3SysVersion::forceCoreImage = false;
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins\nbuiltins.LOG = []\n");
    }
    void TearDown() override
    {
        Ky3PlayerServiceHooks::clear();
        Ky3SysVersion::overrideCorevideo(-1);
        Ky3SysVersion::forceCoreImage = false;
    }
};

}  // namespace playertest
