/*
 * Turns typed or transmitted date texts into integer date keys and back. ParseDateText cuts its
 * input at "@", lets the marks in the date part choose one parser, and adds the time at the end;
 * ParseDateNumber reads the numeric form that DateNumberText writes. Both readers send their dates
 * through KeyOfDate, so the year range and the calendar check hold for each accepted text. Nothing
 * here reads the clock or keeps state: the current moment comes in as an argument, and unreadable
 * input gives an empty result.
 */
#include "DateNumbers.h"

#include <array>

namespace zevra::server {

namespace {

// These years give 100 to 999 once 1700 is taken off, so the day part of a key always has exactly
// seven digits, as ParseDateNumber demands.
bool YearFits(int year) {
    return year >= 1800 && year <= 2699;
}

// Accepts only ASCII 0 to 9, so signs, blanks and digits of other scripts fail. An empty text
// fails too.
bool AllDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The number of a run of 1 to `maxDigits` digits, or -1.
int SmallNumber(QStringView text, int maxDigits) {
    // The length limit also keeps the sum from overflowing an int. Since no sign is accepted, -1
    // cannot be mistaken for a number that was read.
    if (text.size() > maxDigits || !AllDigits(text))
        return -1;
    int value = 0;
    for (QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// Refuses days that do not exist, such as 30 February, before DateKey, which does no checks, packs
// the numbers.
std::optional<qint64> KeyOfDate(int year, int month, int day) {
    if (!YearFits(year) || !QDate::isValid(year, month, day))
        return std::nullopt;
    return DateKey(year, month, day);
}

// "hh:mm" or "hh:mm:ss" as seconds of the day.
std::optional<int> ParseTime(QStringView text) {
    // The hour may have one or two digits, but minutes and seconds need exactly two: "9:05" gives
    // 9 * 3600 + 5 * 60 = 32700, while "9:5" and "9:05:" are refused. Hour 24 is refused here,
    // unlike in ParseDateNumber.
    const qsizetype first = text.indexOf(u':');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = text.indexOf(u':', first + 1);
    const int hour = SmallNumber(text.first(first), 2);
    const QStringView minuteText =
        second < 0 ? text.sliced(first + 1) : text.sliced(first + 1, second - first - 1);
    const int minute = minuteText.size() == 2 ? SmallNumber(minuteText, 2) : -1;
    int secondValue = 0;
    if (second >= 0) {
        const QStringView secondText = text.sliced(second + 1);
        secondValue = secondText.size() == 2 ? SmallNumber(secondText, 2) : -1;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || secondValue < 0 || secondValue > 59)
        return std::nullopt;
    return hour * 3600 + minute * 60 + secondValue;
}

// Gives 1 to 12, or 0 for an unknown name. Only the full name or exactly its first three letters
// match, so "SEPT" does not.
int MonthOfName(QStringView name) {
    static constexpr std::array<const char16_t*, 12> kLong = {
        u"JANUARY", u"FEBRUARY", u"MARCH",     u"APRIL",   u"MAY",      u"JUNE",
        u"JULY",    u"AUGUST",   u"SEPTEMBER", u"OCTOBER", u"NOVEMBER", u"DECEMBER"};
    for (int i = 0; i < 12; ++i) {
        const QStringView full(kLong[size_t(i)]);
        if (name.compare(full, Qt::CaseInsensitive) == 0 ||
            (name.size() == 3 && name.compare(full.first(3), Qt::CaseInsensitive) == 0))
            return i + 1;
    }
    return 0;
}

// mm/dd/yyyy or mm/dd/yy. A two-digit year is taken within the 80 years before and 20 after now.
std::optional<qint64> ParseSlashDate(QStringView text, const QDate& today) {
    const qsizetype a = text.indexOf(u'/');
    const qsizetype b = a < 0 ? -1 : text.indexOf(u'/', a + 1);
    if (b < 0)
        return std::nullopt;
    const int month = SmallNumber(text.first(a), 2);
    const int day = SmallNumber(text.sliced(a + 1, b - a - 1), 2);
    const QStringView yearText = text.sliced(b + 1);
    int year = -1;
    if (yearText.size() == 4) {
        year = SmallNumber(yearText, 4);
    } else if (yearText.size() == 2) {
        const int yy = SmallNumber(yearText, 2);
        if (yy >= 0) {
            // Starts from the current century and moves a year outside the window by 100. In 2024
            // the window is 1945 to 2044: 44 stays 2044 and 45 becomes 1945. The upward move
            // matters late in a century: in 2085, 05 becomes 2105.
            const int century = today.year() / 100 * 100;
            year = century + yy;
            if (year > today.year() + 20)
                year -= 100;
            else if (year <= today.year() - 80)
                year += 100;
        }
    }
    if (month < 0 || day < 0 || year < 0)
        return std::nullopt;
    return KeyOfDate(year, month, day);
}

// yyyy-mm-dd
std::optional<qint64> ParseIsoDate(QStringView text) {
    // Eight characters is the shortest form, "2024-1-5", as month and day may have one digit. The
    // length check also keeps at(4) inside the text.
    if (text.size() < 8 || text.at(4) != u'-')
        return std::nullopt;
    const qsizetype b = text.indexOf(u'-', 5);
    if (b < 0)
        return std::nullopt;
    const int year = text.first(4).size() == 4 ? SmallNumber(text.first(4), 4) : -1;
    const int month = SmallNumber(text.sliced(5, b - 5), 2);
    const int day = SmallNumber(text.sliced(b + 1), 2);
    if (year < 0 || month < 0 || day < 0)
        return std::nullopt;
    return KeyOfDate(year, month, day);
}

// "mmm d,yyyy" with a short or long month name; blanks around the comma are allowed.
std::optional<qint64> ParseNamedDate(QStringView text) {
    const qsizetype blank = text.indexOf(u' ');
    const qsizetype comma = text.indexOf(u',');
    // A missing comma gives -1, which is below any blank position, so the second test covers it as
    // well.
    if (blank <= 0 || comma < blank)
        return std::nullopt;
    const int month = MonthOfName(text.first(blank));
    const int day = SmallNumber(text.sliced(blank + 1, comma - blank - 1).trimmed(), 2);
    const QStringView yearText = text.sliced(comma + 1).trimmed();
    const int year = yearText.size() == 4 ? SmallNumber(yearText, 4) : -1;
    if (month == 0 || day < 0 || year < 0)
        return std::nullopt;
    return KeyOfDate(year, month, day);
}

} // namespace

// Fractions of a second are dropped, as a key ends at whole seconds.
qint64 DateKeyOf(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    return DateKey(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

qint64 DateKeyOf(QDate date) {
    return DateKey(date.year(), date.month(), date.day());
}

// Splits 3241231140509 into day 3241231 and time 140509, then into 324 + 1700 = 2024, 12, 31 and
// 14, 5, 9.
QDateTime DateTimeOfKey(qint64 key) {
    const qint64 day = key / KeysPerDay;
    const int time = int(key % KeysPerDay);
    const QDate date(int(day / 10000) + 1700, int(day / 100 % 100), int(day % 100));
    const QTime clock(time / 10000, time / 100 % 100, time % 100);
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock);
}

std::optional<qint64> ParseDateNumber(QStringView text) {
    const qsizetype point = text.indexOf(u'.');
    const QStringView dayText = point < 0 ? text : text.first(point);
    const QStringView timeText = point < 0 ? QStringView() : text.sliced(point + 1);
    // A point with nothing after it is refused, because AllDigits fails on an empty text. The
    // limit of six also keeps the padding length below from going negative.
    if (dayText.size() != 7 || !AllDigits(dayText) ||
        (point >= 0 && (timeText.size() > 6 || !AllDigits(timeText))))
        return std::nullopt;
    const int day = dayText.toInt();
    const std::optional<qint64> date = KeyOfDate(day / 10000 + 1700, day / 100 % 100, day % 100);
    if (!date)
        return std::nullopt;
    QString padded = timeText.toString();
    // The digits after the point are a fraction whose trailing zeros may be missing, so zeros go
    // on the right: "1405" becomes 140500 and "1" becomes 100000, ten o'clock. No time at all
    // reads as midnight.
    padded.append(QString(6 - padded.size(), u'0'));
    const int hhmmss = padded.toInt();
    int hour = hhmmss / 10000, minute = hhmmss / 100 % 100, second = hhmmss % 100;
    // Keeps the end of the day on the same day and gives a time that DateTimeOfKey accepts.
    if (hour == 24 && minute == 0 && second == 0) {
        hour = 23;
        minute = 59;
        second = 59;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return *date + hour * 10000 + minute * 100 + second;
}

QString DateNumberText(qint64 key) {
    QString text = QString::number(key / KeysPerDay);
    int time = int(key % KeysPerDay);
    if (time != 0) {
        // Zeros on the left keep the hour in place: nine o'clock is 90000, padded to 090000 and
        // then cut to "09". Time is not zero here, so the cutting stops at some other digit.
        QString fraction = QStringLiteral("%1").arg(time, 6, 10, QLatin1Char('0'));
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        text += u'.' + fraction;
    }
    return text;
}

std::optional<qint64> ParseDateText(QStringView input, QStringView flags, const QDateTime& now) {
    const bool timeAllowed = flags.isEmpty() || flags.contains(u'T', Qt::CaseInsensitive);
    const bool secondsAllowed = flags.isEmpty() || flags.contains(u'S', Qt::CaseInsensitive);
    // Upper case lets the later comparisons with T, N and their long forms use plain equality.
    const QString text = input.trimmed().toString().toUpper();
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;

    const qsizetype at = text.indexOf(u'@');
    const QStringView datePart = at < 0 ? QStringView(text) : QStringView(text).first(at);
    std::optional<int> time;
    if (at >= 0) {
        if (!timeAllowed)
            return std::nullopt;
        time = ParseTime(QStringView(text).sliced(at + 1));
        if (!time)
            return std::nullopt;
    }

    const QDate today = now.date();
    std::optional<qint64> day;
    if (datePart == u"T" || datePart == u"TODAY") {
        day = KeyOfDate(today.year(), today.month(), today.day());
    } else if (datePart == u"N" || datePart == u"NOW") {
        day = KeyOfDate(today.year(), today.month(), today.day());
        // A time typed after "@" wins over the clock, so "N@8:00" means today at eight.
        if (!time && timeAllowed) {
            const QTime clock = now.time();
            time = clock.hour() * 3600 + clock.minute() * 60 + clock.second();
        }
    } else if (datePart.size() >= 3 && datePart.at(0) == u'T' &&
               (datePart.at(1) == u'+' || datePart.at(1) == u'-')) {
        // This form is tested before the one with dashes, or "T-7" would go to ParseIsoDate and
        // fail. Up to six digits are read; an offset that leaves the accepted years is refused by
        // KeyOfDate.
        const int offset = SmallNumber(datePart.sliced(2), 6);
        if (offset < 0)
            return std::nullopt;
        const QDate moved = today.addDays(datePart.at(1) == u'+' ? offset : -offset);
        day = KeyOfDate(moved.year(), moved.month(), moved.day());
    } else if (datePart.contains(u'/')) {
        day = ParseSlashDate(datePart, today);
    } else if (datePart.contains(u'-')) {
        day = ParseIsoDate(datePart);
    } else if (datePart.contains(u',')) {
        day = ParseNamedDate(datePart);
    }
    if (!day)
        return std::nullopt;
    if (!time)
        return day;
    int seconds = *time;
    // Cuts down to the full minute without rounding: 14:05:09 is 50709 seconds and becomes 50700.
    if (!secondsAllowed)
        seconds -= seconds % 60;
    // Packs the seconds of the day as HHMMSS: 50700 gives 14 * 10000 + 5 * 100 + 0 = 140500, which
    // is added to the day's key.
    return *day + (seconds / 3600) * 10000 + (seconds / 60 % 60) * 100 + seconds % 60;
}

} // namespace zevra::server
