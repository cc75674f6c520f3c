/*
 * Constructs the sign-on settings object around a plain owner pointer.
 */
#include "broker/TZevraLogin.h"

namespace zevra {

TZevraLogin::TZevraLogin(QObject* owner) : FOwner(owner) {}

} // namespace zevra
