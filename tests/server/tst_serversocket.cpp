// zevra-server on the wire: the built executable on a loopback port, driven by a raw socket
// client that sends exact bytes.

#include "RawClient.h"
#include "ServerProcess.h"
#include "WireBytes.h"

#include "common/cipher/Scramble.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace zevra::testing;

namespace {

// Replies are compared whole, as wire bytes: a received one goes through Bytes() and is held
// against one built by the same wire::Reply. Accept is two zero bytes for the two empty segments,
// the six letters and chr(4), 9 bytes. U411Reply carries its text in the application segment and
// leaves data and security empty.
const QByteArray Accept = wire::Reply("accept");
const QByteArray U411Reply = wire::Reply({}, {}, "U411");

// Puts a parsed reply back into wire form, so that one comparison covers data and both segments:
// the right data with an unexpected error in a segment still fails. The arguments go data first,
// though on the wire the segments come before the data.
QByteArray Bytes(const RawReply& r) {
    return wire::Reply(r.data, r.security, r.application);
}

QByteArray Scrambled(const QString& text) {
    return zevra::ScrambleText(text).toLatin1();
}

// A connection past its connect command.
bool OpenConnected(RawClient& client, const ServerProcess& server) {
    // QVERIFY leaves the function it stands in without a value, so the helpers that return bool
    // report failure by their result and the calling test wraps them in QVERIFY.
    if (!client.Open(server.Host(), server.Port()))
        return false;
    const auto reply = client.Call(wire::Connect());
    return reply && Bytes(*reply) == Accept;
}

// Tests call this after an error or a refusal to show that the connection is still open and in
// step. The comparison is exact, so a stray reply with other bytes left from an earlier message
// would be taken here and fail.
bool KeepAliveWorks(RawClient& client) {
    const auto reply = client.Call(wire::KeepAlive());
    return reply && Bytes(*reply) == wire::Reply("1");
}

// Signs on as the first demo user and creates the tool's context.
bool SignOnInContext(RawClient& client) {
    // The order is fixed: "ZPQ CREATE CONTEXT" is itself refused before a sign-on, see
    // procedureBeforeSignOnIsRefused_data. The client must be past its connect command, as
    // OpenConnected leaves it.
    const auto signOn =
        client.Call(wire::Call("JMS AV CODE", {wire::Literal(Scrambled(u"DEMO1ADMIN;DEMO1ADMIN!"_qs))}));
    // A refused sign-on has "0" as its first line. Empty data counts as failure too, which catches
    // replies that hold just an error segment, such as "Not signed on." or U411.
    if (!signOn || signOn->data.startsWith("0\r\n") || signOn->data.isEmpty())
        return false;
    const auto context =
        client.Call(wire::Call("ZPQ CREATE CONTEXT", {wire::Literal(Scrambled(u"QX KOLT GUI CHART"_qs))}));
    return context && context->data == "1";
}

// The refusal of a connection there is no place for: "(connection lost)", then the close.
bool IsRefused(RawClient& client, const ServerProcess& server) {
    // The refusal is not made at the TCP level: the connection opens, and the answer to the
    // connect command says no. The close is checked as well, because a reply alone would not show
    // that the server let go of the connection.
    if (!client.Open(server.Host(), server.Port()))
        return false;
    const auto reply = client.Call(wire::Connect());
    return reply && Bytes(*reply) == wire::Reply("(connection lost)") && client.WaitClosed();
}

// Gives the nine permission bits without the file type. A file that cannot be examined gives -1,
// which equals no mode, so a missing file fails the comparison instead of passing unnoticed.
int ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Most tests share FServer and open
// connections of their own to it; those that need other limits, a stop or a store to themselves
// start a second ServerProcess, which lives as long as the test function.
class TestServerSocket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these two by name, once before the first test and once after the last. If
    // initTestCase fails, the tests are not run.
    void initTestCase();
    void cleanupTestCase();

    void connectIsAnsweredAccept();
    void keepAliveNeedsNoSignOn();
    void byeIsAnsweredAndCloses();
    // A slot ending in "_data" fills the table for the test of the same name, which then runs once
    // per row. The pair is matched by name, so both must be renamed together.
    void firstMessageMustBeTheConnectCommand_data();
    void firstMessageMustBeTheConnectCommand();
    void malformedMessages_data();
    void malformedMessages();
    void silentConnectionIsClosed();
    void unknownProcedureIsAServerError();
    void procedureBeforeSignOnIsRefused_data();
    void procedureBeforeSignOnIsRefused();
    void applicationProcedureNeedsTheContext();
    void pipelinedMessagesAreAnsweredInOrder();
    void logHoldsNoCodes();

    void connectionLimit();
    void faultsAreOffWithoutTheSwitch();
    void faultU411();
    void faultError();
    void faultDelay();
    void faultCloseAfter_data();
    void faultCloseAfter();
    void faultBadDirective();
    void twoHundredConcurrentConnections();
    void listensOnIPv6();
    void stopsOnSigterm();
    void stopsRightAfterListening();

    void connectionMustSignOnInTime();
    void connectCommandIsDueInTime();
    void messagesBeforeSignOnAreBounded_data();
    void messagesBeforeSignOnAreBounded();
    void connectionsPerAddressAreLimited();
    void oldestWithoutSignOnGivesWay();
    void signsOnWhileAWriterHoldsTheStore();
    void longReplyIsStreamedByteForByte();
    void filesArePrivate();

private:
    // Sharing it relies on a fault staying with the connection that asked for it: faultCloseAfter
    // ends with its fault still set, and the tests after it need whole replies from this same
    // server.
    ServerProcess FServer; // --faults
};

void TestServerSocket::initTestCase() {
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    QCOMPARE(FServer.Host(), u"127.0.0.1"_qs);
    QVERIFY(FServer.Port() > 0);
}

// The shared server has by now been through malformed messages, faults and 200 connections at
// once. A failure here says that it did not stop properly afterwards, even if the tests themselves
// passed.
void TestServerSocket::cleanupTestCase() {
    QVERIFY2(FServer.Stop(), qPrintable(FServer.Log()));
}

void TestServerSocket::connectIsAnsweredAccept() {
    RawClient client;
    QVERIFY(client.Open(FServer.Host(), FServer.Port()));
    const auto reply = client.Call(wire::Connect("127.0.0.1", "ward-pc"));
    QVERIFY(reply);
    // Spelled out by hand, so that the form wire::Reply builds for the other tests is itself
    // checked once. The literal is split because the letters "acce" are hex digits and would be
    // read as part of the "\x00" escape. The length is given because the bytes begin with zeros: 2
    // + 6 + 1 = 9.
    QCOMPARE(Bytes(*reply), QByteArray("\x00\x00"
                                       "accept\x04",
                                       9));
}

void TestServerSocket::keepAliveNeedsNoSignOn() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    // Asked twice, so that the first answer is also shown to leave the connection usable.
    QVERIFY(KeepAliveWorks(client));
    QVERIFY(KeepAliveWorks(client));
}

void TestServerSocket::byeIsAnsweredAndCloses() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    const auto reply = client.Call(wire::Bye());
    QVERIFY(reply);
    QCOMPARE(Bytes(*reply), QByteArray("\x00\x00\x04", 3));
    // What comes after the reply and before the close: it must be empty, so the chr(4) of the
    // reply is the last byte sent.
    const auto rest = client.ReadUntilClosed();
    QVERIFY(rest);
    QCOMPARE(*rest, QByteArray());
}

void TestServerSocket::firstMessageMustBeTheConnectCommand_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a call") << wire::KeepAlive();
    QTest::newRow("the close command") << wire::Bye();
    // A valid connect command follows the garbage, so a server that skipped ahead to the next
    // "[ZPQ]" would answer "accept" and fail this row.
    QTest::newRow("garbage before the connect command")
        << QByteArray("GET / HTTP/1.1\r\n\r\n") + wire::Connect();
    // The "[ZPQ]" start and the closing chr(4) are in place here and the command name is another
    // one, so the server has to look at the name itself.
    QTest::newRow("another command") << QByteArray("[ZPQ]10304") + wire::SPack("TCPConnecx") + '\x04';
}

void TestServerSocket::firstMessageMustBeTheConnectCommand() {
    QFETCH(QByteArray, bytes);
    RawClient client;
    QVERIFY(client.Open(FServer.Host(), FServer.Port()));
    client.Send(bytes);
    // Two outcomes are kept apart: no value means that the server did not close in time, an empty
    // value that it closed without sending a byte.
    const auto answer = client.ReadUntilClosed();
    QVERIFY2(answer, "the server kept the connection open");
    QCOMPARE(*answer, QByteArray()); // closed without a word
}

// Two ways of failing are told apart. When the header is good and the bytes at hand show the
// parameters to be wrong, the server answers U411 and reads on. When the header is bad, the stream
// ends inside a message or the message is too long, it closes the connection.
void TestServerSocket::malformedMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closeWrite");  // the client sends nothing more after the bytes
    QTest::addColumn<bool>("answersU411"); // else: the connection is closed

    // A good start of a call, up to the procedure name; the rows add their parameters to it. The
    // pieces are joined one by one because "\x010" in one literal would be a single escape, and
    // "\x04ABCD" likewise.
    const QByteArray head = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x04' + "ABCD";
    QTest::newRow("bad header") << QByteArray("[ZPQ]12302") + '\x01' + "0" + '\x01' + "P54f\x04" << false
                                << false;
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << false
                             << false;
    // In a well-formed "50003ABCf" the 0 after the 5 is the kind, 003 the length of "ABC", and "f"
    // closes the literal. This row changes the kind to 7, the next one the closing letter to "x".
    QTest::newRow("bad kind digit") << head + "57003ABCf\x04" << false << true;
    QTest::newRow("literal not closed") << head + "50003ABCx\x04" << false << true;
    // The pair "a" and "b" is complete, with a length of 001 before each, but chr(4) comes
    // straight after it where the closing letter is due.
    QTest::newRow("bad list") << head + "52001a001b\x04" << false << true;
    QTest::newRow("no chr(4) before the next message") << head + "54f" + wire::KeepAlive() << false << true;
    // Length 010 covers "ABCf", the chr(4) and five bytes of the keep-alive behind it. The literal
    // is thus filled from the next message, and the server must find the error there and still get
    // back in step.
    QTest::newRow("length past the end, then the next message")
        << head + "50010ABCf\x04" + wire::KeepAlive() << false << true;
    // The 999 bytes announced never come. Since more could still arrive, there is nothing to
    // answer yet; the end of the client's stream settles it, and the connection is closed.
    QTest::newRow("length past the end, then nothing") << head + "50999ABCf\x04" << true << false;
    QTest::newRow("no chr(4), then nothing") << head + "54f" << true << false;
    // The first 12 bytes of head are the 10 of "[ZPQ]11302", chr(1) and "0", so the message breaks
    // off just before its chr(4).
    QTest::newRow("truncated") << head.left(12) << true << false;
    QTest::newRow("65 MiB message") << wire::LargeCall("ABCD", 65 * 1024 * 1024) << false << false;
}

void TestServerSocket::malformedMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closeWrite);
    QFETCH(bool, answersU411);

    // Opened before the bad bytes are sent and used after them, while `fresh` is opened
    // afterwards: one shows that a running connection is undisturbed, the other that new ones are
    // still taken.
    RawClient other;
    QVERIFY(OpenConnected(other, FServer));

    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    client.Send(bytes); // may fail part-way when the server gives up on a huge message
    // Ends the sending direction alone. The server sees the end of the stream, and the client can
    // still read what the server does about it.
    if (closeWrite)
        client.ShutdownWrite();
    if (answersU411) {
        const auto reply = client.ReadReply();
        QVERIFY(reply);
        QCOMPARE(Bytes(*reply), U411Reply);
        // Read on from the next message.
        QVERIFY(KeepAliveWorks(client));
    } else {
        QVERIFY2(client.WaitClosed(20000), "the server kept the connection open");
    }
    // The server serves other connections all along.
    QVERIFY(KeepAliveWorks(other));
    RawClient fresh;
    QVERIFY(OpenConnected(fresh, FServer));
    QVERIFY(KeepAliveWorks(fresh));
}

void TestServerSocket::silentConnectionIsClosed() {
    // Idle limit: twice the 1-second time-out. Half a message does not keep it open.
    ServerProcess server;
    // A server of its own, because the shared one runs with the default time-out and would keep a
    // quiet connection far longer.
    ServerProcess::Options options;
    options.timeoutSeconds = 1;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient client;
    QVERIFY(OpenConnected(client, server));
    QVERIFY(client.Send(wire::KeepAlive().left(14)));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.WaitClosed(15000));
    // The limit is 2 s, but the timer starts after the half message was sent and may show a little
    // less. 1500 ms leaves room for that and is still above 1 s, so a close after a single
    // time-out fails.
    QVERIFY2(timer.elapsed() >= 1500, qPrintable(QString::number(timer.elapsed())));

    RawClient neverConnects; // no connect command either
    QVERIFY(neverConnects.Open(server.Host(), server.Port()));
    QVERIFY(neverConnects.WaitClosed(15000));
    RawClient working;
    QVERIFY(OpenConnected(working, server));
    QVERIFY(KeepAliveWorks(working));
}

void TestServerSocket::unknownProcedureIsAServerError() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    const auto reply = client.Call(wire::Call("NO SUCH THING", {wire::Literal("x")}));
    QVERIFY(reply);
    // An error of the server itself stands in the data, after chr(24), with both segments empty. A
    // refusal for want of a sign-on uses the security segment instead.
    QCOMPARE(Bytes(*reply), wire::Reply("\x18Remote procedure 'NO SUCH THING' doesn't exist on the server."));
    // Case matters: names are exact.
    const auto lower = client.Call(wire::Call("zpq im here"));
    QVERIFY(lower);
    QVERIFY(lower->data.startsWith('\x18'));
    QVERIFY(KeepAliveWorks(client));
}

// The calls are well formed, with their parameters where they take some, so the refusal can be put
// down to the missing sign-on and not to a message the server could not read.
void TestServerSocket::procedureBeforeSignOnIsRefused_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("JMS GET USER INFO") << wire::Call("JMS GET USER INFO");
    QTest::newRow("ZPQ GET BROKER INFO") << wire::Call("ZPQ GET BROKER INFO");
    QTest::newRow("JMS DIVISION GET") << wire::Call("JMS DIVISION GET");
    QTest::newRow("JMS CVC") << wire::Call("JMS CVC",
                                           {wire::Literal("a"), wire::Literal("b"), wire::Literal("b")});
    QTest::newRow("ZPQ CREATE CONTEXT")
        << wire::Call("ZPQ CREATE CONTEXT", {wire::Literal(Scrambled(u"QX KOLT GUI CHART"_qs))});
    QTest::newRow("QXWU NEWPERS") << wire::Call(
        "QXWU NEWPERS", {wire::Literal(""), wire::Literal("1"), wire::Literal("PROVIDER")});
    QTest::newRow("QXQ3 EN") << wire::Call(
        "QXQ3 EN", {wire::Literal("1"), wire::Literal("3240101"), wire::Literal("3241231")});
    QTest::newRow("QXQ3 XFER") << wire::Call("QXQ3 XFER", {wire::List({{"1", "1^2^3^4^3240101"}})});
}

void TestServerSocket::procedureBeforeSignOnIsRefused() {
    QFETCH(QByteArray, message);
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    const auto reply = client.Call(message);
    QVERIFY(reply);
    // The refusal is in the security segment and the data is empty. The connection survives it, so
    // a client can still sign on afterwards.
    QCOMPARE(Bytes(*reply), wire::Reply({}, "Not signed on."));
    QVERIFY(KeepAliveWorks(client));
}

void TestServerSocket::applicationProcedureNeedsTheContext() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    // This one is answered without a sign-on: an empty security segment shows that the refusal
    // tested above does not apply to it.
    const auto setup = client.Call(wire::Call("JMS SIGNON SETUP", {wire::Literal(""), wire::Literal("1")}));
    QVERIFY(setup && setup->security.isEmpty());
    const auto signOn =
        client.Call(wire::Call("JMS AV CODE", {wire::Literal(Scrambled(u"DEMO1ADMIN;DEMO1ADMIN!"_qs))}));
    QVERIFY(signOn);
    QVERIFY2(!signOn->data.startsWith("0\r\n") && !signOn->data.isEmpty(), signOn->data.constData());

    // The same bytes are sent before and after the context is created, so the context is what
    // makes the difference between the two answers.
    const QByteArray dateCall = wire::Call("QXWU DT", {wire::Literal("T"), wire::Literal("TSX")});
    const auto outside = client.Call(dateCall);
    QVERIFY(outside);
    // Being outside the context is not a security refusal: the error comes as chr(24) text in the
    // data and names the context that is needed.
    QVERIFY(outside->security.isEmpty());
    QVERIFY2(outside->data.startsWith('\x18'), outside->data.constData());
    QVERIFY(outside->data.contains("QX KOLT GUI CHART"));

    const auto context =
        client.Call(wire::Call("ZPQ CREATE CONTEXT", {wire::Literal(Scrambled(u"QX KOLT GUI CHART"_qs))}));
    QVERIFY(context);
    QCOMPARE(context->data, QByteArray("1"));
    const auto inside = client.Call(dateCall);
    QVERIFY(inside);
    // The answer to "T" begins with 3, as do the dates in this file, such as 3240101.
    QVERIFY2(!inside->data.startsWith('\x18') && inside->data.startsWith('3'), inside->data.constData());
}

void TestServerSocket::pipelinedMessagesAreAnsweredInOrder() {
    RawClient client;
    QVERIFY(client.Open(FServer.Host(), FServer.Port()));
    // Five messages go out in one send, the connect command among them, before a reply is read.
    // The server must keep what it has read beyond the end of one message for the next. The
    // unknown procedure in the middle shows that an error does not discard the messages behind it.
    QVERIFY(client.Send(wire::Connect() + wire::KeepAlive() + wire::Call("NOPE") + wire::KeepAlive() +
                        wire::Bye()));
    const QList<QByteArray> expected{Accept, wire::Reply("1"),
                                     wire::Reply("\x18Remote procedure 'NOPE' doesn't exist on the server."),
                                     wire::Reply("1"), wire::Reply({})};
    for (const QByteArray& e : expected) {
        const auto reply = client.ReadReply();
        QVERIFY(reply);
        QCOMPARE(Bytes(*reply), e);
    }
    QVERIFY(client.WaitClosed());
}

void TestServerSocket::logHoldsNoCodes() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    // The scrambled texts are kept in variables so that the very bytes sent can be looked for in
    // the log later.
    const QByteArray good = Scrambled(u"DEMO2MULTI;DEMO2MULTI!"_qs);
    const QByteArray bad = Scrambled(u"DEMO2MULTI;WRONGCODE77!"_qs);
    QVERIFY(client.Call(wire::Call("JMS SIGNON SETUP", {wire::Literal(""), wire::Literal("1")})));
    // The wrong code goes first: a refused sign-on leaves the connection open for another try, and
    // both outcomes get into the log.
    QVERIFY(client.Call(wire::Call("JMS AV CODE", {wire::Literal(bad)})));
    QVERIFY(client.Call(wire::Call("JMS AV CODE", {wire::Literal(good)})));
    QVERIFY(client.Call(wire::Bye()));
    QVERIFY(client.WaitClosed());
    // The log comes from another process and may lag behind the replies, so it is polled. The
    // refusal was logged earlier on the same connection, which is why a plain check does for it
    // once this line is there.
    QTRY_VERIFY(FServer.Log().contains(u"signed on as user"_qs));
    const QString log = FServer.Log();
    QVERIFY(log.contains(u"sign-on refused"_qs));
    // Looked for are the user's code, the wrong code, both scrambled texts and eight characters
    // from inside each of those, so that a shortened or partly logged message is found too.
    for (const QString& secret :
         {u"DEMO2MULTI"_qs, u"WRONGCODE77"_qs, QString::fromLatin1(good), QString::fromLatin1(bad),
          QString::fromLatin1(good.mid(1, 8)), QString::fromLatin1(bad.mid(1, 8))})
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

void TestServerSocket::connectionLimit() {
    ServerProcess server;
    ServerProcess::Options options;
    options.maxConnections = 2;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient a, b, c, d;
    QVERIFY(OpenConnected(a, server));
    // The sign-on matters: at the limit, a connection without one would give way to the newcomer,
    // see oldestWithoutSignOnGivesWay, and the refusal below would not happen.
    QVERIFY(SignOnInContext(a));
    QVERIFY(OpenConnected(b, server));
    QVERIFY(SignOnInContext(b));
    // Both places are held by signed-on sessions: a stranger is refused, nobody gives way.
    QVERIFY(c.Open(server.Host(), server.Port()));
    const auto refused = c.Call(wire::Connect());
    QVERIFY(refused);
    QCOMPARE(Bytes(*refused), wire::Reply("(connection lost)"));
    QVERIFY(c.WaitClosed());
    QVERIFY(KeepAliveWorks(a));
    // A place freed by "#BYE#" is free once the client sees the close.
    QVERIFY(a.Call(wire::Bye()));
    QVERIFY(a.WaitClosed());
    QVERIFY(OpenConnected(d, server));
    QVERIFY(KeepAliveWorks(d));
    QVERIFY(KeepAliveWorks(b));
    QVERIFY2(server.Stop(), qPrintable(server.Log()));
}

void TestServerSocket::faultsAreOffWithoutTheSwitch() {
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    RawClient client;
    QVERIFY(OpenConnected(client, server));
    const auto reply = client.Call(wire::Call("ZZ FAULT", {wire::Literal("U411=2")}));
    QVERIFY(reply);
    // Without the switch the answer is the one for an unknown name, so a client cannot tell that
    // such a procedure exists.
    QCOMPARE(Bytes(*reply), wire::Reply("\x18Remote procedure 'ZZ FAULT' doesn't exist on the server."));
    QVERIFY(KeepAliveWorks(client));
}

void TestServerSocket::faultU411() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    const auto set = client.Call(wire::Call("ZZ FAULT", {wire::Literal("U411=2")}));
    QVERIFY(set);
    QCOMPARE(Bytes(*set), wire::Reply("1"));
    // The calls answered "U411" are not run: this one would have set an error.
    const auto first = client.Call(wire::Call("ZZ FAULT", {wire::Literal("ERROR=never set")}));
    QVERIFY(first);
    QCOMPARE(Bytes(*first), U411Reply);
    const auto second = client.Call(wire::KeepAlive());
    QVERIFY(second);
    QCOMPARE(Bytes(*second), U411Reply);
    QVERIFY(KeepAliveWorks(client));
    QVERIFY(KeepAliveWorks(client));
}

void TestServerSocket::faultError() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    QVERIFY(client.Call(wire::Call("ZZ FAULT", {wire::Literal("ERROR=Disk full on volume 3")})));
    // The error is used once: this call gets it, and the keep-alive after it is answered normally.
    const auto failed = client.Call(wire::KeepAlive());
    QVERIFY(failed);
    // Split because "D" is a hex digit and would be read as part of the "\x18" escape.
    QCOMPARE(Bytes(*failed), wire::Reply("\x18"
                                         "Disk full on volume 3"));
    QVERIFY(KeepAliveWorks(client));
}

void TestServerSocket::faultDelay() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    constexpr int Delay = 700;
    QVERIFY(client.Call(wire::Call("ZZ FAULT", {wire::Literal("DELAY=" + QByteArray::number(Delay))})));
    QElapsedTimer timer;
    // Unlike the one-time error, a delay holds for the calls that follow until it is changed,
    // hence two rounds.
    for (int i = 0; i < 2; ++i) {
        timer.start();
        QVERIFY(KeepAliveWorks(client));
        QVERIFY2(timer.elapsed() >= Delay, qPrintable(QString::number(timer.elapsed())));
    }
    timer.start();
    QVERIFY(client.Call(wire::Call("ZZ FAULT", {wire::Literal("DELAY=0")}))); // its own reply still waits
    QVERIFY(timer.elapsed() >= Delay);
    timer.start();
    QVERIFY(KeepAliveWorks(client));
    // 700 ms serves both ways: long enough that an undelayed reply comes well under it, short
    // enough to wait through three times.
    QVERIFY2(timer.elapsed() < Delay, qPrintable(QString::number(timer.elapsed())));
}

void TestServerSocket::faultCloseAfter_data() {
    // The reply to the keep-alive is 4 bytes: two zero bytes, "1" and chr(4). The rows cut it
    // after 0, 1, 2 and 3 bytes. With 1000 the whole reply arrives, and the connection must be
    // closed all the same.
    QTest::addColumn<int>("bytes");
    QTest::newRow("none") << 0;
    QTest::newRow("inside the segments") << 1;
    QTest::newRow("the segments only") << 2;
    QTest::newRow("all but chr(4)") << 3;
    QTest::newRow("more than the reply") << 1000;
}

void TestServerSocket::faultCloseAfter() {
    QFETCH(int, bytes);
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    // The call that sets the fault still gets its full reply; the cut applies to the message after
    // it.
    QVERIFY(client.Call(
        wire::Call("ZZ FAULT", {wire::Literal(QByteArray("CLOSEAFTER=") + QByteArray::number(bytes))})));
    QVERIFY(client.Send(wire::KeepAlive()));
    const auto received = client.ReadUntilClosed();
    QVERIFY(received);
    QCOMPARE(*received, wire::Reply("1").left(bytes));
}

void TestServerSocket::faultBadDirective() {
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    // The good directive stands first on purpose. If directives were applied as they are read,
    // U411=1 would be in force when 'SLOWLY' fails, and the keep-alive below would be answered
    // U411.
    const auto reply =
        client.Call(wire::Call("ZZ FAULT", {wire::Literal("U411=1"), wire::Literal("SLOWLY")}));
    QVERIFY(reply);
    QVERIFY2(reply->data.startsWith("\x18ZZ FAULT cannot read the fault 'SLOWLY'"), reply->data.constData());
    QVERIFY(KeepAliveWorks(client)); // nothing of the call was applied
}

void TestServerSocket::twoHundredConcurrentConnections() {
    // FServer runs with its default limits, so those must leave room for 200 connections from a
    // single address.
    constexpr int Clients = 200;
    std::latch allConnected(Clients);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const QString host = FServer.Host();
    const quint16 port = FServer.Port();
    for (int i = 0; i < Clients; ++i) {
        threads.emplace_back([&, i] {
            RawClient client;
            bool ok = client.Open(host, port);
            if (ok) {
                const auto reply = client.Call(wire::Connect("127.0.0.1", "client-" + QByteArray::number(i)));
                ok = reply && Bytes(*reply) == Accept;
            }
            // Counted down even when the connection failed. Otherwise one bad client would leave
            // the others waiting at the latch for good and the join below would hang.
            allConnected.count_down();
            allConnected.wait(); // all 200 are open at once from here
            ok = ok && KeepAliveWorks(client) && client.Call(wire::Bye()).has_value() && client.WaitClosed();
            // QVERIFY in here would leave just the lambda, not the test, so the threads count
            // their failures and the test checks the count after joining them.
            if (!ok)
                failures.fetch_add(1);
        });
    }
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
}

void TestServerSocket::listensOnIPv6() {
    ServerProcess server;
    ServerProcess::Options options;
    options.bind = u"::1"_qs;
    // A start that fails with "Cannot" in its text is taken as a machine without IPv6 and skips
    // the test; another failure to start fails it.
    if (!server.Start(options)) {
        if (server.ErrorText().contains(u"Cannot"_qs))
            QSKIP("no IPv6 loopback on this machine");
        QFAIL(qPrintable(server.ErrorText()));
    }
    QCOMPARE(server.Host(), u"::1"_qs);
    RawClient client;
    QVERIFY(OpenConnected(client, server));
    QVERIFY(KeepAliveWorks(client));
}

void TestServerSocket::stopsOnSigterm() {
    ServerProcess server;
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient idle, delayed;
    QVERIFY(OpenConnected(idle, server));
    QVERIFY(OpenConnected(delayed, server));
    // The delay is in milliseconds: 600000 is ten minutes. The stop thus meets a reply that is
    // still being held back, as well as a connection that is merely idle.
    QVERIFY(delayed.Call(wire::Call("ZZ FAULT", {wire::Literal("DELAY=600000")})));
    QVERIFY(delayed.Send(wire::KeepAlive())); // its reply waits ten minutes
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(server.Stop(15000), qPrintable(server.Log()));
    // Far below the ten minutes, so the stop must have cut the delay short instead of waiting for
    // it.
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(idle.WaitClosed(5000));
    QVERIFY(delayed.WaitClosed(5000));
}

void TestServerSocket::stopsRightAfterListening() {
    // The stop signal's thread must never outlive the server it stops.
    for (int i = 0; i < 10; ++i) {
        ServerProcess server;
        ServerProcess::Options options;
        options.demo = i == 0;
        QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
        QVERIFY2(server.Stop(), qPrintable(server.Log()));
        QCOMPARE(server.ExitCode(), 0);
    }
}

void TestServerSocket::connectionMustSignOnInTime() {
    ServerProcess server;
    ServerProcess::Options options;
    options.extraArguments << u"--signon-seconds"_qs << u"1"_qs;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient signedOn, busy, silent;
    QVERIFY(OpenConnected(signedOn, server));
    QVERIFY(SignOnInContext(signedOn));
    QVERIFY(OpenConnected(busy, server));
    QVERIFY(silent.Open(server.Host(), server.Port())); // not even the connect command
    // Keep-alives do not stand in for a sign-on: the idle limit (360 s) is far off.
    QElapsedTimer timer;
    timer.start();
    // Goes round until a keep-alive fails, which is how the close shows to a client that keeps
    // talking. The 20 s bound ends the loop if the server never closes.
    while (timer.elapsed() < 20000 && KeepAliveWorks(busy)) {
    }
    QVERIFY2(busy.WaitClosed(1000), "a connection that never signed on stayed open");
    QVERIFY(timer.elapsed() < 20000);
    QVERIFY(silent.WaitClosed(20000));
    QTRY_VERIFY(server.Log().contains(u"not signed on within 1 seconds"_qs));
    // The signed-on connection is past the limit and stays.
    QVERIFY(KeepAliveWorks(signedOn));
    QVERIFY(signedOn.Call(wire::Call("QXWU DT", {wire::Literal("T"), wire::Literal("TSX")})));
    QVERIFY2(server.Stop(), qPrintable(server.Log()));
}

void TestServerSocket::connectCommandIsDueInTime() {
    ServerProcess server;
    ServerProcess::Options options;
    // The sign-on time is set to 600 s so that the closes below can come from the connect limit
    // alone.
    options.extraArguments << u"--connect-seconds"_qs << u"1"_qs << u"--signon-seconds"_qs << u"600"_qs;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient silent, partial, connected;
    QVERIFY(silent.Open(server.Host(), server.Port()));
    QVERIFY(partial.Open(server.Host(), server.Port()));
    QVERIFY(partial.Send(wire::Connect().left(12))); // half a connect command does not count
    QVERIFY(OpenConnected(connected, server));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(silent.WaitClosed(10000));
    QVERIFY(partial.WaitClosed(10000));
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(server.Log().contains(u"no connect command within 1 seconds"_qs));
    // The bound is on the connect command alone: a connected client has its sign-on time.
    // UNAVOIDABLE: what is shown is that nothing happens past the 1 s bound.
    QTest::qWait(1500);
    QVERIFY(KeepAliveWorks(connected));
    QVERIFY2(server.Stop(), qPrintable(server.Log()));
}

namespace {

// "JMS ESSO VALIDATE" with a version of 255 characters and a token of `tokenBytes` cut into
// pieces of 200 characters, as the client sends it.
QByteArray TokenMessage(qsizetype tokenBytes) {
    const QByteArray token(tokenBytes, 'T');
    QList<std::pair<QByteArray, QByteArray>> pieces;
    // Pieces are numbered from 0. A token of 64 KiB is 65536 characters: 327 full pieces and a
    // last one of 136, which mid() cuts short at the end, so 328 in all. One byte more makes the
    // last piece 137.
    for (qsizetype at = 0, k = 0; at < token.size(); at += 200, ++k)
        pieces.append({QByteArray::number(k), token.mid(at, 200)});
    return wire::Call("JMS ESSO VALIDATE", {wire::Global(pieces)}, QByteArray(255, '1'));
}

} // namespace

void TestServerSocket::messagesBeforeSignOnAreBounded_data() {
    QTest::addColumn<bool>("signOnFirst");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("answered"); // else the connection is closed without an answer

    // The largest token the sign-on accepts is 64 KiB: its message is the largest sign-on
    // message, and one byte more is refused before the sign-on.
    QTest::newRow("the largest sign-on message") << false << TokenMessage(64 * 1024) << true;
    QTest::newRow("one byte more") << false << TokenMessage(64 * 1024 + 1) << false;
    // The same bytes are used in both rows, so the sign-on is the sole difference between being
    // answered and being closed.
    const QByteArray large = wire::LargeCall("ZZ LARGE", 1024 * 1024);
    QTest::newRow("1 MiB before the sign-on") << false << large << false;
    QTest::newRow("1 MiB signed on") << true << large << true;
}

void TestServerSocket::messagesBeforeSignOnAreBounded() {
    QFETCH(bool, signOnFirst);
    QFETCH(QByteArray, message);
    QFETCH(bool, answered);
    RawClient client;
    QVERIFY(OpenConnected(client, FServer));
    if (signOnFirst)
        QVERIFY(SignOnInContext(client));
    client.Send(message); // may fail part-way when the server refuses it
    if (answered) {
        const auto reply = client.ReadReply(20000);
        QVERIFY2(reply, "no answer");
        // What the answer says does not matter here, just that the message was taken in and read:
        // U411 would show in the application segment.
        QVERIFY(reply->application.isEmpty());
        QVERIFY(KeepAliveWorks(client));
    } else {
        const auto rest = client.ReadUntilClosed(20000);
        QVERIFY2(rest, "the server kept the connection open");
        QCOMPARE(*rest, QByteArray());
        QTRY_VERIFY(FServer.Log().contains(u"message longer than"_qs));
    }
}

void TestServerSocket::connectionsPerAddressAreLimited() {
    ServerProcess server;
    ServerProcess::Options options;
    options.extraArguments << u"--max-per-address"_qs << u"2"_qs;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient a, b, c, d;
    QVERIFY(OpenConnected(a, server));
    QVERIFY(b.Open(server.Host(), server.Port())); // a place is taken from the moment it opens
    // b has not even sent its connect command, yet it does not give way: at the limit per address
    // the newcomer is refused. Giving way belongs to the limit of the whole server.
    QVERIFY(IsRefused(c, server));
    QTRY_VERIFY(server.Log().contains(u"127.0.0.1 has 2 connections open, its limit"_qs));
    QVERIFY(KeepAliveWorks(a));
    QVERIFY(a.Call(wire::Bye()));
    QVERIFY(a.WaitClosed());
    QVERIFY(OpenConnected(d, server));
    QVERIFY(KeepAliveWorks(d));
    QVERIFY2(server.Stop(), qPrintable(server.Log()));
}

void TestServerSocket::oldestWithoutSignOnGivesWay() {
    ServerProcess server;
    ServerProcess::Options options;
    // Four places in total. The two time limits are set far off so that no connection is closed
    // for being slow, and the limit per address is above four so that the total is reached first.
    options.maxConnections = 4;
    options.extraArguments << u"--signon-seconds"_qs << u"600"_qs << u"--connect-seconds"_qs << u"600"_qs
                           << u"--max-per-address"_qs << u"8"_qs; // every client here is 127.0.0.1
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    RawClient signedOn, connected, silentOld, silentNew;
    QVERIFY(OpenConnected(signedOn, server));
    QVERIFY(SignOnInContext(signedOn));
    QVERIFY(OpenConnected(connected, server));
    QVERIFY(silentOld.Open(server.Host(), server.Port()));
    // Waits until the server has logged three connections before silentNew opens. Without this the
    // order in which the two silent ones were taken in, and so which is the oldest, would be open.
    QTRY_VERIFY(server.Log().count(u"opened from"_qs) == 3);
    QVERIFY(silentNew.Open(server.Host(), server.Port()));
    QTRY_VERIFY(server.Log().count(u"opened from"_qs) == 4);

    // Every place is taken: the connection that has waited longest without its connect command
    // gives way, then the next; a newcomer is answered at once, not when a place frees.
    RawClient first, second, third, fourth;
    QVERIFY(OpenConnected(first, server));
    QVERIFY(silentOld.WaitClosed(5000));
    // silentNew goes, although `connected` has been there longer: connections without a connect
    // command give way before those that have sent one.
    QVERIFY(OpenConnected(second, server));
    QVERIFY(silentNew.WaitClosed(5000));
    QTRY_VERIFY(server.Log().contains(u"gave way to a newer connection"_qs));
    // Then the one that has waited longest without signing on.
    QVERIFY(OpenConnected(third, server));
    QVERIFY(connected.WaitClosed(5000));
    // With these two signed on, `first` is the one connection left without a sign-on, so the place
    // for `fourth` can come from nowhere else.
    QVERIFY(SignOnInContext(second));
    QVERIFY(SignOnInContext(third));
    QVERIFY(OpenConnected(fourth, server));
    QVERIFY(first.WaitClosed(5000));
    QVERIFY(SignOnInContext(fourth));
    // Every place is signed on: a stranger is refused and nobody gives way.
    RawClient late;
    QVERIFY(IsRefused(late, server));
    QTRY_VERIFY(server.Log().contains(u"the server is at its limit of 4 connections"_qs));
    for (RawClient* kept : {&signedOn, &second, &third, &fourth})
        QVERIFY(KeepAliveWorks(*kept));
    QVERIFY2(server.Stop(), qPrintable(server.Log()));
}

void TestServerSocket::signsOnWhileAWriterHoldsTheStore() {
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    sqlite3* writer = nullptr;
    // A second connection to the database file, from the test's own process. BEGIN IMMEDIATE takes
    // the write lock at once, and the UPDATE writes without changing a value. The store has a
    // write-ahead log, see filesArePrivate, and there SQLite lets readers go on beside a writer.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(server.DatabasePath()).constData(), &writer,
                             SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE person SET title = title;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // The server's busy wait is 10 s: a connection that needed the write lock would time out.
    RawClient client;
    // Results are kept and checked further down: a QVERIFY failing here would leave the test with
    // the transaction and the handle still open.
    const bool connected = OpenConnected(client, server);
    const bool signedOn = connected && SignOnInContext(client);
    const auto provider = client.Call(
        wire::Call("QXWU NEWPERS", {wire::Literal(""), wire::Literal("1"), wire::Literal("PROVIDER")}));
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    QVERIFY(connected);
    QVERIFY(signedOn);
    QVERIFY(provider && provider->data.contains("ABERNATHY"));
}

void TestServerSocket::longReplyIsStreamedByteForByte() {
    ServerProcess server;
    ServerProcess::Options options;
    options.demo = false;
    options.extraArguments << u"--generate"_qs << u"persons=20,patients=700,orders=30000"_qs;
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    // The expected lines, from the store itself.
    QByteArray expected;
    qint64 provider = 0;
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(server.DatabasePath()).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        // Whichever provider the first row has will do, since the expected lines and the call
        // below both use it.
        sqlite3_prepare_v2(db, "SELECT provider FROM clinical_order LIMIT 1", -1, &q, nullptr);
        QCOMPARE(sqlite3_step(q), SQLITE_ROW);
        provider = sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
        // The order is part of what is compared, so it must match the server's: by name, then
        // time, then ien, which settles orders of one patient at the same time.
        sqlite3_prepare_v2(
            db,
            "SELECT p.name || '^' || o.patient || '^' || o.ien FROM clinical_order o JOIN patient p"
            " ON p.ien = o.patient WHERE o.provider = ?1 AND o.status IN (1, 2, 3)"
            " ORDER BY p.name, o.ordered_at, o.ien",
            -1, &q, nullptr);
        sqlite3_bind_int64(q, 1, provider);
        while (sqlite3_step(q) == SQLITE_ROW) {
            // "\r\n" goes between lines and not after the last, as in the reply.
            if (!expected.isEmpty())
                expected += "\r\n";
            expected += reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
    }
    // Guards the test itself: with less than 262144 bytes the reply might fit into few chunks and
    // prove little about streaming.
    QVERIFY(expected.size() > 4 * 64 * 1024); // several chunks
    RawClient client;
    QVERIFY(OpenConnected(client, server));
    QVERIFY(SignOnInContext(client));
    // The date range is wide on purpose, because the query above has no condition on dates; a
    // narrower one could drop lines that are expected.
    const auto reply =
        client.Call(wire::Call("QXQ3 EN", {wire::Literal(QByteArray::number(provider)),
                                           wire::Literal("3000101"), wire::Literal("3991231")}));
    QVERIFY(reply);
    QCOMPARE(Bytes(*reply), wire::Reply(expected));
    QVERIFY(KeepAliveWorks(client)); // the connection goes on after a long reply
}

void TestServerSocket::filesArePrivate() {
    ServerProcess first;
    QVERIFY2(first.Start(), qPrintable(first.ErrorText()));
    const QString db = first.DatabasePath();
    RawClient open; // a connection's store keeps the write-ahead log and shared memory in being
    QVERIFY(OpenConnected(open, first));
    QVERIFY(SignOnInContext(open));
    for (const QString& file : QStringList{db, db + u"-wal"_qs, db + u"-shm"_qs, db + u".keys"_qs})
        QCOMPARE(ModeOf(file), 0600);
    QVERIFY(!first.Log().contains(u"warning"_qs));
    // Stopped before the rights are changed, so that the second server is the sole one on these
    // files.
    QVERIFY2(first.Stop(), qPrintable(first.Log()));

    // Rights widened by hand are warned about at the next start, which still serves.
    QVERIFY(::chmod(QFile::encodeName(db).constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(db + u".keys"_qs).constData(), 0640) == 0);
    ServerProcess second;
    ServerProcess::Options options;
    // The database already holds what the first server put there, including the user that signs on
    // below.
    options.demo = false;
    options.databasePath = db;
    QVERIFY2(second.Start(options), qPrintable(second.ErrorText()));
    QTRY_VERIFY(second.Log().contains(
        u"warning: the database file %1 can be read or written by other users (mode 0644)"_qs.arg(db)));
    QVERIFY(second.Log().contains(
        u"warning: the key file %1.keys can be read or written by other users (mode 0640)"_qs.arg(db)));
    RawClient client;
    QVERIFY(OpenConnected(client, second));
    QVERIFY(SignOnInContext(client));
}

QTEST_GUILESS_MAIN(TestServerSocket)
#include "tst_serversocket.moc"
