#pragma once

// Test faults, only on a server started with --faults.
//
// "ZZ FAULT" takes literal parameters, one directive each, names in any case:
//   "FOR=name"      the faults act only on calls of remote procedure `name` (others run as
//                   usual), until "FOR=" or "CLEAR"; without it they act on every call
//   "U411=N"        the next N calls are answered with application segment "U411" and no data,
//                   without being run (as if the server could not read them); 0 clears
//   "DELAY=MS"      wait MS milliseconds (0 to 600000) before the reply to every later call;
//                   0 clears
//   "FAIL=name"     every later call of remote procedure `name` is answered with a server error
//                   report, without being run (whatever FOR says); "FAIL=" clears
// One-shot faults, for the next call:
//   "CLOSEAFTER=K"  send only the first K bytes of the reply, then close the connection
//   "ERROR=text"    answer the call with the server error report chr(24) + text, without
//                   running it
//   "LINES=N"       run the call, but answer only the first N lines of its reply
//   "ENDLESS=MS"    stream reply data without the end marker for MS milliseconds (at most
//                   600000), then close the connection
//   "CLEAR"         remove every fault of the connection
// It answers "1". The faults act on the replies after its own; an unreadable directive is a
// server error report and changes nothing. "ZZ FAULT" itself cannot be named.

#include "Rpc.h"

#include <QByteArray>

namespace zevra::server {

inline constexpr char16_t FaultProcedureName[] = u"ZZ FAULT";
inline constexpr int MaxFaultDelayMs = 600'000;

// Applies every directive of `request` to `faults`, or none when one cannot be read
// (ServerError).
void ApplyFaultDirectives(const RpcRequest& request, ConnectionFaults& faults);

// What the faults do to one call, decided when it arrives.
struct CallFaults {
    enum class Answer { Run, IncompleteRead, Error };
    Answer answer = Answer::Run;
    QString errorText; // for Answer::Error
    int delayMs = 0;   // before the reply
    qint64 closeAfterBytes = -1;
    int keepLines = -1;
    int endlessMs = -1;
};

// The faults acting on a call of `procedure`; the one-shot faults it takes are used up.
CallFaults TakeCallFaults(ConnectionFaults& faults, const QString& procedure);

// Cuts the reply's data after its first `count` lines (an error report is left whole).
void KeepFirstLines(RpcReply& reply, int count);

// The data an endless reply repeats: whole result lines, so a client reading it sees lines.
QByteArray EndlessChunk();

} // namespace zevra::server
