/*
 * Checks reading and writing of delimited pieces, counted from 1, in texts where the first NUL
 * ends the text. Reading is covered as a string, as a view and as a split of several pieces in one
 * walk, and all three must agree. Writing changes the text in place, adds delimiters when the
 * piece lies beyond the end, and must leave the other pieces as they were. Missing and empty
 * pieces both read as an empty string, and piece numbers below 1 mean piece 1.
 */
#include "common/Pieces.h"

#include <QTest>

#include <climits>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {
// A text with NUL characters written as "~" in the table, so rows stay readable.
QString WithNuls(QString text) {
    // Every tilde is replaced, so a row passed through here cannot hold a real one.
    return text.replace(u'~', QChar(u'\0'));
}
} // namespace

class TestPieces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pieceOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QString>("expected");
        const QChar caret(u'^');
        QTest::newRow("A^B^C 1") << u"A^B^C"_s << caret << 1 << u"A"_s;
        QTest::newRow("A^B^C 2") << u"A^B^C"_s << caret << 2 << u"B"_s;
        QTest::newRow("A^B^C 3") << u"A^B^C"_s << caret << 3 << u"C"_s;
        // A number past the last piece gives the same empty result as an empty piece that is
        // present, as in "A^^C" piece 2; callers cannot tell them apart.
        QTest::newRow("A^B^C 4") << u"A^B^C"_s << caret << 4 << QString();
        QTest::newRow("A^B^C 99") << u"A^B^C"_s << caret << 99 << QString();
        QTest::newRow("A^B^C INT_MAX") << u"A^B^C"_s << caret << INT_MAX << QString();
        QTest::newRow("A^B^C 0") << u"A^B^C"_s << caret << 0 << u"A"_s;
        QTest::newRow("A^B^C -1") << u"A^B^C"_s << caret << -1 << u"A"_s;
        // Subtracting 1 from INT_MIN would overflow, so numbers below 1 have to be raised before
        // any such arithmetic.
        QTest::newRow("A^B^C INT_MIN") << u"A^B^C"_s << caret << INT_MIN << u"A"_s;
        QTest::newRow("A^^C 1") << u"A^^C"_s << caret << 1 << u"A"_s;
        QTest::newRow("A^^C 2") << u"A^^C"_s << caret << 2 << QString();
        QTest::newRow("A^^C 3") << u"A^^C"_s << caret << 3 << u"C"_s;
        QTest::newRow("A^ 1") << u"A^"_s << caret << 1 << u"A"_s;
        QTest::newRow("A^ 2") << u"A^"_s << caret << 2 << QString();
        QTest::newRow("A^ 3") << u"A^"_s << caret << 3 << QString();
        QTest::newRow("^A 1") << u"^A"_s << caret << 1 << QString();
        QTest::newRow("^A 2") << u"^A"_s << caret << 2 << u"A"_s;
        QTest::newRow("^ 2") << u"^"_s << caret << 2 << QString();
        QTest::newRow("empty 1") << QString() << caret << 1 << QString();
        QTest::newRow("empty 2") << QString() << caret << 2 << QString();
        QTest::newRow("empty 0") << QString() << caret << 0 << QString();
        QTest::newRow("no delimiter 1") << u"DOE,JOHN"_s << caret << 1 << u"DOE,JOHN"_s;
        QTest::newRow("no delimiter 2") << u"DOE,JOHN"_s << caret << 2 << QString();
        // Only the given delimiter separates; the caret is ordinary text here and stays in the
        // piece.
        QTest::newRow("other delimiter") << u"DOE,JOHN^12"_s << QChar(u',') << 2 << u"JOHN^12"_s;
        QTest::newRow("long pieces") << u"SMITH,ANNE MARIE^100234^5551212^3241231.1405"_s << caret << 4
                                     << u"3241231.1405"_s;
        // The text counts as "A^B": the NUL cuts piece 2 short, and the caret after it no longer
        // separates anything.
        QTest::newRow("NUL inside piece 2") << WithNuls(u"A^B~X^C"_s) << caret << 2 << u"B"_s;
        QTest::newRow("NUL hides piece 3") << WithNuls(u"A^B~^C"_s) << caret << 3 << QString();
        QTest::newRow("NUL in piece 1") << WithNuls(u"A~B^C"_s) << caret << 1 << u"A"_s;
        QTest::newRow("NUL hides piece 2") << WithNuls(u"A~B^C"_s) << caret << 2 << QString();
        QTest::newRow("NUL first") << WithNuls(u"~A^B"_s) << caret << 1 << QString();
        QTest::newRow("NUL first, piece 2") << WithNuls(u"~A^B"_s) << caret << 2 << QString();
        QTest::newRow("NUL right after delimiter") << WithNuls(u"A^~B"_s) << caret << 2 << QString();
        // The text already ends at the NUL, so a NUL delimiter is never found and there is no
        // second piece.
        QTest::newRow("NUL as delimiter") << WithNuls(u"A~B"_s) << QChar(u'\0') << 2 << QString();
    }
    void pieceOf() {
        QFETCH(QString, text);
        QFETCH(QChar, delimiter);
        QFETCH(int, piece);
        QFETCH(QString, expected);
        QCOMPARE(PieceOf(text, delimiter, piece), expected);
        QCOMPARE(PieceViewOf(text, delimiter, piece).toString(), expected);
    }

    // One walk gives every piece exactly as asking for it alone does, the NUL rule included.
    void splitPiecesAgreesWithPieceOf_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("three pieces") << u"DOE,JOHN^123^456"_s;
        QTest::newRow("fewer pieces") << u"DOE,JOHN^123"_s;
        QTest::newRow("no delimiter") << u"DOE"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("empty pieces") << u"^^"_s;
        QTest::newRow("trailing delimiter") << u"A^"_s;
        // Five pieces with room for four: the last view must hold just "D", not the rest "D^E".
        QTest::newRow("more pieces than asked") << u"A^B^C^D^E"_s;
        QTest::newRow("NUL inside a piece") << u"A^B"_s + QChar(u'\0') + u"X^C"_s;
        QTest::newRow("NUL first") << QString(QChar(u'\0')) + u"^A"_s;
    }
    void splitPiecesAgreesWithPieceOf() {
        QFETCH(QString, text);
        const auto pieces = PiecesOf<4>(text, u'^');
        // The array counts from 0 and pieces from 1. Places without a piece must be empty, as
        // PieceOf gives for them.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(pieces[size_t(k)].toString(), PieceOf(text, u'^', k + 1));
        QStringView two[2];
        const qsizetype found = SplitPieces(text, u'^', two, 2);
        QCOMPARE(two[0], PieceViewOf(text, u'^', 1));
        QCOMPARE(two[1], PieceViewOf(text, u'^', 2));
        // The count is limited by the room of two: "A^B^C^D^E" gives 2, and a text without a caret
        // gives 1, even an empty one. Without a NUL, indexOf returns -1 and left(-1) keeps the
        // whole text, so only carets ahead of a NUL count.
        QCOMPARE(found, text.left(text.indexOf(QChar(u'\0'))).count(u'^') >= 1 ? 2 : 1);
    }

    void pieceViewPointsIntoText() {
        const QString line = u"DOE,JOHN^123^456"_s;
        const QStringView view = PieceViewOf(line, u'^', 2);
        QCOMPARE(view, u"123");
        // "DOE,JOHN^" is 9 characters long, so piece 2 starts at offset 9 of the same buffer. The
        // view copies nothing and must not outlive the text.
        QCOMPARE(view.data(), line.constData() + 9);
    }

    void setPieceOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QString>("newPiece");
        QTest::addColumn<QString>("expected");
        QTest::newRow("A^B^C 2 X") << u"A^B^C"_s << 2 << u"X"_s << u"A^X^C"_s;
        // "A" has one piece, so reaching piece 3 takes two added carets, with an empty piece 2
        // between them.
        QTest::newRow("A 3 X") << u"A"_s << 3 << u"X"_s << u"A^^X"_s;
        QTest::newRow("empty 1 X") << QString() << 1 << u"X"_s << u"X"_s;
        // Clearing the last piece keeps its delimiter; the text does not shrink to "A".
        QTest::newRow("A^B 2 empty") << u"A^B"_s << 2 << QString() << u"A^"_s;
        QTest::newRow("A^B^C 1 X") << u"A^B^C"_s << 1 << u"X"_s << u"X^B^C"_s;
        QTest::newRow("A^B^C 0 X") << u"A^B^C"_s << 0 << u"X"_s << u"X^B^C"_s;
        QTest::newRow("A^B^C -7 X") << u"A^B^C"_s << -7 << u"X"_s << u"X^B^C"_s;
        QTest::newRow("A^B^C 3 X") << u"A^B^C"_s << 3 << u"X"_s << u"A^B^X"_s;
        QTest::newRow("A^B^C 4 X") << u"A^B^C"_s << 4 << u"X"_s << u"A^B^C^X"_s;
        // Three carets are added after "C": pieces 4 and 5 come out empty and "X" becomes piece 6.
        QTest::newRow("A^B^C 6 X") << u"A^B^C"_s << 6 << u"X"_s << u"A^B^C^^^X"_s;
        QTest::newRow("A^ 2 X") << u"A^"_s << 2 << u"X"_s << u"A^X"_s;
        QTest::newRow("A^ 3 X") << u"A^"_s << 3 << u"X"_s << u"A^^X"_s;
        QTest::newRow("A^^C 2 X") << u"A^^C"_s << 2 << u"X"_s << u"A^X^C"_s;
        QTest::newRow("empty 3 X") << QString() << 3 << u"X"_s << u"^^X"_s;
        QTest::newRow("longer piece") << u"A^B^C"_s << 2 << u"LONGER TEXT"_s << u"A^LONGER TEXT^C"_s;
        QTest::newRow("piece to empty") << u"A^B^C"_s << 2 << QString() << u"A^^C"_s;
        // Delimiters in the new piece are not escaped, so the text grows from three pieces to four
        // and the later ones move up.
        QTest::newRow("piece holding a delimiter") << u"A^B^C"_s << 2 << u"X^Y"_s << u"A^X^Y^C"_s;
        QTest::newRow("NUL after the piece") << WithNuls(u"A^B~^C"_s) << 2 << u"X"_s << u"A^X"_s;
        // Writing drops everything from the NUL on, even when the changed piece lies well before
        // it: "D" is gone although only piece 1 was set.
        QTest::newRow("NUL after later delimiter") << WithNuls(u"A^B^C~D"_s) << 1 << u"X"_s << u"X^B^C"_s;
        // The text counts as "A", without a second piece, so a caret and "X" are added and the old
        // "B" is lost.
        QTest::newRow("NUL before the piece") << WithNuls(u"A~^B"_s) << 2 << u"X"_s << u"A^X"_s;
        QTest::newRow("NUL, piece beyond") << WithNuls(u"A~B"_s) << 3 << u"X"_s << u"A^^X"_s;
        QTest::newRow("NUL only") << WithNuls(u"~"_s) << 1 << u"X"_s << u"X"_s;
    }
    void setPieceOf() {
        QFETCH(QString, text);
        QFETCH(int, piece);
        QFETCH(QString, newPiece);
        QFETCH(QString, expected);
        const QChar caret(u'^');
        SetPieceOf(text, caret, piece, newPiece);
        QCOMPARE(text, expected);
        // A new piece holding a caret reads back only up to that caret, "X" for "X^Y". For piece
        // numbers below 1 the comparison still holds, since reading and writing both take them as
        // piece 1.
        if (!newPiece.contains(caret)) {
            // What was set is what a reader gets back.
            QCOMPARE(PieceOf(text, caret, piece), newPiece);
        }
    }

    void setPieceOfLeavesOtherPiecesAlone() {
        const QString original = u"P1^P2^^P4^P5"_s;
        // The text has five pieces, so 6 and 7 test growing it. Setting piece 7 creates an empty
        // piece 6, which reads the same as the missing one in the original.
        for (int n = 1; n <= 7; ++n) {
            QString text = original;
            SetPieceOf(text, u'^', n, u"NEW"_s);
            for (int k = 1; k <= 7; ++k) {
                const QString expected = k == n ? u"NEW"_s : PieceOf(original, u'^', k);
                QCOMPARE(PieceOf(text, u'^', k), expected);
            }
        }
    }

    void setPieceOfDoesNotTouchSharedCopies() {
        const QString original = u"A^B^C"_s;
        // Both strings share one buffer until a write separates them; changing characters in place
        // without detaching first would alter the original too.
        QString text = original;
        SetPieceOf(text, u'^', 2, u"X"_s);
        QCOMPARE(original, u"A^B^C"_s);
        QCOMPARE(text, u"A^X^C"_s);
    }
};

QTEST_GUILESS_MAIN(TestPieces)
#include "tst_pieces.moc"
