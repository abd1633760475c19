// The main of every benchmark binary: runs the benchmarks the command line
// selects and fails when one of them measured nothing (it called
// SkipWithError), so a smoke run that only printed "ERROR OCCURRED" does not
// pass.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace benchmain {

// Reports through Base and counts the runs that ended in an error.
template <class Base>
class CountingReporter : public Base {
public:
    using Base::Base;
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& reports) override
    {
        for (const auto& run : reports)
            if (run.error_occurred)
                failed.push_back(run.benchmark_name() + ": " + run.error_message);
        Base::ReportRuns(reports);
    }
    std::vector<std::string> failed;
};

// Runs the selected benchmarks after benchmark::Initialize; returns the exit
// status: 0 when every run measured, 1 when one failed or none ran.
inline int runSpecified(const char* name, const char* format = "console")
{
    std::size_t ran = 0;
    std::vector<std::string> failed;
    if (std::strcmp(format, "json") == 0) {
        CountingReporter<benchmark::JSONReporter> reporter;
        ran = benchmark::RunSpecifiedBenchmarks(&reporter);
        failed = reporter.failed;
    } else if (std::strcmp(format, "csv") == 0) {
        // The library still offers CSV though it marks it for removal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        CountingReporter<benchmark::CSVReporter> reporter;
#pragma GCC diagnostic pop
        ran = benchmark::RunSpecifiedBenchmarks(&reporter);
        failed = reporter.failed;
    } else {
        // Colours only on a terminal: logs keep plain text.
        CountingReporter<benchmark::ConsoleReporter> reporter(
            isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular);
        ran = benchmark::RunSpecifiedBenchmarks(&reporter);
        failed = reporter.failed;
    }
    benchmark::Shutdown();
    for (const auto& line : failed)
        std::fprintf(stderr, "%s: measured nothing: %s\n", name, line.c_str());
    if (ran == 0) {
        std::fprintf(stderr, "%s: no benchmark matched\n", name);
        return 1;
    }
    return failed.empty() ? 0 : 1;
}

// Initializes the library from the command line; false (after a message)
// when an argument is not understood. format receives --benchmark_format.
inline bool initialize(int& argc, char** argv, std::string& format)
{
    format = "console";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0)
            format = argv[i] + 19;
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

// The whole main of a benchmark binary without set-up of its own.
inline int main(int argc, char** argv)
{
    std::string format;
    if (!initialize(argc, argv, format))
        return 1;
    return runSpecified(argv[0], format.c_str());
}

// Runs timedA and timedB (each returns its seconds) in turns once per
// iteration, so that both meet the same load on a shared machine, and
// reports the first's time over the second's as "ratio".
template <class TimedA, class TimedB>
void ratioInTurns(benchmark::State& state, TimedA timedA, TimedB timedB)
{
    double a = 0;
    double b = 0;
    for (auto _ : state) {
        a += timedA();
        b += timedB();
    }
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

}  // namespace benchmain

#define VEXALO_BENCHMARK_MAIN()                   \
    int main(int argc, char** argv)               \
    {                                             \
        return benchmain::main(argc, argv);       \
    }
