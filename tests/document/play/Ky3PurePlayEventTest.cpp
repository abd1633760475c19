/*
 * Drives a playing document's event pool end to end: a test posts events with addEvent, a tick
 * dispatches them to Python handlers, and the handlers' entries in the script log are compared as
 * text. EventTest launches a document with a logging handler for ten action kinds, and
 * ModuleControlTest adds a fake script module on top for control events. The other tests cover
 * posting from several threads, panels released while events still name them, handler timing and
 * the order of scenes. Script log, host call log and fake clock are shared state, so tests drain
 * or restore them around the part they measure.
 */
#include "PlayRuntimeTestSupport.h"

#include <atomic>
#include <thread>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePlayEvent.h"

using namespace playtest;

namespace {

// Handler source that logs its kind name and every local but "time" (whose
// type it logs instead).
std::string localsLogger(const std::string& kindName)
{
    // locals() is the outermost iterable of the generator, so Python evaluates it in the handler's
    // own scope and it yields the handler's locals, not k and v. Sorting gives a fixed order by
    // name; names are unique, so two values, such as dicts that have no ordering, are never
    // compared.
    return "LOG.append(('" + kindName +
           "', sorted((k, v) for k, v in locals().items() if k != 'time'), time.__class__.__name__))\n";
}

class EventTest : public PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        PlayRuntimeFixture::SetUp();
        // Handlers are keyed by action kinds while events carry event kinds, and the two do not
        // map one to one: left and right mouse presses both end in the mouseDown handler and
        // differ in the button local.
        const std::pair<int, const char*> kinds[] = {
            {ky3_ActionNone, "none"},           {ky3_ActionMouseDown, "mouseDown"},
            {ky3_ActionMouseMoved, "mouseMoved"}, {ky3_ActionMouseUp, "mouseUp"},
            {ky3_ActionKeyDown, "keyDown"},     {ky3_ActionKeyUp, "keyUp"},
            {ky3_ActionMouseDragged, "mouseDragged"}, {ky3_ActionPanelActivated, "panelActivated"},
            {ky3_ActionObjectDropped, "objectDropped"}, {ky3_ActionObjectDragUpdate, "objectDragUpdate"},
        };
        // The handlers must be in the stored document before launch plays it. With one for each
        // listed kind, an event routed to the wrong action shows up in the log under that action's
        // name instead of vanishing.
        for (auto [kind, kindName] : kinds)
            addHandler(stored.globalScene, kind, localsLogger(kindName));
        doc = launch(stored, "doc");
        ASSERT_NE(doc, nullptr);
        // The cast is unchecked, so it relies on the fixture's host creating RecordingPanel
        // objects. The name P is what scripts see as 'panel:P'.
        panel = static_cast<RecordingPanel*>(doc->createPanel(PexaUniString("P"), ky3_PanelWindow,
                                                              ky3_PanelBackPlain, PexaFloatRect(), 0, 0,
                                                              ky3_AntiAliasingNone, false));
        // Both logs are emptied so that a test sees only what its own events cause, not what
        // launching and creating the panel left behind.
        takeScriptLog();
        calls().take();
    }

    // Dispatches one event and returns the script log.
    std::string dispatch(const Ky3PurePlayEvent& event)
    {
        doc->eventPool->addEvent(event);
        tick();
        return takeScriptLog();
    }

    // Builds an event for the current panel; non-mouse kinds reuse it too. The coordinates are
    // exact in binary, so Python prints them as 1.5 and -2.0 without rounding digits. The panel
    // pointer is copied at the call, so an event built before a release keeps the old address.
    Ky3PurePlayEvent mouse(int kind, uint16_t modifiers = 0)
    {
        Ky3PurePlayEvent e;
        e.kind = kind;
        e.panel = panel;
        e.mouseX = 1.5f;
        e.mouseY = -2.0f;
        e.modifiers = modifiers;
        return e;
    }

    Ky3PureDocument stored;
    Ky3PurePlayDocument* doc = nullptr;
    // Released through doc->releasePanel, after which this pointer is stale and must not be
    // followed.
    RecordingPanel* panel = nullptr;
};

}  // namespace

// The whole log entry is compared, so a missing local fails as surely as an extra one. Key events
// are built with mouse coordinates, yet their expected entries have no mouseX or mouseY: the kind
// decides which fields become locals.
TEST_F(EventTest, EveryKindGetsExactlyItsLocals)
{
    const std::string mods0 = "{'SHIFT': 0, 'COMMAND': 0, 'CONTROL': 0, 'ALT': 0}";
    const std::string xy = "('mouseX', 1.5), ('mouseY', -2.0)";
    // Modifier bits 0x0006 set COMMAND and CONTROL; 0x0009 on the key release below sets SHIFT and
    // ALT. Between them the two events switch on each of the four names once.
    Ky3PurePlayEvent key = mouse(ky3_EventKeyDown, 0x0006);
    key.key = "BACKSPACE";
    // Python's repr escapes this unprintable character, so the log holds the four characters \x7f,
    // while the printable accented letter of the release event comes back as its UTF-8 bytes.
    key.directKey = "\x7f";
    key.isSpecialKey = true;
    Ky3PurePlayEvent keyUp = key;
    keyUp.kind = ky3_EventKeyUp;
    keyUp.isSpecialKey = false;
    keyUp.key = "\xC3\xA9";  // UTF-8 text from the poller
    keyUp.modifiers = 0x0009;
    // A default event and one with the unlisted kind 40 both reach the 'none' handler, with time
    // as their only local.
    Ky3PurePlayEvent none;
    Ky3PurePlayEvent unknown;
    unknown.kind = 40;
    Ky3PurePlayEvent activated;
    activated.kind = ky3_EventPanelActivated;
    activated.panel = panel;

    struct Case {
        Ky3PurePlayEvent event;
        std::string log;
    };
    const Case cases[] = {
        {mouse(ky3_EventMouseDragged), "[('mouseDragged', [('modifiers', " + mods0 + "), " + xy +
                                           ", ('panel', 'panel:P')], 'float')]"},
        {mouse(ky3_EventMouseMoved), "[('mouseMoved', [('modifiers', " + mods0 + "), " + xy +
                                         ", ('panel', 'panel:P')], 'float')]"},
        {mouse(ky3_EventLeftMouseUp), "[('mouseUp', [('button', 'LEFT'), ('modifiers', " + mods0 + "), " + xy +
                                          ", ('panel', 'panel:P')], 'float')]"},
        {mouse(ky3_EventLeftMouseDown), "[('mouseDown', [('button', 'LEFT'), ('modifiers', " + mods0 + "), " +
                                            xy + ", ('panel', 'panel:P')], 'float')]"},
        {mouse(ky3_EventRightMouseUp), "[('mouseUp', [('button', 'RIGHT'), ('modifiers', " + mods0 + "), " +
                                           xy + ", ('panel', 'panel:P')], 'float')]"},
        {mouse(ky3_EventRightMouseDown), "[('mouseDown', [('button', 'RIGHT'), ('modifiers', " + mods0 +
                                             "), " + xy + ", ('panel', 'panel:P')], 'float')]"},
        {key, "[('keyDown', [('directKey', '\\x7f'), ('isSpecialKey', 1), ('key', 'BACKSPACE'), ('modifiers', "
              "{'SHIFT': 0, 'COMMAND': 1, 'CONTROL': 1, 'ALT': 0}), ('panel', 'panel:P')], 'float')]"},
        {keyUp, "[('keyUp', [('directKey', '\\x7f'), ('isSpecialKey', 0), ('key', '\xC3\xA9'), ('modifiers', "
                "{'SHIFT': 1, 'COMMAND': 0, 'CONTROL': 0, 'ALT': 1}), ('panel', 'panel:P')], 'float')]"},
        {activated, "[('panelActivated', [('panel', 'panel:P')], 'float')]"},
        {none, "[('none', [], 'float')]"},
        {unknown, "[('none', [], 'float')]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.kind);
        EXPECT_EQ(dispatch(c.event), c.log);
    }
}

// The drop type selects both the attributes entry and the type local: 0 gives COLOR, 1 TEXT and 2
// FILES. With 5 or 9 attributes is an empty dict and type is not defined at all, so a handler
// cannot count on that name existing.
TEST_F(EventTest, DropsAndDragPhases)
{
    // Fills text, files and color together whatever the type, so the expected log shows that only
    // the payload picked by the type gets through. Modifier value 1 is SHIFT alone.
    auto drop = [&](int kind, int type) {
        Ky3PurePlayEvent e = mouse(kind, 1);
        e.dropInfo.type = type;
        e.dropInfo.text = PexaUniString("hello");
        e.dropInfo.files = {PexaUniString("/a.mov"), PexaUniString("/b.png")};
        e.dropInfo.color[0] = 1.0f;
        e.dropInfo.color[1] = 0.5f;
        e.dropInfo.color[2] = 0.25f;
        e.dropInfo.color[3] = 0.0f;
        return e;
    };
    const std::string tail = "('modifiers', {'SHIFT': 1, 'COMMAND': 0, 'CONTROL': 0, 'ALT': 0}), ('mouseX', 1.5), "
                             "('mouseY', -2.0), ('panel', 'panel:P')";
    struct Case {
        Ky3PurePlayEvent event;
        std::string log;
    };
    // Drag updates carry a phase that becomes the message local: 1 gives ENTER, 2 gives UPDATE and
    // 7 gives EXIT. Plain drops have no message.
    Ky3PurePlayEvent enter = drop(ky3_EventDragUpdate, 1);
    enter.dragPhase = 1;
    Ky3PurePlayEvent update = drop(ky3_EventDragUpdate, 9);
    update.dragPhase = 2;
    Ky3PurePlayEvent exit = drop(ky3_EventDragUpdate, 2);
    exit.dragPhase = 7;
    const Case cases[] = {
        {drop(ky3_EventObjectDropped, 2), "[('objectDropped', [('attributes', {'FILES': ['/a.mov', '/b.png']}), " +
                                              tail + ", ('type', 'FILES')], 'float')]"},
        {drop(ky3_EventObjectDropped, 0), "[('objectDropped', [('attributes', {'COLOR': [1.0, 0.5, 0.25, 0.0]}), " +
                                              tail + ", ('type', 'COLOR')], 'float')]"},
        {drop(ky3_EventObjectDropped, 1), "[('objectDropped', [('attributes', {'TEXT': 'hello'}), " + tail +
                                              ", ('type', 'TEXT')], 'float')]"},
        {drop(ky3_EventObjectDropped, 5), "[('objectDropped', [('attributes', {}), " + tail + "], 'float')]"},
        {enter, "[('objectDragUpdate', [('attributes', {'TEXT': 'hello'}), ('message', 'ENTER'), " + tail +
                    ", ('type', 'TEXT')], 'float')]"},
        {update, "[('objectDragUpdate', [('attributes', {}), ('message', 'UPDATE'), " + tail + "], 'float')]"},
        {exit, "[('objectDragUpdate', [('attributes', {'FILES': ['/a.mov', '/b.png']}), ('message', 'EXIT'), " +
                   tail + ", ('type', 'FILES')], 'float')]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispatch(c.event), c.log);
}

// Two presses go through in one step, yet the host is told of a mouse press once for that step;
// the following step has no events and must not repeat the call.
TEST_F(EventTest, PressAndReleaseRunInOrderAndTheApplicationIsToldOnce)
{
    doc->eventPool->addEvent(mouse(ky3_EventLeftMouseDown));
    doc->eventPool->addEvent(mouse(ky3_EventLeftMouseUp));
    doc->eventPool->addEvent(mouse(ky3_EventLeftMouseDown));
    tick();
    const std::string log = takeScriptLog();
    EXPECT_LT(log.find("'mouseDown'"), log.find("'mouseUp'"));
    const std::vector<std::string> told = calls().take();
    EXPECT_EQ(std::count(told.begin(), told.end(), "mouseDownInVexaloMainUI"), 1);
    tick();
    const std::vector<std::string> later = calls().take();
    EXPECT_EQ(std::count(later.begin(), later.end(), "mouseDownInVexaloMainUI"), 0);
}

// The host sees an event before the handlers do, and one it does not let through leaves the log
// empty.
TEST_F(EventTest, ConsumedEventsRunNoHandler)
{
    host.letEventsThrough = false;
    EXPECT_EQ(dispatch(mouse(ky3_EventMouseMoved)), "[]");
}

// The filter posts a second event from inside the dispatch of the first, so the pool must accept a
// post while it is working through its queue. The new event stays out of the current pass, which
// keeps a handler or host that posts on each event from making one step endless.
TEST_F(EventTest, EventsPostedDuringThePassWaitForTheNextStep)
{
    host.onFilter = [&](Ky3PurePlayEvent* event) {
        if (event->kind == ky3_EventMouseMoved)
            doc->eventPool->addEvent(mouse(ky3_EventMouseDragged));
    };
    doc->eventPool->addEvent(mouse(ky3_EventMouseMoved));
    tick();
    const std::string first = takeScriptLog();
    EXPECT_NE(first.find("'mouseMoved'"), std::string::npos);
    EXPECT_EQ(first.find("'mouseDragged'"), std::string::npos);
    host.onFilter = nullptr;
    tick();
    EXPECT_NE(takeScriptLog().find("'mouseDragged'"), std::string::npos);
}

// Readiness is checked when an event is posted, but a panel that goes away afterwards does not
// cancel the event: its handler still runs, with panel set to None.
TEST_F(EventTest, PanelsThatAreNotReadyOrDieWhileQueued)
{
    panel->setReady(false);
    EXPECT_EQ(dispatch(mouse(ky3_EventMouseMoved)), "[]");  // dropped when posted
    panel->setReady(true);
    doc->eventPool->addEvent(mouse(ky3_EventMouseMoved));
    doc->releasePanel(panel);
    tick();
    const std::string log = takeScriptLog();
    EXPECT_NE(log.find("('panel', None)"), std::string::npos) << log;
}

TEST_F(EventTest, APanelReleasedWhileEarlierEventsRunReachesLaterOnesAsNone)
{
    // The first event's dispatch releases the panel that the queued second
    // and third events name: they run with no panel, and nothing follows
    // the deleted one.
    host.onFilter = [&](Ky3PurePlayEvent* event) {
        // All three events are built before the tick and hold the same pointer. Clearing the
        // member keeps the filter from releasing the panel twice.
        if (event->kind == ky3_EventLeftMouseDown && panel != nullptr) {
            doc->releasePanel(panel);
            panel = nullptr;
        }
    };
    doc->eventPool->addEvent(mouse(ky3_EventLeftMouseDown));
    doc->eventPool->addEvent(mouse(ky3_EventMouseMoved));
    doc->eventPool->addEvent(mouse(ky3_EventLeftMouseUp));
    tick();
    host.onFilter = nullptr;
    const std::string log = takeScriptLog();
    const std::size_t moved = log.find("'mouseMoved'");
    const std::size_t up = log.find("'mouseUp'");
    ASSERT_NE(moved, std::string::npos) << log;
    ASSERT_NE(up, std::string::npos) << log;
    // The search starts at the second event's entry, so whatever the first event logged for the
    // panel it released is not judged here.
    EXPECT_EQ(log.find("'panel', 'panel:", moved), std::string::npos) << log;
    EXPECT_NE(log.find("('panel', None)", moved), std::string::npos) << log;
    EXPECT_NE(log.find("('panel', None)", up), std::string::npos) << log;
}

TEST_F(EventTest, HandlersAreTimedAndHandedTheClockAsItMoves)
{
    // A clock that moves 5 ms at every reading: each evaluation is measured,
    // and no handler is handed a time from before the one before it ended.
    PexaTimeCounter::set_millisecs_trap([] { return fakeClock() += 5; });
    Ky3PureDocument timed;
    addHandler(timed.globalScene, ky3_ActionMouseMoved, "LOG.append(time)");
    Ky3PurePlayDocument* target = launch(timed, "timed");
    // These counters are static and keep growing across evaluations, so the test compares
    // differences; higher_elapsed is a maximum and has to be reset instead.
    const double counted = Ky3PureCompileScriptContext::n_add_elapsed;
    const double total = Ky3PureCompileScriptContext::total_elapsed;
    Ky3PureCompileScriptContext::higher_elapsed = 0;
    Ky3PurePlayEvent moved;
    moved.kind = ky3_EventMouseMoved;
    // Three events share one step and the fourth gets its own, giving four times: the first gaps
    // must reflect the clock moving between handlers, the last one also the tick.
    for (int i = 0; i < 3; ++i)
        target->eventPool->addEvent(moved);
    tick();
    target->eventPool->addEvent(moved);
    tick();
    // Puts back a trap that reads the clock without moving it, so that later readings no longer
    // advance time.
    PexaTimeCounter::set_millisecs_trap([] { return fakeClock().load(); });

    std::vector<double> times;
    {
        // The Python lock covers the direct API calls. PyList_GetItem returns a borrowed
        // reference, so only the module and the list are released.
        Ky3PurePythonLock python;
        PyObject* builtins = PyImport_ImportModule("builtins");
        PyObject* log = PyObject_GetAttrString(builtins, "LOG");
        for (Py_ssize_t i = 0; i < PyList_Size(log); ++i)
            times.push_back(PyFloat_AsDouble(PyList_GetItem(log, i)));
        Py_DECREF(log);
        Py_DECREF(builtins);
    }
    takeScriptLog();
    ASSERT_EQ(times.size(), 4u);
    // Handler times are in seconds and the clock in milliseconds: one reading adds 0.005, and the
    // 0.004 bound leaves room for rounding. The elapsed totals below are in milliseconds, hence at
    // least 5 per evaluation.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.004) << i;
    EXPECT_GE(times[3] - times[2], 0.016);  // the next step, after the tick
    const double evaluations = Ky3PureCompileScriptContext::n_add_elapsed - counted;
    EXPECT_GE(evaluations, 4);
    EXPECT_GE(Ky3PureCompileScriptContext::total_elapsed - total, 5 * evaluations);
    EXPECT_GE(Ky3PureCompileScriptContext::higher_elapsed, 5);
}

TEST_F(EventTest, EventsNamingAPanelDeletedByAnotherThreadAreDroppedWithoutTouchingIt)
{
    // A window's thread may still hold its panel's pointer after the render
    // thread deleted the panel: posting with it must not follow it.
    Ky3PurePlayEvent stale = mouse(ky3_EventMouseMoved);
    doc->releasePanel(panel);
    panel = nullptr;
    // The pointer is already stale here, so the pool has to recognise that without reading the
    // panel, and it drops the event at once: nothing is pending.
    doc->eventPool->addEvent(stale);
    EXPECT_EQ(doc->eventPool->pendingCount(), 0u);

    // Posting for a panel while the render thread closes it.
    for (int round = 0; round < 10; ++round) {
        auto* closing = doc->createPanel(PexaUniString("Q"), ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect(),
                                         0, 0, ky3_AntiAliasingNone, false);
        Ky3PurePlayEvent e;
        e.kind = ky3_EventMouseMoved;
        e.panel = closing;
        std::atomic<bool> started{false};
        std::thread poster([&] {
            started = true;
            for (int i = 0; i < 200; ++i)
                doc->eventPool->addEvent(e);
        });
        // Waits until the poster is running, so that the release is likely to overlap its 200
        // posts. An event posted before the release may still run with None; one posted after it
        // is dropped. Both are accepted, and only a panel name in the log is a failure.
        while (!started) {
        }
        doc->releasePanel(closing);
        // The thread uses locals of this round by reference, so it must be joined before they go
        // out of scope. The tick then empties the queue before the next round creates a panel,
        // which could land at the same address.
        poster.join();
        tick(1);
    }
    const std::string log = takeScriptLog();
    EXPECT_EQ(log.find("'panel', 'panel:"), std::string::npos) << "an event reached a deleted panel";
}

// Handlers run along the path from the global scene to the entry scene, here root, a, b. They
// share one set of locals: root stores the key in seen, and a and b read it back as 'a:k' and
// 'b:k'. The scene below the entry scene is not on that path and stays silent.
TEST_F(EventTest, HandlersOfTheGlobalSceneRunFirstAndShareLocals)
{
    Ky3PureDocument nested;
    Ky3PureScene* a = addScene(nested.globalScene, "a");
    Ky3PureScene* b = addScene(a, "b");
    nested.entryScene = b;
    addHandler(nested.globalScene, ky3_ActionKeyDown, "LOG.append('root'); seen = key");
    addHandler(a, ky3_ActionKeyDown, "LOG.append('a:' + seen)");
    addHandler(b, ky3_ActionKeyDown, "LOG.append('b:' + seen)");
    addHandler(addScene(b, "below"), ky3_ActionKeyDown, "LOG.append('below')");
    Ky3PurePlayDocument* second = launch(nested, "nested");
    Ky3PurePlayEvent key;
    key.kind = ky3_EventKeyDown;
    key.key = "k";
    second->eventPool->addEvent(key);
    tick();
    const std::string log = takeScriptLog();
    EXPECT_NE(log.find("'root', 'a:k', 'b:k'"), std::string::npos) << log;
    EXPECT_EQ(log.find("below"), std::string::npos);
}

TEST_F(EventTest, EventsFromManyThreadsAreAllDispatched)
{
    Ky3PureDocument counting;
    addHandler(counting.globalScene, ky3_ActionMouseMoved, "COUNT[0] += 1");
    Ky3PurePlayDocument* target = launch(counting, "counting");
    {
        Ky3PurePythonLock python;
        // COUNT must exist before the first event runs, because the handler increments it in
        // place. It lives in builtins so that the handler finds it without an import.
        PyRun_SimpleString("import builtins\nbuiltins.COUNT = [0]\n");
    }
    constexpr int threads = 8;
    constexpr int perThread = 400;
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&] {
            Ky3PurePlayEvent e;
            e.kind = ky3_EventMouseMoved;
            for (int i = 0; i < perThread; ++i)
                target->eventPool->addEvent(e);
            ++finished;
        });
    while (finished < threads)
        tick(1);  // dispatching while the posters post
    for (std::thread& t : posters)
        t.join();
    // A poster may add its last events after the final pass of the loop, so one more step is
    // needed before the queue can be expected empty and the count to be 8 * 400 = 3200.
    tick(1);
    EXPECT_EQ(target->eventPool->pendingCount(), 0u);
    Ky3PurePythonLock python;
    // PyImport_AddModule returns a borrowed reference, unlike the attribute lookup after it, so
    // only count is released.
    PyObject* main = PyImport_AddModule("builtins");
    PyObject* count = PyObject_GetAttrString(main, "COUNT");
    EXPECT_EQ(PyLong_AsLong(PyList_GetItem(count, 0)), threads * perThread);
    Py_DECREF(count);
    PyRun_SimpleString("import builtins\ndel builtins.COUNT\n");
}

namespace {

// The application's script interface: a module that logs setValue calls.
class ModuleControlTest : public EventTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it prepares the fixture that this module's setValue
        // logs into. The module is placed in builtins, where scripts find it by name without
        // importing it.
        EventTest::SetUp();
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins, types\n"
                           "m = types.ModuleType('vexaloscriptinterface')\n"
                           "m.setValue = lambda name, value, layer, module: LOG.append(('setValue', name, "
                           "value, layer, module))\n"
                           "builtins.vexaloscriptinterface = m\n");
        host.layerPositions = {{7, 2}};
    }
    void TearDown() override
    {
        {
            // The inner scope gives the Python lock back before the base class tears down.
            Ky3PurePythonLock python;
            PyRun_SimpleString("import builtins\ndel builtins.vexaloscriptinterface\n");
        }
        EventTest::TearDown();
    }

    // Builds a control event without a panel. With layerID -1 the layer comes from layerIndex: 0,
    // 1 and 3 reach setValue as 10, 9 and 7, that is 10 minus the index, while -1 stays -1 and -2
    // becomes 0.
    static Ky3PurePlayEvent control(const std::string& name, int layerID, int layerIndex,
                                    const std::string& expression = "")
    {
        Ky3PurePlayEvent e;
        e.kind = ky3_EventModuleControl;
        e.value = 0.25;
        e.controlName = name;
        e.layerID = layerID;
        e.layerIndex = layerIndex;
        e.expression = expression;
        e.moduleName = PexaUniString("Mod");
        return e;
    }
};

}  // namespace

TEST_F(ModuleControlTest, BuildsItsScriptAndCallsSetValueInTheMainDocument)
{
    struct Case {
        const char* what;
        Ky3PurePlayEvent event;
        std::string log;
    };
    // Order matters: the source check after the loop expects the script left by the last case. An
    // expression runs before setValue and may change value, so 0.25 * 4 arrives as 1.0; one that
    // does not compile prevents the call, as does a layer id the host does not know.
    const Case cases[] = {
        {"no target", control("NONE", -1, 0), "[]"},
        {"first word only", control("OPACITY of layer", -1, 3), "[('setValue', 'OPACITY', 0.25, 7, 'Mod')]"},
        {"layer index -2", control("X", -1, -2), "[('setValue', 'X', 0.25, 0, 'Mod')]"},
        {"layer index -1", control("X", -1, -1), "[('setValue', 'X', 0.25, -1, 'Mod')]"},
        {"known layer id", control("X", 7, 3), "[('setValue', 'X', 0.25, 3, 'Mod')]"},
        {"unknown layer id", control("X", 8, 3), "[]"},
        {"broken expression", control("X", -1, 0, "value = = 1"), "[]"},
        {"identity expression", control("X", -1, 0, "value=value"), "[('setValue', 'X', 0.25, 10, 'Mod')]"},
        {"expression first", control("X", -1, 0, "value = value * 4"), "[('setValue', 'X', 1.0, 10, 'Mod')]"},
    };
    Ky3PureScript::compileOnlyOnceMode = true;  // as the player runs
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dispatch(c.event), c.log);
    }
    // Each new expression has to take effect even though the mode is on, and the pool must leave
    // the mode as it found it. It is static, so the test switches it off again for those that
    // follow.
    EXPECT_TRUE(Ky3PureScript::compileOnlyOnceMode);
    Ky3PureScript::compileOnlyOnceMode = false;
    const std::string source = "value = value * 4\n" + std::string(Ky3PurePlayEventPool::setValueLine);
    EXPECT_EQ(doc->eventPool->controlScript->source, PexaUniString(source));
}

TEST_F(ModuleControlTest, RunsInTheFirstDocumentWhicheverQueueItCameThrough)
{
    Ky3PureDocument other;
    addHandler(other.globalScene, ky3_ActionEnterPlay, "LOG.append('other started')");
    Ky3PurePlayDocument* second = launch(other, "second");
    ASSERT_EQ(director->getMainDocument(), doc);
    // Drops the start message of the second document, so that the comparison below sees the
    // setValue call alone. Index 1 gives layer 9.
    takeScriptLog();
    second->eventPool->addEvent(control("Y", -1, 1));
    tick();
    EXPECT_EQ(takeScriptLog(), "[('setValue', 'Y', 0.25, 9, 'Mod')]");
}

TEST_F(ModuleControlTest, NothingRunsWithoutARunningDocument)
{
    Ky3PureDocument stray;
    PexaStream* bytes = streamOf(stray);
    Ky3PurePlayDocument lone("lone", "", *bytes);
    // The stream is deleted right after construction, so the document must not need it again when
    // it steps.
    delete bytes;
    director->stop_all();
    takeScriptLog();
    lone.eventPool->addEvent(control("X", -1, 0));
    // This document was not started through the director, so it is stepped by hand. With the
    // director stopped there is no running document to take the control script, and setValue is
    // not called.
    lone.play_step(16);
    EXPECT_EQ(takeScriptLog(), "[]");
}
