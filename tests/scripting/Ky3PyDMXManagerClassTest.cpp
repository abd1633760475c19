/*
 * Checks the Ky3DMXManager script class against a native manager whose devices are test doubles. A
 * script object made without arguments reaches the fixture's manager, which picks the device by
 * universe. The fake device on universe 0 writes what it is sent into a shared record and answers
 * reads from it, so the tests fill or inspect the record on one side and run scripts on the other.
 */
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PyDMXManagerClass.h"
#include "LiveInputTestDoubles.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using livetest::DMXRecord;
using livetest::FakeDMXDevice;
using scripttest::ScriptTest;

class Ky3PyDMXManagerClassTest : public ScriptTest {
protected:
    Ky3PyDMXManagerClassTest() : record(std::make_shared<DMXRecord>())
    {
        // record is set in the initialiser list, so it exists before the device that shares it.
        manager.addDevice(0, new FakeDMXDevice(record, "desk"));
    }

    Ky3PlayerDMXManager manager;
    std::shared_ptr<DMXRecord> record;
};

TEST_F(Ky3PyDMXManagerClassTest, SendDMXCutsTheChannelTo16AndTheValueTo8Bits)
{
    // 300 keeps its low 8 bits, 300 - 256 = 44; channel 65537 keeps its low 16 bits, 65537 - 65536
    // = 1; 255.7 is cut to 255.
    run("d = Ky3DMXManager()\n"
        "results = (d.sendDMX(0, 1, 300), d.sendDMX(0, 65537, 255.7), d.sendDMX(3, 1, 1), d.sendDMX(-1, 1, 1),"
        " d.sendDMX('0', 1, 1))\n"
        "shown = repr(d)\n");
    EXPECT_EQ(scene.text("shown"), "<Ky3DMXManager>");
    PyObject* results = scene.get("results");
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(results, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(results, 1)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(results, 2)), 0) << "no device on universe 3";
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(results, 3)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(results, 4)), 0) << "a universe that is no number";
    // Only the two accepted sends are recorded; the three refused ones never reach the device.
    EXPECT_EQ(record->sent, (std::vector<std::pair<uint16_t, uint8_t>>{{1, 44}, {1, 255}}));
}

TEST_F(Ky3PyDMXManagerClassTest, ValuesOfAUniverseOrNoneWithoutADevice)
{
    record->values[0] = 0;
    record->values[5] = 77;
    record->values[512] = 9;
    // Script indices match the record's, 0 to 512, which makes 513 values.
    run("d = Ky3DMXManager()\n"
        "values = d.getDMXValues(0)\n"
        "ok = len(values) == 513 and values[5] == 77 and values[512] == 9\n"
        "none = d.getDMXValues(1)\n"
        "bad = d.getDMXValues('0')\n");
    EXPECT_EQ(scene.get("ok"), Py_True);
    EXPECT_TRUE(scene.isNone("none"));
    EXPECT_TRUE(scene.isNone("bad"));
}

TEST_F(Ky3PyDMXManagerClassTest, TheUniverseListNamesEachDevice)
{
    // Devices are added as 0, 2, 1 but listed by universe. The byte FF is not valid UTF-8 and is
    // dropped, leaving two spaces in the name.
    manager.addDevice(2, new Ky3PlayerDMXUsbProDevice("/nonexistent/ttyUSB7", true));
    manager.addDevice(1, new FakeDMXDevice(std::make_shared<DMXRecord>(), "Bad \xFF name"));
    run("universes = Ky3DMXManager().getUniverseList()\n"
        "ok = universes == [{'name': 'desk', 'universe': 0}, {'name': 'Bad  name', 'universe': 1},"
        " {'name': 'ENTTEC DMX USB PRO failed', 'universe': 2}]\n");
    EXPECT_EQ(scene.get("ok"), Py_True) << PyUnicode_AsUTF8(PyObject_Repr(scene.get("universes")));
}

}  // namespace
