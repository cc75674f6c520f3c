// The provider list at scale, end to end: a long-list TQXListBox whose data requests fetch
// "QXWU NEWPERS" pages through the call layer, as the provider dialog's handler does, from the
// real zevra-server over loopback, on a generated file of 1,000,000 persons. The list is moved
// from the top of the file to the bottom with its own scroll bar (the thumb dragged to every one
// of its positions; clicks in the groove below the thumb for a long stretch from the top and
// down to the very last line), with Page Down and Page Up, and by typed text. Every step may
// ask the server only for the pages it needs, the loaded data must stay one unbroken run of the
// server's file, and the list must never hold much more than 1,000 items.
//
// The truth is the server's database itself, read with SQLite and put in the order the server
// lists providers in: by name without regard to case, persons before aliases of the same name.

#include "ServerProcess.h"
#include "app/ProviderEngine.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Pieces.h"
#include "controls/QXListBox.h"
#include "controls/QXListLogic.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/SignOn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace zevra;

namespace {

const QString GenerateSpec = u"persons=1000000,patients=100,orders=100"_s;
constexpr int RowHeight = 16;
constexpr int Rows = 40;
// Lines of a full page of "QXWU NEWPERS" (a page may run a little longer to finish a run of
// equal names).
constexpr int PageSize = 44;

// The server's order of names: ASCII letters folded, code units compared, a prefix first.
int CompareNoCase(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') {
            x = char16_t(x + 32);
        }
        if (y >= u'A' && y <= u'Z') {
            y = char16_t(y + 32);
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The active providers and their aliases as "QXWU NEWPERS" lists them (IEN^NAME^TITLE), read
// straight from the server's database.
class ProviderFile {
public:
    bool Load(const QString& path, QString* error) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            *error = u"cannot open "_s + path;
            sqlite3_close(db);
            return false;
        }
        struct Row {
            QString line;
            QString name;
        };
        auto read = [&](const char* sql, QList<Row>& into) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
                *error = QString::fromUtf8(sqlite3_errmsg(db));
                return false;
            }
            while (sqlite3_step(s) == SQLITE_ROW) {
                const QString name = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_bytes(s, 1));
                const QString title = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2));
                into.append({QString::number(sqlite3_column_int64(s, 0)) + u'^' + name + u'^' + title, name});
            }
            sqlite3_finalize(s);
            return true;
        };
        QList<Row> persons, aliases;
        const bool ok =
            read("SELECT ien, name, title FROM person WHERE provider = 1 AND active = 1"
                 " ORDER BY name, ien",
                 persons) &&
            read("SELECT a.person, a.label, p.title FROM alias a JOIN person p ON p.ien = a.person"
                 " WHERE p.provider = 1 AND p.active = 1 ORDER BY a.label, a.id",
                 aliases);
        sqlite3_close(db);
        if (!ok) {
            return false;
        }
        FLines.reserve(persons.size() + aliases.size());
        FNames.reserve(persons.size() + aliases.size());
        qsizetype p = 0, a = 0;
        while (p < persons.size() || a < aliases.size()) {
            const bool person = a == aliases.size() ||
                                (p < persons.size() && CompareNoCase(persons[p].name, aliases[a].name) <= 0);
            const Row& row = person ? persons[p++] : aliases[a++];
            FLines.append(row.line);
            FNames.append(row.name);
        }
        FIndex.reserve(FLines.size());
        for (int i = 0; i < FLines.size(); ++i) {
            FIndex.insert(FLines.at(i), i);
        }
        return true;
    }

    int Count() const { return int(FLines.size()); }
    const QString& Line(int i) const { return FLines.at(i); }
    const QString& Name(int i) const { return FNames.at(i); }
    int IndexOf(const QString& line) const { return FIndex.value(line, -1); }
    // The first line whose name sorts after `key`: where a forward page from `key` begins.
    int FirstAfter(QStringView key) const {
        return int(
            std::partition_point(FNames.begin(), FNames.end(),
                                 [key](const QString& name) { return CompareNoCase(name, key) <= 0; }) -
            FNames.begin());
    }
    // The first line whose name begins with `prefix` (without regard to case); -1 when none.
    int FirstWithPrefix(QStringView prefix) const {
        const int i = int(
            std::partition_point(FNames.begin(), FNames.end(),
                                 [prefix](const QString& name) { return CompareNoCase(name, prefix) < 0; }) -
            FNames.begin());
        return i < Count() && FNames.at(i).startsWith(prefix, Qt::CaseInsensitive) ? i : -1;
    }

private:
    QStringList FLines;
    QStringList FNames;
    QHash<QString, int> FIndex;
};

// One data request of the list, with the length of the server's answer.
struct Request {
    QString StartFrom;
    int Direction = 0;
    int Lines = 0;
};

} // namespace

class TestProviderListScale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void thumbDraggedFromTopToBottom();
    void scrollBarPages_data();
    void scrollBarPages();
    void pageDownAndPageUp();
    void typedText_data();
    void typedText();

private:
    QScrollBar* Bar() const { return FList->LongListScrollBar(); }
    QRect BarPart(QStyle::SubControl part) const;
    // The thumb grabbed with the mouse, dragged to `value` and released.
    void DragThumb(int value);
    // What a step costs: the "QXWU NEWPERS" messages sent to the server while `step` ran; the
    // list's requests of the step are FRequests from `*firstRequest` on.
    template <typename F> int CallsDuring(F step, qsizetype* firstRequest = nullptr) {
        const int before = FWireCalls;
        const qsizetype requests = FRequests.size();
        step();
        if (firstRequest) {
            *firstRequest = requests;
        }
        const int calls = FWireCalls - before;
        // Every message the server saw was one of the list's requests, and the other way round.
        if (calls != FRequests.size() - requests) {
            qWarning("%d messages for %lld requests", calls,
                     static_cast<long long>(FRequests.size() - requests));
            return -1;
        }
        return calls;
    }
    // Empty when the list's data is one unbroken run of the file and the list is within its
    // size; otherwise what is wrong.
    QString ListProblem() const;
    int FileIndexOf(int item) const { return FFile.IndexOf(FList->Items()[item]); }
    int TopFileIndex() const { return FileIndexOf(FList->TopIndex()); }
    // The last line of the file is loaded and shown.
    bool AtTheEnd() const {
        const int n = FList->Count();
        return n > 0 && FList->Items()[n - 1] == FFile.Line(FFile.Count() - 1) &&
               FList->TopIndex() + FList->LargeChange() >= n - 1;
    }
    int MostItems() const { return QXMaxLoadedItems + FLongestAnswer + 2 * Rows; }

    zevra::testing::ServerProcess FServer;
    ProviderFile FFile;
    std::unique_ptr<QWidget> FWindow;
    TQXListBox* FList = nullptr;
    int FWireCalls = 0;
    QList<Request> FRequests;
    int FLongestAnswer = PageSize;
    int FMostHeld = 0;
};

void TestProviderListScale::initTestCase() {
    QElapsedTimer clock;
    clock.start();
    zevra::testing::ServerProcess::Options options;
    options.demo = false;
    options.extraArguments = {u"--generate"_s, GenerateSpec};
    options.startTimeoutMs = 240000;
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    qInfo("generated %s in %.1f s", qPrintable(GenerateSpec), clock.elapsed() / 1000.0);

    QString error;
    QVERIFY2(FFile.Load(FServer.DatabasePath(), &error), qPrintable(error));
    QVERIFY2(FFile.Count() > 900000, qPrintable(QString::number(FFile.Count())));

    InstallSignOn();
    EnsureSharedBroker().SetAccessVerifyCodes(u"DEMO1ADMIN;DEMO1ADMIN!"_s);
    ConnectBroker(FServer.Host(), FServer.Port(), false);
    QVERIFY(OpenAppContext(u"QX KOLT GUI CHART"_s));
    TZPQWinsock::Trace = [this](bool sent, QByteArrayView bytes) {
        if (sent && bytes.contains("QXWU NEWPERS")) {
            ++FWireCalls;
        }
    };

    // The provider dialog's list: pieces 2,3 shown, the name as the lookup key.
    FWindow = std::make_unique<QWidget>();
    FList = new TQXListBox(FWindow.get());
    FList->SetItemHeight(RowHeight);
    FList->SetLongList(true);
    FList->SetPieces(u"2,3"_s);
    FList->SetLookupPiece(2);
    FList->setGeometry(0, 0, 360, Rows * RowHeight + 2 * FList->frameWidth());
    FWindow->resize(380, Rows * RowHeight + 20);
    // What the provider dialog's handler does: the page's lines, copied at once, merged.
    FList->OnNeedData = [this](QObject*, const QString& startFrom, int direction, int) {
        const QStringList lines = getProviderListPage(startFrom, direction);
        FRequests.append({startFrom, direction, int(lines.size())});
        FLongestAnswer = std::max(FLongestAnswer, int(lines.size()));
        FList->ForDataUse(lines);
    };
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->activateWindow();
    FList->setFocus();
    QCOMPARE(FList->LargeChange(), Rows - 1);

    QCOMPARE(CallsDuring([&] { FList->InitLongList(QString()); }), 1);
    QCOMPARE(FList->Items()[0], FFile.Line(0));
    QCOMPARE(FList->TopIndex(), 0);
    QCOMPARE(ListProblem(), QString());
}

void TestProviderListScale::cleanupTestCase() {
    TZPQWinsock::Trace = {};
    qInfo("the list held at most %d items; the longest answer had %d lines", FMostHeld, FLongestAnswer);
    FWindow.reset();
    FinalizeQXNet();
}

QRect TestProviderListScale::BarPart(QStyle::SubControl part) const {
    QScrollBar* bar = Bar();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

void TestProviderListScale::DragThumb(int value) {
    QScrollBar* bar = Bar();
    const QRect thumb = BarPart(QStyle::SC_ScrollBarSlider);
    const QRect groove = BarPart(QStyle::SC_ScrollBarGroove);
    const QPoint grab = thumb.center();
    const int top = groove.top() + QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(), value,
                                                                   groove.height() - thumb.height());
    const QPoint to(grab.x(), grab.y() + top - thumb.top());
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(bar, (grab + to) / 2);
    QTest::mouseMove(bar, to);
    QVERIFY2(bar->isSliderDown() && bar->sliderPosition() == value,
             qPrintable(u"thumb at %1 while dragged to %2"_s.arg(bar->sliderPosition()).arg(value)));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

QString TestProviderListScale::ListProblem() const {
    const int n = FList->Count();
    if (n > MostItems()) {
        return u"the list holds %1 items"_s.arg(n);
    }
    if (n == 0) {
        return {};
    }
    const int first = FileIndexOf(0);
    if (first < 0) {
        return u"item 0 is no line of the file: "_s + FList->Items()[0];
    }
    if (first + n > FFile.Count()) {
        return u"the data runs past the end of the file"_s;
    }
    for (int i = 1; i < n; ++i) {
        if (FList->Items()[i] != FFile.Line(first + i)) {
            return u"item %1 is %2 where the file has %3"_s.arg(i).arg(FList->Items()[i],
                                                                       FFile.Line(first + i));
        }
    }
    return {};
}

// The thumb released at each of the 101 positions in turn: one page for each, from the
// position's point of the alphabet (backward from the end for the last), and the thumb shows
// where the top item lies, never going back.
void TestProviderListScale::thumbDraggedFromTopToBottom() {
    const auto& keys = ScrollPosKeys();
    int lastThumb = 0;
    int emptyPositions = 0;
    for (int pos = 0; pos <= 100; ++pos) {
        qsizetype first = 0;
        const int calls = CallsDuring([&] { DragThumb(pos); }, &first);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(calls, 1);
        const Request& request = FRequests.at(first);
        const QString problem = ListProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(u"position %1: "_s.arg(pos) + problem));
        FMostHeld = std::max(FMostHeld, FList->Count());
        QVERIFY(FList->Count() <= FLongestAnswer);
        const int thumb = Bar()->value();
        if (pos == 100) {
            QCOMPARE(request.Direction, -1);
            QCOMPARE(request.StartFrom, QString());
            QVERIFY2(AtTheEnd(), qPrintable(FList->Items()[FList->Count() - 1]));
            QCOMPARE(thumb, 100);
        } else {
            QCOMPARE(request.Direction, 1);
            QCOMPARE(request.StartFrom, keys[size_t(pos)]);
            const int expected = FFile.FirstAfter(keys[size_t(pos)]);
            if (expected == FFile.Count()) {
                // A point of the alphabet past the last name: the page is empty, and so is the
                // list. (The thumb then stands for no top item; where it goes is not checked.)
                QCOMPARE(FList->Count(), 0);
                ++emptyPositions;
                continue;
            }
            QVERIFY2(TopFileIndex() == expected,
                     qPrintable(u"position %1 shows %2 at the top, not %3"_s.arg(pos).arg(
                         FList->Items()[FList->TopIndex()], FFile.Line(expected))));
            QCOMPARE(thumb, pos == 0 ? 0 : ScrollPosForText(FList->DisplayText(FList->TopIndex())));
        }
        QVERIFY2(thumb >= lastThumb,
                 qPrintable(u"thumb went back from %1 to %2"_s.arg(lastThumb).arg(thumb)));
        lastThumb = thumb;
    }
    // The generated surnames end well before the last points of the alphabet, but not before
    // most of them.
    QVERIFY2(emptyPositions < 10, qPrintable(QString::number(emptyPositions)));
}

void TestProviderListScale::scrollBarPages_data() {
    QTest::addColumn<int>("startLine"); // 0: the thumb dragged to the top; else typed there
    QTest::addColumn<int>("clicks");    // 0: until the end of the file
    QTest::newRow("from the top") << 0 << 3000;
    QTest::newRow("to the very end") << FFile.Count() - 6000 << 0;
}

// Clicks in the groove below the thumb, a page per click, from the top of the file for a long
// stretch (the list is trimmed many times on the way), and from near the end down to the last
// line: a click asks for the next page exactly when less than two pages are loaded below the
// top, that page starts after the last loaded line, so every line crosses the wire once; the
// thumb moves down with the view.
void TestProviderListScale::scrollBarPages() {
    QFETCH(int, startLine);
    QFETCH(int, clicks);
    QElapsedTimer clock;
    clock.start();
    if (startLine == 0) {
        DragThumb(0);
        if (QTest::currentTestFailed()) {
            return;
        }
    } else {
        QCOMPARE(CallsDuring([&] { FList->SelectTypedText(FFile.Name(startLine)); }), 1);
    }
    QCOMPARE(TopFileIndex(), FFile.FirstWithPrefix(FFile.Name(startLine)));
    const int largeChange = FList->LargeChange();
    const int firstLine = FileIndexOf(0);
    qint64 linesFetched = FList->Count();
    int made = 0;
    int calls = 0;
    int emptyAnswers = 0;
    int thumb = Bar()->value();
    const int mostClicks = clicks > 0 ? clicks : (FFile.Count() - startLine) / largeChange + 10;
    while (clicks > 0 ? made < clicks : !AtTheEnd()) {
        QVERIFY2(++made <= mostClicks, "the end of the file was not reached");
        const QRect below = BarPart(QStyle::SC_ScrollBarAddPage);
        QVERIFY2(below.height() > 0, qPrintable(u"no groove below the thumb at %1"_s.arg(Bar()->value())));
        const int top = FList->TopIndex();
        const int topInFile = TopFileIndex();
        const int count = FList->Count();
        const QString lastName = PieceOf(FList->Items()[count - 1], u'^', 2);
        const bool needed = count - 1 < top + 2 * largeChange;
        qsizetype first = 0;
        const int asked =
            CallsDuring([&] { QTest::mouseClick(Bar(), Qt::LeftButton, {}, below.center()); }, &first);
        QVERIFY2(
            asked == (needed ? 1 : 0),
            qPrintable(
                u"click %1 (top %2 of %3 items) asked %4 times"_s.arg(made).arg(top).arg(count).arg(asked)));
        if (asked == 1) {
            const Request& request = FRequests.at(first);
            QCOMPARE(request.Direction, 1);
            QCOMPARE(request.StartFrom, lastName.toUpper());
            linesFetched += request.Lines;
            emptyAnswers += request.Lines == 0 ? 1 : 0;
            ++calls;
            const QString problem = ListProblem();
            QVERIFY2(problem.isEmpty(), qPrintable(u"click %1: "_s.arg(made) + problem));
        }
        FMostHeld = std::max(FMostHeld, FList->Count());
        QVERIFY2(FList->Count() <= MostItems(), qPrintable(QString::number(FList->Count())));
        const int nowInFile = TopFileIndex();
        QVERIFY2(nowInFile == topInFile + largeChange || AtTheEnd(),
                 qPrintable(
                     u"click %1 moved the top from line %2 to %3"_s.arg(made).arg(topInFile).arg(nowInFile)));
        QVERIFY2(Bar()->value() >= thumb,
                 qPrintable(u"thumb went back from %1 to %2"_s.arg(thumb).arg(Bar()->value())));
        thumb = Bar()->value();
        if (made % 200 == 0) {
            QCoreApplication::processEvents(); // paint now and then, as a person would see it
        }
    }
    qInfo("%d clicks, %d pages (%d empty) over %d lines in %.1f s", made, calls, emptyAnswers,
          FileIndexOf(FList->Count() - 1) - firstLine + 1, clock.elapsed() / 1000.0);
    QCOMPARE(ListProblem(), QString());
    // Every line from the first loaded to the last came once.
    QCOMPARE(linesFetched, qint64(FileIndexOf(FList->Count() - 1) - firstLine + 1));
    QCOMPARE(thumb, ScrollPosForText(FList->DisplayText(FList->TopIndex())));
    if (clicks == 0) {
        // Near the end a click may ask again and get nothing; the thumb is near the bottom.
        QVERIFY2(emptyAnswers <= 3, qPrintable(QString::number(emptyAnswers)));
        QVERIFY2(thumb > 90, qPrintable(QString::number(thumb)));
    } else {
        QVERIFY2(thumb > 2, qPrintable(QString::number(thumb)));
        QCOMPARE(emptyAnswers, 0);
    }
}

// Page Down, then Page Up, then Page Down again from the middle of the file: each key moves the
// focus a page, at most one page is asked for per key, backward answers merge above the data,
// and the list is trimmed on the far side as it goes, without losing a line when the direction
// turns.
void TestProviderListScale::pageDownAndPageUp() {
    DragThumb(50);
    if (QTest::currentTestFailed()) {
        return;
    }
    FList->setFocus();
    QTRY_VERIFY(FList->hasFocus());
    const int largeChange = FList->LargeChange();
    QCOMPARE(FList->FocusIndex(), FList->TopIndex());
    int focus = FileIndexOf(FList->FocusIndex());
    QVERIFY(focus > 0);
    for (const auto& [direction, presses] : {std::pair(1, 1500), std::pair(-1, 600), std::pair(1, 300)}) {
        const int key = direction > 0 ? Qt::Key_PageDown : Qt::Key_PageUp;
        int calls = 0;
        for (int i = 1; i <= presses; ++i) {
            const QString edge = PieceOf(FList->Items()[direction > 0 ? FList->Count() - 1 : 0], u'^', 2);
            qsizetype first = 0;
            const int made = CallsDuring([&] { QTest::keyClick(FList, Qt::Key(key)); }, &first);
            QVERIFY2(made == 0 || made == 1, qPrintable(u"key %1 asked %2 times"_s.arg(i).arg(made)));
            if (made == 1) {
                ++calls;
                const Request& request = FRequests.at(first);
                QCOMPARE(request.Direction, direction);
                QCOMPARE(request.StartFrom, edge.toUpper());
                const QString problem = ListProblem();
                QVERIFY2(problem.isEmpty(), qPrintable(u"%1 %2 (asking from %3): "_s
                                                           .arg(direction > 0 ? u"Page Down"_s : u"Page Up"_s)
                                                           .arg(i)
                                                           .arg(request.StartFrom) +
                                                       problem));
            }
            FMostHeld = std::max(FMostHeld, FList->Count());
            QVERIFY2(FList->Count() <= MostItems(), qPrintable(QString::number(FList->Count())));
            const int now = FileIndexOf(FList->FocusIndex());
            QVERIFY2(now == focus + direction * largeChange,
                     qPrintable(u"key %1 moved the focus from line %2 to %3"_s.arg(i).arg(focus).arg(now)));
            QCOMPARE(FList->ItemIndex(), FList->FocusIndex());
            QCOMPARE(QString::number(FList->ItemIEN()), PieceOf(FFile.Line(now), u'^', 1));
            focus = now;
            if (i % 200 == 0) {
                QCoreApplication::processEvents();
            }
        }
        // Only the pages the moves needed: the lines passed over, a page at a time.
        QVERIFY2(calls <= presses * largeChange / PageSize + 2, qPrintable(QString::number(calls)));
    }
}

void TestProviderListScale::typedText_data() {
    QTest::addColumn<int>("loadAt"); // file line the window is loaded at first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("calls"); // server calls the typed text may cost
    const int n = FFile.Count();
    const auto prefix = [this](int line, int length) { return FFile.Name(line).left(length); };
    QTest::newRow("three letters far ahead") << n / 10 << prefix(n * 9 / 10, 3) << 1;
    QTest::newRow("three letters far behind") << n * 6 / 10 << prefix(n / 5, 3) << 1;
    QTest::newRow("a whole name inside the window") << n / 2 << FFile.Name(n / 2 + 20) << 0;
    QTest::newRow("a surname at the very start") << n / 2 << prefix(0, 4) << 1;
    QTest::newRow("the last name of the file") << 0 << FFile.Name(n - 1) << 1;
    QTest::newRow("lower case") << n / 3 << prefix(n * 3 / 4, 5).toLower() << 1;
    QTest::newRow("no such name") << n / 2 << u"ZZZZQ"_s << 1;
}

// Typed text: text outside the loaded window costs one page from just before the text, text
// inside it costs nothing; the first line of the file that begins with the text is selected
// and shown at the top.
void TestProviderListScale::typedText() {
    QFETCH(int, loadAt);
    QFETCH(QString, typed);
    QFETCH(int, calls);
    QCOMPARE(CallsDuring([&] { FList->InitLongList(FFile.Name(loadAt)); }), 1);
    QCOMPARE(TopFileIndex(), FFile.FirstWithPrefix(FFile.Name(loadAt)));

    int found = -2;
    QCOMPARE(CallsDuring([&] { found = FList->SelectTypedText(typed); }), calls);
    QCOMPARE(ListProblem(), QString());
    const int expected = FFile.FirstWithPrefix(typed);
    if (expected < 0) {
        QCOMPARE(found, -1);
        QCOMPARE(FList->ItemIndex(), -1);
        return;
    }
    QVERIFY(found >= 0);
    QCOMPARE(FList->Items()[found], FFile.Line(expected));
    QCOMPARE(FList->ItemIndex(), found);
    QCOMPARE(FList->ItemIEN(), PieceOf(FFile.Line(expected), u'^', 1).toLongLong());
    // At the top, unless too few lines follow it to fill the view from there.
    const int top = FList->TopIndex();
    QCOMPARE(top, std::min(found, std::max(FList->Count() - Rows, 0)));
    QCOMPARE(Bar()->value(), ScrollPosForText(FList->DisplayText(top)));
}

QTEST_MAIN(TestProviderListScale)
#include "tst_providerlist_scale.moc"
