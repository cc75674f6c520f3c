// The date controls' non-visual parts: the server conversion seam and server today, the date
// range, relative times and the reading of typed times.

#include "QXDateTestServer.h"

#include "common/VTDateTime.h"
#include "controls/DateRange.h"
#include "controls/QXDateServer.h"
#include "controls/QXDateTimeDlg.h"
#include "platform/Exceptions.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using zevra::testing::QXDateTestServer;

namespace zevra {

// Pins down the rules of the date helpers against a fake server whose answers each test sets. The
// conversion functions take no server argument: a test creates the fake, fills in its answers,
// calls the function and may then read the recorded calls. The range, relative time, time reading
// and picture text tests need no server, because their inputs are fixed dates and texts. Dates
// travel as decimal numbers, the year counted from 1700 and the time after the point, so
// 3241231.1405 is 31 December 2024, 14:05. The test of server today must stay first, since that
// day is kept for the whole process.
class TestQXDateFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first: server today is taken once per process, so this is the program's first use.
    void serverTodayIsTakenOnceFromTheServerClock() {
        QXDateTestServer server;
        // 324 is 1700 + 324 = 2024, 0115 is 15 January and .2359 is one minute before midnight;
        // the time must not reach the returned day.
        server.NowAnswer = u"3240115.2359"_s;
        QCOMPARE(ServerToday(), QDate(2024, 1, 15));
        // The process runs past midnight: the first day stays today, and the server is not
        // asked again.
        server.NowAnswer = u"3240116.0001"_s;
        // Emptied here so that the check below sees only what the second ServerToday call sends.
        server.Calls.clear();
        QCOMPARE(ServerToday(), QDate(2024, 1, 15));
        QVERIFY(server.Calls.isEmpty());
        // The dialog starts at that day.
        const TQXDateTimeDlg dialog;
        // NowAnswer already says the 16th, so a dialog that asked the clock itself would fail
        // here. The time part is midnight, not the server's 23:59.
        QCOMPARE(dialog.DateTime(), QDateTime(QDate(2024, 1, 15), QTime(0, 0)));
    }

    void conversionSendsTheTextAsTypedWithTSX() {
        QXDateTestServer server;
        server.Answers.insert(u" t+1@08:30 "_s, u"3241231.083"_s);
        // The answer ends in .083 because a number drops the trailing zero of 08:30. The answer is
        // found only under the text with both blanks, so trimming before the call would miss it.
        QCOMPARE(ServerTextToVTDateTime(u" t+1@08:30 "_s), 3241231.083);
        QCOMPARE(server.Calls, QList<QStringList>({{u" t+1@08:30 "_s, u"TSX"_s}}));
        // No answer is registered for this text, and the result is -1: a text that cannot be read
        // is reported as a value, not as an exception.
        QCOMPARE(ServerTextToVTDateTime(u"garbage"_s), -1.0);
    }

    void withoutConnectionEveryTextIsZeroAndNowIsTheLocalClock() {
        QXDateTestServer server;
        server.Connected = false;
        // The answer is registered although the connection is off, so the expected 0 shows that it
        // is not used. 0 also differs from the -1 of an unreadable text.
        server.Answers.insert(u"T"_s, u"3241231"_s);
        QCOMPARE(ServerTextToVTDateTime(u"T"_s), 0.0);
        // The clock may tick between the calls, so the result is bracketed by two local readings
        // instead of compared with one. The numbers grow with time, which makes the comparison
        // valid.
        const VTDateTime before = ToVTDateTime(QDateTime::currentDateTime());
        const VTDateTime now = ServerNow();
        const VTDateTime after = ToVTDateTime(QDateTime::currentDateTime());
        QVERIFY(now >= before && now <= after);
    }

    void serverNowAsksWithTheSingleParameterNow() {
        QXDateTestServer server;
        server.NowAnswer = u"3250704.101112"_s;
        QCOMPARE(ServerNow(), 3250704.101112);
        QCOMPARE(server.Calls, QList<QStringList>({{u"NOW"_s}}));
    }

    void answerThatIsNotANumberFailsTheConversion_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("empty") << QString();
        QTest::newRow("text") << u"Invalid date"_s;
        QTest::newRow("comma decimal") << u"3241231,1"_s;
        QTest::newRow("nan") << u"nan"_s;
        QTest::newRow("infinity") << u"inf"_s;
    }
    void answerThatIsNotANumberFailsTheConversion() {
        QFETCH(QString, answer);
        QXDateTestServer server;
        server.Answers.insert(u"T"_s, answer);
        // The same bad answer is given to both paths, the text conversion and the clock, and each
        // has to throw.
        server.NowAnswer = answer;
        QVERIFY_THROWS_EXCEPTION(EConvertError, ServerTextToVTDateTime(u"T"_s));
        QVERIFY_THROWS_EXCEPTION(EConvertError, ServerNow());
    }

    void decimalAnswers_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("value");
        QTest::newRow("date") << u"3241231"_s << 3241231.0;
        QTest::newRow("date and time") << u"3241231.1405"_s << 3241231.1405;
        QTest::newRow("blanks around") << u" 3241231.1 "_s << 3241231.1;
        // At this level -1 is a number like any other; it passes through without an exception, and
        // the caller gives it its meaning.
        QTest::newRow("unreadable text") << u"-1"_s << -1.0;
    }
    void decimalAnswers() {
        QFETCH(QString, line);
        QFETCH(double, value);
        QCOMPARE(DecimalOfAnswer(line), value);
    }

    void dateRangeRefusals_data() {
        QTest::addColumn<QDateTime>("first"); // the limit set first
        QTest::addColumn<bool>("firstIsMin");
        QTest::addColumn<QDateTime>("second"); // then the other limit
        QTest::addColumn<QString>("error");    // empty: accepted
        const QDateTime jan1(QDate(2024, 1, 1), QTime(0, 0));
        const QDateTime jan2(QDate(2024, 1, 2), QTime(0, 0));
        const QDateTime jan1Noon(QDate(2024, 1, 1), QTime(12, 0));
        QTest::newRow("min after max") << jan1 << false << jan2 << u"Min date cannot be after Max date"_s;
        // Both limits fall on the same day, the maximum at 00:00 and the minimum at 12:00, so the
        // refusal depends on comparing times as well as dates.
        QTest::newRow("min after max by hours")
            << jan1 << false << jan1Noon << u"Min date cannot be after Max date"_s;
        QTest::newRow("max before min") << jan2 << true << jan1 << u"Max date cannot be before Min date"_s;
        QTest::newRow("equal limits") << jan1 << true << jan1 << QString();
        // The same instant twice again, this time with the maximum set first, so that both setters
        // are shown to accept equality.
        QTest::newRow("min before max") << jan1 << false << jan1 << QString();
        QTest::newRow("max after min") << jan1 << true << jan2 << QString();
    }
    void dateRangeRefusals() {
        QFETCH(QDateTime, first);
        QFETCH(bool, firstIsMin);
        QFETCH(QDateTime, second);
        QFETCH(QString, error);
        TDateRange range;
        if (firstIsMin) {
            range.SetMinDate(first);
        } else {
            range.SetMaxDate(first);
        }
        // Sets whichever limit was not set first; the accepting and the refusing branch share it.
        const auto setSecond = [&] {
            if (firstIsMin) {
                range.SetMaxDate(second);
            } else {
                range.SetMinDate(second);
            }
        };
        if (error.isEmpty()) {
            setSecond();
            QCOMPARE(firstIsMin ? range.MaxDate() : range.MinDate(), second);
            return;
        }
        // The exception is caught by hand because its message is compared too. QFAIL leaves the
        // function, so the state checks below run only after a refusal.
        try {
            setSecond();
            QFAIL("the limit was accepted");
        } catch (const EZevraError& e) {
            QCOMPARE(e.Message(), error);
        }
        // The range keeps its old value.
        QCOMPARE(firstIsMin ? range.MinDate() : range.MaxDate(), first);
        // The refused limit must still be unset, which rules out a setter that stores the value
        // before it checks.
        QVERIFY(!(firstIsMin ? range.HasMaxDate() : range.HasMinDate()));
    }

    void dateRangeAcceptsAnyLimitWhileTheOtherIsUnset() {
        TDateRange range;
        QVERIFY(!range.HasLimit());
        range.SetMinDate(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        // Replaces 2030 with 1990. The 1995 maximum on the next step is accepted only if no trace
        // of 2030 remains.
        range.SetMinDate(QDateTime(QDate(1990, 1, 1), QTime(0, 0)));
        range.SetMaxDate(QDateTime(QDate(1995, 1, 1), QTime(0, 0)));
        // Unsetting a limit always works, then the other limit is free again.
        range.SetMaxDate(QDateTime());
        QVERIFY(!range.HasMaxDate());
        // 2040 lies after the former 1995 maximum, so it passes only because that maximum was
        // really removed.
        range.SetMinDate(QDateTime(QDate(2040, 1, 1), QTime(0, 0)));
        QCOMPARE(range.MinDate().date(), QDate(2040, 1, 1));
    }

    void isBetweenMinAndMax_data() {
        QTest::addColumn<QDateTime>("min");
        QTest::addColumn<QDateTime>("max");
        QTest::addColumn<QDateTime>("lookup");
        QTest::addColumn<bool>("between");
        const QDateTime min(QDate(2024, 3, 5), QTime(10, 30));
        const QDateTime max(QDate(2024, 3, 9), QTime(15, 45));
        QTest::newRow("no limits") << QDateTime() << QDateTime() << QDateTime(QDate(1850, 1, 1), QTime(0, 0))
                                   << true;
        QTest::newRow("at the minimum") << min << max << min << true;
        QTest::newRow("a minute before") << min << max << min.addSecs(-60) << false;
        // The minimum is at 10:30, so midnight of the same day is outside: the limits are compared
        // with their times, not as whole days.
        QTest::newRow("same day, earlier")
            << min << max << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << false;
        QTest::newRow("at the maximum") << min << max << max << true;
        QTest::newRow("a second after") << min << max << max.addSecs(1) << false;
        QTest::newRow("only a minimum, far later")
            << min << QDateTime() << QDateTime(QDate(2600, 1, 1), QTime(0, 0)) << true;
        QTest::newRow("only a maximum, far earlier")
            << QDateTime() << max << QDateTime(QDate(1800, 1, 1), QTime(0, 0)) << true;
    }
    void isBetweenMinAndMax() {
        QFETCH(QDateTime, min);
        QFETCH(QDateTime, max);
        QFETCH(QDateTime, lookup);
        QFETCH(bool, between);
        TDateRange range;
        // An invalid QDateTime leaves that side open. Rows that give both limits must keep min at
        // or before max, otherwise the setter throws before the lookup is tested.
        range.SetMinDate(min);
        range.SetMaxDate(max);
        QCOMPARE(range.IsBetweenMinAndMax(lookup), between);
    }

    void relativeTimeText_data() {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("relative");
        // Must stay the same day as the one passed to RelativeTimeText in the test below, since
        // the rows count from it.
        const QDate today(2024, 2, 28);
        QTest::newRow("today") << QDateTime(today, QTime(0, 0)) << u"T"_s;
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), QTime(0, 0)) << u"T+1"_s;
        QTest::newRow("day after tomorrow 08:30")
            << QDateTime(today.addDays(2), QTime(8, 30)) << u"T+2@08:30"_s;
        QTest::newRow("three days ago") << QDateTime(today.addDays(-3), QTime(0, 0)) << u"T-3"_s;
        QTest::newRow("two hours ago, same day") << QDateTime(today, QTime(7, 5)) << u"T@07:05"_s;
        // One minute before today's midnight is already T-1: calendar days are counted, not spans
        // of 24 hours.
        QTest::newRow("yesterday 23:59") << QDateTime(today.addDays(-1), QTime(23, 59)) << u"T-1@23:59"_s;
        // 28 February to 1 March is two days in 2024 because the 29th lies between them.
        QTest::newRow("over a leap day") << QDateTime(QDate(2024, 3, 1), QTime(0, 0)) << u"T+2"_s;
        // The time part is left out only at exact midnight. 00:00:30 is not midnight, so the part
        // is written, but its seconds are dropped, which gives @00:00.
        QTest::newRow("seconds only are not midnight") << QDateTime(today, QTime(0, 0, 30)) << u"T@00:00"_s;
        QTest::newRow("a year back") << QDateTime(QDate(2023, 2, 28), QTime(12, 0)) << u"T-365@12:00"_s;
    }
    void relativeTimeText() {
        QFETCH(QDateTime, value);
        QFETCH(QString, relative);
        QCOMPARE(RelativeTimeText(value, QDate(2024, 2, 28)), relative);
    }

    void readTimeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QTime>("time");
        QTest::newRow("hh:nn") << u"14:05"_s << true << QTime(14, 5);
        QTest::newRow("h:nn") << u"7:30"_s << true << QTime(7, 30);
        QTest::newRow("with seconds") << u"07:30:15"_s << true << QTime(7, 30, 15);
        QTest::newRow("trailing blank of the lists") << u"00:01 "_s << true << QTime(0, 1);
        QTest::newRow("hour only") << u"9"_s << true << QTime(9, 0);
        QTest::newRow("pm") << u"2:15 PM"_s << true << QTime(14, 15);
        // With a marker, hour 12 is the special case: 12 am becomes 0 and 12 pm stays 12, while
        // other pm hours gain 12, as 2:15 PM becomes 14:15.
        QTest::newRow("12 am") << u"12:00 am"_s << true << QTime(0, 0);
        QTest::newRow("12 pm") << u"12:10p"_s << true << QTime(12, 10);
        QTest::newRow("hour 24") << u"24:00"_s << false << QTime();
        QTest::newRow("minute 60") << u"12:60"_s << false << QTime();
        // 13:00 alone would be a valid time; the marker limits the hour to the twelve-hour clock.
        QTest::newRow("13 pm") << u"13:00 PM"_s << false << QTime();
        QTest::newRow("letters") << u"noon"_s << false << QTime();
        QTest::newRow("three-digit field") << u"100:00"_s << false << QTime();
        QTest::newRow("dot separator") << u"12.30"_s << false << QTime();
        QTest::newRow("empty") << QString() << false << QTime();
        QTest::newRow("trailing colon") << u"12:"_s << false << QTime();
    }
    void readTimeText() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(QTime, time);
        QTime read;
        QCOMPARE(ReadTimeText(text, read), readable);
        // The two readers must agree on every row: where ReadTimeText returns false, TimeOfText
        // throws. The output argument is compared only after success.
        if (readable) {
            QCOMPARE(read, time);
            QCOMPARE(TimeOfText(text), time);
        } else {
            QVERIFY_THROWS_EXCEPTION(EConvertError, TimeOfText(text));
        }
    }

    void pictureTextOfDateTimes() {
        const QDateTime value(QDate(2024, 7, 4), QTime(9, 5, 7));
        QCOMPARE(DateTimePictureText(u"mm/dd/yyyy hh:nn:ss"_s, value), u"07/04/2024 09:05:07"_s);
        // Letter case does not matter for YY, and the separators, the comma and the trailing blank
        // are copied as they stand.
        QCOMPARE(DateTimePictureText(u"mmm dd,YY@hh:nn "_s, value), u"Jul 04,24@09:05 "_s);
        QCOMPARE(DateTimePictureText(u"mmmm d, yyyy"_s, value), u"July 4, 2024"_s);
        // An invalid value gives an empty text, without even the separators of the picture.
        QCOMPARE(DateTimePictureText(u"mm:dd:yyyy hh:nn"_s, QDateTime()), QString());
    }
};

} // namespace zevra

// Runs under a QCoreApplication, so a test added here must not create a widget; that needs a
// QApplication.
QTEST_GUILESS_MAIN(zevra::TestQXDateFunctions)
#include "tst_qxdatefunctions.moc"
