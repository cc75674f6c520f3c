/*
 * Turns the secure-connection switches and a tunnel request into the program name and argument
 * list of an SSH client, without starting anything or keeping state. Switches are read into the
 * settings first; the port and name checks return their verdict as an optional and change nothing.
 * The command builder calls none of these checks and puts the request's texts in as they stand, so
 * a caller has to run them beforehand. The platform is a parameter throughout, which lets either
 * form be built on any host.
 */
#include "broker/transport/TunnelCommand.h"

namespace zevra {

namespace {

// These prefixes are matched against upper-cased text, so they must stay in upper case themselves;
// their length also marks where the value starts.
const QLatin1String PortSwitch("SSHPORT=");
const QLatin1String UserSwitch("SSHUSER=");
const QLatin1String PasswordSwitch("SSHPW=");

// Builds the value of -L. With local port 9300, server "hostb" and listener 9200 it gives
// "9300:hostb:9200"; on Posix the server "fe80::1" gives "9300:[fe80::1]:9200", since its own
// colons would otherwise be read as separators.
QString ForwardSpec(const TunnelRequest& request, TunnelPlatform platform) {
    const QString listener = QString::number(request.ListenerPort);
    const bool ipv6 = request.Server.contains(u':');
    if (!ipv6)
        return request.LocalPort + u':' + request.Server + u':' + listener;
    if (platform == TunnelPlatform::Windows && request.Kind == TSecure::secureAttachmate)
        return request.LocalPort + u'/' + request.Server + u'/' + listener;
    if (platform == TunnelPlatform::Windows)
        return request.LocalPort + u':' + request.Server + u':' + listener;
    // OpenSSH reads "a:b/c" as a bad forwarding; both POSIX clients take the address in brackets.
    return request.LocalPort + QStringLiteral(":[") + request.Server + QStringLiteral("]:") + listener;
}

QString Destination(const TunnelRequest& request) {
    return request.User + u'@' + request.Server;
}

} // namespace

// Has to recognise the same switches as ApplySecureSwitches, so a switch added there belongs here
// too. SSH, PLINK and SSHHIDE must match whole, while the three with a value match by prefix, even
// when the value is empty.
bool IsSecureSwitch(const QString& argument) {
    const QString upper = argument.toUpper();
    return upper == QLatin1String("SSH") || upper == QLatin1String("PLINK") ||
           upper == QLatin1String("SSHHIDE") || upper.startsWith(PortSwitch) ||
           upper.startsWith(UserSwitch) || upper.startsWith(PasswordSwitch);
}

void ApplySecureSwitches(const QStringList& arguments, TSecureSettings& settings) {
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            break;
        const QString upper = argument.toUpper();
        if (upper == QLatin1String("SSH")) {
            if (settings.UseSecureConnection == TSecure::secureNone)
                settings.UseSecureConnection = TSecure::secureAttachmate;
        } else if (upper == QLatin1String("PLINK")) {
            if (settings.UseSecureConnection == TSecure::secureNone)
                settings.UseSecureConnection = TSecure::securePlink;
        } else if (upper.startsWith(PortSwitch)) {
            settings.SSHport = upper.mid(PortSwitch.size());
        } else if (upper.startsWith(UserSwitch)) {
            // Cut from the argument as typed, because case matters in a name: "sshuser=Ann" gives
            // "Ann". Unlike the kind, a repeated value switch overwrites the earlier value.
            settings.SSHUser = argument.mid(UserSwitch.size());
        } else if (upper.startsWith(PasswordSwitch)) {
            settings.SSHpw = argument.mid(PasswordSwitch.size());
        } else if (upper == QLatin1String("SSHHIDE")) {
            settings.SSHHide = true;
        }
    }
}

QString TunnelLocalPort(const QString& sshPort, int listenerPort) {
    // The text is handed on unchecked; TunnelPortNumber decides whether it is a port.
    return sshPort.isEmpty() ? QString::number(listenerPort) : sshPort;
}

std::optional<int> TunnelPortNumber(const QString& portText) {
    bool ok = false;
    const int port = portText.toInt(&ok, 10);
    // toInt clears ok for empty text, letters or overflow, while "0" and "65536" parse and fail
    // the range. It would read "+22" as 22, hence the separate test for the sign.
    if (!ok || port < 1 || port > 65535 || portText.startsWith(u'+'))
        return std::nullopt;
    return port;
}

// An empty name passes, as neither test finds anything in it.
std::optional<QString> RefusedNameReason(const QString& what, const QString& name) {
    const QString start = QStringLiteral("The ") + what + QStringLiteral(" \"") + name +
                          QStringLiteral("\" cannot be used for the SSH tunnel: ");
    if (name.startsWith(u'-'))
        return start + QStringLiteral("it starts with \"-\", so the SSH client would take it as an option.");
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return start + QStringLiteral("it holds a blank.");
    }
    return std::nullopt;
}

TunnelPlatform HostTunnelPlatform() {
#ifdef Q_OS_WIN
    return TunnelPlatform::Windows;
#else
    return TunnelPlatform::Posix;
#endif
}

// Any kind other than securePlink gets the SSH client, secureNone included. PasswordFile is used
// for plink alone.
TunnelCommand BuildTunnelCommand(const TunnelRequest& request, TunnelPlatform platform) {
    TunnelCommand command;
    const QString forward = ForwardSpec(request, platform);
    if (request.Kind == TSecure::securePlink) {
        if (platform == TunnelPlatform::Windows) {
            command.Program = QStringLiteral("plink.exe");
        } else {
            // No remote shell: with nothing on its input plink would end the session, and the
            // tunnel with it.
            command.Program = QStringLiteral("plink");
            command.Arguments << QStringLiteral("-N");
            // With -batch plink fails at a question instead of waiting for an answer nobody can
            // give.
            if (request.NonInteractive)
                command.Arguments << QStringLiteral("-batch");
        }
        command.Arguments << QStringLiteral("-L") << forward << Destination(request);
        // The password goes in a file only the user can read, never on a command line every
        // local user can see in the process list.
        if (!request.PasswordFile.isEmpty())
            command.Arguments << QStringLiteral("-pwfile") << request.PasswordFile;
        return command;
    }

    if (platform == TunnelPlatform::Windows) {
        command.Program = QStringLiteral("SSH");
        // Each option and its value are separate list elements, because no shell is there to split
        // them.
        command.Arguments << QStringLiteral("-L") << forward << QStringLiteral("-S") << QStringLiteral("-o")
                          << QStringLiteral("TryEmptyPassword=yes") << QStringLiteral("-o")
                          << QStringLiteral("FipsMode=yes") << QStringLiteral("-o")
                          << QStringLiteral("connectionReuse=no") << Destination(request);
        return command;
    }
    // OpenSSH: no remote command, no shared control connection, and an exit when the
    // forwarding cannot be set up, so a tunnel that is not there never looks like one.
    command.Program = QStringLiteral("ssh");
    command.Arguments << QStringLiteral("-N") << QStringLiteral("-o") << QStringLiteral("ControlMaster=no")
                      << QStringLiteral("-o") << QStringLiteral("ControlPath=none") << QStringLiteral("-o")
                      << QStringLiteral("ExitOnForwardFailure=yes");
    // BatchMode does for ssh what -batch does for plink.
    if (request.NonInteractive)
        command.Arguments << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    command.Arguments << QStringLiteral("-L") << forward << Destination(request);
    return command;
}

// Hidden outweighs the rest: a hidden client with a display still gives false.
bool ClientCanAsk(bool hidden, bool hasTerminal, bool hasDisplay) {
    return !hidden && (hasTerminal || hasDisplay);
}

} // namespace zevra
