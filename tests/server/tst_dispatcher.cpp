// The access rules and failure replies of the dispatcher, with handlers of the test's own over a
// real (empty) store.

#include "Database.h"
#include "Dispatcher.h"
#include "ReplyWriter.h"
#include "ServerConfig.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace zevra::server;

namespace {

// Only the name is set. A test that needs parameters appends them to the result.
RpcRequest Request(const QString& name) {
    RpcRequest r;
    r.name = name;
    return r;
}

} // namespace

// The access tests share the dispatcher and the handlers registered in initTestCase. Tests that
// need handlers of another kind make a dispatcher of their own, so they can't disturb the shared
// one.
class TestDispatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void accessRules_data();
    void accessRules();
    void handlerFailuresBecomeServerErrors();
    void keepAliveIsOpen();
    void faultProcedureOnlyWithFaults();
    void streamingHandlerGathersForDispatch();
    void streamingFailure_data();
    void streamingFailure();

private:
    // Declared before FDb and so destroyed after it: the connection is closed before the folder
    // and the database file in it are removed.
    QTemporaryDir FFolder;
    std::unique_ptr<Database> FDb;
    ServerConfig FConfig;
    Dispatcher FDispatcher;
};

// Qt Test runs this once before the other slots. They dereference FDb to build a CallContext, so
// it has to be open by then.
void TestDispatcher::initTestCase() {
    QVERIFY(FFolder.isValid());
    FConfig.databasePath = FFolder.filePath(u"d.db"_qs);
    FDb = OpenDatabase(FConfig);
    // Makes a handler that returns a fixed text. The text is captured by value because the
    // dispatcher keeps the handler after this function has returned.
    auto answer = [](const QString& text) {
        return [text](const RpcRequest&, CallContext&) { return RpcReply::Text(text); };
    };
    // One procedure for each access level, each with its own answer, so a reply shows which
    // handler ran.
    FDispatcher.Register(u"T OPEN"_qs, Access::Open, answer(u"open"_qs));
    FDispatcher.Register(u"T EXPIRED"_qs, Access::ExpiredVerify, answer(u"expired"_qs));
    FDispatcher.Register(u"T SIGNED"_qs, Access::SignedOn, answer(u"signed"_qs));
    FDispatcher.Register(u"T APP"_qs, Access::AppContext, answer(u"app"_qs));
}

void TestDispatcher::accessRules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("signedOn");
    QTest::addColumn<bool>("verifyExpired");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("data"); // "\x18..." for a server error report: only its start is compared

    const QString app = u"QX KOLT GUI CHART"_qs;
    const QString no = u"Not signed on."_qs;
    const QString error = QString(QChar(24));
    // Signed on and in the right context, so the missing name is the only thing that can be
    // refused.
    QTest::newRow("unknown") << u"T NONE"_qs << true << false << app << QString()
                             << error + u"Remote procedure 'T NONE' doesn't exist on the server."_qs;
    QTest::newRow("open before sign-on")
        << u"T OPEN"_qs << false << false << QString() << QString() << u"open"_qs;
    QTest::newRow("signed-on before sign-on")
        << u"T SIGNED"_qs << false << false << QString() << no << QString();
    // An expired verify code doesn't count as signed on: the session has `verifyExpired` set and
    // `signedOn` false, and gets the same refusal as a stranger.
    QTest::newRow("signed-on with verify code expired")
        << u"T SIGNED"_qs << false << true << QString() << no << QString();
    QTest::newRow("signed-on") << u"T SIGNED"_qs << true << false << QString() << QString() << u"signed"_qs;
    QTest::newRow("expired-verify before sign-on")
        << u"T EXPIRED"_qs << false << false << QString() << no << QString();
    // ExpiredVerify lets in a session with either flag set. This row and the next take the flags
    // one at a time.
    QTest::newRow("expired-verify with verify code expired")
        << u"T EXPIRED"_qs << false << true << QString() << QString() << u"expired"_qs;
    QTest::newRow("expired-verify signed on")
        << u"T EXPIRED"_qs << true << false << QString() << QString() << u"expired"_qs;
    // The context is right here, yet the answer is the sign-on refusal, so signing on is checked
    // before the context.
    QTest::newRow("application before sign-on") << u"T APP"_qs << false << false << app << no << QString();
    // A wrong or missing context is reported differently from a missing sign-on: the security
    // segment stays empty and the data starts with character 24.
    QTest::newRow("application without context")
        << u"T APP"_qs << true << false << QString() << QString() << error;
    QTest::newRow("application in another context")
        << u"T APP"_qs << true << false << u"XU OTHER"_qs << QString() << error;
    QTest::newRow("application in its context")
        << u"T APP"_qs << true << false << app << QString() << u"app"_qs;
}

void TestDispatcher::accessRules() {
    QFETCH(QString, name);
    QFETCH(bool, signedOn);
    QFETCH(bool, verifyExpired);
    QFETCH(QString, context);
    QFETCH(QString, security);
    QFETCH(QString, data);

    Session session;
    session.signedOn = signedOn;
    session.verifyExpired = verifyExpired;
    session.context = context;
    // The context refers to `session` and doesn't copy it, so a handler's changes to the session
    // are visible to the test afterwards.
    CallContext call{session, *FDb, FConfig};
    const RpcReply reply = FDispatcher.Dispatch(Request(name), call);
    QCOMPARE(reply.security, security);
    QCOMPARE(reply.application, QString());
    // Error rows compare only the beginning, so the context rows, which expect just character 24,
    // leave the wording open.
    if (data.startsWith(QChar(24)))
        QVERIFY2(reply.data.startsWith(data), qPrintable(reply.data));
    else
        QCOMPARE(reply.data, data);
}

void TestDispatcher::handlerFailuresBecomeServerErrors() {
    Dispatcher dispatcher;
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    dispatcher.Register(u"T REPORT"_qs, Access::Open, [](const RpcRequest&, CallContext&) -> RpcReply {
        throw ServerError(u"No such order."_qs);
    });
    dispatcher.Register(u"T BROKEN"_qs, Access::SignedOn, [](const RpcRequest&, CallContext&) -> RpcReply {
        throw std::logic_error("index out of range");
    });
    // Throws an int, which no handler for std::exception catches. The dispatcher must stop that
    // too, or it would escape to the caller.
    dispatcher.Register(u"T WORSE"_qs, Access::SignedOn,
                        [](const RpcRequest&, CallContext&) -> RpcReply { throw 42; });
    Session session;
    session.signedOn = true;
    CallContext call{session, *FDb, FConfig};

    // A ServerError's text is meant for the user and is passed on unchanged after character 24.
    QCOMPARE(dispatcher.Dispatch(Request(u"T REPORT"_qs), call).data,
             QString(QChar(24)) + u"No such order."_qs);
    for (const QString& name : {u"T BROKEN"_qs, u"T WORSE"_qs}) {
        const RpcReply reply = dispatcher.Dispatch(Request(name), call);
        QVERIFY2(reply.data.startsWith(QChar(24)), qPrintable(reply.data));
        // For unexpected exceptions the client learns which procedure failed, and nothing about
        // why.
        QVERIFY(reply.data.contains(name));
        QVERIFY(!reply.data.contains(u"index out of range"_qs)); // internals stay in the log
    }
}

void TestDispatcher::keepAliveIsOpen() {
    Dispatcher dispatcher;
    RegisterCoreHandlers(dispatcher, FConfig);
    // The session is left as constructed, with no sign-on and no context, so the procedure has to
    // be open to everyone.
    Session session;
    CallContext call{session, *FDb, FConfig};
    QCOMPARE(dispatcher.Dispatch(Request(u"ZPQ IM HERE"_qs), call).data, u"1"_qs);
}

void TestDispatcher::faultProcedureOnlyWithFaults() {
    Dispatcher plain;
    RegisterCoreHandlers(plain, FConfig);
    // Without the setting the name isn't registered at all, so a call to it would get the same
    // answer as for an unknown procedure.
    QVERIFY(!plain.Has(u"ZZ FAULT"_qs));

    ServerConfig withFaults;
    withFaults.faults = true;
    Dispatcher testing;
    RegisterCoreHandlers(testing, withFaults);
    Session session;
    CallContext call{session, *FDb, withFaults};
    RpcRequest request = Request(u"ZZ FAULT"_qs);
    // "U411=4" has to arrive in the session as a count of 4, which the last line reads back.
    request.params.append({ParamKind::Literal, u"U411=4"_qs, {}});
    QCOMPARE(testing.Dispatch(request, call).data, u"1"_qs);
    QCOMPARE(session.faults.u411Replies, 4);
}

namespace {

// A streaming handler of `lines` lines that fails with `failure` after them (empty: succeeds).
StreamingHandler Lines(int lines, const QString& failure) {
    // Both arguments are captured by value, since the handler runs long after Lines has returned.
    return [lines, failure](const RpcRequest&, CallContext&, ReplyStream& out) {
        for (int i = 0; i < lines; ++i) {
            // StartLine puts the line break before every line but the first, so 3 lines have 2
            // breaks and no trailing one. The first line becomes "0^SOME TEXT OF THE LINE", 23
            // bytes.
            out.StartLine();
            out.AppendNumber(i);
            out.Append(QByteArrayView("^SOME TEXT OF THE LINE"));
        }
        if (!failure.isEmpty())
            throw ServerError(failure);
    };
}

// A stream that appends what it sends to `sent`.
ReplyStream Capturing(QByteArray& sent, qsizetype chunk = ReplyStream::DefaultChunkBytes) {
    // The stream holds a reference to `sent`, so the array has to outlive it. Returning true tells
    // the stream that the bytes were taken and it may go on.
    return ReplyStream(
        [&sent](QByteArrayView b) {
            sent += b;
            return true;
        },
        chunk);
}

} // namespace

void TestDispatcher::streamingHandlerGathersForDispatch() {
    Dispatcher dispatcher;
    dispatcher.RegisterStreaming(u"T LINES"_qs, Access::Open, Lines(3, QString()));
    dispatcher.RegisterStreaming(u"T SIGNED LINES"_qs, Access::SignedOn, Lines(3, QString()));
    Session session;
    CallContext call{session, *FDb, FConfig};
    // Dispatch has no stream to write to, so it gathers the handler's lines into the data of an
    // ordinary reply.
    QCOMPARE(dispatcher.Dispatch(Request(u"T LINES"_qs), call).data,
             u"0^SOME TEXT OF THE LINE\r\n1^SOME TEXT OF THE LINE\r\n2^SOME TEXT OF THE LINE"_qs);
    // The access rules hold for streaming handlers too, on both roads.
    QCOMPARE(dispatcher.Dispatch(Request(u"T SIGNED LINES"_qs), call).security, u"Not signed on."_qs);
    QByteArray sent;
    // A chunk of 16 is smaller than the 17-byte refusal, so the refusal must also come out whole
    // when it doesn't fit in a chunk.
    ReplyStream out = Capturing(sent, 16);
    QVERIFY(dispatcher.DispatchTo(Request(u"T SIGNED LINES"_qs), call, out));
    // The length is given because the array contains a zero byte, where a plain C string would
    // end. It adds up as 1 length byte, 14 of text, 1 empty segment and 1 end marker.
    QCOMPARE(sent, QByteArray("\x0eNot signed on.\x00\x04", 17));
}

void TestDispatcher::streamingFailure_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QByteArray>("expected"); // whole: the bytes sent
    // The lines made before the failure are not sent: the client sees the error alone.
    QTest::newRow("before any of it was sent") << 3 << int(ReplyStream::DefaultChunkBytes) << true
                                               << QByteArray("\x00\x00\x18No such provider.\x04", 21);
    // A thousand lines are over 23000 bytes, so many chunks of 1024 have gone out before the
    // failure and can't be taken back.
    QTest::newRow("after part of it was sent") << 1000 << 1024 << false << QByteArray();
}

void TestDispatcher::streamingFailure() {
    QFETCH(int, lines);
    QFETCH(int, chunk);
    QFETCH(bool, whole);
    QFETCH(QByteArray, expected);
    Dispatcher dispatcher;
    dispatcher.RegisterStreaming(u"T FAILS"_qs, Access::Open, Lines(lines, u"No such provider."_qs));
    Session session;
    CallContext call{session, *FDb, FConfig};
    QByteArray sent;
    ReplyStream out = Capturing(sent, chunk);
    // True means that a complete reply was sent, even if it reports an error. False means that the
    // reply was broken off, and the caller can't send another in its place.
    QCOMPARE(dispatcher.DispatchTo(Request(u"T FAILS"_qs), call, out), whole);
    if (whole) {
        QCOMPARE(sent, expected);
    } else {
        QVERIFY(out.Started());
        // What did go out begins like a normal reply, with two empty segments, so the missing end
        // marker is the only sign that it is incomplete.
        QVERIFY(sent.startsWith(QByteArray("\x00\x00", 2)));
        // No end marker and no error text: nothing a client could read as a complete reply.
        QVERIFY(!sent.contains('\x04'));
        QVERIFY(!sent.contains("No such provider."));
    }
    // Dispatch sends nothing until the handler is done, so even the row with 1000 lines gives the
    // error alone.
    QCOMPARE(dispatcher.Dispatch(Request(u"T FAILS"_qs), call).data,
             QString(QChar(24)) + u"No such provider."_qs);
}

QTEST_GUILESS_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
