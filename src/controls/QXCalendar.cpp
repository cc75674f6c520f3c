/*
 * Draws one month as a grid of seven columns and seven rows and lets the user pick a day by mouse
 * or keyboard. FDate is both the selected day and the source of the shown month. Clicks and keys
 * work out a target day and hand it to SetDate, which clamps it, repaints and raises OnChange.
 * Painting and hit testing share DateAtCell, so what is drawn and what is clicked come from the
 * same day arithmetic.
 */
#include "controls/QXCalendar.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

const QColor Silver(192, 192, 192);
constexpr int Columns = 7;
constexpr int Rows = 7;

// Sunday 0 ... Saturday 6.
int SundayBasedDay(QDate day) {
    // Qt counts Monday as 1 and Sunday as 7; the remainder turns 7 into 0 and leaves 1 to 6 as
    // they are.
    return day.dayOfWeek() % 7;
}

} // namespace

TQXCalendar::TQXCalendar(QWidget* parent) : QWidget(parent), FDate(QDate::currentDate()) {
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TQXCalendar::sizeHint() const {
    const QFontMetrics fm(font());
    const int cell = qMax(fm.horizontalAdvance(u"[30]"_s), fm.horizontalAdvance(u"Wed"_s)) + 8;
    return {cell * Columns, (fm.height() + 6) * Rows};
}

QSize TQXCalendar::minimumSizeHint() const {
    return sizeHint();
}

QDateTime TQXCalendar::MinDateTime() const {
    return fValidRange ? fValidRange->MinDate() : QDateTime();
}

QDateTime TQXCalendar::MaxDateTime() const {
    return fValidRange ? fValidRange->MaxDate() : QDateTime();
}

bool TQXCalendar::IsDateAllowed(QDate day) const {
    if (!day.isValid()) {
        return false;
    }
    const QDateTime min = MinDateTime();
    const QDateTime max = MaxDateTime();
    // Only the days are compared: a minimum of 5 Mar 10:30 still allows 5 Mar as a whole, and the
    // time of day is not checked here.
    return !(min.isValid() && day < min.date()) && !(max.isValid() && day > max.date());
}

QDate TQXCalendar::ClampToRange(QDate day) const {
    const QDateTime min = MinDateTime();
    const QDateTime max = MaxDateTime();
    if (min.isValid() && day < min.date()) {
        return min.date();
    }
    if (max.isValid() && day > max.date()) {
        return max.date();
    }
    return day;
}

void TQXCalendar::SetDate(QDate value) {
    if (!value.isValid()) {
        return;
    }
    // Clamping comes before the comparison, so a key that runs past a limit and ends on the
    // current day raises no OnChange.
    value = ClampToRange(value);
    if (value == FDate) {
        return;
    }
    // Stored before OnChange is raised, so a handler that reads Date() gets the new day.
    FDate = value;
    update();
    if (OnChange) {
        OnChange();
    }
}

void TQXCalendar::SetValidRange(TDateRange* range) {
    fValidRange = range;
    const QDate today = QDate::currentDate();
    QDate start = today;
    if (!IsDateAllowed(today)) {
        const QDateTime min = MinDateTime();
        // If today is refused, at least one limit is set, so without a minimum the maximum must be
        // valid.
        start = min.isValid() ? min.date() : MaxDateTime().date();
    }
    // SetDate returns early when the day stays the same, but the silver days may have changed, so
    // the repaint is asked for here.
    update();
    SetDate(start);
}

int TQXCalendar::FirstColumn() const {
    return SundayBasedDay(QDate(FDate.year(), FDate.month(), 1));
}

QRect TQXCalendar::CellRect(int column, int row) const {
    if (column < 0 || column >= Columns || row < 0 || row >= Rows) {
        return {};
    }
    // Both edges are multiplied before dividing, so neighbours share an edge and no pixels are
    // left over: at width 100, column 0 spans 0 to 14 and column 6 spans 85 to 100.
    const int left = width() * column / Columns;
    const int right = width() * (column + 1) / Columns;
    const int top = height() * row / Rows;
    const int bottom = height() * (row + 1) / Rows;
    return {left, top, right - left, bottom - top};
}

QDate TQXCalendar::DateAtCell(int column, int row) const {
    if (row < 1 || row >= Rows || column < 0 || column >= Columns) {
        return {};
    }
    // In a month that starts on a Wednesday (first column 3), row 1 column 3 gives 0 + 3 - 3 + 1 =
    // 1, while column 2 gives 0 and counts as blank.
    const int day = (row - 1) * Columns + column - FirstColumn() + 1;
    if (day < 1 || day > FDate.daysInMonth()) {
        return {};
    }
    return {FDate.year(), FDate.month(), day};
}

QRect TQXCalendar::DateRect(QDate day) const {
    if (!day.isValid() || day.year() != FDate.year() || day.month() != FDate.month()) {
        return {};
    }
    // The reverse of DateAtCell: with first column 3, the 15th has slot 17, which is column 3 in
    // row 3.
    const int slot = FirstColumn() + day.day() - 1;
    return CellRect(slot % Columns, slot / Columns + 1);
}

QString TQXCalendar::DayText(QDate day, QDate today) {
    const QString number = QString::number(day.day());
    return day == today ? u"["_s + number + u"]"_s : number;
}

QColor TQXCalendar::TextColorFor(const QColor& background) {
    // Each channel flips by itself, so a coloured background can give coloured text: (0, 120, 215)
    // gives (255, 255, 0).
    const auto channel = [](int value) { return value <= 128 ? 255 : 0; };
    return {channel(background.red()), channel(background.green()), channel(background.blue())};
}

QColor TQXCalendar::CellBackground(QDate day) const {
    // Tested before the selection, so a selected day that the range no longer allows is still
    // drawn silver.
    if (!IsDateAllowed(day)) {
        return Silver;
    }
    if (day == FDate) {
        return palette().color(QPalette::Highlight);
    }
    return palette().color(QPalette::Base);
}

void TQXCalendar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const QDate today = QDate::currentDate();
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    // Day names, Sunday first.
    for (int column = 0; column < Columns; ++column) {
        const QRect cell = CellRect(column, 0);
        const QColor background = pal.color(QPalette::Button);
        painter.fillRect(cell, background);
        painter.setPen(TextColorFor(background));
        painter.setFont(font());
        // QLocale counts Sunday as 7, so column 0 asks for 7 and the others use their own number.
        const int weekday = column == 0 ? 7 : column;
        painter.drawText(cell, Qt::AlignCenter, english.dayName(weekday, QLocale::ShortFormat));
    }

    for (int row = 1; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const QRect cell = CellRect(column, row);
            const QDate day = DateAtCell(column, row);
            if (!day.isValid()) {
                painter.fillRect(cell, pal.color(QPalette::Base));
                continue;
            }
            const QColor background = CellBackground(day);
            painter.fillRect(cell, background);
            QFont cellFont = font();
            cellFont.setBold(day == today);
            painter.setFont(cellFont);
            painter.setPen(TextColorFor(background));
            painter.drawText(cell, Qt::AlignCenter, DayText(day, today));
            if (day == FDate && hasFocus()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = cell.adjusted(1, 1, -1, -1);
                focus.backgroundColor = background;
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
        }
    }
}

void TQXCalendar::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    // Also keeps the divisions below from dividing by zero.
    if (width() <= 0 || height() <= 0 || !rect().contains(at)) {
        return;
    }
    const int column = at.x() * Columns / width();
    const int row = at.y() * Rows / height();
    const QDate day = DateAtCell(column, row);
    // Blank cells and the row of day names give an invalid date, which is refused here as well.
    if (IsDateAllowed(day)) {
        SetDate(day);
    }
}

void TQXCalendar::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const int monthStep = ctrl ? 12 : 1;
    QDate target;
    switch (event->key()) {
    case Qt::Key_Left:
        target = FDate.addDays(-1);
        break;
    case Qt::Key_Right:
        target = FDate.addDays(1);
        break;
    case Qt::Key_Up:
        target = FDate.addDays(-7);
        break;
    case Qt::Key_Down:
        target = FDate.addDays(7);
        break;
    case Qt::Key_Home:
        target = QDate(FDate.year(), FDate.month(), 1);
        break;
    case Qt::Key_End:
        target = QDate(FDate.year(), FDate.month(), FDate.daysInMonth());
        break;
    case Qt::Key_PageUp:
        // addMonths shortens the day where needed: 31 March goes back to the last day of February.
        target = FDate.addMonths(-monthStep);
        break;
    case Qt::Key_PageDown:
        target = FDate.addMonths(monthStep);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even if the date stays put at a limit, so the key does not travel on to the parent.
    event->accept();
    SetDate(target);
}

} // namespace zevra
