#pragma once

// What one run of zevra-rpc is asked to do, read from its command line. Parsing is pure: it
// reads no file and touches no terminal, so every argument line can be checked without a
// process.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zevra::rpc {

// One parameter of the call as the command line gives it.
struct ParamSpec {
    enum class Kind { Literal, Reference, List, Empty };
    Kind kind = Kind::Literal;
    // The literal or reference value; the file name of a list ("-" is standard input).
    QString text;

    bool operator==(const ParamSpec&) const = default;
};

struct RpcPlan {
    // Texts after the first "=" of S=/SERVER= and P=/PORT= (up to the next "="), with
    // whether the switch appeared at all; a later switch overrides an earlier one.
    QString server;
    bool serverGiven = false;
    QString port;
    bool portGiven = false;
    bool debug = false;
    // Empty: no application context is created.
    QString context = DefaultContext();
    bool trace = false;
    // Seconds a call may wait for its reply; unset keeps the broker's own limit.
    std::optional<int> timeLimit;
    int repeat = 1;
    bool stats = false;
    QString procedure;
    QList<ParamSpec> params;
    // The SSH tunnel's switches as typed (SSH, PLINK, SSHPORT=, SSHUSER=, SSHHIDE), in order.
    QStringList secureSwitches;

    static QString DefaultContext() { return QStringLiteral("QX KOLT GUI CHART"); }
    bool operator==(const RpcPlan&) const = default;
};

// --help / -h: print the usage and end successfully.
struct HelpRequest {
    bool operator==(const HelpRequest&) const = default;
};

// A command line that does not form a run: the reason, shown above the usage.
struct UsageError {
    QString reason;
    bool operator==(const UsageError&) const = default;
};

// --version: print the version and end successfully.
struct VersionRequest {
    bool operator==(const VersionRequest&) const = default;
};

using ParseResult = std::variant<RpcPlan, HelpRequest, VersionRequest, UsageError>;

// Reads the arguments after the program name. Switches and options come before the remote
// procedure name; every argument after it is a parameter ("--" ends the options early, so a
// procedure whose name looks like a switch can still be named).
ParseResult ParseCommandLine(const QStringList& arguments);

// The SSH tunnel's switches of a command line that forms a run, else none.
QStringList SecureSwitchesOf(const QStringList& arguments);

// One parameter argument: TEXT, ref:TEXT, list:FILE or empty:. nullopt with `reason` set when
// the argument is malformed.
std::optional<ParamSpec> ParseParameter(const QString& argument, QString& reason);

// The port a P= text names, by the bootstrap's rule: a text that is not a decimal integer
// gives 9200; 0 or less means the broker keeps its own port (the caller checks).
int PortFromText(const QString& text);

// The usage text, ending with a line break.
QString UsageText();

} // namespace zevra::rpc
