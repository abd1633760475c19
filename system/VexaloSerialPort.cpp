/*
 * Drives a serial device through a non-blocking descriptor, with poll doing all the waiting. open
 * saves the terminal settings and switches to raw mode, read and write both run through transfer,
 * and close puts the saved settings back. An eventfd polled beside the port lets another thread
 * end a read. Once gone is set, transfers fail until open is called again.
 */
#include "VexaloSerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

// B0 marks a rate that is not in the table: 14400, for example, gives B0, and open then returns
// false before it touches the device. B0 must not reach the settings, where it means hang up.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

bool isLoss(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

}  // namespace

VexaloSerialPort::VexaloSerialPort()
{
    // Non-blocking, so that clearInterrupt returns at once when nothing is signalled. If no
    // eventfd can be made, waitFor polls the port alone and reads still work, but cannot be
    // interrupted.
    interruptFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

VexaloSerialPort::~VexaloSerialPort()
{
    close();
    if (interruptFd >= 0)
        ::close(interruptFd);
}

bool VexaloSerialPort::open(const std::string& path, int baud)
{
    // Closes an earlier port before gone is reset, because close looks at gone to decide whether
    // that device can still be drained and restored.
    close();
    gone = false;
    const speed_t speed = speedOf(baud);
    if (speed == B0)
        return false;
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings{};
    if (tcgetattr(fd, &savedSettings) != 0) {
        ::close(fd);
        fd = -1;
        return false;
    }
    settingsSaved = true;
    settings = savedSettings;
    cfmakeraw(&settings);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    // cfmakeraw leaves IXOFF, CRTSCTS and CSTOPB as the port had them, so they are cleared by hand
    // here and below.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | PARODD | CRTSCTS);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // With both at 0 a read returns at once, possibly with 0 bytes. transfer therefore reads only
    // after poll has reported data, which lets it take 0 bytes as a loss.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        settingsSaved = false;
        ::close(fd);
        fd = -1;
        return false;
    }
    // Low latency: a serial driver hands received bytes on at once. Other
    // terminals (a pseudo-terminal answers ENOTTY) have no such setting.
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        // TIOCSSERIAL sets the whole structure, so the flag is added to the values just read.
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
    return true;
}

void VexaloSerialPort::close()
{
    if (fd < 0)
        return;
    // Pending bytes must leave at the old speed before the settings change. A lost device is
    // skipped, as it can neither drain nor be configured.
    if (!gone && settingsSaved) {
        tcdrain(fd);
        tcsetattr(fd, TCSANOW, &savedSettings);
    }
    ::close(fd);
    fd = -1;
    settingsSaved = false;
}

int VexaloSerialPort::failed(int error)
{
    if (isLoss(error))
        gone = true;
    return -1;
}

bool VexaloSerialPort::waitFor(short events, int timeoutMs, bool interruptible)
{
    pollfd fds[2] = {{fd, events, 0}, {interruptFd, POLLIN, 0}};
    const nfds_t count = interruptible && interruptFd >= 0 ? 2 : 1;
    int ready = 0;
    do {
        // poll takes a negative time-out as waiting for ever, so it is raised to 0, which only
        // checks.
        ready = ::poll(fds, count, std::max(timeoutMs, 0));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // The interrupt wins even when data is ready at the same moment; those bytes stay queued for a
    // later read.
    if (count == 2 && (fds[1].revents & POLLIN) != 0)
        return false;
    // A hang-up with nothing left to read is a device gone; bytes still
    // waiting are read first.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & events) == 0) {
        gone = true;
        return false;
    }
    return (fds[0].revents & events) != 0;
}

// timeoutMs limits each wait, not the whole call. If 6 of 10 bytes arrive and then none in time,
// the result is 6; if the device is lost after those 6, it is -1, though they are already in the
// buffer.
int VexaloSerialPort::transfer(uint8_t* bytes, std::size_t length, int timeoutMs, bool reading)
{
    if (fd < 0 || gone)
        return -1;
    std::size_t done = 0;
    while (done < length) {
        if (!waitFor(reading ? POLLIN : POLLOUT, timeoutMs, reading))
            return gone ? -1 : static_cast<int>(done);
        const ssize_t n = reading ? ::read(fd, bytes + done, length - done) : ::write(fd, bytes + done, length - done);
        if (n < 0) {
            // The port was not ready after all, or a signal came: wait again without losing count
            // of what is done.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return failed(errno);
        }
        if (n == 0 && reading) {
            // Readable yet nothing to read: the other end is gone.
            gone = true;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

int VexaloSerialPort::write(const uint8_t* bytes, std::size_t length, int timeoutMs)
{
    // Writing leaves the bytes as they are.
    return transfer(const_cast<uint8_t*>(bytes), length, timeoutMs, false);
}

int VexaloSerialPort::read(uint8_t* bytes, std::size_t length, int timeoutMs)
{
    return transfer(bytes, length, timeoutMs, true);
}

void VexaloSerialPort::interruptRead()
{
    if (interruptFd >= 0) {
        const uint64_t one = 1;
        if (::write(interruptFd, &one, sizeof one) < 0) {
            // Already signalled past the counter's limit: it stays signalled.
        }
    }
}

void VexaloSerialPort::clearInterrupt()
{
    // One read resets the counter to 0, however many times interruptRead was called.
    uint64_t count = 0;
    if (interruptFd >= 0 && ::read(interruptFd, &count, sizeof count) < 0) {
        // Not signalled: nothing to clear.
    }
}

std::vector<std::string> VexaloSerialPort::candidatePaths()
{
    std::vector<std::string> paths;
    // Listings that cannot be read, or fail half way, give what was found.
    auto list = [&paths](const char* folder, const char* prefix) {
        std::error_code error;
        std::filesystem::directory_iterator entry(folder, error);
        for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
            if (entry->path().filename().string().rfind(prefix, 0) == 0)
                paths.push_back(entry->path().string());
    };
    list("/dev", "ttyUSB");
    list("/dev/serial/by-id", "");
    // Plain text order: ttyUSB10 comes before ttyUSB2. An adapter can appear twice, by its device
    // name and by its by-id entry.
    std::sort(paths.begin(), paths.end());
    return paths;
}
