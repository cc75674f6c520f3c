// The call functions and the start-up over real TCP against a scripted loopback peer: the exact
// bytes of calls, the call log entries, the 101st call, the context switches, the lost
// connection and its single shutdown request, errors that pass to the caller, and the command
// line of the start-up as one table.

#include "CommaLocale.h"
#include "NetPeer.h"
#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/Registry.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace zevra;
using namespace Qt::StringLiterals;
using zevra::testing::NetPeer;
using zevra::testing::NetUserInterface;
using zevra::testing::PeerMessage;
using zevra::testing::ScriptedPeer;

namespace {

// Expected texts below repeat this name as a literal, for instance the refusal message in
// contextRefusedSaysWhomToAsk, so a new name has to be put there too.
const QString AppContextName = u"QX KOLT GUI CHART"_s;
// Both rules are compared whole with the lines of a log entry, so the number of dashes counts.
const QString ParamsRule = u"Params ------------------------------------------------------------------"_s;
const QString ResultsRule = u"Results -----------------------------------------------------------------"_s;

// The sign-on the tests' brokers run: signed on at once, unless told to fail.
int SignOnRuns = 0;
int SignOnFailureCode = 0; // 0: succeed; otherwise a broker error of that code
bool SignOnThrowsOther = false;
// How a failed sign-on ended for the person: "cancelled" by them, its reason "shown" already.
QString SignOnEnd;

// Stands in for the sign-on dialogue; init() hands it to TCallport before each test. The run is
// counted first, so failed sign-ons count too. The plain runtime_error comes before the broker
// branch and leaves the connection as it is.
void TestSignOn(TCallport& broker) {
    ++SignOnRuns;
    if (SignOnThrowsOther)
        throw std::runtime_error("not a broker error");
    if (SignOnFailureCode != 0) {
        // Both flags are set on each failure, so an empty SignOnEnd means neither cancelled nor
        // shown, the one case in which the start-up has to put up a box itself. They must be set
        // before the throw, because the start-up reads them after it has caught the error.
        broker.LogIn().SetCancelledByUser(SignOnEnd == u"cancelled");
        broker.LogIn().SetReasonShown(SignOnEnd == u"shown");
        // The connection is closed before the throw, which is why the tests find Connected() false
        // after a failed sign-on.
        broker.ZPQWinsock->NetworkDisconnect(broker.Socket());
        throw MakeBrokerError(QString(), SignOnFailureCode);
    }
}

// One literal parameter on the wire: type 0, the length in three digits, the value, then f. "1234"
// gives 00041234f and an empty value gives 0000f. rightJustified pads but does not cut, so a value
// of more than 999 bytes would get a four-digit length.
QByteArray Literal(const QByteArray& value) {
    return '0' + QByteArray::number(value.size()).rightJustified(3, '0') + value + 'f';
}

// Builds the whole message of a call as the peer should receive it. The length of the name goes
// out as one raw byte, not as digits: "QXQ3 EN" is preceded by the byte 7. The params come ready
// encoded, from Literal() or written out by hand, and the byte 4 closes the message.
QByteArray CallBytes(const QByteArray& name, const QByteArray& params) {
    return "[ZPQ]11302" + QByteArray(1, '\x01') + '0' + QByteArray(1, char(name.size())) + name + '5' +
           params + '\x04';
}

// The clock text of a log entry back as a time of day.
QTime ParseClock(const QString& text) {
    // The last number is a count of milliseconds without leading zeros, not a decimal fraction:
    // "12:05:03.7 a" is 00:05:03.007. Text of another form gives an invalid QTime, which the
    // caller checks.
    static const QRegularExpression re(u"^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{1,3}) ([ap])$"_s);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QTime();
    // The remainder turns the hour 12 into 0 before the afternoon is added: 12 a becomes 0, 12 p
    // becomes 12 and 1 p becomes 13.
    int hour = m.captured(1).toInt() % 12;
    if (m.captured(5) == u"p"_s)
        hour += 12;
    return QTime(hour, m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// Tries to connect instead of listening, and waits at most a second. A refusal and a timeout both
// count as free, which is enough here because the caller only needs a connection to that port to
// fail.
bool PortIsFree(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(u"127.0.0.1"_s, port);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return !connected;
}

} // namespace

// The call functions keep their broker, contexts and log in state shared by the whole process, so
// the tests stay independent only because init() and cleanup() rebuild that state around each
// test, and around each row of a table.
class TestQXNetCalls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void callSendsExactBytesAndLogsTheEntry();
    void floatsReferencesAndListsOnTheWire();
    void nullPointerCallHasNoParameters();
    void hundredAndFirstCallDropsTheOldest();
    void entryNamesAContextOtherThanTheBase();
    void switchContextFallsBackToTheBase();
    void switchContextRefusedTwiceLeavesNone();
    void callRemoteCopyReplacesTheLines();
    void callRemoteListEmptiesTheBrokerWhateverHappens();
    void callRemoteTextFirstLineOrEmpty();
    void statusTextOfEachCall();
    void serverErrorPassesAndIsNotLogged();
    void lostConnectionShutsDownOnce_data();
    void lostConnectionShutsDownOnce();

    void commandLine_data();
    void commandLine();
    void signOnNotCompletedShowsOneBoxUnlessCancelled_data();
    void signOnNotCompletedShowsOneBoxUnlessCancelled();
    void otherBrokerErrorShowsErrorBox();
    void contextRefusedSaysWhomToAsk();
    void otherExceptionsPassThrough();
    void openAppContextKeepsTheFirstAsBase();

private:
    void Connect(NetPeer& peer);

    // Owned here while the library holds the bare pointer. It outlives cleanup(), which puts the
    // earlier interface back, and is replaced in the next init().
    std::unique_ptr<NetUserInterface> FUi;
    // The interface that was installed before the test; it is not owned, only put back by
    // cleanup().
    UserInterface* FPrevious = nullptr;
    // Requests to end the program. The hook only counts them, so the test process runs on and can
    // check what happens afterwards.
    int FTerminations = 0;
    QStringList FStatusTexts;
};

// The comma locale is what gives the check of the decimal points its force. Where it cannot be
// set, the tests still run after a warning, but they no longer show that the number format is
// independent of the locale.
void TestQXNetCalls::initTestCase() {
    QString why;
    if (!zevra::testing::UseCommaNumberLocale(&why))
        qWarning("C library number locale not switched (%s)", qPrintable(why));
}

// Finalizing and initializing again gives each test an empty call log, no broker and no base
// context. Tests rely on this when they compare absolute sizes, such as one log entry after one
// call.
void TestQXNetCalls::init() {
    FinalizeQXNet();
    InitializeQXNet();
    SignOnRuns = 0;
    SignOnFailureCode = 0;
    SignOnEnd.clear();
    SignOnThrowsOther = false;
    TCallport::SetSignOnEntry(TestSignOn);
    FUi = std::make_unique<NetUserInterface>();
    // From here on, message boxes, server selections and the busy cursor are recorded in FUi,
    // where the tests read them, and nothing waits for a person.
    FPrevious = InstallUserInterface(FUi.get());
    FTerminations = 0;
    // This hook and the next capture this, so cleanup() has to take them out again.
    SetTerminateHook([this] { ++FTerminations; });
    FStatusTexts.clear();
    SetStatusTextHook([this](const QString& text) { FStatusTexts << text; });
    // commandLine() stores the port of its own peer here. Left in place, it would be the default
    // port of later tests although that peer is gone.
    RemoveRegistryValue(RegistryRoot::LocalMachine, u"Software\\Zevra\\Broker"_s, u"ListenerPort"_s);
}

// The broker is torn down while the hooks and the recording interface are still in place. The
// comparison stands last because a failing QCOMPARE returns at once; placed earlier, it would skip
// the restoring steps and disturb the following tests.
void TestQXNetCalls::cleanup() {
    FinalizeQXNet();
    InitializeQXNet();
    SetTerminateHook({});
    SetStatusTextHook({});
    InstallUserInterface(FPrevious);
    TCallport::SetSignOnEntry({});
    QCOMPARE(TCallport::BrokerConnections(), nullptr);
}

// Brings a test to the point where calls can be made: connected, with AppContextName as base and
// active context. A failing QVERIFY leaves only this helper, so the test goes on and fails again
// further down. Connecting sends context requests of its own, so tests that queue a refusal for a
// later switch do so after this.
void TestQXNetCalls::Connect(NetPeer& peer) {
    ConnectBroker(peer.Peer.Host(), peer.Peer.Port(), false);
    QVERIFY(SharedBroker()->Connected());
    QVERIFY(OpenAppContext(AppContextName));
}

// --- calls --------------------------------------------------------------------------------

// The example of the log layout: "QXQ3 EN" with three literals, its bytes, its result lines and
// the entry line by line.
void TestQXNetCalls::callSendsExactBytesAndLogsTheEntry() {
    NetPeer peer;
    peer.SetDefault("QXQ3 EN", ScriptedPeer::Reply("SMITH,JOHN^12^301\r\nSMITH,JOHN^12^302"));
    Connect(peer);

    const QTime before = QTime::currentTime();
    // The doubles have no fraction and must go out as 3231231 and 3241231, without a decimal
    // point.
    CallRemote(u"QXQ3 EN"_s, {u"1234"_s, 3231231.0, 3241231.0});
    const QTime after = QTime::currentTime();

    const QList<PeerMessage> calls = peer.Of("QXQ3 EN");
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).raw,
             CallBytes("QXQ3 EN", Literal("1234") + Literal("3231231") + Literal("3241231")));
    QCOMPARE(SharedBroker()->Results(), (QStringList{u"SMITH,JOHN^12^301"_s, u"SMITH,JOHN^12^302"_s}));
    QCOMPARE(LastCallStatus(), u"QXQ3 EN (completed)"_s);
    // Zero means that each call which raised the busy cursor has also lowered it.
    QCOMPARE(FUi->BusyDepth, 0);

    QCOMPARE(CallLog().size(), std::size_t(1));
    const QStringList entry = CallLog().front().Lines();
    // Eleven entries: name, timing, blank, parameter rule, three parameters, blank, result rule
    // and two result lines. The timing is one entry that holds two lines of text, which is why it
    // is split below.
    QCOMPARE(entry.size(), 11);
    QCOMPARE(entry.at(0), u"QXQ3 EN"_s);
    const QStringList timing = entry.at(1).split(u"\r\n"_s);
    QCOMPARE(timing.size(), 2);
    QVERIFY2(timing.at(0).startsWith(u"Ran at:"_s), qPrintable(timing.at(0)));
    // "Ran at:" is seven characters long, so the clock text starts at index 7.
    const QTime ranAt = ParseClock(timing.at(0).mid(7));
    QVERIFY2(ranAt.isValid(), qPrintable(timing.at(0)));
    if (before <= after) // not across midnight
        QVERIFY2(ranAt >= before.addMSecs(-1) && ranAt <= after.addMSecs(1), qPrintable(timing.at(0)));
    // Hours and minutes are fixed at zero, so the call has to finish within a minute.
    static const QRegularExpression runTime(u"^Run time:00:00:\\d\\d\\.\\d{1,3}$"_s);
    QVERIFY2(runTime.match(timing.at(1)).hasMatch(), qPrintable(timing.at(1)));
    QCOMPARE(entry.mid(2), (QStringList{u" "_s, ParamsRule, u"literal\t1234"_s, u"literal\t3231231"_s,
                                        u"literal\t3241231"_s, u" "_s, ResultsRule, u"SMITH,JOHN^12^301"_s,
                                        u"SMITH,JOHN^12^302"_s}));
}

// Under a comma locale the floats go out with points; chr(1) makes a reference; "1" stays a
// literal; a string list is a list parameter and is logged entry by entry.
void TestQXNetCalls::floatsReferencesAndListsOnTheWire() {
    NetPeer peer;
    peer.SetDefault("ZZ MIXED", ScriptedPeer::Reply("ok"));
    Connect(peer);

    // The values cover the ways a parameter can be encoded: 0.5 keeps its leading zero, 1e-14 is
    // too small and becomes 0, and the text "1" must not be mistaken for the marker character
    // chr(1).
    CallRemote(u"ZZ MIXED"_s, {0.5, 1e-14, 3241231.0, QString(ReferenceMarker) + u"LOCALVAR"_s, u"1"_s,
                               QStringList{u"X"_s, u"Y"_s, u"Z"_s}});
    const QList<PeerMessage> calls = peer.Of("ZZ MIXED");
    QCOMPARE(calls.size(), 1);
    // The reference is type 1 with length 008. The list is type 2, then a subscript and a value
    // for each entry, each with its own length: 001 1 and 001 X for the first. A t separates
    // entries and an f ends the list. Subscripts count from 1.
    QCOMPARE(calls.at(0).raw,
             CallBytes("ZZ MIXED", Literal("0.5") + Literal("0") + Literal("3241231") + "1008LOCALVARf" +
                                       Literal("1") + "20011001Xt0012001Yt0013001Zf"));
    const QStringList entry = CallLog().back().Lines();
    // Index 3 is the parameter rule. Five single parameters, the list heading and its three
    // entries follow, ten lines in all, so the blank line before the results is at index 13.
    QCOMPARE(entry.mid(3, 10), (QStringList{ParamsRule, u"literal\t0.5"_s, u"literal\t0"_s,
                                            u"literal\t3241231"_s, u"reference\tLOCALVAR"_s, u"literal\t1"_s,
                                            u"list\t"_s, u"\t(1)=X"_s, u"\t(2)=Y"_s, u"\t(3)=Z"_s}));
    QCOMPARE(entry.mid(13), (QStringList{u" "_s, ResultsRule, u"ok"_s}));
}

// A null pointer among the parameters empties the whole list, even when it comes last: the second
// call loses "dropped" and 7 as well. On the wire an empty list is 4f, and in the log nothing
// stands between the parameter rule and the blank line.
void TestQXNetCalls::nullPointerCallHasNoParameters() {
    NetPeer peer;
    peer.SetDefault("ZZ NONE", ScriptedPeer::Reply("none"));
    Connect(peer);
    CallRemote(u"ZZ NONE"_s, {nullptr});
    CallRemote(u"ZZ NONE"_s, {u"dropped"_s, 7, nullptr});
    const QList<PeerMessage> calls = peer.Of("ZZ NONE");
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).raw, CallBytes("ZZ NONE", "4f"));
    QCOMPARE(calls.at(1).raw, CallBytes("ZZ NONE", "4f"));
    QCOMPARE(CallLog().back().Lines().mid(2),
             (QStringList{u" "_s, ParamsRule, u" "_s, ResultsRule, u"none"_s}));
}

void TestQXNetCalls::hundredAndFirstCallDropsTheOldest() {
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    Connect(peer);
    for (int i = 1; i <= 100; ++i)
        CallRemote(u"ZZ ECHO"_s, {i});
    QCOMPARE(CallLog().size(), std::size_t(100));
    QCOMPARE(CallLog().front().at(4), u"literal\t1"_s);

    CallRemote(u"ZZ ECHO"_s, {101});
    QCOMPARE(CallLog().size(), std::size_t(100));
    QCOMPARE(CallLog().front().at(4), u"literal\t2"_s);
    QCOMPARE(CallLog().back().at(4), u"literal\t101"_s);

    QStringList lines;
    // CallRemoteList feeds the same log, so this call pushes out entry 2 and leaves 3 as the
    // oldest.
    CallRemoteList(u"ZZ ECHO"_s, {102}, lines);
    QCOMPARE(CallLog().size(), std::size_t(100));
    QCOMPARE(CallLog().front().at(4), u"literal\t3"_s);
    // The limit applies to the log alone; all 102 calls reached the server.
    QCOMPARE(peer.Of("ZZ ECHO").size(), 102);
}

// A call made while another context is active (through the lower-level operations) names it;
// the call functions switch back to the base context first.
void TestQXNetCalls::entryNamesAContextOtherThanTheBase() {
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    Connect(peer);
    // Connecting has already sent context requests, so the checks below count from this number.
    const qsizetype contextCalls = peer.Of("ZPQ CREATE CONTEXT").size();

    QVERIFY(SwitchContext(u"OTHER CONTEXT"_s));
    QCOMPARE(ActiveContext(), u"OTHER CONTEXT"_s);
    QVERIFY(SwitchContext(u"OTHER CONTEXT"_s)); // already active: nothing sent
    QCOMPARE(peer.Of("ZPQ CREATE CONTEXT").size(), contextCalls + 1);

    // SetParam and CallBroker together make a call without the return to the base context that
    // CallRemote makes first. That is how a call can run under another context here.
    SetParam(u"ZZ ECHO"_s, {u"a"_s});
    CallBroker();
    // The context line takes index 2 and moves the blank line and the rule down by one. Entries
    // made under the base context have no such line, as the last part of this test shows.
    QCOMPARE(CallLog().back().Lines().mid(2, 3),
             (QStringList{u"Context: OTHER CONTEXT"_s, u" "_s, ParamsRule}));

    CallRemote(u"ZZ ECHO"_s, {u"b"_s});
    QCOMPARE(ActiveContext(), AppContextName);
    QCOMPARE(peer.Of("ZPQ CREATE CONTEXT").size(), contextCalls + 2);
    QCOMPARE(CallLog().back().Lines().mid(2, 2), (QStringList{u" "_s, ParamsRule}));
    // The context is switched before the call it is for.
    const QList<QByteArray> names = peer.Names();
    QCOMPARE(names.mid(names.size() - 2), (QList<QByteArray>{"ZPQ CREATE CONTEXT", "ZZ ECHO"}));
}

void TestQXNetCalls::switchContextFallsBackToTheBase() {
    NetPeer peer;
    Connect(peer);
    // Only one refusal is queued. It answers the request for the new context; the request for the
    // base context that follows gets the peer's default answer and succeeds.
    peer.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("0")); // the new one is refused
    // The result tells whether the wanted context was reached, so it is false although the
    // fallback worked and a context is active.
    QVERIFY(!SwitchContext(u"NOT ALLOWED"_s));
    QCOMPARE(ActiveContext(), AppContextName);
    QCOMPARE(SharedBroker()->CurrentContext(), AppContextName);
}

void TestQXNetCalls::switchContextRefusedTwiceLeavesNone() {
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    Connect(peer);
    // The first refusal answers the new context and the second the fallback to the base, so no
    // context is left active. With a single one this would be the case of the test before.
    peer.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("0"));
    peer.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("0"));
    QVERIFY(!SwitchContext(u"NOT ALLOWED"_s));
    QCOMPARE(ActiveContext(), QString());
    // The next call puts the base context back before it runs.
    CallRemote(u"ZZ ECHO"_s, {u"a"_s});
    QCOMPARE(ActiveContext(), AppContextName);
    QCOMPARE(SharedBroker()->Results(), QStringList{u"x"_s});
}

void TestQXNetCalls::callRemoteCopyReplacesTheLines() {
    NetPeer peer;
    peer.SetDefault("QXWU NEWPERS", ScriptedPeer::Reply("1^A^MD\r\n2^B^RN"));
    Connect(peer);
    QStringList dest{u"old 1"_s, u"old 2"_s, u"old 3"_s};
    // The empty string is a parameter in its own right: it is logged as a literal with nothing
    // after the tab and is not left out.
    CallRemoteCopy(&dest, u"QXWU NEWPERS"_s, {QString(), 1, u"PROVIDER"_s});
    QCOMPARE(dest, (QStringList{u"1^A^MD"_s, u"2^B^RN"_s}));
    // The lines are copied and the broker keeps its own, unlike CallRemoteList, which leaves the
    // broker empty.
    QCOMPARE(SharedBroker()->Results(), dest);
    QCOMPARE(FUi->BusyDepth, 0);
    QCOMPARE(CallLog().back().Lines().mid(4, 3),
             (QStringList{u"literal\t"_s, u"literal\t1"_s, u"literal\tPROVIDER"_s}));
}

void TestQXNetCalls::callRemoteListEmptiesTheBrokerWhateverHappens() {
    NetPeer peer;
    peer.SetDefault("ZZ LINES", ScriptedPeer::Reply("a\r\nb\r\nc"));
    // The leading byte 18 hex makes the answer a server error. The text behind it must not begin
    // with a hex digit, because C++ would read that character as part of the escape.
    peer.SetDefault("ZZ FAILS", ScriptedPeer::Reply("\x18it broke"));
    Connect(peer);

    // Planted to show that results of an earlier call neither reach the destination nor stay in
    // the broker.
    SharedBroker()->Results() = QStringList{u"stale"_s};
    QStringList dest{u"old"_s};
    QVERIFY(CallRemoteList(u"ZZ LINES"_s, {u"p"_s}, dest));
    QCOMPARE(dest, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(SharedBroker()->Results(), QStringList());
    QCOMPARE(SharedBroker()->Param().Count(), 0);
    QCOMPARE(CallLog().back().Lines().mid(5), (QStringList{u" "_s, ResultsRule, u"a"_s, u"b"_s, u"c"_s}));

    SharedBroker()->Results() = QStringList{u"stale"_s};
    // The error is caught and only noted, because the checks that matter come after it: results,
    // parameters and destination must be empty on this path too.
    bool raised = false;
    try {
        CallRemoteList(u"ZZ FAILS"_s, {u"p"_s}, dest);
    } catch (const EBrokerError&) {
        raised = true;
    }
    QVERIFY(raised);
    QCOMPARE(SharedBroker()->Results(), QStringList());
    QCOMPARE(SharedBroker()->Param().Count(), 0);
    QCOMPARE(dest, QStringList()); // emptied before the call
}

void TestQXNetCalls::callRemoteTextFirstLineOrEmpty() {
    NetPeer peer;
    // Queued replies are used in order, one for each call. The first has two lines, of which only
    // the first may be returned; the second is empty and must clear the old text, not leave it
    // standing.
    peer.Queue("QXWU DT", ScriptedPeer::Reply("3240315.1205\r\nsecond"));
    peer.Queue("QXWU DT", ScriptedPeer::Reply(""));
    Connect(peer);
    QString text;
    QVERIFY(CallRemoteText(u"QXWU DT"_s, {u"T@12:05"_s}, text));
    QCOMPARE(text, u"3240315.1205"_s);
    text = u"old"_s;
    QVERIFY(CallRemoteText(u"QXWU DT"_s, {u"T"_s}, text));
    QCOMPARE(text, QString());
    QCOMPARE(SharedBroker()->Results(), QStringList());
}

void TestQXNetCalls::statusTextOfEachCall() {
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    Connect(peer);
    CallRemote(u"ZZ ECHO"_s, {1});
    // Showing calls is off until it is switched on, so the first call leaves no text. After that a
    // call gives two texts: its name at the start and an empty one that clears the status at the
    // end.
    QCOMPARE(FStatusTexts, QStringList());
    SetShowCallsInStatus(true);
    CallRemote(u"ZZ ECHO"_s, {2});
    QCOMPARE(FStatusTexts, (QStringList{u"ZZ ECHO"_s, QString()}));
}

// A server error with the connection still up reaches the caller; the call is not logged and
// the cursor is put back.
void TestQXNetCalls::serverErrorPassesAndIsNotLogged() {
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    peer.SetDefault("ZZ FAILS", ScriptedPeer::Reply("\x18M  ERROR=undefined"));
    Connect(peer);
    CallRemote(u"ZZ ECHO"_s, {1});
    QString message;
    try {
        CallRemote(u"ZZ FAILS"_s, {u"x"_s});
    } catch (const EBrokerError& e) {
        message = e.Message();
    }
    // Only a part is compared because the broker may wrap the server's words in text of its own.
    QVERIFY2(message.contains(u"M  ERROR=undefined"_s), qPrintable(message));
    QCOMPARE(CallLog().size(), std::size_t(1));
    QCOMPARE(CallLog().back().at(0), u"ZZ ECHO"_s);
    // The status stays at the step where the call broke off; a call that returns normally ends
    // with "(completed)".
    QCOMPARE(LastCallStatus(), u"ZZ FAILS (CallBroker begin)"_s);
    QCOMPARE(FUi->BusyDepth, 0);
    QVERIFY(SharedBroker()->Connected());
    // No box and no termination: while the connection is up, dealing with the error is left to the
    // caller.
    QVERIFY(FUi->Boxes.isEmpty());
    QCOMPARE(FTerminations, 0);
}

void TestQXNetCalls::lostConnectionShutsDownOnce_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("CallRemote") << 0;
    QTest::newRow("CallRemoteCopy") << 1;
    QTest::newRow("CallRemoteList") << 2;
    QTest::newRow("CallRemoteText") << 3;
}

// The server goes away in the middle of a call: one message, one request to end the program,
// the call returns normally and is logged without results; later calls do nothing.
void TestQXNetCalls::lostConnectionShutsDownOnce() {
    QFETCH(int, how);
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    peer.LoseConnectionOn("ZZ GONE");
    Connect(peer);
    // A call that succeeds first, so the log must hold exactly two entries after the lost one.
    CallRemote(u"ZZ ECHO"_s, {1});

    // Run twice, once as the connection breaks and once after it. The destinations start with old
    // content, so an empty result shows that they were really cleared. List and Text return true
    // even then, so their result does not reveal a lost connection.
    const auto call = [how] {
        QStringList lines{u"old"_s};
        QString text = u"old"_s;
        switch (how) {
        case 0:
            CallRemote(u"ZZ GONE"_s, {u"p"_s});
            break;
        case 1:
            CallRemoteCopy(&lines, u"ZZ GONE"_s, {u"p"_s});
            QCOMPARE(lines, QStringList());
            break;
        case 2:
            QVERIFY(CallRemoteList(u"ZZ GONE"_s, {u"p"_s}, lines));
            QCOMPARE(lines, QStringList());
            break;
        default:
            QVERIFY(CallRemoteText(u"ZZ GONE"_s, {u"p"_s}, text));
            QCOMPARE(text, QString());
            break;
        }
    };
    call();
    // A failed check inside the lambda returns only from the lambda, so the test has to ask for
    // itself whether to stop.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(FUi->Boxes.size(), 1);
    QCOMPARE(FUi->Boxes.at(0).Text, u"Application must shutdown due to lost Zevra Connection."_s);
    QCOMPARE(FUi->Boxes.at(0).Caption, u"Server Error"_s);
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK);
    QCOMPARE(FTerminations, 1);
    QVERIFY(!SharedBroker()->Connected());
    QCOMPARE(FUi->BusyDepth, 0);
    QCOMPARE(CallLog().size(), std::size_t(2));
    QCOMPARE(CallLog().back().at(0), u"ZZ GONE"_s);
    // The entry ends at the result rule: the parameters are logged, but there are no result lines.
    QCOMPARE(CallLog().back().Lines().mid(3),
             (QStringList{ParamsRule, u"literal\tp"_s, u" "_s, ResultsRule}));
    QCOMPARE(LastCallStatus(), u"ZZ GONE (completed)"_s);

    // The program is ending; a call made meanwhile neither reconnects nor asks again.
    call();
    // This call would succeed on a live connection. With the loss already noted it is neither sent
    // nor logged, so the counts below stay where they were.
    CallRemote(u"ZZ ECHO"_s, {2});
    QCOMPARE(FUi->Boxes.size(), 1);
    QCOMPARE(FTerminations, 1);
    QCOMPARE(CallLog().size(), std::size_t(2));
    QCOMPARE(peer.Of("ZZ GONE").size(), 1);
    QCOMPARE(peer.Peer.Connections(), 1);
}

// --- the start-up -------------------------------------------------------------------------

// Host names in the table: {H1} 127.0.0.1, {H2} localhost (both the peer's loopback), {PORT} the
// peer's port. The broker's default port (registry "ListenerPort") is the peer's port too, so a
// port of 0 or below still reaches it. The server selection answers {H2} and {PORT}.
void TestQXNetCalls::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("selectionAsked");
    QTest::addColumn<QString>("askedServer");
    QTest::addColumn<QString>("askedPort");
    QTest::addColumn<bool>("selectionCancels");
    QTest::addColumn<QString>("server"); // what the broker was set to; empty: no broker at all
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("showRpcs");
    QTest::addColumn<bool>("result");

    const QString h1 = u"{H1}"_s, h2 = u"{H2}"_s, port = u"{PORT}"_s;
    // A null string: nothing asked for, or in the server column no broker at all.
    const QString no;
    QTest::newRow("S= P=: no selection") << QStringList{u"S={H1}"_s, u"P={PORT}"_s} << false << no << no
                                         << false << h1 << port << false << false << true;
    // Text that is no number gives 9200, whereas 0 and negative numbers give the port from the
    // registry. Nothing is expected to listen on 9200, so this row ends in a failed connection.
    QTest::newRow("SERVER= PORT= in lower case, port not a number: 9200")
        << QStringList{u"server={H1}"_s, u"port=abc"_s} << false << no << no << false << h1 << u"9200"_s
        << false << false << false;
    // With either half missing the person is asked. The half that was given is only offered in the
    // question; both server and port then come from the answer, here {H2} in place of {H1}.
    QTest::newRow("S= alone: the selection's server and port, not the command line's")
        << QStringList{u"S={H1}"_s} << true << h1 << no << false << h2 << port << false << false << true;
    QTest::newRow("P= alone: the selection replaces the port too")
        << QStringList{u"P=1"_s} << true << no << u"1"_s << false << h2 << port << false << false << true;
    // The last value counts for server and port separately. Port 1 would not reach the peer, so
    // the row also shows that the first P= is dropped.
    QTest::newRow("later S= wins") << QStringList{u"S={H1}"_s, u"S={H2}"_s, u"P=1"_s, u"P={PORT}"_s} << false
                                   << no << no << false << h2 << port << false << false << true;
    QTest::newRow("S=a=b gives a") << QStringList{u"S={H1}=junk"_s, u"P={PORT}=9"_s} << false << no << no
                                   << false << h1 << port << false << false << true;
    QTest::newRow("debug in lower case") << QStringList{u"debug"_s, u"S={H1}"_s, u"P={PORT}"_s} << false << no
                                         << no << false << h1 << port << true << false << true;
    QTest::newRow("DEBUG=1 is no switch") << QStringList{u"DEBUG=1"_s, u"S={H1}"_s, u"P={PORT}"_s} << false
                                          << no << no << false << h1 << port << false << false << true;
    QTest::newRow("P=0: the broker's own port") << QStringList{u"P=0"_s, u"S={H1}"_s} << false << no << no
                                                << false << h1 << port << false << false << true;
    QTest::newRow("negative port: the broker's own port")
        << QStringList{u"S={H1}"_s, u"PORT=-5"_s} << false << no << no << false << h1 << port << false
        << false << true;
    QTest::newRow("SHOWRPCS") << QStringList{u"ShowRpcs"_s, u"S={H1}"_s, u"P={PORT}"_s} << false << no << no
                              << false << h1 << port << false << true << true;
    QTest::newRow("no arguments, selection cancelled: nothing created")
        << QStringList() << true << no << no << true << no << no << false << false << false;
    // A bare S overwrites the earlier S={H1} with an empty server. The port survives and is
    // offered in the question.
    QTest::newRow("S without = is empty") << QStringList{u"S={H1}"_s, u"S"_s, u"P={PORT}"_s} << true << no
                                          << port << false << h2 << port << false << false << true;
    QTest::newRow("a later empty P= asks again") << QStringList{u"S={H1}"_s, u"P={PORT}"_s, u"P="_s} << true
                                                 << h1 << no << false << h2 << port << false << false << true;
    // Names must match as a whole, though in upper or lower case: SERVERS= and SSHPORT= are passed
    // over while s= and Port= count.
    QTest::newRow("other arguments ignored")
        << QStringList{u"SSH"_s, u"SERVERS={H2}"_s, u"SSHPORT=22"_s, u"s={H1}"_s, u"Port={PORT}"_s, u"X=Y"_s}
        << false << no << no << false << h1 << port << false << false << true;
}

void TestQXNetCalls::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, selectionAsked);
    QFETCH(QString, askedServer);
    QFETCH(QString, askedPort);
    QFETCH(bool, selectionCancels);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(bool, debug);
    QFETCH(bool, showRpcs);
    QFETCH(bool, result);

    // This row needs the connection to fail, so a real listener on that port would spoil it.
    if (port == u"9200"_s && !PortIsFree(9200))
        QSKIP("something listens on port 9200 here");

    NetPeer peer;
    const QString peerPort = QString::number(peer.Peer.Port());
    // Takes its text by value because replace() changes the string in place, and the table's
    // values are used again in the checks.
    const auto expand = [&](QString text) {
        return text.replace(u"{H1}"_s, u"127.0.0.1"_s)
            .replace(u"{H2}"_s, u"localhost"_s)
            .replace(u"{PORT}"_s, peerPort);
    };
    for (QString& a : arguments)
        a = expand(a);
    // Makes the peer's port the default, so the rows with port 0 or below connect to this peer.
    WriteRegistryText(RegistryRoot::LocalMachine, u"Software\\Zevra\\Broker"_s, u"ListenerPort"_s, peerPort);
    FUi->SelectServerCancels = selectionCancels;
    FUi->ChosenServer = u"localhost"_s;
    FUi->ChosenPort = peerPort;

    QCOMPARE(ConnectAndSignOn(AppContextName, arguments), result);

    if (selectionAsked) {
        QCOMPARE(FUi->SelectServerQuestions.size(), 1);
        QCOMPARE(FUi->SelectServerQuestions.at(0).first, expand(askedServer));
        QCOMPARE(FUi->SelectServerQuestions.at(0).second, expand(askedPort));
    } else {
        QCOMPARE(FUi->SelectServerQuestions.size(), 0);
    }
    QCOMPARE(ShowCallsInStatus(), showRpcs);
    // After a cancelled selection there must be no broker object and no box, so none of the checks
    // below can apply.
    if (server.isEmpty()) {
        QCOMPARE(SharedBroker(), nullptr);
        QVERIFY(FUi->Boxes.isEmpty());
        return;
    }
    QVERIFY(SharedBroker() != nullptr);
    QCOMPARE(SharedBroker()->Server(), expand(server));
    // The port is the one finally used. For P=0 the table expects the registry's port here, not 0.
    QCOMPARE(SharedBroker()->ListenerPort(), expand(port).toInt());
    QCOMPARE(SharedBroker()->DebugMode(), debug);
    QCOMPARE(SharedBroker()->Connected(), result);
    if (result) {
        QCOMPARE(BaseContext(), AppContextName);
        QCOMPARE(ActiveContext(), AppContextName);
        QCOMPARE(SharedBroker()->RPCTimeLimit(), 300);
        QCOMPARE(SignOnRuns, 1);
        QCOMPARE(peer.Peer.Connections(), 1);
        // Debug mode's notice is the broker's own box; nothing else was shown.
        QCOMPARE(FUi->Boxes.size(), debug ? 1 : 0);
    } else {
        // A failed connection leaves no base context and exactly one error box.
        QCOMPARE(BaseContext(), QString());
        QCOMPARE(FUi->Boxes.size(), 1);
        QCOMPARE(FUi->Boxes.at(0).Caption, u"Error"_s);
    }
}

void TestQXNetCalls::signOnNotCompletedShowsOneBoxUnlessCancelled_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("box");
    QTest::newRow("not completed") << QString() << true;
    QTest::newRow("cancelled by the person") << u"cancelled"_s << false;
    QTest::newRow("its reason shown already") << u"shown"_s << false;
}

void TestQXNetCalls::signOnNotCompletedShowsOneBoxUnlessCancelled() {
    QFETCH(QString, end);
    QFETCH(bool, box);
    NetPeer peer;
    // The code that the broker words as "Sign-on was not completed."; only with this one do the
    // rows vary how the sign-on ended.
    SignOnFailureCode = 20004;
    SignOnEnd = end;
    QVERIFY(!ConnectAndSignOn(AppContextName,
                              {u"S="_s + peer.Peer.Host(), u"P="_s + QString::number(peer.Peer.Port())}));
    QVERIFY(!SharedBroker()->Connected());
    QCOMPARE(BaseContext(), QString());
    // The error text is kept in the broker in all three rows, also where no box is shown.
    QCOMPARE(SharedBroker()->CallportError(),
             u"Error encountered.\r\nFunction was: \r\nError was: Sign-on was not completed."_s);
    QCOMPARE(FUi->Boxes.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(FUi->Boxes.at(0).Caption, u"Error"_s);
        QCOMPARE(FUi->Boxes.at(0).Flags, mb::ICONERROR | mb::TOPMOST);
        QCOMPARE(FUi->Boxes.at(0).Text, SharedBroker()->CallportError());
    }
}

void TestQXNetCalls::otherBrokerErrorShowsErrorBox() {
    quint16 freePort = 0;
    {
        // A port nobody listens on: a peer's, closed again.
        NetPeer probe;
        // The peer closes at the end of the block, so the port was in use a moment ago and should
        // now refuse the connection.
        freePort = probe.Peer.Port();
    }
    QVERIFY(!ConnectAndSignOn(AppContextName, {u"S=127.0.0.1"_s, u"P="_s + QString::number(freePort)}));
    QCOMPARE(FUi->Boxes.size(), 1);
    QCOMPARE(FUi->Boxes.at(0).Caption, u"Error"_s);
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::ICONERROR | mb::TOPMOST);
    QCOMPARE(FUi->Boxes.at(0).Text, SharedBroker()->CallportError());
    QVERIFY2(FUi->Boxes.at(0).Text.startsWith(u"Error encountered."_s), qPrintable(FUi->Boxes.at(0).Text));
    // The failure came while connecting, before the sign-on could start.
    QCOMPARE(SignOnRuns, 0);

    // A sign-on that fails otherwise than "not completed" is shown too.
    FinalizeQXNet();
    InitializeQXNet();
    // init() does not run between the two halves of a test, so the boxes of the first start are
    // cleared by hand; otherwise the count below would be two.
    FUi->Boxes.clear();
    NetPeer peer;
    SignOnFailureCode = 20001;
    QVERIFY(!ConnectAndSignOn(AppContextName,
                              {u"S="_s + peer.Peer.Host(), u"P="_s + QString::number(peer.Peer.Port())}));
    QCOMPARE(FUi->Boxes.size(), 1);
    QCOMPARE(FUi->Boxes.at(0).Caption, u"Error"_s);
}

void TestQXNetCalls::contextRefusedSaysWhomToAsk() {
    NetPeer peer;
    // The order of the two replies matters: the connect asks for an empty context first and must
    // be accepted, and only the second request, for the program's own context, is refused.
    peer.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("1")); // the empty context of the connect
    peer.Queue("ZPQ CREATE CONTEXT",
               ScriptedPeer::Reply("\x18User DEMO does not have access to option QX KOLT GUI CHART"));
    QVERIFY(!ConnectAndSignOn(AppContextName,
                              {u"S="_s + peer.Peer.Host(), u"P="_s + QString::number(peer.Peer.Port())}));
    // One box: that the user may not use the program, whom to ask, and the server's words.
    QCOMPARE(FUi->Boxes.size(), 1);
    QCOMPARE(FUi->Boxes.at(0).Caption, u"Error"_s);
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::ICONERROR | mb::TOPMOST);
    QCOMPARE(FUi->Boxes.at(0).Text,
             u"You may not use this program: your account on the server has not been given its option "
             u"\"QX KOLT GUI CHART\". Ask your system manager (whoever looks after the user accounts of "
             u"the clinical server) to give you that option, then start the program again.\r\n\r\n"
             u"The server said: User DEMO does not have access to option QX KOLT GUI CHART"_s);
    // Unlike a failed sign-on, a refused context leaves the connection open, but with neither a
    // base nor an active context.
    QVERIFY(SharedBroker()->Connected());
    QCOMPARE(BaseContext(), QString());
    QCOMPARE(ActiveContext(), QString());
    QCOMPARE(SharedBroker()->RPCTimeLimit(), 300);
}

// The start-up turns broker errors into a box and a false result. Any other exception has to reach
// its caller unchanged and without a box, and cleanup() then checks that no broker connection is
// left behind.
void TestQXNetCalls::otherExceptionsPassThrough() {
    NetPeer peer;
    SignOnThrowsOther = true;
    bool passed = false;
    try {
        ConnectAndSignOn(AppContextName,
                         {u"S="_s + peer.Peer.Host(), u"P="_s + QString::number(peer.Peer.Port())});
    } catch (const std::runtime_error&) {
        passed = true;
    }
    QVERIFY(passed);
    QVERIFY(FUi->Boxes.isEmpty());
}

void TestQXNetCalls::openAppContextKeepsTheFirstAsBase() {
    NetPeer peer;
    ConnectBroker(peer.Peer.Host(), peer.Peer.Port(), false);
    QVERIFY(OpenAppContext(AppContextName));
    // A second context that is accepted becomes the active one but leaves the base alone, so later
    // calls through CallRemote would switch back to the first.
    QVERIFY(OpenAppContext(u"SECOND CONTEXT"_s));
    QCOMPARE(BaseContext(), AppContextName);
    QCOMPARE(ActiveContext(), u"SECOND CONTEXT"_s);
    peer.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("0"));
    QVERIFY(!OpenAppContext(u"THIRD CONTEXT"_s));
    // After the refusal the context that was active before is active again. SwitchContext differs
    // here: it falls back to the base context.
    QCOMPARE(ActiveContext(), u"SECOND CONTEXT"_s);
}

// Runs the tests under a QCoreApplication, without windows. The moc file included below is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQXNetCalls)
#include "tst_qxnetcalls.moc"
