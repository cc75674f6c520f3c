#pragma once

// Keeping the sign-on codes out of what the system writes about a process: core files, and the
// environment that other processes of the same user can read.

#include <QString>

namespace zevra {

// No core file is written of this process and no other process of the user may attach to it
// or read its memory, for the rest of its life (the codes may stay in memory after sign-on).
void KeepProcessMemoryPrivate();

// The value of the environment variable `name` (empty when it is not set), which is then wiped
// from the process's memory and removed from its environment.
QString TakeEnvironmentSecret(const char* name);

} // namespace zevra
