#include "Connection.h"

#include "Faults.h"
#include "ReplyWriter.h"
#include "ServerLog.h"
#include "WireReader.h"

#include <QElapsedTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zevra::server {

bool ServerShared::TryAdmit() {
    std::lock_guard guard(FLock);
    if (FAdmitted >= config.maxConnections)
        return false;
    ++FAdmitted;
    return true;
}

void ServerShared::ReleaseAdmission() {
    std::lock_guard guard(FLock);
    --FAdmitted;
}

int ServerShared::Admitted() const {
    std::lock_guard guard(FLock);
    return FAdmitted;
}

int ServerShared::IdleLimitSeconds() const {
    const qint64 twice = qint64(config.timeoutSeconds) * 2;
    return static_cast<int>(qBound<qint64>(2, twice, qint64(24) * 3600));
}

namespace {

constexpr qsizetype ReceiveChunk = 64 * 1024;
// A connection that has not sent its connect command by then is dropped, so silent sockets do
// not hold threads for the whole idle limit.
constexpr int ConnectWaitSeconds = 30;

const QString ConnectCommand = QStringLiteral("TCPConnect");
const QString CloseCommand = QStringLiteral("#BYE#");

bool IsSignOnProcedure(const QString& name) {
    return name == u"JMS AV CODE" || name == u"JMS ESSO VALIDATE" || name == u"JMS CVC";
}

class ConnectionSession {
public:
    ConnectionSession(ServerShared& shared, int fd, quint64 id, const QString& peer)
        : FShared(shared), FFd(fd), FId(id), FPeer(peer) {}
    ~ConnectionSession() {
        if (FAdmitted)
            FShared.ReleaseAdmission();
        FDatabase.reset();
        ::close(FFd);
    }
    ConnectionSession(const ConnectionSession&) = delete;
    ConnectionSession& operator=(const ConnectionSession&) = delete;

    void Run();

private:
    enum class Wait { Ready, TimedOut, Stopped, Failed };

    Wait WaitFor(short events, int timeoutMs);
    // Appends what arrives; false (with FEndReason) when the connection ends or stays silent.
    bool Receive(int idleSeconds);
    bool SendAll(const QByteArray& bytes);
    bool Reply(const RpcReply& reply) { return SendAll(EncodeReply(reply)); }
    // Waits `ms` unless the server stops first.
    bool Pause(int ms);
    // A reply without its end marker, followed by data for `ms` milliseconds; then the
    // connection ends (always false).
    bool SendEndless(QByteArray reply, int ms);

    // False when the connection is to end.
    bool HandleFirst(WireMessage& message);
    bool HandleCommand(const WireMessage& message);
    bool HandleCall(const RpcRequest& request);
    void LogSignOn(const QString& procedure, bool wasSignedOn);
    void Log(const QString& text) { LogLine(QStringLiteral("connection %1: %2").arg(FId).arg(text)); }

    ServerShared& FShared;
    const int FFd;
    const quint64 FId;
    const QString FPeer;
    bool FConnected = false;
    bool FAdmitted = false;
    Session FSession;
    std::shared_ptr<Database> FDatabase;
    QByteArray FBuffer;
    QString FEndReason;
};

ConnectionSession::Wait ConnectionSession::WaitFor(short events, int timeoutMs) {
    pollfd fds[2] = {{FFd, events, 0}, {FShared.wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, FShared.wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        if (FShared.stopping.load() || (fds[1].revents & POLLIN))
            return Wait::Stopped;
        if (n == 0)
            return Wait::TimedOut;
        return Wait::Ready; // readable, writable, or an error the next call reports
    }
}

bool ConnectionSession::Receive(int idleSeconds) {
    QElapsedTimer silent;
    silent.start();
    for (;;) {
        const qint64 left = qint64(idleSeconds) * 1000 - silent.elapsed();
        if (left <= 0) {
            FEndReason = QStringLiteral("idle for %1 seconds").arg(idleSeconds);
            return false;
        }
        switch (WaitFor(POLLIN, static_cast<int>(qMin<qint64>(left, 60'000)))) {
        case Wait::TimedOut:
            continue;
        case Wait::Stopped:
            FEndReason = QStringLiteral("server stopping");
            return false;
        case Wait::Failed:
            FEndReason = QStringLiteral("poll failed (errno %1)").arg(errno);
            return false;
        case Wait::Ready:
            break;
        }
        const qsizetype old = FBuffer.size();
        if (FBuffer.capacity() < old + ReceiveChunk)
            FBuffer.reserve(qMax(2 * FBuffer.capacity(), old + ReceiveChunk));
        FBuffer.resize(old + ReceiveChunk);
        const ssize_t n = ::recv(FFd, FBuffer.data() + old, ReceiveChunk, 0);
        FBuffer.resize(old + (n > 0 ? n : 0));
        if (n > 0)
            return true;
        if (n == 0) {
            FEndReason = QStringLiteral("closed by the client");
            return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            continue;
        FEndReason = QStringLiteral("receive failed (errno %1)").arg(errno);
        return false;
    }
}

bool ConnectionSession::SendAll(const QByteArray& bytes) {
    const int limitMs = FShared.IdleLimitSeconds() * 1000;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(FFd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that reads nothing for the idle limit is given up.
            switch (WaitFor(POLLOUT, limitMs)) {
            case Wait::Ready:
                continue;
            case Wait::TimedOut:
                FEndReason = QStringLiteral("the client read no reply for %1 seconds").arg(limitMs / 1000);
                return false;
            case Wait::Stopped:
                FEndReason = QStringLiteral("server stopping");
                return false;
            case Wait::Failed:
                break;
            }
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

bool ConnectionSession::HandleFirst(WireMessage& message) {
    if (!message.isCommand || message.request.name != ConnectCommand) {
        FEndReason = QStringLiteral("the first message was not the connect command");
        return false;
    }
    FSession.clientAddress = message.request.Literal(0);
    FSession.clientName = message.request.Literal(2);
    if (!FShared.TryAdmit()) {
        Reply(RpcReply::Text(QStringLiteral("(connection lost)")));
        FEndReason = QStringLiteral("refused: the server is at its limit of %1 connections")
                         .arg(FShared.config.maxConnections);
        return false;
    }
    FAdmitted = true;
    try {
        FDatabase = FShared.openDatabase ? FShared.openDatabase() : nullptr;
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
    FConnected = true;
    Log(QStringLiteral("accepted; client address %1, client name %2")
            .arg(LogSafe(FSession.clientAddress, 60), LogSafe(FSession.clientName)));
    return true;
}

bool ConnectionSession::HandleCommand(const WireMessage& message) {
    const QString& name = message.request.name;
    if (name == CloseCommand) {
        const bool sent = Reply(RpcReply::Text(QString()));
        // Free the place before the client sees the close, so it can connect again at once.
        if (FAdmitted) {
            FShared.ReleaseAdmission();
            FAdmitted = false;
        }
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

    RpcReply reply;
    if (faults.answer == CallFaults::Answer::IncompleteRead) {
        reply = IncompleteReadReply();
    } else if (faults.answer == CallFaults::Answer::Error) {
        reply = ErrorReport(faults.errorText);
    } else {
        const bool wasSignedOn = FSession.signedOn;
        CallContext context{FSession, *FDatabase, FShared.config};
        reply = FShared.dispatcher.Dispatch(request, context);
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

void ConnectionSession::Run() {
    Log(QStringLiteral("opened from %1").arg(FPeer));
    WireReader reader;
    qsizetype start = 0; // first byte of the current message in FBuffer
    bool open = true;
    while (open) {
        const WireReader::Result result = reader.Feed(QByteArrayView(FBuffer).sliced(start));
        switch (result.status) {
        case WireReader::Status::NeedMore:
            // Data already in hand after a message (a pipelining client) is read before waiting.
            if (start > 0) {
                FBuffer.remove(0, start);
                start = 0;
            }
            open = Receive(FConnected ? FShared.IdleLimitSeconds()
                                      : qMin(ConnectWaitSeconds, FShared.IdleLimitSeconds()));
            break;
        case WireReader::Status::Malformed:
            Log(QStringLiteral("unreadable message: %1").arg(result.reason));
            if (result.resync && FConnected) {
                start += result.consumed;
                reader.Reset();
                open = Reply(IncompleteReadReply());
            } else {
                FEndReason = QStringLiteral("closed after an unreadable message");
                open = false;
            }
            break;
        case WireReader::Status::Complete: {
            WireMessage message = reader.TakeMessage();
            start += result.consumed;
            reader.Reset();
            if (start == FBuffer.size()) {
                // Give back the room of a large message; keep a small buffer's.
                if (FBuffer.capacity() > 4 * ReceiveChunk)
                    FBuffer = QByteArray();
                else
                    FBuffer.resize(0);
                start = 0;
            }
            if (!FConnected)
                open = HandleFirst(message);
            else if (message.isCommand)
                open = HandleCommand(message);
            else
                open = HandleCall(message.request);
            break;
        }
        }
    }
    Log(QStringLiteral("closed: %1")
            .arg(FEndReason.isEmpty() ? QStringLiteral("connection ended") : FEndReason));
}

} // namespace

void ServeConnection(ServerShared& shared, int fd, quint64 id, const QString& peer) {
    try {
        ConnectionSession(shared, fd, id, peer).Run();
    } catch (const std::exception& e) {
        // Nothing may take the whole server down; this connection alone ends.
        LogLine(QStringLiteral("connection %1: ended by an unexpected failure: %2")
                    .arg(id)
                    .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace zevra::server
