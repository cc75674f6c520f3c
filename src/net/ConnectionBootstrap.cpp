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

// The faults by which the server ended the connection: its end seen on a read, an abort, a
// reset, or a send after it shut down (the socket error numbers 10053, 10054 and 10058).
bool ServerClosedConnection(const EBrokerError& e) {
    return e.Action == QLatin1String("connection lost") || e.Code == 10053 || e.Code == 10054 ||
           e.Code == 10058;
}

void ShowStartFailure(const QString& text) {
    if (!text.isEmpty())
        CurrentUserInterface().MessageBox(text, QStringLiteral("Error"), mb::ICONERROR | mb::TOPMOST);
}
} // namespace

QString StartFailureText(const EBrokerError& e, const TCallport& broker) {
    // The person ended the sign-on on purpose, or has just read the server's reason for ending
    // it: nothing more to tell them.
    if (e.Code == 20004 && (broker.LogIn().CancelledByUser() || broker.LogIn().ReasonShown()))
        return QString();
    // The broker's record of the failure adds the sign-on's reason to the error's text.
    const QString& recorded = broker.CallportError();
    const QString text = recorded.startsWith(e.Message()) ? recorded : e.Message();
    if (ServerClosedConnection(e))
        return connect_text::ConnectionClosedDuringSignOn() + QStringLiteral("\r\n\r\n") + text;
    return text;
}

QString ContextRefusedText(const QString& AppContext, const QString& serverText) {
    QString text = QStringLiteral("You may not use this program: your account on the server has not been "
                                  "given its option \"") +
                   AppContext +
                   QStringLiteral("\". Ask your system manager (whoever looks after the user accounts of the "
                                  "clinical server) to give you that option, then start the program again.");
    if (!serverText.isEmpty())
        text += QStringLiteral("\r\n\r\nThe server said: ") + serverText;
    return text;
}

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
        if (!result) {
            // Signed on, but the server would not open the program's context for this user.
            ShowStartFailure(broker.Connected() ? ContextRefusedText(AppContext, broker.ContextRefusal())
                                                : broker.CallportError());
        }
    } catch (const EBrokerError& e) {
        ShowStartFailure(StartFailureText(e, EnsureSharedBroker()));
        result = false;
    }
    return result;
}

} // namespace zevra
