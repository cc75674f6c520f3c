#pragma once

// One client connection, served on a thread of its own: the connect handshake, then one reply
// per message until "#BYE#", a fatal reading error, the idle limit or the server's stop.

#include "Dispatcher.h"
#include "ServerConfig.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zevra::server {

// Opens the database handle of one connection. A shared pointer, so the code that closes it need
// not see the database's definition.
using DatabaseFactory = std::function<std::shared_ptr<Database>()>;

// What every connection of one server shares.
struct ServerShared {
    ServerShared(ServerConfig c, const Dispatcher& d, DatabaseFactory f)
        : config(std::move(c)), dispatcher(d), openDatabase(std::move(f)) {}

    const ServerConfig config;
    const Dispatcher& dispatcher;
    const DatabaseFactory openDatabase; // one database handle per connection
    std::atomic<bool> stopping{false};
    int wakeFd = -1; // becomes readable (and stays so) when the server stops

    // Connections past the connect command, at most config.maxConnections.
    bool TryAdmit();
    void ReleaseAdmission();
    int Admitted() const;

    // Seconds a connection may stay silent before it is closed: twice the time-out the server
    // announces in "ZPQ GET BROKER INFO", whose client sends its keep-alive every 0.45 of it.
    int IdleLimitSeconds() const;

private:
    mutable std::mutex FLock;
    int FAdmitted = 0;
};

// Serves the connected socket `fd` (non-blocking) until the connection ends; closes it.
void ServeConnection(ServerShared& shared, int fd, quint64 id, const QString& peer);

} // namespace zevra::server
