#pragma once

// Sharing the signed-on user with the clinical context manager. Reading the login token from
// the current context and the user checks are the broker's own (TCallport::GetCCOWtoken,
// IsUserCleared, IsUserContextPending); this is the step after the sign-on that publishes the
// user, which InstallSignOn hands to every broker.

#include <QString>

namespace zevra {

class ContextManager;
class TCallport;

// Process-wide texts of the context step (ContextLoginToken() is the broker's).
// Line 1 of "JMS GET CCOW TOKEN", published as "user.id.logon.zevralogon".
QString& ContextLogonValue();
// Lines 0 and 1 of "JMS CCOW VAULT PARAM": the passcode the context manager expects, in two parts.
QString& ContextPassPart1();
QString& ContextPassPart2();

// The context item names of the user subject.
namespace context_item {
inline QString LogonId() {
    return QStringLiteral("user.id.logon.zevralogon");
}
inline QString LogonToken() {
    return QStringLiteral("user.id.logon.zevratoken");
}
inline QString LogonName() {
    return QStringLiteral("user.id.logon.zevraname");
}
inline QString Vpid() {
    return QStringLiteral("user.id.logon.vpid");
}
inline QString CoName() {
    return QStringLiteral("user.co.name");
}
} // namespace context_item

// The application name the context manager knows this program by.
inline QString ContextApplicationName() {
    return QStringLiteral("BrokerLoginModule#");
}

// The context token from the server ("JMS GET CCOW TOKEN", then "JMS CCOW VAULT PARAM" for the
// passcode); empty when either call fails.
QString LoadCCOWLogonData(TCallport& broker);

// One committed context change that sets the five user items, in this order: logon value,
// token, name, vpid, name (as "user.co.name"). Failures of the control pass to the caller.
void PublishUserContext(const QString& name, const QString& token, const QString& logonValue,
                        const QString& vpid, ContextManager& control);

// The step after a sign-on not made with a context token: the token from the server into
// ContextLoginToken(); when there is one, a new context manager control joins the context and
// publishes the user, and the broker's CCOW values follow. A failure of the control shows
// "Problem with Contextor.Run"; the connection is not affected. Never raises.
void RunContextStepsAfterSignOn(TCallport& broker);

} // namespace zevra
