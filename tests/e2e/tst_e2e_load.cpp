// The real zevra-server under load for a bounded time: 200 sessions at once, each signed on and
// mixing order lists, provider pages and transfers of orders that other sessions are moving too.
// Nothing is lost or moved twice (the audit rows are exactly the successful result lines, and
// each order's audit rows chain from its first holder to its holder now), and the server's
// memory stays flat across the run. Calls per second and latency percentiles are printed.

#include "E2eDatabase.h"
#include "E2eSupport.h"
#include "E2eWireClient.h"

#include "common/Pieces.h"
#include "fixtures/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::StringLiterals;

namespace {

constexpr int Sessions = 200;
constexpr int Holders = 8;        // the providers the orders move between
constexpr int Orders = 400;       // all held by one provider at the start
constexpr int OrdersPerMove = 12; // taken from the front of a holder's list: sessions collide
constexpr auto LoadTime = std::chrono::seconds(20);
// This caps the turns of a session's loop. A turn that transfers makes two calls, a list and then
// the transfer, so a session may make more calls than this number.
constexpr int MostCallsPerSession = 4000;
using Clock = std::chrono::steady_clock;

// The zevra-server child of this process (the fixture's), by its process table entry.
pid_t ServerChild() {
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        // The process table also holds directories that are not processes. Their names fail the
        // number conversion and are passed over.
        if (!numeric)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so read from its closing bracket.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const qsizetype open = line.indexOf('(');
        if (open < 0 || close < open)
            continue;
        // Skipping two characters passes the bracket and the blank, so the state comes first and
        // the parent's id second: "42 (zevra-server) S 7 ..." gives "S" and then "7".
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // Both the name and the parent must match. By name alone, a server started by another test
        // process on the same machine could be taken and its memory measured instead.
        if (line.mid(open + 1, close - open - 1) == "zevra-server" && rest.size() > 1 &&
            rest.at(1).toInt() == getpid())
            return pid;
    }
    return 0;
}

// The resident memory of a process in KiB (VmRSS), 0 when it cannot be read.
qint64 ResidentKiB(pid_t pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line reads like "VmRSS:   51200 kB". Dropping the six characters of the label and
    // trimming leaves "51200 kB", whose first word is the number returned.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// What one session did.
struct SessionRecord {
    // A record is written by its own session's thread alone and read by the main thread after the
    // join, so its fields need no lock.
    QString failure;                  // why it stopped early; empty when it ran to the end
    std::vector<qint64> microseconds; // every call's round trip
    int fetches = 0, pages = 0, transfers = 0;
    QHash<qint64, int> moved; // order -> result lines "order^1" this session received
    int refused = 0;          // result lines "order^0^reason"
};

// The input must be sorted in ascending order. The index is cut down to a whole number: with 10
// values, 0.50 reads index 5 and 0.99 reads index 9. The minimum keeps a p of 1.0 from reading
// past the end.
qint64 Percentile(const std::vector<qint64>& sorted, double p) {
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

} // namespace

class tst_E2eLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoHundredSessionsMixingCalls();
};

// The run has three stages: read the starting holders from the store, let the session threads work
// while this thread samples memory, then join them and compare their records with the store. No
// check macro stands between starting the threads and joining them, because a failing one returns
// from the function, and destroying a joinable thread ends the process.
void tst_E2eLoad::twoHundredSessionsMixingCalls() {
    ServerProcess server;
    ServerProcess::Options options;
    options.demo = false;
    options.maxConnections = 2 * Sessions;
    options.extraArguments = {u"--generate"_s, u"persons=60,patients=120,orders=%1,seed=11"_s.arg(Orders)};
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    const pid_t serverPid = ServerChild();
    QVERIFY2(serverPid > 0, "the server's process is not found among this test's children");

    qint64 firstHolder = 0;
    QList<qint64> holders;
    {
        // The block closes this view of the database before the load begins. The final checks open
        // a new one.
        ReadOnlyDatabase db(server.DatabasePath());
        QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
        // A single distinct provider means that all orders start with one holder. That lets
        // firstHolder stand as the start of every order's audit chain later on.
        const QList<QVariantList> initial = db.Rows("SELECT DISTINCT provider FROM clinical_order");
        QCOMPARE(initial.size(), 1);
        firstHolder = initial.at(0).at(0).toLongLong();
        holders << firstHolder;
        // The first holder is left out here because the list already has it. The limit of 7 then
        // brings the list to the 8 that the next check requires.
        for (const QVariantList& row : db.Rows("SELECT ien FROM person WHERE provider = 1 AND active = 1 AND "
                                               "ien <> ?1 ORDER BY ien LIMIT ?2",
                                               {firstHolder, Holders - 1}))
            holders << row.at(0).toLongLong();
        QCOMPARE(holders.size(), Holders);
        QCOMPARE(db.Scalar("SELECT COUNT(*) FROM clinical_order WHERE status IN (1, 2, 3)"),
                 std::optional<qint64>(Orders));
    }
    // The dates are worked out once and shared by the threads. The range ends tomorrow, so it
    // still covers the current day if the run passes midnight.
    const QString from = NumberText(DayNumber(QDate(1990, 1, 1)));
    const QString to = NumberText(DayNumber(QDate::currentDate().addDays(1)));
    const QString effective = NumberText(DayNumber(QDate::currentDate()));

    // The vector gets its full size before any thread starts and is not resized afterwards, so the
    // reference each thread takes to its own element stays valid.
    std::vector<SessionRecord> records(Sessions);
    // The extra place is for the main thread, which waits too, so that the clock and the memory
    // samples start together with the load.
    std::latch signedOn(Sessions + 1);
    std::atomic<bool> stop{false};
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (int s = 0; s < Sessions; ++s) {
        // The session number is captured by value because the loop goes on changing it. The rest
        // is captured by reference and outlives the threads, which are joined before this function
        // goes on to its checks.
        threads.emplace_back([&, s] {
            SessionRecord& record = records[size_t(s)];
            WireClient client;
            std::optional<QString> duz;
            if (!client.Open(server.Host(), server.Port(), std::chrono::seconds(60)) ||
                !(duz = client.SignOnInContext(Admin())))
                record.failure = u"sign-on: "_s + client.ErrorText();
            // A session that failed to sign on must arrive here as well. Otherwise the count would
            // not reach zero and all the others, with the main thread, would wait for ever.
            signedOn.arrive_and_wait(); // the load starts when every session is in
            if (!record.failure.isEmpty())
                return;
            // The seed depends on the session number alone, so a session draws the same sequence
            // in each run, though the interleaving of the sessions still varies. Session 3 gets 3
            // * 7919 + 1 = 23758.
            std::mt19937 random(unsigned(s) * 7919u + 1u);
            // Sends one message and records its round trip, also when it fails. A missing reply, a
            // security text or data beginning with character 24 sets the session's failure and
            // returns nothing, so callers only have to return.
            const auto call = [&](const QString& message) -> std::optional<WireReply> {
                const Clock::time_point sent = Clock::now();
                std::optional<WireReply> reply = client.Exchange(message, std::chrono::seconds(60));
                record.microseconds.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count());
                if (!reply)
                    record.failure = client.ErrorText();
                else if (!reply->security.isEmpty() || reply->data.startsWith(QChar(24)))
                    record.failure = reply->security + reply->data;
                return record.failure.isEmpty() ? reply : std::nullopt;
            };
            // An absent result means that the call failed and the session must end. An empty list
            // is a normal answer for a holder who has no orders at the moment.
            const auto ordersOf = [&](qint64 holder) -> std::optional<QList<qint64>> {
                ++record.fetches;
                const std::optional<WireReply> reply =
                    call(WireClient::Message(u"QXQ3 EN"_s, QStringList{QString::number(holder), from, to}));
                if (!reply)
                    return std::nullopt;
                QList<qint64> found;
                for (const QString& line : reply->Lines())
                    found << PieceOf(line, u'^', 3).toLongLong();
                return found;
            };
            // The stop flag is read between turns, so a call under way is finished and its result
            // lines are counted. Dropping them would leave audit rows without a matching line.
            for (int i = 0; i < MostCallsPerSession && !stop.load(); ++i) {
                const qint64 holder = holders.at(int(random() % Holders));
                // Adding the session number staggers the mix: at the start session 0 lists orders,
                // session 1 asks for a provider page and session 2 transfers.
                switch ((i + s) % 3) {
                case 0:
                    if (!ordersOf(holder))
                        return;
                    break;
                case 1: {
                    ++record.pages;
                    const QString startName(QChar(u'A' + int(random() % 26)));
                    if (!call(WireClient::Message(u"QXWU NEWPERS"_s,
                                                  QStringList{startName, u"1"_s, u"PROVIDER"_s})))
                        return;
                    break;
                }
                default: {
                    const std::optional<QList<qint64>> held = ordersOf(holder);
                    if (!held)
                        return;
                    // This leaves the switch, not the loop: the session goes on with its next
                    // turn, and only the list call is counted.
                    if (held->isEmpty())
                        break;
                    // Draws again until the target differs from the holder, so no request moves an
                    // order to the provider it is taken from.
                    qint64 target = holder;
                    while (target == holder)
                        target = holders.at(int(random() % Holders));
                    QStringList requests;
                    QList<qint64> asked;
                    // Sessions that picked the same holder ask for the same leading orders. The
                    // list may be out of date by the time the transfer arrives, and that is how
                    // refusals come about. A holder with fewer than 12 orders gives all of them.
                    for (qint64 order : held->first(std::min<qsizetype>(OrdersPerMove, held->size()))) {
                        asked << order;
                        requests << u"%1^%2^%3^%4^%5"_s.arg(order).arg(holder).arg(target).arg(*duz,
                                                                                               effective);
                    }
                    ++record.transfers;
                    const std::optional<WireReply> reply = call(WireClient::TransferMessage(requests));
                    if (!reply)
                        return;
                    const QStringList lines = reply->Lines();
                    // Result lines are matched to requests by position, so a different count would
                    // make the comparison below meaningless or read past the end.
                    if (lines.size() != asked.size()) {
                        record.failure =
                            u"%1 result lines for %2 requests"_s.arg(lines.size()).arg(asked.size());
                        return;
                    }
                    for (qsizetype k = 0; k < lines.size(); ++k) {
                        const QString order = QString::number(asked.at(k));
                        if (lines.at(k) == order + u"^1"_s) {
                            // This is a count and not a flag, because an order can come back to a
                            // former holder and be moved again by the same session.
                            ++record.moved[asked.at(k)];
                        } else if (lines.at(k).startsWith(order + u"^0^"_s)) {
                            ++record.refused;
                        } else {
                            record.failure = u"unexpected result line "_s + lines.at(k);
                            return;
                        }
                    }
                }
                }
            }
        });
    }

    // The server's memory is sampled while the load runs.
    signedOn.arrive_and_wait();
    start = Clock::now();
    std::vector<std::pair<double, qint64>> memory; // seconds since the start, KiB
    {
        std::mutex mutex;
        // Nothing notifies this condition, so the wait is a timed pause. Waking early would only
        // add a sample.
        std::condition_variable never;
        std::unique_lock lock(mutex);
        while (Clock::now() - start < LoadTime) {
            memory.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(),
                                ResidentKiB(serverPid));
            never.wait_for(lock, std::chrono::milliseconds(250)); // the sampling period
        }
    }
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    // The elapsed time includes the calls that were still finishing after the stop, since those
    // calls are in the latencies too.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    memory.emplace_back(elapsed, ResidentKiB(serverPid));

    std::vector<qint64> latencies;
    QHash<qint64, int> movedLines;
    qint64 successes = 0, refused = 0, fetches = 0, pages = 0, transfers = 0;
    for (int s = 0; s < Sessions; ++s) {
        const SessionRecord& record = records[size_t(s)];
        QVERIFY2(record.failure.isEmpty(), qPrintable(u"session %1: %2"_s.arg(s).arg(record.failure)));
        latencies.insert(latencies.end(), record.microseconds.begin(), record.microseconds.end());
        // Different sessions may have moved the same order at different times, so their counts are
        // added up per order for comparison with the audit rows.
        for (auto m = record.moved.cbegin(); m != record.moved.cend(); ++m) {
            movedLines[m.key()] += m.value();
            successes += m.value();
        }
        refused += record.refused;
        fetches += record.fetches;
        pages += record.pages;
        transfers += record.transfers;
    }
    std::sort(latencies.begin(), latencies.end());
    qInfo("%d sessions for %.1f s: %zu calls (%lld order lists, %lld provider pages, %lld transfers), %.0f "
          "calls/s",
          Sessions, elapsed, latencies.size(), fetches, pages, transfers, double(latencies.size()) / elapsed);
    qInfo("latency ms: p50 %.2f, p90 %.2f, p99 %.2f, max %.2f", Percentile(latencies, 0.50) / 1000.0,
          Percentile(latencies, 0.90) / 1000.0, Percentile(latencies, 0.99) / 1000.0,
          latencies.empty() ? 0.0 : double(latencies.back()) / 1000.0);
    qInfo("transfer requests: %lld moved, %lld refused", successes, refused);
    QVERIFY2(transfers >= Sessions && pages >= Sessions, "every session is to transfer and list providers");
    // Without refusals the sessions would not have competed for an order, and the checks against
    // double moves would prove little.
    QVERIFY2(successes > 0 && refused > 0, "the sessions are to have collided over orders");

    // Memory: the last quarter of the run against the first quarter, once the sessions are going.
    const qsizetype quarter = qsizetype(memory.size()) / 4;
    QVERIFY(quarter >= 2);
    // Peaks are compared, not single samples, so a momentary dip does not count. An early peak of
    // 102400 KiB allows a late one of 102400 + 25600 + 16384 = 144384 KiB.
    qint64 early = 0, late = 0;
    for (qsizetype i = 0; i < quarter; ++i)
        early = std::max(early, memory[size_t(i)].second);
    for (qsizetype i = qsizetype(memory.size()) - quarter; i < qsizetype(memory.size()); ++i)
        late = std::max(late, memory[size_t(i)].second);
    QString samples;
    for (size_t i = 0; i < memory.size(); i += std::max<size_t>(1, memory.size() / 10))
        samples +=
            u" %1s:%2MiB"_s.arg(memory[i].first, 0, 'f', 1).arg(double(memory[i].second) / 1024, 0, 'f', 1);
    qInfo("server VmRSS:%s; first quarter peak %.1f MiB, last quarter peak %.1f MiB", qPrintable(samples),
          double(early) / 1024, double(late) / 1024);
    // Zero is what ResidentKiB returns when it cannot read the process. Zeros throughout would
    // otherwise pass as flat memory.
    QVERIFY(early > 0);
    // Flat: what a steady server allocates and frees again, never a share of every call.
    QVERIFY2(late <= early + early / 4 + 16 * 1024,
             qPrintable(u"the server grew from %1 KiB to %2 KiB under a steady load"_s.arg(early).arg(late)));

    // The store: one audit row for each "^1" line, chaining from the first holder to the holder now.
    ReadOnlyDatabase db(server.DatabasePath());
    QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
    QCOMPARE(db.Scalar("SELECT COUNT(*) FROM order_transfer"), std::optional<qint64>(successes));
    QHash<qint64, qint64> holderNow;
    for (const QVariantList& row : db.Rows("SELECT ien, provider FROM clinical_order"))
        holderNow.insert(row.at(0).toLongLong(), row.at(1).toLongLong());
    QCOMPARE(holderNow.size(), Orders);
    QHash<qint64, qint64> chained; // order -> holder after its audit rows so far
    QHash<qint64, int> audited;
    for (const QVariantList& row :
         db.Rows("SELECT order_ien, from_provider, to_provider FROM order_transfer ORDER BY id")) {
        const qint64 order = row.at(0).toLongLong();
        // An order without earlier rows is expected at the first holder. If its first row goes
        // from 1 to 4, its next must start from 4; a second row from 1 would mean that two
        // sessions both moved it.
        const qint64 was = chained.value(order, firstHolder);
        QVERIFY2(row.at(1).toLongLong() == was,
                 qPrintable(u"order %1 moved from %2 while %3 held it"_s.arg(order)
                                .arg(row.at(1).toLongLong())
                                .arg(was)));
        chained.insert(order, row.at(2).toLongLong());
        ++audited[order];
    }
    for (auto h = holderNow.cbegin(); h != holderNow.cend(); ++h) {
        // The defaults cover orders that were not moved: they must still be with the first holder,
        // with zero audit rows and zero result lines.
        QCOMPARE(chained.value(h.key(), firstHolder), h.value());
        QCOMPARE(audited.value(h.key()), movedLines.value(h.key()));
    }
    QVERIFY(server.Stop());
}

QTEST_GUILESS_MAIN(tst_E2eLoad)
#include "tst_e2e_load.moc"
