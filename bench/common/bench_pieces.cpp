// PieceOf over result lines of five pieces: the time per line must not grow with the number of
// lines (goal: 1,000,000 lines cost at most 1.5 times per line what 10,000 lines cost).
#include "common/Pieces.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

using namespace zevra;

namespace {

constexpr int kMaxLines = 1000000;

// Lines shaped like the order list's: name ^ patient IEN ^ order IEN ^ date ^ status.
const std::vector<QString>& Lines() {
    static const std::vector<QString> lines = [] {
        std::vector<QString> result;
        result.reserve(kMaxLines);
        for (int i = 0; i < kMaxLines; ++i) {
            result.push_back(QString::asprintf("PATIENT%d,NAME %c^%d^%d^3241231.%04d^%s", i, 'A' + i % 26,
                                               100000 + i, 7000000 + i * 3, i % 2400,
                                               i % 3 == 0 ? "ACTIVE" : "PENDING"));
        }
        return result;
    }();
    return lines;
}

// Every piece of every line, as a caller splitting the whole result would read them.
void BM_PieceOfAllPieces(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<QString>& lines = Lines();
    for (auto _ : state) {
        qsizetype total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            for (int piece = 1; piece <= 5; ++piece) {
                total += PieceOf(lines[i], QChar(u'^'), piece).size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PieceOfAllPieces)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One middle piece per line (the order engine reads a few fields of each line).
void BM_PieceOfPiece3(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<QString>& lines = Lines();
    for (auto _ : state) {
        qsizetype total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            total += PieceOf(lines[i], QChar(u'^'), 3).size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PieceOfPiece3)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Keeps the per-line time of each run, keyed by benchmark and line count, for the summary.
class PerLineReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            const long long lines = std::stoll(run.run_name.args);
            nsPerLine[name][lines] =
                run.real_accumulated_time * 1e9 / (static_cast<double>(run.iterations) * double(lines));
        }
    }
    std::map<std::string, std::map<long long, double>> nsPerLine;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Lines(); // build the input before timing starts
    PerLineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool met = true;
    std::printf("\n");
    for (const auto& [name, byCount] : reporter.nsPerLine) {
        for (const auto& [lines, ns] : byCount) {
            std::printf("%-22s %8lld lines: %8.1f ns per line\n", name.c_str(), lines, ns);
        }
        const auto small = byCount.find(10000);
        const auto large = byCount.find(1000000);
        if (small != byCount.end() && large != byCount.end()) {
            const double ratio = large->second / small->second;
            const bool ok = ratio <= 1.5;
            met = met && ok;
            std::printf("%-22s ratio 1,000,000 vs 10,000 lines: %.2f (goal <= 1.5: %s)\n", name.c_str(),
                        ratio, ok ? "met" : "NOT met");
        }
    }
    return met ? 0 : 2;
}
