#pragma once

// The date box's road to the server's clock and date reading ("QXWU DT"), and the server's
// today, taken once per process.

#include "common/VTDateTime.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zevra {

// Calls "QXWU DT" with the given literal parameters and gives the first line of the answer
// (empty when the answer has none), or no value at all when there is no connected server.
// A call failure is an exception that reaches the caller.
using TServerDateCall = std::function<std::optional<QString>(const QStringList& params)>;

// The process-wide call. The default goes through the call layer's CallRemoteText when the
// shared broker exists and is connected; otherwise it gives no value.
// Setting an empty function restores the default. Window thread only.
void SetServerDateCall(TServerDateCall call);
const TServerDateCall& ServerDateCall();

// The server's reading of a typed date text (the text exactly as typed, flags "TSX"): the
// VTDateTime of the first answer line, 0 without a connection. The server answers -1 (or
// another value not greater than 0) for text it cannot read. A first line that is not a
// decimal number raises EConvertError.
VTDateTime ServerTextToVTDateTime(const QString& text);

// The server's clock as a VTDateTime ("QXWU DT" with the single parameter "NOW"); the local
// clock without a connection.
VTDateTime ServerNow();
// The day of ServerNow() as a date, taken on first use and kept for the life of the process
// (a process that runs past midnight still offers the first day). Raises EConvertError or
// EVTDateTimeError when the server's clock cannot be read; nothing is kept then.
QDate ServerToday();

// The decimal number of an answer line ("." separator, surrounding blanks ignored); raises
// EConvertError for anything else, an empty line included.
double DecimalOfAnswer(const QString& line);

} // namespace zevra
