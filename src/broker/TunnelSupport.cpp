/*
 * Puts an SSH client's tunnel under a broker's connection by handing TCallport a set of hooks. The
 * start hook checks the port and the names, gathers the credentials, launches the client and waits
 * for its local end, then returns the address to connect to. The other hooks report on or end that
 * same client, so they share the process, the password file and the started flag. StartTunnel
 * takes its settings from the broker, so the switches have to be applied first.
 */
#include "broker/TunnelSupport.h"

#include "broker/transport/BrokerError.h"
#include "common/StoredServers.h"
#include "platform/PosixSocket.h"
#include "platform/UserInterface.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zevra {

namespace {

// The step named in the tunnel's own errors.
const QString TunnelAction = QStringLiteral("StartTunnel");

[[noreturn]] void RefuseTunnel(const QString& message) {
    throw EBrokerError(message, TunnelAction, 0, QString());
}

void RefuseUnsafeName(const QString& what, const QString& name) {
    if (const std::optional<QString> reason = RefusedNameReason(what, name))
        RefuseTunnel(*reason);
}

} // namespace

void ReadSecureCommandLine(TCallport& broker, const QStringList& arguments) {
    broker.SetIPsecSecurity(0);
    // Seeded with the broker's present values, because all five are written back below whether or
    // not a switch touched them.
    TSecureSettings settings{broker.UseSecureConnection(), broker.SSHport(), broker.SSHUser(), broker.SSHpw(),
                             broker.SSHHide()};
    ApplySecureSwitches(arguments, settings);
    broker.SetUseSecureConnection(settings.UseSecureConnection);
    broker.SetSSHport(settings.SSHport);
    broker.SetSSHUser(settings.SSHUser);
    broker.SetSSHpw(settings.SSHpw);
    broker.SetSSHHide(settings.SSHHide);
}

// The hooks capture this object's address, so it must stay where it is while they are installed.
// The hooks they replace are kept for the destructor.
TunnelSupport::TunnelSupport(QStringList arguments) : FArguments(std::move(arguments)) {
    TCallport::TunnelHooks hooks;
    hooks.ReadSecureCommandLine = [this](TCallport& broker) {
        zevra::ReadSecureCommandLine(broker, FArguments);
    };
    hooks.StartTunnel = [this](TCallport& broker) -> std::optional<std::pair<QString, int>> {
        return StartTunnel(broker);
    };
    hooks.TunnelProcessPresent = [this] { return FProcess.Present(); };
    hooks.TerminateTunnelProcess = [this](int exitCode) {
        FProcess.Terminate(exitCode);
        FPasswordFile.Remove();
    };
    // Without the flag, a connect refused before its client started would report the words of an
    // earlier client.
    hooks.TunnelClientWords = [this] { return FStartedThisAttempt ? FProcess.ClientWords() : QString(); };
    FPreviousHooks = TCallport::SetTunnelHooks(std::move(hooks));
}

// The hooks go first, while FProcess and FPasswordFile still exist. Nested objects must be
// destroyed in reverse order of creation, or a stale set of hooks would be put back.
TunnelSupport::~TunnelSupport() {
    TCallport::SetTunnelHooks(std::move(FPreviousHooks));
}

std::pair<QString, int> TunnelSupport::StartTunnel(TCallport& broker) {
    // A client of an earlier connect has nothing to say about this one.
    FStartedThisAttempt = false;
    // Stays 0 on every path that throws; only a completed start with a user name raises it to 2.
    broker.SetIPsecSecurity(0);
    const QString portText = TunnelLocalPort(broker.SSHport(), broker.ListenerPort());
    const std::optional<int> port = TunnelPortNumber(portText);
    if (!port)
        RefuseTunnel(QStringLiteral("The SSH tunnel's local port \"") + portText +
                     QStringLiteral("\" is not a port number (1 to 65535)."));
    RefuseUnsafeName(QStringLiteral("server name"), broker.Server());

    // The user name stored with the chosen server serves when the command line gave none; only
    // without one is the person asked.
    if (broker.SSHUser().isEmpty())
        broker.SetSSHUser(StoredSSHUsername(broker.Server(), broker.ListenerPort()).value_or(QString()));
    if (broker.SSHUser().isEmpty())
        broker.SetSSHUser(CurrentUserInterface().AskSSHUsername());
    RefuseUnsafeName(QStringLiteral("SSH user name"), broker.SSHUser());

    TunnelRequest request;
    request.Kind = broker.UseSecureConnection();
    request.Server = broker.Server();
    request.ListenerPort = broker.ListenerPort();
    request.LocalPort = portText;
    request.User = broker.SSHUser();
    const bool hidden = broker.SSHHide();
    // With nowhere to show a prompt, the client is told not to ask.
    request.NonInteractive = !ClientCanAsk(hidden, HasTerminal(), HasDisplay());

    if (request.Kind == TSecure::securePlink) {
        if (broker.SSHpw().isEmpty())
            broker.SetSSHpw(CurrentUserInterface().AskPlinkPassword());
        // A password still empty after the question leaves PasswordFile unset and writes nothing.
        if (!broker.SSHpw().isEmpty()) {
            if (!FPasswordFile.Write(broker.SSHpw()))
                RefuseTunnel(QStringLiteral("The file that hands the password to plink could not be made."));
            request.PasswordFile = FPasswordFile.Path();
        }
    }

    // Something else on the local port would take the connection, and with it the codes, past
    // the tunnel.
    if (TunnelProcess::PortAccepts(*port)) {
        // The password is already on disk here, so it is removed before the throw.
        FPasswordFile.Remove();
        RefuseTunnel(QStringLiteral("The SSH tunnel's local port ") + portText +
                     QStringLiteral(" is already in use by another program."));
    }

    StartProcess(BuildTunnelCommand(request, HostTunnelPlatform()),
                 hidden ? TunnelProcess::ShowMode::Hidden : TunnelProcess::ShowMode::Minimised);
    FStartedThisAttempt = true;
    // Only a client that ended counts as a failure below; with any other outcome the connect goes
    // ahead.
    FLastWait = FProcess.WaitUntilUp(*port, WaitBound);
    // The client has read its password by the time its local end accepts, or will never read it.
    FPasswordFile.Remove();
    if (*FLastWait == TunnelProcess::WaitOutcome::Ended)
        throw MakeBrokerError(QStringLiteral("WSAConnectByName"), PosixSocket::WSAECONNREFUSED);

    if (!broker.SSHUser().isEmpty())
        broker.SetIPsecSecurity(2);
    return {TunnelLocalHost(), *port};
}

void TunnelSupport::StartProcess(const TunnelCommand& command, TunnelProcess::ShowMode mode) {
    // Recorded before the start, so LastCommand also shows a command whose start failed.
    FLastCommand = command;
    FProcess.Start(command, mode);
}

bool TunnelSupport::HasTerminal() {
#ifdef Q_OS_WIN
    return true; // the client opens a console window of its own
#else
    // Opening /dev/tty succeeds only with a controlling terminal. O_NOCTTY keeps the probe from
    // acquiring one, and O_CLOEXEC keeps the descriptor out of child programs.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#endif
}

bool TunnelSupport::HasDisplay() {
    // A variable that is set but empty counts as no display.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace zevra
