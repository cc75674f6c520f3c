#pragma once

// The server's own sign-on tokens: an assertion naming an identity, signed with HMAC-SHA256 under
// the issuer key (the configured token key, or the store's own when none is configured). A client
// hands the token service's whole answer to "JMS ESSO VALIDATE"; only the signed assertion inside
// it counts.

#include <QDateTime>
#include <QString>

#include <optional>

namespace zevra::server {

class Database;
struct ServerConfig;

struct TokenIdentity {
    QString secid;     // the identity the account is bound by
    QString upn;       // the user principal name
    QString logonName; // the subject id
};

// A signed assertion for `identity`, valid from now for `lifetimeSeconds`. One line of ASCII.
QString IssueSignOnToken(const Database& db, const ServerConfig& config, const TokenIdentity& identity,
                         qint64 lifetimeSeconds = 600);

// The identity of the first assertion in `token` when its signature is right and it has not
// expired at `now`; empty otherwise.
std::optional<TokenIdentity> ValidateSignOnToken(const Database& db, const ServerConfig& config,
                                                 const QString& token,
                                                 const QDateTime& now = QDateTime::currentDateTimeUtc());

// The identity of the token service's assertion in `token` when its signature by the service's
// certificate (config.stsCertificate) is right, `now` lies in its validity window, it is for one
// of this server's client applications, and it has not signed on before (each assertion signs on
// once; a replay is refused). `reason` says why one was refused, for the log.
std::optional<TokenIdentity> ValidateServiceToken(Database& db, const ServerConfig& config,
                                                  const QString& token, QString* reason,
                                                  const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace zevra::server
