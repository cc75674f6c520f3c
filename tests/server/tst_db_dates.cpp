// "QXWU DT" and the date/time numbers of the store.

#include "tst_db_client.h"

#include "handlers/DateNumbers.h"

#include <QTest>

using namespace zevra;
using namespace zevra::server;
using namespace zevra::server::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The server clock of the table below: 31 Dec 2024 14:05:09.
const QDateTime kNow(QDate(2024, 12, 31), QTime(14, 5, 9));

} // namespace

class TestDbDates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dateText_data();
    void dateText();
    void dateNumber_data();
    void dateNumber();
    void numberText();
    void procedureUsesServerClock();
};

void TestDbDates::dateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("expected"); // the number's text, or -1
    QTest::newRow("T") << u"T"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("t lower") << u"t"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("TODAY") << u"TODAY"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("today blanks") << u"  today "_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("N") << u"N"_s << u"TSX"_s << u"3241231.140509"_s;
    QTest::newRow("NOW") << u"NOW"_s << u"TSX"_s << u"3241231.140509"_s;
    QTest::newRow("NOW no seconds") << u"NOW"_s << u"T"_s << u"3241231.1405"_s;
    QTest::newRow("NOW no time") << u"NOW"_s << u"X"_s << u"3241231"_s;
    QTest::newRow("T+1 new year") << u"T+1"_s << u"TSX"_s << u"3250101"_s;
    QTest::newRow("T-31") << u"T-31"_s << u"TSX"_s << u"3241130"_s;
    QTest::newRow("T+366") << u"T+366"_s << u"TSX"_s << u"3260101"_s;
    QTest::newRow("T@time") << u"T@08:30"_s << u"TSX"_s << u"3241231.083"_s;
    QTest::newRow("T-2@seconds") << u"T-2@23:59:58"_s << u"TSX"_s << u"3241229.235958"_s;
    QTest::newRow("T@midnight") << u"T@00:00"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("mm/dd/yyyy") << u"02/29/2024"_s << u"TSX"_s << u"3240229"_s;
    QTest::newRow("m/d/yyyy") << u"3/7/2024"_s << u"TSX"_s << u"3240307"_s;
    QTest::newRow("mm/dd/yy") << u"12/31/24"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("mm/dd/yy past century") << u"01/02/60"_s << u"TSX"_s << u"2600102"_s;
    QTest::newRow("mm/dd/yy near future") << u"01/02/40"_s << u"TSX"_s << u"3400102"_s;
    QTest::newRow("yyyy-mm-dd") << u"2024-12-31"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("yyyy-mm-dd@time") << u"2024-01-05@7:05"_s << u"TSX"_s << u"3240105.0705"_s;
    QTest::newRow("mmm d,yyyy") << u"Dec 31,2024"_s << u"TSX"_s << u"3241231"_s;
    QTest::newRow("MMM d, yyyy") << u"JAN 5, 2025"_s << u"TSX"_s << u"3250105"_s;
    QTest::newRow("long month") << u"february 29,2024"_s << u"TSX"_s << u"3240229"_s;
    QTest::newRow("named@time:ss") << u"Mar 1,2024@13:14:15"_s << u"TSX"_s << u"3240301.131415"_s;
    QTest::newRow("seconds dropped") << u"Mar 1,2024@13:14:15"_s << u"T"_s << u"3240301.1314"_s;
    QTest::newRow("year 1800") << u"01/01/1800"_s << u"TSX"_s << u"1000101"_s;
    // Anything else is -1.
    QTest::newRow("empty") << QString() << u"TSX"_s << u"-1"_s;
    QTest::newRow("time refused") << u"T@08:30"_s << u"X"_s << u"-1"_s;
    QTest::newRow("no 29 Feb 2023") << u"02/29/2023"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("month 13") << u"13/01/2024"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("day 0") << u"2024-12-00"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("year 1799") << u"12/31/1799"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("year 2700") << u"01/01/2700"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("3-digit year") << u"01/01/024"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("hour 24") << u"T@24:00"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("minute 60") << u"T@10:60"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("one-digit minute") << u"T@10:5"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("empty time") << u"T@"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("T+") << u"T+"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("T+x") << u"T+x"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("T*2") << u"T*2"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("unknown month") << u"Foo 1,2024"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("word") << u"YESTERDAY"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("a number") << u"3241231"_s << u"TSX"_s << u"-1"_s;
    QTest::newRow("sql") << u"'; DROP TABLE person; --"_s << u"TSX"_s << u"-1"_s;
}

void TestDbDates::dateText() {
    QFETCH(QString, text);
    QFETCH(QString, flags);
    QFETCH(QString, expected);
    const std::optional<qint64> key = ParseDateText(text, flags, kNow);
    QCOMPARE(key ? DateNumberText(*key) : u"-1"_s, expected);
}

void TestDbDates::dateNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("key"); // -1: refused
    QTest::newRow("day") << u"3241231"_s << DateKey(2024, 12, 31);
    QTest::newRow("with time") << u"3241231.140509"_s << DateKey(2024, 12, 31, 14, 5, 9);
    QTest::newRow("short fraction") << u"3241231.1"_s << DateKey(2024, 12, 31, 10);
    QTest::newRow("hour 24") << u"3241231.24"_s << DateKey(2024, 12, 31, 23, 59, 59);
    QTest::newRow("hour 25") << u"3241231.25"_s << qint64(-1);
    QTest::newRow("minute 61") << u"3241231.1061"_s << qint64(-1);
    QTest::newRow("seven fraction digits") << u"3241231.1234567"_s << qint64(-1);
    QTest::newRow("month 00") << u"3240031"_s << qint64(-1);
    QTest::newRow("30 Feb") << u"3240230"_s << qint64(-1);
    QTest::newRow("six digits") << u"324123"_s << qint64(-1);
    QTest::newRow("negative") << u"-3241231"_s << qint64(-1);
    QTest::newRow("point only") << u"3241231."_s << qint64(-1);
    QTest::newRow("exponent") << u"3.241231e6"_s << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
}

void TestDbDates::dateNumber() {
    QFETCH(QString, text);
    QFETCH(qint64, key);
    const std::optional<qint64> parsed = ParseDateNumber(text);
    QCOMPARE(parsed.value_or(-1), key);
}

void TestDbDates::numberText() {
    QCOMPARE(DateNumberText(DateKey(2024, 1, 1)), u"3240101"_s);
    QCOMPARE(DateNumberText(DateKey(2024, 1, 1, 10)), u"3240101.1"_s);
    QCOMPARE(DateNumberText(DateKey(2024, 1, 1, 0, 0, 1)), u"3240101.000001"_s);
    QCOMPARE(DateTimeOfKey(DateKey(2024, 2, 29, 23, 59, 59)),
             QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
    QVERIFY(!DateTimeOfKey(DateKey(2023, 2, 29)).isValid());
}

void TestDbDates::procedureUsesServerClock() {
    Store store;
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QDateTime before = QDateTime::currentDateTime();
    const QStringList now = c.Lines(u"QXWU DT"_s, {Lit(u"NOW"_s)}); // "NOW" alone, as the date box asks
    const QStringList today = c.Lines(u"QXWU DT"_s, {Lit(u"T"_s), Lit(u"TSX"_s)});
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(now.size(), 1);
    const std::optional<qint64> key = ParseDateNumber(now.at(0));
    QVERIFY(key);
    QVERIFY(*key >= DateKeyOf(before) && *key <= DateKeyOf(after));
    QVERIFY(today.at(0) == DateNumberText(DateKeyOf(before.date())) ||
            today.at(0) == DateNumberText(DateKeyOf(after.date())));
    QCOMPARE(c.Lines(u"QXWU DT"_s, {Lit(u"13/13/2024"_s), Lit(u"TSX"_s)}), QStringList{u"-1"_s});
}

QTEST_GUILESS_MAIN(TestDbDates)
#include "tst_db_dates.moc"
