// The application's script classes "Vexalo", "Module" and "VXLBridge", called
// from a module's handlers run by the module runtime over the main document's
// stand-in interface (it records the calls it receives), with the module's
// panel on the binary's own X server; MIDI and DMX through devices made in
// the test, the sound bands from an analysis fed a generated tone.
#include <Python.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PyCanvasClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "Ky3SoundAnalysis.h"
#include "LiveInputTestDoubles.h"
#include "PanelsTestSupport.h"
#include "VXLBridgePyClass.h"
#include "VXLCanvasPreviews.h"
#include "VXLMenuItemFlags.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLScriptClasses.h"

using panelstest::PanelsFixture;
using panelstest::TestControl;

namespace {

// What the main document's interface answers beyond the fixture's stand-in:
// getValue and the two filter functions, recorded like setValue.
const char* const interfaceAdditions = R"(
import vexaloscriptinterface as v
def getValue(keyword, position, moduleName):
    v.CALLS.append(('getValue', keyword, position, moduleName))
    return 0.25
def setPixelFiltersPRE(filters, position, moduleName):
    v.CALLS.append(('PRE', filters, position, moduleName))
    return 1
def setPixelFiltersPOST(filters, position, moduleName):
    v.CALLS.append(('POST', filters, position, moduleName))
    return 2
v.getValue = getValue
v.setPixelFiltersPRE = setPixelFiltersPRE
v.setPixelFiltersPOST = setPixelFiltersPOST
v.STACK = {}
)";

// The window hooks of the module as the runtime sees them: the layer sets
// it was asked to keep.
class RecordingWindowHooks : public VXLModuleWindowHooks {
public:
    void noteEnterExitPlay(int) override {}
    void flushAllValues() override {}
    void deleteInstanceWithLayerID(int) override {}
    // Each call adds one entry, so the size of kept also counts the calls: an empty vector means
    // no pruning was asked for, while a call with an empty set would still show up.
    void deleteInstanceNotInSet(const std::set<int>& layers) override { kept.push_back(layers); }
    std::vector<std::set<int>> kept;
};

// A test runs script text with run(), which answers the repr of LOG, and then reads calls() for
// what reached the interface. Both are compared as literal text, so the way Python prints a value
// (1 or True, 1.0 or 1, None) is part of what is checked.
class ScriptClasses : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        panelstest::registerScriptClasses();
        Ky3PurePythonLock python;
        ASSERT_EQ(PyRun_SimpleString(interfaceAdditions), 0);
    }

    void TearDown() override
    {
        // These four are static and outlive the test object, so a value left behind would be seen
        // by the next test in the same binary.
        VXLModuleManager::filtersDirtyPerLayer.clear();
        VXLModuleManager::globalPaused = false;
        VXLModuleManager::needImmediatePythonProcess = false;
        VXLModuleManager::needDuplicateLayer = false;
        PanelsFixture::TearDown();
    }

    // Runs code as the module's EVENT handler for its instance; the LOG it
    // left, as its repr.
    std::string run(const std::string& code, VXLModule* target = nullptr) { return runEvent(code, target); }

    // The calls the interface received since the last look.
    static std::string calls() { return interfaceValue("CALLS"); }

    static void setStack(const std::string& stack)
    {
        Ky3PurePythonLock python;
        ASSERT_EQ(PyRun_SimpleString(("import vexaloscriptinterface as v\nv.STACK = " + stack + "\n").c_str()), 0);
    }
};

// Covers what the three classes share: text form, comparison, hash, attributes, and the refusal of
// a self or an argument of the wrong kind. In the script, other comes from the next class in the
// tuple, and the modulo wraps the last class round to the first.
TEST_F(ScriptClasses, MachineryOfTheThreeClasses)
{
    const std::string log = run(R"(
import orbisel
classes = (orbisel.Vexalo, orbisel.Module, orbisel.VXLBridge)
for c in classes:
    a = c()
    other = classes[(classes.index(c) + 1) % 3]()
    name = c.__name__
    a.anything = 3
    LOG.append((repr(a), str(a) == name + ' instance (0x%x)\n' % id(a), a == a, a != a, a == c(), a != other,
                c.__eq__(a, other), c.__str__(other) == name + ' instance (0x%x) = ?' % id(other),
                c.__str__() == name + ' instance (0x0) = ?', a.anything, a.missing, len({a, a}), hash(a) == hash(a)))
# A foreign instance or arguments that do not parse answer None.
LOG.append((orbisel.Vexalo.setValue(module, 'layer_x', 1, 1), vexalo.setValue('layer_x', 1),
            vexalo.setValue('layer_x', 1, 'one'), module.getValue(vexalo, 'x'), orbisel.VXLBridge.serialize(vexalo),
            vexalo == vexalo, vexalo == module, str(vexalo).endswith('\n')))
)");
    // In the order of the logged tuple after the repr. Comparisons answer the numbers 1 and 0, not
    // bools. An attribute that was assigned reads back as None, just like one that never existed.
    // The two True after the comparisons are the texts for a foreign instance and for no instance,
    // both ending in "= ?".
    const std::string row = "True, 1, 0, 0, 1, 0, True, True, None, None, 1, True)";
    EXPECT_EQ(log, "[('<Vexalo>', " + row + ", ('<Module>', " + row + ", ('<VXLBridge>', " + row +
                       ", (None, None, None, None, None, 1, 0, True)]");
    // The refused calls must stop before the interface; an answer of None alone would not show
    // that.
    EXPECT_EQ(calls(), "[]");
}

// Follows the layer number from the script to the interface. An unbound instance has script layers
// 1 to 10 turned to 11 - L, so 1 gives 10 and 10 gives 1, while other numbers pass unchanged. A
// bound instance ignores the script's number and uses the stack position of its own layer plus 1.
TEST_F(ScriptClasses, VexaloValuesAndFiltersReachTheLayer)
{
    struct Case {
        std::string name;
        int layerID;        // of the calling instance, -1 for none
        std::string stack;  // layer id to position
        int scriptLayer;
        // Kept as text because it is pasted into the expected repr; std::stoi turns it back into a
        // number for the dirty table.
        std::string position; // what reaches the interface, "none" for no call
    };
    // In the bound case layer 7 stands at position 2, so 3 reaches the interface although the
    // script says 4. In the last case layer 7 is not in the stack, and there is no falling back to
    // the script's number.
    const std::vector<Case> cases = {
        {"layer 1 is the top", -1, "{}", 1, "10"},
        {"layer 10 is the bottom", -1, "{}", 10, "1"},
        {"layer 0 is the focus", -1, "{}", 0, "0"},
        {"beyond 10 passes as it is", -1, "{}", 12, "12"},
        {"negative passes as it is", -1, "{}", -3, "-3"},
        {"a bound instance uses its layer", 7, "{7: 2, 9: 0}", 4, "3"},
        {"a bound instance whose layer left calls nothing", 7, "{9: 0}", 4, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instance->layerID = c.layerID;
        setStack(c.stack);
        VXLModuleManager::filtersDirtyPerLayer.clear();
        // The answer is dropped on purpose: reading the calls also empties the record, so each
        // case sees only its own.
        calls();
        const std::string layer = std::to_string(c.scriptLayer);
        // All four functions that take a layer run in one handler, so a single expected position
        // checks that they agree. The last argument of setFilters picks the function: 0 goes to
        // PRE, 1 to POST.
        const std::string log = run("LOG.append((vexalo.setValue('layer_opacity', 0.5, " + layer +
                                    "), vexalo.getValue('layer_x', " + layer + "), vexalo.setFilters(['crop'], " +
                                    layer + ", 0), vexalo.setFilters([], " + layer + ", 1)))");
        if (c.position == "none") {
            EXPECT_EQ(log, "[(None, None, None, None)]");
            EXPECT_EQ(calls(), "[]");
            // A call that was not made must not leave a layer marked either.
            EXPECT_TRUE(VXLModuleManager::filtersDirtyPerLayer.empty());
            continue;
        }
        const std::string& p = c.position;
        EXPECT_EQ(log, "[(0.5, 0.25, 1, 2)]");
        EXPECT_EQ(calls(), "[('setValue', 'layer_opacity', 0.5, " + p + ", 'Mod'), ('getValue', 'layer_x', " + p +
                               ", 'Mod'), ('PRE', ['crop'], " + p + ", 'Mod'), ('POST', [], " + p + ", 'Mod')]");
        // Two setFilters calls for one layer leave a single entry. Its key is the position sent to
        // the interface, not the script's number: script layer 1 is entered as 10.
        EXPECT_EQ(VXLModuleManager::filtersDirtyPerLayer.size(), 1u);
        EXPECT_EQ(VXLModuleManager::filtersDirtyPerLayer.count(std::stoi(p)), 1u);
    }
    // Unbinds the instance again, so that the layer numbers below are turned by 11 - L.
    instance->layerID = -1;

    // A keyword that is no text is passed as the empty text; bytes are 8-bit
    // text; wrong counts and kinds call nothing.
    EXPECT_EQ(run("LOG.append((vexalo.setValue(5, 1, 1), vexalo.setValue(b'layer_y', 2, 2)))"), "[(1, 2)]");
    // Layers 1 and 2 arrive as 10 and 9.
    EXPECT_EQ(calls(), "[('setValue', '', 1, 10, 'Mod'), ('setValue', 'layer_y', 2, 9, 'Mod')]");
    // In turn: no layer, a layer that is a float, no layer, no choice between PRE and POST, a
    // choice given as text, and None as the layer. None of them is converted or given a default.
    EXPECT_EQ(run("LOG.append((vexalo.setValue('a', 1), vexalo.setValue('a', 1, 1.5), vexalo.getValue('a'), "
                  "vexalo.setFilters([], 1), vexalo.setFilters([], 1, 'pre'), vexalo.getValue('a', None)))"),
              "[(None, None, None, None, None, None)]");
    EXPECT_EQ(calls(), "[]");
    // A failing interface function answers -1.
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as v\n"
                           "def broken(*a):\n    raise RuntimeError('on purpose')\nv.getValue = broken\n");
    }
    // -1 tells a call that was made and raised from one that was refused for its arguments, which
    // answers None.
    EXPECT_EQ(run("LOG.append(vexalo.getValue('layer_x', 1))"), "[-1]");
}

// Checks the bytes and channel values that reach the devices, and how bad arguments differ between
// the two: MIDI data is cut to 8 bits, while a DMX value that does not fit a byte is refused.
TEST_F(ScriptClasses, MidiAndDmxThroughDevices)
{
    // Shared between the test and the fake backend, so the test can still read what was sent after
    // the backend has moved into the manager.
    auto midi = std::make_shared<livetest::MidiSystem>();
    midi->destinations = {livetest::MidiSystem::endpoint("Synth A", 21, 0x2000),
                          livetest::MidiSystem::endpoint("Synth B", 22, 0x2001)};
    // The director holds a plain pointer, so the old manager is deleted by hand before the new one
    // takes its place. The assertion below makes sure the static accessor answers the new one.
    delete director->midiManager;
    director->midiManager = new Ky3PlayerMidiManager(std::make_unique<livetest::FakeMidiBackend>(midi));
    ASSERT_EQ(Ky3PlayerMidiManager::getMidiManager(), director->midiManager);

    EXPECT_EQ(run(R"(
LOG.append(vexalo.getMidiDestinationsList())
LOG.append(vexalo.sendMidi(0, 1, 3, 7, 300))
vexalo.sendMidi('Synth B', 2, 1, 60, -1)
vexalo.sendMidi(1, 3, 'NOTE_OFF', 61, 0)
vexalo.sendMidi(b'Synth A', 16, 'CONTROL_CHANGE', 10, 256 + 5)
# Sent nothing: an unknown destination, kind word or index; wrong kinds.
vexalo.sendMidi('Synth C', 1, 1, 60, 1)
vexalo.sendMidi(0, 1, 'BOGUS', 60, 1)
vexalo.sendMidi(5, 1, 1, 60, 1)
LOG.append((vexalo.sendMidi(0, 1, 1.0, 60, 1), vexalo.sendMidi(0, 'one', 1, 60, 1), vexalo.sendMidi(0, 1, 1, 60)))
)"),
              "[['Synth A', 'Synth B'], None, (None, None, None)]");
    using Sent = std::vector<std::pair<int, std::vector<uint8_t>>>;
    // Each entry is the destination's index and the message. The status byte is 0x80 plus 16 times
    // the kind plus the channel less 1: kind 3 on channel 1 gives 0xB0, kind 1 on channel 2 gives
    // 0x91, and CONTROL_CHANGE on channel 16 gives 0xBF. Data keeps its low 8 bits: 300 becomes
    // 44, -1 becomes 255 and 261 becomes 5.
    EXPECT_EQ(midi->takeSent(), (Sent{{0, {0xB0, 7, 44}}, {1, {0x91, 60, 255}}, {1, {0x82, 61, 0}}, {0, {0xBF, 10, 5}}}));

    Ky3PlayerDMXManager* dmx = Ky3PlayerDMXManager::getDMXManager();
    ASSERT_NE(dmx, nullptr);
    auto full = std::make_shared<livetest::DMXRecord>();
    auto shortTable = std::make_shared<livetest::DMXRecord>();
    // Longer than the 513 values a script gets, so the cut is visible; index 512 is the last one
    // handed out. The other table has 512 values, one too few, and the script gets None for it.
    full->values.assign(600, 0);
    full->values[0] = 9;
    full->values[512] = 77;
    shortTable->values.assign(512, 1);
    // The two bytes are not valid UTF-8. They are dropped from the name the script sees, which
    // reads "Lights one", and the listing does not fail. Universe 2 stays without a device for the
    // calls below.
    dmx->addDevice(1, new livetest::FakeDMXDevice(full, "Lights \xff\xfe" "one"));
    dmx->addDevice(3, new livetest::FakeDMXDevice(shortTable, "Dimmer"));
    EXPECT_EQ(run(R"(
LOG.append(vexalo.getDMXUniverseList())
LOG.append((vexalo.sendDMX(1, 5, 200), vexalo.sendDMX(2, 5, 200), vexalo.sendDMX(1, 5, 300), vexalo.sendDMX(1, 'a', 1)))
values = vexalo.getDMXValues(1)
LOG.append((len(values), values[0], values[512], vexalo.getDMXValues(3), vexalo.getDMXValues(2), vexalo.getDMXValues('1')))
)"),
              "[[{'universe': 1, 'name': 'Lights one'}, {'universe': 3, 'name': 'Dimmer'}], (1, 0, None, None), "
              "(513, 9, 77, None, None, None)]");
    {
        // The record is shared with the device, so its mutex is held both to read what was sent
        // and to switch the refusal on. Only the first of the four sendDMX calls reached the
        // device.
        std::lock_guard<std::mutex> hold(full->mutex);
        EXPECT_EQ(full->sent, (std::vector<std::pair<uint16_t, uint8_t>>{{5, 200}}));
        full->refuse = true;
    }
    // A device that refuses answers 0, the same as a universe without a device; None is kept for
    // arguments that do not fit.
    EXPECT_EQ(run("LOG.append(vexalo.sendDMX(1, 6, 1))"), "[0]");
    dmx->removeDevice(-1);
}

TEST_F(ScriptClasses, SoundBandsAndColours)
{
    // With no analysis attached to the host the script still gets a tuple of the full length, so
    // it can index the bands without asking first.
    EXPECT_EQ(run("LOG.append(vexalo.getSoundBands() == (0.0,) * 23)"), "[True]");

    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
    std::vector<float> tone(512);
    int published = 0;
    // The phase runs on over the blocks through block * 512 + i, so the 1000 Hz tone has no jump
    // where two blocks meet. At 48000 samples a second one period is 48 samples.
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < 512; ++i)
            tone[i] = float(0.8 * std::sin(2.0 * std::numbers::pi * 1000.0 * (block * 512 + i) / 48000.0));
        const float* channels[] = {tone.data()};
        published += analysis.Process(512, channels) ? 1 : 0;
    }
    // Without one published result the comparison below could pass on bands that are all zero.
    ASSERT_GT(published, 0);
    host.soundAnalysis = &analysis;
    const std::vector<float> bands = analysis.getBands();
    ASSERT_EQ(bands.size(), 23u);
    // The expected text is made with Python's own repr of each band widened to double, so it
    // matches digit for digit: a float 0.1 prints as 0.10000000149011612.
    std::string expected = "[(";
    for (float band : bands) {
        // Creating and reading Python objects needs the interpreter lock. The UTF-8 buffer belongs
        // to text, so it is copied into a std::string before the reference is given up.
        PyGILState_STATE state = PyGILState_Ensure();
        PyObject* number = PyFloat_FromDouble(band);
        PyObject* text = PyObject_Repr(number);
        expected += std::string(PyUnicode_AsUTF8(text)) + ", ";
        Py_DECREF(text);
        Py_DECREF(number);
        PyGILState_Release(state);
    }
    expected += "True)]";
    // The extra last element says that the answer is a real tuple and that at least one band is
    // not zero.
    EXPECT_EQ(run("b = vexalo.getSoundBands()\nLOG.append(b + (type(b) is tuple and any(v != 0 for v in b),))"),
              expected);
    // The analysis lives on this test's stack, so the host must let go of it before the test ends.
    host.soundAnalysis = nullptr;

    // Both conversions against the double-precision ones of colorsys, over a
    // grid of colours; then the shapes of list they accept.
    EXPECT_EQ(run(R"(
import colorsys
worst = 0.0
for h in range(0, 13):
    for s in (0.0, 0.25, 0.5, 1.0):
        for v in (0.0, 0.3, 1.0):
            hsb = [h / 12.0, s, v]
            rgb = list(hsb)
            vexalo.hsbToRgb(rgb)
            want = colorsys.hsv_to_rgb(*hsb)
            worst = max([worst] + [abs(a - b) for a, b in zip(rgb, want)])
            back = list(want)
            vexalo.rgbToHsb(back)
            wantBack = colorsys.rgb_to_hsv(*want)
            if s > 0 and v > 0:
                worst = max(worst, min(abs(back[0] - wantBack[0]), 1 - abs(back[0] - wantBack[0])))
            worst = max(worst, abs(back[1] - wantBack[1]) if v > 0 else 0, abs(back[2] - wantBack[2]))
LOG.append(worst < 1e-6)
red = [0, 1, 1]
vexalo.hsbToRgb(red)
blue = [0, 0, 1, 'kept']
vexalo.rgbToHsb(blue)
short = [0.5, 1]
vexalo.hsbToRgb(short)
text = [0.5, 'x', 1]
vexalo.hsbToRgb(text)
shape = (0.5, 1, 1)
LOG.append((red, [round(x, 6) for x in blue[:3]], blue[3], short, text, vexalo.hsbToRgb(shape), type(red[0]).__name__))
)"),
              "[True, ([1.0, 0.0, 0.0], [0.666667, 1.0, 1.0], 'kept', [0.5, 1], [0.5, 'x', 1], None, 'float')]");
}

// Two faders share a name and differ only by group, which shows how a "group/name" path, a path
// with an empty group and a bare name are resolved.
TEST_F(ScriptClasses, ModuleControlsValuesAndGroups)
{
    TestControl* mainFader = addControl(vxl_CtrlHSlider, "fader", QRectF(10, 10, 80, 20));
    mainFader->control->groupName = PexaUniString("main");
    TestControl* otherFader = addControl(vxl_CtrlHSlider, "fader", QRectF(10, 40, 80, 20));
    otherFader->control->groupName = PexaUniString("other");
    TestControl* field = addControl(vxl_CtrlTextField, "title", QRectF(10, 70, 80, 20));
    TestControl* textList = addControl(vxl_CtrlListBox, "choice", QRectF(100, 10, 80, 60));
    // With this mode the list's selection is set and read as text ('Second'); the other list, left
    // as it is, takes 4 and answers 4.0.
    textList->control->listBoxValueMode = 2;
    TestControl* positionList = addControl(vxl_CtrlListBox, "position", QRectF(100, 80, 80, 60));
    for (TestControl* view : {mainFader, otherFader, field, textList, positionList})
        view->control->maxValue[0] = 10;
    // Uses up the redraws and the log left from building the controls, so that what is found below
    // comes from the script.
    runRefresher();
    takeScriptLog();

    // 'main/fader' reads 1.0 and not 3.5 because the later '/fader', with an empty group, reached
    // the first fader and left the other at 7.0. Parameter 0 and 'value' are the same one. An
    // unknown control, an empty name after the slash and a name that is no text all answer None.
    EXPECT_EQ(run(R"(
module.setValue('main/fader', 'value', 3.5)
module.setValue('other/fader', 0, 7)
module.setValue('/fader', 'value', 1)
module.setValue('fader', 1, 9)
module.setValue('title', 'text', 'Hello')
module.setValue('choice', 'selection', 'Second')
module.setValue('position', 0, 4)
LOG.append((module.getValue('main/fader', 'value'), module.getValue('other/fader', 'value'),
            module.getValue('title', 'text'), module.getValue('choice', 0), module.getValue('position', 'selection'),
            module.getValue('fader', 'red'), module.getValue('fader', 1), module.getValue('nothing', 0),
            module.getValue('fader/', 0), module.getValue(3, 0)))
LOG.append((module.setValue('fader', 'value'), module.setValue('fader', 'value', None), module.setValue('fader', 'value', 'x')))
)"),
              "[(1.0, 7.0, 'Hello', 'Second', 4.0, None, None, None, None, None), (None, None, None)]");
    // Values from a script reach neither MESSAGE nor the output maps; their
    // views are redrawn.
    EXPECT_EQ(calls(), "[]");
    const std::vector<QWidget*> marked = runRefresher();
    for (QWidget* view : {static_cast<QWidget*>(mainFader), static_cast<QWidget*>(otherFader),
                          static_cast<QWidget*>(field)})
        EXPECT_NE(std::find(marked.begin(), marked.end(), view), marked.end());

    // Attributes and groups.
    TestControl* amount = addControl(vxl_CtrlKnob, "amount", QRectF(200, 10, 30, 30));
    amount->control->groupName = PexaUniString("fx");
    TestControl* mix = addControl(vxl_CtrlKnob, "mix", QRectF(200, 50, 30, 30));
    mix->control->groupName = PexaUniString("fx");
    TestControl* dry = addControl(vxl_CtrlKnob, "dry", QRectF(200, 90, 30, 30));
    dry->control->groupName = PexaUniString("fx");
    // A Qt widget counts as visible only when its parents are shown too, so the checks below need
    // the window open.
    window->show();
    runRefresher();
    run("module.setAttribute('fader', 'HIDDEN', 1)");
    // A script's change of visibility reaches the widgets in a refresher pass, so one is run
    // between each script and the checks on its effect.
    runRefresher();
    // The attribute's name is taken in either letter case, and the bare 'fader' set above was the
    // one in "main". In the list of exceptions 'fx/amount' and the bare 'mix' keep their controls,
    // while 'other/dry' names another group and does not save the dry knob of "fx".
    EXPECT_EQ(run(R"(
LOG.append((module.getAttribute('main/fader', 'hidden'), module.getAttribute('nothing', 'HIDDEN'), module.getAttribute('fader', 5)))
module.hideGroupExcept('fx', ['fx/amount', 'other/dry', 'mix'])
)"),
              "[(1, None, None)]");
    runRefresher();
    EXPECT_TRUE(amount->isVisible());
    EXPECT_TRUE(mix->isVisible());
    EXPECT_FALSE(dry->isVisible());
    EXPECT_TRUE(otherFader->isVisible());
    run("module.hideGroup(b'fx')");
    runRefresher();
    EXPECT_FALSE(amount->isVisible() || mix->isVisible() || dry->isVisible());
    EXPECT_TRUE(otherFader->isVisible());
    // Exceptions given as a text and not as a list hide nothing: all three knobs stay as showGroup
    // left them.
    run("module.showGroup('fx')\nmodule.hideGroupExcept('fx', 'amount')");
    runRefresher();
    EXPECT_TRUE(amount->isVisible() && mix->isVisible() && dry->isVisible());
    window->hide();
}

// Separates what modules share (one dictionary for all) from what belongs to each of them:
// defaults, messages and the running state.
TEST_F(ScriptClasses, ModuleSharedStateDefaultsMessagesAndStop)
{
    VXLModule* second = addModule("Second", {});
    pass();
    ASSERT_EQ(second->currentState, vxl_ModulePlaying);
    EXPECT_EQ(run("d = module.getSharedDictionary()\nd['from'] = 'Mod'\nLOG.append(d is module.getSharedDictionary())"),
              "[True]");
    // The second module reads what the first one wrote, so both hold the same dictionary.
    EXPECT_EQ(run("LOG.append(module.getSharedDictionary()['from'])", second), "['Mod']");

    // Cleared first, so that the flag found set below can only come from the script's setDefaults.
    module->preferencesDirty = false;
    EXPECT_EQ(run(R"(
LOG.append(module.getDefaults())
module.setDefaults({'speed': 2.5, 'name': 'x', 'list': [1, 2]})
module.setDefaults(['not', 'a', 'dictionary'])
LOG.append(sorted(module.getDefaults().items()))
)"),
              "[{}, [('list', [1, 2]), ('name', 'x'), ('speed', 2.5)]]");
    EXPECT_TRUE(module->preferencesDirty);
    EXPECT_EQ(run("LOG.append(module.getDefaults())", second), "[{}]");

    // MESSAGE of every instance of the calling module at once.
    module->newInstance(nullptr, -1)->state = vxl_InstanceStartRequested;
    pass();
    ASSERT_EQ(module->instances.size(), 2u);
    // One entry for each of the two instances, already in the log when the sending handler ends:
    // the MESSAGE handlers run inside the call.
    EXPECT_EQ(run("LOG.append('before')\nmodule.sendMessageToAllInstances('hello', {'n': 1})"),
              "['before', ('hello', {'n': 1}), ('hello', {'n': 1})]");

    // The filter layout gets the area padded to four numbers.
    EXPECT_EQ(run(R"(
filters = vexalo.getFiltersDesc()
LOG.append(type(filters).__name__)
if filters:
    d = filters[0]
    LOG.append((module.findFilterParamLayout(d, [10, 20]) == module.findFilterParamLayout(d, (10, 20, 0, 0)),
                module.findFilterParamLayout(d, 300) == module.findFilterParamLayout(d, [300, 0, 0, 0])))
)").substr(0, 7),
              "['list'");

    // stop: the module stops in its next pass.
    run("module.stop()");
    EXPECT_EQ(module->wantedState, vxl_ModuleStopped);
    pass();
    EXPECT_EQ(module->currentState, vxl_ModuleStopped);
    EXPECT_EQ(second->currentState, vxl_ModulePlaying);
}

// Most of the bridge's effects are on static state, so the scripts below may make a new VXLBridge
// each time and still see what an earlier one did.
TEST_F(ScriptClasses, BridgeFlagsFeedbackAndMedia)
{
    PyObject* bridge = Ky3PureCompileScriptContext::extraGlobalInstance;
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(Ky3PureCompileScriptContext::extraGlobalInstanceVarName, "vxl");
    EXPECT_EQ(repr(bridge), "<VXLBridge>");

    // A layer duplicated into the stack: the copy waits for the plug
    // callback.
    setStack("{2: 0, 5: 1}");
    EXPECT_EQ(run(R"(
import orbisel
vxl = orbisel.VXLBridge()
LOG.append((vxl.layerDuplicated(2, 5), vxl.pauseModules(), vxl.showMenuItemFlag('Save'), vxl.hideMenuItemFlag('Save')))
)"),
              "[(None, None, None, None)]");
    EXPECT_TRUE(VXLModuleManager::globalPaused);
    EXPECT_TRUE(VXLModuleManager::needDuplicateLayer);
    EXPECT_EQ(VXLModuleManager::needDuplicateLayerSrc, 2);
    EXPECT_EQ(VXLModuleManager::needDuplicateLayerDest, 5);
    run("import orbisel\norbisel.VXLBridge().unpauseModules()\norbisel.VXLBridge().layerDuplicated(1)");
    // The call with a single argument is refused as a whole, so the source layer stays 2 and does
    // not become 1.
    EXPECT_FALSE(VXLModuleManager::globalPaused);
    EXPECT_EQ(VXLModuleManager::needDuplicateLayerSrc, 2);
    // A layer copied off the stack (into the set not shown) is served at
    // once: nothing waits for the plug callback.
    VXLModuleManager::needDuplicateLayer = false;
    run("import orbisel\norbisel.VXLBridge().layerDuplicated(2, 9)");
    EXPECT_FALSE(VXLModuleManager::needDuplicateLayer);
    // Still the 5 of the first call: a copy served at once does not touch the pair kept for the
    // callback.
    EXPECT_EQ(VXLModuleManager::needDuplicateLayerDest, 5);

    // Menu items flagged by their action's name, for the front end; a name
    // that is no text flags nothing.
    EXPECT_FALSE(VXLMenuItemFlags::flagged("Save"));
    run("import orbisel\norbisel.VXLBridge().showMenuItemFlag('showRecordToDisk')\n"
        "orbisel.VXLBridge().showMenuItemFlag(3)");
    EXPECT_TRUE(VXLMenuItemFlags::flagged("showRecordToDisk"));
    EXPECT_FALSE(VXLMenuItemFlags::flagged("3"));
    run("import orbisel\norbisel.VXLBridge().hideMenuItemFlag('showRecordToDisk')");
    EXPECT_FALSE(VXLMenuItemFlags::flagged("showRecordToDisk"));

    // An alert: a message box titled with the program's name, its text and
    // an OK button, made on the GUI thread; a text only.
    const auto alerts = [] {
        std::vector<QMessageBox*> boxes;
        // The application lists hidden top-level windows as well, so a box that was closed is left
        // out by its visibility.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->objectName() == "alertPanel" &&
                                                                 box->isVisible())
                boxes.push_back(box);
        return boxes;
    };
    // The GUI thread is blocked in join() while the script runs, so alert must not wait for the
    // box: it can only appear once the event loop turns in the wait below. The first alert, whose
    // argument is a number, makes none, hence exactly one box.
    std::thread([&] { run("import orbisel\norbisel.VXLBridge().alert(12)\norbisel.VXLBridge().alert('The movie cannot be read.')"); })
        .join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts().size() == 1; }));
    QMessageBox* box = alerts().front();
    EXPECT_EQ(box->windowTitle(), "Vexalo");
    EXPECT_EQ(box->text(), "The movie cannot be read.");
    ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts().empty(); }));

    // KEYWORDEVENT: layers turned 10 - L for 0..9, playing modules with a
    // handler text only.
    VXLModule* listening = addModule("Listening", {{vxl_KEYWORDEVENT, "LOG.append((keyword, param, layer))"}});
    VXLModule* stopped =
        addModule("Stopped", {{vxl_KEYWORDEVENT, "LOG.append('stopped')"}}, vxl_ModuleStopped);
    VXLModule* contextual = addModule("Contextual", {});
    contextual->layerContextual = true;
    pass();
    ASSERT_EQ(listening->currentState, vxl_ModulePlaying);
    ASSERT_EQ(stopped->currentState, vxl_ModuleStopped);
    takeScriptLog();
    // Layers 0, 9 and 3 arrive as 10, 1 and 7, while 10 and -1 are outside the range and pass
    // unchanged. The keyword may be any object, but a layer that is no number reaches no handler.
    EXPECT_EQ(run(R"(
import orbisel
vxl = orbisel.VXLBridge()
for layer in (0, 9, 10, -1):
    vxl.keywordFeedback('layer_x', 0.5, layer)
vxl.keywordFeedback(7, 'seven', 3)
LOG.append(vxl.keywordFeedback('layer_x', 1, 'top'))
)"),
              "[('layer_x', 0.5, 10), ('layer_x', 0.5, 1), ('layer_x', 0.5, 10), ('layer_x', 0.5, -1), "
              "(7, 'seven', 7), None]");
    VXLModuleManager::needImmediatePythonProcess = false;
    // The shorter keyword does not raise the flag; only the one ending in B does.
    run("import orbisel\norbisel.VXLBridge().keywordFeedback('ctrl_layerStack_setGroup', 1, -1)");
    EXPECT_FALSE(VXLModuleManager::needImmediatePythonProcess);
    run("import orbisel\norbisel.VXLBridge().keywordFeedback('ctrl_layerStack_setGroupB', 1, -1)");
    EXPECT_TRUE(VXLModuleManager::needImmediatePythonProcess);

    // Pruning: only after "ctrl_layer_activated" 0, only layer-contextual
    // modules, only when the stack answered a dictionary.
    RecordingWindowHooks hooks;
    // Pruning goes through the editor's selected module and its window, so the layer-contextual
    // module is selected and the recorder takes the window's place.
    editor.selected = contextual;
    editor.window = &hooks;
    setStack("{4: 0, 8: 1}");
    takeScriptLog();
    run("import orbisel\norbisel.VXLBridge().keywordFeedback('ctrl_layer_activated', 1, 0)");
    EXPECT_TRUE(hooks.kept.empty());
    EXPECT_EQ(run("import orbisel\norbisel.VXLBridge().keywordFeedback('ctrl_layer_activated', 0, 0)"),
              "[('ctrl_layer_activated', 0, 10)]");
    // The set holds the layer IDs, the keys of the stack, not their positions.
    EXPECT_EQ(hooks.kept, (std::vector<std::set<int>>{{4, 8}}));
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as v\n"
                           "def broken():\n    raise RuntimeError('on purpose')\nv.getStackLayerId = broken\n");
    }
    EXPECT_EQ(run("import orbisel\norbisel.VXLBridge().keywordFeedback('ctrl_layer_activated', 0, 0)"),
              "[('ctrl_layer_activated', 0, 10)]");
    // The stack's function raised, so no second set was asked for; the handlers were told all the
    // same.
    EXPECT_EQ(hooks.kept.size(), 1u);
    // The recorder is local to this test, so the editor is turned back to the real window before
    // it goes away.
    editor.selected = nullptr;
    editor.window = window.get();

    // A handler that sets the keyword it was told about is told again, at
    // most 16 deep, with one line.
    listening->scripts[vxl_KEYWORDEVENT] = PexaUniString(
        "import orbisel\nLOG.append(layer)\norbisel.VXLBridge().keywordFeedback(keyword, param, 10 - layer + 1)");
    // The text and its compiled form are held apart, so a handler changed after the module was
    // made has to be set in both.
    listening->compiledScripts[vxl_KEYWORDEVENT]->setScript(listening->scripts[vxl_KEYWORDEVENT]);
    testing::internal::CaptureStderr();
    const std::string looped = run("import orbisel\norbisel.VXLBridge().keywordFeedback('loop', 1, 0)");
    const std::string said = testing::internal::GetCapturedStderr();
    // The handler passes 11 - layer, which comes back as one less than before: 10 leads to 1, told
    // as 9. At layer 1 it passes 10, which is not turned, so the count starts again at 10 and
    // stops after the 16th call.
    EXPECT_EQ(looped, "[10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 10, 9, 8, 7, 6, 5]");
    // One line for the whole chain, not one for each level on the way back out.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("16"), std::string::npos) << said;
    listening->wantedState = vxl_ModuleStopped;
    pass();

    // Media changes reach the previews as slot ID + 1.
    class Listener : public VXLCanvasPreviewListener {
    public:
        void canvasPreviewChangedForMedia(int index, const QImage& image) override
        {
            seen.push_back({index, image.isNull() ? QSize() : image.size()});
        }
        std::vector<std::pair<int, QSize>> seen;
    } listener;
    VXLCanvasPreviews::init();
    VXLCanvasPreviews::addPreviewChangedListener(&listener);
    run(R"(
import orbisel
vxl = orbisel.VXLBridge()
c = orbisel.Ky3Canvas()
c.setSize(4, 2, 0)
vxl.mediaChanged({'ID': 997, 'CANVAS': c})
vxl.mediaChanged({'ID': 0, 'CANVAS': 'not a canvas'})
vxl.mediaChanged({'ID': 3})
vxl.mediaChanged({'ID': 998, 'CANVAS': c})
vxl.mediaChanged({'ID': -1, 'CANVAS': c})
vxl.mediaChanged({'CANVAS': c})
vxl.mediaChanged(['ID', 1])
)");
    // Six turns for the three changes expected, so that one wrongly taken from the other four
    // calls can show as well.
    for (int i = 0; i < 6; ++i)
        VXLCanvasPreviews::spendTime();
    // ID 997 is the highest taken here; 998, -1, a missing ID and a list are dropped. A missing
    // canvas, or one of the wrong kind, is still a change and arrives as a null image, recorded as
    // an empty QSize.
    EXPECT_EQ(listener.seen, (std::vector<std::pair<int, QSize>>{{998, QSize(4, 2)}, {1, QSize()}, {4, QSize()}}));
    // The listener is a local object, so it is taken off the list before the previews are cleaned
    // up and the test ends.
    VXLCanvasPreviews::removePreviewChangedListener(&listener);
    VXLCanvasPreviews::cleanup();

    // The editor shows the maps when asked.
    run("import orbisel\norbisel.VXLBridge().updateDisplayMapping()\norbisel.VXLBridge().updateDisplayMapping(1)");
    // Counts one, not two: the call with an argument too many does nothing.
    EXPECT_EQ(editor.mapsApplied, 1);

    // The project state of the modules: a dictionary by module name; handed
    // back, it answers the modules it holds state for that are not there.
    EXPECT_EQ(run("import orbisel\ns = orbisel.VXLBridge().serialize()\nLOG.append((type(s).__name__, 'Mod' in s, "
                  "orbisel.VXLBridge().deserialize(s), orbisel.VXLBridge().deserialize(3), "
                  "orbisel.VXLBridge().deserialize({'Mod': {}, 'Gone': {'-1': {}}, 'Unused': {}, 'Away': {'2': {}}})))"),
              "[('dict', True, [], None, ['Away', 'Gone'])]");
}

} // namespace
