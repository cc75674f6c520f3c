#pragma once

// The listening server: accepts connections within the places of ConnectionPlaces, waits for
// their connect commands in the lobby (on this thread), then serves each on a thread of its own
// with a small stack; a connection there is no place for is refused at once.

#include "Connection.h"

#include <QString>

#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>

namespace zevra::server {

class Server {
public:
    // `openDatabase` is called when a connect command arrives and no idle handle is left.
    Server(ServerConfig config, const Dispatcher& dispatcher, DatabaseFactory openDatabase);
    ~Server(); // stops and waits for every connection thread
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds config.bindAddress (a numeric IPv4 or IPv6 address or a host name; "::" also takes
    // IPv4 clients) at config.port (0: a free port) and listens. Raises EZevraError.
    void Listen();
    quint16 Port() const { return FPort; }
    QString Address() const { return FAddress; }
    // "zevra-server listening on ADDRESS port N": the one line printed when listening.
    QString ListeningLine() const;

    // Accepts connections until Stop(); returns when every connection thread has ended.
    void Run();
    // Asks Run() and every connection to end. Any thread; not from a signal handler.
    void Stop();

    // Connections open now (signed on or not).
    int OpenConnections() const { return FShared->places.Open(); }

private:
    struct Worker {
        pthread_t thread{};
        bool started = false;
        std::atomic<bool> done{false};
        ArrivedConnection arrived;
        Server* server = nullptr;
    };
    static void* RunWorker(void* worker);
    // Serves `arrived` on a thread of its own; closes its socket when no thread can be made.
    void StartConnection(ArrivedConnection arrived);
    // Accepts what waits, at most a batch, so the lobby is served in between.
    void AcceptWaiting(class Lobby& lobby);
    void ReapWorkers(bool all);

    std::unique_ptr<ServerShared> FShared;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    quint16 FPort = 0;
    QString FAddress;
    std::list<Worker> FWorkers;
    quint64 FNextId = 1;
    int FRefusedInARow = 0;
};

} // namespace zevra::server
