// The LanBox packet builders and the UDP sender. The sender is tested
// against a socket bound on 127.0.0.1 at the LanBox port, 4777; no other
// address is ever sent to.
#include "Ky3PlayerDMX.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds one packet under construction. The iovec points at the buffer and its length starts at 0;
// the builders set iov_len, and bytes() returns just the part filled so far.
class LanboxPacketTest : public ::testing::Test {
protected:
    uint8_t buffer[lcu_maxPacket] = {};
    iovec packet{buffer, 0};
    Bytes bytes() const { return Bytes(buffer, buffer + packet.iov_len); }
    // The packet number sits in bytes 2 and 3, high byte first.
    uint16_t sequence() const { return static_cast<uint16_t>((buffer[2] << 8) | buffer[3]); }
};

TEST_F(LanboxPacketTest, AWriteOfThreeValuesIsThirteenBytes)
{
    lcu_init(&packet);
    const uint16_t first = sequence();
    // The builder writes the message header, counts the values into the length and returns where
    // they go, so the caller fills them in afterwards. The total is 4 bytes of packet header, 6 of
    // message header and 3 values.
    uint8_t* values = lcu_add_write(&packet, 1, 3, 1);
    ASSERT_NE(values, nullptr);
    values[0] = 10;
    values[1] = 20;
    values[2] = 30;
    // The message's length field covers its own header and values, 6 + 3 = 9. The number bytes are
    // taken from the buffer because the counter runs on from packet to packet.
    EXPECT_EQ(bytes(), (Bytes{0xC0, 0xB7, buffer[2], buffer[3], 0xCA, 0x01, 0x00, 0x09, 0x00, 0x01, 10, 20, 30}));
    lcu_init(&packet);
    // The cast lets the comparison hold when the counter wraps from 65535 to 0.
    EXPECT_EQ(sequence(), static_cast<uint16_t>(first + 1)) << "each packet takes the next number";
    EXPECT_EQ(packet.iov_len, 4u);
}

TEST_F(LanboxPacketTest, AMessageAfterAnOddLengthOneStartsAtAnEvenOffset)
{
    lcu_init(&packet);
    ASSERT_NE(lcu_add_write(&packet, 1, 3, 1), nullptr);  // ends at 13
    uint8_t* values = lcu_add_publish(&packet, 0x1234, 2, 255);
    ASSERT_NE(values, nullptr);
    // The first message ends at 13, one pad byte brings it to 14, and the values follow a 6-byte
    // header; 20 + 2 gives the length of 22.
    EXPECT_EQ(values, buffer + 14 + 6);
    EXPECT_EQ(packet.iov_len, 22u);
    EXPECT_EQ(buffer[13], 0) << "the pad byte";
    EXPECT_EQ(Bytes(buffer + 14, buffer + 20), (Bytes{0xC9, 0xFF, 0x00, 0x08, 0x12, 0x34}));
}

TEST_F(LanboxPacketTest, BadArgumentsAndMessagesThatDoNotFitAreRefused)
{
    struct Case {
        int start, count, id, error;
    };
    // Start 65535 with two channels would run to 65536, past the last one. A count of 1463 needs 4
    // + 6 + 1463 = 1473 bytes, one more than the packet holds.
    const Case cases[] = {
        {1, 0, 1, EINVAL},     {0, 1, 1, EINVAL},    {-5, 1, 1, EINVAL},   {1, 1, 0, EINVAL},
        {1, 1, 256, EINVAL},   {65535, 2, 1, EINVAL}, {1, 1463, 1, EMSGSIZE},
    };
    for (const Case& c : cases) {
        lcu_init(&packet);
        // Successful calls need not reset errno, so it is cleared to keep one case's error from
        // passing for the next one's.
        errno = 0;
        EXPECT_EQ(lcu_add_dmsg(&packet, c.start, c.count, c.id, 0xCA), nullptr) << c.start << " " << c.count;
        EXPECT_EQ(errno, c.error) << c.start << " " << c.count << " " << c.id;
        EXPECT_EQ(packet.iov_len, 4u);
    }
    lcu_init(&packet);
    EXPECT_NE(lcu_add_write(&packet, 65535, 1, 1), nullptr) << "the last channel";
    lcu_init(&packet);
    EXPECT_NE(lcu_add_write(&packet, 1, 1462, 1), nullptr) << "the largest write fits exactly";
    EXPECT_EQ(packet.iov_len, lcu_maxPacket);
    // After an odd-length message the pad byte counts: this one would end one
    // byte past the packet.
    lcu_init(&packet);
    ASSERT_NE(lcu_add_write(&packet, 1, 1, 1), nullptr);  // ends at 11
    // The second message starts at 12: 12 + 6 + 1455 = 1473 is refused, while 1454 fills the
    // packet to 1472. The refusal leaves the packet usable for the next attempt.
    EXPECT_EQ(lcu_add_write(&packet, 1, 1455, 1), nullptr);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_NE(lcu_add_write(&packet, 1, 1454, 1), nullptr);
    EXPECT_EQ(packet.iov_len, lcu_maxPacket);
}

// A UDP socket bound on 127.0.0.1:4777. Another run of these tests on the
// same machine may hold the port for a moment: binding is retried.
class LanboxListener {
public:
    LanboxListener()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(Ky3PlayerDMX::lanboxPort);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
        while (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            // Only a taken port is worth waiting for; another error, or a port still taken at the
            // deadline, ends with fd at -1, which the test checks.
            if (errno != EADDRINUSE || std::chrono::steady_clock::now() > deadline) {
                ::close(fd);
                fd = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~LanboxListener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    LanboxListener(const LanboxListener&) = delete;
    LanboxListener& operator=(const LanboxListener&) = delete;

    Bytes receive(int timeoutMs = testwait::patienceMs)
    {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) <= 0)
            return {};
        // Larger than the biggest packet, so no datagram from the sender is cut off.
        uint8_t datagram[2048];
        const ssize_t n = recv(fd, datagram, sizeof datagram, 0);
        return n > 0 ? Bytes(datagram, datagram + n) : Bytes();
    }

    int fd = -1;
};

class LanboxSenderTest : public ::testing::Test {
protected:
    void SetUp() override { Ky3PlayerDMX::init(); }
    void TearDown() override { Ky3PlayerDMX::cleanup(); }
};

TEST_F(LanboxSenderTest, AConnectedSlotSendsEachQueuedMessageAsOnePacket)
{
    LanboxListener listener;
    if (listener.fd < 0)
        GTEST_SKIP() << "127.0.0.1:4777 stays taken by another program";
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(2), Ky3PlayerDMX::statusNotStarted);
    Ky3PlayerDMX::startLanbox(2, "127.0.0.1");
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(2), Ky3PlayerDMX::statusConnected) << "the start returned once connected";

    Ky3PlayerDMXMessage first;
    first.startChannel = 1;
    first.count = 3;
    first.values = {10, 20, 30};
    Ky3PlayerDMXMessage second;
    second.startChannel = 300;
    second.count = 2;
    second.values = {1, 2};
    Ky3PlayerDMXMessage tooLong;
    tooLong.startChannel = 1;
    tooLong.count = 1463;
    tooLong.values.assign(1463, 0);
    Ky3PlayerDMXMessage fewerValues;
    fewerValues.startChannel = 1;
    fewerValues.count = 4;
    fewerValues.values = {1};
    // The two unusable messages sit between the good ones: one is 1463 values long, the other
    // announces 4 values but has 1. Receiving second right after first shows that neither was
    // sent.
    for (const Ky3PlayerDMXMessage* message : {&first, &tooLong, &fewerValues, &second})
        Ky3PlayerDMX::sendMessage(2, *message, "127.0.0.1");

    const Bytes a = listener.receive();
    ASSERT_EQ(a.size(), 13u);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 2), (Bytes{0xC0, 0xB7}));
    EXPECT_EQ(Bytes(a.begin() + 4, a.end()), (Bytes{0xCA, 0x01, 0x00, 0x09, 0x00, 0x01, 10, 20, 30}));
    const Bytes b = listener.receive();
    ASSERT_EQ(b.size(), 12u) << "the messages that do not fit are skipped";
    // Channel 300 is 0x012C, sent high byte first, and the length is 6 + 2 = 8.
    EXPECT_EQ(Bytes(b.begin() + 4, b.end()), (Bytes{0xCA, 0x01, 0x00, 0x08, 0x01, 0x2C, 1, 2}));
    // Asks for different numbers, not consecutive ones, since skipped messages may have used some.
    EXPECT_NE((b[2] << 8) | b[3], (a[2] << 8) | a[3]) << "every packet has a number of its own";

    Ky3PlayerDMX::startLanbox(2, "127.0.0.2");  // a running slot is left alone
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(2), Ky3PlayerDMX::statusConnected);
    Ky3PlayerDMX::stopLanbox(2);
    // Stopping does not change the status, so a connected status alone does not tell a running
    // slot from a stopped one.
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(2), Ky3PlayerDMX::statusConnected);
}

TEST_F(LanboxSenderTest, AMalformedAddressFailsAndTheSlotMayBeStartedAgain)
{
    Ky3PlayerDMX::startLanbox(0, "not an address");
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(0), Ky3PlayerDMX::statusFailed);
    Ky3PlayerDMX::startLanbox(0, "300.1.2.3");
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(0), Ky3PlayerDMX::statusFailed);
    // Queuing for a failed slot tries to start it again, and fails again.
    Ky3PlayerDMXMessage message;
    message.startChannel = 1;
    message.count = 1;
    message.values = {1};
    Ky3PlayerDMX::sendMessage(0, message, "also bad");
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(0), Ky3PlayerDMX::statusFailed);
}

TEST_F(LanboxSenderTest, SlotsOutsideZeroToFiveAreLeftAlone)
{
    for (const int slot : {-1, 6}) {
        Ky3PlayerDMX::startLanbox(slot, "127.0.0.1");
        EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(slot), Ky3PlayerDMX::statusNotStarted);
        Ky3PlayerDMX::sendMessage(slot, Ky3PlayerDMXMessage(), "127.0.0.1");
    }
    // The valid slots next to the rejected numbers must be untouched as well.
    for (int slot = 0; slot < Ky3PlayerDMX::slotCount; ++slot)
        EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(slot), Ky3PlayerDMX::statusNotStarted);
}

}  // namespace
