// The broker component against a scripted loopback peer: connect with a scripted sign-on, the
// exact bytes of calls, context creation through the second broker, error handling, the
// keep-alive timer, the registry defaults and the seams for the tunnel and context manager.

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/Registry.h"
#include "common/cipher/Scramble.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/ScriptedPeer.h"
#include "platform/ContextManager.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

#include <deque>
#include <map>
#include <mutex>

using namespace zevra;
using zevra::testing::ScriptedPeer;

namespace {

// These tests drive a real TCallport over loopback against a server scripted in the same process.
// TestServer answers on the peer's thread and records each message it parsed, while the test
// thread issues calls and afterwards compares the recorded bytes with the broker's own state. A
// connect runs in a fixed order: handshake, ScriptedSignOn through the static sign-on entry, then
// the call that selects the empty context. The sign-on entry, tunnel hooks, context step, login
// token and user interface are process-wide, so init sets them and cleanup puts back what it must.
// Servers are declared before brokers, so a broker can still say goodbye when it is destroyed.
const QString BrokerKey = QStringLiteral("Software\\Zevra\\Broker");

// --- reading the client's messages -------------------------------------------------------

// One client message as the test server sees it.
struct Message {
    // The untouched bytes, kept beside the parsed fields so that a test can compare the exact wire
    // form as well as single values.
    QByteArray raw;
    bool command = false; // connect or close command
    // Stays empty for a command, because Parse returns before it looks for a version there.
    QByteArray version;
    QByteArray name;          // procedure or command name
    QList<QByteArray> values; // literal/reference/stream values in order
};

// Reads a three-digit decimal count, so "003" gives 3. Text that is not a number gives 0, since
// toInt returns 0 on failure.
int Digits3(const QByteArray& m, qsizetype pos) {
    return m.mid(pos, 3).toInt();
}

// Walks the message with one position that starts behind the ten-byte header. A call then holds a
// counted version, a counted name and the parameter section. For "50000f00011f" the leading 5
// opens the section, "0", "000", "f" gives an empty value and "0", "001", "1", "f" gives "1", so
// values has two entries.
Message Parse(const QByteArray& m) {
    Message r;
    r.raw = m;
    qsizetype pos = 10;
    // A command carries one counted name and is finished after it; reading it as a call would take
    // the name for a version.
    if (m.startsWith("[ZPQ]10304")) {
        r.command = true;
        // The count is a single byte. Going through uchar keeps a count above 127 from turning
        // negative where char is signed.
        const int n = static_cast<uchar>(m.at(pos));
        r.name = m.mid(pos + 1, n);
        return r;
    }
    int n = static_cast<uchar>(m.at(pos));
    r.version = m.mid(pos + 1, n);
    pos += 1 + n;
    n = static_cast<uchar>(m.at(pos));
    r.name = m.mid(pos + 1, n);
    pos += 1 + n;
    // Without the section mark there are no parameters to read, so the message is returned with an
    // empty value list.
    if (m.at(pos) != '5')
        return r;
    ++pos;
    // Stops at the end mark, or at the end of the data if the mark is absent, so a cut-off message
    // cannot keep the loop running.
    while (pos < m.size() && m.at(pos) != '\x04') {
        const char kind = m.at(pos++);
        if (kind == '0' || kind == '1' || kind == '5') {
            const int len = Digits3(m, pos);
            r.values << m.mid(pos + 3, len);
            // Steps over the three count digits, the value and its closing "f". For "003ABCf" that
            // is 3 + 3 + 1 = 7 bytes, which leaves pos on the next parameter's kind.
            pos += 3 + len + 1; // the value and "f"
        } else if (kind == '2' || kind == '3') {
            // A list holds pairs of counted subscript and counted value. The byte after each pair
            // decides: "f" ends the list, and another byte, such as the "t" in
            // "0011001Xt0012002YZf", leads to the next pair. The pairs are skipped and do not
            // reach values; tests that care about them compare raw.
            for (;;) {
                const int sub = Digits3(m, pos);
                pos += 3 + sub;
                const int val = Digits3(m, pos);
                pos += 3 + val;
                if (m.at(pos++) == 'f')
                    break;
            }
        } else {
            // An empty parameter list is written "54f". The 4 has been consumed as the kind, so
            // just the "f" is left to skip.
            ++pos; // "4f"
        }
    }
    return r;
}

// --- the test server ---------------------------------------------------------------------

// Serves whole client messages on the peer's thread: the handshake is accepted, "#BYE#" is
// answered, and each procedure gets its queued replies first, then its default reply. Every
// procedure name is recorded in the order it arrived.
class TestServer {
public:
    // The argument is the number of connections the script accepts, one after another. A test that
    // disconnects and connects again has to ask for 2. The default replies cover what a plain
    // connect and the keep-alive need, so a test adds just the procedures it is about.
    explicit TestServer(int connections = 1) {
        // ScriptedSignOn reads the line at index 5, counting from 0: SERVER, VOL, UCI, an empty
        // line, 0, and then the 1 that means signed on.
        SetDefault("JMS SIGNON SETUP",
                   ScriptedPeer::Reply("SERVER\r\nVOL\r\nUCI\r\n\r\n0\r\n1\r\nDOMAIN\r\n0\r\n"));
        SetDefault("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("1"));
        SetDefault("ZPQ IM HERE", ScriptedPeer::Reply("1"));
        for (int i = 0; i < connections; ++i)
            Peer.Accept().Serve([this](const QByteArray& m) { return Answer(m); });
        // The peer's thread starts last, after the default replies and the connection script are
        // in place. The handlers hold this object's address, so it must stay where it is while the
        // peer runs.
        Peer.Start();
    }

    // Replaces an earlier default for the same name. The lock lets a test change replies while the
    // peer's thread is already running.
    void SetDefault(const QByteArray& name, const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FDefault[name] = reply;
    }
    // Each queued reply is used once and takes precedence over the default. Queue a reply for ZPQ
    // CREATE CONTEXT after connecting, because the connect itself makes that call and would use it
    // up.
    void Queue(const QByteArray& name, const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FQueued[name].push_back(reply);
    }
    // The procedure waits this long before its reply (the client blocks meanwhile).
    void SetDelay(const QByteArray& name, int ms) {
        std::lock_guard lock(FMutex);
        FDelay[name] = ms;
    }
    // Hands out a copy made under the lock, so callers can walk the list while the peer's thread
    // goes on appending to its own.
    QList<Message> Messages() const {
        std::lock_guard lock(FMutex);
        return FMessages;
    }
    // Takes no lock itself: Messages() does, and std::mutex cannot be locked twice by the same
    // thread.
    QList<QByteArray> Names() const {
        QList<QByteArray> names;
        for (const Message& m : Messages())
            names << m.name;
        return names;
    }
    int Count(const QByteArray& name) const { return static_cast<int>(Names().count(name)); }
    // Every message of that name, in order.
    QList<Message> Of(const QByteArray& name) const {
        QList<Message> found;
        for (const Message& m : Messages())
            if (m.name == name)
                found << m;
        return found;
    }

    ScriptedPeer Peer;

private:
    // Runs on the peer's thread for each client message. The message is recorded before its reply
    // goes out, so once a call has returned on the test thread its own message is sure to be in
    // the list.
    std::optional<QByteArray> Answer(const QByteArray& raw) {
        const Message m = Parse(raw);
        int delay = 0;
        QByteArray reply;
        {
            // The lock covers the bookkeeping and ends before the sleep below. Otherwise a test
            // that polls Names() or Count() would be blocked for the whole delay.
            std::lock_guard lock(FMutex);
            FMessages << m;
            if (m.command) {
                // Commands have fixed answers and do not consult the queued or default replies.
                // TCPConnect is accepted, and another command gets the goodbye.
                reply = m.name == "TCPConnect" ? ScriptedPeer::Reply("accept") : ScriptedPeer::Reply("#BYE#");
            } else if (auto q = FQueued.find(m.name); q != FQueued.end() && !q->second.empty()) {
                // Takes the oldest queued reply. When the queue runs dry its map entry stays
                // behind empty, which is why the condition tests for both.
                reply = q->second.front();
                q->second.pop_front();
            } else if (auto d = FDefault.find(m.name); d != FDefault.end()) {
                reply = d->second;
            } else {
                // A reply whose data begins with the byte 0x18 reaches the client as a server
                // error. A procedure that a test forgot to script therefore shows up as a broker
                // error that names it, not as a hang.
                reply = ScriptedPeer::Reply(QByteArray(QByteArray("\x18no such procedure ") + m.name));
            }
            if (auto d = FDelay.find(m.name); d != FDelay.end())
                delay = d->second;
        }
        const auto late = std::chrono::milliseconds(delay);
        if (delay > 0)
            std::this_thread::sleep_for(late); // UNAVOIDABLE: the scripted server is slow on purpose
        return reply;
    }

    // Guards the message list and the reply and delay tables, which the test thread and the peer's
    // thread both use. It is mutable because the const readers lock it too.
    mutable std::mutex FMutex;
    QList<Message> FMessages;
    std::map<QByteArray, std::deque<QByteArray>> FQueued;
    std::map<QByteArray, QByteArray> FDefault;
    std::map<QByteArray, int> FDelay;
};

// --- the sign-on and the user interface ---------------------------------------------------

int SignOnRuns = 0;

// A windowless sign-on: "JMS SIGNON SETUP" with an empty identification and "1"; the server's
// line 5 "1" means signed on. Anything else closes the socket and fails with 20004.
void ScriptedSignOn(TCallport& broker) {
    ++SignOnRuns;
    // The caller's call state is its own again afterwards, as a sign-on keeps it.
    TParams params;
    // The copy has to be made before SetClearParameters(true) further down, because that writer
    // empties the list at once.
    params.Assign(broker.Param());
    const QString procedure = broker.RemoteProcedure();
    const QString version = broker.RpcVersion();
    const QStringList results = broker.Results();
    const bool clearParameters = broker.ClearParameters();
    const bool clearResults = broker.ClearResults();
    const auto restore = qScopeGuard([&] {
        // The flags go back before the lists. Writing true to either flag empties its list, so
        // restoring the parameters or results first would lose them again whenever the caller had
        // the flag on.
        broker.SetClearParameters(clearParameters);
        broker.SetClearResults(clearResults);
        broker.Param().Assign(params);
        broker.SetRemoteProcedure(procedure);
        broker.SetRpcVersion(version);
        broker.SetResults(results);
    });
    broker.SetClearParameters(true);
    broker.SetClearResults(true);
    broker.SetRemoteProcedure(QStringLiteral("JMS SIGNON SETUP"));
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue(QString());
    broker.Param()[1].SetPType(TParamType::literal);
    broker.Param()[1].SetValue(QStringLiteral("1"));
    broker.Call();
    // value(5) gives an empty string when the reply has fewer than six lines, so a short or empty
    // reply counts as a refusal too.
    if (broker.Results().value(5) != QLatin1String("1")) {
        // The socket is closed and the error text stored before the throw. The broker later
        // appends that text to CallportError after a line feed, which
        // refusedSignOnQuietKeepsErrorText checks.
        broker.ZPQWinsock->NetworkDisconnect(broker.Socket());
        broker.LogIn().SetErrorText(QStringLiteral("Invalid Access/Verify Codes"));
        throw MakeBrokerError(QString(), 20004);
    }
}

// Records each box and answers at once with the default for its flags, so nothing waits for a user
// and the tests can run without a display.
class RecordingInterface : public UserInterface {
public:
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override {
        Texts << text;
        Captions << caption;
        // Runs while the box is up from the broker's point of view. A test can use it to look at
        // the state at that moment, such as how many connections exist.
        if (OnBox)
            OnBox();
        return mb::DefaultAnswer(flags);
    }
    void SetBusy(bool) override {}
    QStringList Texts;
    QStringList Captions;
    std::function<void()> OnBox;
};

// A context manager double: a current context the test fills, and the changes it was given.
class FakeContextManager : public ContextManager {
public:
    void Run(const QString& applicationName, const QString&, bool, const QString&) override {
        RunNames << applicationName;
    }
    ContextItemCollection CurrentContext() override { return Current; }
    void StartContextChange() override {}
    void EndContextChange(bool, const ContextItemCollection& items) override { Changes << items; }
    ContextItemCollection Current;
    QStringList RunNames;
    QList<ContextItemCollection> Changes;
};

// Builds the expected bytes of a call by hand, independent of the client's own code.
// CallBytes("0", "WORK", "54f") gives the ten-byte header, 0x01, "0", 0x04, "WORK", "54f" and the
// end mark 0x04. Each count is one byte, so version and name may be at most 255 bytes long.
QByteArray CallBytes(const QByteArray& version, const QByteArray& name, const QByteArray& section) {
    return "[ZPQ]11302" + QByteArray(1, char(version.size())) + version + QByteArray(1, char(name.size())) +
           name + section + '\x04';
}

// The spaces in the hex text are there for the reader and are taken out before decoding.
QByteArray FromHex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Call this before connecting: writing a different server to a connected broker drops its
// connection.
void Aim(TCallport& broker, const ScriptedPeer& peer) {
    broker.SetServer(peer.Host());
    broker.SetListenerPort(peer.Port());
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. A slot
// ending in _data supplies rows, and its test then runs once for each row, again between a fresh
// init and cleanup.
class TestTCallport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void creationWritesRegistryDefaults();
    void creationReadsRegistryValues();
    void creationRejectsNonIntegerValue_data();
    void creationRejectsNonIntegerValue();
    void defaultServerIsTheBuildSetting();
    void rpcTimeLimitNeverBelow30_data();
    void rpcTimeLimitNeverBelow30();
    void clearWritersEmptyTheirLists();
    void paramErrorNamesTheBroker_data();
    void paramErrorNamesTheBroker();

    void connectSignsOnAndSelectsEmptyContext();
    void callSendsExactBytes();
    void callSplitsLines_data();
    void callSplitsLines();
    void callAppendsWhenResultsAreKept();
    void clearParametersAfterFailedCall();
    void quietFailureReturnsEmptyAndKeepsText();
    void securitySegmentRaisesErrorReturned();
    void securitySegmentQuietGivesData();
    void onRpcCallSeesResult();
    void failureEventRecreatesContext();

    void createContextAccepted();
    void createContextRefusedForOption();
    void createContextOtherAnswerIsFalse();
    void createContextOtherErrorRaises();
    void contextBrokerSharesTheSocket();

    void resetDuringCallDisconnectsAndNextCallReconnects();
    void serverChangeWhileConnectedDisconnects();
    void debugNoticeBeforeEveryNewConnection();
    void noSignOnEntryFails20004();
    void refusedSignOnQuietKeepsErrorText();
    void serverTurnsConnectionAway();
    void quixValuesSurviveSameServerOnly();

    void keepAliveSentOnTimerNeverInsideCall();
    void keepAliveRestoresCallSettings();
    void keepAliveErrorGoesToPulseEvent();

    void tunnelHooksAndCaptionSuffix();
    void tunnelNotStartedMeansNoConnection();
    void contextStepFailureShowsMessageAndConnectGoesOn();
    void ccowTokenAndUserChecks();

private:
    std::unique_ptr<testing::RegistryFolder> FRegistry;
    // Lives as long as the test object and serves one test after another, so init has to empty
    // what the last one recorded.
    RecordingInterface FUi;
    UserInterface* FPreviousUi = nullptr;
};

void TestTCallport::init() {
    // Each test gets a fresh registry, so creation defaults are seen being written.
    FRegistry = std::make_unique<testing::RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    SignOnRuns = 0;
    // The entry is static and applies to brokers made later in the test. noSignOnEntryFails20004
    // takes it out again to see a connect without one.
    TCallport::SetSignOnEntry(ScriptedSignOn);
    TCallport::SetTunnelHooks({});
    TCallport::SetContextStepEntry({});
    // The token is shared by the whole process, and a connect made while it is set skips the
    // context step. A token left by an earlier test would change the next one.
    ContextLoginToken().clear();
    FUi.Texts.clear();
    FUi.Captions.clear();
    // The callback may hold references to local variables of the test that set it, so it must not
    // survive into the next test.
    FUi.OnBox = nullptr;
    FPreviousUi = InstallUserInterface(&FUi);
}

// Runs after the test function has returned, also when a check failed, so the test's local brokers
// are already destroyed when their list is inspected.
void TestTCallport::cleanup() {
    InstallUserInterface(FPreviousUi);
    // The hooks a test installs hold references to its local variables. Emptying them here keeps a
    // later test from calling into variables that are gone.
    TCallport::SetSignOnEntry({});
    TCallport::SetTunnelHooks({});
    TCallport::SetContextStepEntry({});
    // No broker of a test may outlive it in the process-wide list.
    QCOMPARE(TCallport::BrokerConnections(), nullptr);
    FRegistry.reset();
}

// --- creation -----------------------------------------------------------------------------

void TestTCallport::creationWritesRegistryDefaults() {
    TCallport broker;
    const auto lm = RegistryRoot::LocalMachine;
    QCOMPARE(ReadRegistryText(lm, BrokerKey, QStringLiteral("ClearParameters")), QStringLiteral("1"));
    QCOMPARE(ReadRegistryText(lm, BrokerKey, QStringLiteral("ClearResults")), QStringLiteral("1"));
    QCOMPARE(ReadRegistryText(lm, BrokerKey, QStringLiteral("Server")), DefaultServerName());
    QCOMPARE(ReadRegistryText(lm, BrokerKey, QStringLiteral("ListenerPort")), QStringLiteral("9200"));

    QCOMPARE(broker.BrokerVersion(), QStringLiteral("ZPQ*1.1*65"));
    QVERIFY(broker.ClearParameters());
    QVERIFY(broker.ClearResults());
    QCOMPARE(broker.Server(), DefaultServerName());
    QCOMPARE(broker.ListenerPort(), 9200);
    QCOMPARE(broker.RpcVersion(), QStringLiteral("0"));
    QCOMPARE(broker.RPCTimeLimit(), 30);
    QCOMPARE(broker.PulseInterval(), 81000);
    QVERIFY(!broker.PulseActive());
    QVERIFY(broker.KernelLogIn());
    QVERIFY(!broker.DebugMode());
    QVERIFY(!broker.Connected());
    // 0 means that there is no socket; later tests look for the same value after a disconnect.
    QCOMPARE(broker.Socket(), 0);
    QCOMPARE(broker.ShowErrorMsgs(), TShowErrorMsgs::semRaise);
    QCOMPARE(broker.ZPQWinsock->CountWidth(), 3);
}

void TestTCallport::creationReadsRegistryValues() {
    const auto lm = RegistryRoot::LocalMachine;
    WriteRegistryText(lm, BrokerKey, QStringLiteral("ClearParameters"), QStringLiteral("0"));
    // The flags are read as integers. "7" has to count as true, so it is not enough for the code
    // to compare the text with "1".
    WriteRegistryText(lm, BrokerKey, QStringLiteral("ClearResults"), QStringLiteral("7"));
    WriteRegistryText(lm, BrokerKey, QStringLiteral("Server"), QStringLiteral("broker.site.example.org"));
    WriteRegistryText(lm, BrokerKey, QStringLiteral("ListenerPort"), QStringLiteral("19945"));
    TCallport broker;
    QVERIFY(!broker.ClearParameters());
    QVERIFY(broker.ClearResults());
    QCOMPARE(broker.Server(), QStringLiteral("broker.site.example.org"));
    QCOMPARE(broker.ListenerPort(), 19945);
}

void TestTCallport::creationRejectsNonIntegerValue_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("ClearParameters") << QStringLiteral("ClearParameters") << QStringLiteral("yes");
    QTest::newRow("ClearResults") << QStringLiteral("ClearResults") << QStringLiteral("1.5");
    // The last two characters are the letter O, not zeros. Reading just the leading "92" would
    // yield a port that looks plausible, so the whole text has to be refused.
    QTest::newRow("ListenerPort") << QStringLiteral("ListenerPort") << QStringLiteral("92OO");
}

// The constructor itself must throw, so no broker exists afterwards and cleanup finds the
// process-wide list empty. The message has to quote the bad text.
void TestTCallport::creationRejectsNonIntegerValue() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    WriteRegistryText(RegistryRoot::LocalMachine, BrokerKey, name, text);
    try {
        TCallport broker;
        QFAIL("creation accepted a non-integer value");
    } catch (const EConvertError& e) {
        QVERIFY2(e.Message().contains(text), qPrintable(e.Message()));
    }
}

void TestTCallport::defaultServerIsTheBuildSetting() {
    // The name comes from the build configuration, so the test checks its form and does not fix a
    // value.
    QVERIFY(!DefaultServerName().isEmpty());
    QVERIFY(!DefaultServerName().contains(u' '));
}

// Pairs what is written with what is kept. Values under 30 are raised to 30 without an error, as
// 29 becomes 30, and larger ones such as 31 stay as they are.
void TestTCallport::rpcTimeLimitNeverBelow30_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("stored");
    QTest::newRow("10") << 10 << 30;
    QTest::newRow("0") << 0 << 30;
    QTest::newRow("-5") << -5 << 30;
    QTest::newRow("29") << 29 << 30;
    QTest::newRow("31") << 31 << 31;
    QTest::newRow("300") << 300 << 300;
}

void TestTCallport::rpcTimeLimitNeverBelow30() {
    QFETCH(int, written);
    QFETCH(int, stored);
    TCallport broker;
    broker.SetRPCTimeLimit(written);
    QCOMPARE(broker.RPCTimeLimit(), stored);
}

void TestTCallport::clearWritersEmptyTheirLists() {
    TCallport broker;
    // Writing to index 2 of an empty list creates the entries before it as well, which is why
    // Count() is 3 below.
    broker.Param()[2].SetValue(QStringLiteral("x"));
    broker.Results() << QStringLiteral("a") << QStringLiteral("b");
    // Writing false must leave both lists alone. Writing true then empties the list that belongs
    // to the flag and not the other one, which the results size checked in between shows.
    broker.SetClearParameters(false);
    broker.SetClearResults(false);
    QCOMPARE(broker.Param().Count(), 3);
    QCOMPARE(broker.Results().size(), 2);
    broker.SetClearParameters(true);
    QCOMPARE(broker.Param().Count(), 0);
    QCOMPARE(broker.Results().size(), 2);
    broker.SetClearResults(true);
    QVERIFY(broker.Results().isEmpty());
    QVERIFY(broker.ClearParameters());
    QVERIFY(broker.ClearResults());

    const QStringList lines{QStringLiteral("one"), QStringLiteral("two")};
    // SetResults stores its lines even though ClearResults is true at this point. ScriptedSignOn
    // depends on that when it restores the caller's results.
    broker.SetResults(lines);
    QCOMPARE(broker.Results(), lines);
}

void TestTCallport::paramErrorNamesTheBroker_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("unnamed") << QString()
                             << QStringLiteral("TCallport_instance.Param[3].Mult[ABC]\r\nis undefined");
    QTest::newRow("named") << QStringLiteral("Callport1")
                           << QStringLiteral("Callport1.Param[3].Mult[ABC]\r\nis undefined");
}

// A read of an absent subscript raises, although the same kind of expression creates an entry when
// it is assigned to. The message takes the broker's object name, or TCallport_instance when it has
// none.
void TestTCallport::paramErrorNamesTheBroker() {
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    TCallport broker;
    broker.setObjectName(name);
    broker.Param()[3].SetPType(TParamType::list);
    try {
        const QString value = broker.Param()[3].Mult()[QStringLiteral("ABC")];
        QFAIL(qPrintable(QStringLiteral("read an absent subscript: ") + value));
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), prefix);
    }
}

// --- connect and calls --------------------------------------------------------------------

void TestTCallport::connectSignsOnAndSelectsEmptyContext() {
    // The server is declared outside the inner block, so the broker's destructor can send its
    // goodbye and the whole conversation can be checked afterwards.
    TestServer server;
    {
        TCallport broker;
        Aim(broker, server.Peer);
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        QVERIFY(!broker.Connecting());
        QVERIFY(broker.Socket() > 0);
        QCOMPARE(SignOnRuns, 1);
        QVERIFY(broker.PulseActive());
        QCOMPARE(broker.CurrentContext(), QString());
        QVERIFY(broker.CallportError().isEmpty());

        const auto* list = TCallport::BrokerConnections();
        QVERIFY(list != nullptr);
        QCOMPARE(list->size(), std::size_t(1));
        // The list is keyed by the socket number as text and holds a pointer to the broker that
        // uses it.
        QCOMPARE(list->begin()->first, QString::number(broker.Socket()));
        QCOMPARE(list->begin()->second, &broker);

        // Writing the value it has does nothing: no second connection or sign-on.
        broker.SetConnected(true);
        QCOMPARE(SignOnRuns, 1);
    }
    // Wait for the peer before reading its records. The goodbye comes from the destructor, so the
    // script has to finish before the message list is complete.
    QVERIFY(server.Peer.WaitDone());
    QCOMPARE(server.Peer.Failures(), QStringList());
    QCOMPARE(server.Names(),
             (QList<QByteArray>{"TCPConnect", "JMS SIGNON SETUP", "ZPQ CREATE CONTEXT", "#BYE#"}));
    // The sign-on's exact call, and the empty context name scrambled (two row markers).
    QCOMPARE(server.Messages().at(1).raw, CallBytes("0", "JMS SIGNON SETUP", "50000f00011f"));
    const Message context = server.Messages().at(2);
    QCOMPARE(context.version, QByteArray("0"));
    QCOMPARE(context.values.size(), 1);
    QCOMPARE(UnscrambleText(QString::fromLatin1(context.values.at(0))), QString());
    QCOMPARE(server.Messages().at(3).raw, QByteArray("[ZPQ]10304\x05#BYE#\x04"));
}

void TestTCallport::callSendsExactBytes() {
    TestServer server;
    server.SetDefault("EXAMPLE CALL", ScriptedPeer::Reply("line 1\r\nline 2"));
    TCallport broker;
    Aim(broker, server.Peer);
    // The call is filled in before any connection exists. Call() then connects, and the sign-on
    // and the context call run in between, so this also shows that neither disturbs the caller's
    // pending parameters.
    broker.SetRemoteProcedure(QStringLiteral("EXAMPLE CALL"));
    broker.Param()[0].SetPType(TParamType::literal);
    broker.Param()[0].SetValue(QStringLiteral("ABC"));
    broker.Param()[1].SetPType(TParamType::list);
    broker.Param()[1].Mult()[QStringLiteral("1")] = QStringLiteral("X");
    broker.Param()[1].Mult()[QStringLiteral("2")] = QStringLiteral("YZ");
    broker.Call(); // connects first
    QCOMPARE(broker.Results(), (QStringList{QStringLiteral("line 1"), QStringLiteral("line 2")}));
    QCOMPARE(broker.Param().Count(), 0); // ClearParameters

    const QList<Message> calls = server.Of("EXAMPLE CALL");
    QCOMPARE(calls.size(), 1);
    // After the header come 0x01 "0" and 0x0C "EXAMPLE CALL", which is 12 bytes long. Then follow
    // the mark 5, the literal "0003ABCf" and the list "20011001Xt0012002YZf", where "t" parts the
    // two pairs and "f" closes the list, and last the end mark 0x04.
    QCOMPARE(calls.at(0).raw, FromHex("5B 5A 50 51 5D 31 31 33 30 32 01 30 0C 45 58 41"
                                      "4D 50 4C 45 20 43 41 4C 4C 35 30 30 30 33 41 42"
                                      "43 66 32 30 30 31 31 30 30 31 58 74 30 30 31 32"
                                      "30 30 32 59 5A 66 04"));
}

// CR LF counts as one break, while a lone CR or LF is a break of its own. So "a\r\rb" and
// "a\n\r\nb" each have an empty line in the middle. A break at the very end adds no further line,
// and an empty reply gives no lines at all.
void TestTCallport::callSplitsLines_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf") << QByteArray("a\r\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("lone lf and cr") << QByteArray("a\nb\rc")
                                    << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                   QStringLiteral("c")};
    QTest::newRow("cr cr") << QByteArray("a\r\rb")
                           << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("lf crlf") << QByteArray("a\n\r\nb")
                             << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("trailing break") << QByteArray("a\r\n") << QStringList{QStringLiteral("a")};
    QTest::newRow("empty lines kept")
        << QByteArray("\r\n\r\nz") << QStringList{QString(), QString(), QStringLiteral("z")};
    QTest::newRow("empty result") << QByteArray() << QStringList();
    // Bytes are taken as Latin-1, so 0xE9 becomes the single character U+00E9. Decoding as UTF-8
    // would not give that character.
    QTest::newRow("high byte") << QByteArray("caf\xe9") << QStringList{QStringLiteral("caf\u00e9")};
}

void TestTCallport::callSplitsLines() {
    QFETCH(QByteArray, data);
    QFETCH(QStringList, lines);
    TestServer server;
    server.SetDefault("LINES", ScriptedPeer::Reply(data));
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetRemoteProcedure(QStringLiteral("LINES"));
    // The old content has to disappear: lstCall replaces the list it is given and does not append
    // to it.
    QStringList out{QStringLiteral("stale")};
    broker.lstCall(out);
    QCOMPARE(out, lines);
    broker.SetRemoteProcedure(QStringLiteral("LINES"));
    // strCall gives the reply as one text with its line breaks untouched, including one at the
    // end.
    QCOMPARE(broker.strCall(), QString::fromLatin1(data));
}

void TestTCallport::callAppendsWhenResultsAreKept() {
    TestServer server;
    server.Queue("PART", ScriptedPeer::Reply("a\r\nb"));
    server.Queue("PART", ScriptedPeer::Reply("c"));
    server.Queue("PART", ScriptedPeer::Reply("d"));
    TCallport broker;
    Aim(broker, server.Peer);
    // With the flag off, lines from successive calls collect in Results(). The sign-on inside the
    // first call must leave no lines there either, which its restore step takes care of.
    broker.SetClearResults(false);
    broker.SetRemoteProcedure(QStringLiteral("PART"));
    broker.Call();
    // The procedure name survives a call, so it need not be set again for the next one.
    broker.Call();
    QCOMPARE(broker.Results(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // This empties the list at once, so "a", "b" and "c" are gone before the third call brings
    // "d".
    broker.SetClearResults(true);
    broker.Call();
    QCOMPARE(broker.Results(), QStringList{QStringLiteral("d")});
}

void TestTCallport::clearParametersAfterFailedCall() {
    TestServer server;
    server.SetDefault("FAILS", ScriptedPeer::Reply("\x18"
                                                   "Undefined variable"));
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetConnected(true);
    broker.SetRemoteProcedure(QStringLiteral("FAILS"));
    broker.Param()[0].SetValue(QStringLiteral("p0"));
    // Index 4 makes the list five entries long, so the count of 0 further down shows that the
    // whole list was emptied.
    broker.Param()[4].SetValue(QStringLiteral("p4"));
    try {
        broker.strCall();
        QFAIL("the server error report was not raised");
    } catch (const EBrokerError& e) {
        // 20002 is the code given to an error reported by the server. Action carries the server's
        // own text without the leading 0x18.
        QCOMPARE(e.Code, 20002);
        QCOMPARE(e.Action, QStringLiteral("Undefined variable"));
        QCOMPARE(broker.CallportError(), e.Message());
    }
    QCOMPARE(broker.Param().Count(), 0);
    QVERIFY(broker.Connected()); // a server error keeps the connection

    // Without ClearParameters the caller's parameters stay.
    broker.SetClearParameters(false);
    broker.Param()[0].SetValue(QStringLiteral("kept"));
    // The procedure name is still FAILS. The one parameter survives the raise because the flag is
    // off.
    QVERIFY_THROWS_EXCEPTION(EBrokerError, broker.strCall());
    QCOMPARE(broker.Param().Count(), 1);
}

void TestTCallport::quietFailureReturnsEmptyAndKeepsText() {
    TestServer server;
    server.SetDefault("FAILS", ScriptedPeer::Reply("\x18"
                                                   "Bad input"));
    server.SetDefault("WORKS", ScriptedPeer::Reply("fine"));
    TCallport broker;
    Aim(broker, server.Peer);
    // In quiet mode a failure raises nothing, so the caller has to look at CallportError() to tell
    // a failed call from one that returned an empty text.
    broker.SetShowErrorMsgs(TShowErrorMsgs::semQuiet);
    broker.SetRemoteProcedure(QStringLiteral("FAILS"));
    QCOMPARE(broker.strCall(), QString());
    QCOMPARE(broker.CallportError(), BrokerErrorMessage(QStringLiteral("Bad input"), MnemonicFor(20002)));
    broker.SetRemoteProcedure(QStringLiteral("FAILS"));
    broker.Call();
    QVERIFY(broker.Results().isEmpty());
    // The next success empties it.
    broker.SetRemoteProcedure(QStringLiteral("WORKS"));
    QCOMPARE(broker.strCall(), QStringLiteral("fine"));
    // The text belongs to the latest call. A success clears it, so it must be read before the next
    // call is made.
    QCOMPARE(broker.CallportError(), QString());
}

void TestTCallport::securitySegmentRaisesErrorReturned() {
    TestServer server;
    // The third argument fills the reply's security segment, which travels beside the data. A
    // reply can thus hold both a result and a refusal.
    server.SetDefault("GUARDED", ScriptedPeer::Reply("data", {}, "Access to GUARDED is not allowed"));
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetRemoteProcedure(QStringLiteral("GUARDED"));
    try {
        broker.strCall();
        QFAIL("a security segment was not raised");
    } catch (const EBrokerError& e) {
        // The text is passed on as it came, without the frame that BrokerErrorMessage puts around
        // other errors, and the code is 0.
        QCOMPARE(e.Message(), QStringLiteral("Access to GUARDED is not allowed"));
        QCOMPARE(e.Code, 0);
        QCOMPARE(e.Action, QStringLiteral("Error Returned"));
        QCOMPARE(e.Mnemonic, QString());
    }
    QCOMPARE(broker.CallportError(), QStringLiteral("Access to GUARDED is not allowed"));
    QVERIFY(broker.Connected());
}

void TestTCallport::securitySegmentQuietGivesData() {
    TestServer server;
    server.SetDefault("GUARDED", ScriptedPeer::Reply("data", {}, "No"));
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetShowErrorMsgs(TShowErrorMsgs::semQuiet);
    broker.SetRemoteProcedure(QStringLiteral("GUARDED"));
    // Quietly, the data still reaches the caller although the security text is set. This differs
    // from a server error, where the quiet result is empty.
    QCOMPARE(broker.strCall(), QStringLiteral("data"));
    QCOMPARE(broker.CallportError(), QStringLiteral("No"));
}

void TestTCallport::onRpcCallSeesResult() {
    TestServer server;
    server.SetDefault("ECHO", ScriptedPeer::Reply("x^y"));
    server.SetDefault("FAILS", ScriptedPeer::Reply("\x18oops"));
    TCallport broker;
    Aim(broker, server.Peer);
    // Connecting before the event is set keeps the sign-on and context calls out of the recorded
    // list.
    broker.SetConnected(true);
    QStringList seen;
    broker.OnRPCCall = [&](TCallport& sender) {
        QCOMPARE(&sender, &broker);
        seen << sender.RemoteProcedure() + u'=' + sender.OnCallResultStr();
        // Fired before ClearParameters empties the list.
        seen << QString::number(sender.Param().Count());
    };
    broker.SetRemoteProcedure(QStringLiteral("ECHO"));
    broker.Param()[0].SetValue(QStringLiteral("v"));
    broker.strCall();
    broker.SetRemoteProcedure(QStringLiteral("FAILS"));
    QVERIFY_THROWS_EXCEPTION(EBrokerError, broker.strCall());
    // The event also fires for a call that fails, with an empty result. The count is 1 for ECHO
    // because its parameter is still there, and 0 for FAILS because it was emptied after ECHO.
    QCOMPARE(seen, (QStringList{QStringLiteral("ECHO=x^y"), QStringLiteral("1"), QStringLiteral("FAILS="),
                                QStringLiteral("0")}));
}

void TestTCallport::failureEventRecreatesContext() {
    TestServer server;
    server.SetDefault("FAILS", ScriptedPeer::Reply("\x18oops"));
    TCallport broker;
    Aim(broker, server.Peer);
    QVERIFY(broker.CreateContext(QStringLiteral("QX KOLT GUI CHART")));
    int failures = 0;
    QString textInEvent;
    // With this event set, a failing call reports here and returns an empty result, although the
    // broker is still in its raising mode.
    broker.OnCallportFailure = [&](TCallport& b) {
        ++failures;
        textInEvent = b.CallportError();
    };
    broker.SetRemoteProcedure(QStringLiteral("FAILS"));
    QCOMPARE(broker.strCall(), QString()); // no raise
    QCOMPARE(failures, 1);
    QCOMPARE(textInEvent, BrokerErrorMessage(QStringLiteral("oops"), MnemonicFor(20002)));
    QCOMPARE(broker.CurrentContext(), QStringLiteral("QX KOLT GUI CHART"));
    const QList<Message> contexts = server.Of("ZPQ CREATE CONTEXT");
    QCOMPARE(contexts.size(), 3); // "", the option, the option again after the failure
    QCOMPARE(UnscrambleText(QString::fromLatin1(contexts.at(2).values.value(0))),
             QStringLiteral("QX KOLT GUI CHART"));
}

// --- context ------------------------------------------------------------------------------

void TestTCallport::createContextAccepted() {
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    // CreateContext connects by itself, so the server sees two context calls: the empty name from
    // the connect and then this option. That is why the test looks at index 1.
    QVERIFY(broker.CreateContext(QStringLiteral("QX KOLT GUI CHART"))); // connects first
    QCOMPARE(broker.CurrentContext(), QStringLiteral("QX KOLT GUI CHART"));
    QVERIFY(broker.CallportError().isEmpty());
    const QList<Message> contexts = server.Of("ZPQ CREATE CONTEXT");
    QCOMPARE(contexts.size(), 2);
    const QString sent = QString::fromLatin1(contexts.at(1).values.value(0));
    QVERIFY(sent != QStringLiteral("QX KOLT GUI CHART")); // scrambled on the wire
    QCOMPARE(UnscrambleText(sent), QStringLiteral("QX KOLT GUI CHART"));
    // The context broker's tag and version are its own; it sends version "0".
    QCOMPARE(contexts.at(1).version, QByteArray("0"));
}

void TestTCallport::createContextRefusedForOption() {
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    // A first context is accepted so that the refusal has something to take away. It also makes
    // the connect and this option use the default reply before the refusal is queued.
    QVERIFY(broker.CreateContext(QStringLiteral("FIRST OPTION")));
    server.Queue("ZPQ CREATE CONTEXT",
                 ScriptedPeer::Reply("\x18"
                                     "User JDOE does not have access to option QX KOLT GUI CHART"));
    // A report that the user lacks access to the option is an ordinary answer: the method returns
    // false and does not raise, even in the raising mode. The former context is not kept, and the
    // connection stays open.
    QVERIFY(!broker.CreateContext(QStringLiteral("QX KOLT GUI CHART")));
    QCOMPARE(broker.CurrentContext(), QString());
    QVERIFY(broker.CallportError().contains(QStringLiteral("does not have access to option")));
    QVERIFY(broker.Connected());
}

void TestTCallport::createContextOtherAnswerIsFalse() {
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    QVERIFY(broker.CreateContext(QStringLiteral("ONE")));
    server.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("0"));
    // The server answered without an error, but only "1" has been shown to mean acceptance here,
    // and "0" must not. The current context ends up empty, not "ONE".
    QVERIFY(!broker.CreateContext(QStringLiteral("TWO")));
    QCOMPARE(broker.CurrentContext(), QString());
}

void TestTCallport::createContextOtherErrorRaises() {
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    QVERIFY(broker.CreateContext(QStringLiteral("ONE")));
    server.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("\x18"
                                                           "Context file locked"));
    try {
        // Unlike the refusal for an option, a server error with another text reaches the caller as
        // an exception. The current context is emptied in this case as well.
        broker.CreateContext(QStringLiteral("TWO"));
        QFAIL("another broker error was swallowed");
    } catch (const EBrokerError& e) {
        QCOMPARE(e.Code, 20002);
        QCOMPARE(e.Action, QStringLiteral("Context file locked"));
    }
    QCOMPARE(broker.CurrentContext(), QString());
    QCOMPARE(broker.CallportError(),
             BrokerErrorMessage(QStringLiteral("Context file locked"), MnemonicFor(20002)));

    // Quietly: false, and the context broker's error text is handed on.
    broker.SetShowErrorMsgs(TShowErrorMsgs::semQuiet);
    server.Queue("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("\x18Still locked"));
    QVERIFY(!broker.CreateContext(QStringLiteral("TWO")));
    QCOMPARE(broker.CallportError(), BrokerErrorMessage(QStringLiteral("Still locked"), MnemonicFor(20002)));
}

void TestTCallport::contextBrokerSharesTheSocket() {
    TestServer server;
    server.SetDefault("AFTER", ScriptedPeer::Reply("still here"));
    {
        TCallport broker;
        Aim(broker, server.Peer);
        // Each CreateContext makes its call through a second broker that borrows this broker's
        // socket. Doing it twice shows that the first one left the connection usable.
        QVERIFY(broker.CreateContext(QStringLiteral("A")));
        QVERIFY(broker.CreateContext(QStringLiteral("B")));
        // Each context broker registered for the shared socket and was destroyed without
        // closing it: only this broker is listed, and calls go on over the one connection.
        const auto* list = TCallport::BrokerConnections();
        QVERIFY(list != nullptr);
        QCOMPARE(list->size(), std::size_t(1));
        QCOMPARE(list->begin()->second, &broker);
        QVERIFY(broker.children().isEmpty());
        broker.SetRemoteProcedure(QStringLiteral("AFTER"));
        QCOMPARE(broker.strCall(), QStringLiteral("still here"));
        QCOMPARE(server.Peer.Connections(), 1);
        // A goodbye at this point would mean that a context broker had ended the connection it
        // merely borrowed. The one goodbye expected comes when the outer broker is destroyed.
        QCOMPARE(server.Count("#BYE#"), 0);
    }
    QVERIFY(server.Peer.WaitDone());
    QCOMPARE(server.Count("#BYE#"), 1);
    QCOMPARE(server.Peer.Failures(), QStringList());
}

// --- connection loss, reconnects, settings that disconnect ---------------------------------

void TestTCallport::resetDuringCallDisconnectsAndNextCallReconnects() {
    // Six lines are enough, since the sign-on looks no further than the "1" at index 5.
    const QByteArray signOn = ScriptedPeer::Reply("S\r\nV\r\nU\r\n\r\n0\r\n1");
    // The first connection is reset while the client waits for the rest of its reply.
    ScriptedPeer script;
    // Each connection goes through handshake, sign-on and empty context, in that order, before
    // WORK arrives. The first then sends a piece of a reply without its end and resets after a
    // pause, which gives the client time to be waiting in its read. The second answers in full and
    // expects an orderly goodbye. In the piece sent, the length 9 must be given, because the text
    // begins with zero bytes and would otherwise end at the first.
    script.Accept()
        .ReadMessage()
        .Send(ScriptedPeer::Reply("accept"))
        .ReadMessage()
        .Send(signOn)
        .ReadMessage()
        .Send(ScriptedPeer::Reply("1"))
        .Expect(CallBytes("0", "WORK", "54f"))
        .Send(QByteArray("\0\0part of", 9))
        .Pause(100)
        .Reset()
        .Accept()
        .ReadMessage()
        .Send(ScriptedPeer::Reply("accept"))
        .ReadMessage()
        .Send(signOn)
        .ReadMessage()
        .Send(ScriptedPeer::Reply("1"))
        .Expect(CallBytes("0", "WORK", "54f"))
        .Send(ScriptedPeer::Reply("done"))
        .Expect("[ZPQ]10304\x05#BYE#\x04")
        .Send(ScriptedPeer::Reply("#BYE#"))
        .ExpectClosed();
    script.Start();
    {
        TCallport broker;
        Aim(broker, script);
        broker.SetConnected(true);
        broker.SetRemoteProcedure(QStringLiteral("WORK"));
        try {
            broker.strCall();
            QFAIL("a reset connection did not raise");
        } catch (const EBrokerError& e) {
            // 10054 is the Winsock code for a connection reset by the other side, and the action
            // names the socket function that reported it.
            QVERIFY2(e.Code == 10054, qPrintable(e.Message()));
            QCOMPARE(e.Action, QStringLiteral("recv"));
        }
        // Losing the connection has to undo everything a connect set up: the socket, the timer and
        // the entry in the process-wide list. A timer left running would send a keep-alive over a
        // dead socket.
        QVERIFY(!broker.Connected());
        QCOMPARE(broker.Socket(), 0);
        QVERIFY(!broker.PulseActive());
        QCOMPARE(TCallport::BrokerConnections(), nullptr);
        QVERIFY(!broker.CallportError().isEmpty());

        broker.SetRemoteProcedure(QStringLiteral("WORK"));
        // The call connects again without being told to, including a second sign-on, and then
        // succeeds.
        QCOMPARE(broker.strCall(), QStringLiteral("done"));
        QVERIFY(broker.Connected());
        QCOMPARE(SignOnRuns, 2);
        QVERIFY(broker.PulseActive());
    }
    QVERIFY(script.WaitDone());
    QCOMPARE(script.Failures(), QStringList());
    QCOMPARE(script.Connections(), 2);
}

void TestTCallport::serverChangeWhileConnectedDisconnects() {
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetConnected(true);
    broker.SetServer(server.Peer.Host()); // the same text: nothing happens
    QVERIFY(broker.Connected());
    // The broker cannot stay connected to one server while naming another, so a new name closes
    // the connection in the orderly way, even though this one may lead to the same machine.
    broker.SetServer(QStringLiteral("localhost"));
    QVERIFY(!broker.Connected());
    QCOMPARE(broker.Socket(), 0);
    QVERIFY(!broker.PulseActive());
    QCOMPARE(broker.Server(), QStringLiteral("localhost"));
    QVERIFY(server.Peer.WaitDone());
    QCOMPARE(server.Count("#BYE#"), 1);
    QCOMPARE(SignOnRuns, 1); // it does not reconnect
}

void TestTCallport::debugNoticeBeforeEveryNewConnection() {
    TestServer server(2);
    const QString notice = QStringLiteral(
        "Control of debugging has been moved from the client to the server. To start a Debug session, do the "
        "following:\r\n\r\n1. On the server, set initial breakpoints where desired.\r\n2. DO "
        "DEBUG^ZPQTCPM.\r\n3. "
        "Enter a unique Listener port number (i.e., a port number not in general use).\r\n4. Connect the "
        "client "
        "application using the port number entered in Step #3.");
    QList<int> connectionsAtNotice;
    // Notes how many connections the peer has at the moment each box appears, which is what proves
    // that the notice comes first.
    FUi.OnBox = [&] { connectionsAtNotice << server.Peer.Connections(); };
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetDebugMode(true);
    broker.SetConnected(true);
    // The context broker uses the socket that is already open, so there is no new connection to
    // announce.
    QVERIFY(broker.CreateContext(QStringLiteral("CTX"))); // the context broker shows nothing
    broker.SetConnected(false);
    broker.SetConnected(true);
    QCOMPARE(FUi.Texts, (QStringList{notice, notice}));
    // Each notice came before its connection was made.
    QCOMPARE(connectionsAtNotice, (QList<int>{0, 1}));
    QCOMPARE(server.Peer.Connections(), 2);
}

void TestTCallport::noSignOnEntryFails20004() {
    // Takes out the entry that init installed, so the handshake succeeds and the connect has
    // nothing to sign on with.
    TCallport::SetSignOnEntry({});
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    try {
        broker.SetConnected(true);
        QFAIL("a connect without a sign-on succeeded");
    } catch (const EBrokerError& e) {
        QCOMPARE(e.Code, 20004);
        QCOMPARE(e.Action, QString());
        QCOMPARE(e.Message(),
                 QStringLiteral("Error encountered.\r\nFunction was: \r\nError was: Sign-on was not "
                                "completed."));
        QVERIFY(!broker.LogIn().ErrorText().isEmpty());
        // CallportError holds the exception's message, a line feed and the sign-on's own text, so
        // it tells more than the exception does.
        QCOMPARE(broker.CallportError(), e.Message() + u'\n' + broker.LogIn().ErrorText());
    }
    QVERIFY(!broker.Connected());
    QVERIFY(!broker.Connecting());
    QCOMPARE(broker.Socket(), 0);
    QVERIFY(!broker.PulseActive());
    QVERIFY(server.Peer.WaitDone()); // the socket was closed
    // No context call appears in the list: a connect that fails at the sign-on goes straight to
    // the goodbye.
    QCOMPARE(server.Names(), (QList<QByteArray>{"TCPConnect", "#BYE#"}));
}

void TestTCallport::refusedSignOnQuietKeepsErrorText() {
    // Two connections are needed, one for the explicit connect and one for the attempt that
    // strCall makes by itself.
    TestServer server(2);
    server.SetDefault("JMS SIGNON SETUP", ScriptedPeer::Reply("S\r\nV\r\nU\r\n\r\n0\r\n0"));
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetShowErrorMsgs(TShowErrorMsgs::semQuiet);
    broker.SetConnected(true); // no raise
    QVERIFY(!broker.Connected());
    QCOMPARE(broker.Socket(), 0);
    QCOMPARE(broker.CallportError(), BrokerErrorMessage(QString(), MnemonicFor(20004)) +
                                         QStringLiteral("\nInvalid Access/Verify Codes"));
    // A call on a broker whose connect failed quietly connects again, fails again, and sends
    // nothing over a socket it does not have.
    broker.SetRemoteProcedure(QStringLiteral("ANY"));
    broker.Param()[0].SetValue(QStringLiteral("v"));
    QCOMPARE(broker.strCall(), QString());
    // The parameters are emptied although the call was not sent, the same as after a call the
    // server refused.
    QCOMPARE(broker.Param().Count(), 0);
    QVERIFY(broker.CallportError().contains(QStringLiteral("Invalid Access/Verify Codes")));
    QVERIFY(server.Peer.WaitDone());
    QCOMPARE(server.Count("ANY"), 0);
    QCOMPARE(SignOnRuns, 2);
}

void TestTCallport::serverTurnsConnectionAway() {
    ScriptedPeer peer;
    // A handshake answer other than "accept" ends the attempt. The client must close the socket
    // itself, which the last step of the script checks.
    peer.Accept().ReadMessage().Send(ScriptedPeer::Reply("(connection lost)")).ExpectClosed();
    peer.Start();
    TCallport broker;
    Aim(broker, peer);
    try {
        broker.SetConnected(true);
        QFAIL("a refused handshake connected");
    } catch (const EBrokerError& e) {
        QCOMPARE(e.Code, 10002);
    }
    QVERIFY(!broker.Connected());
    // The sign-on must not start on a connection that the server has turned away.
    QCOMPARE(SignOnRuns, 0);
    QVERIFY(peer.WaitDone());
    QCOMPARE(peer.Failures(), QStringList());
}

void TestTCallport::quixValuesSurviveSameServerOnly() {
    // Both servers listen at the same time on the same host, so their ports differ. The first
    // accepts two connections, for the connect and the reconnect.
    TestServer first(2);
    TestServer second;
    TCallport broker;
    Aim(broker, first.Peer);
    broker.SetConnected(true);
    broker.SetQuixSECID(QStringLiteral("SECID"));
    broker.SetQuixADUPN(QStringLiteral("jdoe@site"));
    broker.SetIPprotocol(4);
    broker.SetConnected(false);
    // Disconnecting alone does not discard the values. They belong to a server and port, so the
    // reconnect to the same pair still finds them.
    broker.SetConnected(true); // same server and port
    QCOMPARE(broker.QuixSECID(), QStringLiteral("SECID"));
    QCOMPARE(broker.IPprotocol(), 4);
    broker.SetConnected(false);
    broker.SetListenerPort(second.Peer.Port());
    broker.SetConnected(true);
    QVERIFY(broker.Connected());
    // After a connect to another port the texts are empty and the number is back at 0, so values
    // from one server are not carried over to the next.
    QCOMPARE(broker.QuixSECID(), QString());
    QCOMPARE(broker.QuixADUPN(), QString());
    QCOMPARE(broker.IPprotocol(), 0);
}

// --- keep-alive ---------------------------------------------------------------------------

void TestTCallport::keepAliveSentOnTimerNeverInsideCall() {
    TestServer server;
    server.SetDefault("SLOW", ScriptedPeer::Reply("slow"));
    // The delay is several times the 40 ms interval set below, so a timer left running during the
    // call would have come due in the meantime.
    server.SetDelay("SLOW", 300);
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetConnected(true);
    QList<bool> pulseDuringCall;
    broker.OnRPCCall = [&](TCallport& b) { pulseDuringCall << b.PulseActive(); };
    broker.SetPulseInterval(40);
    // QTRY keeps the event loop turning, without which the timer could not fire. Waiting for two
    // messages shows that the timer starts again after a keep-alive.
    QTRY_VERIFY_WITH_TIMEOUT(server.Count("ZPQ IM HERE") >= 2, 5000);
    // The keep-alive uses its own version, "1.106", which is 5 bytes, and a name of 11 bytes,
    // 0x0B. The literal is split after \x05 because the digit 1 would otherwise be read as part of
    // the escape.
    QCOMPARE(server.Of("ZPQ IM HERE").at(0).raw, QByteArray("[ZPQ]11302\x05"
                                                            "1.106\x0bZPQ IM HERE54f\x04"));

    broker.SetRemoteProcedure(QStringLiteral("SLOW"));
    QCOMPARE(broker.strCall(), QStringLiteral("slow"));
    QVERIFY(broker.PulseActive()); // restarted after the call
    // The timer was stopped during every call, the keep-alive's own included.
    QVERIFY(!pulseDuringCall.isEmpty());
    QVERIFY(!pulseDuringCall.contains(true));
    // Waits until a keep-alive is recorded behind the slow call, so the restarted timer is seen to
    // do its work and not just to be active.
    QTRY_VERIFY_WITH_TIMEOUT(server.Names().lastIndexOf("ZPQ IM HERE") > server.Names().indexOf("SLOW"),
                             5000);

    broker.SetConnected(false);
    QVERIFY(!broker.PulseActive());
}

void TestTCallport::keepAliveRestoresCallSettings() {
    TestServer server;
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetConnected(true);
    // Switched off so that the parameters would survive an ordinary call; what the test asks is
    // whether they also survive the keep-alive, which has none of its own.
    broker.SetClearParameters(false);
    broker.SetRemoteProcedure(QStringLiteral("MY PROC"));
    broker.SetRpcVersion(QStringLiteral("7"));
    broker.Param()[0].SetValue(QStringLiteral("KEEP"));
    broker.Param()[1].SetPType(TParamType::list);
    broker.Param()[1].Mult()[QStringLiteral("a")] = QStringLiteral("1");
    broker.Results() << QStringLiteral("untouched");
    // Calls the timer's handler directly, so exactly one keep-alive is sent and the test does not
    // depend on timing.
    broker.PulseTimerTick();
    QCOMPARE(server.Count("ZPQ IM HERE"), 1);
    // The user's version "7" and the two parameters must not leak into the message: it carries
    // "1.106" and the empty section "54f".
    QCOMPARE(server.Of("ZPQ IM HERE").at(0).raw, QByteArray("[ZPQ]11302\x05"
                                                            "1.106\x0bZPQ IM HERE54f\x04"));
    QVERIFY(!broker.ClearParameters());
    QCOMPARE(broker.RemoteProcedure(), QStringLiteral("MY PROC"));
    QCOMPARE(broker.RpcVersion(), QStringLiteral("7"));
    QCOMPARE(broker.Param().Count(), 2);
    QCOMPARE(broker.Param()[0].Value(), QStringLiteral("KEEP"));
    // The entry was written under "a" and is read back under "A". Reading an absent subscript
    // would raise, so this also proves that the entry is there.
    QCOMPARE(broker.Param()[1].Mult()[QStringLiteral("A")].Value(), QStringLiteral("1"));
    QCOMPARE(broker.Results(), QStringList{QStringLiteral("untouched")});
}

void TestTCallport::keepAliveErrorGoesToPulseEvent() {
    TestServer server;
    server.SetDefault("ZPQ IM HERE", ScriptedPeer::Reply("\x18gone"));
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetConnected(true);
    broker.SetRemoteProcedure(QStringLiteral("MINE"));
    // Called directly and without an event, the error goes to the caller. The procedure name must
    // be restored on this path too, which the next line checks.
    QVERIFY_THROWS_EXCEPTION(EBrokerError, broker.PulseTimerTick());
    QCOMPARE(broker.RemoteProcedure(), QStringLiteral("MINE"));

    QStringList events;
    broker.OnPulseError = [&](TCallport& b, const QString& text) {
        QCOMPARE(&b, &broker);
        events << text;
    };
    // With the event set, the error is delivered as text and the tick returns normally.
    broker.PulseTimerTick();
    QCOMPARE(events, QStringList{BrokerErrorMessage(QStringLiteral("gone"), MnemonicFor(20002))});

    // From the timer, without the event, the error is shown instead of crossing the event loop.
    broker.OnPulseError = nullptr;
    broker.SetPulseInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(!FUi.Texts.isEmpty(), 5000);
    QCOMPARE(FUi.Texts.at(0), BrokerErrorMessage(QStringLiteral("gone"), MnemonicFor(20002)));
    // Stops the timer, since the server would refuse each further keep-alive and put up another
    // box.
    broker.SetConnected(false);
}

// --- seams --------------------------------------------------------------------------------

void TestTCallport::tunnelHooksAndCaptionSuffix() {
    TestServer server;
    QList<int> exitCodes;
    bool started = false;
    TCallport::TunnelHooks hooks;
    hooks.ReadSecureCommandLine = [](TCallport& b) { b.SetSSHUser(QStringLiteral("user1")); };
    // The host and port returned here are what the broker connects to in place of its own
    // settings. In this test they lead to the scripted server.
    hooks.StartTunnel = [&](TCallport& b) -> std::optional<std::pair<QString, int>> {
        started = true;
        b.SetIPsecSecurity(2);
        return std::make_pair(server.Peer.Host(), int(server.Peer.Port()));
    };
    hooks.TunnelProcessPresent = [&] { return started; };
    hooks.TerminateTunnelProcess = [&](int code) { exitCodes << code; };
    TCallport::SetTunnelHooks(hooks);

    QObject window; // stands for the owner form: it carries a window title
    window.setProperty("windowTitle", QStringLiteral("Reassign Orders"));
    // The broker is a child of the window and changes the window's title. If a check fails early,
    // the window deletes the broker while the server and the variables the hooks refer to, all
    // declared earlier, still exist.
    auto* broker = new TCallport(&window);
    broker->SetServer(QStringLiteral("clinical.example.org")); // reached through the tunnel only
    broker->SetListenerPort(9200);
    broker->SetUseSecureConnection(TSecure::securePlink);
    broker->SetConnected(true);
    QVERIFY(broker->Connected());
    QCOMPARE(broker->SSHUser(), QStringLiteral("user1"));
    QCOMPARE(window.property("windowTitle").toString(),
             QStringLiteral("Reassign Orders (SSH Secure connection)"));
    broker->SetConnected(false);
    // Disconnecting removes exactly what connecting added to the title, and the tunnel process is
    // ended once, with exit code 10.
    QCOMPARE(window.property("windowTitle").toString(), QStringLiteral("Reassign Orders"));
    QCOMPARE(exitCodes, QList<int>{10});
    // Deleting the broker here also takes it off the window's list of children, so the window does
    // not delete it a second time.
    delete broker;
}

void TestTCallport::tunnelNotStartedMeansNoConnection() {
    TCallport::TunnelHooks hooks;
    // An empty result means that the tunnel did not start. The connect then gives up without an
    // error, even in the raising mode, so callers have to check Connected().
    hooks.StartTunnel = [](TCallport&) { return std::optional<std::pair<QString, int>>(); };
    TCallport::SetTunnelHooks(hooks);
    TCallport broker;
    broker.SetUseSecureConnection(TSecure::secureAttachmate);
    broker.SetConnected(true); // no error
    QVERIFY(!broker.Connected());
    QVERIFY(!broker.Connecting());
    QVERIFY(broker.CallportError().isEmpty());
    QCOMPARE(SignOnRuns, 0);
}

void TestTCallport::contextStepFailureShowsMessageAndConnectGoesOn() {
    TestServer server(2);
    FakeContextManager contextor;
    int steps = 0;
    // The step throws on purpose. The broker has to catch the exception, show its own fixed
    // message and finish the connect, because the context manager is optional for a working
    // connection.
    TCallport::SetContextStepEntry([&](TCallport& b) {
        ++steps;
        QCOMPARE(b.Contextor(), &contextor);
        throw EZevraError(QStringLiteral("context manager not running"));
    });
    TCallport broker;
    Aim(broker, server.Peer);
    broker.SetContextor(&contextor);
    broker.SetConnected(true);
    QVERIFY(broker.Connected());
    QCOMPARE(steps, 1);
    QCOMPARE(FUi.Texts, QStringList{QStringLiteral("Problem with Contextor.Run")});

    // Signed on with a context token: nothing is published.
    broker.SetConnected(false);
    // With a token present the step is left out on the second connect, so the counter stays at 1.
    // init empties the token before the next test.
    ContextLoginToken() = QStringLiteral("TOKEN");
    broker.SetConnected(true);
    QCOMPARE(steps, 1);
}

void TestTCallport::ccowTokenAndUserChecks() {
    TCallport broker;
    FakeContextManager contextor;
    // A null manager is allowed and gives an empty token, the same as a manager whose context is
    // empty.
    QCOMPARE(broker.GetCCOWtoken(nullptr), QString());
    QVERIFY(!broker.WasUserDefined());
    QCOMPARE(broker.GetCCOWtoken(&contextor), QString());
    QVERIFY(!broker.WasUserDefined());
    QCOMPARE(broker.CCOWLogonIDName(), QStringLiteral("user.id.logon.zevralogon"));

    contextor.Current.Add({QStringLiteral("User.Id.Logon.ZevraToken"), QStringLiteral("TOK123")});
    contextor.Current.Add({QStringLiteral("user.id.logon.zevraname"), QStringLiteral("DOE,JANE")});
    // The token item is named in mixed case and the name item in lower case, and both are found.
    // WasUserDefined() turns true once a token was obtained.
    QCOMPARE(broker.GetCCOWtoken(&contextor), QStringLiteral("TOK123"));
    QVERIFY(broker.WasUserDefined());
    QCOMPARE(broker.CCOWLogonNameValue(), QStringLiteral("DOE,JANE"));
    QCOMPARE(broker.CCOWLogonVpidValue(), QString());

    // Without a context manager nobody can have cleared the user, so the answer is false. With
    // one, it depends on whether the current context has a logon item; the token and name items
    // already there do not count.
    QVERIFY(!broker.IsUserCleared()); // no Contextor set on the broker
    broker.SetContextor(&contextor);
    QVERIFY(broker.IsUserCleared()); // no logon item
    contextor.Current.Add({QStringLiteral("user.id.logon.zevralogon"), QStringLiteral("42")});
    QVERIFY(!broker.IsUserCleared());

    TZevraUser user;
    user.SetName(QStringLiteral("DOE,JANE"));
    broker.SetUser(user);
    ContextItemCollection proposed;
    proposed.Add({QStringLiteral("user.co.name"), QStringLiteral("DOE,JANE")});
    // The proposed name equals the broker's user, so no change of user is pending. Adding a logon
    // name that differs from it turns the answer to true.
    QVERIFY(!broker.IsUserContextPending(proposed));
    proposed.Add({QStringLiteral("user.id.logon.zevraname"), QStringLiteral("ROE,RICHARD")});
    QVERIFY(broker.IsUserContextPending(proposed));
}

// A QCoreApplication is enough, since boxes go to RecordingInterface and the window title is a
// plain property. The moc output is included below because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestTCallport)
#include "tst_callport.moc"
