#pragma once

// The socket library of the broker's transport over POSIX sockets: a dual-stack IPv6 TCP
// socket, name resolution with canonical names, a connect by name bounded in time, sends and
// receives bounded by a deadline, and the socket library's error numbers. Failures keep a
// "last error" per thread in Windows Sockets numbers (the numbers of the broker's error
// table), so the broker's rules on codes hold unchanged on every platform.
//
// Handles are plain descriptors. They are never 0, 1 or 2 (a broker that holds no socket keeps
// 0), and they stay in non-blocking mode: every wait is a readiness wait with a deadline.

#include <QByteArray>
#include <QString>

#include <chrono>

struct sockaddr;
struct sockaddr_storage;

namespace zevra {

class PosixSocket {
public:
    using Clock = std::chrono::steady_clock;
    // A deadline of time_point::max() waits without bound.
    static constexpr Clock::time_point NoDeadline = Clock::time_point::max();

    // Windows Sockets numbers the socket layer produces itself.
    static constexpr int WSAEINTR = 10004;
    static constexpr int WSAEBADF = 10009;
    static constexpr int WSAEINVAL = 10022;
    static constexpr int WSAENOTSOCK = 10038;
    static constexpr int WSAENOBUFS = 10055;
    static constexpr int WSAETIMEDOUT = 10060;
    static constexpr int WSAECONNREFUSED = 10061;
    static constexpr int WSAHOST_NOT_FOUND = 11001;

    // The calling thread's last error (0 when none), like the socket library's.
    static int LastError() noexcept;
    static void SetLastError(int code) noexcept;

    // The Windows Sockets number for an errno value, and for a getaddrinfo result (EAI_SYSTEM
    // takes `sysErrno`). An errno without a counterpart is returned unchanged.
    static int FromErrno(int error) noexcept;
    static int FromAddrInfoError(int result, int sysErrno) noexcept;

    // A TCP socket of the IPv6 family, non-blocking and close-on-exec, or -1 (last error set).
    static int CreateStreamV6() noexcept;
    // IPV6_V6ONLY := on. False on failure (last error set).
    static bool SetV6Only(int fd, bool on) noexcept;

    // getaddrinfo(node, no service) with AI_ALL | AI_CANONNAME, any family, stream, TCP: the
    // canonical name of the first answer (the node itself when the resolver gives none).
    // False on failure (last error set to the Windows Sockets number).
    static bool CanonicalName(const QByteArray& node, QByteArray& canonical);

    // Resolves node and service and connects `fd` (an IPv6 socket from CreateStreamV6) to the
    // answers in order, IPv4 ones as v4-mapped addresses, until one connects or `timeout`
    // has passed overall. On success the local and remote addresses are filled. `fd` keeps
    // its number: a socket spent by a failed attempt is replaced under the same handle.
    static bool ConnectByName(int fd, const QByteArray& node, const QByteArray& service,
                              std::chrono::milliseconds timeout, sockaddr_storage& local,
                              sockaddr_storage& remote);

    // Starts a connect of a fresh socket to the IPv4 loopback address at `port` without waiting
    // for it: the socket (connected or still connecting), or -1 when the attempt failed at once
    // (last error set).
    static int StartLoopbackConnect(int port) noexcept;
    // Waits until the connect of `fd` has ended or `deadline` has passed: true when connected
    // (last error set otherwise; WSAETIMEDOUT when the deadline passed).
    static bool WaitConnected(int fd, Clock::time_point deadline) noexcept;

    // Sends every byte (one logical send), waiting for room until `deadline`. False on failure
    // (last error set; WSAETIMEDOUT when the deadline passed). Never raises SIGPIPE.
    static bool SendAll(int fd, const char* data, qsizetype size, Clock::time_point deadline) noexcept;
    // Receives up to `size` bytes, waiting for data until `deadline`: the count received,
    // 0 when the peer ended the connection, -1 on failure (last error set; WSAETIMEDOUT when
    // the deadline passed). Interrupted waits resume. `waitFirst` waits for readiness before
    // the first receive (cheaper when data is not expected to be there yet).
    static qsizetype Recv(int fd, char* buffer, qsizetype size, Clock::time_point deadline,
                          bool waitFirst = false) noexcept;

    // SO_LINGER on with 0 seconds (the close then resets the connection). False on failure.
    static bool SetLingerZero(int fd) noexcept;
    // Closes the descriptor. False on failure (last error set).
    static bool Close(int fd) noexcept;
    // The local host name (at most 255 bytes). False on failure (last error set).
    static bool HostName(QByteArray& name);

    // Something to do between the slices of a long wait of this thread: a wait that lasts
    // longer than WaitSlice polls in slices and asks the observer after each one.
    class WaitObserver {
    public:
        virtual ~WaitObserver() = default;
        // The socket did not become ready within a slice: false cancels the wait, which then
        // fails with WSAEINTR. Must not raise.
        virtual bool StillWaiting() noexcept = 0;
        // A wait that asked StillWaiting has ended, however it ended.
        virtual void WaitEnded() noexcept = 0;
    };
    static constexpr std::chrono::milliseconds WaitSlice{30};
    // The observer of this thread's waits (nullptr: none); returns the previous one.
    static WaitObserver* SetWaitObserver(WaitObserver* observer) noexcept;

    // The address text of the broker: IPv4 dotted decimal; IPv6 as 8 groups of 4 uppercase
    // hexadecimal digits, except that a v4-mapped address is written as its dotted IPv4 part.
    static QString AddressText(const sockaddr_storage& address);
};

} // namespace zevra
