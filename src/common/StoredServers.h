#pragma once

// The stored server list, free of widgets, for every program that connects: servers are kept as
// values of Software\Zevra\Broker\Servers under both registry roots, one value per server named
// server + "," + port, its data the SSH user name for that server (may be empty). The list works
// on "server pairs", the lines ListRegistryValues gives for that key:
// server + "," + port + "=" + SSH user name.

#include <QString>
#include <QStringList>

#include <optional>

namespace zevra {

// "Software\Zevra\Broker\Servers", under the local machine and the current user.
QString ServersRegistryKey();

// The parts of a server pair: piece 1 split at ","; piece 2 at "," of piece 1 at "="; piece 2
// at "=".
QString ServerOfPair(const QString& pair);
QString PortOfPair(const QString& pair);
QString SSHUsernameOfPair(const QString& pair);

// The server pairs of the local machine, then those of the current user that are not yet in
// the list (whole lines, ignoring case). A root whose key is missing adds nothing (its single
// empty line from ListRegistryValues is dropped, so it never counts as a server).
QStringList ReadServerPairs();

// The SSH user name stored with `server` (ignoring case) and `port`: the first stored pair of
// that server and port that has one; nullopt when none has.
std::optional<QString> StoredSSHUsername(const QString& server, int port);

// The stored server a program without a window takes when the command line names none: the one
// stored server, or, with several, a message listing them (with none stored, neither).
struct TStoredServerChoice {
    std::optional<QString> Server;
    std::optional<QString> Port;
    QString Problem; // not empty when several servers are stored
};
TStoredServerChoice ChooseStoredServer();

} // namespace zevra
