#include "net/ConnectionBootstrap.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/Pieces.h"
#include "net/QXNet.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>

namespace zevra {

namespace {
// The call time limit once the application context is open, in seconds.
constexpr int StartedCallTimeLimit = 300;
} // namespace

TCommandLineSettings ReadCommandLine(const QStringList& arguments) {
    TCommandLineSettings settings;
    for (const QString& argument : arguments) {
        const QString upper = argument.toUpper();
        if (upper == QLatin1String("DEBUG")) {
            settings.DebugMode = true;
            continue;
        }
        if (upper == QLatin1String("SHOWRPCS")) {
            settings.ShowRpcs = true;
            continue;
        }
        const QString name = PieceOf(upper, u'=', 1);
        if (name == QLatin1String("S") || name == QLatin1String("SERVER"))
            settings.Server = PieceOf(argument, u'=', 2);
        else if (name == QLatin1String("P") || name == QLatin1String("PORT"))
            settings.Port = PieceOf(argument, u'=', 2);
    }
    return settings;
}

int PortNumberOf(const QString& portText) {
    bool ok = false;
    const int port = portText.trimmed().toInt(&ok, 10);
    return ok ? port : FallbackListenerPort;
}

void ConnectBroker(const QString& Server, int Port, bool Debug) {
    TCallport& broker = EnsureSharedBroker();
    broker.SetServer(Server);
    if (Port > 0)
        broker.SetListenerPort(Port);
    broker.SetDebugMode(Debug);
    broker.SetConnected(true);
}

bool OpenAppContext(const QString& Context) {
    TCallport& broker = EnsureSharedBroker();
    const bool created = broker.CreateContext(Context);
    if (created) {
        if (BaseContext().isEmpty())
            SetBaseContext(Context);
        SetActiveContext(Context);
    }
    return created;
}

bool ConnectAndSignOn(const QString& AppContext) {
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program
    return ConnectAndSignOn(AppContext, arguments);
}

bool ConnectAndSignOn(const QString& AppContext, const QStringList& arguments) {
    bool result = false;
    const TCommandLineSettings settings = ReadCommandLine(arguments);
    if (settings.ShowRpcs)
        SetShowCallsInStatus(true);
    QString server = settings.Server;
    QString port = settings.Port;

    if (server.isEmpty() || port.isEmpty()) {
        QString chosenServer = server;
        QString chosenPort = port;
        if (!CurrentUserInterface().SelectServer(chosenServer, chosenPort))
            return false;
        // The choice replaces both, also one the command line did give.
        server = chosenServer;
        port = chosenPort;
    }

    try {
        ConnectBroker(server, PortNumberOf(port), settings.DebugMode);
        result = OpenAppContext(AppContext);
        TCallport& broker = EnsureSharedBroker();
        if (result)
            result = broker.Connected();
        broker.SetRPCTimeLimit(StartedCallTimeLimit);
    } catch (const EBrokerError& e) {
        // A sign-on the person did not complete has said all there is to say.
        if (e.Code != 20004)
            CurrentUserInterface().MessageBox(e.Message(), QStringLiteral("Error"),
                                              mb::ICONERROR | mb::TOPMOST);
        result = false;
    }
    return result;
}

} // namespace zevra
