#pragma once

// Connections that have not sent their connect command yet, and those there is no place for,
// waited on by the accepting thread itself. A connection gets a thread of its own only once its
// connect command has come, so a socket that says nothing, or opens and closes at once, costs a
// descriptor and at most the few bytes of a connect command. A waiting connection is closed when
// its first message is not the connect command or grows past one, or when it has not come within
// config.connectSeconds. One there is no place for is answered "(connection lost)" when its
// connect command comes (within a few seconds), then closed.

#include "Connection.h"

#include <poll.h>

#include <functional>
#include <memory>
#include <vector>

namespace zevra::server {

class Lobby {
public:
    // Takes a connection on to a thread of its own; closes its socket when it cannot.
    using Handover = std::function<void(ArrivedConnection)>;

    Lobby(ServerShared& shared, Handover handover);
    ~Lobby(); // closes every socket still waiting
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Waits for the connect command of a connection that has a place.
    void Admit(int fd, ConnectionPlaces::Place place, quint64 id, const QString& peer);
    // Waits for the connect command of one there is no place for, to refuse it; false (and
    // `fd` closed at once, without a word) when too many refusals wait already.
    bool Refuse(int fd, quint64 id, const QString& peer, const QString& why);

    // Appends a wait for every waiting socket to `fds`; the milliseconds until the next time
    // limit of one of them (-1: none waits).
    int Prepare(std::vector<pollfd>& fds);
    // Reads what the sockets Prepare appended (from fds[first] on) have for it, and ends the
    // waits whose time is up.
    void Serve(const std::vector<pollfd>& fds, std::size_t first);
    int Waiting() const { return int(FGuests.size()); }

private:
    struct Guest;
    enum class Outcome { Waiting, Ended, HandedOver };
    Outcome Read(Guest& guest);
    void End(Guest& guest, const QString& reason);
    qint64 LimitMs(const Guest& guest) const;

    ServerShared& FShared;
    Handover FHandover;
    std::vector<std::unique_ptr<Guest>> FGuests;
    std::size_t FPrepared = 0; // guests Prepare gave waits for
    int FRefusing = 0;
};

} // namespace zevra::server
