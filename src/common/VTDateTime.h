#pragma once

#include "platform/Exceptions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zevra {

// The server database's date-time number YYYMMDD.HHMMSS with YYY = year - 1700: 31 Dec 2024
// 14:05:09 is 3241231.140509. A whole number is a date without time; zero or a negative number
// means no date. Milliseconds are not represented.
using VTDateTime = double;

// A number that cannot be read as a VTDateTime; its message is "Invalid Vantrel Date".
class EVTDateTimeError : public EZevraError {
public:
    using EZevraError::EZevraError;
};

// The date-time as a VTDateTime, in local time; milliseconds are dropped. The result is the
// double nearest to the decimal YYYMMDD.HHMMSS. Raises EConvertError for an invalid date-time.
VTDateTime ToVTDateTime(const QDateTime& dateTime);

// The local date-time a VTDateTime stands for. Raises EVTDateTimeError ("Invalid Vantrel Date")
// when the integer part is not 7 digits (zero, negative numbers, years outside 1800-2699) and
// EConvertError when the month, day or a time field does not form a real date-time (month or
// day 00 included). Hour 24 reads as 23:59:59 of the same day. A wall-clock time that the local
// zone skips (a daylight-saving gap) is moved forward by the length of the gap.
QDateTime FromVTDateTime(VTDateTime value);

// The VTDateTime written with a picture: D/DD day, M/MM month number, MMM/MMMM month name,
// YY/YYYY year, H/HH hour, N/NN minute, S/SS second (letters in any case; a run is the same
// letter in the same case), text in double quotes copied literally, anything else copied.
// Empty for zero or a negative number; never raises.
QString VTDateTimeText(const QString& picture, VTDateTime value);

// The character at the 1-based index, or NUL when the index lies outside the text.
QChar CharAtOrNul(const QString& text, int index1);

// "Jan" ... "Dec" and "January" ... "December", in English whatever the locale.
const QStringList& ShortMonthNames();
const QStringList& LongMonthNames();

} // namespace zevra
