#pragma once

// One run of zevra-rpc after the process is set up (application object, user interface,
// sign-on): read the list parameters, connect and sign on, create the application context,
// run the call, print the result lines.

#include "RpcParameters.h"
#include "RpcPlan.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace zevra {
class EBrokerError;
}

namespace zevra::rpc {

namespace exitcode {
inline constexpr int Ok = 0;
inline constexpr int Failure = 1; // a failure that is neither the server's nor the input's
inline constexpr int Broker = 2;  // a broker error, a sign-on not completed, a context refused
inline constexpr int Usage = 64;
inline constexpr int Data = 65;    // a parameter the call message cannot carry
inline constexpr int NoInput = 66; // a list file that cannot be read
} // namespace exitcode

struct RunStreams {
    std::FILE* out = stdout; // result lines only
    std::FILE* err = stderr; // errors, trace, statistics
};

// The environment variable that may hold "ACCESS;VERIFY".
inline constexpr char AccessVerifyVariable[] = "ZEVRA_ACCESS_VERIFY";

// Parses `arguments` (after the program name) and runs the plan; the exit status.
// `accessVerifyCodes` goes to the broker's AccessVerifyCodes (empty: sign on at the terminal).
int RunCommandLine(const QStringList& arguments, const FileReader& reader, const QString& accessVerifyCodes,
                   RunStreams streams = {});

int RunPlan(const RpcPlan& plan, const FileReader& reader, const QString& accessVerifyCodes,
            RunStreams streams);

// What a broker error prints: its message (the broker's error text, which adds the sign-on's
// reason, when it begins with the message) and its code, made safe for a terminal.
QString BrokerErrorReport(const EBrokerError& error, const QString& callportError);

} // namespace zevra::rpc
