// The time limit of module handlers. A thread of its own watches the
// handler call that runs on the render thread; once the call has run for the
// limit, it raises an exception that scripts cannot catch as an Exception
// (a BaseException) in the render thread, and again every 100 ms while that
// call still runs. The first raise pauses the module (unless it is being
// stopped); one line naming module and handler says the call stopped once
// it returned, and one more says it still runs a second after the first
// raise (a handler that catches the exception, or blocked inside one native
// call such as time.sleep, which ends only when that call returns). A raise
// still pending when the call returns is cleared.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class VXLModule;

class VXLHandlerWatchdog {
public:
    // Starts the watching thread; stop ends it (before the interpreter stops).
    static void start();
    static void stop();

    // Render thread, interpreter lock held: a handler call begins, or ends.
    // Nested calls count as part of the outermost one. ended answers whether
    // the call was cut by the limit.
    static void callStarted(VXLModule* module, int kind);
    static bool callEnded();

    // Any thread: a handler call runs past its time limit (the render
    // thread serves nothing else until it returns).
    static bool callRunsPastLimit();

    // The limit in milliseconds (1000; tests lower it).
    static std::atomic<int> limitMs;

    // While one lives (render thread, interpreter lock held), the handler
    // call in progress is not timed: work the main document does for it
    // runs whole. Handlers that work calls are watched as calls of their
    // own; the time spent is not counted, and the limit goes on from where
    // it stood when the suspension ends (a handler's own loop is still
    // stopped). A call the limit already cut suspends nothing: refused()
    // answers true and the caller asks for nothing more.
    class Suspension {
    public:
        Suspension();
        ~Suspension();
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;
        bool refused() const { return refusedCall; }

    private:
        bool suspended = false;
        bool refusedCall = false;
        int depth = 0;
        VXLModule* module = nullptr;
        int kind = 0;
        unsigned long threadId = 0;
        std::chrono::steady_clock::duration spent{};
    };

private:
    static void run();
};
