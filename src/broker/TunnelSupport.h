#pragma once

// The SSH tunnel under a broker's connection: installs the broker's tunnel hooks for the life
// of this object. Connecting then reads the secure-connection switches, asks for a missing
// SSH user name and plink password through the user interface, starts the client program,
// waits for the tunnel's local end and connects the broker to it on the loopback address;
// the client is ended (exit code 10) when the connect fails and at disconnect. A failed
// connect's error carries the client's last words on standard error.
//
//     TunnelSupport tunnel(app.arguments().mid(1));   // in main, before any broker connects

#include "broker/TCallport.h"
#include "broker/transport/TunnelCommand.h"
#include "broker/transport/TunnelPasswordFile.h"
#include "broker/transport/TunnelProcess.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

namespace zevra {

// The address the connection goes to once a tunnel carries it: the tunnel's local end.
inline QString TunnelLocalHost() {
    return QStringLiteral("127.0.0.1");
}

// Applies the secure-connection switches of `arguments` to the broker (IPsecSecurity back to 0
// first).
void ReadSecureCommandLine(TCallport& broker, const QStringList& arguments);

class TunnelSupport {
public:
    // The longest wait for the tunnel to come up.
    static constexpr std::chrono::milliseconds WaitBound{5000};

    // `arguments`: the program's arguments after its name, where the switches are read.
    explicit TunnelSupport(QStringList arguments);
    // Puts the hooks back as they were and ends a client still running.
    ~TunnelSupport();
    TunnelSupport(const TunnelSupport&) = delete;
    TunnelSupport& operator=(const TunnelSupport&) = delete;

    // Starts the tunnel for the broker's Server and ListenerPort; the host and port to connect
    // to. A name the client would misread, a port that is none, a local port another program
    // already holds or a password file that cannot be made raise EBrokerError with a message
    // saying so; a client that does not start or ends before its local end accepts raises the
    // broker error of a refused socket connection.
    std::pair<QString, int> StartTunnel(TCallport& broker);

    // StartProcess: the client program with its arguments, hidden or minimised.
    void StartProcess(const TunnelCommand& command, TunnelProcess::ShowMode mode);

    TunnelProcess& Process() noexcept { return FProcess; }
    // The command line of the last client started (the password never is on it).
    const TunnelCommand& LastCommand() const noexcept { return FLastCommand; }
    // How the last wait ended.
    std::optional<TunnelProcess::WaitOutcome> LastWait() const noexcept { return FLastWait; }

    // Whether this program can offer the client somewhere to ask (a terminal or a display).
    static bool HasTerminal();
    static bool HasDisplay();

private:
    QStringList FArguments;
    TunnelProcess FProcess;
    TunnelPasswordFile FPasswordFile;
    TunnelCommand FLastCommand;
    std::optional<TunnelProcess::WaitOutcome> FLastWait;
    bool FStartedThisAttempt = false; // the client in FProcess belongs to the connect under way
    TCallport::TunnelHooks FPreviousHooks;
};

} // namespace zevra
