// A pseudo-terminal for the tests of serial device code: the code under test
// opens slavePath as its serial port; the test plays the device on the
// master side, and closes the master to pull the device out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "WaitFor.h"

namespace serialtest {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        slavePath = name;
        // The code under test opens the slave by its path; until it does,
        // the test's own descriptor keeps the terminal from hanging up.
        slaveFd = slave;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal()
    {
        closeMaster();
        closeSlave();
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master >= 0 && !slavePath.empty(); }

    // Writes every byte to the device side.
    bool send(const std::vector<uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                pollfd fd{master, POLLOUT, 0};
                if (poll(&fd, 1, testwait::patienceMs) <= 0)
                    return false;
                continue;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads up to count bytes the device wrote, waiting at most timeoutMs
    // for each new piece; returns what came.
    std::vector<uint8_t> receive(std::size_t count, int timeoutMs)
    {
        std::vector<uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (bytes.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t buffer[1024];
            const std::size_t want = std::min(sizeof buffer, count - bytes.size());
            const ssize_t n = ::read(master, buffer, want);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    // Drops what the device wrote so far.
    void drain()
    {
        uint8_t buffer[1024];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    }

    void closeSlave()
    {
        if (slaveFd >= 0)
            ::close(slaveFd);
        slaveFd = -1;
    }
    // The device goes away: the other side sees a hang-up.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    int master = -1;
    int slaveFd = -1;
    std::string slavePath;
};

}  // namespace serialtest
