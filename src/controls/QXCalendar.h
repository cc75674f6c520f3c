#pragma once

#include "controls/DateRange.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QRect>
#include <QWidget>

#include <functional>

namespace zevra {

// The month grid of the date/time dialog: a row of day names (weeks start on Sunday) over six
// week rows of the shown month's days. Days outside the valid range are drawn on silver and
// cannot be chosen; today (by the local clock) is bold in square brackets.
//
// Keys: Left/Right one day, Up/Down one week, Home/End the month's first/last day, Page Up/
// Page Down one month back/forward (with Ctrl twelve); every move ends pulled back into the
// range.
class TQXCalendar : public QWidget {
public:
    explicit TQXCalendar(QWidget* parent = nullptr);

    QDate Date() const { return FDate; }
    // Shows `value`'s month with `value` selected, pulled into the range first (a day before a
    // set minimum becomes the minimum's day, after a set maximum the maximum's). OnChange is
    // raised when the date changes.
    void SetDate(QDate value);

    // Not owned. Assigning a range moves the calendar to today when today lies inside it,
    // else to the range's first day (the last one when only a maximum is set).
    TDateRange* ValidRange() const { return fValidRange; }
    void SetValidRange(TDateRange* range);
    // The range's limits; null without a range or for an unset limit.
    QDateTime MinDateTime() const;
    QDateTime MaxDateTime() const;

    // A day the range allows (every day without a range).
    bool IsDateAllowed(QDate day) const;
    // `day` pulled into the range.
    QDate ClampToRange(QDate day) const;

    // Grid geometry: column 0-6 (Sunday first), row 0 the day names, rows 1-6 the weeks.
    QRect CellRect(int column, int row) const;
    // The cell of a day of the shown month; an empty rectangle for other days.
    QRect DateRect(QDate day) const;
    // The text a day's cell shows: its number, "[" number "]" for today.
    static QString DayText(QDate day, QDate today);
    // The text colour on a cell background: each channel 255 where the background's is 128 or
    // less, else 0.
    static QColor TextColorFor(const QColor& background);
    // The background a day's cell is drawn on: silver out of range, the highlight colour for
    // the selected day, the base colour otherwise.
    QColor CellBackground(QDate day) const;

    // Raised when the date changes, by program or by the user.
    std::function<void()> OnChange;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The shown month's first day's column.
    int FirstColumn() const;
    QDate DateAtCell(int column, int row) const;

    QDate FDate;
    TDateRange* fValidRange = nullptr;
};

} // namespace zevra
