#pragma once

// Call time statistics of a --repeat run: what an administrator reads to see how a server
// answers.

#include <QString>

#include <optional>
#include <vector>

namespace zevra::rpc {

struct CallStats {
    int count = 0;
    double min = 0;    // milliseconds
    double median = 0; // the middle time; the mean of the two middle ones for an even count
    double p99 = 0;    // nearest rank: the smallest time at least 99 % of the calls did not exceed
    double max = 0;
};

// nullopt for no times at all.
std::optional<CallStats> ComputeStats(std::vector<double> milliseconds);

// "calls 10: min 0.210 ms, median 0.305 ms, p99 1.020 ms, max 1.020 ms" with a line break.
QString FormatStats(const CallStats& stats);

} // namespace zevra::rpc
