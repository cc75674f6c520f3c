#include "broker/TCallport.h"

#include "broker/transport/BrokerError.h"
#include "common/Lines.h"
#include "common/Registry.h"
#include "common/cipher/Scramble.h"
#include "platform/CallActivity.h"
#include "platform/ContextManager.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <new>
#include <utility>

#ifndef ZEVRA_DEFAULT_SERVER
#define ZEVRA_DEFAULT_SERVER "localhost"
#endif

namespace zevra {

namespace {

const QString& BrokerKey() {
    static const QString key = QStringLiteral("Software\\Zevra\\Broker");
    return key;
}

// A registry value read as a decimal integer, as the platform's string-to-integer conversion
// reads it (surrounding blanks allowed); anything else fails with its conversion error.
int RegistryInteger(const QString& name, const QString& defaultText) {
    const QString text = ReadOrCreateValue(RegistryRoot::LocalMachine, BrokerKey(), name, defaultText);
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw EConvertError(u'\'' + text + QStringLiteral("' is not a valid integer value"));
    return value;
}

// The reply size bound of the local-machine value "MaxReplySize" (bytes, decimal), or the
// transport's own when the value is missing. It is not written when missing: it is a bound for
// sites and tests to lower, not a setting every broker keeps.
qint64 ReplySizeBound() {
    const QString text =
        ReadRegistryText(RegistryRoot::LocalMachine, BrokerKey(), QStringLiteral("MaxReplySize"));
    if (text.trimmed().isEmpty())
        return TZPQWinsock::DefaultMaxReplySize;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value <= 0)
        throw EConvertError(u'\'' + text + QStringLiteral("' is not a valid reply size (a number of bytes)"));
    return value;
}

// The faults after which the connection is of no use and the broker gives it up.
bool GivesConnectionUp(const EBrokerError& e) {
    return (e.Code >= 10050 && e.Code <= 10058) || e.Action == QLatin1String("connection lost");
}

TCallport::SignOnEntry& SignOnSlot() {
    static TCallport::SignOnEntry entry;
    return entry;
}

TCallport::ContextStepEntry& ContextStepSlot() {
    static TCallport::ContextStepEntry entry;
    return entry;
}

TCallport::TunnelHooks& TunnelSlot() {
    static TCallport::TunnelHooks hooks;
    return hooks;
}

// The process-wide connection list; it exists while at least one broker is registered.
std::unique_ptr<TCallport::ConnectionList>& ConnectionsSlot() {
    static std::unique_ptr<TCallport::ConnectionList> list;
    return list;
}

bool TunnelProcessPresent() {
    const auto& hooks = TunnelSlot();
    return hooks.TunnelProcessPresent && hooks.TunnelProcessPresent();
}

void TerminateTunnelProcess() {
    const auto& hooks = TunnelSlot();
    if (TunnelProcessPresent() && hooks.TerminateTunnelProcess)
        hooks.TerminateTunnelProcess(10);
}

QString TunnelClientWords() {
    const auto& hooks = TunnelSlot();
    return hooks.TunnelClientWords ? hooks.TunnelClientWords() : QString();
}

const QString& DebugNotice() {
    static const QString text =
        QStringLiteral("Control of debugging has been moved from the client to the server. To start a Debug "
                       "session, do the following:\r\n\r\n") +
        QStringLiteral(
            "1. On the server, set initial breakpoints where desired.\r\n2. DO DEBUG^ZPQTCPM.\r\n3. "
            "Enter a unique Listener port number (i.e., a port number not in general use).\r\n") +
        QStringLiteral("4. Connect the client application using the port number entered in Step #3.");
    return text;
}

// Restores the call settings a keep-alive borrows, however the call ends.
class PulseStateGuard {
public:
    explicit PulseStateGuard(TCallport& broker)
        : FBroker(broker), FClearParameters(broker.ClearParameters()),
          FRemoteProcedure(broker.RemoteProcedure()), FRpcVersion(broker.RpcVersion()) {
        FParams.Assign(broker.Param());
    }
    ~PulseStateGuard() {
        try {
            FBroker.SetClearParameters(FClearParameters);
            FBroker.Param().Assign(FParams);
            FBroker.SetRemoteProcedure(FRemoteProcedure);
            FBroker.SetRpcVersion(FRpcVersion);
        } catch (...) {
            // Copying plain values back only fails when memory runs out; nothing better to do.
        }
    }
    PulseStateGuard(const PulseStateGuard&) = delete;
    PulseStateGuard& operator=(const PulseStateGuard&) = delete;

private:
    TCallport& FBroker;
    bool FClearParameters;
    TParams FParams;
    QString FRemoteProcedure;
    QString FRpcVersion;
};

} // namespace

QString DefaultServerName() {
    return QStringLiteral(ZEVRA_DEFAULT_SERVER);
}

QString& ContextLoginToken() {
    static QString token;
    return token;
}

TCallport::SignOnEntry TCallport::SetSignOnEntry(SignOnEntry entry) {
    return std::exchange(SignOnSlot(), std::move(entry));
}

TCallport::ContextStepEntry TCallport::SetContextStepEntry(ContextStepEntry entry) {
    return std::exchange(ContextStepSlot(), std::move(entry));
}

TCallport::TunnelHooks TCallport::SetTunnelHooks(TunnelHooks hooks) {
    return std::exchange(TunnelSlot(), std::move(hooks));
}

EBrokerError TCallport::WithTunnelClientWords(const EBrokerError& e, const QString& words) {
    if (words.isEmpty())
        return e;
    QString said = words;
    said.replace(u'\n', QStringLiteral("\r\n"));
    return EBrokerError(e.Message() + QStringLiteral("\r\n\r\nThe SSH client said:\r\n") + said, e.Action,
                        e.Code, e.Mnemonic);
}

const TCallport::ConnectionList* TCallport::BrokerConnections() {
    return ConnectionsSlot().get();
}

// --- creation and destruction -------------------------------------------------------------

TCallport::TCallport(QObject* owner) : QObject(owner), FLogIn(this) {
    FBrokerVersion = QStringLiteral("ZPQ*1.1*65");
    FClearParameters = RegistryInteger(QStringLiteral("ClearParameters"), QStringLiteral("1")) != 0;
    FClearResults = RegistryInteger(QStringLiteral("ClearResults"), QStringLiteral("1")) != 0;
    FDebugMode = false;
    // The parameter list names this broker in its "is undefined" errors.
    FParams.SetOwnerName([this] { return objectName(); });
    SetServer(ReadOrCreateValue(RegistryRoot::LocalMachine, BrokerKey(), QStringLiteral("Server"),
                                DefaultServerName()));
    FListenerPort = RegistryInteger(QStringLiteral("ListenerPort"), QStringLiteral("9200"));
    FRpcVersion = QStringLiteral("0");
    FRPCTimeLimit = 30;
    FPulse.stop();
    FPulse.setInterval(81000);
    connect(&FPulse, &QTimer::timeout, this, &TCallport::PulseTimerFired);
    FKernelLogIn = true;
    FShowErrorMsgs = TShowErrorMsgs::semRaise;
    ZPQWinsock = std::make_unique<TZPQWinsock>();
    ZPQWinsock->SetCountWidth(3);
    ZPQWinsock->SetMaxReplySize(ReplySizeBound());
    // Let pending window messages through, as a component does when it is created.
    if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr && app->thread() == thread())
        QCoreApplication::processEvents();
}

TCallport::~TCallport() {
    try {
        SetConnected(false);
    } catch (...) {
        // The close path absorbs broker errors; a destructor must not raise.
    }
    // A broker that ends while still listed (a connect that failed half-way) must not stay in
    // the process-wide list as a dangling entry.
    if (auto& list = ConnectionsSlot()) {
        for (auto it = list->begin(); it != list->end();)
            it = it->second == this ? list->erase(it) : std::next(it);
        if (list->empty())
            list.reset();
    }
    FPulse.stop();
}

// --- property writers ---------------------------------------------------------------------

void TCallport::SetClearParameters(bool value) {
    if (value)
        FParams.Clear();
    FClearParameters = value;
}

void TCallport::SetClearResults(bool value) {
    if (value)
        FResults.clear();
    FClearResults = value;
}

void TCallport::SetConnected(bool value) {
    FCallportError.clear();
    FLogIn.SetErrorText(QString());
    if (FLoading || value == FConnected)
        return;
    if (value)
        Connect();
    else
        Disconnect();
}

void TCallport::SetResults(const QStringList& value) {
    CopyLines(value, FResults);
}

void TCallport::SetServer(const QString& value) {
    if (value != FServer && FConnected)
        SetConnected(false);
    FServer = value;
}

void TCallport::SetRPCTimeLimit(int value) {
    if (value != FRPCTimeLimit)
        FRPCTimeLimit = std::max(value, 30);
}

void TCallport::SetKernelLogIn(bool value) {
    FKernelLogIn = value;
}

void TCallport::SetUser(const TZevraUser& value) {
    FUser = value;
}

// --- connect and disconnect ---------------------------------------------------------------

QString TCallport::ErrorTextWithLogin(const QString& message) const {
    if (FLogIn.ErrorText().isEmpty())
        return message;
    return message + u'\n' + FLogIn.ErrorText();
}

void TCallport::RunSignOn() {
    if (const SignOnEntry& entry = SignOnSlot()) {
        entry(*this);
        return;
    }
    ZPQWinsock->NetworkDisconnect(FSocket);
    FLogIn.SetErrorText(QStringLiteral("No sign-on procedure is available to this program"));
    throw MakeBrokerError(QString(), 20004);
}

void TCallport::Connect() {
    if (FConnected || FConnecting || FLoading)
        return;

    // The single sign-on values belong to one server and port.
    if ((!FLastServer.isEmpty() && FLastServer != FServer) || FLastPort != FListenerPort) {
        FQuixTokenValue.clear();
        FQuixSECIDValue.clear();
        FQuixADUPNValue.clear();
        FQuixLogonNameValue.clear();
        FIPsecSecurity = 0;
        FIPprotocol = 0;
    }
    FLastServer = FServer;
    FLastPort = FListenerPort;

    FConnecting = true;
    FConnectFailure.reset();
    FLogIn.SetCancelledByUser(false);
    FLogIn.SetReasonShown(false);
    // The window stays alive while the connection is made and the user signed on, and the
    // person may give the connect up there.
    const CallActivity::Scope activity(QStringLiteral("Connecting to %1\u2026").arg(FServer), true);
    bool openedHere = false;
    bool tunnelTried = false;
    bool registeredHere = false;
    try {
        if (FSocket != 0) {
            // A socket handed over by another broker (a context broker): share it.
            RegisterConnection();
            registeredHere = true;
            FPulse.start();
        } else {
            if (FDebugMode)
                CurrentUserInterface().MessageBox(DebugNotice(), QString(), mb::OK);

            const TunnelHooks& hooks = TunnelSlot();
            if (hooks.ReadSecureCommandLine)
                hooks.ReadSecureCommandLine(*this);
            QString host = FServer;
            int port = FListenerPort;
            if (FUseSecureConnection != TSecure::secureNone) {
                tunnelTried = true;
                std::optional<std::pair<QString, int>> target;
                if (hooks.StartTunnel)
                    target = hooks.StartTunnel(*this);
                if (!target) {
                    // No tunnel: no connection and no error.
                    FConnecting = false;
                    return;
                }
                host = target->first;
                port = target->second;
                FTunnelled = true;
            }

            const int socket = ZPQWinsock->NetworkConnect(host, port);
            if (socket == TZPQWinsock::InvalidSocket || !ZPQWinsock->IsConnected) {
                // The server turned the connection away ("(connection lost)"); the transport
                // has closed the socket already. Signing on over it could only fail later and
                // less clearly.
                throw MakeBrokerError(QStringLiteral("NetStart"), TZPQWinsock::ConnectionRefusedByServer);
            }
            FSocket = socket;
            openedHere = true;

            RunSignOn();
            // A sign-on that went on after its connection failed has not signed on over it.
            if (FConnectFailure)
                throw EBrokerError(*FConnectFailure);

            RegisterConnection();
            registeredHere = true;
            FQuixTokenValue.clear();

            if (FContextor != nullptr && ContextLoginToken().isEmpty()) {
                if (const ContextStepEntry& step = ContextStepSlot()) {
                    try {
                        step(*this);
                    } catch (const std::exception&) {
                        CurrentUserInterface().MessageBox(QStringLiteral("Problem with Contextor.Run"),
                                                          QString(), mb::OK);
                    }
                }
            }

            FPulse.start();
            CreateContext(QString());
        }
        FConnected = true;
        FConnecting = false;
        AddCaptionSuffix();
    } catch (const EBrokerError& raised) {
        // The failure that ended the connection is the connect's, not what the sign-on made of
        // it (a road given up, a cancelled window).
        const bool connectionFailed = FConnectFailure.has_value();
        EBrokerError e = FConnectFailure.value_or(raised);
        FConnectFailure.reset();
        if (e.Code == 20004)
            ZPQWinsock->NetworkDisconnect(FSocket);
        ConnectFailed(openedHere, registeredHere);
        // A tunnel's failure shows to the broker as a refused or lost connection; the client
        // knows why (an unknown host key, a refused login), and it is ended by now, so all it
        // said is there.
        if (tunnelTried)
            e = WithTunnelClientWords(e, TunnelClientWords());
        FCallportError = connectionFailed ? e.Message() : ErrorTextWithLogin(e.Message());
        if (OnCallportFailure) {
            OnCallportFailure(*this);
            return;
        }
        if (FShowErrorMsgs == TShowErrorMsgs::semRaise)
            throw e;
    } catch (...) {
        FConnectFailure.reset();
        // Other failures pass unchanged, but the broker must not stay "connecting" for ever
        // nor keep a socket nobody can reach.
        ConnectFailed(openedHere, registeredHere);
        throw;
    }
}

bool TCallport::ResumeAfterTimeOut() {
    if (!FConnecting || !FConnectFailure || FConnectFailure->Code != PosixSocket::WSAETIMEDOUT)
        return false;
    FConnectFailure.reset();
    return true;
}

// Puts a failed connect back to "not connected". A socket this connect opened is closed here
// (unless a sharing broker still uses it): with Socket at 0 nothing could reach it any more.
void TCallport::ConnectFailed(bool openedHere, bool registeredHere) {
    FPulse.stop();
    bool shared = false;
    if (registeredHere)
        shared = UnregisterConnection();
    if (openedHere && !shared)
        ZPQWinsock->NetworkDisconnect(FSocket);
    FSocket = 0;
    FConnected = false;
    FConnecting = false;
    FTunnelled = false;
    TerminateTunnelProcess();
}

void TCallport::Disconnect() {
    FConnected = false;
    FTunnelled = false;
    FPulse.stop();
    if (!UnregisterConnection()) {
        ZPQWinsock->NetworkDisconnect(FSocket);
        FSocket = 0;
        if (TunnelProcessPresent()) {
            TerminateTunnelProcess();
            RemoveCaptionSuffix();
        }
    }
}

void TCallport::AddCaptionSuffix() {
    QObject* owner = parent();
    if (!TunnelProcessPresent() || owner == nullptr)
        return;
    const QVariant caption = owner->property("windowTitle");
    if (!caption.isValid())
        return;
    const QString text = caption.toString();
    if (!text.contains(QStringLiteral("(SSH Secure connection)")))
        owner->setProperty("windowTitle", QVariant(text + SecureCaptionSuffix()));
}

void TCallport::RemoveCaptionSuffix() {
    QObject* owner = parent();
    if (owner == nullptr)
        return;
    const QVariant caption = owner->property("windowTitle");
    if (!caption.isValid())
        return;
    QString text = caption.toString();
    if (text.contains(QStringLiteral("(SSH Secure connection)"))) {
        text.chop(SecureCaptionSuffix().size());
        owner->setProperty("windowTitle", QVariant(text));
    }
}

// --- BrokerConnections --------------------------------------------------------------------

void TCallport::RegisterConnection() {
    auto& list = ConnectionsSlot();
    try {
        if (!list)
            list = std::make_unique<ConnectionList>();
    } catch (const std::bad_alloc&) {
        throw MakeBrokerError(QStringLiteral("store connection"), 20005);
    }
    list->emplace(QString::number(FSocket), this);
}

bool TCallport::UnregisterConnection() {
    auto& list = ConnectionsSlot();
    if (!list)
        return false;
    QString socketText;
    bool found = false;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->second == this) {
            socketText = it->first;
            list->erase(it);
            found = true;
            break;
        }
    }
    const bool remains = found && list->count(socketText) > 0;
    if (list->empty())
        list.reset();
    return remains;
}

// --- calls --------------------------------------------------------------------------------

namespace {

// lstCall's request that the call it makes through pchCall hand its result over as lines, cut
// while the reply arrives, so a long result never exists twice (as text and as lines). Only the
// broker that asked takes it, and it takes it at once, so a call made from an event of this
// call never sees it. Per thread: brokers on other threads keep requests of their own.
struct LinesRequest {
    const TCallport* Broker = nullptr;
    QStringList Lines;
    const TZPQWinsock::LineSink* Sink = nullptr; // when set, the lines go to it instead of Lines
    bool Delivered = false; // the call left its result in Lines (the text it returned is empty)
};

thread_local LinesRequest* pendingLines = nullptr;

LinesRequest* TakeLinesRequest(const TCallport* broker) {
    if (pendingLines == nullptr || pendingLines->Broker != broker)
        return nullptr;
    return std::exchange(pendingLines, nullptr);
}

} // namespace

QString TCallport::pchCall() {
    // A call started from inside the wait of another would take that call's reply for its own.
    if (CallActivity::InsideWait())
        throw EZevraError(
            QStringLiteral("A call to the server (%1) was started while another call was waiting "
                           "for its reply.")
                .arg(FRemoteProcedure));
    const CallActivity::Scope activity;
    // The result event is given the result text, so with an event set the call reads text.
    LinesRequest* lines = TakeLinesRequest(this);
    if (OnRPCCall)
        lines = nullptr;

    FCallportError.clear();
    SetConnected(true);

    std::optional<EBrokerError> error;
    QString result;
    bool disconnected = false;
    // A connect that failed quietly (or through the failure event) has reported its error
    // already; there is no socket to call over.
    const bool haveConnection = FConnected || FConnecting;

    const bool restartPulse = FPulse.isActive();
    if (restartPulse)
        FPulse.stop();

    if (haveConnection && FConnecting && FConnectFailure) {
        // The connection under this connect has failed: nothing more goes over it.
        error.emplace(*FConnectFailure);
    } else if (haveConnection) {
        try {
            QString sec;
            QString app;
            if (lines != nullptr) {
                if (lines->Sink != nullptr) {
                    // A reply that came as text is split once this call has judged it.
                    result = ZPQWinsock->tCallLines(FSocket, FRemoteProcedure, FRpcVersion, &FParams, sec,
                                                    app, FRPCTimeLimit, *lines->Sink);
                    lines->Delivered = result.isEmpty();
                } else {
                    ZPQWinsock->tCallLines(FSocket, FRemoteProcedure, FRpcVersion, &FParams, sec, app,
                                           FRPCTimeLimit, lines->Lines);
                    lines->Delivered = true;
                }
            } else {
                result = ZPQWinsock->tCall(FSocket, FRemoteProcedure, FRpcVersion, &FParams, sec, app,
                                           FRPCTimeLimit);
            }
            if (!sec.isEmpty())
                error.emplace(sec, QStringLiteral("Error Returned"), 0, QString());
        } catch (const EBrokerError& e) {
            error.emplace(e);
            result.clear();
            if (lines != nullptr) {
                lines->Lines.clear();
                lines->Delivered = true;
            }
            if (GivesConnectionUp(e)) {
                SetConnected(false);
                disconnected = true;
            }
            if (FConnecting && (GivesConnectionUp(e) || e.Code == PosixSocket::WSAETIMEDOUT))
                FConnectFailure.emplace(e);
        } catch (...) {
            if (OnRPCCall) {
                FOnCallResultStr.clear();
                OnRPCCall(*this);
            }
            if (FClearParameters)
                FParams.Clear();
            throw;
        }
    }

    if (OnRPCCall) {
        FOnCallResultStr = result;
        OnRPCCall(*this);
    }
    if (FClearParameters)
        FParams.Clear();

    if (restartPulse && !disconnected && (FConnected || FConnecting))
        FPulse.start();

    if (!error)
        return result;

    FCallportError = ErrorTextWithLogin(error->Message());
    if (OnCallportFailure) {
        OnCallportFailure(*this);
        if (!FCurrentContext.isEmpty())
            CreateContext(FCurrentContext);
        if (lines != nullptr)
            lines->Lines.clear();
        return QString();
    }
    if (FShowErrorMsgs == TShowErrorMsgs::semRaise)
        throw EBrokerError(*error);
    return result;
}

QString TCallport::strCall() {
    return pchCall();
}

namespace {
// pchCall with `request` offered to it; the result text, empty when the lines were delivered.
QString CallWithLinesRequest(TCallport& broker, LinesRequest& request) {
    request.Broker = &broker;
    LinesRequest* const outer = std::exchange(pendingLines, &request);
    const auto restore = qScopeGuard([outer] { pendingLines = outer; });
    return broker.pchCall();
}
} // namespace

void TCallport::lstCall(QStringList& OutputBuffer) {
    LinesRequest request;
    const QString text = CallWithLinesRequest(*this, request);
    if (request.Delivered)
        OutputBuffer = std::move(request.Lines);
    else
        OutputBuffer = SplitPlainTextLines(text);
}

void TCallport::StreamCall(const TZPQWinsock::LineSink& Sink) {
    LinesRequest request;
    request.Sink = &Sink;
    const QString text = CallWithLinesRequest(*this, request);
    if (!request.Delivered)
        for (QString& line : SplitPlainTextLines(text))
            Sink(std::move(line));
}

void TCallport::Call() {
    if (FClearResults)
        SetResults(QStringList());
    QStringList lines;
    lstCall(lines);
    if (FResults.isEmpty())
        FResults = std::move(lines);
    else
        FResults += lines;
}

bool TCallport::CreateContext(const QString& strContext) {
    SetConnected(true);
    if (!FConnected && !FConnecting) {
        // The connect failed and its error went to the event or stayed quiet; a context
        // broker would only open a second connection of its own.
        FCurrentContext.clear();
        return false;
    }

    bool answer = false;
    std::optional<EBrokerError> raise;
    FContextRefusal.clear();
    {
        auto context = std::make_unique<TCallport>(this);
        context->FSocket = FSocket;
        context->SetTag(1234);
        context->SetShowErrorMsgs(FShowErrorMsgs);
        context->SetServer(FServer);
        context->SetListenerPort(FListenerPort);
        context->SetDebugMode(FDebugMode);
        context->SetRemoteProcedure(QStringLiteral("ZPQ CREATE CONTEXT"));
        TParamRecord& name = context->Param()[0];
        name.SetPType(TParamType::literal);
        name.SetValue(ScrambleText(strContext));
        // The context broker talks over this broker's socket: a late reply this transport is
        // still owed must be drained by whichever object sends next.
        context->ZPQWinsock->xFlush = ZPQWinsock->xFlush;
        try {
            if (context->strCall() == QLatin1String("1")) {
                answer = true;
                FCurrentContext = strContext;
            } else {
                FCurrentContext.clear();
            }
        } catch (const EBrokerError& e) {
            FCurrentContext.clear();
            if (!e.Message().contains(QLatin1String("does not have access to option")))
                raise.emplace(e);
            else
                FContextRefusal = e.Code == 20002 ? e.Action : e.Message();
        }
        ZPQWinsock->xFlush = context->ZPQWinsock->xFlush;
        if (!context->CallportError().isEmpty())
            FCallportError = context->CallportError();
    }
    if (raise)
        throw EBrokerError(*raise);
    return answer;
}

// --- keep-alive ---------------------------------------------------------------------------

void TCallport::PulseTimerTick() {
    PulseStateGuard restore(*this);
    FRemoteProcedure = TZPQWinsock::KeepAliveProcedure();
    SetClearParameters(true);
    FRpcVersion = QStringLiteral("1.106");
    try {
        strCall();
    } catch (const EBrokerError& e) {
        if (!OnPulseError)
            throw;
        OnPulseError(*this, e.Message());
    }
}

void TCallport::PulseTimerFired() {
    if (CallActivity::Busy()) {
        // The keep-alive waits for the call under way (which keeps the connection alive too).
        if (!FPulseOwed) {
            FPulseOwed = true;
            CallActivity::WhenIdle([alive = QPointer<TCallport>(this)] {
                if (alive) {
                    alive->FPulseOwed = false;
                    if (alive->FPulse.isActive())
                        alive->PulseTimerFired();
                }
            });
        }
        return;
    }
    // An exception must not cross the event loop: what would reach the application's
    // exception handler is shown the way that handler shows it.
    try {
        PulseTimerTick();
    } catch (const EZevraError& e) {
        CurrentUserInterface().MessageBox(e.Message(), QString(), mb::ICONERROR);
    } catch (const std::exception& e) {
        CurrentUserInterface().MessageBox(QString::fromLocal8Bit(e.what()), QString(), mb::ICONERROR);
    }
}

// --- clinical context ---------------------------------------------------------------------

namespace {
const QString& LogonIdItem() {
    static const QString name = QStringLiteral("user.id.logon.zevralogon");
    return name;
}
const QString& LogonTokenItem() {
    static const QString name = QStringLiteral("user.id.logon.zevratoken");
    return name;
}
const QString& LogonNameItem() {
    static const QString name = QStringLiteral("user.id.logon.zevraname");
    return name;
}
const QString& VpidItem() {
    static const QString name = QStringLiteral("user.id.logon.vpid");
    return name;
}
const QString& CoNameItem() {
    static const QString name = QStringLiteral("user.co.name");
    return name;
}
} // namespace

QString TCallport::GetCCOWtoken(ContextManager* contextor) {
    QString result;
    if (contextor == nullptr)
        return result;
    const ContextItemCollection context = contextor->CurrentContext();
    if (const ContextItem* token = context.Present(LogonTokenItem())) {
        result = token->Value();
        if (!result.isEmpty())
            FWasUserDefined = true;
    }
    FCCOWLogonIDName = LogonIdItem();
    FCCOWLogonName = LogonNameItem();
    FCCOWLogonVpid = VpidItem();
    if (const ContextItem* item = context.Present(LogonIdItem()))
        FCCOWLogonIDValue = item->Value();
    if (const ContextItem* item = context.Present(LogonNameItem()))
        FCCOWLogonNameValue = item->Value();
    if (const ContextItem* item = context.Present(VpidItem()))
        FCCOWLogonVpidValue = item->Value();
    return result;
}

bool TCallport::IsUserCleared() {
    if (FContextor == nullptr)
        return false;
    const ContextItemCollection context = FContextor->CurrentContext();
    const ContextItem* item = context.Present(LogonIdItem());
    if (item == nullptr || item->Value().isEmpty())
        return true;
    FWasUserDefined = true;
    return false;
}

bool TCallport::IsUserContextPending(const ContextItemCollection& proposed) const {
    if (!FWasUserDefined)
        return false;
    const std::pair<const QString*, const QString*> known[] = {
        {&LogonIdItem(), &FCCOWLogonIDValue},
        {&LogonNameItem(), &FCCOWLogonNameValue},
        {&VpidItem(), &FCCOWLogonVpidValue},
        {&CoNameItem(), &FUser.Name()},
    };
    bool differs = false;
    for (const auto& [name, value] : known) {
        if (const ContextItem* item = proposed.Present(*name); item != nullptr && item->Value() != *value)
            differs = true;
    }
    return differs;
}

} // namespace zevra
