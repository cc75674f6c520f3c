/*
 * Checks how the server's arguments and its fault directives are read, without starting a server.
 * Argument lists go straight to ParseCommandLine(), which reports trouble in an error text and
 * otherwise leaves it empty beside the filled config. Counts for generated data have a parser of
 * their own, whose result is empty when it refuses. Fault directives are applied from a request
 * built in memory to a ConnectionFaults the test owns, and a bad one throws ServerError. The tests
 * share no state.
 */
#include "CommandLine.h"
#include "Faults.h"

#include <QTest>

using namespace zevra::server;

class TestServerCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsOptions();
    void defaults();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void readsGenerateCounts();
    void faultDirectives();
    void badFaultDirectiveChangesNothing();
};

// Mixes both spellings, a value as the next argument and a value behind an equals sign. The values
// differ from those defaults() expects, so an option that was read but dropped would show.
void TestServerCommandLine::readsOptions() {
    const CommandLine line = ParseCommandLine(
        {u"--bind"_qs, u"::1"_qs, u"--port=0"_qs, u"--db"_qs, u"/tmp/x.db"_qs, u"--demo"_qs, u"--intro"_qs,
         u"notice.txt"_qs, u"--timeout-seconds"_qs, u"20"_qs, u"--faults"_qs, u"--max-connections=3"_qs,
         u"--connect-seconds"_qs, u"2"_qs, u"--message-budget-mib=48"_qs, u"--page-cache-mib"_qs, u"32"_qs});
    QCOMPARE(line.error, QString());
    QCOMPARE(line.config.bindAddress, u"::1"_qs);
    // Zero is a valid port here, while refusesBadArguments_data() has 65536, the first number
    // beyond 16 bits, refused.
    QCOMPARE(line.config.port, quint16(0));
    QCOMPARE(line.config.databasePath, u"/tmp/x.db"_qs);
    QVERIFY(line.demo);
    QVERIFY(!line.generate);
    QCOMPARE(line.introFile, u"notice.txt"_qs);
    QCOMPARE(line.config.timeoutSeconds, 20);
    QVERIFY(line.config.faults);
    QCOMPARE(line.config.maxConnections, 3);
    QCOMPARE(line.config.connectSeconds, 2);
    QCOMPARE(line.config.messageBudgetMiB, 48);
    QCOMPARE(line.config.pageCacheMiB, 32);
}

void TestServerCommandLine::defaults() {
    const CommandLine line = ParseCommandLine({});
    QCOMPARE(line.error, QString());
    QCOMPARE(line.config.bindAddress, u"127.0.0.1"_qs); // never every interface unless asked
    QCOMPARE(line.config.port, quint16(9200));
    QCOMPARE(line.config.databasePath, u"zevra-demo.db"_qs);
    QCOMPARE(line.config.timeoutSeconds, 180);
    QVERIFY(!line.config.faults);
    QVERIFY(!line.demo);
    QCOMPARE(line.config.connectSeconds, 5);
    QCOMPARE(line.config.messageBudgetMiB, 1024);
    QCOMPARE(line.config.pageCacheMiB, 0); // sized for the store
}

// Each row must produce an error; the wording is left free.
void TestServerCommandLine::refusesBadArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{u"--verbose"_qs};
    QTest::newRow("stray word") << QStringList{u"demo"_qs};
    QTest::newRow("port too large") << QStringList{u"--port"_qs, u"65536"_qs};
    QTest::newRow("port not a number") << QStringList{u"--port"_qs, u"http"_qs};
    QTest::newRow("missing value") << QStringList{u"--db"_qs};
    QTest::newRow("value on a switch") << QStringList{u"--demo=1"_qs};
    QTest::newRow("value on --version") << QStringList{u"--version=2"_qs};
    QTest::newRow("timeout zero") << QStringList{u"--timeout-seconds"_qs, u"0"_qs};
    // The orders are not given, and without them the counts are refused; only the seed may be left
    // out.
    QTest::newRow("generate incomplete") << QStringList{u"--generate"_qs, u"persons=10,patients=5"_qs};
    QTest::newRow("generate twice a count")
        << QStringList{u"--generate"_qs, u"persons=1,persons=2,patients=1,orders=1"_qs};
    QTest::newRow("generate negative") << QStringList{u"--generate"_qs, u"persons=-1,patients=1,orders=1"_qs};
    QTest::newRow("demo and generate")
        << QStringList{u"--demo"_qs, u"--generate"_qs, u"persons=1,patients=1,orders=1"_qs};
    // A value that is given but empty, unlike the row "missing value", where the arguments simply
    // end.
    QTest::newRow("empty bind") << QStringList{u"--bind="_qs};
    QTest::newRow("connect bound zero") << QStringList{u"--connect-seconds"_qs, u"0"_qs};
    QTest::newRow("no message budget") << QStringList{u"--message-budget-mib=0"_qs};
    QTest::newRow("page cache not a number") << QStringList{u"--page-cache-mib"_qs, u"lots"_qs};
}

void TestServerCommandLine::refusesBadArguments() {
    QFETCH(QStringList, arguments);
    QVERIFY(!ParseCommandLine(arguments).error.isEmpty());
}

void TestServerCommandLine::readsGenerateCounts() {
    // The counts may come in any order.
    const auto counts = ParseGenerateCounts(u"orders=300,persons=1000000,seed=7,patients=20000"_qs);
    QVERIFY(counts);
    QCOMPARE(counts->persons, 1000000);
    QCOMPARE(counts->patients, 20000);
    QCOMPARE(counts->orders, 300);
    QCOMPARE(counts->seed, quint64(7));
    // Without a seed the answer is 1, a fixed number.
    QCOMPARE(ParseGenerateCounts(u"persons=1,patients=2,orders=3"_qs)->seed, quint64(1));
    QVERIFY(!ParseGenerateCounts(u"persons=1,patients=2,orders=3,colour=4"_qs));
}

namespace {
// Builds the call as the server would receive it, with one literal parameter for each directive.
RpcRequest FaultCall(const QStringList& directives) {
    RpcRequest request;
    request.name = QString::fromUtf16(FaultProcedureName);
    for (const QString& d : directives)
        request.params.append({ParamKind::Literal, d, {}});
    return request;
}
} // namespace

void TestServerCommandLine::faultDirectives() {
    ConnectionFaults faults;
    // The lower-case "delay" shows that directive names are read without regard to case.
    ApplyFaultDirectives(
        FaultCall({u"U411=3"_qs, u"delay=250"_qs, u"CLOSEAFTER=0"_qs, u"ERROR=Disk full"_qs}), faults);
    QCOMPARE(faults.u411Replies, 3);
    QCOMPARE(faults.delayMs, 250);
    // Zero is a real setting, to close before any byte is sent; off is -1, as after CLEAR below.
    QCOMPARE(faults.closeAfterBytes, qint64(0));
    QVERIFY(faults.errorPending);
    QCOMPARE(faults.errorText, u"Disk full"_qs);
    // Only the first equals sign separates name and value, so the text may hold more of them. The
    // same faults object is used on, so this replaces the earlier text.
    ApplyFaultDirectives(FaultCall({u"ERROR=a=b"_qs}), faults);
    QCOMPARE(faults.errorText, u"a=b"_qs);
    ApplyFaultDirectives(FaultCall({u"CLEAR"_qs}), faults);
    QCOMPARE(faults.u411Replies, 0);
    QCOMPARE(faults.delayMs, 0);
    QCOMPARE(faults.closeAfterBytes, qint64(-1));
    QVERIFY(!faults.errorPending);
}

// Directives of one call apply together or not at all: the good U411=2 comes first, yet must leave
// no trace once the second one throws.
void TestServerCommandLine::badFaultDirectiveChangesNothing() {
    const QStringList bad{u"U411=-1"_qs, u"U411=x"_qs, u"DELAY=600001"_qs, u"CLOSEAFTER="_qs,
                          u"ERROR="_qs,  u"SLOW"_qs,   u"NOISE=1"_qs};
    for (const QString& directive : bad) {
        // Fresh for each directive, so that nothing carries over from the one before.
        ConnectionFaults faults;
        QVERIFY_THROWS_EXCEPTION(ServerError,
                                 ApplyFaultDirectives(FaultCall({u"U411=2"_qs, directive}), faults));
        QCOMPARE(faults.u411Replies, 0);
    }
}

QTEST_GUILESS_MAIN(TestServerCommandLine)
#include "tst_servercommandline.moc"
