/*
 * A single loop sleeps until a request, sits out the rest of the interval, then trims with the
 * mutex released.
 */
#include "Ky3PlayerMemoryTrimmer.h"

#include "VexaloMemorySettings.h"

// The thread member is declared last, so the mutex and flags exist before work() uses them.
Ky3PlayerMemoryTrimmer::Ky3PlayerMemoryTrimmer() : thread([this] { work(); }) {}

Ky3PlayerMemoryTrimmer::~Ky3PlayerMemoryTrimmer()
{
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

Ky3PlayerMemoryTrimmer& Ky3PlayerMemoryTrimmer::shared()
{
    static Ky3PlayerMemoryTrimmer trimmer;
    return trimmer;
}

void Ky3PlayerMemoryTrimmer::request()
{
    {
        std::lock_guard<std::mutex> hold(mutex);
        pending = true;
    }
    wake.notify_one();
}

void Ky3PlayerMemoryTrimmer::work()
{
    std::unique_lock<std::mutex> hold(mutex);
    // Long enough ago for the first request to be served at once.
    auto last = std::chrono::steady_clock::now() - interval;
    for (;;) {
        wake.wait(hold, [this] { return stopping || pending; });
        // A request 300 ms after a trim ended waits 700 ms here; only stopping cuts that short.
        if (wake.wait_until(hold, last + interval, [this] { return stopping; }))
            return;
        // Cleared before the trim, so a request made during it gets another.
        pending = false;
        hold.unlock();
        VexaloMemorySettings::giveFreedMemoryBack();
        last = std::chrono::steady_clock::now();
        hold.lock();
    }
}
