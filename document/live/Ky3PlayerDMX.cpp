/*
 * Queues channel writes per controller slot and lets one thread per slot send them as UDP
 * datagrams, about 30 rounds a second. sendMessage starts the slot if needed and appends to its
 * queue; threadEntry takes the whole queue in each round and has sendPacket build one packet per
 * message with the lcu functions. Starts and cleanup are serialised by startLanboxLock, the queues
 * are guarded by messageLock, and signalMutex covers status changes and the stop flag. Where these
 * locks nest they are taken in that order, which has to stay so to avoid a deadlock.
 */
#include "Ky3PlayerDMX.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Ky3Lock.h"

namespace {

// Integer division gives 33333 microseconds.
constexpr auto sendPeriod = std::chrono::microseconds(1000000 / 30);

// Shared by the senders of all slots, so one controller may see gaps in the numbers it receives.
std::atomic<uint16_t> g_seqnum{0};

// One controller slot.
struct Ky3DMXLanbox {
    std::atomic<int32_t> status{Ky3PlayerDMX::statusNotStarted};
    std::atomic<bool> running{false};  // a sender thread exists
    std::string address;
    std::string secondAddress;  // not used
    std::vector<Ky3PlayerDMXMessage> queue;  // guarded by messageLock
    std::thread thread;
};

Ky3DMXLanbox lanbox[Ky3PlayerDMX::slotCount];

Ky3Lock& messageLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3Lock& startLanboxLock()
{
    static Ky3Lock lock(true);
    return lock;
}

// Wakes waits on slot status changes and ends the senders at cleanup.
std::mutex signalMutex;
std::condition_variable signal;
bool stopAll = false;

// The status is atomic, yet it changes under signalMutex: otherwise the change could fall between
// the test and the sleep of the wait in startLanbox, and the wake-up would be lost.
void setStatus(Ky3DMXLanbox& slot, int32_t status)
{
    {
        std::lock_guard<std::mutex> hold(signalMutex);
        slot.status = status;
    }
    signal.notify_all();
}

// Sends one message as a packet of its own. After the 4 header bytes and the 6 of the message,
// 1462 values fit; a longer message is dropped whole, though it has used up a sequence number.
void sendPacket(int fd, const Ky3PlayerDMXMessage& message)
{
    uint8_t buffer[lcu_maxPacket];
    iovec packet{buffer, 0};
    lcu_init(&packet);
    uint8_t* values = lcu_add_write(&packet, message.startChannel, message.count, 1);
    // The null test comes first: it has already ruled out a count of zero or less, so the cast to
    // an unsigned size is sound.
    if (values == nullptr || message.values.size() < static_cast<std::size_t>(message.count))
        return;  // does not fit, or bad arguments
    std::memcpy(values, message.values.data(), static_cast<std::size_t>(message.count));
    // A controller that is not listening refuses the datagram; the next
    // packet is tried all the same.
    if (writev(fd, &packet, 1) < 0) {
    }
}

void threadEntry(int number)
{
    // The address is read without a lock because startLanbox writes it before it creates this
    // thread.
    Ky3DMXLanbox& slot = lanbox[number];
    slot.running = true;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Ky3PlayerDMX::lanboxPort);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting a UDP socket only fixes the destination and exchanges nothing, so the connected
    // status does not show that a controller answers.
    if (fd < 0 || inet_pton(AF_INET, slot.address.c_str(), &to.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        // Cleared before the status is published, so that a caller woken by the failure already
        // finds the slot free to start again.
        slot.running = false;
        setStatus(slot, Ky3PlayerDMX::statusFailed);
        return;
    }
    setStatus(slot, Ky3PlayerDMX::statusConnected);
    std::vector<Ky3PlayerDMXMessage> taken;
    for (;;) {
        {
            // The queue is swapped out under the lock and sent after its release, so sendMessage
            // never waits for the network.
            std::lock_guard<Ky3Lock> hold(messageLock());
            taken.swap(slot.queue);
            slot.queue.clear();
        }
        for (const Ky3PlayerDMXMessage& message : taken)
            sendPacket(fd, message);
        taken.clear();
        std::unique_lock<std::mutex> wait(signalMutex);
        // True only when stopAll is set. A status change of another slot also wakes this wait, but
        // the predicate sends it back to sleep for the rest of the period.
        if (signal.wait_for(wait, sendPeriod, [] { return stopAll; }))
            break;
    }
    ::close(fd);
    slot.running = false;
}

}  // namespace

// Numbers start at 1 and wrap from 65535 to 0. Number 258 is written as the bytes 1 and 2.
void lcu_init(iovec* iov)
{
    auto* bytes = static_cast<uint8_t*>(iov->iov_base);
    const uint16_t number = static_cast<uint16_t>(g_seqnum.fetch_add(1) + 1);
    bytes[0] = 0xC0;
    bytes[1] = 0xB7;
    bytes[2] = static_cast<uint8_t>(number >> 8);
    bytes[3] = static_cast<uint8_t>(number & 0xFF);
    iov->iov_len = 4;
}

uint8_t* lcu_add_dmsg(iovec* iov, int start, int count, int id, int command)
{
    if (start <= 0 || count <= 0 || start + count > 65536 || id < 1 || id > 255) {
        errno = EINVAL;
        return nullptr;
    }
    // The message starts at an even offset, and its end must stay inside the
    // packet also when a pad byte comes before it.
    const std::size_t at = (iov->iov_len + 1) & ~static_cast<std::size_t>(1);
    // With 3 values in a fresh packet the message starts at 4, its length is 9 and the packet ends
    // at 13. A second message then starts at 14, with a zero pad byte at 13.
    const std::size_t length = static_cast<std::size_t>(count) + 6;
    // Both refusals come before the first write, so the packet built so far stays intact. This
    // limit also keeps the length within its two bytes.
    if (at + length > lcu_maxPacket) {
        errno = EMSGSIZE;
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(iov->iov_base);
    if (at > iov->iov_len)
        bytes[iov->iov_len] = 0;
    bytes[at] = static_cast<uint8_t>(command);
    bytes[at + 1] = static_cast<uint8_t>(id);
    bytes[at + 2] = static_cast<uint8_t>(length >> 8);
    bytes[at + 3] = static_cast<uint8_t>(length & 0xFF);
    bytes[at + 4] = static_cast<uint8_t>(start >> 8);
    bytes[at + 5] = static_cast<uint8_t>(start & 0xFF);
    iov->iov_len = at + length;
    return bytes + at + 6;
}

uint8_t* lcu_add_write(iovec* iov, int start, int count, int id)
{
    return lcu_add_dmsg(iov, start, count, id, 0xCA);
}

uint8_t* lcu_add_publish(iovec* iov, int start, int count, int id)
{
    return lcu_add_dmsg(iov, start, count, id, 0xC9);
}

void Ky3PlayerDMX::init()
{
    std::lock_guard<Ky3Lock> hold(startLanboxLock());
    std::lock_guard<std::mutex> signalHold(signalMutex);
    stopAll = false;
}

void Ky3PlayerDMX::cleanup()
{
    std::lock_guard<Ky3Lock> hold(startLanboxLock());
    {
        // The lock is released before the joins below, since each sender needs signalMutex to
        // leave its wait.
        std::lock_guard<std::mutex> signalHold(signalMutex);
        stopAll = true;
    }
    signal.notify_all();
    for (Ky3DMXLanbox& slot : lanbox) {
        if (slot.thread.joinable())
            slot.thread.join();
        slot.status = statusNotStarted;
        slot.address.clear();
    }
    std::lock_guard<Ky3Lock> messages(messageLock());
    for (Ky3DMXLanbox& slot : lanbox)
        slot.queue.clear();
    std::lock_guard<std::mutex> signalHold(signalMutex);
    // Lowered again so that a slot started after cleanup does not stop after its first round.
    stopAll = false;
}

void Ky3PlayerDMX::startLanbox(int number, const std::string& address)
{
    std::lock_guard<Ky3Lock> hold(startLanboxLock());
    if (number < 0 || number >= slotCount)
        return;
    Ky3DMXLanbox& slot = lanbox[number];
    if (slot.running)
        return;
    // A sender that failed has ended by itself.
    if (slot.thread.joinable())
        slot.thread.join();
    // Must come before the thread exists: set later, it could overwrite the result of a fast
    // sender and leave the wait below without an end.
    setStatus(slot, statusStarting);
    slot.address = address;
    try {
        slot.thread = std::thread(threadEntry, number);
    } catch (const std::system_error&) {
        setStatus(slot, statusFailed);
        return;
    }
    std::unique_lock<std::mutex> wait(signalMutex);
    signal.wait(wait, [&slot] { return slot.status != statusStarting; });
}

void Ky3PlayerDMX::stopLanbox(int)
{
}

int Ky3PlayerDMX::getLanboxStatus(int number)
{
    if (number < 0 || number >= slotCount)
        return statusNotStarted;
    return lanbox[number].status;
}

// The address counts only when the slot is not running; a running sender keeps the one it was
// started with.
void Ky3PlayerDMX::sendMessage(int number, const Ky3PlayerDMXMessage& message, const std::string& address)
{
    if (number < 0 || number >= slotCount)
        return;
    if (!lanbox[number].running)
        startLanbox(number, address);
    std::lock_guard<Ky3Lock> hold(messageLock());
    lanbox[number].queue.push_back(message);
}
