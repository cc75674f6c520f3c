// The test faults of a server started with --faults ("ZZ FAULT"), as the project's broker sees
// them on a real connection: incomplete reads answered "U411" and resent, a server error
// report in place of a call, a reply cut off by a closed connection, and a reply that comes
// after the call's time limit (drained before the next call, which gets its own answer, and not
// waited for when the connection closes instead).

#include "E2eDatabase.h"
#include "E2eSupport.h"

#include "broker/TCallport.h"
#include "broker/params/Params.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Pieces.h"
#include "fixtures/ScriptedUserInterface.h"
#include "fixtures/ServerProcess.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::StringLiterals;

namespace {

// The day number "QXWU DT" gives for T+offset.
double Day(int offset) {
    return DayNumber(QDate::currentDate().addDays(offset));
}

QString DayText(int offset) {
    return u"T"_s + (offset < 0 ? u"-"_s : u"+"_s) + QString::number(qAbs(offset));
}

} // namespace

class TestE2eFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void incompleteReadsThenSuccess();
    void incompleteReadsFourTimes();
    void serverErrorReport();
    void closedDuringReply_data();
    void closedDuringReply();
    void lateReplyDrained();
    void lateReplyAfterASecondIsStillDrained();
    void closeAfterATimeOutDoesNotWait();

private:
    void SetFaults(const QStringList& directives);
    // Sends of "QXWU DT" messages seen on the wire since init.
    int DateSends() const { return FDateSends; }
    // "QXWU DT" on the broker's own transport with a time limit shorter than the broker allows.
    std::optional<EBrokerError> DateCallWithLimit(int offset, int seconds);

    ServerProcess FServer;
    std::unique_ptr<ScriptedUserInterface> FUi;
    std::unique_ptr<TCallport> FBroker;
    int FDateSends = 0;
};

void TestE2eFaults::initTestCase() {
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
}

void TestE2eFaults::init() {
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    InstallSignOn();
    QString why;
    FBroker = SignedOnInContext(FServer, Admin(), &why);
    QVERIFY2(FBroker, qPrintable(why));
    FDateSends = 0;
    TZPQWinsock::Trace = [this](bool sent, QByteArrayView bytes) {
        if (sent && QByteArrayView(bytes).indexOf(QByteArrayView("QXWU DT")) >= 0)
            ++FDateSends;
    };
}

void TestE2eFaults::cleanup() {
    TZPQWinsock::Trace = {};
    FBroker.reset();
    InstallUserInterface(nullptr);
    TCallport::SetSignOnEntry({});
    FUi.reset();
    QVERIFY2(FServer.IsRunning(), qPrintable(FServer.Log()));
}

void TestE2eFaults::SetFaults(const QStringList& directives) {
    const CallOutcome set = Call(*FBroker, u"ZZ FAULT"_s, directives);
    QVERIFY2(!set.error, qPrintable(set.error ? set.error->Message() : QString()));
    QCOMPARE(set.lines, QStringList{u"1"_s});
}

std::optional<EBrokerError> TestE2eFaults::DateCallWithLimit(int offset, int seconds) {
    TParams params;
    params[0].SetPType(TParamType::literal);
    params[0].SetValue(DayText(offset));
    params[1].SetPType(TParamType::literal);
    params[1].SetValue(u"TSX"_s);
    QString sec, app;
    try {
        FBroker->ZPQWinsock->tCall(FBroker->Socket(), u"QXWU DT"_s, u"0"_s, &params, sec, app, seconds);
    } catch (const EBrokerError& e) {
        return e;
    }
    return std::nullopt;
}

void TestE2eFaults::incompleteReadsThenSuccess() {
    SetFaults({u"U411=3"_s});
    const CallOutcome dt = Call(*FBroker, u"QXWU DT"_s, {u"T+1"_s, u"TSX"_s});
    QVERIFY2(!dt.error, qPrintable(dt.error ? dt.error->Message() : QString()));
    QCOMPARE(dt.lines.value(0).toDouble(), Day(1));
    QCOMPARE(DateSends(), 4); // the same message, sent again after each "U411"
}

void TestE2eFaults::incompleteReadsFourTimes() {
    SetFaults({u"U411=4"_s});
    const CallOutcome dt = Call(*FBroker, u"QXWU DT"_s, {u"T"_s, u"TSX"_s});
    QVERIFY(dt.error);
    QCOMPARE(dt.error->Code, 20008);
    QCOMPARE(dt.error->Action, u"Repeated Incomplete Reads on the server"_s);
    QCOMPARE(DateSends(), 4);
    QVERIFY(FBroker->Connected());
    // The four "U411" answers are spent: the next call is sent once and answered.
    const CallOutcome next = Call(*FBroker, u"QXWU DT"_s, {u"T-1"_s, u"TSX"_s});
    QVERIFY(!next.error);
    QCOMPARE(next.lines.value(0).toDouble(), Day(-1));
    QCOMPARE(DateSends(), 5);
}

void TestE2eFaults::serverErrorReport() {
    // The report takes the place of the call, which is not run: a transfer moves nothing.
    ReadOnlyDatabase db(FServer.DatabasePath());
    QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
    const QList<QVariantList> order = db.Rows("SELECT o.ien, o.provider FROM clinical_order o"
                                              " JOIN person p ON p.ien = o.provider"
                                              " WHERE o.status IN (1, 2, 3) AND p.active = 1 LIMIT 1");
    QCOMPARE(order.size(), 1);
    const qint64 orderIen = order.at(0).at(0).toLongLong(), holder = order.at(0).at(1).toLongLong();
    const std::optional<qint64> other =
        db.Scalar("SELECT ien FROM person WHERE provider = 1 AND active = 1 AND ien <> ?1 LIMIT 1", {holder});
    QVERIFY(other);
    const QString text = u"Scheduled maintenance: try again after 14:00 = later"_s;
    SetFaults({u"ERROR="_s + text});

    std::optional<EBrokerError> error;
    try {
        Transfer(*FBroker, {QStringLiteral("%1^%2^%3^%4^%5")
                                .arg(orderIen)
                                .arg(holder)
                                .arg(*other)
                                .arg(FBroker->User().DUZ(), NumberText(Day(0)))});
    } catch (const EBrokerError& e) {
        error = e;
    }
    QVERIFY(error);
    QCOMPARE(error->Code, 20002);
    QCOMPARE(error->Action, text); // without chr(24)
    QVERIFY(FBroker->Connected());
    QCOMPARE(db.Scalar("SELECT provider FROM clinical_order WHERE ien = ?1", {orderIen}),
             std::optional<qint64>(holder));
    // Only the one call.
    const CallOutcome next = Call(*FBroker, u"QXWU DT"_s, {u"T"_s, u"TSX"_s});
    QVERIFY(!next.error);
    QCOMPARE(next.lines.value(0).toDouble(), Day(0));
}

void TestE2eFaults::closedDuringReply_data() {
    // The reply of "QXWU DT" is 2 segment lengths, 7 digits and chr(4): cut it anywhere.
    QTest::addColumn<int>("bytes");
    QTest::newRow("nothing") << 0;
    QTest::newRow("inside the segments") << 1;
    QTest::newRow("before the data") << 2;
    QTest::newRow("inside the data") << 6;
}

void TestE2eFaults::closedDuringReply() {
    QFETCH(int, bytes);
    const QString duz = FBroker->User().DUZ();
    SetFaults({u"CLOSEAFTER="_s + QString::number(bytes)});
    const CallOutcome dt = Call(*FBroker, u"QXWU DT"_s, {u"T"_s, u"TSX"_s});
    QVERIFY(dt.error);
    QCOMPARE(dt.error->Action, u"connection lost"_s);
    QVERIFY(!FBroker->Connected());
    QCOMPARE(FBroker->Socket(), 0);
    QVERIFY(FBroker->CallportError().contains(u"connection lost"_s));

    // The next call connects and signs on again (the stored codes); the server goes on serving.
    const CallOutcome info = Call(*FBroker, u"JMS GET USER INFO"_s);
    QVERIFY2(!info.error, qPrintable(info.error ? info.error->Message() : QString()));
    QVERIFY(FBroker->Connected());
    QCOMPARE(info.lines.value(0), duz);
    QCOMPARE(FBroker->CurrentContext(), QString()); // a new connection starts outside the context
    QTRY_VERIFY(FServer.Log().contains(QStringLiteral("closed after %1 bytes of a reply").arg(bytes)));
}

void TestE2eFaults::lateReplyDrained() {
    // The broker's own limit is 30 seconds at least (tst_e2e_delay waits that long); the socket
    // session's rule is the same for any limit, so the abandoned call runs with 1 second here,
    // on the broker's own connection and transport.
    // The reply comes 5 seconds after the limit, a margin that holds on a loaded machine.
    SetFaults({u"DELAY=6000"_s});
    QElapsedTimer clock;
    clock.start();
    const std::optional<EBrokerError> late = DateCallWithLimit(-1, 1);
    QVERIFY(late);
    QCOMPARE(late->Code, 10060);
    QVERIFY2(clock.elapsed() < 6000,
             qPrintable(QString::number(clock.elapsed()))); // at the limit, not at the reply
    QVERIFY(FBroker->ZPQWinsock->xFlush);
    // The late "T-1" answer arrives and waits in the socket.
    QVERIFY(WaitReadable(FBroker->Socket(), 10000));

    // The broker's next call drains it first and gets its own answer.
    const CallOutcome own = Call(*FBroker, u"QXWU DT"_s, {u"T+1"_s, u"TSX"_s});
    QVERIFY2(!own.error, qPrintable(own.error ? own.error->Message() : QString()));
    QCOMPARE(own.lines.value(0).toDouble(), Day(1));
    QVERIFY(!FBroker->ZPQWinsock->xFlush);
    QVERIFY(FBroker->Connected());
    SetFaults({u"CLEAR"_s});
    const CallOutcome after = Call(*FBroker, u"QXWU DT"_s, {u"T+2"_s, u"TSX"_s});
    QCOMPARE(after.lines.value(0).toDouble(), Day(2));
}

void TestE2eFaults::lateReplyAfterASecondIsStillDrained() {
    // The abandoned call's reply comes seconds after its limit: the next call's drain waits for
    // it within its own limit, so the next call still gets its own answer ("T+1", not "T-1").
    SetFaults({u"DELAY=3000"_s});
    const std::optional<EBrokerError> late = DateCallWithLimit(-1, 1);
    QVERIFY(late);
    QCOMPARE(late->Code, 10060);
    const CallOutcome next = Call(*FBroker, u"QXWU DT"_s, {u"T+1"_s, u"TSX"_s});
    QVERIFY(!next.error);
    QCOMPARE(next.lines.value(0).toDouble(), Day(1));
}

void TestE2eFaults::closeAfterATimeOutDoesNotWait() {
    // A call abandoned at the broker's own limit (30 seconds): closing the connection then sends
    // the close command without waiting another limit for the abandoned reply.
    QCOMPARE(FBroker->RPCTimeLimit(), 30);
    SetFaults({u"DELAY=40000"_s});
    const CallOutcome late = Call(*FBroker, u"QXWU DT"_s, {u"T-1"_s, u"TSX"_s});
    QVERIFY(late.error);
    QCOMPARE(late.error->Code, 10060);
    QVERIFY(FBroker->Connected());
    QElapsedTimer clock;
    clock.start();
    FBroker->SetConnected(false);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!FBroker->Connected());
}

QTEST_GUILESS_MAIN(TestE2eFaults)
#include "tst_e2e_faults.moc"
