// A reply that never ends, against a scripted loopback peer that streams data without the end
// mark: the call's time limit holds however fast the bytes come, a reply larger than the size
// bound fails with a clear broker error while the memory stays bounded, the drain of such a
// reply ends, and closing after an abandoned call does not wait for the reply. Every route
// (text, lines, a line sink) is held to the same bounds.

#include "TransportCheck.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Registry.h"
#include "fixtures/ScriptedPeer.h"
#include "platform/Exceptions.h"
#include "platform/PosixSocket.h"
#include "platform/UserInterface.h"

#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include <optional>

using namespace zevra;
using zevra::testing::BrokerErrorOf;
using zevra::testing::Handshake;
using zevra::testing::ScriptedPeer;
using namespace Qt::StringLiterals;

namespace {

// Lines of data without an end mark.
QByteArray Flood(int size) {
    QByteArray chunk;
    while (chunk.size() < size)
        chunk += "PATIENT,ENDLESS^7001^3250101\r\n";
    return chunk;
}

// The peak resident size of this process so far, in kilobytes.
long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

enum class Route { Text, Lines, Sink };

// One call of "EXAMPLE" by `route`; the broker error it raised, if any.
std::optional<EBrokerError> CallBy(Route route, TZPQWinsock& t, int handle, int seconds,
                                   qsizetype* lineCount) {
    return BrokerErrorOf([&] {
        QString sec, app;
        switch (route) {
        case Route::Text:
            t.tCall(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, seconds);
            break;
        case Route::Lines: {
            QStringList lines;
            t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, seconds, lines);
            break;
        }
        case Route::Sink:
            t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, seconds,
                         [lineCount](QString&&) { ++*lineCount; });
            break;
        }
    });
}

// Connects `t` to `peer` and makes one call that the peer does not answer in time (limit 1 s);
// the 10060 it raised, or nothing when the connect or the time-out did not happen.
std::optional<EBrokerError> AbandonedCall(TZPQWinsock& t, const ScriptedPeer& peer, int& handle) {
    handle = t.NetworkConnect(peer.Host(), peer.Port());
    if (!t.IsConnected)
        return std::nullopt;
    qsizetype lines = 0;
    std::optional<EBrokerError> late = CallBy(Route::Text, t, handle, 1, &lines);
    if (!late || late->Code != 10060 || !t.xFlush)
        return std::nullopt;
    return late;
}

void AddRoutes() {
    QTest::addColumn<Route>("route");
    QTest::newRow("text") << Route::Text;
    QTest::newRow("lines") << Route::Lines;
    QTest::newRow("line sink") << Route::Sink;
}

class QuietInterface : public UserInterface {
public:
    int MessageBox(const QString&, const QString&, unsigned flags) override {
        return mb::DefaultAnswer(flags);
    }
    void SetBusy(bool) override {}
};

} // namespace

Q_DECLARE_METATYPE(Route)

class TestReplyBounds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        TZPQWinsock::Trace = nullptr;
        InstallUserInterface(&FUi);
        TCallport::SetSignOnEntry([](TCallport&) {});
    }
    void cleanup() {
        TCallport::SetSignOnEntry({});
        InstallUserInterface(nullptr);
        RemoveRegistryValue(RegistryRoot::LocalMachine, u"Software\\Zevra\\Broker"_s, u"MaxReplySize"_s);
    }

    // Bytes keep coming (about 8 MB a second, far below the size bound): the call still ends
    // at its time limit with 10060, and the next call drains first.
    void timeLimitHoldsWhileBytesKeepComing_data() { AddRoutes(); }
    void timeLimitHoldsWhileBytesKeepComing() {
        QFETCH(Route, route);
        ScriptedPeer peer;
        peer.StepTimeoutMs = 30000;
        Handshake(peer).ReadMessage().Send(QByteArray(2, '\0')).SendForever(Flood(16000), 2);
        peer.Start();
        TZPQWinsock t;
        const int handle = t.NetworkConnect(peer.Host(), peer.Port());
        QVERIFY(t.IsConnected);
        QElapsedTimer clock;
        clock.start();
        qsizetype lines = 0;
        const std::optional<EBrokerError> error = CallBy(route, t, handle, 2, &lines);
        const qint64 elapsed = clock.elapsed();
        QVERIFY(error);
        QCOMPARE(error->Code, 10060);
        QVERIFY2(elapsed >= 1900, qPrintable(QString::number(elapsed)));
        // Without the bound the call would last as long as the peer sends (30 seconds).
        QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
        QVERIFY(t.xFlush);
        if (route == Route::Sink)
            QVERIFY(lines > 0); // the lines went out while the reply came
        t.NetworkDisconnect(handle);
        QVERIFY(!t.IsConnected);
    }

    // A reply past the size bound fails with code 10055 and a text that says why; the memory
    // used meanwhile is bounded by the size bound, not by what the peer sends.
    void sizeBoundEndsTheCall_data() { AddRoutes(); }
    void sizeBoundEndsTheCall() {
        QFETCH(Route, route);
        constexpr qint64 Bound = 4 << 20;
        ScriptedPeer peer;
        peer.StepTimeoutMs = 30000;
        Handshake(peer).ReadMessage().Send(QByteArray(2, '\0')).SendForever(Flood(60000));
        peer.Start();
        TZPQWinsock t;
        t.SetMaxReplySize(Bound);
        const int handle = t.NetworkConnect(peer.Host(), peer.Port());
        QVERIFY(t.IsConnected);
        const long before = PeakKilobytes();
        QElapsedTimer clock;
        clock.start();
        qsizetype lines = 0;
        const std::optional<EBrokerError> error = CallBy(route, t, handle, 30, &lines);
        QVERIFY(error);
        QCOMPARE(error->Code, 10055);
        QCOMPARE(error->Mnemonic, u"WSAENOBUFS - No buffer space available."_s);
        QCOMPARE(error->Action, u"recv (the reply is larger than 4194304 bytes)"_s);
        QVERIFY(error->Message().contains(u"larger than 4194304 bytes"_s));
        // Ended by the bound, not by the time limit.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        const long grown = PeakKilobytes() - before;
        QVERIFY2(grown < 64 * 1024, qPrintable(QString::number(grown)));
        // The rest of the reply is still coming: the close does not wait for it.
        QVERIFY(t.xFlush);
        clock.restart();
        t.NetworkDisconnect(handle);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!t.IsConnected);
    }

    // The drain of an abandoned reply that never ends gives up at the next call's limit and
    // the connection with it ("connection lost").
    void drainOfAnEndlessReplyEnds() {
        ScriptedPeer peer;
        peer.StepTimeoutMs = 30000;
        Handshake(peer).ReadMessage().Send(QByteArray(2, '\0')).SendForever(Flood(16000), 2);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        QVERIFY(AbandonedCall(t, peer, handle));
        QElapsedTimer clock;
        clock.start();
        qsizetype lines = 0;
        const std::optional<EBrokerError> next = CallBy(Route::Text, t, handle, 2, &lines);
        QVERIFY(next);
        QCOMPARE(next->Action, u"connection lost"_s);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!t.xFlush);
        t.NetworkDisconnect(handle);
    }

    // After a time-out the close command goes out at once; the abandoned reply is not waited
    // for (the peer stays silent to the end).
    void closeAfterATimeOutDoesNotWait() {
        ScriptedPeer peer;
        peer.StepTimeoutMs = 30000;
        const QByteArray closeCommand = QByteArray("[ZPQ]10304") + '\x05' + "#BYE#" + '\x04';
        Handshake(peer).ReadMessage().Expect(closeCommand).ExpectClosed();
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        QVERIFY(AbandonedCall(t, peer, handle));
        // The call time limit of the broker, which the close would otherwise wait out.
        CallTiming().SetTimeLimit(30);
        QElapsedTimer clock;
        clock.start();
        t.NetworkDisconnect(handle);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!t.IsConnected);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
    }

    // --- the broker -----------------------------------------------------------------------

    // The bound is a broker setting: the local-machine value "MaxReplySize", else 1 GiB; a
    // value that is no positive number is refused when the broker is created.
    void brokerReadsTheBound_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("bound"); // -1: refused
        QTest::newRow("missing") << QString() << qint64(1) * 1024 * 1024 * 1024;
        QTest::newRow("set") << u"1048576"_s << qint64(1048576);
        QTest::newRow("blanks around") << u" 65536 "_s << qint64(65536);
        QTest::newRow("not a number") << u"lots"_s << qint64(-1);
        QTest::newRow("zero") << u"0"_s << qint64(-1);
    }
    void brokerReadsTheBound() {
        QFETCH(QString, value);
        QFETCH(qint64, bound);
        if (!value.isEmpty())
            WriteRegistryText(RegistryRoot::LocalMachine, u"Software\\Zevra\\Broker"_s, u"MaxReplySize"_s,
                              value);
        if (bound < 0) {
            QVERIFY_THROWS_EXCEPTION(EConvertError, TCallport());
            return;
        }
        TCallport broker;
        QCOMPARE(broker.MaxReplySize(), bound);
        QCOMPARE(broker.ZPQWinsock->MaxReplySize(), bound);
    }

    // Through the broker's calls: the bound ends strCall, lstCall and StreamCall with 10055,
    // and the broker gives the connection up.
    void brokerGivesTheConnectionUp_data() { AddRoutes(); }
    void brokerGivesTheConnectionUp() {
        QFETCH(Route, route);
        ScriptedPeer peer;
        peer.StepTimeoutMs = 30000;
        Handshake(peer)
            .ReadMessage()
            .Send(ScriptedPeer::Reply("1"))
            .ReadMessage()
            .Send(QByteArray(2, '\0'))
            .SendForever(Flood(60000));
        peer.Start();
        WriteRegistryText(RegistryRoot::LocalMachine, u"Software\\Zevra\\Broker"_s, u"MaxReplySize"_s,
                          u"2000000"_s);
        TCallport broker;
        broker.SetServer(peer.Host());
        broker.SetListenerPort(peer.Port());
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        broker.SetRemoteProcedure(u"EXAMPLE"_s);
        QElapsedTimer clock;
        clock.start();
        const std::optional<EBrokerError> error = BrokerErrorOf([&] {
            QStringList lines;
            if (route == Route::Text)
                broker.strCall();
            else if (route == Route::Lines)
                broker.lstCall(lines);
            else
                broker.StreamCall([](QString&&) {});
        });
        QVERIFY(error);
        QCOMPARE(error->Code, 10055);
        QVERIFY(broker.CallportError().contains(u"larger than 2000000 bytes"_s));
        QVERIFY(!broker.Connected());
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

private:
    QuietInterface FUi;
};

QTEST_GUILESS_MAIN(TestReplyBounds)
#include "tst_replybounds.moc"
