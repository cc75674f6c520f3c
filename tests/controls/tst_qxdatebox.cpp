// The date box: display rules, DateOnly/RequireTime, Validate's messages, relative times, the
// server conversion through the call seam, Enter and the button opening the picker, layout,
// caption and button images.

#include "QXDateDialogDriver.h"
#include "QXDateTestServer.h"

#include "common/VTDateTime.h"
#include "common/ui/FontScaling.h"
#include "common/ui/HighContrast.h"
#include "common/ui/WidgetUserInterface.h"
#include "controls/QXDateBox.h"
#include "controls/QXDateServer.h"
#include "controls/QXfrmDtTm.h"
#include "platform/UserInterface.h"

#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using zevra::testing::QXDateDialogDriver;
using zevra::testing::QXDateTestServer;

namespace zevra {

namespace {

// Builds a local date-time. Hour and minute default to 0, so At(2024, 6, 15) is midnight, which
// the box tests treat as a date without a time.
QDateTime At(int y, int m, int d, int h = 0, int n = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, n));
}

// A date-time as the server writes its number.
QString NumberText(const QDateTime& value) {
    // The number reads as years since 1700, month and day, then the time as a fraction:
    // 3241231.1405 is Dec 31, 2024 at 14:05. The 'g' format drops trailing zeros, so midnight
    // comes out as a bare date and 10:00 as .1. Fifteen significant digits leave room for seven
    // digits of date and the whole time.
    return QString::number(ToVTDateTime(value), 'g', 15);
}

// Takes the day from the local clock. This agrees with the box's idea of today because
// initTestCase gives the test server the same clock and checks ServerToday against it.
QDateTime Today(int h = 0, int n = 0) {
    return QDateTime(QDate::currentDate(), QTime(h, n));
}

// A shown window holding one date box, so focus and Enter behave as in a dialog.
struct BoxWindow {
    // Declared as a value, so it takes the child widgets with it when the test ends. The box and
    // the other field are plain pointers owned by this window and must not be deleted separately.
    QWidget window;
    TQXDateBox* box;
    // A second place for the focus, so a test can tell whether the box takes the focus back or
    // leaves it where it was.
    QLineEdit* other;
    BoxWindow() {
        auto* layout = new QVBoxLayout(&window);
        box = new TQXDateBox(&window);
        other = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
        // Activation may arrive later than this call, so the tests using this struct wait with
        // qWaitForWindowActive before they send keys or look at the focus.
        window.activateWindow();
    }
};

} // namespace

// The tests share one user interface and one test server. init() runs before each test function
// and each data row and puts back the connection, the answers and the recorded calls, so rows may
// change these freely.
class TestQXDateBox : public QObject {
    Q_OBJECT

    WidgetUserInterface FUi;
    // Lives from initTestCase to cleanupTestCase. init() does not reset its NowAnswer, so a time
    // that one test puts there carries over to the tests after it; keep its day on today.
    std::unique_ptr<QXDateTestServer> FServer;

private Q_SLOTS:
    // The user interface goes in first, then the server with its current time. The closing
    // comparison makes the run fail at once if the server's day and the local day differ, since
    // later expectations are computed from the local date.
    void initTestCase() {
        InstallUserInterface(&FUi);
        FServer = std::make_unique<QXDateTestServer>();
        FServer->NowAnswer = NumberText(QDateTime::currentDateTime());
        QCOMPARE(ServerToday(), QDate::currentDate());
    }
    void cleanupTestCase() {
        FServer.reset();
        // Takes the pointer to FUi out again, because FUi is a member and dies with this test
        // object.
        InstallUserInterface(nullptr);
    }
    void init() {
        // Rows without an answer switch the connection off, and valueReadsThroughTheServer ends
        // with it off, so it has to come back here.
        FServer->Connected = true;
        FServer->Answers.clear();
        FServer->Calls.clear();
        WidgetUserInterface::ClearAnswers();
        // serverFailureIsShownNotThrown expects exactly one recorded box, so boxes from earlier
        // tests must be gone.
        WidgetUserInterface::ClearAskedBoxes();
    }

    // The fraction is the time: .1405 is 14:05 and .0930 is 09:30. Without a fraction the default
    // format leaves its time part out, while another format prints 00:00. Zero and negative
    // numbers are no date and must not touch the text.
    void showingAValue_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format"); // empty: the default
        QTest::addColumn<QString>("text");
        QTest::newRow("date and time") << 3241231.1405 << QString() << u"Dec 31,2024@14:05"_s;
        QTest::newRow("date only under the default") << 3241231.0 << QString() << u"Dec 31,2024"_s;
        QTest::newRow("date only under another format")
            << 3241231.0 << u"mm/dd/yyyy hh:nn"_s << u"12/31/2024 00:00"_s;
        QTest::newRow("time under another format") << 3240704.0930 << u"mmm d,yyyy"_s << u"Jul 4,2024"_s;
        QTest::newRow("zero leaves the text") << 0.0 << QString() << u"typed"_s;
        QTest::newRow("negative leaves the text") << -1.0 << QString() << u"typed"_s;
    }
    void showingAValue() {
        QFETCH(double, value);
        QFETCH(QString, format);
        QFETCH(QString, text);
        TQXDateBox box;
        // An empty format column means that SetFormat is not called, so these rows test the box's
        // own default and not an empty format.
        if (!format.isEmpty()) {
            box.SetFormat(format);
        }
        // Gives the box some text beforehand, so the rows for zero and negative values can show
        // that it stays.
        box.setText(u"typed"_s);
        box.SetVTDateTime(value);
        QCOMPARE(box.text(), text);
    }

    // One box goes through the whole sequence, so each step starts from the mode, format and value
    // the step before it left. DateOnly and RequireTime exclude each other, and switching them
    // swaps the two built-in formats, with and without the time.
    void dateOnlyAndRequireTime() {
        TQXDateBox box;
        QCOMPARE(box.Format(), u"mmm d,yyyy@hh:nn"_s);
        box.SetRequireTime(true);
        box.SetVTDateTime(3241231.1405);
        QCOMPARE(box.text(), u"Dec 31,2024@14:05"_s);
        // Turning DateOnly on clears RequireTime, moves to the short format and redraws the stored
        // value, all in this one call.
        box.SetDateOnly(true);
        QVERIFY(!box.RequireTime());
        QCOMPARE(box.Format(), u"mmm d,yyyy"_s);
        QCOMPARE(box.text(), u"Dec 31,2024"_s);
        // The stored value lost its time: with the full format again it shows as midnight.
        box.SetFormat(u"mm/dd/yyyy hh:nn"_s);
        // Turning the mode off redraws the value in the format just set. 00:00 appears where 14:05
        // was, so the time was cut from the value and not merely hidden.
        box.SetDateOnly(false);
        QCOMPARE(box.text(), u"12/31/2024 00:00"_s);
        box.SetFormat(u"mmm d,yyyy"_s);
        // The short built-in format was set by hand just before, yet it counts as one of the two
        // that are swapped, so asking for a time brings back the full one.
        box.SetRequireTime(true);
        QVERIFY(!box.DateOnly());
        QCOMPARE(box.Format(), u"mmm d,yyyy@hh:nn"_s);
        // A format of its own is not switched.
        box.SetFormat(u"mm/dd/yyyy"_s);
        box.SetDateOnly(true);
        QCOMPARE(box.Format(), u"mm/dd/yyyy"_s);
    }

    // The number comes from the text by way of the server and not from a stored value: the same
    // text gives 3250102.083 while connected and 0 once the connection is gone.
    void valueReadsThroughTheServer() {
        TQXDateBox box;
        QCOMPARE(box.VTDateTime(), 0.0);
        QVERIFY(FServer->Calls.isEmpty()); // an empty box asks nobody
        FServer->Answers.insert(u"t+1@8:30"_s, u"3250102.083"_s);
        box.setText(u"t+1@8:30"_s);
        QCOMPARE(box.VTDateTime(), 3250102.083);
        // Exactly one call is expected, with the text passed on as typed and the flags as the
        // second parameter.
        QCOMPARE(FServer->Calls, QList<QStringList>({{u"t+1@8:30"_s, u"TSX"_s}}));
        FServer->Connected = false;
        QCOMPARE(box.VTDateTime(), 0.0);
    }

    // Each row pairs a typed text with the server's answer to it; -1 stands for a text the server
    // cannot read. The expected messages are compared to the character, including the blank before
    // the closing bracket when the value has a time.
    void validate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer"); // empty: no connection
        QTest::addColumn<int>("mode");       // 0 neither, 1 DateOnly, 2 RequireTime
        QTest::addColumn<QDateTime>("min");
        QTest::addColumn<QDateTime>("max");
        QTest::addColumn<QString>("message");
        const QDateTime none;
        // The answer here is a good date on purpose: the empty result must come from the empty
        // text. Such a box gives no message and still does not count as valid.
        QTest::newRow("empty") << QString() << u"3240101"_s << 0 << none << none << QString();
        QTest::newRow("good") << u"T"_s << u"3240101"_s << 0 << none << none << QString();
        QTest::newRow("unreadable") << u"32/13/2024"_s << u"-1"_s << 0 << none << none
                                    << u"Invalid Date/Time"_s;
        // An unreadable text yields one message. The missing time is not reported as well,
        // although this mode asks for one.
        QTest::newRow("unreadable with a time required")
            << u"junk"_s << u"-1"_s << 2 << none << none << u"Invalid Date/Time"_s;
        QTest::newRow("no connection") << u"T"_s << QString() << 0 << none << none << u"Invalid Date/Time"_s;
        QTest::newRow("time required") << u"T"_s << u"3240101"_s << 2 << none << none << u"Time Required"_s;
        QTest::newRow("time given") << u"T@10:00"_s << u"3240101.1"_s << 2 << none << none << QString();
        QTest::newRow("date only with a time")
            << u"T@10:00"_s << u"3240101.1"_s << 1 << none << none << u"Time not Required"_s;
        QTest::newRow("before the minimum")
            << u"1/1/24@12:00"_s << u"3240101.12"_s << 0 << At(2024, 1, 2, 8) << none
            << u"Date/Time selected (01/01/2024 12:00:00 )\r\ncan't be less than 01/02/2024 08:00:00"_s;
        // A date without a time is compared as midnight, so January 5 at 00:00:00 lies after the
        // maximum of January 3 at 00:00:00.
        QTest::newRow("after the maximum")
            << u"1/5/24"_s << u"3240105"_s << 0 << none << At(2024, 1, 3)
            << u"Date/Time selected (01/05/2024 00:00:00)\r\ncan't be greater than 01/03/2024 00:00:00"_s;
        // The message about the mode comes first and the one about the range second, joined by a
        // carriage return and line feed.
        QTest::newRow("two messages")
            << u"1/1/24@12:00"_s << u"3240101.12"_s << 1 << At(2024, 1, 2, 8) << At(2024, 1, 9)
            << u"Time not Required\r\nDate/Time selected (01/01/2024 12:00:00 )\r\ncan't be less than 01/02/2024 08:00:00"_s;
        // Both limits belong to the range: a value equal to the minimum and the maximum passes.
        QTest::newRow("at the limits") << u"1/2/24@8:00"_s << u"3240102.08"_s << 0 << At(2024, 1, 2, 8)
                                       << At(2024, 1, 2, 8) << QString();
    }
    void validate() {
        QFETCH(QString, text);
        QFETCH(QString, answer);
        QFETCH(int, mode);
        QFETCH(QDateTime, min);
        QFETCH(QDateTime, max);
        QFETCH(QString, message);
        // An empty answer column turns the connection off, which is a different case from the
        // answer -1 of a connected server.
        FServer->Connected = !answer.isEmpty();
        FServer->Answers.insert(text, answer);
        TQXDateBox box;
        box.SetDateOnly(mode == 1);
        // Setting RequireTime to false must leave DateOnly alone: in mode 1 this call follows the
        // one that turned DateOnly on, and the rows for that mode rely on it still being on.
        box.SetRequireTime(mode == 2);
        box.DateRange()->SetMinDate(min);
        box.DateRange()->SetMaxDate(max);
        box.setText(text);
        // Starts with a leftover text, so the rows without a message also prove that Validate
        // clears the string it is given.
        QString result = u"stale"_s;
        box.Validate(result);
        QCOMPARE(result, message);
        // Covers the one case where no message does not mean valid, the empty box.
        QCOMPARE(box.IsValid(), message.isEmpty() && !text.isEmpty());
    }

    // The result is built from the server's date and not from the typed text: N-2H answered with
    // today at 07:15 becomes T@07:15. The time is added only when it is not midnight.
    void relativeTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("relative");
        QTest::newRow("T") << u"T"_s << NumberText(Today()) << u"T"_s;
        QTest::newRow("T+1") << u"T+1"_s << NumberText(Today().addDays(1)) << u"T+1"_s;
        QTest::newRow("T-3") << u"T-3"_s << NumberText(Today().addDays(-3)) << u"T-3"_s;
        QTest::newRow("T+2@08:30") << u"T+2@08:30"_s << NumberText(Today(8, 30).addDays(2)) << u"T+2@08:30"_s;
        QTest::newRow("N-2H at 07:15") << u"N-2H"_s << NumberText(Today(7, 15)) << u"T@07:15"_s;
        // The number of days is counted at run time because the distance grows daily. On January
        // 25, 2024 it would have been 31, giving T-31.
        QTest::newRow("an exact date at midnight")
            << u"12/25/2023"_s << NumberText(At(2023, 12, 25))
            << u"T-"_s + QString::number(QDate(2023, 12, 25).daysTo(QDate::currentDate()));
        // The server answers -1 here, so the result can only come from the text itself, which is
        // recognised in lower case and given back in capitals.
        QTest::newRow("NOW in any case") << u"now"_s << u"-1"_s << u"NOW"_s;
        QTest::newRow("empty") << QString() << u"-1"_s << QString();
        QTest::newRow("unreadable") << u"yesterday-ish"_s << u"-1"_s << QString();
    }
    void relativeTime() {
        QFETCH(QString, text);
        QFETCH(QString, answer);
        QFETCH(QString, relative);
        FServer->Answers.insert(text, answer);
        TQXDateBox box;
        box.setText(text);
        QCOMPARE(box.RelativeTime(), relative);
    }

    // Runs the whole path: the typed T+1 is converted by the server and opens the picker on
    // tomorrow, the Right key moves on to the day after, and OK brings that day back into
    // DateSelected and the text.
    void enterOpensThePickerAndItsChoiceIsShown() {
        FServer->Answers.insert(u"T+1"_s, NumberText(Today().addDays(1)));
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.box->setFocus();
        QTest::keyClicks(w.box, u"T+1"_s);
        int closed = 0;
        w.box->OnDateDialogClosed = [&] { ++closed; };
        QDate shownAtOpen;
        // The driver has to exist before the key is sent, because the checks straight after the
        // key click already need the picker found, used and closed.
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            shownAtOpen = window->calSelect->Date();
            QTest::keyClick(window->calSelect, Qt::Key_Right);
            ClickOK(window);
        });
        QTest::keyClick(w.box, Qt::Key_Return);
        QVERIFY(driver.Found());
        QCOMPARE(shownAtOpen, QDate::currentDate().addDays(1));
        const QDateTime chosen = Today().addDays(2);
        QCOMPARE(w.box->DateSelected(), chosen);
        // No time was chosen, so the text is expected in the short format although the box is not
        // set to DateOnly.
        QCOMPARE(w.box->text(), VTDateTimeText(u"mmm d,yyyy"_s, ToVTDateTime(chosen)));
        QCOMPARE(closed, 1);
    }

    // The focus starts in the other field both times, so finding it in the box afterwards shows
    // that the box asked for it.
    void theBoxTakesTheFocusBackAfterThePicker() {
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.other->setFocus();
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) { QTest::keyClick(window, Qt::Key_Escape); });
        // The button takes no focus of its own.
        QTest::mouseClick(w.box->Button(), Qt::LeftButton);
        QVERIFY(driver.Found());
        QCOMPARE(w.window.focusWidget(), w.box);
        // Not when the box is disabled meanwhile (the owner reacts to the closing).
        w.other->setFocus();
        // A disabled widget cannot hold the focus, so this round expects it in the other field.
        w.box->OnDateDialogClosed = [&] { w.box->setEnabled(false); };
        QXDateDialogDriver again([&](TQXfrmDtTm* window) { QTest::keyClick(window, Qt::Key_Escape); });
        // Opens the picker through the method and not with the mouse, so the click cannot
        // influence where the focus goes.
        w.box->ButtonClick();
        QVERIFY(again.Found());
        QCOMPARE(w.window.focusWidget(), w.other);
    }

    // The word NOW is remembered along with the choice: the box shows a fixed date and time, yet
    // RelativeTime answers NOW until someone edits the text.
    void nowFromThePickerUntilTheTextChanges() {
        FServer->NowAnswer = NumberText(Today(14, 37));
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            QTest::mouseClick(window->cmdNow, Qt::LeftButton);
            ClickOK(window);
        });
        QTest::mouseClick(w.box->Button(), Qt::LeftButton);
        QVERIFY(driver.Found());
        QCOMPARE(w.box->text(), VTDateTimeText(u"mmm d,yyyy@hh:nn"_s, ToVTDateTime(Today(14, 37))));
        // Emptied so that the check below sees only calls made by RelativeTime. With none made,
        // NOW must come from the remembered choice and not from converting the shown text.
        FServer->Calls.clear();
        QCOMPARE(w.box->RelativeTime(), u"NOW"_s);
        QVERIFY(FServer->Calls.isEmpty());
        // Typing makes the text count again.
        FServer->Answers.insert(u"T-1"_s, NumberText(Today().addDays(-1)));
        w.box->setFocus();
        // Selects the old text so that the typed T-1 replaces it instead of being added to it.
        QTest::keyClick(w.box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w.box, u"T-1"_s);
        QCOMPARE(w.box->RelativeTime(), u"T-1"_s);
    }

    // The rows show the order of sources for the opening day: a typed text the server can convert,
    // then the date selected, then today. An unreadable text and a lost connection both fall
    // through to the next source.
    void pickerStart_data() {
        QTest::addColumn<QDateTime>("selected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer"); // empty: no connection
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("time");
        const QDateTime june15 = At(2024, 6, 15);
        QTest::newRow("nothing: today")
            << QDateTime() << QString() << u"-1"_s << QDate::currentDate() << QString();
        QTest::newRow("the date selected")
            << june15 << QString() << u"-1"_s << QDate(2024, 6, 15) << QString();
        // A time in the selected date fills the time field, while midnight leaves it empty, as the
        // row above shows.
        QTest::newRow("the date selected with its time")
            << At(2024, 6, 15, 9, 45) << QString() << u"-1"_s << QDate(2024, 6, 15) << u"09:45"_s;
        QTest::newRow("the typed value wins")
            << june15 << u"T+1@10:05"_s << NumberText(Today(10, 5).addDays(1))
            << QDate::currentDate().addDays(1) << u"10:05"_s;
        QTest::newRow("an unreadable text")
            << june15 << u"junk"_s << u"-1"_s << QDate(2024, 6, 15) << QString();
        QTest::newRow("no connection") << june15 << u"T"_s << QString() << QDate(2024, 6, 15) << QString();
        QTest::newRow("no connection, nothing selected")
            << QDateTime() << u"T"_s << QString() << QDate::currentDate() << QString();
    }
    void pickerStart() {
        QFETCH(QDateTime, selected);
        QFETCH(QString, text);
        QFETCH(QString, answer);
        QFETCH(QDate, day);
        QFETCH(QString, time);
        // With the connection off the picker must still open, on the selected date or on today.
        FServer->Connected = !answer.isEmpty();
        FServer->Answers.insert(text, answer);
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.box->SetDateSelected(selected);
        w.box->setText(text);
        int closed = 0;
        w.box->OnDateDialogClosed = [&] { ++closed; };
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            QCOMPARE(window->calSelect->Date(), day);
            QCOMPARE(window->txtTime->text(), time);
            // Leaves through Cancel, so the values compared afterwards show what merely opening
            // the picker does to the box.
            QTest::mouseClick(window->cmdCancel, Qt::LeftButton);
        });
        QTest::mouseClick(w.box->Button(), Qt::LeftButton);
        QVERIFY(driver.Found());
        // Cancelled: nothing changes, and the closing is still reported.
        QCOMPARE(w.box->DateSelected(), selected);
        QCOMPARE(w.box->text(), text);
        QCOMPARE(closed, 1);
    }

    // The limits carry times of day, yet the calendar offers whole days; March 6 is picked from
    // March 5 to 9.
    void thePickerGetsTheBoxRangeAndMode() {
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.box->SetDateOnly(true);
        w.box->DateRange()->SetMinDate(At(2024, 3, 5, 10, 30));
        w.box->DateRange()->SetMaxDate(At(2024, 3, 9, 15, 45));
        QXDateDialogDriver driver([&](TQXfrmDtTm* window) {
            // The title repeats both limits with their times, and the two blanks before "and"
            // belong to the expected text.
            QCOMPARE(window->windowTitle(),
                     u"Select Date/Time between Mar 05,24@10:30  and Mar 09,24@15:45"_s);
            QVERIFY(!window->txtTime->isVisible());
            // Compares pointers: the calendar must work on the box's own range object and not on a
            // copy.
            QVERIFY(window->calSelect->ValidRange() == w.box->DateRange());
            // The cell can be clicked because the calendar already shows March 2024. Nothing is
            // typed or selected, and today lies outside this past range, so it opens on the first
            // allowed day, March 5.
            QTest::mouseClick(window->calSelect, Qt::LeftButton, {},
                              window->calSelect->DateRect(QDate(2024, 3, 6)).center());
            ClickOK(window);
        });
        QTest::mouseClick(w.box->Button(), Qt::LeftButton);
        QVERIFY(driver.Found());
        QCOMPARE(w.box->DateSelected(), At(2024, 3, 6));
        QCOMPARE(w.box->text(), u"Mar 6,2024"_s);
    }

    // Text and DateSelected are separate values. Editing the text to 02/03/2024 must leave January
    // 2 selected, because callers read the selected date after the user has typed.
    void typingChangesOnlyTheText() {
        // The provider dialog's use: it sets the text and DateSelected and reads DateSelected.
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.box->SetDateOnly(true);
        w.box->SetDateSelected(At(2024, 1, 2));
        w.box->setText(u"01/02/2024"_s);
        w.box->setFocus();
        QTest::keyClick(w.box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w.box, u"02/03/2024"_s);
        QCOMPARE(w.box->text(), u"02/03/2024"_s);
        QCOMPARE(w.box->DateSelected(), At(2024, 1, 2));
    }

    void serverFailureIsShownNotThrown() {
        // An answer that is not a number makes the conversion fail, unlike -1, which is a proper
        // reply meaning unreadable.
        FServer->Answers.insert(u"T"_s, u"<html>oops</html>"_s);
        BoxWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.box->setText(u"T"_s);
        int closed = 0;
        w.box->OnDateDialogClosed = [&] { ++closed; };
        // Prepares the reply to the error box, so no person is needed to close it.
        WidgetUserInterface::SetNextAnswer(mb::IDOK);
        // No picker is expected here. Should one open all the same, the driver closes it and the
        // check on Found fails instead of the test waiting in the dialog.
        QXDateDialogDriver driver([](TQXfrmDtTm* window) { window->reject(); }, 300);
        w.box->setFocus();
        // Uses the keypad's Enter, which Qt reports as a different key from the Return sent in the
        // earlier test; both must open the picker.
        QTest::keyClick(w.box, Qt::Key_Enter);
        const QList<WidgetUserInterface::AskedBox> boxes = WidgetUserInterface::AskedBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().Caption, u"Error"_s);
        QCOMPARE(boxes.first().Flags, mb::OK | mb::ICONERROR | mb::TOPMOST);
        QVERIFY(boxes.first().Text.contains(u"<html>oops</html>"_s));
        QVERIFY(!driver.Found());
        // The picker did not open, so there is no closing to report, in contrast to a cancelled
        // picker, which does report it.
        QCOMPARE(closed, 0);
        QCOMPARE(w.box->text(), u"T"_s);
        // Reading the value reaches the caller as the conversion error.
        QVERIFY_THROWS_EXCEPTION(EConvertError, w.box->VTDateTime());
    }

    void layout_data() {
        QTest::addColumn<bool>("templateField");
        QTest::newRow("plain") << false;
        QTest::newRow("template field") << true;
    }
    void layout() {
        QFETCH(bool, templateField);
        TQXDateBox box;
        box.SetTemplateField(templateField);
        // Fixes the width alone and keeps the height the box chose for itself, since that height
        // is what the rows check.
        box.resize(121, box.height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Measures tall letters together with ones that reach below the line. The expected sizes
        // are derived from this height, so the test does not depend on the font installed.
        const int textHeight = TextHeightInFont(box.font(), u"BEFHILMSTVWXZfgjmpqtyk"_s);
        const QRect button = box.Button()->geometry();
        if (templateField) {
            QVERIFY(!box.hasFrame());
            QCOMPARE(box.height(), textHeight);
            // The button fills the full height at the right edge. With a text height of 16 it
            // starts at x = 103 and is 18 wide and 16 high.
            QCOMPARE(button, QRect(121 - (textHeight + 2), 0, textHeight + 2, textHeight));
        } else {
            QVERIFY(box.hasFrame());
            // The framed box is 8 pixels taller than its text. With a text height of 16 it is 24
            // high, and the button inside the border starts at (101, 2) and measures 18 by 20.
            QCOMPARE(box.height(), textHeight + 8);
            // Inside the 2-pixel border: 4 pixels from the right edge of the box as designed.
            QCOMPARE(button, QRect(121 - 18 - 2, 2, 18, textHeight + 8 - 4));
        }
        // Keeps typed text from running under the button and leaves a gap of 2 pixels in both
        // layouts.
        QCOMPARE(box.textMargins().right(), button.width() + 2);
        QCOMPARE(box.Button()->focusPolicy(), Qt::NoFocus);
        box.setEnabled(false);
        QVERIFY(!box.Button()->isEnabled());
    }

    void blackColorModeSwitchesTheImage() {
        TQXDateBox box;
        // Fetches the icon anew at each call, at the size the button draws it, so the same lambda
        // serves before and after a mode change.
        const auto shown = [&] { return box.Button()->icon().pixmap(box.Button()->iconSize()).toImage(); };
        QCOMPARE(shown(), DateButtonImage(u"BMP_ELLIPSIS"_s).toImage());
        box.SetBlackColorMode(true);
        QCOMPARE(shown(), DateButtonImage(u"BLACK_BMP_ELLIPSIS"_s).toImage());
        // Makes sure the two images really differ; otherwise the comparisons around it would pass
        // without any switch.
        QVERIFY(shown() != DateButtonImage(u"BMP_ELLIPSIS"_s).toImage());
        box.SetBlackColorMode(false);
        QCOMPARE(shown(), DateButtonImage(u"BMP_ELLIPSIS"_s).toImage());
        QVERIFY(DateButtonImage(u"NO_SUCH_IMAGE"_s).isNull());
    }

    void aBlackSchemeSwitchesTheBoxIntoBlackMode() {
        QWidget window;
        auto* box = new TQXDateBox(&window);
        QPalette black = window.palette();
        // The three background roles turn black together, and the two text roles white below, to
        // give a palette that is recognised as a black scheme.
        for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button}) {
            black.setColor(role, Qt::black);
        }
        black.setColor(QPalette::Text, Qt::white);
        black.setColor(QPalette::WindowText, Qt::white);
        const ColorScheme scheme = ColorSchemeFromPalette(black);
        // Checks the precondition first, so a failure here points to the scheme detection and not
        // to the box.
        QVERIFY(scheme.BlackBackground);
        // The scheme is applied to the window and not to the box, so the box must be reached as a
        // child.
        ApplyHighContrastColors(&window, false, scheme);
        QVERIFY(box->BlackColorMode());
        QCOMPARE(box->Button()->icon().pixmap(box->Button()->iconSize()).toImage(),
                 DateButtonImage(u"BLACK_BMP_ELLIPSIS"_s).toImage());
    }

    void accessibleCaption() {
        QWidget parent;
        // Declared after its parent so that it is destroyed first and leaves the parent's child
        // list. In the opposite order the parent would try to delete an object on the stack.
        TQXDateBox box(&parent);
        QVERIFY(box.SupportsDynamicProperty(1));
        QVERIFY(!box.SupportsDynamicProperty(2));
        box.SetCaption(u"Orders Start Date"_s);
        QCOMPARE(box.GetDynamicProperty(1), u"Orders Start Date"_s);
        // An unsupported property number gives an empty string and no error.
        QCOMPARE(box.GetDynamicProperty(2), QString());
        QCOMPARE(box.accessibleName(), u"Orders Start Date"_s);
        // SetCaption puts a label beside the box in the parent, tied to it as its buddy. It stays
        // hidden, so it carries the name without showing on the form.
        auto* label = parent.findChild<QLabel*>(u"Caption"_s);
        QVERIFY(label);
        QCOMPARE(label->text(), u"Orders Start Date"_s);
        QCOMPARE(label->buddy(), &box);
        QVERIFY(label->isHidden());
        box.SetCaption(u"Orders Stop Date"_s);
        // A second caption must reuse the label; otherwise the parent would collect one label per
        // change.
        QCOMPARE(parent.findChildren<QLabel*>(u"Caption"_s).size(), 1);
    }

private:
    // Clicks the real button instead of calling accept(), so the picker's own handling of OK takes
    // part in the test.
    static void ClickOK(TQXfrmDtTm* window) { QTest::mouseClick(window->cmdOK, Qt::LeftButton); }
};

} // namespace zevra

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc file has to be
// included after it, or the test slots would have no meta-object code.
QTEST_MAIN(zevra::TestQXDateBox)
#include "tst_qxdatebox.moc"
