#pragma once

// Every benchmark also runs once at its smallest size in the test suite (label "bench"), so that
// one that no longer works fails there. A program asked for that with --smallest on its command
// line (or ZEVRA_BENCH_SMALLEST set in its environment) picks its smallest sizes and fewest
// rounds: quick, and no figure of it judges anything.

#include <QtGlobal>

#include <cstring>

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

} // namespace zevra::bench
