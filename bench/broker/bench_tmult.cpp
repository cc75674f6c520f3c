// Filling a TMult with N distinct subscripts and reading each back: the time per entry should
// stay roughly flat from 10,000 to 1,000,000 entries (lookups hashed, never a scan). The sorted
// rows fill a sorted table in shuffled order and then walk it with First/Order, as the
// encoder's design walks a table.

#include "BenchReport.h"
#include "broker/params/Params.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace zevra;

namespace {

// Shuffled holds the same subscripts as Decimal in another order; only the sorted benchmark asks
// for it.
enum class Keys { Decimal, MixedCase, Shuffled };

// Decimal subscripts "1", "2" … are what callers use; mixed-case ones ("Key1" …) make every
// write and read fold case.
const std::vector<QString>& Subscripts(int n, Keys kind) {
    // Keyed by count and kind, so repetitions reuse one list. Map nodes stay put when later keys
    // are added, so references already returned remain valid.
    static std::map<std::pair<int, Keys>, std::vector<QString>> cache;
    auto& keys = cache[{n, kind}];
    if (keys.empty()) {
        keys.reserve(static_cast<std::size_t>(n));
        for (int i = 1; i <= n; ++i)
            keys.push_back(kind == Keys::MixedCase ? QStringLiteral("Key") + QString::number(i)
                                                   : QString::number(i));
        if (kind == Keys::Shuffled) {
            // The fixed seed gives the same insertion order on each run, so figures from separate
            // runs stay comparable.
            QRandomGenerator random(2024);
            std::shuffle(keys.begin(), keys.end(), random);
        }
    }
    return keys;
}

// Built once, outside the timed loops, so making the 30-character value is not part of the cost
// per entry.
const QString Value = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");

// The subscripts are fetched before the loop and stay untimed. Each iteration starts with a new
// table, so its construction and destruction are timed along with the n writes and n reads.
void FillAndRead(benchmark::State& state, Keys kind) {
    const int n = static_cast<int>(state.range(0));
    const auto& keys = Subscripts(n, kind);
    for (auto _ : state) {
        TMult mult;
        for (const QString& key : keys)
            mult.SetMultArray(key, Value);
        // Reading starts only after the last write, so each lookup meets the table at its full
        // size.
        for (const QString& key : keys) {
            QString v = mult.MultArray(key);
            benchmark::DoNotOptimize(v.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FillAndRead(benchmark::State& state) {
    FillAndRead(state, Keys::Decimal);
}
void BM_FillAndReadMixedCase(benchmark::State& state) {
    FillAndRead(state, Keys::MixedCase);
}

// The shuffled subscripts keep the input from arriving already in order. The walk stops at the
// first empty subscript, which cannot be a real entry because the keys are the numbers 1 to n, and
// its count must come to n.
void BM_SortedFillAndWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& keys = Subscripts(n, Keys::Shuffled);
    for (auto _ : state) {
        TMult mult;
        mult.SetSorted(true);
        for (const QString& key : keys)
            mult.SetMultArray(key, Value);
        int walked = 0;
        for (QString s = mult.First(); !s.isEmpty(); s = mult.Order(s, 1))
            ++walked;
        if (walked != n)
            state.SkipWithError("walk lost entries");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
    zevra::bench::MinOfRepetitions(b);
}

// The registered name is the function's name, and main looks the results up by that text, so a
// rename has to be made in both places.
BENCHMARK(BM_FillAndRead)->Apply(Sizes);
BENCHMARK(BM_FillAndReadMixedCase)->Apply(Sizes);
BENCHMARK(BM_SortedFillAndWalk)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    using zevra::bench::Ratio;
    // These must match the sizes registered in Sizes, as results are looked up by name and entry
    // count.
    const long long sizes[] = {10000, 100000, 1000000};
    std::printf("\nPer entry (fastest of the repetitions), ns:\n%10s %14s %24s %20s\n", "entries",
                "fill + read", "fill + read, mixed case", "sorted fill + walk");
    for (long long n : sizes)
        std::printf("%10lld %14.1f %24.1f %20.1f\n", n, reporter.Ns("BM_FillAndRead", n) / double(n),
                    reporter.Ns("BM_FillAndReadMixedCase", n) / double(n),
                    reporter.Ns("BM_SortedFillAndWalk", n) / double(n));
    // A reported time covers a whole iteration, so it is divided by the entries: 5,000,000 ns at
    // 10,000 entries is 500 ns each. A ratio of 1.00 between two sizes therefore means flat cost.
    const auto perEntry = [&](const char* name, long long n) { return reporter.Ns(name, n) / double(n); };
    std::printf("\nfill + read per entry, 100,000 / 10,000: %.2f; 1,000,000 / 10,000: %.2f\n",
                Ratio(perEntry("BM_FillAndRead", 100000), perEntry("BM_FillAndRead", 10000)),
                Ratio(perEntry("BM_FillAndRead", 1000000), perEntry("BM_FillAndRead", 10000)));
    std::printf(
        "fill + read, mixed case, per entry, 100,000 / 10,000: %.2f; 1,000,000 / 10,000: %.2f\n",
        Ratio(perEntry("BM_FillAndReadMixedCase", 100000), perEntry("BM_FillAndReadMixedCase", 10000)),
        Ratio(perEntry("BM_FillAndReadMixedCase", 1000000), perEntry("BM_FillAndReadMixedCase", 10000)));
    // Cost per entry growing with log n would give about 5/4 = 1.25 and 6/4 = 1.50 here.
    std::printf("sorted fill + walk per entry, 100,000 / 10,000: %.2f; 1,000,000 / 10,000: %.2f "
                "(n log n sorting: a slow rise is expected)\n",
                Ratio(perEntry("BM_SortedFillAndWalk", 100000), perEntry("BM_SortedFillAndWalk", 10000)),
                Ratio(perEntry("BM_SortedFillAndWalk", 1000000), perEntry("BM_SortedFillAndWalk", 10000)));
    // A filter that matched nothing (the suite's smallest run) leaves no figure: broken.
    return reporter.Broken() ? 1 : 0;
}
