/*
 * Accepts TCP connections on one thread and hands each to a worker thread once the lobby has its
 * connect command. Run() polls the listening socket, the wake pipe and the lobby's sockets
 * together; a new socket must first take a place, then waits in the lobby, whose callback starts
 * the worker. Stop() sets a shared flag and then writes to the pipe, which wakes Run(). The worker
 * list has no lock, since it is changed only by the thread in Run() and, after that, by the
 * destructor.
 */
#include "Server.h"

#include "Lobby.h"
#include "ServerLog.h"
#include "platform/Exceptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zevra::server {

namespace {

// Connections accepted at a time before the lobby is looked at again.
constexpr int AcceptBatch = 64;
// A connection thread's stack: the handlers keep their data on the heap. A sanitizer's
// instrumented frames need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t ConnectionStackBytes = size_t(8) * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// This test is nested rather than joined to the #elif, because a compiler without __has_feature
// could not parse its argument even behind defined().
constexpr size_t ConnectionStackBytes = size_t(8) * 1024 * 1024;
#else
constexpr size_t ConnectionStackBytes = size_t(1) * 1024 * 1024;
#endif
#else
constexpr size_t ConnectionStackBytes = size_t(1) * 1024 * 1024;
#endif

// Takes the code as an argument because pthread_create returns its error instead of setting errno.
QString Errno(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The text is also what the limit per address is counted by, so an IPv4 client that arrives
// through an IPv6 socket is written in its plain IPv4 form: the last four of the sixteen bytes,
// from index 12.
QString AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return QString::fromLatin1(text);
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
            return QString::fromLatin1(text);
        }
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return QString::fromLatin1(text);
    }
    return QStringLiteral("(unknown)");
}

quint16 PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

// Leaves -1 behind, so closing twice does nothing: Run() closes the listening socket and the
// destructor goes over it again.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Server::Server(ServerConfig config, const Dispatcher& dispatcher, DatabaseFactory openDatabase)
    : FShared(std::make_unique<ServerShared>(std::move(config), dispatcher, std::move(openDatabase))) {
    // The buffers of large messages come from the system and go back to it when freed, so a
    // crowd of them leaves no resident memory behind (by default the threshold rises after the
    // first such buffer is freed, and later ones stay in the heap).
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EZevraError(QStringLiteral("Cannot create the server's wake-up pipe: %1").arg(Errno(errno)));
    // Only the number is shared. The pipe still belongs to this object, which must keep it open
    // until the last worker has ended.
    FShared->wakeFd = FWake[0];
}

// The order matters: workers use FShared and the pipe's read end, so they are told to stop and
// joined before the descriptors are closed and the members destroyed. Run() must have returned by
// then.
Server::~Server() {
    Stop();
    ReapWorkers(true);
    CloseFd(FListen);
    CloseFd(FWake[0]);
    CloseFd(FWake[1]);
}

// Shows the address and port really bound, so it is meaningful only after Listen() has succeeded.
QString Server::ListeningLine() const {
    return QStringLiteral("zevra-server listening on %1 port %2").arg(FAddress).arg(FPort);
}

void Server::Listen() {
    const ServerConfig& config = FShared->config;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const QByteArray host = config.bindAddress.toUtf8();
    const QByteArray service = QByteArray::number(config.port);
    const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (rc != 0 || !found)
        throw EZevraError(QStringLiteral("Cannot use the address %1: %2")
                              .arg(config.bindAddress, QString::fromLocal8Bit(::gai_strerror(rc))));
    // Addresses are tried in the order the resolver gave them, and the first that binds and
    // listens ends the loop. If none does, the error raised tells only the last failure.
    QString failure;
    for (addrinfo* a = found; a && FListen < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure = Errno(errno);
            continue;
        }
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (a->ai_family == AF_INET6) {
            // "::" serves IPv4 clients too; any other IPv6 address only itself.
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            const int v6only = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) ? 0 : 1;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        }
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            failure = Errno(errno);
            ::close(fd);
            continue;
        }
        FListen = fd;
    }
    ::freeaddrinfo(found);
    if (FListen < 0)
        throw EZevraError(QStringLiteral("Cannot listen on %1 port %2: %3")
                              .arg(config.bindAddress)
                              .arg(config.port)
                              .arg(failure));
    // The socket is asked for its own address because the configuration may not tell it: with port
    // 0 the system chose one, and a host name may have several addresses.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&bound), &length);
    FPort = PortOf(bound);
    char text[INET6_ADDRSTRLEN] = {};
    if (bound.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&bound)->sin_addr, text, sizeof text);
    FAddress = QString::fromLatin1(text);
    ::fcntl(FListen, F_SETFL, ::fcntl(FListen, F_GETFL) | O_NONBLOCK);
}

void Server::Stop() {
    // The flag is raised before the byte is written, so a thread woken by the pipe already finds
    // it set. A second call returns here and writes nothing.
    if (FShared->stopping.exchange(true))
        return;
    const char byte = 1;
    // The byte is never read: the pipe stays readable for every waiting connection.
    [[maybe_unused]] const ssize_t n = ::write(FWake[1], &byte, 1);
    FShared->places.ShutDownAll();
}

// Without `all`, only workers that have set `done` are joined, so the accepting thread hardly
// waits; with it, each join lasts until that connection ends.
void Server::ReapWorkers(bool all) {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (all || it->done.load()) {
            if (it->started)
                ::pthread_join(it->thread, nullptr);
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void* Server::RunWorker(void* data) {
    auto* worker = static_cast<Worker*>(data);
    ServeConnection(*worker->server->FShared, std::move(worker->arrived));
    // The last use of `worker` on this thread: from here on ReapWorkers() may join the thread and
    // erase the entry.
    worker->done.store(true);
    return nullptr;
}

void Server::StartConnection(ArrivedConnection arrived) {
    // The thread keeps a pointer to this entry, which std::list leaves in place while others are
    // added or erased.
    Worker& worker = FWorkers.emplace_back();
    worker.arrived = std::move(arrived);
    worker.server = this;
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, ConnectionStackBytes);
    const int rc = ::pthread_create(&worker.thread, &attributes, &Server::RunWorker, &worker);
    ::pthread_attr_destroy(&attributes);
    if (rc == 0) {
        worker.started = true;
        return;
    }
    LogLine(QStringLiteral("cannot start a connection thread: %1").arg(Errno(rc)));
    // No thread ran, so the connection is still in the entry. Its place is given back before the
    // close, while the descriptor number it was taken with still means this socket.
    ArrivedConnection failed = std::move(worker.arrived);
    failed.place.Release();
    ::close(failed.fd);
    FWorkers.pop_back();
}

void Server::AcceptWaiting(Lobby& lobby) {
    // The listening socket does not block, so the loop ends early when nobody waits. With 100
    // waiting, 64 are taken now and the next poll reports the other 36 at once.
    for (int accepted = 0; accepted < AcceptBatch; ++accepted) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // The connection stays in the system's queue, so the next poll would return
            // immediately and the loop would spin. The pause prevents that, and waiting on the
            // wake pipe lets Stop() cut it short.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                LogLine(QStringLiteral("cannot accept a connection: %1").arg(Errno(errno)));
                pollfd wake = {FWake[0], POLLIN, 0};
                ::poll(&wake, 1, 100); // let connections end before trying again
            }
            return; // EAGAIN: nothing more waiting
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const QString address = AddressText(peer);
        const QString peerText = QStringLiteral("%1 port %2").arg(address).arg(PortOf(peer));
        const quint64 id = FNextId++;
        ConnectionPlaces::Refusal refusal = ConnectionPlaces::Refusal::None;
        ConnectionPlaces::Place place = FShared->places.Take(address, fd, id, &refusal);
        if (place) {
            FRefusedInARow = 0;
            lobby.Admit(fd, std::move(place), id, peerText);
            continue;
        }
        const QString why = refusal == ConnectionPlaces::Refusal::ServerFull
                                ? QStringLiteral("the server is at its limit of %1 connections")
                                      .arg(FShared->config.maxConnections)
                                : QStringLiteral("%1 has %2 connections open, its limit")
                                      .arg(address)
                                      .arg(FShared->config.PerAddressLimit());
        // In an unbroken run of failures the 1st, 101st and 201st are logged, so a flood of
        // connections does not flood the log. An admitted connection or a successful refusal
        // starts the count again.
        if (lobby.Refuse(fd, id, peerText, why))
            FRefusedInARow = 0;
        else if (FRefusedInARow++ % 100 == 0)
            LogLine(QStringLiteral("too many connections at once; closing new ones"));
    }
}

void Server::Run() {
    // A caller that needs the port before serving may have called Listen() already.
    if (FListen < 0)
        Listen();
    Lobby lobby(*FShared, [this](ArrivedConnection arrived) { StartConnection(std::move(arrived)); });
    std::vector<pollfd> fds;
    while (!FShared->stopping.load()) {
        // Rebuilt each round with these two at fixed positions; the lobby's sockets follow from
        // index 2, where Serve() starts.
        fds.assign({{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}});
        // Milliseconds until the lobby needs attention, negative for no deadline. A wait of 250
        // polls for 251, just past the deadline; 5000 or -1 polls for 1000.
        const int lobbyWait = lobby.Prepare(fds);
        // Threads that ended are joined at least once a second.
        const int n =
            ::poll(fds.data(), nfds_t(fds.size()), lobbyWait < 0 ? 1000 : qMin(lobbyWait + 1, 1000));
        ReapWorkers(false);
        if (n < 0 && errno != EINTR) {
            LogLine(QStringLiteral("cannot wait for connections: %1").arg(Errno(errno)));
            break;
        }
        if (FShared->stopping.load())
            break;
        // The lobby first: sockets that closed free their places for those that wait.
        lobby.Serve(fds, 2);
        if (n > 0 && (fds[0].revents & POLLIN))
            AcceptWaiting(lobby);
    }
    // Closed before the joins, which last as long as the slowest connection, so new clients are
    // not left in a queue nobody accepts from.
    CloseFd(FListen);
    ReapWorkers(true);
}

} // namespace zevra::server
