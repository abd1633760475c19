// Pacing of the frame tick: the display link's thread at 60 Hz over 600
// ticks, each running a play step of about 2 ms, while every core but one is
// kept busy copying memory. Reported: the mean and 99th-percentile deviation
// of the tick intervals from the period, and the share of late frames (an
// interval above 1.5 periods). Beside it, the floor: a bare clock_nanosleep
// loop on the same absolute deadlines under the same load.
//
// VEXALO_BENCH_SMOKE (set by the test run) shortens both to 30 ticks.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "VexaloDisplayLink.h"

namespace {

constexpr double rate = 60.0;
constexpr double period = 1.0 / rate;
constexpr uint64_t periodNanos = static_cast<uint64_t>(period * 1e9);
constexpr uint64_t playStepNanos = 2000000;

int tickCount()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 30 : 600;
}

uint64_t now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

// About 2 ms of work on the ticking thread.
void playStep()
{
    const uint64_t end = now() + playStepNanos;
    volatile uint64_t sink = 0;
    while (now() < end)
        for (int i = 0; i < 1000; ++i)
            sink = sink + static_cast<uint64_t>(i);
}

// Every core but one copies memory until the load ends.
class MemoryLoad {
public:
    MemoryLoad()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < cores; ++i)
            threads.emplace_back([this] {
                std::vector<char> from(8 << 20, 1);
                std::vector<char> to(8 << 20);
                while (!stop.load(std::memory_order_relaxed)) {
                    std::memcpy(to.data(), from.data(), from.size());
                    benchmark::DoNotOptimize(to.data());
                }
            });
    }
    ~MemoryLoad()
    {
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

void report(benchmark::State& state, const std::vector<uint64_t>& wakes)
{
    std::vector<double> deviations;
    int late = 0;
    for (std::size_t i = 1; i < wakes.size(); ++i) {
        const double interval = static_cast<double>(wakes[i] - wakes[i - 1]) * 1e-9;
        deviations.push_back(std::abs(interval - period) * 1e6);
        if (interval > 1.5 * period)
            ++late;
    }
    if (deviations.empty())
        return;
    double sum = 0.0;
    for (double d : deviations)
        sum += d;
    std::sort(deviations.begin(), deviations.end());
    const std::size_t p99 = std::min(deviations.size() - 1, deviations.size() * 99 / 100);
    state.counters["mean_dev_us"] = sum / static_cast<double>(deviations.size());
    state.counters["p99_dev_us"] = deviations[p99];
    state.counters["late_pct"] = 100.0 * late / static_cast<double>(deviations.size());
    state.counters["ticks"] = static_cast<double>(wakes.size());
}

void BM_DisplayLinkTicks(benchmark::State& state)
{
    const int ticks = tickCount();
    for (auto _ : state) {
        MemoryLoad load;
        std::vector<uint64_t> wakes;
        wakes.reserve(static_cast<std::size_t>(ticks));
        std::mutex mutex;
        std::condition_variable finished;
        std::unique_ptr<VexaloDisplayLink> link;
        if (VexaloDisplayLink::createWithDisplayMask(1, link) != kVexaloDisplayLinkSuccess) {
            state.SkipWithError("no display link");
            return;
        }
        link->setCurrentDisplay(1, rate);
        link->setOutputCallback([&](const VexaloDisplayLinkTimeStamp&) {
            const uint64_t woke = now();
            playStep();
            std::lock_guard<std::mutex> hold(mutex);
            if (static_cast<int>(wakes.size()) < ticks)
                wakes.push_back(woke);
            if (static_cast<int>(wakes.size()) == ticks)
                finished.notify_all();
        });
        link->start();
        {
            std::unique_lock<std::mutex> hold(mutex);
            finished.wait(hold, [&] { return static_cast<int>(wakes.size()) >= ticks; });
        }
        link.reset();
        report(state, wakes);
    }
}

void BM_BareClockNanosleepLoop(benchmark::State& state)
{
    const int ticks = tickCount();
    for (auto _ : state) {
        MemoryLoad load;
        std::vector<uint64_t> wakes;
        wakes.reserve(static_cast<std::size_t>(ticks));
        uint64_t next = now() + periodNanos;
        for (int i = 0; i < ticks; ++i) {
            timespec at{static_cast<time_t>(next / 1000000000ull), static_cast<long>(next % 1000000000ull)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            wakes.push_back(now());
            playStep();
            const uint64_t done = now();
            do
                next += periodNanos;
            while (next <= done);
        }
        report(state, wakes);
    }
}

}  // namespace

BENCHMARK(BM_DisplayLinkTicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareClockNanosleepLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

VEXALO_BENCHMARK_MAIN()
