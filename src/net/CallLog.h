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

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTime>

#include <vector>

namespace zevra {

// How much of a long list of lines (a call's results, the entries of a list parameter) an entry
// keeps: its first and last lines and, between them, one line that counts the lines left out.
// Each kept line keeps its first CallLogLineLimit characters. An entry is then small however
// long the call's answer was, and the log of 100 calls stays small too.
inline constexpr qsizetype CallLogHeadLines = 50;
inline constexpr qsizetype CallLogTailLines = 50;
inline constexpr qsizetype CallLogLineLimit = 1000;

// The line that stands for `count` lines left out.
QString CallLogOmittedLine(qsizetype count);

// One entry of the call log: its lines kept in one buffer with an index (one byte a character
// while every character of the entry fits in one, else two) instead of one string per line. A
// call with 100,000 result lines is logged in a few megabytes, and the log keeps 100 calls.
class CallLogEntry {
public:
    // A line longer than CallLogLineLimit keeps its first CallLogLineLimit characters and a
    // count of the rest.
    void Append(QStringView line);
    void Append(const QString& line) { Append(QStringView(line)); }
    // The lines, at most CallLogHeadLines + CallLogTailLines of them and the omitted line.
    void Append(const QStringList& lines);
    // `count` lines, line i given by `lineAt(i)`, bounded as above: only the lines kept are
    // asked for.
    template <typename LineAt> void AppendBounded(qsizetype count, LineAt&& lineAt) {
        if (count <= CallLogHeadLines + CallLogTailLines + 1) {
            for (qsizetype i = 0; i < count; ++i)
                Append(lineAt(i));
            return;
        }
        for (qsizetype i = 0; i < CallLogHeadLines; ++i)
            Append(lineAt(i));
        Append(CallLogOmittedLine(count - CallLogHeadLines - CallLogTailLines));
        for (qsizetype i = count - CallLogTailLines; i < count; ++i)
            Append(lineAt(i));
    }
    void Append(const CallLogEntry& lines);
    // Gives back the spare room the buffers grew into: done once, when the entry is complete.
    void Squeeze();

    qsizetype size() const { return static_cast<qsizetype>(FEnds.size()); }
    QString at(qsizetype i) const;
    QStringList Lines() const;

private:
    void AppendWhole(QStringView line);
    // From one byte a character to two, for the first character that needs it.
    void Widen();

    bool FWide = false;
    QByteArray FNarrow; // Latin-1
    QString FWideText;
    std::vector<qsizetype> FEnds; // where each line ends
};

// The lines an entry keeps of a result that arrives one line at a time, gathered as they come:
// the first CallLogHeadLines, the last few in a ring and the count. A streamed result is then
// logged as a listed one is, without all its lines being held for the log.
class CallLogResultLines {
public:
    void Add(QString line);
    qsizetype Count() const { return FCount; }
    // The lines as CallLogEntry::Append(const QStringList&) would put the whole result.
    void AppendTo(CallLogEntry& entry) const;

private:
    // One more than the tail: a result of exactly head + tail + 1 lines is kept whole.
    static constexpr qsizetype RingLines = CallLogTailLines + 1;
    QStringList FHead;
    std::vector<QString> FRing;
    qsizetype FCount = 0;
};

// "Params" and "Results" rules: the word, a space and 66 (resp. 65) hyphens.
QString CallLogParamsRule();
QString CallLogResultsRule();

// The label of a parameter kind: "literal", "reference", "list", "undefined"; the global, empty
// and stream kinds have none.
QString CallLogKindLabel(TParamType kind);

// One line per parameter (label, TAB, value), each list parameter followed by one line per
// entry in its order (TAB, "(", subscript, ")=", value). An empty slot reads as "undefined".
QStringList CallLogParamLines(const TParams& params);
// The same lines appended to an entry.
void AppendCallLogParamLines(const TParams& params, CallLogEntry& entry);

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
