// The order index at 10,000, 100,000 and 1,000,000 orders (one provider holds them all), with the
// index of schema version 1, order_provider (provider, status, ordered_at), and with the index
// that replaced it, order_provider_patient (provider, status, ordered_at, patient), each measured
// in this run on the same file:
// Fastest of 31 (EN) and of 6 (XFER) runs. The new index runs with the server's page cache (sized
// for the store) and with SQLite's default of 2 MB:
//   "QXQ3 EN" of about 1,400 rows (the handler, in process)   goal: at 1M orders within 1.3 x
//                                                                   the same at 10k (new index,
//                                                                   the server's cache)
//   "QXQ3 XFER" of 1,400 requests (there and back)             the cost of the wider index
//
// ZEVRA_BENCH_DB_DIR names the folder of the stores orders-N.db (default /tmp/zevra-server-bench);
// a missing one is generated (the 1M store takes about a minute). --smallest (as the test suite
// runs it): the 10k store alone, in a temporary folder.

#include "Database.h"
#include "Dispatcher.h"
#include "ServerConfig.h"
#include "handlers/DateNumbers.h"

#include "common/cipher/Scramble.h"
#include "support/BenchSize.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zevra;
using namespace zevra::server;

namespace {

constexpr int kRows = 1400;

bool Failed = false; // a procedure failed: the figures measure nothing

struct Store {
    ServerConfig config;
    Dispatcher dispatcher;
    std::unique_ptr<Database> db;
    Session session;
    qint64 provider = 0, other = 0;
    QString from, to; // the day range of about kRows orders
    qint64 rows = 0;
    QList<qint64> orders; // of that range

    RpcReply Run(const QString& name, const QList<RpcParam>& params) {
        CallContext context{session, *db, config};
        return dispatcher.Dispatch(RpcRequest{name, QStringLiteral("0"), params}, context);
    }
};

RpcParam Lit(const QString& text) {
    return RpcParam{ParamKind::Literal, text, {}};
}

qint64 One(Database& db, const char* sql, qint64 bind = 0) {
    Query q = db.Prepare(sql);
    if (bind)
        q.Bind(1, bind);
    return q.Step() ? q.Int(0) : 0;
}

void Open(Store& s, const QString& path, qint64 orders) {
    s.config.databasePath = path;
    RegisterDataHandlers(s.dispatcher);
    s.db = OpenDatabase(s.config);
    if (IsEmpty(*s.db)) {
        std::printf("generating %s...\n", qPrintable(path));
        std::fflush(stdout);
        GenerateData(*s.db, GenerateSpec{10'000, qMax<qint64>(1, orders / 5), orders, 1});
    }
    Database& db = *s.db;
    s.provider = One(db, "SELECT provider FROM clinical_order LIMIT 1");
    s.other =
        One(db, "SELECT ien FROM person WHERE provider = 1 AND active = 1 AND ien <> ?1 LIMIT 1", s.provider);
    // Whole days from the middle of the two years, as near kRows orders as days allow (a day of
    // the 1M store holds about 1,370).
    Query days = db.Prepare("SELECT ordered_at / 1000000, count(*) FROM clinical_order WHERE provider = ?1"
                            " AND status IN (1, 2, 3) GROUP BY 1 ORDER BY 1");
    days.Bind(1, s.provider);
    std::vector<std::pair<qint64, qint64>> perDay;
    while (days.Step())
        perDay.emplace_back(days.Int(0), days.Int(1));
    size_t first = perDay.size() / 2, last = first;
    s.rows = perDay[first].second;
    while (last + 1 < perDay.size() && qAbs(s.rows + perDay[last + 1].second - kRows) < qAbs(s.rows - kRows))
        s.rows += perDay[++last].second;
    s.from = QString::number(perDay[first].first);
    s.to = QString::number(perDay[last].first);

    CallContext context{s.session, db, s.config};
    s.dispatcher.Dispatch(RpcRequest{QStringLiteral("JMS AV CODE"),
                                     QStringLiteral("0"),
                                     {Lit(ScrambleText(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!")))}},
                          context);
    s.dispatcher.Dispatch(RpcRequest{QStringLiteral("ZPQ CREATE CONTEXT"),
                                     QStringLiteral("0"),
                                     {Lit(ScrambleText(QStringLiteral("QX KOLT GUI CHART")))}},
                          context);
    const RpcReply listed =
        s.Run(QStringLiteral("QXQ3 EN"), {Lit(QString::number(s.provider)), Lit(s.from), Lit(s.to)});
    for (const QString& line : listed.data.split(QStringLiteral("\r\n")))
        s.orders << line.section(u'^', 2, 2).toLongLong();
}

void UseIndex(Database& db, bool covering) {
    db.WriteTransaction([&] {
        if (covering) {
            db.Execute("DROP INDEX IF EXISTS order_provider");
            db.Execute(
                "CREATE INDEX IF NOT EXISTS order_provider_patient ON clinical_order (provider, status,"
                " ordered_at, patient)");
        } else {
            db.Execute("DROP INDEX IF EXISTS order_provider_patient");
            db.Execute(
                "CREATE INDEX IF NOT EXISTS order_provider ON clinical_order (provider, status, ordered_at)");
        }
    });
}

// The fastest run: the figure least moved by other work on the machine (as the other benchmarks
// report their "min").
double FastestMs(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double ListMs(Store& s) {
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        QElapsedTimer t;
        t.start();
        const RpcReply r =
            s.Run(QStringLiteral("QXQ3 EN"), {Lit(QString::number(s.provider)), Lit(s.from), Lit(s.to)});
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.data.startsWith(QChar(24)) || r.data.count(u'\n') + 1 != s.rows) {
            std::fprintf(stderr, "QXQ3 EN failed: %s\n", qPrintable(r.data.left(200)));
            Failed = true;
        }
    }
    return FastestMs(times);
}

double TransferMs(Store& s) {
    std::vector<double> times;
    for (int i = 0; i < 6; ++i) {
        const qint64 from = i % 2 ? s.other : s.provider, to = i % 2 ? s.provider : s.other;
        RpcParam list{ParamKind::List, QString(), {}};
        int n = 0;
        for (qint64 order : std::as_const(s.orders))
            list.entries.append(
                {QString::number(++n),
                 QStringLiteral("%1^%2^%3^%4^3241231").arg(order).arg(from).arg(to).arg(s.session.duz)});
        QElapsedTimer t;
        t.start();
        const RpcReply r = s.Run(QStringLiteral("QXQ3 XFER"), {list});
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.data.count(QStringLiteral("^1")) != s.orders.size()) {
            Failed = true;
            std::fprintf(stderr, "QXQ3 XFER moved %lld of %lld\n",
                         static_cast<long long>(r.data.count(QStringLiteral("^1"))),
                         static_cast<long long>(s.orders.size()));
        }
    }
    return FastestMs(times);
}

} // namespace

int main(int argc, char* argv[]) {
    const bool smallest = bench::TakeSmallestFlag(argc, argv);
    const QByteArray named = qgetenv("ZEVRA_BENCH_DB_DIR");
    QTemporaryDir temporary;
    const QDir folder(smallest          ? temporary.path()
                      : named.isEmpty() ? QStringLiteral("/tmp/zevra-server-bench")
                                        : QString::fromLocal8Bit(named));
    QDir().mkpath(folder.path());
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("load average %.1f\n", load[0]);
    std::printf("%9s %6s %9s | %-40s | %-28s\n", "orders", "rows", "cache KiB",
                "QXQ3 EN ms: old / covering / covering 2 MB", "QXQ3 XFER ms: old / covering");
    double first = 0, last = 0, firstSmall = 0, lastSmall = 0;
    const std::vector<qint64> sizes =
        smallest ? std::vector<qint64>{10'000} : std::vector<qint64>{10'000, 100'000, 1'000'000};
    for (qint64 orders : sizes) {
        Store s;
        Open(s, folder.filePath(QStringLiteral("orders-%1.db").arg(orders)), orders);
        UseIndex(*s.db, false);
        const double listOld = ListMs(s), moveOld = TransferMs(s);
        UseIndex(*s.db, true);
        const double listNew = ListMs(s), moveNew = TransferMs(s);
        const qint64 cacheKiB = Database::PageCacheKiB(s.config.databasePath, s.config.pageCacheMiB);
        s.db->Execute("PRAGMA cache_size = -2000"); // SQLite's default
        const double listSmall = ListMs(s);
        std::printf("%9lld %6lld %9lld | %12.2f / %-8.2f / %-14.2f | %12.2f / %-13.2f\n",
                    static_cast<long long>(orders), static_cast<long long>(s.rows),
                    static_cast<long long>(cacheKiB), listOld, listNew, listSmall, moveOld, moveNew);
        if (orders == 10'000) {
            first = listNew;
            firstSmall = listSmall;
        }
        last = listNew;
        lastSmall = listSmall;
    }
    ::getloadavg(load, 1);
    std::printf(
        "\n\"QXQ3 EN\" of about %d rows, 1M orders / 10k orders: %.2f with the server's page cache (goal "
        "<= 1.3: %s), %.2f with SQLite's 2 MB; load average %.1f\n",
        kRows, last / first, last / first <= 1.3 ? "met" : "NOT met", lastSmall / firstSmall, load[0]);
    // A failed procedure is a broken benchmark at any size; the goal is judged by the reader.
    return Failed ? 1 : 0;
}
