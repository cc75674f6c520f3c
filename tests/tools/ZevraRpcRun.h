#pragma once

// Runs the built zevra-rpc to its end and keeps what it printed; the test defines
// ZEVRA_RPC_EXE (the executable's path).

#include "fixtures/ProgramRun.h"

namespace zevra::testing {

using Run = ProgramRun;

// `codes` empty: no ZEVRA_ACCESS_VERIFY at all. `input` goes to its standard input, which is
// closed afterwards.
inline Run RunRpc(const QStringList& arguments, const QString& codes, const QByteArray& input = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZEVRA_ACCESS_VERIFY"));
    if (!codes.isEmpty())
        env.insert(QStringLiteral("ZEVRA_ACCESS_VERIFY"), codes);
    return RunProgram(QStringLiteral(ZEVRA_RPC_EXE), arguments, env, {}, input);
}

} // namespace zevra::testing
