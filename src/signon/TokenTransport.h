#pragma once

// The network exchange of the token request: TLS with the user's client certificate, the post
// and its answer. It lives in a module of its own (zevra-token-transport), loaded the first time
// a token is fetched, so that the programs start without the network library and the TLS,
// Kerberos and proxy libraries it brings. Only plain values cross: the module keeps no settings
// and no state of the programs.

#include <QByteArray>
#include <QString>

namespace zevra {

// One request: the https address, the PEM files of the user's certificate, its key and an extra
// trusted authority (each empty when none), the body and the bound on the whole exchange.
struct TokenExchange {
    QString Address;
    QString CertificateFile;
    QString KeyFile;
    QString TrustedCaFile;
    QByteArray Body;
    int TimeoutMs = 0;
};

struct TokenExchangeResult {
    enum class Outcome {
        Answered, // Body holds the answer
        NotSent,  // the identity files could not be used; no connection was made
        Failed,   // the connection, TLS or the service failed, or the bound passed
    };
    Outcome Result = Outcome::Failed;
    QByteArray Body;
    QString Problem;
};

class TokenTransport {
public:
    virtual ~TokenTransport() = default;
    // Posts the request and waits, with the event loop running (user input left queued), until
    // the answer, a failure or the bound. User interface thread.
    virtual TokenExchangeResult Post(const TokenExchange& exchange) = 0;
};

// The module's one export: its transport, which lives as long as the module is loaded.
using TokenTransportFactory = TokenTransport* (*)();
inline constexpr const char* TokenTransportModuleName = "zevra-token-transport";
inline constexpr const char* TokenTransportFactorySymbol = "zevra_token_transport";

} // namespace zevra
