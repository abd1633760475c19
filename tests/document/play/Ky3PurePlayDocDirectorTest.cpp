/*
 * Drives the document director through ticks of a fake clock and checks which documents it
 * launches, steps, stops and deletes. Commands queued with the defer_ calls take effect in a later
 * tick, so a test typically queues, ticks, then reads director->documents and the script log. The
 * log is a Python list that the documents' handlers append to, and takeScriptLog() empties it, so
 * a call whose result is dropped discards entries the next check must not see. Several tests add
 * real threads that queue commands or mark functions while ticks run, to show that the director's
 * locks do not block one another.
 */
#include "PlayRuntimeTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PyDocumentClass.h"
#include "Ky3Utility.h"
#include "TestFiles.h"
#include "WaitFor.h"

using namespace playtest;

namespace {

// Adds one document recipe to the fixture. The tag starts each log entry, so the entries of
// several documents can be told apart in the one shared log.
class DirectorTest : public PlayRuntimeFixture {
protected:
    // A document whose scenes log their enter, exit and periodical handlers
    // under tag: global scene "root" with sub-scenes "a" (entry) and "b".
    static void buildLoggingDocument(Ky3PureDocument& stored, const std::string& tag)
    {
        Ky3PureScene* root = stored.globalScene;
        Ky3PureScene* a = addScene(root, "a");
        Ky3PureScene* b = addScene(root, "b");
        // "b" is never entered by these tests, so it shows that enterPlay and exitPlay reach
        // scenes off the current path, while enterScene and periodical do not.
        stored.entryScene = a;
        for (Ky3PureScene* scene : {root, a, b}) {
            std::string who;
            // Narrows each character to a char, which is enough for the ASCII names used here.
            for (int i = 0; i < scene->name.length; ++i)
                who += static_cast<char>(scene->name.ustring[i]);
            // The prefix leaves its Python string open and each handler closes it. Tag "d" and
            // scene "a" give LOG.append('d:a:enterPlay:' + type(ky3).__name__), which also proves
            // that ky3 is bound to the document object by then.
            const std::string prefix = "LOG.append('" + tag + ":" + who + ":";
            addHandler(scene, ky3_ActionEnterPlay, prefix + "enterPlay:' + type(ky3).__name__)");
            addHandler(scene, ky3_ActionExitPlay, prefix + "exitPlay')");
            addHandler(scene, ky3_ActionEnterScene, prefix + "enterScene')");
            addHandler(scene, ky3_ActionExitScene, prefix + "exitScene')");
            addHandler(scene, ky3_ActionPeriodical, prefix + "periodical')");
        }
        // A class of the global scene that the handlers of "a" can use.
        stored.globalScene->createNewClassScript()->setScript(PexaUniString("class Shared:\n    pass\n"));
        // A second enterPlay handler on "a", logged after the first. The name Shared resolves only
        // if the global scene's class was built before this handler runs.
        addHandler(a, ky3_ActionEnterPlay, "LOG.append('" + tag + ":a:class ' + Shared.__name__)");
    }
};

}  // namespace

TEST_F(DirectorTest, FirstTickMeasuresNothingAndCommandsRunOnTheNext)
{
    // Replaces the fixture's director with a fresh one, so that the tick under test is the very
    // first it gets.
    delete director;
    director = new Ky3PurePlayDocDirector();
    Ky3PureDocument stored;
    buildLoggingDocument(stored, "d");
    director->defer_launch_document("doc", "", streamOf(stored));
    // The clock moves by hand and spend_time() is called directly. These 50 ms are not measured
    // and the launch stays queued; tick(20) then measures 20 ms and runs it.
    fakeClock() += 50;
    director->spend_time();  // the timer was stopped: 0 ms
    EXPECT_EQ(director->lastElapsed, 0.0f);
    EXPECT_TRUE(director->documents.empty());
    tick(20);
    EXPECT_EQ(director->lastElapsed, 20.0f);
    ASSERT_EQ(director->documents.size(), 1u);
    EXPECT_EQ(director->getMainDocument()->name, "doc");
    EXPECT_EQ(Ky3PurePlayDocDirector::currentProcessingDocument, nullptr);
    // Drops what the launch logged, so that the empty list below speaks for tick(0) alone.
    takeScriptLog();
    tick(0);  // a tick that measures 0 ms runs no step
    EXPECT_EQ(takeScriptLog(), "[]");
}

TEST_F(DirectorTest, LaunchRunsTheInitOrder)
{
    Ky3PureDocument stored;
    buildLoggingDocument(stored, "d");
    Ky3PurePlayDocument* doc = launch(stored, "doc", "/media/folder");
    ASSERT_NE(doc, nullptr);
    // Relinked from the document's folder before any script ran.
    const std::vector<std::string> host = calls().take();
    // The local host hides the fixture's member of that name. An empty list must end the test
    // here, because front() on it is undefined.
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(host.front(), "relink:/media/folder:all");
    // enterPlay of every scene depth-first (classes built first), then the
    // entry scene entered, then the first step's periodicals from the global
    // scene down to the current one.
    EXPECT_EQ(takeScriptLog(),
              "['d:root:enterPlay:Ky3Document', 'd:a:enterPlay:Ky3Document', 'd:a:class Shared', "
              "'d:b:enterPlay:Ky3Document', 'd:a:enterScene', 'd:root:periodical', 'd:a:periodical']");
    // Compared by name and not by pointer, since the running document has scene objects of its
    // own.
    EXPECT_EQ(stored.entryScene->name, doc->document->currentScene->name);
}

TEST_F(DirectorTest, RelaunchByNameStopsTheOldDocumentFirst)
{
    Ky3PureDocument first, second;
    buildLoggingDocument(first, "v1");
    buildLoggingDocument(second, "v2");
    launch(first, "doc");
    takeScriptLog();
    // The same name "doc" makes this launch replace the running document instead of adding a
    // second one.
    director->defer_launch_document("doc", "", streamOf(second));
    tick();
    ASSERT_EQ(director->documents.size(), 1u);
    const std::string log = takeScriptLog();
    // Keeps the text before the first v2 entry, so the piece ends with that entry's opening quote.
    // Had v2 logged anything before v1 was fully stopped, the cut would come sooner and some v1
    // exit entries would be lacking.
    EXPECT_EQ(log.substr(0, log.find("v2:")),
              "['v1:a:exitScene', 'v1:root:exitPlay', 'v1:a:exitPlay', 'v1:b:exitPlay', '");
}

TEST_F(DirectorTest, StopAllThenLaunchLeavesOnlyTheNewDocument)
{
    Ky3PureDocument a, b, c;
    buildLoggingDocument(a, "a");
    buildLoggingDocument(b, "b");
    buildLoggingDocument(c, "c");
    launch(a, "A");
    launch(b, "B");
    // The three commands run in queue order within one tick: A and B stop, C starts, and the stop
    // for an unknown name does nothing. Were the stop to run after the launch, C would be gone
    // too.
    director->defer_stop_all();
    director->defer_launch_document("C", "", streamOf(c));
    director->defer_stop_document("nobody");
    tick();
    ASSERT_EQ(director->documents.size(), 1u);
    EXPECT_EQ(director->documents[0]->name, "C");
    director->defer_stop_document("C");
    tick();
    EXPECT_TRUE(director->documents.empty());
}

TEST_F(DirectorTest, QuitDeletesInTheSameTickAndTheNextDocumentStillSteps)
{
    Ky3PureDocument a, b;
    buildLoggingDocument(a, "a");
    buildLoggingDocument(b, "b");
    launch(a, "A");
    launch(b, "B");
    takeScriptLog();
    // A still takes its step in this tick, then runs its exit handlers and is deleted. B moves
    // from index 1 to 0 meanwhile, so a loop that skipped the entry after a removed one would lose
    // B's periodicals.
    director->documents[0]->quit();
    tick();
    ASSERT_EQ(director->documents.size(), 1u);
    EXPECT_EQ(director->getMainDocument()->name, "B");
    EXPECT_EQ(takeScriptLog(),
              "['a:root:periodical', 'a:a:periodical', 'a:a:exitScene', 'a:root:exitPlay', 'a:a:exitPlay', "
              "'a:b:exitPlay', 'b:root:periodical', 'b:a:periodical']");
}

TEST_F(DirectorTest, FailedLaunchesAreReportedAndTheQueueGoesOn)
{
    // One way for a launch to fail: bytes makes the stream to launch from, and path is the folder
    // handed to the launch.
    struct Case {
        const char* what;
        std::function<PexaStream*(Ky3PureDocument&)> bytes;
        std::string path;
    };
    const Case cases[] = {
        {"wrong tag", [](Ky3PureDocument&) {
             auto* s = new PexaMemStream();
             *s << 0x41424344 << 4;
             // Writing moved the position to the end, and the reader has to start at the first
             // byte.
             s->setposition(0, 0);
             return static_cast<PexaStream*>(s);
         }, ""},
        {"truncated", [](Ky3PureDocument& d) {
             PexaStream* s = streamOf(d);
             // Cuts the last three bytes, so reading starts normally and runs out of data later
             // on.
             s->setsize(s->getsize() - 3);
             s->setposition(0, 0);
             return s;
         }, ""},
        {"no stream", [](Ky3PureDocument&) { return static_cast<PexaStream*>(nullptr); }, ""},
        {"init throws something else", [](Ky3PureDocument& d) { return streamOf(d); }, "/broken"},
    };
    // Here the stream is intact and the exception comes from the host's relink call, so cleanup is
    // tested for a failure that has nothing to do with reading.
    host.relinkThrowsFor = "/broken";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3PureDocument stored, good;
        buildLoggingDocument(stored, "bad");
        buildLoggingDocument(good, "good");
        testing::internal::CaptureStderr();
        // The failing launch is queued ahead of the good one in the same tick, so "good" can run
        // only if the failure does not drop the rest of the queue.
        director->defer_launch_document("bad", c.path, c.bytes(stored));
        director->defer_launch_document("good", "", streamOf(good));
        tick();
        const std::string err = testing::internal::GetCapturedStderr();
        // For a null stream the test demands only that the queue goes on, and leaves open whether
        // a message is written.
        if (std::string(c.what) != "no stream") {
            EXPECT_NE(err.find("Unable to open : bad"), std::string::npos) << err;
        }
        ASSERT_EQ(director->documents.size(), 1u);
        EXPECT_EQ(director->documents[0]->name, "good");
        EXPECT_EQ(Ky3PurePlayDocDirector::currentProcessingDocument, nullptr);
        // The command lock is free again for other threads.
        auto other = std::async(std::launch::async, [] {
            Ky3PlayerTools::lockCmdDocDirectorThread();
            Ky3PlayerTools::unlockCmdDocDirectorThread();
        });
        ASSERT_EQ(other.wait_for(testwait::patience), std::future_status::ready);
        // Each case has to start with no running document and an empty log.
        director->stop_all();
        takeScriptLog();
    }
}

// The search for a missing media walks the document's folder on the thread
// that queues the launch, and gives up on a folder too large to walk with
// one line: the tick that launches the document walks nothing.
TEST_F(DirectorTest, AMissingMediaInAHugeFolderIsSearchedBeforeTheLaunchIsQueued)
{
    // Sends the relink call to the base class's real folder search, while the other host calls
    // stay with RecordingHost.
    struct RelinkingHost : RecordingHost {
        bool findPathesForDocument(Ky3PureDocument* document, const std::string& folder, bool onlyMissing,
                                   bool& changed, const std::vector<PexaUniString>* setNames) override
        {
            return Ky3PlayerHost::findPathesForDocument(document, folder, onlyMissing, changed, setNames);
        }
    } relinking;
    // A folder too large for a walk of at most 1000 entries, however long the walk takes.
    struct KeptBounds {
        // Reads the static limits when built and writes them back when destroyed, so they are
        // restored even when a failed ASSERT leaves the test early. It has to be declared before
        // the limits are changed.
        std::size_t entries = Ky3SubPaths::maxEntries;
        double seconds = Ky3SubPaths::maxSeconds;
        ~KeptBounds()
        {
            Ky3SubPaths::maxEntries = entries;
            Ky3SubPaths::maxSeconds = seconds;
        }
    } kept;
    // With 4000 files against 1000 entries, and a time limit far out of reach, the entry count
    // ends the walk on a slow machine as well as on a fast one. The expected message depends on
    // that.
    Ky3SubPaths::maxEntries = 1000;
    Ky3SubPaths::maxSeconds = 1e9;
    TempFolder base("vexalo-huge");
    const std::filesystem::path many = base.path / "many";
    std::filesystem::create_directory(many);
    for (int i = 0; i < 4000; ++i) {
        // Each file is closed as soon as it is made, so the 4000 descriptors are never open
        // together.
        const int fd = ::open((many / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionPeriodical, "LOG.append('step')");
    Ky3PureMediaSet* clips = stored.globalScene->createNewMediaSet();
    clips->name = PexaUniString("clips");
    // The files are named "0" to "3999", so none matches clip.mov and the search cannot end early
    // by finding it.
    clips->createNewMedia()->path = PexaUniString("/gone/clip.mov");

    // relinking is a local object, so the fixture's host is put back before the first ASSERT below
    // could leave the test.
    Ky3PlayerHost::install(&relinking);
    testing::internal::CaptureStderr();
    // Joined before the capture is read, so queued holds whatever this thread wrote. The second
    // capture covers the two ticks alone, which separates the cost of queuing from that of
    // running.
    std::thread([&] { director->defer_launch_document("huge", base.path.string(), streamOf(stored)); }).join();
    const std::string queued = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    tick();
    tick();
    const std::string ticked = testing::internal::GetCapturedStderr();
    Ky3PlayerHost::install(&host);

    EXPECT_EQ(std::count(queued.begin(), queued.end(), '\n'), 1) << queued;
    EXPECT_NE(queued.find("Media search below " + base.path.string() + " gave up (too many entries)"),
              std::string::npos)
        << queued;
    EXPECT_EQ(ticked, "");
    ASSERT_EQ(director->documents.size(), 1u);
    // The search that gave up leaves the media flagged as missing, and the running document
    // carries that flag.
    EXPECT_TRUE(director->documents[0]->document->globalScene->mediaSets.front()->medias.front()->missing);
    // The first tick launches the document and steps it, the second steps it again.
    EXPECT_EQ(takeScriptLog(), "['step', 'step']") << "the ticks went on";
}

TEST_F(DirectorTest, CommandsQueuedFromManyThreadsAllRun)
{
    Ky3PureDocument stored;
    buildLoggingDocument(stored, "d");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The names run from doc0 to doc19 (t = 3 and i = 4 give 19) without a repeat, so no
            // launch replaces another and 20 documents must remain.
            for (int i = 0; i < 5; ++i)
                director->defer_launch_document("doc" + std::to_string(t * 5 + i), "", streamOf(stored));
        });
    std::atomic<bool> posting{true};
    // Ticks while the posting threads are still at work, so commands arrive while the queue is
    // being emptied.
    std::thread ticker([&] {
        while (posting)
            tick(1);
    });
    for (std::thread& t : threads)
        t.join();
    // The ticker is joined before the final tick, so two threads never tick at once. That last
    // tick picks up commands queued after the ticker's own last one.
    posting = false;
    ticker.join();
    tick();
    EXPECT_EQ(director->documents.size(), 20u);
}

// A launch whose "enterPlay" opens a panel waits for the thread that builds
// the panel's window (the main thread), which queues a launch of its own
// meanwhile: the command lock is free while commands run, the queued launch
// runs on the next tick, and no wait under the command lock is reported.
TEST_F(DirectorTest, ALaunchWaitingForAThreadThatQueuesACommand)
{
    struct Builder {
        Ky3PurePlayDocDirector* director = nullptr;
        PexaStream* second = nullptr;
        int built = 0;
    };
    // The panel factory below captures nothing, so it reaches this state through a static. The
    // assignment resets it, since a static would keep values from an earlier run.
    static Builder builder;
    builder = Builder{director, nullptr, 0};
    Ky3PureDocument opening, other;
    addHandler(opening.globalScene, ky3_ActionEnterPlay,
               "import orbisel\nLOG.append(ky3.createPanel('w', 'WINDOW', {}, orbisel.Ky3Rect(), 0) is not None)");
    addHandler(other.globalScene, ky3_ActionEnterPlay, "LOG.append('second')");
    builder.second = streamOf(other);
    Ky3PlayerPanel::setFactories(
        [](Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType back, const PexaFloatRect& frame,
           const PexaUniString& panelName, int screen, unsigned long flags, ky3_AntiAliasing aa, bool sync) {
            std::atomic<bool> windowBuilt{false};
            std::thread mainThread([&] {
                // The first panel built queues the second document and later ones would not, so
                // the single stream is handed over once.
                if (builder.built++ == 0)
                    builder.director->defer_launch_document("second", "", builder.second);
                windowBuilt = true;
            });
            // Runs on the ticking thread in the middle of a launch. If the command lock were held
            // here, the defer call in mainThread would block and the flag would never be set.
            Ky3PlayerTools::busyWaitUntil(windowBuilt);
            mainThread.join();
            return static_cast<Ky3PlayerPanel*>(
                new RecordingPanel(document, type, back, frame, panelName, screen, flags, aa, sync));
        },
        nullptr);
    // Turns a broken lock rule into a test failure. The previous handler is put back once the
    // ticks have ended.
    const auto previous = Ky3PlayerTools::setLockRuleHandler([](const char* rule) { ADD_FAILURE() << rule; });
    auto ticks = std::async(std::launch::async, [&] {
        director->defer_launch_document("first", "", streamOf(opening));
        tick();
        const bool secondWaited = director->findDocument("second") == nullptr;
        tick();
        return secondWaited;
    });
    // The future from std::async waits for its thread when destroyed, so leaving the test in the
    // usual way would hang on a deadlock. _Exit ends the process without running destructors.
    if (ticks.wait_for(testwait::patience) != std::future_status::ready) {
        ADD_FAILURE() << "the launch and the thread it waits for wait for each other";
        std::_Exit(1);
    }
    EXPECT_TRUE(ticks.get()) << "a command queued while commands run waits for the next tick";
    Ky3PlayerTools::setLockRuleHandler(previous);
    EXPECT_NE(director->findDocument("first"), nullptr);
    EXPECT_NE(director->findDocument("second"), nullptr);
    EXPECT_EQ(takeScriptLog(), "[True, 'second']");
    director->stop_all();
}

TEST_F(DirectorTest, StoppedDocumentsScriptObjectIsEmptied)
{
    Ky3PureDocument stored;
    buildLoggingDocument(stored, "d");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    PyObject* held = nullptr;
    {
        Ky3PurePythonLock python;
        held = doc->pyDocument;
        // The extra reference keeps the Python object alive after the document is gone. The
        // enclosing braces give up the interpreter lock before the stop.
        Py_INCREF(held);  // a script keeps the instance
        EXPECT_EQ(Ky3PyDocumentClass::thisClass->native(held), doc);
    }
    // Called directly and not queued, so the document is gone on return without a tick.
    director->stop_document("doc");
    Ky3PurePythonLock python;
    // A kept object answers null and not a pointer to the deleted document. The next line asks the
    // same of an object of another type.
    EXPECT_EQ(Ky3PyDocumentClass::thisClass->native(held), nullptr);
    EXPECT_EQ(Ky3PyDocumentClass::thisClass->native(Py_None), nullptr);
    Py_DECREF(held);
}

TEST_F(DirectorTest, MarkingAFunctionReachesEveryDocument)
{
    Ky3PureDocument a, b;
    addHandler(a.globalScene, ky3_ActionFunction, "LOG.append('a:' + message)", "hello");
    addHandler(b.globalScene, ky3_ActionFunction, "LOG.append('b:' + message)", "hello");
    launch(a, "A");
    launch(b, "B");
    // Ties "key" to the function named "hello" in both documents. With no message builder the
    // message is an empty string, hence 'a:' and 'b:' in the log.
    for (Ky3PurePlayDocument* doc : director->documents)
        doc->registerFonctionToCall("key", PexaUniString("hello"), nullptr, nullptr);
    director->markFonctionToCallRequiredAll("key");
    director->markFonctionToCallRequiredAll("unknown");
    // Two ticks but one entry per document: the first run uses up the mark. The unknown key adds
    // nothing.
    tick();
    tick();
    EXPECT_EQ(takeScriptLog(), "['a:', 'b:']");
}

TEST_F(DirectorTest, MarkingFromAnotherThreadWhileDocumentsStartAndStop)
{
    // The main thread marks functions in every running document (a text box
    // edited by the user) while the render thread launches and stops them.
    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionFunction, "pass", "edited");
    std::atomic<bool> running{true};
    std::atomic<int> marks{0};
    // Marks without a pause, so that marks fall into launches, steps and deletions alike over 40
    // rounds of 6 documents.
    std::thread marker([&] {
        while (running) {
            director->markFonctionToCallRequiredAll("TEXT_MODIFIED");
            ++marks;
        }
    });
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 6; ++i) {
            Ky3PurePlayDocument* doc = launch(stored, "doc" + std::to_string(i));
            ASSERT_NE(doc, nullptr);
            // Without this registration the marks would find no key to act on in the running
            // documents.
            doc->registerFonctionToCall("TEXT_MODIFIED", PexaUniString("edited"), nullptr, nullptr);
        }
        director->defer_stop_all();
        tick();
        EXPECT_TRUE(director->documents.empty());
    }
    running = false;
    marker.join();
    // Guards against a pass in which the marker thread never got to run.
    EXPECT_GT(marks.load(), 0);
}
