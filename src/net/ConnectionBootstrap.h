#pragma once

// The start-up of the call layer: the program's command line, the server and port (from the
// command line or the server selection of the user interface), connecting and signing on the
// shared broker, the application context and the call time limit.

#include <QString>
#include <QStringList>

namespace zevra {

class EBrokerError;
class TCallport;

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
// the server or the port is missing; cancelling it gives false with nothing shown. Every other
// failure shows exactly one top-most "Error" box (StartFailureText), except a sign-on the
// person cancelled, which ends quietly; each gives false. Exceptions of other types than
// EBrokerError pass to the caller.
bool ConnectAndSignOn(const QString& AppContext);
bool ConnectAndSignOn(const QString& AppContext, const QStringList& arguments);

// What the start-up's box says after the connect or sign-on failed with `e`: the broker's
// last error text (which carries the sign-on's reason); after a connection the server closed,
// a plain sentence saying so above it. Empty when the person cancelled the sign-on window or
// the window has shown the server's reason for ending the sign-on.
QString StartFailureText(const EBrokerError& e, const TCallport& broker);
// What it says when the broker is connected but `AppContext` was not opened: that the user may
// not use this program and whom to ask, with the server's own words beneath when it gave any.
QString ContextRefusedText(const QString& AppContext, const QString& serverText);

namespace connect_text {
inline QString ConnectionClosedDuringSignOn() {
    return QStringLiteral("The server closed the connection before the sign-on was complete (a server "
                          "closes a connection that waits too long to sign on). Start the program again "
                          "to sign on.");
}
} // namespace connect_text

} // namespace zevra
