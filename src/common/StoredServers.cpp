/*
 * Turns registry values into lines such as host,9200=alice and cuts them apart at the delimiters.
 * ReadServerPairs merges both roots afresh on each call; the user name lookup and the default
 * choice build on its list, local machine lines first.
 */
#include "common/StoredServers.h"

#include "common/Pieces.h"
#include "common/Registry.h"

namespace zevra {

QString ServersRegistryKey() {
    return QStringLiteral("Software\\Zevra\\Broker\\Servers");
}

QString ServerOfPair(const QString& pair) {
    return PieceOf(pair, u',', 1);
}

QString PortOfPair(const QString& pair) {
    // Cutting at = first keeps the user name out of the port: cutting host,9200=alice at the comma
    // alone would give 9200=alice.
    return PieceOf(PieceOf(pair, u'=', 1), u',', 2);
}

QString SSHUsernameOfPair(const QString& pair) {
    return PieceOf(pair, u'=', 2);
}

QStringList ReadServerPairs() {
    QStringList machine;
    QStringList user;
    ListRegistryValues(RegistryRoot::LocalMachine, ServersRegistryKey(), machine);
    ListRegistryValues(RegistryRoot::CurrentUser, ServersRegistryKey(), user);
    QStringList pairs;
    for (const QStringList* lines : {&machine, &user}) {
        for (const QString& line : *lines) {
            // A missing key lists as one empty line; as a server it would connect to nothing.
            if (!line.isEmpty() && !pairs.contains(line, Qt::CaseInsensitive))
                pairs.append(line);
        }
    }
    return pairs;
}

std::optional<QString> StoredSSHUsername(const QString& server, int port) {
    for (const QString& pair : ReadServerPairs()) {
        bool ok = false;
        const int storedPort = PortOfPair(pair).trimmed().toInt(&ok);
        // A port that is no number converts to 0, so ok keeps it from matching port 0. Pairs
        // without a user name are passed over: after host,9200= a later host,9200=bob still gives
        // bob.
        if (ok && storedPort == port && ServerOfPair(pair).compare(server, Qt::CaseInsensitive) == 0 &&
            !SSHUsernameOfPair(pair).isEmpty())
            return SSHUsernameOfPair(pair);
    }
    return std::nullopt;
}

TStoredServerChoice ChooseStoredServer() {
    TStoredServerChoice choice;
    const QStringList pairs = ReadServerPairs();
    if (pairs.size() == 1) {
        choice.Server = ServerOfPair(pairs.front());
        choice.Port = PortOfPair(pairs.front());
    } else if (pairs.size() > 1) {
        QStringList servers;
        // The text before = keeps each port beside its server and the user name out of the
        // message.
        for (const QString& pair : pairs)
            servers << PieceOf(pair, u'=', 1);
        choice.Problem = QStringLiteral("several servers are stored; name one with S= and P=: ") +
                         servers.join(QStringLiteral(", "));
    }
    return choice;
}

} // namespace zevra
