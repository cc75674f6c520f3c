#pragma once

// One client connection past its connect command (the lobby waits for that), served on a thread
// of its own: the answer to the connect command, then one reply per message until "#BYE#", a
// fatal reading error, the idle limit, the sign-on limit (a connection must sign on within
// config.signOnSeconds of opening), the arrival of a newer connection it gives way to, or the
// server's stop. Until the sign-on a message is bounded by the largest the sign-on needs.

#include "ConnectionPlaces.h"
#include "DatabasePool.h"
#include "Dispatcher.h"
#include "MessageBudget.h"
#include "ServerConfig.h"
#include "WireReader.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace zevra::server {

// What every connection of one server shares.
struct ServerShared {
    ServerShared(ServerConfig c, const Dispatcher& d, DatabaseFactory f)
        : config(std::move(c)), dispatcher(d), databases(std::move(f), IdleDatabases),
          places(config.maxConnections, config.PerAddressLimit()),
          budget(qint64(config.messageBudgetMiB) * 1024 * 1024) {}

    const ServerConfig config;
    const Dispatcher& dispatcher;
    // Idle database handles kept for the next connection.
    static constexpr int IdleDatabases = 8;
    const DatabasePool databases; // one database handle per connection
    ConnectionPlaces places;
    MessageBudget budget; // for the messages of connections past their connect command
    std::atomic<bool> stopping{false};
    int wakeFd = -1; // becomes readable (and stays so) when the server stops; every wait of a
                     // connection on its socket waits on it too

    // Seconds a connection may stay silent before it is closed: twice the time-out the server
    // announces in "ZPQ GET BROKER INFO", whose client sends its keep-alive every 0.45 of it.
    int IdleLimitSeconds() const;
};

// The first message of every connection, with the client's address, "0" and its name.
inline constexpr QStringView ConnectCommand = u"TCPConnect";

// What the lobby hands on: a connection whose connect command has arrived.
struct ArrivedConnection {
    int fd = -1;
    ConnectionPlaces::Place place;
    quint64 id = 0;
    QString peer;         // the client's address and port
    QElapsedTimer opened; // since the connection was accepted
    WireMessage connect;  // the connect command
    QByteArray following; // bytes that came after it
};

// Answers the connect command and serves the connection (blocking) until it ends; closes its
// socket.
void ServeConnection(ServerShared& shared, ArrivedConnection arrived);

} // namespace zevra::server
