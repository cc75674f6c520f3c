/*
 * Stateless rules that turn texts and counts into answers for the list: number lists, display
 * texts, start texts, trimming ranges and scroll positions. Both parsers run the same loop and
 * fill an array headed by its count, which JoinNumbers and DisplayTextOf then walk from 1. Start
 * texts are shaped and cut separately, so a caller can do either alone. ScrollPosForText searches
 * the table built by ScrollPosKeys, the one thing kept between calls.
 */
#include "controls/QXListLogic.h"

#include "common/Pieces.h"
#include "platform/Exceptions.h"

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// Dropped entries leave no gap: "3,,x,-2" gives {1, 3}, or {2, 3, -2} when negatives are allowed.
// An empty text yields one entry that fails to convert, so the count is 0.
TQXNumbers ParseNumbers(const QString& text, bool allowNegative) {
    TQXNumbers result{};
    int count = 0;
    for (QStringView entry : QStringView(text).split(u',')) {
        bool ok = false;
        const int value = entry.trimmed().toInt(&ok);
        if (!ok || value == 0 || (value < 0 && !allowNegative)) {
            continue;
        }
        result[++count] = value;
        // Checked right after storing, so the next increment cannot run past the array's last
        // slot.
        if (count == QXMaxNumbers) {
            break;
        }
    }
    result[0] = count;
    return result;
}

} // namespace

TQXNumbers ParsePieceNumbers(const QString& text) {
    return ParseNumbers(text, false);
}

TQXNumbers ParseTabPositions(const QString& text) {
    const TQXNumbers result = ParseNumbers(text, true);
    // Signs are ignored, so "10,-20,30" passes while "10,-10" raises. The first position has no
    // predecessor to compare with.
    for (int i = 2; i <= result[0]; ++i) {
        if (std::abs(result[i]) <= std::abs(result[i - 1])) {
            throw EZevraError(u"Tab positions must be in ascending order"_s);
        }
    }
    return result;
}

QString JoinNumbers(const TQXNumbers& numbers) {
    QString text;
    for (int i = 1; i <= numbers[0]; ++i) {
        if (i > 1) {
            text += u',';
        }
        text += QString::number(numbers[i]);
    }
    return text;
}

QString DisplayTextOf(const QString& raw, QChar delimiter, const TQXNumbers& pieces, QChar whiteSpace) {
    if (pieces[0] == 0) {
        return raw;
    }
    QString text;
    text.reserve(raw.size() + pieces[0]);
    for (int i = 1; i <= pieces[0]; ++i) {
        text += PieceViewOf(raw, delimiter, pieces[i]);
        text += whiteSpace;
    }
    // Removes the separator after the last piece along with any left by empty pieces at the end:
    // "SMITH" and "" joined by spaces shrink back to "SMITH". A visible separator such as "-"
    // stops the loop and stays.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= u' ') {
        --end;
    }
    text.truncate(end);
    return text;
}

int CompareTextCI(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive);
}

bool StartsWithCI(QStringView text, QStringView prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

QString StartTextBefore(const QString& s) {
    if (s.isEmpty()) {
        return s;
    }
    QString result = s;
    const char16_t last = result.back().unicode();
    // A last character of code 0 has nothing before it; it is kept (the start text is cut
    // at control characters later anyway).
    result.back() = QChar(char16_t(last == 0 ? 0 : last - 1));
    result += u'~';
    return result;
}

QString CutStartText(const QString& s) {
    QString result = s.left(QXMaxStartText);
    for (qsizetype i = 0; i < result.size(); ++i) {
        // Code 127 passes this test, so QXEndOfFileKey survives the cut.
        if (result.at(i).unicode() < 32) {
            result.truncate(i);
            break;
        }
    }
    return result;
}

bool IsDescendingAnswer(const QString& firstDisplay, const QString& lastDisplay) {
    // Only the two ends are compared; equal ends, as in a one-line answer, count as ascending.
    return CompareTextCI(firstDisplay, lastDisplay) > 0;
}

TQXTrimRange TrimRangeFor(int direction, int count, int waterMark, int currentTop, int largeChange) {
    if (count <= QXMaxLoadedItems) {
        return {};
    }
    switch (direction) {
    case -1:
        // With 1200 items, waterline 5, top 100 and largeChange 19 this gives 119..1199. The
        // maximum keeps rows above the waterline out of the range.
        return {std::max(currentTop + largeChange, waterMark), count - 1};
    case 1:
        // The same figures give 5..99. The minimum bounds a remembered top beyond the end, and a
        // top at or above the waterline gives an empty range.
        return {waterMark, std::min(currentTop, count) - 1};
    case 0:
        return {waterMark, count - 1};
    default:
        return {};
    }
}

const std::array<QString, QXScrollPositions>& ScrollPosKeys() {
    // Built once, on the first call. The keys must stay in ascending order without regard to case,
    // because ScrollPosForText takes the first one that fits.
    static const std::array<QString, QXScrollPositions> keys = [] {
        static const char16_t* const alphabet[98] = {
            u"ACE", u"ADG", u"ALA", u"AMI", u"ANA", u"ANT", u"ARE", u"ASU", u"AZO", u"BCP", u"BIC",
            u"BOO", u"BST", u"CAF", u"CAR", u"CD6", u"CHE", u"CHO", u"CMC", u"CON", u"CPD", u"CVI",
            u"DAA", u"DEF", u"DEP", u"DIA", u"DIH", u"DIP", u"DP ", u"EAR", u"EM ", u"EPI", u"ETH",
            u"F2G", u"FIB", u"FML", u"FUM", u"GEL", u"GLU", u"GPQ", u"HAL", u"HEM", u"HIS", u"HUN",
            u"HYL", u"IDS", u"IND", u"INT", u"ISO", u"KEX", u"LAN", u"LEV", u"LOY", u"MAG", u"MAX",
            u"MER", u"MET", u"MIC", u"MON", u"MUD", u"NAI", u"NEU", u"NIT", u"NUC", u"OMP", u"OTH",
            u"P42", u"PAR", u"PEN", u"PHA", u"PHO", u"PLA", u"POL", u"PRA", u"PRO", u"PSE", u"PYR",
            u"RAN", u"REP", u"RIB", u"SAA", u"SCL", u"SFL", u"SMO", u"SPO", u"STR", u"SUL", u"TAG",
            u"TET", u"THI", u"TOL", u"TRI", u"TRY", u"UNC", u"VAR", u"VIT", u"WRO", u"ZYM"};
        std::array<QString, QXScrollPositions> k;
        k[0] = QString();
        k[1] = u" "_s;
        for (int i = 0; i < 98; ++i) {
            k[i + 2] = QString::fromUtf16(alphabet[i]);
        }
        k[100] = QXEndOfFileKey;
        return k;
    }();
    return keys;
}

int ScrollPosForText(QStringView text) {
    const auto& keys = ScrollPosKeys();
    // Starts at 1, so even an empty text gives 1, never 0. "Smith" passes "SFL" and stops at
    // "SMO", position 85.
    for (int i = 1; i < QXScrollPositions; ++i) {
        if (CompareTextCI(keys[i], text) >= 0) {
            return i;
        }
    }
    return 100;
}

int AverageCharWidthOf(int widthOf52Letters) {
    // Integer division: 363 gives 7 and 364 gives 8. The added 1 keeps the result above zero for a
    // width of 0.
    return widthOf52Letters / 52 + 1;
}

} // namespace zevra
