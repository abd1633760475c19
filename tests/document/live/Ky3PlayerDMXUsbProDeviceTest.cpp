// The DMX USB Pro device against a pseudo-terminal: the test plays the
// widget on the master side.
#include "Ky3PlayerDMXUsbProDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "DMXUsbProWidget.h"
#include "PseudoTerminal.h"
#include "WaitFor.h"

using serialtest::Bytes;
using serialtest::frame;
using serialtest::Message;
using serialtest::PseudoTerminal;
using serialtest::Widget;

namespace {

using namespace std::chrono_literals;

// The threads of this process.
std::size_t threadCount()
{
    // Linux lists one directory per thread of the process under /proc/self/task.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(Ky3PlayerDMXUsbProDevice, ItsNameComesFromTheWidgetsRepliesAndTheWidgetIsConfigured)
{
    Widget widget;
    ASSERT_TRUE(widget.pty.ok());
    // The second argument selects sending. The constructor asks the widget for its firmware
    // version and serial number, so the name is complete on return.
    Ky3PlayerDMXUsbProDevice device(widget.pty.slavePath, true);
    EXPECT_FALSE(device.isFailed());
    EXPECT_EQ(device.getName(), "ENTTEC DMX USB PRO 1.44 12345678");
    Message message;
    // Label 4 is what a sending device sends at start-up; a receiving one sends label 8 instead.
    ASSERT_TRUE(widget.waitFor(4, message));
    EXPECT_EQ(message.data, (Bytes{0, 0, 9, 1, 40}));
}

TEST(Ky3PlayerDMXUsbProDevice, SendModeSendsAFrameOfEveryChannelUpToTheHighestEverSet)
{
    Widget widget;
    Ky3PlayerDMXUsbProDevice device(widget.pty.slavePath, true);
    Message message;
    ASSERT_TRUE(widget.waitFor(4, message));
    EXPECT_TRUE(device.send(1, 255));
    ASSERT_TRUE(widget.waitFor(6, message));
    // Setting channel 1 alone still gives a frame of 32 channels, 1 + 32 = 33 bytes.
    Bytes expected(33, 0);
    expected[1] = 255;
    EXPECT_EQ(message.data, expected) << "the start code and channels 1 to 32";

    EXPECT_TRUE(device.send(100, 10));
    EXPECT_TRUE(device.send(100, 11));  // coalesced within the period
    // One frame has to carry both calls, with the later value 11. It is 1 + 100 bytes long and
    // still repeats channel 1, since a frame holds the whole state and not just the changes.
    ASSERT_TRUE(widget.waitFor(6, message));
    ASSERT_EQ(message.data.size(), 101u);
    EXPECT_EQ(message.data[1], 255);
    EXPECT_EQ(message.data[100], 11);
    EXPECT_EQ(device.getCurrentState()[100], 11);

    // Leaves time for another frame to arrive, which would show that frames are repeated without a
    // change or that the two calls were not merged.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(widget.countOf(6), 0u) << "no change, no frame";

    EXPECT_TRUE(device.send(0, 0xCC)) << "channel 0 is the start code slot";
    EXPECT_TRUE(device.send(512, 1));
    // 513 lies past the last channel and is refused, so the next frame ends at channel 512 with
    // 513 bytes.
    EXPECT_FALSE(device.send(513, 1));
    EXPECT_FALSE(device.packetsReady());
    EXPECT_TRUE(device.dequeuePackets().empty());
    ASSERT_TRUE(widget.waitFor(6, message));
    ASSERT_EQ(message.data.size(), 513u);
    EXPECT_EQ(message.data[0], 0xCC);
}

TEST(Ky3PlayerDMXUsbProDevice, ReceiveModeQueuesTheChangedChannelsOfChangeOfStateMessages)
{
    Widget widget;
    // Held by pointer so the test can destroy the device midway and watch what it sends on
    // stopping.
    auto device = std::make_unique<Ky3PlayerDMXUsbProDevice>(widget.pty.slavePath, false);
    Message message;
    ASSERT_TRUE(widget.waitFor(8, message));
    EXPECT_EQ(message.data, (Bytes{1}));
    EXPECT_FALSE(device->send(1, 1)) << "a receiving device sends nothing";

    // Block 2, flags 0x05: channels 16 and 18.
    ASSERT_TRUE(widget.send(frame(9, {2, 0x05, 0, 0, 0, 0, 7, 9})));
    // A message of another label is ignored.
    ASSERT_TRUE(widget.send(frame(5, {1, 2, 3})));
    // The last flag of block 0 and the first of the next byte: channels 7, 8.
    ASSERT_TRUE(widget.send(frame(9, {0, 0x80, 0x01, 0, 0, 0, 50, 60})));
    // A change message holds a block number, five bytes of flags and one value for each set flag.
    // The channel is block times 8 plus the flag's position: block 2 with bits 0 and 2 gives 16
    // and 18, and in block 0 bit 7 of the first flag byte and bit 0 of the second give 7 and 8.
    std::vector<Ky3PlayerDMXPacket> changes;
    testwait::until([&] {
        // Dequeuing empties the queue and the worker may deliver the messages separately, so the
        // changes are collected over several polls.
        for (const Ky3PlayerDMXPacket& change : device->dequeuePackets())
            changes.push_back(change);
        return changes.size() >= 4;
    });
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].channel, 16);
    EXPECT_EQ(changes[0].value, 7);
    EXPECT_EQ(changes[1].channel, 18);
    EXPECT_EQ(changes[1].value, 9);
    EXPECT_EQ(changes[2].channel, 7);
    EXPECT_EQ(changes[3].channel, 8);
    EXPECT_EQ(changes[3].value, 60);
    EXPECT_GT(changes[0].time, 0.0);
    // The state is indexed by channel, with index 0 for the start code: 1 + 512 entries.
    const std::vector<uint8_t> values = device->getCurrentState();
    ASSERT_EQ(values.size(), 513u);
    EXPECT_EQ(values[16], 7);
    EXPECT_EQ(values[18], 9);
    EXPECT_FALSE(device->packetsReady());

    device.reset();
    ASSERT_TRUE(widget.waitFor(3, message)) << "a stopping receiver asks for the parameters again";
    EXPECT_EQ(message.data, (Bytes{0, 0}));
}

TEST(Ky3PlayerDMXUsbProDevice, AMalformedChangeOfStatePrintsOneLineAndKeepsWhatCameBefore)
{
    Ky3PlayerDMXUsbProDevice device("", false);  // decoding needs no port
    // Decoding runs on this thread, so the output is complete as soon as the calls return.
    testing::internal::CaptureStderr();
    // Block 64, flag bit 1: channel 513.
    device.decodeChangeOfState({64, 0x02, 0, 0, 0, 0, 5});
    // Three flagged channels, two values.
    device.decodeChangeOfState({1, 0x07, 0, 0, 0, 0, 11, 12});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "Out of bound RECEIVE_DMX_ON_CHANGE Packet : Channel(513) Data(40 02 00 00 00 00 05 )\n"
              "Out of bound RECEIVE_DMX_ON_CHANGE Packet : Channel(10) Data(01 07 00 00 00 00 0b 0c )\n");
    // Block 64 bit 1 is 64 * 8 + 1 = 513, out of range, and yields nothing. The second message
    // gives channels 8 and 9 their values; the flag for channel 10 has none left, which prints the
    // line naming that channel.
    const std::vector<Ky3PlayerDMXPacket> changes = device.dequeuePackets();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].channel, 8);
    EXPECT_EQ(changes[1].channel, 9);
    EXPECT_EQ(changes[1].value, 12);
}

TEST(Ky3PlayerDMXUsbProDevice, AReceiveQueueKeepsTheNewest4096Changes)
{
    Ky3PlayerDMXUsbProDevice device("", false);
    for (int i = 0; i < 5000; ++i)
        device.decodeChangeOfState({0, 0x01, 0, 0, 0, 0, static_cast<uint8_t>(i)});
    const std::vector<Ky3PlayerDMXPacket> changes = device.dequeuePackets();
    ASSERT_EQ(changes.size(), Ky3PlayerDMXUsbProDevice::maxQueuedChanges);
    // The oldest 5000 - 4096 = 904 changes fall out. Values are stored in a byte, so the last,
    // 4999, reads 135 and the first kept, 904, reads 136.
    EXPECT_EQ(changes.back().value, static_cast<uint8_t>(4999));
    EXPECT_EQ(changes.front().value, static_cast<uint8_t>(5000 - 4096));
}

TEST(Ky3PlayerDMXUsbProDevice, AMessageCutShortIsNotDecoded)
{
    Widget widget;
    Ky3PlayerDMXUsbProDevice device(widget.pty.slavePath, false);
    Message message;
    ASSERT_TRUE(widget.waitFor(8, message));
    // Eight data bytes announced, six sent: the read times out and the
    // worker drops the message.
    ASSERT_TRUE(widget.send({0x7E, 9, 8, 0, 0, 0x01, 0, 0, 0, 0}));
    // The next frame must wait until the drop is counted; sent earlier, its bytes would fill up
    // the cut message.
    testwait::until([&] { return device.droppedMessageCount() != 0; });
    ASSERT_EQ(device.droppedMessageCount(), 1u);
    ASSERT_TRUE(widget.send(frame(9, {0, 0x02, 0, 0, 0, 0, 77})));
    std::vector<Ky3PlayerDMXPacket> changes;
    testwait::until([&] {
        changes = device.dequeuePackets();
        return !changes.empty();
    });
    // Channel 0, flagged by the cut message, must not turn up.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].channel, 1);
    EXPECT_EQ(changes[0].value, 77);
}

// The device gives up its questions to a widget that never answers (the constructor returns).
TEST(Ky3PlayerDMXUsbProDevice, AWidgetThatNeverAnswersLeavesTheNameBare)
{
    Widget widget(false);
    // Capturing starts before construction, because the questions are asked and given up in the
    // constructor.
    testing::internal::CaptureStderr();
    Ky3PlayerDMXUsbProDevice device(widget.pty.slavePath, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DMX USB Pro : could not get firmware version\nDMX USB Pro : could not get serial number\n");
    EXPECT_EQ(device.getName(), "ENTTEC DMX USB PRO");
    EXPECT_TRUE(device.send(3, 3)) << "the device still starts";
    Message message;
    EXPECT_TRUE(widget.waitFor(6, message));
}

TEST(Ky3PlayerDMXUsbProDevice, APortThatCannotBeOpenedFails)
{
    Ky3PlayerDMXUsbProDevice device("/nonexistent/ttyUSB0", true);
    EXPECT_TRUE(device.isFailed());
    EXPECT_EQ(device.getName(), "ENTTEC DMX USB PRO failed");
    EXPECT_FALSE(device.send(1, 1));
    // The state can still be read after a failed start, with its full 513 entries.
    EXPECT_EQ(device.getCurrentState().size(), 513u);
}

// A sender finds the loss by itself, idle after its last frame or with a
// value set after the loss (a frame due then: the worker reads what waits
// before it writes, or writes).
TEST(Ky3PlayerDMXUsbProDevice, ALostDeviceSaysSoOnceEndsItsWorkerAndRefusesSends)
{
    const struct {
        const char* name;
        bool sending;
        bool setAfterTheLoss;
    } cases[] = {{"receiving", false, false}, {"sending, idle", true, false}, {"sending a value", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool sending = c.sending;
        Widget widget;
        auto device = std::make_unique<Ky3PlayerDMXUsbProDevice>(widget.pty.slavePath, sending);
        Message message;
        ASSERT_TRUE(widget.waitFor(sending ? 4 : 8, message));
        if (sending) {
            ASSERT_TRUE(device->send(1, 1));
            ASSERT_TRUE(widget.waitFor(6, message));
        }
        // The device's worker and the widget's reader are two of these.
        const std::size_t threads = threadCount();
        testing::internal::CaptureStderr();
        widget.pullOut();  // ends the widget's reader
        if (c.setAfterTheLoss)
            device->send(2, 1);  // taken, or refused when the worker found the loss first
        EXPECT_TRUE(testwait::until([&] { return device->isFailed(); }));
        EXPECT_FALSE(device->send(1, 2));
        EXPECT_TRUE(testwait::until([&] { return threadCount() == threads - 2; })) << "the worker ends by itself";
        // Destroying the device before the output is read brings anything printed on shutdown into
        // the exact comparison, so a second message would fail it.
        device.reset();
        const std::string printed = testing::internal::GetCapturedStderr();
        // A sender may notice the loss while writing a frame or while reading; a waiting receiver
        // notices it while reading.
        if (sending)
            EXPECT_TRUE(printed == "DMX USB Pro device disappeared while writing\n" ||
                        printed == "DMX USB Pro device disappeared while reading\n")
                << printed;
        else
            EXPECT_EQ(printed, "DMX USB Pro device disappeared while reading\n");
    }
}

}  // namespace
