// The data procedures on a generated store of 1,000,000 persons and one provider holding 100,000
// orders for 20,000 patients, each against the same work done with bare SQLite in this program:
//   "QXQ3 EN" of the 100,000 orders      goal: at most 2 x the same query run directly
//   "QXQ3 XFER" of 100,000 requests      goal: at most 3 x a bare transaction of the same updates
//                                              and inserts
//   "QXWU NEWPERS" page                  the handler against its page queries run directly (the
//                                              figure through the broker is measured with it)
// ZEVRA_BENCH_DB names a store file to reuse (made when absent); otherwise one is generated in a
// temporary folder, and the time it took is printed (goal: under a minute).
// With --smallest or ZEVRA_BENCH_SMALLEST (as the test suite runs it): a new store of 10,000
// persons and 2,000 orders for 400 patients, whose figures judge nothing. At any size the program
// fails when a procedure or its baseline fails or nothing ran.

#include "../broker/BenchReport.h"

#include "Database.h"
#include "Dispatcher.h"
#include "ServerConfig.h"

#include "common/cipher/Scramble.h"
#include "support/BenchSize.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

using namespace zevra;
using namespace zevra::server;

namespace {

constexpr GenerateSpec kFullStore{1'000'000, 20'000, 100'000, 1};
constexpr GenerateSpec kSmallestStore{10'000, 400, 2'000, 1};
constexpr qint64 kPage = 44; // the rows of one "QXWU NEWPERS" page

bool Smallest = false; // the smallest run was asked for

GenerateSpec StoreSize() {
    return Smallest ? kSmallestStore : kFullStore;
}

struct Fixture {
    std::unique_ptr<QTemporaryDir> dir;
    ServerConfig config;
    Dispatcher dispatcher;
    std::unique_ptr<Database> db;
    Session session;
    qint64 provider = 0; // holds the orders at the start
    qint64 other = 0;    // the provider they are moved to and back from
    qint64 holder = 0;   // who holds them now
    QList<qint64> orders;
    double generateSeconds = -1;
};

Fixture& Shared() {
    static Fixture* f = [] {
        auto* fixture = new Fixture;
        const QByteArray reuse = Smallest ? QByteArray() : qgetenv("ZEVRA_BENCH_DB");
        if (reuse.isEmpty()) {
            fixture->dir = std::make_unique<QTemporaryDir>();
            fixture->config.databasePath = fixture->dir->filePath(QStringLiteral("bench.db"));
        } else {
            fixture->config.databasePath = QString::fromLocal8Bit(reuse);
        }
        RegisterDataHandlers(fixture->dispatcher);
        fixture->db = OpenDatabase(fixture->config);
        if (IsEmpty(*fixture->db)) {
            QElapsedTimer timer;
            timer.start();
            GenerateData(*fixture->db, StoreSize());
            fixture->generateSeconds = double(timer.nsecsElapsed()) / 1e9;
        }
        Database& db = *fixture->db;
        {
            Query q = db.Prepare(
                "SELECT provider, count(*) FROM clinical_order GROUP BY provider ORDER BY 2 DESC LIMIT 1");
            q.Step();
            fixture->provider = fixture->holder = q.Int(0);
        }
        {
            Query q =
                db.Prepare("SELECT ien FROM person WHERE provider = 1 AND active = 1 AND ien <> ?1 LIMIT 1");
            q.Bind(1, fixture->provider);
            q.Step();
            fixture->other = q.Int(0);
        }
        {
            Query q = db.Prepare("SELECT ien FROM clinical_order WHERE provider = ?1 ORDER BY ien");
            q.Bind(1, fixture->provider);
            while (q.Step())
                fixture->orders << q.Int(0);
        }
        // Signed on and in the context, the way a connection is when these procedures run.
        CallContext context{fixture->session, db, fixture->config};
        RpcRequest signOn{
            QStringLiteral("JMS AV CODE"),
            QStringLiteral("0"),
            {RpcParam{ParamKind::Literal, ScrambleText(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!")), {}}}};
        fixture->dispatcher.Dispatch(signOn, context);
        RpcRequest createContext{
            QStringLiteral("ZPQ CREATE CONTEXT"),
            QStringLiteral("0"),
            {RpcParam{ParamKind::Literal, ScrambleText(QStringLiteral("QX KOLT GUI CHART")), {}}}};
        fixture->dispatcher.Dispatch(createContext, context);
        return fixture;
    }();
    return *f;
}

// The date range of every generated order.
const QString kStart = QStringLiteral("3000101");
const QString kStop = QStringLiteral("3991231");

RpcReply Run(const RpcRequest& request) {
    Fixture& f = Shared();
    CallContext context{f.session, *f.db, f.config};
    return f.dispatcher.Dispatch(request, context);
}

// A refusal or a server error report instead of the procedure's data.
bool IsError(const RpcReply& reply) {
    return !reply.security.isEmpty() || !reply.application.isEmpty() || reply.data.startsWith(QChar(24));
}

sqlite3_stmt* PrepareRaw(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "bench_db_server: %s\n", sqlite3_errmsg(db));
    return s;
}

// ---- "QXQ3 EN" ----

void BM_OrdersDirect(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3* db = f.db->Handle();
    sqlite3_stmt* s = PrepareRaw(
        db, "SELECT p.name, o.patient, o.ien FROM clinical_order o JOIN patient p ON p.ien = o.patient"
            " WHERE o.provider = ?1 AND o.status IN (1, 2, 3) AND o.ordered_at BETWEEN ?2 AND ?3"
            " ORDER BY p.name, o.ordered_at, o.ien");
    if (!s)
        state.SkipWithError("the query could not be prepared");
    qint64 rows = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(s, 1, f.holder);
        sqlite3_bind_int64(s, 2, 3000101LL * 1000000);
        sqlite3_bind_int64(s, 3, 3991231LL * 1000000 + 999999);
        qint64 bytes = 0;
        rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            bytes += sqlite3_column_bytes(s, 0) + sqlite3_column_int64(s, 1) + sqlite3_column_int64(s, 2);
            ++rows;
        }
        sqlite3_reset(s);
        benchmark::DoNotOptimize(bytes);
        if (rows != f.orders.size())
            state.SkipWithError("the query did not list every order");
    }
    sqlite3_finalize(s);
    state.counters["rows"] = double(rows);
}

void BM_OrdersHandler(benchmark::State& state) {
    Fixture& f = Shared();
    qsizetype lines = 0;
    for (auto _ : state) {
        RpcRequest request{QStringLiteral("QXQ3 EN"),
                           QStringLiteral("0"),
                           {RpcParam{ParamKind::Literal, QString::number(f.holder), {}},
                            RpcParam{ParamKind::Literal, kStart, {}},
                            RpcParam{ParamKind::Literal, kStop, {}}}};
        const RpcReply reply = Run(request);
        lines = reply.data.count(u'\n') + 1;
        benchmark::DoNotOptimize(reply.data.size());
        if (IsError(reply) || lines != f.orders.size())
            state.SkipWithError("\"QXQ3 EN\" did not list every order");
    }
    state.counters["rows"] = double(lines);
}

// ---- "QXQ3 XFER" ----

// Moves every order from its holder to the other provider: the next run moves them back.
void BM_TransferDirect(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3* db = f.db->Handle();
    sqlite3_stmt* update =
        PrepareRaw(db, "UPDATE clinical_order SET provider = ?3 WHERE ien = ?1 AND provider = ?2"
                       " AND status IN (1, 2, 3)");
    sqlite3_stmt* insert =
        PrepareRaw(db, "INSERT INTO order_transfer (order_ien, from_provider, to_provider, requester,"
                       " effective, moved_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!update || !insert)
        state.SkipWithError("the statements could not be prepared");
    for (auto _ : state) {
        const qint64 from = f.holder, to = f.holder == f.provider ? f.other : f.provider;
        const qint64 now = 3241231120000LL;
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        int moved = 0;
        for (qint64 order : std::as_const(f.orders)) {
            sqlite3_bind_int64(update, 1, order);
            sqlite3_bind_int64(update, 2, from);
            sqlite3_bind_int64(update, 3, to);
            sqlite3_step(update);
            sqlite3_reset(update);
            if (sqlite3_changes(db) != 1)
                continue;
            sqlite3_bind_int64(insert, 1, order);
            sqlite3_bind_int64(insert, 2, from);
            sqlite3_bind_int64(insert, 3, to);
            sqlite3_bind_int64(insert, 4, f.session.duz);
            sqlite3_bind_int64(insert, 5, 3241231000000LL);
            sqlite3_bind_int64(insert, 6, now);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            ++moved;
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (moved != f.orders.size())
            state.SkipWithError("not every order moved");
        f.holder = to;
    }
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
}

void BM_TransferHandler(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 from = f.holder, to = f.holder == f.provider ? f.other : f.provider;
        // The request as the wire reader hands it over: the lines are built by the client.
        RpcParam list{ParamKind::List, QString(), {}};
        list.entries.reserve(f.orders.size());
        int i = 0;
        for (qint64 order : std::as_const(f.orders))
            list.entries.append(
                {QString::number(++i),
                 QStringLiteral("%1^%2^%3^%4^3241231").arg(order).arg(from).arg(to).arg(f.session.duz)});
        RpcRequest request{QStringLiteral("QXQ3 XFER"), QStringLiteral("0"), {list}};
        state.ResumeTiming();
        const RpcReply reply = Run(request);
        state.PauseTiming();
        const bool movedAll = !IsError(reply) && reply.data.count(QStringLiteral("^1")) == f.orders.size();
        f.holder = to;
        request = RpcRequest();
        if (!movedAll) {
            state.SkipWithError("not every order moved");
            break; // with the timing paused
        }
        state.ResumeTiming();
    }
}

// ---- "QXWU NEWPERS" ----

void BM_ProviderPageDirect(benchmark::State& state) {
    Fixture& f = Shared();
    sqlite3* db = f.db->Handle();
    sqlite3_stmt* persons =
        PrepareRaw(db, "SELECT ien, name, title, ien FROM person WHERE provider = 1 AND active = 1"
                       " AND name > ?1 ORDER BY name, ien LIMIT ?2");
    sqlite3_stmt* aliases =
        PrepareRaw(db, "SELECT a.person, a.label, p.title, a.id FROM alias a JOIN person p ON"
                       " p.ien = a.person WHERE p.provider = 1 AND p.active = 1 AND a.label > ?1"
                       " ORDER BY a.label, a.id LIMIT ?2");
    if (!persons || !aliases)
        state.SkipWithError("the page queries could not be prepared");
    const QByteArray start = "MILLER,D";
    for (auto _ : state) {
        qint64 bytes = 0, rows = 0;
        for (sqlite3_stmt* s : {persons, aliases}) {
            sqlite3_bind_text(s, 1, start.constData(), int(start.size()), SQLITE_STATIC);
            sqlite3_bind_int64(s, 2, state.range(0));
            for (; sqlite3_step(s) == SQLITE_ROW; ++rows)
                bytes += sqlite3_column_int64(s, 0) + sqlite3_column_bytes(s, 1) + sqlite3_column_bytes(s, 2);
            sqlite3_reset(s);
        }
        benchmark::DoNotOptimize(bytes);
        if (rows == 0)
            state.SkipWithError("the page queries found nobody");
    }
    sqlite3_finalize(persons);
    sqlite3_finalize(aliases);
}

void BM_ProviderPageHandler(benchmark::State& state) {
    RpcRequest request{QStringLiteral("QXWU NEWPERS"),
                       QStringLiteral("0"),
                       {RpcParam{ParamKind::Literal, QStringLiteral("MILLER,D"), {}},
                        RpcParam{ParamKind::Literal, QStringLiteral("1"), {}},
                        RpcParam{ParamKind::Literal, QStringLiteral("PROVIDER"), {}}}};
    for (auto _ : state) {
        const RpcReply reply = Run(request);
        benchmark::DoNotOptimize(reply.data.size());
        if (IsError(reply) || reply.data.isEmpty())
            state.SkipWithError("\"QXWU NEWPERS\" listed nobody");
    }
}

// Registered for the store's size: its order count is the argument of the orders' benchmarks.
void Register(qint64 orders) {
    using benchmark::RegisterBenchmark;
    for (benchmark::internal::Benchmark* b : {RegisterBenchmark("BM_OrdersDirect", BM_OrdersDirect),
                                              RegisterBenchmark("BM_OrdersHandler", BM_OrdersHandler)})
        b->Arg(orders)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    for (benchmark::internal::Benchmark* b : {RegisterBenchmark("BM_TransferDirect", BM_TransferDirect),
                                              RegisterBenchmark("BM_TransferHandler", BM_TransferHandler)})
        b->Arg(orders)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    for (benchmark::internal::Benchmark* b :
         {RegisterBenchmark("BM_ProviderPageDirect", BM_ProviderPageDirect),
          RegisterBenchmark("BM_ProviderPageHandler", BM_ProviderPageHandler)})
        b->Arg(kPage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    Smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    const GenerateSpec size = StoreSize();
    Register(size.orders);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Fixture& f = Shared(); // generate before any timing
    if (f.generateSeconds >= 0)
        std::printf("generated %lld persons, %lld patients, %lld orders in %.1f s (goal: under 60 s: %s)\n",
                    static_cast<long long>(size.persons), static_cast<long long>(size.patients),
                    static_cast<long long>(size.orders), f.generateSeconds,
                    f.generateSeconds < 60 ? "met" : "NOT met");
    std::printf("provider %lld holds %lld orders\n", static_cast<long long>(f.provider),
                static_cast<long long>(f.orders.size()));
    if (!f.session.signedOn || f.session.context.isEmpty() || f.orders.isEmpty() || f.other == 0) {
        std::fprintf(stderr, "bench_db_server: the store has no orders to move, or the demo user could not "
                             "sign on\n");
        return 1;
    }
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    using zevra::bench::Ratio;
    using zevra::bench::Verdict;
    const double enDirect = reporter.Ns("BM_OrdersDirect", size.orders),
                 enHandler = reporter.Ns("BM_OrdersHandler", size.orders);
    const double xDirect = reporter.Ns("BM_TransferDirect", size.orders),
                 xHandler = reporter.Ns("BM_TransferHandler", size.orders);
    const double pDirect = reporter.Ns("BM_ProviderPageDirect", kPage),
                 pHandler = reporter.Ns("BM_ProviderPageHandler", kPage);
    std::printf(
        "\n\"QXQ3 EN\" of %lld orders: handler %.1f ms, direct query %.1f ms, ratio %.2f (goal <= 2: %s)\n",
        static_cast<long long>(size.orders), enHandler / 1e6, enDirect / 1e6, Ratio(enHandler, enDirect),
        Verdict(Ratio(enHandler, enDirect), 2.0));
    std::printf("\"QXQ3 XFER\" of %lld requests: handler %.1f ms, bare transaction %.1f ms, ratio %.2f (goal "
                "<= 3: %s)\n",
                static_cast<long long>(size.orders), xHandler / 1e6, xDirect / 1e6, Ratio(xHandler, xDirect),
                Verdict(Ratio(xHandler, xDirect), 3.0));
    std::printf("\"QXWU NEWPERS\" page: handler %.1f us, direct page queries %.1f us, ratio %.2f\n",
                pHandler / 1e3, pDirect / 1e3, Ratio(pHandler, pDirect));
    if (Smallest)
        std::printf("(the smallest store: these figures judge nothing)\n");
    benchmark::Shutdown();
    // A procedure or a baseline that failed, or a filter that left nothing to run, is a broken
    // benchmark at any size; the goals themselves are judged by the reader of the full run.
    return reporter.Broken() ? 1 : 0;
}
