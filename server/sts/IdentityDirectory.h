#pragma once

// The token service's directory: who the holder of a user certificate is. A certificate of the
// site's authority whose common name is a user principal name (name@domain) is enrolled with an
// identity number the first time it asks; accounts are bound to identity numbers by the demo
// data or by "JMS IAM BIND USER".

#include "sts/SamlAssertion.h"

#include <QString>

#include <optional>

namespace zevra::server {
class Database;
}

namespace zevra::server::sts {

// The longest certificate name the directory holds whole, in characters: far more than a user
// principal name needs. A longer one is no one's: names are never cut, so two certificates
// never share an identity by their first part.
constexpr qsizetype kMaxNameLength = 1024;

// Whether `commonName` names a user principal (one "@", text on both sides, no blanks) of at
// most kMaxNameLength characters.
bool IsPrincipalName(const QString& commonName);

// The identity of the certificate named `commonName`, enrolling a principal name seen for the
// first time; empty for a name that is no principal name.
std::optional<AssertionIdentity> LookUpIdentity(Database& db, const QString& commonName);

// Enters `commonName` with `secid` and `upn` (inside the caller's transaction).
void AddIdentity(Database& db, const QString& commonName, const QString& secid, const QString& upn);

} // namespace zevra::server::sts
