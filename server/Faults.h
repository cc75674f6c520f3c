#pragma once

// Test faults, only on a server started with --faults.
//
// "ZZ FAULT" takes literal parameters, one directive each, names in any case:
//   "U411=N"        the next N calls are answered with application segment "U411" and no data,
//                   without being run (as if the server could not read them); 0 clears
//   "DELAY=MS"      wait MS milliseconds (0 to 600000) before the reply to every later call;
//                   0 clears
//   "CLOSEAFTER=K"  send only the first K bytes of the next reply, then close the connection
//   "ERROR=text"    answer the next call with the server error report chr(24) + text, without
//                   running it
//   "CLEAR"         remove every fault of the connection
// It answers "1". The faults act on the replies after its own; an unreadable directive is a
// server error report and changes nothing.

#include "Rpc.h"

namespace zevra::server {

inline constexpr char16_t FaultProcedureName[] = u"ZZ FAULT";
inline constexpr int MaxFaultDelayMs = 600'000;

// Applies every directive of `request` to `faults`, or none when one cannot be read
// (ServerError).
void ApplyFaultDirectives(const RpcRequest& request, ConnectionFaults& faults);

} // namespace zevra::server
