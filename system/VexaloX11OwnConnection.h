// A connection of the program's own to its X display, beside Qt's, for what the program asks the
// X server itself (the modifier keys held, the pointer): Qt's connection is the one the OpenGL
// driver waits on for its replies at every frame on the render thread, and two threads waiting for
// replies on one connection when it breaks can leave the X library spinning for ever (the waiter
// of the later request leaves the list of waiters first and loops, holding the connection's lock
// that the other needs to leave).
//
// Used by one thread at a time (a lock of its own). Opened on first use; an open that failed is
// tried again by a later use, a second after the first try, then twice as long after each try
// that failed again, up to a minute, so that a display that refuses connections is not asked at
// every pass (Xlib prints a line at every refusal). Nothing is opened once the program's window
// display is lost, and once the connection itself broke it is asked nothing more: Xlib keeps the
// requests made on a dead connection until its buffer overflows. A connection once open is
// therefore never opened again, and the spacing never starts over.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

struct _XDisplay;

class VexaloX11OwnConnection
{
public:
    using Clock = std::chrono::steady_clock;
    // The time between the first try to open and the second; each further try waits twice as
    // long as the one before, at most the longest spacing.
    static constexpr std::chrono::seconds first_retry_spacing{1};
    static constexpr std::chrono::seconds longest_retry_spacing{60};

    // display_name: the display opened, empty for $DISPLAY. mapped, when given, runs on the
    // connection (under its lock) once it is open and again after the server told a change of its
    // keyboard or modifier mapping, before the use that follows. now: the clock that spaces the
    // tries to open.
    explicit VexaloX11OwnConnection(std::function<void(_XDisplay*)> mapped = {}, std::string display_name = {},
                                    std::function<Clock::time_point()> now = Clock::now);
    // Closes a connection that did not break.
    ~VexaloX11OwnConnection();

    VexaloX11OwnConnection(const VexaloX11OwnConnection&) = delete;
    VexaloX11OwnConnection& operator=(const VexaloX11OwnConnection&) = delete;

    // Runs ask(display) on the connection; false when there is none, when ask says false, or when
    // the connection broke during the call (its replies are not to be read then).
    template <typename Ask>
    bool use(Ask ask)
    {
        std::lock_guard<std::mutex> hold(lock_);
        _XDisplay* display = ready();
        return display != nullptr && ask(display) && !lost_.load();
    }

private:
    // The display to ask, opened or tried again when due, with the events the server sent read
    // off it; null when there is none or it broke. Under the lock.
    _XDisplay* ready();

    std::mutex lock_;
    _XDisplay* display_ = nullptr;
    std::atomic<bool> lost_{false};
    bool tried_ = false;
    Clock::time_point last_try_{};
    Clock::duration retry_spacing_ = first_retry_spacing;
    std::function<void(_XDisplay*)> mapped_;
    std::string display_name_;
    std::function<Clock::time_point()> now_;
};
