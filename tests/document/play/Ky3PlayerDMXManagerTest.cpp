/*
 * Checks the DMX manager against fake devices that write into a shared DMXRecord, which outlives
 * them, so a test can still count deletions once the manager has destroyed a device. The first two
 * tests call the manager directly to bind, send and delete. The fixture tests put a manager into
 * the director, queue changes on a record and call tick(), which takes them through the filter to
 * the DMX input handlers; the script log then shows what arrived.
 */
#include "Ky3PlayerDMXManager.h"

#include "LiveInputTestDoubles.h"
#include "PlayRuntimeTestSupport.h"

using livetest::DMXRecord;
using livetest::FakeDMXDevice;
using namespace playtest;

namespace {

TEST(Ky3PlayerDMXManager, UniversesBindOneDeviceEachAndSendsGoToIt)
{
    EXPECT_EQ(Ky3PlayerDMXManager::getDMXManager(), nullptr);
    auto first = std::make_shared<DMXRecord>();
    auto second = std::make_shared<DMXRecord>();
    auto replacement = std::make_shared<DMXRecord>();
    {
        // The inner scope ends the manager's life before the last two checks, which need its
        // destructor to have run.
        Ky3PlayerDMXManager manager;
        EXPECT_EQ(Ky3PlayerDMXManager::getDMXManager(), &manager);
        // Universe 2 is bound before 0, so the list below proves ordering by universe rather than
        // by insertion.
        manager.addDevice(2, new FakeDMXDevice(second, "two"));
        manager.addDevice(0, new FakeDMXDevice(first, "zero"));
        EXPECT_EQ(manager.getUniverseList(), (std::vector<std::pair<int, std::string>>{{0, "zero"}, {2, "two"}}));

        EXPECT_TRUE(manager.sendDMX(2, 17, 200));
        EXPECT_FALSE(manager.sendDMX(3, 1, 1)) << "no device on universe 3";
        // As a signed 32-bit value this is -1, the kind of number removeDevice takes for all
        // universes; a send must simply find no device there.
        EXPECT_FALSE(manager.sendDMX(0xFFFFFFFFu, 1, 1));
        EXPECT_EQ(second->sent, (std::vector<std::pair<uint16_t, uint8_t>>{{17, 200}}));
        second->refuse = true;
        EXPECT_FALSE(manager.sendDMX(2, 17, 201)) << "the device refuses";

        first->values[5] = 99;
        // 513 entries are indices 0 to 512, so index 5 is channel 5. The assertion also guards the
        // indexing on the next line.
        ASSERT_EQ(manager.getDMXValues(0).size(), 513u);
        EXPECT_EQ(manager.getDMXValues(0)[5], 99);
        EXPECT_TRUE(manager.getDMXValues(1).empty());

        manager.addDevice(2, new FakeDMXDevice(replacement, "new two"));
        EXPECT_EQ(second->deleted, 1) << "the device bound before is deleted";
        // Binding null unbinds: the old device is deleted and universe 0 leaves the list.
        manager.addDevice(0, nullptr);
        EXPECT_EQ(first->deleted, 1);
        EXPECT_EQ(manager.getDevice(0), nullptr);
        EXPECT_EQ(manager.getUniverseList(), (std::vector<std::pair<int, std::string>>{{2, "new two"}}));
        manager.removeDevice(7);  // nothing there
        EXPECT_EQ(replacement->deleted, 0);
    }
    EXPECT_EQ(replacement->deleted, 1) << "the manager deletes its devices";
    EXPECT_EQ(Ky3PlayerDMXManager::getDMXManager(), nullptr);
}

TEST(Ky3PlayerDMXManager, RemovingANegativeUniverseDeletesEveryDevice)
{
    Ky3PlayerDMXManager manager;
    auto a = std::make_shared<DMXRecord>();
    auto b = std::make_shared<DMXRecord>();
    manager.addDevice(0, new FakeDMXDevice(a, "a"));
    manager.addDevice(4, new FakeDMXDevice(b, "b"));
    manager.removeDevice(-1);
    EXPECT_EQ(a->deleted + b->deleted, 2);
    EXPECT_TRUE(manager.getUniverseList().empty());
}

// Refuses the changes of channel 1.
class ChannelOneFilter : public Ky3PlayerDMXManagerFilter {
public:
    bool filterPacket(Ky3PlayerDMXPacket* packet) override
    {
        // Noted before the verdict, so refused changes are counted too.
        seen.push_back(packet->universe);
        return packet->channel != 1;
    }
    std::vector<int> seen;
};

class Ky3PlayerDMXManagerPlayTest : public PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        PlayRuntimeFixture::SetUp();
        // The director's own manager goes first, then tick() works on the one made here. The
        // fixture keeps a plain pointer and leaves deletion to others.
        delete director->dmxManager;
        manager = new Ky3PlayerDMXManager();
        director->dmxManager = manager;
        record = std::make_shared<DMXRecord>();
        manager->addDevice(3, new FakeDMXDevice(record, "desk"));
    }

    static void addDMXHandlers(Ky3PureDocument& stored, const std::string& tag)
    {
        // Storing locals() in builtins keeps the handler's dictionary alive after the step, so
        // each test using these handlers deletes KEPT at its end.
        addHandler(stored.globalScene, ky3_ActionDmxInput,
                   "LOG.append(('" + tag + "', universe, channel, value, time))\n"
                   "import builtins\nbuiltins.KEPT = locals()\n");
    }

    Ky3PlayerDMXManager* manager = nullptr;
    std::shared_ptr<DMXRecord> record;
};

TEST_F(Ky3PlayerDMXManagerPlayTest, EachChangeRunsTheHandlersWithOneDictionaryPerDevice)
{
    Ky3PureDocument stored;
    addDMXHandlers(stored, "a");
    ASSERT_NE(launch(stored, "a"), nullptr);
    takeScriptLog();
    record->queue(16, 7, 1.25);
    record->queue(18, 9, 1.5);
    tick();
    EXPECT_EQ(takeScriptLog(), "[('a', 3, 16, 7, 1.25), ('a', 3, 18, 9, 1.5)]");
    Ky3PurePythonLock python;
    // The handler kept the dictionary of the step: it holds the last change.
    EXPECT_EQ(PyRun_SimpleString("import builtins\n"
                                 "assert builtins.KEPT['channel'] == 18 and builtins.KEPT['value'] == 9\n"
                                 "del builtins.KEPT\n"),
              0);
}

TEST_F(Ky3PlayerDMXManagerPlayTest, AChangeReachesOnlyTheFirstDocumentAndFilteredChangesAreTakenAnyway)
{
    Ky3PureDocument first;
    addDMXHandlers(first, "a");
    Ky3PureDocument second;
    addDMXHandlers(second, "b");
    ASSERT_NE(launch(first, "a"), nullptr);
    ASSERT_NE(launch(second, "b"), nullptr);
    auto* filter = new ChannelOneFilter();
    manager->filter.reset(filter);
    takeScriptLog();
    record->queue(1, 255, 2.0);
    record->queue(2, 128, 2.0);
    tick();
    EXPECT_EQ(takeScriptLog(), "[('a', 3, 2, 128, 2.0)]");
    // Two entries for two changes: the filter is asked once per change, not once per document.
    EXPECT_EQ(filter->seen, (std::vector<int>{3, 3}));
    // The refused change has left the device as well; otherwise the second tick would offer it
    // again.
    EXPECT_TRUE(record->waiting.empty());
    tick();
    EXPECT_EQ(takeScriptLog(), "[]");
    Ky3PurePythonLock python;
    PyRun_SimpleString("import builtins\ndel builtins.KEPT\n");
}

TEST_F(Ky3PlayerDMXManagerPlayTest, AHandlerMaySendOnTheSameThread)
{
    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionDmxInput, "LOG.append(value)\n");
    ASSERT_NE(launch(stored, "a"), nullptr);
    takeScriptLog();
    // What a handler's sendDMX does: the manager's lock is taken again.
    struct Echo : Ky3PlayerDMXManagerFilter {
        bool filterPacket(Ky3PlayerDMXPacket* packet) override
        {
            // The result of the send doubles as the verdict: the fake accepts 42, so the change
            // also goes on to the handler and is logged.
            return Ky3PlayerDMXManager::getDMXManager()->sendDMX(packet->universe, packet->channel, packet->value);
        }
    };
    manager->filter = std::make_unique<Echo>();
    record->queue(10, 42);
    tick();
    EXPECT_EQ(takeScriptLog(), "[42]");
    EXPECT_EQ(record->sent, (std::vector<std::pair<uint16_t, uint8_t>>{{10, 42}}));
}

}  // namespace
