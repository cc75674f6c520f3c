// The long list box's rules that need no window.

#include "controls/QXListLogic.h"
#include "platform/Exceptions.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;

// Feeds fixed inputs to the list box's free functions for parsing, display text, start texts,
// scroll positions and trimming, and compares what comes back. Qt Test calls a slot ending in
// _data first and then runs the slot of the same name once per row, so the column names and types
// in such a pair must agree. scrollPosKeys has no table and walks the key array itself. No state
// passes between rows.
class TestQXListLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pieceNumbers_data();
    void pieceNumbers();
    void tabPositions_data();
    void tabPositions();
    void displayText_data();
    void displayText();
    void startTextBefore_data();
    void startTextBefore();
    void cutStartText_data();
    void cutStartText();
    void scrollPosKeys();
    void scrollPosForText_data();
    void scrollPosForText();
    void trimRange_data();
    void trimRange();
    void answerOrder_data();
    void answerOrder();
};

void TestQXListLogic::pieceNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed");
    QTest::newRow("two") << u"2,3"_s << u"2,3"_s;
    QTest::newRow("empty") << QString() << QString();
    // Of the six fields just 4 survives: 0 and -1 are not positive, a and the empty field are no
    // numbers, and 2x is dropped whole, not read as 2.
    QTest::newRow("zero, negative, junk dropped") << u"0,-1,a,4,,2x"_s << u"4"_s;
    QTest::newRow("spaces around") << u" 2 , 3 "_s << u"2,3"_s;
    QStringList many;
    QStringList first40;
    // The input runs five past the limit, so a parser that returned everything, or kept the last
    // 40, would fail the row.
    for (int i = 1; i <= 45; ++i) {
        many << QString::number(i);
        if (i <= 40) {
            first40 << QString::number(i);
        }
    }
    QTest::newRow("stops after 40") << many.join(u',') << first40.join(u',');
}

void TestQXListLogic::pieceNumbers() {
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    QCOMPARE(JoinNumbers(ParsePieceNumbers(text)), parsed);
}

void TestQXListLogic::tabPositions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("parsed");
    QTest::newRow("ascending") << u"10,20"_s << true << u"10,20"_s;
    QTest::newRow("negative first") << u"-10,20"_s << true << u"-10,20"_s;
    // Order is judged by absolute value: 10, 20, 30 ascend although the middle one is negative,
    // and the sign is still there in the result.
    QTest::newRow("negative later") << u"10,-20,30"_s << true << u"10,-20,30"_s;
    QTest::newRow("descending") << u"20,10"_s << false << QString();
    QTest::newRow("repeated") << u"10,10"_s << false << QString();
    // Equal absolute values count as repeated, so the order must be strictly ascending.
    QTest::newRow("same absolute value") << u"10,-10"_s << false << QString();
    QTest::newRow("descending by absolute value") << u"-30,20"_s << false << QString();
    QTest::newRow("zero dropped") << u"0,5"_s << true << u"5"_s;
}

void TestQXListLogic::tabPositions() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, parsed);
    try {
        const TQXNumbers numbers = ParseTabPositions(text);
        // A refusal arrives as an exception, so getting here with a row marked as refused means
        // the parser let it through.
        QVERIFY2(accepted, "the positions should have been refused");
        QCOMPARE(JoinNumbers(numbers), parsed);
    } catch (const EZevraError& e) {
        QVERIFY2(!accepted, qPrintable(e.Message()));
        QCOMPARE(e.Message(), u"Tab positions must be in ascending order"_s);
    }
}

void TestQXListLogic::displayText_data() {
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<QString>("whiteSpace");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("display");
    QTest::newRow("two pieces") << u"2,3"_s << u" "_s << u"1^A^B"_s << u"A B"_s;
    QTest::newRow("missing piece") << u"2,3"_s << u" "_s << u"1^A"_s << u"A"_s;
    // Without piece numbers the line comes back untouched, trailing blank included; the rows with
    // pieces lose white space at the end.
    QTest::newRow("no pieces: raw line") << QString() << u" "_s << u"1^A^B "_s << u"1^A^B "_s;
    QTest::newRow("provider") << u"2,3"_s << u" "_s << u"1234^SMITH,JOHN^PHYSICIAN"_s
                              << u"SMITH,JOHN PHYSICIAN"_s;
    QTest::newRow("tab joined") << u"2,3"_s << u"\t"_s << u"1^A^B"_s << u"A\tB"_s;
    QTest::newRow("order as listed") << u"3,1"_s << u" "_s << u"1^A^B"_s << u"B 1"_s;
    QTest::newRow("trailing white space") << u"2,3"_s << u" "_s << u"1^A \t^"_s << u"A"_s;
    // Piece 2 is empty but still gets its separator, giving the leading blank. Trimming works on
    // the end of the text, so columns stay in place.
    QTest::newRow("inner empty piece kept") << u"2,3,4"_s << u" "_s << u"1^^B^C"_s << u" B C"_s;
    QTest::newRow("separator line") << u"2,3"_s << u" "_s << u"^ "_s << QString();
}

void TestQXListLogic::displayText() {
    QFETCH(QString, pieces);
    QFETCH(QString, whiteSpace);
    QFETCH(QString, raw);
    QFETCH(QString, display);
    // at(0) needs a character, so every row must fill whiteSpace, even the one without pieces,
    // where it has no effect.
    QCOMPARE(DisplayTextOf(raw, u'^', ParsePieceNumbers(pieces), whiteSpace.at(0)), display);
}

void TestQXListLogic::startTextBefore_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("before");
    // The last letter goes down by one, H to G, and ~ sorts after the letters, so the result lies
    // before SMITH but after names such as SMITGA.
    QTest::newRow("name") << u"SMITH"_s << u"SMITG~"_s;
    QTest::newRow("one letter") << u"A"_s << u"@~"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("comma") << u"SMITH,"_s << u"SMITH+~"_s;
}

void TestQXListLogic::startTextBefore() {
    QFETCH(QString, text);
    QFETCH(QString, before);
    QCOMPARE(StartTextBefore(text), before);
}

void TestQXListLogic::cutStartText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cut");
    QTest::newRow("tab") << u"AB\tCD"_s << u"AB"_s;
    QTest::newRow("line feed") << u"AB\nCD"_s << u"AB"_s;
    QTest::newRow("long") << QString(200, u'A') << QString(128, u'A');
    // The tab stands at index 130, beyond the 128 characters that are kept, so the length decides
    // the cut.
    QTest::newRow("control char past 128 ignored") << QString(130, u'B') + u'\t' << QString(128, u'B');
    QTest::newRow("plain") << u"SMITH"_s << u"SMITH"_s;
}

void TestQXListLogic::cutStartText() {
    QFETCH(QString, text);
    QFETCH(QString, cut);
    QCOMPARE(CutStartText(text), cut);
}

void TestQXListLogic::scrollPosKeys() {
    const auto& keys = ScrollPosKeys();
    QCOMPARE(keys[0], QString());
    QCOMPARE(keys[1], u" "_s);
    QCOMPARE(keys[2], u"ACE"_s);
    QCOMPARE(keys[30], u"DP "_s);
    QCOMPARE(keys[32], u"EM "_s);
    QCOMPARE(keys[99], u"ZYM"_s);
    // Character 127 sorts after letters, which lets the last key stand above ordinary names; ZZZ
    // in the table below lands on 100.
    QCOMPARE(keys[100], QString(3, QChar(127)));
    // The thumb placement relies on the keys ascending.
    for (int i = 1; i < QXScrollPositions; ++i) {
        QVERIFY2(CompareTextCI(keys[i - 1], keys[i]) < 0, qPrintable(keys[i]));
    }
}

void TestQXListLogic::scrollPosForText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");
    QTest::newRow("before the first key") << u"AARON"_s << 2;
    QTest::newRow("equal to a key") << u"ACE"_s << 2;
    // The position is that of the first key not below the text. ACE equals key 2 and gets 2, while
    // ACEX is greater than key 2 and moves on to 3.
    QTest::newRow("just past a key") << u"ACEX"_s << 3;
    QTest::newRow("lower case") << u"smith"_s << 85;
    QTest::newRow("after the last key") << u"ZZZ"_s << 100;
    QTest::newRow("space") << u" X"_s << 2;
    // Key 0 is empty too, yet empty text gives 1, not 0.
    QTest::newRow("empty") << QString() << 1;
}

void TestQXListLogic::scrollPosForText() {
    QFETCH(QString, text);
    QFETCH(int, pos);
    QCOMPARE(ScrollPosForText(text), pos);
    // The key one below must sort strictly before the text, which proves that no lower position
    // would fit. Position 1 is left out because key 0 equals the empty text there.
    if (pos > 1 && pos < 100) {
        QVERIFY(CompareTextCI(ScrollPosKeys()[pos - 1], text) < 0);
    }
}

void TestQXListLogic::trimRange_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("waterMark");
    QTest::addColumn<int>("currentTop");
    QTest::addColumn<int>("largeChange");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("1000 items are kept") << 1 << 1000 << 0 << 900 << 19 << 0 << -1;
    QTest::newRow("forward drops above the page") << 1 << 1001 << 0 << 900 << 19 << 0 << 899;
    QTest::newRow("forward keeps the short list") << 1 << 1005 << 4 << 900 << 19 << 4 << 899;
    // The top, 2, lies above the waterline at 4, so the range would run from 4 to 1 and is empty:
    // nothing is dropped.
    QTest::newRow("forward, top in the short list") << 1 << 1005 << 4 << 2 << 19 << 4 << 1;
    // The range starts at the top plus largeChange, 100 + 19 = 119, and includes both ends, so 882
    // items go.
    QTest::newRow("backward drops below the page") << -1 << 1001 << 0 << 100 << 19 << 119 << 1000;
    // 0 + 19 would start inside the short list, so the start is raised to the waterline at 30.
    QTest::newRow("backward, page in the short list") << -1 << 1010 << 30 << 0 << 19 << 30 << 1009;
    QTest::newRow("new start drops all data") << 0 << 1010 << 6 << 500 << 19 << 6 << 1009;
}

void TestQXListLogic::trimRange() {
    QFETCH(int, direction);
    QFETCH(int, count);
    QFETCH(int, waterMark);
    QFETCH(int, currentTop);
    QFETCH(int, largeChange);
    QFETCH(int, from);
    QFETCH(int, to);
    const TQXTrimRange range = TrimRangeFor(direction, count, waterMark, currentTop, largeChange);
    // An expected range that runs backwards stands for nothing to drop. Its bounds are not
    // compared, since both 0 to -1 and 4 to 1 mean empty.
    if (from > to) {
        QVERIFY(range.IsEmpty());
    } else {
        QCOMPARE(range.From, from);
        QCOMPARE(range.To, to);
    }
}

void TestQXListLogic::answerOrder_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("descending");
    QTest::newRow("ascending") << u"ADAMS"_s << u"BAKER"_s << false;
    QTest::newRow("descending") << u"BAKER"_s << u"ADAMS"_s << true;
    // By character code a (97) comes after B (66), so a comparison that minds case would call this
    // answer descending.
    QTest::newRow("case does not order") << u"adams"_s << u"BAKER"_s << false;
    QTest::newRow("one line") << u"ADAMS"_s << u"ADAMS"_s << false;
}

void TestQXListLogic::answerOrder() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, descending);
    QCOMPARE(IsDescendingAnswer(first, last), descending);
}

QTEST_GUILESS_MAIN(TestQXListLogic)
#include "tst_qxlistlogic.moc"
