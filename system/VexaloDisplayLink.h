// A display link: a thread of its own that calls an output callback once per
// refresh of the display it is bound to, in place of the platform's
// display-synchronised callback.
//
// The thread sleeps to absolute deadlines on CLOCK_MONOTONIC, one refresh
// period apart, so the pace does not drift with the time the callback takes.
// A callback that overruns one or more deadlines makes the link skip those
// frames, as a display does: the next call comes at the next deadline still
// ahead. The refresh rate is given when the link is bound to a display (the
// caller reads it from the screen); 60 Hz stands in for an unknown rate.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Results of the link's operations.
enum : int {
    kVexaloDisplayLinkSuccess = 0,
    kVexaloDisplayLinkError = -6660,            // the link's thread could not start
    kVexaloDisplayLinkInvalidArgument = -6661,  // no display to follow
};

// The frame a callback is called for.
struct VexaloDisplayLinkTimeStamp {
    uint64_t hostTime = 0;      // the frame's deadline, CLOCK_MONOTONIC nanoseconds
    int64_t videoTime = 0;      // frames since the link started (skipped frames count)
    double refreshPeriod = 0;   // seconds between frames
};

class VexaloDisplayLink {
public:
    using OutputCallback = std::function<void(const VexaloDisplayLinkTimeStamp&)>;

    // A stopped link for the displays of displayMask (one bit per display).
    // An empty mask gives kVexaloDisplayLinkInvalidArgument and no link.
    static int createWithDisplayMask(uint32_t displayMask, std::unique_ptr<VexaloDisplayLink>& link);

    // Stops the link and waits for a callback in progress to return.
    ~VexaloDisplayLink();
    VexaloDisplayLink(const VexaloDisplayLink&) = delete;
    VexaloDisplayLink& operator=(const VexaloDisplayLink&) = delete;

    // Called on the link's thread, one frame at a time. Set it before start.
    void setOutputCallback(OutputCallback callback);

    // Follows a display refreshing refreshRate times a second (60 when not
    // above 0 or not finite); a running link takes the new pace from its
    // next frame.
    void setCurrentDisplay(uint32_t displayID, double refreshRate);
    uint32_t getCurrentDisplay() const;
    double getRefreshPeriod() const;

    // Starts calling the callback (the first call one period from now).
    // kVexaloDisplayLinkError when the thread cannot start.
    int start();
    // Stops calling it. A callback in progress has returned when stop
    // returns, so what the callback uses may go right after; called from
    // the callback itself, it returns at once (its own call ends after it).
    // The caller must not hold a lock the callback waits for.
    void stop();
    bool isRunning() const;

private:
    explicit VexaloDisplayLink(uint32_t displayMask);
    void run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    OutputCallback callback;
    uint32_t displayMask = 0;
    uint32_t displayID = 0;
    double period = 1.0 / 60.0;
    bool running = false;
    bool restart = false;  // the next frame is one period from now
    bool ending = false;
    bool calling = false;  // the callback runs now, outside the mutex
    std::condition_variable returned;
    std::thread thread;
};
