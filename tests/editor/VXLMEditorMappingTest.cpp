// Key and MIDI mapping of module controls: the filters in their order,
// learning, driving, the displays and the key window published by the GUI
// thread, over the real module runtime, main document and control views.
#include <Python.h>

#include <QTest>
#include <QWindow>

#include <cmath>

#include "Ky3Window.h"
#include "MappingTestSupport.h"
#include "PanelsTestSupport.h"
#include "VXLMEditorMapping.h"
#include "VXLModulePanelsHostExtension.h"
#include "VXLModuleWindow.h"
#include "WaitFor.h"

namespace {

using panelstest::PanelsFixture;
using panelstest::TestControl;
using Kind = VXLMEditorMapping::KeyWindowKind;
using mappingtest::mapFunctions;
using mappingtest::MappingServices;

// Defaults give the shortest form the tests need, so descriptor(7, 0) is
// "__MODULE__|_vxl_|Mod|_vxl_|7|_vxl_|0|_vxl_|". It goes through make(), so the expected texts
// change along with the format; the descriptor test pins the literal form.
std::string descriptor(int id, int index, const std::string& context = "", const std::string& module = "Mod")
{
    return VXLMappingDescriptor::make(module, id, index, context);
}

// A Python str literal of a UTF-8 text.
std::string quoted(const std::string& text)
{
    // Nothing is escaped, so the text must hold no quote, backslash or line break. For such text
    // the result equals Python's own repr, which lets the same string serve as code to run and as
    // expected output.
    return "'" + text + "'";
}

// Runs a mapping by calling its filters directly. focus() publishes a key window without moving
// any real focus, key() and midi() return the filter's answer, and the two recorders show what the
// module scripts were offered. The maps themselves are the Python dictionaries KEYS and MIDI,
// changed through run() and read back as text.
class MappingTest : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        {
            // The lock is held for this block only; the functions must be in place before the
            // mapping asks for its dictionaries.
            Ky3PurePythonLock python;
            PyRun_SimpleString(mapFunctions);
        }
        mapping = std::make_unique<VXLMEditorMapping>();
        // Module and window are looked up at each call, and any other module gets null, so no
        // control can be reached through it.
        mapping->windowOfModule = [this](VXLModule* m) -> VXLModuleWindow* {
            return m == module ? window.get() : nullptr;
        };
        // Both recorders store what they are given and decide nothing, so a test can tell "handed
        // to the modules" apart from "passed by the filter".
        mapping->processDirectEventScripts = [this](Ky3PurePlayEvent& event) { handedKeys.push_back(event.key); };
        mapping->processMidiPacketScripts = [this](Ky3PlayerMidiPacket& packet) { handedMidi.push_back(packet.status); };
        slider = control(vxl_CtrlHSlider, "slider", QRectF(10, 10, 100, 20));
        picker = control(vxl_CtrlColorPicker, "colour", QRectF(10, 40, 60, 60));
        focus(Kind::keyWindowModule, slider);
        // Starts the record of calls afresh: after such a read displayCalls() is expected to count
        // only what follows.
        interfaceValue("CALLS");
    }

    void TearDown() override
    {
        // The mapping's callbacks capture this fixture, so it goes before the base class takes
        // down what they reach.
        mapping.reset();
        PanelsFixture::TearDown();
    }

    // A control with min 10 and max 20 for each value.
    TestControl* control(int type, const std::string& name, const QRectF& frame)
    {
        TestControl* view = addControl(type, name, frame);
        // Six values, 0 to 5, get the range, which makes index 6 the first one out of range. With
        // 10 and 20 a driven value can be told from an untouched zero.
        for (int i = 0; i < 6; ++i) {
            view->control->minValue[i] = 10;
            view->control->maxValue[i] = 20;
        }
        return view;
    }

    static int idOf(VXLCtrl* view) { return view->control->uniqueID; }

    // Only the module and editor kinds carry a module. Without a view the control ID is -1, which
    // stands for no focused control.
    void focus(int kind, VXLCtrl* view = nullptr, bool textField = false)
    {
        VXLMEditorMapping::KeyWindow key;
        key.kind = kind;
        key.module = kind == Kind::keyWindowModule || kind == Kind::keyWindowEditor ? module : nullptr;
        key.controlID = view != nullptr ? idOf(view) : -1;
        key.textFieldMode = textField;
        mapping->publish(key);
    }

    // True means the event goes on to the document, false that it stops at the filter. Key and
    // directKey get the same name, so these tests don't tell the two apart.
    bool key(int kind, const std::string& name, uint16_t modifiers = 0)
    {
        Ky3PurePlayEvent event;
        event.kind = kind;
        event.key = name;
        event.directKey = name;
        event.modifiers = modifiers;
        return mapping->eventFilter(&event);
    }
    bool press(const std::string& name) { return key(ky3_EventKeyDown, name); }

    // The low four bits of a channel message are its channel, counted from 0: 0xB1 gives channel
    // 1. System messages, from 0xF0 up, have none and are sent with 0.
    bool midi(uint8_t status, uint8_t data1, uint8_t data2)
    {
        Ky3PlayerMidiPacket packet;
        packet.status = status;
        packet.channel = status < 0xF0 ? status & 0x0F : 0;
        packet.param1 = data1;
        packet.param2 = data2;
        return mapping->filterMidiPacket(&packet);
    }

    // The code finds the interface module as m. PyRun_SimpleString prints an exception and returns
    // an error that is ignored here, so a slip in the code shows only in the checks that follow.
    static void run(const std::string& code)
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString(("import vexaloscriptinterface as m\n" + code).c_str());
    }
    // Sorted, so that the expected text doesn't depend on the order in which keys were learnt.
    static std::string keys() { return interfaceValue("sorted(KEYS.items())"); }
    // Sorted by channel and then by first data byte. A channel whose last mapping has gone still
    // appears, as (0, []).
    static std::string midiMap() { return interfaceValue("sorted((c, sorted(n.items())) for c, n in MIDI.items())"); }
    // Each recorded call is a tuple that starts with the function's name; only requests to refresh
    // the key display are counted.
    static int displayCalls()
    {
        const std::string text = interfaceValue("len([c for c in CALLS if c[0] == 'updateKeysMapDisplay'])");
        return std::atoi(text.c_str());
    }
    static std::string text(const PexaUniString& value) { return Ky3PurePythonRuntime::uniToUtf8(value); }

    std::unique_ptr<VXLMEditorMapping> mapping;
    TestControl* slider = nullptr;
    TestControl* picker = nullptr;
    // Filled by the callbacks whatever the filter answers, and never emptied by the fixture within
    // a test; loops clear them per case.
    std::vector<std::string> handedKeys;
    std::vector<int> handedMidi;
};

TEST(MappingDescriptor, ReadsTheFieldsItNeedsAndRefusesTheRest)
{
    // Four fields are enough and a missing context reads as empty, while three are refused. The
    // marker may have text before it, but must be whole. Numbers are read up to the first
    // character that doesn't fit: "7b" gives 7 and "z" gives 0.
    struct Case {
        std::string text;
        bool accepted;
        std::string module;
        int id, index;
        std::string context;
    } cases[] = {
        {"__MODULE__|_vxl_|Mod|_vxl_|12|_vxl_|3|_vxl_|AB", true, "Mod", 12, 3, "AB"},
        {"__MODULE__|_vxl_|Mod|_vxl_|12|_vxl_|3|_vxl_|", true, "Mod", 12, 3, ""},
        {"__MODULE__|_vxl_|Mod|_vxl_|12|_vxl_|3", true, "Mod", 12, 3, ""},
        {"x__MODULE__|_vxl_|Mod|_vxl_|7b|_vxl_|z", true, "Mod", 7, 0, ""},
        {"__MODULE__|_vxl_|Mod|_vxl_|12", false, "", 0, 0, ""},
        {"MODULE|_vxl_|Mod|_vxl_|12|_vxl_|3", false, "", 0, 0, ""},
        {"layer_focus 1", false, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        VXLMappingDescriptor read;
        EXPECT_EQ(VXLMappingDescriptor::read(c.text, read), c.accepted) << c.text;
        // The fields of a refused text are not part of the contract, so they aren't compared.
        if (!c.accepted)
            continue;
        EXPECT_EQ(read.module, c.module) << c.text;
        EXPECT_EQ(read.controlID, c.id) << c.text;
        EXPECT_EQ(read.valueIndex, c.index) << c.text;
        EXPECT_EQ(read.context, c.context) << c.text;
    }
    // The separator before the context is written even when the context is empty.
    EXPECT_EQ(VXLMappingDescriptor::make("Mod", 4, 2, ""), "__MODULE__|_vxl_|Mod|_vxl_|4|_vxl_|2|_vxl_|");
    // Channels count from 0 inside and from 1 on display, so channel 2 with note 64 shows as
    // "3/64".
    EXPECT_EQ(VXLMEditorMapping::midiDescription(2, 64), "3/64");
    EXPECT_EQ(VXLMEditorMapping::midiDescription(0, 7), "1/7");
}

TEST_F(MappingTest, TheKeyFilterDecidesInItsOrder)
{
    // Maps an arrow on purpose: the rows with LEFTARROW then prove that the mapping is ignored,
    // not just absent.
    run("m.KEYS['LEFTARROW'] = " + quoted(descriptor(idOf(slider), 0)));
    // The column passes is the filter's answer, handedOver whether the scripts saw the key. They
    // differ in many rows: with no key window "x" is handed over and still stopped.
    struct Case {
        int mode, window;
        bool textField;
        int kind;
        std::string key;
        uint16_t modifiers;
        bool passes, handedOver;
    } cases[] = {
        // Command keys other than Backspace stop before the modules see them.
        {0, Kind::keyWindowOutputPanel, false, ky3_EventKeyDown, "c", ky3_ModifierCommand, false, false},
        {0, Kind::keyWindowOutputPanel, false, ky3_EventKeyDown, "BACKSPACE", ky3_ModifierCommand, true, true},
        // The key window decides.
        {0, Kind::keyWindowNone, false, ky3_EventKeyDown, "x", 0, false, true},
        {0, Kind::keyWindowOther, false, ky3_EventKeyDown, "x", 0, false, true},
        {0, Kind::keyWindowEditor, false, ky3_EventKeyDown, "x", 0, false, true},
        {1, Kind::keyWindowOutputPanel, false, ky3_EventKeyDown, "x", 0, true, true},
        {2, Kind::keyWindowOutputPanel, false, ky3_EventKeyDown, "x", 0, true, true},
        {0, Kind::keyWindowOutputPanel, false, ky3_EventKeyDown, "x", 0, true, true},
        {0, Kind::keyWindowModule, false, ky3_EventKeyDown, "x", 0, true, true},
        {1, Kind::keyWindowModule, false, ky3_EventKeyUp, "x", 0, false, true},
        // A text field being edited keeps every key but a modifier's release.
        {0, Kind::keyWindowModule, true, ky3_EventKeyDown, "SHIFT", 0, false, true},
        {0, Kind::keyWindowModule, true, ky3_EventKeyUp, "SHIFT", 0, true, true},
        {0, Kind::keyWindowModule, true, ky3_EventKeyUp, "x", 0, false, true},
        // Arrows are never mapped: they reach the document in map mode 0.
        {0, Kind::keyWindowOutputPanel, false, ky3_EventKeyDown, "LEFTARROW", 0, true, true},
        {0, Kind::keyWindowModule, false, ky3_EventKeyDown, "LEFTARROW", 0, true, true},
        {1, Kind::keyWindowModule, false, ky3_EventKeyDown, "LEFTARROW", 0, false, true},
        // MIDI learn: Backspace in a module window clears, other keys pass.
        {2, Kind::keyWindowModule, false, ky3_EventKeyDown, "BACKSPACE", 0, false, true},
        {2, Kind::keyWindowEditor, false, ky3_EventKeyDown, "BACKSPACE", 0, true, true},
        {2, Kind::keyWindowModule, false, ky3_EventKeyDown, "x", 0, true, true},
        // Other events pass, and are not handed to the modules.
        {0, Kind::keyWindowNone, false, ky3_EventLeftMouseDown, "", 0, true, false},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.mode) + "/" + std::to_string(c.window) + "/" +
                                 std::to_string(c.textField) + "/" + std::to_string(c.kind) + "/" + c.key;
        VXLCtrl::setMapMode(c.mode);
        focus(c.window, slider, c.textField);
        // The recorder would otherwise add up over the rows.
        handedKeys.clear();
        // 15 lies between the limits, so a key that wrongly drove the slider would show in either
        // direction, as 20 on a press or 10 on a release.
        slider->setFloatValue(15, 0, false, false);
        EXPECT_EQ(key(c.kind, c.key, c.modifiers), c.passes) << name;
        EXPECT_EQ(handedKeys.size(), c.handedOver ? 1u : 0u) << name;
        EXPECT_EQ(slider->floatValue[0].load(), 15) << name << ": an arrow drove its control";
    }
    // The map mode is static and outlives the test's mapping. Tests that drive controls don't set
    // it themselves, so it must be left at 0.
    VXLCtrl::setMapMode(0);
    // No row may have learnt or dropped a key, neither those in learning mode nor the Backspace in
    // MIDI learn.
    EXPECT_EQ(keys(), "[('LEFTARROW', " + quoted(descriptor(idOf(slider), 0)) + ")]");
}

TEST_F(MappingTest, AMappedKeyDrivesItsControlInItsContextOnly)
{
    // In map mode 0 an output panel as key window lets keys through to the mapping; a taken key
    // then returns false.
    focus(Kind::keyWindowOutputPanel);
    run("m.KEYS['q'] = " + quoted(descriptor(idOf(picker), 1)));
    EXPECT_FALSE(press("q"));
    // A press sets the maximum, 20, and the release below sets the minimum, 10. Only value 1,
    // named by the descriptor, is meant.
    EXPECT_EQ(picker->floatValue[1].load(), 20);
    EXPECT_FALSE(key(ky3_EventKeyUp, "q"));
    EXPECT_EQ(picker->floatValue[1].load(), 10);
    // In another mapping context the key is still taken, and drives nothing.
    picker->setCurrentMappingContext(PexaUniString("B"));
    EXPECT_FALSE(press("q"));
    // The value was 10 before the press; had the descriptor's empty context matched "B", it would
    // now be 20.
    EXPECT_EQ(picker->floatValue[1].load(), 10);
    picker->setCurrentMappingContext(PexaUniString());

    // Entries that name nothing that exists, or are no descriptors, let the
    // key pass.
    const std::string bad[] = {
        "'layer_focus 1'",
        quoted("__MODULE__|_vxl_|Mod|_vxl_|" + std::to_string(idOf(picker))),
        quoted(descriptor(idOf(picker), 6)),
        quoted(descriptor(idOf(picker), 0, "", "Gone")),
        quoted(descriptor(999, 0)),
        "42",
    };
    for (const std::string& entry : bad) {
        run("m.KEYS['w'] = " + entry);
        EXPECT_TRUE(press("w")) << entry;
    }
    // A key table that is no dictionary maps nothing.
    run("m.KEYS = [1, 2]");
    // The name now refers to a new object, unlike the edits in place above, so the mapping has to
    // fetch it.
    mapping->updateMappingDict();
    EXPECT_TRUE(press("q"));
}

TEST_F(MappingTest, KeyLearningCountsThroughTheValuesOfTheFocusedControl)
{
    VXLCtrl::setMapMode(1);
    focus(Kind::keyWindowModule, picker);
    const int id = idOf(picker);
    // A long gap first, so that the count starts at value 0 whatever was learnt before. Below,
    // gaps of 100 continue the count and 1500 ends it.
    fakeClock() += 5000;
    EXPECT_FALSE(press("a"));
    fakeClock() += 100;
    EXPECT_FALSE(press("b"));
    fakeClock() += 100;
    EXPECT_FALSE(press("c"));
    EXPECT_EQ(keys(), "[('a', " + quoted(descriptor(id, 0)) + "), ('b', " + quoted(descriptor(id, 1)) +
                          "), ('c', " + quoted(descriptor(id, 2)) + ")]");
    // One refresh for each key learnt.
    EXPECT_EQ(displayCalls(), 3);
    // The fourth press wraps to value 0, which loses its old key.
    fakeClock() += 100;
    EXPECT_FALSE(press("d"));
    // The picker has three values to learn, so the index runs 0, 1, 2 and back to 0. "a" held
    // value 0 and goes, since a value keeps one key in a context.
    EXPECT_EQ(keys(), "[('b', " + quoted(descriptor(id, 1)) + "), ('c', " + quoted(descriptor(id, 2)) + "), ('d', " +
                          quoted(descriptor(id, 0)) + ")]");
    // After a pause the count starts again.
    fakeClock() += 1500;
    EXPECT_FALSE(press("e"));
    EXPECT_EQ(interfaceValue("KEYS.get('e')"), quoted(descriptor(id, 0)));
    // "e" took value 0 again, the value "d" had just been given.
    EXPECT_EQ(interfaceValue("'d' in KEYS"), "False");
    // The shown descriptions follow.
    EXPECT_EQ(text(picker->keyMapDescValueIndex(0)), "e");
    EXPECT_EQ(text(picker->keyMapDescValueIndex(1)), "b");

    // Another control starts at its value 0; a key that drove another
    // value moves.
    focus(Kind::keyWindowModule, slider);
    // Only 100 after the last press, too short for a pause: it is the change of control that
    // restarts the count.
    fakeClock() += 100;
    EXPECT_FALSE(press("b"));
    // A key has one entry in the table, so learning "b" for the slider takes it away from the
    // picker's value 1, whose description empties below.
    EXPECT_EQ(interfaceValue("KEYS.get('b')"), quoted(descriptor(idOf(slider), 0)));
    EXPECT_EQ(text(picker->keyMapDescValueIndex(1)), "");
    // Backspace only removes the value's key.
    fakeClock() += 2000;
    EXPECT_FALSE(press("BACKSPACE"));
    EXPECT_EQ(interfaceValue("('b' in KEYS, 'BACKSPACE' in KEYS)"), "(False, False)");
    EXPECT_EQ(text(slider->keyMapDescValueIndex(0)), "");

    // Learning with no focused control drops the key and changes nothing.
    focus(Kind::keyWindowModule);
    interfaceValue("CALLS");
    EXPECT_FALSE(press("z"));
    EXPECT_EQ(interfaceValue("'z' in KEYS"), "False");
    EXPECT_EQ(displayCalls(), 0);
    VXLCtrl::setMapMode(0);
}

TEST_F(MappingTest, KeyLearningInANamedContextKeepsTheMappingsOfOtherContexts)
{
    VXLCtrl::setMapMode(1);
    focus(Kind::keyWindowModule, slider);
    const int id = idOf(slider);
    // The gap of 2000 restarts the count each time, so every call learns value 0 and only the
    // context differs.
    const auto learnIn = [&](const char* context, const char* name) {
        slider->setCurrentMappingContext(PexaUniString(context));
        fakeClock() += 2000;
        EXPECT_FALSE(press(name));
    };
    learnIn("AB", "x");
    // "A" is the beginning of "AB", so this holds only if contexts are compared whole and not by
    // prefix.
    learnIn("A", "y");
    EXPECT_EQ(keys(), "[('x', " + quoted(descriptor(id, 0, "AB")) + "), ('y', " + quoted(descriptor(id, 0, "A")) + ")]");
    // Learnt again in "A", only the mapping of "A" goes.
    learnIn("A", "v");
    EXPECT_EQ(keys(), "[('v', " + quoted(descriptor(id, 0, "A")) + "), ('x', " + quoted(descriptor(id, 0, "AB")) + ")]");
    // The default context replaces the value's first mapping of any context.
    learnIn("", "z");
    // "x" was learnt first and is still ahead of "v" in the dictionary, so it is the one replaced
    // although its context is "AB"; "v" stays.
    EXPECT_EQ(keys(), "[('v', " + quoted(descriptor(id, 0, "A")) + "), ('z', " + quoted(descriptor(id, 0)) + ")]");
    VXLCtrl::setMapMode(0);
}

TEST_F(MappingTest, TheMidiFilterDecidesByKeyWindowAndMessage)
{
    // In map mode 0 system messages stop unless the editor is key, while channel messages go on.
    // Learning in a module window stops system messages too, but over an output panel they pass.
    struct Case {
        int mode, window;
        uint8_t status;
        bool passes;
    } cases[] = {
        {0, Kind::keyWindowOutputPanel, 0xF8, false},
        {0, Kind::keyWindowOutputPanel, 0xF0, false},
        {0, Kind::keyWindowNone, 0xF8, false},
        {0, Kind::keyWindowModule, 0xF8, false},
        {0, Kind::keyWindowEditor, 0xF8, true},
        {0, Kind::keyWindowOther, 0x90, true},
        {1, Kind::keyWindowOutputPanel, 0x90, true},
        {2, Kind::keyWindowOutputPanel, 0xF8, true},
        {0, Kind::keyWindowOutputPanel, 0x90, true},
        {1, Kind::keyWindowModule, 0x90, true},
        {1, Kind::keyWindowModule, 0xF2, false},
    };
    for (const Case& c : cases) {
        VXLCtrl::setMapMode(c.mode);
        // No control is given, so the rows in learning modes have nothing to map and test the
        // decision alone.
        focus(c.window);
        handedMidi.clear();
        EXPECT_EQ(midi(c.status, 60, 100), c.passes) << c.mode << "/" << c.window << "/" << int(c.status);
        // Holds for stopped packets as well: the scripts are served before the filter's answer
        // matters.
        EXPECT_EQ(handedMidi, std::vector<int>{c.status}) << "every packet reaches the modules";
    }
    VXLCtrl::setMapMode(0);
}

TEST_F(MappingTest, AMappedMidiMessageSetsItsControlBetweenMinimumAndMaximum)
{
    focus(Kind::keyWindowOutputPanel);
    // The outer key is the channel from 0, the inner key the first data byte. The entry for 65 and
    // the table of channel 5 are unusable on purpose.
    run("m.MIDI[2] = {64: " + quoted(descriptor(idOf(slider), 0)) + ", 65: 'other'}\nm.MIDI[5] = 'no table'");
    struct Case {
        uint8_t status, data2;
        bool passes;
        double value;
    } cases[] = {
        {0x92, 127, false, 20},
        {0x92, 64, false, 10 + 10 * 64 * 0.007874016},
        {0x82, 100, false, 10},  // a note-off sets the minimum
        {0xB2, 127, false, 20},
        {0x93, 0, true, 20},  // another channel
        {0x95, 0, true, 20},  // a channel entry that is no table
    };
    // The rows build on each other: the last two expect the 20 left by the controller message
    // before them. Note and controller messages share an entry, as only channel and first data
    // byte are looked up. A second byte of 64 gives 10 + 10 * 64 / 127, about 15.04.
    for (const Case& c : cases) {
        EXPECT_EQ(midi(c.status, 64, c.data2), c.passes) << int(c.status) << "/" << int(c.data2);
        // The factor is a rounded 1/127, so even 127 need not give exactly 20.
        EXPECT_NEAR(slider->floatValue[0].load(), c.value, 1e-4) << int(c.status) << "/" << int(c.data2);
    }
    // The entry exists but is no descriptor, so the message isn't taken.
    EXPECT_TRUE(midi(0x92, 65, 127));
    // In another context the message goes on to the scripts.
    slider->setCurrentMappingContext(PexaUniString("B"));
    EXPECT_TRUE(midi(0x92, 64, 0));
    // A data byte of 0 would have set 10; the value is still 20.
    EXPECT_NEAR(slider->floatValue[0].load(), 20, 1e-4);
}

TEST_F(MappingTest, MidiLearningKeepsTheIndexForOneMessageAndMovesOnForTheNext)
{
    VXLCtrl::setMapMode(2);
    focus(Kind::keyWindowModule, picker);
    const int id = idOf(picker);
    // Makes the first message start at value 0, as in key learning.
    fakeClock() += 5000;
    // A note-on and its note-off learn one mapping.
    EXPECT_FALSE(midi(0x90, 60, 100));
    fakeClock() += 50;
    // Same channel and first data byte as the note-on, so the index stays and nothing new is
    // stored; the display is refreshed only once for the pair.
    EXPECT_FALSE(midi(0x80, 60, 0));
    EXPECT_EQ(midiMap(), "[(0, [(60, " + quoted(descriptor(id, 0)) + ")])]");
    EXPECT_EQ(displayCalls(), 1);
    EXPECT_EQ(text(picker->midiMapDescValueIndex(0)), "1/60");
    // Two controllers after a pause: values 0 and 1; value 0 moves.
    fakeClock() += 1500;
    EXPECT_FALSE(midi(0xB1, 7, 3));
    fakeClock() += 10;
    // The controller's value changed but not its number, so this is still the same message and
    // must not use up value 1. Controller 8 then moves on to it.
    EXPECT_FALSE(midi(0xB1, 7, 4));
    fakeClock() += 10;
    EXPECT_FALSE(midi(0xB1, 8, 4));
    // Value 0 left note 60 on channel 0 for controller 7 on channel 1; the emptied table of
    // channel 0 stays.
    EXPECT_EQ(midiMap(), "[(0, []), (1, [(7, " + quoted(descriptor(id, 0)) + "), (8, " + quoted(descriptor(id, 1)) + ")])]");
    // The same message learnt again onto the same value changes nothing.
    interfaceValue("CALLS");
    // After the pause the count is back at value 0, which controller 7 already drives, so there is
    // nothing to store and no refresh.
    fakeClock() += 1500;
    EXPECT_FALSE(midi(0xB1, 7, 9));
    EXPECT_EQ(displayCalls(), 0);
    EXPECT_EQ(midiMap(), "[(0, []), (1, [(7, " + quoted(descriptor(id, 0)) + "), (8, " + quoted(descriptor(id, 1)) + ")])]");

    // Backspace in the module window removes each value's mapping and its
    // description.
    EXPECT_FALSE(press("BACKSPACE"));
    EXPECT_EQ(midiMap(), "[(0, []), (1, [])]");
    EXPECT_EQ(text(picker->midiMapDescValueIndex(0)), "");
    EXPECT_EQ(text(picker->midiMapDescValueIndex(1)), "");
    VXLCtrl::setMapMode(0);
}

TEST_F(MappingTest, TheDisplaysShowBothMapsAndSkipWhatDoesNotRead)
{
    // Only "k" and note 64 are usable. The rest must be passed over without ending the walk: plain
    // text, index 7, a number in place of a descriptor, a channel that isn't a number, and a
    // channel without a table.
    run("m.KEYS.update({'k': " + quoted(descriptor(idOf(slider), 0)) + ", 'j': 'layer_focus 1', 'i': " +
        quoted(descriptor(idOf(slider), 7)) + "})\n"
        "m.MIDI.update({2: {64: " + quoted(descriptor(idOf(picker), 2)) + ", 3: 7}, 'x': {1: " +
        quoted(descriptor(idOf(picker), 0)) + "}, 4: 'no table'})");
    // A leftover text at a value that no usable entry names, to show that old descriptions are
    // cleared and not just overwritten.
    picker->setMidiMapDesc(PexaUniString("old"), 0);
    mapping->applyMapsToUI();
    EXPECT_EQ(text(slider->keyMapDescValueIndex(0)), "k");
    EXPECT_EQ(text(picker->midiMapDescValueIndex(2)), "3/64");
    EXPECT_EQ(text(picker->midiMapDescValueIndex(0)), "");
    // A descriptor of another context shows nothing.
    picker->setCurrentMappingContext(PexaUniString("B"));
    mapping->applyMapsToUI();
    // Value 2 showed "3/64" a moment ago; after the change of context its entry no longer matches
    // and the text is taken away.
    EXPECT_EQ(text(picker->midiMapDescValueIndex(2)), "");
}

TEST_F(MappingTest, BothMapsAreFetchedEveryTimeAndHeldOnce)
{
    mapping->updateMappingDict();
    // getrefcount counts its own argument too, so only the comparison of the two readings means
    // something. A second fetch that kept the first reference would raise the count by one.
    const std::string once = interfaceValue("(__import__('sys').getrefcount(KEYS), __import__('sys').getrefcount(MIDI))");
    mapping->updateMappingDict();
    // Both functions are called on each update, keys first, with no caching of an earlier result.
    EXPECT_EQ(interfaceValue("[c[0] for c in CALLS]"), "['getKeyDict', 'getMidiKeyDict', 'getKeyDict', 'getMidiKeyDict']");
    EXPECT_EQ(interfaceValue("(__import__('sys').getrefcount(KEYS), __import__('sys').getrefcount(MIDI))"), once);
    // A new table takes the old one's place.
    run("m.KEYS = {'n': 'x'}");
    mapping->updateMappingDict();
    // Held to the end of the test, since keyDict() gives a Python object and PyDict_Size may only
    // be called with the lock.
    Ky3PurePythonLock python;
    ASSERT_NE(mapping->keyDict(), nullptr);
    EXPECT_EQ(PyDict_Size(mapping->keyDict()), 1);
}

// The GUI thread publishes what is key as the focus moves: an output
// window, a module window with its focused control, the editor with the
// selected module's window, another window.
TEST_F(MappingTest, TheKeyWindowIsPublishedAsTheFocusMoves)
{
    // Described before the window is made, so that its panel has a view for this control.
    describe(vxl_CtrlHSlider, "real", QRectF(20, 20, 100, 20));
    VXLModuleWindow real(module);
    // Replaces the fixture's lookup, which would answer with its own window and not the one shown
    // here.
    mapping->windowOfModule = [&](VXLModule* m) -> VXLModuleWindow* { return m == module ? &real : nullptr; };
    // Two plain widgets that differ only in what isEditorWindow says about them.
    QWidget editorWindow, other;
    mapping->isEditorWindow = [&](QWidget* w) { return w == &editorWindow; };
    mapping->editorSelectedModule = [&] { return module; };

    real.show();
    real.activateWindow();
    // Activation is up to the window system and comes later, so each step waits for it before
    // reading the key window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&real, testwait::patienceMs));
    VXLUIInstance* shown = real.currentInstance();
    ASSERT_NE(shown, nullptr);
    VXLCtrl* view = nullptr;
    // The panel's children are searched by control name, as the window built the view itself and
    // the test holds no pointer to it.
    for (QWidget* child : shown->subviews())
        if (auto* candidate = qobject_cast<VXLCtrl*>(child); candidate != nullptr && candidate->control->name == PexaUniString("real"))
            view = candidate;
    ASSERT_NE(view, nullptr);
    view->setEditMode(false);
    view->setFocus(Qt::MouseFocusReason);
    // Lets pending focus events run, so that the key window is published before it is read.
    QCoreApplication::processEvents();
    VXLMEditorMapping::KeyWindow key = mapping->keyWindow();
    EXPECT_EQ(key.kind, Kind::keyWindowModule);
    EXPECT_EQ(key.module, module);
    EXPECT_EQ(key.controlID, view->control->uniqueID);

    editorWindow.resize(200, 100);
    editorWindow.show();
    editorWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editorWindow, testwait::patienceMs));
    QCoreApplication::processEvents();
    key = mapping->keyWindow();
    EXPECT_EQ(key.kind, Kind::keyWindowEditor);
    EXPECT_EQ(key.module, module);
    // A module window that stops being key gives its control's focus back
    // to its panel: no control is focused for learning.
    EXPECT_EQ(key.controlID, -1);

    // An output window is a QWindow and no widget, so it is activated with requestActivate() and
    // has to be recognised without a widget behind it.
    Ky3Window output(QGuiApplication::primaryScreen());
    output.resize(160, 120);
    output.show();
    output.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&output, testwait::patienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(mapping->keyWindow().kind, Kind::keyWindowOutputPanel);

    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, testwait::patienceMs));
    QCoreApplication::processEvents();
    key = mapping->keyWindow();
    EXPECT_EQ(key.kind, Kind::keyWindowOther);
    // The editor's selected module is still set, but a window of another kind must not carry it
    // along.
    EXPECT_EQ(key.module, nullptr);
    output.hide();
    real.closeWindow();
}

}  // namespace

namespace {

// Input as the program gets it: a key posted into the main document's
// queue and MIDI bytes read by the director's manager from a test source
// reach the mapping through the host's service table and the manager's
// filter, drive their control and are kept from the document.
TEST_F(MappingTest, QueuedKeysAndManagerMidiReachTheMapping)
{
    const std::shared_ptr<livetest::MidiSystem> midi = installInputManagers();
    MappingServices services(*mapping);
    services.window = window.get();
    // Installed for the whole program, so it takes the place of the fixture's editor until the
    // last line.
    VXLModuleEditorServices::install(&services);
    VXLModulePanelsHostExtension extension;
    extension.documentThreadPeriodical();
    focus(Kind::keyWindowOutputPanel);
    // In place before any input is queued. Key and controller drive different controls, so each
    // path is checked on its own.
    run("m.KEYS['k'] = " + quoted(descriptor(idOf(slider), 0)) + "\nm.MIDI[0] = {7: " +
        quoted(descriptor(idOf(picker), 2)) + "}");
    // Queued input takes effect only here: tick() runs the document and the extension then does
    // its periodic work.
    const auto step = [&] {
        tick();
        extension.documentThreadPeriodical();
    };
    Ky3PurePlayEvent event;
    event.kind = ky3_EventKeyDown;
    event.key = "k";
    director->getMainDocument()->eventPool->addEvent(event);
    step();
    // No release is sent, so the slider stays at its maximum.
    EXPECT_EQ(slider->floatValue[0].load(), 20);
    EXPECT_EQ(handedKeys, std::vector<std::string>{"k"});
    EXPECT_TRUE(midi->push(0x1000, {0xB0, 7, 127}));
    step();
    // 127 gives the maximum and the 0 sent next the minimum; both compare with a tolerance because
    // of the rounded factor.
    EXPECT_NEAR(picker->floatValue[2].load(), 20, 1e-4);
    EXPECT_TRUE(midi->push(0x1000, {0xB0, 7, 0}));
    step();
    EXPECT_NEAR(picker->floatValue[2].load(), 10, 1e-4);
    EXPECT_EQ(handedMidi, (std::vector<int>{0xB0, 0xB0}));
    // The services object is local to this test, so the fixture's editor must be put back before
    // it goes out of scope.
    VXLModuleEditorServices::install(&editor);
}

}  // namespace
