/*
 * Puts the ALSA MIDI backend through three checks: the ids it gives endpoints, its refusal to be
 * made where there is no sequencer, and a round trip with a second sequencer client. haveSequencer
 * decides which of the last two runs; the other skips itself. In the round trip the backend's
 * callbacks fill a Received under its mutex and the test thread waits on its condition variable.
 * The callbacks are set before the device client is opened, since the set-up change it brings is
 * the first thing waited for.
 */
#include "VexaloAlsaMidiBackend.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

bool haveSequencer()
{
    // A device node this user may not read and write counts as no sequencer, so the create test
    // then runs and expects null.
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

TEST(AlsaMidiBackend, UniqueIdsFollowTheClientAndPortNames)
{
    const int32_t id = VexaloAlsaMidiBackend::uniqueIDOf("Keyboard", "Port 1");
    EXPECT_EQ(id, VexaloAlsaMidiBackend::uniqueIDOf("Keyboard", "Port 1"));
    EXPECT_NE(id, VexaloAlsaMidiBackend::uniqueIDOf("Keyboard", "Port 2"));
    // A trailing space is enough for another id: names are taken as they stand, not trimmed.
    EXPECT_NE(id, VexaloAlsaMidiBackend::uniqueIDOf("Keyboard ", "Port 1"));
    // The separator keeps "ab" + "c" apart from "a" + "bc".
    EXPECT_NE(VexaloAlsaMidiBackend::uniqueIDOf("ab", "c"), VexaloAlsaMidiBackend::uniqueIDOf("a", "bc"));
}

TEST(AlsaMidiBackend, WithoutASequencerNoBackendIsMade)
{
    if (haveSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    EXPECT_EQ(VexaloAlsaMidiBackend::create(), nullptr);
}

// Gathers what the backend hands over.
struct Received {
    // Guards the fields below; callbacks change them and waitFor reads them with it held.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> bytes;
    int reference = -1;
    int setupChanges = 0;

    template <class Ready>
    bool waitFor(Ready ready)
    {
        // The condition is looked at before the first sleep, so a change announced earlier is not
        // missed. It runs with the mutex held and must not lock it again.
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, testwait::patience, ready);
    }
};

// Two real sequencer clients: the backend and a device made here with one
// port that both sends and receives.
TEST(AlsaMidiBackend, ConnectsReceivesAndSendsThroughARealSequencerClient)
{
    if (!haveSequencer())
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    std::unique_ptr<VexaloAlsaMidiBackend> backend = VexaloAlsaMidiBackend::create("Vexalo MIDI test");
    ASSERT_NE(backend, nullptr);
    Received received;
    backend->setReceiver([&received](int reference, const uint8_t* bytes, std::size_t length, double) {
        std::lock_guard<std::mutex> hold(received.mutex);
        received.reference = reference;
        // assign replaces the bytes of an earlier message, so the comparison below sees the last
        // one alone.
        received.bytes.assign(bytes, bytes + length);
        received.changed.notify_all();
    });
    backend->setSetupChangedHandler([&received] {
        std::lock_guard<std::mutex> hold(received.mutex);
        ++received.setupChanges;
        received.changed.notify_all();
    });

    snd_seq_t* device = nullptr;
    ASSERT_EQ(snd_seq_open(&device, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    snd_seq_set_client_name(device, "Vexalo test device");
    // The READ pair lets others subscribe to what the port sends, which makes it a source; the
    // WRITE pair makes it a destination.
    const int devicePort = snd_seq_create_simple_port(
        device, "Pads", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                            SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    ASSERT_GE(devicePort, 0);
    EXPECT_TRUE(received.waitFor([&] { return received.setupChanges > 0; })) << "no set-up change announced";

    const std::string name = "Vexalo test device - Pads";
    VexaloMidiEndpoint source;
    for (const VexaloMidiEndpoint& endpoint : backend->sources())
        if (endpoint.name == name)
            source = endpoint;
    ASSERT_EQ(source.name, name);
    EXPECT_EQ(source.uniqueID, VexaloAlsaMidiBackend::uniqueIDOf("Vexalo test device", "Pads"));
    // The 3 is the caller's own tag: the receiver gets it back with each message from this source.
    ASSERT_TRUE(backend->connectSource(source, 3));

    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, devicePort);
    // Addressed to the port's subscribers, so the note arrives only if connectSource really
    // subscribed. Direct delivery uses no queue, and snd_seq_event_output_direct no output buffer
    // to drain.
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_noteon(&event, 0, 0x3C, 0x40);
    ASSERT_GE(snd_seq_event_output_direct(device, &event), 0);
    ASSERT_TRUE(received.waitFor([&] { return !received.bytes.empty(); }));
    EXPECT_EQ(received.reference, 3);
    EXPECT_EQ(received.bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x40}));

    int index = -1;
    const std::vector<VexaloMidiEndpoint> destinations = backend->destinations();
    for (std::size_t i = 0; i < destinations.size(); ++i)
        if (destinations[i].name == name)
            index = static_cast<int>(i);
    ASSERT_GE(index, 0);
    // Status 0xB9 is a control change (0xB0) on channel 9, so the device should read channel 9,
    // controller 7, value 127.
    const uint8_t controlChange[3] = {0xB9, 7, 127};
    ASSERT_TRUE(backend->send(index, controlChange, 3));
    snd_seq_event_t* in = nullptr;
    // Without this the input call would block and the loop could never look at its deadline.
    snd_seq_nonblock(device, 1);
    const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
    while (snd_seq_event_input(device, &in) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->type, SND_SEQ_EVENT_CONTROLLER);
    EXPECT_EQ(in->data.control.channel, 9);
    EXPECT_EQ(in->data.control.param, 7u);
    EXPECT_EQ(in->data.control.value, 127);
    // send takes an index into destinations(); the list's size is one past its last entry and must
    // be refused.
    EXPECT_FALSE(backend->send(static_cast<int>(destinations.size()), controlChange, 3));

    backend->disconnectSource(source);
    snd_seq_close(device);
}

}  // namespace
