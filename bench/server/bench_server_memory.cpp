// zevra-server answering a "QXQ3 EN" of 1,000,000 lines on a generated store (one provider holds
// 1,000,000 orders), against bench_sqlite_reply: the same query with the bare SQLite C API,
// writing the same bytes to a socket. Both are read by this program the same way.
//   peak memory of the server while answering, above its size before   goal: under 32 MB
//   time from the request to the reply's last byte                     goal: within 1.3 x the baseline
//
// ZEVRA_BENCH_DB_1M names the store (default /tmp/zevra-server-bench/orders-1000000.db; generated
// when absent, which takes a minute). ZEVRA_BENCH_OLD_SERVER and ZEVRA_BENCH_OLD_DB, when both are
// set, measure another server build on its own copy of the store beside them.
// With --smallest or ZEVRA_BENCH_SMALLEST (as the test suite runs it): one run each on a new store
// of 5,000 orders in a temporary folder, whose figures judge nothing. At any size the program
// fails when a server or the baseline cannot start or answer, or their replies differ in size.

#include "ServerBench.h"
#include "support/BenchSize.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace zevra::bench;
using namespace zevra::testing;

namespace {

constexpr qint64 kFrom = 3000101, kTo = 3991231; // every generated order

struct StoreSize {
    const char* orders;   // as printed
    const char* generate; // the server's --generate counts
};
constexpr StoreSize kFullStore{"1,000,000", "persons=10000,patients=200000,orders=1000000"};
constexpr StoreSize kSmallestStore{"5,000", "persons=1000,patients=1000,orders=5000"};

struct Figures {
    qint64 bytes = -1;
    double seconds = 1e9; // the fastest run
    long peakAboveIdleKb = -1;
    long idleKb = -1;

    // The reply came whole, and holds lines.
    bool Answered() const { return bytes > 3; }
};

QString DatabasePath() {
    const QByteArray named = qgetenv("ZEVRA_BENCH_DB_1M");
    return named.isEmpty() ? QStringLiteral("/tmp/zevra-server-bench/orders-1000000.db")
                           : QString::fromLocal8Bit(named);
}

qint64 BusiestProvider(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT provider FROM clinical_order LIMIT 1", -1, &s, nullptr);
    const qint64 provider = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return provider;
}

Figures MeasureServer(const QString& program, const QString& database, qint64 provider, int runs,
                      const QString& log) {
    Figures f;
    ServerChild server;
    if (!server.Start(program, {QStringLiteral("--db"), database}, log)) {
        std::fprintf(stderr, "cannot start %s (its log: %s)\n", qPrintable(program), qPrintable(log));
        return f;
    }
    const int fd = OpenSession(server.Port(), true);
    if (fd < 0) {
        std::fprintf(stderr, "cannot sign on to %s\n", qPrintable(program));
        return f;
    }
    const QByteArray request = wire::Call("QXQ3 EN", {wire::Literal(QByteArray::number(provider)),
                                                      wire::Literal(QByteArray::number(kFrom)),
                                                      wire::Literal(QByteArray::number(kTo))});
    for (int run = 0; run < runs; ++run) {
        const long idle = StatusKb(server.Pid(), "VmRSS:");
        ResetPeak(server.Pid());
        QElapsedTimer timer;
        timer.start();
        SendAll(fd, request.constData(), request.size());
        f.bytes = ReadReply(fd);
        f.seconds = std::min(f.seconds, double(timer.nsecsElapsed()) / 1e9);
        const long peak = StatusKb(server.Pid(), "VmHWM:");
        if (run == 0)
            f.idleKb = idle;
        f.peakAboveIdleKb = std::max(f.peakAboveIdleKb, peak - idle);
    }
    ::close(fd);
    server.Stop();
    return f;
}

Figures MeasureBaseline(const QString& database, qint64 provider, int runs) {
    Figures f;
    for (int run = 0; run < runs; ++run) {
        ChildProcess child;
        child.Start(QStringLiteral(BENCH_SQLITE_REPLY_EXE),
                    {database, QString::number(provider), QString::number(kFrom * 1000000),
                     QString::number(kTo * 1000000 + 999999)},
                    QStringLiteral("/dev/null"));
        const int fd = PlainConnect(child.ListeningPort());
        const long idle = StatusKb(child.Pid(), "VmRSS:");
        QElapsedTimer timer;
        timer.start();
        SendAll(fd, "g", 1);
        f.bytes = ReadReply(fd);
        f.seconds = std::min(f.seconds, double(timer.nsecsElapsed()) / 1e9);
        ::close(fd);
        const long peak = child.Stop(0);
        if (run == 0)
            f.idleKb = idle;
        f.peakAboveIdleKb = std::max(f.peakAboveIdleKb, peak - idle);
    }
    return f;
}

void Print(const char* who, const Figures& f) {
    std::printf("%-28s %10lld bytes  %7.3f s  idle %6.1f MB  peak above idle %7.1f MB\n", who,
                static_cast<long long>(f.bytes), f.seconds, double(f.idleKb) / 1024,
                double(f.peakAboveIdleKb) / 1024);
}

} // namespace

int main(int argc, char* argv[]) {
    const bool smallest = TakeSmallestFlag(argc, argv);
    const StoreSize size = smallest ? kSmallestStore : kFullStore;
    QTemporaryDir scratch;
    const QString database = smallest ? scratch.filePath(QStringLiteral("orders.db")) : DatabasePath();
    const QString log = smallest ? scratch.filePath(QStringLiteral("bench_server_memory.log"))
                                 : QDir::temp().filePath(QStringLiteral("bench_server_memory.log"));
    if (!QFileInfo::exists(database)) {
        std::printf("generating %s (%s orders)...\n", qPrintable(database), size.orders);
        std::fflush(stdout);
        QDir().mkpath(QFileInfo(database).absolutePath());
        ServerChild generator;
        const bool generated =
            generator.Start(QStringLiteral(ZEVRA_SERVER_EXE),
                            {QStringLiteral("--db"), database, QStringLiteral("--generate"),
                             QString::fromLatin1(size.generate)},
                            log);
        generator.Stop();
        if (!generated) {
            std::fprintf(stderr, "cannot generate %s (the server's log: %s)\n", qPrintable(database),
                         qPrintable(log));
            return 1;
        }
    }
    // Made ready by the server first (its index), so the baseline reads the same file.
    MeasureServer(QStringLiteral(ZEVRA_SERVER_EXE), database, 0, 0, log);
    const qint64 provider = BusiestProvider(database);
    std::printf("store %s, provider %lld; load average %.1f on %ld processors\n", qPrintable(database),
                static_cast<long long>(provider), LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));

    const int runs = smallest ? 1 : 3;
    const Figures baseline = MeasureBaseline(database, provider, runs);
    const Figures server = MeasureServer(QStringLiteral(ZEVRA_SERVER_EXE), database, provider, runs, log);
    Print("bare SQLite to a socket", baseline);
    Print("zevra-server", server);
    bool otherAnswered = true;
    const QByteArray oldServer = qgetenv("ZEVRA_BENCH_OLD_SERVER"), oldDb = qgetenv("ZEVRA_BENCH_OLD_DB");
    if (!oldServer.isEmpty() && !oldDb.isEmpty()) {
        const Figures other = MeasureServer(QString::fromLocal8Bit(oldServer), QString::fromLocal8Bit(oldDb),
                                            BusiestProvider(QString::fromLocal8Bit(oldDb)), runs, log);
        Print("zevra-server (other build)", other);
        otherAnswered = other.Answered();
    }

    const double ratio = server.seconds / baseline.seconds;
    const bool sameSize = server.bytes == baseline.bytes && server.Answered();
    std::printf("\nsame reply size: %s\n", sameSize ? "yes" : "NO");
    std::printf("server peak above idle %.1f MB (goal < 32 MB: %s)\n", double(server.peakAboveIdleKb) / 1024,
                server.peakAboveIdleKb >= 0 && server.peakAboveIdleKb < 32 * 1024 ? "met" : "NOT met");
    std::printf("server time / baseline %.2f (goal <= 1.3: %s)\n", ratio, ratio <= 1.3 ? "met" : "NOT met");
    if (smallest)
        std::printf("(the smallest store: these figures judge nothing)\n");
    std::printf("load average at the end %.1f\n", LoadAverage());
    // A server or baseline that did not answer in full is a broken benchmark at any size; the goals
    // are judged by the reader of the full run.
    return provider > 0 && baseline.Answered() && sameSize && otherAnswered ? 0 : 1;
}
