#pragma once

#include <QString>

namespace zevra {

// The security identifier of the user the program runs as, in its text form: on Windows the
// SID of the thread's token (the process token when the thread has none), elsewhere
// "S-1-22-1-" followed by the numeric user id. Empty when it cannot be read.
QString CurrentUserSidText();

} // namespace zevra
