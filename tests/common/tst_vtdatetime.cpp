/*
 * Checks the conversion between QDateTime and a number whose decimal digits spell the date and
 * time, and the text made from such a number by a picture. The integer part is (year - 1700) *
 * 10000 + month * 100 + day, and the fraction holds hhmmss. Writing the number is held to the
 * exact double, because the fraction has to give back the same second when it is read. Reading has
 * two kinds of refusal, one for numbers outside the seven-digit range and one for impossible
 * calendar fields. The text function is expected to answer even for numbers that reading refuses.
 */
#include "common/VTDateTime.h"

#include <QLocale>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// The double nearest to a decimal text, by the C library's correctly rounded reading.
double Nearest(const QString& decimal) {
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid during the call.
    return std::strtod(decimal.toLatin1().constData(), nullptr);
}

// Compares the bit patterns, so a result one step away from the nearest double fails, and 0.0 and
// -0.0 count as different.
bool SameDouble(double a, double b) {
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

QString Bits(double d) {
    // 17 significant digits are enough to tell any two different doubles apart in a failure
    // message.
    return QString::number(d, 'g', 17);
}

} // namespace

class TestVTDateTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toVTDateTime_data() {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("expected"); // decimal text: the result must be its nearest double
        QTest::newRow("31 Dec 2024, milliseconds dropped")
            << Local(2024, 12, 31, 0, 0, 0, 999) << u"3241231"_s;
        // The year part is 0 here, which leaves 1 * 100 + 1 = 101.
        QTest::newRow("1 Jan 1700") << Local(1700, 1, 1) << u"101"_s;
        // (2024 - 1700) * 10000 + 12 * 100 + 31 = 3241231, and 14:05:09 follows as .140509.
        QTest::newRow("31 Dec 2024 14:05:09") << Local(2024, 12, 31, 14, 5, 9) << u"3241231.140509"_s;
        QTest::newRow("1 Jan 2024") << Local(2024, 1, 1) << u"3240101"_s;
        QTest::newRow("one second past midnight") << Local(2024, 1, 1, 0, 0, 1) << u"3240101.000001"_s;
        QTest::newRow("last second of a day, .999")
            << Local(2024, 12, 31, 23, 59, 59, 999) << u"3241231.235959"_s;
        QTest::newRow("first day of 1800") << Local(1800, 1, 1, 12, 0, 0) << u"1000101.12"_s;
        QTest::newRow("last second of 2699") << Local(2699, 12, 31, 23, 59, 59) << u"9991231.235959"_s;
        // Writing has no upper limit at 2699: 1000 * 10000 + 101 = 10000101. Reading refuses the
        // same number.
        QTest::newRow("2700 gives eight digits") << Local(2700, 1, 1) << u"10000101"_s;
        // 06:30:00 gives .063000, of which the trailing zeros carry no value.
        QTest::newRow("leap day") << Local(2000, 2, 29, 6, 30) << u"3000229.063"_s;
        // Month and day are added to a negative year part: -50 * 10000 + 615 = -499385. The digits
        // of such a number no longer spell the date.
        QTest::newRow("before 1700") << Local(1650, 6, 15) << u"-499385"_s;
    }
    void toVTDateTime() {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, expected);
        const VTDateTime result = ToVTDateTime(dateTime);
        QVERIFY2(SameDouble(result, Nearest(expected)),
                 qPrintable(Bits(result) + u" is not the double nearest "_s + expected));
    }

    // Every second of a day, on days with large and small year parts: a single rounding step.
    void toVTDateTimeIsNearestDoubleAllDay_data() {
        QTest::addColumn<QDate>("date");
        QTest::newRow("31 Dec 2024") << QDate(2024, 12, 31);
        QTest::newRow("1 Jan 1800") << QDate(1800, 1, 1);
        QTest::newRow("31 Dec 2699") << QDate(2699, 12, 31);
    }
    void toVTDateTimeIsNearestDoubleAllDay() {
        QFETCH(QDate, date);
        // Works out the integer part separately from the code under test, so that both must agree.
        const int day = (date.year() - 1700) * 10000 + date.month() * 100 + date.day();
        for (int s = 0; s < 86400; ++s) {
            const QTime time = QTime(0, 0).addSecs(s);
            const QDateTime at(date, time, Qt::LocalTime);
            if (!at.isValid()) {
                continue; // a daylight-saving gap has no such local time
            }
            // Builds the expected number as text with each time field padded to two digits, so
            // 05:07:09 becomes .050709. One reading of that text rounds once, while adding up
            // fractions in floating point could round several times.
            const QString decimal =
                QString::asprintf("%d.%02d%02d%02d", day, time.hour(), time.minute(), time.second());
            const VTDateTime result = ToVTDateTime(at);
            if (!SameDouble(result, Nearest(decimal))) {
                QFAIL(qPrintable(Bits(result) + u" is not the double nearest "_s + decimal));
            }
        }
    }

    void toVTDateTimeUsesLocalTime() {
        const QDateTime utc(QDate(2024, 12, 31), QTime(13, 5, 9), Qt::UTC);
        // The offset is taken at this very moment, so summer time elsewhere in the year does not
        // matter.
        const int offset = utc.toLocalTime().offsetFromUtc();
        if (offset == 0) {
            QVERIFY(SameDouble(ToVTDateTime(utc), 3241231.130509));
        } else if (offset == 3600) {
            // One hour east of UTC the clock shows 14:05:09, so the hour digits change from 13 to
            // 14.
            QVERIFY(SameDouble(ToVTDateTime(utc), 3241231.140509));
        } else {
            // Expected numbers are written out for two offsets only. In other zones the test is
            // skipped and not failed.
            QSKIP("local zone is neither UTC nor one hour east of it in winter");
        }
    }

    void toVTDateTimeRejectsInvalid() {
        QVERIFY_THROWS_EXCEPTION(EConvertError, ToVTDateTime(QDateTime()));
        // 30 February makes an invalid QDate, and with it an invalid QDateTime that is not null.
        QVERIFY_THROWS_EXCEPTION(EConvertError, ToVTDateTime(QDateTime(QDate(2024, 2, 30), QTime(0, 0))));
    }

    void fromVTDateTime_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QDateTime>("expected");
        // Hour 24 stays on the day it is written on and becomes its last second. It does not roll
        // over to midnight of the next day.
        QTest::newRow("hour 24 is 23:59:59") << 3241231.24 << Local(2024, 12, 31, 23, 59, 59);
        // Any minutes written after hour 24 are dropped: .2430 gives the same 23:59:59.
        QTest::newRow("hour 24 with minutes") << 3241231.2430 << Local(2024, 12, 31, 23, 59, 59);
        QTest::newRow("whole number is midnight") << 3241231.0 << Local(2024, 12, 31);
        QTest::newRow("full time") << 3241231.140509 << Local(2024, 12, 31, 14, 5, 9);
        // The fraction is read as six digits, so .1 is 100000 and means hour 10, not hour 1.
        QTest::newRow("hour only") << 3241231.1 << Local(2024, 12, 31, 10);
        QTest::newRow("one second") << 3240101.000001 << Local(2024, 1, 1, 0, 0, 1);
        // .0000004 is less than half of the last digit, .000001, so it rounds to midnight.
        QTest::newRow("below a microsecond rounds away") << 3240101.0000004 << Local(2024, 1, 1);
        QTest::newRow("first of 1800") << 1000101.0 << Local(1800, 1, 1);
        QTest::newRow("last of 2699") << 9991231.235959 << Local(2699, 12, 31, 23, 59, 59);
        QTest::newRow("leap day") << 3240229.0 << Local(2024, 2, 29);
        QTest::newRow("leap day 2000") << 3000229.12 << Local(2000, 2, 29, 12);
    }
    void fromVTDateTime() {
        QFETCH(double, value);
        QFETCH(QDateTime, expected);
        const QDateTime result = FromVTDateTime(value);
        QCOMPARE(result, expected);
        // Two QDateTime values are equal when they mean the same moment, even in different zones.
        // Date, time and time spec are therefore checked one by one.
        QCOMPARE(result.date(), expected.date());
        QCOMPARE(result.time(), expected.time());
        QCOMPARE(result.timeSpec(), Qt::LocalTime);
    }

    void fromVTDateTimeInvalidVantrelDate_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative zero") << -0.0;
        QTest::newRow("negative") << -1.0;
        QTest::newRow("negative date") << -3241231.0;
        // With its minus sign this number is as long as a valid seven-digit date. A check of the
        // text length alone would let it through.
        QTest::newRow("negative with 7-character integer part") << -100101.0;
        QTest::newRow("negative with 7 characters and a time") << -123101.12;
        // ToVTDateTime gives this number for 1 Jan 1700, so not everything that can be written can
        // be read back. Readable dates start at 1000101, which is 1 Jan 1800.
        QTest::newRow("1 Jan 1700") << 101.0;
        QTest::newRow("six digits") << 999999.0;
        QTest::newRow("eight digits") << 10000101.0;
        QTest::newRow("tiny") << 5e-7;
        QTest::newRow("huge") << 1e20;
        QTest::newRow("very huge") << 1e300;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    }
    void fromVTDateTimeInvalidVantrelDate() {
        QFETCH(double, value);
        try {
            FromVTDateTime(value);
            QFAIL("no exception");
        } catch (const EVTDateTimeError& e) {
            // The message is compared word for word, so a change of its text in the code must be
            // made here too.
            QCOMPARE(e.Message(), u"Invalid Vantrel Date"_s);
        }
    }

    // "mentions" is the part of the message that names the bad field and its value.
    void fromVTDateTimeImpossibleFields_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("mentions");
        // Month and day are both 00, and the month is the one to be reported.
        QTest::newRow("month and day 00") << 3240000.0 << u"month 00"_s;
        QTest::newRow("day 00") << 3241200.0 << u"day 00"_s;
        QTest::newRow("month 00") << 3240031.0 << u"month 00"_s;
        QTest::newRow("month 13") << 3241331.0 << u"month 13"_s;
        QTest::newRow("31 Feb") << 3240231.0 << u"day 31"_s;
        // 323 + 1700 is 2023, which has no 29 February. The same day in 2024 is accepted.
        QTest::newRow("29 Feb of a common year") << 3230229.0 << u"day 29"_s;
        // At six decimals .9999999 rounds up to a whole 1, which turns 3241231 into 3241232 and
        // the day into 32.
        QTest::newRow("rounding carries into day 32") << 3241231.9999999 << u"day 32"_s;
        // When several time fields are wrong, the hour is named before the minute.
        QTest::newRow("hour 25, minute 61") << 3241231.2561 << u"hour 25"_s;
        QTest::newRow("minute 61") << 3241231.1261 << u"minute 61"_s;
        // .126 is read as 126000, which is 12:60:00.
        QTest::newRow("minute 60") << 3241231.126 << u"minute 60"_s;
        // .12006 is read as 120060, which is 12:00:60.
        QTest::newRow("second 60") << 3241231.12006 << u"second 60"_s;
        QTest::newRow("hour 25") << 3241231.25 << u"hour 25"_s;
        QTest::newRow("hour 99") << 3241231.99 << u"hour 99"_s;
    }
    void fromVTDateTimeImpossibleFields() {
        QFETCH(double, value);
        QFETCH(QString, mentions);
        try {
            const QDateTime result = FromVTDateTime(value);
            QFAIL(qPrintable(u"no exception; gave "_s + result.toString(Qt::ISODate)));
        } catch (const EVTDateTimeError&) {
            // The first matching handler wins, so the more specific one has to stand before the
            // one for EConvertError, which would also take any type derived from it.
            QFAIL("an impossible calendar field must be a conversion error, not an unreadable number");
        } catch (const EConvertError& e) {
            QVERIFY2(e.Message().contains(mentions), qPrintable(e.Message()));
        }
    }

    // Dates across the whole 1800-2699 range, each with a different time of day.
    void roundTrip() {
        const QDate first(1800, 1, 1);
        const QDate last(2699, 12, 31);
        // Steps of three days keep the run to about 110000 dates over the 900 years.
        for (QDate d = first; d <= last; d = d.addDays(3)) {
            const int i = int(first.daysTo(d));
            // Derives the time from the day count, so that it changes with the date. The second
            // date, 4 Jan 1800, has i = 3 and gets 03:21:39.
            const QDateTime dateTime(d, QTime(i % 24, (i * 7) % 60, (i * 13) % 60), Qt::LocalTime);
            if (!dateTime.isValid()) {
                continue;
            }
            const VTDateTime number = ToVTDateTime(dateTime);
            const QDateTime back = FromVTDateTime(number);
            // The clock time is compared as well, because equal QDateTime values only have to be
            // the same moment.
            if (back != dateTime || back.time() != dateTime.time()) {
                QFAIL(qPrintable(dateTime.toString(Qt::ISODate) + u" came back as "_s +
                                 back.toString(Qt::ISODate)));
            }
            // Going back to a number must give the same bits, so repeated conversions do not
            // drift.
            if (!SameDouble(ToVTDateTime(back), number)) {
                QFAIL(qPrintable(u"number changed on the way back: "_s + Bits(number)));
            }
        }
    }

    // A wall-clock time the local zone skips still gives a real date-time: moved forward.
    void fromVTDateTimeInDaylightSavingGap() {
        // An invalid QDateTime is taken as the sign that the local zone skips this time. Where it
        // is valid there is nothing to test.
        if (QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime).isValid()) {
            QSKIP("the local zone has no gap at 02:30 on 31 Mar 2024");
        }
        // .023 means 02:30, which the clocks skip, so the result moves on by the hour to 03:30.
        const QDateTime result = FromVTDateTime(3240331.023);
        QVERIFY(result.isValid());
        QCOMPARE(result, Local(2024, 3, 31, 3, 30));
        // 01:59 and 03:00 lie on either side of the gap and must come back unmoved.
        QCOMPARE(FromVTDateTime(3240331.0159), Local(2024, 3, 31, 1, 59));
        QCOMPARE(FromVTDateTime(3240331.03), Local(2024, 3, 31, 3, 0));
    }

    void vtDateTimeText_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Minutes are written with n, because m stands for the month wherever it appears.
        QTest::newRow("design example") << u"mmm dd,yyyy hh:nn"_s << 3241231.1405 << u"Dec 31,2024 14:05"_s;
        QTest::newRow("zero") << u"mmm dd,yyyy hh:nn"_s << 0.0 << QString();
        // Zero gives empty text whatever the picture holds, even its literal parts.
        QTest::newRow("zero, literal picture") << u"\"today\" x"_s << 0.0 << QString();
        QTest::newRow("negative") << u"yyyy"_s << -3241231.0 << QString();
        QTest::newRow("NaN") << u"yyyy"_s << std::numeric_limits<double>::quiet_NaN() << QString();
        // Day 00 is accepted here, although FromVTDateTime refuses it, so a number can stand for a
        // whole month.
        QTest::newRow("month and year, day 0") << u"MMM YYYY"_s << 3241200.0 << u"Dec 2024"_s;
        QTest::newRow("day 0 writes nothing") << u"D MMM YYYY"_s << 3241200.0 << u" Dec 2024"_s;
        QTest::newRow("DD of day 0") << u"DD/MM"_s << 3241200.0 << u"/12"_s;
        // Month 00 writes nothing in any of its four forms. The four spaces between the runs stay,
        // and then comes the day.
        QTest::newRow("month 0") << u"M MM MMM MMMM dd"_s << 3240031.0 << u"    31"_s;
        // 13 can be written as a number but has no name, so the last two runs leave only the
        // spaces before them.
        QTest::newRow("month 13 as number only") << u"M MM MMM MMMM"_s << 3241301.0 << u"13 13  "_s;
        QTest::newRow("two digits") << u"DD/MM/YY"_s << 3240105.0 << u"05/01/24"_s;
        QTest::newRow("no leading zeros") << u"D/M/YYYY"_s << 3240105.0 << u"5/1/2024"_s;
        QTest::newRow("YY of 1800") << u"yy"_s << 1000101.0 << u"00"_s;
        QTest::newRow("long month") << u"MMMM D, YYYY"_s << 3241231.0 << u"December 31, 2024"_s;
        QTest::newRow("long month lower case") << u"mmmm"_s << 3240915.0 << u"September"_s;
        // A run is a repeat of the same letter in the same case. Here m, M and m are three runs of
        // one, and each writes 9.
        QTest::newRow("mMm is three runs") << u"mMm"_s << 3240915.0 << u"999"_s;
        QTest::newRow("Mm is two runs") << u"Mm"_s << 3240105.0 << u"11"_s;
        QTest::newRow("Dd is two runs") << u"Dd"_s << 3240105.0 << u"55"_s;
        // Each run is a single Y, a length that writes nothing, so the whole text is empty.
        QTest::newRow("YyYy is four runs of one") << u"YyYy"_s << 3240105.0 << QString();
        // A run of a length without a meaning disappears. The brackets show that nothing was
        // written between them.
        QTest::newRow("DDD writes nothing") << u"[DDD]"_s << 3240105.0 << u"[]"_s;
        QTest::newRow("Y writes nothing") << u"[Y]"_s << 3240105.0 << u"[]"_s;
        QTest::newRow("YYY writes nothing") << u"[YYY]"_s << 3240105.0 << u"[]"_s;
        QTest::newRow("YYYYY writes nothing") << u"[YYYYY]"_s << 3240105.0 << u"[]"_s;
        QTest::newRow("MMMMM writes nothing") << u"[MMMMM]"_s << 3240105.0 << u"[]"_s;
        QTest::newRow("HHH writes nothing") << u"[HHH]"_s << 3240105.12 << u"[]"_s;
        QTest::newRow("NNN SSS write nothing") << u"[NNN SSS]"_s << 3240105.121314 << u"[ ]"_s;
        QTest::newRow("time, no leading zeros") << u"H:N:S"_s << 3241231.090507 << u"9:5:7"_s;
        QTest::newRow("time, two digits") << u"HH:NN:SS"_s << 3241231.090507 << u"09:05:07"_s;
        QTest::newRow("time of a whole number") << u"hh:nn:ss"_s << 3241231.0 << u"00:00:00"_s;
        QTest::newRow("time of a whole number, single") << u"h:n:s"_s << 3241231.0 << u"0:0:0"_s;
        // The text shows hour 24 as it is written, while FromVTDateTime turns it into 23:59:59.
        QTest::newRow("hour 24 as written") << u"hh:nn"_s << 3241231.24 << u"24:00"_s;
        QTest::newRow("quoted picture letters") << u"\"Date: dd\" dd"_s << 3241231.0 << u"Date: dd 31"_s;
        QTest::newRow("quote inside runs") << u"d\"d\"d"_s << 3241231.0 << u"31d31"_s;
        // Even empty quotes end a run: yy and yy give 24 twice, where yyyy would give 2024.
        QTest::newRow("empty quotes") << u"yy\"\"yy"_s << 3241231.0 << u"2424"_s;
        // Without a closing quote the rest of the picture is literal, so mm and yy are copied.
        QTest::newRow("unclosed quote") << u"dd \"mm yy"_s << 3241231.0 << u"31 mm yy"_s;
        QTest::newRow("other characters copied")
            << u"[yyyy-mm-dd] at hh"_s << 3241231.1 << u"[2024-12-31] at 10"_s;
        QTest::newRow("empty picture") << QString() << 3241231.0 << QString();
        QTest::newRow("huge number never raises") << u"yyyy|mm|dd|hh"_s << 1e20 << u"1800|||00"_s;
        // 1700 is the base year with nothing added to it.
        QTest::newRow("infinity never raises")
            << u"yyyy|mm|hh"_s << std::numeric_limits<double>::infinity() << u"1700||00"_s;
        QTest::newRow("small number, unreadable year") << u"yyyy M D"_s << 12.5 << u"1700 50 "_s;
    }
    void vtDateTimeText() {
        QFETCH(QString, picture);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(VTDateTimeText(picture, value), expected);
    }

    // Positions count from 1. One outside the text gives a NUL character, so a caller need not
    // check the length first.
    void charAtOrNul_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QChar>("expected");
        QTest::newRow("first") << u"abc"_s << 1 << QChar(u'a');
        QTest::newRow("last") << u"abc"_s << 3 << QChar(u'c');
        QTest::newRow("past the end") << u"abc"_s << 4 << QChar(u'\0');
        QTest::newRow("zero") << u"abc"_s << 0 << QChar(u'\0');
        QTest::newRow("negative") << u"abc"_s << -1 << QChar(u'\0');
        QTest::newRow("empty") << QString() << 1 << QChar(u'\0');
    }
    void charAtOrNul() {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QChar, expected);
        QCOMPARE(CharAtOrNul(text, index), expected);
    }

    void monthNamesAreEnglish() {
        // German names differ for some months, such as Mai for May, so code that used the default
        // locale would fail here.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // must not matter
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(ShortMonthNames().size(), 12);
        QCOMPARE(LongMonthNames().size(), 12);
        for (int m = 1; m <= 12; ++m) {
            // The lists are indexed from 0 while months count from 1.
            QCOMPARE(ShortMonthNames().at(m - 1), english.monthName(m, QLocale::ShortFormat));
            QCOMPARE(LongMonthNames().at(m - 1), english.monthName(m, QLocale::LongFormat));
            // Adding m * 100 to a number with month and day 00 sets just the month: m = 5 gives
            // 3240501.
            QCOMPARE(VTDateTimeText(u"MMM"_s, 3240001.0 + m * 100),
                     english.monthName(m, QLocale::ShortFormat));
        }
        // Leaves the C locale as the default, so that German names do not reach code that runs
        // later.
        QLocale::setDefault(QLocale::c());
    }
};

// Needs no display, as QCoreApplication is enough for these conversions. The moc file has to be
// included after the class it describes.
QTEST_GUILESS_MAIN(TestVTDateTime)
#include "tst_vtdatetime.moc"
