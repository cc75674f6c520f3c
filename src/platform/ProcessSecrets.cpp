#include "platform/ProcessSecrets.h"

#include <cstdlib>
#include <cstring>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace zevra {

void KeepProcessMemoryPrivate() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Also stops a core handler of the system (a pipe in core_pattern), which ignores the limit.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

QString TakeEnvironmentSecret(const char* name) {
    char* value = std::getenv(name);
    if (value == nullptr)
        return {};
    const QString secret = QString::fromLocal8Bit(value);
    // unsetenv only drops the pointer: the text itself stays where the system put it (on the
    // stack of a process's start, also shown in /proc/<pid>/environ) unless it is wiped.
    ::explicit_bzero(value, std::strlen(value));
    ::unsetenv(name);
    return secret;
}

} // namespace zevra
