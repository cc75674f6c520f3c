// The memo of long logs, a real widget under the offscreen platform: how text is cut into lines
// and given back, editing in place, copying, and rows that show a whole line.

#include "controls/QXLineMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

class TestQXLineMemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsAtEveryKindOfBreak_data();
    void cutsAtEveryKindOfBreak();
    void typingEditsTheLineUntilTheTextIsSetAgain();
    void readOnlyRefusesTyping();
    void copyGivesTheSelectedLinesInOrder();
    void rowsShowTheLongestLineWhole();
    void aLongLogIsShown();
};

namespace {

void ShowAndWait(QXLineMemo& memo) {
    memo.resize(300, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
}

} // namespace

void TestQXLineMemo::cutsAtEveryKindOfBreak_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList{u""_s};
    QTest::newRow("CR LF, ending break") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s, u""_s};
    QTest::newRow("CR and LF alone") << u"a\rb\nc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("LF then CR is two breaks") << u"a\n\rb"_s << QStringList{u"a"_s, u""_s, u"b"_s};
    QTest::newRow("empty lines") << u"\r\n\r\n"_s << QStringList{u""_s, u""_s, u""_s};
    QTest::newRow("divider first") << u"\r\n==\r\nx\r\n"_s << QStringList{u""_s, u"=="_s, u"x"_s, u""_s};
}

void TestQXLineMemo::cutsAtEveryKindOfBreak() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QXLineMemo memo;
    memo.setPlainText(text);
    QCOMPARE(memo.lineCount(), lines.size());
    QCOMPARE(memo.model()->rowCount(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(memo.line(i), lines.at(i));
    QCOMPARE(memo.toPlainText(), lines.join(u'\n'));
}

void TestQXLineMemo::typingEditsTheLineUntilTheTextIsSetAgain() {
    QXLineMemo memo;
    memo.setPlainText(u"one\r\ntwo\r\nthree"_s);
    ShowAndWait(memo);
    QVERIFY(!memo.isReadOnly());
    memo.activateWindow();
    memo.setFocus();
    memo.setCurrentIndex(memo.model()->index(1, 0));
    // A key typed on a line opens its editor with that key in it; Return keeps the edit.
    QTest::keyClicks(&memo, u"2"_s);
    QWidget* editor = memo.indexWidget(memo.model()->index(1, 0));
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(memo.line(1), u"2"_s);
    QCOMPARE(memo.toPlainText(), u"one\n2\nthree"_s);

    memo.setPlainText(u"one\r\ntwo"_s);
    QCOMPARE(memo.toPlainText(), u"one\ntwo"_s);
}

void TestQXLineMemo::readOnlyRefusesTyping() {
    QXLineMemo memo;
    memo.setPlainText(u"one\r\ntwo"_s);
    memo.setReadOnly(true);
    ShowAndWait(memo);
    memo.setFocus();
    memo.setCurrentIndex(memo.model()->index(0, 0));
    QTest::keyClicks(&memo, u"x"_s);
    QTest::keyClick(&memo, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(memo.toPlainText(), u"one\ntwo"_s);
    QVERIFY(!memo.model()->setData(memo.model()->index(0, 0), u"y"_s, Qt::EditRole));
    QCOMPARE(memo.line(0), u"one"_s);
}

void TestQXLineMemo::copyGivesTheSelectedLinesInOrder() {
    QXLineMemo memo;
    memo.setPlainText(u"a\r\nb\r\nc\r\n"_s);
    ShowAndWait(memo);
    memo.setFocus();
    // Selected bottom first: the copy still follows the lines' order.
    memo.selectionModel()->select(memo.model()->index(2, 0), QItemSelectionModel::Select);
    memo.selectionModel()->select(memo.model()->index(0, 0), QItemSelectionModel::Select);
    QCOMPARE(memo.selectedText(), u"a\nc"_s);
    QApplication::clipboard()->clear();
    QTest::keySequence(&memo, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), u"a\nc"_s);
}

void TestQXLineMemo::rowsShowTheLongestLineWhole() {
    QXLineMemo memo;
    const QString longest = QString(400, u'W') + u"END"_s;
    // The first line is empty: all rows take their size from one row, which must not be its.
    memo.setPlainText(u"\r\nshort\r\n"_s + longest + u"\r\nshort again"_s);
    ShowAndWait(memo);
    const QRect first = memo.visualRect(memo.model()->index(0, 0));
    QVERIFY2(first.height() >= memo.fontMetrics().height(), qPrintable(QString::number(first.height())));
    const QRect row = memo.visualRect(memo.model()->index(2, 0));
    QVERIFY2(row.width() >= memo.fontMetrics().horizontalAdvance(longest),
             qPrintable(u"%1 < %2"_s.arg(row.width()).arg(memo.fontMetrics().horizontalAdvance(longest))));
    QVERIFY(memo.horizontalScrollBar()->maximum() > 0);
}

void TestQXLineMemo::aLongLogIsShown() {
    // A log the size of a 100,000-order transfer: every line there, the last one reachable.
    QString text;
    for (int i = 0; i < 300000; ++i)
        text += u"%1^5^6^7^3261221\r\n"_s.arg(i);
    QXLineMemo memo;
    memo.setPlainText(text);
    ShowAndWait(memo);
    QCOMPARE(memo.lineCount(), 300001);
    QCOMPARE(memo.line(299999), u"299999^5^6^7^3261221"_s);
    memo.scrollToBottom();
    const QModelIndex last = memo.model()->index(299999, 0);
    QTRY_VERIFY(memo.viewport()->rect().intersects(memo.visualRect(last)));
}

QTEST_MAIN(TestQXLineMemo)
#include "tst_qxlinememo.moc"
