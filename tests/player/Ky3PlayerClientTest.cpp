// The player host under the offscreen Qt platform: launch and termination in
// order on both paths of the frame tick, the worker threads, embedded
// documents and files, the display link, quitting, the busy wait.
#include "PlayerTestSupport.h"

#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <future>

#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PyInit.h"
#include "VexaloMacKeyCodes.h"

#include "PrivateXServer.h"

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace playertest;

namespace {

// Entries the main periodical and its timers make over and over.
const std::set<std::string> periodicCalls = {
    "flashProcessMemStreams",     "flashProcessStreams", "panelsProcessPendingInitializers", "panelsProcessPanels",
    "processPendingPythonOutput", "arrangeInFront",      "directInspectMediaTaskProcess",    "asyncCanvases",
    "preloadMoviesMain",          "movieStreamsMain",    "movieCompressProcessAll",          "videoCaptureIdle",
    "systemPanelsProcessOSThread", "ext:mainThreadPeriodical",
};

std::vector<std::string> mainThreadSequence(const std::vector<Call>& all)
{
    std::vector<std::string> sequence;
    for (const Call& call : all)
        if (call.onMain && periodicCalls.count(call.name) == 0)
            sequence.push_back(call.name);
    return sequence;
}

std::set<std::string> workerThreadCalls(const std::vector<Call>& all)
{
    std::set<std::string> names;
    for (const Call& call : all)
        if (!call.onMain)
            names.insert(call.name);
    return names;
}

// What run writes to standard error, which goes to a pipe meanwhile; seen
// is given the text so far after every piece of it.
std::string standardErrorOf(const std::function<void()>& run,
                            const std::function<void(const std::string&)>& seen = {})
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe for standard error";
        return {};
    }
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    std::string log;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
            log.append(buffer, static_cast<std::size_t>(got));
            if (seen)
                seen(log);
        }
    });
    run();
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    reader.join();
    close(pipeEnds[0]);
    return log;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const std::vector<std::string> firstPhase = {"ext:earlyInitialize", "errorManagerInit",
                                             "universalFilterManagerInit", "serverConnectionInit"};
const std::vector<std::string> services = {"flashToolsInit",         "asyncTextInit",
                                           "pixelFilterListInitAll", "fontManagerInit",
                                           "systemPanelsInit",       "movieCompressInitProcessing",
                                           "pixelFilterCanvasInit",  "directInspectMediaTaskInit",
                                           "dmxInit",                "ext:launchPython",
                                           "scriptOutputInit",       "authorConnectionInit"};
const std::vector<std::string> cleanups = {
    "pixelFilterListCleanupAll", "fontManagerCleanup",          "systemPanelsCleanup",
    "pixelFilterCanvasCleanup",  "directInspectMediaTaskCleanup", "movieCompressCleanupProcessing",
    "asyncTextCleanup",          "universalFilterManagerCleanup", "dmxCleanup",
    "finalize",                  "serverConnectionRelease",
    "errorManagerCleanup",       "flashToolsCleanup"};

struct PathCase {
    const char* name;
    int corevideo;
    std::vector<std::string> mainThread;
    std::set<std::string> workerThreads;
};

const std::set<std::string> everyPathWorkers = {
    "directEventsCreate", "directEventsRead", "directEventsDelete", "pixelFilterCanvasIdle", "asyncTextSpendTime",
    "systemPanelsProcessScriptThread", "processPythonOutput:std", "processPythonOutput:err",
    "videoCaptureProcessDeadBuffers", "movieCompressRemoveDead", "ext:documentThreadPeriodical",
    "pixelFilterRenderTickEnded"};

const PathCase pathCases[] = {
    {"display link", 1,
     concat({firstPhase, {"qtToolsInit"}, services, {"videoCaptureCreate", "ext:launch"},
             {"ext:prepareForTerminate", "ext:applicationWillTerminate", "movieCompressTerminateAll",
              "videoCaptureDelete"},
             cleanups, {"qtToolsCleanup"}}),
     {"movieStreamsCoreVideo", "movieThreadEnter", "movieStreamsMovieThread", "preloadMoviesMovieThread",
      "memStreamMovies", "movieThreadExit"}},
    {"timed loop", 0,
     concat({firstPhase, services, {"movieThreadEnter", "ext:launch"},
             {"ext:prepareForTerminate", "movieThreadExit", "ext:applicationWillTerminate"}, cleanups}),
     {"qtToolsInit", "videoCaptureCreate", "directInspectMediaTaskProcess", "preloadMoviesMain", "memStreamMovies",
      "movieStreamsMain", "movieCompressProcessAll", "videoCaptureIdle", "movieCompressTerminateAll",
      "videoCaptureDelete", "qtToolsCleanup"}},
};

}  // namespace

TEST_F(PlayerFixture, LaunchTickAndTerminationInOrderOnBothPaths)
{
    for (const PathCase& path : pathCases) {
        SCOPED_TRACE(path.name);
        calls().clear();
        recordAllServices(false);
        Ky3SysVersion::overrideCorevideo(path.corevideo);
        TemporaryBundle bundle;
        const std::string main = bundle.addDocument("Main.obx", "LOG.append('enter')", "LOG.append('exit')");
        RecordingExtension extension;
        {
            TestClient client;
            client.pluginClass = &extension;
            client.applicationWillFinishLaunching();
            EXPECT_EQ(Ky3PlayerClient::getPlayerClient(), &client);
            EXPECT_EQ(Ky3PlayerHost::get(), &client);
            ASSERT_NE(client.playDirector, nullptr);
            ASSERT_NE(client.pythonClasses, nullptr);
            EXPECT_EQ(Ky3PyInit::current(), client.pythonClasses);
            EXPECT_NE(Ky3PyInit::findClass("Ky3Vector"), nullptr);
            EXPECT_TRUE(Ky3PureScript::compileOnlyOnceMode);
            EXPECT_EQ(ky3ThreadValue(Ky3_MAIN_THREAD_WAIT_TIME), 30.0);
            if (path.corevideo == 1) {
                EXPECT_EQ(ky3ThreadValue(Ky3_DIRECTEVENTS_THREAD_WAIT_TIME), 30.0);
                EXPECT_EQ(ky3ThreadValue(Ky3_RENDER_THREAD_PRIORITY), 0.9);
                EXPECT_EQ(ky3ThreadValue(Ky3_PIXFILTER_THREAD_PRIORITY), 0.7);
            }
            // On the display-link path ticks start before the documents are
            // handed over, and a tenth tick without a document asks whether an
            // author is connected. Ticks that come while the test holds the
            // render lock give up, so the first tick that runs launches the
            // main document and every tenth tick sees it, however slow the
            // second phase is.
            Ky3PlayerTools::lockRenderThread();
            client.applicationDidFinishLaunching();
            Ky3PlayerTools::unlockRenderThread();
            EXPECT_TRUE(client.readyToPlayDocuments);
            ASSERT_TRUE(serveUntil([] {
                return calls().count("ext:documentThreadPeriodical") >= 12 &&
                       calls().count("ext:mainThreadPeriodical") >= 2 && calls().count("directEventsRead") >= 2 &&
                       calls().count("pixelFilterCanvasIdle") >= 2 && calls().count("asyncTextSpendTime") >= 2;
            }));
            EXPECT_EQ(runningDocuments(), std::vector<std::string>{main});
            client.applicationWillTerminate();
            EXPECT_TRUE(client.quitNow);
            for (const std::atomic<bool>* flag :
                 {&client.renderThreadTerminated, &client.pixelFilterThreadTerminated,
                  &client.asyncTextThreadTerminated, &client.quicktimeThreadTerminated,
                  &client.quicktimeThreadTerminatedCV, &client.memstreamThreadTerminatedCV})
                EXPECT_TRUE(*flag);
            EXPECT_FALSE(client.directEventsRunning);
            EXPECT_EQ(client.playDirector, nullptr);
            EXPECT_EQ(client.pythonClasses, nullptr);
            client.applicationWillTerminate();  // once only
        }
        EXPECT_EQ(Ky3PlayerClient::getPlayerClient(), nullptr);
        EXPECT_EQ(takeScriptLog(), "['enter', 'exit']") << "the render side stopped the document";

        const std::vector<Call> all = calls().all();
        EXPECT_EQ(mainThreadSequence(all), path.mainThread);
        std::set<std::string> workers = everyPathWorkers;
        workers.insert(path.workerThreads.begin(), path.workerThreads.end());
        EXPECT_EQ(workerThreadCalls(all), workers);
        // Nothing runs on another thread once the interpreter is finalised.
        const auto finalize =
            std::find_if(all.begin(), all.end(), [](const Call& c) { return c.name == "finalize"; });
        EXPECT_TRUE(std::none_of(finalize, all.end(), [](const Call& c) { return !c.onMain; }));
        // Every render tick ends by making the filter runs it timed one frame
        // of Thread Balance's filter time, right after the extension's step.
        const int ticks = calls().count("ext:documentThreadPeriodical");
        EXPECT_EQ(calls().count("pixelFilterRenderTickEnded"), ticks);
        std::vector<std::string> renderSteps;
        for (const Call& call : all)
            if (call.name == "ext:documentThreadPeriodical" || call.name == "pixelFilterRenderTickEnded")
                renderSteps.push_back(call.name);
        for (std::size_t i = 0; i < renderSteps.size(); ++i)
            ASSERT_EQ(renderSteps[i], i % 2 == 0 ? "ext:documentThreadPeriodical" : "pixelFilterRenderTickEnded")
                << "step " << i;
        // Every tenth tick serves the slower services in this order.
        const std::set<std::string> tenth = {"systemPanelsProcessScriptThread", "processPythonOutput:std",
                                             "processPythonOutput:err", "videoCaptureProcessDeadBuffers",
                                             "movieCompressRemoveDead"};
        std::vector<std::string> slow;
        for (const Call& call : all)
            if (tenth.count(call.name) != 0)
                slow.push_back(call.name);
        ASSERT_GE(slow.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(slow.begin(), slow.begin() + 5),
                  (std::vector<std::string>{"systemPanelsProcessScriptThread", "processPythonOutput:std",
                                            "processPythonOutput:err", "videoCaptureProcessDeadBuffers",
                                            "movieCompressRemoveDead"}));
    }
}

// Every tenth tick while no document runs asks whether an author is
// connected, and frees all media when none is.
TEST_F(PlayerFixture, TenthTicksWithoutDocumentsFreeTheMediaUnlessAnAuthorIsConnected)
{
    class MediaManager : public Ky3PlayerMediaManagerBase {
    public:
        void freeAllMedias() override { calls().add("freeAllMedias"); }
    };
    class Client : public TestClient {
        Ky3PlayerMediaManagerBase* createMediaManager() override { return new MediaManager(); }
    };
    for (const bool author : {false, true}) {
        SCOPED_TRACE(author ? "author connected" : "no author");
        calls().clear();
        Ky3SysVersion::overrideCorevideo(1);
        recordAllServices(false);
        Ky3PlayerServiceHooks::shared().authorConnected = [author] {
            calls().add("authorConnected");
            return author;
        };
        TemporaryBundle bundle;
        RecordingExtension extension;
        Client client;
        client.pluginClass = &extension;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        ASSERT_TRUE(serveUntil([] { return calls().count("authorConnected") >= 2; }));
        client.applicationWillTerminate();
        EXPECT_GE(calls().count("ext:documentThreadPeriodical"), 10 * calls().count("authorConnected"));
        EXPECT_EQ(calls().count("freeAllMedias"), author ? 0 : calls().count("authorConnected"));
    }
}

// The bundle's Resources are searched at every depth, sorted by path; "obx"
// in any case; names of more than one character that begin with "." are
// hidden; an unreadable file is skipped with a log line. The main document
// imports the script module that sits beside it.
TEST_F(PlayerFixture, EmbeddedDocumentsFromTheBundle)
{
    Ky3SysVersion::overrideCorevideo(1);
    TemporaryBundle bundle;
    bundle.addFile("vexaloscriptinterface.py", "WHO = 'bundle'\n");
    const std::string show = bundle.addDocument("b/Show.OBX", "LOG.append('show')");
    const std::string first =
        bundle.addDocument("a.obx", "import vexaloscriptinterface\n"
                                    "LOG.append('a:' + vexaloscriptinterface.WHO + ':' + type(Ky3Vector()).__name__)");
    const std::string deeper = bundle.addDocument("sub/deeper/c.obx", "LOG.append('c')");
    bundle.addDocument(".hidden.obx", "LOG.append('hidden')");
    bundle.addDocument("sub/.also-hidden.Obx", "LOG.append('hidden')");
    bundle.addFile("notes.txt", "not a document");
    std::filesystem::create_directories(bundle.resources() / "folder.obx");
    std::filesystem::create_symlink(bundle.root / "nowhere", bundle.resources() / "broken.obx");

    testing::internal::CaptureStderr();
    {
        TestClient client;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        EXPECT_TRUE(serveUntil([] { return runningDocuments().size() == 3; }));
        EXPECT_EQ(runningDocuments(), (std::vector<std::string>{first, show, deeper}));
        client.applicationWillTerminate();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot read the document " + (bundle.resources() / "broken.obx").string()), std::string::npos)
        << log;
    EXPECT_EQ(takeScriptLog(), "['a:bundle:Ky3Vector', 'show', 'c']") << "the scripts see the script classes";
}

// A broken document among the bundle's resources is logged by its name and
// the others launch all the same.
TEST_F(PlayerFixture, ABrokenEmbeddedDocumentIsLoggedAndTheOthersLaunch)
{
    Ky3SysVersion::overrideCorevideo(1);
    TemporaryBundle bundle;
    bundle.addFile("a-broken.obx", "OBXf and then nothing a document holds");
    const std::string good = bundle.addDocument("b-good.obx", "LOG.append('good')");
    testing::internal::CaptureStderr();
    {
        TestClient client;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        EXPECT_TRUE(serveUntil([] { return runningDocuments().size() == 1; }));
        EXPECT_EQ(runningDocuments(), std::vector<std::string>{good});
        client.applicationWillTerminate();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unable to open : " + (bundle.resources() / "a-broken.obx").string()), std::string::npos)
        << log;
    EXPECT_EQ(takeScriptLog(), "['good']");
}

// Files handed over before the second phase wait and are launched, in
// arrival order, before the extension's launch; later ones at once; a file
// the extension takes is not launched by the host.
TEST_F(PlayerFixture, FilesHandedOverBeforeAndAfterLaunch)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(true);
    TemporaryBundle bundle;
    const std::string one = bundle.addDocument("one.obx", "");
    const std::string two = bundle.addDocument("two.obx", "");
    const std::string three = bundle.addDocument("three.obx", "");
    const std::string taken = bundle.addDocument("taken.obx", "");
    const std::string missing = (bundle.root / "missing.obx").string();
    RecordingExtension extension;
    extension.taken = {taken};

    testing::internal::CaptureStderr();
    TestClient client;
    client.pluginClass = &extension;
    client.applicationWillFinishLaunching();
    EXPECT_TRUE(client.openFile(one));
    EXPECT_TRUE(client.openFile(missing));
    EXPECT_TRUE(client.openFile(two));
    EXPECT_TRUE(client.openFile(taken));
    EXPECT_EQ(client.documentsToLaunch, (std::vector<std::string>{one, missing, two}));
    client.applicationDidFinishLaunching();
    EXPECT_TRUE(client.documentsToLaunch.empty());
    EXPECT_TRUE(client.openFile(three));
    EXPECT_TRUE(client.openFile(taken));
    client.applicationWillTerminate();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot read the document " + missing), std::string::npos) << log;

    std::vector<std::string> handOver;
    for (const Call& call : calls().all())
        if (call.name.rfind("launchDocument:", 0) == 0 || call.name == "ext:launch" ||
            call.name.rfind("ext:openFile", 0) == 0)
            handOver.push_back(call.name);
    EXPECT_EQ(handOver, (std::vector<std::string>{"ext:openFile:" + one, "ext:openFile:" + missing,
                                                  "ext:openFile:" + two, "ext:openFile:" + taken,
                                                  "launchDocument:one.obx", "launchDocument:two.obx", "ext:launch",
                                                  // the bundle's own documents
                                                  "launchDocument:one.obx", "launchDocument:taken.obx",
                                                  "launchDocument:three.obx", "launchDocument:two.obx",
                                                  "ext:openFile:" + three, "launchDocument:three.obx",
                                                  "ext:openFile:" + taken}));
}

// Without a display link no tick ever runs; termination still ends.
TEST_F(PlayerFixture, DisplayLinkThatCannotStart)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(false);
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx", "LOG.append('enter')");
    RecordingExtension extension;
    testing::internal::CaptureStderr();
    {
        TestClient client;
        client.displayMask = 0;
        client.pluginClass = &extension;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        EXPECT_TRUE(serveUntil([] { return calls().count("ext:mainThreadPeriodical") >= 6; }));
        client.applicationWillTerminate();
        EXPECT_TRUE(client.renderThreadTerminated);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("DisplayLink created with error:-6661 displayMask=0x0"), std::string::npos) << log;
    EXPECT_EQ(calls().count("ext:documentThreadPeriodical"), 0);
    EXPECT_EQ(calls().count("movieStreamsCoreVideo"), 0);
    EXPECT_EQ(takeScriptLog(), "[]");
}

// While the link follows another display than the one asked for, frames are
// skipped; a rebind that cannot get the render lock is retried by the main
// periodical.
TEST_F(PlayerFixture, DisplayLinkRebindSkipsFramesUntilBound)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(false);
    TemporaryBundle bundle;
    RecordingExtension extension;
    TestClient client;
    client.pluginClass = &extension;
    client.applicationWillFinishLaunching();
    client.applicationDidFinishLaunching();
    const uint32_t first = client.displayLinkDisplayID;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(Ky3PlayerClient::displayIDForScreen(QGuiApplication::primaryScreen()), first);
    ASSERT_TRUE(serveUntil([] { return calls().count("ext:documentThreadPeriodical") >= 2; }));

    std::promise<void> release;
    std::promise<void> held;
    std::thread holder([&] {
        Ky3PlayerTools::lockRenderThread();
        held.set_value();
        release.get_future().wait();
        Ky3PlayerTools::unlockRenderThread();
    });
    held.get_future().wait();
    client.updateDisplayLink(first + 1000);
    EXPECT_EQ(client.wantedDisplayID, first + 1000);
    EXPECT_EQ(client.displayLinkDisplayID, first) << "the rebind needs the render lock";
    // A tick that was waiting for the lock gives up after 0.1 s; the link's
    // frames come one at a time, so once one is skipped none is under way,
    // and the following ones are skipped too.
    const unsigned skipped = client.skippedLinkFrames;
    ASSERT_TRUE(serveUntil([&] { return client.skippedLinkFrames > skipped; }));
    const int before = calls().count("movieStreamsCoreVideo");
    ASSERT_TRUE(serveUntil([&] { return client.skippedLinkFrames > skipped + 5; }));
    EXPECT_EQ(calls().count("movieStreamsCoreVideo"), before) << "no frame while the ids differ";
    release.set_value();
    holder.join();
    EXPECT_TRUE(serveUntil([&] { return client.displayLinkDisplayID == first + 1000; }));
    const int bound = calls().count("ext:documentThreadPeriodical");
    EXPECT_TRUE(serveUntil([&] { return calls().count("ext:documentThreadPeriodical") > bound; }));
    client.applicationWillTerminate();
}

// The document server's quit ends every thread and stops the documents while
// the application goes on serving its main periodical.
TEST_F(PlayerFixture, QuitWithoutTermination)
{
    for (int path : {1, 0}) {
        SCOPED_TRACE(path);
        calls().clear();
        Ky3SysVersion::overrideCorevideo(path);
        recordAllServices(false);
        TemporaryBundle bundle;
        bundle.addDocument("Main.obx", "LOG.append('enter')", "LOG.append('exit')");
        RecordingExtension extension;
        TestClient client;
        client.pluginClass = &extension;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        ASSERT_TRUE(serveUntil([] { return runningDocuments().size() == 1; }));
        client.requestQuit();
        EXPECT_TRUE(serveUntil([&] {
            return client.renderThreadTerminated && client.pixelFilterThreadTerminated &&
                   client.asyncTextThreadTerminated && !client.directEventsRunning &&
                   (path == 1 ? client.quicktimeThreadTerminatedCV && client.memstreamThreadTerminatedCV
                              : client.quicktimeThreadTerminated.load());
        }));
        EXPECT_TRUE(runningDocuments().empty());
        EXPECT_EQ(takeScriptLog(), "['enter', 'exit']");
        const int passes = calls().count("ext:mainThreadPeriodical");
        EXPECT_TRUE(serveUntil([&] { return calls().count("ext:mainThreadPeriodical") > passes; }))
            << "the main timer keeps running";
        client.applicationWillTerminate();
    }
}

// A thread that does not end holds termination, which says once a second
// which threads it waits for, named in words; the interpreter is finalised
// only after it ended. Each of the threads of both paths in turn: the
// keyboard and mouse poller (the first wait), then the workers.
TEST_F(PlayerFixture, TerminationWaitsForAHungWorker)
{
    using Hooks = Ky3PlayerServiceHooks;
    struct Case {
        int path;           // Ky3SysVersion's corevideo: 1 the display-link path, 0 the timed one
        const char* entry;  // the service entry the thread hangs in
        std::function<void(Hooks&, Hooks::Step)> hangIn;
        const char* named;  // in the report
    };
    const auto step = [](Hooks::Step Hooks::*entry) {
        return [entry](Hooks& hooks, Hooks::Step hang) { hooks.*entry = hang; };
    };
    const auto work = [](Hooks::Work Hooks::*entry) {
        return [entry](Hooks& hooks, Hooks::Step hang) {
            hooks.*entry = [hang] {
                hang();
                return false;
            };
        };
    };
    const Case cases[] = {
        {1, "pixelFilterCanvasIdle", step(&Hooks::pixelFilterCanvasIdle), "the pixel-filter thread"},
        {1, "asyncTextSpendTime", step(&Hooks::asyncTextSpendTime), "the text thread"},
        {1, "directEventsRead", step(&Hooks::directEventsRead), "the keyboard and mouse thread"},
        {1, "movieStreamsMovieThread", step(&Hooks::movieStreamsMovieThread), "the movie thread"},
        {1, "memStreamMovies", work(&Hooks::memStreamMovies), "the memory-stream thread"},
        {0, "movieStreamsMain", work(&Hooks::movieStreamsMain), "the movie thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        calls().clear();
        Ky3SysVersion::overrideCorevideo(c.path);
        recordAllServices(false);
        std::atomic<bool> hang{false};
        std::atomic<bool> hanging{false};
        const std::string entry = c.entry;
        c.hangIn(Hooks::shared(), [&hang, &hanging, entry] {
            calls().add(entry);
            while (hang) {
                hanging = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            calls().add(entry + ":end");
        });
        TemporaryBundle bundle;
        TestClient client;
        client.applicationWillFinishLaunching();
        hang = true;
        client.applicationDidFinishLaunching();
        ASSERT_TRUE(serveUntil([&] { return hanging.load(); }));
        // The thread is released once termination reported what it waits for.
        const std::string log = standardErrorOf([&] { client.applicationWillTerminate(); },
                                                [&](const std::string& so_far) {
                                                    if (so_far.find("waiting for threads to end") != std::string::npos)
                                                        hang = false;
                                                });
        hang = false;
        EXPECT_NE(log.find(std::string("Vexalo: waiting for threads to end; still running: ") + c.named + "\n"),
                  std::string::npos)
            << log;
        const std::vector<Call> all = calls().all();
        const auto finalize = std::find_if(all.begin(), all.end(), [](const Call& call) { return call.name == "finalize"; });
        const auto ended = std::find_if(all.begin(), all.end(), [&](const Call& call) { return call.name == entry + ":end"; });
        ASSERT_NE(finalize, all.end());
        EXPECT_LT(ended, finalize);
    }
}

// Threads that end while termination's wait pauses, just as its report
// falls due, leave the report out: no line without a thread named in it.
TEST_F(PlayerFixture, ThreadsThatEndAsTheReportFallsDueAreNotReported)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(false);
    std::atomic<bool> hang{false};
    std::atomic<bool> hanging{false};
    Ky3PlayerServiceHooks::shared().pixelFilterCanvasIdle = [&] {
        while (hang) {
            hanging = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    TemporaryBundle bundle;
    TestClient client;
    client.applicationWillFinishLaunching();
    hang = true;
    client.applicationDidFinishLaunching();
    ASSERT_TRUE(serveUntil([&] { return hanging.load(); }));
    // The other threads end as they do (the movie thread is counted ended
    // only once the wait for the workers began); the pixel-filter thread
    // ends in the pause after which the report is due.
    bool endedInAPause = false;
    client.waitPause = [&](double seconds) {
        if (endedInAPause || client.threadsStillRunning() != "the pixel-filter thread") {
            Ky3PlayerTools::sleep(seconds);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        hang = false;
        endedInAPause = testwait::until([&] { return client.pixelFilterThreadTerminated.load(); });
    };
    const std::string log = standardErrorOf([&] { client.applicationWillTerminate(); });
    hang = false;
    EXPECT_TRUE(endedInAPause);
    EXPECT_EQ(log.find("still running: \n"), std::string::npos) << log;
}

// Every thread termination waits for is named in words, and only the ones
// still running.
TEST_F(PlayerFixture, TheThreadsTerminationWaitsForAreNamedInWords)
{
    TestClient client;
    std::atomic<bool>* const flags[] = {&client.renderThreadTerminated,      &client.pixelFilterThreadTerminated,
                                        &client.asyncTextThreadTerminated,   &client.quicktimeThreadTerminated,
                                        &client.quicktimeThreadTerminatedCV, &client.memstreamThreadTerminatedCV};
    const char* const names[] = {"the render thread", "the pixel-filter thread", "the text thread",
                                 "the movie thread",  "the movie thread",        "the memory-stream thread"};
    for (std::size_t running = 0; running < std::size(flags); ++running) {
        for (std::size_t i = 0; i < std::size(flags); ++i)
            *flags[i] = i != running;
        EXPECT_EQ(client.threadsStillRunning(), names[running]);
    }
    for (std::atomic<bool>* flag : flags)
        *flag = true;
    EXPECT_EQ(client.threadsStillRunning(), "");
    *flags[1] = *flags[2] = false;
    EXPECT_EQ(client.threadsStillRunning(), "the pixel-filter thread, the text thread");
}

// When the display is gone the event loop cannot run: termination then
// serves no event, and still stops the documents and ends every thread. A
// display that goes while termination waits for a worker (the event loop of
// that wait met it) has the waiting finished before the call returns.
TEST_F(PlayerFixture, TerminationWithoutTheEventLoop)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(false);
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx", "LOG.append('enter')", "LOG.append('exit')");
    const auto allEnded = [](const TestClient& client) {
        return client.renderThreadTerminated && client.pixelFilterThreadTerminated &&
               client.asyncTextThreadTerminated && client.quicktimeThreadTerminatedCV &&
               client.memstreamThreadTerminatedCV && !client.directEventsRunning;
    };
    {
        TestClient client;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        ASSERT_TRUE(serveUntil([] { return runningDocuments().size() == 1; }));
        bool served = false;
        QTimer::singleShot(0, [&] { served = true; });
        client.terminateWithoutEventLoop();
        EXPECT_FALSE(served) << "an event was served";
        EXPECT_TRUE(allEnded(client));
        EXPECT_EQ(client.playDirector, nullptr);
        EXPECT_EQ(takeScriptLog(), "['enter', 'exit']");
        QCoreApplication::processEvents();
    }
    {
        std::atomic<bool> hang{true};
        Ky3PlayerServiceHooks::shared().pixelFilterCanvasIdle = [&] {
            while (hang)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        TestClient client;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        ASSERT_TRUE(serveUntil([] { return runningDocuments().size() == 1; }));
        std::thread releaser;
        bool endedWhenReturned = false;
        QTimer::singleShot(0, [&] {
            releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                hang = false;
            });
            client.terminateWithoutEventLoop();
            endedWhenReturned = allEnded(client);
        });
        client.applicationWillTerminate();
        releaser.join();
        EXPECT_TRUE(endedWhenReturned);
        EXPECT_EQ(takeScriptLog(), "['enter', 'exit']");
    }
}

// A render-thread busy wait gives up the render lock and the interpreter
// lock, so the main thread can take both; afterwards the tick holds the
// render lock again. On another thread the busy wait changes no lock.
TEST_F(PlayerFixture, BusyWaitOfTheRenderThread)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(false);
    TemporaryBundle bundle;
    RecordingExtension extension;
    std::atomic<bool> waiting{false};
    std::atomic<bool> mainDone{false};
    std::atomic<int> depthBefore{-1};
    std::atomic<int> depthAfter{-1};
    std::atomic<int> servedWhileWaiting{0};
    std::atomic<bool> once{false};
    extension.onTick = [&] {
        if (once.exchange(true))
            return;
        Ky3PurePythonLock python;  // as a script that waits would hold it
        depthBefore = Ky3PlayerTools::renderThreadLockDepth();
        Ky3PlayerTools::startBusyWait();
        const int served = calls().count("movieStreamsCoreVideo");
        waiting = true;
        while (!mainDone)
            Ky3PlayerTools::busyWait();
        servedWhileWaiting = calls().count("movieStreamsCoreVideo") - served;
        Ky3PlayerTools::stopBusyWait();
        depthAfter = Ky3PlayerTools::renderThreadLockDepth();
    };
    TestClient client;
    client.pluginClass = &extension;
    client.applicationWillFinishLaunching();
    client.applicationDidFinishLaunching();
    ASSERT_TRUE(serveUntil([&] { return waiting.load(); }));
    EXPECT_TRUE(Ky3PlayerTools::tryLockRenderThreadForSecs(0.5f));
    Ky3PlayerTools::unlockRenderThread();
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("x = 1");
    }
    mainDone = true;
    ASSERT_TRUE(serveUntil([&] { return depthAfter.load() >= 0; }));
    EXPECT_EQ(depthBefore, 1);
    EXPECT_EQ(depthAfter, 1);
    EXPECT_GT(servedWhileWaiting, 0) << "the movie streams are served while the render thread waits";

    // Off the render thread: the render lock stays held.
    Ky3PlayerTools::lockRenderThread();
    Ky3PlayerTools::startBusyWait();
    Ky3PlayerTools::busyWait();
    EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 1);
    EXPECT_FALSE(std::async(std::launch::async, [] {
                     return Ky3PlayerTools::tryLockRenderThreadForSecs(0.01f);
                 }).get());
    Ky3PlayerTools::stopBusyWait();
    EXPECT_EQ(Ky3PlayerTools::renderThreadLockDepth(), 1);
    Ky3PlayerTools::unlockRenderThread();
    client.applicationWillTerminate();
}

// The frame tick measures its own rate and that of the ticks that run the
// documents' scripts, on both paths, for the thread balance window: each
// rate with 1000 divided by its longest interval, never above the rate.
// Without a document the display link still ticks, and no script step is
// counted.
TEST_F(PlayerFixture, TheFrameTickMeasuresItsRateAndTheScriptSteps)
{
    struct Case {
        const char* what;
        int corevideo;
        bool document;
    };
    const Case cases[] = {{"display link", 1, true}, {"timed loop", 0, true}, {"display link, no document", 1, false}};
    std::atomic<double>* const rates[] = {&Ky3_RENDER_THREAD_STATS_FPS, &Ky3_RENDER_THREAD_STATS_LOWER_FPS,
                                          &Ky3_PYTHON_STATS_FPS, &Ky3_PYTHON_STATS_LOWER_FPS};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        recordAllServices(false);
        Ky3SysVersion::overrideCorevideo(c.corevideo);
        for (std::atomic<double>* rate : rates)
            ky3SetThreadValue(*rate, 0.0);
        TemporaryBundle bundle;
        if (c.document)
            bundle.addDocument("Main.obx", "LOG.append('enter')");
        RecordingExtension extension;
        TestClient client;
        client.pluginClass = &extension;
        client.applicationWillFinishLaunching();
        client.applicationDidFinishLaunching();
        const auto measured = [](const std::atomic<double>& rate) { return ky3ThreadValue(rate) > 0.0; };
        EXPECT_TRUE(serveUntil([&] {
            return measured(Ky3_RENDER_THREAD_STATS_FPS) && (!c.document || measured(Ky3_PYTHON_STATS_FPS));
        }));
        // A few ticks more: a script step counted would have been written by now.
        const int ticks = calls().count("ext:documentThreadPeriodical");
        EXPECT_TRUE(serveUntil([&] { return calls().count("ext:documentThreadPeriodical") >= ticks + 3; }));
        client.applicationWillTerminate();
        EXPECT_GT(ky3ThreadValue(Ky3_RENDER_THREAD_STATS_LOWER_FPS), 0.0);
        EXPECT_LE(ky3ThreadValue(Ky3_RENDER_THREAD_STATS_LOWER_FPS), ky3ThreadValue(Ky3_RENDER_THREAD_STATS_FPS));
        if (c.document) {
            EXPECT_GT(ky3ThreadValue(Ky3_PYTHON_STATS_LOWER_FPS), 0.0);
            EXPECT_LE(ky3ThreadValue(Ky3_PYTHON_STATS_LOWER_FPS), ky3ThreadValue(Ky3_PYTHON_STATS_FPS));
        } else {
            EXPECT_EQ(ky3ThreadValue(Ky3_PYTHON_STATS_FPS), 0.0);
        }
    }
    for (std::atomic<double>* rate : rates)
        ky3SetThreadValue(*rate, 0.0);
}

// Shift held at launch takes the display-link path on any machine.
TEST_F(PlayerFixture, ShiftAtLaunchForcesTheDisplayLinkPath)
{
    Ky3SysVersion::overrideCorevideo(-1);
    TemporaryBundle bundle;
    RecordingExtension extension;
    TestClient client;
    client.shift = true;
    client.pluginClass = &extension;
    client.applicationWillFinishLaunching();
    EXPECT_TRUE(Ky3SysVersion::forceCoreImage);
    EXPECT_TRUE(Ky3SysVersion::corevideoEnabled());
    client.applicationWillTerminate();  // straight after the first phase
    EXPECT_TRUE(client.renderThreadTerminated);
    EXPECT_EQ(calls().count("ext:applicationWillTerminate"), 1);
}

// Shift pressed through XTest on an X server of the test's own reads down;
// released, up.
TEST(Ky3PlayerClientKeys, ShiftOnTheXDisplay)
{
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    server.name_in_display();
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(Ky3PlayerClient::shiftKeyDown());
    const unsigned int shift = static_cast<unsigned int>(vexalo_x_keycode(0x38));
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(Ky3PlayerClient::shiftKeyDown());
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    EXPECT_FALSE(Ky3PlayerClient::shiftKeyDown());
    XCloseDisplay(display);
}
