// The SSH tunnel's questions of the terminal user interface.

#include "TerminalUserInterface.h"

namespace zevra::rpc {

QString TerminalUserInterface::AskSSHUsername() {
    return FInput.ReadLine(QStringLiteral("Enter the username for the SSH connection: ")).value_or(QString());
}

QString TerminalUserInterface::AskPlinkPassword() {
    return FInput.ReadHidden(QStringLiteral("Enter your Plink Password: ")).value_or(QString());
}

} // namespace zevra::rpc
