#pragma once

// The layout of one entry of the in-memory call log. An entry is a list of text lines:
//
//     QXQ3 EN
//     Ran at:02:05:09.700 p <CR LF> Run time:00:00:01.234      (one list line holding a break)
//     Context: OTHER CONTEXT                                   (only when not the base context)
//     " "
//     Params ------------------------------------------------------------------
//     literal <TAB> 1234
//     list <TAB>
//     <TAB> (1)=X
//     " "
//     Results -----------------------------------------------------------------
//     ... the result lines

#include "broker/params/Params.h"

#include <QString>
#include <QStringList>
#include <QTime>

namespace zevra {

// "Params" and "Results" rules: the word, a space and 66 (resp. 65) hyphens.
QString CallLogParamsRule();
QString CallLogResultsRule();

// The label of a parameter kind: "literal", "reference", "list", "undefined"; the global, empty
// and stream kinds have none.
QString CallLogKindLabel(TParamType kind);

// One line per parameter (label, TAB, value), each list parameter followed by one line per
// entry in its order (TAB, "(", subscript, ")=", value). An empty slot reads as "undefined".
QStringList CallLogParamLines(const TParams& params);

// The locale's time separator (":" where the locale says nothing else).
QChar CallLogTimeSeparator();

// A clock time as "hh:nn:ss.z a/p": two-digit twelve-hour hour, minutes, seconds, milliseconds
// without leading zeros, then "a" or "p".
QString CallLogClockText(const QTime& time);

// An elapsed time in milliseconds as "hh:nn:ss.z" (a time of day of that length).
QString CallLogRunTimeText(qint64 milliseconds);

// Line 2 of an entry: "Ran at:" clock CR LF "Run time:" elapsed.
QString CallLogTimingLine(const QTime& ranAt, qint64 elapsedMilliseconds);

} // namespace zevra
