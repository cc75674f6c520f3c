// The sign-on through the project's broker against the real zevra-server: stored codes, codes
// refused and the window taking over, the window's own retries, the division choice, the
// forced verify code change, a cancelled window, the lockout; then the application context
// and the server's refusals of application procedures outside it and before sign-on.

#include "E2eSupport.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "fixtures/ScriptedUserInterface.h"
#include "fixtures/ServerProcess.h"
#include "platform/TokenSource.h"
#include "platform/UserInterface.h"
#include "signon/Division.h"
#include "signon/SignOn.h"

#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(zevra::testing::SignonStep)
Q_DECLARE_METATYPE(zevra::testing::DivisionStep)

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::StringLiterals;

namespace {

// The server's answers this test relies on.
const QString InvalidPair = u"Not a valid ACCESS CODE/VERIFY CODE pair."_s;
const QString NotSignedOn = u"Not signed on."_s;
const QString NotChanged = u"Your VERIFY code was not changed."_s;

// The server announces 20 seconds: the keep-alive then runs every 20 × 450 ms.
constexpr int ServerTimeoutSeconds = 20;

QList<SignonStep> TypeAndOk(const QString& access, const QString& verify) {
    return {SignonStep::TypeAccess(access), SignonStep::TypeVerify(verify), SignonStep::PressOk()};
}

} // namespace

class TestE2eSignOn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void storedCodesSignOnWithoutWindow();
    void refusedStoredCodesFallThroughToWindow();
    void windowRefusalThenRightCodes();
    void divisionChoice_data();
    void divisionChoice();
    void expiredVerifyCodeChangedInWindow();
    void expiredVerifyCodeChangeCancelled();
    void cancelledWindow_data();
    void cancelledWindow();
    void lockoutAfterFiveFailures();

    void contextRefusedWithoutOption();
    void contextCreatedForHolder();
    void applicationCallBeforeContext();
    void applicationCallBeforeSignOn();

private:
    // A server of its own for a test that changes sign-on state (a new verify code, a lock).
    static std::unique_ptr<ServerProcess> OwnServer();

    std::unique_ptr<ServerProcess> FServer;
    std::unique_ptr<ScriptedUserInterface> FUi;
};

std::unique_ptr<ServerProcess> TestE2eSignOn::OwnServer() {
    auto server = std::make_unique<ServerProcess>();
    ServerProcess::Options options;
    options.timeoutSeconds = ServerTimeoutSeconds;
    if (!server->Start(options))
        qWarning("%s", qPrintable(server->ErrorText()));
    return server;
}

void TestE2eSignOn::initTestCase() {
    FServer = OwnServer();
    QVERIFY2(FServer->IsRunning(), qPrintable(FServer->ErrorText()));
}

void TestE2eSignOn::init() {
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    InstallTokenSource(nullptr); // no token service: the token road yields nothing
    InstallSignOn();
    ContextLoginToken().clear();
    SelectedDivision().clear();
}

void TestE2eSignOn::cleanup() {
    InstallUserInterface(nullptr);
    TCallport::SetSignOnEntry({});
    TCallport::SetContextStepEntry({});
    FUi.reset();
    QVERIFY2(FServer->IsRunning(), qPrintable(FServer->Log()));
}

// --- the roads of the sign-on ------------------------------------------------------------

void TestE2eSignOn::storedCodesSignOnWithoutWindow() {
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(Admin().Codes());

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(broker.Connected());
    QVERIFY(FUi->SignonWindows.isEmpty());
    QVERIFY(FUi->DivisionDialogs.isEmpty());
    QVERIFY(broker.LogIn().DUZ().toLongLong() > 0);
    QCOMPARE(broker.User().DUZ(), broker.LogIn().DUZ());
    QCOMPARE(broker.User().Name(), u"BRENNAN,CLAIRE M"_s);
    QCOMPARE(broker.User().StandardName(), u"Claire M Brennan"_s);
    QCOMPARE(broker.User().Division(), QString());
    QCOMPARE(broker.IPprotocol(), 4);
    // "ZPQ GET BROKER INFO" gave the server's time-out.
    QCOMPARE(broker.PulseInterval(), ServerTimeoutSeconds * 450);
    QVERIFY(broker.PulseActive());
    QVERIFY(broker.KernelLogIn()); // the caller's setting again

    // The server holds the same user for this connection.
    const CallOutcome info = Call(broker, u"JMS GET USER INFO"_s);
    QVERIFY(!info.error);
    QCOMPARE(info.lines.value(0), broker.LogIn().DUZ());
    QCOMPARE(info.lines.value(1), u"BRENNAN,CLAIRE M"_s);

    // The server logs the sign-on but never a code.
    QVERIFY(FServer->Log().contains(u"signed on as user "_s + broker.LogIn().DUZ()));
    QVERIFY(!FServer->Log().contains(Admin().verify));
    QVERIFY(!FServer->Log().contains(Admin().access));
}

void TestE2eSignOn::refusedStoredCodesFallThroughToWindow() {
    FUi->QueueSignonWindow(TypeAndOk(Admin().access, Admin().verify));
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(Admin().access + u";NOT-THE-CODE1"_s);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(broker.Connected());
    QCOMPARE(FUi->SignonWindows.size(), 1);
    const ScriptedUserInterface::SignonWindow& window = FUi->SignonWindows.at(0);
    QCOMPARE(window.Tag, 1);
    QVERIFY(!window.ScriptExhausted);
    // The window shows what "JMS SIGNON SETUP" and "JMS INTRO MSG" of this server said.
    QCOMPARE(window.Server, u"ZEVRA-DEMO"_s);
    QCOMPARE(window.Port, QString::number(FServer->Port()));
    QVERIFY(!window.IntroText.join(QString()).trimmed().isEmpty());
    QCOMPARE(broker.User().Name(), u"BRENNAN,CLAIRE M"_s);
    // The refusal of the stored codes is not shown: only the window's own tries are.
    for (const QString& text : FUi->BoxTexts())
        QVERIFY2(!text.startsWith(InvalidPair), qPrintable(text));
}

void TestE2eSignOn::windowRefusalThenRightCodes() {
    // Typed in lower case: the boxes force upper case, as the codes are stored.
    FUi->QueueSignonWindow({SignonStep::TypeAccess(Admin().access), SignonStep::TypeVerify(u"WRONG-CODE-1"_s),
                            SignonStep::PressOk(), SignonStep::TypeAccess(Admin().access.toLower()),
                            SignonStep::TypeVerify(Admin().verify.toLower()), SignonStep::PressOk()});
    TCallport broker;
    Aim(broker, *FServer);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(broker.Connected());
    QCOMPARE(FUi->SignonWindows.size(), 1);
    const ScriptedUserInterface::SignonWindow& window = FUi->SignonWindows.at(0);
    QCOMPARE(window.Tag, 1);
    // After the refusal both boxes were emptied and the server's text shown; the window stayed.
    QCOMPARE(window.AccessAfterOk.size(), 2);
    QCOMPARE(window.AccessAfterOk.at(0), QString());
    QCOMPARE(window.VerifyAfterOk.at(0), QString());
    QCOMPARE(FUi->BoxTexts().size(), 1);
    QVERIFY2(FUi->BoxTexts().at(0).startsWith(InvalidPair), qPrintable(FUi->BoxTexts().at(0)));
    QCOMPARE(broker.User().Name(), u"BRENNAN,CLAIRE M"_s);
}

void TestE2eSignOn::divisionChoice_data() {
    QTest::addColumn<QList<DivisionStep>>("steps");
    QTest::addColumn<QString>("division"); // "JMS GET USER INFO" line 3 afterwards; empty: not signed on
    QTest::newRow("the second division")
        << QList<DivisionStep>{DivisionStep::Select(1), DivisionStep::PressOk()}
        << u"2^RIVERSIDE OUTPATIENT CLINIC^612"_s;
    QTest::newRow("the default, as offered")
        << QList<DivisionStep>{DivisionStep::PressOk()} << u"1^NORTH VALLEY MEDICAL CENTER^500"_s;
    QTest::newRow("cancelled") << QList<DivisionStep>{DivisionStep::PressCancel()} << QString();
}

void TestE2eSignOn::divisionChoice() {
    QFETCH(QList<DivisionStep>, steps);
    QFETCH(QString, division);
    FUi->QueueDivisionDialog(steps);
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(Multi().Codes());

    const std::optional<EBrokerError> error = Connect(broker);
    QCOMPARE(FUi->DivisionDialogs.size(), 1);
    QCOMPARE(FUi->DivisionDialogs.at(0).Items,
             (QStringList{u"(500) NORTH VALLEY MEDICAL CENTER"_s, u"(612) RIVERSIDE OUTPATIENT CLINIC"_s}));
    QCOMPARE(FUi->DivisionDialogs.at(0).InitialIndex, 0); // the server's default
    if (division.isEmpty()) {
        // Without a division the codes road fails; the window that follows is closed unused.
        QVERIFY(error);
        QCOMPARE(error->Code, 20004);
        QVERIFY(!broker.Connected());
        QCOMPARE(FUi->SignonWindows.size(), 1);
        return;
    }
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(FUi->SignonWindows.isEmpty());
    QCOMPARE(broker.User().Division(), division);
    // "JMS DIVISION SET" changed the server's state of this connection.
    const CallOutcome info = Call(broker, u"JMS GET USER INFO"_s);
    QVERIFY(!info.error);
    QCOMPARE(info.lines.value(3), division);
}

void TestE2eSignOn::expiredVerifyCodeChangedInWindow() {
    const std::unique_ptr<ServerProcess> server = OwnServer();
    QVERIFY2(server->IsRunning(), qPrintable(server->ErrorText()));
    const QString newCode = u"DEMO3NEW#42"_s;
    FUi->QueueSignonWindow(TypeAndOk(Expired().access, Expired().verify));
    // First a code the server's rules refuse (no punctuation), then a good one.
    FUi->QueueVerifyCodeChange({VCStep::TypeNew(u"NOPUNCT123"_s), VCStep::TypeConfirm(u"NOPUNCT123"_s),
                                VCStep::PressOk(), VCStep::TypeNew(newCode), VCStep::TypeConfirm(newCode),
                                VCStep::PressOk()});
    {
        TCallport broker;
        Aim(broker, *server);
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
        QVERIFY(broker.Connected());
        QCOMPARE(FUi->SignonWindows.size(), 1);
        QCOMPARE(FUi->SignonWindows.at(0).Tag, 1);
        QCOMPARE(FUi->VCWindows.size(), 1);
        const ScriptedUserInterface::VCWindow& vc = FUi->VCWindows.at(0);
        QCOMPARE(vc.InitialOld, Expired().verify); // known and locked
        QVERIFY(!vc.OldEnabled);
        QCOMPARE(vc.Result, VCEditExchange::ModalResult::OK);
        const QStringList boxes = FUi->BoxTexts();
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(boxes.at(0), u"You must change your VERIFY CODE at this time."_s);
        QVERIFY2(boxes.at(1).startsWith(NotChanged + u'\r') && boxes.at(1).contains(u"punctuation"_s),
                 qPrintable(boxes.at(1)));
        QCOMPARE(boxes.at(2), u"Your VERIFY CODE has been changed"_s);
        // The sign-on completed: the user is known and may enter the tool's context.
        QCOMPARE(broker.User().Name(), u"LINDQVIST,PETRA"_s);
        QVERIFY(broker.CreateContext(AppContext()));
    }

    // The new code signs on without any window; the old one no longer does.
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    {
        TCallport broker;
        Aim(broker, *server);
        broker.SetAccessVerifyCodes(Expired().access + u';' + newCode);
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
        QVERIFY(FUi->SignonWindows.isEmpty());
        QVERIFY(FUi->VCWindows.isEmpty());
        QCOMPARE(broker.User().Name(), u"LINDQVIST,PETRA"_s);
    }
    {
        TCallport broker;
        Aim(broker, *server);
        broker.SetAccessVerifyCodes(Expired().Codes());
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY(error);
        QCOMPARE(error->Code, 20004);
        QVERIFY(!broker.Connected());
        QVERIFY(FUi->VCWindows.isEmpty());
    }
    QVERIFY(!server->Log().contains(newCode));
}

void TestE2eSignOn::expiredVerifyCodeChangeCancelled() {
    // Cancel in the change window leaves the expired code unchanged: the client ends the
    // sign-on as a cancelled one and calls nothing the server would refuse.
    const std::unique_ptr<ServerProcess> server = OwnServer();
    QVERIFY2(server->IsRunning(), qPrintable(server->ErrorText()));
    FUi->QueueSignonWindow(TypeAndOk(Expired().access, Expired().verify));
    FUi->QueueVerifyCodeChange({VCStep::PressCancel()});
    TCallport broker;
    Aim(broker, *server);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QVERIFY(!broker.Connected());
    QCOMPARE(broker.Socket(), 0);
    QVERIFY(FUi->BoxTexts().contains(NotChanged + u"\rYou chose to cancel the change.\r"_s));
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignOnFailure(u"User Cancelled Login Process"_s));

    // The verify code is still the old, expired one.
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    FUi->QueueSignonWindow(TypeAndOk(Expired().access, Expired().verify));
    TCallport again;
    Aim(again, *server);
    QVERIFY(Connect(again));
    QCOMPARE(FUi->BoxTexts().value(0), u"You must change your VERIFY CODE at this time."_s);
}

void TestE2eSignOn::cancelledWindow_data() {
    QTest::addColumn<QList<SignonStep>>("steps");
    QTest::newRow("Cancel") << QList<SignonStep>{SignonStep::TypeAccess(Admin().access),
                                                 SignonStep::PressCancel()};
    QTest::newRow("OK with both boxes empty") << QList<SignonStep>{SignonStep::PressOk()};
}

void TestE2eSignOn::cancelledWindow() {
    QFETCH(QList<SignonStep>, steps);
    FUi->QueueSignonWindow(steps);
    TCallport broker;
    Aim(broker, *FServer);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignOnFailure(u"User Cancelled Login Process"_s));
    QVERIFY(!broker.Connected());
    QCOMPARE(broker.Socket(), 0);
    QCOMPARE(FUi->SignonWindows.size(), 1);
    QCOMPARE(FUi->SignonWindows.at(0).Tag, 0);
}

void TestE2eSignOn::lockoutAfterFiveFailures() {
    const std::unique_ptr<ServerProcess> server = OwnServer();
    QVERIFY2(server->IsRunning(), qPrintable(server->ErrorText()));
    QList<SignonStep> fiveWrong;
    for (int i = 1; i <= 5; ++i)
        fiveWrong << TypeAndOk(NoContext().access, u"WRONG-CODE-"_s + QString::number(i));
    FUi->QueueSignonWindow(fiveWrong);
    {
        TCallport broker;
        Aim(broker, *server);
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY(error);
        QCOMPARE(error->Code, 20004);
        // Four plain refusals kept the window open; the fifth locked the code and closed it.
        QCOMPARE(FUi->SignonWindows.size(), 1);
        QCOMPARE(FUi->SignonWindows.at(0).AccessAfterOk.size(), 5);
        QVERIFY(!FUi->SignonWindows.at(0).ScriptExhausted);
        const QStringList boxes = FUi->BoxTexts();
        QCOMPARE(boxes.size(), 5);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(boxes.at(i).startsWith(InvalidPair), qPrintable(boxes.at(i)));
        QVERIFY2(boxes.at(4).contains(u"locked"_s), qPrintable(boxes.at(4)));
    }

    // Now even the right codes are refused, stored or typed.
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    FUi->QueueSignonWindow(TypeAndOk(NoContext().access, NoContext().verify));
    {
        TCallport broker;
        Aim(broker, *server);
        broker.SetAccessVerifyCodes(NoContext().Codes());
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY(error);
        QCOMPARE(error->Code, 20004);
        QCOMPARE(FUi->SignonWindows.size(), 1);
        QCOMPARE(FUi->SignonWindows.at(0).Tag, 0);
        QCOMPARE(FUi->BoxTexts().size(), 1);
        QVERIFY(FUi->BoxTexts().at(0).contains(u"locked"_s));
    }

    // The lock holds that access code only.
    TCallport other;
    Aim(other, *server);
    other.SetAccessVerifyCodes(Admin().Codes());
    QVERIFY(!Connect(other));
}

// --- the application context -------------------------------------------------------------

void TestE2eSignOn::contextRefusedWithoutOption() {
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(NoContext().Codes());
    QVERIFY(!Connect(broker));

    bool created = true;
    try {
        created = broker.CreateContext(AppContext());
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QVERIFY(!created);
    QCOMPARE(broker.CurrentContext(), QString());
    QVERIFY2(broker.CallportError().contains(u"does not have access to option"_s),
             qPrintable(broker.CallportError()));
    QVERIFY(broker.Connected());
    // Still outside the context: application procedures are refused.
    const CallOutcome dt = Call(broker, u"QXWU DT"_s, {u"T"_s, u"TSX"_s});
    QVERIFY(dt.error);
    QCOMPARE(dt.error->Code, 20002);
}

void TestE2eSignOn::contextCreatedForHolder() {
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(Admin().Codes());
    QVERIFY(!Connect(broker));
    QVERIFY(broker.CreateContext(AppContext()));
    QCOMPARE(broker.CurrentContext(), AppContext());
    QCOMPARE(broker.CallportError(), QString());
    // The context broker shared the socket and went away without closing it.
    QVERIFY(broker.Connected());
    const CallOutcome dt = Call(broker, u"QXWU DT"_s, {u"T"_s, u"TSX"_s});
    QVERIFY2(!dt.error, qPrintable(dt.error ? dt.error->Message() : QString()));
    QCOMPARE(dt.lines.value(0).toDouble(), DayNumber(QDate::currentDate()));
}

void TestE2eSignOn::applicationCallBeforeContext() {
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(Admin().Codes());
    QVERIFY(!Connect(broker));
    const QStringList literals{u"1"_s, NumberText(DayNumber(QDate::currentDate().addDays(-30))),
                               NumberText(DayNumber(QDate::currentDate()))};

    const CallOutcome before = Call(broker, u"QXQ3 EN"_s, literals);
    QVERIFY(before.error);
    QCOMPARE(before.error->Code, 20002); // chr(24) and the server's text
    QVERIFY2(before.error->Action.contains(u"QXQ3 EN"_s) && before.error->Action.contains(AppContext()),
             qPrintable(before.error->Action));
    QVERIFY(!before.error->Action.startsWith(QChar(24)));
    QVERIFY(broker.Connected()); // a server error report leaves the connection alone

    QVERIFY(broker.CreateContext(AppContext()));
    const CallOutcome after = Call(broker, u"QXQ3 EN"_s, literals);
    QVERIFY2(!after.error, qPrintable(after.error ? after.error->Message() : QString()));
}

void TestE2eSignOn::applicationCallBeforeSignOn() {
    // A sign-on that first calls an application procedure on the fresh connection, then signs on.
    std::optional<CallOutcome> early;
    TCallport::SetSignOnEntry([&early](TCallport& broker) {
        early = Call(broker, u"QXWU DT"_s, {u"T"_s, u"TSX"_s});
        RunSignOn(broker);
    });
    TCallport broker;
    Aim(broker, *FServer);
    broker.SetAccessVerifyCodes(Admin().Codes());

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(early);
    QVERIFY(early->error);
    // A non-empty security segment: the broker's own "Error Returned" kind.
    QCOMPARE(early->error->Code, 0);
    QCOMPARE(early->error->Action, u"Error Returned"_s);
    QCOMPARE(early->error->Message(), NotSignedOn);
    QVERIFY(early->lines.isEmpty());
    // The same connection signs on afterwards.
    QVERIFY(broker.Connected());
    QCOMPARE(broker.User().Name(), u"BRENNAN,CLAIRE M"_s);
}

QTEST_GUILESS_MAIN(TestE2eSignOn)
#include "tst_e2e_signon.moc"
