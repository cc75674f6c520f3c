// A reply later than the broker's own call time limit (30 seconds, its least), from a server
// started with --faults: the call fails with 10060, the connection stays, and the late reply is
// drained before the next call, which gets its own answer. The server's delay holds for every
// later reply too, so the next call waits as long again: this program takes about a minute.

#include "E2eSupport.h"

#include "broker/TCallport.h"
#include "broker/transport/TZPQWinsock.h"
#include "fixtures/ScriptedUserInterface.h"
#include "fixtures/ServerProcess.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::StringLiterals;

class TestE2eDelay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replyAfterTheBrokersTimeLimit();
};

void TestE2eDelay::replyAfterTheBrokersTimeLimit() {
    ServerProcess server;
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    ScriptedUserInterface ui;
    InstallUserInterface(&ui);
    InstallSignOn();
    const auto restore = qScopeGuard([] {
        InstallUserInterface(nullptr);
        TCallport::SetSignOnEntry({});
    });
    QString why;
    std::unique_ptr<TCallport> broker = SignedOnInContext(server, Admin(), &why);
    QVERIFY2(broker, qPrintable(why));
    QCOMPARE(broker->RPCTimeLimit(), 30);

    const int delayMs = 32 * 1000;
    QCOMPARE(Call(*broker, u"ZZ FAULT"_s, {u"DELAY="_s + QString::number(delayMs)}).lines,
             QStringList{u"1"_s});
    QElapsedTimer clock;
    clock.start();
    const CallOutcome late = Call(*broker, u"QXWU DT"_s, {u"T-1"_s, u"TSX"_s});
    const qint64 waited = clock.elapsed();
    QVERIFY(late.error);
    QCOMPARE(late.error->Code, 10060);
    QVERIFY2(waited >= 29'000 && waited < delayMs, qPrintable(QString::number(waited)));
    QVERIFY(broker->Connected()); // a time-out does not end the connection
    QVERIFY(broker->ZPQWinsock->xFlush);
    // The late answer arrives and waits in the socket.
    QVERIFY(WaitReadable(broker->Socket(), 10000));

    // The next reply is late as well (the fault holds until cleared, and its clearing is a
    // call like any other): give that call room. Its answer is its own "1", not the late date.
    broker->SetRPCTimeLimit(60);
    const CallOutcome own = Call(*broker, u"ZZ FAULT"_s, {u"CLEAR"_s});
    QVERIFY2(!own.error, qPrintable(own.error ? own.error->Message() : QString()));
    QCOMPARE(own.lines, QStringList{u"1"_s});
    QVERIFY(!broker->ZPQWinsock->xFlush);

    broker->SetRPCTimeLimit(30);
    clock.restart();
    const CallOutcome after = Call(*broker, u"QXWU DT"_s, {u"T+1"_s, u"TSX"_s});
    QVERIFY(!after.error);
    QCOMPARE(after.lines.value(0).toDouble(), DayNumber(QDate::currentDate().addDays(1)));
    QVERIFY(clock.elapsed() < 10'000);
}

QTEST_GUILESS_MAIN(TestE2eDelay)
#include "tst_e2e_delay.moc"
