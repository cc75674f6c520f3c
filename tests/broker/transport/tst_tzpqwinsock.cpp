// The socket session against a scripted loopback peer: the handshake, calls and their replies,
// resends, server error reports, broken and silent peers, time limits, the drain of a late
// reply, the close path, IPv4 and IPv6, the wait cursor and the byte trace.

#include "TransportCheck.h"

#include "broker/params/Params.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "fixtures/ScriptedPeer.h"
#include "platform/PosixSocket.h"
#include "platform/UserInterface.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QTest>

#include <fcntl.h>

#include <optional>

using namespace zevra;
using zevra::testing::BrokerErrorOf;
using zevra::testing::Handshake;
using zevra::testing::ScriptedPeer;

namespace {

QByteArray LPack3(const QByteArray& s) {
    return QByteArray::number(s.size()).rightJustified(3, '0') + s;
}

QByteArray ConnectCommand(const QByteArray& address, const QByteArray& name) {
    return QByteArray("[ZPQ]10304") + '\x0a' + "TCPConnect" + "5" + "0" + LPack3(address) + "f" + "0" +
           LPack3("0") + "f" + "0" + LPack3(name) + "f" + '\x04';
}

// Same prefix as the connect command, with neither a version nor a parameter part; the byte 0x05
// is the length of "#BYE#".
const QByteArray closeCommand = QByteArray("[ZPQ]10304") + '\x05' + "#BYE#" + '\x04';
// "EXAMPLE" at version "0" without parameters.
const QByteArray exampleCall = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x07' + "EXAMPLE" + "54f" + '\x04';
// "SECOND" at version "0" without parameters.
const QByteArray secondCall = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x06' + "SECOND" + "54f" + '\x04';
// Both texts carry a binary length byte, 5 for "1.106" and 11 (0x0b) for "ZPQ IM HERE". The empty
// parameter part is "54f", as in the two calls above.
const QByteArray keepAlive =
    QByteArray("[ZPQ]11302") + '\x05' + "1.106" + '\x0b' + "ZPQ IM HERE" + "54f" + '\x04';

// A user interface that records the wait cursor.
class RecordingUserInterface final : public UserInterface {
public:
    // Answers at once with IDOK, so a message box cannot hold up a test that has nobody to click
    // it.
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override {
        Boxes.append({text, caption, flags});
        return mb::IDOK;
    }
    // Calls nest: showing adds one and hiding takes one away. The call is also logged when it
    // leaves IsBusy unchanged, so a needless second show is visible in Changes although the cursor
    // looks the same.
    void SetBusy(bool busy) override {
        Depth += busy ? 1 : -1;
        Changes.append(busy);
    }
    // True while there were more shows than hides. This is the answer the session gets when the
    // cursor is already up, which waitCursor sets up by writing Depth directly.
    bool IsBusy() const override { return Depth > 0; }

    struct Box {
        QString Text, Caption;
        unsigned Flags;
    };
    QList<Box> Boxes;
    // The arguments of SetBusy in call order; a balanced call on an idle cursor leaves true,
    // false.
    QList<bool> Changes;
    // Not held at zero: a hide without its show makes it negative, and a comparison with the
    // starting depth then fails.
    int Depth = 0;
};

// F_GETFD reads the descriptor's flags without touching the socket's data, and fails for a number
// that is not open. The system may give a closed number out again, so the answer is good only
// right after the action being checked.
bool DescriptorOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

// Most tests follow one pattern: write the peer's script, start it, connect, call, then wait for
// the script's end and check its list of failures. A script that waits for the connection to end
// needs the client's socket closed before WaitDone. The call's limit, start and pending mark live
// in CallTiming(), outside the session object, so they carry over from one test to the next unless
// set again.
class TestTZPQWinsock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The recorder is reset in
    // place, so the pointer installed just before stays good.
    void init() {
        TZPQWinsock::Trace = nullptr;
        InstallUserInterface(&ui);
        ui = RecordingUserInterface();
    }
    // Runs after a failed check too. This matters for Trace, which may still hold a lambda with
    // references to locals of the test that has just returned.
    void cleanup() {
        InstallUserInterface(nullptr);
        TZPQWinsock::Trace = nullptr;
    }

    // The width of three is the one LPack3 writes by hand; were it to change, the expected
    // messages in this file would no longer match. The protocol stays 0 until a connect sets it to
    // 4 or 6.
    void createdWithCountWidthThree() {
        TZPQWinsock t;
        QCOMPARE(t.CountWidth(), 3);
        QCOMPARE(t.IsConnected, false);
        QCOMPARE(t.IPprotocol, 0);
        QCOMPARE(t.xFlush, false);
    }

    // --- the handshake -------------------------------------------------------------------

    void handshake_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result"); // of NetStart; -1 for a broker error
        QTest::addColumn<bool>("connected");
        QTest::newRow("accept") << QByteArray("accept") << 0 << true;
        // The one refusal that NetStart reports through its result, 10002, instead of raising.
        QTest::newRow("(connection lost)") << QByteArray("(connection lost)") << 10002 << false;
        QTest::newRow("other answer") << QByteArray("denied") << -1 << false;
        QTest::newRow("empty answer") << QByteArray() << -1 << false;
        // The answer is compared whole: a text that merely begins with "accept" is a refusal.
        QTest::newRow("accept with more") << QByteArray("accepted") << -1 << false;
    }
    // Calls NetStart directly, below NetworkConnect, to see its three ways out: result 0 with an
    // open socket, result 10002 with the invalid handle, or a broker error.
    void handshake() {
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        QFETCH(bool, connected);
        ScriptedPeer peer;
        // ReadMessage takes whatever comes. The exact command holds the client's own address and
        // name, which are known only after the connect, so it is compared further down.
        peer.Accept().ReadMessage().Send(ScriptedPeer::Reply(answer));
        if (!connected)
            peer.ExpectClosed();
        peer.Start();

        TZPQWinsock t;
        // A value that is neither the invalid handle nor a likely descriptor, so the checks below
        // show that NetStart wrote to it.
        int handle = 12345;
        std::optional<EBrokerError> error;
        int started = -1;
        try {
            started = t.NetStart(peer.Host(), peer.Port(), handle);
        } catch (const EBrokerError& e) {
            error = e;
        }
        // The script must have run to its end before its failures and received messages are read.
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        // The refused answers share one error, whatever their text: the server's words do not
        // appear in it.
        if (result < 0) {
            QVERIFY(error);
            QCOMPARE(error->Action, QStringLiteral("NetCall"));
            QCOMPARE(error->Code, 20002);
            QCOMPARE(error->Mnemonic, QStringLiteral("M Error - Use ^JQER"));
        } else {
            QVERIFY(!error);
            QCOMPARE(started, result);
        }
        if (connected) {
            QVERIFY(handle > 2);
            QVERIFY(DescriptorOpen(handle));
            // After an accepted start the socket belongs to the caller. It is closed directly
            // here, without the close command, because the script ends after the handshake.
            PosixSocket::Close(handle);
        } else if (!error) {
            QCOMPARE(handle, TZPQWinsock::InvalidSocket);
        }
        // Whatever the answer, the connect command went out exactly so.
        QCOMPARE(t.ClientAddress(), QStringLiteral("127.0.0.1"));
        // value(0) gives an empty array if nothing was received, so a missing command shows as a
        // failed comparison and not as an index out of range.
        QCOMPARE(peer.Received().value(0),
                 ConnectCommand(t.ClientAddress().toLatin1(), t.ClientName().toLatin1()));
        // Holds for the refused rows too: the protocol is set by the connection itself, before the
        // server has answered.
        QCOMPARE(t.IPprotocol, 4);
    }

    void networkConnectMarksConnectedOnlyWhenAccepted_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("connected");
        QTest::newRow("accept") << QByteArray("accept") << true;
        QTest::newRow("(connection lost)") << QByteArray("(connection lost)") << false;
    }
    // Both flags start out as a used session could have left them. In the refused row IsConnected
    // must go from true to false, and in both rows xFlush must be cleared, or the first call on
    // the new connection would try to drain a reply that belongs to an old one.
    void networkConnectMarksConnectedOnlyWhenAccepted() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, connected);
        ScriptedPeer peer;
        peer.Accept().ReadMessage().Send(ScriptedPeer::Reply(answer));
        peer.Start();
        TZPQWinsock t;
        t.xFlush = true;
        t.IsConnected = true;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QVERIFY(peer.WaitDone());
        QCOMPARE(t.IsConnected, connected);
        QCOMPARE(t.xFlush, false);
        if (connected) {
            QVERIFY(DescriptorOpen(handle));
            PosixSocket::Close(handle);
        } else {
            QCOMPARE(handle, TZPQWinsock::InvalidSocket);
        }
    }

    // NetworkConnect raises here, so its caller gets no handle and could not close anything. The
    // socket has to be closed inside, and the peer's ExpectClosed is what proves it.
    void refusedHandshakeErrorClosesTheSocket() {
        ScriptedPeer peer;
        peer.Accept().ReadMessage().Send(ScriptedPeer::Reply("no")).ExpectClosed();
        peer.Start();
        TZPQWinsock t;
        const auto error = BrokerErrorOf([&] { t.NetworkConnect(peer.Host(), peer.Port()); });
        QVERIFY(error);
        QCOMPARE(error->Code, 20002);
        QCOMPARE(t.IsConnected, false);
        // The peer saw the connection end: the failed connect left no socket open.
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
    }

    void addressFamilies_data() {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("clientAddress");
        QTest::newRow("IPv4 literal")
            << false << QStringLiteral("127.0.0.1") << 4 << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv4 by name")
            << false << QStringLiteral("localhost") << 4 << QStringLiteral("127.0.0.1");
        // The client's address is sent written out in full: eight groups of four digits, with no
        // "::" shortening.
        QTest::newRow("IPv6 literal") << true << QStringLiteral("::1") << 6
                                      << QStringLiteral("0000:0000:0000:0000:0000:0000:0000:0001");
    }
    // Goes the whole way from connect to an orderly close for each family, so the peer sees the
    // connect command, the close command and then the end of the connection.
    void addressFamilies() {
        QFETCH(bool, ipv6);
        QFETCH(QString, server);
        QFETCH(int, protocol);
        QFETCH(QString, clientAddress);
        ScriptedPeer peer(ipv6 ? ScriptedPeer::Family::IPv6 : ScriptedPeer::Family::IPv4);
        if (!peer.IsListening())
            QSKIP("this loopback family is not available here");
        // The empty reply answers the close command: with no reply owed from earlier, the
        // disconnect reads an answer before it closes.
        Handshake(peer).Expect(closeCommand).Send(ScriptedPeer::Reply("")).ExpectClosed();
        peer.Start();

        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(server, peer.Port()));
        QVERIFY(t.IsConnected);
        QCOMPARE(t.IPprotocol, protocol);
        QCOMPARE(t.ClientAddress(), clientAddress);
        if (ipv6) {
            // Eight groups of four digits and seven colons make 39 characters, so the command
            // carries the count "039".
            QCOMPARE(t.ClientAddress().size(), 39);
            // The resolver finds no name for the address: the local host name goes instead.
            QCOMPARE(t.ClientName(), QSysInfo::machineHostName());
        } else {
            QVERIFY(!t.ClientName().isEmpty());
            QVERIFY(!t.ClientName().contains(QLatin1Char(':')));
        }
        t.NetworkDisconnect(handle);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        QCOMPARE(peer.Received().value(0),
                 ConnectCommand(clientAddress.toLatin1(), t.ClientName().toLatin1()));
        QCOMPARE(t.IsConnected, false);
        QVERIFY(!DescriptorOpen(handle));
    }

    void connectFailures_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("action");
        QTest::newRow("nobody listens")
            << QStringLiteral("127.0.0.1") << true << QStringLiteral("WSAConnectByName");
        QTest::newRow("no such host")
            << QStringLiteral("no-such-host.invalid") << false << QStringLiteral("getaddrinfo (Server)");
        QTest::newRow("empty server") << QString() << false << QStringLiteral("getaddrinfo (Server)");
    }
    // Tells apart the two steps at which a connect can fail, finding the address and reaching it,
    // by the function named in the error.
    void connectFailures() {
        QFETCH(QString, server);
        QFETCH(bool, closedPort);
        QFETCH(QString, action);
        // Does not decide the two lookup rows, which fail before there is an address to connect
        // to.
        int port = 9;
        if (closedPort) {
            // The inner scope matters: the peer must be gone before the connect, or its listening
            // socket would accept and nothing would be refused.
            ScriptedPeer gone; // a port that was just free
            port = gone.Port();
        }
        TZPQWinsock t;
        const auto error = BrokerErrorOf([&] { t.NetworkConnect(server, port); });
        QVERIFY(error);
        QCOMPARE(error->Action, action);
        if (closedPort) {
            // The error carries the Winsock number for a refused connection although the socket is
            // a POSIX one, so callers see the same codes on either platform.
            QCOMPARE(error->Code, 10061);
            QCOMPARE(error->Mnemonic, QStringLiteral("WSAECONNREFUSED - Connection refused."));
        } else {
            // Which resolver error comes depends on the machine and its network: without a name
            // server, for example, a lookup may report a temporary failure instead of an unknown
            // host. Any of the four Winsock resolver codes is accepted.
            QVERIFY2(error->Code >= 11001 && error->Code <= 11004, qPrintable(QString::number(error->Code)));
        }
        QCOMPARE(t.IsConnected, false);
        QCOMPARE(error->Message(), QStringLiteral("Error encountered.\r\nFunction was: ") + action +
                                       QStringLiteral("\r\nError was: ") + error->Mnemonic);
    }

    // --- calls -----------------------------------------------------------------------------

    void replies_data() {
        // On the wire a reply is the security segment, the application segment, the data and
        // chr(4); a segment is one length byte and that many bytes. The helper Reply takes its
        // arguments in another order: data, application, security.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("sec");
        QTest::addColumn<QString>("app");
        const QByteArray two = ScriptedPeer::Reply("line one\r\nline two");
        QTest::newRow("one chunk") << QList<QByteArray>{two} << QStringLiteral("line one\r\nline two")
                                   << QString() << QString();
        // The cuts fall after each of the two zero length bytes, then after "line ", then after
        // "one", the line break and "line". The last piece is " two" with chr(4), so no earlier
        // piece holds the end mark.
        QTest::newRow("several chunks")
            << QList<QByteArray>{two.left(1), two.mid(1, 1), two.mid(2, 5), two.mid(7, 9), two.mid(16)}
            << QStringLiteral("line one\r\nline two") << QString() << QString();
        QTest::newRow("empty result")
            << QList<QByteArray>{ScriptedPeer::Reply("")} << QString() << QString() << QString();
        QTest::newRow("segments") << QList<QByteArray>{ScriptedPeer::Reply("data", "app text", "sec text")}
                                  << QStringLiteral("data") << QStringLiteral("sec text")
                                  << QStringLiteral("app text");
        // The bytes are 8, "SECURITY", 3, "APP", "d" and chr(4). The first cut leaves "SEC", and
        // the second piece ends with the length byte 3 while its three characters are still to
        // come.
        const QByteArray segments = ScriptedPeer::Reply("d", "APP", "SECURITY");
        // The network may split a segment; it is still read whole.
        QTest::newRow("segment split")
            << QList<QByteArray>{segments.left(4), segments.mid(4, 6), segments.mid(10)}
            << QStringLiteral("d") << QStringLiteral("SECURITY") << QStringLiteral("APP");
        // The first piece is 0, 2, "a", 4: the 4 is the second character of the application
        // segment. A reader that took chr(4) at the end of any piece as the end of the reply would
        // return here without the data "x".
        QTest::newRow("chunk ends with a segment's chr(4)")
            << QList<QByteArray>{QByteArray("\0\x02"
                                            "a\x04",
                                            4),
                                 QByteArray("x\x04")}
            << QStringLiteral("x") << QString() << QStringLiteral("a\x04");
        QTest::newRow("chr(4) in a segment")
            << QList<QByteArray>{ScriptedPeer::Reply("x", QByteArray("a\x04", 2))} << QStringLiteral("x")
            << QString() << QStringLiteral("a\x04");
        // The byte 0x80 tells the code page: as Windows-1252 it is the euro sign, while Latin-1
        // would make it a control character.
        QTest::newRow("code page") << QList<QByteArray>{ScriptedPeer::Reply("caf\xe9 \x80")}
                                   << QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac") << QString() << QString();
        // 255 is the most one length byte can announce. Read as a signed character it would be -1,
        // so this row also checks that the length is taken as unsigned.
        const QByteArray longSegment = ScriptedPeer::Reply("z", QByteArray(255, 'A'));
        QTest::newRow("255-character segment") << QList<QByteArray>{longSegment} << QStringLiteral("z")
                                               << QString() << QString(255, QLatin1Char('A'));
    }
    void replies() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, result);
        QFETCH(QString, sec);
        QFETCH(QString, app);
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall).SendChunks(chunks, 40);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        // Both start with old text, so the rows without segments show that the call empties them
        // and does not merely leave them alone.
        QString gotSec = QStringLiteral("stale");
        QString gotApp = QStringLiteral("stale");
        QString got;
        CALL_OK(got = t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, gotSec, gotApp,
                              30));
        QCOMPARE(got, result);
        QCOMPARE(gotSec, sec);
        QCOMPARE(gotApp, app);
        // The same texts are kept on the session object, where they can be read after the call.
        QCOMPARE(t.SecuritySegment, sec);
        QCOMPARE(t.ApplicationSegment, app);
        // The pending mark must be off once the reply is in, or a later error could be taken for
        // this call's time-out.
        QCOMPARE(CallTiming().Pending(), false);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    // After the prefix, version and name the message reads "5", then "0003ABCf" for the literal:
    // type 0, count 003, the text and "f". The list follows as "2", "0011" and "001X" for the
    // first pair, "t" between pairs, "0012" and "002YZ" for the second, then "f" and chr(4).
    // Subscripts and values are counted separately.
    void callCarriesParameters() {
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(QStringLiteral("ABC"));
        params[1].SetPType(TParamType::list);
        params[1].Mult().SetMultArray(QStringLiteral("1"), QStringLiteral("X"));
        params[1].Mult().SetMultArray(QStringLiteral("2"), QStringLiteral("YZ"));
        // The worked example of the message format, as the server receives it.
        const QByteArray message =
            QByteArray::fromHex("5B5A50515D313133303201300C4558414D504C452043414C4C35303030334142"
                                "43663230303131303031587430303132303032595A6604");
        QCOMPARE(message.size(), 55);
        ScriptedPeer peer;
        Handshake(peer).Expect(message).Send(ScriptedPeer::Reply("ok"));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        QString result;
        // The error is caught and not reported at once: with a wrong message the call merely times
        // out after 5 seconds, while the peer's list of failures tells what differed.
        const auto error = BrokerErrorOf([&] {
            result =
                t.tCall(handle, QStringLiteral("EXAMPLE CALL"), QStringLiteral("0"), &params, sec, app, 5);
        });
        // Waits for the peer first so that its failures are complete when they are used as the
        // message; whether it finished is checked further down.
        peer.WaitDone();
        QVERIFY2(!error, qPrintable(peer.Failures().join(u'\n')));
        QCOMPARE(result, QStringLiteral("ok"));
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    // Uses NetCall directly with a ready message, below the building of messages in tCall.
    void netCallSendsUpToTheFirstZero() {
        ScriptedPeer peer;
        Handshake(peer).Expect("abc").Send(ScriptedPeer::Reply("r")).ExpectClosed();
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        // NetCall takes no limit of its own; it works with the one in CallTiming(), which tCall
        // would otherwise set from its last argument.
        CallTiming().SetTimeLimit(30);
        CALL_OK(QCOMPARE(t.NetCall(handle, QStringLiteral("abc") + QChar(0) + QStringLiteral("def")),
                         QStringLiteral("r")));
        // Closed before WaitDone, because the script's last step waits for the connection to end.
        PosixSocket::Close(handle);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        // Entry 0 is the connect command, entry 1 is "abc", and entry 2 is what came between the
        // reply and the end of the connection.
        QCOMPARE(peer.Received().value(2), QByteArray()); // nothing after "abc"
    }

    void incompleteReads_data() {
        QTest::addColumn<int>("u411");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("three, then success") << 3;
        QTest::newRow("four") << 4;
    }
    // An application segment of "U411" makes the client send the same message again, four sends at
    // most. Three such replies still leave the fourth send to succeed; a fourth one raises 20008.
    // The text "partial" that comes with them must not reach the caller.
    void incompleteReads() {
        QFETCH(int, u411);
        ScriptedPeer peer;
        Handshake(peer);
        for (int i = 0; i < u411; ++i)
            peer.Expect(exampleCall).Send(ScriptedPeer::Reply("partial", "U411"));
        // With four refusals no further send is scripted, so a fifth one would show up as bytes
        // before the close.
        if (u411 < 4)
            peer.Expect(exampleCall).Send(ScriptedPeer::Reply("done"));
        peer.ExpectClosed();
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        std::optional<QString> result;
        const auto error = BrokerErrorOf([&] {
            result = t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 30);
        });
        PosixSocket::Close(handle);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        if (u411 < 4) {
            QVERIFY(!error);
            QCOMPARE(*result, QStringLiteral("done"));
            // The segment is that of the last reply: "U411" from the earlier ones must not be left
            // in it.
            QCOMPARE(app, QString());
        } else {
            QVERIFY(error);
            QCOMPARE(error->Code, 20008);
            QCOMPARE(error->Action, QStringLiteral("Repeated Incomplete Reads on the server"));
            QCOMPARE(error->Mnemonic, QStringLiteral("Server unable to read input data correctly."));
        }
        // The handshake, then one message per send, then nothing more.
        QCOMPARE(peer.Received().size(), 2 + std::min(u411 + 1, 4));
        QCOMPARE(peer.Received().last(), QByteArray());
    }

    // A first data byte of 0x18 turns the reply into a server error. The text after it becomes the
    // error's Action, while the code and mnemonic are the same as for a refused handshake.
    void serverErrorReport() {
        ScriptedPeer peer;
        Handshake(peer)
            .Expect(exampleCall)
            .Send(ScriptedPeer::Reply("\x18"
                                      "M  ERROR=bad subscript"));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        const auto error = BrokerErrorOf(
            [&] { t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 30); });
        QVERIFY(error);
        QCOMPARE(error->Code, 20002);
        QCOMPARE(error->Action, QStringLiteral("M  ERROR=bad subscript"));
        QCOMPARE(error->Message(),
                 QStringLiteral("Error encountered.\r\nFunction was: M  ERROR=bad subscript\r\n"
                                "Error was: M Error - Use ^JQER"));
        // The report was read to its end, so nothing is owed and the next call has nothing to
        // drain.
        QCOMPARE(t.xFlush, false);
        QCOMPARE(CallTiming().Pending(), false);
        PosixSocket::Close(handle);
        QVERIFY(peer.WaitDone());
    }

    // --- broken and silent peers -------------------------------------------------------------

    void brokenReplies_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("ending"); // 0 silence, 1 close, 2 reset
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("code"); // -1: not checked
        // An orderly end of the connection is not a socket error, hence code 0; the words
        // "connection lost" in the action tell it from a failure of recv.
        QTest::newRow("close before the reply")
            << QByteArray() << 1 << QStringLiteral("connection lost") << 0;
        // The literal is in two parts because a hexadecimal escape takes in every hex digit after
        // it: "\x05ab" in one piece would be read as a single number.
        QTest::newRow("close inside the security segment") << QByteArray("\x05"
                                                                         "ab")
                                                           << 1 << QStringLiteral("connection lost") << 0;
        QTest::newRow("close inside the data")
            << QByteArray("\0\0partial", 9) << 1 << QStringLiteral("connection lost") << 0;
        QTest::newRow("reset inside the data")
            << QByteArray("\0\0partial", 9) << 2 << QStringLiteral("recv") << 10054;
        QTest::newRow("segment announces more, then silence") << QByteArray("\x20"
                                                                            "abc")
                                                              << 0 << QStringLiteral("recv") << 10060;
        QTest::newRow("segment announces more, then close") << QByteArray("\xff"
                                                                          "abc")
                                                            << 1 << QStringLiteral("connection lost") << 0;
        QTest::newRow("no chr(4), then silence")
            << QByteArray("\0\0data", 6) << 0 << QStringLiteral("recv") << 10060;
        QTest::newRow("no chr(4), then close")
            << QByteArray("\0\0data", 6) << 1 << QStringLiteral("connection lost") << 0;
        // A reply ends when chr(4) is the last byte that has come. Here "cd" follows it, so the
        // client goes on waiting and runs into the limit.
        QTest::newRow("bytes after chr(4), then silence") << QByteArray("\0\0ab\x04"
                                                                        "cd",
                                                                        7)
                                                          << 0 << QStringLiteral("recv") << 10060;
        QTest::newRow("never answers") << QByteArray() << 0 << QStringLiteral("recv") << 10060;
    }
    // The three endings give three results: an orderly close is "connection lost" with code 0, a
    // reset is 10054, and silence is 10060 once the limit of one second has passed.
    void brokenReplies() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, ending);
        QFETCH(QString, action);
        QFETCH(int, code);
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall);
        if (!bytes.isEmpty())
            peer.Send(bytes);
        // The pause before the reset lets the client read the bytes first, since a reset can
        // discard data that has arrived but has not been read. In the silent case the gate holds
        // the connection open, as the end of the script could otherwise look like a close.
        if (ending == 1)
            peer.Close();
        else if (ending == 2)
            peer.Pause(50).Reset();
        else
            peer.Mark(1).WaitGate(1);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        QElapsedTimer clock;
        clock.start();
        const auto error = BrokerErrorOf(
            [&] { t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 1); });
        const qint64 elapsed = clock.elapsed();
        // Opened before the first check, so a failed check does not leave the peer waiting at its
        // gate.
        peer.OpenGate(1);
        QVERIFY(error);
        QCOMPARE(error->Action, action);
        QCOMPARE(error->Code, code);
        QCOMPARE(error->Mnemonic, MnemonicFor(code));
        // A time-out abandons the wait when the limit has passed, never before, never long after.
        if (code == 10060) {
            QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
            // Only after a time-out can the rest of the reply still come, and the flag tells the
            // next call to read it away first. After a close or a reset nothing more can arrive.
            QCOMPARE(t.xFlush, true);
        } else {
            QCOMPARE(t.xFlush, false);
        }
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
        // A failed call leaves the socket open: the broker decides.
        QVERIFY(DescriptorOpen(handle));
        PosixSocket::Close(handle);
        QVERIFY(peer.WaitDone());
    }

    void lateReplyIsDrained_data() {
        QTest::addColumn<QByteArray>("early"); // what came of the reply before the time-out
        QTest::addColumn<QList<QByteArray>>("late");
        QTest::newRow("one piece") << QByteArray() << QList<QByteArray>{ScriptedPeer::Reply("late result")};
        // A segment length of 4 is not the end of the late reply.
        QTest::newRow("pieces") << QByteArray()
                                << QList<QByteArray>{QByteArray("\0\x04", 2), QByteArray("U411"),
                                                     QByteArray("late"), QByteArray(" result\x04")};
        QTest::newRow("long") << QByteArray()
                              << QList<QByteArray>{ScriptedPeer::Reply(QByteArray(200000, 'L'))};
        // The drain goes on from where the abandoned reply stopped.
        QTest::newRow("rest of the data")
            << QByteArray("\0\0part", 6) << QList<QByteArray>{QByteArray("\x04rest"), QByteArray("\x04")};
        // The security segment announces 5 bytes: "ab", then "c" and chr(4), then "e". The next
        // byte, 4, is the length of the application segment, which takes the zero byte and "lat".
        // That leaves "e" and chr(4) as the data. Two pieces thus end in a 4 that does not end the
        // reply, and only a drain that remembers its place gets this right.
        QTest::newRow("rest of a segment")
            << QByteArray("\x05"
                          "ab")
            << QList<QByteArray>{QByteArray("c\x04"), QByteArray("e\x04"), QByteArray("\0late\x04", 6)};
    }
    // The first call gives up after one second and leaves its reply owed. The second must read
    // that reply away, then send its own message and return its own answer; were the drain to stop
    // early, part of the late text would come back as the second result.
    void lateReplyIsDrained() {
        QFETCH(QByteArray, early);
        QFETCH(QList<QByteArray>, late);
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall);
        // These bytes arrive before the time-out, so the first call stops inside a segment or
        // inside the data and not at the start of a reply.
        if (!early.isEmpty())
            peer.Send(early);
        // The late reply comes while the next call drains.
        peer.WaitGate(1).Mark(2);
        if (!late.isEmpty())
            peer.Pause(50).SendChunks(late, 40);
        peer.Expect(secondCall).Send(ScriptedPeer::Reply("second result"));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        const auto error = BrokerErrorOf(
            [&] { t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 1); });
        QVERIFY(error);
        QCOMPARE(error->Code, 10060);
        QCOMPARE(error->Mnemonic, QStringLiteral("WSAETIMEDOUT - Connection timed out."));
        QCOMPARE(t.xFlush, true);

        peer.OpenGate(1);
        // The second call starts once the peer is past its gate, so the late reply arrives during
        // the drain and not before the first call has given up.
        QVERIFY(peer.WaitMark(2));
        // A value that differs from the 30 passed below. A drain that put back the limit found
        // here, and not the call's own, would leave 77.
        CallTiming().SetTimeLimit(77);
        CALL_OK(
            QCOMPARE(t.tCall(handle, QStringLiteral("SECOND"), QStringLiteral("0"), nullptr, sec, app, 30),
                     QStringLiteral("second result")));
        QCOMPARE(t.xFlush, false);
        QCOMPARE(CallTiming().TimeLimit(), 30); // the drain put the call's limit back
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    void lateReplyThatNeverEndsGivesTheConnectionUp_data() {
        QTest::addColumn<QByteArray>("early");
        QTest::addColumn<QByteArray>("late");
        QTest::newRow("nothing comes") << QByteArray() << QByteArray();
        QTest::newRow("the data never ends") << QByteArray("\0\0part", 6) << QByteArray("more data");
    }
    void lateReplyThatNeverEndsGivesTheConnectionUp() {
        // A reply that has not ended when the next call's limit is over could still arrive and be
        // taken for that call's answer: the next call gives the connection up instead, and sends
        // nothing on it.
        QFETCH(QByteArray, early);
        QFETCH(QByteArray, late);
        ScriptedPeer peer;
        Handshake(peer).Expect(exampleCall);
        if (!early.isEmpty())
            peer.Send(early);
        peer.WaitGate(1);
        if (!late.isEmpty())
            peer.Send(late);
        // The peer stays connected and silent while the second call tries to drain. Without this
        // wait the script could end and close, and the client would see an ordinary close in place
        // of its own decision.
        peer.Mark(2).WaitGate(2);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        auto error = BrokerErrorOf(
            [&] { t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 1); });
        QVERIFY(error);
        QCOMPARE(error->Code, 10060);
        QCOMPARE(t.xFlush, true);

        peer.OpenGate(1);
        QElapsedTimer clock;
        clock.start();
        error = BrokerErrorOf(
            [&] { t.tCall(handle, QStringLiteral("SECOND"), QStringLiteral("0"), nullptr, sec, app, 1); });
        const qint64 elapsed = clock.elapsed();
        QVERIFY(error);
        // The same error as for a connection the server has closed, and not a time-out: a time-out
        // would mean that the reply is still worth waiting for. As the connection is given up,
        // xFlush is cleared too.
        QCOMPARE(error->Action, QStringLiteral("connection lost"));
        QCOMPARE(t.xFlush, false);
        // The drain uses up the second call's limit of one second before it gives up; the lower
        // bound leaves a little room for the clocks.
        QVERIFY2(elapsed >= 900 && elapsed < 5000, qPrintable(QString::number(elapsed)));
        QVERIFY(peer.WaitMark(2));
        peer.OpenGate(2);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList()); // nothing of the second call reached the peer
        PosixSocket::Close(handle);
    }

    void timeLimitCountsFromTheSend() {
        // The reply trickles in over more than the limit: the call still fails at the limit.
        ScriptedPeer peer;
        // Two zero length bytes, 20 letters and chr(4) make 23 pieces. At 100 ms apart they take
        // over two seconds, twice the limit, yet no single gap comes near it: a limit counted from
        // the last received byte would not fire.
        const QByteArray reply = ScriptedPeer::Reply("abcdefghijklmnopqrst");
        QList<QByteArray> chunks;
        for (char c : reply)
            chunks.append(QByteArray(1, c));
        Handshake(peer).Expect(exampleCall).SendChunks(chunks, 100);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        const auto error = BrokerErrorOf(
            [&] { t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 1); });
        QVERIFY(error);
        QCOMPARE(error->Code, 10060);
        QCOMPARE(error->Action, QStringLiteral("recv"));
        // The client leaves while the peer may still be sending, so the peer's failures are not
        // checked here.
        PosixSocket::Close(handle);
        QVERIFY(peer.WaitDone());
    }

    void serverPacket_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("segment");
        // Only the three announced bytes make up the segment; "XYZ" arrives with them but is not
        // part of the result.
        QTest::newRow("whole") << QList<QByteArray>{QByteArray("\x03"
                                                               "abcXYZ")}
                               << false << QStringLiteral("abc");
        QTest::newRow("split") << QList<QByteArray>{QByteArray("\x05"
                                                               "ab"),
                                                    QByteArray("cde")}
                               << false << QStringLiteral("abcde");
        QTest::newRow("empty") << QList<QByteArray>{QByteArray("\0", 1)} << false << QString();
        // A connection that ends before the length byte gives the same empty string as a length of
        // zero, with no error raised.
        QTest::newRow("connection ended") << QList<QByteArray>{} << true << QString();
    }
    // Reads one segment with GetServerPacket alone, outside any call, to see how it handles the
    // length byte.
    void serverPacket() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, close);
        QFETCH(QString, segment);
        ScriptedPeer peer;
        // Nothing may follow a reply unasked: the segment goes out once the connect is done.
        Handshake(peer).WaitGate(2).SendChunks(chunks, 40);
        if (close)
            peer.Close();
        else
            peer.WaitGate(1);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        peer.OpenGate(2);
        // No call has been sent that would set these, so the limit and the moment it counts from
        // are given by hand; otherwise the read would be measured against whatever an earlier test
        // left.
        CallTiming().SetTimeLimit(5);
        CallTiming().MarkStart();
        CALL_OK(QCOMPARE(t.GetServerPacket(handle), segment));
        peer.OpenGate(1);
        QVERIFY(peer.WaitDone());
        PosixSocket::Close(handle);
    }

    // --- NetError ---------------------------------------------------------------------------

    void netErrorCodes_data() {
        QTest::addColumn<int>("errType");
        QTest::addColumn<int>("lastError");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("flush");
        // A code named by the caller wins over everything else: the call is pending and its limit
        // of 1 second passed 5 seconds ago, yet 20008 stays and no drain is asked for.
        QTest::newRow("named code") << 20008 << 10054 << true << 1 << 5 << 20008 << false;
        QTest::newRow("last error") << 0 << 10054 << false << 30 << 0 << 10054 << false;
        QTest::newRow("no error at all") << 0 << 0 << false << 30 << 0 << 0 << false;
        // With no code named, a pending call whose limit has passed is a time-out whatever the
        // socket reported: 2 seconds have gone of 1 allowed, so 10054 becomes 10060 and the flush
        // flag is set.
        QTest::newRow("limit passed") << 0 << 10054 << true << 1 << 2 << 10060 << true;
        QTest::newRow("limit not passed") << 0 << 10054 << true << 30 << 2 << 10054 << false;
        QTest::newRow("limit passed, no call pending") << 0 << 10054 << false << 1 << 2 << 10054 << false;
        QTest::newRow("limit 0 never times out") << 0 << 10054 << true << 0 << 100 << 10054 << false;
        // 10004 and 10060 ask for a drain by themselves, even with no call pending.
        QTest::newRow("interrupted") << 0 << 10004 << false << 30 << 0 << 10004 << true;
        QTest::newRow("socket time-out") << 0 << 10060 << false << 30 << 0 << 10060 << true;
        // A negative type gives code 0, and neither the socket's error nor the passed limit is
        // looked at.
        QTest::newRow("negative type") << -5 << 10054 << true << 1 << 5 << 0 << false;
    }
    void netErrorCodes() {
        QFETCH(int, errType);
        QFETCH(int, lastError);
        QFETCH(bool, pending);
        QFETCH(int, limit);
        QFETCH(int, secondsAgo);
        QFETCH(int, code);
        QFETCH(bool, flush);
        TZPQWinsock t;
        CallTiming().SetTimeLimit(limit);
        CallTiming().SetPending(pending);
        // The start is set back in time, so the rows with a passed limit need no waiting.
        CallTiming().SetStart(CallTimingState::Clock::now() - std::chrono::seconds(secondsAgo));
        // Set last, right before the call, because other calls in between could replace the last
        // error.
        PosixSocket::SetLastError(lastError);
        const auto error = BrokerErrorOf([&] { t.NetError(QStringLiteral("recv"), errType); });
        // Cleared before the checks: the mark outlives the session object, and a failed check
        // returns from the test at once.
        CallTiming().SetPending(false);
        QVERIFY(error);
        QCOMPARE(error->Code, code);
        QCOMPARE(error->Action, QStringLiteral("recv"));
        QCOMPARE(error->Mnemonic, MnemonicFor(code));
        QCOMPARE(t.xFlush, flush);
    }

    // --- close -------------------------------------------------------------------------------

    void closeSendsTheCloseCommand_data() {
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("after a whole reply") << false;
        // A reply still owed: the close command goes out and nothing is read.
        QTest::newRow("after an abandoned call") << true;
    }
    // In the abandoned row the peer does not answer the close command, so a client that read here
    // would wait for nothing; the script passes because the socket is simply closed.
    void closeSendsTheCloseCommand() {
        QFETCH(bool, abandoned);
        ScriptedPeer peer;
        Handshake(peer).Expect(closeCommand);
        if (!abandoned)
            peer.Send(ScriptedPeer::Reply(""));
        peer.ExpectClosed();
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        // Stands for a call that timed out, without having to wait for one.
        t.xFlush = abandoned;
        t.NetworkDisconnect(handle);
        QCOMPARE(t.xFlush, false);
        QCOMPARE(t.IsConnected, false);
        QVERIFY(!DescriptorOpen(handle));
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        // Closing again does nothing.
        t.NetworkDisconnect(handle);
        QCOMPARE(t.IsConnected, false);
    }

    // Handle 0 means no connection. The session must neither send the close command nor mark
    // itself as disconnected, and the call afterwards shows that the real connection still works.
    void closingHandleZeroSendsNothing() {
        ScriptedPeer peer;
        // After the close with handle 0, the next bytes are the call's, not a close command.
        Handshake(peer).Expect(exampleCall).Send(ScriptedPeer::Reply("still here"));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        t.NetworkDisconnect(0);
        QCOMPARE(t.IsConnected, true);
        QString sec, app;
        CALL_OK(
            QCOMPARE(t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 30),
                     QStringLiteral("still here")));
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    void closeAfterThePeerLeftNeverRaises_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("peer closed") << false;
        QTest::newRow("peer reset") << true;
    }
    // NetworkDisconnect sends its close command into a connection that is already gone. It keeps
    // the resulting error to itself, unlike NetStop in the next test.
    void closeAfterThePeerLeftNeverRaises() {
        QFETCH(bool, reset);
        ScriptedPeer peer;
        Handshake(peer).Mark(1);
        if (reset)
            peer.Reset();
        else
            peer.Close();
        peer.Mark(2);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        // Mark 2 is reached after the peer's close or reset, so the disconnect is certain to meet
        // a connection that the other side has ended.
        QVERIFY(peer.WaitMark(2));
        // Bounds the wait for the answer to the close command to two seconds should the end of the
        // connection go unnoticed.
        CallTiming().SetTimeLimit(2);
        t.NetworkDisconnect(handle); // must not raise
        QCOMPARE(t.IsConnected, false);
        // The failed close command did not leak the socket.
        QVERIFY(!DescriptorOpen(handle));
    }

    void netStopRaisesButStillCloses() {
        ScriptedPeer peer;
        Handshake(peer).Close().Mark(1);
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QVERIFY(peer.WaitMark(1));
        const auto error = BrokerErrorOf([&] { t.NetStop(handle); });
        QVERIFY(error);
        // Which step notices the end is a matter of timing: the send may still succeed after the
        // peer's close, and then the read fails, or the send itself fails.
        QVERIFY(error->Action == QStringLiteral("connection lost") ||
                error->Action == QStringLiteral("send") || error->Action == QStringLiteral("recv"));
        // The state is tidied although the error is raised, so a caller that catches it need not
        // close the handle again.
        QCOMPARE(t.IsConnected, false);
        QVERIFY(!DescriptorOpen(handle));
    }

    // --- wait cursor and trace ----------------------------------------------------------------

    void waitCursor_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("alreadyBusy");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QList<bool>>("changes");
        QTest::newRow("call") << QStringLiteral("EXAMPLE") << exampleCall << false << false
                              << QList<bool>{true, false};
        QTest::newRow("failing call")
            << QStringLiteral("EXAMPLE") << exampleCall << false << true << QList<bool>{true, false};
        // A keep-alive runs without the user asking for anything, so it leaves the cursor alone.
        QTest::newRow("keep-alive") << QStringLiteral("ZPQ IM HERE") << keepAlive << false << false
                                    << QList<bool>{};
        QTest::newRow("cursor already shown")
            << QStringLiteral("EXAMPLE") << exampleCall << true << false << QList<bool>{};
    }
    // A call shows the wait cursor and takes it away again, also when it raises. If the cursor is
    // already up the call does not touch it, or its hide at the end would end the wait display of
    // whoever showed it first.
    void waitCursor() {
        QFETCH(QString, procedure);
        QFETCH(QByteArray, message);
        QFETCH(bool, alreadyBusy);
        QFETCH(bool, fail);
        QFETCH(QList<bool>, changes);
        ScriptedPeer peer;
        // The split after the 0x18 escape is needed, because "e" is a hex digit and would become
        // part of the number.
        Handshake(peer).Expect(message).Send(fail ? ScriptedPeer::Reply("\x18"
                                                                        "err")
                                                  : ScriptedPeer::Reply("ok"));
        peer.Start();
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QCOMPARE(ui.Changes, (QList<bool>{true, false})); // the connect showed it and took it away
        QCOMPARE(ui.Depth, 0);
        ui.Changes.clear();
        const int depth = alreadyBusy ? 1 : 0;
        // Written directly and not through SetBusy, so Changes stays empty and holds only what the
        // call itself does.
        ui.Depth = depth;
        QString sec, app;
        // The version is part of the message, so it has to fit the bytes the peer expects in each
        // row.
        const QString apVer =
            procedure == QStringLiteral("ZPQ IM HERE") ? QStringLiteral("1.106") : QStringLiteral("0");
        const auto error = BrokerErrorOf([&] { t.tCall(handle, procedure, apVer, nullptr, sec, app, 30); });
        QCOMPARE(bool(error), fail);
        QCOMPARE(ui.Changes, changes);
        QCOMPARE(ui.Depth, depth);
        QVERIFY(peer.WaitDone());
        QCOMPARE(peer.Failures(), QStringList());
        PosixSocket::Close(handle);
    }

    void traceSeesEveryMessageAndReply() {
        ScriptedPeer peer;
        const QByteArray reply = ScriptedPeer::Reply("traced", "A", "");
        // The first piece is 0, 1 and "A". The reply comes in two pieces but must be traced as one
        // entry, once it is complete.
        Handshake(peer).Expect(exampleCall).SendChunks({reply.left(3), reply.mid(3)}, 30);
        peer.Start();
        QList<QPair<bool, QByteArray>> seen;
        // The bytes are copied, as the view is only lent for the length of the callback. The
        // lambda holds a reference to the list, so it must not stay installed beyond this test.
        TZPQWinsock::Trace = [&](bool sent, QByteArrayView bytes) {
            seen.append({sent, bytes.toByteArray()});
        };
        TZPQWinsock t;
        int handle = -1;
        CALL_OK(handle = t.NetworkConnect(peer.Host(), peer.Port()));
        QString sec, app;
        CALL_OK(t.tCall(handle, QStringLiteral("EXAMPLE"), QStringLiteral("0"), nullptr, sec, app, 30));
        TZPQWinsock::Trace = nullptr;
        // Two exchanges, each a message and its reply: the handshake is traced as well as the
        // call.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].first, true);
        QCOMPARE(seen[0].second, ConnectCommand(t.ClientAddress().toLatin1(), t.ClientName().toLatin1()));
        QCOMPARE(seen[1].first, false);
        QCOMPARE(seen[1].second, ScriptedPeer::Reply("accept"));
        QCOMPARE(seen[2], (QPair<bool, QByteArray>{true, exampleCall}));
        QCOMPARE(seen[3], (QPair<bool, QByteArray>{false, reply}));
        PosixSocket::Close(handle);
        QVERIFY(peer.WaitDone());
    }

private:
    // Installed by address in init, so it has to outlive the running test; as a member it lasts as
    // long as the test object.
    RecordingUserInterface ui;
};

// Runs with a QCoreApplication and no display, which is why the cursor can only be observed
// through the recorder.
QTEST_GUILESS_MAIN(TestTZPQWinsock)
#include "tst_tzpqwinsock.moc"
