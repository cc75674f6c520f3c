// zevra-rpc: connect to the server, sign on, run one remote procedure and print its lines.

#include "RpcClient.h"
#include "TerminalUserInterface.h"

#include "broker/TunnelSupport.h"
#include "platform/ProcessSecrets.h"
#include "signon/SignOn.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char* argv[]) {
    using namespace zevra;
    // Before anything can hold the codes: no core file, no other process reading this one.
    KeepProcessMemoryPrivate();
    // The codes are taken once, wiped from the environment's memory and kept out of the
    // environment of anything started later.
    const QString codes = TakeEnvironmentSecret(rpc::AccessVerifyVariable);
    QCoreApplication app(argc, argv);

    rpc::TerminalUserInterface ui(STDIN_FILENO, stderr);
    ui.SetCodesGiven(!codes.isEmpty());
    InstallUserInterface(&ui);
    InstallSignOn();
    // SSH, PLINK, SSHPORT=, SSHUSER= and SSHHIDE among the switches: the tunnel under the connection.
    TunnelSupport tunnel(rpc::SecureSwitchesOf(app.arguments().mid(1)));
    const int status = rpc::RunCommandLine(app.arguments().mid(1), rpc::FileSystemReader(), codes);
    InstallUserInterface(nullptr);
    return status;
}
