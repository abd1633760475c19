// Waiting for what another thread or process brings about: a test waits for the condition as
// long as it takes, on a loaded machine too. The limit only ends a wait for something that never
// comes, so that a fault fails the test with its message instead of hanging it until CTest's
// timeout; no test asserts on how long a wait took.
#pragma once

#include <chrono>
#include <thread>

namespace testwait {

// Long enough for anything a test waits for on the busiest machine.
inline constexpr std::chrono::seconds patience{120};
// The same in milliseconds, for the waits of Qt's test library and of sockets.
inline constexpr int patienceMs = int(std::chrono::milliseconds(patience).count());

// Looks at the condition every step until it holds (true) or the limit passed (false, after a
// last look).
template <class Condition>
bool until(Condition done, std::chrono::milliseconds limit = patience,
           std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const bool last = std::chrono::steady_clock::now() >= deadline;
        if (done())
            return true;
        if (last)
            return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace testwait
