// TQXStrings: raw lines kept in step with a list box's display texts, and its verification.

#include "controls/QXListBox.h"
#include "controls/QXStrings.h"
#include "platform/Exceptions.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;

// Exercises a list that keeps raw, caret-delimited lines beside a list box showing chosen pieces
// of them. Edits go in through Items(), and results are read back from both sides: raw lines from
// the list, display texts from the box. The later tests switch verification on, change the native
// list directly and then make an ordinary read, because it is the read that runs the comparison. A
// difference in letter case is repaired, while other text or another row count raises EZevraError
// with a message naming the mismatch.
class TestQXStrings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesAndDisplayTextsStayInStep();
    void indexOfFindsWhatTheUserSees();
    void objectsTravelWithTheirItems();
    void badIndexRaises();
    void verificationNeedsPlainTextAndTranslator_data();
    void verificationNeedsPlainTextAndTranslator();
    void verificationReportsDifferences();
    void verificationRepairsLetterCase();
    void verificationReportsCounts();
};

void TestQXStrings::linesAndDisplayTextsStayInStep() {
    TQXListBox list;
    list.SetPieces(u"2"_s);
    TQXStrings& items = list.Items();
    QCOMPARE(items.Add(u"1^ADAMS^MD"_s), 0);
    QCOMPARE(items.Add(u"2^BAKER^RN"_s), 1);
    // Inserting at 1 pushes BAKER down to row 2, so the Put at row 0 below replaces ADAMS alone.
    QCOMPARE(items.Insert(1, u"3^CLARK^DO"_s), 1);
    items.Put(0, u"4^DAVIS^PA"_s);
    QCOMPARE(items.ToStringList(), QStringList({u"4^DAVIS^PA"_s, u"3^CLARK^DO"_s, u"2^BAKER^RN"_s}));
    QCOMPARE(list.DisplayText(0), u"DAVIS"_s);
    QCOMPARE(list.DisplayText(1), u"CLARK"_s);
    QCOMPARE(list.DisplayText(2), u"BAKER"_s);
    items.Delete(1);
    QCOMPARE(items.Count(), 2);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(items[1], u"2^BAKER^RN"_s);
    QCOMPARE(list.DisplayText(1), u"BAKER"_s);
    items.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(items.Count(), 0);
}

void TestQXStrings::indexOfFindsWhatTheUserSees() {
    TQXListBox list;
    list.SetPieces(u"2,3"_s);
    list.Items().AddStrings({u"1^ADAMS^MD"_s, u"2^BAKER^RN"_s});
    // Pieces 2 and 3 are joined by a blank, so row 1 shows "BAKER RN"; the lower-case search finds
    // it because case is ignored.
    QCOMPARE(list.Items().IndexOf(u"baker rn"_s), 1);
    QCOMPARE(list.Items().IndexOf(u"2^BAKER^RN"_s), -1); // a raw line is not what is shown
    QCOMPARE(list.Items().IndexOf(u"BAKER"_s), -1);      // whole display texts only
}

void TestQXStrings::objectsTravelWithTheirItems() {
    TQXListBox list;
    // Both objects live on the stack, so the test relies on Delete and the box's teardown leaving
    // them alone.
    QObject a;
    QObject b;
    list.Items().AddObject(u"1^A"_s, &a);
    list.Items().AddObject(u"2^B"_s, &b);
    list.Items().Insert(0, u"3^C"_s);
    QCOMPARE(list.Items().GetObject(0), nullptr);
    QCOMPARE(list.Items().GetObject(1), &a);
    QCOMPARE(list.Items().GetObject(2), &b);
    list.Items().Delete(1);
    QCOMPARE(list.Items().GetObject(1), &b);
}

void TestQXStrings::badIndexRaises() {
    TQXListBox list;
    list.Items().Add(u"1^A"_s);
    QVERIFY_THROWS_EXCEPTION(EListIndexError, list.Items().Get(1));
    QVERIFY_THROWS_EXCEPTION(EListIndexError, list.Items().Delete(-1));
    // With one row, Get(1) is already past the end and 3 lies beyond the end position for Insert.
    // The counts below show that the failed calls changed neither side.
    QVERIFY_THROWS_EXCEPTION(EListIndexError, list.Items().Insert(3, u"x"_s));
    QCOMPARE(list.Items().Count(), 1);
    QCOMPARE(list.Count(), 1);
}

void TestQXStrings::verificationNeedsPlainTextAndTranslator_data() {
    QTest::addColumn<bool>("withPlainText");
    QTest::addColumn<bool>("withTranslator");
    QTest::addColumn<QString>("message");
    QTest::newRow("no plain text") << false << true << u"QXStrings is missing PlainText property."_s;
    QTest::newRow("no translator") << true << false << u"QXStrings is missing Translator property."_s;
}

void TestQXStrings::verificationNeedsPlainTextAndTranslator() {
    QFETCH(bool, withPlainText);
    QFETCH(bool, withTranslator);
    QFETCH(QString, message);
    TQXListBox list;
    // Built apart from the box's own list so that either the plain text or the translator can be
    // null; the identity lambda stands for a translator that changes nothing.
    TQXStrings strings(withPlainText ? list.Items().PlainText() : nullptr,
                       withTranslator ? TQXStrings::TTranslator([](const QString& s) { return s; })
                                      : nullptr);
    QCOMPARE(strings.Count(), 0); // without verification nothing is checked
    strings.SetVerification(true);
    try {
        strings.Count();
        QFAIL("no error raised");
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), message);
    }
}

void TestQXStrings::verificationReportsDifferences() {
    TQXListBox list;
    list.SetPieces(u"2"_s);
    list.Items().AddStrings({u"1^ADAMS"_s, u"2^BAKER"_s, u"3^CLARK"_s});
    list.Items().SetVerification(true);
    QCOMPARE(list.Items()[2], u"3^CLARK"_s);
    // Someone writes to the native list behind the string list's back.
    list.NativeList()->SetText(1, u"BROWN"_s);
    try {
        // Row 0 is still in step, yet reading it raises the error for row 1: the check covers the
        // whole list, not just the row asked for.
        list.Items().Get(0);
        QFAIL("no error raised");
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), u"QX strings are out of sync with plain text strings :\n"
                              u"PlainText[1]: BROWN\nQXStrings[1]: BAKER"_s);
    }
}

void TestQXStrings::verificationRepairsLetterCase() {
    TQXListBox list;
    list.SetPieces(u"2"_s);
    list.Items().AddStrings({u"1^ADAMS"_s, u"2^BAKER"_s});
    list.Items().SetVerification(true);
    list.NativeList()->SetText(1, u"baker"_s);
    // "baker" and "BAKER" differ in case alone, so this read succeeds and writes the upper-case
    // text back to the native row.
    QCOMPARE(list.Items()[1], u"2^BAKER"_s);
    QCOMPARE(list.DisplayText(1), u"BAKER"_s);
}

void TestQXStrings::verificationReportsCounts() {
    TQXListBox list;
    list.SetPieces(u"2"_s);
    list.Items().AddStrings({u"1^ADAMS"_s, u"2^BAKER"_s});
    list.Items().SetVerification(true);
    // The extra native row makes 3 against 2, which is reported as counts and not as a row
    // difference.
    list.NativeList()->Insert(2, u"EXTRA"_s, TItemRec{}, false);
    try {
        list.Items().Count();
        QFAIL("no error raised");
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), u"QX strings are out of sync with plain text strings :\n"
                              u"M string count:2\nPlain string count:3"_s);
    }
}

QTEST_MAIN(TestQXStrings)
#include "tst_qxstrings.moc"
