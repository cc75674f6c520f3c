#pragma once

// A console reporter that also keeps the median time per iteration of every benchmark, so a
// program can print per-entry figures and ratios measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zevra::bench {

class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) {
                AnyFailed = true;
                continue;
            }
            // Preference: the "min" aggregate (see MinOfRepetitions), then the median, then a
            // single run.
            int rank = 1;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "min")
                    rank = 3;
                else if (run.aggregate_name == "median")
                    rank = 2;
                else
                    continue;
            }
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            auto& kept = Nanoseconds[name];
            if (rank >= kept.second)
                kept = {run.GetAdjustedRealTime() * Scale(run.time_unit), rank};
        }
    }

    // Real time of one iteration in nanoseconds (the fastest repetition when the benchmark
    // records "min", else the median), or 0 when the benchmark did not run.
    double Ns(const std::string& function, long long arg) const {
        const auto found = Nanoseconds.find(function + "/" + std::to_string(arg));
        return found == Nanoseconds.end() ? 0.0 : found->second.first;
    }

    // True when a benchmark reported an error or none ran (a filter that matched nothing): the
    // program no longer measures what it says, whatever its figures.
    bool Broken() const { return AnyFailed || Nanoseconds.empty(); }

private:
    static double Scale(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1.0;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
        }
        return 1.0;
    }
    std::map<std::string, std::pair<double, int>> Nanoseconds; // time, rank of its source
    bool AnyFailed = false;
};

// Adds the fastest repetition as the aggregate "min": on a shared machine the fastest of
// several runs is the figure least disturbed by other work.
inline void MinOfRepetitions(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

inline double Ratio(double a, double b) {
    return b > 0.0 ? a / b : 0.0;
}

inline const char* Verdict(double ratio, double goal) {
    return ratio > 0.0 && ratio <= goal ? "met" : "NOT met";
}

} // namespace zevra::bench
