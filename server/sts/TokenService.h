#pragma once

// The token service of the reference server: HTTPS on its own port, which requires a client
// certificate issued by the configured authority and answers the token request with an assertion
// signed for the identity that certificate names.

#include "sts/SamlAssertion.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace zevra::server::sts {

struct TokenServiceOptions {
    QString bindAddress = QStringLiteral("127.0.0.1");
    quint16 port = 0; // 0: a free port
    QString certificateFile;
    QString keyFile;
    QString clientAuthorityFile;
    qint64 lifetimeSeconds = 300;
};

// Who a client certificate's subject common name is, for the assertion; empty when the service
// cannot map it to anyone.
using IdentityLookup = std::function<std::optional<AssertionIdentity>(const QString& commonName)>;

class TokenService {
public:
    // Loads the certificates and keys; raises EZevraError naming what cannot be used.
    TokenService(TokenServiceOptions options, IdentityLookup lookup);
    ~TokenService();
    TokenService(const TokenService&) = delete;
    TokenService& operator=(const TokenService&) = delete;

    // Binds and starts serving on a thread of its own; returns the port. Raises EZevraError.
    quint16 Start();
    // Stops serving and joins the thread; the service can be destroyed after it.
    void Stop();

private:
    struct Tls;
    void Run();
    void Serve(int socket);
    QByteArray Answer(const QByteArray& request, const QString& commonName) const;

    TokenServiceOptions FOptions;
    IdentityLookup FLookup;
    std::unique_ptr<Tls> FTls;
    AssertionSigner FSigner;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::thread FThread;
};

// The application address a token request names in its AppliesTo element, or empty.
QString AppliesToAddress(const QByteArray& requestBody);

} // namespace zevra::server::sts
