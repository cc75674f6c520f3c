// Connecting and signing on through an SSH tunnel against the same over a direct connection,
// measured in the same run against the reference server (demo data) and the benchmark's own
// sshd on loopback. Each tunnelled connect starts a new client (ssh, and plink when installed),
// waits for its local end and signs on through it; the figure runs from Connect to signed on.
// Goal: the tunnel adds its handshake and no fixed wait: under 1,000 ms over the direct connect
// (a fifth of the 5,000 ms a fixed wait would cost).

#include "broker/BenchReport.h"

#include "broker/TCallport.h"
#include "broker/TunnelSupport.h"
#include "fixtures/ServerProcess.h"
#include "fixtures/SshdProcess.h"
#include "signon/SignOn.h"
#include "support/BenchSize.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace zevra;
using namespace zevra::testing;

namespace {

ServerProcess* Server = nullptr;

// One connect to signed on, timed; the disconnect (which ends the client) is not.
void ConnectOnce(benchmark::State& state, TCallport& broker, bool tunnelled) {
    if (tunnelled)
        broker.SetSSHport(QString::number(SshdProcess::FreePort()));
    QElapsedTimer timer;
    timer.start();
    try {
        broker.SetConnected(true);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (!broker.Connected() || broker.SecureConnectionActive() != tunnelled) {
        state.SkipWithError("not connected as asked");
        return;
    }
    broker.SetConnected(false);
}

void Connect(benchmark::State& state, TSecure kind) {
    TunnelSupport tunnel(QStringList{QStringLiteral("SSHUSER=") + SshdProcess::UserName()});
    TCallport broker;
    broker.SetServer(QStringLiteral("127.0.0.1"));
    broker.SetListenerPort(Server->Port());
    broker.SetAccessVerifyCodes(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!"));
    broker.SetUseSecureConnection(kind);
    for (auto _ : state)
        ConnectOnce(state, broker, kind != TSecure::secureNone);
}

void BM_ConnectDirect(benchmark::State& state) {
    Connect(state, TSecure::secureNone);
}
void BM_ConnectThroughSsh(benchmark::State& state) {
    Connect(state, TSecure::secureAttachmate);
}
void BM_ConnectThroughPlink(benchmark::State& state) {
    Connect(state, TSecure::securePlink);
}

// Three repetitions of ten connects; two of one at the smallest size.
void Register(const char* name, void (*function)(benchmark::State&), bool smallest) {
    benchmark::RegisterBenchmark(name, function)
        ->Arg(0) // the reporter keeps figures by argument
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(smallest ? 1 : 10)
        ->Repetitions(smallest ? 2 : 3)
        ->Apply(zevra::bench::MinOfRepetitions)
        ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("ZEVRA_REGISTRY_DIR"))
        qputenv("ZEVRA_REGISTRY_DIR", scratch.filePath(QStringLiteral("registry")).toLocal8Bit());

    SshdProcess sshd;
    if (!sshd.Start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(sshd.ErrorText()));
        return 1;
    }
    sshd.PutStandInsFirstOnPath();
    ServerProcess server;
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    Server = &server;
    InstallSignOn();

    Register("BM_ConnectDirect", BM_ConnectDirect, smallest);
    Register("BM_ConnectThroughSsh", BM_ConnectThroughSsh, smallest);
    if (sshd.HasPlink())
        Register("BM_ConnectThroughPlink", BM_ConnectThroughPlink, smallest);

    benchmark::Initialize(&argc, argv);
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double direct = reporter.Ns("BM_ConnectDirect", 0) / 1e6;
    const bool timed = direct > 0.0 && reporter.Ns("BM_ConnectThroughSsh", 0) > 0.0;
    std::printf("\nConnect to signed on (fastest of %s, mean per connect):\n",
                smallest ? "2 repetitions of 1 connect" : "3 repetitions of 10 connects");
    std::printf("  direct (baseline)   %8.1f ms\n", direct);
    for (const char* name : {"BM_ConnectThroughSsh", "BM_ConnectThroughPlink"}) {
        const double tunnelled = reporter.Ns(name, 0) / 1e6;
        if (tunnelled <= 0.0)
            continue;
        const double added = tunnelled - direct;
        std::printf("  %-19s %8.1f ms  (adds %.1f ms; goal under 1000 ms, a fixed wait adds 5000 ms): %s\n",
                    name + 3, tunnelled, added, added < 1000.0 ? "met" : "NOT met");
    }
    // A benchmark that could not time its connects is broken, whatever the size.
    return timed ? 0 : 1;
}
