#include "common/VTDateTime.h"

#include <QTime>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

QString InvalidVantrelDate() {
    return u"Invalid Vantrel Date"_s;
}

// The decimal text the number is read from: fixed notation, six decimals, "." as separator.
QString FixedSixDecimals(double value) {
    return QString::number(value, 'f', 6);
}

// A run of characters of `text` (1-based `first`, `count` long) as a whole number; 0 when the
// characters are missing or not a number.
int NumberAt(const QString& text, int first, int count) {
    bool ok = false;
    const int number = QStringView(text).mid(first - 1, count).toInt(&ok);
    return ok ? number : 0;
}

// The local date-time with the given wall-clock reading. Qt reports a reading inside a
// daylight-saving gap as invalid; such a reading is taken with the offset in force before the
// gap, which moves it forward by the length of the gap.
QDateTime LocalDateTime(QDate date, QTime time) {
    QDateTime result(date, time, Qt::LocalTime);
    if (result.isValid()) {
        return result;
    }
    const QDateTime asUtc(date, time, Qt::UTC);
    const QDateTime dayBefore = asUtc.addDays(-1).toLocalTime();
    const qint64 msecs = asUtc.toMSecsSinceEpoch() - qint64(dayBefore.offsetFromUtc()) * 1000;
    result = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    if (!result.isValid()) {
        throw EConvertError(u"The time %1 of %2 does not exist in local time"_s.arg(
            time.toString(u"HH:mm:ss"_s), date.toString(Qt::ISODate)));
    }
    return result;
}

QString TwoDigits(int number) {
    return u"%1"_s.arg(number, 2, 10, QChar(u'0'));
}

} // namespace

VTDateTime ToVTDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid()) {
        throw EConvertError(u"Invalid date-time: it cannot be written as a Vantrel date"_s);
    }
    const QDateTime local = dateTime.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // All in integers: (YYYMMDD * 1e6 + HHMMSS) is exact well within 53 bits, and one IEEE
    // division by the exact 1e6 rounds once, to the double nearest the decimal number.
    const std::int64_t day = (std::int64_t(date.year()) - 1700) * 10000 + date.month() * 100 + date.day();
    const std::int64_t timeOfDay = time.hour() * 10000 + time.minute() * 100 + time.second();
    return double(day * 1000000 + timeOfDay) / 1000000.0;
}

QDateTime FromVTDateTime(VTDateTime value) {
    // Zero and negative numbers mean no date. Negative ones must be refused before the text
    // step: "-100101.000000" has a 7-character integer part and would read as 1 Jan 1690.
    // Non-finite and very large numbers never have a 7-digit integer part either.
    if (!(value > 0) || !std::isfinite(value) || value >= 1e15) {
        throw EVTDateTimeError(InvalidVantrelDate());
    }
    const QString text = FixedSixDecimals(value);
    const qsizetype point = text.indexOf(u'.');
    const QString dateText = point < 0 ? text : text.left(point);
    QString timeText = (point < 0 ? QString() : text.mid(point + 1)) + u"000000"_s;
    if (dateText.size() != 7) {
        throw EVTDateTimeError(InvalidVantrelDate());
    }
    if (timeText.startsWith(u"24"_s)) {
        timeText = u"23595959"_s;
    }
    const int year = NumberAt(dateText, 1, 3) + 1700;
    const int month = NumberAt(dateText, 4, 2);
    const int day = NumberAt(dateText, 6, 2);
    const int hour = NumberAt(timeText, 1, 2);
    const int minute = NumberAt(timeText, 3, 2);
    const int second = NumberAt(timeText, 5, 2);

    const QDate date(year, month, day);
    if (!date.isValid()) {
        throw EConvertError(u"Invalid date in Vantrel date %1: year %2, month %3, day %4"_s.arg(
            text, QString::number(year), TwoDigits(month), TwoDigits(day)));
    }
    if (!QTime::isValid(hour, minute, second)) {
        throw EConvertError(u"Invalid time in Vantrel date %1: hour %2, minute %3, second %4"_s.arg(
            text, TwoDigits(hour), TwoDigits(minute), TwoDigits(second)));
    }
    return LocalDateTime(date, QTime(hour, minute, second));
}

QChar CharAtOrNul(const QString& text, int index1) {
    if (index1 < 1 || index1 > text.size()) {
        return QChar(u'\0');
    }
    return text.at(index1 - 1);
}

QString VTDateTimeText(const QString& picture, VTDateTime value) {
    if (!(value > 0)) {
        return {};
    }
    const QString digits = FixedSixDecimals(value) + u"0000000"_s;
    const int year = NumberAt(digits, 1, 3) + 1700;
    const int month = NumberAt(digits, 4, 2);
    const int day = NumberAt(digits, 6, 2);
    const int hour = NumberAt(digits, 9, 2);
    const int minute = NumberAt(digits, 11, 2);
    const int second = NumberAt(digits, 13, 2);

    QString result;
    result.reserve(picture.size() + 8);
    const int length = int(qMin<qsizetype>(picture.size(), std::numeric_limits<int>::max()));
    int i = 1;
    while (i <= length) {
        const QChar c = CharAtOrNul(picture, i);
        if (c == u'"') {
            int j = i + 1;
            while (j <= length && CharAtOrNul(picture, j) != u'"') {
                ++j;
            }
            result += QStringView(picture).mid(i, j - i - 1);
            i = j + 1; // past the closing quote (or the end)
            continue;
        }
        int run = 1;
        while (i + run <= length && CharAtOrNul(picture, i + run) == c) {
            ++run;
        }
        const auto number = [run](int n) { return run == 1 ? QString::number(n) : TwoDigits(n); };
        switch (c.toUpper().unicode()) {
        case u'D':
            if (day != 0 && run <= 2) {
                result += number(day);
            }
            break;
        case u'M':
            if (run <= 2) {
                if (month != 0) {
                    result += number(month);
                }
            } else if (run <= 4 && month >= 1 && month <= 12) {
                result += (run == 3 ? ShortMonthNames() : LongMonthNames()).at(month - 1);
            }
            break;
        case u'Y':
            if (run == 2) {
                result += QString::number(year).mid(2, 2);
            } else if (run == 4) {
                result += QString::number(year);
            }
            break;
        case u'H':
            if (run <= 2) {
                result += number(hour);
            }
            break;
        case u'N':
            if (run <= 2) {
                result += number(minute);
            }
            break;
        case u'S':
            if (run <= 2) {
                result += number(second);
            }
            break;
        default:
            result += QStringView(picture).mid(i - 1, run);
            break;
        }
        i += run;
    }
    return result;
}

const QStringList& ShortMonthNames() {
    static const QStringList names{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                   u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    return names;
}

const QStringList& LongMonthNames() {
    static const QStringList names{u"January"_s,   u"February"_s, u"March"_s,    u"April"_s,
                                   u"May"_s,       u"June"_s,     u"July"_s,     u"August"_s,
                                   u"September"_s, u"October"_s,  u"November"_s, u"December"_s};
    return names;
}

} // namespace zevra
