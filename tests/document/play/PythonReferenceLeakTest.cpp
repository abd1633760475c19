// The leak checker does not look into the interpreter (its own caches would
// drown every report), so a reference the play runtime forgets to release is
// caught here instead: the interpreter's count of allocated blocks must stay
// flat over many play steps, event dispatches and function calls.
#include "PlayRuntimeTestSupport.h"

#include "Ky3PurePlayEvent.h"
#include "LiveInputTestDoubles.h"

using namespace playtest;

namespace {

// Measures the interpreter's allocated blocks around batches of play steps, so that a reference
// lost on a repeated path shows up as growth. Each test builds a small document whose handlers run
// Python snippets, launches it, and warms it up with 50 steps. It then checks the script log and
// compares the block count before and after 300 more steps. One test feeds mouse, key and function
// calls, the other MIDI and DMX input through test doubles.
class PythonReferenceLeakTest : public PlayRuntimeFixture {
protected:
    static Py_ssize_t allocatedBlocks()
    {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        // `PyEval_GetBuiltins` returns a borrowed reference and the dictionary takes its own, so
        // nothing is released here. The entry lets the expression find `__import__`.
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        // Python evaluates the left operand first, so unreachable cycles are collected before the
        // blocks are counted; the `* 0` drops the collector's result from the sum.
        PyObject* count = PyRun_String("__import__('gc').collect() * 0 + __import__('sys').getallocatedblocks()",
                                       Py_eval_input, globals, globals);
        const Py_ssize_t blocks = count != nullptr ? PyLong_AsSsize_t(count) : -1;
        Py_XDECREF(count);
        Py_DECREF(globals);
        return blocks;
    }
};

}  // namespace

TEST_F(PythonReferenceLeakTest, PlayStepsEventsAndFunctionsKeepTheInterpreterFlat)
{
    Ky3PureDocument stored;
    Ky3PureScene* scene = addScene(stored.globalScene, "running");
    stored.entryScene = scene;
    stored.globalScene->createNewClassScript()->setScript(PexaUniString("class Counter:\n    n = 0\n"));
    // The handlers rebind the same names on every run instead of collecting values, so their own
    // results do not pile up from step to step.
    addHandler(stored.globalScene, ky3_ActionPeriodical, "total = elapsed * 2 + time\n");
    addHandler(scene, ky3_ActionPeriodical, "names = [str(i) for i in range(5)]\n");
    addHandler(scene, ky3_ActionMouseMoved, "where = (mouseX, mouseY, panel, modifiers['SHIFT'])\n");
    // `LOG` does grow, but the small integer 1 is a shared object, so an append adds no block of
    // its own.
    addHandler(scene, ky3_ActionKeyDown, "pressed = key + '!'\nLOG.append(1)\n");
    addHandler(scene, ky3_ActionFunction, "answer = (message, attributes)\n", "fn");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    ASSERT_NE(doc, nullptr);
    auto* panel = doc->createPanel(PexaUniString("P"), ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect(), 0, 0,
                                   ky3_AntiAliasingNone, false);
    doc->registerFonctionToCall("fn", PexaUniString("fn"),
                                [](void*, PyObject*& message, PyObject*& attributes) {
                                    // Both out parameters receive new references that this
                                    // callback does not release. If they were never released after
                                    // the call, each step would leave a string and a dictionary
                                    // behind.
                                    message = PyUnicode_FromString("called");
                                    attributes = Py_BuildValue("{s:i}", "K", 3);
                                },
                                nullptr);

    auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Ky3PurePlayEvent moved;
            moved.kind = ky3_EventMouseMoved;
            moved.panel = panel;
            moved.mouseX = static_cast<float>(i);
            doc->eventPool->addEvent(moved);
            Ky3PurePlayEvent key;
            key.kind = ky3_EventKeyDown;
            key.key = "k";
            doc->eventPool->addEvent(key);
            // The function is exercised by two routes: marked here before the tick, and called
            // directly with `None` arguments below.
            doc->markFonctionToCallRequired("fn");
            tick();
            // Direct use of Python objects needs the lock, which is released at the end of each
            // iteration, before the next tick.
            Ky3PurePythonLock python;
            doc->callFunction(PexaUniString("fn"), Py_None, Py_None);
        }
    };
    steps(50);  // the interpreter's caches settle
    EXPECT_EQ(takeScriptLog().substr(0, 7), "[1, 1, ") << "the handlers run";
    const Py_ssize_t before = allocatedBlocks();
    steps(300);
    const Py_ssize_t grown = allocatedBlocks() - before;
    // One forgotten reference per step, event or call would add hundreds.
    EXPECT_LT(grown, 100) << "the interpreter holds " << grown << " more blocks after 300 steps";
}

TEST_F(PythonReferenceLeakTest, MidiAndDMXInputKeepTheInterpreterFlat)
{
    auto midi = std::make_shared<livetest::MidiSystem>();
    // The id 0x100 must match the one given to `push` below.
    midi->sources = {livetest::MidiSystem::endpoint("Keys - Port 1", 1, 0x100)};
    delete director->midiManager;
    director->midiManager = new Ky3PlayerMidiManager(std::make_unique<livetest::FakeMidiBackend>(midi));
    delete director->dmxManager;
    auto* dmx = new Ky3PlayerDMXManager();
    director->dmxManager = dmx;
    auto desk = std::make_shared<livetest::DMXRecord>();
    dmx->addDevice(0, new livetest::FakeDMXDevice(desk, "desk"));

    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionMidiInput, "seen = (source, message, param1 + param2, time)\n");
    addHandler(stored.globalScene, ky3_ActionDmxInput, "level = (universe, channel, value * 2, time)\nLOG.append(1)\n");
    ASSERT_NE(launch(stored, "doc"), nullptr);

    auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // The mask keeps the third byte within the 0 to 127 of a MIDI data byte: step 128
            // sends 0 again.
            midi->push(0x100, {0x90, 0x3C, static_cast<uint8_t>(i & 0x7F), 0xF8});
            // The first argument starts at 1, and the second wraps at 256, so step 299 queues 300
            // and 43.
            desk->queue(static_cast<uint16_t>(1 + i % 512), static_cast<uint8_t>(i));
            desk->queue(2, 3);
            tick();
        }
    };
    steps(50);
    EXPECT_EQ(takeScriptLog().substr(0, 7), "[1, 1, ") << "the handlers run";
    const Py_ssize_t before = allocatedBlocks();
    steps(300);
    const Py_ssize_t grown = allocatedBlocks() - before;
    // A single block lost per step would already give 300, well over the limit, while the margin
    // tolerates small one-off allocations.
    EXPECT_LT(grown, 100) << "the interpreter holds " << grown << " more blocks after 300 steps";
}
