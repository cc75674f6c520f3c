#include "Connection.h"

#include "Faults.h"
#include "ReplyWriter.h"
#include "ServerLog.h"
#include "WireReader.h"

#include <QElapsedTimer>

#include <utility>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zevra::server {

ConnectionPlaces::Place::Place(Place&& other) noexcept
    : FPlaces(std::exchange(other.FPlaces, nullptr)), FAddress(std::move(other.FAddress)) {}

ConnectionPlaces::Place& ConnectionPlaces::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        Release();
        FPlaces = std::exchange(other.FPlaces, nullptr);
        FAddress = std::move(other.FAddress);
    }
    return *this;
}

void ConnectionPlaces::Place::Release() {
    if (FPlaces)
        std::exchange(FPlaces, nullptr)->Free(FAddress);
}

ConnectionPlaces::Place ConnectionPlaces::Take(const QString& address, Refusal* refusal) {
    std::lock_guard guard(FLock);
    Place place;
    int& fromAddress = FByAddress[address];
    if (FOpen >= FTotal) {
        *refusal = Refusal::ServerFull;
    } else if (fromAddress >= FPerAddress) {
        *refusal = Refusal::AddressFull;
    } else {
        *refusal = Refusal::None;
        ++FOpen;
        ++fromAddress;
        place.FPlaces = this;
        place.FAddress = address;
    }
    if (fromAddress == 0)
        FByAddress.remove(address);
    return place;
}

void ConnectionPlaces::Free(const QString& address) {
    std::lock_guard guard(FLock);
    --FOpen;
    const auto found = FByAddress.find(address);
    if (found != FByAddress.end() && --found.value() <= 0)
        FByAddress.erase(found);
}

int ConnectionPlaces::Open() const {
    std::lock_guard guard(FLock);
    return FOpen;
}

int ServerShared::IdleLimitSeconds() const {
    const qint64 twice = qint64(config.timeoutSeconds) * 2;
    return static_cast<int>(qBound<qint64>(2, twice, qint64(24) * 3600));
}

namespace {

constexpr qsizetype ReceiveChunk = 64 * 1024;
// How often a waiting connection looks at its limits and at the server's stop.
constexpr int CheckIntervalMs = 250;
// How long a refused connection may take to send its connect command.
constexpr int RefusalWaitMs = 3000;

const QString ConnectCommand = QStringLiteral("TCPConnect");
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
    ConnectionSession(ServerShared& shared, int fd, ConnectionPlaces::Place place, quint64 id,
                      const QString& peer)
        : FShared(shared), FFd(fd), FId(id), FPeer(peer), FPlace(std::move(place)) {
        FOpened.start();
        // Blocking calls that return every check interval to look at the limits and the stop:
        // a reply costs one receive and one send, and no connection waits on anything another
        // one touches.
        timeval interval{0, CheckIntervalMs * 1000};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &interval, sizeof interval);
        ::setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof interval);
    }
    ~ConnectionSession() {
        FDatabase.reset();
        ::close(FFd);
    }
    ConnectionSession(const ConnectionSession&) = delete;
    ConnectionSession& operator=(const ConnectionSession&) = delete;

    void Run();

private:
    // Appends what arrives; false (with FEndReason) when the connection ends, stays silent past
    // the idle limit or has not signed on in time.
    bool Receive();
    bool SendAll(QByteArrayView bytes);
    bool Reply(const RpcReply& reply) { return SendAll(EncodeReply(reply)); }
    // Codes, a token or a handle were accepted (even with a verify code to change) at some time:
    // the sign-on limit no longer applies.
    bool PassedSignOn() const { return FSession.signedOn || FSession.verifyExpired; }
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
    ConnectionPlaces::Place FPlace;
    QElapsedTimer FOpened;
    bool FConnected = false;
    bool FSignOnPassed = false;
    Session FSession;
    std::shared_ptr<Database> FDatabase;
    QByteArray FBuffer;
    QString FEndReason;
};

bool ConnectionSession::Receive() {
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
        const qsizetype old = FBuffer.size();
        if (FBuffer.capacity() < old + ReceiveChunk)
            FBuffer.reserve(qMax(2 * FBuffer.capacity(), old + ReceiveChunk));
        FBuffer.resize(old + ReceiveChunk);
        // Waits at most a check interval (the socket's receive time-out).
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

bool ConnectionSession::HandleFirst(WireMessage& message) {
    if (!message.isCommand || message.request.name != ConnectCommand) {
        FEndReason = QStringLiteral("the first message was not the connect command");
        return false;
    }
    FSession.clientAddress = message.request.Literal(0);
    FSession.clientName = message.request.Literal(2);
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
            open = Receive();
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

void ServeConnection(ServerShared& shared, int fd, ConnectionPlaces::Place place, quint64 id,
                     const QString& peer) {
    try {
        ConnectionSession(shared, fd, std::move(place), id, peer).Run();
    } catch (const std::exception& e) {
        // Nothing may take the whole server down; this connection alone ends.
        LogLine(QStringLiteral("connection %1: ended by an unexpected failure: %2")
                    .arg(id)
                    .arg(QString::fromUtf8(e.what())));
    }
}

void RefuseConnection(ServerShared& shared, int fd, quint64 id, const QString& peer, const QString& why) {
    // The refusal answers the connect command, which the client reads as its first reply. Read
    // before closing: closing with unread bytes would reset the connection and could lose it.
    QByteArray received;
    WireReader reader;
    QElapsedTimer waited;
    waited.start();
    bool complete = false;
    while (!complete && waited.elapsed() < RefusalWaitMs && !shared.stopping.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {shared.wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, shared.wakeFd >= 0 ? 2 : 1, int(RefusalWaitMs - waited.elapsed()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (fds[1].revents & POLLIN))
            break;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            break;
        received.append(buffer, got);
        const WireReader::Result result = reader.Feed(received);
        complete = result.status == WireReader::Status::Complete;
        if (result.status == WireReader::Status::Malformed || received.size() > 64 * 1024)
            break;
    }
    if (complete) {
        const QByteArray refusal = EncodeReply(RpcReply::Text(QStringLiteral("(connection lost)")));
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, refusal.constData(), size_t(refusal.size()), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
    LogLine(QStringLiteral("connection %1 from %2 refused: %3").arg(id).arg(peer, why));
}

} // namespace zevra::server
