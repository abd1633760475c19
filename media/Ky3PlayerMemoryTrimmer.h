// The media runtime's thread that hands freed memory back to the system
// (VexaloMemorySettings::giveFreedMemoryBack). The media let go of much memory
// at once, and the C allocator keeps it resident: a parked stream's decoder
// and its threads' leftovers, the streams and memory copies of media the
// cache releases. The threads that let it go ask for a trim and go on; this
// thread trims, at most once an interval, so that neither the streams'
// serving pass nor the render thread ever waits for it.
//
// A request only sets a flag under the trimmer's mutex and wakes the thread;
// the thread holds the mutex only to take the flag and never while it trims.
// Requests made while a trim is due or running are served by one trim after
// it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class Ky3PlayerMemoryTrimmer {
public:
    // The shortest time between two trims.
    static constexpr std::chrono::milliseconds interval{1000};

    Ky3PlayerMemoryTrimmer();
    // Waits for a trim that runs, then ends the thread; a request still due
    // is dropped.
    ~Ky3PlayerMemoryTrimmer();
    Ky3PlayerMemoryTrimmer(const Ky3PlayerMemoryTrimmer&) = delete;
    Ky3PlayerMemoryTrimmer& operator=(const Ky3PlayerMemoryTrimmer&) = delete;

    // The process's trimmer, started on first use (the media cache starts it
    // when it is made) and kept to the end of the process.
    static Ky3PlayerMemoryTrimmer& shared();

    // Asks for a trim (any thread); returns at once.
    void request();
    std::thread::id threadId() const { return thread.get_id(); }

private:
    void work();

    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool stopping = false;
    std::thread thread;
};
