/*
 * Turns date-times into text and back for a date/time picker, and runs the picker's window.
 * Execute copies the stored date-time, range and flags into a fresh form, shows it modally and,
 * once accepted, stores the form's date with its parsed time and a text relative to the server's
 * today. Date-only and time-required exclude each other: switching one on clears the other. Typed
 * times go through one parser, which reports failure as false or, through TimeOfText, as an
 * exception.
 */
#include "controls/QXDateTimeDlg.h"

#include "common/ui/WindowHelpers.h"
#include "controls/QXDateServer.h"
#include "controls/QXfrmDtTm.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

QString DateTimePictureText(const QString& picture, const QDateTime& value) {
    if (!value.isValid()) {
        return {};
    }
    return VTDateTimeText(picture, ToVTDateTime(value));
}

QString RelativeTimeText(const QDateTime& value, QDate today) {
    // Counts calendar days between the two dates, whatever the clock times: with today on 10
    // March, 8 March 14:05 gives -2 and the text "T-2@14:05".
    const qint64 days = today.daysTo(value.date());
    QString text = u"T"_s;
    if (days > 0) {
        text += u"+"_s + QString::number(days);
    } else if (days < 0) {
        // The number brings its own minus sign; only the plus above has to be written out.
        text += QString::number(days);
    }
    const QTime time = value.time();
    if (time != QTime(0, 0)) {
        text +=
            u"@%1:%2"_s.arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
    }
    return text;
}

bool ReadTimeText(const QString& text, QTime& time) {
    static const QRegularExpression pattern(
        u"^\\s*(\\d{1,2})(?::(\\d{1,2})(?::(\\d{1,2}))?)?\\s*(AM|PM|A|P)?\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    int hour = match.captured(1).toInt();
    const int minute = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
    const int second = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    const QString half = match.captured(4).toUpper();
    // With a half-day mark the hour must be 1 to 12, so "0 AM" and "13 PM" fail. The remainder by
    // 12 turns 12 into 0 before the afternoon's 12 is added: 12 AM is 0, 12 PM is 12, 3 PM is 15.
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        const bool pm = half.startsWith(u'P');
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // Written only on success; after a false return the caller's time is as it was.
    time = QTime(hour, minute, second);
    return true;
}

QTime TimeOfText(const QString& text) {
    QTime time;
    if (!ReadTimeText(text, time)) {
        throw EConvertError(u"'%1' is not a valid time"_s.arg(text));
    }
    return time;
}

void RunShowingErrors(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        TopMostMessageBox(ExceptionMessage(error), u"Error"_s, mb::OK | mb::ICONERROR);
    } catch (...) {
        TopMostMessageBox(u"Unexpected error"_s, u"Error"_s, mb::OK | mb::ICONERROR);
    }
}

// ---- TQXDateTimeDlg -------------------------------------------------------------------------------------

TQXDateTimeDlg::TQXDateTimeDlg() : FDateTime(ServerToday(), QTime(0, 0)) {}

double TQXDateTimeDlg::VTDateTime() const {
    return ToVTDateTime(FDateTime);
}

void TQXDateTimeDlg::SetVTDateTime(double value) {
    if (value > 0) {
        FDateTime = FromVTDateTime(value);
    }
}

void TQXDateTimeDlg::SetDateOnly(bool value) {
    FDateOnly = value;
    if (value) {
        FRequireTime = false;
        FDateTime = QDateTime(FDateTime.date(), QTime(0, 0));
    }
}

void TQXDateTimeDlg::SetRequireTime(bool value) {
    FRequireTime = value;
    if (value) {
        FDateOnly = false;
    }
}

bool TQXDateTimeDlg::Execute(QWidget* parent) {
    TQXfrmDtTm form(parent ? parent : QApplication::activeWindow());
    if (fDateRange && fDateRange->HasLimit()) {
        form.setWindowTitle(form.windowTitle() + u" between "_s +
                            DateTimePictureText(u"mmm dd,YY@hh:nn "_s, fDateRange->MinDate()) + u" and "_s +
                            DateTimePictureText(u"mmm dd,YY@hh:nn"_s, fDateRange->MaxDate()));
    }
    form.calSelect->SetValidRange(fDateRange);
    form.calSelect->SetDate(FDateTime.date());
    form.TimeIsRequired = FRequireTime;
    // A date-only choice offers no time and returns none.
    if (!FDateOnly && FDateTime.time() != QTime(0, 0)) {
        // Midnight puts no text in the box, matching the reading below, where an empty box means
        // midnight.
        form.txtTime->setText(DateTimePictureText(u"hh:nn"_s, FDateTime));
    }
    form.calSelectChange();
    form.EnableButtons();
    if (FDateOnly) {
        form.ShowDateOnly();
    }
    if (form.exec() != QDialog::Accepted) {
        return false;
    }
    QDateTime result(form.calSelect->Date(), QTime(0, 0));
    const QString timeText = form.txtTime->text().trimmed();
    if (!FDateOnly && !timeText.isEmpty()) {
        // Can throw EConvertError. The members are assigned only after this, so a bad text leaves
        // the previous choice whole.
        result.setTime(TimeOfText(timeText));
    }
    FDateTime = result;
    // Set only here: the setters change FDateTime without touching this text.
    FRelativeTime = form.NowPressed() ? u"NOW"_s : RelativeTimeText(FDateTime, ServerToday());
    return true;
}

} // namespace zevra
