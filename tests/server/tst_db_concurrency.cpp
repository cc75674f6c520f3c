// Many connections transferring the same orders at once, and a process killed in the middle of a
// large transfer.

#include "tst_db_client.h"

#include "handlers/DateNumbers.h"

#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zevra;
using namespace zevra::server;
using namespace zevra::server::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

qint64 AddProvider(Database& db, const QString& name) {
    Query q = db.Prepare("INSERT INTO person (name, title, provider, active) VALUES (?1, 'PHYSICIAN', 1, 1)");
    q.Bind(1, name).Run();
    return db.LastInsertId();
}

QList<qint64> AddOrders(Database& db, qint64 provider, int count) {
    QList<qint64> orders;
    db.WriteTransaction([&] {
        orders.clear();
        Query patient = db.Prepare("INSERT INTO patient (name) VALUES ('PATIENT,MANY')");
        patient.Run();
        const qint64 p = db.LastInsertId();
        Query q = db.Prepare(
            "INSERT INTO clinical_order (patient, provider, status, ordered_at) VALUES (?1, ?2, 1, ?3)");
        for (int i = 0; i < count; ++i) {
            q.Bind(1, p).Bind(2, provider).Bind(3, DateKey(2024, 6, 1));
            q.Run();
            q.Reset();
            orders << db.LastInsertId();
        }
    });
    return orders;
}

qint64 Count(Database& db, const char* sql, qint64 value) {
    Query q = db.Prepare(sql);
    q.Bind(1, value);
    q.Step();
    return q.Int(0);
}

struct PauseState {
    int fd = -1;
    int calls = 0;
    sqlite3* db = nullptr;
};

// Stops the process where it stands, inside whatever statement runs, once the transfer has done
// a good part of its work: the parent is told through `fd` ("x" inside a transaction) and kills
// it there.
int PauseInsideTransfer(void* arg) {
    auto* state = static_cast<PauseState*>(arg);
    if (++state->calls == 2000) {
        const char byte = sqlite3_get_autocommit(state->db) == 0 ? 'x' : 'n';
        (void)!write(state->fd, &byte, 1);
        for (;;)
            pause();
    }
    return 0;
}

} // namespace

class TestDbConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fiftyConnectionsMoveEachOrderOnce();
    void killedTransferLeavesAllOrNothing();
};

void TestDbConcurrency::fiftyConnectionsMoveEachOrderOnce() {
    Store store;
    const qint64 from = AddProvider(*store.db, u"FROM,PROVIDER"_s);
    QList<qint64> targets;
    for (int i = 0; i < 5; ++i)
        targets << AddProvider(*store.db, u"TARGET,PROVIDER %1"_s.arg(i));
    const QList<qint64> orders = AddOrders(*store.db, from, 100);

    constexpr int kThreads = 50;
    struct Outcome {
        QStringList lines;
        qint64 target = 0;
        QString failure;
    };
    std::vector<Outcome> outcomes(kThreads);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Outcome& out = outcomes[size_t(t)];
            try {
                std::unique_ptr<Database> db = store.OpenAnother();
                Client c(*db, store.config, store.dispatcher);
                if (!c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s))
                    throw EZevraError(u"sign-on failed"_s);
                out.target = targets.at(t % targets.size());
                QStringList requests;
                for (qint64 order : orders)
                    requests
                        << u"%1^%2^%3^%4^3241231"_s.arg(order).arg(from).arg(out.target).arg(c.session.duz);
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                const RpcReply reply = c.Call(u"QXQ3 XFER"_s, {ListOf(requests)});
                out.lines = reply.data.split(u"\r\n"_s);
            } catch (const std::exception& e) {
                out.failure = QString::fromUtf8(e.what());
            }
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(ready.load() +
                                  int(std::count_if(outcomes.begin(), outcomes.end(),
                                                    [](const Outcome& o) { return !o.failure.isEmpty(); })),
                              kThreads, 60000);
    go = true;
    for (std::thread& t : threads)
        t.join();

    std::map<qint64, qint64> movedTo; // order -> target of the one success
    for (const Outcome& out : outcomes) {
        QVERIFY2(out.failure.isEmpty(), qPrintable(out.failure));
        QCOMPARE(out.lines.size(), orders.size());
        for (int i = 0; i < orders.size(); ++i) {
            const QString& line = out.lines.at(i);
            const QString order = QString::number(orders.at(i));
            if (line == order + u"^1"_s) {
                QVERIFY2(movedTo.find(orders.at(i)) == movedTo.end(), "an order was moved twice");
                movedTo[orders.at(i)] = out.target;
            } else {
                QCOMPARE(line, order + u"^0^not held by the old provider"_s);
            }
        }
    }
    QCOMPARE(int(movedTo.size()), orders.size());
    for (const auto& [order, target] : movedTo) {
        QCOMPARE(Count(*store.db, "SELECT provider FROM clinical_order WHERE ien = ?1", order), target);
        QCOMPARE(Count(*store.db, "SELECT count(*) FROM order_transfer WHERE order_ien = ?1", order), 1);
        QCOMPARE(Count(*store.db, "SELECT to_provider FROM order_transfer WHERE order_ien = ?1", order),
                 target);
    }
}

void TestDbConcurrency::killedTransferLeavesAllOrNothing() {
    Store store;
    const qint64 from = AddProvider(*store.db, u"FROM,PROVIDER"_s);
    const qint64 to = AddProvider(*store.db, u"TO,PROVIDER"_s);
    const int kOrders = 20000;
    const QList<qint64> orders = AddOrders(*store.db, from, kOrders);
    const qint64 duz = PersonNamed(*store.db, u"BRENNAN,CLAIRE M"_s);
    QStringList requests;
    for (qint64 order : orders)
        requests << u"%1^%2^%3^%4^3241231"_s.arg(order).arg(from).arg(to).arg(duz);

    // Run in a child the transfer of every order; `pauseInside` stops it in the middle.
    auto runChild = [&](bool pauseInside) -> std::pair<pid_t, int> {
        int fds[2];
        if (pipe(fds) != 0)
            return {-1, -1};
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int code = 0;
            try {
                std::unique_ptr<Database> db = store.OpenAnother();
                Client c(*db, store.config, store.dispatcher);
                c.session.signedOn = true; // the sign-on is tested elsewhere; the child needs no hash work
                c.session.duz = duz;
                c.session.context = u"QX KOLT GUI CHART"_s;
                PauseState state{fds[1], 0, db->Handle()};
                if (pauseInside) {
                    // A small page cache makes the transaction write pages of its own to the log
                    // before it commits: the kill then leaves uncommitted frames behind.
                    db->Execute("PRAGMA cache_size = 16");
                    sqlite3_progress_handler(db->Handle(), 100, PauseInsideTransfer, &state);
                }
                const RpcReply reply = c.Call(u"QXQ3 XFER"_s, {ListOf(requests)});
                const char byte = reply.data.count(u"^1"_s) == kOrders ? 'd' : 'f';
                (void)!write(fds[1], &byte, 1);
            } catch (...) {
                const char byte = 'e';
                (void)!write(fds[1], &byte, 1);
                code = 3;
            }
            for (;;)
                pause(); // killed by the parent either way
            _exit(code);
        }
        close(fds[1]);
        return {pid, fds[0]};
    };
    auto killChild = [](pid_t pid, int fd, char* seen) {
        const ssize_t n = read(fd, seen, 1);
        close(fd);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return n == 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    auto movedCount = [&] {
        std::unique_ptr<Database> db = store.OpenAnother();
        return std::make_pair(Count(*db, "SELECT count(*) FROM clinical_order WHERE provider = ?1", to),
                              Count(*db, "SELECT count(*) FROM order_transfer WHERE to_provider = ?1", to));
    };

    // Killed inside the transaction: nothing of it.
    {
        const auto [pid, fd] = runChild(true);
        QVERIFY(pid > 0);
        char seen = 0;
        QVERIFY(killChild(pid, fd, &seen));
        QCOMPARE(seen, 'x');
        QCOMPARE(movedCount(), std::make_pair(qint64(0), qint64(0)));
    }
    // Killed right after it answered: all of it, every move with its audit row.
    {
        const auto [pid, fd] = runChild(false);
        QVERIFY(pid > 0);
        char seen = 0;
        QVERIFY(killChild(pid, fd, &seen));
        QCOMPARE(seen, 'd');
        QCOMPARE(movedCount(), std::make_pair(qint64(kOrders), qint64(kOrders)));
    }
}

QTEST_GUILESS_MAIN(TestDbConcurrency)
#include "tst_db_concurrency.moc"
