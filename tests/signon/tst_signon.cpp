// The sign-on sequence against a scripted loopback server: each road in its call order, the
// roads falling through in order, error 20004 with the login's error text, the caller's call
// state kept, the token in 200-character pieces, the broker information, the user's record
// and the clinical context step.

#include "SignonServer.h"
#include "TestDoubles.h"
#include "fixtures/ConnectWithoutSignOn.h"
#include "fixtures/InstalledUserInterface.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/cipher/Scramble.h"
#include "fixtures/ScriptedUserInterface.h"
#include "platform/ContextManager.h"
#include "platform/Exceptions.h"
#include "platform/TokenSource.h"
#include "platform/UserInterface.h"
#include "signon/ClinicalContext.h"
#include "signon/CurrentUserSid.h"
#include "signon/Division.h"
#include "signon/IamBinding.h"
#include "signon/SignOn.h"
#include "signon/SignonExchange.h"
#include "signon/TZPQQuixToken.h"

#include <QTest>

#include <memory>
#include <optional>

#include <unistd.h>

// Needed for the QList<VCStep> column of windowExpiredCodeChangeCancelled_data().
Q_DECLARE_METATYPE(zevra::testing::VCStep)

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

const QStringList SetupLines{u"SERVER1"_s, u"VOL1"_s, u"UCI1"_s,  u"DEVICE"_s,
                             u"5"_s,       u"0"_s,    u"SITE1"_s, u"0"_s};
// The lines follow the order of the user's fields: DUZ, name, standard name, division, title,
// service section, language, DTime and VPID. userInfoShortAnswer() relies on this order.
const QStringList UserLines{u"57"_s,  u"DOE,JOHN"_s, u"John Doe"_s, u"500"_s,  u"CLERK"_s,
                            u"IRM"_s, u"EN"_s,       u"300"_s,      u"V1234"_s};
const QStringList Accepted{u"57"_s, u"0"_s, u"0"_s, u"Good morning"_s, u""_s, u"0"_s};
const QStringList Refused{u"0"_s, u"0"_s, u"0"_s, u"Not a valid ACCESS CODE/VERIFY CODE pair."_s,
                          u""_s,  u"0"_s};

// A server with the usual answers of a site: setup, notice, user, broker information and no
// divisions.
void UsualAnswers(SignonServer& server) {
    server.SetDefaultLines("JMS SIGNON SETUP", SetupLines);
    server.SetDefaultLines("JMS INTRO MSG", {u"WELCOME TO SITE1"_s, u"Authorised use only."_s});
    server.SetDefaultLines("JMS GET USER INFO", UserLines);
    server.SetDefaultLines("ZPQ GET BROKER INFO", {u"10"_s});
    // No divisions by default, so a test that is not about divisions meets no dialog. Tests of the
    // token road also have to script "JMS ESSO VALIDATE", which is not answered here.
    server.SetDefaultLines("JMS DIVISION GET", {u"0"_s});
    server.SetDefaultLines("JMS AV CODE", Accepted);
}

// Connects, returning the broker error that left the connect (if any).
std::optional<EBrokerError> Connect(TCallport& broker) {
    // Only broker errors are turned into a return value. Any other exception goes on to the test,
    // which is why tokenFetchFailurePasses() connects by itself.
    try {
        broker.SetConnected(true);
    } catch (const EBrokerError& e) {
        return e;
    }
    return std::nullopt;
}

// Builds the expected text of a failed sign-on: the message of error 20004, followed by a line
// break and the login's error text when there is one.
QString SignonFailure(const QString& errorText) {
    const QString message = MakeBrokerError(QString(), 20004).Message();
    return errorText.isEmpty() ? message : message + u'\n' + errorText;
}

// Connects through the window road and checks that the sign-on ended as a cancelled one
// right after the proof: error 20004 with the cancel text, the socket closed, and no call
// after "JMS AV CODE".
void ConnectEndsCancelledAfterProof(TCallport& broker, const SignonServer& server) {
    const std::optional<EBrokerError> error = Connect(broker);
    // The check macros return only from this helper and not from the test that called it, so
    // callers look at QTest::currentTestFailed() before they go on.
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignonFailure(u"User Cancelled Login Process"_s));
    QVERIFY(!broker.Connected());
    QCOMPARE(broker.Socket(), 0);
    QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS INTRO MSG"_s, u"JMS AV CODE"_s}));
}

// The calls of a plain sign-on through the window, in order. The divisions come last here, whereas
// the windowless road with codes asks for them before the user's record.
QStringList WindowRoad() {
    return {u"JMS SIGNON SETUP"_s,  u"JMS INTRO MSG"_s,       u"JMS AV CODE"_s,
            u"JMS GET USER INFO"_s, u"ZPQ GET BROKER INFO"_s, u"JMS DIVISION GET"_s};
}

// The steps of a person who fills in both boxes and presses OK once.
QList<SignonStep> TypeAndOk(const QString& access, const QString& verify) {
    return {SignonStep::TypeAccess(access), SignonStep::TypeVerify(verify), SignonStep::PressOk()};
}

} // namespace

class TestSignOn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void codesFromHostSignOnWithoutWindow();
    void codesRefusedFallThroughToWindow();
    void storedCodesLineZeroRule_data();
    void storedCodesLineZeroRule();
    void contextHandleRoad_data();
    void contextHandleRoad();
    void handleWithoutContextorDivisionStep_data();
    void handleWithoutContextorDivisionStep();
    void windowlessFailureFallsThrough();
    void proofRules_data();
    void proofRules();
    void serverNeedingNoProof();
    void setupAccountKind_data();
    void setupAccountKind();
    void tokenRoadSendsPiecesAndShowsNotice();
    void tokenRoadOverIPv6();
    void tokenRefusedWindowThenBinding_data();
    void tokenRefusedWindowThenBinding();
    void tokenRoadDivisionCancelled();
    void tokenFetchFailurePasses();
    void windowClientIdentification_data();
    void windowClientIdentification();
    void windowStatusLabels();
    void windowSetupLineFiveEndsRoad();
    void windowSetupErrorPassesUnchanged();
    void windowOkWithEmptyBoxesCancels();
    void windowClosedByTitleBar();
    void windowDivisionCancelled();
    void windowRefusalThenRetry();
    void windowAnswerWithoutUserNumberRefused_data();
    void windowAnswerWithoutUserNumberRefused();
    void windowExpiredCodeChangeCancelled_data();
    void windowExpiredCodeChangeCancelled();
    void interfaceWithoutWindows();
    void callStateRestored_data();
    void callStateRestored();
    void brokerInfoPulseInterval_data();
    void brokerInfoPulseInterval();
    void brokerInfoErrorIsNotFatal();
    void userInfoShortAnswer_data();
    void userInfoShortAnswer();
    void contextStepPublishesUser();
    void contextStepFailureKeepsConnection();
    void contextStepWithoutServerData();
    void quixTokenAttributes_data();
    void quixTokenAttributes();
    void connectionText_data();
    void connectionText();
    void currentUserSid();
    void bindingTextIsKeptScrambled();

private:
    // Made anew for each test in init() and released in cleanup(), the user interface before the
    // registry folder.
    std::unique_ptr<RegistryFolder> FRegistry;
    std::unique_ptr<InstalledUserInterface<ScriptedUserInterface>> FUi;
    // Installed by address, so it has to be a member that outlives every connect of a test, and
    // cleanup() has to uninstall it.
    FixedTokenSource FToken;
};

void TestSignOn::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    FUi = std::make_unique<InstalledUserInterface<ScriptedUserInterface>>();
    // Assigning a fresh object resets the token, the fetch counter and the raise flag while the
    // address stays the same for the installation below.
    FToken = FixedTokenSource();
    InstallTokenSource(&FToken);
    InstallContextManagerFactory({});
    InstallSignOn();
    // The context token and the division state belong to the whole process, so leftovers of an
    // earlier test are emptied here.
    ContextLoginToken().clear();
    SelectedDivision().clear();
    DivisionCount() = 0;
    DivisionLines().clear();
}

void TestSignOn::cleanup() {
    // The token source, the factory and the two broker entries are static installations. They are
    // taken back so that none of them stays in use after the test that set it.
    InstallTokenSource(nullptr);
    InstallContextManagerFactory({});
    TCallport::SetSignOnEntry({});
    TCallport::SetContextStepEntry({});
    FUi.reset();
    FRegistry.reset();
}

// --- codes from the host ------------------------------------------------------------------

void TestSignOn::codesFromHostSignOnWithoutWindow() {
    SignonServer server;
    UsualAnswers(server);
    server.Start();
    TCallport broker;
    server.Aim(broker);
    // One string carries both codes, split at the semicolon: access code ABC and verify code XYZ.
    // Setting it makes the connect try the windowless road first.
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    QVERIFY(!Connect(broker));
    QVERIFY(broker.Connected());
    // On this road the divisions are asked for before the user's record and the broker
    // information.
    QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS AV CODE"_s, u"JMS DIVISION GET"_s,
                                          u"JMS GET USER INFO"_s, u"ZPQ GET BROKER INFO"_s}));
    const WireMessage setup = server.Of("JMS SIGNON SETUP").at(0);
    QCOMPARE(setup.Params.size(), 2);
    QCOMPARE(setup.Params.at(0).Kind, '0');
    // The windowless road leaves the client identification empty. The window road fills this
    // parameter, as windowClientIdentification() checks.
    QCOMPARE(setup.Literal(0), QString());
    QCOMPARE(setup.Literal(1), u"1"_s);
    const WireMessage av = server.Of("JMS AV CODE").at(0);
    QCOMPARE(av.Params.size(), 1);
    QVERIFY(av.Literal(0) != u"ABC;XYZ"_s); // it goes out scrambled
    QCOMPARE(av.Unscrambled(0), u"ABC;XYZ"_s);
    QVERIFY(FUi->SignonWindows.isEmpty());
    QCOMPARE(broker.LogIn().DUZ(), u"57"_s);
    QCOMPARE(broker.User().Name(), u"DOE,JOHN"_s);
    QCOMPARE(broker.User().Vpid(), u"V1234"_s);
    // The connection to the loopback server ran over IPv4, and the broker reports the version
    // number of its socket.
    QCOMPARE(broker.IPprotocol(), 4);
    QVERIFY(broker.KernelLogIn()); // the caller's value again
    QVERIFY(!server.AnyMalformed());
}

void TestSignOn::codesRefusedFallThroughToWindow() {
    SignonServer server;
    UsualAnswers(server);
    // A queued answer is used once, before the default. The host's codes are therefore refused,
    // and the typed ones get the usual accepting answer.
    server.QueueLines("JMS AV CODE", Refused);
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"typed"_s, u"codes"_s));
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    QVERIFY(!Connect(broker));
    QCOMPARE(FToken.Fetches, 1); // the token road came between
    // The window road starts over with its own setup call, so "JMS SIGNON SETUP" appears twice. No
    // token was sent between the two roads, since the calls show no "JMS ESSO VALIDATE".
    QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS AV CODE"_s} + WindowRoad()));
    const QList<WireMessage> av = server.Of("JMS AV CODE");
    QCOMPARE(av.size(), 2);
    QCOMPARE(av.at(0).Unscrambled(0), u"ABC;XYZ"_s);
    QCOMPARE(av.at(1).Unscrambled(0), u"TYPED;CODES"_s); // the boxes force upper case
    QCOMPARE(FUi->SignonWindows.size(), 1);
    // The window ends with 1 after a sign-on. The tests that cancel it find 0.
    QCOMPARE(FUi->SignonWindows.at(0).Tag, 1);
    QCOMPARE(FUi->SignonWindows.at(0).IntroText,
             (QStringList{u"WELCOME TO SITE1"_s, u"Authorised use only."_s}));
    QVERIFY(broker.Connected());
}

void TestSignOn::storedCodesLineZeroRule_data() {
    QTest::addColumn<QString>("line0");
    QTest::addColumn<bool>("signedOn");
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("00 is above 0 as text") << u"00"_s << true;
    QTest::newRow("9") << u"9"_s << true;
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("-1") << u"-1"_s << false;
    QTest::newRow("empty") << u""_s << false;
}

void TestSignOn::storedCodesLineZeroRule() {
    QFETCH(QString, line0);
    QFETCH(bool, signedOn);
    SignonServer server;
    UsualAnswers(server);
    // Queued once for the windowless road. No window steps are queued, so in the refused rows the
    // window that follows closes without a choice and the connect fails.
    server.QueueLines("JMS AV CODE", {line0, u"0"_s, u"0"_s, u"SERVER SAYS NO"_s});
    server.Start();
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    const std::optional<EBrokerError> error = Connect(broker);
    QCOMPARE(broker.Connected(), signedOn);
    if (signedOn) {
        QVERIFY(!error);
        // The user number is kept as the server wrote it, so "00" stays "00".
        QCOMPARE(broker.LogIn().DUZ(), line0);
        QVERIFY(FUi->SignonWindows.isEmpty());
    } else {
        // The window road followed; its window closed without a choice.
        QVERIFY(error);
        QCOMPARE(error->Code, 20004);
        QCOMPARE(FUi->SignonWindows.size(), 1);
        QCOMPARE(broker.Socket(), 0);
    }
}

void TestSignOn::proofRules_data() {
    // The mode travels as an int, so TLoginMode needs no metatype of its own.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<bool>("signedOn");
    QTest::addColumn<QString>("errorText");
    const int codes = int(TLoginMode::lmAVCodes), handle = int(TLoginMode::lmAppHandle),
              token = int(TLoginMode::lmQuix);
    const QString msg = u"SERVER SAYS NO"_s;
    QTest::newRow("codes 00") << codes << QStringList{u"00"_s, u"0"_s, u"0"_s, msg} << true << QString();
    QTest::newRow("codes 0") << codes << QStringList{u"0"_s, u"0"_s, u"0"_s, msg} << false
                             << u"Invalid Access/Verify Codes"_s;
    QTest::newRow("codes -1: the server's text")
        << codes << QStringList{u"-1"_s, u"0"_s, u"0"_s, msg} << false << msg;
    QTest::newRow("codes expired") << codes << QStringList{u"0"_s, u"0"_s, u"1"_s, msg} << false
                                   << u"Expired Verify Code"_s;
    // An answer without lines is a failure that leaves the error text empty, not an index error.
    QTest::newRow("codes: empty answer") << codes << QStringList() << false << QString();
    QTest::newRow("codes 12A: not a user number")
        << codes << QStringList{u"12A"_s, u"0"_s, u"0"_s, msg} << false << msg;
    QTest::newRow("handle 70") << handle << QStringList{u"70"_s, u"0"_s, u"0"_s, msg} << true << QString();
    // The handle's rule is stricter than the one for codes: the first character must be 1 to 9.
    // "07" fails here, although "00" passes as an answer to codes.
    QTest::newRow("handle 07") << handle << QStringList{u"07"_s, u"0"_s, u"0"_s, msg} << false << msg;
    QTest::newRow("handle 7A: not a user number")
        << handle << QStringList{u"7A"_s, u"0"_s, u"0"_s, msg} << false << msg;
    QTest::newRow("handle 0") << handle << QStringList{u"0"_s, u"0"_s, u"0"_s, msg} << false
                              << u"Invalid Access/Verify Codes"_s;
    QTest::newRow("token 57") << token << QStringList{u"57"_s, u"0"_s, u"0"_s, msg} << true << QString();
    // The token has its own text for a plain "0", while an expired code gives the same text as on
    // the codes road.
    QTest::newRow("token 0") << token << QStringList{u"0"_s, u"0"_s, u"0"_s, msg} << false
                             << u"Invalid 2-Factor Authentication"_s;
    QTest::newRow("token expired") << token << QStringList{u"0"_s, u"0"_s, u"1"_s, msg} << false
                                   << u"Expired Verify Code"_s;
    QTest::newRow("token empty line 0")
        << token << QStringList{QString(), u"0"_s, u"0"_s, msg} << false << msg;
    QTest::newRow("token letters") << token << QStringList{u"YES"_s, u"0"_s, u"0"_s, msg} << false << msg;
    QTest::newRow("token -5") << token << QStringList{u"-5"_s, u"0"_s, u"0"_s, msg} << false << msg;
}

// The proofs by themselves, on an open connection: the success rule of each and the failure
// texts (the connect clears the login's text on every call, so the road leaves only the text
// of its last step).
void TestSignOn::proofRules() {
    QFETCH(int, mode);
    QFETCH(QStringList, answer);
    QFETCH(bool, signedOn);
    QFETCH(QString, errorText);
    SignonServer server;
    // A token is validated by a procedure of its own, while codes and handles share "JMS AV CODE".
    const QByteArray procedure = mode == int(TLoginMode::lmQuix) ? "JMS ESSO VALIDATE" : "JMS AV CODE";
    server.SetDefaultLines(procedure, answer);
    server.Start();
    TCallport broker;
    server.Aim(broker);
    // Connects without the sign-on, so the proof below is called once, by this test, on an open
    // connection.
    ConnectWithoutSignOn(broker);
    TZevraLogin& login = broker.LogIn();
    // Codes and handle are both filled in whatever the mode, so the checks at the end show that
    // the mode alone decides what is sent.
    login.SetAccessCode(u"ABC"_s);
    login.SetVerifyCode(u"XYZ"_s);
    login.SetLogInHandle(u"HANDLE-OR-TOKEN"_s);
    // Starts with the opposite of the value expected after a success: true for a handle, which
    // must end as false, and false for codes and tokens, which must end as true. A proof that left
    // the flag alone would be noticed.
    login.SetPromptDivision(mode == int(TLoginMode::lmAppHandle));
    login.SetMode(TLoginMode(mode));

    QCOMPARE(SendLoginProof(broker), signedOn);
    QCOMPARE(login.ErrorText(), errorText);
    if (signedOn) {
        QCOMPARE(login.DUZ(), answer.at(0));
        QCOMPARE(login.PromptDivision(), mode != int(TLoginMode::lmAppHandle));
    }
    const WireMessage sent = server.Of(procedure).at(0);
    // Each kind of proof travels differently: codes go scrambled as one text, a handle goes as a
    // plain literal and a token goes as the value of a list entry.
    if (mode == int(TLoginMode::lmAVCodes))
        QCOMPARE(sent.Unscrambled(0), u"ABC;XYZ"_s);
    else if (mode == int(TLoginMode::lmAppHandle))
        QCOMPARE(sent.Literal(0), u"HANDLE-OR-TOKEN"_s);
    else
        QCOMPARE(sent.Params.at(0).Entries.at(0).second, QByteArray("HANDLE-OR-TOKEN"));
}

// --- the context handle -------------------------------------------------------------------

void TestSignOn::contextHandleRoad_data() {
    QTest::addColumn<QString>("line0");
    QTest::addColumn<bool>("signedOn");
    QTest::newRow("70 succeeds") << u"70"_s << true;
    QTest::newRow("07 fails: first character not 1-9") << u"07"_s << false;
    QTest::newRow("empty fails") << u""_s << false;
}

void TestSignOn::contextHandleRoad() {
    QFETCH(QString, line0);
    QFETCH(bool, signedOn);
    SignonServer server;
    UsualAnswers(server);
    server.QueueLines("JMS AV CODE", {line0, u"0"_s, u"0"_s, u"HANDLE REFUSED"_s});
    server.Start();
    // Queued for the refused rows only. When the handle succeeds, no window opens and these steps
    // stay unused.
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    auto record = std::make_shared<ContextRecord>();
    // The test owns this object and declares it before the broker, so it outlives the broker that
    // points to it.
    FakeContextManager contextor(record);
    contextor.Current.Add(ContextItem(context_item::LogonToken(), u"CTX~TOKEN~42"_s));
    contextor.Current.Add(ContextItem(context_item::LogonName(), u"DOE,JOHN"_s));
    TCallport broker;
    server.Aim(broker);
    broker.SetContextor(&contextor);

    QVERIFY(!Connect(broker));
    // True in both outcomes: the flag and the logon name tell what the context held, not whether
    // the server accepted the handle.
    QVERIFY(broker.WasUserDefined());
    QCOMPARE(broker.CCOWLogonNameValue(), u"DOE,JOHN"_s);
    const QList<WireMessage> av = server.Of("JMS AV CODE");
    QCOMPARE(av.at(0).Literal(0), u"CTX~TOKEN~42"_s); // the handle goes as it is
    if (signedOn) {
        // With a Contextor set there is no division step, and the user came from the
        // context, so nothing is published back.
        QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS AV CODE"_s, u"JMS GET USER INFO"_s,
                                              u"ZPQ GET BROKER INFO"_s}));
        QCOMPARE(broker.LogIn().DUZ(), line0);
        QVERIFY(!broker.LogIn().PromptDivision());
        QCOMPARE(broker.Contextor(), &contextor);
        QCOMPARE(ContextLoginToken(), u"CTX~TOKEN~42"_s);
        QCOMPARE(record->Created, 1); // only the test's own
    } else {
        // After the refused handle the token source is asked and then the window road runs in
        // full. No context calls follow, because the broker has let go of its Contextor.
        QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS AV CODE"_s} + WindowRoad()));
        QCOMPARE(FToken.Fetches, 1);
        QCOMPARE(broker.Contextor(), nullptr); // dropped, not freed
        QCOMPARE(av.at(1).Unscrambled(0), u"ABC;XYZ"_s);
    }
}

// Without a Contextor the handle road does handle divisions, but from the division stored in the
// login and without asking anyone. A stored code is sent and must be accepted, and an empty one
// fails before anything is sent.
void TestSignOn::handleWithoutContextorDivisionStep_data() {
    QTest::addColumn<QString>("division");
    QTest::addColumn<QString>("setReply");
    QTest::addColumn<bool>("signedOn");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("stored division accepted") << u"612"_s << u"1"_s << true << QString();
    QTest::newRow("stored division refused") << u"612"_s << u"0"_s << false << u"Invalid Division"_s;
    QTest::newRow("no division stored") << QString() << u"1"_s << false << u"No Division Selected"_s;
}

void TestSignOn::handleWithoutContextorDivisionStep() {
    QFETCH(QString, division);
    QFETCH(QString, setReply);
    QFETCH(bool, signedOn);
    QFETCH(QString, errorText);
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS AV CODE", {u"57"_s});
    server.SetDefaultLines("JMS DIVISION GET", {u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^1"_s});
    server.SetDefaultLines("JMS DIVISION SET", {setReply});
    server.Start();
    TCallport broker;
    server.Aim(broker);
    ConnectWithoutSignOn(broker);
    // A login handle with no context manager (a host that hands one over itself).
    broker.LogIn().SetMode(TLoginMode::lmAppHandle);
    broker.LogIn().SetLogInHandle(u"HANDLE"_s);
    broker.LogIn().SetDivision(division);

    QCOMPARE(TrySignOnWithoutWindow(broker), signedOn);
    QCOMPARE(broker.LogIn().ErrorText(), errorText);
    QVERIFY(broker.LogIn().MultiDivision());
    // The count line is kept with the list, so two divisions make three lines.
    QCOMPARE(broker.LogIn().DivList().size(), 3);
    QVERIFY(FUi->DivisionDialogs.isEmpty()); // the handle road does not prompt
    QStringList expected{u"JMS SIGNON SETUP"_s, u"JMS AV CODE"_s, u"JMS DIVISION GET"_s};
    if (!division.isEmpty())
        expected << u"JMS DIVISION SET"_s;
    QCOMPARE(server.Calls(), expected);
    if (!division.isEmpty())
        QCOMPARE(server.Of("JMS DIVISION SET").at(0).Literal(0), division);
}

void TestSignOn::windowlessFailureFallsThrough() {
    SignonServer server;
    UsualAnswers(server);
    // The answer is an error from the server instead of a list, so the failure comes after the
    // codes were accepted.
    server.SetDefault("JMS DIVISION GET", ScriptedPeer::Reply("", "", "Division file damaged"));
    server.Start();
    TCallport broker;
    server.Aim(broker);
    ConnectWithoutSignOn(broker);
    broker.LogIn().SetAccessCode(u"ABC"_s);
    broker.LogIn().SetVerifyCode(u"XYZ"_s);
    // A broker error inside the windowless road is caught there: not signed on.
    QVERIFY(!TrySignOnWithoutWindow(broker));
    // Only the road failed. The socket stays open, so another road can still use the same
    // connection.
    QVERIFY(broker.Connected());
}

void TestSignOn::serverNeedingNoProof() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS SIGNON SETUP", {u"S"_s, u"V"_s, u"U"_s, u""_s, u""_s, u"1"_s});
    server.SetDefaultLines("JMS DIVISION GET", {u"1"_s, u"1^MAIN^500^1"_s});
    server.Start();
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    QVERIFY(!Connect(broker));
    // No codes sent, no division handled.
    QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS GET USER INFO"_s,
                                          u"JMS GET USER INFO"_s, u"ZPQ GET BROKER INFO"_s}));
}

void TestSignOn::setupAccountKind_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("production");
    QTest::addColumn<QString>("domain");
    QTest::newRow("8 lines, production")
        << QStringList{u"S"_s, u"V"_s, u"U"_s, u""_s, u""_s, u"0"_s, u"SITE9"_s, u"1"_s} << true
        << u"SITE9"_s;
    QTest::newRow("8 lines, test account")
        << QStringList{u"S"_s, u"V"_s, u"U"_s, u""_s, u""_s, u"0"_s, u"SITE9"_s, u"0"_s} << false
        << u"SITE9"_s;
    QTest::newRow("7 lines") << QStringList{u"S"_s, u"V"_s, u"U"_s, u""_s, u""_s, u"0"_s, u"SITE9"_s} << false
                             << QString();
}

void TestSignOn::setupAccountKind() {
    QFETCH(QStringList, setup);
    QFETCH(bool, production);
    QFETCH(QString, domain);
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS SIGNON SETUP", setup);
    server.Start();
    TCallport broker;
    server.Aim(broker);
    // Starts from the opposite kind and a stale domain, so a setup step that left the old values
    // standing would fail the checks.
    broker.LogIn().SetIsProductionAccount(!production);
    broker.LogIn().SetDomainName(u"STALE"_s);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    QVERIFY(!Connect(broker));
    QCOMPARE(broker.LogIn().IsProductionAccount(), production);
    QCOMPARE(broker.LogIn().DomainName(), domain);
}

// --- the token ----------------------------------------------------------------------------

void TestSignOn::tokenRoadSendsPiecesAndShowsNotice() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS ESSO VALIDATE", Accepted);
    server.SetDefaultLines("JMS DIVISION GET", {u"1"_s, u"7^MAIN^500^1"_s});
    server.SetDefaultLines("JMS DIVISION SET", {u"1"_s});
    server.Start();
    // Padded to exactly 450 characters, so the pieces have to be 200, 200 and 50 long.
    const QString token = SamlAnswer(u"jdoe@site1.example"_s, u"JDOE"_s, u"1234567"_s, 450);
    QCOMPARE(token.size(), 450);
    // Line breaks in the service's answer are dropped from the token.
    FToken.Token = token.left(100) + u"\r\n"_s + token.mid(100, 100) + u"\n"_s + token.mid(200);
    FUi->QueueDivisionDialog({DivisionStep::PressOk()});
    TCallport broker;
    server.Aim(broker);

    QVERIFY(!Connect(broker));
    // On the token road the user's record and the broker information are read before the notice
    // and the divisions are handled. The window road shows the notice text before the proof.
    QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS ESSO VALIDATE"_s,
                                          u"JMS GET USER INFO"_s, u"ZPQ GET BROKER INFO"_s,
                                          u"JMS INTRO MSG"_s, u"JMS DIVISION GET"_s, u"JMS DIVISION SET"_s}));
    const WireMessage esso = server.Of("JMS ESSO VALIDATE").at(0);
    QCOMPARE(esso.Params.size(), 1);
    QCOMPARE(esso.Params.at(0).Kind, '3'); // global kind
    const auto& entries = esso.Params.at(0).Entries;
    QCOMPARE(entries.size(), 3);
    // The pieces are keyed from "0" upwards, and joined in that order they give the token again
    // without the line breaks.
    QCOMPARE(entries.at(0).first, QByteArray("0"));
    QCOMPARE(entries.at(1).first, QByteArray("1"));
    QCOMPARE(entries.at(2).first, QByteArray("2"));
    QCOMPARE(entries.at(0).second.size(), 200);
    QCOMPARE(entries.at(1).second.size(), 200);
    QCOMPARE(entries.at(2).second.size(), 50);
    QCOMPARE(QString::fromLatin1(entries.at(0).second + entries.at(1).second + entries.at(2).second), token);

    QVERIFY(FUi->SignonWindows.isEmpty());
    QCOMPARE(FUi->Notices.size(), 1);
    QCOMPARE(FUi->Notices.at(0).Text, u"WELCOME TO SITE1\nAuthorised use only."_s);
    // The notice names the logon name found in the token, the domain from the setup answer and the
    // IP version of the socket.
    QCOMPARE(FUi->Notices.at(0).Connection, u"JDOE has a connection to SITE1 using IPv4."_s);
    QCOMPARE(FUi->DivisionDialogs.size(), 1);
    QCOMPARE(server.Of("JMS DIVISION SET").at(0).Literal(0), u"500"_s);
    QCOMPARE(broker.User().Division(), u"500"_s);
    // The token lives only through the sign-on; the identity values stay.
    QCOMPARE(broker.QuixToken(), QString());
    QCOMPARE(broker.QuixSECID(), u"1234567"_s);
    QCOMPARE(broker.QuixADUPN(), u"jdoe@site1.example"_s);
    QCOMPARE(broker.QuixLogonName(), u"JDOE"_s);
    // Binding belongs to a sign-on that went through the window after a refused token. Here the
    // token itself was accepted, so there is nothing to bind.
    QVERIFY(server.Of("JMS IAM BIND USER").isEmpty());
    // The notice comes before the division dialog, with the application brought forward.
    const qsizetype notice = FUi->Events.indexOf(u"notice"_s);
    QVERIFY(notice >= 0);
    QCOMPARE(FUi->Events.at(notice + 1), u"forward"_s);
    QVERIFY(FUi->Events.indexOf(u"division"_s) > notice);
}

void TestSignOn::tokenRoadOverIPv6() {
    SignonServer server(ScriptedPeer::Family::IPv6);
    // A machine without an IPv6 loopback cannot open the listener, so the test is skipped there
    // and does not fail.
    if (!server.Peer.IsListening())
        QSKIP("IPv6 loopback is not available here");
    UsualAnswers(server);
    server.SetDefaultLines("JMS ESSO VALIDATE", Accepted);
    server.Start();
    FToken.Token = SamlAnswer(QString(), u"JDOE"_s, QString());
    TCallport broker;
    server.Aim(broker);

    QVERIFY(!Connect(broker));
    QCOMPARE(broker.IPprotocol(), 6);
    QCOMPARE(FUi->Notices.size(), 1);
    // The connection line names the protocol the socket uses.
    QCOMPARE(FUi->Notices.at(0).Connection, u"JDOE has a connection to SITE1 using IPv6."_s);
}

// A refused token followed by typed codes binds the identity to the user, but only on a test
// account and only when the token gave a SECID. The upn is an optional third parameter and is left
// out when it is empty.
void TestSignOn::tokenRefusedWindowThenBinding_data() {
    QTest::addColumn<QString>("production");
    QTest::addColumn<QString>("upn");
    QTest::addColumn<QString>("secid");
    QTest::addColumn<QStringList>("bind"); // the parameters of "JMS IAM BIND USER", none when not sent
    QTest::newRow("test account binds")
        << u"0"_s << u"jdoe@x"_s << u"7654321"_s
        << QStringList{u"7654321"_s, u"ZEVRA ORDER REASSIGNMENT"_s, u"jdoe@x"_s};
    QTest::newRow("no upn: two parameters")
        << u"0"_s << QString() << u"7654321"_s << QStringList{u"7654321"_s, u"ZEVRA ORDER REASSIGNMENT"_s};
    QTest::newRow("production account: no binding") << u"1"_s << u"jdoe@x"_s << u"7654321"_s << QStringList();
    QTest::newRow("no SECID: no binding") << u"0"_s << u"jdoe@x"_s << QString() << QStringList();
}

void TestSignOn::tokenRefusedWindowThenBinding() {
    QFETCH(QString, production);
    QFETCH(QString, upn);
    QFETCH(QString, secid);
    QFETCH(QStringList, bind);
    SignonServer server;
    UsualAnswers(server);
    QStringList setup = SetupLines;
    setup[7] = production;
    server.SetDefaultLines("JMS SIGNON SETUP", setup);
    server.SetDefaultLines("JMS ESSO VALIDATE", {u"0"_s, u"0"_s, u"0"_s, u"Token not known"_s});
    server.Start();
    FToken.Token = SamlAnswer(upn, u"JDOE"_s, secid);
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    TCallport broker;
    server.Aim(broker);

    QVERIFY(!Connect(broker));
    // The binding is the last call, after the window road has finished.
    QStringList expected = QStringList{u"JMS SIGNON SETUP"_s, u"JMS ESSO VALIDATE"_s} + WindowRoad();
    if (!bind.isEmpty())
        expected << u"JMS IAM BIND USER"_s;
    QCOMPARE(server.Calls(), expected);
    if (!bind.isEmpty()) {
        const WireMessage m = server.Of("JMS IAM BIND USER").at(0);
        QStringList sent;
        for (int i = 0; i < m.Params.size(); ++i)
            sent << m.Literal(i);
        QCOMPARE(sent, bind);
    }
}

// Once the token is accepted, cancelling the division dialog ends the connect with error 20004.
// There is no falling back to the window, unlike after a refused token.
void TestSignOn::tokenRoadDivisionCancelled() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS ESSO VALIDATE", Accepted);
    server.SetDefaultLines("JMS DIVISION GET", {u"1"_s, u"7^MAIN^500^1"_s});
    server.Start();
    FToken.Token = SamlAnswer(u"u@x"_s, u"JDOE"_s, u"1"_s);
    FUi->QueueDivisionDialog({DivisionStep::PressCancel()});
    TCallport broker;
    server.Aim(broker);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignonFailure(u"Failed to select Division"_s));
    QVERIFY(FUi->SignonWindows.isEmpty()); // the window road is not taken after this
    QVERIFY(server.Of("JMS DIVISION SET").isEmpty());
    QVERIFY(!broker.Connected());
}

void TestSignOn::tokenFetchFailurePasses() {
    SignonServer server;
    UsualAnswers(server);
    server.Start();
    // Makes the token source throw, so the test sees what the connect does with a failure that is
    // not a broker error.
    FToken.Raise = true;
    TCallport broker;
    server.Aim(broker);
    broker.SetRemoteProcedure(u"CALLER PROC"_s);

    bool raised = false;
    try {
        broker.SetConnected(true);
    } catch (const EBrokerError&) {
        QFAIL("the token failure must pass unchanged, not as a broker error");
    } catch (const EZevraError& e) {
        raised = true;
        QCOMPARE(e.Message(), u"The token service could not be reached"_s);
    }
    // Without this flag a connect that raised nothing would go unnoticed, since the text is
    // checked only inside the handler.
    QVERIFY(raised);
    QVERIFY(!broker.Connected());
    QCOMPARE(broker.Socket(), 0);
    // The caller's procedure name is back, and the socket is closed, even though the exception
    // left the connect early.
    QCOMPARE(broker.RemoteProcedure(), u"CALLER PROC"_s);
    // The token is fetched before the first call, so the server has recorded nothing.
    QVERIFY(server.Calls().isEmpty());
}

// --- the window ---------------------------------------------------------------------------

void TestSignOn::windowClientIdentification_data() {
    QTest::addColumn<QString>("phrase");
    QTest::newRow("security identifier") << QString();
    QTest::newRow("security phrase") << u"OPEN SESAME"_s;
}

// The first parameter of the setup call identifies the client. Without a phrase it is the
// scrambled security identifier of the current user. With one it is the prefix "-35^" followed by
// the scrambled phrase.
void TestSignOn::windowClientIdentification() {
    QFETCH(QString, phrase);
    SignonServer server;
    UsualAnswers(server);
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    TCallport broker;
    server.Aim(broker);
    broker.SetSecurityPhrase(phrase);

    QVERIFY(!Connect(broker));
    QCOMPARE(server.Calls(), WindowRoad());
    const WireMessage setup = server.Of("JMS SIGNON SETUP").at(0);
    QCOMPARE(setup.Literal(1), u"1"_s);
    if (phrase.isEmpty()) {
        QCOMPARE(setup.Unscrambled(0), CurrentUserSidText());
    } else {
        QVERIFY(setup.Literal(0).startsWith(u"-35^"_s));
        // Skips the four characters of the prefix, since only the rest is scrambled.
        QCOMPARE(UnscrambleText(setup.Literal(0).mid(4)), phrase);
    }
}

void TestSignOn::windowStatusLabels() {
    SignonServer server;
    UsualAnswers(server);
    server.Start();
    // Cancel ends the connect with an error, but the labels were filled from the setup answer
    // before the person could act, so they can still be checked.
    FUi->QueueSignonWindow({SignonStep::PressCancel()});
    TCallport broker;
    server.Aim(broker);

    QVERIFY(Connect(broker));
    QCOMPARE(FUi->SignonWindows.size(), 1);
    const auto& window = FUi->SignonWindows.at(0);
    QCOMPARE(window.Server, u"SERVER1"_s);
    QCOMPARE(window.Volume, u"VOL1"_s);
    QCOMPARE(window.Uci, u"UCI1"_s);
    // The port is not part of the setup answer. It is the one the broker connected to.
    QCOMPARE(window.Port, QString::number(server.Peer.Port()));
    QCOMPARE(broker.LogIn().DomainName(), u"SITE1"_s);
}

void TestSignOn::windowSetupLineFiveEndsRoad() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS SIGNON SETUP", {u"S"_s, u"V"_s, u"U"_s, u""_s, u""_s, u"1"_s});
    server.Start();
    TCallport broker;
    server.Aim(broker);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignonFailure(QString()));
    QVERIFY(FUi->SignonWindows.isEmpty());
    QCOMPARE(server.Calls(), QStringList{u"JMS SIGNON SETUP"_s});
    QVERIFY(server.Peer.WaitDone());
}

// A server error during the window's setup call leaves the connect as it is, with its own code 0
// and its own text. It is not wrapped in error 20004.
void TestSignOn::windowSetupErrorPassesUnchanged() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefault("JMS SIGNON SETUP", ScriptedPeer::Reply("", "", "Server is shutting down"));
    server.Start();
    TCallport broker;
    server.Aim(broker);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 0); // the call's own error, not 20004
    QCOMPARE(error->Message(), u"Server is shutting down"_s);
    QVERIFY(FUi->SignonWindows.isEmpty());
    QVERIFY(!broker.Connected());
    QCOMPARE(FUi->ForwardCount, 1); // the window that existed was taken down
}

// With both boxes empty, OK counts as Cancel: no proof is sent and the cancel text is reported.
void TestSignOn::windowOkWithEmptyBoxesCancels() {
    SignonServer server;
    UsualAnswers(server);
    server.Start();
    FUi->QueueSignonWindow({SignonStep::PressOk()});
    TCallport broker;
    server.Aim(broker);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignonFailure(u"User Cancelled Login Process"_s));
    QVERIFY(server.Of("JMS AV CODE").isEmpty());
    QVERIFY(!FUi->SignonWindows.at(0).ScriptExhausted); // the OK press itself closed it
}

void TestSignOn::windowClosedByTitleBar() {
    SignonServer server;
    UsualAnswers(server);
    server.Start();
    // An access code was already typed, yet closing by the title bar discards it. The error is
    // 20004 as for Cancel, but without the cancel text.
    FUi->QueueSignonWindow({SignonStep::TypeAccess(u"abc"_s), SignonStep::CloseByTitleBar()});
    TCallport broker;
    server.Aim(broker);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(broker.CallportError(), SignonFailure(QString()));
}

// The codes were accepted, so the user's record and the broker information have been read when the
// dialog is cancelled. The calls end with the division list, and no code is set.
void TestSignOn::windowDivisionCancelled() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS DIVISION GET", {u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^0"_s});
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    FUi->QueueDivisionDialog({DivisionStep::PressCancel()});
    TCallport broker;
    server.Aim(broker);

    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QCOMPARE(broker.CallportError(), SignonFailure(u"Failed to select Division"_s));
    QCOMPARE(server.Calls(), WindowRoad());
    QCOMPARE(FUi->DivisionDialogs.size(), 1);
}

void TestSignOn::windowRefusalThenRetry() {
    SignonServer server;
    UsualAnswers(server);
    // Queued once, so the first OK is refused and the second meets the default answer that
    // accepts.
    server.QueueLines("JMS AV CODE", Refused);
    server.Start();
    // Both boxes are typed again before the second OK, because the refusal emptied them.
    FUi->QueueSignonWindow({SignonStep::TypeAccess(u"abc"_s), SignonStep::TypeVerify(u"wrong"_s),
                            SignonStep::PressOk(), SignonStep::TypeAccess(u"abc"_s),
                            SignonStep::TypeVerify(u"right"_s), SignonStep::PressOk()});
    TCallport broker;
    server.Aim(broker);

    QVERIFY(!Connect(broker));
    const QList<WireMessage> av = server.Of("JMS AV CODE");
    QCOMPARE(av.size(), 2);
    QCOMPARE(av.at(0).Unscrambled(0), u"ABC;WRONG"_s);
    QCOMPARE(av.at(1).Unscrambled(0), u"ABC;RIGHT"_s);
    // The refusal emptied both boxes and showed the server's text in the error box.
    QCOMPARE(FUi->SignonWindows.at(0).AccessAfterOk.at(0), QString());
    QCOMPARE(FUi->SignonWindows.at(0).VerifyAfterOk.at(0), QString());
    QCOMPARE(FUi->Boxes.size(), 1);
    QCOMPARE(FUi->Boxes.at(0).Text, u"Not a valid ACCESS CODE/VERIFY CODE pair."_s);
    QCOMPARE(FUi->Boxes.at(0).Caption, QString());
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK | mb::ICONERROR);
}

void TestSignOn::windowAnswerWithoutUserNumberRefused_data() {
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QString>("shown");
    const QString invalid = u"Invalid Access/Verify Codes"_s;
    QTest::newRow("empty line 0") << QStringList{QString(), u"0"_s, u"0"_s, QString()} << invalid;
    QTest::newRow("no lines at all") << QStringList() << invalid;
    QTest::newRow("letters in line 0")
        << QStringList{u"OK"_s, u"0"_s, u"0"_s, u"Try again later."_s} << u"Try again later."_s;
    QTest::newRow("a number and more") << QStringList{u"57 "_s, u"0"_s, u"0"_s, QString()} << invalid;
    QTest::newRow("negative") << QStringList{u"-57"_s, u"0"_s, u"0"_s, QString()} << invalid;
}

// An answer that names no user signs nobody on: the window stays for another try, and a
// Cancel then ends the connect as a cancelled sign-on.
void TestSignOn::windowAnswerWithoutUserNumberRefused() {
    QFETCH(QStringList, answer);
    QFETCH(QString, shown);
    SignonServer server;
    UsualAnswers(server);
    // Used for the first proof only. The default answer would accept a second one, so a window
    // that sent the codes again by itself would sign on and fail the test.
    server.QueueLines("JMS AV CODE", answer);
    server.Start();
    QList<SignonStep> steps = TypeAndOk(u"abc"_s, u"xyz"_s);
    steps << SignonStep::PressCancel();
    FUi->QueueSignonWindow(steps);
    TCallport broker;
    server.Aim(broker);

    ConnectEndsCancelledAfterProof(broker, server);
    // The helper's checks return only from the helper. Going on after a failure there could index
    // into lists that are still empty.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(FUi->SignonWindows.at(0).Tag, 0);
    // The refused answer emptied the box, as an ordinary refusal does.
    QCOMPARE(FUi->SignonWindows.at(0).AccessAfterOk.at(0), QString());
    QCOMPARE(FUi->BoxTexts(), QStringList{shown});
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK | mb::ICONERROR);
}

void TestSignOn::windowExpiredCodeChangeCancelled_data() {
    QTest::addColumn<QList<VCStep>>("change");
    // One row types a new code and then cancels, and the other closes the window straight away.
    // Both have to count as giving no new code.
    QTest::newRow("Cancel") << QList<VCStep>{VCStep::TypeNew(u"newcode22"_s), VCStep::PressCancel()};
    QTest::newRow("title bar") << QList<VCStep>{VCStep::CloseByTitleBar()};
}

// The server demands a new verify code and the person does not give one: the expired code is
// not carried on, the sign-on ends as cancelled and nothing after the proof is called.
void TestSignOn::windowExpiredCodeChangeCancelled() {
    QFETCH(QList<VCStep>, change);
    SignonServer server;
    UsualAnswers(server);
    server.QueueLines("JMS AV CODE", {u"0"_s, u"0"_s, u"1"_s, u"VERIFY CODE must be changed."_s});
    // Answers a change request if one were sent. The call list checked by the helper would then
    // show it, since nothing may follow the proof.
    server.SetDefaultLines("JMS CVC", {u"0"_s});
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"oldcode1"_s));
    FUi->QueueVerifyCodeChange(change);
    TCallport broker;
    server.Aim(broker);

    ConnectEndsCancelledAfterProof(broker, server);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(FUi->VCWindows.size(), 1);
    QCOMPARE(FUi->SignonWindows.at(0).Tag, 0);
}

// An interface that has no sign-on windows (the quiet default) leaves every window closed
// without a choice: no typing road, and a token sign-on with divisions fails at the dialog.
void TestSignOn::interfaceWithoutWindows() {
    // Replaces the scripted interface of init() with the quiet default for both parts of the test.
    InstallUserInterface(nullptr);
    {
        SignonServer server;
        UsualAnswers(server);
        server.Start();
        TCallport broker;
        server.Aim(broker);
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY(error);
        QCOMPARE(error->Code, 20004);
        // The road gets as far as the notice text. The window then closes without a choice, so no
        // proof is sent.
        QCOMPARE(server.Calls(), (QStringList{u"JMS SIGNON SETUP"_s, u"JMS INTRO MSG"_s}));
    }
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS ESSO VALIDATE", Accepted);
    server.SetDefaultLines("JMS DIVISION GET", {u"1"_s, u"7^MAIN^500^1"_s});
    server.Start();
    // With a token no window is needed for the proof, so the sign-on goes on to the divisions,
    // where the quiet interface makes no selection.
    FToken.Token = SamlAnswer(u"u@x"_s, u"JDOE"_s, u"1"_s);
    TCallport broker;
    server.Aim(broker);
    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(broker.CallportError(), SignonFailure(u"Failed to select Division"_s));
}

// --- the caller's call state --------------------------------------------------------------

void TestSignOn::callStateRestored_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("signed on") << u"ok"_s;
    QTest::newRow("20004") << u"cancel"_s;
    QTest::newRow("an error passing out") << u"error"_s;
}

void TestSignOn::callStateRestored() {
    QFETCH(QString, road);
    SignonServer server;
    UsualAnswers(server);
    if (road == u"error"_s)
        server.SetDefault("JMS SIGNON SETUP", ScriptedPeer::Reply("", "", "No setup today"));
    server.Start();
    if (road == u"ok"_s)
        FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    else
        FUi->QueueSignonWindow({SignonStep::PressCancel()});
    TCallport broker;
    server.Aim(broker);
    // With both flags off the broker keeps the caller's parameters and results from one call to
    // the next. The sign-on makes its own calls in between, so it has to save this state and put
    // it back.
    broker.SetClearParameters(false);
    broker.SetClearResults(false);
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue(u"KEEP ME"_s);
    // Index 1 is left unused on purpose of the count check below: indexes 0 and 2 make a count of
    // 3, so gaps have to survive as well.
    broker.Param()[2].SetPType(TParamType::list);
    broker.Param()[2].Mult().SetMultArray(u"A"_s, u"1"_s);
    broker.SetRemoteProcedure(u"CALLER PROC"_s);
    broker.SetRpcVersion(u"2.5"_s);
    broker.Results() = QStringList{u"caller line"_s};

    const std::optional<EBrokerError> error = Connect(broker);
    // Only the "ok" road connects without an error. The restored state checked below is the same
    // for all three.
    QCOMPARE(bool(error), road != u"ok"_s);
    QVERIFY(!broker.ClearParameters());
    QVERIFY(!broker.ClearResults());
    QCOMPARE(broker.Param().Count(), 3);
    QCOMPARE(broker.Param()[0].Value(), u"KEEP ME"_s);
    QCOMPARE(broker.Param()[2].PType(), TParamType::list);
    QCOMPARE(broker.Param()[2].Mult()[u"A"_s], u"1"_s);
    QCOMPARE(broker.RemoteProcedure(), u"CALLER PROC"_s);
    QCOMPARE(broker.RpcVersion(), u"2.5"_s);
    QCOMPARE(broker.Results(), QStringList{u"caller line"_s});
    QVERIFY(broker.KernelLogIn());
}

// --- broker information and the user's record ---------------------------------------------

void TestSignOn::brokerInfoPulseInterval_data() {
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("interval");
    QTest::newRow("14 leaves it") << u"14"_s << 81000;
    QTest::newRow("15 seconds") << u"15"_s << 6750;
    QTest::newRow("300 seconds") << u"300"_s << 135000;
    QTest::newRow("not a number") << u"abc"_s << 81000;
    QTest::newRow("empty") << u""_s << 81000;
    // The product would overflow an int, so it is capped at the largest multiple of 450 that fits.
    // The integer division rounds down: 4772185 * 450 = 2147483250.
    QTest::newRow("huge is capped") << u"99999999999"_s << (std::numeric_limits<int>::max() / 450) * 450;
}

void TestSignOn::brokerInfoPulseInterval() {
    QFETCH(QString, timeout);
    QFETCH(int, interval);
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("ZPQ GET BROKER INFO", {timeout});
    server.Start();
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    QVERIFY(!Connect(broker));
    QCOMPARE(broker.PulseInterval(), interval);
    // Even an unreadable timeout is passed over without telling the user.
    QVERIFY(FUi->Boxes.isEmpty());
}

// The server's error is shown in a box behind a fixed sentence, and the sign-on goes on. The pulse
// interval keeps its 81000.
void TestSignOn::brokerInfoErrorIsNotFatal() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefault("ZPQ GET BROKER INFO", ScriptedPeer::Reply("", "", "No broker info"));
    server.Start();
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);

    QVERIFY(!Connect(broker));
    QVERIFY(broker.Connected());
    QCOMPARE(FUi->BoxTexts(),
             QStringList{u"A problem was encountered getting Broker information.  No broker info"_s});
    QCOMPARE(broker.PulseInterval(), 81000);
}

// A short answer changes only the fields it has lines for. With three lines the other six keep
// "OLD". VPID is the exception: eight lines set it to empty instead of leaving the old value.
void TestSignOn::userInfoShortAnswer_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("fields"); // DUZ, Name, StandardName, Division, ..., Vpid
    const QString old = u"OLD"_s;
    QTest::newRow("nine lines") << UserLines << UserLines;
    QTest::newRow("eight lines: no vpid")
        << UserLines.mid(0, 8) << UserLines.mid(0, 8) + QStringList{QString()};
    QTest::newRow("three lines: the rest unchanged")
        << UserLines.mid(0, 3) << UserLines.mid(0, 3) + QStringList(6, old);
    QTest::newRow("no lines: nothing") << QStringList() << QStringList(9, old);
}

void TestSignOn::userInfoShortAnswer() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, fields);
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS GET USER INFO", lines);
    server.Start();
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);
    TZevraUser user;
    const QString old = u"OLD"_s;
    // Walks through the setters by member pointer and gives each of the nine fields the same old
    // value, so an untouched field can be told from one set to empty.
    for (auto setter : {&TZevraUser::SetDUZ, &TZevraUser::SetName, &TZevraUser::SetStandardName,
                        &TZevraUser::SetDivision, &TZevraUser::SetTitle, &TZevraUser::SetServiceSection,
                        &TZevraUser::SetLanguage, &TZevraUser::SetDTime, &TZevraUser::SetVpid})
        (user.*setter)(old);
    broker.SetUser(user);

    QVERIFY(!Connect(broker));
    const TZevraUser& u = broker.User();
    QCOMPARE((QStringList{u.DUZ(), u.Name(), u.StandardName(), u.Division(), u.Title(), u.ServiceSection(),
                          u.Language(), u.DTime(), u.Vpid()}),
             fields);
}

// --- the clinical context step ------------------------------------------------------------

void TestSignOn::contextStepPublishesUser() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS GET CCOW TOKEN", {u"CTX-TOKEN-9"_s, u"LOGON-VALUE-9"_s});
    server.SetDefaultLines("JMS CCOW VAULT PARAM", {u"PASS-A"_s, u"PASS-B"_s});
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    // Two records keep the controls apart: this one counts what the step creates through the
    // factory, while "own" belongs to the Contextor that the caller set.
    auto record = std::make_shared<ContextRecord>();
    // The lambda shares ownership of the record, which can therefore still be read after the step
    // has destroyed its control.
    InstallContextManagerFactory([record] { return std::make_unique<FakeContextManager>(record); });
    auto own = std::make_shared<ContextRecord>();
    FakeContextManager contextor(own); // a context that names no user
    TCallport broker;
    server.Aim(broker);
    broker.SetContextor(&contextor);

    QVERIFY(!Connect(broker));
    // The context calls come after the whole window road, so the user's name and VPID are already
    // known when they are published.
    QCOMPARE(server.Calls(),
             (WindowRoad() + QStringList{u"JMS GET CCOW TOKEN"_s, u"JMS CCOW VAULT PARAM"_s}));
    QCOMPARE(record->Created, 1);
    QCOMPARE(record->Destroyed, 1); // the control of the step is freed
    QCOMPARE(record->RunNames, QStringList{u"BrokerLoginModule#"_s});
    // The passcode is the two lines of the vault answer joined without a separator.
    QCOMPARE(record->Passcodes, QStringList{u"PASS-APASS-B"_s});
    QCOMPARE(record->Surveys, QList<bool>{true});
    QCOMPARE(record->Filters, QStringList{u"*"_s});
    QCOMPARE(record->Starts, 1);
    QCOMPARE(record->Commits, QList<bool>{true});
    // All items go out in one change, which is started once and committed once.
    QCOMPARE(record->Changes.size(), 1);
    const ContextItemCollection& items = record->Changes.at(0);
    QStringList published;
    for (const ContextItem& item : items.Items())
        published << item.Name() + u'=' + item.Value();
    QCOMPARE(published,
             (QStringList{u"user.id.logon.zevralogon=LOGON-VALUE-9"_s,
                          u"user.id.logon.zevratoken=CTX-TOKEN-9"_s, u"user.id.logon.zevraname=DOE,JOHN"_s,
                          u"user.id.logon.vpid=V1234"_s, u"user.co.name=DOE,JOHN"_s}));
    QCOMPARE(broker.CCOWLogonIDName(), u"user.id.logon.zevralogon"_s);
    QCOMPARE(broker.CCOWLogonIDValue(), u"LOGON-VALUE-9"_s);
    QCOMPARE(broker.CCOWLogonNameValue(), broker.User().Name());
    QCOMPARE(broker.CCOWLogonVpidValue(), u"V1234"_s);
    // The context named no user before the connect. Publishing one makes the flag true.
    QVERIFY(broker.WasUserDefined());
    QCOMPARE(ContextLoginToken(), u"CTX-TOKEN-9"_s);
    QCOMPARE(broker.Contextor(), &contextor); // not replaced
    QVERIFY(FUi->Boxes.isEmpty());
}

void TestSignOn::contextStepFailureKeepsConnection() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefaultLines("JMS GET CCOW TOKEN", {u"CTX-TOKEN-9"_s, u"LOGON-VALUE-9"_s});
    server.SetDefaultLines("JMS CCOW VAULT PARAM", {u"PASS-A"_s, u"PASS-B"_s});
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    auto record = std::make_shared<ContextRecord>();
    InstallContextManagerFactory([record] {
        auto control = std::make_unique<FakeContextManager>(record);
        // The control is created but fails when it is run, before a change can be started.
        control->RaiseOnRun = true;
        return control;
    });
    FakeContextManager contextor(std::make_shared<ContextRecord>());
    TCallport broker;
    server.Aim(broker);
    broker.SetContextor(&contextor);

    QVERIFY(!Connect(broker));
    QVERIFY(broker.Connected());
    QCOMPARE(FUi->BoxTexts(), QStringList{u"Problem with Contextor.Run"_s});
    // Each control that was created has been freed too, although its run raised an error.
    QCOMPARE(record->Destroyed, record->Created);
    QVERIFY(record->Changes.isEmpty());
}

// When the server has no context token to give, the step ends without a word: no control, no
// passcode request and no message. The sign-on itself still succeeds.
void TestSignOn::contextStepWithoutServerData() {
    SignonServer server;
    UsualAnswers(server);
    server.SetDefault("JMS GET CCOW TOKEN", ScriptedPeer::Reply("", "", "No such procedure"));
    server.Start();
    FUi->QueueSignonWindow(TypeAndOk(u"abc"_s, u"xyz"_s));
    auto record = std::make_shared<ContextRecord>();
    InstallContextManagerFactory([record] { return std::make_unique<FakeContextManager>(record); });
    FakeContextManager contextor(std::make_shared<ContextRecord>());
    TCallport broker;
    server.Aim(broker);
    broker.SetContextor(&contextor);

    QVERIFY(!Connect(broker));
    QCOMPARE(record->Created, 0); // nothing to publish, silently
    QVERIFY(FUi->Boxes.isEmpty());
    QCOMPARE(ContextLoginToken(), QString());
    QVERIFY(server.Of("JMS CCOW VAULT PARAM").isEmpty());
}

// --- pieces of the sign-on without a server -----------------------------------------------

void TestSignOn::quixTokenAttributes_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("upn");
    QTest::addColumn<QString>("logon");
    QTest::addColumn<QString>("secid");
    QTest::newRow("all three") << SamlAnswer(u"a@b"_s, u"JDOE"_s, u"99"_s) << u"a@b"_s << u"JDOE"_s
                               << u"99"_s;
    QTest::newRow("no SECID") << SamlAnswer(u"a@b"_s, u"JDOE"_s, QString()) << u"a@b"_s << u"JDOE"_s
                              << QString();
    // An attribute may hold several values, and the first one counts, here first@x.
    const QString twoValues =
        u"<saml:Attribute Name=\"upn\"><saml:AttributeValue>first@x</saml:AttributeValue>"
        "<saml:AttributeValue>second@x</saml:AttributeValue></saml:Attribute>"_s;
    QTest::newRow("upn with two values: the first") << twoValues << u"first@x"_s << QString() << QString();
    QTest::newRow("no answer") << QString() << QString() << QString() << QString();
    QTest::newRow("not XML") << u"<html>Service unavailable</html>"_s << QString() << QString() << QString();
    QTest::newRow("marker without a value tag")
        << u"<saml:Attribute Name=\"upn\">bare</saml:Attribute>"_s << QString() << QString() << QString();
}

void TestSignOn::quixTokenAttributes() {
    QFETCH(QString, answer);
    QFETCH(QString, upn);
    QFETCH(QString, logon);
    QFETCH(QString, secid);
    // Puts a line break after the first 20 characters, which has to be gone from the stored token.
    // For the empty answer the line break is all there is, so the token ends up empty.
    FToken.Token = answer.left(20) + u"\r\n"_s + answer.mid(20);
    // Creating the object already fetches the token and reads its attributes. No further call is
    // needed.
    TZPQQuixToken token;
    QCOMPARE(FToken.Fetches, 1);
    QCOMPARE(token.QuixToken(), answer);
    QCOMPARE(token.QuixADUPN(), upn);
    QCOMPARE(token.QuixLogonName(), logon);
    QCOMPARE(token.QuixSECID(), secid);
    // The setter fetches only while the token is empty.
    token.SetQuixToken(u"ignored"_s);
    // The argument is not used as the token. With a token in hand the count stays at 1, while an
    // empty one is fetched again, which makes 2.
    QCOMPARE(FToken.Fetches, answer.isEmpty() ? 2 : 1);
}

// The security value selects the wording: 2 is encrypted, 1 is secure and 0 is a plain connection.
// Without a logon name, or while the broker holds an error, the whole text is empty.
void TestSignOn::connectionText_data() {
    QTest::addColumn<QString>("logon");
    QTest::addColumn<int>("ipsec");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("encrypted over IPv6")
        << u"JDOE"_s << 2 << 6 << QString() << u"JDOE has an encrypted connection to SITE1 using IPv6."_s;
    QTest::newRow("secure over IPv4")
        << u"JDOE"_s << 1 << 4 << QString() << u"JDOE has a secure connection to SITE1 using IPv4."_s;
    // A protocol of 0 adds nothing after "using ", so the text ends with that space and without a
    // full stop.
    QTest::newRow("plain, protocol unknown")
        << u"JDOE"_s << 0 << 0 << QString() << u"JDOE has a connection to SITE1 using "_s;
    QTest::newRow("no logon name") << QString() << 2 << 6 << QString() << QString();
    QTest::newRow("broker holds an error") << u"JDOE"_s << 2 << 6 << u"lost"_s << QString();
}

void TestSignOn::connectionText() {
    QFETCH(QString, logon);
    QFETCH(int, ipsec);
    QFETCH(int, protocol);
    QFETCH(QString, error);
    QFETCH(QString, text);
    // The broker is never connected. The text is built only from the values set here.
    TCallport broker;
    broker.SetQuixLogonName(logon);
    broker.SetIPsecSecurity(ipsec);
    broker.SetIPprotocol(protocol);
    broker.LogIn().SetDomainName(u"SITE1"_s);
    broker.SetCallportError(error);
    QCOMPARE(BuildConnectionText(broker), text);
}

void TestSignOn::currentUserSid() {
    // The identifier is the prefix S-1-22-1- followed by the numeric user id: user 1000 gives
    // S-1-22-1-1000.
    QCOMPARE(CurrentUserSidText(), u"S-1-22-1-"_s + QString::number(getuid()));
}

void TestSignOn::bindingTextIsKeptScrambled() {
    // The function returns the readable text, which is the second parameter of "JMS IAM BIND USER"
    // in tokenRefusedWindowThenBinding().
    QCOMPARE(IamBindingText(), u"ZEVRA ORDER REASSIGNMENT"_s);
}

// A core application object is enough for the sockets and the scripted windows, so the tests need
// no display.
QTEST_GUILESS_MAIN(TestSignOn)
#include "tst_signon.moc"
