#include "broker/TZevraUser.h"

namespace zevra {

// Every text starts empty and the verify code is not marked as changed.
TZevraUser::TZevraUser() = default;

} // namespace zevra
