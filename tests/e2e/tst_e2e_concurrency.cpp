// The real zevra-server under concurrent transfers and a hard kill. Fifty connections, one per
// thread, sign on as the same user and send the same hundred transfer requests at once: every
// order moves exactly once, with one audit row, and every other request says why it failed.
// The server killed (SIGKILL) in the middle of a large transfer keeps all of it or none.
//
// The clients are wire clients (E2eWireClient.h), not brokers: TCallport and its transport keep
// process-wide state for one thread.

#include "E2eDatabase.h"
#include "E2eSupport.h"
#include "E2eWireClient.h"

#include "common/Pieces.h"
#include "fixtures/ServerProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTest>

#include <sqlite3.h>

#include <latch>
#include <thread>
#include <vector>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::StringLiterals;

namespace {

constexpr int Clients = 50;
constexpr int SharedOrders = 100;

// Whether another connection holds the store's write lock now: a BEGIN IMMEDIATE that cannot
// wait is refused exactly then. When it is not refused it is rolled back at once.
class WriteLockProbe {
public:
    explicit WriteLockProbe(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(FDb);
            FDb = nullptr;
        }
    }
    ~WriteLockProbe() { sqlite3_close(FDb); }
    WriteLockProbe(const WriteLockProbe&) = delete;
    WriteLockProbe& operator=(const WriteLockProbe&) = delete;
    bool IsOpen() const { return FDb != nullptr; }
    bool Held() {
        const int rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc == SQLITE_BUSY;
    }

private:
    sqlite3* FDb = nullptr;
};

} // namespace

class TestE2eConcurrency : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fiftyClientsTransferTheSameOrders();
    void killDuringLargeTransfer();
};

void TestE2eConcurrency::fiftyClientsTransferTheSameOrders() {
    ServerProcess server;
    ServerProcess::Options options;
    options.demo = false;
    options.extraArguments = {u"--generate"_s, u"persons=80,patients=40,orders=100,seed=3"_s};
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));

    ReadOnlyDatabase db(server.DatabasePath());
    QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
    const QList<QVariantList> holders = db.Rows("SELECT DISTINCT provider FROM clinical_order");
    QCOMPARE(holders.size(), 1);
    const qint64 oldProvider = holders.at(0).at(0).toLongLong();
    QList<qint64> orders;
    for (const QVariantList& row : db.Rows("SELECT ien FROM clinical_order ORDER BY ien"))
        orders << row.at(0).toLongLong();
    QCOMPARE(orders.size(), SharedOrders);
    // Each client moves the orders to a provider of its own, so the holder tells who won.
    QList<qint64> newProviders;
    for (const QVariantList& row : db.Rows(
             "SELECT ien FROM person WHERE provider = 1 AND active = 1 AND ien <> ?1 ORDER BY ien LIMIT ?2",
             {oldProvider, Clients}))
        newProviders << row.at(0).toLongLong();
    QCOMPARE(newProviders.size(), Clients);
    const QString effective = NumberText(DayNumber(QDate::currentDate()));

    struct Outcome {
        QString failure; // why the client got no answer
        QStringList lines;
        QString duz;
    };
    std::vector<Outcome> outcomes(Clients);
    std::latch ready(Clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c) {
        threads.emplace_back([&, c] {
            Outcome& outcome = outcomes[size_t(c)];
            WireClient client;
            std::optional<QString> duz;
            if (!client.Open(server.Host(), server.Port()) || !(duz = client.SignOnInContext(Admin()))) {
                outcome.failure = client.ErrorText();
                ready.count_down();
                return;
            }
            outcome.duz = *duz;
            QStringList requests;
            for (qint64 order : orders)
                requests << QStringLiteral("%1^%2^%3^%4^%5")
                                .arg(order)
                                .arg(oldProvider)
                                .arg(newProviders.at(c))
                                .arg(*duz, effective);
            const QString message = WireClient::TransferMessage(requests);
            ready.arrive_and_wait(); // every client signed on: all transfers go out together
            const std::optional<WireReply> reply = client.Exchange(message, std::chrono::seconds(60));
            if (!reply)
                outcome.failure = client.ErrorText();
            else if (!reply->security.isEmpty() || reply->data.startsWith(QChar(24)))
                outcome.failure = reply->security + reply->data;
            else
                outcome.lines = reply->Lines();
        });
    }
    for (std::thread& t : threads)
        t.join();

    QHash<qint64, int> winner; // order -> client that moved it
    for (int c = 0; c < Clients; ++c) {
        const Outcome& outcome = outcomes[size_t(c)];
        QVERIFY2(outcome.failure.isEmpty(),
                 qPrintable(QStringLiteral("client %1: %2").arg(c).arg(outcome.failure)));
        QCOMPARE(outcome.lines.size(), SharedOrders);
        int moved = 0;
        for (int i = 0; i < SharedOrders; ++i) {
            const QString& line = outcome.lines.at(i);
            QCOMPARE(PieceOf(line, u'^', 1), QString::number(orders.at(i))); // in request order
            if (line == QString::number(orders.at(i)) + u"^1"_s) {
                QVERIFY2(!winner.contains(orders.at(i)), qPrintable(line));
                winner.insert(orders.at(i), c);
                ++moved;
            } else {
                QCOMPARE(line, QString::number(orders.at(i)) + u"^0^not held by the old provider"_s);
            }
        }
        // One transaction per call: a client moved all of its requests or none.
        QVERIFY2(moved == 0 || moved == SharedOrders, qPrintable(QString::number(moved)));
    }
    QCOMPARE(winner.size(), SharedOrders);

    // The store agrees: each order with the winner's provider and exactly one audit row.
    QCOMPARE(db.Scalar("SELECT COUNT(*) FROM order_transfer"), std::optional<qint64>(SharedOrders));
    for (qint64 order : orders) {
        const int c = winner.value(order);
        QCOMPARE(db.Scalar("SELECT provider FROM clinical_order WHERE ien = ?1", {order}),
                 std::optional<qint64>(newProviders.at(c)));
        const QList<QVariantList> audit = db.Rows(
            "SELECT from_provider, to_provider, requester FROM order_transfer WHERE order_ien = ?1", {order});
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.at(0),
                 (QVariantList{oldProvider, newProviders.at(c), outcomes[size_t(c)].duz.toLongLong()}));
    }
    QVERIFY(server.Stop());
}

void TestE2eConcurrency::killDuringLargeTransfer() {
    constexpr int Orders = 40000;
    ServerProcess server;
    ServerProcess::Options options;
    options.demo = false;
    options.extraArguments = {u"--generate"_s,
                              QStringLiteral("persons=20,patients=2000,orders=%1,seed=5").arg(Orders)};
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));

    qint64 oldProvider = 0, newProvider = 0;
    QList<qint64> orders;
    {
        ReadOnlyDatabase db(server.DatabasePath());
        QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
        oldProvider = db.Scalar("SELECT DISTINCT provider FROM clinical_order").value_or(0);
        newProvider =
            db.Scalar("SELECT ien FROM person WHERE provider = 1 AND active = 1 AND ien <> ?1 LIMIT 1",
                      {oldProvider})
                .value_or(0);
        for (const QVariantList& row : db.Rows("SELECT ien FROM clinical_order ORDER BY ien"))
            orders << row.at(0).toLongLong();
    }
    QVERIFY(oldProvider > 0 && newProvider > 0);
    QCOMPARE(orders.size(), Orders);

    WireClient client;
    QVERIFY2(client.Open(server.Host(), server.Port()), qPrintable(client.ErrorText()));
    const std::optional<QString> duz = client.SignOnInContext(Admin());
    QVERIFY2(duz, qPrintable(client.ErrorText()));
    QStringList requests;
    for (qint64 order : orders)
        requests << QStringLiteral("%1^%2^%3^%4^%5")
                        .arg(order)
                        .arg(oldProvider)
                        .arg(newProvider)
                        .arg(*duz, u"3250101"_s);
    const QString message = WireClient::TransferMessage(requests);

    WriteLockProbe probe(server.DatabasePath());
    QVERIFY(probe.IsOpen());
    QVERIFY(!probe.Held());
    const QString wal = server.DatabasePath() + u"-wal"_s;
    const qint64 walBefore = QFileInfo(wal).size();
    QVERIFY(client.Send(message));
    // Kill it while the transfer's transaction holds the store and has already written some of
    // its pages into the write-ahead log (uncommitted), unless its answer comes first.
    std::optional<WireReply> reply;
    bool midway = false;
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if ((reply = client.Receive(std::chrono::milliseconds(0))))
            break;
        if (QFileInfo(wal).size() > walBefore + 64 * 1024 && probe.Held()) {
            midway = true;
            break;
        }
        QTest::qWait(2); // UNAVOIDABLE: the log size has no signal; each probe takes the lock for a moment:
                         // leave the server room between
    }
    server.Kill();
    QVERIFY2(midway || reply, "the transfer neither began nor ended");
    // Did the answer make it out before the kill? Then the transfer was committed.
    if (!reply)
        reply = client.Receive(std::chrono::seconds(2));
    client.Drop();

    // A new server on the same file recovers it; the store holds all of the transfer or none.
    ServerProcess again;
    ServerProcess::Options reopen;
    reopen.demo = false;
    reopen.databasePath = server.DatabasePath();
    QVERIFY2(again.Start(reopen), qPrintable(again.ErrorText()));
    ReadOnlyDatabase db(server.DatabasePath());
    QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
    const qint64 moved =
        db.Scalar("SELECT COUNT(*) FROM clinical_order WHERE provider = ?1", {newProvider}).value_or(-1);
    const qint64 stayed =
        db.Scalar("SELECT COUNT(*) FROM clinical_order WHERE provider = ?1", {oldProvider}).value_or(-1);
    const qint64 audited = db.Scalar("SELECT COUNT(*) FROM order_transfer").value_or(-1);
    qInfo("killed %s; afterwards %lld orders moved, %lld audit rows (reply %s)",
          midway ? "inside the transaction, uncommitted pages in the log" : "after the answer", moved,
          audited, reply ? "received" : "not received");
    QVERIFY2(
        (moved == 0 && audited == 0 && stayed == Orders) ||
            (moved == Orders && audited == Orders && stayed == 0),
        qPrintable(QStringLiteral("moved %1, stayed %2, audited %3").arg(moved).arg(stayed).arg(audited)));
    if (reply)
        QCOMPARE(moved, qint64(Orders));

    // The restarted server serves the same answer.
    WireClient check;
    QVERIFY2(check.Open(again.Host(), again.Port()), qPrintable(check.ErrorText()));
    QVERIFY2(check.SignOnInContext(Admin()), qPrintable(check.ErrorText()));
    const QDate today = QDate::currentDate();
    const std::optional<WireReply> fetched =
        check.Call(u"QXQ3 EN"_s, {QString::number(oldProvider), NumberText(DayNumber(today.addDays(-800))),
                                  NumberText(DayNumber(today))});
    QVERIFY2(fetched, qPrintable(check.ErrorText()));
    QCOMPARE(qint64(fetched->Lines().size()), stayed);
}

QTEST_GUILESS_MAIN(TestE2eConcurrency)
#include "tst_e2e_concurrency.moc"
