#pragma once

// One client connection, served on a thread of its own: the connect handshake, then one reply
// per message until "#BYE#", a fatal reading error, the idle limit, the sign-on limit (a
// connection must sign on within config.signOnSeconds of opening) or the server's stop.

#include "Dispatcher.h"
#include "ServerConfig.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zevra::server {

// Opens the database handle of one connection. A shared pointer, so the code that closes it need
// not see the database's definition.
using DatabaseFactory = std::function<std::shared_ptr<Database>()>;

// The places of open connections, counted from the moment one is accepted until it is closed:
// at most `total` at once, at most `perAddress` from one client address. A full server refuses
// at once rather than letting a connection wait for a place.
class ConnectionPlaces {
public:
    ConnectionPlaces(int total, int perAddress) : FTotal(total), FPerAddress(perAddress) {}

    enum class Refusal { None, ServerFull, AddressFull };
    // A place for a connection from `address`, freed when the last copy of it is destroyed.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { Release(); }
        explicit operator bool() const { return FPlaces != nullptr; }
        // Frees the place now (the client may connect again at once).
        void Release();

    private:
        friend class ConnectionPlaces;
        ConnectionPlaces* FPlaces = nullptr;
        QString FAddress;
    };

    // A place, or an empty one and why there is none.
    Place Take(const QString& address, Refusal* refusal);
    int Open() const;

private:
    void Free(const QString& address);

    const int FTotal;
    const int FPerAddress;
    mutable std::mutex FLock;
    int FOpen = 0;
    QHash<QString, int> FByAddress;
};

// What every connection of one server shares.
struct ServerShared {
    ServerShared(ServerConfig c, const Dispatcher& d, DatabaseFactory f)
        : config(std::move(c)), dispatcher(d), openDatabase(std::move(f)),
          places(config.maxConnections, config.PerAddressLimit()) {}

    const ServerConfig config;
    const Dispatcher& dispatcher;
    const DatabaseFactory openDatabase; // one database handle per connection
    ConnectionPlaces places;
    std::atomic<bool> stopping{false};
    int wakeFd = -1; // becomes readable (and stays so) when the server stops; connections that
                     // wait on a socket look at `stopping` every check interval instead

    // Seconds a connection may stay silent before it is closed: twice the time-out the server
    // announces in "ZPQ GET BROKER INFO", whose client sends its keep-alive every 0.45 of it.
    int IdleLimitSeconds() const;
};

// Serves the connected socket `fd` (blocking) in `place` until the connection ends; closes
// it. `address` is the client's address alone, `peer` with its port.
void ServeConnection(ServerShared& shared, int fd, ConnectionPlaces::Place place, quint64 id,
                     const QString& peer);

// Answers the connect command of a connection there is no place for with "(connection lost)"
// (waiting a few seconds at most for it), then closes `fd`. `why` is logged.
void RefuseConnection(ServerShared& shared, int fd, quint64 id, const QString& peer, const QString& why);

} // namespace zevra::server
