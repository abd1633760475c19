// DMX channel writes to up to six LanBox controllers over UDP (port 4777),
// one sender thread per controller slot. It stands apart from the DMX
// manager: the preferences' connect button starts a slot with the typed
// address; whatever fills a slot's queue with sendMessage has it sent.
//
// LanBox packet, 16-bit numbers big-endian: 0xC0 0xB7, a sequence number,
// then messages, each at an even offset: command (0xCA write, 0xC9
// publish), id (1 to 255), message length (count + 6), start channel, the
// count values. A packet holds at most lcu_maxPacket bytes.
//
// A slot's status: 2 not started, 1 starting, 0 connected (its sender runs),
// 3 the address was bad or could not be connected to (it may be started
// again).
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes a LanBox packet may hold.
constexpr std::size_t lcu_maxPacket = 1472;

// Starts a packet in the buffer iov describes (at least lcu_maxPacket
// bytes): the header with the next sequence number; the length becomes 4.
void lcu_init(iovec* iov);
// Appends a message header at the length rounded up to even and returns
// where its count values go, for the caller to fill; the length grows past
// them. Null with errno EINVAL when start or count is not positive, start +
// count passes 65536 or id lies outside 1 to 255; null with errno EMSGSIZE
// when the message would not fit.
uint8_t* lcu_add_dmsg(iovec* iov, int start, int count, int id, int command);
uint8_t* lcu_add_write(iovec* iov, int start, int count, int id);
uint8_t* lcu_add_publish(iovec* iov, int start, int count, int id);

// One channel write: count values from the start channel.
struct Ky3PlayerDMXMessage {
    int32_t universe = 0;  // not read by the sender
    int32_t startChannel = 0;
    int32_t count = 0;
    std::vector<uint8_t> values;  // at least count values
};

class Ky3PlayerDMX {
public:
    enum : int32_t {
        statusConnected = 0,
        statusStarting = 1,
        statusNotStarted = 2,
        statusFailed = 3,
    };
    static constexpr int slotCount = 6;
    static constexpr uint16_t lanboxPort = 4777;

    // Every slot not started (at launch).
    static void init();
    // Stops and joins every sender, empties the queues and leaves every slot
    // not started (at quit).
    static void cleanup();
    // Starts the sender of a slot (0 to 5) that is not running, with address
    // (dotted decimal), and returns once it connected (status 0) or failed
    // (3). A running slot or a slot outside 0 to 5 is left alone.
    static void startLanbox(int slot, const std::string& address);
    // Does nothing: a slot runs until cleanup.
    static void stopLanbox(int slot);
    // The slot's status; statusNotStarted outside 0 to 5.
    static int getLanboxStatus(int slot);
    // Starts the slot with address when it is not running, then queues a
    // copy of message for its sender.
    static void sendMessage(int slot, const Ky3PlayerDMXMessage& message, const std::string& address);
};
