/*
 * Builds the text of call log entries, with the clock and run-time strings that go into them.
 * Lines enter an entry through Append, which cuts long ones and hands them to AppendWhole; that
 * stores the characters back to back in one buffer and records where each line ends. The buffer
 * starts as Latin-1 and turns into UTF-16 when a character above 0xFF arrives. Lists go through
 * AppendBounded, which keeps head and tail, and CallLogResultLines gathers streamed results so
 * that they come out the same way.
 */
#include "net/CallLog.h"

#include <QLocale>

namespace zevra {

QString CallLogParamsRule() {
    return QStringLiteral("Params ") + QString(66, u'-');
}

QString CallLogResultsRule() {
    return QStringLiteral("Results ") + QString(65, u'-');
}

QString CallLogKindLabel(TParamType kind) {
    switch (kind) {
    case TParamType::literal:
        return QStringLiteral("literal");
    case TParamType::reference:
        return QStringLiteral("reference");
    case TParamType::list:
        return QStringLiteral("list");
    case TParamType::undefined:
        return QStringLiteral("undefined");
    case TParamType::global:
    case TParamType::empty:
    case TParamType::stream:
        break;
    }
    // The kinds without a label leave the switch by break and get an empty text, so their log line
    // starts with the TAB.
    return QString();
}

QString CallLogOmittedLine(qsizetype count) {
    return QStringLiteral("... %1 lines not kept ...").arg(count);
}

void CallLogEntry::Append(QStringView line) {
    if (line.size() > CallLogLineLimit) {
        // A line of 1,200 characters becomes its first 1,000 followed by " ... 200 characters not
        // kept". The note comes on top of the limit, which is why the result goes to AppendWhole
        // and not back through Append.
        const QString cut = line.first(CallLogLineLimit).toString() +
                            QStringLiteral(" ... %1 characters not kept").arg(line.size() - CallLogLineLimit);
        AppendWhole(cut);
        return;
    }
    AppendWhole(line);
}

void CallLogEntry::AppendWhole(QStringView line) {
    if (!FWide) {
        const qsizetype at = FNarrow.size();
        FNarrow.resize(at + line.size());
        // Taken after the resize, which may move the buffer.
        char* const out = FNarrow.data() + at;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char16_t c = line[i].unicode();
            if (c > 0xFF) {
                // Drops the part of this line already copied, so that Widen converts complete
                // earlier lines only; the FWide branch below then adds the whole line.
                FNarrow.truncate(at);
                Widen();
                break;
            }
            out[i] = static_cast<char>(c);
        }
    }
    if (FWide)
        FWideText += line;
    FEnds.push_back(FWide ? FWideText.size() : FNarrow.size());
}

void CallLogEntry::Append(const QStringList& lines) {
    AppendBounded(lines.size(), [&](qsizetype i) -> const QString& { return lines.at(i); });
}

void CallLogResultLines::Add(QString line) {
    if (FCount < CallLogHeadLines) {
        FHead.append(std::move(line));
    } else {
        if (FRing.empty())
            FRing.resize(RingLines);
        FRing[static_cast<std::size_t>(FCount % RingLines)] = std::move(line);
    }
    ++FCount;
}

void CallLogResultLines::AppendTo(CallLogEntry& entry) const {
    // AppendBounded asks only for the head's lines and for lines within RingLines of the end.
    entry.AppendBounded(FCount, [this](qsizetype i) -> const QString& {
        return i < CallLogHeadLines ? FHead.at(i) : FRing[static_cast<std::size_t>(i % RingLines)];
    });
}

void CallLogEntry::Append(const CallLogEntry& lines) {
    if (lines.FWide && !FWide)
        Widen();
    // Taken after any widening. One Latin-1 byte becomes one UTF-16 unit, so ends recorded before
    // Widen stay valid after it, and the ends of the other entry need only be shifted by this
    // base.
    const qsizetype base = FWide ? FWideText.size() : FNarrow.size();
    if (!FWide)
        FNarrow += lines.FNarrow;
    else if (lines.FWide)
        FWideText += lines.FWideText;
    else
        FWideText += QLatin1StringView(lines.FNarrow);
    for (const qsizetype end : lines.FEnds)
        FEnds.push_back(base + end);
}

void CallLogEntry::Squeeze() {
    FNarrow.squeeze();
    FWideText.squeeze();
    FEnds.shrink_to_fit();
}

void CallLogEntry::Widen() {
    FWideText = QString::fromLatin1(FNarrow);
    FNarrow = QByteArray();
    FWide = true;
}

QString CallLogEntry::at(qsizetype i) const {
    if (i < 0 || i >= size())
        return QString();
    const qsizetype start = i == 0 ? 0 : FEnds[static_cast<size_t>(i - 1)];
    const qsizetype length = FEnds[static_cast<size_t>(i)] - start;
    return FWide ? FWideText.mid(start, length) : QString::fromLatin1(FNarrow.constData() + start, length);
}

QStringList CallLogEntry::Lines() const {
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        lines << at(i);
    return lines;
}

void AppendCallLogParamLines(const TParams& params, CallLogEntry& entry) {
    const int count = params.Count();
    for (int i = 0; i < count; ++i) {
        const TParamRecord* record = params.Slot(i);
        if (record == nullptr) {
            entry.Append(CallLogKindLabel(TParamType::undefined) + u'\t');
            continue;
        }
        entry.Append(CallLogKindLabel(record->PType()) + u'\t' + record->Value());
        if (record->PType() != TParamType::list)
            continue;
        const TMult& mult = record->Mult();
        // Lives outside the lambda because the lambda returns a reference to it. AppendBounded
        // stores each line before it asks for the next, which overwrites this text.
        QString line;
        entry.AppendBounded(mult.Size(), [&](qsizetype e) -> const QString& {
            // One line text reused for every entry of a long list.
            line.clear();
            line += QStringLiteral("\t(");
            line += mult.SubscriptAt(e);
            line += QStringLiteral(")=");
            line += mult.ValueAt(e);
            return line;
        });
    }
}

QStringList CallLogParamLines(const TParams& params) {
    CallLogEntry entry;
    AppendCallLogParamLines(params, entry);
    return entry.Lines();
}

QChar CallLogTimeSeparator() {
    // The first character after the hour field of the locale's short time format.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype i = format.indexOf(u'h', 0, Qt::CaseInsensitive);
    if (i < 0)
        return u':';
    while (i < format.size() && (format.at(i) == u'h' || format.at(i) == u'H'))
        ++i;
    // "h:mm AP" gives ":" and "HH.mm" gives "."; a letter, digit, quote or space after the hour is
    // not taken as a separator.
    if (i < format.size() && !format.at(i).isLetterOrNumber() && format.at(i) != u'\'' &&
        !format.at(i).isSpace())
        return format.at(i);
    return u':';
}

namespace {
QString Two(int n) {
    return QString::number(n).rightJustified(2, u'0');
}
} // namespace

QString CallLogClockText(const QTime& time) {
    const QChar sep = CallLogTimeSeparator();
    // Hours 0 and 12 both read as 12. With ":" as separator, 14:05:09.007 gives "02:05:09.7 p".
    int hour = time.hour() % 12;
    if (hour == 0)
        hour = 12;
    return Two(hour) + sep + Two(time.minute()) + sep + Two(time.second()) + u'.' +
           QString::number(time.msec()) + u' ' + (time.hour() < 12 ? u'a' : u'p');
}

QString CallLogRunTimeText(qint64 milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    const QChar sep = CallLogTimeSeparator();
    // Whole days drop out: 90,061,001 ms, which is 25 h 1 min 1 s 1 ms, gives 01:01:01.1. The
    // remainder is taken before the cast, so the value fits an int.
    const int hours = static_cast<int>((milliseconds / 3'600'000) % 24);
    const int minutes = static_cast<int>((milliseconds / 60'000) % 60);
    const int seconds = static_cast<int>((milliseconds / 1000) % 60);
    const int ms = static_cast<int>(milliseconds % 1000);
    return Two(hours) + sep + Two(minutes) + sep + Two(seconds) + u'.' + QString::number(ms);
}

QString CallLogTimingLine(const QTime& ranAt, qint64 elapsedMilliseconds) {
    return QStringLiteral("Ran at:") + CallLogClockText(ranAt) + QStringLiteral("\r\nRun time:") +
           CallLogRunTimeText(elapsedMilliseconds);
}

} // namespace zevra
