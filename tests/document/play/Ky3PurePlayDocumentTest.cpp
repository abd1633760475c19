/*
 * Checks what a running document does within a tick: the order of host calls, periodicals,
 * requested functions, panel renders and flips, and what stop() tears down. A function request has
 * two stages: registerFonctionToCall() ties a key to a function name and an optional message
 * builder, and marking the key makes the next step run that function once. Results come from two
 * logs, calls() for host, plug and panel entries and takeScriptLog() for Python handlers, and
 * taking either one empties it. The lock tests check an order, the document-list lock before a
 * document's function lock, and that a thread does not wait for another while holding a lock that
 * one may need.
 */
#include "PlayRuntimeTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "Ky3PlayerTools.h"
#include "Ky3PurePeriodical.h"
#include "WaitFor.h"

using namespace playtest;

namespace {

// Writes into the same list as the host calls, so one list shows how the two interleave.
void logPlug(ky3_DocumentPlugMsg message)
{
    calls().add("plug:" + std::to_string(message));
}

class PlayStepTest : public PlayRuntimeFixture {
protected:
    // The downcast holds as long as the panel factory in force builds RecordingPanel objects.
    RecordingPanel* addPanel(Ky3PurePlayDocument* doc, const std::string& panelName)
    {
        return static_cast<RecordingPanel*>(doc->createPanel(PexaUniString(panelName), ky3_PanelWindow,
                                                             ky3_PanelBackPlain, PexaFloatRect(), 0, 0,
                                                             ky3_AntiAliasingNone, false));
    }
};

}  // namespace

TEST_F(PlayStepTest, StepOrderWithoutPanels)
{
    Ky3PureDocument stored;
    Ky3PureScene* a = addScene(stored.globalScene, "a");
    stored.entryScene = a;
    addHandler(stored.globalScene, ky3_ActionPeriodical, "LOG.append(('root', elapsed, type(time).__name__))");
    addHandler(a, ky3_ActionPeriodical, "LOG.append(('a', elapsed))");
    // A sibling of the current scene. Its periodical must stay out of the log, as a step covers
    // just the path from the global scene to the current one.
    addHandler(addScene(stored.globalScene, "other"), ky3_ActionPeriodical, "LOG.append('other')");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    // Set after the launch, and both logs are emptied next, so the lists below describe tick(40)
    // and not the launch's own step.
    doc->plugFunction = logPlug;
    takeScriptLog();
    calls().take();
    tick(40);
    // Plug messages 0 and 1 enclose the midi and dmx calls, 2 and 3 enclose the logic pass and the
    // pbuffer call, and the midi flush closes the step.
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"plug:0", "midi:doc", "dmx:doc", "plug:1", "plug:2",
                                                         "logic:40", "pbuffer", "plug:3", "midi flush"}));
    // Host logic gets milliseconds, scripts get seconds. 40 ms becomes 0.04 as a float, which
    // Python prints at double precision as 0.03999999910593033.
    EXPECT_EQ(takeScriptLog(), "[('root', 0.03999999910593033, 'float'), ('a', 0.03999999910593033)]");
}

TEST_F(PlayStepTest, RequiredFunctions)
{
    Ky3PureDocument stored;
    Ky3PureScene* a = addScene(stored.globalScene, "a");
    stored.entryScene = a;
    stored.globalScene->createNewClassScript()->setScript(PexaUniString("class RootOnly:\n    pass\n"));
    // SubOnly belongs to "a" alone, so testing for it in globals() tells whose globals a function
    // runs in: False for the global scene, True for "a".
    a->createNewClassScript()->setScript(PexaUniString("class SubOnly:\n    pass\n"));
    addHandler(stored.globalScene, ky3_ActionFunction,
               "LOG.append(('root fn', message, attributes, 'SubOnly' in globals()))", "fn");
    addHandler(a, ky3_ActionFunction, "LOG.append(('a fn', message, 'SubOnly' in globals()))", "subfn");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    takeScriptLog();

    // Without a builder the function sees an empty string as message and an empty dict as
    // attributes.
    doc->registerFonctionToCall("empty", PexaUniString("fn"), nullptr, nullptr);
    // The builder receives the registered data pointer and leaves new Python objects in the two
    // references, here 'hi' and {'K': 3}. It does not release them itself.
    doc->registerFonctionToCall("filled", PexaUniString("fn"),
                                [](void* data, PyObject*& message, PyObject*& attributes) {
                                    message = PyUnicode_FromString(static_cast<const char*>(data));
                                    attributes = Py_BuildValue("{s:i}", "K", 3);
                                },
                                const_cast<char*>("hi"));
    doc->registerFonctionToCall("sub", PexaUniString("subfn"), nullptr, nullptr);
    doc->registerFonctionToCall("missing", PexaUniString("nowhere"), nullptr, nullptr);
    doc->registerFonctionToCall("unnamed", PexaUniString(), nullptr, nullptr);
    // The last three keys must pass without a log entry or an error: a function that exists
    // nowhere, an empty function name and a key that was never registered.
    for (const char* key : {"empty", "filled", "sub", "missing", "unnamed", "never registered"})
        doc->markFonctionToCallRequired(key);
    tick();
    // Key order; the ancestor's function runs in the ancestor's globals.
    EXPECT_EQ(takeScriptLog(),
              "[('root fn', '', {}, False), ('root fn', 'hi', {'K': 3}, False), ('a fn', '', True)]");
    tick();
    EXPECT_EQ(takeScriptLog(), "[]");  // required is cleared once run

    Ky3PurePythonLock python;
    PyObject* message = PyUnicode_FromString("direct");
    // Runs at once, without key or tick, and hands its arguments on as they are, so None stays
    // None and does not become {}. The caller keeps its own reference to message and releases it
    // below.
    doc->callFunction(PexaUniString("fn"), message, Py_None);
    doc->callFunction(PexaUniString("nowhere"), message, Py_None);
    Py_DECREF(message);
    EXPECT_EQ(takeScriptLog(), "[('root fn', 'direct', None, False)]");
}

TEST_F(PlayStepTest, CompositePanelsRenderAfterThePanelsTheyShow)
{
    // bIsVBLSynced is applied to panel A alone, the one that starts the chain of renders.
    struct Case {
        const char* what;
        bool bIsVBLSynced;
    };
    const Case cases[] = {
        {"flips in rendered order", false},
        {"synced panels flip last", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3PureDocument stored;
        Ky3PurePlayDocument* doc = launch(stored, "doc");
        RecordingPanel* b = addPanel(doc, "B");  // shows A: listed first, drawn after it
        RecordingPanel* a = addPanel(doc, "A");
        RecordingPanel* c2 = addPanel(doc, "C");  // shows B
        RecordingPanel* idle = addPanel(doc, "idle");
        // B passes false and C passes true, so both ways of listing a panel must make the one that
        // shows it render after it.
        showPanels(b, false, {a});
        showPanels(c2, true, {b});
        a->vblSync = c.bIsVBLSynced;
        // This tick and the take() after it leave nothing pending, so the entries below follow
        // from a->refresh() alone.
        tick();  // nothing needs a render yet
        calls().take();
        a->refresh();
        tick();
        // Other host calls are logged in the same list. Keeping entries that begin with "render:"
        // or "flip:" leaves the order under test.
        std::vector<std::string> log;
        for (const std::string& entry : calls().take())
            if (entry.rfind("render:", 0) == 0 || entry.rfind("flip:", 0) == 0)
                log.push_back(entry);
        // A renders in the first pass and marks B; B in the second marks C.
        EXPECT_EQ(log, (std::vector<std::string>{"render:A", "render:B", "render:C",
                                                 c.bIsVBLSynced ? "flip:B" : "flip:A",
                                                 c.bIsVBLSynced ? "flip:C" : "flip:B",
                                                 c.bIsVBLSynced ? "flip:A" : "flip:C"}));
        // Nothing shows or refreshes this panel, so marking must not have spread to it.
        EXPECT_FALSE(idle->needsRefresh());
        director->stop_all();
    }
}

TEST_F(PlayStepTest, APanelReleasedWhileAnotherRendersIsNotUsed)
{
    Ky3PureDocument stored;
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    RecordingPanel* first = addPanel(doc, "first");
    RecordingPanel* second = addPanel(doc, "second");
    RecordingPanel* third = addPanel(doc, "third");
    // Makes third depend on second, so the release below also leaves an entry in third's list that
    // refers to a panel that is gone.
    showPanels(third, false, {second});
    tick();  // draws third, which setting its list marked
    first->refresh();
    second->refresh();
    // second is already marked for this tick when first's render releases it, so a list of panels
    // gathered beforehand would still hold it. It must be neither rendered nor flipped, and third,
    // which waits on it, is not drawn either.
    first->onRender = [&] { doc->releasePanel(second); };
    calls().take();
    tick();
    std::vector<std::string> log;
    for (const std::string& entry : calls().take())
        if (entry.rfind("render:", 0) == 0 || entry.rfind("flip:", 0) == 0)
            log.push_back(entry);
    EXPECT_EQ(log, (std::vector<std::string>{"render:first", "flip:first"}));
    // first and third remain.
    EXPECT_EQ(doc->panels.size(), 2u);
    // The mirror entry of the released panel stays, and is no panel any more.
    ASSERT_EQ(third->mirrorsBefore.size(), 1u);
    // The entry is looked up among the live panels and gives null, so nothing follows a pointer to
    // the released one.
    EXPECT_EQ(Ky3PlayerPanel::livePanelOfScriptObject(third->mirrorsBefore[0]), nullptr);
}

TEST_F(PlayStepTest, MultioutputModeIsDecidedOnceFromTheScreens)
{
    struct Case {
        int screens;
        std::vector<std::string> accelerators;
        bool expected;
    };
    // The mode needs more than one screen and accelerators that differ, and a blank type beside
    // "A" does not count as a difference. With three screens and no types listed the mode is
    // expected on.
    const Case cases[] = {
        {1, {"A", "B"}, false},
        {2, {"A", "A"}, false},
        {2, {"A", "B"}, true},
        {2, {"A", ""}, false},
        {3, {}, true},
    };
    for (const Case& c : cases) {
        // The decision is static and outlives the documents, so each case must clear it, and set
        // up the host, before the launch whose first step decides.
        Ky3PurePlayDocument::resetMultioutputDecision();
        host.screens = c.screens;
        host.acceleratorTypes = c.accelerators;
        Ky3PureDocument stored;
        launch(stored, "doc");
        EXPECT_EQ(Ky3PurePlayDocument::multioutputMode, c.expected) << c.screens;
        // Turns the screen count to the opposite answer: one screen where the mode is on, three
        // where it is off. A second decision would therefore show up as a changed value.
        host.screens = c.expected ? 1 : 3;  // later steps decide nothing
        tick();
        EXPECT_EQ(Ky3PurePlayDocument::multioutputMode, c.expected) << c.screens;
        director->stop_all();
    }
}

TEST_F(PlayStepTest, StopRunsExitHandlersAndDeletesPanels)
{
    Ky3PureDocument stored;
    Ky3PureScene* a = addScene(stored.globalScene, "a");
    stored.currentScene = a;
    addHandler(a, ky3_ActionExitScene, "LOG.append(('exitScene', type(time).__name__))");
    // Must not be logged: stopping leaves the current scene, while exitPlay reaches every scene
    // from the global one down.
    addHandler(stored.globalScene, ky3_ActionExitScene, "LOG.append('root exitScene')");
    addHandler(stored.globalScene, ky3_ActionExitPlay, "LOG.append('root exitPlay')");
    addHandler(a, ky3_ActionExitPlay, "LOG.append('a exitPlay')");
    stored.entryScene = a;
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    addPanel(doc, "one");
    addPanel(doc, "two");
    takeScriptLog();
    // Stops a document whose sound capture has been started, so stop() has that to deal with as
    // well.
    doc->startSoundLevelCapture();
    // Called on the document and not through the director, so the object still exists and its
    // panel list can be read afterwards.
    doc->stop();
    EXPECT_TRUE(doc->panels.empty());
    // time is still a float in the exit handler, so scripts keep their variables until the exits
    // have run.
    EXPECT_EQ(takeScriptLog(), "[('exitScene', 'float'), 'root exitPlay', 'a exitPlay']");
}

TEST_F(PlayStepTest, SearchMediaFilesTriesEachFolderThenTheDocumentsOwn)
{
    Ky3PureDocument stored;
    Ky3PurePlayDocument* doc = launch(stored, "doc", "/doc/folder");
    // Drops the relink entry that the launch itself made.
    calls().take();
    host.relinkFindsAllIn = "/second";
    // The first folder is searched for all media, later ones for those still missing. The empty
    // name is skipped, and since "/second" completes the set, neither "/third" nor the document's
    // own folder is tried.
    doc->searchMediaFiles({"/first", "", "/second", "/third"}, nullptr);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"relink:/first:all", "relink:/second:missing"}));
    // Now no folder completes the set, so after the given list the folder passed to launch gets
    // its turn.
    host.relinkFindsAllIn = "";
    doc->searchMediaFiles({"/first"}, nullptr);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"relink:/first:all", "relink:/doc/folder:missing"}));
}

namespace {

// Adds up the time it is given, so a pass that is left out or run twice changes the total.
class CountingPeriodical : public Ky3PurePeriodical {
public:
    void update_logic(float elapsed) override { total += elapsed; }
    float total = 0;
};

}  // namespace

TEST_F(PlayStepTest, TheBuiltInLogicPassRunsThePeriodicals)
{
    // The fixture's recording host logs the logic pass, so the real one has to be in place for
    // registered periodicals to run.
    Ky3PlayerHost::install(nullptr);  // the built-in host
    Ky3PureDocument stored;
    launch(stored, "doc");
    CountingPeriodical counter;
    // Registered after the launch, so the launch's own step is not counted and the total is 25 +
    // 10 = 35 ms.
    Ky3PurePeriodicalManager::registerPeriodical(&counter);
    tick(25);
    tick(10);
    EXPECT_EQ(counter.total, 35.0f);
    director->stop_all();
}

// Another thread that holds the interpreter lock marks functions while the
// render thread runs them under the document's lock: neither may block the
// other for good.
TEST_F(PlayStepTest, MarkingFromAScriptThreadWhileFunctionsRun)
{
    Ky3PureDocument stored;
    // The long loop keeps the function running across many interpreter switches, which gives the
    // marker thread chances to cut in while it runs.
    addHandler(stored.globalScene, ky3_ActionFunction, "n = 0\nfor i in range(20000):\n    n += i\nLOG.append(1)", "busy");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    doc->registerFonctionToCall("busy", PexaUniString("busy"), nullptr, nullptr);
    {
        Ky3PurePythonLock python;
        // Far below Python's default of 5 ms, which is put back at the end. The setting belongs to
        // the whole interpreter and would otherwise carry over into later tests.
        PyRun_SimpleString("import sys\nsys.setswitchinterval(0.0001)\n");  // switch threads often
    }
    std::atomic<bool> running{true};
    std::thread marker([&] {
        while (running) {
            // Taken anew in each round and released at its end, which lets the render thread have
            // the interpreter between marks.
            Ky3PurePythonLock python;
            doc->markFonctionToCallRequired("busy");
            PyRun_SimpleString("x = sum(range(1000))");
        }
    });
    auto ticks = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            // Marks before each tick itself, so all 20 steps have a run to do however seldom the
            // marker thread gets its turn.
            doc->markFonctionToCallRequired("busy");
            tick();
        }
    });
    // A future from std::async waits for its thread on destruction, so after a deadlock the
    // process can end only by _Exit, which skips destructors.
    if (ticks.wait_for(testwait::patience) != std::future_status::ready) {
        ADD_FAILURE() << "the render thread and a script thread block each other";
        std::_Exit(1);
    }
    running = false;
    marker.join();
    {
        // Taken after the join and not before it, since the marker needs the interpreter lock to
        // finish its round and leave the loop.
        Ky3PurePythonLock python;
        PyRun_SimpleString("import sys\nsys.setswitchinterval(0.005)\n");
    }
    std::string expected = "[1";
    for (int i = 1; i < 20; ++i)
        expected += ", 1";
    // Exactly 20 entries: repeated marks before a step count as one, and marks made after the last
    // tick find no step to run in.
    EXPECT_EQ(takeScriptLog(), expected + "]");  // one run per step
}

TEST_F(PlayStepTest, FunctionsAddedRemovedAndClonedWhileRunningAreFoundAsTheyAre)
{
    Ky3PureDocument stored;
    Ky3PureScene* a = addScene(stored.globalScene, "a");
    addScene(a, "b");
    stored.entryScene = a;
    addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append('root fn')", "fn");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    // Works on the running document's scenes, not on stored: global holds running, and running
    // holds below.
    Ky3PureScene* global = doc->document->globalScene;
    Ky3PureScene* running = global->subScenes.at(0);
    Ky3PureScene* below = running->subScenes.at(0);
    ASSERT_EQ(doc->document->currentScene, running);
    takeScriptLog();

    Ky3PurePythonLock python;
    // Looks the name up from the current scene upwards, so it can reach functions of running and
    // of global.
    auto call = [&](const char* name) { doc->callFunction(PexaUniString(name), Py_None, Py_None); };
    call("fn");
    Ky3PureScene* where = nullptr;
    // Looks from below on purpose, so that its map already holds an inherited function when the
    // changes start. where receives the scene that owns the function.
    EXPECT_NE(below->findFunction(PexaUniString("fn"), &where), nullptr);  // the map below is built too
    EXPECT_EQ(where, global);

    // Removed from an ancestor: nothing runs (and nothing points at the deleted handler).
    global->removeActionScript(global->actionScripts[ky3_ActionFunction].at(0));
    call("fn");
    EXPECT_EQ(below->findFunction(PexaUniString("fn"), &where), nullptr);

    // Added later to an ancestor, and cloned into the running scene, where it comes first.
    Ky3PureActionScript* late = addHandler(global, ky3_ActionFunction, "LOG.append('late root')", "late");
    call("late");
    // The clone goes into the running scene, which is searched before global. Its new script text
    // makes the log show which of the two ran.
    Ky3PureActionScript* copy = running->cloneAndLinkActionScript(late, 0);
    copy->setScript(PexaUniString("LOG.append('late copy')"));
    call("late");
    EXPECT_EQ(below->findFunction(PexaUniString("late"), &where), copy);
    EXPECT_EQ(where, running);

    // A cloned scene linked into the running document finds its own copies
    // first, then its new ancestors' functions.
    Ky3PureScene* twin = running->clone();
    // Linking gives the clone new ancestors, so its lookups must now lead up to global.
    global->link_subscene(twin, -1);
    // The clone has its own copy of the handler, found in twin and distinct from the one in
    // running.
    Ky3PureActionScript* twinCopy = twin->findFunction(PexaUniString("late"), &where);
    EXPECT_EQ(where, twin);
    EXPECT_NE(twinCopy, copy);
    // The sub-scene was cloned along with twin, and must find the handler through twin and not
    // through the scene it was copied from.
    EXPECT_EQ(twin->subScenes.at(0)->findFunction(PexaUniString("late"), &where), twinCopy);
    // With twin's own copy gone, the lookup from its sub-scene must fall back to the function in
    // global and not keep the deleted one.
    twin->removeAllActionScripts();
    EXPECT_EQ(twin->subScenes.at(0)->findFunction(PexaUniString("late"), &where), late);
    EXPECT_EQ(where, global);

    // Everything removed at once.
    running->removeAllActionScripts();
    global->removeAllActionScripts();
    call("late");
    EXPECT_EQ(below->findFunction(PexaUniString("late"), &where), nullptr);
    // Five calls, three entries: "fn" after its removal and "late" after the final removal ran
    // nothing.
    EXPECT_EQ(takeScriptLog(), "['root fn', 'late root', 'late copy']");
}

namespace {
// The handler receives just the rule's text, so it collects in a file-level list. The list
// outlives a single test, and the later tests clear it before they count.
std::vector<std::string> brokenLockRules;
void recordBrokenLockRule(const char* rule)
{
    brokenLockRules.emplace_back(rule);
}
}  // namespace

TEST_F(PlayStepTest, TheDocumentListLockIsNeverTakenInsideAFunctionRun)
{
    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append('ran')", "fn");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    const auto previous = Ky3PlayerTools::setLockRuleHandler(recordBrokenLockRule);

    // The right order: the list lock, then each document's function lock.
    std::thread([&] { director->markFonctionToCallRequiredAll("fn"); }).join();
    // The key was unknown to the document during the call above, which therefore marked nothing.
    // From here it leads to the function, and the tick logs the first 'ran'.
    doc->registerFonctionToCall("fn", PexaUniString("fn"), nullptr, nullptr);
    director->markFonctionToCallRequiredAll("fn");
    tick();
    EXPECT_TRUE(brokenLockRules.empty());

    // Marking every document from inside a function run (here its message
    // builder) takes no shared lock, and the mark runs at the next step.
    doc->registerFonctionToCall("fn", PexaUniString("fn"),
                                [](void* data, PyObject*&, PyObject*&) {
                                    static_cast<Ky3PurePlayDocDirector*>(data)->markFonctionToCallRequiredAll("fn");
                                },
                                director);
    // The step runs the builder, which marks the key again while the function is being run. That
    // new mark must not start a second run in the same step.
    doc->markFonctionToCallRequired("fn");
    tick();
    EXPECT_TRUE(brokenLockRules.empty());
    EXPECT_EQ(takeScriptLog(), "['ran', 'ran']");
    // Registering the key again drops the builder, so nothing marks it from now on, but keeps the
    // pending mark. The next tick therefore logs one more 'ran'.
    doc->registerFonctionToCall("fn", PexaUniString("fn"), nullptr, nullptr);
    tick();
    EXPECT_EQ(takeScriptLog(), "['ran']");

    // Taking the list lock where a function lock is held is reported.
    doc->lock.lock();
    // This call and leavingFunctionLock() bound the stretch in which the thread counts as holding
    // a function lock, so they sit inside the lock and unlock of doc->lock.
    Ky3PlayerTools::enteredFunctionLock();
    Ky3PlayerTools::lockDocAccessDirectorThread();
    Ky3PlayerTools::unlockDocAccessDirectorThread();
    Ky3PlayerTools::leavingFunctionLock();
    doc->lock.unlock();
    // Put back before the ASSERT, which could otherwise leave the recording handler in place for
    // later tests.
    Ky3PlayerTools::setLockRuleHandler(previous);
    // One report in all: taking the list lock is reported, giving it back is not.
    ASSERT_EQ(brokenLockRules.size(), 1u);
    EXPECT_NE(brokenLockRules[0].find("document-list lock"), std::string::npos);
}

// A thread that waits for another one while it holds a lock that thread may
// need is reported, whether or not the wait had to wait; a wait holding none
// of them, or only the locks no other thread's progress needs, is not.
TEST_F(PlayStepTest, WaitingForAnotherThreadUnderTheDirectorsLocksIsReported)
{
    Ky3PureDocument stored;
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    // take and release run on the test's own thread around the wait, and reported is a piece of
    // text the message must contain.
    struct Held {
        const char* what;
        std::function<void()> take, release;
        const char* reported;  // null: nothing
    };
    const std::vector<Held> cases = {
        {"nothing", [] {}, [] {}, nullptr},
        {"the event lock", Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread,
         nullptr},
        {"the command lock", Ky3PlayerTools::lockCmdDocDirectorThread, Ky3PlayerTools::unlockCmdDocDirectorThread,
         "command lock"},
        {"the document-list lock", Ky3PlayerTools::lockDocAccessDirectorThread,
         Ky3PlayerTools::unlockDocAccessDirectorThread, "document-list lock"},
        {"a function lock",
         [doc] {
             doc->lock.lock();
             Ky3PlayerTools::enteredFunctionLock();
         },
         [doc] {
             Ky3PlayerTools::leavingFunctionLock();
             doc->lock.unlock();
         },
         "function lock"},
    };
    const auto previous = Ky3PlayerTools::setLockRuleHandler(recordBrokenLockRule);
    for (const Held& held : cases) {
        SCOPED_TRACE(held.what);
        // With true the wait can return at once, with false it may have to wait for the setter.
        // Both must give the same report, so a risky wait shows even when timing happens to hide
        // it.
        for (bool alreadySet : {true, false}) {
            brokenLockRules.clear();
            std::atomic<bool> flag{alreadySet};
            held.take();
            // The setter takes no lock, so the wait ends even while one is held and the rule can
            // be broken without a real deadlock.
            std::thread setter([&] { flag = true; });
            Ky3PlayerTools::busyWaitUntil(flag);
            setter.join();
            // Released before the checks, so a failing ASSERT cannot leave the lock taken.
            held.release();
            if (held.reported == nullptr) {
                // The text after << is evaluated only on failure, when the list has an entry, so
                // front() is not called on an empty list.
                EXPECT_TRUE(brokenLockRules.empty()) << brokenLockRules.front();
            } else {
                ASSERT_EQ(brokenLockRules.size(), 1u);
                EXPECT_NE(brokenLockRules[0].find(held.reported), std::string::npos) << brokenLockRules[0];
                EXPECT_NE(brokenLockRules[0].find("waits"), std::string::npos) << brokenLockRules[0];
            }
        }
    }
    Ky3PlayerTools::setLockRuleHandler(previous);
    brokenLockRules.clear();
}

// A requested function whose message builder waits for another thread (the
// text box read on the main thread) while that thread marks the function
// again (the user types): neither waits for the other, and the new mark runs
// at the next step.
TEST_F(PlayStepTest, AFunctionWaitingForAThreadThatMarksItAgain)
{
    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append(message)", "edited");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    // Reaches the builder as a plain data pointer. runs numbers the messages, so the log shows how
    // often and in which order the function ran.
    struct Waiting {
        Ky3PurePlayDocDirector* director;
        Ky3PurePlayDocument* document;
        int runs = 0;
    } waiting{director, doc};
    doc->registerFonctionToCall(
        "TEXT", PexaUniString("edited"),
        [](void* data, PyObject*& message, PyObject*&) {
            auto* w = static_cast<Waiting*>(data);
            std::atomic<bool> answered{false};
            std::thread mainThread([&] {
                // Marks by both routes, through the director and on the document itself, while the
                // function is in progress. If either route needed a lock the running step holds,
                // answered would stay false.
                w->director->markFonctionToCallRequiredAll("TEXT");
                w->document->markFonctionToCallRequired("TEXT");
                answered = true;
            });
            Ky3PlayerTools::busyWaitUntil(answered);
            mainThread.join();
            // Built after the wait, so the number belongs to this run: "run 1" in the first tick,
            // "run 2" in the second.
            message = PyUnicode_FromString(("run " + std::to_string(++w->runs)).c_str());
        },
        &waiting);
    const auto previous = Ky3PlayerTools::setLockRuleHandler(recordBrokenLockRule);
    brokenLockRules.clear();
    auto ticks = std::async(std::launch::async, [&] {
        // Marks once for two ticks. The second run comes from the marks made during the first, so
        // a step that cleared the mark after running the function would lose it.
        director->markFonctionToCallRequiredAll("TEXT");
        tick();
        tick();
    });
    // As in the other thread tests, _Exit avoids the future's destructor, which would wait for the
    // stuck thread.
    if (ticks.wait_for(testwait::patience) != std::future_status::ready) {
        ADD_FAILURE() << "the render thread and the marking thread wait for each other";
        std::_Exit(1);
    }
    Ky3PlayerTools::setLockRuleHandler(previous);
    EXPECT_TRUE(brokenLockRules.empty()) << brokenLockRules.front();
    EXPECT_EQ(takeScriptLog(), "['run 1', 'run 2']");
    // The second run left the key marked again, and waiting is a local. Registering without the
    // pointer keeps a later step from using it after the test returns.
    doc->registerFonctionToCall("TEXT", PexaUniString("edited"), nullptr, nullptr);
}
