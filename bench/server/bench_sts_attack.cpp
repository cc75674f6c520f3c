// The single sign-on under attack, against a zevra-server run as a child process (the built one,
// or another given with --server, such as an older build): the server CPU one "JMS ESSO
// VALIDATE" with an XSLT transform doubling its work costs, beside one with a genuine token; and
// the latency of a genuine token request behind 64 silent and 8 dripping clients, beside the
// same request unloaded. All in the same run.
//
//     bench_sts_attack [--server PATH] [--levels N] [--runs N]
//
// --runs is the number of token requests timed each way. The smallest size (--levels 8 --runs 1)
// runs in the test suite.

#include "ServerBench.h"

#include "fixtures/DoublingStylesheet.h"
#include "fixtures/TestPki.h"
#include "fixtures/TokenServiceClients.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <tuple>

using namespace zevra::bench;
using namespace zevra::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Server CPU (user and system) in milliseconds, from /proc.
double CpuMs(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

double Median(QList<double> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// "JMS ESSO VALIDATE" with `token` in pieces of 200 characters, as the client sends it, `repeat`
// times (a replay is checked as fully as the first); the server CPU and wall time of one, on
// average.
std::pair<double, double> Validate(const ServerChild& server, int port, const QByteArray& token, int repeat) {
    const int fd = OpenSession(port, false);
    QList<std::pair<QByteArray, QByteArray>> pieces;
    for (qsizetype at = 0; at < token.size(); at += 200)
        pieces.append({QByteArray::number(at / 200), token.mid(at, 200)});
    const QByteArray call = wire::Call("JMS ESSO VALIDATE", {wire::List(pieces)});
    const double before = CpuMs(server.Pid());
    QElapsedTimer clock;
    clock.start();
    bool answered = true;
    for (int i = 0; i < repeat; ++i)
        answered = answered && !Call(fd, call).isEmpty();
    const double wall = double(clock.nsecsElapsed()) / 1e6 / repeat;
    ::usleep(20000); // the clock ticks of /proc
    const double cpu = (CpuMs(server.Pid()) - before) / repeat;
    ::close(fd);
    return {answered ? cpu : -1, wall};
}

QList<double> TokenRequests(quint16 port, const TestPki::Issued& user, const QString& authority, int runs,
                            int timeoutMs, QByteArray* token) {
    QList<double> millis;
    for (int run = 0; run < runs; ++run) {
        const TokenAnswer answer =
            RequestToken(port, user.Certificate, user.Key, authority, SampleTokenRequestBody(), timeoutMs);
        if (!answer.http.startsWith("HTTP/1.1 200")) {
            std::printf("  a token request was not answered within %d ms (%s)\n", timeoutMs,
                        qPrintable(answer.error));
            return millis;
        }
        if (token)
            *token = answer.http.mid(answer.http.indexOf("\r\n\r\n") + 4);
        millis.append(answer.millis);
    }
    return millis;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QString program = QStringLiteral(ZEVRA_SERVER_EXE);
    int levels = 22;
    int runs = 5;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--server")
            program = arguments.at(i + 1);
        else if (arguments.at(i) == u"--levels")
            levels = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--runs")
            runs = arguments.at(i + 1).toInt();
    }
    QTemporaryDir folder;
    TestPki pki(folder.path());
    if (!pki.MakeAuthority()) {
        std::fprintf(stderr, "%s\n", qPrintable(pki.Error()));
        return 1;
    }
    const TestPki::Issued service = pki.IssueService();
    const TestPki::Issued user = pki.Issue(u"demo1"_s, u"demo1@zevra.example.org"_s, TestPki::Use::Client);
    ServerChild server;
    if (!service.Ok || !user.Ok ||
        !server.Start(program,
                      {u"--db"_s, folder.filePath(u"zevra.db"_s), u"--demo"_s, u"--sts-port"_s, u"0"_s,
                       u"--sts-cert"_s, service.Certificate, u"--sts-key"_s, service.Key,
                       u"--sts-client-ca"_s, pki.AuthorityCertificate()},
                      folder.filePath(u"server.log"_s))) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    // Both listening lines, whole, in either order: "... listening on ADDRESS port N".
    QByteArray printed;
    const auto portAfter = [&printed](const QByteArray& line) {
        const qsizetype start = printed.indexOf(line);
        const qsizetype at = start < 0 ? -1 : printed.indexOf(" port ", start);
        const qsizetype end = at < 0 ? -1 : printed.indexOf('\n', at);
        return end < 0 ? 0 : printed.mid(at + 6, end - at - 6).trimmed().toInt();
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 &&
           (portAfter("zevra-server listening on") == 0 || portAfter("token service listening on") == 0))
        printed = server.ReadUntil("\n\n", 200); // never printed: reads what comes for 200 ms
    const int port = portAfter("zevra-server listening on");
    const quint16 stsPort = quint16(portAfter("token service listening on"));
    std::printf("server %s, load average %.1f\n", qPrintable(program), LoadAverage());

    // The XSLT attack against a genuine validation.
    QByteArray token;
    const QList<double> unloaded =
        TokenRequests(stsPort, user, pki.AuthorityCertificate(), runs, 20000, &token);
    if (token.isEmpty())
        return 1;
    QByteArray hostile = token;
    hostile.replace(QByteArrayLiteral("<Transforms>"),
                    QByteArray("<Transforms>" + DoublingStylesheet(levels).toUtf8()));
    const auto [genuineCpu, genuineWall] = Validate(server, port, token, 50);
    auto [hostileCpu, hostileWall] = Validate(server, port, hostile, 1);
    if (hostileWall < 100) // refused fast: enough of them to see the CPU past the clock's ticks
        std::tie(hostileCpu, hostileWall) = Validate(server, port, hostile, 50);
    std::printf("JMS ESSO VALIDATE, genuine token: %.1f ms server CPU, %.1f ms\n", genuineCpu, genuineWall);
    std::printf(
        "JMS ESSO VALIDATE, XSLT doubling %d levels: %.1f ms server CPU (%.1f times genuine), %.1f ms "
        "(%.1f times genuine)\n",
        levels, hostileCpu, hostileCpu / genuineCpu, hostileWall, hostileWall / genuineWall);

    // A genuine token request behind stalled clients.
    StallingClients stalling;
    if (!stalling.Open(stsPort, 64, 8, 8, std::chrono::milliseconds(1000)))
        return 1;
    ::usleep(300000);
    const QList<double> loaded =
        TokenRequests(stsPort, user, pki.AuthorityCertificate(), runs, 20000, nullptr);
    std::printf("token request unloaded: median %.1f ms of %d\n", Median(unloaded), int(unloaded.size()));
    if (loaded.size() == runs)
        std::printf(
            "token request behind 64 silent and 8 dripping clients: median %.1f ms (%.2f times unloaded)\n",
            Median(loaded), Median(loaded) / Median(unloaded));
    else
        std::printf("token request behind 64 silent and 8 dripping clients: not answered within 20 s\n");
    stalling.Release();
    server.Stop();
    return loaded.size() == runs && hostileCpu >= 0 ? 0 : 2;
}
