// A reply read as lines: the transport cuts the data into lines while the chunks arrive
// (tCallLines), and the broker's lstCall uses that; the lines must always be those of the whole
// text cut by SplitPlainTextLines, wherever the chunks break, and the failures those of the
// text call. Against a scripted loopback peer.

#include "TransportCheck.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/MessageEncoding.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Lines.h"
#include "fixtures/ScriptedPeer.h"
#include "platform/Exceptions.h"
#include "platform/PosixSocket.h"
#include "platform/UserInterface.h"

#include <QTest>

#include <map>
#include <mutex>
#include <optional>

using namespace zevra;
using zevra::testing::BrokerErrorOf;
using zevra::testing::Handshake;
using zevra::testing::ScriptedPeer;
using namespace Qt::StringLiterals;

namespace {

// "EXAMPLE" at version "0" without parameters.
const QByteArray exampleCall = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x07' + "EXAMPLE" + "54f" + '\x04';

// `whole` cut before each of the offsets.
QList<QByteArray> Cut(const QByteArray& whole, const QList<int>& at) {
    QList<QByteArray> pieces;
    int from = 0;
    for (const int to : at) {
        pieces << whole.mid(from, to - from);
        from = to;
    }
    pieces << whole.mid(from);
    return pieces;
}

// The bytes of a reply without segments: two empty segment lengths, the data, chr(4).
QByteArray Plain(const QByteArray& data) {
    return QByteArray(2, '\0') + data + '\x04';
}

// Which lines are null (SplitPlainTextLines gives empty lines as empty, not null, texts).
QList<bool> Nullness(const QStringList& lines) {
    QList<bool> nulls;
    for (const QString& line : lines)
        nulls << line.isNull();
    return nulls;
}

// Restores ZEVRA_CODE_PAGE however a test leaves it.
class CodePageGuard {
public:
    CodePageGuard() : FHad(qEnvironmentVariableIsSet("ZEVRA_CODE_PAGE")), FOld(qgetenv("ZEVRA_CODE_PAGE")) {}
    ~CodePageGuard() {
        if (FHad)
            qputenv("ZEVRA_CODE_PAGE", FOld);
        else
            qunsetenv("ZEVRA_CODE_PAGE");
    }

private:
    bool FHad;
    QByteArray FOld;
};

// A long reply of every kind of break, empty lines and high bytes. (No chr(4): a receive chunk
// that happened to end with one would end the reply.)
QByteArray MixedData(int size) {
    static const QByteArray pieces[] = {
        "\r\n",    "\r",           "\n", "\r\n\r\n", "\n\r", "\r\r\n", "PATIENT,NAME^7001",
        "caf\xe9", "\x80\x9f\xa0", "x"};
    QByteArray data;
    quint32 seed = 4242;
    while (data.size() < size) {
        seed = seed * 1103515245u + 12345u;
        data += pieces[(seed >> 16) % std::size(pieces)];
    }
    return data;
}

class QuietInterface : public UserInterface {
public:
    int MessageBox(const QString& text, const QString&, unsigned flags) override {
        Texts << text;
        return mb::DefaultAnswer(flags);
    }
    void SetBusy(bool) override {}
    QStringList Texts;
};

// Serves a broker: the handshake is accepted, the close command answered, "LINES" gets the
// reply set for it.
class LinesServer {
public:
    LinesServer() {
        Peer.Accept().Serve([this](const QByteArray& m) { return Answer(m); });
        Peer.Start();
    }
    void SetReply(const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FReply = reply;
    }
    ScriptedPeer Peer;

private:
    std::optional<QByteArray> Answer(const QByteArray& m) {
        if (m.startsWith("[ZPQ]10304"))
            return ScriptedPeer::Reply(m.contains("TCPConnect") ? "accept" : "#BYE#");
        std::lock_guard lock(FMutex);
        return m.contains("\x05LINES") ? FReply : ScriptedPeer::Reply("1");
    }
    std::mutex FMutex;
    QByteArray FReply;
};

} // namespace

class TestReplyLines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        TZPQWinsock::Trace = nullptr;
        InstallUserInterface(&FUi);
        FUi.Texts.clear();
        TCallport::SetSignOnEntry([](TCallport&) {});
    }
    void cleanup() {
        TCallport::SetSignOnEntry({});
        InstallUserInterface(nullptr);
    }

    // --- the transport ------------------------------------------------------------------

    void linesWhereverTheChunksBreak_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF across two chunks") << Cut(Plain("a\r\nb"), {4}) << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR ends a chunk, a line follows")
            << Cut(Plain("a\rb"), {4}) << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR ends a chunk, CR LF follows")
            << Cut(Plain("a\r\r\nb"), {4}) << QStringList{u"a"_s, QString(u""_s), u"b"_s};
        QTest::newRow("CR ends a chunk, LF LF follows")
            << Cut(Plain("a\r\n\nb"), {4}) << QStringList{u"a"_s, QString(u""_s), u"b"_s};
        QTest::newRow("a line over three chunks")
            << Cut(Plain("abcdef\r\nxyz"), {4, 6}) << QStringList{u"abcdef"_s, u"xyz"_s};
        QTest::newRow("empty lines only")
            << Cut(Plain("\r\n\r\n\n\r"), {5}) << QStringList{u""_s, u""_s, u""_s, u""_s};
        QTest::newRow("break before the end mark") << Cut(Plain("a\r\n"), {3}) << QStringList{u"a"_s};
        QTest::newRow("CR ends the chunk before the end mark")
            << Cut(Plain("a\r"), {4}) << QStringList{u"a"_s};
        QTest::newRow("end mark alone in the last chunk") << Cut(Plain("abc"), {5}) << QStringList{u"abc"_s};
        QTest::newRow("LF, CR and CR LF")
            << Cut(Plain("x\ny\rz\r\nw"), {6}) << QStringList{u"x"_s, u"y"_s, u"z"_s, u"w"_s};
        QTest::newRow("empty result") << Cut(Plain(""), {1}) << QStringList();
        QTest::newRow("segments in chunks of their own") << Cut(QByteArray("\x03SEC\x02"
                                                                           "APline\r\nnext\x04"),
                                                                {1, 4, 5, 7})
                                                         << QStringList{u"line"_s, u"next"_s};
        QTest::newRow("high bytes") << Cut(Plain("caf\xe9\r\n\x80\x9f\xff"), {7})
                                    << QStringList{u"caf\u00e9"_s, u"\u20ac\u0178\u00ff"_s};
        QTest::newRow("chr(4) inside the data") << Cut(Plain("a\x04"
                                                             "bc\r\nd"),
                                                       {5})
                                                << QStringList{u"a\u0004bc"_s, u"d"_s};
        QTest::newRow("a chunk of breaks only")
            << Cut(Plain("ab\r\n\r\ncd"), {4, 8}) << QStringList{u"ab"_s, u""_s, u"cd"_s};
    }
    void linesWhereverTheChunksBreak() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall).SendChunks(chunks, 30).Expect(exampleCall).SendChunks(chunks, 30);
        peer.Expect(exampleCall).SendChunks(chunks, 30);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString textSec, textApp, sec, app;
        QString text;
        CALL_OK(text = t.tCall(handle, u"EXAMPLE"_s, u"0"_s, nullptr, textSec, textApp, 30));
        QStringList got{u"stale"_s};
        CALL_OK(t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30, got));
        QCOMPARE(got, lines);
        // Handed to a sink one by one, the same lines (a reply with a security segment is no
        // plain result: it comes back as text).
        QStringList sunk;
        QString rest;
        CALL_OK(rest = t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30,
                                    [&sunk](QString&& line) { sunk.append(std::move(line)); }));
        QCOMPARE(sunk + SplitPlainTextLines(rest), lines);
        QCOMPARE(rest.isEmpty(), textSec.isEmpty());
        // The same as cutting the whole text, down to which lines are null.
        const QStringList split = SplitPlainTextLines(text);
        QCOMPARE(got, split);
        QCOMPARE(Nullness(got), Nullness(split));
        QCOMPARE(sec, textSec);
        QCOMPARE(app, textApp);
        QCOMPARE(t.SecuritySegment, textSec);
        QCOMPARE(t.ApplicationSegment, textApp);
        QCOMPARE(CallTiming().Pending(), false);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    // Longer than many receive chunks, so their ends fall at arbitrary places.
    void longReplyLinesMatchTheText_data() {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("sent whole") << 0;
        QTest::newRow("sent in pieces of 7,777 bytes") << 7777;
    }
    void longReplyLinesMatchTheText() {
        QFETCH(int, pieceSize);
        const QByteArray reply = Plain(MixedData(300000));
        QList<QByteArray> chunks;
        if (pieceSize == 0) {
            chunks << reply;
        } else {
            for (qsizetype at = 0; at < reply.size(); at += pieceSize)
                chunks << reply.mid(at, pieceSize);
        }
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall).SendChunks(chunks, 1).Expect(exampleCall).SendChunks(chunks, 1);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app, text;
        QStringList lines;
        CALL_OK(text = t.tCall(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30));
        CALL_OK(t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30, lines));
        QCOMPARE(text, FromWireBytes(reply.mid(2, reply.size() - 3)));
        const QStringList split = SplitPlainTextLines(text);
        QVERIFY(split.size() > 10000);
        QCOMPARE(lines, split);
        QCOMPARE(Nullness(lines), Nullness(split));
        QVERIFY(peer.WaitDone());
        PosixSocket::Close(handle);
    }

    void serverErrorReportIsRaisedAsWithText() {
        const QList<QByteArray> chunks = Cut(Plain("\x18"
                                                   "bad thing\r\nhappened"),
                                             {8});
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall).SendChunks(chunks, 30).Expect(exampleCall).SendChunks(chunks, 30);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        const auto textError =
            BrokerErrorOf([&] { t.tCall(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30); });
        QStringList lines{u"stale"_s};
        const auto linesError =
            BrokerErrorOf([&] { t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30, lines); });
        QVERIFY(textError && linesError);
        QCOMPARE(linesError->Code, 20002);
        QCOMPARE(linesError->Code, textError->Code);
        QCOMPARE(linesError->Action, u"bad thing\r\nhappened"_s);
        QCOMPARE(linesError->Message(), textError->Message());
        QCOMPARE(lines, QStringList{u"stale"_s});
        QVERIFY(peer.WaitDone());
        PosixSocket::Close(handle);
    }

    void onlyTheFinalReplyOfResendsGivesLines() {
        ScriptedPeer peer;
        Handshake(peer)
            .Expect(exampleCall)
            .Send(ScriptedPeer::Reply("x\r\ny", "U411"))
            .Expect(exampleCall)
            .Send(ScriptedPeer::Reply("a\r\nb"));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        QStringList lines;
        CALL_OK(t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30, lines));
        QCOMPARE(lines, (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(app, QString());
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    void connectionLostMidReplyLeavesTheLines() {
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall).Send(QByteArray(2, '\0') + "one\r\ntwo\r\nthr").Close();
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        QStringList lines{u"stale"_s};
        const auto error =
            BrokerErrorOf([&] { t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30, lines); });
        QVERIFY(error);
        QCOMPARE(error->Action, u"connection lost"_s);
        QCOMPARE(lines, QStringList{u"stale"_s});
        QVERIFY(peer.WaitDone());
        PosixSocket::Close(handle);
    }

    // In an EBCDIC page LF is the byte 0x25 and 0x0A is no break: the lines still follow the
    // decoded text.
    void codePageWithOtherBreakBytes() {
        try {
            FromWireBytes(QByteArray("a"), u"IBM037"_s);
        } catch (const EZevraError&) {
            QSKIP("this platform has no EBCDIC code page");
        }
        CodePageGuard guard;
        qunsetenv("ZEVRA_CODE_PAGE");
        const QByteArray ebcdicCall = ToWireBytes(BuildPar(u"EXAMPLE"_s, u"0"_s, nullptr), u"IBM037"_s);
        const QByteArray data("\xC1\x25\xC2\x0A\xC3\x0D\x25\xC4", 8);
        ScriptedPeer peer;
        Handshake(peer).Expect(ebcdicCall).Send(Plain(data)).Expect(ebcdicCall).Send(Plain(data));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        qputenv("ZEVRA_CODE_PAGE", "IBM037");
        QString sec, app, text;
        QStringList lines;
        CALL_OK(text = t.tCall(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30));
        CALL_OK(t.tCallLines(handle, u"EXAMPLE"_s, u"0"_s, nullptr, sec, app, 30, lines));
        QCOMPARE(text, FromWireBytes(data, u"IBM037"_s));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines, SplitPlainTextLines(text));
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    // --- the broker -----------------------------------------------------------------------

    void lstCallGivesTheLinesOfStrCall_data() {
        QTest::addColumn<bool>("withEvent");
        QTest::newRow("no result event") << false;
        QTest::newRow("a result event, which is given the text") << true;
    }
    void lstCallGivesTheLinesOfStrCall() {
        QFETCH(bool, withEvent);
        const QByteArray data = MixedData(100000);
        LinesServer server;
        server.SetReply(Plain(data));
        TCallport broker;
        broker.SetServer(server.Peer.Host());
        broker.SetListenerPort(server.Peer.Port());
        QStringList seen;
        if (withEvent)
            broker.OnRPCCall = [&seen](TCallport& b) { seen << b.OnCallResultStr(); };
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        broker.SetRemoteProcedure(u"LINES"_s);
        const QString text = broker.strCall();
        QCOMPARE(text, FromWireBytes(data));
        QStringList lines{u"stale"_s};
        broker.SetRemoteProcedure(u"LINES"_s);
        broker.lstCall(lines);
        QCOMPARE(lines, SplitPlainTextLines(text));
        QCOMPARE(Nullness(lines), Nullness(SplitPlainTextLines(text)));
        if (withEvent)
            QCOMPARE(seen, (QStringList{text, text}));
        // Call appends the same lines to the kept results.
        broker.SetClearResults(false);
        broker.SetResults({u"kept"_s});
        broker.SetRemoteProcedure(u"LINES"_s);
        broker.Call();
        QCOMPARE(broker.Results(), QStringList{u"kept"_s} + lines);
        broker.SetConnected(false);
    }

    // StreamCall hands the lines over as they arrive: the peer sends the rest of the reply only
    // once the sink has seen the first lines (else the call would run into its time limit).
    void streamCallGivesLinesBeforeTheReplyEnds() {
        ScriptedPeer peer;
        QByteArray first(2, '\0');
        for (int i = 0; i < 1000; ++i)
            first += "line " + QByteArray::number(i) + "\r\n";
        Handshake(peer)
            .ReadMessage()
            .Send(ScriptedPeer::Reply("1"))
            .ReadMessage()
            .Send(first)
            .WaitGate(1)
            .Send("last\x04")
            .Serve([](const QByteArray& m) {
                return std::optional<QByteArray>(ScriptedPeer::Reply(m.contains("#BYE#") ? "#BYE#" : "1"));
            });
        peer.Start();
        TCallport broker;
        broker.SetServer(peer.Host());
        broker.SetListenerPort(peer.Port());
        // The context the connect creates takes the first reply, the call below the gated one.
        QStringList sunk;
        int atGate = -1;
        const TZPQWinsock::LineSink sink = [&](QString&& line) {
            if (line == u"line 999"_s && atGate < 0) {
                atGate = int(sunk.size());
                peer.OpenGate(1);
            }
            sunk.append(std::move(line));
        };
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        broker.SetRemoteProcedure(u"LINES"_s);
        broker.StreamCall(sink);
        QCOMPARE(sunk.size(), 1001);
        QCOMPARE(atGate, 999);
        QCOMPARE(sunk.first(), u"line 0"_s);
        QCOMPARE(sunk.last(), u"last"_s);
        broker.SetConnected(false);
    }

    // A reply that fails part-way has handed over the lines before the fault, then raises.
    void streamCallFailingPartWay() {
        ScriptedPeer peer;
        Handshake(peer)
            .ReadMessage()
            .Send(ScriptedPeer::Reply("1"))
            .ReadMessage()
            .Send(QByteArray(2, '\0') + "a\r\nb\r\nc");
        peer.Close();
        peer.Start();
        TCallport broker;
        broker.SetServer(peer.Host());
        broker.SetListenerPort(peer.Port());
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        broker.SetRemoteProcedure(u"LINES"_s);
        QStringList sunk;
        const auto error = BrokerErrorOf(
            [&] { broker.StreamCall([&sunk](QString&& line) { sunk.append(std::move(line)); }); });
        QVERIFY(error);
        QCOMPARE(error->Action, u"connection lost"_s);
        QCOMPARE(sunk, (QStringList{u"a"_s, u"b"_s}));
        QVERIFY(!broker.Connected());
    }

    // StreamCall gives the lines lstCall gives, with or without a result event.
    void streamCallGivesTheLinesOfLstCall_data() {
        QTest::addColumn<bool>("withEvent");
        QTest::newRow("no result event") << false;
        QTest::newRow("a result event, which is given the text") << true;
    }
    void streamCallGivesTheLinesOfLstCall() {
        QFETCH(bool, withEvent);
        LinesServer server;
        server.SetReply(Plain(MixedData(100000)));
        TCallport broker;
        broker.SetServer(server.Peer.Host());
        broker.SetListenerPort(server.Peer.Port());
        if (withEvent)
            broker.OnRPCCall = [](TCallport&) {};
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        QStringList lines;
        broker.SetRemoteProcedure(u"LINES"_s);
        broker.lstCall(lines);
        QStringList sunk;
        broker.SetRemoteProcedure(u"LINES"_s);
        broker.StreamCall([&sunk](QString&& line) { sunk.append(std::move(line)); });
        QVERIFY(lines.size() > 1000);
        QCOMPARE(sunk, lines);
        QCOMPARE(Nullness(sunk), Nullness(lines));
        broker.SetConnected(false);
    }

    // A reply with a security segment is an error "Error Returned": quiet, lstCall gives the
    // lines of the data all the same; raised, the caller's list is left alone; with the failure
    // event, the lines are empty.
    void lstCallOnAnErrorReturned_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("quiet") << 0 << false << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("raised") << 1 << true << QStringList{u"stale"_s};
        QTest::newRow("failure event") << 2 << false << QStringList();
    }
    void lstCallOnAnErrorReturned() {
        QFETCH(int, mode);
        QFETCH(bool, raises);
        QFETCH(QStringList, lines);
        LinesServer server;
        server.SetReply(ScriptedPeer::Reply("a\r\nb", "", "not allowed"));
        TCallport broker;
        broker.SetServer(server.Peer.Host());
        broker.SetListenerPort(server.Peer.Port());
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
        broker.SetShowErrorMsgs(mode == 1 ? TShowErrorMsgs::semRaise : TShowErrorMsgs::semQuiet);
        int failures = 0;
        if (mode == 2)
            broker.OnCallportFailure = [&failures](TCallport&) { ++failures; };
        broker.SetRemoteProcedure(u"LINES"_s);
        QStringList got{u"stale"_s};
        const auto error = BrokerErrorOf([&] { broker.lstCall(got); });
        QCOMPARE(bool(error), raises);
        QCOMPARE(got, lines);
        QCOMPARE(failures, mode == 2 ? 1 : 0);
        QVERIFY(broker.CallportError().contains(u"not allowed"_s));
        // StreamCall: the lines reach the sink only when the call does not fail.
        broker.SetRemoteProcedure(u"LINES"_s);
        QStringList sunk;
        const auto streamed = BrokerErrorOf(
            [&] { broker.StreamCall([&sunk](QString&& line) { sunk.append(std::move(line)); }); });
        QCOMPARE(bool(streamed), raises);
        QCOMPARE(sunk, mode == 0 ? lines : QStringList());
        broker.SetConnected(false);
    }

private:
    QuietInterface FUi;
};

QTEST_GUILESS_MAIN(TestReplyLines)
#include "tst_replylines.moc"
