// The test faults a server started with --faults offers through "ZZ FAULT", seen on the wire:
// faults kept to one remote procedure (FOR=), one procedure failing (FAIL=), a reply cut to its
// first lines (LINES=) and a reply without an end that stops by itself (ENDLESS=).

#include "RawClient.h"
#include "ServerProcess.h"
#include "WireBytes.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zevra::testing;

namespace {

// Puts the three parts of a parsed reply back into wire form, so that one comparison covers the
// data and both error fields.
QByteArray Bytes(const RawReply& r) {
    return wire::Reply(r.data, r.security, r.application);
}

// The call whose reply has several lines; its answer without faults is the yardstick for the tests
// below.
const QByteArray Setup = wire::Call("JMS SIGNON SETUP", {wire::Literal(""), wire::Literal("1")});

} // namespace

// One server runs for all tests, while init() gives each test and each data row a new connection.
class TestServerFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void forKeepsFaultsToOneProcedure();
    void failAnswersOneProcedureWithAnError();
    void theFaultProcedureCannotBeNamed_data();
    void theFaultProcedureCannotBeNamed();
    void linesCutsTheReply_data();
    void linesCutsTheReply();
    void endlessReplyStopsByItself();

private:
    void Fault(const QList<QByteArray>& directives);
    // The whole reply to `message`, or "(no reply)".
    QByteArray Answer(const QByteArray& message);

    ServerProcess FServer;
    RawClient FClient;
    QByteArray FSetupReply; // "JMS SIGNON SETUP" without faults
};

void TestServerFaults::initTestCase() {
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
}

// The new connection also serves after a test in which the server closed the old one. The reply to
// Setup is recorded here, before any fault is set.
void TestServerFaults::init() {
    FClient.Close();
    QVERIFY(FClient.Open(FServer.Host(), FServer.Port()));
    QCOMPARE(Answer(wire::Connect()), wire::Reply("accept"));
    const auto setup = FClient.Call(Setup);
    QVERIFY(setup);
    FSetupReply = Bytes(*setup);
    // Five line breaks make at least six lines, so LINES=3 really cuts something off.
    QVERIFY(setup->data.count("\r\n") >= 5);
}

// Sets the faults for the calls that follow on this connection; the reply "1" confirms that they
// were accepted.
void TestServerFaults::Fault(const QList<QByteArray>& directives) {
    QList<QByteArray> params;
    for (const QByteArray& directive : directives)
        params << wire::Literal(directive);
    QCOMPARE(Answer(wire::Call("ZZ FAULT", params)), wire::Reply("1"));
}

QByteArray TestServerFaults::Answer(const QByteArray& message) {
    const auto reply = FClient.Call(message);
    return reply ? Bytes(*reply) : QByteArray("(no reply)");
}

void TestServerFaults::forKeepsFaultsToOneProcedure() {
    // Both faults strike once, and U411 goes first although it is named last: the first call gets
    // U411, the second the error, the third the normal reply.
    Fault({"FOR=JMS SIGNON SETUP", "ERROR=Not now", "U411=1"});
    // Other calls run as usual and leave the faults waiting.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(Answer(wire::KeepAlive()), wire::Reply("1"));
    }
    QCOMPARE(Answer(Setup), wire::Reply({}, {}, "U411"));
    QCOMPARE(Answer(Setup), wire::Reply("\x18Not now"));
    QCOMPARE(Answer(Setup), FSetupReply);
}

void TestServerFaults::failAnswersOneProcedureWithAnError() {
    // Unlike ERROR=, this fault stays, which is why the call is made twice; an empty name ends it.
    Fault({"FAIL=ZPQ IM HERE"});
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(Answer(wire::KeepAlive()),
                 wire::Reply("\x18Remote procedure 'ZPQ IM HERE' failed (test fault)."));
    }
    QCOMPARE(Answer(Setup), FSetupReply);
    Fault({"FAIL="});
    QCOMPARE(Answer(wire::KeepAlive()), wire::Reply("1"));
}

void TestServerFaults::theFaultProcedureCannotBeNamed_data() {
    QTest::addColumn<QByteArray>("directive");
    // Lower case on purpose: the name must be recognised however it is written.
    QTest::newRow("FAIL") << QByteArray("FAIL=zz fault");
    QTest::newRow("FOR") << QByteArray("FOR=ZZ FAULT");
}

void TestServerFaults::theFaultProcedureCannotBeNamed() {
    // Otherwise nothing could clear the faults again.
    QFETCH(QByteArray, directive);
    const auto refused = FClient.Call(wire::Call("ZZ FAULT", {wire::Literal(directive)}));
    QVERIFY(refused);
    QVERIFY2(refused->data.startsWith("\x18ZZ FAULT cannot read the fault"), refused->data.constData());
    // The refusal leaves the connection usable and no fault behind.
    QCOMPARE(Answer(wire::KeepAlive()), wire::Reply("1"));
}

void TestServerFaults::linesCutsTheReply_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
    QTest::newRow("more than there are") << 100;
}

void TestServerFaults::linesCutsTheReply() {
    QFETCH(int, lines);
    Fault({"LINES=" + QByteArray::number(lines)});
    const auto cut = FClient.Call(Setup);
    QVERIFY(cut);
    const QByteArray whole = FClient.Call(Setup)->data; // one shot: the next one is whole again
    // Only the data is passed on, so this also shows that the normal reply has both error fields
    // empty.
    QCOMPARE(wire::Reply(whole), FSetupReply);
    // Splitting at the line feed leaves the carriage return at the end of each line. For "a", "b"
    // and "c" joined by CRLF, one line gives "a" with a carriage return, which is chopped below
    // because the cut falls before the whole break. With 100 lines nothing is cut and nothing
    // chopped.
    const QList<QByteArray> all = whole.split('\n');
    QByteArray expected;
    for (int i = 0; i < qMin<qsizetype>(lines, all.size()); ++i)
        expected += (i > 0 ? "\n" : "") + all.at(i);
    if (lines < all.size() && expected.endsWith('\r'))
        expected.chop(1);
    QCOMPARE(cut->data, expected);
}

void TestServerFaults::endlessReplyStopsByItself() {
    Fault({"ENDLESS=1500"});
    QElapsedTimer clock;
    clock.start();
    // Sent without waiting for a reply, since one without an end marker is over only when the
    // server closes the connection.
    QVERIFY(FClient.Send(wire::KeepAlive()));
    const std::optional<QByteArray> received = FClient.ReadUntilClosed(120000);
    QVERIFY(received);
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(received->size() > 1000);
    QVERIFY(!received->contains('\x04')); // never the end marker
    // The length is given because a plain C string would end at the first zero byte.
    QVERIFY(received->startsWith(QByteArray(QByteArray("\0\0", 2) + "1ZZ^an endless reply^")));
    // The log comes from another process and may lag behind the closed connection, so it is
    // polled.
    QTRY_VERIFY(FServer.Log().contains(QStringLiteral("an endless reply ended after 1500 ms")));
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
