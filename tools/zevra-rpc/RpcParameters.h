#pragma once

// The parameters of the call: list files read once before connecting (standard input can be
// read only once, and a repeated call sends the same lines), then loaded into the broker's
// parameter list before every call.

#include "RpcPlan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zevra {
class TParams;
}

namespace zevra::rpc {

// A parameter with its list lines in hand.
struct ResolvedParam {
    ParamSpec::Kind kind = ParamSpec::Kind::Literal;
    QString value;     // literal and reference
    QStringList lines; // list

    bool operator==(const ResolvedParam&) const = default;
};

// Why the parameters could not be made ready.
struct ParameterError {
    enum class Kind { Unreadable, NotText, TooLong };
    Kind kind;
    QString message;
};

// Reads a whole file (or standard input for "-"); nullopt with `message` set when it cannot.
using FileReader = std::function<std::optional<QByteArray>(const QString& name, QString& message)>;

// The real reader: the file system, and file descriptor 0 for "-".
FileReader FileSystemReader();

// The lines of a list file: decoded as text of the terminal's encoding, cut at CR LF, LF or
// CR (a break at the very end starts no further line). nullopt when the bytes are not text of
// that encoding.
std::optional<QStringList> ListLines(QByteArrayView bytes);

// Every parameter with its list lines read through `reader`. nullopt with `error` set on the
// first list that cannot be read.
std::optional<QList<ResolvedParam>> ResolveParameters(const QList<ParamSpec>& specs, const FileReader& reader,
                                                      ParameterError& error);

// Puts the parameters into `params` (emptied first) at slots 0, 1, ...: a literal, a
// reference, a list with the lines under subscripts "1", "2", ..., or the empty kind.
void LoadParameters(const QList<ResolvedParam>& parameters, TParams& params);

// Whether the call message can carry these parameters (each value at most 999 characters, a
// procedure name of 1 to 255, no zero character). nullopt when it can; else the encoder's
// reason.
std::optional<QString> CheckEncodable(const QString& procedure, const QList<ResolvedParam>& parameters);

} // namespace zevra::rpc
