#include "Connection.h"

#include "Faults.h"
#include "MessageBounds.h"
#include "ReplyWriter.h"
#include "ServerLog.h"

#include <utility>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zevra::server {

int ServerShared::IdleLimitSeconds() const {
    const qint64 twice = qint64(config.timeoutSeconds) * 2;
    return static_cast<int>(qBound<qint64>(2, twice, qint64(24) * 3600));
}

namespace {

// The most one receive takes; the buffer grows only as far as the bytes waiting need.
constexpr qsizetype ReceiveChunk = 64 * 1024;
constexpr qsizetype SmallestBuffer = 1024;
// What a connection's buffer may hold without asking the budget: enough for any sign-on message,
// and bounded by the places, so a budget spent by large messages never stops a sign-on or a
// small call.
constexpr qsizetype FreeBufferBytes = 128 * 1024;
static_assert(FreeBufferBytes >= MaxSignOnMessageBytes);
// How often a blocked receive or send looks at the connection's limits (the server's stop shuts
// the socket down, which ends them at once).
constexpr int CheckIntervalMs = 1000;
const QString CloseCommand = QStringLiteral("#BYE#");

// No test fault changes this call's reply: it may be streamed. (A faulted reply is built whole,
// so the fault acts on the whole of it.)
bool ActsOnNothing(const CallFaults& faults) {
    return faults.answer == CallFaults::Answer::Run && faults.delayMs == 0 && faults.closeAfterBytes < 0 &&
           faults.keepLines < 0 && faults.endlessMs < 0;
}

bool IsSignOnProcedure(const QString& name) {
    return name == u"JMS AV CODE" || name == u"JMS ESSO VALIDATE" || name == u"JMS CVC";
}

class ConnectionSession {
public:
    ConnectionSession(ServerShared& shared, ArrivedConnection& arrived)
        : FShared(shared), FFd(arrived.fd), FId(arrived.id), FPeer(arrived.peer),
          FPlace(std::move(arrived.place)), FOpened(arrived.opened), FBuffer(std::move(arrived.following)) {
        timeval interval{CheckIntervalMs / 1000, (CheckIntervalMs % 1000) * 1000};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &interval, sizeof interval);
        ::setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof interval);
    }
    ~ConnectionSession() {
        FDatabase.reset();
        FShared.budget.Give(FCharged);
        // The place first: one that gave way shuts this socket down, never a reused descriptor.
        FPlace.Release();
        ::close(FFd);
    }
    ConnectionSession(const ConnectionSession&) = delete;
    ConnectionSession& operator=(const ConnectionSession&) = delete;

    void Run(const WireMessage& connect);

private:
    // Appends what arrives; false (with FEndReason) when the connection ends, stays silent past
    // the idle limit, has not signed on in time or its message would pass `bound` bytes (from
    // the start of the buffer) or the server's budget.
    bool Receive(qsizetype bound);
    // Makes room for `room` more bytes (doubling, up to `bound`), within the server's budget.
    bool Grow(qsizetype room, qsizetype bound);
    // Gives back the buffer's room once a message is done (a small buffer is kept).
    void Shrink();
    bool SendAll(QByteArrayView bytes);
    bool Reply(const RpcReply& reply) { return SendAll(EncodeReply(reply)); }
    // Codes, a token or a handle were accepted (even with a verify code to change) at some time:
    // the sign-on limit no longer applies and the place no longer gives way.
    bool PassedSignOn() const { return FSession.signedOn || FSession.verifyExpired; }
    // The largest next message: what the sign-on needs until it is done.
    qsizetype MessageBound() const {
        return FSession.signedOn ? WireReader::MaxMessageBytes : MaxSignOnMessageBytes;
    }
    // Waits `ms` unless the server stops first.
    bool Pause(int ms);
    // A reply without its end marker, followed by data for `ms` milliseconds; then the
    // connection ends (always false).
    bool SendEndless(QByteArray reply, int ms);

    // False when the connection is to end.
    bool HandleFirst(const WireMessage& message);
    bool HandleCommand(const WireMessage& message);
    bool HandleCall(const RpcRequest& request);
    void LogSignOn(const QString& procedure, bool wasSignedOn);
    void Log(const QString& text) { LogLine(QStringLiteral("connection %1: %2").arg(FId).arg(text)); }

    ServerShared& FShared;
    const int FFd;
    const quint64 FId;
    const QString FPeer;
    ConnectionPlaces::Place FPlace;
    QElapsedTimer FOpened;
    bool FSignOnPassed = false;
    Session FSession;
    std::shared_ptr<Database> FDatabase;
    QByteArray FBuffer;
    qint64 FCharged = 0; // of the budget, for FBuffer's room past FreeBufferBytes
    QString FEndReason;
};

bool ConnectionSession::Grow(qsizetype room, qsizetype bound) {
    const qsizetype needed = FBuffer.size() + room;
    if (FBuffer.capacity() >= needed)
        return true;
    const qsizetype wanted = qMax(needed, qMin(qMax(SmallestBuffer, 2 * FBuffer.capacity()), bound));
    const qint64 charge = qMax<qint64>(0, wanted - FreeBufferBytes);
    if (charge > FCharged && !FShared.budget.Take(charge - FCharged)) {
        FEndReason = QStringLiteral("the server's memory for unfinished messages (%1 MiB) is spent")
                         .arg(FShared.config.messageBudgetMiB);
        return false;
    }
    FCharged = qMax(FCharged, charge);
    FBuffer.reserve(wanted);
    return true;
}

void ConnectionSession::Shrink() {
    // Give back the room of a large message; keep a small buffer's.
    if (FBuffer.capacity() > FreeBufferBytes) {
        FBuffer = QByteArray();
        FShared.budget.Give(FCharged);
        FCharged = 0;
    } else {
        FBuffer.resize(0);
    }
}

bool ConnectionSession::Receive(qsizetype bound) {
    QElapsedTimer silent;
    silent.start();
    const qint64 idleMs = qint64(FShared.IdleLimitSeconds()) * 1000;
    const qint64 signOnMs = qint64(FShared.config.signOnSeconds) * 1000;
    for (;;) {
        FSignOnPassed = FSignOnPassed || PassedSignOn();
        if (FShared.stopping.load()) {
            FEndReason = QStringLiteral("server stopping");
            return false;
        }
        if (!FSignOnPassed && FOpened.elapsed() >= signOnMs) {
            FEndReason = QStringLiteral("not signed on within %1 seconds").arg(FShared.config.signOnSeconds);
            return false;
        }
        if (silent.elapsed() >= idleMs) {
            FEndReason = QStringLiteral("idle for %1 seconds").arg(FShared.IdleLimitSeconds());
            return false;
        }
        if (FBuffer.size() >= bound)
            return true; // at the bound the reader refuses the message
        // The buffer grows as bytes come: between calls a connection holds a small one.
        if (FBuffer.capacity() <= FBuffer.size() && !Grow(1, bound))
            return false;
        const qsizetype old = FBuffer.size();
        const qsizetype room = qMin(qMin(FBuffer.capacity() - old, bound - old), ReceiveChunk);
        FBuffer.resize(old + room);
        // One call a message: blocks until bytes come, the receive time-out passes (the limits
        // are looked at then) or the server's stop shuts the socket down.
        const ssize_t got = ::recv(FFd, FBuffer.data() + old, size_t(room), 0);
        FBuffer.resize(old + (got > 0 ? got : 0));
        if (got > 0)
            return true;
        if (got == 0 || errno == ECONNRESET) {
            FEndReason = FShared.stopping.load() ? QStringLiteral("server stopping")
                         : FPlace.GaveWay()
                             ? QStringLiteral("gave way to a newer connection (every place was taken)")
                             : QStringLiteral("closed by the client");
            return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            continue;
        FEndReason = QStringLiteral("receive failed (errno %1)").arg(errno);
        return false;
    }
}

bool ConnectionSession::SendAll(QByteArrayView bytes) {
    const qint64 limitMs = qint64(FShared.IdleLimitSeconds()) * 1000;
    QElapsedTimer stuck; // since the client last took bytes
    stuck.start();
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // Waits at most a check interval (the socket's send time-out).
        const ssize_t n =
            ::send(FFd, bytes.data() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            stuck.restart();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (FShared.stopping.load()) {
                FEndReason = QStringLiteral("server stopping");
                return false;
            }
            // A client that reads nothing for the idle limit is given up.
            if (stuck.elapsed() >= limitMs) {
                FEndReason = QStringLiteral("the client read no reply for %1 seconds").arg(limitMs / 1000);
                return false;
            }
            continue;
        }
        FEndReason = QStringLiteral("send failed (errno %1)").arg(errno);
        return false;
    }
    return true;
}

bool ConnectionSession::Pause(int ms) {
    pollfd wake = {FShared.wakeFd, POLLIN, 0};
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (FShared.stopping.load()) {
            FEndReason = QStringLiteral("server stopping");
            return false;
        }
        const int n = ::poll(&wake, FShared.wakeFd >= 0 ? 1 : 0, static_cast<int>(ms - timer.elapsed()));
        if (n > 0) {
            FEndReason = QStringLiteral("server stopping");
            return false;
        }
    }
    return true;
}

bool ConnectionSession::HandleFirst(const WireMessage& message) {
    FSession.clientAddress = message.request.Literal(0);
    FSession.clientName = message.request.Literal(2);
    try {
        FDatabase = FShared.databases.Take();
    } catch (const std::exception& e) {
        Log(QStringLiteral("cannot open the database: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!FDatabase) {
        Reply(RpcReply::Text(QStringLiteral("(connection lost)")));
        FEndReason = QStringLiteral("refused: no database");
        return false;
    }
    if (!Reply(RpcReply::Text(QStringLiteral("accept"))))
        return false;
    Log(QStringLiteral("accepted; client address %1, client name %2")
            .arg(LogSafe(FSession.clientAddress, 60), LogSafe(FSession.clientName)));
    return true;
}

bool ConnectionSession::HandleCommand(const WireMessage& message) {
    const QString& name = message.request.name;
    if (name == CloseCommand) {
        const bool sent = Reply(RpcReply::Text(QString()));
        // Free the place before the client sees the close, so it can connect again at once.
        FPlace.Release();
        FEndReason = sent ? QStringLiteral("closed by \"#BYE#\"") : FEndReason;
        return false;
    }
    if (name == ConnectCommand)
        return Reply(ErrorReport(QStringLiteral("This connection is already open.")));
    return Reply(ErrorReport(QStringLiteral("Unknown command '%1'.").arg(LogSafe(name))));
}

bool ConnectionSession::HandleCall(const RpcRequest& request) {
    // Faults set by this very call act from the next reply on.
    const CallFaults faults = TakeCallFaults(FSession.faults, request.name);

    CallContext context{FSession, *FDatabase, FShared.config};
    if (ActsOnNothing(faults) && FShared.dispatcher.Streams(request.name)) {
        // A reply of many lines goes out as the handler makes it (no sign-on procedure streams).
        ReplyStream out([this](QByteArrayView bytes) { return SendAll(bytes); });
        try {
            const bool whole = FShared.dispatcher.DispatchTo(request, context, out);
            if (!whole)
                FEndReason =
                    QStringLiteral("the reply to '%1' was cut by a failure").arg(LogSafe(request.name));
            return whole;
        } catch (const ReplyStream::Broken&) {
            return false; // FEndReason says why the send failed
        }
    }

    RpcReply reply;
    if (faults.answer == CallFaults::Answer::IncompleteRead) {
        reply = IncompleteReadReply();
    } else if (faults.answer == CallFaults::Answer::Error) {
        reply = ErrorReport(faults.errorText);
    } else {
        const bool wasSignedOn = FSession.signedOn;
        reply = FShared.dispatcher.Dispatch(request, context);
        // Logged before the reply goes out, so the log holds it when the client has its answer.
        if (IsSignOnProcedure(request.name) || wasSignedOn != FSession.signedOn)
            LogSignOn(request.name, wasSignedOn);
        KeepFirstLines(reply, faults.keepLines);
    }

    QByteArray bytes = EncodeReply(reply);
    if (faults.delayMs > 0 && !Pause(faults.delayMs))
        return false;
    if (faults.endlessMs >= 0)
        return SendEndless(std::move(bytes), faults.endlessMs);
    if (faults.closeAfterBytes >= 0) {
        SendAll(bytes.left(faults.closeAfterBytes));
        FEndReason = QStringLiteral("fault: closed after %1 bytes of a reply").arg(faults.closeAfterBytes);
        return false;
    }
    return SendAll(bytes);
}

bool ConnectionSession::SendEndless(QByteArray reply, int ms) {
    reply.chop(1); // the end marker
    const QByteArray chunk = EndlessChunk();
    QElapsedTimer timer;
    timer.start();
    bool open = SendAll(reply);
    while (open && timer.elapsed() < ms && !FShared.stopping.load())
        open = SendAll(chunk);
    if (open)
        FEndReason = QStringLiteral("fault: an endless reply ended after %1 ms").arg(ms);
    return false;
}

void ConnectionSession::LogSignOn(const QString& procedure, bool wasSignedOn) {
    if (FSession.signedOn && !wasSignedOn)
        Log(QStringLiteral("signed on as user %1 (%2)").arg(FSession.duz).arg(procedure));
    else if (!FSession.signedOn && wasSignedOn)
        Log(QStringLiteral("signed off (%1)").arg(procedure));
    else if (FSession.signedOn)
        Log(QStringLiteral("%1 answered for signed-on user %2").arg(procedure).arg(FSession.duz));
    else if (FSession.verifyExpired)
        Log(QStringLiteral("codes accepted but the verify code has expired (%1)").arg(procedure));
    else
        Log(QStringLiteral("sign-on refused (%1)").arg(procedure));
}

void ConnectionSession::Run(const WireMessage& connect) {
    bool open = HandleFirst(connect);
    WireReader reader(MessageBound());
    qsizetype start = 0; // first byte of the current message in FBuffer
    while (open) {
        const WireReader::Result result = reader.Feed(QByteArrayView(FBuffer).sliced(start));
        switch (result.status) {
        case WireReader::Status::NeedMore:
            // Data already in hand after a message (a pipelining client) is read before waiting.
            if (start > 0) {
                FBuffer.remove(0, start);
                start = 0;
            }
            open = Receive(MessageBound());
            break;
        case WireReader::Status::Malformed:
            Log(QStringLiteral("unreadable message: %1").arg(result.reason));
            if (result.resync) {
                start += result.consumed;
                reader = WireReader(MessageBound());
                open = Reply(IncompleteReadReply());
            } else {
                FEndReason = QStringLiteral("closed after an unreadable message");
                open = false;
            }
            break;
        case WireReader::Status::Complete: {
            WireMessage message = reader.TakeMessage();
            start += result.consumed;
            if (start == FBuffer.size()) {
                Shrink();
                start = 0;
            }
            open = message.isCommand ? HandleCommand(message) : HandleCall(message.request);
            if (open && !FSignOnPassed && PassedSignOn()) {
                FSignOnPassed = true;
                if (!FPlace.Advance(ConnectionPlaces::Stage::SignedOn)) {
                    FEndReason = QStringLiteral("gave way to a newer connection (every place was taken)");
                    open = false;
                }
            }
            reader = WireReader(MessageBound()); // the sign-on may have raised the bound
            break;
        }
        }
    }
    Log(QStringLiteral("closed: %1")
            .arg(FEndReason.isEmpty() ? QStringLiteral("connection ended") : FEndReason));
}

} // namespace

void ServeConnection(ServerShared& shared, ArrivedConnection arrived) {
    const quint64 id = arrived.id;
    try {
        ConnectionSession(shared, arrived).Run(arrived.connect);
    } catch (const std::exception& e) {
        // Nothing may take the whole server down; this connection alone ends.
        LogLine(QStringLiteral("connection %1: ended by an unexpected failure: %2")
                    .arg(id)
                    .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace zevra::server
