// The dialog's month grid and its hour/minute lists: keys, mouse, range limits and marks, with
// real key and mouse input under the offscreen platform.

#include "controls/DateRange.h"
#include "controls/QXCalendar.h"
#include "controls/QXDtTmListBox.h"

#include <QPainter>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// The background expected for days and list items outside the limits. Its channels are above 128,
// so TextColorFor puts black text on it.
const QColor Silver(192, 192, 192);

// Builds the 24 hour texts, where the row number equals the hour, so limits and item indexes can
// be compared directly. Hours below 10 get two blanks in front, and 12 is marked as "12 --".
QStringList HourItems() {
    QStringList items;
    for (int hour = 0; hour < 24; ++hour) {
        items << (hour < 10 ? u"  "_s + QString::number(hour)
                            : QString::number(hour) + (hour == 12 ? u" --"_s : QString()));
    }
    return items;
}

// Hour and minute default to midnight. Several limits below carry a time on purpose, to show that
// the calendar compares days.
QDateTime At(int y, int m, int d, int h = 0, int n = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, n));
}

} // namespace

// The tests keep no shared state: each builds its own range, calendar or list, so they can run in
// any order.
class TestQXDateCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An invalid date-time in the min or max column means no limit on that side. The keys are
    // stored as int because the column type is int, and they are cast back when sent.
    void calendarKeys_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDateTime>("min");
        QTest::addColumn<QDateTime>("max");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QDate>("expected");
        const QDateTime none;
        QTest::newRow("right into a leap day")
            << QDate(2024, 2, 28) << none << none << int(Qt::Key_Right) << false << QDate(2024, 2, 29);
        QTest::newRow("left over the month start")
            << QDate(2024, 3, 1) << none << none << int(Qt::Key_Left) << false << QDate(2024, 2, 29);
        QTest::newRow("down a week") << QDate(2024, 12, 28) << none << none << int(Qt::Key_Down) << false
                                     << QDate(2025, 1, 4);
        // Seven days back from March 3 is February 25, because February 2024 has 29 days.
        QTest::newRow("up a week") << QDate(2024, 3, 3) << none << none << int(Qt::Key_Up) << false
                                   << QDate(2024, 2, 25);
        QTest::newRow("home") << QDate(2024, 3, 17) << none << none << int(Qt::Key_Home) << false
                              << QDate(2024, 3, 1);
        QTest::newRow("end") << QDate(2024, 2, 3) << none << none << int(Qt::Key_End) << false
                             << QDate(2024, 2, 29);
        QTest::newRow("page up keeps the day where it exists")
            << QDate(2024, 3, 15) << none << none << int(Qt::Key_PageUp) << false << QDate(2024, 2, 15);
        // February has no 31st, so the day is cut to the last one the month has, the 29th in 2024.
        QTest::newRow("page up to a shorter month")
            << QDate(2024, 3, 31) << none << none << int(Qt::Key_PageUp) << false << QDate(2024, 2, 29);
        QTest::newRow("page down over the year")
            << QDate(2024, 12, 31) << none << none << int(Qt::Key_PageDown) << false << QDate(2025, 1, 31);
        // With Ctrl the step is a year instead of a month. February 29 does not exist in 2025, so
        // the result is the 28th.
        QTest::newRow("ctrl page down: a year")
            << QDate(2024, 2, 29) << none << none << int(Qt::Key_PageDown) << true << QDate(2025, 2, 28);
        QTest::newRow("ctrl page up: a year")
            << QDate(2024, 7, 4) << none << none << int(Qt::Key_PageUp) << true << QDate(2023, 7, 4);
        // The minimum is March 5 at 10:30, and March 5 as a whole is still allowed. The day before
        // is not, so the date stays.
        QTest::newRow("left at the minimum stays") << QDate(2024, 3, 5) << At(2024, 3, 5, 10, 30) << none
                                                   << int(Qt::Key_Left) << false << QDate(2024, 3, 5);
        // A month back from March 20 is February 20, before the minimum. The move is not refused
        // but ends on the nearest allowed day, March 5.
        QTest::newRow("page up is pulled to the minimum")
            << QDate(2024, 3, 20) << At(2024, 3, 5, 10, 30) << none << int(Qt::Key_PageUp) << false
            << QDate(2024, 3, 5);
        QTest::newRow("right at the maximum stays") << QDate(2024, 3, 10) << none << At(2024, 3, 10, 8)
                                                    << int(Qt::Key_Right) << false << QDate(2024, 3, 10);
        // A year on would be March 1, 2025, past the maximum, so the move stops on June 10, 2024.
        QTest::newRow("ctrl page down is pulled to the maximum")
            << QDate(2024, 3, 1) << none << At(2024, 6, 10, 8) << int(Qt::Key_PageDown) << true
            << QDate(2024, 6, 10);
        QTest::newRow("home is pulled to the minimum")
            << QDate(2024, 3, 9) << At(2024, 3, 5) << At(2024, 3, 20) << int(Qt::Key_Home) << false
            << QDate(2024, 3, 5);
        // March 9 plus seven days is March 16, still before the 20th, so the limits have no
        // effect.
        QTest::newRow("inside the range moves freely")
            << QDate(2024, 3, 9) << At(2024, 3, 5) << At(2024, 3, 20) << int(Qt::Key_Down) << false
            << QDate(2024, 3, 16);
    }
    void calendarKeys() {
        QFETCH(QDate, start);
        QFETCH(QDateTime, min);
        QFETCH(QDateTime, max);
        QFETCH(int, key);
        QFETCH(bool, ctrl);
        QFETCH(QDate, expected);
        // Declared before the calendar, which is given its address, so the range outlives the
        // calendar when the test ends.
        TDateRange range;
        range.SetMinDate(min);
        range.SetMaxDate(max);
        TQXCalendar calendar;
        calendar.resize(196, 140);
        calendar.SetValidRange(&range);
        // Has to follow SetValidRange, because setting a range moves the calendar to a day of its
        // own choice. The comparison after it confirms that the start day lies within the limits
        // and was accepted.
        calendar.SetDate(start);
        QCOMPARE(calendar.Date(), start);
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        QList<QDate> changes;
        // Connected after the start date is set, so the list holds changes caused by the key and
        // nothing earlier.
        calendar.OnChange = [&] { changes << calendar.Date(); };
        QTest::keyClick(&calendar, Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(calendar.Date(), expected);
        // A move that ends where it began is no change.
        QCOMPARE(changes, expected == start ? QList<QDate>() : QList<QDate>{expected});
    }

    // The limits are counted from today, because the rule depends on where today lies relative to
    // the range and fixed dates would change their meaning over time.
    void aRangeStartsTheCalendarAtTodayOrItsFirstDay_data() {
        QTest::addColumn<QDateTime>("min");
        QTest::addColumn<QDateTime>("max");
        QTest::addColumn<QDate>("shown");
        const QDate today = QDate::currentDate();
        QTest::newRow("no limits") << QDateTime() << QDateTime() << today;
        QTest::newRow("today inside")
            << QDateTime(today.addDays(-3), QTime(9, 0)) << QDateTime(today.addDays(3), QTime(0, 0)) << today;
        QTest::newRow("range in the future")
            << QDateTime(today.addDays(10), QTime(9, 0)) << QDateTime(today.addDays(20), QTime(0, 0))
            << today.addDays(10);
        // A range that is over opens on its first day, 20 days ago, and not on the day nearest to
        // today, which would be its last.
        QTest::newRow("range in the past")
            << QDateTime(today.addDays(-20), QTime(9, 0)) << QDateTime(today.addDays(-10), QTime(0, 0))
            << today.addDays(-20);
        // Without a minimum there is no first day to go to, so the maximum is used.
        QTest::newRow("only a past maximum")
            << QDateTime() << QDateTime(today.addDays(-10), QTime(0, 0)) << today.addDays(-10);
    }
    void aRangeStartsTheCalendarAtTodayOrItsFirstDay() {
        QFETCH(QDateTime, min);
        QFETCH(QDateTime, max);
        QFETCH(QDate, shown);
        TDateRange range;
        range.SetMinDate(min);
        range.SetMaxDate(max);
        TQXCalendar calendar;
        // A day far from today, so the result can only come from SetValidRange choosing the date
        // anew.
        calendar.SetDate(QDate(2001, 1, 1));
        calendar.SetValidRange(&range);
        QCOMPARE(calendar.Date(), shown);
        // A date set by the program is pulled into the range too.
        calendar.SetDate(QDate(1850, 1, 1));
        // The year 1850 lies before both limits of each row. With a minimum the date is raised to
        // it; without one nothing bounds it from below and it stays.
        QCOMPARE(calendar.Date(), min.isValid() ? min.date() : QDate(1850, 1, 1));
    }

    // Clicks the days on both sides of each limit. The refused ones must leave the earlier choice
    // as it was.
    void mouseChoosesOnlyDaysInsideTheRange() {
        TDateRange range;
        range.SetMinDate(At(2024, 3, 5, 10, 30));
        range.SetMaxDate(At(2024, 3, 9, 15, 45));
        TQXCalendar calendar;
        calendar.resize(196, 140);
        calendar.SetValidRange(&range);
        calendar.SetDate(QDate(2024, 3, 7));
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DateRect(QDate(2024, 3, 4)).center());
        QCOMPARE(calendar.Date(), QDate(2024, 3, 7));
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DateRect(QDate(2024, 3, 10)).center());
        QCOMPARE(calendar.Date(), QDate(2024, 3, 7));
        // March 5 is accepted although the minimum is 10:30 that day, and March 9 likewise at the
        // other end: the time of day does not shorten the first or last day.
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DateRect(QDate(2024, 3, 5)).center());
        QCOMPARE(calendar.Date(), QDate(2024, 3, 5));
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DateRect(QDate(2024, 3, 9)).center());
        QCOMPARE(calendar.Date(), QDate(2024, 3, 9));
        // The day-name row and the blank cells before the 1st choose nothing.
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.CellRect(3, 0).center());
        // CellRect takes the column first, then the row. Cell (0, 1) is the Sunday of the first
        // week, empty because March 1, 2024 is a Friday in column 5.
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.CellRect(0, 1).center());
        QCOMPARE(calendar.Date(), QDate(2024, 3, 9));
    }

    // Row 0 holds the day names, so the weeks start at row 1, and column 0 is Sunday.
    void gridPlacesDaysUnderTheirWeekdaysFromSunday() {
        TQXCalendar calendar;
        calendar.resize(196, 140);
        calendar.SetDate(QDate(2024, 3, 15)); // 1 March 2024 is a Friday
        QCOMPARE(calendar.DateRect(QDate(2024, 3, 1)), calendar.CellRect(5, 1));
        QCOMPARE(calendar.DateRect(QDate(2024, 3, 3)), calendar.CellRect(0, 2)); // Sunday
        // The 1st sits in column 5, so the 31st is 5 + 30 = 35 cells from the grid's first day
        // cell: column 0 of the sixth week. A month like this needs all six week rows.
        QCOMPARE(calendar.DateRect(QDate(2024, 3, 31)), calendar.CellRect(0, 6));
        // Days of the next month have no cell, so their rectangle is empty; callers must not take
        // its centre as a place to click.
        QVERIFY(calendar.DateRect(QDate(2024, 4, 1)).isEmpty());
    }

    void drawsOutOfRangeDaysOnSilverAndTheSelectionHighlighted() {
        TDateRange range;
        range.SetMinDate(At(2024, 3, 5, 10, 30));
        range.SetMaxDate(At(2024, 3, 9, 15, 45));
        TQXCalendar calendar;
        calendar.resize(196, 140);
        calendar.SetValidRange(&range);
        calendar.SetDate(QDate(2024, 3, 7));
        const QImage image = calendar.grab().toImage();
        const auto cornerOf = [&](QDate day) {
            // Samples one pixel inside the cell's corner, away from the centred number, so the
            // colour read is the background and not the text.
            return image.pixelColor(calendar.DateRect(day).topLeft() + QPoint(1, 1));
        };
        QCOMPARE(cornerOf(QDate(2024, 3, 4)), Silver);
        QCOMPARE(cornerOf(QDate(2024, 3, 10)), Silver);
        QCOMPARE(cornerOf(QDate(2024, 3, 6)), calendar.palette().color(QPalette::Base));
        // The selected day is inside the range and gets the highlight colour in place of the
        // normal base colour.
        QCOMPARE(cornerOf(QDate(2024, 3, 7)), calendar.palette().color(QPalette::Highlight));
        QCOMPARE(calendar.CellBackground(QDate(2024, 3, 5)), calendar.palette().color(QPalette::Base));
        // Without a range nothing is silver.
        calendar.SetValidRange(nullptr);
        // Chosen again because setting a range can move the date, and the 4th is to be checked in
        // a calendar that shows March 2024.
        calendar.SetDate(QDate(2024, 3, 7));
        QCOMPARE(calendar.CellBackground(QDate(2024, 3, 4)), calendar.palette().color(QPalette::Base));
    }

    // The text is checked first with fixed dates, then the drawing with the real current day.
    void todayIsBoldInBrackets() {
        const QDate today(2024, 3, 7);
        QCOMPARE(TQXCalendar::DayText(today, today), u"[7]"_s);
        QCOMPARE(TQXCalendar::DayText(today.addDays(1), today), u"8"_s);
        // Today's cell, drawn by the local clock, differs from the same month's other cells by its
        // marks: compare its ink with a bold bracketed text drawn by hand.
        TQXCalendar calendar;
        calendar.resize(196, 140);
        const QDate now = QDate::currentDate();
        // Selects another day of the same month, so today's cell is in view but not highlighted.
        // Day 20 selects the 10th and day 15 the 25th; neither direction can leave the month, even
        // in February.
        calendar.SetDate(now.day() > 15 ? now.addDays(-10) : now.addDays(10));
        const QImage image = calendar.grab().toImage();
        const QRect cell = calendar.DateRect(now);
        QImage expected(cell.size(), QImage::Format_ARGB32_Premultiplied);
        // Starts from the normal background, which is what a day has that is neither selected nor
        // out of range.
        expected.fill(calendar.palette().color(QPalette::Base));
        {
            // The inner block ends the painter before the image is compared, so the drawing is
            // finished and the image is released.
            QPainter painter(&expected);
            QFont font = calendar.font();
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(TQXCalendar::TextColorFor(calendar.palette().color(QPalette::Base)));
            // Uses a rectangle of the cell's size placed at the origin, as the expected image
            // holds just this one cell, and centres the text like the calendar does.
            painter.drawText(QRect(QPoint(0, 0), cell.size()), Qt::AlignCenter,
                             TQXCalendar::DayText(now, now));
        }
        // Images of different formats do not compare equal, so the cut-out cell is converted to
        // the format of the hand-drawn one.
        QCOMPARE(image.copy(cell).convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    }

    // Red, green and blue are decided separately: a value up to 128 becomes 255 and a higher one
    // becomes 0. So (48, 140, 198) gives (255, 0, 0), pure red, and grey backgrounds give plain
    // black or white.
    void textColourFollowsTheBackground_data() {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("white") << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("silver") << Silver << QColor(0, 0, 0);
        QTest::newRow("navy") << QColor(0, 0, 128) << QColor(255, 255, 255);
        QTest::newRow("128 is dark") << QColor(128, 128, 128) << QColor(255, 255, 255);
        QTest::newRow("129 is light") << QColor(129, 129, 129) << QColor(0, 0, 0);
        QTest::newRow("mixed") << QColor(48, 140, 198) << QColor(255, 0, 0);
        QTest::newRow("black") << QColor(0, 0, 0) << QColor(255, 255, 255);
    }
    void textColourFollowsTheBackground() {
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QCOMPARE(TQXCalendar::TextColorFor(background), text);
    }

    // The list keeps its values as display texts with blanks, a colon or a mark around the number.
    // The digits alone count, and a text without digits gives -1, which cannot be mistaken for
    // hour 0.
    void valueOfItemTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("padded hour") << u"  0"_s << 0;
        QTest::newRow("marked hour") << u"12 --"_s << 12;
        QTest::newRow("minute") << u":05"_s << 5;
        QTest::newRow("hour 0's first minute") << u":01  --"_s << 1;
        QTest::newRow("no digits") << u" --"_s << -1;
    }
    void valueOfItemTexts() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(TQXDtTmListBox::ValueOfText(text), value);
    }

    // A limit of -1 means none. A step that would leave the list or the limits is refused as a
    // whole and not shortened to the nearest item, unlike the calendar, which pulls its date to
    // the limit.
    void listKeysStayInsideTheLimits_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("start"); // selected item, -1 none
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("down") << -1 << -1 << 5 << int(Qt::Key_Down) << 6;
        QTest::newRow("up") << -1 << -1 << 5 << int(Qt::Key_Up) << 4;
        QTest::newRow("page down 11") << -1 << -1 << 0 << int(Qt::Key_PageDown) << 11;
        QTest::newRow("page up 11") << -1 << -1 << 20 << int(Qt::Key_PageUp) << 9;
        // A page is 11 rows, and 13 + 11 = 24 is one past the last row, 23, so the selection stays
        // on 13.
        QTest::newRow("page down past the end does nothing") << -1 << -1 << 13 << int(Qt::Key_PageDown) << 13;
        QTest::newRow("page up past the top does nothing") << -1 << -1 << 10 << int(Qt::Key_PageUp) << 10;
        QTest::newRow("up past the top does nothing") << -1 << -1 << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("up below the minimum does nothing") << 8 << 17 << 8 << int(Qt::Key_Up) << 8;
        QTest::newRow("down above the maximum does nothing") << 8 << 17 << 17 << int(Qt::Key_Down) << 17;
        // 8 + 11 = 19 lies above the maximum of 17 and is refused; with a maximum of 20 in the
        // next row the same step is taken.
        QTest::newRow("page down beyond the maximum does nothing")
            << 8 << 17 << 8 << int(Qt::Key_PageDown) << 8;
        QTest::newRow("page down inside the limits") << 8 << 20 << 8 << int(Qt::Key_PageDown) << 19;
        QTest::newRow("down from none takes the first") << -1 << -1 << -1 << int(Qt::Key_Down) << 0;
        // With nothing selected, Down tries row 0. Hour 0 is below the minimum of 8, so nothing
        // becomes selected; it does not search on for the first allowed row.
        QTest::newRow("down from none, first refused") << 8 << -1 << -1 << int(Qt::Key_Down) << -1;
        QTest::newRow("home does nothing") << -1 << -1 << 5 << int(Qt::Key_Home) << 5;
        QTest::newRow("end does nothing") << 8 << 17 << 9 << int(Qt::Key_End) << 9;
    }
    void listKeysStayInsideTheLimits() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        TQXDtTmListBox list;
        list.addItems(HourItems());
        list.resize(47, 170);
        list.SetMinTime(min);
        list.SetMaxTime(max);
        // Set after the limits, so the start item has to pass them too. Passing -1 clears the
        // selection and also counts as success.
        QVERIFY(list.SetItemIndex(start));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        int clicks = 0;
        list.OnClick = [&] { ++clicks; };
        QTest::keyClick(&list, Qt::Key(key));
        QCOMPARE(list.ItemIndex(), expected);
        // Asks whether a click was reported and not how often. A refused key must report none.
        QCOMPARE(clicks > 0, expected != start);
    }

    void listRefusesItemsOutsideTheLimits() {
        TQXDtTmListBox list;
        list.addItems(HourItems());
        // Made tall so that the rows clicked and sampled below, up to row 18, are in view without
        // scrolling.
        list.resize(47, 400);
        list.SetMinTime(8);
        list.SetMaxTime(17);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        bool clicked = false;
        list.OnClick = [&] { clicked = true; };
        // Item rectangles are given in viewport coordinates, so the click goes to the viewport and
        // not to the list itself.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(7)).center());
        QCOMPARE(list.ItemIndex(), -1);
        QVERIFY(!clicked);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(8)).center());
        QCOMPARE(list.ItemIndex(), 8);
        QVERIFY(clicked);
        // A refusal shows in the return value, and the earlier selection stays in place.
        QVERIFY(!list.SetItemIndex(18));
        QCOMPARE(list.ItemIndex(), 8);
        // For an index outside the limits the nearer limit is returned: 2 becomes 8 and 22 becomes
        // 17. This call just computes, while the selection remains as it was.
        QCOMPARE(list.NearestAllowedIndex(2), 8);
        QCOMPARE(list.NearestAllowedIndex(22), 17);

        // Items outside the limits are drawn on silver, those inside are not.
        const QImage image = list.viewport()->grab().toImage();
        const auto corner = [&](int row) {
            return image.pixelColor(list.visualItemRect(list.item(row)).topLeft() + QPoint(1, 1));
        };
        QCOMPARE(corner(7), Silver);
        QCOMPARE(corner(18), Silver);
        // Samples row 9 and not row 8, because row 8 is selected at this point and may be drawn in
        // the highlight colour.
        QVERIFY(corner(9) != Silver);
    }
};

} // namespace zevra

// Stands outside the namespace, hence the qualified class name. The generated .moc file follows
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(zevra::TestQXDateCalendar)
#include "tst_qxdatecalendar.moc"
