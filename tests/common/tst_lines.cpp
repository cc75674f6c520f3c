/*
 * Checks copying and appending of line lists, and the splitting of plain text into lines that the
 * text overloads of both must agree with. Copying replaces the destination and appending keeps
 * what it held. Source and destination may be the same list, and the result must not change when
 * the source is edited afterwards.
 */
#include "common/Lines.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

class TestLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyLines_data() {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QStringList>("destination");
        // The destination starts with more lines than the source, so a leftover fourth line would
        // show.
        QTest::newRow("replaces old lines") << QStringList{u"a"_s, QString(), u"b^c"_s}
                                            << QStringList{u"old 1"_s, u"old 2"_s, u"old 3"_s, u"old 4"_s};
        QTest::newRow("into empty") << QStringList{u"a"_s} << QStringList();
        QTest::newRow("empty source empties") << QStringList() << QStringList{u"old"_s};
    }
    void copyLines() {
        QFETCH(QStringList, source);
        QFETCH(QStringList, destination);
        CopyLines(source, destination);
        QCOMPARE(destination, source);
    }

    void copyIsIndependentOfSource() {
        QStringList source{u"a"_s, u"b"_s};
        QStringList destination;
        CopyLines(source, destination);
        // QStringList shares its data until one side is written, so the source is changed after
        // the copy to show that the destination keeps its own lines.
        source[0] = u"changed"_s;
        source.append(u"more"_s);
        QCOMPARE(destination, (QStringList{u"a"_s, u"b"_s}));
    }

    void copyOntoItselfKeepsLines() {
        QStringList lines{u"a"_s, u"b"_s};
        // Both parameters refer to one list here. Emptying the destination before reading the
        // source would lose the lines.
        CopyLines(lines, lines);
        QCOMPARE(lines, (QStringList{u"a"_s, u"b"_s}));
    }

    void appendLines_data() {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QStringList>("destination");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("after existing")
            << QStringList{u"a"_s, u"b"_s} << QStringList{u"x"_s} << QStringList{u"x"_s, u"a"_s, u"b"_s};
        QTest::newRow("empty source") << QStringList() << QStringList{u"x"_s} << QStringList{u"x"_s};
        QTest::newRow("into empty") << QStringList{u"a"_s, QString()} << QStringList()
                                    << QStringList{u"a"_s, QString()};
    }
    void appendLines() {
        QFETCH(QStringList, source);
        QFETCH(QStringList, destination);
        QFETCH(QStringList, expected);
        AppendLines(source, destination);
        QCOMPARE(destination, expected);
    }

    void appendToItselfDoubles() {
        QStringList lines{u"a"_s, u"b"_s};
        // Source and destination are the same list, so it grows while it is being read. Only the
        // two lines present at the start may be added, otherwise appending would not end.
        AppendLines(lines, lines);
        QCOMPARE(lines, (QStringList{u"a"_s, u"b"_s, u"a"_s, u"b"_s}));
    }

    void plainTextLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one line") << u"a"_s << QStringList{u"a"_s};
        QTest::newRow("LF") << u"a\nb"_s << QStringList{u"a"_s, u"b"_s};
        // CR LF counts as one break, while either character alone also ends a line.
        QTest::newRow("CR LF") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR") << u"a\rb"_s << QStringList{u"a"_s, u"b"_s};
        // A break ends a line and does not begin a new one, so a final break adds no empty line.
        // By the same rule a lone break is one empty line, and empty text has no lines.
        QTest::newRow("trailing break") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("empty line inside") << u"a\n\nb"_s << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("only a break") << u"\n"_s << QStringList{QString()};
        QTest::newRow("two breaks at the end") << u"a\r\n\r\n"_s << QStringList{u"a"_s, QString()};
        // LF ends "a", then CR ends an empty line before "b"; only the order CR LF is joined into
        // one break.
        QTest::newRow("LF CR is two breaks") << u"a\n\rb"_s << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("spaces kept") << u" a \n b "_s << QStringList{u" a "_s, u" b "_s};
    }
    void plainTextLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitPlainTextLines(text), lines);

        // Both text overloads start from a list with an old line: copying must drop it, appending
        // must keep it in front.
        QStringList copied{u"old"_s};
        CopyLines(text, copied);
        QCOMPARE(copied, lines);

        QStringList appended{u"old"_s};
        AppendLines(text, appended);
        QCOMPARE(appended, QStringList{u"old"_s} + lines);
    }
};

QTEST_GUILESS_MAIN(TestLines)
#include "tst_lines.moc"
