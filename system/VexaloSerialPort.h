// A serial port in raw mode (POSIX termios): 8 data bits, no parity, one
// stop bit, no flow control of either kind, modem lines ignored, reads that
// never block, and the driver's low-latency mode where it has one.
//
// Reads and writes wait for the port with a time-out. A device that goes
// away (a USB adapter pulled out) shows as EIO, ENXIO or ENODEV, as a
// hang-up, or as a read of 0 bytes; the port then reports lost() and every
// later call fails.
//
// One thread uses a port at a time, except interruptRead, which any thread
// may call.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VexaloSerialPort {
public:
    VexaloSerialPort();
    // Closes the port.
    ~VexaloSerialPort();
    VexaloSerialPort(const VexaloSerialPort&) = delete;
    VexaloSerialPort& operator=(const VexaloSerialPort&) = delete;

    // Opens path (not as controlling terminal) at baud bits per second
    // (a standard rate) and applies the settings above; false when it
    // cannot be opened or configured. The settings it had are restored at
    // close. Asking for low latency may fail (a pseudo-terminal has no
    // serial driver); that is ignored.
    bool open(const std::string& path, int baud);
    // Unless the device was lost: waits for pending output, restores the
    // saved settings. Then closes. Nothing when closed.
    void close();
    bool isOpen() const { return fd >= 0; }
    // The device went away during a read or a write.
    bool lost() const { return gone; }

    // Writes every byte, waiting at most timeoutMs each time for the port to
    // take more. Returns the count written (fewer when the port stopped
    // taking bytes), or -1 when the port is closed, lost or fails.
    int write(const uint8_t* bytes, std::size_t length, int timeoutMs);
    // Reads length bytes, waiting at most timeoutMs each time for more.
    // Returns the count read (fewer when none came in time or the wait was
    // interrupted), or -1 when the port is closed, lost or fails.
    int read(uint8_t* bytes, std::size_t length, int timeoutMs);

    // Ends the current and every later wait of read at once, until
    // clearInterrupt (any thread).
    void interruptRead();
    void clearInterrupt();

    // Serial devices a user may choose: /dev/ttyUSB* and the entries of
    // /dev/serial/by-id, sorted by path.
    static std::vector<std::string> candidatePaths();

private:
    // Marks the device lost when error says so; returns -1.
    int failed(int error);
    // Waits for events on the port (and the interrupt for reads); true when
    // they came, false on time-out or interrupt. A hang-up marks it lost.
    bool waitFor(short events, int timeoutMs, bool interruptible);
    // The loop of read and write.
    int transfer(uint8_t* bytes, std::size_t length, int timeoutMs, bool reading);

    int fd = -1;
    int interruptFd = -1;
    bool gone = false;
    bool settingsSaved = false;
    termios savedSettings{};
};
