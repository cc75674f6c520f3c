// Keep-alive throughput of zevra-server with 1, 4, 16 and 64 concurrent clients (each its own
// connection, one call at a time), against a plain ping-pong server process answering the same
// bytes (bench_pingpong_peer), both driven by the same client threads in this program. The two
// take turns for several rounds of a second each, so a change in the machine's load falls on
// both; the figure is the median of the rounds' ratios.
//   64 clients   goal: at least 0.9 of the ping-pong server's calls per second
//   16 clients   goal: at least 0.95
// The machine should be otherwise idle: the load average is printed before and after.
// BENCH_KEEPALIVE_ROUNDS sets the rounds (default 7); --smallest (as the test suite runs it): one
// round of 1 and 4 clients.

#include "ServerBench.h"
#include "support/BenchSize.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace zevra::bench;
using namespace zevra::testing;

namespace {

constexpr double kSeconds = 1.0;

// Calls per second of `clients` connections to `port`, each sending the keep-alive and waiting
// for its reply for kSeconds; -1 when a call failed.
double CallsPerSecond(int port, int clients, bool connectCommand) {
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) {
        const int fd = connectCommand ? OpenSession(port, false) : PlainConnect(port);
        if (fd < 0)
            return -1;
        fds.push_back(fd);
    }
    const QByteArray message = wire::KeepAlive();
    std::atomic<long> calls{0};
    std::atomic<bool> failed{false};
    std::barrier start(clients + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int fd : fds)
        threads.emplace_back([&, fd] {
            char reply[64];
            long mine = 0;
            start.arrive_and_wait();
            while (!stop.load(std::memory_order_relaxed)) {
                if (!SendAll(fd, message.constData(), message.size())) {
                    failed = true;
                    break;
                }
                ssize_t got = 0;
                while (got < 4) {
                    const ssize_t n = ::recv(fd, reply + got, sizeof reply - size_t(got), 0);
                    if (n <= 0) {
                        failed = true;
                        return;
                    }
                    got += n;
                }
                ++mine;
            }
            calls += mine;
        });
    start.arrive_and_wait();
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds)); // the measured span
    stop = true;
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (int fd : fds)
        ::close(fd);
    return failed ? -1 : double(calls.load()) / seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    const bool smallest = TakeSmallestFlag(argc, argv);
    QTemporaryDir folder;
    ChildProcess peer;
    peer.Start(QStringLiteral(BENCH_PINGPONG_PEER_EXE), {}, QStringLiteral("/dev/null"));
    const int peerPort = peer.ListeningPort(10000);
    ServerChild server;
    if (!server.Start(QStringLiteral(ZEVRA_SERVER_EXE),
                      {QStringLiteral("--demo"), QStringLiteral("--db"),
                       folder.filePath(QStringLiteral("keepalive.db"))},
                      folder.filePath(QStringLiteral("server.log"))) ||
        peerPort <= 0) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }
    std::printf("load average %.1f on %ld processors\n", LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    const int rounds = smallest ? 1
                       : qEnvironmentVariableIntValue("BENCH_KEEPALIVE_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("BENCH_KEEPALIVE_ROUNDS")
                           : 7;
    const std::vector<int> counts = smallest ? std::vector<int>{1, 4} : std::vector<int>{1, 4, 16, 64};
    std::printf("%d rounds of %.0f s each; medians\n", rounds, kSeconds);
    std::printf("%8s %16s %16s %7s\n", "clients", "ping-pong /s", "zevra-server /s", "ratio");
    double ratio16 = 0, ratio64 = 0;
    bool failed = false;
    for (int clients : counts) {
        std::vector<double> plain, served, ratios;
        for (int round = 0; round < rounds; ++round) {
            plain.push_back(CallsPerSecond(peerPort, clients, false));
            served.push_back(CallsPerSecond(server.Port(), clients, true));
            failed = failed || plain.back() <= 0 || served.back() <= 0;
            ratios.push_back(plain.back() > 0 && served.back() > 0 ? served.back() / plain.back() : 0);
        }
        const double ratio = Median(ratios);
        std::printf("%8d %16.0f %16.0f %7.2f\n", clients, Median(plain), Median(served), ratio);
        if (clients == 16)
            ratio16 = ratio;
        if (clients == 64)
            ratio64 = ratio;
    }
    std::printf("\n16 clients: %.2f of ping-pong (goal >= 0.95: %s)\n", ratio16,
                ratio16 >= 0.95 ? "met" : "NOT met");
    std::printf("64 clients: %.2f of ping-pong (goal >= 0.9: %s)\n", ratio64,
                ratio64 >= 0.9 ? "met" : "NOT met");
    std::printf("load average at the end %.1f\n", LoadAverage());
    server.Stop();
    peer.Stop();
    return failed ? 1 : 0;
}
