#pragma once

// The start-up of the call layer: the program's command line, the server and port (from the
// command line or the server selection of the user interface), connecting and signing on the
// shared broker, the application context and the call time limit.

#include <QString>
#include <QStringList>

namespace zevra {

// What the command line says. Arguments are read first to last, a later one overriding an
// earlier one:
//   DEBUG     (the whole argument, any letter case)  DebugMode
//   SHOWRPCS  (the whole argument, any letter case)  ShowRpcs
//   S=name, SERVER=name                              Server: the text after the first "=" up to
//                                                    the next "=" (or the end), case kept
//   P=number, PORT=number                            Port, the same way
// The name before the first "=" is compared without regard to case; S or P without "=" sets an
// empty value. Everything else (the tunnel's switches among it) is ignored here.
struct TCommandLineSettings {
    bool DebugMode = false;
    bool ShowRpcs = false;
    QString Server;
    QString Port;
};
TCommandLineSettings ReadCommandLine(const QStringList& arguments);

// The port used when the port text is not a number.
inline constexpr int FallbackListenerPort = 9200;
// The port text as a number: a decimal integer (blanks around it allowed), else 9200.
int PortNumberOf(const QString& portText);

// Ensures the shared broker; sets its server, its port when Port > 0 (otherwise it keeps its
// own), its debug mode; connects it, which signs the user on. Failures raise EBrokerError.
void ConnectBroker(const QString& Server, int Port, bool Debug);

// Asks the shared broker to create the application context. On success the context becomes the
// active one, and the base one when there is none yet. Returns the broker's answer.
bool OpenAppContext(const QString& Context);

// The whole start-up with the program's arguments (those after the program name): true when the
// broker is connected, the user signed on and `AppContext` open. The server selection runs when
// the server or the port is missing; cancelling it gives false with nothing shown. A broker
// error other than 20004 (sign-on not completed) is shown in a top-most "Error" box; either
// gives false. Exceptions of other types pass to the caller.
bool ConnectAndSignOn(const QString& AppContext);
bool ConnectAndSignOn(const QString& AppContext, const QStringList& arguments);

} // namespace zevra
