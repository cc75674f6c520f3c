#pragma once

// Binding the single sign-on identity to the account the user signed on to with codes, after
// the token was fetched but not accepted.

#include <QString>

namespace zevra {

class TCallport;

// "JMS IAM BIND USER" with the broker's QuixSECID, the application's binding text and the
// broker's QuixADUPN (only when it is not empty); nothing when QuixSECID is empty. Never fails
// outward.
void BindIAMUser(TCallport& broker);

// The binding text as sent (the program keeps it scrambled).
QString IamBindingText();

} // namespace zevra
