// The MIDI manager through its backend seam: a fake backend pushes bytes in
// as the ALSA reader does and records what is sent.
#include "Ky3PlayerMidiManager.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "Ky3PlayerTools.h"
#include "LiveInputTestDoubles.h"
#include "PlayRuntimeTestSupport.h"
#include "WaitFor.h"

using livetest::FakeMidiBackend;
using livetest::MidiSystem;
using namespace playtest;

namespace {

using Bytes = std::vector<uint8_t>;

// What one parsed packet must hold. The keyword is not part of the packet: it is looked up from
// the status byte, so each row checks that mapping too.
struct ParsedMessage {
    uint8_t status;
    uint8_t channel;
    uint8_t param1;
    uint8_t param2;
    const char* keyword;
};

struct ParseCase {
    const char* what;
    Bytes bytes;
    std::vector<ParsedMessage> messages;
};

TEST(Ky3PlayerMidiManagerParse, PacketsBecomeMessagesAsReceived)
{
    // The status is kept whole and the low nibble becomes the channel, so 0x91 gives channel 1;
    // real-time bytes and stray data bytes get channel 0. In the cut-short row 0x90 lacks its
    // second data byte and is skipped, then 0x3C is read as a status. Its bits 4 to 6 are 3, as in
    // 0xB0, hence CONTROL_CHANGE. System exclusive ends the parse, so even the note on after 0xF7
    // is lost.
    const std::vector<ParseCase> cases = {
        {"note on and off",
         {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00},
         {{0x90, 0, 0x3C, 0x40, "NOTE_ON"}, {0x80, 0, 0x3C, 0, "NOTE_OFF"}}},
        {"velocity 0 stays a note on", {0x91, 0x3C, 0x00}, {{0x91, 1, 0x3C, 0, "NOTE_ON"}}},
        {"channel pressure has one data byte", {0xD5, 0x40}, {{0xD5, 5, 0x40, 0, "AFTERTOUCH"}}},
        {"program change", {0xC3, 0x05}, {{0xC3, 3, 0x05, 0, "MODE_CHANGE"}}},
        {"cut short: the data byte is a message of its own", {0x90, 0x3C}, {{0x3C, 0, 0, 0, "CONTROL_CHANGE"}}},
        {"system exclusive keeps two data bytes and drops the rest",
         {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 1, 2},
         {{0xF0, 0, 0x7E, 0x7F, "SYSTEM"}}},
        {"system exclusive cut short", {0xF0}, {{0xF0, 0, 0, 0, "SYSTEM"}}},
        {"clock", {0xF8}, {{0xF8, 0, 0, 0, "REAL_TIME_CLOCK"}}},
        {"undefined real time", {0xFE, 0xF9, 0xFD}, {{0xFE, 0, 0, 0, "REAL_TIME_UNKNOWN"}, {0xF9, 0, 0, 0, "REAL_TIME_UNKNOWN"}, {0xFD, 0, 0, 0, "REAL_TIME_UNKNOWN"}}},
        {"start, continue, stop, reset",
         {0xFA, 0xFB, 0xFC, 0xFF},
         {{0xFA, 0, 0, 0, "REAL_TIME_START"},
          {0xFB, 0, 0, 0, "REAL_TIME_CONTINUE"},
          {0xFC, 0, 0, 0, "REAL_TIME_STOP"},
          {0xFF, 0, 0, 0, "REAL_TIME_RESET"}}},
        {"song position takes its channel nibble", {0xF2, 0x10, 0x20}, {{0xF2, 2, 0x10, 0x20, "SYSTEM"}}},
        {"song select and quarter frame", {0xF3, 0x04, 0xF1, 0x22}, {{0xF3, 3, 0x04, 0, "SYSTEM"}, {0xF1, 1, 0x22, 0, "SYSTEM"}}},
        {"running status is not recognised",
         {0x90, 0x3C, 0x40, 0x3E, 0x40},
         {{0x90, 0, 0x3C, 0x40, "NOTE_ON"}, {0x3E, 0, 0, 0, "CONTROL_CHANGE"}, {0x40, 0, 0, 0, "MODE_CHANGE"}}},
        {"empty packet", {}, {}},
    };
    for (const ParseCase& c : cases) {
        const std::vector<Ky3PlayerMidiPacket> got = Ky3PlayerMidiManager::parsePacket(c.bytes.data(), c.bytes.size(), 42.0);
        // Has to hold before the loop, which indexes both vectors by the same i.
        ASSERT_EQ(got.size(), c.messages.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const ParsedMessage& want = c.messages[i];
            EXPECT_EQ(got[i].status, want.status) << c.what << " #" << i;
            EXPECT_EQ(got[i].channel, want.channel) << c.what << " #" << i;
            EXPECT_EQ(got[i].param1, want.param1) << c.what << " #" << i;
            EXPECT_EQ(got[i].param2, want.param2) << c.what << " #" << i;
            EXPECT_STREQ(Ky3PlayerMidiManager::keywordOfStatus(got[i].status), want.keyword) << c.what << " #" << i;
            EXPECT_FALSE(got[i].handled);
            // Messages from one packet all carry the time stamp passed in with it.
            EXPECT_EQ(got[i].timeStamp, 42.0);
        }
    }
}

// A manager on a fake MIDI system with two sources and two destinations.
class Ky3PlayerMidiManagerTest : public ::testing::Test {
protected:
    Ky3PlayerMidiManagerTest() : midi(std::make_shared<MidiSystem>())
    {
        // An endpoint is given by name, unique ID and reference. ignoreSources() goes by the
        // unique ID, such as 11, while push() and the connections go by the reference, such as
        // 0x1000.
        midi->sources = {MidiSystem::endpoint("Keys - Port 1", 11, 0x1000),
                         MidiSystem::endpoint("Pads - Port 1", 22, 0x2000)};
        // The second name spells its accented letter as two UTF-8 bytes. One send case below
        // writes it as the single byte 0xE8 and must still find this destination.
        midi->destinations = {MidiSystem::endpoint("Synth - In", 33, 0x3000),
                              MidiSystem::endpoint("Lumi\xC3\xA8re - In", 44, 0x4000)};
    }
    // Separate from the constructor, so a test can look at the state without a manager, or install
    // a host, first. The manager owns the backend; the test shares the MidiSystem and can read it
    // after the manager is gone.
    void makeManager() { manager = std::make_unique<Ky3PlayerMidiManager>(std::make_unique<FakeMidiBackend>(midi)); }
    // Gives 0 for a source that no longer exists, which happens after a rescan. The lock is a
    // plain std::mutex, so a caller must not hold it already.
    std::size_t queued(std::size_t source)
    {
        std::lock_guard<std::mutex> hold(manager->packetLock);
        return source < manager->sources.size() ? manager->sources[source].queue.size() : 0;
    }

    std::shared_ptr<MidiSystem> midi;
    std::unique_ptr<Ky3PlayerMidiManager> manager;
};

TEST_F(Ky3PlayerMidiManagerTest, ConnectsEverySourceInOrderAndIsTheSingleManager)
{
    EXPECT_EQ(Ky3PlayerMidiManager::getMidiManager(), nullptr);
    makeManager();
    EXPECT_EQ(Ky3PlayerMidiManager::getMidiManager(), manager.get());
    ASSERT_EQ(manager->sources.size(), 2u);
    EXPECT_EQ(manager->sources[0].name, "Keys - Port 1");
    EXPECT_EQ(manager->sources[1].uniqueID, 22);
    // Maps each connected reference to the number it was connected with, which is the index in
    // manager->sources and picks the queue for incoming packets.
    EXPECT_EQ(midi->connected, (std::map<uint32_t, int>{{0x1000, 0}, {0x2000, 1}}));

    // One packet with two messages, a note on and a clock, so the queue of the second source grows
    // by two.
    ASSERT_TRUE(midi->push(0x2000, {0x90, 0x3C, 0x40, 0xF8}));
    EXPECT_EQ(queued(0), 0u);
    EXPECT_EQ(queued(1), 2u);

    manager.reset();
    EXPECT_EQ(Ky3PlayerMidiManager::getMidiManager(), nullptr);
    EXPECT_TRUE(midi->connected.empty());
}

TEST_F(Ky3PlayerMidiManagerTest, IgnoredSourcesStayUnconnectedAndAChangedSetRescans)
{
    makeManager();
    // This queued clock is a marker: it survives as long as no rescan takes place.
    ASSERT_TRUE(midi->push(0x1000, {0xF8}));
    const int connects = midi->connects;
    manager->ignoreSources({});
    EXPECT_EQ(midi->connects, connects) << "the same set does not rescan";
    EXPECT_EQ(queued(0), 1u);

    manager->ignoreSources({11});
    ASSERT_EQ(manager->sources.size(), 1u);
    EXPECT_EQ(manager->sources[0].name, "Pads - Port 1");
    // Pads moves up from index 1 to 0, and its connection has to be renumbered with it, or its
    // packets would go to the wrong queue.
    EXPECT_EQ(midi->connected, (std::map<uint32_t, int>{{0x2000, 0}}));
    EXPECT_FALSE(midi->push(0x1000, {0xF8}));
    EXPECT_EQ(queued(0), 0u) << "a rescan drops what was queued";
}

TEST_F(Ky3PlayerMidiManagerTest, APacketForAnUnknownReferenceIsDroppedAndQueuesKeepTheNewest4096)
{
    makeManager();
    const Bytes clock = {0xF8};
    // Tries both ends of the range: 2 equals the number of sources and -1 lies below the first.
    manager->receivePacket(2, clock.data(), clock.size(), 0.0);
    manager->receivePacket(-1, clock.data(), clock.size(), 0.0);
    EXPECT_EQ(queued(0) + queued(1), 0u);

    // A clock runs while no document drains the queue.
    for (int i = 0; i < 5000; ++i)
        manager->receivePacket(0, clock.data(), clock.size(), static_cast<double>(i));
    // Held to the end of the test, because queue below is a reference into the manager's own data.
    // queued() must not be called from here on.
    std::lock_guard<std::mutex> hold(manager->packetLock);
    const std::deque<Ky3PlayerMidiPacket>& queue = manager->sources[0].queue;
    ASSERT_EQ(queue.size(), Ky3PlayerMidiManager::maxQueuedPackets);
    // The stamps run from 0 to 4999. Keeping the newest 4096 drops the first 904, so the front is
    // 5000 - 4096 = 904.
    EXPECT_EQ(queue.front().timeStamp, 5000.0 - 4096.0);
    EXPECT_EQ(queue.back().timeStamp, 4999.0);
}

using Manager = Ky3PlayerMidiManager;

// The send is a callable because the destination may be an index or a name and the kind a number
// or a keyword, which makes four overloads to cover in one table.
struct SendCase {
    const char* what;
    std::function<bool(Ky3PlayerMidiManager&)> send;
    Bytes expected;  // empty: refused, nothing sent
    int destination;
};

TEST_F(Ky3PlayerMidiManagerTest, SendsTheFourFormsAsTheKindTableSays)
{
    makeManager();
    const PexaUniString synth("Synth - In");
    // The status byte is 0x80 plus the kind's low three bits shifted by four, plus the channel
    // less one in the low nibble. Kind 1 on channel 16 gives 0x9F, and channel 0 wraps to the same
    // nibble. Kind 0x0B has low bits 3, hence 0xB0. Low bits of 7 are refused for 7 and 0x17 but
    // accepted for 0xF7, which on channel 3 gives 0xF2.
    const std::vector<SendCase> cases = {
        {"note on, channel 1", [](Manager& m) { return m.sendMidiMessage(0, 1, "NOTE_ON", 60, 100); }, {0x90, 0x3C, 0x64}, 0},
        {"channel 16", [](Manager& m) { return m.sendMidiMessage(0, 16, uint8_t(1), 60, 100); }, {0x9F, 0x3C, 0x64}, 0},
        {"channel 0 sends on 16", [](Manager& m) { return m.sendMidiMessage(0, 0, uint8_t(1), 60, 100); }, {0x9F, 0x3C, 0x64}, 0},
        {"program change has two bytes", [](Manager& m) { return m.sendMidiMessage(1, 3, "MODE_CHANGE", 5, 9); }, {0xC2, 0x05}, 1},
        {"channel pressure has two bytes", [](Manager& m) { return m.sendMidiMessage(1, 1, uint8_t(5), 64, 9); }, {0xD0, 0x40}, 1},
        {"pitch bend", [](Manager& m) { return m.sendMidiMessage(0, 2, "PITCHBEND", 0, 64); }, {0xE1, 0x00, 0x40}, 0},
        {"by name", [&](Manager& m) { return m.sendMidiMessage(synth, 10, uint8_t(3), 7, 127); }, {0xB9, 0x07, 0x7F}, 0},
        {"by name and keyword", [&](Manager& m) { return m.sendMidiMessage(synth, 1, "NOTE_OFF", 60, 0); }, {0x80, 0x3C, 0x00}, 0},
        {"a name typed in a script finds the system's UTF-8 name",
         [](Manager& m) { return m.sendMidiMessage(Ky3PlayerTools::convertToUniString("Lumi\xE8re - In"), 1, uint8_t(1), 1, 2); },
         {0x90, 0x01, 0x02}, 1},
        {"data bytes go out unchanged", [](Manager& m) { return m.sendMidiMessage(0, 1, uint8_t(1), 200, 255); }, {0x90, 200, 255}, 0},
        {"kinds above 7 use their low three bits", [](Manager& m) { return m.sendMidiMessage(0, 1, uint8_t(0x0B), 7, 1); }, {0xB0, 7, 1}, 0},
        {"0xF1 and up are never refused", [](Manager& m) { return m.sendMidiMessage(0, 1, uint8_t(0xF1), 7, 1); }, {0x90, 7, 1}, 0},
        {"0xF3 sends two bytes", [](Manager& m) { return m.sendMidiMessage(0, 1, uint8_t(0xF3), 7, 1); }, {0xB0, 7}, 0},
        {"0xF7 sends the system status", [](Manager& m) { return m.sendMidiMessage(0, 3, uint8_t(0xF7), 7, 1); }, {0xF2, 7, 1}, 0},
        {"SYSTEM", [](Manager& m) { return m.sendMidiMessage(0, 1, "SYSTEM", 1, 2); }, {}, 0},
        {"kind 7", [](Manager& m) { return m.sendMidiMessage(0, 1, uint8_t(7), 1, 2); }, {}, 0},
        {"a kind of pattern 7 below 0xF1", [](Manager& m) { return m.sendMidiMessage(0, 1, uint8_t(0x17), 1, 2); }, {}, 0},
        {"a keyword in lower case", [](Manager& m) { return m.sendMidiMessage(0, 1, "note_on", 60, 100); }, {}, 0},
        {"an index equal to the count", [](Manager& m) { return m.sendMidiMessage(2, 1, uint8_t(1), 60, 100); }, {}, 0},
        {"a negative index", [](Manager& m) { return m.sendMidiMessage(-1, 1, uint8_t(1), 60, 100); }, {}, 0},
        {"a name of no destination", [](Manager& m) { return m.sendMidiMessage(PexaUniString("Synth"), 1, uint8_t(1), 1, 2); }, {}, 0},
    };
    for (const SendCase& c : cases) {
        // An empty expectation stands for refusal, so the return value and the record of sent
        // bytes are checked against the same field.
        EXPECT_EQ(c.send(*manager), !c.expected.empty()) << c.what;
        // Taken in every round, also for refused cases, so that each case sees its own bytes only.
        const auto sent = midi->takeSent();
        if (c.expected.empty()) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].first, c.destination) << c.what;
        EXPECT_EQ(sent[0].second, c.expected) << c.what;
    }
    // Set after the table because it affects each later send. The call repeats the first row,
    // which succeeded, so the false can only come from the backend's refusal.
    midi->refuseSends = true;
    EXPECT_FALSE(manager->sendMidiMessage(0, 1, "NOTE_ON", 60, 100)) << "a refused send";
}

TEST_F(Ky3PlayerMidiManagerTest, DestinationNamesComeInIndexOrder)
{
    makeManager();
    // The position in this list is the index that sendMidiMessage() takes as its destination.
    const std::vector<PexaUniString> names = manager->getDestinationList();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(names[0]), "Synth - In");
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(names[1]), "Lumi\xC3\xA8re - In");
}

TEST(Ky3PlayerMidiManagerAlone, WithoutABackendThereIsNothingToConnectOrSendTo)
{
    Ky3PlayerMidiManager manager;
    EXPECT_TRUE(manager.sources.empty());
    EXPECT_TRUE(manager.getDestinationList().empty());
    EXPECT_FALSE(manager.sendMidiMessage(0, 1, "NOTE_ON", 60, 100));
    EXPECT_FALSE(manager.sendMidiMessage(PexaUniString("Synth - In"), 1, uint8_t(1), 60, 100));
    // Has nothing to return; the test is that it gets through without any source.
    manager.flush();
}

// Records message 21.
class SetupListener : public PexaListener {
public:
    // Keeps the parameter as well, since the broadcast passes the manager itself and the test
    // compares the pointer.
    void listen_to_message(long message, void* param) override { messages.emplace_back(message, param); }
    std::vector<std::pair<long, void*>> messages;
};

// A host whose main thread is the test: tasks wait until the test runs them.
class QueueingHost : public RecordingHost {
public:
    void performOnMainThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void runTasks()
    {
        std::vector<std::function<void()>> now;
        // The tasks are moved out before they run. A task that queued another would otherwise grow
        // the vector during the loop and invalidate its iterators; this way the new one waits for
        // the next call.
        now.swap(tasks);
        for (auto& task : now)
            task();
    }
    std::vector<std::function<void()>> tasks;
};

TEST_F(Ky3PlayerMidiManagerTest, ASetupChangeRescansOnTheMainThreadOnceAndBroadcasts21)
{
    QueueingHost host;
    // Installed before the manager exists and removed at the end, because the host is a local
    // variable and must not stay installed beyond the test.
    Ky3PlayerHost::install(&host);
    makeManager();
    SetupListener listener;
    manager->addlistener(&listener);

    midi->sources.push_back(MidiSystem::endpoint("Drums - Out", 55, 0x5000));
    midi->announce();
    midi->announce();  // a device announces itself in several steps
    EXPECT_EQ(manager->sources.size(), 2u) << "nothing changes before the main thread runs the rescan";
    // Two announcements leave one task: while a rescan is pending, a further change adds nothing.
    ASSERT_EQ(host.tasks.size(), 1u);
    host.runTasks();
    ASSERT_EQ(manager->sources.size(), 3u);
    EXPECT_EQ(manager->sources[2].name, "Drums - Out");
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0].first, 21);
    EXPECT_EQ(listener.messages[0].second, manager.get());

    // A rescan still queued when the manager goes does nothing.
    midi->announce();
    ASSERT_EQ(host.tasks.size(), 1u);
    // The task outlives the manager here, so it must find out that the manager is gone before it
    // touches it. The listener's count staying at 1 shows that no rescan was broadcast.
    manager.reset();
    host.runTasks();
    EXPECT_EQ(listener.messages.size(), 1u);
    Ky3PlayerHost::install(nullptr);
}

// Without a player host a rescan runs at once, on the thread that announced the change (the
// backend's reader): that thread gets through both announcements, the new source is connected
// and each change is broadcast.
TEST_F(Ky3PlayerMidiManagerTest, WithoutAHostASetupChangeRescansAtOnceOnTheReaderThread)
{
    // Makes the condition explicit, whatever host was installed before.
    Ky3PlayerHost::install(nullptr);
    makeManager();
    SetupListener listener;
    manager->addlistener(&listener);
    {
        // The scope gives the mutex back before the reader thread starts.
        std::lock_guard<std::mutex> hold(midi->mutex);
        midi->sources.push_back(MidiSystem::endpoint("Drums - Out", 55, 0x5000));
    }
    std::promise<void> announced;
    std::future<void> finished = announced.get_future();
    std::thread reader([this, &announced] {
        midi->announce();
        midi->announce();
        announced.set_value();
    });
    // A bounded wait in place of a bare join(), which would hang the whole run if the thread
    // blocked on a lock.
    if (finished.wait_for(testwait::patience) != std::future_status::ready) {
        ADD_FAILURE() << "the reader thread never got through the set-up change";
        std::abort(); // it holds the manager's lock for good: nothing after this could end
    }
    // Joining orders the thread's changes before the reads below, which take no lock.
    reader.join();
    ASSERT_EQ(manager->sources.size(), 3u);
    EXPECT_EQ(manager->sources[2].name, "Drums - Out");
    // The first rescan is finished before the second announcement comes, so nothing is merged as
    // it is with a host that queues.
    EXPECT_EQ(listener.messages.size(), 2u);
    // The listener is a local and dies before the manager, which is a fixture member, so it has to
    // be taken off the list here.
    manager->removelistener(&listener);
}

// Keeps the note-ons from the scripts and counts its questions.
class NoteOnFilter : public Ky3PlayerMidiManagerFilter {
public:
    // The counter belongs to the test, which can read it without a pointer to the filter that the
    // manager owns.
    explicit NoteOnFilter(int& askedCount) : asked(askedCount) {}
    bool filterPacket(Ky3PlayerMidiPacket* packet) override
    {
        ++asked;
        // Masks the channel out, so a note on is refused on any of the 16 channels: 0x93 & 0xF0 is
        // 0x90. A stop, 0xFC, gives 0xF0 and passes.
        return (packet->status & 0xF0) != 0x90;
    }
    int& asked;
};

class Ky3PlayerMidiManagerPlayTest : public PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        PlayRuntimeFixture::SetUp();
        midi = std::make_shared<MidiSystem>();
        midi->sources = {MidiSystem::endpoint("Keys - Port 1", 11, 0x1000),
                         MidiSystem::endpoint("Pads - Port 1", 22, 0x2000)};
        // Swaps the director's manager for one on the fake system, so that tick() drains the
        // queues which the test fills through midi.
        delete director->midiManager;
        manager = new Ky3PlayerMidiManager(std::make_unique<FakeMidiBackend>(midi));
        director->midiManager = manager;
    }

    static void addMidiHandlers(Ky3PureDocument& stored, const std::string& tag)
    {
        Ky3PureScene* scene = addScene(stored.globalScene, "running");
        // Makes this the scene a launch enters, so that its handler takes part beside the one in
        // the global scene.
        stored.entryScene = scene;
        addHandler(stored.globalScene, ky3_ActionMidiInput,
                   "LOG.append(('" + tag + "', source, channel, rawEvent, param1, param2, timestamp, message, time))\n");
        addHandler(scene, ky3_ActionMidiInput, "LOG.append(('" + tag + " scene', message))\n");
    }

    std::shared_ptr<MidiSystem> midi;
    Ky3PlayerMidiManager* manager = nullptr;
};

TEST_F(Ky3PlayerMidiManagerPlayTest, HandlersGetOneDictionaryPerMessageAndTheTickDropsHandledMessages)
{
    Ky3PureDocument stored;
    addMidiHandlers(stored, "a");
    ASSERT_NE(launch(stored, "a"), nullptr);
    takeScriptLog();
    // Pads is pushed first and with the earlier time stamp, yet Keys is logged first: the order of
    // the sources counts, not that of arrival.
    ASSERT_TRUE(midi->push(0x2000, {0xB3, 0x07, 0x7F}, 5e9));
    ASSERT_TRUE(midi->push(0x1000, {0xF8}, 6e9));
    // Both messages get the same time, that of the step, while timestamp stays what the backend
    // passed in, 5e9 and 6e9. The numbers 179 and 248 in the log are 0xB3 and 0xF8.
    tick();
    // Sources in order, the global scene's handler before the scene's.
    EXPECT_EQ(takeScriptLog(),
              "[('a', 'Keys - Port 1', 0, 248, 0, 0, 6000000000.0, 'REAL_TIME_CLOCK', 100.03199768066406), "
              "('a scene', 'REAL_TIME_CLOCK'), "
              "('a', 'Pads - Port 1', 3, 179, 7, 127, 5000000000.0, 'CONTROL_CHANGE', 100.03199768066406), "
              "('a scene', 'CONTROL_CHANGE')]");
    std::lock_guard<std::mutex> hold(manager->packetLock);
    EXPECT_TRUE(manager->sources[0].queue.empty());
    EXPECT_TRUE(manager->sources[1].queue.empty());
}

TEST_F(Ky3PlayerMidiManagerPlayTest, EveryDocumentGetsEachMessageAndTheFilterIsAskedOncePerDocument)
{
    Ky3PureDocument first;
    addMidiHandlers(first, "a");
    Ky3PureDocument second;
    addMidiHandlers(second, "b");
    ASSERT_NE(launch(first, "a"), nullptr);
    ASSERT_NE(launch(second, "b"), nullptr);
    int asked = 0;
    manager->filter = std::make_unique<NoteOnFilter>(asked);
    takeScriptLog();
    ASSERT_TRUE(midi->push(0x1000, {0x90, 0x3C, 0x40, 0xFC}));
    tick();
    // A refusal holds for the one document being served: the note on is put to the filter again
    // for the second.
    EXPECT_EQ(asked, 4) << "two messages, two documents";
    EXPECT_EQ(takeScriptLog().find("NOTE_ON"), std::string::npos) << "the filter keeps the note-on out";
    // A message left in a queue would be offered again here, so the unchanged count shows that the
    // refused note on was dropped too.
    tick();
    EXPECT_EQ(takeScriptLog(), "[]") << "both messages were dropped at the end of the tick";
    EXPECT_EQ(asked, 4);
}

TEST_F(Ky3PlayerMidiManagerPlayTest, MessagesThatArriveAfterTheHandOverWaitForTheNextTick)
{
    Ky3PureDocument stored;
    addMidiHandlers(stored, "a");
    ASSERT_NE(launch(stored, "a"), nullptr);
    takeScriptLog();
    ASSERT_TRUE(midi->push(0x1000, {0xFA}));
    {
        // Runs the hand-over on its own, without the flush that ends a tick, so that a message can
        // arrive between the two. Handlers run Python code, hence the lock, released again before
        // the push.
        Ky3PurePythonLock python;
        manager->processPackets(director->documents[0]);
    }
    ASSERT_TRUE(midi->push(0x1000, {0xFC}));
    // Drops only what is marked as handled: 0xFA was handed over and goes, 0xFC came later and
    // stays.
    manager->flush();
    {
        // The scope releases the lock before tick(), which works on the same queues.
        std::lock_guard<std::mutex> hold(manager->packetLock);
        ASSERT_EQ(manager->sources[0].queue.size(), 1u);
        EXPECT_EQ(manager->sources[0].queue.front().status, 0xFC);
    }
    // Throws away what the start message logged, so that the last check sees the second step
    // alone.
    takeScriptLog();
    tick();
    EXPECT_NE(takeScriptLog().find("REAL_TIME_STOP"), std::string::npos);
}

}  // namespace
