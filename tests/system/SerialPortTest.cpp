/*
 * Runs VexaloSerialPort against a pseudo terminal, so that settings, transfers, time-outs,
 * interrupts and loss are checked without an adapter. The port opens the slave side by its path,
 * and the test plays the far device through send and receive. In the results, -1 means failure and
 * 0 means that the wait ended with no bytes.
 */
#include "VexaloSerialPort.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "PseudoTerminal.h"

using serialtest::PseudoTerminal;

namespace {

TEST(SerialPort, OpensRawAt38400AndRestoresTheSettingsAtClose)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Read through the pty's own slave descriptor: it refers to the same terminal as the port's,
    // so it shows the port's changes and still works after the port has closed.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slaveFd, &before), 0);
    // Line mode must be on at first, or the comparison after close would prove little about
    // restoring.
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    VexaloSerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath, 38400));
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slaveFd, &raw), 0);
    EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B38400));
    EXPECT_EQ(cfgetispeed(&raw), static_cast<speed_t>(B38400));
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | IGNBRK), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_NE(raw.c_cflag & CLOCAL, 0u);
    // With VMIN and VTIME both 0 the terminal itself never makes a read wait, so the time-out is
    // up to the port.
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);

    port.close();
    EXPECT_FALSE(port.isOpen());
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slaveFd, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(SerialPort, APathThatIsNoTerminalOrAnUnknownRateDoesNotOpen)
{
    VexaloSerialPort port;
    EXPECT_FALSE(port.open("/nonexistent/ttyUSB9", 38400));
    EXPECT_FALSE(port.open("/dev/null", 38400));  // no terminal settings
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // The path is a good one here, so only the rate can be the reason for the refusal.
    EXPECT_FALSE(port.open(pty.slavePath, 12345));
    EXPECT_FALSE(port.isOpen());
    uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1, 0), -1);
    EXPECT_EQ(port.write(&byte, 1, 0), -1);
}

TEST(SerialPort, BytesCrossBothWaysAndAReadStopsAtItsTimeOut)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    VexaloSerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath, 38400));

    // 0x0A and 0x0D could be rewritten by a terminal's output processing, and the zeros would cut
    // short anything that treats the data as a string.
    const std::vector<uint8_t> out = {0x7E, 0x0A, 0x00, 0x00, 0xE7, 0x0D, 0x11};
    EXPECT_EQ(port.write(out.data(), out.size(), 100), static_cast<int>(out.size()));
    EXPECT_EQ(pty.receive(out.size(), testwait::patienceMs), out);

    ASSERT_TRUE(pty.send({1, 2, 3}));
    uint8_t in[8] = {};
    // Three bytes come; the fourth never does.
    EXPECT_EQ(port.read(in, 4, 50), 3);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[2], 3);
    // Time-out 0 on an empty line gives 0 at once, and running out of time does not count as loss.
    EXPECT_EQ(port.read(in, 1, 0), 0);
    EXPECT_FALSE(port.lost());
}

TEST(SerialPort, InterruptEndsAReadWaitAtOnceUntilCleared)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    VexaloSerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath, 38400));
    std::thread interrupter([&port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port.interruptRead();
    });
    // A read that would wait for weeks: only the interrupt ends it.
    uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1, std::numeric_limits<int>::max()), 0);
    interrupter.join();
    // Cleared only after the join, so the interrupt cannot arrive after its own clearing and end
    // the next read.
    port.clearInterrupt();
    ASSERT_TRUE(pty.send({9}));
    EXPECT_EQ(port.read(&byte, 1, testwait::patienceMs), 1);
    EXPECT_EQ(byte, 9);
}

// A pulled-out adapter: the other side of the terminal is gone. Reads and
// writes fail, the port reports it lost, and it stays so.
TEST(SerialPort, AHangUpMeansTheDeviceIsLost)
{
    for (const bool reading : {true, false}) {
        PseudoTerminal pty;
        ASSERT_TRUE(pty.ok());
        VexaloSerialPort port;
        ASSERT_TRUE(port.open(pty.slavePath, 38400));
        // The test's own slave descriptor goes as well, then closing the master hangs up the line
        // under the port.
        pty.closeSlave();
        pty.closeMaster();
        uint8_t bytes[4] = {1, 2, 3, 4};
        const int result = reading ? port.read(bytes, 4, 1000) : port.write(bytes, 4, 1000);
        EXPECT_EQ(result, -1) << (reading ? "read" : "write");
        EXPECT_TRUE(port.lost()) << (reading ? "read" : "write");
        EXPECT_EQ(port.read(bytes, 1, 0), -1);
        port.close();
        EXPECT_FALSE(port.isOpen());
    }
}

TEST(SerialPort, CandidatePathsAreUsbSerialDevicesSorted)
{
    // The list depends on the machine and may be empty, so only the form and order of its entries
    // are checked.
    const std::vector<std::string> paths = VexaloSerialPort::candidatePaths();
    for (const std::string& path : paths)
        EXPECT_TRUE(path.rfind("/dev/ttyUSB", 0) == 0 || path.rfind("/dev/serial/by-id/", 0) == 0) << path;
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

}  // namespace
