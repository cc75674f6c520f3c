#pragma once

// The token service of the reference server: HTTPS on its own port, which requires a client
// certificate issued by the configured authority and answers the token request with an assertion
// signed for the identity that certificate names. Connections are served side by side, each on a
// thread of its own, and each exchange (handshake, request and answer) has one deadline for the
// whole of it, so a client that stalls or drips bytes holds up no one but itself; the service
// holds a bounded number of connections in all and from one address.

#include "sts/SamlAssertion.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zevra::server::sts {

// A genuine exchange takes milliseconds; the client gives up after 20 s.
constexpr int kTokenExchangeSeconds = 10;
constexpr int kTokenServiceConnections = 128;
constexpr int kTokenServicePerAddress = 16;

struct TokenServiceOptions {
    QString bindAddress = QStringLiteral("127.0.0.1");
    quint16 port = 0; // 0: a free port
    QString certificateFile;
    QString keyFile;
    QString clientAuthorityFile;
    qint64 lifetimeSeconds = 300;
    int exchangeSeconds = kTokenExchangeSeconds; // the whole exchange of one connection
    int maxConnections = kTokenServiceConnections;
    int maxPerAddress = kTokenServicePerAddress; // from one client address
};

// Who a client certificate's subject common name is, for the assertion; empty when the service
// cannot map it to anyone. The service calls it from one thread at a time.
using IdentityLookup = std::function<std::optional<AssertionIdentity>(const QString& commonName)>;

class TokenService {
public:
    // Loads the certificates and keys; raises EZevraError naming what cannot be used.
    TokenService(TokenServiceOptions options, IdentityLookup lookup);
    ~TokenService();
    TokenService(const TokenService&) = delete;
    TokenService& operator=(const TokenService&) = delete;

    // Binds and starts accepting on a thread of its own; returns the port. Raises EZevraError.
    quint16 Start();
    // Stops accepting, ends every open exchange and waits for its thread; the service can be
    // destroyed after it.
    void Stop();
    // The connections admitted whose exchange has not ended.
    int OpenExchanges();

private:
    struct Tls;
    using Clock = std::chrono::steady_clock;
    void Run();
    void Admit(int socket, const QString& address);
    void Serve(int socket, Clock::time_point deadline);
    QByteArray Answer(const QByteArray& request, const QString& commonName) const;
    // Waits until `socket` is ready for `events`; false at the deadline or when the service stops.
    bool Wait(int socket, short events, Clock::time_point deadline) const;
    // Counts an exchange cut at its deadline or a connection refused at a cap, and logs the
    // counts at most every few seconds, so an attack cannot flood the log.
    void Note(bool refused);

    TokenServiceOptions FOptions;
    IdentityLookup FLookup;
    mutable std::mutex FLookupMutex;
    std::unique_ptr<Tls> FTls;
    AssertionSigner FSigner;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::thread FThread;

    std::mutex FMutex; // guards what follows
    std::condition_variable FAllEnded;
    int FOpen = 0;
    std::map<QString, int> FOpenByAddress;
    int FCut = 0;
    int FRefused = 0;
    Clock::time_point FLastNote;
    bool FStopping = false;
};

// The application address a token request names in its AppliesTo element, or empty.
QString AppliesToAddress(const QByteArray& requestBody);

} // namespace zevra::server::sts
