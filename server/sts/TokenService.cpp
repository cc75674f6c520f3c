/*
 * Runs a small HTTPS service that issues signed assertions to clients proving themselves with a
 * certificate. One thread accepts connections and admits them within a total and a per-address
 * limit; each admitted connection gets a detached thread that does the handshake, reads one
 * request, answers it and closes. Sockets are non-blocking, and waits on them go through Wait,
 * which watches the exchange's deadline and the wake pipe together. FMutex guards the counters,
 * and FLookupMutex lets one identity lookup run at a time. Stopping wakes the waiting threads,
 * joins the acceptor and returns only when the open exchanges have ended, since their threads use
 * this object.
 */
#include "sts/TokenService.h"

#include "ServerLog.h"
#include "platform/Exceptions.h"
#include "sts/IdentityDirectory.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server::sts {

namespace {

// Reading stops once this size is reached; as the last read may add a whole chunk, a request can
// end up to 4095 bytes above it.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;
constexpr auto kNoteInterval = std::chrono::seconds(10);

// Reports the oldest entry of this thread's OpenSSL error queue and drops the rest, so that a
// later message does not show a stale cause.
QString OpenSslError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

QByteArray HttpAnswer(const char* status, const char* contentType, const QByteArray& body) {
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The subject's common name, whole; empty when the subject has none, more than one, or one
// holding a zero character (which would end it early for anyone reading it as C text).
QString CommonName(SSL* ssl) {
    // This call adds a reference to the certificate, which X509_free below gives back.
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (peer == nullptr)
        return QString();
    X509_NAME* subject = X509_get_subject_name(peer);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    QString name;
    // The second search goes on after the first hit, so any result from it means a further common
    // name.
    if (at >= 0 && X509_NAME_get_index_by_NID(subject, NID_commonName, at) < 0) {
        unsigned char* text = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
        // The length is negative when the conversion fails, and the name then stays empty.
        if (length > 0 && std::memchr(text, 0, size_t(length)) == nullptr)
            name = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
        OPENSSL_free(text);
    }
    X509_free(peer);
    return name;
}

// The client's address as text, an IPv4 address in IPv6 form as IPv4.
QString PeerAddress(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        // The last four of the sixteen bytes are the IPv4 address. The text is also the key for
        // the per-address count, so both spellings of one client share one entry.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    }
    return QString::fromLatin1(text);
}

QString Unescaped(QString text) {
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    // The ampersand comes last, so that "&amp;lt;" becomes "&lt;" and is not unescaped a second
    // time into "<".
    return text.replace(u"&apos;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
}

} // namespace

// Owns the TLS context. It is a member of its own, so the context is freed even when the
// constructor throws halfway; SSL_CTX_free accepts null.
struct TokenService::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

// Finds the address by plain text search, not XML parsing: the prefixes must be literally wsp and
// wsa, and the Address tag must have no attributes. An empty result means none was found.
QString AppliesToAddress(const QByteArray& requestBody) {
    const qsizetype applies = requestBody.indexOf("<wsp:AppliesTo");
    const qsizetype appliesEnd = requestBody.indexOf("</wsp:AppliesTo>", applies);
    if (applies < 0 || appliesEnd < 0)
        return QString();
    const QByteArray inside = requestBody.mid(applies, appliesEnd - applies);
    const qsizetype start = inside.indexOf("<wsa:Address>");
    const qsizetype end = inside.indexOf("</wsa:Address>", start);
    if (start < 0 || end < 0)
        return QString();
    // sizeof counts the closing zero of the literal, hence the minus one: 13 characters are
    // skipped.
    const qsizetype from = start + qsizetype(sizeof("<wsa:Address>") - 1);
    return Unescaped(QString::fromUtf8(inside.mid(from, end - from)));
}

// The signer reads its paths from FOptions, not from the moved-from parameter, so FOptions must be
// declared before FSigner in the class.
TokenService::TokenService(TokenServiceOptions options, IdentityLookup lookup)
    : FOptions(std::move(options)), FLookup(std::move(lookup)), FTls(std::make_unique<Tls>()),
      FSigner(FOptions.certificateFile, FOptions.keyFile) {
    FTls->ctx = SSL_CTX_new(TLS_server_method());
    if (FTls->ctx == nullptr)
        throw EZevraError(u"token service: TLS cannot start: "_s + OpenSslError());
    SSL_CTX_set_min_proto_version(FTls->ctx, TLS1_2_VERSION);
    const QByteArray certificate = FOptions.certificateFile.toLocal8Bit();
    const QByteArray key = FOptions.keyFile.toLocal8Bit();
    const QByteArray authority = FOptions.clientAuthorityFile.toLocal8Bit();
    if (SSL_CTX_use_certificate_chain_file(FTls->ctx, certificate.constData()) != 1)
        throw EZevraError(u"token service: cannot use the certificate %1: "_s.arg(FOptions.certificateFile) +
                          OpenSslError());
    // The certificate must already be loaded, since the second check compares the key with it.
    if (SSL_CTX_use_PrivateKey_file(FTls->ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(FTls->ctx) != 1)
        throw EZevraError(u"token service: cannot use the key %1: "_s.arg(FOptions.keyFile) + OpenSslError());
    if (SSL_CTX_load_verify_locations(FTls->ctx, authority.constData(), nullptr) != 1)
        throw EZevraError(
            u"token service: cannot use the client authority %1: "_s.arg(FOptions.clientAuthorityFile) +
            OpenSslError());
    // This list only tells clients which authorities are accepted, so they can pick a certificate;
    // the check itself uses the locations loaded above. The context takes ownership of the list.
    SSL_CTX_set_client_CA_list(FTls->ctx, SSL_load_client_CA_file(authority.constData()));
    // Only a user certificate of the site's authority proves who asks.
    SSL_CTX_set_verify(FTls->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}

TokenService::~TokenService() {
    Stop();
}

// Returns the port actually listened on, which differs from the configured one when that is 0 and
// the system picks. After a failure, a listener already opened is closed by Stop, which does so
// even when no thread was started.
quint16 TokenService::Start() {
    addrinfo hints{};
    // Only a numeric address is accepted, so starting never waits for a name lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = FOptions.bindAddress.toLatin1();
    const QByteArray port = QByteArray::number(FOptions.port);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || found == nullptr)
        throw EZevraError(u"token service: %1 is not an address to listen on"_s.arg(FOptions.bindAddress));
    FListener = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Allows binding again soon after a restart, while connections of the previous run still
    // linger in the system.
    if (FListener >= 0)
        setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = FListener >= 0 && bind(FListener, found->ai_addr, found->ai_addrlen) == 0 &&
                       listen(FListener, 16) == 0;
    freeaddrinfo(found);
    if (!bound)
        throw EZevraError(u"token service: cannot listen on %1 port %2: %3"_s.arg(FOptions.bindAddress)
                              .arg(FOptions.port)
                              .arg(QString::fromLocal8Bit(strerror(errno))));
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&local), &length);
    const quint16 listening =
        ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    // The pipe must exist before the thread starts, because Run polls its reading end from the
    // first round.
    if (pipe2(FWake, O_CLOEXEC) != 0)
        throw EZevraError(u"token service: cannot start"_s);
    FThread = std::thread([this] { Run(); });
    return listening;
}

// An exchange counts from its admission, so those still in the TLS handshake are included.
int TokenService::OpenExchanges() {
    std::lock_guard lock(FMutex);
    return FOpen;
}

// The order matters: the flag silences Note, the byte wakes the waits, joining the acceptor rules
// out new admissions, and only then can the count fall to zero for good. May be called again, as
// the destructor does: with no thread left and the descriptors at -1, nothing happens.
void TokenService::Stop() {
    if (FThread.joinable()) {
        // The wake pipe stays readable: every waiting exchange sees it and ends.
        {
            std::lock_guard lock(FMutex);
            FStopping = true;
        }
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = write(FWake[1], &wake, 1);
        FThread.join();
        std::unique_lock lock(FMutex);
        FAllEnded.wait(lock, [this] { return FOpen == 0; });
    }
    // The descriptors are closed last, since exchanges poll the wake pipe until they end and a
    // closed number could be reused for something else.
    for (int* fd : {&FListener, &FWake[0], &FWake[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void TokenService::Run() {
    for (;;) {
        pollfd waits[2] = {{FListener, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // The socket must be non-blocking: Drive relies on OpenSSL reporting that it has to wait,
        // and a blocking call would ignore both the deadline and the stop.
        const int client =
            accept4(FListener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0)
            Admit(client, PeerAddress(peer));
        else if (errno == EMFILE || errno == ENFILE)
            poll(nullptr, 0, 100); // out of descriptors: let exchanges end rather than spin
    }
}

void TokenService::Admit(int socket, const QString& address) {
    bool admitted = false;
    {
        std::lock_guard lock(FMutex);
        // The lookup creates a zero entry for a new address. When the connection is refused that
        // entry is erased again, so the map holds only addresses with open exchanges.
        int& fromAddress = FOpenByAddress[address];
        admitted = FOpen < FOptions.maxConnections && fromAddress < FOptions.maxPerAddress;
        if (admitted) {
            ++FOpen;
            ++fromAddress;
        } else if (fromAddress == 0) {
            FOpenByAddress.erase(address);
        }
    }
    if (!admitted) {
        close(socket);
        Note(true);
        return;
    }
    // Set once, at admission: the handshake, reading and writing share this one allowance, and a
    // client sending byte by byte does not extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(FOptions.exchangeSeconds);
    // Gives back what the admission took, and must run exactly once per admitted connection. The
    // socket is closed before the count drops, and the notification is sent under the lock, so
    // Stop cannot go on and let the object be destroyed while it is still being sent.
    auto release = [this, socket, address] {
        close(socket);
        std::lock_guard lock(FMutex);
        if (--FOpenByAddress[address] == 0)
            FOpenByAddress.erase(address);
        --FOpen;
        FAllEnded.notify_all();
    };
    try {
        std::thread([this, socket, deadline, release] {
            Serve(socket, deadline);
            release();
        }).detach();
    } catch (const std::system_error&) {
        release(); // no thread to be had: the client may try again
    }
}

// Counts a refused connection or a cut exchange and logs the sums at most once per interval. After
// a line at second 0, events at seconds 3 and 12 give one line at 12 that counts both. Must be
// called without FMutex held.
void TokenService::Note(bool refused) {
    std::lock_guard lock(FMutex);
    if (FStopping)
        return; // ended by the stop, not by its deadline
    (refused ? FRefused : FCut) += 1;
    const Clock::time_point now = Clock::now();
    if (now - FLastNote < kNoteInterval)
        return;
    FLastNote = now;
    LogLine(u"token service: %1 connection(s) refused at the limits (%2 in all, %3 from one address), "
            "%4 exchange(s) cut at the %5 s deadline"_s.arg(FRefused)
                .arg(FOptions.maxConnections)
                .arg(FOptions.maxPerAddress)
                .arg(FCut)
                .arg(FOptions.exchangeSeconds));
    FRefused = FCut = 0;
}

// True when the socket has something to report, false when the deadline has passed, the service
// stops or poll fails.
bool TokenService::Wait(int socket, short events, Clock::time_point deadline) const {
    for (;;) {
        // Rounded up, so that a remainder of 0.4 ms is waited for as 1 ms and not taken for a
        // deadline already passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waits[2] = {{socket, events, 0}, {FWake[0], POLLIN, 0}};
        // The cap keeps the value within an int; a longer wait just goes another round with the
        // time left computed anew.
        const int ready = poll(waits, 2, int(std::min<qint64>(left, 60000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (waits[1].revents != 0)
            return false;
        // A hang-up or error on the socket also counts as ready, so that the next SSL call meets
        // it and reports it.
        if (ready > 0)
            return waits[0].revents != 0;
    }
}

namespace {
constexpr int kOutOfTime = -2; // what Drive returns when the deadline passed or the service stops

// Runs `step` (an SSL call) until it succeeds, fails, or `wait` gives up on the socket.
template <typename Step, typename WaitFor> int Drive(SSL* ssl, Step step, WaitFor wait) {
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so a leftover entry could make a
        // mere need to wait look like a failure.
        ERR_clear_error();
        const int result = step();
        if (result > 0)
            return result;
        const int error = SSL_get_error(ssl, result);
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
            !wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
            return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? kOutOfTime : result;
    }
}
} // namespace

// Carries one exchange from handshake to answer. It frees the SSL object on each path but leaves
// the socket open, because closing it belongs to the release step in Admit.
void TokenService::Serve(int socket, Clock::time_point deadline) {
    SSL* ssl = SSL_new(FTls->ctx);
    if (ssl == nullptr)
        return;
    SSL_set_fd(ssl, socket);
    auto wait = [this, socket, deadline](short events) { return Wait(socket, events, deadline); };
    const int accepted = Drive(
        ssl, [ssl] { return SSL_accept(ssl); }, wait);
    if (accepted == kOutOfTime) {
        Note(false);
        SSL_free(ssl);
        return;
    }
    if (accepted != 1) {
        LogLine(u"token service: TLS handshake refused: "_s + OpenSslError());
        SSL_free(ssl);
        return;
    }
    const QString commonName = CommonName(ssl);
    QByteArray request;
    // Stays -1 until the blank line ending the head has arrived; then it is the full size of head
    // and body.
    qsizetype needed = -1;
    char chunk[4096];
    while (request.size() < kMaxRequestBytes && (needed < 0 || request.size() < needed)) {
        const int got = Drive(
            ssl, [&] { return SSL_read(ssl, chunk, sizeof chunk); }, wait);
        if (got == kOutOfTime) {
            Note(false);
            SSL_free(ssl);
            return;
        }
        // The client's close or a TLS error ends the reading, and what has arrived so far still
        // goes to Answer.
        if (got <= 0)
            break;
        request.append(chunk, got);
        if (needed < 0) {
            const qsizetype headEnd = request.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // A missing or unreadable length counts as 0, and the last such header wins. The
                // 15 skipped characters are the header name with its colon; trimming removes the
                // carriage return left by the split.
                qsizetype length = 0;
                for (const QByteArray& line : request.left(headEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // With the head ending at 200 and a length of 1000, 1204 bytes are needed. The
                // bounds keep a negative or huge length from upsetting the sum.
                needed = headEnd + 4 + qBound<qsizetype>(0, length, kMaxRequestBytes);
            }
        }
    }
    const QByteArray answer = Answer(request, commonName);
    // A repeated SSL_write must be given the same data again, so `answer` has to stay unchanged
    // until Drive returns.
    if (Drive(
            ssl, [&] { return SSL_write(ssl, answer.constData(), int(answer.size())); }, wait) == kOutOfTime)
        Note(false);
    else
        SSL_shutdown(ssl); // one try: the client need not answer it
    SSL_free(ssl);
}

// Checks the method, then the body and audience, then the certificate's name, so a request failing
// any of these costs neither a lookup nor a signature.
QByteArray TokenService::Answer(const QByteArray& request, const QString& commonName) const {
    if (!request.startsWith("POST "))
        return HttpAnswer("405 Method Not Allowed", "text/plain", "POST a token request.\n");
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    const QByteArray body = headEnd < 0 ? QByteArray() : request.mid(headEnd + 4);
    const QString audience = AppliesToAddress(body);
    if (!body.contains("RequestSecurityToken") || !IsClientApplicationAudience(audience))
        return HttpAnswer("400 Bad Request", "text/plain",
                          "Not a token request of this site's applications.\n");
    if (commonName.isEmpty() || commonName.size() > kMaxNameLength) {
        // Never cut: a name the directory cannot hold whole is no one's.
        LogLine(commonName.isEmpty()
                    ? u"token service: no assertion for a certificate without one name"_s
                    : u"token service: no assertion for a certificate name of %1 characters, "
                      "longer than the directory holds"_s.arg(commonName.size()));
        return HttpAnswer("403 Forbidden", "text/plain",
                          "The certificate's name cannot be taken whole: no assertion.\n");
    }
    std::optional<AssertionIdentity> identity;
    if (FLookup) {
        // Exchange threads arrive here concurrently, and the lock keeps the lookup to one at a
        // time. Signing below happens outside it, so SignedResponse must bear concurrent calls.
        std::lock_guard lock(FLookupMutex);
        identity = FLookup(commonName);
    }
    if (!identity) {
        // Known to the site's authority but to no one here: an assertion without the identity
        // number, which no account can be bound to.
        identity = AssertionIdentity{{commonName}, commonName, QString()};
    }
    try {
        const QByteArray document = FSigner.SignedResponse(*identity, audience, FOptions.lifetimeSeconds);
        LogLine(u"token service: assertion issued"_s +
                (identity->secid.isEmpty() ? u" without an identity number"_s : QString()));
        return HttpAnswer("200 OK", "text/xml; charset=utf-8", document);
    } catch (const std::exception& e) {
        LogLine(u"token service: "_s + QString::fromUtf8(e.what()));
        return HttpAnswer("500 Internal Server Error", "text/plain", "The assertion could not be signed.\n");
    }
}

} // namespace zevra::server::sts
