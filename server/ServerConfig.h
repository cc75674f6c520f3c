#pragma once

#include <QByteArray>
#include <QString>

namespace zevra::server {

// The settings of one server run, from its command line (and environment for secrets).
struct ServerConfig {
    QString bindAddress = QStringLiteral("127.0.0.1");
    quint16 port = 9200;
    QString databasePath = QStringLiteral("zevra-demo.db");
    QString introText;        // "JMS INTRO MSG"; empty: the built-in demo notice
    int timeoutSeconds = 180; // line 0 of "ZPQ GET BROKER INFO"
    bool faults = false;      // "ZZ FAULT" answers only when set
    int maxConnections = 256; // past this the connect command is answered "(connection lost)"
    int lockoutAttempts = 5;  // failed sign-ons before an access code is locked
    int lockoutSeconds = 300; // how long it stays locked
    QByteArray tokenKey;      // HMAC key of the server's own token issuer; random per run unless set
    // The token service (--sts-*): off while stsPort is -1. Its certificate also verifies the
    // assertions "JMS ESSO VALIDATE" is given.
    int stsPort = -1;
    QString stsCertificate;
    QString stsKey;
    QString stsClientAuthority;
    QString serverName = QStringLiteral("ZEVRA-DEMO");
    QString domainName = QStringLiteral("DEMO.ZEVRA.EXAMPLE");
};

} // namespace zevra::server
