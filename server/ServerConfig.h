#pragma once

#include <QByteArray>
#include <QString>

namespace zevra::server {

// The settings of one server run, from its command line (and environment for secrets).
struct ServerConfig {
    QString bindAddress = QStringLiteral("127.0.0.1");
    quint16 port = 9200;
    QString databasePath = QStringLiteral("zevra-demo.db");
    QString keyFilePath;      // the store's key file; empty: databasePath + ".keys"
    int pageCacheMiB = 0;     // SQLite's page cache of each connection; 0: sized for the store
    QString introText;        // "JMS INTRO MSG"; empty: the built-in demo notice
    int timeoutSeconds = 180; // line 0 of "ZPQ GET BROKER INFO"
    bool faults = false;      // "ZZ FAULT" answers only when set

    // Connections open at once, signed on or not; past it a new one is refused at once.
    int maxConnections = 256;
    // Connections open at once from one client address; 0: seven eighths of maxConnections, so
    // one address never takes every place.
    int maxPerAddress = 0;
    // A connection not signed on this long after it opened is closed.
    int signOnSeconds = 30;
    // A connection that has not sent its connect command this long after it opened is closed.
    int connectSeconds = 5;
    // The memory, in MiB, that the messages every connection is still reading may hold together
    // (a message that would go past it is refused and its connection closed).
    int messageBudgetMiB = 1024;

    int lockoutAttempts = 5;  // failed sign-ons before an access code is locked
    int lockoutSeconds = 300; // how long it stays locked
    QByteArray tokenKey;      // HMAC key of the server's own token issuer; the key file's unless set
    // The token service (--sts-*): off while stsPort is -1. Its certificate also verifies the
    // assertions "JMS ESSO VALIDATE" is given.
    int stsPort = -1;
    QString stsCertificate;
    QString stsKey;
    QString stsClientAuthority;
    QString serverName = QStringLiteral("ZEVRA-DEMO");
    QString domainName = QStringLiteral("DEMO.ZEVRA.EXAMPLE");

    int PerAddressLimit() const {
        return maxPerAddress > 0 ? maxPerAddress : maxConnections - maxConnections / 8;
    }
};

} // namespace zevra::server
