// An ENTTEC DMX USB PRO widget played by the test on the master side of a
// pseudo-terminal: it answers the parameter and serial number queries
// (unless silent) and keeps every message the device sends.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "PseudoTerminal.h"
#include "WaitFor.h"

namespace serialtest {

using Bytes = std::vector<uint8_t>;

inline Bytes frame(uint8_t label, const Bytes& data)
{
    Bytes bytes;
    bytes.reserve(data.size() + 5);
    for (uint8_t byte : {uint8_t(0x7E), label, static_cast<uint8_t>(data.size() & 0xFF), static_cast<uint8_t>(data.size() >> 8)})
        bytes.push_back(byte);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xE7);
    return bytes;
}

struct Message {
    uint8_t label;
    Bytes data;
};

class Widget {
public:
    explicit Widget(bool answers = true) : answering(answers)
    {
        reader = std::thread([this] { run(); });
    }
    ~Widget() { stopReading(); }
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Waits for a message of that label (after the ones taken before); false only when none came
    // at all.
    bool waitFor(uint8_t label, Message& out, std::chrono::milliseconds timeout = testwait::patience)
    {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, timeout, [&] {
            for (std::size_t i = 0; i < messages.size(); ++i) {
                if (messages[i].label == label) {
                    out = messages[i];
                    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return true;
                }
            }
            return false;
        });
    }
    std::size_t countOf(uint8_t label)
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::size_t n = 0;
        for (const Message& m : messages)
            n += m.label == label ? 1 : 0;
        return n;
    }
    bool send(const Bytes& bytes)
    {
        std::lock_guard<std::mutex> hold(writeMutex);
        return pty.send(bytes);
    }

    // The widget is pulled out: its reader stops, then both sides of the
    // terminal are closed, so the device sees the hang-up at once (a poll of
    // the master still running in the reader would keep the master open,
    // and the device could write on for a while). The messages taken stay.
    void pullOut()
    {
        stopReading();
        pty.closeSlave();
        pty.closeMaster();
    }

    PseudoTerminal pty;
    // Firmware 1.44 (minor byte first), serial number 12345678 (BCD, least
    // significant byte first).
    Bytes parameters = {44, 1, 9, 1, 40};
    Bytes serial = {0x78, 0x56, 0x34, 0x12};

private:
    void stopReading()
    {
        stopping = true;
        if (reader.joinable())
            reader.join();
    }

    void run()
    {
        Bytes pending;
        while (!stopping) {
            Bytes got = pty.receive(4096, 10);
            pending.insert(pending.end(), got.begin(), got.end());
            for (;;) {
                auto start = std::find(pending.begin(), pending.end(), 0x7E);
                pending.erase(pending.begin(), start);
                if (pending.size() < 5)
                    break;
                const std::size_t length = pending[2] | (pending[3] << 8);
                if (pending.size() < length + 5)
                    break;
                Message message{pending[1], Bytes(pending.begin() + 4, pending.begin() + 4 + static_cast<std::ptrdiff_t>(length))};
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length) + 5);
                if (answering && message.label == 3 && message.data == Bytes{0, 0})
                    send(frame(3, parameters));
                if (answering && message.label == 10)
                    send(frame(10, serial));
                std::lock_guard<std::mutex> hold(mutex);
                messages.push_back(message);
                changed.notify_all();
            }
        }
    }

    bool answering;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::mutex writeMutex;
    std::condition_variable changed;
    std::vector<Message> messages;
    std::thread reader;
};

}  // namespace serialtest
