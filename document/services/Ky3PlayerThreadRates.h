// Rates and priorities of the player's threads, and the rates they measure.
//
// A rate is in passes per second although the names end in WAIT_TIME (0 or
// less: no pause); a priority is from 0 to 1. Scripts change the rates by the
// names "APPLICATION", "SCRIPT_RENDER", "DIRECT_EVENTS" and "MOVIE_STREAM",
// the thread balance window changes rates and priorities, and each loop reads
// them at every pass, so a change takes effect on the next pass. Priorities
// are kept and shown, never applied: the process does not change its
// scheduling.
//
// Every value is read and written with relaxed atomic operations: no order
// with other data is implied.
#pragma once

#include <atomic>

extern std::atomic<double> Ky3_MAIN_THREAD_PRIORITY;
extern std::atomic<double> Ky3_RENDER_THREAD_PRIORITY;
extern std::atomic<double> Ky3_DIRECTEVENTS_THREAD_PRIORITY;
extern std::atomic<double> Ky3_QUICKTIME_THREAD_PRIORITY;
extern std::atomic<double> Ky3_PIXFILTER_THREAD_PRIORITY;

extern std::atomic<double> Ky3_MAIN_THREAD_WAIT_TIME;         // "APPLICATION": main-thread movie work
extern std::atomic<double> Ky3_RENDER_THREAD_WAIT_TIME;       // "SCRIPT_RENDER": timed render loop
extern std::atomic<double> Ky3_DIRECTEVENTS_THREAD_WAIT_TIME; // "DIRECT_EVENTS": keyboard and mouse poller
extern std::atomic<double> Ky3_QUICKTIME_THREAD_WAIT_TIME;    // "MOVIE_STREAM": movie thread while it has work
extern std::atomic<double> Ky3_PIXFILTER_THREAD_WAIT_TIME;    // pixel-filter thread

// Passes per second of the direct-input loop, and of the movie thread of the
// timed-loop path with 1000 divided by its longest pass in milliseconds.
extern std::atomic<double> Ky3_DIRECTEVENTS_THREAD_STATS_FPS;
extern std::atomic<double> Ky3_QUICKTIME_THREAD_STATS_FPS;
extern std::atomic<double> Ky3_QUICKTIME_THREAD_STATS_LOWER_FPS;
// Frame ticks per second of the render thread, and ticks per second that ran
// the documents' play steps (the scripts), each with 1000 divided by its
// longest interval in milliseconds; the frame tick writes them about once a
// second while it runs.
extern std::atomic<double> Ky3_RENDER_THREAD_STATS_FPS;
extern std::atomic<double> Ky3_RENDER_THREAD_STATS_LOWER_FPS;
extern std::atomic<double> Ky3_PYTHON_STATS_FPS;
extern std::atomic<double> Ky3_PYTHON_STATS_LOWER_FPS;
// What the CPU filters cost: the mean and the longest milliseconds per frame
// of the layers' CPU filters (the runs of one pass of the pixel-filter
// thread, or of one render tick: after a layer's GPU filters, or without a
// shared OpenGL context), over the last measure (about a second; 0 when none
// ran). Published by the filter chains (Ky3PurePixelFilterList).
extern std::atomic<double> Ky3_PIXFILTER_THREAD_STATS_MS;
extern std::atomic<double> Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS;

// Counters of the thread balance window: media locked and cached now, and
// the new movie frames the movie streams took, panel renders and player
// loops since the window's last refresh, which sets the last three back to 0.
extern std::atomic<double> Ky3STATS_TOTAL_MEDIA_LOCKED;
extern std::atomic<double> Ky3STATS_TOTAL_MEDIA_CACHED;
extern std::atomic<double> Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE;
extern std::atomic<double> Ky3STATS_CUMULATE_RENDER;
extern std::atomic<double> Ky3STATS_CUMULATE_PLAYER_LOOPS;

// Relaxed access to one of the values above.
inline double ky3ThreadValue(const std::atomic<double>& value)
{
    return value.load(std::memory_order_relaxed);
}
inline void ky3SetThreadValue(std::atomic<double>& value, double v)
{
    value.store(v, std::memory_order_relaxed);
}
