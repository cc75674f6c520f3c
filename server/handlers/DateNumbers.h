#pragma once

// Date/time numbers on integers. The store keeps a date/time as a date key, the number
// YYYMMDD.HHMMSS (YYY = year - 1700) times 1,000,000: 31 Dec 2024 14:05:09 is 3241231140509.
// Keys sort like the dates they stand for, and the day of a key is key / 1,000,000.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace zevra::server {

inline constexpr qint64 KeysPerDay = 1'000'000;

// The key of a calendar date and time; no check.
constexpr qint64 DateKey(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return (qint64(year - 1700) * 10000 + month * 100 + day) * KeysPerDay + hour * 10000 + minute * 100 +
           second;
}
qint64 DateKeyOf(const QDateTime& local);
qint64 DateKeyOf(QDate date);
// The local date-time of a key, invalid when the key names none.
QDateTime DateTimeOfKey(qint64 key);

// A date/time number as the client writes it ("3241231", "3241231.1405"): digits only, seven
// before the point, at most six after it, a real date of the years 1800 to 2699 and a real time
// (hour 24 with nothing after it reads as 23:59:59, as the client does). Empty otherwise.
std::optional<qint64> ParseDateNumber(QStringView text);

// The shortest text of the key's number: "3241231" for a whole day, "3241231.1405" otherwise.
QString DateNumberText(qint64 key);

// The date text a user types into a date box, read as the date box's server does: T, TODAY,
// N, NOW, T+n, T-n, mm/dd/yyyy, mm/dd/yy, yyyy-mm-dd and "mmm d,yyyy" (month names short or
// long), letters in any case, each with an optional @hh:mm or @hh:mm:ss. `flags` ("TSX"): without
// "T" no time is accepted (and NOW gives the day only), without "S" seconds are dropped; empty
// flags mean "TSX". `now` is the server's clock. Empty for anything else.
std::optional<qint64> ParseDateText(QStringView text, QStringView flags, const QDateTime& now);

} // namespace zevra::server
