/*
 * Gives the broker stream sockets with deadlines on top of POSIX calls, reporting failures as
 * Windows Sockets numbers in a last error kept per thread. Sockets are created as non-blocking
 * IPv6 and, with V6ONLY off, reach IPv4 hosts through v4-mapped addresses. Connecting, sending and
 * receiving try the system call and, when it would block, go through WaitReady, which polls up to
 * the deadline and lets the thread's observer keep the windows alive or cancel. The last error is
 * meaningful after a failure, or after Recv returned 0; success does not generally reset it.
 */
#include "platform/PosixSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace zevra {

namespace {

thread_local int lastError = 0;
// The observer belongs to the thread, so waits on other threads are not sliced on its account.
thread_local PosixSocket::WaitObserver* waitObserver = nullptr;

struct ErrnoRow {
    int error;
    int code;
};

// errno values and the Windows Sockets numbers of the same meaning. Aliases (EAGAIN and
// EWOULDBLOCK, EOPNOTSUPP and ENOTSUP) may share a value; the first row wins.
constexpr ErrnoRow errnoRows[] = {
    {EINTR, 10004},         {EBADF, 10009},           {EACCES, 10013},          {EPERM, 10013},
    {EFAULT, 10014},        {EINVAL, 10022},          {EMFILE, 10024},          {ENFILE, 10024},
    {EAGAIN, 10035},        {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},     {EALREADY, 10037},
    {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {ENOTSUP, 10045},       {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},        {ENETUNREACH, 10051},     {ENETRESET, 10052},
    {ECONNABORTED, 10053},  {ECONNRESET, 10054},      {ENOBUFS, 10055},         {ENOMEM, 10055},
    {EISCONN, 10056},       {ENOTCONN, 10057},        {ESHUTDOWN, 10058},       {EPIPE, 10058},
    {ETOOMANYREFS, 10059},  {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},  {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},        {EDQUOT, 10069},          {ESTALE, 10070},          {EREMOTE, 10071},
};

void SetFromErrno(int error) noexcept {
    lastError = PosixSocket::FromErrno(error);
}

// Milliseconds for poll until `deadline`, rounded up so a wait never ends just short of it;
// -1 without a deadline.
int PollTimeout(PosixSocket::Clock::time_point deadline) noexcept {
    // Examples: 1500 µs left gives (1500 + 999) / 1000 = 2 ms, exactly 1000 µs gives 1 ms. A
    // deadline already past gives 0, with which poll still looks once, so a socket that is ready
    // succeeds even then.
    if (deadline == PosixSocket::NoDeadline)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - PosixSocket::Clock::now()).count();
    if (left <= 0)
        return 0;
    const auto ms = (left + 999) / 1000;
    // A wait cut to INT_MAX does not end early: WaitReady sees that the deadline is still ahead
    // and polls again.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Tells the observer, once, that a wait it was asked about has ended.
class ObservedWait {
public:
    explicit ObservedWait(PosixSocket::WaitObserver* observer) noexcept : FObserver(observer) {}
    ~ObservedWait() {
        if (FAsked)
            FObserver->WaitEnded();
    }
    ObservedWait(const ObservedWait&) = delete;
    ObservedWait& operator=(const ObservedWait&) = delete;
    // Whether this wait polls in slices: with an observer, and when more than a slice is left.
    bool Sliced(int timeout) const noexcept {
        // A negative timeout means no deadline and is always longer than a slice. The last stretch
        // of a wait, one slice or less, is polled in one go without asking the observer.
        return FObserver != nullptr && (timeout < 0 || timeout > PosixSocket::WaitSlice.count());
    }
    bool StillWaiting() noexcept {
        FAsked = true;
        // The observer runs user interface code on this thread, which may change the last error;
        // the value from before is put back so that the wait leaves no trace of it.
        const int saved = lastError;
        const bool going = FObserver->StillWaiting();
        lastError = saved;
        return going;
    }

private:
    PosixSocket::WaitObserver* FObserver;
    bool FAsked = false;
};

// Waits until `fd` is ready for `events` or `deadline` passes (last error WSAETIMEDOUT). With
// an observer the wait goes in slices, asking it after each; a cancel is WSAEINTR.
bool WaitReady(int fd, short events, PosixSocket::Clock::time_point deadline) noexcept {
    // The observer is read once per wait. Its WaitEnded comes from the destructor, on whichever
    // path the wait ends, but only if StillWaiting was asked at least once.
    ObservedWait observed(waitObserver);
    for (;;) {
        pollfd p{fd, events, 0};
        // Computed afresh from the deadline in each round, so signals and slices do not lengthen
        // the whole wait.
        int timeout = PollTimeout(deadline);
        const bool sliced = observed.Sliced(timeout);
        if (sliced)
            timeout = static_cast<int>(PosixSocket::WaitSlice.count());
        const int n = ::poll(&p, 1, timeout);
        // Poll also reports errors and hang-ups this way, so true means only that the next call on
        // the socket will not block; that call then finds the error.
        if (n > 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetFromErrno(errno);
            return false;
        }
        if (sliced) {
            if (observed.StillWaiting())
                continue;
            lastError = PosixSocket::WSAEINTR;
            return false;
        }
        // A timeout of 0 ends the wait even if a fraction of a microsecond is left, which avoids
        // spinning until the clock catches up.
        if (PosixSocket::Clock::now() < deadline && timeout != 0)
            continue; // woke a little early
        lastError = PosixSocket::WSAETIMEDOUT;
        return false;
    }
}

// A descriptor of 3 or more: the broker keeps 0 for "no socket".
int AboveStandardStreams(int fd) noexcept {
    // A failed socket call (-1) passes through with its errno intact.
    if (fd < 0 || fd > 2)
        return fd;
    // Takes the lowest free number from 3 up. The duplicate shares the non-blocking mode of the
    // original but needs close-on-exec set anew, hence this form of the call.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Closing the original may overwrite errno, and the caller reads it when the duplication
    // failed. The original is closed in that case too, so nothing leaks.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const noexcept { ::freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// The resolver takes C strings, which end at the first zero byte: a name "a\0b" would silently be
// looked up as "a".
bool HasZeroByte(const QByteArray& text) {
    return text.contains('\0');
}

// An IPv4 address and port (network order) as the v4-mapped IPv6 address of the dual-stack socket.
sockaddr_in6 V4Mapped(const in_addr& v4, in_port_t port) {
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    out.sin6_port = port;
    out.sin6_addr.s6_addr[10] = 0xFF;
    out.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&out.sin6_addr.s6_addr[12], &v4, 4);
    return out;
}

// The answer as an IPv6 address (IPv4 as v4-mapped); false for another family.
bool AsV6(const addrinfo& ai, sockaddr_in6& out) {
    std::memset(&out, 0, sizeof out);
    out.sin6_family = AF_INET6;
    if (ai.ai_family == AF_INET6 && ai.ai_addrlen >= sizeof(sockaddr_in6)) {
        std::memcpy(&out, ai.ai_addr, sizeof out);
        return true;
    }
    if (ai.ai_family == AF_INET && ai.ai_addrlen >= sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(ai.ai_addr);
        out = V4Mapped(v4->sin_addr, v4->sin_port);
        return true;
    }
    return false;
}

// Gives `fd` a fresh dual-stack socket under the same number (after a failed connect the old
// one cannot be used again).
bool Renew(int fd) noexcept {
    const int fresh = PosixSocket::CreateStreamV6();
    if (fresh < 0)
        return false;
    // A new socket starts with the system's default for this option, so it is cleared again to
    // keep IPv4 addresses reachable.
    if (!PosixSocket::SetV6Only(fresh, false)) {
        ::close(fresh);
        return false;
    }
    // Closes the old socket and puts the new one under its number in a single step, so the
    // descriptor the caller holds stays valid. The extra number is closed afterwards.
    if (::dup3(fresh, fd, O_CLOEXEC) < 0) {
        SetFromErrno(errno);
        ::close(fresh);
        return false;
    }
    ::close(fresh);
    return true;
}

// One connect attempt; true when connected. The last error tells why not.
bool ConnectOne(int fd, const sockaddr_in6& address, PosixSocket::Clock::time_point deadline) noexcept {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        if (errno == EINTR)
            continue; // the connect goes on; wait for it below
        if (errno != EINPROGRESS) {
            SetFromErrno(errno);
            return false;
        }
        break;
    }
    // Being non-blocking, the socket usually reports EINPROGRESS; the outcome is then awaited
    // within the deadline.
    return PosixSocket::WaitConnected(fd, deadline);
}

} // namespace

// Returns the previous observer so that the caller can put it back later; null turns slicing off.
// A wait already running keeps the observer it started with.
PosixSocket::WaitObserver* PosixSocket::SetWaitObserver(WaitObserver* observer) noexcept {
    return std::exchange(waitObserver, observer);
}

int PosixSocket::LastError() noexcept {
    return lastError;
}
void PosixSocket::SetLastError(int code) noexcept {
    lastError = code;
}

// ECONNREFUSED gives 10061, for example. A value without a row comes back unchanged, so an unknown
// failure still does not look like success.
int PosixSocket::FromErrno(int error) noexcept {
    if (error == 0)
        return 0;
    for (const ErrnoRow& row : errnoRows)
        if (row.error == error)
            return row.code;
    return error;
}

// `sysErrno` counts only for EAI_SYSTEM, where the resolver leaves the real cause in errno.
// Results not listed are reported like EAI_FAIL.
int PosixSocket::FromAddrInfoError(int result, int sysErrno) noexcept {
    switch (result) {
    case 0:
        return 0;
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_FAIL:
        return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return 11004; // the host has no address of the family asked for
#endif
    case EAI_FAMILY:
        return 10047;
    case EAI_SOCKTYPE:
        return 10044;
    case EAI_SERVICE:
        return 10109;
    case EAI_MEMORY:
        return 10055;
    case EAI_BADFLAGS:
        return 10022;
    case EAI_SYSTEM:
        return FromErrno(sysErrno);
    default:
        return 11003;
    }
}

bool PosixSocket::WaitConnected(int fd, Clock::time_point deadline) noexcept {
    if (!WaitReady(fd, POLLOUT, deadline))
        return false;
    // A connect that failed makes the socket writable as well, so readiness alone proves nothing;
    // SO_ERROR holds the result, 0 for a connection made.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        SetFromErrno(errno);
        return false;
    }
    if (error != 0) {
        SetFromErrno(error);
        return false;
    }
    return true;
}

// Starts a connect to this machine and returns without waiting for it. The descriptor, which the
// caller must close, may still be connecting; WaitConnected tells how it ended. A failure gives -1
// with the last error set.
int PosixSocket::StartLoopbackConnect(int port) noexcept {
    const int fd = CreateStreamV6();
    if (fd < 0)
        return -1;
    if (!SetV6Only(fd, false)) {
        ::close(fd);
        return -1;
    }
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr_in6 address = V4Mapped(loopback, htons(static_cast<uint16_t>(port)));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS || errno == EINTR)
        return fd;
    // Stored before the close, which may change errno.
    SetFromErrno(errno);
    ::close(fd);
    return -1;
}

// The caller owns the descriptor. Non-blocking mode is what lets a connect return at once and be
// waited for with a deadline. IPv4 is reachable only after SetV6Only(fd, false).
int PosixSocket::CreateStreamV6() noexcept {
    const int fd =
        AboveStandardStreams(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (fd < 0)
        SetFromErrno(errno);
    return fd;
}

bool PosixSocket::SetV6Only(int fd, bool on) noexcept {
    const int value = on ? 1 : 0;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) != 0) {
        SetFromErrno(errno);
        return false;
    }
    return true;
}

bool PosixSocket::CanonicalName(const QByteArray& node, QByteArray& canonical) {
    if (node.isEmpty() || HasZeroByte(node)) {
        lastError = WSAHOST_NOT_FOUND;
        return false;
    }
    addrinfo hints{};
    hints.ai_flags = AI_ALL | AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    const int result = ::getaddrinfo(node.constData(), nullptr, &hints, &raw);
    // Saved at once, before another library call can change it.
    const int sysErrno = errno;
    AddrInfoPtr answers(raw);
    if (result != 0 || !answers) {
        lastError = result != 0 ? FromAddrInfoError(result, sysErrno) : WSAHOST_NOT_FOUND;
        return false;
    }
    // The resolver puts the canonical name on the first answer only. Without one, the name asked
    // for serves as its own; on a failure `canonical` is left as it was.
    canonical = answers->ai_canonname && *answers->ai_canonname ? QByteArray(answers->ai_canonname) : node;
    return true;
}

bool PosixSocket::ConnectByName(int fd, const QByteArray& node, const QByteArray& service,
                                std::chrono::milliseconds timeout, sockaddr_storage& local,
                                sockaddr_storage& remote) {
    // Taken before the lookup, so the time spent resolving counts too, and all addresses share
    // what is left: with 10 s in total and a first address refused after 2 s, the second has 8 s.
    const Clock::time_point deadline = Clock::now() + timeout;
    if (node.isEmpty() || HasZeroByte(node) || HasZeroByte(service)) {
        lastError = WSAHOST_NOT_FOUND;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    const int result = ::getaddrinfo(node.constData(), service.constData(), &hints, &raw);
    const int sysErrno = errno;
    AddrInfoPtr answers(raw);
    if (result != 0 || !answers) {
        lastError = result != 0 ? FromAddrInfoError(result, sysErrno) : WSAHOST_NOT_FOUND;
        return false;
    }
    // The first attempt uses the caller's socket as it is; later ones need it renewed. Answers of
    // another family are skipped without counting as an attempt.
    bool tried = false;
    for (const addrinfo* ai = answers.get(); ai; ai = ai->ai_next) {
        sockaddr_in6 address;
        if (!AsV6(*ai, address))
            continue;
        if (tried && !Renew(fd))
            return false;
        tried = true;
        if (ConnectOne(fd, address, deadline)) {
            socklen_t length = sizeof local;
            // Cleared because an IPv6 address fills only part of the storage; the rest is then
            // zero instead of leftover bytes.
            std::memset(&local, 0, sizeof local);
            std::memset(&remote, 0, sizeof remote);
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
                SetFromErrno(errno);
                return false;
            }
            length = sizeof remote;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0) {
                SetFromErrno(errno);
                return false;
            }
            lastError = 0;
            return true;
        }
        // With the time used up, the remaining addresses are not tried and the failure is a
        // timeout, whatever the last attempt reported.
        if (Clock::now() >= deadline) {
            lastError = WSAETIMEDOUT;
            return false;
        }
    }
    if (!tried)
        lastError = 10047; // no answer of a family this socket can reach
    // After at least one attempt, the last error is still that of the last address tried.
    return false;
}

// Sends everything or fails. On a failure part of the data may have gone out already, and the
// caller is not told how much. The deadline matters only when the system's send buffer is full; a
// size of 0 succeeds without a system call.
bool PosixSocket::SendAll(int fd, const char* data, qsizetype size, Clock::time_point deadline) noexcept {
    if (fd < 0) {
        lastError = WSAENOTSOCK;
        return false;
    }
    qsizetype sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE (10058) instead of a signal
        // that would end the program by default.
        const ssize_t n =
            ::send(fd, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // A send may take less than offered: of 1000 bytes perhaps 600, and the next round
            // offers the other 400.
            sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(fd, POLLOUT, deadline))
                return false;
            continue;
        }
        SetFromErrno(errno);
        return false;
    }
    return true;
}

// Returns as soon as some bytes are there, often fewer than `size`; 0 is the end of the connection
// and -1 an error. `size` must be above 0, because an empty read would look like the end. With
// `waitFirst` the socket is polled before the first read, otherwise only when no data is there
// yet.
qsizetype PosixSocket::Recv(int fd, char* buffer, qsizetype size, Clock::time_point deadline,
                            bool waitFirst) noexcept {
    if (fd < 0) {
        lastError = WSAENOTSOCK;
        return -1;
    }
    if (waitFirst && !WaitReady(fd, POLLIN, deadline))
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
        if (n > 0)
            return n;
        if (n == 0) {
            lastError = 0; // the end of the connection is no socket error
            return 0;
        }
        if (errno == EINTR)
            continue;
        // Reached even after a successful poll if the data is gone again; the wait is then
        // repeated against the same deadline.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(fd, POLLIN, deadline))
                return -1;
            continue;
        }
        SetFromErrno(errno);
        return -1;
    }
}

// With linger on and a time of 0, closing the socket drops unsent data and resets the connection
// instead of ending it in order. It must be set before Close.
bool PosixSocket::SetLingerZero(int fd) noexcept {
    const linger value{1, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
        SetFromErrno(errno);
        return false;
    }
    return true;
}

bool PosixSocket::Close(int fd) noexcept {
    if (fd < 0) {
        lastError = WSAENOTSOCK;
        return false;
    }
    // POSIX leaves the descriptor closed even when close reports EINTR, so never retry.
    if (::close(fd) != 0 && errno != EINTR) {
        SetFromErrno(errno);
        return false;
    }
    return true;
}

bool PosixSocket::HostName(QByteArray& name) {
    // Zero-filled, with the last byte withheld from the call, so the text is terminated even when
    // a long name is cut off.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        SetFromErrno(errno);
        return false;
    }
    name = QByteArray(buffer);
    return true;
}

// Writes IPv4 and v4-mapped addresses as dotted decimals and other IPv6 addresses as eight full
// groups without shortening, so ::1 ends in ":0001" after seven groups of zeros. Another family
// gives an empty text.
QString PosixSocket::AddressText(const sockaddr_storage& address) {
    auto dotted = [](const unsigned char* b) {
        return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    };
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return dotted(reinterpret_cast<const unsigned char*>(&v4->sin_addr));
    }
    if (address.ss_family != AF_INET6)
        return {};
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    const unsigned char* b = v6->sin6_addr.s6_addr;
    QString text;
    // Eight groups of 4 digits and 7 colons make 39 characters.
    text.reserve(39);
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    for (int group = 0; group < 8; ++group) {
        if (group > 0)
            text.append(QChar(u':'));
        const unsigned char hi = b[2 * group];
        const unsigned char lo = b[2 * group + 1];
        // Each byte gives two digits, high half first: 0xFE becomes "F" and "E".
        text.append(QChar(hex[hi >> 4]));
        text.append(QChar(hex[hi & 15]));
        text.append(QChar(hex[lo >> 4]));
        text.append(QChar(hex[lo & 15]));
    }
    // The first six groups take 6 * 4 + 5 = 29 characters. When they are the v4-mapped prefix, the
    // IPv4 address is in bytes 12 to 15.
    if (text.left(29).compare(QLatin1String("0000:0000:0000:0000:0000:FFFF"), Qt::CaseInsensitive) == 0)
        return dotted(b + 12);
    return text;
}

} // namespace zevra
