/*
 * Drives a DMX widget on a serial port, either sending channel values or receiving changes, as
 * chosen at construction. The constructor opens the port, queries the widget and only then starts
 * one worker thread, so the queries never compete with the worker for the port. Callers and worker
 * meet in the packets queue under the lock: send fills it for sendWorker, while receiveWorker
 * fills it through decodeChangeOfState for dequeuePackets. A lost device sets failed and
 * stopRequested, which ends the worker; the destructor joins it before closing the port.
 */
#include "Ky3PlayerDMXUsbProDevice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "PexaTimeCounter.h"

namespace {

constexpr int baudRate = 38400;
constexpr int writeTimeoutMs = 100;
constexpr int receiveTimeoutMs = 1000;
constexpr auto queryDeadline = std::chrono::seconds(1);  // per query; two queries
constexpr auto sendPeriod = std::chrono::milliseconds(25);

}  // namespace

// Does not throw when the device cannot be opened or its thread cannot start; failed tells the
// outcome. A widget that leaves a query unanswered is still used, only with a shorter name.
Ky3PlayerDMXUsbProDevice::Ky3PlayerDMXUsbProDevice(const std::string& devicePath, bool isSendMode)
    : state(slotCount, 0), path(devicePath), sendMode(isSendMode), name("ENTTEC DMX USB PRO")
{
    failed = !open(path);
    if (failed) {
        name += " failed";
        return;
    }
    std::vector<uint8_t> reply;
    if (queryWidget(labelParameters, {0, 0}, reply) && reply.size() >= 2) {
        // The reply holds the version with its low part first: the bytes 4 and 1 add " 1.4" to the
        // name.
        firmwareVersion[0] = reply[1];
        firmwareVersion[1] = reply[0];
        name += " " + std::to_string(firmwareVersion[0]) + "." + std::to_string(firmwareVersion[1]);
    } else {
        std::fprintf(stderr, "DMX USB Pro : could not get firmware version\n");
    }
    if (queryWidget(labelSerialNumber, {}, reply) && reply.size() >= 4) {
        std::copy(reply.begin(), reply.begin() + 4, serialNumber);
        char digits[16];
        // The serial number also arrives lowest byte first, so it is printed backwards: 78 56 34
        // 12 becomes " 12345678". With the space and the final zero this takes 10 of the 16
        // characters.
        std::snprintf(digits, sizeof digits, " %02x%02x%02x%02x", serialNumber[3], serialNumber[2], serialNumber[1],
                      serialNumber[0]);
        name += digits;
    } else {
        std::fprintf(stderr, "DMX USB Pro : could not get serial number\n");
    }
    flushRx();
    transmitToWidget(labelSetParameters, {0, 0, 9, 1, 40});
    if (failed)
        return;  // lost during the queries
    try {
        workerThread = std::thread([this] { sendMode ? sendWorker() : receiveWorker(); });
    } catch (const std::system_error&) {
        std::fprintf(stderr, "DMX USB Pro : cannot start the device thread\n");
        failed = true;
    }
}

Ky3PlayerDMXUsbProDevice::~Ky3PlayerDMXUsbProDevice()
{
    // The flag is set before the read is interrupted, so that a worker coming out of its read
    // finds it and leaves its loop. The port is closed only after the join, because the worker
    // still uses it on its way out.
    stopRequested = true;
    port.interruptRead();
    // Joined also after the device was lost: the thread ended by itself then.
    if (workerThread.joinable())
        workerThread.join();
    close();
}

std::vector<std::string> Ky3PlayerDMXUsbProDevice::candidatePaths()
{
    return VexaloSerialPort::candidatePaths();
}

// --- Device -------------------------------------------------------------------------------

bool Ky3PlayerDMXUsbProDevice::packetsReady() const
{
    // In send mode the queue holds values on their way out, which are not for the caller to
    // collect.
    if (sendMode)
        return false;
    std::lock_guard<Ky3Lock> hold(lock);
    return !packets.empty();
}

// Hands over the queued changes in order of arrival and applies them to state. In receive mode
// getCurrentState therefore shows only what has been dequeued, not what still waits.
std::vector<Ky3PlayerDMXPacket> Ky3PlayerDMXUsbProDevice::dequeuePackets()
{
    std::vector<Ky3PlayerDMXPacket> taken;
    if (sendMode)
        return taken;
    std::lock_guard<Ky3Lock> hold(lock);
    for (const Ky3PlayerDMXPacket& change : packets)
        state[change.channel] = change.value;
    taken.swap(packets);
    return taken;
}

std::vector<uint8_t> Ky3PlayerDMXUsbProDevice::getCurrentState() const
{
    std::lock_guard<Ky3Lock> hold(lock);
    return state;
}

// Only queues the value: true means accepted, not transmitted. The state changes at once, so
// getCurrentState may be ahead of the widget until the worker's next period.
bool Ky3PlayerDMXUsbProDevice::send(uint16_t channel, uint8_t value)
{
    if (!sendMode || failed || channel >= slotCount)
        return false;
    std::lock_guard<Ky3Lock> hold(lock);
    state[channel] = value;
    packets.push_back(Ky3PlayerDMXPacket{channel, value, 0, 0.0});
    return true;
}

std::string Ky3PlayerDMXUsbProDevice::getName() const
{
    return name;
}

// --- Port -------------------------------------------------------------------------------

bool Ky3PlayerDMXUsbProDevice::open(const std::string& devicePath)
{
    return port.open(devicePath, baudRate);
}

void Ky3PlayerDMXUsbProDevice::close()
{
    port.close();
}

// Reached from read and write, on the constructing thread or on the worker. The failed test in
// both keeps it from running twice, and the closed port makes later widget messages return -1.
void Ky3PlayerDMXUsbProDevice::lose(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    stopRequested = true;
    close();
    failed = true;
}

int Ky3PlayerDMXUsbProDevice::write(const uint8_t* bytes, std::size_t length)
{
    const int written = port.write(bytes, length, writeTimeoutMs);
    if (written < 0 && port.lost() && !failed)
        lose("DMX USB Pro device disappeared while writing");
    return written;
}

int Ky3PlayerDMXUsbProDevice::read(uint8_t* buffer, std::size_t length, int timeoutMs)
{
    const int got = port.read(buffer, length, timeoutMs);
    if (got < 0 && port.lost() && !failed)
        lose("DMX USB Pro device disappeared while reading");
    return got;
}

// Reads without waiting until a chunk comes back short: with 250 bytes pending it reads 100, 100
// and 50, then stops. An error ends it too.
void Ky3PlayerDMXUsbProDevice::flushRx()
{
    uint8_t buffer[100];
    while (read(buffer, sizeof buffer, 0) == static_cast<int>(sizeof buffer)) {
    }
}

// --- Widget messages ---------------------------------------------------------------------

int Ky3PlayerDMXUsbProDevice::transmitToWidget(uint8_t label, const uint8_t* data, std::size_t length)
{
    if (!port.isOpen() || length > maxDataLength)
        return -1;
    std::vector<uint8_t> message;
    message.reserve(length + 5);
    message.push_back(0x7E);
    message.push_back(label);
    message.push_back(static_cast<uint8_t>(length & 0xFF));
    message.push_back(static_cast<uint8_t>(length >> 8));
    if (length > 0)
        message.insert(message.end(), data, data + length);
    message.push_back(0xE7);
    // A partial write counts as a failure, as the widget would lack the rest of the frame.
    return write(message.data(), message.size()) == static_cast<int>(message.size()) ? 0 : -1;
}

int Ky3PlayerDMXUsbProDevice::transmitToWidget(uint8_t label, const std::vector<uint8_t>& data)
{
    return transmitToWidget(label, data.data(), data.size());
}

// Answers the data length, 0 when no message came, or -1 for a failure. A message without data
// also gives 0, and then only the label tells it from silence. The timeout applies to each read,
// so the whole call can take longer.
int Ky3PlayerDMXUsbProDevice::receiveFromWidget(uint8_t& label, std::vector<uint8_t>& data, int timeoutMs)
{
    label = labelNone;
    data.clear();
    if (!port.isOpen())
        return -1;
    uint8_t byte = 0;
    // Skips bytes until a start byte, so reading can resume after a broken message. The limit
    // keeps a stream without one from holding the caller for ever.
    for (int skipped = 0;; ++skipped) {
        if (stopRequested || skipped >= static_cast<int>(maxDataLength))
            return 0;
        const int got = read(&byte, 1, timeoutMs);
        if (got < 0)
            return -1;
        if (got == 0)
            return 0;
        if (byte == 0x7E)
            break;
    }
    // A message cut short is a failure, not a message of the length it
    // announced.
    uint8_t header[3];
    if (read(header, sizeof header, timeoutMs) != static_cast<int>(sizeof header))
        return -1;
    // Set before the data is read, so the caller learns which message it was even when the rest
    // fails.
    label = header[0];
    const std::size_t length = header[1] | (static_cast<std::size_t>(header[2]) << 8);
    data.resize(length);
    if (length > 0 && read(data.data(), length, timeoutMs) != static_cast<int>(length))
        return -1;
    if (read(&byte, 1, timeoutMs) != 1 || byte != 0xE7)
        return -1;
    return static_cast<int>(length);
}

// Messages with other labels that arrive before the answer are discarded. The request is repeated
// after every tenth miss, and the search ends at the deadline, after 101 attempts or when the
// device is lost.
bool Ky3PlayerDMXUsbProDevice::queryWidget(uint8_t label, const std::vector<uint8_t>& request,
                                           std::vector<uint8_t>& reply)
{
    flushRx();
    transmitToWidget(label, request);
    const auto deadline = std::chrono::steady_clock::now() + queryDeadline;
    for (int attempt = 1; attempt <= 101 && !failed; ++attempt) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        uint8_t got = labelNone;
        const int length = receiveFromWidget(got, reply, static_cast<int>(std::min<long>(left.count(), receiveTimeoutMs)));
        // A damaged answer with the right label ends the query as a failure instead of waiting for
        // another.
        if (got == label)
            return length >= 0;
        if (attempt % 10 == 0)
            transmitToWidget(label, request);
    }
    // Empties what an unrelated message may have left in the buffer.
    reply.clear();
    return false;
}

// Byte 0 gives the first channel divided by 8, bytes 1 to 5 hold 40 change flags, and from byte 6
// on come values for the flagged channels only. With block 2 and a first flag byte of 0x05,
// channel 16 takes byte 6 and channel 18 takes byte 7.
void Ky3PlayerDMXUsbProDevice::decodeChangeOfState(const std::vector<uint8_t>& data)
{
    const double time = PexaTimeCounter::get_millisecs() * 0.001;
    const int block = data.empty() ? 0 : data[0];
    int k = 0;
    for (int i = 0; i < 40; ++i) {
        const std::size_t flags = 1 + static_cast<std::size_t>(i / 8);
        const int channel = block * 8 + i;
        const bool flagsThere = flags < data.size();
        if (flagsThere && ((data[flags] >> (i % 8)) & 1) == 0)
            continue;
        // k counts the flagged channels, not the bits, because the values are packed without gaps.
        const std::size_t at = 6 + static_cast<std::size_t>(k);
        // Empty data ends here in the first round, as its flag byte is missing. The channel limit
        // matters because dequeuePackets indexes state without a check.
        if (!flagsThere || at >= data.size() || channel > 512) {
            std::string line = "Out of bound RECEIVE_DMX_ON_CHANGE Packet : Channel(" + std::to_string(channel) +
                               ") Data(";
            char hex[4];
            for (uint8_t byte : data) {
                std::snprintf(hex, sizeof hex, "%02x ", byte);
                line += hex;
            }
            std::fprintf(stderr, "%s)\n", line.c_str());
            return;  // the changes decoded so far stay queued
        }
        std::lock_guard<Ky3Lock> hold(lock);
        packets.push_back(Ky3PlayerDMXPacket{static_cast<uint16_t>(channel), data[at], 0, time});
        // When nobody collects the changes, the oldest makes room for the newest and the queue
        // stays bounded.
        if (packets.size() > maxQueuedChanges)
            packets.erase(packets.begin());
        ++k;
    }
}

// --- Workers -------------------------------------------------------------------------------

void Ky3PlayerDMXUsbProDevice::sendWorker()
{
    std::array<uint8_t, slotCount> frame{};
    // Frames run from entry 0 to the highest channel used so far, at least 33 bytes. A change on
    // channel 100 makes this and all later frames 101 bytes long.
    std::size_t highest = 32;
    flushRx();
    auto due = std::chrono::steady_clock::now();
    while (!stopRequested) {
        // Periods missed (a stalled thread) are not made up for.
        due = std::max(due + sendPeriod, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(due);
        // What waits is read in every period, with or without a frame to
        // send: a device gone while nothing changed is found here.
        flushRx();
        bool changed = false;
        {
            std::lock_guard<Ky3Lock> hold(lock);
            // Several changes of one channel within a period collapse into the last value. The
            // frame is sent after the lock is released, so send does not wait for the port.
            for (const Ky3PlayerDMXPacket& change : packets) {
                frame[change.channel] = change.value;
                highest = std::max<std::size_t>(highest, change.channel);
                changed = true;
            }
            packets.clear();
        }
        // The flag is tested again because flushRx may just have found the device gone.
        if (changed && !stopRequested)
            transmitToWidget(labelOutputFrame, frame.data(), highest + 1);
    }
    flushRx();
}

void Ky3PlayerDMXUsbProDevice::receiveWorker()
{
    flushRx();
    transmitToWidget(labelReceiveOnChange, {1});
    std::vector<uint8_t> data;
    while (!stopRequested) {
        uint8_t label = labelNone;
        const int length = receiveFromWidget(label, data);
        // Messages cut short or wrongly ended are counted and skipped. A lost device also gives -1
        // here, but it has set stopRequested, so the loop ends.
        if (length < 0)
            ++droppedMessages;
        else if (label == labelChangeOfState)
            decodeChangeOfState(data);
    }
    transmitToWidget(labelParameters, {0, 0});
    flushRx();
}
