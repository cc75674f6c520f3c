#pragma once

// Runs the built zevra-rpc to its end and keeps what it printed; the test defines
// ZEVRA_RPC_EXE (the executable's path).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zevra::testing {

struct Run {
    int exitCode = -1; // -1: did not start, did not end in time, or crashed
    QByteArray out;
    QByteArray err;
};

// `codes` empty: no ZEVRA_ACCESS_VERIFY at all. `input` goes to its standard input, which is
// closed afterwards.
inline Run RunRpc(const QStringList& arguments, const QString& codes, const QByteArray& input = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZEVRA_ACCESS_VERIFY"));
    if (!codes.isEmpty())
        env.insert(QStringLiteral("ZEVRA_ACCESS_VERIFY"), codes);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZEVRA_RPC_EXE), arguments);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace zevra::testing
