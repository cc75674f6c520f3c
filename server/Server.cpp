#include "Server.h"

#include "ServerLog.h"
#include "platform/Exceptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace zevra::server {

namespace {

// Refusals answered at once, each on a short thread of its own; past them a new socket is closed
// without a word.
constexpr int MaxRefusing = 64;

QString Errno(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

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

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Server::Server(ServerConfig config, const Dispatcher& dispatcher, DatabaseFactory openDatabase)
    : FShared(std::make_unique<ServerShared>(std::move(config), dispatcher, std::move(openDatabase))) {
    if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EZevraError(QStringLiteral("Cannot create the server's wake-up pipe: %1").arg(Errno(errno)));
    FShared->wakeFd = FWake[0];
}

Server::~Server() {
    Stop();
    ReapWorkers(true);
    CloseFd(FListen);
    CloseFd(FWake[0]);
    CloseFd(FWake[1]);
}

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
    QString failure;
    for (addrinfo* a = found; a && FListen < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure = Errno(errno);
            continue;
        }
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
    if (FShared->stopping.exchange(true))
        return;
    const char byte = 1;
    // The byte is never read: the pipe stays readable for every waiting connection.
    [[maybe_unused]] const ssize_t n = ::write(FWake[1], &byte, 1);
}

void Server::ReapWorkers(bool all) {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (all || it->done.load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Run() {
    if (FListen < 0)
        Listen();
    int refusedInARow = 0;
    while (!FShared->stopping.load()) {
        pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, 1000);
        ReapWorkers(false);
        if (n < 0 && errno != EINTR) {
            LogLine(QStringLiteral("cannot wait for connections: %1").arg(Errno(errno)));
            break;
        }
        if (n <= 0 || !(fds[0].revents & POLLIN))
            continue;
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    LogLine(QStringLiteral("cannot accept a connection: %1").arg(Errno(errno)));
                    pollfd wake = {FWake[0], POLLIN, 0};
                    ::poll(&wake, 1, 100); // let connections end before trying again
                }
                break; // EAGAIN: nothing more waiting
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const QString address = AddressText(peer);
            const QString peerText = QStringLiteral("%1 port %2").arg(address).arg(PortOf(peer));
            ConnectionPlaces::Refusal refusal = ConnectionPlaces::Refusal::None;
            ConnectionPlaces::Place place = FShared->places.Take(address, &refusal);
            if (!place && FRefusing.load() >= MaxRefusing) {
                ::close(fd);
                if (refusedInARow++ % 100 == 0)
                    LogLine(QStringLiteral("too many connections at once; closing new ones"));
                continue;
            }
            refusedInARow = 0;
            const quint64 id = FNextId++;
            const QString why = refusal == ConnectionPlaces::Refusal::ServerFull
                                    ? QStringLiteral("the server is at its limit of %1 connections")
                                          .arg(FShared->config.maxConnections)
                                    : QStringLiteral("%1 has %2 connections open, its limit")
                                          .arg(address)
                                          .arg(FShared->config.PerAddressLimit());
            Worker& worker = FWorkers.emplace_back();
            const bool served = bool(place);
            try {
                if (served) {
                    worker.thread =
                        std::thread([this, fd, id, peerText, &worker, p = std::move(place)]() mutable {
                            ServeConnection(*FShared, fd, std::move(p), id, peerText);
                            worker.done.store(true);
                        });
                } else {
                    FRefusing.fetch_add(1);
                    worker.thread = std::thread([this, fd, id, peerText, why, &worker] {
                        RefuseConnection(*FShared, fd, id, peerText, why);
                        FRefusing.fetch_sub(1);
                        worker.done.store(true);
                    });
                }
            } catch (const std::system_error& e) {
                LogLine(
                    QStringLiteral("cannot start a connection thread: %1").arg(QString::fromUtf8(e.what())));
                if (!served)
                    FRefusing.fetch_sub(1);
                ::close(fd);
                FWorkers.pop_back();
            }
        }
    }
    CloseFd(FListen);
    ReapWorkers(true);
}

} // namespace zevra::server
