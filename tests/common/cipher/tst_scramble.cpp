/*
 * Checks the substitution cipher that wraps a text in two marker characters, each naming a row of
 * a shared table, and swaps every cipher character for the one at the same position in the other
 * row. The table is checked first, then the translation between two given rows, then scrambling
 * and unscrambling, which build on both. Scrambling picks its rows at random, so its results are
 * checked by reading the markers back and recomputing each character with a plain search, by round
 * trips, and by repeating calls until the expected variety appears. Hand-made texts pin the
 * direction, which round trips alone could not.
 */
#include "common/cipher/Scramble.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace zevra;

namespace {

// The 94 characters every row must hold: blank to tilde without the caret.
QString CipherCharacters() {
    QString chars;
    for (char16_t c = u' '; c <= u'~'; ++c) {
        if (c != u'^') {
            chars += QChar(c);
        }
    }
    return chars;
}

// An independent, plain reading of the substitution: look c up in the source row by searching.
QChar Substitute(QChar c, int sourceRow, int targetRow) {
    // indexOf gives -1 for a character outside the row, which is then returned unchanged. With
    // rows 0 and 1 beginning "c3" and "_9", '3' is found at position 1 and becomes '9'.
    const qsizetype p = CipherRows()[sourceRow].indexOf(c);
    return p < 0 ? c : CipherRows()[targetRow][p];
}

// Texts of every kind a caller may hand over: printable, carets, control characters, Latin-1,
// characters beyond Latin-1 and surrogate pairs.
QString RandomText(QRandomGenerator& random) {
    // Picked from by UTF-16 unit, so half of the surrogate pair may be drawn alone and unpaired
    // surrogates are covered too. The caret is listed twice to come up more often.
    static const QString extras = QStringLiteral("^^\t\n\r") + QChar(0) + QChar(0x7F) + QChar(0xE9) +
                                  QChar(0xFF) + QChar(0x20AC) + QChar(0x4E2D) +
                                  QString::fromUcs4(U"\U0001F600");
    // Lengths run from 0 to 39, so empty texts occur as well.
    const int length = static_cast<int>(random.bounded(40));
    QString text;
    for (int i = 0; i < length; ++i) {
        if (random.bounded(4) == 0) {
            text += extras[random.bounded(extras.size())];
        } else {
            // 32 plus 0 to 94 spans blank to tilde, the caret included.
            text += QChar(char16_t(32 + random.bounded(95)));
        }
    }
    return text;
}

bool InCipherSet(QChar c) {
    return c.unicode() >= u' ' && c.unicode() <= u'~' && c != u'^';
}

// The row number is the marker's distance from blank: ' ' is 0, '!' is 1 and '3' is 51 - 32 = 19.
// Characters below blank give a negative number, so callers check the range before using it as an
// index.
int MarkerRow(QChar marker) {
    return marker.unicode() - u' ';
}

} // namespace

// Qt Test runs the private slots in the order declared here; a slot ending in _data supplies the
// rows for its namesake.
class TestScramble : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsMatchSharedTable();
    void rowsArePermutations();
    void translateMapsRowOntoRow();
    void translateKeepsOtherCharacters();
    void translateRejectsBadRows_data();
    void translateRejectsBadRows();
    void unscrambleKnownTexts_data();
    void unscrambleKnownTexts();
    void scrambleShapeAndRoundTrip();
    void scrambleKeepsCaretInPlace();
    void scrambleEmptyText();
    void scrambleVariesBetweenCalls();
    void scrambleUsesEveryRowPair();
    void scrambleFromManyThreads();
    void unscrambleRejectsInvalid_data();
    void unscrambleRejectsInvalid();
};

void TestScramble::rowsMatchSharedTable() {
    QFile file(QStringLiteral(ZEVRA_SHARED_DIR "/cipher-rows.txt"));
    if (!file.exists()) {
        QSKIP("The shared cipher table is not available in this checkout");
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString content = QString::fromLatin1(file.readAll());
    // Drops just the final line break; otherwise split() would return one more, empty, line and
    // the count below would not match.
    if (content.endsWith(u'\n')) {
        content.chop(1);
    }
    const QStringList lines = content.split(u'\n');
    // Also guards the loop, which indexes the lines by row number.
    QCOMPARE(lines.size(), CipherRowCount);
    for (int r = 0; r < CipherRowCount; ++r) {
        QCOMPARE(CipherRows()[r].toString(), lines[r]);
    }
}

void TestScramble::rowsArePermutations() {
    QString expected = CipherCharacters();
    QCOMPARE(expected.size(), CipherRowLength);
    // Once both sides are sorted, equality means each of the 94 characters occurs exactly once, so
    // a missing and a doubled character are caught by the same comparison.
    std::sort(expected.begin(), expected.end());
    QSet<QString> distinct;
    for (int r = 0; r < CipherRowCount; ++r) {
        QString row = CipherRows()[r].toString();
        distinct.insert(row);
        std::sort(row.begin(), row.end());
        QVERIFY2(row == expected, qPrintable(QStringLiteral("row %1").arg(r)));
    }
    // A repeated row would make some row pairs an identity mapping.
    QCOMPARE(distinct.size(), CipherRowCount);
}

// A whole row as input exercises every position at once: translating row a to row b must yield row
// b itself. All 400 pairs are tried, and for a == b the text must stay as it was.
void TestScramble::translateMapsRowOntoRow() {
    for (int a = 0; a < CipherRowCount; ++a) {
        const QString source = CipherRows()[a].toString();
        for (int b = 0; b < CipherRowCount; ++b) {
            QCOMPARE(TranslateChars(source, a, b), CipherRows()[b].toString());
        }
    }
}

void TestScramble::translateKeepsOtherCharacters() {
    const QString outside = QStringLiteral("^\t") + QChar(0) + QChar(0x7F) + QChar(0xE9) + QChar(0x20AC) +
                            QString::fromUcs4(U"\U0001F600");
    QCOMPARE(TranslateChars(outside, 3, 17), outside);
    // A mixed text: cipher characters translate, the rest stays at its place.
    const QString mixed = QStringLiteral("a^b") + QChar(0xE9) + QStringLiteral(" ~");
    const QString result = TranslateChars(mixed, 0, 19);
    QCOMPARE(result.size(), mixed.size());
    for (qsizetype i = 0; i < mixed.size(); ++i) {
        // Substitute() hands back the caret and the accented letter unchanged, so one comparison
        // covers translated and kept characters alike.
        QCOMPARE(result[i], Substitute(mixed[i], 0, 19));
    }
}

void TestScramble::translateRejectsBadRows_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    // The rows use the nearest invalid index on either side, -1 and the row count, each with a
    // valid partner so that both arguments are shown to be checked.
    QTest::newRow("source negative") << -1 << 0;
    QTest::newRow("source past end") << CipherRowCount << 0;
    QTest::newRow("target negative") << 0 << -1;
    QTest::newRow("target past end") << 0 << CipherRowCount;
}

void TestScramble::translateRejectsBadRows() {
    QFETCH(int, source);
    QFETCH(int, target);
    QVERIFY_THROWS_EXCEPTION(ERangeError, TranslateChars(QStringLiteral("abc"), source, target));
}

// Scrambled forms built by hand from the table, so the direction of both markers is pinned to the
// server's reading: the first marker names the row of the plain characters, the last the row of the
// characters on the wire.
void TestScramble::unscrambleKnownTexts_data() {
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<QString>("plain");
    // Rows 0, 1 and 19 begin with "c3", "_9" and "7B".
    QTest::newRow("row 0 to row 1") << QStringLiteral(" _9!") << QStringLiteral("c3");
    // '!' names row 1 for the plain text and the final blank names row 0 for the wire. 'c' and '3'
    // stand at positions 0 and 1 of row 0, where row 1 has '_' and '9'.
    QTest::newRow("row 1 to row 0") << QStringLiteral("!c3 ") << QStringLiteral("_9");
    // '3' is the highest valid marker: 51 - 32 = 19, the last row.
    QTest::newRow("row 19 to row 0") << QStringLiteral("3c3 ") << QStringLiteral("7B");
    QTest::newRow("caret and tab kept") << QStringLiteral(" _^\t9!") << QStringLiteral("c^\t3");
    // The markers name rows 2 and 7 with nothing between them, which is valid and gives an empty
    // text.
    QTest::newRow("markers only") << QStringLiteral("\"'") << QString();
}

void TestScramble::unscrambleKnownTexts() {
    QFETCH(QString, scrambled);
    QFETCH(QString, plain);
    QCOMPARE(UnscrambleText(scrambled), plain);
}

void TestScramble::scrambleShapeAndRoundTrip() {
    // The fixed seed repeats the same texts on every run; the rows ScrambleText picks still vary.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 2000; ++i) {
        const QString text = RandomText(random);
        const QString scrambled = ScrambleText(text);
        QCOMPARE(scrambled.size(), text.size() + 2);
        const int a = MarkerRow(scrambled.front());
        const int b = MarkerRow(scrambled.back());
        QVERIFY(a >= 0 && a < CipherRowCount);
        QVERIFY(b >= 0 && b < CipherRowCount);
        // Equal rows would map each character onto itself and send the text in the clear.
        QVERIFY(a != b);
        for (qsizetype k = 0; k < text.size(); ++k) {
            // Position 0 holds the first marker, so the text is shifted by one.
            const QChar c = scrambled[k + 1];
            QCOMPARE(c, Substitute(text[k], a, b));
            // A caret appears exactly where the plain text had one, so "^"-joined fields still split.
            QCOMPARE(c == u'^', text[k] == u'^');
            if (!InCipherSet(text[k])) {
                QCOMPARE(c, text[k]);
            }
        }
        QCOMPARE(UnscrambleText(scrambled), text);
    }
}

void TestScramble::scrambleKeepsCaretInPlace() {
    const QString text = QStringLiteral("A;B^C");
    // Two different rows may hold ';' at the same position, so a single call may leave it
    // unchanged. One change in 50 calls is enough.
    bool semicolonChanged = false;
    for (int i = 0; i < 50; ++i) {
        const QString scrambled = ScrambleText(text);
        // Five characters plus the two markers.
        QCOMPARE(scrambled.size(), 7);
        QCOMPARE(scrambled[4], QChar(u'^')); // position 5, after the first marker
        QCOMPARE(scrambled.count(u'^'), 1);
        semicolonChanged = semicolonChanged || scrambled[2] != u';';
        QCOMPARE(UnscrambleText(scrambled), text);
    }
    QVERIFY(semicolonChanged);
}

void TestScramble::scrambleEmptyText() {
    const QString scrambled = ScrambleText(QString());
    QCOMPARE(scrambled.size(), 2);
    QVERIFY(scrambled[0] != scrambled[1]);
    QVERIFY(UnscrambleText(scrambled).isEmpty());
}

void TestScramble::scrambleVariesBetweenCalls() {
    const QString text = QStringLiteral("ACCESS;VERIFY");
    const QString first = ScrambleText(text);
    bool differed = false;
    // A call may happen to draw the same row pair again and give an equal text, so equality is
    // tolerated until ten tries have all matched.
    for (int i = 0; i < 10 && !differed; ++i) {
        differed = ScrambleText(text) != first;
    }
    QVERIFY(differed);
}

// Every ordered pair of distinct rows turns up, and no pair of equal rows: the choice covers all
// 380 pairs rather than a fixed offset or a subset of rows.
void TestScramble::scrambleUsesEveryRowPair() {
    QSet<int> pairs;
    // Stops as soon as all 20 * 19 = 380 pairs were seen; the limit of 40000 only ends the loop
    // when some pair never turns up.
    for (int i = 0; i < 40000 && pairs.size() < CipherRowCount * (CipherRowCount - 1); ++i) {
        const QString scrambled = ScrambleText(QString());
        const int a = MarkerRow(scrambled[0]);
        const int b = MarkerRow(scrambled[1]);
        QVERIFY(a != b);
        // Packs the pair into one number without collisions, because b stays below the row count:
        // rows 3 and 17 give 3 * 20 + 17 = 77.
        pairs.insert(a * CipherRowCount + b);
    }
    QCOMPARE(pairs.size(), CipherRowCount * (CipherRowCount - 1));
}

void TestScramble::scrambleFromManyThreads() {
    // The workers only count mismatches. A failing QCOMPARE would merely return from the lambda,
    // so the verdict is given on the main thread.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            // Each thread owns its generator, seeded 1 to 8, so the threads share only the counter
            // and whatever the cipher functions share inside.
            QRandomGenerator random(static_cast<quint32>(t + 1));
            for (int i = 0; i < 2000; ++i) {
                const QString text = RandomText(random);
                if (UnscrambleText(ScrambleText(text)) != text) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        // All threads must be joined before the counter is read, and destroying a joinable
        // std::thread would end the program.
        thread.join();
    }
    QCOMPARE(failures.load(), 0);
}

void TestScramble::unscrambleRejectsInvalid_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one character") << QStringLiteral(" ");
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, 'a' and 'b' would become part of it. The marker 0x1F gives row -1.
    QTest::newRow("first marker below blank") << QStringLiteral("\x1F"
                                                                "ab ");
    // '4' is 52 - 32 = 20, one past the last row.
    QTest::newRow("first marker past 3") << QStringLiteral("4ab ");
    QTest::newRow("last marker past 3") << QStringLiteral(" ab4");
    QTest::newRow("last marker below blank") << QStringLiteral(" ab\t");
    QTest::newRow("first marker a letter") << QStringLiteral("Zab!");
    QTest::newRow("marker a null") << (QChar(0) + QStringLiteral("ab!"));
    // A marker far above the table; cutting its code down to a byte would give 3, which is below
    // blank.
    QTest::newRow("marker beyond ASCII") << (QStringLiteral(" ab") + QChar(0x2003));
}

void TestScramble::unscrambleRejectsInvalid() {
    QFETCH(QString, text);
    // Caught by hand, not with the macro used above, because the message is checked too. QFAIL is
    // reached only when nothing was thrown.
    try {
        UnscrambleText(text);
        QFAIL("UnscrambleText accepted a text that names no cipher row");
    } catch (const EZevraError& error) {
        QVERIFY(error.Message().startsWith(QStringLiteral("Cannot unscramble")));
    }
}

QTEST_GUILESS_MAIN(TestScramble)
#include "tst_scramble.moc"
