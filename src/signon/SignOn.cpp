#include "signon/SignOn.h"

#include "broker/transport/BrokerError.h"
#include "broker/transport/MessageEncoding.h"
#include "common/Pieces.h"
#include "common/cipher/Scramble.h"
#include "platform/UserInterface.h"
#include "signon/ClinicalContext.h"
#include "signon/CurrentUserSid.h"
#include "signon/Division.h"
#include "signon/IamBinding.h"
#include "signon/SignonExchange.h"
#include "signon/StsTokenSource.h"
#include "signon/TZPQQuixToken.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace zevra {

namespace {

// A line of a result, or empty when the server sent fewer lines: a short answer is read as
// blank lines rather than failing half-way through the sign-on.
QString Line(const QStringList& lines, qsizetype index) {
    return lines.value(index);
}

// "JMS SIGNON SETUP" lines 6 and 7: the domain name and the production-account mark, read
// only when the server sent more than 7 lines.
void ReadAccountKind(TCallport& broker, const QStringList& lines) {
    TZevraLogin& login = broker.LogIn();
    login.SetIsProductionAccount(false);
    login.SetDomainName(QString());
    if (lines.size() > 7) {
        login.SetDomainName(lines.at(6));
        login.SetIsProductionAccount(lines.at(7) == QLatin1String("1"));
    }
}

// The failure text of a refused "JMS AV CODE" or "JMS ESSO VALIDATE".
void SetRefusalText(TCallport& broker, const QStringList& lines, const QString& refusedText) {
    QString text;
    if (Line(lines, 2) == QLatin1String("1"))
        text = signon_text::ExpiredVerifyCode();
    else if (Line(lines, 0) == QLatin1String("0"))
        text = refusedText;
    else
        text = Line(lines, 3);
    broker.LogIn().SetErrorText(text);
}

// The caller's call state, kept while the sign-on borrows the broker and put back however it
// ends.
class CallStateGuard {
public:
    explicit CallStateGuard(TCallport& broker)
        : FBroker(broker), FRemoteProcedure(broker.RemoteProcedure()), FRpcVersion(broker.RpcVersion()),
          FResults(broker.Results()), FClearParameters(broker.ClearParameters()),
          FClearResults(broker.ClearResults()), FKernelLogIn(broker.KernelLogIn()) {
        FParams.Assign(broker.Param());
    }
    ~CallStateGuard() {
        try {
            FBroker.SetClearParameters(FClearParameters);
            FBroker.SetClearResults(FClearResults);
            FBroker.Param().Assign(FParams);
            FBroker.SetRemoteProcedure(FRemoteProcedure);
            FBroker.SetRpcVersion(FRpcVersion);
            FBroker.SetResults(FResults);
            FBroker.SetKernelLogIn(FKernelLogIn);
        } catch (...) {
            // Copying plain values back fails only when memory runs out; a destructor must not
            // raise over the exception that may be leaving already.
        }
    }
    CallStateGuard(const CallStateGuard&) = delete;
    CallStateGuard& operator=(const CallStateGuard&) = delete;

private:
    TCallport& FBroker;
    TParams FParams;
    QString FRemoteProcedure;
    QString FRpcVersion;
    QStringList FResults;
    bool FClearParameters;
    bool FClearResults;
    bool FKernelLogIn;
};

// The notice after a token sign-on: the server's text and the connection line.
void ShowNotice(TCallport& broker) {
    const QStringList intro = LoadIntroText(broker);
    CurrentUserInterface().ShowSignonNotice(intro.join(u'\n'), BuildConnectionText(broker));
}

// After a window sign-on that bound (or was to bind) the certificate: which account it is
// linked to now, or, when the window promised a link, that none was made.
void TellBindOutcome(TCallport& broker, TBindOutcome outcome, bool promised) {
    if (outcome == TBindOutcome::Bound)
        CurrentUserInterface().MessageBox(BoundNoticeText(broker), signon_text::WindowCaption(),
                                          mb::OK | mb::ICONINFORMATION);
    else if (outcome == TBindOutcome::Refused && promised)
        CurrentUserInterface().MessageBox(NotBoundNoticeText(broker), signon_text::WindowCaption(),
                                          mb::OK | mb::ICONWARNING);
}

} // namespace

bool IsUserNumberAnswer(const QString& line0, LeadingZero leadingZero) {
    if (line0.isEmpty())
        return false;
    for (const QChar c : line0) {
        if (c < u'0' || c > u'9')
            return false;
    }
    if (leadingZero == LeadingZero::Refused)
        return line0.at(0) != u'0';
    // Compared as text by character code, "00" is above "0".
    return line0 != QLatin1String("0");
}

QStringList CallWithLiterals(TCallport& broker, const QString& procedure, const QStringList& literals) {
    broker.Param().Clear();
    for (int i = 0; i < literals.size(); ++i) {
        TParamRecord& record = broker.Param()[i];
        record.SetPType(TParamType::literal);
        record.SetValue(literals.at(i));
    }
    broker.SetRemoteProcedure(procedure);
    QStringList lines;
    broker.lstCall(lines);
    broker.SetResults(lines);
    return lines;
}

QStringList LoadIntroText(TCallport& broker) {
    return CallWithLiterals(broker, QStringLiteral("JMS INTRO MSG"));
}

QString SignonClientIdentification(const TCallport& broker) {
    if (!broker.SecurityPhrase().isEmpty())
        return QStringLiteral("-35^") + ScrambleText(broker.SecurityPhrase());
    return ScrambleText(CurrentUserSidText());
}

QString BuildConnectionText(const TCallport& broker) {
    if (!broker.CallportError().isEmpty())
        return QString();
    if (broker.QuixLogonName().isEmpty())
        return QString();
    const QString a = broker.QuixLogonName() + QStringLiteral(" has ");
    QString b;
    switch (broker.IPsecSecurity()) {
    case 1:
        b = QStringLiteral("a secure connection to ");
        break;
    case 2:
        b = QStringLiteral("an encrypted connection to ");
        break;
    default:
        b = QStringLiteral("a connection to ");
        break;
    }
    const QString c = broker.LogIn().DomainName() + QStringLiteral(" using ");
    QString d;
    if (broker.IPprotocol() == 4)
        d = QStringLiteral("IPv4.");
    else if (broker.IPprotocol() == 6)
        d = QStringLiteral("IPv6.");
    return a + b + c + d;
}

// --- the proofs ---------------------------------------------------------------------------

bool SendStoredCodes(TCallport& broker) {
    TZevraLogin& login = broker.LogIn();
    const QStringList lines =
        CallWithLiterals(broker, QStringLiteral("JMS AV CODE"),
                         {ScrambleText(login.AccessCode() + u';' + login.VerifyCode())});
    const QString duz = Line(lines, 0);
    if (IsUserNumberAnswer(duz, LeadingZero::Allowed)) {
        login.SetDUZ(duz);
        login.SetPromptDivision(true);
        return true;
    }
    SetRefusalText(broker, lines, signon_text::InvalidCodes());
    return false;
}

bool SendLoginHandle(TCallport& broker) {
    TZevraLogin& login = broker.LogIn();
    const QStringList lines = CallWithLiterals(broker, QStringLiteral("JMS AV CODE"), {login.LogInHandle()});
    const QString duz = Line(lines, 0);
    if (IsUserNumberAnswer(duz, LeadingZero::Refused)) {
        login.SetDUZ(duz);
        login.SetPromptDivision(false);
        return true;
    }
    SetRefusalText(broker, lines, signon_text::InvalidCodes());
    return false;
}

bool SendQuixToken(TCallport& broker) {
    TZevraLogin& login = broker.LogIn();
    broker.Param().Clear();
    TParamRecord& token = broker.Param()[0];
    token.SetPType(TParamType::global);
    // The token goes out as 8-bit text of the site's code page, in pieces of 200 of its bytes
    // under the subscripts "0", "1", ...; cutting the bytes (not the UTF-16 text) keeps every
    // piece at 200 bytes on the wire.
    const QByteArray bytes = ToWireBytes(login.LogInHandle());
    constexpr qsizetype PieceSize = 200;
    for (qsizetype start = 0, k = 0; start < bytes.size(); start += PieceSize, ++k)
        token.Mult().SetMultArray(QString::number(k), FromWireBytes(bytes.mid(start, PieceSize)));
    broker.SetRemoteProcedure(QStringLiteral("JMS ESSO VALIDATE"));
    QStringList lines;
    broker.lstCall(lines);
    broker.SetResults(lines);

    const QString duz = Line(lines, 0);
    if (IsUserNumberAnswer(duz, LeadingZero::Allowed)) {
        login.SetDUZ(duz);
        login.SetPromptDivision(true);
        return true;
    }
    SetRefusalText(broker, lines, signon_text::InvalidToken());
    return false;
}

bool SendLoginProof(TCallport& broker) {
    switch (broker.LogIn().Mode()) {
    case TLoginMode::lmQuix:
        return SendQuixToken(broker);
    case TLoginMode::lmAVCodes:
        return SendStoredCodes(broker);
    case TLoginMode::lmAppHandle:
        return SendLoginHandle(broker);
    }
    return false;
}

bool TrySignOnWithoutWindow(TCallport& broker) {
    bool noProofNeeded = false;
    try {
        const QStringList setup =
            CallWithLiterals(broker, QStringLiteral("JMS SIGNON SETUP"), {QString(), QStringLiteral("1")});
        ReadAccountKind(broker, setup);
        if (setup.size() > 5 && setup.at(5) == QLatin1String("1")) {
            // The server needs no proof: no codes are sent and no division is handled.
            noProofNeeded = true;
            FetchUserInfo(broker);
            return true;
        }

        TZevraLogin& login = broker.LogIn();
        bool result = SendLoginProof(broker);

        if (result && broker.Contextor() == nullptr && login.Mode() != TLoginMode::lmQuix) {
            login.SetMultiDivision(LoadDivisionList(broker));
            if (!login.MultiDivision()) {
                result = true;
            } else if (login.PromptDivision()) {
                result = ChooseDivisionFromList(login.DivList(), broker);
            } else if (!login.Division().isEmpty()) {
                result = SetDivision(login.Division(), broker);
            } else {
                result = false;
                login.SetErrorText(signon_text::NoDivisionSelected());
            }
        }
        return result;
    } catch (const std::exception&) {
        // Any failure here (a broker error of a call included) sends the sign-on on to its
        // next road; only the server's "no proof needed" survives it.
        return noProofNeeded;
    }
}

// --- after the proof ----------------------------------------------------------------------

void FetchUserInfo(TCallport& broker) {
    try {
        const QStringList lines = CallWithLiterals(broker, QStringLiteral("JMS GET USER INFO"));
        if (lines.isEmpty())
            return;
        TZevraUser& user = broker.User();
        // The fields are filled in order and a short answer stops the filling, leaving the
        // fields it reached set and the rest as they were.
        void (TZevraUser::*const setters[])(const QString&) = {
            &TZevraUser::SetDUZ,      &TZevraUser::SetName,  &TZevraUser::SetStandardName,
            &TZevraUser::SetDivision, &TZevraUser::SetTitle, &TZevraUser::SetServiceSection,
            &TZevraUser::SetLanguage, &TZevraUser::SetDTime,
        };
        qsizetype i = 0;
        for (auto setter : setters) {
            if (i >= lines.size())
                return;
            (user.*setter)(lines.at(i++));
        }
        user.SetVpid(lines.size() >= 9 ? lines.at(8) : QString());
    } catch (const std::exception&) {
        // The user's record is a courtesy of the server; the sign-on does not depend on it.
    }
}

void LoadUserAndBrokerInfo(TCallport& broker) {
    FetchUserInfo(broker);
    broker.SetIPprotocol(broker.ZPQWinsock->IPprotocol);
    try {
        const QStringList lines = CallWithLiterals(broker, QStringLiteral("ZPQ GET BROKER INFO"));
        if (!lines.isEmpty()) {
            bool ok = false;
            const qint64 seconds = lines.at(0).trimmed().toLongLong(&ok, 10);
            // A time-out that is not a number leaves the keep-alive as it is.
            if (ok && seconds > 14) {
                const qint64 interval =
                    std::min<qint64>(seconds, std::numeric_limits<int>::max() / 450) * 450;
                broker.SetPulseInterval(static_cast<int>(interval));
            }
        }
    } catch (const EBrokerError& e) {
        CurrentUserInterface().MessageBox(signon_text::BrokerInfoProblem() + e.Message(), QString(), mb::OK);
    }
}

// --- the window ---------------------------------------------------------------------------

bool PrepareSignonWindow(TCallport& broker, SignonExchange& exchange) {
    const QStringList lines = CallWithLiterals(broker, QStringLiteral("JMS SIGNON SETUP"),
                                               {SignonClientIdentification(broker), QStringLiteral("1")});
    if (!broker.CallportError().isEmpty())
        return true;
    exchange.SetStatus(Line(lines, 0), Line(lines, 1), Line(lines, 2),
                       QString::number(broker.ListenerPort()));
    bool result = true;
    if (lines.size() >= 6)
        result = lines.at(5) != QLatin1String("1");
    ReadAccountKind(broker, lines);
    return result;
}

// --- the sequence -------------------------------------------------------------------------

void RunSignOn(TCallport& broker) {
    bool signedOn = false;
    QString tokenText;
    // The server answered the token with a plain refusal: it knows no account for its identity.
    bool tokenRefused = false;
    {
        CallStateGuard restore(broker);
        bool windowUp = false;
        try {
            broker.SetClearParameters(true);
            broker.SetClearResults(true);
            TZevraLogin& login = broker.LogIn();

            // 1. Codes the host program handed over.
            if (!broker.AccessVerifyCodes().isEmpty()) {
                login.SetAccessCode(PieceOf(broker.AccessVerifyCodes(), u';', 1));
                login.SetVerifyCode(PieceOf(broker.AccessVerifyCodes(), u';', 2));
                login.SetMode(TLoginMode::lmAVCodes);
                broker.SetKernelLogIn(false);
            }

            // 2. A login handle from the clinical context.
            if (broker.KernelLogIn() && broker.Contextor() != nullptr) {
                ContextLoginToken() = broker.GetCCOWtoken(broker.Contextor());
                if (!ContextLoginToken().isEmpty()) {
                    login.SetLogInHandle(ContextLoginToken());
                    login.SetMode(TLoginMode::lmAppHandle);
                    broker.SetKernelLogIn(false);
                }
            }

            // 3. Without a window, by the codes or the handle.
            if (!broker.KernelLogIn()) {
                signedOn = TrySignOnWithoutWindow(broker);
                if (signedOn) {
                    LoadUserAndBrokerInfo(broker);
                } else {
                    broker.SetKernelLogIn(true);
                    login.SetMode(TLoginMode::lmQuix);
                    broker.SetContextor(nullptr);
                }
            }

            // 4. A single sign-on token.
            if (!signedOn && broker.KernelLogIn()) {
                {
                    const TZPQQuixToken token;
                    broker.SetQuixToken(token.QuixToken());
                    broker.SetQuixSECID(token.QuixSECID());
                    broker.SetQuixADUPN(token.QuixADUPN());
                    broker.SetQuixLogonName(token.QuixLogonName());
                    tokenText = token.QuixToken();
                }
                if (!tokenText.isEmpty()) {
                    login.SetLogInHandle(tokenText);
                    login.SetMode(TLoginMode::lmQuix);
                    broker.SetKernelLogIn(false);
                }
                if (login.Mode() == TLoginMode::lmQuix && !broker.KernelLogIn()) {
                    signedOn = TrySignOnWithoutWindow(broker);
                    // A token the server did not answer in time falls through to the window
                    // like any other; its late reply is drained before the window's first call.
                    if (!signedOn && !broker.ResumeAfterTimeOut())
                        tokenRefused = login.ErrorText() == signon_text::InvalidToken();
                    if (signedOn) {
                        LoadUserAndBrokerInfo(broker);
                        windowUp = true; // the notice window exists from here
                        ShowNotice(broker);
                        windowUp = false;
                        CurrentUserInterface().BringApplicationForward();
                        if (!ChooseDivision(broker)) {
                            signedOn = false;
                            broker.SetKernelLogIn(false);
                            login.SetErrorText(signon_text::FailedToSelectDivision());
                        }
                    } else {
                        broker.SetKernelLogIn(true);
                        login.SetMode(TLoginMode::lmAVCodes);
                        broker.SetContextor(nullptr);
                    }
                }
            }

            // 5. The sign-on window.
            if (!signedOn && broker.KernelLogIn()) {
                ContextLoginToken().clear();
                SignonExchange exchange(broker);
                windowUp = true; // the sign-on window exists from here until it is freed
                bool bindNoticeShown = false;
                if (PrepareSignonWindow(broker, exchange)) {
                    exchange.SetIntroText(LoadIntroText(broker));
                    // Signing on will link the certificate to the account: the person is told
                    // before typing codes (someone helping at a colleague's desk would link the
                    // colleague's certificate to their own account).
                    if (tokenRefused && !broker.QuixSECID().isEmpty() && !login.IsProductionAccount()) {
                        exchange.SetBindNotice(BindNoticeText(broker));
                        bindNoticeShown = true;
                    }
                    CurrentUserInterface().RunSignonWindow(exchange);
                    signedOn = exchange.Tag() == 1;
                }
                if (signedOn) {
                    LoadUserAndBrokerInfo(broker);
                    if (!ChooseDivision(broker)) {
                        signedOn = false;
                        login.SetErrorText(signon_text::FailedToSelectDivision());
                    }
                }
                windowUp = false;
                CurrentUserInterface().BringApplicationForward();
                if (!tokenText.isEmpty() && !login.IsProductionAccount()) {
                    const TBindOutcome bound = BindIAMUser(broker);
                    if (signedOn)
                        TellBindOutcome(broker, bound, bindNoticeShown);
                }
            }
        } catch (...) {
            if (windowUp) {
                try {
                    CurrentUserInterface().BringApplicationForward();
                } catch (...) {
                    // The failure that is leaving matters more than this courtesy.
                }
            }
            throw;
        }
    }

    if (!signedOn) {
        broker.ZPQWinsock->NetworkDisconnect(broker.Socket());
        throw MakeBrokerError(QString(), 20004);
    }
}

void InstallSignOn() {
    InstallStsTokenSource();
    TCallport::SetSignOnEntry(RunSignOn);
    TCallport::SetContextStepEntry(RunContextStepsAfterSignOn);
}

} // namespace zevra
