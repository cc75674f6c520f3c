// A call-log entry keeps its lines in one buffer: every line must come back exactly as it went
// in, whether the entry stayed one byte a character or had to widen part-way.

#include "net/CallLog.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds;
// outOfRangeIsEmpty and longLineKeepsItsStart have no table and run once.
class TestCallLogEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesComeBackExactly_data();
    void linesComeBackExactly();
    void appendedEntriesKeepTheirLines_data();
    void appendedEntriesKeepTheirLines();
    void outOfRangeIsEmpty();
    void longListKeepsItsEndsAndACount_data();
    void longListKeepsItsEndsAndACount();
    void longLineKeepsItsStart();
};

void TestCallLogEntry::longListKeepsItsEndsAndACount_data() {
    QTest::addColumn<qsizetype>("count");
    // The lines given as a list, or one at a time as a streamed result hands them over.
    QTest::addColumn<bool>("oneAtATime");
    // The counts sit on both sides of the point where lines start to be dropped. Head plus tail
    // plus one is still kept whole, since the omission line would take the place of just one line.
    // One more is the first count that loses lines, and it loses two.
    const QList<std::pair<const char*, qsizetype>> counts{
        {"none", 0},
        {"one", 1},
        {"the head alone", CallLogHeadLines},
        {"one past the head", CallLogHeadLines + 1},
        {"as many as are kept whole", CallLogHeadLines + CallLogTailLines + 1},
        {"one more", CallLogHeadLines + CallLogTailLines + 2},
        {"100,000 lines", 100000},
    };
    for (const auto& [name, count] : counts) {
        QTest::addRow("%s, listed", name) << count << false;
        QTest::addRow("%s, one at a time", name) << count << true;
    }
}

void TestCallLogEntry::longListKeepsItsEndsAndACount() {
    QFETCH(qsizetype, count);
    QFETCH(bool, oneAtATime);
    QStringList lines;
    // Each line carries its own index, so a shifted or swapped line fails the comparison: i = 3
    // gives "PATIENT,3^3^21".
    for (qsizetype i = 0; i < count; ++i)
        lines << u"PATIENT,%1^%1^%2"_s.arg(i).arg(i * 7);
    CallLogEntry entry;
    // The head limit applies to the list alone: this line comes before it, is not counted, and is
    // cut off again by mid(1) below.
    entry.Append(u"QXQ3 EN"_s);
    if (oneAtATime) {
        CallLogResultLines arriving;
        for (const QString& line : std::as_const(lines))
            arriving.Add(line);
        // Count covers the dropped lines too; the number in the omission line depends on that.
        QCOMPARE(arriving.Count(), count);
        arriving.AppendTo(entry);
    } else {
        entry.Append(lines);
    }
    const QStringList kept = entry.Lines().mid(1);
    if (count <= CallLogHeadLines + CallLogTailLines + 1) {
        QCOMPARE(kept, lines);
        return;
    }
    QCOMPARE(kept.size(), CallLogHeadLines + CallLogTailLines + 1);
    QCOMPARE(kept.first(CallLogHeadLines), lines.first(CallLogHeadLines));
    // The omission line stands between head and tail, which is why one more line than the two
    // limits together is kept.
    QCOMPARE(kept.at(CallLogHeadLines), CallLogOmittedLine(count - CallLogHeadLines - CallLogTailLines));
    QCOMPARE(kept.last(CallLogTailLines), lines.last(CallLogTailLines));
    // The number is looked for on its own as well, because the comparison above uses
    // CallLogOmittedLine for the expected text and would not notice if that function left the
    // count out.
    QVERIFY(kept.at(CallLogHeadLines).contains(QString::number(count - CallLogHeadLines - CallLogTailLines)));
}

void TestCallLogEntry::longLineKeepsItsStart() {
    // The letter changes exactly at the limit, so a cut one character too late would let a y
    // through and a cut too early would shorten the run of x.
    const QString line = QString(CallLogLineLimit, u'x') + QString(5000, u'y');
    CallLogEntry entry;
    entry.Append(line);
    const QString kept = entry.at(0);
    QVERIFY(kept.startsWith(QString(CallLogLineLimit, u'x')));
    QVERIFY(!kept.contains(u'y'));
    QVERIFY(kept.contains(u"5000"_s));
    // The 100 characters leave room for the note that tells how many were cut.
    QVERIFY(kept.size() < CallLogLineLimit + 100);
}

void TestCallLogEntry::linesComeBackExactly_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("narrow") << QStringList{u"QXQ3 EN"_s, u""_s, u"literal\t12"_s, u"caf\u00e9 \u00ff"_s};
    // The euro sign does not fit in one byte, so two lines are already stored narrow when the
    // third forces the widening, and the fourth goes into the widened buffer.
    QTest::newRow("wide part-way") << QStringList{u"first"_s, u"\u00e9"_s, u"\u20ac 5"_s, u"after"_s};
    QTest::newRow("wide at once") << QStringList{u"\u0416"_s, u"x"_s};
    // Without any characters, only the recorded line boundaries tell three empty lines from no
    // lines.
    QTest::newRow("empty lines only") << QStringList{u""_s, u""_s, u""_s};
    // A line may hold line breaks of its own, so the buffer cannot be split at them to find the
    // lines again.
    QTest::newRow("line breaks inside") << QStringList{u"Ran at:1\r\nRun time:2"_s, u"\t(1)=a"_s};
}

void TestCallLogEntry::linesComeBackExactly() {
    QFETCH(QStringList, lines);
    CallLogEntry entry;
    for (const QString& line : std::as_const(lines))
        entry.Append(line);
    // Squeezing comes before the reads, so the checks also show that it leaves text and boundaries
    // alone.
    entry.Squeeze();
    QCOMPARE(entry.size(), lines.size());
    QCOMPARE(entry.Lines(), lines);
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(entry.at(i), lines.at(i));
}

void TestCallLogEntry::appendedEntriesKeepTheirLines_data() {
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("tail");
    // The rows pair the widths of receiving and appended entry, since either side may have to be
    // converted before the texts can be joined.
    QTest::newRow("narrow + narrow") << QStringList{u"a"_s, u""_s} << QStringList{u"b"_s, u"cd"_s};
    QTest::newRow("narrow + wide") << QStringList{u"a"_s} << QStringList{u"\u20ac"_s, u"b"_s};
    QTest::newRow("wide + narrow") << QStringList{u"\u20ac"_s} << QStringList{u"b"_s, u"\u00e9"_s};
    QTest::newRow("wide + wide") << QStringList{u"\u0416"_s} << QStringList{u"\u20ac"_s};
    QTest::newRow("empty + lines") << QStringList{} << QStringList{u"x"_s};
}

void TestCallLogEntry::appendedEntriesKeepTheirLines() {
    QFETCH(QStringList, head);
    QFETCH(QStringList, tail);
    CallLogEntry entry;
    entry.Append(head);
    CallLogEntry more;
    more.Append(tail);
    entry.Append(more);
    // A line added after the merge shows that the entry can still grow and that the boundaries
    // taken over from the other entry are right.
    entry.Append(u"last"_s);
    QCOMPARE(entry.Lines(), head + tail + QStringList{u"last"_s});
}

void TestCallLogEntry::outOfRangeIsEmpty() {
    CallLogEntry entry;
    // QCOMPARE takes a null and an empty QString as equal, so this asks for no text, not for a
    // null string.
    QCOMPARE(entry.at(0), QString());
    entry.Append(u"one"_s);
    QCOMPARE(entry.at(-1), QString());
    QCOMPARE(entry.at(1), QString());
}

QTEST_GUILESS_MAIN(TestCallLogEntry)
#include "tst_calllogentry.moc"
