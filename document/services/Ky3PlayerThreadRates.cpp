/*
 * Gives the thread rates, priorities and statistics their start values, which hold until a loop, a
 * script or the balance window stores others. The measured values and counters begin at 0, which
 * is what a reader gets before the first measure. The atomics are constant-initialised, so static
 * initialisers of other files can already read them.
 */
#include "Ky3PlayerThreadRates.h"

// The render-loop priority starts as 0.6 held in single precision.
std::atomic<double> Ky3_MAIN_THREAD_PRIORITY{0.5};
std::atomic<double> Ky3_RENDER_THREAD_PRIORITY{static_cast<double>(0.6f)};
std::atomic<double> Ky3_DIRECTEVENTS_THREAD_PRIORITY{0.5};
std::atomic<double> Ky3_QUICKTIME_THREAD_PRIORITY{0.0};
std::atomic<double> Ky3_PIXFILTER_THREAD_PRIORITY{0.5};

std::atomic<double> Ky3_MAIN_THREAD_WAIT_TIME{100.0};
std::atomic<double> Ky3_RENDER_THREAD_WAIT_TIME{100.0};
std::atomic<double> Ky3_DIRECTEVENTS_THREAD_WAIT_TIME{60.0};
std::atomic<double> Ky3_QUICKTIME_THREAD_WAIT_TIME{0.0};
std::atomic<double> Ky3_PIXFILTER_THREAD_WAIT_TIME{100.0};

std::atomic<double> Ky3_DIRECTEVENTS_THREAD_STATS_FPS{0.0};
std::atomic<double> Ky3_QUICKTIME_THREAD_STATS_FPS{0.0};
std::atomic<double> Ky3_QUICKTIME_THREAD_STATS_LOWER_FPS{0.0};
std::atomic<double> Ky3_RENDER_THREAD_STATS_FPS{0.0};
std::atomic<double> Ky3_RENDER_THREAD_STATS_LOWER_FPS{0.0};
std::atomic<double> Ky3_PYTHON_STATS_FPS{0.0};
std::atomic<double> Ky3_PYTHON_STATS_LOWER_FPS{0.0};
std::atomic<double> Ky3_PIXFILTER_THREAD_STATS_MS{0.0};
std::atomic<double> Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS{0.0};

std::atomic<double> Ky3STATS_TOTAL_MEDIA_LOCKED{0.0};
std::atomic<double> Ky3STATS_TOTAL_MEDIA_CACHED{0.0};
std::atomic<double> Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE{0.0};
std::atomic<double> Ky3STATS_CUMULATE_RENDER{0.0};
std::atomic<double> Ky3STATS_CUMULATE_PLAYER_LOOPS{0.0};
