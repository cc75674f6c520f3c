// The long list's window without a widget: where a request starts, which way it runs and where
// its answer goes, the merge of answers in either order, the trim of a long list and the
// waterline, over a plain list of lines and the in-memory person file.

#include "NameServer.h"

#include "common/Pieces.h"
#include "controls/QXListLogic.h"
#include "controls/QXLongList.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;
using namespace zevra::test;

namespace {

// Lines IEN^NAME^TITLE shown as "NAME TITLE", like the list box with pieces 2,3.
class LineList : public TQXLongListItems {
public:
    QStringList Lines;

    int Count() const override { return int(Lines.size()); }
    QString Line(int index) const override { return Lines.at(index); }
    QString DisplayText(int index) const override { return Translate(Lines.at(index)); }
    QString Translate(const QString& line) const override {
        return DisplayTextOf(line, u'^', ParsePieceNumbers(u"2,3"_s), u' ');
    }
    int FindByPrefix(const QString& text) override {
        if (text.isEmpty())
            return -1;
        for (int i = 0; i < Count(); ++i)
            if (StartsWithCI(DisplayText(i), text))
                return i;
        return -1;
    }
    void InsertLine(int index, const QString& line) override { Lines.insert(index, line); }
    void AddLine(const QString& line) override { Lines.append(line); }
    void DeleteItems(int first, int last) override { Lines.remove(first, last - first + 1); }
};

constexpr TQXLookup ByName{2, u'^', true};

struct Rig {
    NameServer server;
    LineList items;
    TQXLongListWindow window{items};

    explicit Rig(int shortItems = 0) {
        for (int i = 0; i < shortItems; ++i)
            items.AddLine(u"9%1^PREFERRED %1^X"_s.arg(i));
        window.SetWaterMark(shortItems);
    }
    // Asks as the list box does and merges the server's answer.
    TQXDataRequest Run(int direction, const QString& startFrom, int largeChange = 19) {
        const TQXDataRequest request = window.Request(direction, startFrom, largeChange, ByName);
        window.Merge(server.Page(request.StartFrom, request.Direction));
        return request;
    }
    int FileIndex(int item) const { return server.IndexOfLine(items.Lines.at(item)); }
};

} // namespace

class TestQXLongListWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStart_data();
    void firstStart();
    void startTextIsCut_data();
    void startTextIsCut();
    void requestByDirection_data();
    void requestByDirection();
    void backwardAnswerInEitherOrder_data();
    void backwardAnswerInEitherOrder();
    void forwardAnswerInEitherOrder_data();
    void forwardAnswerInEitherOrder();
    void backwardAnswerReachingTheFirstItemIsIgnored();
    void trimNeverCutsARunOfEqualNames_data();
    void trimNeverCutsARunOfEqualNames();
    void waterline();
    void scrollPositionOfTheTop();
};

void TestQXLongListWindow::firstStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseChanged");
    QTest::addColumn<QString>("startFrom");
    QTest::newRow("Smith") << u"Smith"_s << true << u"SMITG~"_s;
    QTest::newRow("case kept") << u"SMYt"_s << false << u"SMYs~"_s;
    QTest::newRow("empty: the start of the file") << QString() << true << QString();
}

void TestQXLongListWindow::firstStart() {
    QFETCH(QString, text);
    QFETCH(bool, caseChanged);
    QFETCH(QString, startFrom);
    Rig rig;
    QCOMPARE(rig.window.FirstStart(text, {2, u'^', caseChanged}), startFrom);
}

void TestQXLongListWindow::startTextIsCut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("startFrom");
    QTest::newRow("tab") << u"AB\tCD"_s << u"AB"_s;
    QTest::newRow("200 characters") << QString(200, u'A') << QString(64, u'A');
}

// What the list box's InitLongList hands the owner: the start text cut at a control character
// and to the owner's length.
void TestQXLongListWindow::startTextIsCut() {
    QFETCH(QString, text);
    QFETCH(QString, startFrom);
    Rig rig;
    const QString start = rig.window.FirstStart(text, ByName);
    QCOMPARE(rig.window.Request(0, start, 19, ByName).StartFrom, startFrom);
}

void TestQXLongListWindow::requestByDirection_data() {
    QTest::addColumn<int>("shortItems");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("startFrom");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("askedDirection");
    QTest::addColumn<int>("insertAt");
    QTest::addColumn<int>("dataLeft");
    // After a first page from "M" (44 data lines): backward asks from the first data item's key,
    // forward from the last one's, a new start drops the data.
    QTest::newRow("backward") << 1 << -1 << QString() << u"first"_s << -1 << 1 << 44;
    QTest::newRow("forward") << 1 << 1 << QString() << u"last"_s << 1 << 45 << 44;
    QTest::newRow("new start") << 1 << 0 << u"S"_s << u"S"_s << 1 << 1 << 0;
    QTest::newRow("end of the file") << 2 << 0 << QXEndOfFileKey << QString() << -1 << 2 << 0;
    QTest::newRow("new start, no short list") << 0 << 0 << u"pa"_s << u"PA"_s << 1 << 0 << 0;
}

void TestQXLongListWindow::requestByDirection() {
    QFETCH(int, shortItems);
    QFETCH(int, direction);
    QFETCH(QString, startFrom);
    QFETCH(QString, asked);
    QFETCH(int, askedDirection);
    QFETCH(int, insertAt);
    QFETCH(int, dataLeft);
    Rig rig(shortItems);
    rig.Run(0, rig.window.FirstStart(u"M"_s, ByName));
    QCOMPARE(rig.items.Count(), shortItems + NameServer::PageSize);
    if (asked == u"first")
        asked = rig.server.Name(rig.FileIndex(shortItems));
    else if (asked == u"last")
        asked = rig.server.Name(rig.FileIndex(rig.items.Count() - 1));

    const TQXDataRequest request = rig.window.Request(direction, startFrom, 19, ByName);
    QCOMPARE(request.StartFrom, asked);
    QCOMPARE(request.Direction, askedDirection);
    QCOMPARE(request.InsertAt, insertAt);
    QCOMPARE(rig.window.Direction(), askedDirection);
    QCOMPARE(rig.window.InsertAt(), insertAt);
    QCOMPARE(rig.items.Count() - shortItems, dataLeft);
    QCOMPARE(rig.window.WaterMark(), shortItems);
}

void TestQXLongListWindow::backwardAnswerInEitherOrder_data() {
    QTest::addColumn<bool>("ascending");
    QTest::newRow("descending answer") << false;
    QTest::newRow("ascending answer") << true;
}

void TestQXLongListWindow::backwardAnswerInEitherOrder() {
    QFETCH(bool, ascending);
    Rig rig(1);
    rig.Run(0, rig.window.FirstStart(u"M"_s, ByName));
    const int firstBefore = rig.FileIndex(1);
    QVERIFY(firstBefore > NameServer::PageSize);
    const TQXDataRequest request = rig.window.Request(-1, QString(), 19, ByName);
    QCOMPARE(request.Direction, -1);
    QCOMPARE(request.InsertAt, 1);
    QCOMPARE(request.StartFrom, rig.server.Name(firstBefore)); // the lookup piece of the first data item
    QStringList page = rig.server.Page(request.StartFrom, request.Direction);
    if (ascending)
        std::reverse(page.begin(), page.end());
    rig.window.Merge(page);
    QCOMPARE(rig.items.Count(), 1 + 2 * NameServer::PageSize);
    QCOMPARE(rig.FileIndex(1), firstBefore - NameServer::PageSize);
    QCOMPARE(rig.items.Lines.at(0), u"90^PREFERRED 0^X"_s);
    for (int i = 2; i < rig.items.Count(); ++i)
        QCOMPARE(rig.FileIndex(i), rig.FileIndex(i - 1) + 1);
}

void TestQXLongListWindow::forwardAnswerInEitherOrder_data() {
    backwardAnswerInEitherOrder_data();
}

void TestQXLongListWindow::forwardAnswerInEitherOrder() {
    QFETCH(bool, ascending);
    Rig rig;
    rig.Run(0, QString());
    const TQXDataRequest request = rig.window.Request(1, QString(), 19, ByName);
    QStringList page = rig.server.Page(request.StartFrom, request.Direction);
    if (!ascending)
        std::reverse(page.begin(), page.end());
    rig.window.Merge(page);
    QCOMPARE(rig.items.Count(), 2 * NameServer::PageSize);
    for (int i = 0; i < rig.items.Count(); ++i)
        QCOMPARE(rig.FileIndex(i), i);
}

void TestQXLongListWindow::backwardAnswerReachingTheFirstItemIsIgnored() {
    Rig rig;
    rig.Run(0, rig.window.FirstStart(u"M"_s, ByName));
    const QStringList before = rig.items.Lines;
    const int first = rig.FileIndex(0);
    QCOMPARE(rig.window.Request(-1, QString(), 19, ByName).Direction, -1);
    // A server that answers with the lines up to and including the start.
    rig.window.Merge(
        {rig.server.Line(first - 2), rig.server.Line(first - 1), rig.server.Line(first).toLower()});
    QCOMPARE(rig.items.Lines, before);
}

void TestQXLongListWindow::trimNeverCutsARunOfEqualNames_data() {
    QTest::addColumn<int>("direction");
    QTest::newRow("backward: the data below the page goes") << -1;
    QTest::newRow("forward: the data above the page goes") << 1;
}

// A list over the limit drops what lies beyond the page in view, but never part of a run of
// equal keys: the server answers strictly after (or before) a key, so the rest of a cut run
// could never come back.
void TestQXLongListWindow::trimNeverCutsARunOfEqualNames() {
    QFETCH(int, direction);
    const int count = QXMaxLoadedItems + 100;
    const int largeChange = 19;
    const int top = 500;
    LineList items;
    for (int i = 0; i < count; ++i)
        items.AddLine(u"%1^NAME%2^X"_s.arg(i).arg(i, 5, 10, QChar(u'0')));
    const TQXTrimRange plain = TrimRangeFor(direction, count, 0, top, largeChange);
    QVERIFY(!plain.IsEmpty());
    // A run of five equal names across the plain cut.
    const int edge = direction == -1 ? plain.From : plain.To;
    for (int i = edge - 2; i <= edge + 2; ++i)
        items.Lines[i] = u"%1^SAME,NAME^X"_s.arg(i);
    TQXLongListWindow window(items);
    window.SetCurrentTop(top);
    const QStringList before = items.Lines;
    window.Request(direction, QString(), largeChange, ByName);
    QVERIFY(items.Count() < count);
    QVERIFY(items.Count() > count - plain.Size());
    // Every item of the run is kept, or every one went.
    const int kept = int(std::count_if(items.Lines.begin(), items.Lines.end(),
                                       [](const QString& l) { return l.contains(u"SAME,NAME"); }));
    QCOMPARE(kept, 5);
    // What is left is an unbroken stretch of what was there.
    const int firstKept = int(before.indexOf(items.Lines.first()));
    QCOMPARE(items.Lines, before.mid(firstKept, items.Count()));
}

void TestQXLongListWindow::waterline() {
    LineList items;
    TQXLongListWindow window(items);
    QCOMPARE(window.ShortListRow(0), 0);
    QCOMPARE(window.ShortListRow(5), 1); // never below the short list
    QCOMPARE(window.ShortListRow(1), 1);
    QCOMPARE(window.WaterMark(), 3);
    window.ShortListRemoved(1, 7); // two of them stood above the waterline
    QCOMPARE(window.WaterMark(), 1);
    window.ShortListRemoved(4, 6);
    QCOMPARE(window.WaterMark(), 1);

    window.SetCurrentTop(10);
    QVERIFY(window.DataInserted(10)); // above or at the top: it moves down
    QVERIFY(!window.DataInserted(12));
    QCOMPARE(window.CurrentTop(), 11);
    QCOMPARE(window.DataRemoved(8, 20), 3);
    QCOMPARE(window.CurrentTop(), 8);
    QCOMPARE(window.DataRemoved(9, 9), 0);
}

void TestQXLongListWindow::scrollPositionOfTheTop() {
    Rig rig(2);
    QCOMPARE(rig.window.ScrollPosOf(0), 0);
    rig.Run(0, rig.window.FirstStart(u"M"_s, ByName));
    QCOMPARE(rig.window.ScrollPosOf(1), 0); // the short list shows
    QCOMPARE(rig.window.ScrollPosOf(2), ScrollPosForText(rig.items.DisplayText(2)));
    QVERIFY(rig.window.ScrollPosOf(2) > 0);
}

QTEST_APPLESS_MAIN(TestQXLongListWindow)
#include "tst_qxlonglistwindow.moc"
