/*
 * Calls a callback at a steady pace from a thread of its own. The public methods only change
 * fields under one mutex; the loop in run reads them there and gives the mutex up while it sleeps
 * and while the callback runs. The condition variable wake ends the wait of a stopped link but not
 * a sleep towards a deadline, so a change made during that sleep takes effect when the deadline
 * has passed.
 */
#include "VexaloDisplayLink.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

namespace {

constexpr uint64_t nanosPerSecond = 1000000000ull;

uint64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * nanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// The time is absolute, so a sleep cut short by a signal resumes with the same argument and still
// ends on time.
void sleepUntil(uint64_t deadline)
{
    timespec at{static_cast<time_t>(deadline / nanosPerSecond), static_cast<long>(deadline % nanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

int VexaloDisplayLink::createWithDisplayMask(uint32_t displayMask, std::unique_ptr<VexaloDisplayLink>& link)
{
    link.reset();
    if (displayMask == 0)
        return kVexaloDisplayLinkInvalidArgument;
    link.reset(new VexaloDisplayLink(displayMask));
    return kVexaloDisplayLinkSuccess;
}

VexaloDisplayLink::VexaloDisplayLink(uint32_t mask) : displayMask(mask) {}

VexaloDisplayLink::~VexaloDisplayLink()
{
    {
        // Set under the mutex, so the thread cannot miss the change between testing its condition
        // and starting to wait.
        std::lock_guard<std::mutex> hold(mutex);
        ending = true;
        running = false;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void VexaloDisplayLink::setOutputCallback(OutputCallback outputCallback)
{
    std::lock_guard<std::mutex> hold(mutex);
    callback = std::move(outputCallback);
}

void VexaloDisplayLink::setCurrentDisplay(uint32_t id, double refreshRate)
{
    // The negated test also catches NaN. An infinite rate would give a period of 0, and the loop
    // in run that steps to the next deadline would never end.
    if (!(refreshRate > 0.0) || !std::isfinite(refreshRate))
        refreshRate = 60.0;
    std::lock_guard<std::mutex> hold(mutex);
    displayID = id;
    period = 1.0 / refreshRate;
    restart = true;
}

uint32_t VexaloDisplayLink::getCurrentDisplay() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return displayID;
}

double VexaloDisplayLink::getRefreshPeriod() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return period;
}

int VexaloDisplayLink::start()
{
    std::lock_guard<std::mutex> hold(mutex);
    // The thread is made by the first start and kept across stops; later starts only wake it.
    if (!thread.joinable()) {
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return kVexaloDisplayLinkError;
        }
    }
    running = true;
    restart = true;
    wake.notify_all();
    return kVexaloDisplayLinkSuccess;
}

void VexaloDisplayLink::stop()
{
    std::unique_lock<std::mutex> hold(mutex);
    running = false;
    // On the link's own thread this wait would be for the very callback that is calling stop, and
    // would never end.
    if (std::this_thread::get_id() != thread.get_id())
        returned.wait(hold, [this] { return !calling; });
}

bool VexaloDisplayLink::isRunning() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return running;
}

void VexaloDisplayLink::run()
{
    std::unique_lock<std::mutex> hold(mutex);
    uint64_t next = 0;
    int64_t frame = 0;
    while (!ending) {
        if (!running) {
            wake.wait(hold, [this] { return running || ending; });
            continue;
        }
        const uint64_t periodNanos = static_cast<uint64_t>(period * static_cast<double>(nanosPerSecond));
        if (restart) {
            restart = false;
            // Counted from now, so a resumed link does not run through deadlines that passed while
            // it was stopped.
            next = monotonicNow() + periodNanos;
        }
        hold.unlock();
        sleepUntil(next);
        hold.lock();
        // The state may have changed during the sleep; this frame is then dropped and the top of
        // the loop waits, ends or sets a new deadline.
        if (!running || ending || restart)
            continue;
        VexaloDisplayLinkTimeStamp stamp;
        stamp.hostTime = next;
        stamp.videoTime = frame;
        stamp.refreshPeriod = period;
        // The call runs outside the mutex on a copy of the callback; the
        // copy goes before the call counts as returned, so nothing of it
        // outlives a stop.
        OutputCallback call = callback;
        calling = true;
        hold.unlock();
        if (call)
            call(stamp);
        call = nullptr;
        hold.lock();
        calling = false;
        returned.notify_all();
        // The next deadline still ahead; the ones the callback overran are
        // skipped frames.
        const uint64_t now = monotonicNow();
        // With a period of 10 ms, a deadline at 100 ms and a callback that ends at 125 ms, next
        // goes through 110 and 120 to 130 and frame rises by 3.
        do {
            next += periodNanos;
            ++frame;
        } while (next <= now);
    }
}
