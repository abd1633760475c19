// The DMX device of an ENTTEC DMX USB PRO widget on a serial port (38400
// baud, raw). One device works in one direction, chosen at creation, with a
// worker thread of its own:
// - send mode: scripts set channel values; every 25 ms in which some were
//   set, the worker sends one DMX frame carrying every channel up to the
//   highest ever set (at least 32); every 25 ms it reads and drops what the
//   widget sent, so that it finds the device gone even when nothing changes;
// - receive mode: the widget reports changed channels only; the worker
//   queues each change for the dmxInput handlers.
//
// Widget messages: 0x7E, label, data length (16 bits, low byte first), data,
// 0xE7; at most 600 data bytes are sent in one message. The device's name is
// "ENTTEC DMX USB PRO", then the firmware version and the serial number as
// the widget reports them ("ENTTEC DMX USB PRO failed" when the port cannot
// be opened).
//
// A device that goes away (the adapter pulled out) prints one of two lines,
// ends its worker and stays failed: sends are refused and no changes come.
//
// Threads: the constructor and destructor run on the caller's thread (the
// main thread, from the preferences); the constructor blocks while it asks
// the widget for its version and serial number, at most about 2 s. The
// worker owns the port once it runs. The device lock guards the queue and
// the channel values; the DMX manager's lock is taken before it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerDMXManager.h"
#include "VexaloSerialPort.h"

class Ky3PlayerDMXUsbProDevice : public Ky3PlayerDMXDevice {
public:
    // Labels of the widget messages.
    enum : uint8_t {
        labelParameters = 3,       // ask (two zero bytes) / reply (firmware version, parameters)
        labelSetParameters = 4,    // break time, mark-after-break time, output rate
        labelOutputFrame = 6,      // one DMX frame: start code and channels
        labelReceiveOnChange = 8,  // 1: report changed channels only
        labelChangeOfState = 9,    // block number, 5 flag bytes, changed values
        labelSerialNumber = 10,    // ask / reply (4 bytes, least significant first)
        labelNone = 255,           // no message came
    };
    static constexpr std::size_t maxDataLength = 600;
    static constexpr std::size_t slotCount = 513;  // the start code slot and 512 channels
    static constexpr std::size_t maxQueuedChanges = 4096;

    // Opens path, asks the widget for its version and serial number,
    // configures it and starts the worker.
    Ky3PlayerDMXUsbProDevice(const std::string& path, bool sendMode);
    // Stops and joins the worker, restores the port's settings and closes it.
    ~Ky3PlayerDMXUsbProDevice() override;
    Ky3PlayerDMXUsbProDevice(const Ky3PlayerDMXUsbProDevice&) = delete;
    Ky3PlayerDMXUsbProDevice& operator=(const Ky3PlayerDMXUsbProDevice&) = delete;

    // Ky3PlayerDMXDevice. Receive mode only: changes wait, and dequeuing
    // writes them into the values. Send mode only: send sets a channel (0 is
    // the start code slot, at most 512) unless the device failed.
    bool packetsReady() const override;
    std::vector<Ky3PlayerDMXPacket> dequeuePackets() override;
    std::vector<uint8_t> getCurrentState() const override;
    bool send(uint16_t channel, uint8_t value) override;
    std::string getName() const override;

    bool isFailed() const { return failed; }
    // Receive mode: how many messages the worker dropped as cut short or
    // badly ended.
    unsigned droppedMessageCount() const { return droppedMessages; }
    bool isSendMode() const { return sendMode; }
    // The serial device path it was made with, and what the widget reported
    // (zeros when it did not answer): the serial number as stored, least
    // significant byte first, and the firmware version's two bytes.
    const std::string& getPath() const { return path; }
    std::array<uint8_t, 4> getSerialNumber() const
    {
        return {serialNumber[0], serialNumber[1], serialNumber[2], serialNumber[3]};
    }
    std::array<uint8_t, 2> getFirmwareVersion() const { return {firmwareVersion[0], firmwareVersion[1]}; }

    // Serial devices the preferences offer: /dev/ttyUSB* and
    // /dev/serial/by-id/*.
    static std::vector<std::string> candidatePaths();

    // The widget protocol (used by the constructor and the worker).
    bool open(const std::string& devicePath);
    void close();
    // The serial port's write and read; a lost device is reported here.
    int write(const uint8_t* bytes, std::size_t length);
    int read(uint8_t* buffer, std::size_t length, int timeoutMs);
    // Reads and drops what is waiting.
    void flushRx();
    // Sends one message; -1 when the port is closed, the data too long or
    // the write failed, else 0.
    int transmitToWidget(uint8_t label, const uint8_t* data, std::size_t length);
    int transmitToWidget(uint8_t label, const std::vector<uint8_t>& data);
    // Waits for one message, each byte at most timeoutMs: its length, with
    // label and data filled; 0 and labelNone when none began in time, after
    // about 600 bytes without a start or when stopping; -1 when it was cut
    // short or badly ended.
    int receiveFromWidget(uint8_t& label, std::vector<uint8_t>& data, int timeoutMs = 1000);
    // Queues the changes of a change-of-state message (receive mode).
    void decodeChangeOfState(const std::vector<uint8_t>& data);

private:
    // Asks with label until a reply with the same label comes, resending
    // every 10th attempt, for at most 101 attempts and 1 s.
    bool queryWidget(uint8_t label, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);
    void lose(const char* message);
    void sendWorker();
    void receiveWorker();

    mutable Ky3Lock lock{true};
    std::vector<Ky3PlayerDMXPacket> packets;  // guarded by lock
    std::vector<uint8_t> state;               // guarded by lock
    std::atomic<bool> failed{false};
    std::atomic<unsigned> droppedMessages{0};
    VexaloSerialPort port;
    std::string path;
    bool sendMode;
    std::string name;
    uint8_t serialNumber[4] = {0, 0, 0, 0};
    uint8_t firmwareVersion[2] = {0, 0};
    std::thread workerThread;
    std::atomic<bool> stopRequested{false};
};
