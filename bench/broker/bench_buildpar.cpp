// BuildPar of one list parameter with N entries of 30 characters. Goals: the time per entry at
// 1,000,000 entries is at most 1.5 times that at 10,000, and BuildPar takes at most 4 times a
// baseline that appends the same final text into a buffer sized in advance. The goal ratios
// compare text with text (neither side converts to wire bytes); the "wire" rows add the
// conversion to Windows-1252 bytes to both sides, for the end-to-end figure.

#include "BenchReport.h"
#include "broker/params/Params.h"
#include "broker/transport/MessageEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace zevra;

namespace {

const QString Api = QStringLiteral("QXQ3 XFER");
const QString Version = QStringLiteral("0");

struct Fixture {
    TParams Params;
    // The baseline's pieces: everything before the entries, each entry's text (with its "t"
    // separator), and everything after.
    QString Head;
    std::vector<QString> Entries;
    QString Tail;
    qsizetype Size = 0;
};

QString Baseline(const Fixture& f) {
    QString out;
    out.reserve(f.Size);
    out.append(f.Head);
    for (const QString& entry : f.Entries)
        out.append(entry);
    out.append(f.Tail);
    return out;
}

Fixture& FixtureFor(int n) {
    static std::map<int, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[n];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& f = *slot;
    TParamRecord& list = f.Params[0];
    list.SetPType(TParamType::list);
    // The table is filled in one loop, as a caller fills it, and the baseline's pieces after.
    for (int i = 1; i <= n; ++i)
        list.Mult().SetMultArray(QString::number(i), QString::number(i).rightJustified(30, QLatin1Char('v')));
    f.Entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TMult& mult = list.Mult();
        f.Entries.push_back((i > 0 ? QStringLiteral("t") : QString()) + LPack(mult.SubscriptAt(i), 3) +
                            LPack(mult.ValueAt(i), 3));
    }
    f.Head = QStringLiteral("[ZPQ]11302") + SPack(Version) + SPack(Api) + QStringLiteral("52");
    f.Tail = QStringLiteral("f") + QChar(u'\x04');
    f.Size = f.Head.size() + f.Tail.size();
    for (const QString& entry : f.Entries)
        f.Size += entry.size();
    if (BuildPar(Api, Version, &f.Params) != Baseline(f)) {
        std::fprintf(stderr, "BuildPar and the baseline differ for %d entries\n", n);
        std::exit(1);
    }
    return f;
}

void BM_BuildPar(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = FixtureFor(n);
    for (auto _ : state) {
        QString message = BuildPar(Api, Version, &f.Params);
        benchmark::DoNotOptimize(message.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Baseline(benchmark::State& state) {
    const Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QString message = Baseline(f);
        benchmark::DoNotOptimize(message.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor under both: obtaining a buffer of the message's size and writing every character
// of it, reading nothing. For a large message this is mostly fresh pages from the system.
void BM_OutputFloor(benchmark::State& state) {
    const Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QString message(f.Size, Qt::Uninitialized);
        std::memset(static_cast<void*>(message.data()), 0x20,
                    static_cast<std::size_t>(f.Size) * sizeof(QChar));
        benchmark::DoNotOptimize(message.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BuildParWire(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = FixtureFor(n);
    for (auto _ : state) {
        QByteArray bytes = ToWireBytes(BuildPar(Api, Version, &f.Params));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_BaselineWire(benchmark::State& state) {
    const Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes = ToWireBytes(Baseline(f));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    zevra::bench::MinOfRepetitions(b);
}

BENCHMARK(BM_BuildPar)->Apply(Sizes);
BENCHMARK(BM_Baseline)->Apply(Sizes);
BENCHMARK(BM_OutputFloor)->Apply(Sizes);
BENCHMARK(BM_BuildParWire)->Apply(Sizes);
BENCHMARK(BM_BaselineWire)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    using zevra::bench::Ratio;
    using zevra::bench::Verdict;
    const long long sizes[] = {10000, 100000, 1000000};
    std::printf("\nPer entry (fastest of the repetitions), ns:\n%10s %10s %10s %7s %14s %14s %7s %13s\n",
                "entries", "BuildPar", "baseline", "ratio", "BuildPar+wire", "baseline+wire", "ratio",
                "output floor");
    for (long long n : sizes) {
        const double b = reporter.Ns("BM_BuildPar", n) / double(n);
        const double base = reporter.Ns("BM_Baseline", n) / double(n);
        const double bw = reporter.Ns("BM_BuildParWire", n) / double(n);
        const double basew = reporter.Ns("BM_BaselineWire", n) / double(n);
        const double floor = reporter.Ns("BM_OutputFloor", n) / double(n);
        std::printf("%10lld %10.2f %10.2f %7.2f %14.2f %14.2f %7.2f %13.2f\n", n, b, base, Ratio(b, base), bw,
                    basew, Ratio(bw, basew), floor);
    }
    const double small = reporter.Ns("BM_BuildPar", 10000) / 10000.0;
    const double large = reporter.Ns("BM_BuildPar", 1000000) / 1000000.0;
    const double flat = Ratio(large, small);
    const double vsBase = Ratio(reporter.Ns("BM_BuildPar", 1000000), reporter.Ns("BM_Baseline", 1000000));
    std::printf("\nBuildPar per entry, 1,000,000 / 10,000: %.2f (goal <= 1.5: %s)\n", flat,
                Verdict(flat, 1.5));
    std::printf(
        "  the same ratio for the baseline: %.2f, for the output floor alone: %.2f\n",
        Ratio(reporter.Ns("BM_Baseline", 1000000) / 1e6, reporter.Ns("BM_Baseline", 10000) / 1e4),
        Ratio(reporter.Ns("BM_OutputFloor", 1000000) / 1e6, reporter.Ns("BM_OutputFloor", 10000) / 1e4));
    std::printf("BuildPar / baseline at 1,000,000, text only (no wire conversion on either side): %.2f "
                "(goal <= 4: %s)\n",
                vsBase, Verdict(vsBase, 4.0));
    // A filter that matched nothing (the suite's smallest run) leaves no figure: broken.
    return reporter.Broken() ? 1 : 0;
}
