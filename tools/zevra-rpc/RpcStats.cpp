#include "RpcStats.h"

#include <algorithm>
#include <cmath>

namespace zevra::rpc {

std::optional<CallStats> ComputeStats(std::vector<double> ms) {
    if (ms.empty())
        return std::nullopt;
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    CallStats s;
    s.count = static_cast<int>(n);
    s.min = ms.front();
    s.max = ms.back();
    s.median = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2.0;
    // Nearest rank ceil(0.99 n), counted in whole hundredths so that 100 calls give rank 99
    // exactly (0.99 * 100 is not exactly 99 in floating point).
    const std::size_t rank = (99 * n + 99) / 100;
    s.p99 = ms[std::clamp<std::size_t>(rank, 1, n) - 1];
    return s;
}

QString FormatStats(const CallStats& s) {
    return QStringLiteral("calls %1: min %2 ms, median %3 ms, p99 %4 ms, max %5 ms\n")
        .arg(s.count)
        .arg(s.min, 0, 'f', 3)
        .arg(s.median, 0, 'f', 3)
        .arg(s.p99, 0, 'f', 3)
        .arg(s.max, 0, 'f', 3);
}

} // namespace zevra::rpc
