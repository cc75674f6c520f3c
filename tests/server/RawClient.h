#pragma once

// A plain blocking socket client for the server tests: sends exact bytes and reads replies by
// their layout, each wait bounded.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zevra::testing {

struct RawReply {
    QByteArray security;
    QByteArray application;
    QByteArray data; // without the final chr(4)
};

class RawClient {
public:
    RawClient() = default;
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Open(const QString& host, quint16 port) {
        Close();
        sockaddr_storage address{};
        socklen_t length = 0;
        const QByteArray text = host.toLatin1();
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            length = sizeof(sockaddr_in);
        } else if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            length = sizeof(sockaddr_in6);
        } else {
            return false;
        }
        FFd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd < 0)
            return false;
        const int one = 1;
        ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(FFd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            Close();
            return false;
        }
        return true;
    }

    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        FPending.clear();
    }
    bool IsOpen() const { return FFd >= 0; }
    int Descriptor() const { return FFd; }

    // Sends everything; false when the peer has gone (a server that closed mid-message).
    bool Send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(FFd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    // No more bytes from this side; the server sees the end of the stream.
    void ShutdownWrite() { ::shutdown(FFd, SHUT_WR); }

    // One reply by its layout; nullopt when the connection ended or the time ran out first.
    std::optional<RawReply> ReadReply(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        RawReply reply;
        for (QByteArray* segment : {&reply.security, &reply.application}) {
            const std::optional<QByteArray> length = Take(1, deadline);
            if (!length)
                return std::nullopt;
            const std::optional<QByteArray> text = Take(static_cast<unsigned char>(length->at(0)), deadline);
            if (!text)
                return std::nullopt;
            *segment = *text;
        }
        for (;;) {
            const qsizetype end = FPending.indexOf('\x04');
            if (end >= 0) {
                reply.data = FPending.left(end);
                FPending.remove(0, end + 1);
                return reply;
            }
            if (!Fill(deadline))
                return std::nullopt;
        }
    }

    // The reply's data for `message` (sent first); nullopt when no whole reply came.
    std::optional<RawReply> Call(const QByteArray& message, int timeoutMs = 10000) {
        if (!Send(message))
            return std::nullopt;
        return ReadReply(timeoutMs);
    }

    // Every byte until the server closes; nullopt when it did not close in time.
    std::optional<QByteArray> ReadUntilClosed(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const int got = FillOnce(deadline);
            if (got == 0) { // closed
                QByteArray all = FPending;
                FPending.clear();
                return all;
            }
            if (got < 0)
                return std::nullopt;
        }
    }

    // True when the server closes the connection within the time (whatever it sent before).
    bool WaitClosed(int timeoutMs = 10000) { return ReadUntilClosed(timeoutMs).has_value(); }

private:
    // 1: bytes arrived, 0: the peer closed (or reset), -1: the time ran out.
    int FillOnce(const QDeadlineTimer& deadline) {
        for (;;) {
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return -1;
            pollfd p{FFd, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left < 0 ? 60000 : left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0 ? -1 : 0;
            char chunk[65536];
            const ssize_t got = ::recv(FFd, chunk, sizeof chunk, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return 0;
            FPending.append(chunk, got);
            return 1;
        }
    }
    bool Fill(const QDeadlineTimer& deadline) { return FillOnce(deadline) == 1; }
    std::optional<QByteArray> Take(qsizetype n, const QDeadlineTimer& deadline) {
        while (FPending.size() < n)
            if (!Fill(deadline))
                return std::nullopt;
        QByteArray out = FPending.left(n);
        FPending.remove(0, n);
        return out;
    }

    int FFd = -1;
    QByteArray FPending;
};

} // namespace zevra::testing
