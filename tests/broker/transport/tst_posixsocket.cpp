// The socket layer under the transport: error numbers, address texts, handles, bounded waits.

#include "platform/PosixSocket.h"

#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace zevra;

namespace {

// Zero-filling first leaves the port and the padding at zero. The text has to be a valid dotted
// IPv4 address, since the result of the parse is not looked at.
sockaddr_storage V4(const char* text) {
    sockaddr_storage s{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    v4->sin_family = AF_INET;
    ::inet_pton(AF_INET, text, &v4->sin_addr);
    return s;
}

sockaddr_storage V6(const char* text) {
    sockaddr_storage s{};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
    v6->sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, text, &v6->sin6_addr);
    return s;
}

// A connected loopback pair: {client, server side}.
std::pair<int, int> ConnectedPair() {
    // The listening side uses plain system calls, so only the client end depends on the class
    // under test.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0, which lets the kernel pick a free one and keeps parallel test runs from
    // colliding.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    // getsockname writes the chosen port back into the same structure, in network byte order,
    // hence the ntohs below.
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int client = PosixSocket::CreateStreamV6();
    PosixSocket::SetV6Only(client, false);
    sockaddr_storage local{}, remote{};
    // The kernel completes the handshake from the listen backlog, so connecting before accept
    // works on a single thread.
    const bool ok = PosixSocket::ConnectByName(client, "127.0.0.1", QByteArray::number(ntohs(a.sin_port)),
                                               std::chrono::seconds(5), local, remote);
    // Accept runs only after a successful connect; with no pending connection it would block for
    // good. The -1 tells the caller that the pair is unusable.
    const int server = ok ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    // Both descriptors now belong to the caller, which has to close them.
    return {client, server};
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the one with the same
// name plus "_data".
class TestPosixSocket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected codes are Winsock numbers. The mapping is not one to one: EPIPE and ESHUTDOWN
    // both give 10058, so a code cannot be turned back into its errno.
    void errnoNumbers_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("code");
        QTest::newRow("ECONNRESET") << ECONNRESET << 10054;
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << 10060;
        QTest::newRow("ECONNREFUSED") << ECONNREFUSED << 10061;
        QTest::newRow("ENETUNREACH") << ENETUNREACH << 10051;
        QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << 10065;
        QTest::newRow("ECONNABORTED") << ECONNABORTED << 10053;
        QTest::newRow("ENOTCONN") << ENOTCONN << 10057;
        QTest::newRow("EPIPE") << EPIPE << 10058;
        QTest::newRow("EINTR") << EINTR << 10004;
        QTest::newRow("EBADF") << EBADF << 10009;
        QTest::newRow("EACCES") << EACCES << 10013;
        QTest::newRow("EINVAL") << EINVAL << 10022;
        QTest::newRow("EMFILE") << EMFILE << 10024;
        QTest::newRow("EAGAIN") << EAGAIN << 10035;
        QTest::newRow("EINPROGRESS") << EINPROGRESS << 10036;
        QTest::newRow("ENOTSOCK") << ENOTSOCK << 10038;
        QTest::newRow("EAFNOSUPPORT") << EAFNOSUPPORT << 10047;
        QTest::newRow("EADDRINUSE") << EADDRINUSE << 10048;
        QTest::newRow("ENETDOWN") << ENETDOWN << 10050;
        QTest::newRow("ENOBUFS") << ENOBUFS << 10055;
        QTest::newRow("EISCONN") << EISCONN << 10056;
        QTest::newRow("ESHUTDOWN") << ESHUTDOWN << 10058;
        QTest::newRow("EHOSTDOWN") << EHOSTDOWN << 10064;
        QTest::newRow("none") << 0 << 0;
        // An errno outside the mapping comes back unchanged, so callers can also see small native
        // numbers.
        QTest::newRow("no counterpart") << ENOENT << ENOENT;
    }
    void errnoNumbers() {
        QFETCH(int, error);
        QFETCH(int, code);
        QCOMPARE(PosixSocket::FromErrno(error), code);
    }

    void resolverNumbers_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::newRow("EAI_NONAME") << EAI_NONAME << 11001;
        QTest::newRow("EAI_AGAIN") << EAI_AGAIN << 11002;
        QTest::newRow("EAI_FAIL") << EAI_FAIL << 11003;
        QTest::newRow("EAI_NODATA") << EAI_NODATA << 11004;
        QTest::newRow("EAI_FAMILY") << EAI_FAMILY << 10047;
        QTest::newRow("EAI_SERVICE") << EAI_SERVICE << 10109;
        // EAI_SYSTEM means that the real reason is in errno, so the result is the errno mapping:
        // ECONNRESET gives 10054.
        QTest::newRow("EAI_SYSTEM") << EAI_SYSTEM << 10054; // with ECONNRESET as errno
    }
    void resolverNumbers() {
        QFETCH(int, result);
        QFETCH(int, code);
        // The same errno goes in with every row; the rows other than EAI_SYSTEM thereby show that
        // it does not leak into their codes.
        QCOMPARE(PosixSocket::FromAddrInfoError(result, ECONNRESET), code);
    }

    void addressTexts_data() {
        QTest::addColumn<bool>("v6");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("IPv4") << false << QByteArray("192.168.10.200") << QStringLiteral("192.168.10.200");
        QTest::newRow("IPv6 loopback")
            << true << QByteArray("::1") << QStringLiteral("0000:0000:0000:0000:0000:0000:0000:0001");
        QTest::newRow("IPv6, no shortening") << true << QByteArray("fe80::ab:cdef")
                                             << QStringLiteral("FE80:0000:0000:0000:0000:0000:00AB:CDEF");
        QTest::newRow("v4-mapped") << true << QByteArray("::ffff:10.0.0.7") << QStringLiteral("10.0.0.7");
        QTest::newRow("v4-compatible is not mapped")
            << true << QByteArray("::10.0.0.7") << QStringLiteral("0000:0000:0000:0000:0000:0000:0A00:0007");
    }
    void addressTexts() {
        QFETCH(bool, v6);
        QFETCH(QByteArray, address);
        QFETCH(QString, text);
        QCOMPARE(PosixSocket::AddressText(v6 ? V6(address.constData()) : V4(address.constData())), text);
    }

    void handlesAvoidTheStandardStreams() {
        const int saved = ::dup(0);
        ::close(0);
        // With 0 just closed, it is the lowest free descriptor, the one a plain socket() would
        // return. Standard input is restored before the check, because a failing QVERIFY leaves
        // the function at once.
        const int fd = PosixSocket::CreateStreamV6();
        ::dup2(saved, 0);
        ::close(saved);
        QVERIFY(fd > 2);
        PosixSocket::Close(fd);
    }

    void lastErrorIsPerThread() {
        PosixSocket::SetLastError(10054);
        // Starting at -1 tells a thread that read 0 from one that stored nothing; the join makes
        // the read below free of a race.
        int other = -1;
        std::thread([&] { other = PosixSocket::LastError(); }).join();
        QCOMPARE(other, 0);
        QCOMPARE(PosixSocket::LastError(), 10054);
    }

    void invalidHandle() {
        char byte = 0;
        QCOMPARE(PosixSocket::Recv(-1, &byte, 1, PosixSocket::NoDeadline), qsizetype(-1));
        QCOMPARE(PosixSocket::LastError(), 10038);
        // Clears the 10038 left by Recv, so the next check can pass only if SendAll sets the
        // number itself.
        PosixSocket::SetLastError(0);
        QVERIFY(!PosixSocket::SendAll(-1, "x", 1, PosixSocket::NoDeadline));
        QCOMPARE(PosixSocket::LastError(), 10038);
    }

    void receiveWaitsUntilTheDeadline() {
        const auto [client, server] = ConnectedPair();
        QVERIFY(client > 2 && server >= 0);
        char buffer[16];
        // Deadlines are absolute points on this clock, so the same start serves for the limit and
        // for the elapsed time.
        const auto start = PosixSocket::Clock::now();
        QCOMPARE(PosixSocket::Recv(client, buffer, sizeof buffer, start + std::chrono::milliseconds(200)),
                 qsizetype(-1));
        QVERIFY(PosixSocket::Clock::now() - start >= std::chrono::milliseconds(200));
        QCOMPARE(PosixSocket::LastError(), 10060);
        // Data that comes in time is received; the end of the connection reads as 0.
        QCOMPARE(::send(server, "hi", 2, 0), ssize_t(2));
        QCOMPARE(PosixSocket::Recv(client, buffer, sizeof buffer,
                                   PosixSocket::Clock::now() + std::chrono::seconds(5)),
                 qsizetype(2));
        ::close(server);
        // The two bytes were already taken, so only the close is left to read: 0, as against -1
        // for an error or a time-out.
        QCOMPARE(PosixSocket::Recv(client, buffer, sizeof buffer,
                                   PosixSocket::Clock::now() + std::chrono::seconds(5)),
                 qsizetype(0));
        // Sending to a closed peer fails with a socket number, never with SIGPIPE.
        bool failed = false;
        // The first send can succeed, since the kernel merely buffers the data; the peer's reset
        // arrives afterwards and makes a later one fail.
        for (int i = 0; i < 100 && !failed; ++i)
            failed =
                !PosixSocket::SendAll(client, "data", 4, PosixSocket::Clock::now() + std::chrono::seconds(1));
        QVERIFY(failed);
        // Timing decides which error shows up: a pending reset gives ECONNRESET (10054), a write
        // after it EPIPE (10058).
        QVERIFY(PosixSocket::LastError() == 10054 || PosixSocket::LastError() == 10058);
        PosixSocket::Close(client);
    }

    void canonicalNames() {
        QByteArray canonical;
        QVERIFY(PosixSocket::CanonicalName("127.0.0.1", canonical));
        QCOMPARE(canonical, QByteArray("127.0.0.1"));
        // The explicit length keeps the embedded zero: 5 + 1 + 4 = 10 bytes. Without it the name
        // would end at "local" and the refusal would go untested.
        QVERIFY(!PosixSocket::CanonicalName(QByteArray("local\0host", 10), canonical));
        QCOMPARE(PosixSocket::LastError(), 11001);
    }
};

QTEST_GUILESS_MAIN(TestPosixSocket)
#include "tst_posixsocket.moc"
