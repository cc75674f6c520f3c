#pragma once

#include "common/VTDateTime.h"
#include "controls/DateRange.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>

namespace zevra {

// `value` written with a picture of VTDateTimeText ("mm/dd/yyyy hh:nn:ss" and the like); empty
// for a null date-time.
QString DateTimePictureText(const QString& picture, const QDateTime& value);

// A date-time relative to `today`: "T", "T+n" for a later day, "T-n" for an earlier one, then,
// unless the time is exactly midnight, "@hh:nn". The day after tomorrow at 08:30 is "T+2@08:30".
QString RelativeTimeText(const QDateTime& value, QDate today);

// Reads a typed time the way the dialog accepts one: "h", "h:mm" or "h:mm:ss" (one or two digits
// a field, blanks around the text ignored), optionally followed by AM or PM (or A or P) for a
// twelve-hour clock. False for anything else.
bool ReadTimeText(const QString& text, QTime& time);
// The same, raising EConvertError for a text that is not a time.
QTime TimeOfText(const QString& text);

// Runs `action`; a failure (a server call, a conversion, anything else it raises) is shown in a
// top-most error box instead of leaving through the event loop. For handlers of user actions.
void RunShowingErrors(const std::function<void()>& action);

// The date/time picker: a non-visual component whose Execute shows the "Select Date/Time"
// window (TQXfrmDtTm) modally for one use.
class TQXDateTimeDlg {
public:
    // Starts at the server's today (midnight), no range, neither date-only nor time required.
    TQXDateTimeDlg();

    // Shows the window; true when the user accepted it, DateTime and RelativeTime then hold the
    // choice. `parent` is the window it is modal over (none: the active window).
    bool Execute(QWidget* parent = nullptr);

    QDateTime DateTime() const { return FDateTime; }
    void SetDateTime(const QDateTime& value) { FDateTime = value; }
    // DateTime as a VTDateTime; writing is ignored unless the value is greater than 0, else
    // DateTime becomes its conversion (FromVTDateTime's errors reach the caller).
    double VTDateTime() const;
    void SetVTDateTime(double value);
    // On: RequireTime off and DateTime loses its time.
    bool DateOnly() const { return FDateOnly; }
    void SetDateOnly(bool value);
    // On: DateOnly off.
    bool RequireTime() const { return FRequireTime; }
    void SetRequireTime(bool value);
    // "NOW" when the Now button was the last choice, else the relative text of DateTime.
    QString RelativeTime() const { return FRelativeTime; }
    // Borrowed for Execute, not owned; may be null.
    TDateRange* DateRange() const { return fDateRange; }
    void SetDateRange(TDateRange* range) { fDateRange = range; }

private:
    QDateTime FDateTime;
    bool FDateOnly = false;
    bool FRequireTime = false;
    QString FRelativeTime;
    TDateRange* fDateRange = nullptr;
};

} // namespace zevra
