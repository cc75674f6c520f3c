#pragma once

// The loopback server of the socket benchmarks: one thread per connection. A message ends with
// chr(4) (the benchmarks send no other chr(4)); each complete message goes to the benchmark's
// answer, which writes the reply on the connection itself (a long reply goes out in pieces,
// never built whole). Plus the plain client side: a connect and a send of all bytes.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zevra::bench {

inline bool SendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

inline void SetNoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A connection to 127.0.0.1:port without Nagle's delay; -1 when it cannot connect.
inline int PlainConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    SetNoDelay(fd);
    return fd;
}

// A socket listening on 127.0.0.1 at a free port (written to `port`); -1 when it cannot.
inline int ListenLoopback(int backlog, int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

class LoopbackPeer {
public:
    // Writes the reply of one message on `fd`; false ends the connection.
    using Answer = std::function<bool(int fd, const QByteArray& message)>;

    // `onServerThread` runs first on every connection's thread (to pin it to a processor, say).
    explicit LoopbackPeer(Answer answer, std::function<void()> onServerThread = {})
        : FAnswer(std::move(answer)), FOnServerThread(std::move(onServerThread)) {
        FListen = ListenLoopback(8, &FPort);
        FAcceptor = std::thread([this] { AcceptLoop(); });
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer() {
        FStopping = true;
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FAcceptor.join();
        std::lock_guard lock(FMutex);
        for (int fd : FConnections)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : FServers)
            t.join();
        // Closed only now: a number closed earlier could already belong to another socket.
        for (int fd : FConnections)
            ::close(fd);
    }
    int Port() const { return FPort; }

private:
    void AcceptLoop() {
        while (!FStopping) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            SetNoDelay(fd);
            std::lock_guard lock(FMutex);
            FConnections.push_back(fd);
            FServers.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        if (FOnServerThread)
            FOnServerThread();
        QByteArray pending;
        std::vector<char> buffer(65536);
        bool open = true;
        while (open) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            pending.append(buffer.data(), n);
            qsizetype end;
            while (open && (end = pending.indexOf('\x04')) >= 0) {
                open = FAnswer(fd, pending.left(end + 1));
                pending.remove(0, end + 1);
            }
        }
    }

    const Answer FAnswer;
    const std::function<void()> FOnServerThread;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FAcceptor;
    std::mutex FMutex;
    std::vector<int> FConnections;
    std::vector<std::thread> FServers;
};

} // namespace zevra::bench
