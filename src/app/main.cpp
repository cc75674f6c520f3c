// reassign-orders: moves the outstanding orders of one provider's patients to other providers.
// Connects to the server named by S= and P= (or chosen from the stored server list), signs the
// user on, and runs the main window until it closes.

#include "app/FrmReassignPatients.h"
#include "app/GuiUserInterface.h"
#include "app/ToolHelp.h"
#include "broker/TunnelSupport.h"
#include "common/ui/Accessibility.h"
#include "common/ui/DesignPixels.h"
#include "common/ui/WindowHelpers.h"
#include "net/QXNet.h"
#include "platform/ProcessSecrets.h"
#include "signon/SignOn.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // --help and --version are answered before the application object: they need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<QString> info = zevra::ToolInfoText(arguments)) {
        std::fputs(info->toLocal8Bit().constData(), stdout);
        return 0;
    }

    // The codes typed at sign-on (and a tunnel's password) are in memory: no core file of it.
    zevra::KeepProcessMemoryPrivate();
    QApplication app(argc, argv);
    // The desktop entry (and its icon) the window belongs to.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.zevra.ReassignOrders"));
    zevra::SetProgramName(QStringLiteral("reassign-orders"));
    // Every window in the design font, the sign-on window and the message boxes too: one font
    // for the labels of all of them, looked up and loaded once.
    QApplication::setFont(zevra::DesignFont());

    // Lists, trees and tabs that tell a screen reader the truth, the focus frame, Shift+F10.
    zevra::InstallAccessibilitySupport();

    zevra::GuiUserInterface userInterface;
    zevra::InstallUserInterface(&userInterface);
    zevra::InstallSignOn();
    zevra::SetStatusTextHook([](const QString& text) { zevra::SendStatusText(text); });
    // SSH, PLINK, SSHPORT=, SSHUSER=, SSHPW= and SSHHIDE: the tunnel under the connection.
    zevra::TunnelSupport tunnel(QCoreApplication::arguments().mid(1));

    int exitCode = 0;
    {
        zevra::TFormReassignPatients form;
        form.show();
        exitCode = QApplication::exec();
    }
    // Disconnects (the close command to the server) while the user interface is still there.
    zevra::FinalizeQXNet();
    zevra::SetStatusTextHook({});
    zevra::InstallUserInterface(nullptr);
    return exitCode;
}
