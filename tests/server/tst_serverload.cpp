// zevra-server attacked as a stranger on the network would: connections that hold unfinished
// messages, silent sockets that keep every place, a flood of short connections. Each is measured
// against the same server unloaded in the same run; a healthy client signs on with real codes.

#include "RawClient.h"
#include "ServerProcess.h"
#include "WireBytes.h"

#include "common/cipher/Scramble.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zevra::testing;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// The resident size of process `pid` in bytes, from /proc; -1 when unreadable.
qint64 ResidentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool Connected(RawClient& client) {
    const auto reply = client.Call(wire::Connect());
    return reply && reply->data == "accept";
}

bool SignedOn(RawClient& client) {
    const QByteArray codes = zevra::ScrambleText(u"DEMO1ADMIN;DEMO1ADMIN!"_qs).toLatin1();
    const auto setup = client.Call(wire::Call("JMS SIGNON SETUP", {wire::Literal(""), wire::Literal("1")}));
    if (!setup)
        return false;
    const auto signOn = client.Call(wire::Call("JMS AV CODE", {wire::Literal(codes)}));
    return signOn && !signOn->data.isEmpty() && !signOn->data.startsWith("0\r\n");
}

// The milliseconds of one whole sign-on from 127.0.0.1 (open, connect command, "JMS SIGNON
// SETUP", "JMS AV CODE", "#BYE#"); -1 when it failed.
double SignOnMs(const ServerProcess& server) {
    QElapsedTimer timer;
    timer.start();
    RawClient client;
    if (!client.Open(server.Host(), server.Port()) || !Connected(client) || !SignedOn(client))
        return -1;
    client.Call(wire::Bye());
    return double(timer.nsecsElapsed()) / 1e6;
}

// The median of `count` unloaded sign-ons (after one that warms the server up).
double UnloadedSignOnMs(const ServerProcess& server, int count = 9) {
    SignOnMs(server);
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(SignOnMs(server));
    return std::count(times.begin(), times.end(), -1.0) ? -1 : Median(times);
}

// A socket from `from` (a loopback address) to the server; -1 when it cannot connect.
int OpenFrom(const QByteArray& from, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// `count` sockets from `addresses` loopback addresses (127.0.0.2 on) that never send a byte;
// one the server closes is opened again at once, as an attacker keeping every place would.
class SilentCrowd {
public:
    SilentCrowd(quint16 port, int count, int addresses) : FPort(port) {
        for (int i = 0; i < count; ++i)
            FFrom.push_back("127.0.0." + QByteArray::number(2 + i % addresses));
        FThread = std::thread([this] { Run(); });
    }
    ~SilentCrowd() {
        FStop = true;
        FThread.join();
    }
    long Reopened() const { return FReopened.load(); }

private:
    void Run() {
        std::vector<pollfd> fds;
        for (const QByteArray& from : FFrom)
            fds.push_back({OpenFrom(from, FPort), POLLIN, 0});
        while (!FStop.load()) {
            ::poll(fds.data(), nfds_t(fds.size()), 50);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd >= 0 && !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char byte;
                if (fds[i].fd >= 0 && ::recv(fds[i].fd, &byte, 1, MSG_DONTWAIT) > 0)
                    continue; // a refusal's answer; the close follows
                if (fds[i].fd >= 0)
                    ::close(fds[i].fd);
                fds[i].fd = OpenFrom(FFrom[i], FPort);
                ++FReopened;
            }
        }
        for (const pollfd& p : fds)
            if (p.fd >= 0)
                ::close(p.fd);
    }

    const quint16 FPort;
    std::vector<QByteArray> FFrom;
    std::atomic<bool> FStop{false};
    std::atomic<long> FReopened{0};
    std::thread FThread;
};

// Samples the resident size of `pid` every 50 ms until destroyed; the largest seen.
class PeakSampler {
public:
    explicit PeakSampler(qint64 pid) : FPid(pid), FThread([this] { Run(); }) {}
    ~PeakSampler() { Finish(); }
    qint64 Finish() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return FPeak.load();
    }

private:
    void Run() {
        while (!FStop.load()) {
            FPeak = std::max(FPeak.load(), ResidentBytes(FPid));
            // UNAVOIDABLE: the peak is sampled at a pace; there is no event to wait for.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const qint64 FPid;
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FPeak{0};
    std::thread FThread;
};

} // namespace

class TestServerLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unfinishedMessagesHoldLittle_data();
    void unfinishedMessagesHoldLittle();
    void silentSocketsLeaveRoomForASignOn();
    void floodSlowsNobodyMuch();
};

void TestServerLoad::unfinishedMessagesHoldLittle_data() {
    QTest::addColumn<int>("stage"); // 0: nothing sent yet, 1: past the connect command, 2: signed on
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("before the connect command") << 0 << QStringList();
    QTest::newRow("before the sign-on") << 1 << QStringList();
    // Signed-on sessions keep the general bound; the server's budget holds them together.
    QTest::newRow("signed on, within the budget") << 2 << QStringList{u"--message-budget-mib"_qs, u"16"_qs};
}

void TestServerLoad::unfinishedMessagesHoldLittle() {
    QFETCH(int, stage);
    QFETCH(QStringList, arguments);
    ServerProcess server;
    ServerProcess::Options options;
    options.extraArguments = arguments << u"--signon-seconds"_qs << u"600"_qs;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    QVERIFY(SignOnMs(server) > 0);
    const qint64 before = ResidentBytes(server.ProcessId());
    QVERIFY(before > 0);

    // 64 connections each send up to 4 MiB of a message that never ends.
    constexpr int Connections = 64;
    const QByteArray message = wire::LargeCall("ZZ HOLD", 4 * MiB, false);
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<int> fds;
    for (int i = 0; i < Connections; ++i) {
        auto client = std::make_unique<RawClient>();
        QVERIFY(client->Open(server.Host(), server.Port()));
        if (stage >= 1)
            QVERIFY(Connected(*client));
        if (stage >= 2)
            QVERIFY(SignedOn(*client));
        clients.push_back(std::move(client));
    }
    // What the sessions themselves take (a signed-on one has its database handle) is not what
    // the messages hold: the growth is counted from here.
    const qint64 idle = ResidentBytes(server.ProcessId());
    QVERIFY(idle > 0);
    for (const auto& client : clients) {
        const int fd = client->Descriptor();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        fds.push_back(fd);
    }
    std::vector<qsizetype> sent(Connections, 0);
    qint64 delivered = 0;
    QElapsedTimer timer;
    timer.start();
    bool anyMoving = true;
    while (anyMoving && timer.elapsed() < 30000) {
        anyMoving = false;
        for (int i = 0; i < Connections; ++i) {
            if (sent[i] < 0 || sent[i] >= message.size())
                continue;
            const ssize_t n =
                ::send(fds[i], message.constData() + sent[i],
                       size_t(qMin<qsizetype>(message.size() - sent[i], 256 * 1024)), MSG_NOSIGNAL);
            if (n > 0) {
                sent[i] += n;
                delivered += n;
                anyMoving = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                sent[i] = -1; // the server refused the message and closed
            }
        }
        if (!anyMoving) {
            // Every socket is full, finished or closed: wait until the server takes more from
            // one of the unfinished ones; when none gets room within the pause, the server has
            // stopped reading them all.
            std::vector<pollfd> waiting;
            for (int i = 0; i < Connections; ++i)
                if (sent[i] >= 0 && sent[i] < message.size())
                    waiting.push_back({fds[i], POLLOUT, 0});
            anyMoving = !waiting.empty() && ::poll(waiting.data(), nfds_t(waiting.size()), 300) > 0;
        }
    }
    const qint64 grown = ResidentBytes(server.ProcessId()) - idle;
    qInfo("server grew %.1f MiB while %d connections sent %.1f MiB of unfinished messages (the "
          "sessions themselves took %.1f MiB before)",
          double(grown) / MiB, Connections, double(delivered) / MiB, double(idle - before) / MiB);
    QVERIFY2(grown <= 64 * MiB, qPrintable(u"the server grew by %1 MiB"_qs.arg(grown / MiB)));
    // The server goes on serving.
    QVERIFY(SignOnMs(server) > 0);
}

void TestServerLoad::silentSocketsLeaveRoomForASignOn() {
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    const double unloaded = UnloadedSignOnMs(server);
    QVERIFY(unloaded > 0);

    SilentCrowd crowd(server.Port(), 260, 40);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.Reopened() >= 4, 10000); // every place taken, and more waiting
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < 100; ++i) {
        const double ms = SignOnMs(server);
        if (ms < 0)
            ++failed;
        else
            times.push_back(ms);
    }
    const double loaded = Median(times);
    qInfo("unloaded sign-on %.1f ms; under 260 silent sockets %d of 100 signed on, median %.1f ms (%.2f "
          "times), "
          "%ld sockets reopened",
          unloaded, 100 - failed, loaded, loaded / unloaded, crowd.Reopened());
    QVERIFY2(failed <= 5, qPrintable(u"%1 of 100 sign-ons failed"_qs.arg(failed)));
    QVERIFY2(loaded <= 5 * unloaded,
             qPrintable(u"median %1 ms against %2 ms unloaded"_qs.arg(loaded).arg(unloaded)));
}

void TestServerLoad::floodSlowsNobodyMuch() {
    // Twenty seconds of flood stand in for a minute in the suite (the fault shows within
    // seconds); ZEVRA_LOAD_FLOOD_SECONDS=60 runs the whole minute.
    const int FloodSeconds = qEnvironmentVariableIntValue("ZEVRA_LOAD_FLOOD_SECONDS") > 3
                                 ? qEnvironmentVariableIntValue("ZEVRA_LOAD_FLOOD_SECONDS")
                                 : 20;
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    const double unloaded = UnloadedSignOnMs(server);
    QVERIFY(unloaded > 0);
    const qint64 idle = ResidentBytes(server.ProcessId());

    PeakSampler peak(server.ProcessId());
    std::vector<std::unique_ptr<QProcess>> floods;
    for (int i = 0; i < 6; ++i) {
        auto flood = std::make_unique<QProcess>();
        flood->start(QStringLiteral(ZEVRA_LOAD_FLOOD_EXE),
                     {server.Host(), QString::number(server.Port()), QString::number(FloodSeconds)});
        QVERIFY(flood->waitForStarted());
        floods.push_back(std::move(flood));
    }
    // UNAVOIDABLE: the flood processes report nothing; a second lets them reach their full rate
    // before the sign-ons are timed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> times;
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < (FloodSeconds - 3) * 1000) {
        const double ms = SignOnMs(server);
        if (ms < 0)
            ++failed;
        else
            times.push_back(ms);
        // UNAVOIDABLE: the healthy client signs on at a pace of its own, as a person would.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    long opened = 0;
    for (const auto& flood : floods) {
        QVERIFY(flood->waitForFinished(30000));
        opened += flood->readAllStandardOutput().trimmed().toLong();
    }
    const qint64 top = peak.Finish();
    const double loaded = Median(times);
    qInfo("unloaded sign-on %.1f ms; under a flood of %ld connections in %d s: %zu signed on, %d failed, "
          "median "
          "%.1f ms (%.2f times); server memory idle %.1f MiB, peak %.1f MiB",
          unloaded, opened, FloodSeconds, times.size(), failed, loaded, loaded / unloaded, double(idle) / MiB,
          double(top) / MiB);
    QVERIFY(opened > 1000); // the flood did flood
    QCOMPARE(failed, 0);
    QVERIFY2(loaded <= 3 * unloaded,
             qPrintable(u"median %1 ms against %2 ms unloaded"_qs.arg(loaded).arg(unloaded)));
    QVERIFY2(top <= idle + 64 * MiB,
             qPrintable(u"peak %1 MiB, idle %2 MiB"_qs.arg(top / MiB).arg(idle / MiB)));
}

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_serverload.moc"
