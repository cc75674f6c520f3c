/*
 * Runs remote calls on one broker shared by the program and keeps the state around them: the
 * contexts, the last call's status, the hooks and the call log. A call function loads the
 * procedure name and arguments with SetParam and returns to the base context with SwitchContext;
 * CallAndLog then makes the call, times it and stores its log entry. The broker is created on
 * first need, which requires the application object, and is deleted when that object ends. A
 * broker error that leaves the connection down leads to a message and the terminate hook; one that
 * leaves it up goes to the caller.
 */
#include "net/QXNet.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/MessageEncoding.h"
#include "common/Lines.h"
#include "net/CallLog.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTime>

#include <climits>
#include <cstdlib>

namespace zevra {

namespace {

struct NetState {
    // A QPointer, so it turns null by itself when the broker is deleted elsewhere, for example by
    // its parent; SharedBroker then returns null and EnsureSharedBroker makes a new one.
    QPointer<TCallport> Broker;
    QString LastCallStatus = QStringLiteral("No RPCs called");
    std::deque<CallLogEntry> Log;
    bool ShowCallsInStatus = false;
    QString BaseContext;
    QString ActiveContext;
    StatusTextHook StatusText;
    TerminateHook Terminate;
    bool EndRoutineRegistered = false;
};

NetState& State() {
    static NetState state;
    return state;
}

// Runs at the start of the application object's destruction, while the application is still
// whole, so the broker says goodbye to the server before the event machinery goes.
void AtApplicationEnd() {
    // Reset first, so that a broker made under a later application object registers this routine
    // again.
    State().EndRoutineRegistered = false;
    FinalizeQXNet();
}

void SendStatus(const QString& text) {
    // Called through a copy: the hook may install another one with SetStatusTextHook while it
    // runs, without destroying the function being executed.
    const StatusTextHook hook = State().StatusText;
    if (hook)
        hook(text);
}

// The busy cursor for the length of one call, put back on every path.
class BusyCursor {
public:
    BusyCursor() : FUi(CurrentUserInterface()) { FUi.SetBusy(true); }
    ~BusyCursor() { FUi.SetBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    // Held from construction, so the busy state is ended on the same interface it was started on,
    // even if the current one changes during the call.
    UserInterface& FUi;
};

[[noreturn]] void RejectKind(const TCallport& broker, int kind) {
    throw EZevraError(QStringLiteral("RPC: ") + broker.RemoteProcedure() +
                      QStringLiteral(" Unable to pass parameter type ") + QString::number(kind) +
                      QStringLiteral(" to Broker."));
}

// A text that starts with ReferenceMarker is passed as a reference, without that one character; a
// second marker stays in the value. Any other text leaves the kind as the caller set it, which in
// LoadArgument is literal.
void SetTextValue(TParamRecord& param, const QString& text) {
    if (!text.isEmpty() && text.front() == ReferenceMarker) {
        param.SetValue(text.mid(1));
        param.SetPType(TParamType::reference);
    } else {
        param.SetValue(text);
    }
}

QString CharText(char c) {
    // A zero character stands for no text, so the parameter becomes an empty string and not a
    // string of one NUL.
    if (c == '\0')
        return QString();
    return FromWireBytes(QByteArrayView(&c, 1));
}

// Joins the lambdas below into one callable for std::visit, which picks the one matching the
// argument's type. An argument type that no lambda accepts fails to compile, so a new kind of
// argument needs its own lambda in LoadArgument.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

void LoadArgument(TCallport& broker, int position, const TCallArg& arg) {
    TParamRecord& param = broker.Param()[position];
    // The default kind; the branches below change it only for references, lists and sources that
    // fill the parameter themselves.
    param.SetPType(TParamType::literal);
    std::visit(
        Overloaded{
            [&](const ArgInteger& v) { param.SetValue(QString::number(v.Value)); },
            [&](const ArgBoolean& v) { param.SetValue(v.Value ? QStringLiteral("1") : QStringLiteral("0")); },
            [&](const ArgChar& v) { param.SetValue(CharText(v.Value)); },
            [&](const ArgFloat& v) { param.SetValue(FloatParamText(v.Value)); },
            [&](const ArgShortString& v) { SetTextValue(param, FromWireBytes(v.Value)); },
            [&](const ArgPointer& v) {
                // Only nil is accepted. Clearing drops the arguments before this one, while
                // arguments after it are still loaded at their own positions.
                if (v.Value != nullptr)
                    throw EZevraError(QStringLiteral("Pointer type must be nil."));
                // The idiom for a call without parameters: nothing loaded so far stays.
                broker.Param().Clear();
            },
            [&](const ArgCString& v) {
                param.SetValue(v.Value == nullptr ? QString() : FromWireBytes(QByteArrayView(v.Value)));
            },
            [&](const ArgObject& v) {
                // A string list comes first, then an explicit source, then the object itself if it
                // implements ICallParamSource. When none applies, the parameter stays a literal
                // with no value set here.
                if (v.Strings != nullptr) {
                    SetListParam(*v.Strings, position);
                    return;
                }
                ICallParamSource* source = v.Source;
                if (source == nullptr && v.Object != nullptr)
                    source = dynamic_cast<ICallParamSource*>(v.Object);
                if (source != nullptr)
                    source->FillCallParam(param);
            },
            [&](const ArgClass& v) { RejectKind(broker, v.Kind); },
            [&](const ArgWideChar& v) { param.SetValue(v.Value.isNull() ? QString() : QString(v.Value)); },
            [&](const ArgWideCString& v) { RejectKind(broker, v.Kind); },
            [&](const ArgAnsiString& v) { param.SetValue(FromWireBytes(v.Value)); },
            [&](const ArgCurrency& v) { RejectKind(broker, v.Kind); },
            [&](const ArgVariant& v) { RejectKind(broker, v.Kind); },
            [&](const ArgInterface& v) {
                // An interface that is null or does not implement ICallParamSource gives a null
                // pointer here and sets no value.
                if (auto* source = dynamic_cast<ICallParamSource*>(v.Value))
                    source->FillCallParam(param);
            },
            [&](const ArgWideString& v) { RejectKind(broker, v.Kind); },
            [&](const ArgInt64& v) { param.SetValue(QString::number(v.Value)); },
            [&](const ArgUnicodeString& v) { SetTextValue(param, v.Value); },
        },
        arg.Value());
}

void ConnectionLost() {
    // The message comes before the shutdown so that the person learns why the program ends. This
    // function can return, since the hook may return and the default way out may only queue the
    // exit; CallAndLog then goes on to log the call.
    CurrentUserInterface().MessageBox(
        QStringLiteral("Application must shutdown due to lost Zevra Connection."),
        QStringLiteral("Server Error"), mb::OK);
    const TerminateHook hook = State().Terminate;
    if (hook)
        hook();
    else
        QuitApplicationAfterLostConnection();
}

} // namespace

// --- unit state ---------------------------------------------------------------------------

TCallport* SharedBroker() {
    return State().Broker.data();
}

TCallport& EnsureSharedBroker() {
    NetState& s = State();
    if (s.Broker)
        return *s.Broker;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        throw EZevraError(
            QStringLiteral("The shared broker cannot be created before the application object"));
    // The application object is the parent, but the end routine registered below deletes the
    // broker earlier, at the start of that object's destruction.
    auto* broker = new TCallport(app);
    // The broker may be created more than once under one application object; the flag keeps the
    // end routine from being registered each time.
    if (!s.EndRoutineRegistered) {
        qAddPostRoutine(AtApplicationEnd);
        s.EndRoutineRegistered = true;
    }
    s.Broker = broker;
    broker->SetKernelLogIn(true);
    broker->LogIn().SetMode(TLoginMode::lmAppHandle);
    broker->SetClearParameters(true);
    broker->SetClearResults(true);
    broker->SetDebugMode(false);
    return *broker;
}

const QString& LastCallStatus() {
    return State().LastCallStatus;
}

const std::deque<CallLogEntry>& CallLog() {
    return State().Log;
}

bool ShowCallsInStatus() {
    return State().ShowCallsInStatus;
}

void SetShowCallsInStatus(bool value) {
    State().ShowCallsInStatus = value;
}

const QString& BaseContext() {
    return State().BaseContext;
}

const QString& ActiveContext() {
    return State().ActiveContext;
}

void SetBaseContext(const QString& value) {
    State().BaseContext = value;
}

void SetActiveContext(const QString& value) {
    State().ActiveContext = value;
}

// Puts the status, log and contexts back to their starting values. The broker and both hooks stay
// as they are, so a connection already open is not ended here.
void InitializeQXNet() {
    NetState& s = State();
    s.LastCallStatus = QStringLiteral("No RPCs called");
    s.Log.clear();
    s.ShowCallsInStatus = false;
    s.BaseContext.clear();
    s.ActiveContext.clear();
}

// The broker goes first, while the rest of the state still exists for anything its destruction
// reaches. With no broker, the delete does nothing. The hooks and the ShowCallsInStatus setting
// are kept.
void FinalizeQXNet() {
    NetState& s = State();
    // Deleting the broker disconnects it (the close command to the server).
    delete s.Broker.data();
    s.Broker.clear();
    s.Log.clear();
    s.LastCallStatus.clear();
    s.BaseContext.clear();
    s.ActiveContext.clear();
}

// Returns the hook that was in place, so that a caller can put it back later; an empty hook turns
// status texts off.
StatusTextHook SetStatusTextHook(StatusTextHook hook) {
    StatusTextHook previous = std::move(State().StatusText);
    State().StatusText = std::move(hook);
    return previous;
}

// Returns the previous hook, as SetStatusTextHook does. With an empty hook, a lost connection ends
// in QuitApplicationAfterLostConnection.
TerminateHook SetTerminateHook(TerminateHook hook) {
    TerminateHook previous = std::move(State().Terminate);
    State().Terminate = std::move(hook);
    return previous;
}

void QuitApplicationAfterLostConnection() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        std::exit(EXIT_FAILURE); // nothing else could end the program
    // QCoreApplication::exit has no effect while no event loop runs, for instance during start-up.
    // The exit is then queued and takes place once the application's loop starts.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

// --- lower-level operations ---------------------------------------------------------------

void SetParam(const QString& RPCName, const TCallArgs& Args) {
    NetState& s = State();
    // Set before the checks: when the name is empty or an argument is refused, the status still
    // reads "(SetParam begin)", which shows how far the call got.
    s.LastCallStatus = RPCName + QStringLiteral(" (SetParam begin)");
    if (RPCName.isEmpty())
        throw EZevraError(QStringLiteral("No RPC Name"));
    TCallport& broker = EnsureSharedBroker();
    // Without this, a call with fewer arguments than the one before would still carry the earlier
    // call's extra parameters.
    broker.Param().Clear();
    broker.SetRemoteProcedure(RPCName);
    const int count = static_cast<int>(std::min<std::size_t>(Args.size(), static_cast<std::size_t>(INT_MAX)));
    for (int i = 0; i < count; ++i)
        LoadArgument(broker, i, Args[static_cast<std::size_t>(i)]);
    s.LastCallStatus = RPCName + QStringLiteral(" (SetParam end)");
}

// Makes the parameter at Position a list whose subscripts count from 1, so the lines A and B
// become ("1")=A and ("2")=B. An empty list gives a list parameter without entries. Works on the
// shared broker, the same one SetParam hands to LoadArgument.
void SetListParam(const QStringList& List, int Position) {
    TCallport& broker = EnsureSharedBroker();
    TParamRecord& param = broker.Param()[Position];
    param.SetPType(TParamType::list);
    TMult& mult = param.Mult();
    // Removes entries left from an earlier use of this position; a shorter list would otherwise
    // keep their tail.
    mult.Clear();
    const qsizetype count = List.size();
    for (qsizetype i = 0; i < count; ++i)
        mult.SetMultArray(QString::number(i + 1), List.at(i));
}

bool SwitchContext(const QString& Context) {
    NetState& s = State();
    // Already active, so no request to create the context is made. This keeps the switch before
    // each remote call cheap.
    if (Context == s.ActiveContext)
        return true;
    TCallport& broker = EnsureSharedBroker();
    if (broker.CreateContext(Context)) {
        s.ActiveContext = Context;
        return true;
    }
    // After a refusal the base context is opened again, yet the result is still false. With base A
    // active and B refused, A is active afterwards. If the base itself was refused, or cannot be
    // reopened, the active context becomes empty, so a later switch to a named context asks the
    // broker again.
    if (Context != s.BaseContext && broker.CreateContext(s.BaseContext))
        s.ActiveContext = s.BaseContext;
    else
        s.ActiveContext.clear();
    return false;
}

// Goes back to the base context first, so a context chosen with SwitchContext lasts only until the
// next call made this way. To call in another context, use SetParam, SwitchContext and CallBroker.
void CallBrokerInBaseContext(QStringList* Dest) {
    SwitchContext(State().BaseContext);
    CallBroker(Dest);
}

namespace {

// CallBroker's work, the call made by `call` and its result lines logged by `logResults`.
template <typename Call, typename LogResults> void CallAndLog(Call&& call, LogResults&& logResults) {
    NetState& s = State();
    // Held weakly because the broker can be deleted while the call or the lost-connection message
    // runs; it is tested again before later use. The procedure name is copied for the same reason.
    QPointer<TCallport> broker = &EnsureSharedBroker();
    const QString procedure = broker->RemoteProcedure();

    s.LastCallStatus = procedure + QStringLiteral(" (CallBroker begin)");
    if (s.ShowCallsInStatus)
        SendStatus(procedure);

    // Without a connection there is no call and no log entry. Results are emptied so that the
    // lines of an earlier call are not taken for this one's.
    if (!broker->Connected()) {
        broker->Results().clear();
        return;
    }

    if (s.Log.size() >= static_cast<std::size_t>(CallLogLimit))
        s.Log.pop_front();

    // What the entry says before its results is taken now: the call empties the parameters. Line
    // 2, the timing, is only known afterwards, so the lines after it wait in their own buffer.
    CallLogEntry beforeCall;
    if (s.ActiveContext != s.BaseContext)
        beforeCall.Append(QStringLiteral("Context: ") + s.ActiveContext);
    beforeCall.Append(u" ");
    beforeCall.Append(CallLogParamsRule());
    AppendCallLogParamLines(broker->Param(), beforeCall);

    QElapsedTimer counter;
    counter.start();
    qint64 elapsedMs = 0;
    try {
        call(*broker);
        elapsedMs = counter.nsecsElapsed() / 1'000'000;
    } catch (const EBrokerError&) {
        // Read before the message box, so that the time the person takes to answer it does not
        // count as run time.
        elapsedMs = counter.nsecsElapsed() / 1'000'000;
        // With the connection still up, the error belongs to this call alone and goes to the
        // caller; nothing is logged and the status stays at "(CallBroker begin)". Otherwise the
        // error ends here and an entry is still written.
        if (broker && broker->Connected())
            throw;
        ConnectionLost();
    }

    CallLogEntry entry;
    entry.Append(procedure);
    entry.Append(CallLogTimingLine(QTime::currentTime(), elapsedMs));
    entry.Append(beforeCall);
    // Frees the parameter lines, now copied into the entry, before the results are added.
    beforeCall = CallLogEntry();
    entry.Append(u" ");
    entry.Append(CallLogResultsRule());
    // The pointer is null if the broker was deleted during the call, so logResults must test it
    // before use.
    logResults(entry, broker.data());
    entry.Squeeze();
    s.Log.push_back(std::move(entry));

    if (s.ShowCallsInStatus)
        SendStatus(QString());
    s.LastCallStatus = procedure + QStringLiteral(" (completed)");
}

} // namespace

// With Dest the result lines go into that list and are logged from it; without it they stay in the
// broker's Results, where the caller reads them.
void CallBroker(QStringList* Dest) {
    CallAndLog(
        [Dest](TCallport& broker) {
            if (Dest != nullptr)
                broker.lstCall(*Dest);
            else
                broker.Call();
        },
        [Dest](CallLogEntry& entry, const TCallport* broker) {
            if (Dest != nullptr)
                entry.Append(*Dest);
            else if (broker)
                entry.Append(broker->Results());
        });
}

// --- the call functions -------------------------------------------------------------------

void CallRemote(const QString& RPCName, const TCallArgs& Args) {
    const BusyCursor busy;
    SetParam(RPCName, Args);
    CallBrokerInBaseContext(nullptr);
}

void CallRemoteCopy(QStringList* Dest, const QString& RPCName, const TCallArgs& Args) {
    // Checked before anything else, so a missing list leaves parameters, status and cursor
    // untouched.
    if (Dest == nullptr)
        throw EZevraError(QStringLiteral("TString not created"));
    const BusyCursor busy;
    SetParam(RPCName, Args);
    CallBrokerInBaseContext(nullptr);
    // The broker may be gone after a lost connection; the list is then emptied so that it does not
    // keep old lines.
    if (TCallport* broker = SharedBroker())
        CopyLines(broker->Results(), *Dest);
    else
        Dest->clear();
}

void CallRemoteLines(const QString& RPCName, const TCallArgs& Args, const LineSink& Sink) {
    const BusyCursor busy;
    SetParam(RPCName, Args);
    // Switches here and not through CallBrokerInBaseContext, which would collect the whole result
    // in a list before the sink saw a line.
    SwitchContext(State().BaseContext);
    CallLogResultLines kept;
    const TZPQWinsock::LineSink passAndKeep = [&kept, &Sink](QString&& line) {
        // The sink must come first: Add takes the text by move and leaves the line without a
        // dependable value.
        Sink(line);
        kept.Add(std::move(line));
    };
    CallAndLog(
        [&passAndKeep](TCallport& broker) {
            // The lines of an earlier call are not kept past this one's, as with any call.
            if (broker.ClearResults())
                broker.Results().clear();
            broker.StreamCall(passAndKeep);
        },
        [&kept](CallLogEntry& entry, const TCallport*) { kept.AppendTo(entry); });
}

bool CallRemoteList(const QString& RPCName, const TCallArgs& Args, QStringList& Dest) {
    // Runs on return and on an exception alike, so neither results nor parameters stay in the
    // broker after this call.
    const auto emptyBroker = qScopeGuard([] {
        if (TCallport* broker = SharedBroker()) {
            broker->Results().clear();
            broker->Param().Clear();
        }
    });
    SetParam(RPCName, Args);
    // Comes after SetParam because an argument may point to this same list, which would then be
    // sent empty. It is still needed before the call, since CallBroker leaves the list untouched
    // when there is no connection.
    Dest.clear();
    CallBrokerInBaseContext(&Dest);
    return true;
}

// Gives the first result line, or an empty text when there are none; further lines are dropped.
// The result is true whenever the function returns, so failures show as exceptions, and Text then
// keeps its old value.
bool CallRemoteText(const QString& RPCName, const TCallArgs& Args, QString& Text) {
    QStringList lines;
    CallRemoteList(RPCName, Args, lines);
    Text = lines.isEmpty() ? QString() : lines.first();
    return true;
}

} // namespace zevra
