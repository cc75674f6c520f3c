#pragma once

// The sign-on sequence a broker runs once its socket session is open: the codes the host
// program handed over, a login handle from the clinical context, a single sign-on token, and
// finally the sign-on window, in that order. Every operation runs on the broker given and on
// the thread that owns it.

#include "broker/TCallport.h"

#include <QString>
#include <QStringList>

namespace zevra {

class SignonExchange;

// The whole sequence. Returns with the user signed on, or closes the socket and raises broker
// error 20004 ("Sign-on was not completed.", LogIn().ErrorText() telling why). A broker error
// of the window's "JMS SIGNON SETUP" and a failure of the token fetch pass out unchanged. The
// caller's call state (parameters, procedure, version, results, the clear flags, KernelLogIn)
// is its own again afterwards, however the sequence ends.
void RunSignOn(TCallport& broker);

// Hands RunSignOn to every broker of the process as its sign-on, and the clinical context
// steps as its after-sign-on step, and installs the token service request as the source of
// the single sign-on token. Returns nothing; calling it again changes nothing.
void InstallSignOn();

// The sign-on without typing, by LogIn().Mode(): signed on or not. Never raises.
bool TrySignOnWithoutWindow(TCallport& broker);
// Whether line 0 of a "JMS AV CODE" or "JMS ESSO VALIDATE" answer signs the user on: a user
// number, that is decimal digits only and not "0" ("1", "57", "00" pass; "", "0", "-1", "12A"
// do not). Every road reads the answer by this rule; the answer to a login handle also may not
// start with "0" ("70" passes, "07" does not).
enum class LeadingZero { Allowed, Refused };
bool IsUserNumberAnswer(const QString& line0, LeadingZero leadingZero);

// The proof of LogIn().Mode(): the codes, the login handle or the token; signed on or not.
bool SendLoginProof(TCallport& broker);
// The codes of LogIn() ("JMS AV CODE", scrambled).
bool SendStoredCodes(TCallport& broker);
// The login handle of LogIn() ("JMS AV CODE", as it is).
bool SendLoginHandle(TCallport& broker);
// The token in LogIn().LogInHandle() ("JMS ESSO VALIDATE", a global-kind parameter).
bool SendQuixToken(TCallport& broker);

// The user's record ("JMS GET USER INFO") into User(); never fails outward.
void FetchUserInfo(TCallport& broker);
// FetchUserInfo, the socket's protocol, and the server's time-out ("ZPQ GET BROKER INFO"),
// which sets the keep-alive interval when it is over 14 seconds.
void LoadUserAndBrokerInfo(TCallport& broker);

// Before the sign-on window shows: "JMS SIGNON SETUP" with the client identification, the
// window's status labels, and whether the window is to be shown at all.
bool PrepareSignonWindow(TCallport& broker, SignonExchange& exchange);

// What the sign-on window sends as client identification: "-35^" and the scrambled security
// phrase when the broker has one, else the scrambled security identifier of the user.
QString SignonClientIdentification(const TCallport& broker);

// The notice window's connection line, for example
// "JDOE has an encrypted connection to SITE1 using IPv6."; empty without a logon name or
// while the broker holds an error text.
QString BuildConnectionText(const TCallport& broker);

// The text of the server's notice ("JMS INTRO MSG"), one entry per line.
QStringList LoadIntroText(TCallport& broker);

// The result lines of `procedure` called with literal parameters (index 0 first). The
// broker's parameters and results are emptied first, whatever its clear settings, and
// Results() holds the lines afterwards.
QStringList CallWithLiterals(TCallport& broker, const QString& procedure, const QStringList& literals = {});

// The texts LogIn().ErrorText() takes here (the division step adds "Invalid Division").
namespace signon_text {
inline QString ExpiredVerifyCode() {
    return QStringLiteral("Expired Verify Code");
}
inline QString InvalidCodes() {
    return QStringLiteral("Invalid Access/Verify Codes");
}
inline QString InvalidToken() {
    return QStringLiteral("Invalid 2-Factor Authentication");
}
inline QString NoDivisionSelected() {
    return QStringLiteral("No Division Selected");
}
inline QString FailedToSelectDivision() {
    return QStringLiteral("Failed to select Division");
}
inline QString UserCancelled() {
    return QStringLiteral("User Cancelled Login Process");
}
inline QString BrokerInfoProblem() {
    return QStringLiteral("A problem was encountered getting Broker information.  ");
}
// The sign-on window's caption, also the caption of what the sign-on tells afterwards.
inline QString WindowCaption() {
    return QStringLiteral("Zevra Sign-on");
}
} // namespace signon_text

} // namespace zevra
