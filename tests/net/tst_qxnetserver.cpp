// The start-up and the call functions end to end against the reference server with its demo
// data: each demo user signs on by typing into the sign-on window (scripted through its logic
// object), the application context is opened or refused, and the call functions fetch real
// lines with every argument kind the application sends.

#include "CommaLocale.h"
#include "NetPeer.h"
#include "ServerProcess.h"
#include "broker/TCallport.h"
#include "common/Pieces.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <QDate>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

const QString AppContextName = u"QX KOLT GUI CHART"_s;

QList<SignonStep> TypeAndOk(const QString& access, const QString& verify) {
    return {SignonStep::TypeAccess(access), SignonStep::TypeVerify(verify), SignonStep::PressOk()};
}

// The date/time number of a calendar date (YYYMMDD, YYY the year less 1700).
double DateNumber(const QDate& d) {
    return (d.year() - 1700) * 10000.0 + d.month() * 100.0 + d.day();
}

} // namespace

class TestQXNetServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void adminSignsOnWithoutDivisionDialog();
    void callFunctionsFetchRealLines();
    void listArgumentReachesTheServer();
    void multiDivisionUserGetsTheDivisionDialog();
    void expiredVerifyCodeIsChangedThenUsed();
    void userWithoutTheOptionIsRefusedWithOneBox();
    void cancelledSignOnShowsNothing();
    void accessAndVerifyInTheAccessBox();
    void lostConnectionToTheServer();
    void streamedCallRefusedByTheServer();

private:
    bool SignOn(const QString& access, const QString& verify);
    QStringList Arguments() const {
        return {u"S="_s + FServer.Host(), u"P="_s + QString::number(FServer.Port())};
    }

    ServerProcess FServer;
    std::unique_ptr<NetUserInterface> FUi;
    UserInterface* FPrevious = nullptr;
    int FTerminations = 0;
};

void TestQXNetServer::initTestCase() {
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    QString why;
    if (!UseCommaNumberLocale(&why))
        qWarning("C library number locale not switched (%s)", qPrintable(why));
    InstallSignOn();
}

void TestQXNetServer::init() {
    FinalizeQXNet();
    InitializeQXNet();
    FUi = std::make_unique<NetUserInterface>();
    FPrevious = InstallUserInterface(FUi.get());
    FTerminations = 0;
    SetTerminateHook([this] { ++FTerminations; });
}

void TestQXNetServer::cleanup() {
    FinalizeQXNet();
    InitializeQXNet();
    SetTerminateHook({});
    InstallUserInterface(FPrevious);
    QCOMPARE(TCallport::BrokerConnections(), nullptr);
}

bool TestQXNetServer::SignOn(const QString& access, const QString& verify) {
    FUi->QueueSignonWindow(TypeAndOk(access, verify));
    return ConnectAndSignOn(AppContextName, Arguments());
}

void TestQXNetServer::adminSignsOnWithoutDivisionDialog() {
    QVERIFY(SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QCOMPARE(FUi->SignonWindows.size(), 1);
    QCOMPARE(FUi->DivisionDialogs.size(), 0);
    QCOMPARE(FUi->SelectServerQuestions.size(), 0);
    QVERIFY(FUi->Boxes.isEmpty());
    TCallport* broker = SharedBroker();
    QVERIFY(broker->Connected());
    QCOMPARE(broker->Server(), FServer.Host());
    QCOMPARE(broker->ListenerPort(), int(FServer.Port()));
    QCOMPARE(broker->RPCTimeLimit(), 300);
    QCOMPARE(broker->CurrentContext(), AppContextName);
    QCOMPARE(BaseContext(), AppContextName);
    QCOMPARE(ActiveContext(), AppContextName);
    QVERIFY(!broker->User().DUZ().isEmpty());
    // The sign-on's own calls go around the call layer.
    QVERIFY(CallLog().empty());
    QCOMPARE(LastCallStatus(), u"No RPCs called"_s);
}

// The order engine's calls: providers by name, a provider's orders between two dates (floats,
// sent with points under the comma locale), and the date box's date text.
void TestQXNetServer::callFunctionsFetchRealLines() {
    QVERIFY(SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));

    CallRemote(u"QXWU NEWPERS"_s, {QString(), 1, u"PROVIDER"_s});
    const QStringList providers = SharedBroker()->Results();
    QVERIFY(providers.size() > 2);
    QVERIFY(std::any_of(providers.begin(), providers.end(),
                        [](const QString& l) { return l.endsWith(u"^ABERNATHY,LAURA J^PHYSICIAN"_s); }));

    // The provider with the most orders in the demo data over all of its years.
    QString busiest;
    qsizetype most = -1;
    QStringList orders;
    for (const QString& line : providers) {
        const QString ien = PieceOf(line, u'^', 1);
        QStringList lines;
        CallRemoteCopy(&lines, u"QXQ3 EN"_s,
                       {ien, DateNumber(QDate(1990, 1, 1)), DateNumber(QDate(2099, 12, 31))});
        if (lines.size() > most) {
            most = lines.size();
            busiest = ien;
            orders = lines;
        }
    }
    QVERIFY2(most > 0, "the demo data has orders");
    for (const QString& line : orders)
        QVERIFY2(line.count(u'^') == 2, qPrintable(line));
    const QStringList entry = CallLog().back().Lines();
    QCOMPARE(entry.at(0), u"QXQ3 EN"_s);
    QVERIFY(entry.contains(u"literal\t2900101"_s));
    QVERIFY(entry.contains(u"literal\t3991231"_s));

    // A date range with a time of day: the fraction goes out with a point.
    QStringList again;
    QVERIFY(
        CallRemoteList(u"QXQ3 EN"_s, {busiest, DateNumber(QDate(1990, 1, 1)) + 0.0800, 3991231.2359}, again));
    QCOMPARE(again, orders);
    QVERIFY(CallLog().back().Lines().contains(u"literal\t2900101.08"_s));
    QVERIFY(CallLog().back().Lines().contains(u"literal\t3991231.2359"_s));

    // The same lines handed over one at a time as they arrive, logged as the listed call was,
    // and nothing of them left in the broker.
    QStringList streamed;
    CallRemoteLines(u"QXQ3 EN"_s, {busiest, DateNumber(QDate(1990, 1, 1)) + 0.0800, 3991231.2359},
                    [&streamed](const QString& line) { streamed.append(line); });
    QCOMPARE(streamed, orders);
    QVERIFY(SharedBroker()->Results().isEmpty());
    const QStringList listedEntry = CallLog().at(CallLog().size() - 2).Lines();
    const QStringList streamedEntry = CallLog().back().Lines();
    QCOMPARE(streamedEntry.size(), listedEntry.size());
    QCOMPARE(streamedEntry.mid(2), listedEntry.mid(2)); // all but the timing line
    QCOMPARE(LastCallStatus(), u"QXQ3 EN (completed)"_s);

    QString today;
    QVERIFY(CallRemoteText(u"QXWU DT"_s, {u"T"_s}, today));
    QCOMPARE(today.left(7), QString::number(qint64(DateNumber(QDate::currentDate()))));
    QString unreadable;
    QVERIFY(CallRemoteText(u"QXWU DT"_s, {u"NOT A DATE"_s}, unreadable));
    QCOMPARE(unreadable, u"-1"_s);
    QCOMPARE(LastCallStatus(), u"QXWU DT (completed)"_s);
    QCOMPARE(FUi->BusyDepth, 0);
}

// "QXQ3 XFER" takes one list parameter; the server reads each entry as a request and answers
// line by line.
void TestQXNetServer::listArgumentReachesTheServer() {
    QVERIFY(SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QString duz = SharedBroker()->User().DUZ();
    const QStringList requests{u"abc"_s, u"999999^1^2^"_s + duz + u"^3240101"_s,
                               u"999998^1^2^"_s + duz + u"0^3240101"_s};
    QStringList answers;
    QVERIFY(CallRemoteList(u"QXQ3 XFER"_s, {requests}, answers));
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers.at(0), u"abc^0^malformed line"_s);
    QVERIFY2(answers.at(1).startsWith(u"999999^0^"_s), qPrintable(answers.at(1)));
    QCOMPARE(answers.at(2), u"999998^0^requester not the signed-on user"_s);
    const QStringList entry = CallLog().back().Lines();
    QCOMPARE(entry.mid(4, 4), (QStringList{u"list\t"_s, u"\t(1)=abc"_s, u"\t(2)="_s + requests.at(1),
                                           u"\t(3)="_s + requests.at(2)}));
}

void TestQXNetServer::multiDivisionUserGetsTheDivisionDialog() {
    FUi->QueueDivisionDialog({DivisionStep::Select(0), DivisionStep::PressOk()});
    QVERIFY(SignOn(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s));
    QCOMPARE(FUi->DivisionDialogs.size(), 1);
    QCOMPARE(FUi->DivisionDialogs.at(0).Items.size(), 2);
    QVERIFY(!FUi->DivisionDialogs.at(0).ScriptExhausted);
    QVERIFY(!SharedBroker()->User().Division().isEmpty());
    QCOMPARE(ActiveContext(), AppContextName);
}

void TestQXNetServer::expiredVerifyCodeIsChangedThenUsed() {
    const QString newCode = u"CHANGED3#NEW"_s;
    FUi->QueueVerifyCodeChange({VCStep::TypeNew(newCode), VCStep::TypeConfirm(newCode), VCStep::PressOk()});
    QVERIFY(SignOn(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s));
    QCOMPARE(FUi->VCWindows.size(), 1);
    QCOMPARE(FUi->VCWindows.at(0).Result, VCEditExchange::ModalResult::OK);
    QVERIFY(FUi->BoxTexts().contains(u"Your VERIFY CODE has been changed"_s));

    // The next run of the program signs on with the new code.
    FinalizeQXNet();
    InitializeQXNet();
    QVERIFY(SignOn(u"DEMO3EXPIRED"_s, newCode));
    QCOMPARE(FUi->VCWindows.size(), 1);
    QCOMPARE(ActiveContext(), AppContextName);
}

// The server refuses the context without a broker error: one box from the start-up saying
// so in plain words with the server's own beneath, false, the broker connected but without a
// context.
void TestQXNetServer::userWithoutTheOptionIsRefusedWithOneBox() {
    QVERIFY(!SignOn(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s));
    QCOMPARE(FUi->BoxTexts(),
             QStringList{ContextRefusedText(
                 AppContextName, u"User MORALES,TOMAS does not have access to option QX KOLT GUI CHART"_s)});
    QVERIFY(SharedBroker()->Connected());
    QCOMPARE(SharedBroker()->CurrentContext(), QString());
    QCOMPARE(BaseContext(), QString());
    QCOMPARE(ActiveContext(), QString());
}

void TestQXNetServer::cancelledSignOnShowsNothing() {
    FUi->QueueSignonWindow({SignonStep::TypeAccess(u"DEMO1ADMIN"_s), SignonStep::PressCancel()});
    QVERIFY(!ConnectAndSignOn(AppContextName, Arguments()));
    QVERIFY2(FUi->Boxes.isEmpty(), qPrintable(FUi->BoxTexts().join(u" | "_s)));
    QVERIFY(!SharedBroker()->Connected());
    QVERIFY2(SharedBroker()->CallportError().contains(u"User Cancelled Login Process"_s),
             qPrintable(SharedBroker()->CallportError()));
}

void TestQXNetServer::accessAndVerifyInTheAccessBox() {
    FUi->QueueSignonWindow({SignonStep::TypeAccess(u"DEMO1ADMIN;DEMO1ADMIN!"_s), SignonStep::PressOk()});
    QVERIFY(ConnectAndSignOn(AppContextName, Arguments()));
}

// The server drops the connection in the middle of a call ("CLOSEAFTER=0": the next reply is
// not sent and the connection closes).
void TestQXNetServer::lostConnectionToTheServer() {
    QVERIFY(SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QString answer;
    QVERIFY(CallRemoteText(u"ZZ FAULT"_s, {u"CLOSEAFTER=0"_s}, answer));
    QCOMPARE(answer, u"1"_s);
    QString date = u"old"_s;
    QVERIFY(CallRemoteText(u"QXWU DT"_s, {u"T"_s}, date));
    QCOMPARE(date, QString());
    QCOMPARE(FUi->BoxTexts(), QStringList{u"Application must shutdown due to lost Zevra Connection."_s});
    QCOMPARE(FTerminations, 1);
    QCOMPARE(CallLog().size(), std::size_t(2));
    QVERIFY(!SharedBroker()->Connected());
}

// A server error report is no result: none of it reaches the receiver of the lines, the error
// reaches the caller, and the call is not logged.
void TestQXNetServer::streamedCallRefusedByTheServer() {
    QVERIFY(SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const std::size_t logged = CallLog().size();
    QStringList streamed;
    QVERIFY_THROWS_EXCEPTION(EBrokerError,
                             CallRemoteLines(u"ZZ NO SUCH PROCEDURE"_s, {u"1"_s},
                                             [&](const QString& line) { streamed.append(line); }));
    QVERIFY(streamed.isEmpty());
    QCOMPARE(CallLog().size(), logged);
    QCOMPARE(FUi->BusyDepth, 0);
    QVERIFY(SharedBroker()->Connected());
}

QTEST_GUILESS_MAIN(TestQXNetServer)
#include "tst_qxnetserver.moc"
