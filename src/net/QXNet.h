#pragma once

// The application's one road to the server for ordinary remote procedure calls: the process's
// shared broker, the call functions, the application context the calls run in, the call status
// text and the in-memory log of the last calls. Start-up (command line, server choice,
// connecting and signing on, opening the context) is in net/ConnectionBootstrap.h.
//
// Everything here belongs to the user-interface thread; nothing is guarded.

#include "net/CallArgs.h"
#include "net/CallLog.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace zevra {

class TCallport;

// --- unit state ---------------------------------------------------------------------------

// The log keeps the last this many calls.
inline constexpr int CallLogLimit = 100;

// The shared broker, or null until the first call or the start-up creates it.
TCallport* SharedBroker();
// Creates the shared broker when there is none, owned by the application object (which must
// exist): it signs on when it connects (application-handle mode), starts every call from empty
// parameters and results, and is not in debug mode. It is freed, and so disconnected, when the
// application object is destroyed.
TCallport& EnsureSharedBroker();

// Name and stage of the last call, "No RPCs called" before the first.
const QString& LastCallStatus();
// The logged calls, oldest first; at most CallLogLimit.
const std::deque<CallLogEntry>& CallLog();

// Whether each call's name is sent to the main window's status text.
bool ShowCallsInStatus();
void SetShowCallsInStatus(bool value);

// The first application context opened, and the one believed to be in force on the broker.
const QString& BaseContext();
const QString& ActiveContext();
// Set by the start-up (OpenAppContext) and by SwitchContext.
void SetBaseContext(const QString& value);
void SetActiveContext(const QString& value);

// The start state: "No RPCs called", an empty log, no status texts, no contexts. The unit is in
// it when the program starts.
void InitializeQXNet();
// The end of the program: the shared broker is freed (which disconnects it), the log entries are
// released and the texts emptied. Runs by itself while the application object is destroyed.
void FinalizeQXNet();

// --- hooks --------------------------------------------------------------------------------

// Hands a status text to the main window. The call layer has no windows of its own: the GUI
// program installs the sender (SendStatusText); without one the texts go nowhere.
using StatusTextHook = std::function<void(const QString& text)>;
// Returns the previous hook.
StatusTextHook SetStatusTextHook(StatusTextHook hook);

// Ends the application after the connection was lost. The default asks the application to quit
// with exit code 1 (at once when an event loop runs, else as soon as one starts); tests install
// their own. An empty hook restores the default. Returns the previous hook (empty: the default).
using TerminateHook = std::function<void()>;
TerminateHook SetTerminateHook(TerminateHook hook);
// What the default hook does.
void QuitApplicationAfterLostConnection();

// --- lower-level operations ---------------------------------------------------------------

// Loads the procedure name and the arguments into the shared broker (created when needed),
// replacing its parameters. An empty name raises EZevraError "No RPC Name" and touches nothing;
// a non-null pointer raises "Pointer type must be nil."; a rejected kind raises
// "RPC: <name> Unable to pass parameter type <kind> to Broker."; the arguments before a
// failing one stay loaded.
void SetParam(const QString& RPCName, const TCallArgs& Args);
// Makes broker parameter `Position` a list parameter: line i of `List` under subscript "i"
// (from 1), in list order.
void SetListParam(const QStringList& List, int Position);

// Makes `Context` the active application context; true when it is. A context that cannot be
// created gives false and puts the base context back when that works (else none is active).
bool SwitchContext(const QString& Context);
// SwitchContext(BaseContext()), whose answer is not used, then CallBroker.
void CallBrokerInBaseContext(QStringList* Dest = nullptr);
// Performs the prepared call, its result lines into `Dest` when given (replacing its lines)
// else into the broker's result list, and logs it. A broker that is not connected makes no call
// and logs nothing; its result list is emptied. A broker error that leaves the broker
// disconnected shows "Application must shutdown due to lost Zevra Connection." ("Server
// Error"), runs the terminate hook and returns normally with the entry logged; any other
// exception passes to the caller and the call is not logged.
void CallBroker(QStringList* Dest = nullptr);

// --- the call functions -------------------------------------------------------------------

// Calls in the base context with the busy cursor; the lines stay in SharedBroker()->Results()
// until the next call. The cursor is put back on every path.
void CallRemote(const QString& RPCName, const TCallArgs& Args = {});
// As CallRemote, then the result lines replace Dest's. A null Dest raises EZevraError
// "TString not created" before anything else.
void CallRemoteCopy(QStringList* Dest, const QString& RPCName, const TCallArgs& Args = {});
// Receives one result line, to read (and copy what it keeps).
using LineSink = std::function<void(const QString& line)>;
// As CallRemote, but each result line goes to `Sink` as soon as it has arrived, while the rest
// of the answer is still coming, instead of into the broker's results (emptied, as by any call).
// A long answer is then never held whole, and the receiver's work on it overlaps the server's.
// The call is logged as any call is. When the call fails, the lines that came before the
// failure have reached the sink already.
void CallRemoteLines(const QString& RPCName, const TCallArgs& Args, const LineSink& Sink);
// Calls in the base context without the busy cursor, the broker writing the lines straight into
// Dest (emptied first). Always true. The broker's results and parameters are emptied afterwards,
// whatever happened.
bool CallRemoteList(const QString& RPCName, const TCallArgs& Args, QStringList& Dest);
// CallRemoteList into a list of its own; Text := its first line (empty when there is none).
// Always true.
bool CallRemoteText(const QString& RPCName, const TCallArgs& Args, QString& Text);

} // namespace zevra
