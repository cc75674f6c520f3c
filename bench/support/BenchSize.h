#pragma once

// Every benchmark also runs once at its smallest size in the test suite (label "bench"), so that
// one that no longer works fails there. A program asked for that with --smallest on its command
// line (or ZEVRA_BENCH_SMALLEST set in its environment) picks its smallest sizes and fewest
// rounds: quick, and no figure of it judges anything.

#include <QtGlobal>

#include <cstring>
#include <vector>

namespace zevra::bench {

// True when the smallest run is asked for; a --smallest argument is taken out of argv, so that
// the command line parsers after this one (Google Benchmark's) never see it.
inline bool TakeSmallestFlag(int& argc, char** argv) {
    bool smallest = !qEnvironmentVariableIsEmpty("ZEVRA_BENCH_SMALLEST");
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smallest") == 0)
            smallest = true;
        else
            argv[kept++] = argv[i];
    }
    if (argc > 0) {
        argc = kept;
        argv[argc] = nullptr;
    }
    return smallest;
}

// Google Benchmark's command line for a smallest run: a benchmark without an iteration count of
// its own runs for a moment only. Keeps the program's arguments after its name.
class BenchmarkCommandLine {
public:
    BenchmarkCommandLine(int argc, char** argv, bool smallest) : FArguments(argv, argv + argc) {
        if (smallest)
            FArguments.push_back(FShortTime);
        FCount = static_cast<int>(FArguments.size());
        FArguments.push_back(nullptr);
    }
    BenchmarkCommandLine(const BenchmarkCommandLine&) = delete;
    BenchmarkCommandLine& operator=(const BenchmarkCommandLine&) = delete;
    int& Argc() { return FCount; }
    char** Argv() { return FArguments.data(); }

private:
    char FShortTime[32] = "--benchmark_min_time=0.001";
    std::vector<char*> FArguments;
    int FCount = 0;
};

} // namespace zevra::bench
