// Round trip of the keep-alive call "ZPQ IM HERE" through TCallport::strCall against a loopback
// peer, compared with a plain socket ping-pong of the same byte counts against the same peer,
// measured in the same run. Goal: the broker's median within 1.5 times the plain median.

#include "BenchReport.h"
#include "support/BenchSize.h"
#include "support/LoopbackPeer.h"

#include "broker/TCallport.h"
#include "broker/transport/MessageEncoding.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zevra;

namespace {

using Clock = std::chrono::steady_clock;

// The reply of every call: empty security and application segments, the data "1", chr(4).
const QByteArray CallReply = QByteArray("\0\0"
                                        "1\x04",
                                        4);
const QByteArray AcceptReply = QByteArray("\0\0"
                                          "accept\x04",
                                          9);

// The connect command is accepted, every other message gets CallReply.
bool Answer(int fd, const QByteArray& message) {
    const QByteArray& reply = message.startsWith("[ZPQ]10304\x0aTCPConnect") ? AcceptReply : CallReply;
    return bench::SendAll(fd, reply.constData(), reply.size());
}

bench::LoopbackPeer* Peer = nullptr;
std::vector<double> PlainSamples;
std::vector<double> BrokerSamples;

double Median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The bytes the keep-alive call puts on the wire, for the plain ping-pong to send as well.
QByteArray KeepAliveBytes() {
    return ToWireBytes(BuildPar(QStringLiteral("ZPQ IM HERE"), QStringLiteral("1.106"), nullptr));
}

void BM_PlainPingPong(benchmark::State& state) {
    const int fd = bench::PlainConnect(Peer->Port());
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const QByteArray message = KeepAliveBytes();
    char reply[64];
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!bench::SendAll(fd, message.constData(), message.size())) {
            state.SkipWithError("send failed");
            break;
        }
        qsizetype got = 0;
        while (got < CallReply.size()) {
            const ssize_t n = ::recv(fd, reply + got, sizeof reply - static_cast<size_t>(got), 0);
            if (n <= 0) {
                state.SkipWithError("recv failed");
                break;
            }
            got += n;
        }
        benchmark::DoNotOptimize(reply);
        PlainSamples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * (message.size() + CallReply.size()));
    ::close(fd);
}

void BM_CallportKeepAlive(benchmark::State& state) {
    TCallport::SetSignOnEntry([](TCallport&) {}); // this peer needs no sign-on
    TCallport broker;
    broker.SetServer(QStringLiteral("127.0.0.1"));
    broker.SetListenerPort(Peer->Port());
    broker.SetConnected(true);
    for (auto _ : state) {
        const auto start = Clock::now();
        broker.SetRemoteProcedure(QStringLiteral("ZPQ IM HERE"));
        broker.SetRpcVersion(QStringLiteral("1.106"));
        const QString result = broker.strCall();
        benchmark::DoNotOptimize(result.constData());
        BrokerSamples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        if (result != QLatin1String("1")) {
            state.SkipWithError("unexpected reply");
            break;
        }
    }
    broker.SetConnected(false);
    TCallport::SetSignOnEntry({});
}

// Alternate the two so both see the same machine state; once each at the smallest size.
void Register(bool smallest) {
    for (int turn = 0; turn < (smallest ? 1 : 2); ++turn) {
        benchmark::RegisterBenchmark("BM_PlainPingPong", BM_PlainPingPong)
            ->UseRealTime()
            ->Repetitions(smallest ? 1 : 3);
        benchmark::RegisterBenchmark("BM_CallportKeepAlive", BM_CallportKeepAlive)
            ->UseRealTime()
            ->Repetitions(smallest ? 1 : 3);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    QCoreApplication app(argc, argv);
    // The broker writes its registry defaults on creation: keep them out of the real store.
    QTemporaryDir registry;
    if (qEnvironmentVariableIsEmpty("ZEVRA_REGISTRY_DIR"))
        qputenv("ZEVRA_REGISTRY_DIR", registry.path().toLocal8Bit());

    bench::LoopbackPeer peer(Answer);
    Peer = &peer;
    Register(smallest);
    zevra::bench::BenchmarkCommandLine commandLine(argc, argv, smallest);
    benchmark::Initialize(&commandLine.Argc(), commandLine.Argv());
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Peer = nullptr;

    const double plain = Median(PlainSamples);
    const double broker = Median(BrokerSamples);
    const double ratio = zevra::bench::Ratio(broker, plain);
    std::printf("\nRound trip medians over every timed call (same run, same loopback peer):\n");
    std::printf("  plain socket ping-pong (%zu calls): %.0f ns\n", PlainSamples.size(), plain);
    std::printf("  TCallport.strCall(\"ZPQ IM HERE\") (%zu calls): %.0f ns\n", BrokerSamples.size(), broker);
    std::printf("  ratio %.2f (goal <= 1.50): %s\n", ratio, zevra::bench::Verdict(ratio, 1.5));
    // A benchmark that could not time its calls is broken, whatever the size.
    return PlainSamples.empty() || BrokerSamples.empty() ? 1 : 0;
}
