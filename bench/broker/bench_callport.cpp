// Round trip of the keep-alive call "ZPQ IM HERE" through TCallport::strCall against a loopback
// peer, compared with a plain socket ping-pong of the same byte counts against the same peer,
// measured in the same run. Goal: the broker's median within 1.5 times the plain median.

#include "BenchReport.h"

#include "broker/TCallport.h"
#include "broker/transport/MessageEncoding.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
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

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A loopback server: one thread per connection; every message ends with chr(4) (the messages
// of this run hold no other chr(4)). The connect command is accepted, every other message gets
// CallReply.
class LoopbackPeer {
public:
    LoopbackPeer() {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListen, 8);
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FAcceptor = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackPeer() {
        FStopping = true;
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FAcceptor.join();
        std::lock_guard lock(FMutex);
        for (int fd : FConnections)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : FServers)
            t.join();
    }
    int Port() const { return FPort; }

private:
    void AcceptLoop() {
        while (!FStopping) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            std::lock_guard lock(FMutex);
            FConnections.push_back(fd);
            FServers.emplace_back([fd] { Serve(fd); });
        }
    }
    static void Serve(int fd) {
        QByteArray pending;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, n);
            qsizetype end;
            while ((end = pending.indexOf('\x04')) >= 0) {
                const bool connect = pending.startsWith("[ZPQ]10304\x0aTCPConnect");
                const QByteArray& reply = connect ? AcceptReply : CallReply;
                if (!SendAll(fd, reply.constData(), static_cast<size_t>(reply.size())))
                    break;
                pending.remove(0, end + 1);
            }
        }
        ::close(fd);
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FAcceptor;
    std::mutex FMutex;
    std::vector<int> FConnections;
    std::vector<std::thread> FServers;
};

LoopbackPeer* Peer = nullptr;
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
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Peer->Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const QByteArray message = KeepAliveBytes();
    char reply[64];
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!SendAll(fd, message.constData(), static_cast<size_t>(message.size()))) {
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

// Alternate the two so both see the same machine state.
BENCHMARK(BM_PlainPingPong)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_CallportKeepAlive)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PlainPingPong)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_CallportKeepAlive)->UseRealTime()->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The broker writes its registry defaults on creation: keep them out of the real store.
    QTemporaryDir registry;
    if (qEnvironmentVariableIsEmpty("ZEVRA_REGISTRY_DIR"))
        qputenv("ZEVRA_REGISTRY_DIR", registry.path().toLocal8Bit());

    LoopbackPeer peer;
    Peer = &peer;
    benchmark::Initialize(&argc, argv);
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
    return 0;
}
