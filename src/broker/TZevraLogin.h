#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace zevra {

class TZevraLogin;

// How the windowless sign-on proves the user: access and verify codes, a login handle from the
// clinical context, or a single sign-on token.
enum class TLoginMode { lmAVCodes, lmAppHandle, lmQuix };

// Called with the login object when a sign-on fails.
using TOnLoginFailure = std::function<void(TZevraLogin& ZevraLogin)>;

// The broker's sign-on settings and results. The sign-on reads and fills it; every property is
// a plain field behind a getter and a setter.
class TZevraLogin {
public:
    // `owner` is the broker that owns this object (it is not freed through the owner).
    explicit TZevraLogin(QObject* owner = nullptr);

    QObject* Owner() const noexcept { return FOwner; }

    const QString& LogInHandle() const noexcept { return FLogInHandle; }
    void SetLogInHandle(const QString& value) { FLogInHandle = value; }
    const QString& NTToken() const noexcept { return FNTToken; }
    void SetNTToken(const QString& value) { FNTToken = value; }
    const QString& AccessCode() const noexcept { return FAccessCode; }
    void SetAccessCode(const QString& value) { FAccessCode = value; }
    const QString& VerifyCode() const noexcept { return FVerifyCode; }
    void SetVerifyCode(const QString& value) { FVerifyCode = value; }
    const QString& Division() const noexcept { return FDivision; }
    void SetDivision(const QString& value) { FDivision = value; }
    TLoginMode Mode() const noexcept { return FMode; }
    void SetMode(TLoginMode value) noexcept { FMode = value; }
    // The lines of "JMS DIVISION GET"; the list itself belongs to this object.
    QStringList& DivList() noexcept { return FDivLst; }
    const QStringList& DivList() const noexcept { return FDivLst; }
    const TOnLoginFailure& OnFailedLogin() const noexcept { return FOnFailedLogin; }
    void SetOnFailedLogin(TOnLoginFailure value) { FOnFailedLogin = std::move(value); }
    bool MultiDivision() const noexcept { return FMultiDivision; }
    void SetMultiDivision(bool value) noexcept { FMultiDivision = value; }
    const QString& DUZ() const noexcept { return FDUZ; }
    void SetDUZ(const QString& value) { FDUZ = value; }
    const QString& ErrorText() const noexcept { return FErrorText; }
    void SetErrorText(const QString& value) { FErrorText = value; }
    bool PromptDivision() const noexcept { return FPromptDiv; }
    void SetPromptDivision(bool value) noexcept { FPromptDiv = value; }
    bool IsProductionAccount() const noexcept { return FIsProductionAccount; }
    void SetIsProductionAccount(bool value) noexcept { FIsProductionAccount = value; }
    const QString& DomainName() const noexcept { return FDomainName; }
    void SetDomainName(const QString& value) { FDomainName = value; }
    // The person ended the sign-on window on purpose (Cancel, Escape, its close box), as
    // opposed to a failure the window took for a Cancel. Each connect starts without it.
    bool CancelledByUser() const noexcept { return FCancelledByUser; }
    void SetCancelledByUser(bool value) noexcept { FCancelledByUser = value; }
    // The server's reason for ending the sign-on has been shown to the person already (the
    // sign-on window's error box); nothing more needs saying. Each connect starts without it.
    bool ReasonShown() const noexcept { return FReasonShown; }
    void SetReasonShown(bool value) noexcept { FReasonShown = value; }

private:
    QObject* FOwner;
    QString FLogInHandle;
    QString FNTToken;
    QString FAccessCode;
    QString FVerifyCode;
    QString FDivision;
    TLoginMode FMode = TLoginMode::lmAVCodes;
    QStringList FDivLst;
    TOnLoginFailure FOnFailedLogin;
    bool FMultiDivision = false;
    QString FDUZ;
    QString FErrorText;
    bool FPromptDiv = false;
    bool FIsProductionAccount = false;
    QString FDomainName;
    bool FCancelledByUser = false;
    bool FReasonShown = false;
};

} // namespace zevra
