#pragma once

// The SSH tunnel's settings and the command line of its client program, without a process:
// the secure-connection switches of the program's command line, the local port, the check of
// names that would reach the client's command line, and the client's arguments for each kind
// of tunnel on each platform. Everything here is pure, so every case is checked without a
// client program.

#include <QString>
#include <QStringList>

#include <optional>

namespace zevra {

// The kind of SSH tunnel under the connection.
enum class TSecure { secureNone, secureAttachmate, securePlink };

// The broker's tunnel settings the command line can change.
struct TSecureSettings {
    TSecure UseSecureConnection = TSecure::secureNone;
    QString SSHport;
    QString SSHUser;
    QString SSHpw;
    bool SSHHide = false;

    bool operator==(const TSecureSettings&) const = default;
};

// The secure-connection switches among `arguments` (those after the program name), read up to
// the first empty one and compared in upper case: SSH and PLINK choose the kind only while it
// is still secureNone (so the first of them wins, and a kind chosen before is kept),
// SSHPORT=n (the value in upper case), SSHUSER=name and SSHPW=password (the value as typed) and
// SSHHIDE. Other arguments are left alone.
void ApplySecureSwitches(const QStringList& arguments, TSecureSettings& settings);

// Whether `argument` is one of the switches above (SSHPW= among them).
bool IsSecureSwitch(const QString& argument);

// The tunnel's local port as text: SSHport, or the listener port when SSHport is empty.
QString TunnelLocalPort(const QString& sshPort, int listenerPort);

// The tunnel's local port as a number, or nullopt when the text is no port (1 to 65535).
std::optional<int> TunnelPortNumber(const QString& portText);

// Why `name` cannot go on the client's command line, or nullopt when it can: a name that
// starts with "-" would be read as an option of the client, and one holding a blank (or any
// other white space or control character) as two arguments by a client that splits its
// command line. `what` names the field in the message ("server name", "SSH user name").
std::optional<QString> RefusedNameReason(const QString& what, const QString& name);

// Which form of the client's command line to build.
enum class TunnelPlatform {
    Windows, // the SSH client started as "SSH", and "plink.exe"
    Posix    // OpenSSH's "ssh" and PuTTY's "plink"
};
// The form for the platform this program runs on.
TunnelPlatform HostTunnelPlatform();

// What the client program is started with.
struct TunnelRequest {
    TSecure Kind = TSecure::secureAttachmate;
    QString Server;
    int ListenerPort = 0;
    QString LocalPort;
    QString User;
    // plink's password file (-pwfile); empty gives none.
    QString PasswordFile;
    // The client can ask nobody (no terminal and no window): it must fail instead of asking.
    bool NonInteractive = false;
};

// A program and its arguments, started without a shell.
struct TunnelCommand {
    QString Program;
    QStringList Arguments;

    bool operator==(const TunnelCommand&) const = default;
};

// The client's command line. The destination server is forwarded to from the local port; an
// IPv6 address (a server holding ":") is written "/"-separated for the Windows SSH client and
// in brackets for OpenSSH and the POSIX plink. Host-key checking is never switched off.
TunnelCommand BuildTunnelCommand(const TunnelRequest& request, TunnelPlatform platform);

// Whether the client can ask its user anything: not when started hidden, else when it has a
// terminal or a window system (OpenSSH's askpass needs a display) to ask on.
bool ClientCanAsk(bool hidden, bool hasTerminal, bool hasDisplay);

} // namespace zevra
