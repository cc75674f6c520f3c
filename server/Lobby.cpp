/*
 * Reads the first message of new connections without blocking, then hands the socket on or closes
 * it. The owner calls Prepare, polls, and passes the results to Serve with the index of the first
 * entry Prepare added; entries and guests are matched by position. Serve lets Read deal with each
 * socket that has something to report, then ends the waits that are overdue. A guest that is
 * closed or handed over has its fd set to -1, and Serve removes those at the end. The guest list
 * has no lock, so these calls belong on one thread.
 */
#include "Lobby.h"

#include "MessageBounds.h"
#include "ReplyWriter.h"
#include "ServerLog.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace zevra::server {

namespace {

// Refusals waiting for their connect command at once; past them a new socket is closed without
// a word.
constexpr int MaxRefusing = 64;
// How long a refused connection may take to send its connect command.
constexpr qint64 RefusalWaitMs = 3000;

} // namespace

struct Lobby::Guest {
    int fd = -1;
    ConnectionPlaces::Place place; // empty for a refusal
    quint64 id = 0;
    QString peer;
    QElapsedTimer opened;
    QByteArray bytes; // allocated when the first byte comes
    WireReader reader{MaxConnectCommandBytes};
    QString refusal; // not empty: why there is no place
};

// Keeps a reference to `shared`, which must outlive the lobby because the time limits are read
// from it.
Lobby::Lobby(ServerShared& shared, Handover handover) : FShared(shared), FHandover(std::move(handover)) {}

Lobby::~Lobby() {
    for (const auto& guest : FGuests) {
        guest->place.Release();
        ::close(guest->fd);
    }
}

// Takes over `fd`: from here the lobby closes it or passes it on with the handover.
void Lobby::Admit(int fd, ConnectionPlaces::Place place, quint64 id, const QString& peer) {
    auto guest = std::make_unique<Guest>();
    guest->fd = fd;
    guest->place = std::move(place);
    guest->id = id;
    guest->peer = peer;
    guest->opened.start();
    FGuests.push_back(std::move(guest));
    LogLine(QStringLiteral("connection %1: opened from %2").arg(id).arg(peer));
}

bool Lobby::Refuse(int fd, quint64 id, const QString& peer, const QString& why) {
    if (FRefusing >= MaxRefusing) {
        ::close(fd);
        return false;
    }
    auto guest = std::make_unique<Guest>();
    guest->fd = fd;
    guest->id = id;
    guest->peer = peer;
    guest->opened.start();
    // `why` must not be empty: the text is what marks a guest as refused, and without it the guest
    // would be handed on as if it had a place.
    guest->refusal = why;
    FGuests.push_back(std::move(guest));
    // Counted down again in End, which each refused guest reaches because Read ends it before the
    // handover.
    ++FRefusing;
    return true;
}

qint64 Lobby::LimitMs(const Guest& guest) const {
    return guest.refusal.isEmpty() ? qint64(FShared.config.connectSeconds) * 1000 : RefusalWaitMs;
}

int Lobby::Prepare(std::vector<pollfd>& fds) {
    qint64 next = -1;
    for (const auto& guest : FGuests) {
        fds.push_back({guest->fd, POLLIN, 0});
        // An overdue guest counts as 0, so the poll returns at once; a negative value would mean
        // that nobody waits.
        const qint64 left = qMax<qint64>(0, LimitMs(*guest) - guest->opened.elapsed());
        // Keeps the nearest limit: guests with 2500 and 800 ms left give 800.
        next = next < 0 ? left : qMin(next, left);
    }
    FPrepared = FGuests.size();
    // The cap of an hour keeps the value within an int, and waking early only costs another round.
    // The -1 of an empty lobby passes unchanged.
    return int(qMin<qint64>(next, 3'600'000));
}

void Lobby::End(Guest& guest, const QString& reason) {
    guest.place.Release(); // before the close: a place that gives way shuts its socket down
    ::close(guest.fd);
    guest.fd = -1;
    // A refused guest is logged with the text given to Refuse; `reason` is used only for one that
    // had a place.
    if (guest.refusal.isEmpty()) {
        LogLine(QStringLiteral("connection %1: closed: %2").arg(guest.id).arg(reason));
    } else {
        --FRefusing;
        LogLine(
            QStringLiteral("connection %1 from %2 refused: %3").arg(guest.id).arg(guest.peer, guest.refusal));
    }
}

Lobby::Outcome Lobby::Read(Guest& guest) {
    const qsizetype old = guest.bytes.size();
    // At most what the connect command may still need: nothing more is ever held here.
    const qsizetype room = qMax<qsizetype>(1, MaxConnectCommandBytes - old);
    // The bound is 10 + 11 + 1 + 3 * 1004 + 1 = 3035 bytes, so with 35 held at most 3000 more are
    // read. At least 1 is asked for because a read of no bytes returns 0, which below means that
    // the client closed.
    guest.bytes.resize(old + room);
    const ssize_t got = ::recv(guest.fd, guest.bytes.data() + old, size_t(room), MSG_DONTWAIT);
    guest.bytes.resize(old + (got > 0 ? got : 0));
    // Nothing to read just now is no failure: the guest keeps its bytes and waits for the next
    // round.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Outcome::Waiting;
    if (got <= 0) {
        // GaveWay is asked first, because a socket shut down to free its place also reads as 0
        // bytes, just like a client that closed.
        End(guest, guest.place.GaveWay()
                       ? QStringLiteral("gave way to a newer connection (every place was taken)")
                   : got == 0 ? QStringLiteral("closed by the client")
                              : QStringLiteral("receive failed (errno %1)").arg(errno));
        return Outcome::Ended;
    }
    // The reader is given the message from its first byte each time, not only the bytes that just
    // came.
    const WireReader::Result result = guest.reader.Feed(guest.bytes);
    if (result.status == WireReader::Status::NeedMore)
        return Outcome::Waiting;
    if (result.status == WireReader::Status::Malformed) {
        if (guest.refusal.isEmpty())
            LogLine(QStringLiteral("connection %1: unreadable message: %2").arg(guest.id).arg(result.reason));
        End(guest, QStringLiteral("closed after an unreadable message"));
        return Outcome::Ended;
    }
    WireMessage message = guest.reader.TakeMessage();
    if (!message.isCommand || message.request.name != ConnectCommand) {
        End(guest, QStringLiteral("the first message was not the connect command"));
        return Outcome::Ended;
    }
    if (!guest.refusal.isEmpty()) {
        // The refusal answers the connect command, which the client reads as its first reply.
        const QByteArray refusal = EncodeReply(RpcReply::Text(QStringLiteral("(connection lost)")));
        // One attempt is enough, as the connection ends either way. MSG_NOSIGNAL keeps a client
        // that has already gone from raising SIGPIPE, and MSG_DONTWAIT keeps a full socket from
        // holding up the other guests.
        [[maybe_unused]] const ssize_t sent =
            ::send(guest.fd, refusal.constData(), size_t(refusal.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(guest.fd, SHUT_WR);
        End(guest, QString());
        return Outcome::Ended;
    }
    // From here the connection is no longer one of those that give way first.
    guest.place.Advance(ConnectionPlaces::Stage::Connected);
    ArrivedConnection arrived;
    // The -1 left behind gives up ownership, so the lobby will not close a socket that now belongs
    // to the connection.
    arrived.fd = std::exchange(guest.fd, -1);
    arrived.place = std::move(guest.place);
    arrived.id = guest.id;
    arrived.peer = guest.peer;
    arrived.opened = guest.opened;
    arrived.connect = std::move(message);
    // The client may have sent its next call right behind the connect command; those bytes are
    // already off the socket and would be lost if not passed on.
    arrived.following = guest.bytes.mid(result.consumed);
    FHandover(std::move(arrived));
    return Outcome::HandedOver;
}

void Lobby::Serve(const std::vector<pollfd>& fds, std::size_t first) {
    bool anyGone = false;
    // Guests added since Prepare have no poll entry and wait for the next round.
    for (std::size_t i = 0; i < FPrepared && i < FGuests.size(); ++i) {
        Guest& guest = *FGuests[i];
        const short events = first + i < fds.size() ? fds[first + i].revents : 0;
        Outcome outcome = Outcome::Waiting;
        // poll reports POLLHUP and POLLERR unasked; they go to Read too, so that recv tells why
        // the connection ended.
        if (events & (POLLIN | POLLHUP | POLLERR))
            outcome = Read(guest);
        // Checked after the read, so a connect command that has arrived still counts at the last
        // moment. The clock runs from the opening, so sending a byte now and then gains no time.
        if (outcome == Outcome::Waiting && guest.opened.elapsed() >= LimitMs(guest)) {
            End(guest,
                QStringLiteral("no connect command within %1 seconds").arg(FShared.config.connectSeconds));
            outcome = Outcome::Ended;
        }
        anyGone = anyGone || outcome != Outcome::Waiting;
    }
    // Removal waits until the loop is over, since erasing earlier would shift the guests against
    // their poll entries.
    if (anyGone)
        std::erase_if(FGuests, [](const std::unique_ptr<Guest>& guest) { return guest->fd < 0; });
    // Until Prepare runs again, another Serve has nothing to visit.
    FPrepared = 0;
}

} // namespace zevra::server
