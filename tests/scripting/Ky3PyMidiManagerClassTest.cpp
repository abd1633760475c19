/*
 * Drives Ky3MidiManager from Python scripts and checks the bytes that come out at a fake MIDI
 * system. A script call passes from the wrapper to the single Ky3PlayerMidiManager and on to the
 * fake backend. That backend shares its MidiSystem with the test, which sets the destinations
 * there and collects what was sent. The manager has to exist before a wrapper can do anything, and
 * wrappers have to cope with its end.
 */
#include "Ky3PyMidiManagerClass.h"
#include "LiveInputTestDoubles.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using livetest::FakeMidiBackend;
using livetest::MidiSystem;
using scripttest::ScriptTest;
using Bytes = std::vector<uint8_t>;

// The single MIDI manager on a fake MIDI system with two destinations.
class Ky3PyMidiManagerClassTest : public ScriptTest {
protected:
    Ky3PyMidiManagerClassTest() : midi(std::make_shared<MidiSystem>())
    {
        // The position in this list is the index sendMidi() takes. The second name holds a
        // non-ASCII letter in UTF-8 to test the conversion to and from Python text.
        midi->destinations = {MidiSystem::endpoint("Synth - In", 1, 0x100),
                              MidiSystem::endpoint("Lumi\xC3\xA8re - In", 2, 0x200)};
        manager = std::make_unique<Ky3PlayerMidiManager>(std::make_unique<FakeMidiBackend>(midi));
    }
    // Keeps the bytes and drops the destination. The table test relies on takeSent() emptying the
    // record, since it expects at most one message per case.
    std::vector<Bytes> sentBytes()
    {
        std::vector<Bytes> bytes;
        for (auto& [destination, sent] : midi->takeSent())
            bytes.push_back(sent);
        return bytes;
    }

    std::shared_ptr<MidiSystem> midi;
    // Held by pointer so that a test can destroy the manager while a wrapper still exists.
    std::unique_ptr<Ky3PlayerMidiManager> manager;
};

TEST_F(Ky3PyMidiManagerClassTest, WrappersShareTheSingleManager)
{
    run("a = Ky3MidiManager()\n"
        "b = Ky3MidiManager()\n"
        "same = (a == b, a != b)\n"
        "text = str(a)\n"
        "address = '%x' % id(a)\n"
        "shown = repr(a)\n"
        "a.anything = 3\n"
        "attribute = a.anything\n"
        "del b\n");
    EXPECT_EQ(Ky3PyMidiManagerClass::thisClass->native(scene.get("a")), manager.get());
    EXPECT_EQ(scene.text("text"), "Ky3MidiManager instance (0x" + scene.text("address") + ")\n");
    EXPECT_EQ(scene.text("shown"), "<Ky3MidiManager>");
    EXPECT_TRUE(scene.isNone("attribute"));
    PyObject* same = scene.get("same");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(same, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(same, 1)), 0);
    EXPECT_EQ(Ky3PlayerMidiManager::getMidiManager(), manager.get()) << "dropping a wrapper leaves the manager";
}

TEST_F(Ky3PyMidiManagerClassTest, ListsTheDestinationsAsText)
{
    run("names = Ky3MidiManager().getDestinationsList()\n"
        "ok = names == ['Synth - In', 'Lumi\\u00e8re - In']\n");
    EXPECT_EQ(scene.get("ok"), Py_True);
}

TEST_F(Ky3PyMidiManagerClassTest, SendMidiTakesIndexesNamesKindsAndKeywords)
{
    struct Case {
        const char* call;
        // 1 for a message sent, 0 for one refused; -2 is this table's own mark for None.
        long result;
        Bytes sent;
    };
    // The status byte joins kind and channel, with channels counted from 1: kind 3 on channel 10
    // gives 0xB0 + 9 = 0xB9. Names must match in full, so 'Synth' finds nothing. In the 8-bit case
    // 257 becomes channel 1, 316 becomes 60 and 100.9 becomes 100.
    const std::vector<Case> cases = {
        {"m.sendMidi(0, 1, 'NOTE_ON', 60, 100)", 1, {0x90, 0x3C, 0x64}},
        {"m.sendMidi(0, 1, 'note_on', 60, 100)", 0, {}},
        {"m.sendMidi('Synth - In', 10, 3, 7, 127)", 1, {0xB9, 0x07, 0x7F}},
        {"m.sendMidi(b'Synth - In', 10, b'CONTROL_CHANGE', 7, 127)", 1, {0xB9, 0x07, 0x7F}},
        {"m.sendMidi('Lumi\\u00e8re - In', 1, 'NOTE_OFF', 1, 0)", 1, {0x80, 0x01, 0x00}},
        {"m.sendMidi('Synth', 10, 3, 7, 127)", 0, {}},
        {"m.sendMidi(0, 1, 7, 1, 2)", 0, {}},
        {"m.sendMidi(0, 1, 'SYSTEM', 1, 2)", 0, {}},
        {"m.sendMidi(2, 1, 'NOTE_ON', 60, 100)", 0, {}},
        {"m.sendMidi(0, 257, 'NOTE_ON', 316, 100.9)", 1, {0x90, 0x3C, 0x64}},  // cut to 8 bits, floats truncated
        {"m.sendMidi(0, 1, 'NOTE_ON', 'x', None)", 1, {0x90, 0xFF, 0xFF}},       // not numbers: -1
        {"m.sendMidi(0.0, 2, 1.0, 1, 2)", 1, {0x91, 0x01, 0x02}},
        {"m.sendMidi('x', 1, 'NOTE_ON\\ud800', 1, 2)", 0, {}},                 // a keyword that cannot be text
        {"m.sendMidi(0, 1, 'NOTE_ON', 60)", -2, {}},                          // missing argument: None
    };
    for (const Case& c : cases) {
        run(std::string("m = Ky3MidiManager()\nresult = ") + c.call + "\n");
        if (c.result == -2)
            EXPECT_TRUE(scene.isNone("result")) << c.call;
        else
            EXPECT_EQ(PyLong_AsLong(scene.get("result")), c.result) << c.call;
        const std::vector<Bytes> sent = sentBytes();
        if (c.sent.empty()) {
            EXPECT_TRUE(sent.empty()) << c.call;
        } else {
            // Must stop the test if nothing was sent, because the next line reads the first
            // message.
            ASSERT_EQ(sent.size(), 1u) << c.call;
            EXPECT_EQ(sent[0], c.sent) << c.call;
        }
    }
}

TEST_F(Ky3PyMidiManagerClassTest, AWrapperOfAManagerThatIsGoneAnswersNone)
{
    run("m = Ky3MidiManager()\n");
    // Destroys the manager while m still wraps it. Both m and a wrapper made afterwards must then
    // answer None and not reach for the old object.
    manager.reset();
    run("names = m.getDestinationsList()\n"
        "result = m.sendMidi(0, 1, 'NOTE_ON', 60, 100)\n"
        "fresh = Ky3MidiManager().getDestinationsList()\n");
    EXPECT_TRUE(scene.isNone("names"));
    EXPECT_TRUE(scene.isNone("result"));
    EXPECT_TRUE(scene.isNone("fresh"));
}

}  // namespace
