#pragma once

// Binding the single sign-on identity to the account the user signed on to with codes, after
// the token was fetched but not accepted.

#include <QString>

namespace zevra {

class TCallport;

// "JMS IAM BIND USER" with the broker's QuixSECID, the application's binding text and the
// broker's QuixADUPN (only when it is not empty); nothing when QuixSECID is empty. Never fails
// outward: NotAsked without a SECID, Bound when the server answered "1", Refused otherwise
// (another answer or a failed call).
enum class TBindOutcome { NotAsked, Bound, Refused };
TBindOutcome BindIAMUser(TCallport& broker);

// The certificate's holder as the token names it: its user principal name, else its logon
// name, else its SECID.
QString TokenIdentityName(const TCallport& broker);
// What the sign-on window says when the token was refused and signing on will bind it.
QString BindNoticeText(const TCallport& broker);
// What the person is told after the bind: which account the certificate is linked to now, or
// that it was not linked.
QString BoundNoticeText(const TCallport& broker);
QString NotBoundNoticeText(const TCallport& broker);

// The binding text as sent (the program keeps it scrambled).
QString IamBindingText();

} // namespace zevra
