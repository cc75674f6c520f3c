#pragma once

// The broker component: one server connection with its settings, the parameters of the next
// remote procedure call and the result lines of the last one, the application context and the
// signed-on user. Everything runs on the thread that owns the broker (the user interface
// thread); nothing here is thread-safe.

#include "broker/TZevraLogin.h"
#include "broker/TZevraUser.h"
#include "broker/params/Params.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "broker/transport/TunnelCommand.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace zevra {

class ContextManager;
class ContextItemCollection;
class EBrokerError;
class TCallport;

// Whether a broker error is raised to the caller or only kept in CallportError.
enum class TShowErrorMsgs { semRaise, semQuiet };

// Events of the broker. Each is called only when set.
using TOnCallportFailure = std::function<void(TCallport& Callport)>;
using TOnPulseError = std::function<void(TCallport& Callport, const QString& ErrorText)>;
using TCallportNotifyEvent = std::function<void(TCallport& Sender)>;

// The site's broker server host, the default of the "Server" value (a build setting).
QString DefaultServerName();

// The context token last read from the clinical context manager, shared by the sign-on and the
// context steps of the process. The connect step skips publishing the user when it is set.
QString& ContextLoginToken();

class TCallport : public QObject {
    Q_OBJECT

public:
    // The sign-on the connect step runs once the socket session is open. It returns with the
    // user signed on, or closes the socket and raises broker error 20004. The sign-on library
    // installs it; without one every connect fails with 20004.
    using SignOnEntry = std::function<void(TCallport& broker)>;
    // The clinical context steps that follow a sign-on (publishing the user), run when a
    // Contextor is set and no context token was used to sign on.
    using ContextStepEntry = std::function<void(TCallport& broker)>;

    // The SSH tunnel under the connection, provided by the tunnel support; each hook is used
    // only when set.
    struct TunnelHooks {
        // Applies the secure-connection options of the program's command line to the broker.
        std::function<void(TCallport& broker)> ReadSecureCommandLine;
        // Starts the tunnel for the broker's Server and ListenerPort and gives the host and
        // port to connect to; nullopt when it could not be started.
        std::function<std::optional<std::pair<QString, int>>(TCallport& broker)> StartTunnel;
        // Whether a tunnel process was started.
        std::function<bool()> TunnelProcessPresent;
        // Ends the tunnel process with the exit code.
        std::function<void(int exitCode)> TerminateTunnelProcess;
        // The last lines the client started for this connect wrote on standard error (its
        // own words for why the tunnel failed), empty when it said nothing or none started.
        std::function<QString()> TunnelClientWords;
    };

    // The error of a connect through a tunnel with the client's own words beside it: the
    // broker's message, an empty line, "The SSH client said:" and the words; `e` itself when
    // there are none. Code, Action and Mnemonic stay.
    static EBrokerError WithTunnelClientWords(const EBrokerError& e, const QString& words);

    // Each returns the previous entry; an empty one removes it.
    static SignOnEntry SetSignOnEntry(SignOnEntry entry);
    static ContextStepEntry SetContextStepEntry(ContextStepEntry entry);
    static TunnelHooks SetTunnelHooks(TunnelHooks hooks);

    // The process-wide list of open connections: the decimal text of a socket handle to each
    // broker using it, sorted by that text. Null while no broker is registered.
    using ConnectionList = std::multimap<QString, TCallport*>;
    static const ConnectionList* BrokerConnections();

    // The caption suffix the owner gets while a tunnel carries the connection. An owner is a
    // window when it has a "windowTitle" property (every widget has), so no widget is needed here.
    static QString SecureCaptionSuffix() { return QStringLiteral(" (SSH Secure connection)"); }

    // Creation: the defaults of the local-machine key Software\Zevra\Broker ("ClearParameters",
    // "ClearResults", "Server", "ListenerPort", each written when missing). A value that is
    // not a decimal integer raises EConvertError.
    explicit TCallport(QObject* owner = nullptr);
    // Disconnects (the connection stays open while another broker shares its socket).
    ~TCallport() override;
    TCallport(const TCallport&) = delete;
    TCallport& operator=(const TCallport&) = delete;

    // Component state: the owner is the QObject parent, the name its objectName.
    QObject* Owner() const { return parent(); }
    int Tag() const noexcept { return FTag; }
    void SetTag(int value) noexcept { FTag = value; }
    // While loading from a stored form the Connected writer does nothing; Loaded ends it.
    bool Loading() const noexcept { return FLoading; }
    void BeginLoading() noexcept { FLoading = true; }
    virtual void Loaded() { FLoading = false; }

    // --- properties -----------------------------------------------------------------------
    const QString& BrokerVersion() const noexcept { return FBrokerVersion; }
    const QString& AccessVerifyCodes() const noexcept { return FAccessVerifyCodes; }
    void SetAccessVerifyCodes(const QString& value) { FAccessVerifyCodes = value; }
    bool ClearParameters() const noexcept { return FClearParameters; }
    virtual void SetClearParameters(bool value);
    bool ClearResults() const noexcept { return FClearResults; }
    virtual void SetClearResults(bool value);
    bool Connected() const noexcept { return FConnected; }
    virtual void SetConnected(bool value);
    // A connect is under way (the sign-on and the empty context run inside it).
    bool Connecting() const noexcept { return FConnecting; }
    // During a connect a call that times out ends the connect with its 10060 (every later call
    // fails with it at once). A sign-on road that falls through to the next one after a
    // time-out calls this to go on over the same connection: the late reply is drained before
    // the next call goes out. Other failures of the connection stay. True when a time-out was
    // forgiven.
    bool ResumeAfterTimeOut();
    const QString& CurrentContext() const noexcept { return FCurrentContext; }
    bool DebugMode() const noexcept { return FDebugMode; }
    void SetDebugMode(bool value) noexcept { FDebugMode = value; }
    int ListenerPort() const noexcept { return FListenerPort; }
    void SetListenerPort(int value) noexcept { FListenerPort = value; }
    TParams& Param() noexcept { return FParams; }
    const TParams& Param() const noexcept { return FParams; }
    QStringList& Results() noexcept { return FResults; }
    const QStringList& Results() const noexcept { return FResults; }
    virtual void SetResults(const QStringList& value);
    const QString& OnCallResultStr() const noexcept { return FOnCallResultStr; }
    const QString& RemoteProcedure() const noexcept { return FRemoteProcedure; }
    void SetRemoteProcedure(const QString& value) { FRemoteProcedure = value; }
    const QString& RpcVersion() const noexcept { return FRpcVersion; }
    void SetRpcVersion(const QString& value) { FRpcVersion = value; }
    const QString& Server() const noexcept { return FServer; }
    virtual void SetServer(const QString& value);
    int Socket() const noexcept { return FSocket; }
    int RPCTimeLimit() const noexcept { return FRPCTimeLimit; }
    virtual void SetRPCTimeLimit(int value);
    // The largest reply a call accepts, in bytes (TZPQWinsock::MaxReplySize); creation reads it
    // from the local-machine value "MaxReplySize" of Software\Zevra\Broker when it is there.
    qint64 MaxReplySize() const noexcept { return ZPQWinsock->MaxReplySize(); }
    void SetMaxReplySize(qint64 bytes) noexcept { ZPQWinsock->SetMaxReplySize(bytes); }
    bool KernelLogIn() const noexcept { return FKernelLogIn; }
    virtual void SetKernelLogIn(bool value);
    TZevraLogin& LogIn() noexcept { return FLogIn; }
    const TZevraLogin& LogIn() const noexcept { return FLogIn; }
    TZevraUser& User() noexcept { return FUser; }
    const TZevraUser& User() const noexcept { return FUser; }
    virtual void SetUser(const TZevraUser& value);
    TOnCallportFailure OnCallportFailure;
    TShowErrorMsgs ShowErrorMsgs() const noexcept { return FShowErrorMsgs; }
    void SetShowErrorMsgs(TShowErrorMsgs value) noexcept { FShowErrorMsgs = value; }
    const QString& CallportError() const noexcept { return FCallportError; }
    void SetCallportError(const QString& value) { FCallportError = value; }
    TOnPulseError OnPulseError;
    const QString& SecurityPhrase() const noexcept { return FSecurityPhrase; }
    void SetSecurityPhrase(const QString& value) { FSecurityPhrase = value; }

    // Clinical context items of the user; the context steps set them.
    const QString& CCOWLogonIDName() const noexcept { return FCCOWLogonIDName; }
    const QString& CCOWLogonIDValue() const noexcept { return FCCOWLogonIDValue; }
    const QString& CCOWLogonName() const noexcept { return FCCOWLogonName; }
    const QString& CCOWLogonNameValue() const noexcept { return FCCOWLogonNameValue; }
    const QString& CCOWLogonVpid() const noexcept { return FCCOWLogonVpid; }
    const QString& CCOWLogonVpidValue() const noexcept { return FCCOWLogonVpidValue; }
    void SetCCOWLogonIDName(const QString& value) { FCCOWLogonIDName = value; }
    void SetCCOWLogonIDValue(const QString& value) { FCCOWLogonIDValue = value; }
    void SetCCOWLogonName(const QString& value) { FCCOWLogonName = value; }
    void SetCCOWLogonNameValue(const QString& value) { FCCOWLogonNameValue = value; }
    void SetCCOWLogonVpid(const QString& value) { FCCOWLogonVpid = value; }
    void SetCCOWLogonVpidValue(const QString& value) { FCCOWLogonVpidValue = value; }
    // The outside clinical context manager, or null; not owned.
    ContextManager* Contextor() const noexcept { return FContextor; }
    void SetContextor(ContextManager* value) noexcept { FContextor = value; }
    void SetWasUserDefined(bool value) noexcept { FWasUserDefined = value; }

    TCallportNotifyEvent OnRPCCall;

    TSecure UseSecureConnection() const noexcept { return FUseSecureConnection; }
    void SetUseSecureConnection(TSecure value) noexcept { FUseSecureConnection = value; }
    const QString& SSHport() const noexcept { return FSSHPort; }
    void SetSSHport(const QString& value) { FSSHPort = value; }
    const QString& SSHUser() const noexcept { return FSSHUser; }
    void SetSSHUser(const QString& value) { FSSHUser = value; }
    const QString& SSHpw() const noexcept { return FSSHpw; }
    void SetSSHpw(const QString& value) { FSSHpw = value; }
    bool SSHHide() const noexcept { return FSSHhide; }
    void SetSSHHide(bool value) noexcept { FSSHhide = value; }

    const QString& QuixToken() const noexcept { return FQuixTokenValue; }
    void SetQuixToken(const QString& value) { FQuixTokenValue = value; }
    const QString& QuixSECID() const noexcept { return FQuixSECIDValue; }
    void SetQuixSECID(const QString& value) { FQuixSECIDValue = value; }
    const QString& QuixADUPN() const noexcept { return FQuixADUPNValue; }
    void SetQuixADUPN(const QString& value) { FQuixADUPNValue = value; }
    const QString& QuixLogonName() const noexcept { return FQuixLogonNameValue; }
    void SetQuixLogonName(const QString& value) { FQuixLogonNameValue = value; }
    // Whether the open connection runs through an SSH tunnel this broker started (false while
    // not connected and for a broker sharing another's socket).
    bool SecureConnectionActive() const noexcept { return FConnected && FTunnelled; }
    int IPsecSecurity() const noexcept { return FIPsecSecurity; }
    void SetIPsecSecurity(int value) noexcept { FIPsecSecurity = value; }
    int IPprotocol() const noexcept { return FIPprotocol; }
    void SetIPprotocol(int value) noexcept { FIPprotocol = value; }

    // The keep-alive timer's interval in milliseconds (81,000 until the sign-on reads the
    // server's time-out) and whether it runs.
    int PulseInterval() const { return FPulse.interval(); }
    void SetPulseInterval(int milliseconds) { FPulse.setInterval(milliseconds); }
    bool PulseActive() const { return FPulse.isActive(); }

    // --- operations -----------------------------------------------------------------------
    // The keep-alive call "ZPQ IM HERE"; the caller's call settings are put back afterwards.
    // A broker error goes to OnPulseError, or is raised when that is not set.
    virtual void PulseTimerTick();
    // Runs RemoteProcedure and appends its lines to Results (cleared first when ClearResults).
    virtual void Call();
    // Runs RemoteProcedure and replaces OutputBuffer by the result's lines (split at CR LF, a
    // lone LF or a lone CR).
    virtual void lstCall(QStringList& OutputBuffer);
    // Runs RemoteProcedure and hands each result line to `Sink` as soon as its bytes have
    // arrived, so no result is ever held whole. The failures are lstCall's; lines that came
    // before a failure have been handed over already.
    virtual void StreamCall(const TZPQWinsock::LineSink& Sink);
    // Runs RemoteProcedure and returns the result text (the one call all others are built on).
    virtual QString pchCall();
    // Runs RemoteProcedure and returns the result text whole.
    virtual QString strCall();
    // Switches to the application context strContext through a short-lived second broker on
    // the same socket; true when the server answered "1". A refused option gives false.
    virtual bool CreateContext(const QString& strContext);
    // The server's own words for the last refused option ("User ... does not have access to
    // option ..."), empty when the last CreateContext was not refused that way.
    const QString& ContextRefusal() const noexcept { return FContextRefusal; }

    // BrokerConnections bookkeeping for this broker's Socket.
    void RegisterConnection();
    // Removes this broker; true when another broker still uses the same socket.
    bool UnregisterConnection();

    // The clinical context of the user (the context manager in Contextor).
    // The login token of the current context of `contextor`, or empty.
    QString GetCCOWtoken(ContextManager* contextor);
    bool WasUserDefined() const noexcept { return FWasUserDefined; }
    // True when the context no longer names a user.
    bool IsUserCleared();
    // True when the proposed change would change the user this broker knows.
    bool IsUserContextPending(const ContextItemCollection& proposed) const;

    // The transport object; owned.
    std::unique_ptr<TZPQWinsock> ZPQWinsock;

private:
    void Connect();
    void Disconnect();
    void RunSignOn();
    void PulseTimerFired();
    void ConnectFailed(bool openedHere, bool registeredHere);
    void AddCaptionSuffix();
    void RemoveCaptionSuffix();
    QString ErrorTextWithLogin(const QString& message) const;

    int FTag = 0;
    bool FLoading = false;

    QString FBrokerVersion;
    QString FAccessVerifyCodes;
    bool FClearParameters = true;
    bool FClearResults = true;
    bool FConnected = false;
    bool FConnecting = false;
    QString FCurrentContext;
    QString FContextRefusal;
    bool FDebugMode = false;
    int FListenerPort = 0;
    TParams FParams;
    QStringList FResults;
    QString FOnCallResultStr;
    QString FRemoteProcedure;
    QString FRpcVersion;
    QString FServer;
    int FSocket = 0;
    int FRPCTimeLimit = 30;
    // The failure that ended the connection of the connect under way (a time-out, or a fault
    // that gives the connection up): every later call of that connect fails with it at once,
    // and the connect reports it, however the sign-on took it.
    std::optional<EBrokerError> FConnectFailure;
    QTimer FPulse;
    // A keep-alive tick came during a call and waits for its end.
    bool FPulseOwed = false;
    bool FKernelLogIn = true;
    TZevraLogin FLogIn;
    TZevraUser FUser;
    TShowErrorMsgs FShowErrorMsgs = TShowErrorMsgs::semRaise;
    QString FCallportError;
    QString FSecurityPhrase;
    QString FCCOWLogonIDName;
    QString FCCOWLogonIDValue;
    QString FCCOWLogonName;
    QString FCCOWLogonNameValue;
    ContextManager* FContextor = nullptr;
    QString FCCOWLogonVpid;
    QString FCCOWLogonVpidValue;
    bool FWasUserDefined = false;
    TSecure FUseSecureConnection = TSecure::secureNone;
    QString FSSHPort;
    QString FSSHUser;
    QString FSSHpw;
    bool FSSHhide = false;
    QString FLastServer;
    int FLastPort = 0;
    QString FQuixTokenValue;
    QString FQuixSECIDValue;
    QString FQuixADUPNValue;
    QString FQuixLogonNameValue;
    int FIPsecSecurity = 0;
    int FIPprotocol = 0;
    bool FTunnelled = false;
};

} // namespace zevra
