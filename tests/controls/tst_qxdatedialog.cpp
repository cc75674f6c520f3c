// The "Select Date/Time" window driven with real keys and clicks from inside its modal loop:
// the OK rules for times, the hour and minute lists, Today/Now/Midnight, range limits and the
// date-only form.

#include "QXDateDialogDriver.h"
#include "QXDateTestServer.h"

#include "common/VTDateTime.h"
#include "common/ui/WidgetUserInterface.h"
#include "controls/DateRange.h"
#include "controls/QXDateServer.h"
#include "controls/QXDateTimeDlg.h"
#include "controls/QXfrmDtTm.h"
#include "platform/UserInterface.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using zevra::testing::QXDateDialogDriver;
using zevra::testing::QXDateTestServer;

namespace zevra {

namespace {

// The year comes first and seconds are zero, so results compared with this helper must match to
// the second. Leaving out h and n gives midnight of the day.
QDateTime At(int y, int m, int d, int h = 0, int n = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, n));
}

// Scrolling comes first because visualItemRect answers in viewport coordinates, and a row scrolled
// out of view would put the click outside the viewport. The row must exist, since item() returns
// null past the end. In the hour list the row is the hour itself; in the minute list it is the
// minute divided by five, so row 6 is :30.
void ClickItem(TQXDtTmListBox* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Pages the calendar a month at a time towards the day, and asks for the day's rectangle only once
// the right month and year are shown. The loop has no other exit, so the day must lie in a month
// the calendar can reach. From March 9 to March 5, 2024 no key is sent at all.
void ClickDay(TQXfrmDtTm* window, QDate day) {
    while (window->calSelect->Date().month() != day.month() ||
           window->calSelect->Date().year() != day.year()) {
        QTest::keyClick(window->calSelect,
                        day > window->calSelect->Date() ? Qt::Key_PageDown : Qt::Key_PageUp);
    }
    QTest::mouseClick(window->calSelect, Qt::LeftButton, {}, window->calSelect->DateRect(day).center());
}

// Replaces the time edit's text the way a user does: select all, type.
void TypeTime(TQXfrmDtTm* window, const QString& text) {
    window->txtTime->setFocus();
    QTest::keyClick(window->txtTime, Qt::Key_A, Qt::ControlModifier);
    // Deleting explicitly matters for the rows with an empty text: keyClicks then sends nothing,
    // and without this key the old time would remain in the edit.
    QTest::keyClick(window->txtTime, Qt::Key_Delete);
    QTest::keyClicks(window->txtTime, text);
}

// Texts come back in row order, so comparing with an expected list checks count, order and wording
// at once.
QStringList ItemTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts << list->item(i)->text();
    }
    return texts;
}

} // namespace

// Most tests here share one shape: set up a dialog, create a driver with a function that works on
// the open window, then call Execute. That call blocks until the window closes, so the function
// has to end by closing it with OK, Cancel or Escape. Checks on the returned value and the
// dialog's properties follow afterwards.
class TestQXDateDialog : public QObject {
    Q_OBJECT

    WidgetUserInterface FUi;
    // Held by pointer so that its lifetime can sit inside that of the installed user interface:
    // built after the installation and destroyed before the removal.
    std::unique_ptr<QXDateTestServer> FServer;

private Q_SLOTS:
    void initTestCase() {
        InstallUserInterface(&FUi);
        FServer = std::make_unique<QXDateTestServer>();
        // The server's clock answers as text, with the date before the decimal point and the time
        // after it. Six decimals keep hours, minutes and seconds, and the 'f' format prevents an
        // exponent, which at QString's default precision would lose part of the date.
        FServer->NowAnswer = QString::number(ToVTDateTime(QDateTime::currentDateTime()), 'f', 6);
        // Several tests compare the server's today with the local date. If the two differ, the
        // failure here stops the run before those tests can fail for a less obvious reason.
        QCOMPARE(ServerToday(), QDate::currentDate());
    }
    void cleanupTestCase() {
        // The server goes while the user interface is still installed; only then is the global
        // pointer to FUi cleared, so that it does not outlive this object.
        FServer.reset();
        InstallUserInterface(nullptr);
    }
    // QtTest runs this before each test function and again before each data row. Clearing the
    // recorded boxes is what lets tests expect exactly one box, and clearing the answers keeps an
    // unused one from reaching the next row. The clock is set again because some tests pin it to
    // 14:37:22.
    void init() {
        WidgetUserInterface::ClearAnswers();
        WidgetUserInterface::ClearAskedBoxes();
        FServer->NowAnswer = QString::number(ToVTDateTime(QDateTime::currentDateTime()), 'f', 6);
    }

    void windowCarriesTheDesign() {
        TQXDateTimeDlg dialog;
        // The driver has to exist before Execute is called, because Execute does not return while
        // the window is open. A failed check inside the function returns from that function only,
        // so the closing key at its end is then skipped and the test method itself carries on.
        QXDateDialogDriver driver([](TQXfrmDtTm* window) {
            QCOMPARE(window->windowTitle(), u"Select Date/Time"_s);
            for (const char16_t* name :
                 {u"lblDate", u"pnlPrevMonth", u"pnlNextMonth", u"calSelect", u"txtTime", u"lstHour",
                  u"lstMinute", u"cmdOK", u"cmdCancel", u"cmdToday", u"cmdNow", u"cmdMidnight", u"Label1",
                  u"TxtDateSelected"}) {
                // The lookup goes by object name, not by the C++ field, and a missing widget is
                // reported under that name.
                QVERIFY2(window->findChild<QWidget*>(QString::fromUtf16(name)),
                         qPrintable(QString::fromUtf16(name)));
            }
            QStringList hours;
            for (int h = 0; h < 24; ++h) {
                // Hours 0 to 9 carry two leading blanks and 10 to 23 none. Row and hour are the
                // same number, which the other tests rely on when they click a row.
                hours << (h < 10 ? u"  "_s + QString::number(h) : QString::number(h));
            }
            hours[12] = u"12 --"_s;
            QCOMPARE(ItemTexts(window->lstHour), hours);
            QCOMPARE(ItemTexts(window->lstMinute),
                     QStringList({u":00 --"_s, u":05"_s, u":10"_s, u":15 --"_s, u":20"_s, u":25"_s,
                                  u":30 --"_s, u":35"_s, u":40"_s, u":45 --"_s, u":50"_s, u":55"_s}));
            QCOMPARE(
                window->Label1->text(),
                u"Date calendar selector. Use the page up and down buttons to cycle through the months."_s);
            QCOMPARE(window->cmdOK->text(), u"OK"_s);
            QCOMPARE(window->cmdCancel->text(), u"Cancel"_s);
            // A point just inside the top left corner falls on the first visible row, so this
            // checks that the hour list opens scrolled to 6 rather than to 0.
            QCOMPARE(window->lstHour->indexAt(QPoint(2, 2)).row(), 6);
            // No date was given to the dialog, so it starts at today.
            QCOMPARE(window->calSelect->Date(), QDate::currentDate());
            QCOMPARE(window->lblDate->text(),
                     DateTimePictureText(u"mmmm d, yyyy"_s, QDateTime(QDate::currentDate(), QTime(0, 0))));
            // Escape pressed in the calendar closes the whole window as a refusal, which is why
            // Execute is expected to return false.
            QTest::keyClick(window->calSelect, Qt::Key_Escape);
        });
        QVERIFY(!dialog.Execute());
        QVERIFY(driver.Found());
        QVERIFY(!driver.TimedOut());
    }

    // Rows with a message are refused entries; their time stays a null QTime because it is not
    // compared.
    void timeOkRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("title");
        QTest::addColumn<QTime>("time");
        QTest::newRow("empty") << QString() << u"An entry for time is required."_s << u"Missing Time"_s
                               << QTime();
        QTest::newRow("blanks") << u"   "_s << u"An entry for time is required."_s << u"Missing Time"_s
                                << QTime();
        // With a required time, a zero time is turned into the first minute of the day, so 0:00
        // comes back as 00:01. The next rows show the same for the longer spellings and for
        // surrounding blanks.
        QTest::newRow("0:00") << u"0:00"_s << QString() << QString() << QTime(0, 1);
        QTest::newRow("00:00") << u"00:00"_s << QString() << QString() << QTime(0, 1);
        QTest::newRow("00:00:00") << u"00:00:00"_s << QString() << QString() << QTime(0, 1);
        QTest::newRow("0:00:00 in blanks") << u" 0:00:00 "_s << QString() << QString() << QTime(0, 1);
        QTest::newRow("00:01 stays") << u"00:01"_s << QString() << QString() << QTime(0, 1);
        QTest::newRow("ordinary") << u"14:05"_s << QString() << QString() << QTime(14, 5);
        QTest::newRow("with seconds") << u"14:05:09"_s << QString() << QString() << QTime(14, 5, 9);
        // The text has the form of a time but its hour is out of range, and it gets the same
        // message as plain letters.
        QTest::newRow("hour 25") << u"25:00"_s << u"Incorrect time value \"25:00\""_s
                                 << u"Invalid Time value"_s << QTime();
        QTest::newRow("letters, trimmed in the message")
            << u" noon "_s << u"Incorrect time value \"noon\""_s << u"Invalid Time value"_s << QTime();
        // The zero rule looks at the spelling, not at the value: 0:0 is read as an ordinary time
        // and stays 00:00, while 0:00 would become 00:01.
        QTest::newRow("0:0 is no zero rule") << u"0:0"_s << QString() << QString() << QTime(0, 0);
    }
    void timeOkRules() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QTime, time);
        TQXDateTimeDlg dialog;
        // This switch makes an empty time an error and turns on the zero rule;
        // optionalTimeIsReadWhenGiven covers the same entries without it.
        dialog.SetRequireTime(true);
        dialog.SetDateTime(At(2024, 3, 5));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            TypeTime(window, typed);
            if (!message.isEmpty()) {
                // The answer has to be waiting before the click, because the message box is raised
                // and answered while the click is being handled. Accepted rows queue none, as they
                // expect no box.
                WidgetUserInterface::SetNextAnswer(mb::IDOK);
            }
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
            // An accepted entry has already closed the window, so there is nothing left to press.
            if (message.isEmpty()) {
                return;
            }
            const QList<WidgetUserInterface::AskedBox> boxes = WidgetUserInterface::AskedBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first().Text, message);
            QCOMPARE(boxes.first().Caption, title);
            QCOMPARE(boxes.first().Flags, mb::OK | mb::TOPMOST);
            // A refusal leaves the window open for another try, so the function must cancel it for
            // Execute to return.
            QVERIFY(window->isVisible());
            QTest::mouseClick(window->cmdCancel, Qt::LeftButton);
        });
        const bool accepted = dialog.Execute();
        QVERIFY(driver.Found());
        QCOMPARE(accepted, message.isEmpty());
        if (accepted) {
            // Acceptance must also be silent: the zero rule changes the time without telling the
            // user.
            QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
            QCOMPARE(dialog.DateTime(), QDateTime(QDate(2024, 3, 5), time));
        }
    }

    void optionalTimeIsReadWhenGiven_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QTime>("time");
        QTest::newRow("no time") << QString() << true << QTime(0, 0);
        QTest::newRow("a time") << u"7:05"_s << true << QTime(7, 5);
        // Without a required time the zero rule does not apply, so the same text that gives 00:01
        // in timeOkRules stays 00:00 here.
        QTest::newRow("0:00 is midnight here") << u"0:00"_s << true << QTime(0, 0);
        // An optional time may be left out, but once something is typed it must be readable.
        QTest::newRow("not a time") << u"soon"_s << false << QTime();
    }
    void optionalTimeIsReadWhenGiven() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QTime, time);
        TQXDateTimeDlg dialog;
        dialog.SetDateTime(At(2024, 3, 5));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            TypeTime(window, typed);
            if (!accepted) {
                WidgetUserInterface::SetNextAnswer(mb::IDOK);
            }
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
            if (!accepted) {
                // value(0) yields an empty box record when none was raised, so the comparison
                // fails cleanly where first() would be invalid on an empty list.
                QCOMPARE(WidgetUserInterface::AskedBoxes().value(0).Text, u"Incorrect time value \"soon\""_s);
                QTest::mouseClick(window->cmdCancel, Qt::LeftButton);
            }
        });
        QCOMPARE(dialog.Execute(), accepted);
        QVERIFY(driver.Found());
        if (accepted) {
            QCOMPARE(dialog.DateTime(), QDateTime(QDate(2024, 3, 5), time));
        }
    }

    void hourAndMinuteListsWriteTheTime() {
        TQXDateTimeDlg dialog;
        dialog.SetRequireTime(true);
        dialog.SetDateTime(At(2024, 3, 5));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            // Hour 0 without a minute: the first minute of the day, with the lists' trailing blank.
            ClickItem(window->lstHour, 0);
            QCOMPARE(window->txtTime->text(), u"00:01 "_s);
            // Choosing hour 0 relabels the first minute row, since 00:00 cannot be chosen from the
            // lists when a time is required. The relabelled text has two blanks before the dashes,
            // while the text the window opens with has one.
            QCOMPARE(window->lstMinute->item(0)->text(), u":01  --"_s);
            ClickItem(window->lstMinute, 0);
            QCOMPARE(window->txtTime->text(), u"00:01 "_s);
            ClickItem(window->lstMinute, 6);
            QCOMPARE(window->txtTime->text(), u"00:30 "_s);
            ClickItem(window->lstHour, 12);
            // Any hour but 0 allows minute zero again, so leaving hour 0 must restore the label.
            // The minute chosen earlier is kept: 00:30 becomes 12:30.
            QCOMPARE(window->lstMinute->item(0)->text(), u":00  --"_s);
            QCOMPARE(window->txtTime->text(), u"12:30 "_s);
            // Keys must write the time just as clicks do. Up moves from row 6 to row 5, which
            // turns :30 into :25.
            QTest::keyClick(window->lstMinute, Qt::Key_Up);
            QCOMPARE(window->txtTime->text(), u"12:25 "_s);
            // Page Down runs from row 12 to the last row, 23, and again the minute stays.
            QTest::keyClick(window->lstHour, Qt::Key_PageDown);
            QCOMPARE(window->txtTime->text(), u"23:25 "_s);
            // Typing by hand clears both lists.
            QTest::keyClick(window->txtTime, Qt::Key_Backspace);
            QCOMPARE(window->lstHour->ItemIndex(), -1);
            QCOMPARE(window->lstMinute->ItemIndex(), -1);
            // With the minute selection gone, hour 0 must give 00:01 again and not bring back the
            // earlier :25.
            ClickItem(window->lstHour, 0);
            QCOMPARE(window->txtTime->text(), u"00:01 "_s);
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        QVERIFY(driver.Found());
        // The trailing blank the lists leave in the edit does not hinder reading the time on OK.
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5, 0, 1));
        QCOMPARE(dialog.RelativeTime(), RelativeTimeText(At(2024, 3, 5, 0, 1), QDate::currentDate()));
    }

    void midnightTodayAndNow() {
        // Pins the server's clock to a known time on the current date. The seconds are there to
        // show that Now drops them: 14:37:22 is written as 14:37.
        FServer->NowAnswer =
            QString::number(ToVTDateTime(QDateTime(QDate::currentDate(), QTime(14, 37, 22))), 'f', 6);
        TQXDateTimeDlg dialog;
        dialog.SetDateTime(At(2020, 6, 1));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            ClickItem(window->lstHour, 9);
            QTest::mouseClick(window->cmdMidnight, Qt::LeftButton);
            // Midnight means the last minute of the chosen day, 23:59, not 00:00. It replaces the
            // time from the hour list and clears the selection there.
            QCOMPARE(window->txtTime->text(), u"23:59"_s);
            QCOMPARE(window->lstHour->ItemIndex(), -1);
            ClickItem(window->lstHour, 9);
            ClickItem(window->lstMinute, 2);
            // Without a range, Today also empties the time and both lists. With a range the time
            // is kept, as todayKeepsTheTimeWithARange shows.
            QTest::mouseClick(window->cmdToday, Qt::LeftButton);
            QCOMPARE(window->calSelect->Date(), QDate::currentDate());
            QCOMPARE(window->txtTime->text(), QString());
            QCOMPARE(window->lstHour->ItemIndex(), -1);
            QCOMPARE(window->lstMinute->ItemIndex(), -1);
            // Moves a month away first, so that the date check after Now proves the button brought
            // the calendar back.
            QTest::keyClick(window->calSelect, Qt::Key_PageUp);
            ClickItem(window->lstHour, 9);
            QTest::mouseClick(window->cmdNow, Qt::LeftButton);
            QCOMPARE(window->calSelect->Date(), QDate::currentDate());
            QCOMPARE(window->txtTime->text(), u"14:37"_s);
            QCOMPARE(window->lstHour->ItemIndex(), -1);
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        QVERIFY(driver.Found());
        // The relative text records that Now was pressed, while DateTime holds the actual minute.
        QCOMPARE(dialog.RelativeTime(), u"NOW"_s);
        QCOMPARE(dialog.DateTime(), QDateTime(QDate::currentDate(), QTime(14, 37)));
    }

    void nowIsForgottenByALaterChoice_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("relative");
        QTest::newRow("nothing") << QString() << u"NOW"_s;
        // Changing the day keeps the time that Now wrote but turns the result into an offset from
        // today, here one day on at 14:37.
        QTest::newRow("another day") << u"day"_s << u"T+1@14:37"_s;
        // The result is 10:00 and not 10:37: Now leaves no minute row selected, so an hour chosen
        // from the list starts at minute zero.
        QTest::newRow("an hour") << u"hour"_s << u"T@10:00"_s;
        QTest::newRow("midnight") << u"midnight"_s << u"T@23:59"_s;
        // Backspace turns 14:37 into 14:3 and the typed 8 makes it 14:38. Even this small edit
        // drops NOW.
        QTest::newRow("typing") << u"typing"_s << u"T@14:38"_s;
        // Today empties the time, so only the bare T is left.
        QTest::newRow("today") << u"today"_s << u"T"_s;
    }
    void nowIsForgottenByALaterChoice() {
        QFETCH(QString, after);
        QFETCH(QString, relative);
        FServer->NowAnswer =
            QString::number(ToVTDateTime(QDateTime(QDate::currentDate(), QTime(14, 37, 22))), 'f', 6);
        TQXDateTimeDlg dialog;
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            QTest::mouseClick(window->cmdNow, Qt::LeftButton);
            if (after == u"day"_s) {
                QTest::keyClick(window->calSelect, Qt::Key_Right);
            } else if (after == u"hour"_s) {
                ClickItem(window->lstHour, 10);
            } else if (after == u"midnight"_s) {
                QTest::mouseClick(window->cmdMidnight, Qt::LeftButton);
            } else if (after == u"typing"_s) {
                window->txtTime->setFocus();
                // Backspace removes the character before the cursor, so the cursor must stand at
                // the end for the last digit to go.
                window->txtTime->end(false);
                QTest::keyClick(window->txtTime, Qt::Key_Backspace);
                QTest::keyClicks(window->txtTime, u"8"_s);
            } else if (after == u"today"_s) {
                QTest::mouseClick(window->cmdToday, Qt::LeftButton);
            }
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        QVERIFY(driver.Found());
        QCOMPARE(dialog.RelativeTime(), relative);
    }

    // The rows use the range from March 5, 10:30 to March 9, 15:45. A limit of -1 means that the
    // list is not restricted on that side.
    void rangeLimitsInTheLists_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hour");   // item clicked, -1 none
        QTest::addColumn<int>("minute"); // item clicked, -1 none
        QTest::addColumn<QString>("time");
        QTest::addColumn<QList<int>>("limits"); // hour min, hour max, minute min, minute max
        const QDate first(2024, 3, 5), middle(2024, 3, 7), last(2024, 3, 9);
        // Hour 9 lies before the start, so the click writes nothing. With no hour chosen the
        // minute list has no limit yet.
        QTest::newRow("first day, hour before the start")
            << first << 9 << -1 << QString() << QList<int>{10, -1, -1, -1};
        // The start hour without a minute takes the earliest allowed one, 10:30, where an ordinary
        // hour would take :00.
        QTest::newRow("first day, start hour")
            << first << 10 << -1 << u"10:30 "_s << QList<int>{10, -1, 30, -1};
        // Row 3 is :15, which is before the start, so the time remains 10:30.
        QTest::newRow("first day, minute before the start")
            << first << 10 << 3 << u"10:30 "_s << QList<int>{10, -1, 30, -1};
        QTest::newRow("first day, minute after the start")
            << first << 10 << 9 << u"10:45 "_s << QList<int>{10, -1, 30, -1};
        // Minutes are limited only within the start hour; from 11 on, :05 is allowed again.
        QTest::newRow("first day, later hour")
            << first << 11 << 1 << u"11:05 "_s << QList<int>{10, -1, -1, -1};
        QTest::newRow("a middle day") << middle << 0 << -1 << u"00:01 "_s << QList<int>{-1, -1, -1, -1};
        QTest::newRow("last day, hour after the end")
            << last << 16 << -1 << QString() << QList<int>{-1, 15, -1, -1};
        // The hour click writes 15:00. Row 11 is :55, past the limit of 45, so the minute click
        // leaves that text as it was.
        QTest::newRow("last day, minute after the end")
            << last << 15 << 11 << u"15:00 "_s << QList<int>{-1, 15, -1, 45};
        QTest::newRow("last day, last minute item")
            << last << 15 << 9 << u"15:45 "_s << QList<int>{-1, 15, -1, 45};
    }
    void rangeLimitsInTheLists() {
        QFETCH(QDate, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, time);
        QFETCH(QList<int>, limits);
        // Declared before the dialog so that it is destroyed after it; the dialog is given its
        // address.
        TDateRange range;
        range.SetMinDate(At(2024, 3, 5, 10, 30));
        range.SetMaxDate(At(2024, 3, 9, 15, 45));
        TQXDateTimeDlg dialog;
        dialog.SetDateRange(&range);
        dialog.SetRequireTime(true);
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            QCOMPARE(window->windowTitle(),
                     u"Select Date/Time between Mar 05,24@10:30  and Mar 09,24@15:45"_s);
            // The dialog starts at today, which lies after the range: the calendar shows the
            // range's last day.
            QCOMPARE(window->calSelect->Date(), QDate(2024, 3, 9));
            ClickDay(window, day);
            QCOMPARE(window->calSelect->Date(), day);
            if (hour >= 0) {
                ClickItem(window->lstHour, hour);
            }
            if (minute >= 0) {
                ClickItem(window->lstMinute, minute);
            }
            QCOMPARE(window->txtTime->text(), time);
            // The extra parentheses keep the preprocessor from splitting the braced list at its
            // commas. The same form is used in buttonsFollowTheRange.
            QCOMPARE((QList<int>{window->lstHour->MinTime(), window->lstHour->MaxTime(),
                                 window->lstMinute->MinTime(), window->lstMinute->MaxTime()}),
                     limits);
            QTest::mouseClick(window->cmdCancel, Qt::LeftButton);
        });
        QVERIFY(!dialog.Execute());
        QVERIFY(driver.Found());
    }

    void movingToTheFirstDayPullsTheChosenTimeIntoTheRange() {
        TDateRange range;
        range.SetMinDate(At(2024, 3, 5, 10, 30));
        range.SetMaxDate(At(2024, 3, 9, 15, 45));
        TQXDateTimeDlg dialog;
        dialog.SetDateRange(&range);
        dialog.SetRequireTime(true);
        dialog.SetDateTime(At(2024, 3, 7));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            ClickItem(window->lstHour, 8);
            ClickItem(window->lstMinute, 1);
            QCOMPARE(window->txtTime->text(), u"08:05 "_s);
            // Two steps lead from March 7 over March 6 to March 5. The time 08:05 is allowed on
            // the first two days but lies before 10:30 on the last, so the hour row and the text
            // must both move to the start of the range.
            QTest::keyClick(window->calSelect, Qt::Key_Left);
            QTest::keyClick(window->calSelect, Qt::Key_Left);
            QCOMPARE(window->calSelect->Date(), QDate(2024, 3, 5));
            QCOMPARE(window->lstHour->ItemIndex(), 10);
            QCOMPARE(window->txtTime->text(), u"10:30 "_s);
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        QVERIFY(driver.Found());
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5, 10, 30));
    }

    void timeOutsideTheRangeIsRefused() {
        TDateRange range;
        range.SetMinDate(At(2024, 3, 5, 10, 30));
        range.SetMaxDate(At(2024, 3, 9, 15, 45));
        TQXDateTimeDlg dialog;
        dialog.SetDateRange(&range);
        dialog.SetRequireTime(true);
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            ClickDay(window, QDate(2024, 3, 5));
            // The lists would not let 8 o'clock be chosen on this day, but the edit accepts any
            // text, so the range has to be checked again on OK.
            TypeTime(window, u"8:00"_s);
            WidgetUserInterface::SetNextAnswer(mb::IDOK);
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
            const QList<WidgetUserInterface::AskedBox> boxes = WidgetUserInterface::AskedBoxes();
            QCOMPARE(boxes.size(), 1);
            // The entered date is written day first and the limits month first, so 05-03-2024 and
            // 03:05:2024 are the same day.
            QCOMPARE(boxes.first().Text, u"Time entered 05-03-2024 08:00 is outside of the allowed range.\r\n"
                                         u"Please enter a valid time.\r\n\r\n"
                                         u"Min date:time 03:05:2024 10:30\r\n"
                                         u"Max date:time 03:09:2024 15:45\r\n"_s);
            QCOMPARE(boxes.first().Caption, u"Invalid Time"_s);
            QCOMPARE(boxes.first().Flags, mb::OK | mb::TOPMOST);
            QVERIFY(window->isVisible());
            // The limit itself is allowed, and the window accepts a corrected entry after a
            // refusal.
            TypeTime(window, u"10:30"_s);
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        QVERIFY(driver.Found());
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5, 10, 30));
    }

    void buttonsFollowTheRange_data() {
        QTest::addColumn<QDateTime>("min");
        QTest::addColumn<QDateTime>("max");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QList<bool>>("enabled"); // Today, Now, Midnight
        const QDate today = QDate::currentDate();
        // Invalid date-times stand for missing limits.
        QTest::newRow("no range") << QDateTime() << QDateTime() << today << QList<bool>{true, true, true};
        // The end is tomorrow at 00:00, just late enough for today's 23:59 to lie inside, so
        // Midnight stays enabled.
        QTest::newRow("around now") << QDateTime(today.addDays(-1), QTime(0, 0))
                                    << QDateTime(today.addDays(1), QTime(0, 0)) << today
                                    << QList<bool>{true, true, true};
        // Today and Now depend on the current date, but Midnight depends on the day shown: March 5
        // at 23:59 is inside this range although today is not.
        QTest::newRow("a past range") << At(2024, 3, 5, 10, 30) << At(2024, 3, 9, 15, 45) << QDate(2024, 3, 5)
                                      << QList<bool>{false, false, true};
        // On the last day 23:59 comes after the end at 15:45, so Midnight is disabled too.
        QTest::newRow("a past range's last day") << At(2024, 3, 5, 10, 30) << At(2024, 3, 9, 15, 45)
                                                 << QDate(2024, 3, 9) << QList<bool>{false, false, false};
        // Only a start is given. Today lies before it, while 23:59 tomorrow has no end to exceed.
        QTest::newRow("from tomorrow on") << QDateTime(today.addDays(1), QTime(0, 0)) << QDateTime()
                                          << today.addDays(1) << QList<bool>{false, false, true};
    }
    void buttonsFollowTheRange() {
        QFETCH(QDateTime, min);
        QFETCH(QDateTime, max);
        QFETCH(QDate, day);
        QFETCH(QList<bool>, enabled);
        TDateRange range;
        range.SetMinDate(min);
        range.SetMaxDate(max);
        TQXDateTimeDlg dialog;
        dialog.SetDateRange(&range);
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            ClickDay(window, day);
            QCOMPARE((QList<bool>{window->cmdToday->isEnabled(), window->cmdNow->isEnabled(),
                                  window->cmdMidnight->isEnabled()}),
                     enabled);
            QTest::mouseClick(window->cmdCancel, Qt::LeftButton);
        });
        QVERIFY(!dialog.Execute());
        QVERIFY(driver.Found());
    }

    void todayKeepsTheTimeWithARange() {
        const QDate today = QDate::currentDate();
        TDateRange range;
        range.SetMinDate(QDateTime(today.addDays(-5), QTime(0, 0)));
        range.SetMaxDate(QDateTime(today.addDays(5), QTime(0, 0)));
        TQXDateTimeDlg dialog;
        dialog.SetDateRange(&range);
        // The day differs from today and the time is not midnight, so a changed date and a kept
        // time can both be seen.
        dialog.SetDateTime(QDateTime(today.addDays(-2), QTime(9, 15)));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            QCOMPARE(window->txtTime->text(), u"09:15"_s);
            QTest::mouseClick(window->cmdToday, Qt::LeftButton);
            QCOMPARE(window->calSelect->Date(), today);
            QCOMPARE(window->txtTime->text(), u"09:15"_s);
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.DateTime(), QDateTime(today, QTime(9, 15)));
        QCOMPARE(dialog.RelativeTime(), u"T@09:15"_s);
    }

    void dateOnlyHidesTheTimeAndNarrowsTheWindow() {
        int fullWidth = 0, fullOkLeft = 0, timeWidth = 0;
        {
            // A window that is never shown supplies the full layout's measures, so the test holds
            // no fixed pixel sizes. The inner block destroys it before the dialog runs.
            const TQXfrmDtTm full;
            fullWidth = full.width();
            fullOkLeft = full.cmdOK->x();
            timeWidth = full.txtTime->width();
        }
        TQXDateTimeDlg dialog;
        dialog.SetDateOnly(true);
        // In this number the year counts from 1700, followed by month and day, with the time after
        // the point: 324 is 2024, 0305 is March 5 and .1030 is 10:30.
        dialog.SetVTDateTime(3240305.1030);
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5, 10, 30)); // written after DateOnly, as the box does
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            for (QWidget* part :
                 {static_cast<QWidget*>(window->txtTime), static_cast<QWidget*>(window->lstHour),
                  static_cast<QWidget*>(window->lstMinute), static_cast<QWidget*>(window->cmdNow),
                  static_cast<QWidget*>(window->cmdMidnight)}) {
                QVERIFY2(!part->isVisible(), qPrintable(part->objectName()));
            }
            QVERIFY(window->cmdToday->isVisible());
            // The window loses the width of the time edit and a gap of 8, and the buttons move
            // left by the same amount so that they stay inside it.
            QCOMPARE(window->width(), fullWidth - timeWidth - 8);
            QCOMPARE(window->cmdOK->x(), fullOkLeft - timeWidth - 8);
            QCOMPARE(window->cmdCancel->x(), window->cmdOK->x());
            QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        });
        QVERIFY(dialog.Execute());
        // A date-only choice has no time.
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5));
        QCOMPARE(dialog.VTDateTime(), 3240305.0);
    }

    void monthPanelsStepTheCalendar() {
        TQXDateTimeDlg dialog;
        dialog.SetDateTime(At(2024, 3, 31));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            QCOMPARE(window->lblDate->text(), u"March 31, 2024"_s);
            const QPoint centre = window->pnlPrevMonth->rect().center();
            // Press and release are sent separately because each has its own effect: the press
            // only sinks the panel, and the calendar moves on the release.
            QTest::mousePress(window->pnlPrevMonth, Qt::LeftButton, {}, centre);
            QCOMPARE(window->pnlPrevMonth->frameShadow(), QFrame::Sunken);
            QCOMPARE(window->calSelect->Date(), QDate(2024, 3, 31));
            QTest::mouseRelease(window->pnlPrevMonth, Qt::LeftButton, {}, centre);
            QCOMPARE(window->pnlPrevMonth->frameShadow(), QFrame::Raised);
            // February 2024 has no 31st, so the day drops to the last one, the 29th.
            QCOMPARE(window->calSelect->Date(), QDate(2024, 2, 29));
            QCOMPARE(window->lblDate->text(), u"February 29, 2024"_s);
            QTest::mouseClick(window->pnlNextMonth, Qt::LeftButton);
            QTest::mouseClick(window->pnlNextMonth, Qt::LeftButton);
            // The shortened day is kept: two steps forward go over March 29 to April 29, not back
            // to the 31st.
            QCOMPARE(window->calSelect->Date(), QDate(2024, 4, 29));
            // With Control held, Page Up goes back a whole year instead of a month.
            QTest::keyClick(window->calSelect, Qt::Key_PageUp, Qt::ControlModifier);
            QCOMPARE(window->lblDate->text(), u"April 29, 2023"_s);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QVERIFY(!dialog.Execute());
        QVERIFY(driver.Found());
    }

    // Pictures of the window for the documentation, written only when asked for.
    void screenshots() {
        const QString folder = qEnvironmentVariable("ZEVRA_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            // Without the folder the test counts as skipped, not as passed.
            QSKIP("set ZEVRA_SCREENSHOT_DIR to write the dialog's pictures");
        }
        TDateRange range;
        const QDate today = QDate::currentDate();
        range.SetMinDate(QDateTime(today.addDays(-10), QTime(8, 30)));
        range.SetMaxDate(QDateTime(today.addDays(10), QTime(17, 0)));
        for (const bool dateOnly : {false, true}) {
            TQXDateTimeDlg dialog;
            dialog.SetDateRange(&range);
            dialog.SetDateOnly(dateOnly);
            // A required time and a date-only form exclude each other, so exactly one of the two
            // is switched on in each pass.
            dialog.SetRequireTime(!dateOnly);
            QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
                if (!dateOnly) {
                    // Today lies ten days inside both ends of the range, so no limit applies and
                    // 14:15 can be chosen at any time of day.
                    ClickItem(window->lstHour, 14);
                    ClickItem(window->lstMinute, 3);
                }
                const QString name = dateOnly ? u"date-dialog-date-only.png"_s : u"date-time-dialog.png"_s;
                // The picture must be taken while the window is open. save() returns false when
                // the file cannot be written, for example when the folder does not exist.
                QVERIFY(window->grab().save(folder + u"/"_s + name));
                QTest::mouseClick(window->cmdCancel, Qt::LeftButton);
            });
            QVERIFY(!dialog.Execute());
            QVERIFY(driver.Found());
        }
    }

    void componentProperties() {
        TQXDateTimeDlg dialog;
        dialog.SetDateTime(At(2024, 3, 5, 10, 30));
        // Zero and negative values are passed over without an error, and the date-time set before
        // them stays.
        dialog.SetVTDateTime(0);
        dialog.SetVTDateTime(-1);
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5, 10, 30));
        // The trailing zero of 10:30 vanishes in a number, so .103 and .1030 are the same time.
        QCOMPARE(dialog.VTDateTime(), 3240305.103);
        dialog.SetRequireTime(true);
        // Of the two exclusive switches the one set last wins and turns the other off. Going
        // date-only also drops the time already held.
        dialog.SetDateOnly(true);
        QVERIFY(!dialog.RequireTime());
        QCOMPARE(dialog.DateTime(), At(2024, 3, 5));
        dialog.SetRequireTime(true);
        QVERIFY(!dialog.DateOnly());
        // Unlike zero and negatives, a positive number that is no acceptable date-time throws.
        QVERIFY_THROWS_EXCEPTION(EVTDateTimeError, dialog.SetVTDateTime(101));
    }
};

} // namespace zevra

// Creates the application object the widgets need and runs the private slots as tests. The
// generated moc code is included after the class because a class with Q_OBJECT declared in a
// source file must be visible to it.
QTEST_MAIN(zevra::TestQXDateDialog)
#include "tst_qxdatedialog.moc"
