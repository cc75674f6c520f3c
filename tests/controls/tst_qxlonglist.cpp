// The long list: a real list box over an in-memory file of 5,000 names, scrolled with its scroll
// bar, the keys and typed text, asking for pages and merging them. The window's own rules (start
// texts, merge order, trim, waterline) are tested without a widget in tst_qxlonglistwindow.

#include "NameServer.h"

#include "controls/QXItemTip.h"
#include "controls/QXListBox.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;
using namespace zevra::test;

namespace {

// Operates a shown list box as a user or its owner would and compares the outcome with the sorted
// file that NameServer holds. A test builds a Fixture, loads a first page with InitLongList, acts,
// and then checks the recorded requests, the top, focus and thumb, and through VERIFY_RUN the
// loaded lines. server.Calls grows with each request the server answers, so tests clear it after
// the first load when they count what one action asked for. Tests that install their own
// OnNeedData must hand the page to ForDataUse themselves.
constexpr int RowHeight = 16;
constexpr int Rows = 20;
// What a trimmed list may hold: the limit, one page of answer and two pages of view.
constexpr int MostItems = QXMaxLoadedItems + NameServer::PageSize + 2 * Rows;

// The member order matters. The list is created with the window as parent, so the window must come
// first, and members are destroyed in reverse, so the window and its list go before the server
// that answers them.
struct Fixture {
    NameServer server;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The window owns the list as its child; this pointer must not be deleted.
    TQXListBox* list = new TQXListBox(window.get());

    explicit Fixture(int names = 5000, const QStringList& extra = {}) : server(names, extra) {
        list->SetItemHeight(RowHeight);
        list->SetLongList(true);
        list->SetPieces(u"2,3"_s);
        // Piece 2 is the name alone. Requests that extend the data start from it and not from the
        // displayed text, which also carries the title.
        list->SetLookupPiece(2);
        // The frame is added on both sides so that exactly 20 rows of 16 pixels fit, which makes
        // LargeChange 19. Tests compute positions from this.
        list->setGeometry(0, 0, 300, Rows * RowHeight + 2 * list->frameWidth());
        window->resize(320, Rows * RowHeight + 20);
        server.Attach(*list);
        // Keyboard focus needs a visible, active window, so showing and activating come before
        // setFocus.
        window->show();
        window->activateWindow();
        list->setFocus();
    }

    QScrollBar* Bar() const { return list->LongListScrollBar(); }

    // The thumb dragged to `pos` and released.
    void ReleaseThumb(int pos) {
        // With the slider down, a new position emits sliderMoved as a drag does, and letting go
        // emits sliderReleased. Setting the position alone would emit neither.
        Bar()->setSliderDown(true);
        Bar()->setSliderPosition(pos);
        Bar()->setSliderDown(false);
    }

    // Index in the file of the list's item `i` (-1 when it is no line of the file).
    int FileIndex(int i) const { return server.IndexOfLine(list->Items()[i]); }

    // The data below the waterline is one unbroken, ascending run of the file.
    bool DataIsARunOfTheFile(QString* why) const {
        const int w = list->ShortCount();
        // A list without data passes, so a test that needs data to be there must check the count
        // as well.
        if (list->Count() == w) {
            return true;
        }
        const int start = FileIndex(w);
        if (start < 0) {
            *why = u"first data item is not in the file: "_s + list->Items()[w];
            return false;
        }
        for (int i = w; i < list->Count(); ++i) {
            if (start + i - w >= server.Count() || list->Items()[i] != server.Line(start + i - w)) {
                *why = u"item %1 is %2"_s.arg(i).arg(list->Items()[i]);
                return false;
            }
            // The shown text is checked apart from the raw line, because a merge could place the
            // right line and still show the wrong text.
            if (list->DisplayText(i) != server.Name(start + i - w) + u" PHYSICIAN") {
                *why = u"display text of item %1 is %2"_s.arg(i).arg(list->DisplayText(i));
                return false;
            }
        }
        return true;
    }

    void ClickBar(int y) { QTest::mouseClick(Bar(), Qt::LeftButton, {}, QPoint(Bar()->width() / 2, y)); }
};

// This is a macro because a failing QVERIFY2 returns from the function it stands in. Inside a
// helper it would leave the helper alone and the test would run on.
#define VERIFY_RUN(f)                                                                                        \
    do {                                                                                                     \
        QString why;                                                                                         \
        QVERIFY2((f).DataIsARunOfTheFile(&why), qPrintable(why));                                            \
    } while (false)

// Takes the first match in file order, minding case, or -1 when no name begins with the prefix.
int FirstIndexOf(const NameServer& server, const QString& prefix) {
    for (int i = 0; i < server.Count(); ++i) {
        if (server.Name(i).startsWith(prefix)) {
            return i;
        }
    }
    return -1;
}

} // namespace

class TestQXLongList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void initLongList_data();
    void initLongList();
    void thumbAtTheEnds();
    void thumbInTheMiddle();
    void backwardAnswerInEitherOrder_data();
    void backwardAnswerInEitherOrder();
    void scrollBarArrowsAndGroove();
    void lineUpOverTheShortListKeepsItInView();
    void downKeyLoadsTheNextPage();
    void pagingThroughTheWholeFile();
    void trimmingKeepsTheTopItem();
    void homeAndEndKeys();
    void mouseWheelScrollsLines();
    void selectTypedTextReloadsOutsideTheWindow();
    void setExactByIenReloads();
    void synonymsAreSkippedWhenScrolling();
    void handlerAddingNothingLeavesTheList();
    void handlerFailurePassesThrough();
};

void TestQXLongList::init() {
    // Qt Test runs init before every test function and data row. The tip is reached through a
    // shared instance that can outlast one Fixture, so one left showing is hidden here; Instance
    // may return null.
    if (TItemTip* tip = TItemTip::Instance()) {
        tip->HideTip();
    }
}

void TestQXLongList::initLongList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseChanged");
    QTest::addColumn<int>("shortItems");
    QTest::addColumn<QString>("startFrom");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<int>("top");
    QTest::newRow("Smith") << u"Smith"_s << true << 0 << u"SMITG~"_s << u"SMITH,ANN"_s << 0;
    // Typed text puts the first data item on top, past the two short items. The empty text further
    // down leaves the top at 0, so there the short list shows.
    QTest::newRow("Smith with a short list") << u"Smith"_s << true << 2 << u"SMITG~"_s << u"SMITH,ANN"_s << 2;
    // Case is kept, so t becomes s, not S. The names are still found, because SMYs~ sorts before
    // SMYTHE when case is ignored.
    QTest::newRow("case kept") << u"SMYt"_s << false << 0 << u"SMYs~"_s << u"SMYTHE,ANN"_s << 0;
    QTest::newRow("empty: the start of the file")
        << QString() << true << 0 << QString() << u"ABBOTT,ANN"_s << 0;
    QTest::newRow("empty with a short list") << QString() << true << 3 << QString() << u"ABBOTT,ANN"_s << 0;
}

void TestQXLongList::initLongList() {
    QFETCH(QString, text);
    QFETCH(bool, caseChanged);
    QFETCH(int, shortItems);
    QFETCH(QString, startFrom);
    QFETCH(QString, firstName);
    QFETCH(int, top);
    Fixture f;
    f.list->SetCaseChanged(caseChanged);
    // What the list holds when InitLongList is called becomes the short list, so these items must
    // be added first.
    for (int i = 0; i < shortItems; ++i) {
        f.list->Items().Add(u"9%1^SHORT %1^X"_s.arg(i));
    }
    f.list->InitLongList(text);
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].StartFrom, startFrom);
    QCOMPARE(f.server.Calls[0].Direction, 1);
    QCOMPARE(f.server.Calls[0].InsertAt, shortItems);
    QCOMPARE(f.list->ShortCount(), shortItems);
    QCOMPARE(f.list->Count(), shortItems + NameServer::PageSize);
    QCOMPARE(f.list->DisplayText(shortItems), firstName + u" PHYSICIAN");
    VERIFY_RUN(f);
    QCOMPARE(f.list->TopIndex(), top);
    // Position 0 belongs to a short list in view. With three short items and top 0 the thumb is at
    // 0, but without a short list ABBOTT,ANN is on top and its text gives 2.
    const int expectedPos = top < shortItems ? 0 : ScrollPosForText(f.list->DisplayText(top));
    QCOMPARE(f.Bar()->value(), expectedPos);
}

void TestQXLongList::thumbAtTheEnds() {
    Fixture f;
    f.list->Items().Add(u"1^PREFERRED^X"_s);
    f.list->InitLongList(u"M"_s);
    f.server.Calls.clear();

    // The end of the bar asks backward with an empty start, which means from the end of the file.
    // The answer replaces the data from M, so the count is one short item plus one page.
    f.ReleaseThumb(100);
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].StartFrom, QString());
    QCOMPARE(f.server.Calls[0].Direction, -1);
    QCOMPARE(f.server.Calls[0].InsertAt, 1);
    VERIFY_RUN(f);
    QCOMPARE(f.list->Items()[f.list->Count() - 1], f.server.Line(f.server.Count() - 1));
    QCOMPARE(f.list->Count(), 1 + NameServer::PageSize);
    // The last page: its bottom row is the last name.
    QCOMPARE(f.list->TopIndex(), f.list->Count() - Rows);
    QCOMPARE(f.list->FocusIndex(), f.list->TopIndex());
    QCOMPARE(f.Bar()->value(), 100);

    f.server.Calls.clear();
    // The same empty start with direction 1 means the beginning of the file.
    f.ReleaseThumb(0);
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].StartFrom, QString());
    QCOMPARE(f.server.Calls[0].Direction, 1);
    QCOMPARE(f.server.Calls[0].InsertAt, 1);
    QCOMPARE(f.list->TopIndex(), 0); // the short list shows
    QCOMPARE(f.list->Items()[0], u"1^PREFERRED^X"_s);
    QCOMPARE(f.FileIndex(1), 0);
    VERIFY_RUN(f);
    QCOMPARE(f.Bar()->value(), 0);
}

void TestQXLongList::thumbInTheMiddle() {
    Fixture f;
    f.list->InitLongList(QString());
    f.server.Calls.clear();
    f.ReleaseThumb(50);
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].StartFrom, ScrollPosKeys()[50]);
    QCOMPARE(f.server.Calls[0].Direction, 1);
    VERIFY_RUN(f);
    // The server answers strictly after the start text, so the first name must be greater than the
    // key, not equal to it.
    QVERIFY(CompareTextCI(f.list->DisplayText(0), ScrollPosKeys()[50]) > 0);
    QCOMPARE(f.list->TopIndex(), 0);
    QCOMPARE(f.list->FocusIndex(), 0);
    // The thumb settles where the first loaded name belongs.
    QCOMPARE(f.Bar()->value(), ScrollPosForText(f.list->DisplayText(0)));
}

void TestQXLongList::backwardAnswerInEitherOrder_data() {
    QTest::addColumn<bool>("ascending");
    QTest::newRow("descending answer") << false;
    QTest::newRow("ascending answer") << true;
}

void TestQXLongList::backwardAnswerInEitherOrder() {
    QFETCH(bool, ascending);
    Fixture f;
    f.list->Items().Add(u"1^PREFERRED^X"_s);
    f.list->InitLongList(u"M"_s);
    const int firstBefore = f.FileIndex(1);
    // More than a page must lie before the first data item, otherwise the backward answer would be
    // short and the counts below would not hold.
    QVERIFY(firstBefore > NameServer::PageSize);
    QList<TNeedDataCall> calls;
    // This handler replaces the server's, so server.Calls stays as it was and the requests are
    // recorded in calls.
    f.list->OnNeedData = [&](QObject*, const QString& start, int direction, int insertAt) {
        calls.append({start, direction, insertAt});
        QStringList page = f.server.Page(start, direction);
        // The server lists a backward page from the start text downwards, so reversing it gives
        // the ascending answer. The merged list must come out the same either way.
        if (direction == -1 && ascending) {
            std::reverse(page.begin(), page.end());
        }
        f.list->ForDataUse(page);
    };
    // With the first data item on top, one line up needs the page before it. Its 44 lines go in at
    // index 1, the old top moves to 45, and the view must end on 44.
    f.list->SetTopIndex(1);
    f.ClickBar(f.Bar()->width() / 2); // the arrow at the top of the bar: one line up
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].Direction, -1);
    QCOMPARE(calls[0].InsertAt, 1);
    QCOMPARE(calls[0].StartFrom, f.server.Name(firstBefore)); // the lookup piece of the first data item
    QCOMPARE(f.list->Count(), 1 + 2 * NameServer::PageSize);
    QCOMPARE(f.FileIndex(1), firstBefore - NameServer::PageSize);
    VERIFY_RUN(f);
    // The view moved one line up from the item that was on top.
    QCOMPARE(f.FileIndex(f.list->TopIndex()), firstBefore - 1);
}

void TestQXLongList::scrollBarArrowsAndGroove() {
    Fixture f;
    f.list->InitLongList(u"K"_s);
    const int first = f.FileIndex(0);
    const int w = f.Bar()->width();
    // The arrows sit at the ends of the bar (one bar-width square each).
    f.ClickBar(f.Bar()->height() - w / 2);
    QCOMPARE(f.FileIndex(f.list->TopIndex()), first + 1);
    f.ClickBar(f.Bar()->height() - w / 2);
    QCOMPARE(f.FileIndex(f.list->TopIndex()), first + 2);
    QCOMPARE(f.Bar()->value(), f.list->ScrollPosFromTop());
    // Requests made by the first load and the down clicks must not count towards the one expected
    // next.
    f.server.Calls.clear();
    f.ClickBar(w / 2);
    QCOMPARE(f.FileIndex(f.list->TopIndex()), first + 1);
    QCOMPARE(f.server.Calls.size(), 1); // near the top of the data: a page backward
    QCOMPARE(f.server.Calls[0].Direction, -1);
    VERIFY_RUN(f);
    // In the groove below the thumb: a page down.
    const int before = f.FileIndex(f.list->TopIndex());
    // Four pixels above the down arrow is groove as long as the thumb stands higher, which holds
    // for names in K.
    f.ClickBar(f.Bar()->height() - w - 4);
    QCOMPARE(f.FileIndex(f.list->TopIndex()), before + f.list->LargeChange());
    VERIFY_RUN(f);
}

void TestQXLongList::lineUpOverTheShortListKeepsItInView() {
    Fixture f;
    f.list->Items().Add(u"1^PREFERRED^X"_s);
    f.list->Items().Add(u"2^OTHER^X"_s);
    f.list->InitLongList(u"M"_s);
    const int first = f.FileIndex(2);
    // The top item is in the short list, above the place where the page goes in, so the new lines
    // must not shift the view.
    f.list->SetTopIndex(0);
    f.server.Calls.clear();
    f.ClickBar(f.Bar()->width() / 2);
    // The page above the data is loaded below the short list; the view stays at the top.
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].Direction, -1);
    QCOMPARE(f.server.Calls[0].InsertAt, 2);
    QCOMPARE(f.FileIndex(2), first - NameServer::PageSize);
    QCOMPARE(f.list->TopIndex(), 0);
    QCOMPARE(f.list->Items()[0], u"1^PREFERRED^X"_s);
    QCOMPARE(f.Bar()->value(), 0);
    VERIFY_RUN(f);
}

void TestQXLongList::downKeyLoadsTheNextPage() {
    Fixture f;
    f.list->InitLongList(QString());
    QCOMPARE(f.list->Count(), NameServer::PageSize);
    // Sixty presses run past the 44 lines of the first page, so at least one more page has to be
    // merged on the way. The first press lands on item 0, hence i - 1.
    for (int i = 1; i <= 60; ++i) {
        QTest::keyClick(f.list, Qt::Key_Down);
        QCOMPARE(f.FileIndex(f.list->FocusIndex()), i - 1);
        QCOMPARE(f.list->ItemIndex(), f.list->FocusIndex());
        QVERIFY(f.list->FocusIndex() >= f.list->TopIndex());
        QVERIFY(f.list->FocusIndex() <= f.list->TopIndex() + f.list->LargeChange());
    }
    QVERIFY(f.list->Count() > 60);
    VERIFY_RUN(f);
    for (const TNeedDataCall& call : f.server.Calls) {
        QCOMPARE(call.Direction, 1);
    }
}

void TestQXLongList::pagingThroughTheWholeFile() {
    Fixture f;
    f.list->InitLongList(QString());
    QCOMPARE(f.list->LargeChange(), Rows - 1);
    QTest::keyClick(f.list, Qt::Key_Down); // focus the first name
    int expected = 0;
    int presses = 0;
    // Each press moves 19 names, the last one fewer: about 264 presses for 5,000 names. The limit
    // of 400 ends the loop if the list stops moving.
    while (expected < f.server.Count() - 1) {
        QTest::keyClick(f.list, Qt::Key_PageDown);
        expected = std::min(expected + Rows - 1, f.server.Count() - 1);
        // Positions are compared in the file because trimming and merging change the item indexes.
        QCOMPARE(f.FileIndex(f.list->FocusIndex()), expected);
        QVERIFY2(f.list->Count() <= MostItems, qPrintable(QString::number(f.list->Count())));
        QVERIFY(++presses < 400);
    }
    VERIFY_RUN(f);
    QCOMPARE(f.list->Items()[f.list->Count() - 1], f.server.Line(f.server.Count() - 1));
    // Every forward page was asked for once, each from further on than the one before, until
    // the end of the file answered empty.
    QString last;
    int forward = 0;
    for (const TNeedDataCall& call : f.server.Calls) {
        QCOMPARE(call.Direction, 1);
        // The page is fetched again to tell real answers from empty ones. Requests at the end of
        // the file get nothing and may repeat their start text, so they are left out.
        if (!f.server.Page(call.StartFrom, 1).isEmpty()) {
            // The first request starts from empty text, which is not greater than the empty last,
            // so it is let through.
            QVERIFY2(CompareTextCI(call.StartFrom, last) > 0 || forward == 0, qPrintable(call.StartFrom));
            last = call.StartFrom;
            ++forward;
        }
    }
    // For 5,000 names and pages of 44 these two bounds allow 113 or 114 forward pages.
    QVERIFY(forward >= (f.server.Count() - 1) / NameServer::PageSize);
    QVERIFY(forward <= f.server.Count() / NameServer::PageSize + 1);

    // And all the way back up: backward pages merge in above.
    f.server.Calls.clear();
    presses = 0;
    while (expected > 0) {
        QTest::keyClick(f.list, Qt::Key_PageUp);
        expected = std::max(expected - (Rows - 1), 0);
        QCOMPARE(f.FileIndex(f.list->FocusIndex()), expected);
        QVERIFY2(f.list->Count() <= MostItems, qPrintable(QString::number(f.list->Count())));
        QVERIFY(++presses < 400);
    }
    VERIFY_RUN(f);
    QCOMPARE(f.FileIndex(0), 0);
    int backward = 0;
    for (const TNeedDataCall& call : f.server.Calls) {
        QCOMPARE(call.Direction, -1);
        backward += f.server.Page(call.StartFrom, -1).isEmpty() ? 0 : 1;
    }
    // About 1,000 items may still be loaded when the direction turns, so only the other 4,000
    // names must be fetched again: at least 90 pages of 44.
    QVERIFY(backward >= (f.server.Count() - QXMaxLoadedItems) / NameServer::PageSize);
}

void TestQXLongList::trimmingKeepsTheTopItem() {
    Fixture f;
    f.list->InitLongList(QString());
    QString topBefore;
    int countBefore = 0;
    bool sawTrim = false;
    f.list->OnNeedData = [&](QObject*, const QString& start, int direction, int insertAt) {
        // countBefore was taken before the scroll, so this picks the first request made with a
        // list that was already over the limit.
        if (direction == 1 && countBefore > QXMaxLoadedItems) {
            // Everything above the visible page went before the request was made.
            sawTrim = true;
            // The old top must now be the first data item. A failed check returns from this
            // handler and not from the test, which is why sawTrim is set before the checks.
            QCOMPARE(f.list->Items()[f.list->ShortCount()], topBefore);
            QVERIFY(f.list->Count() < countBefore);
            // A forward page is appended, and the place must be counted after the trim; an index
            // from before it would lie past the end.
            QCOMPARE(insertAt, f.list->Count());
        }
        f.server.Calls.append({start, direction, insertAt});
        f.list->ForDataUse(f.server.Page(start, direction));
    };
    for (int i = 0; i < 200 && !sawTrim; ++i) {
        // The handler captures both values by reference and reads them during the scroll, so they
        // are refreshed on every turn.
        topBefore = f.list->Items()[f.list->TopIndex()];
        countBefore = f.list->Count();
        int pos = f.Bar()->value();
        // The call goes straight to the list and not through the bar, so the bar is given pos by
        // hand afterwards.
        f.list->ScrollBarScrolled(scPageDown, pos);
        f.Bar()->setValue(pos);
    }
    QVERIFY(sawTrim);
    VERIFY_RUN(f);
    // The old top is looked up by its line, since the trim changed its index. The view must stand
    // 19 lines further on, as if nothing had been removed.
    QCOMPARE(f.list->Items()[f.list->TopIndex()], f.server.Line(f.server.IndexOfLine(topBefore) + Rows - 1));
}

void TestQXLongList::homeAndEndKeys() {
    Fixture f;
    f.list->InitLongList(u"M"_s);
    f.server.Calls.clear();
    // End goes to the end of the file, not of the loaded data, and so asks backward from an empty
    // start.
    QTest::keyClick(f.list, Qt::Key_End);
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].StartFrom, QString());
    QCOMPARE(f.server.Calls[0].Direction, -1);
    QCOMPARE(f.list->FocusIndex(), f.list->Count() - 1);
    QCOMPARE(f.list->ItemIndex(), f.list->Count() - 1);
    QCOMPARE(f.FileIndex(f.list->ItemIndex()), f.server.Count() - 1);
    QCOMPARE(f.Bar()->value(), 100);
    QTest::keyClick(f.list, Qt::Key_Home);
    QCOMPARE(f.server.Calls.size(), 2);
    QCOMPARE(f.server.Calls[1].StartFrom, QString());
    QCOMPARE(f.server.Calls[1].Direction, 1);
    QCOMPARE(f.list->FocusIndex(), 0);
    QCOMPARE(f.FileIndex(f.list->ItemIndex()), 0);
    // Home leaves the thumb at 0 even without a short list, whereas InitLongList puts the same
    // first name at the position its text gives.
    QCOMPARE(f.Bar()->value(), 0);
}

void TestQXLongList::mouseWheelScrollsLines() {
    Fixture f;
    f.list->InitLongList(u"K"_s);
    const int first = f.FileIndex(f.list->TopIndex());
    const QPoint at(50, 50);
    // An angle of -120 is one notch towards the user, which scrolls down. The pixel delta is left
    // empty so that the angle counts.
    QWheelEvent down(at, f.list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.list->viewport(), &down);
    // The number of lines per notch is a desktop setting, so it is read and not assumed.
    QCOMPARE(f.FileIndex(f.list->TopIndex()), first + QApplication::wheelScrollLines());
    VERIFY_RUN(f);
}

void TestQXLongList::selectTypedTextReloadsOutsideTheWindow() {
    Fixture f;
    f.list->InitLongList(QString());
    f.server.Calls.clear();
    const int result = f.list->SelectTypedText(u"Smith,J"_s);
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.server.Calls[0].StartFrom, u"SMITH,I~"_s);
    QCOMPARE(f.server.Calls[0].Direction, 1);
    QVERIFY(result >= 0);
    QCOMPARE(f.list->DisplayText(result), u"SMITH,JOHN PHYSICIAN"_s);
    QCOMPARE(f.FileIndex(result), FirstIndexOf(f.server, u"SMITH,JOHN"_s));
    QCOMPARE(f.list->ItemIndex(), result);
    QCOMPARE(f.list->FocusIndex(), result);
    QCOMPARE(f.list->TopIndex(), result);
    QCOMPARE(f.Bar()->value(), f.list->ScrollPosFromTop());
    VERIFY_RUN(f);

    // Inside the loaded window no data is asked for.
    const int inside = f.list->SelectTypedText(u"smythe,bob c"_s);
    // The count is still 1: the name was found among the lines already loaded, and without regard
    // to case.
    QCOMPARE(f.server.Calls.size(), 1);
    QCOMPARE(f.list->DisplayText(inside), u"SMYTHE,BOB C PHYSICIAN"_s);
    QCOMPARE(f.list->ItemIndex(), inside);

    // Nothing begins with the text: nothing is selected.
    QCOMPARE(f.list->SelectTypedText(u"SMITH,JOHNX"_s), -1);
    // A failed search also clears the selection left by the one before.
    QCOMPARE(f.list->ItemIndex(), -1);
}

void TestQXLongList::setExactByIenReloads() {
    Fixture f;
    f.list->Items().Add(u"77^PREFERRED^X"_s);
    f.list->InitLongList(QString());
    // The item is found in the short list, so the single recorded request is still the one from
    // the first load.
    QCOMPARE(f.list->SetExactByIEN(77, u"PREFERRED X"_s), 0);
    QCOMPARE(f.server.Calls.size(), 1);
    const int wanted = FirstIndexOf(f.server, u"SMITH,JOHN"_s);
    // The text decides where loading starts and the IEN which line is selected. A name alone could
    // match several lines.
    const int index = f.list->SetExactByIEN(f.server.Ien(wanted), u"SMITH,JOHN"_s);
    QCOMPARE(f.server.Calls.size(), 2);
    QCOMPARE(f.server.Calls[1].StartFrom, u"SMITH,JOHM~"_s);
    QVERIFY(index > 0);
    QCOMPARE(f.list->ItemIEN(), f.server.Ien(wanted));
    QCOMPARE(f.list->ItemIndex(), index);
    QCOMPARE(f.list->ShortCount(), 1);
    VERIFY_RUN(f);
}

void TestQXLongList::synonymsAreSkippedWhenScrolling() {
    Fixture f(1000, {u"BAKER,A <BAKER,ANN>"_s, u"BAKER,B <BAKER,BOB>"_s});
    f.list->SetHideSynonyms(true);
    f.list->InitLongList(u"BAKER,A"_s);
    QCOMPARE(f.list->DisplayText(0), u"BAKER,A <BAKER,ANN> PHYSICIAN"_s);
    // A hidden synonym keeps its index and has a row of height 0, so the loaded lines still match
    // the file one for one.
    QCOMPARE(f.list->visualRect(f.list->model()->index(0, 0)).height(), 0);
    QCOMPARE(f.list->DisplayText(1), u"BAKER,ANN PHYSICIAN"_s);
    QCOMPARE(f.list->DisplayText(2), u"BAKER,ANN A PHYSICIAN"_s);
    // The first row shows BAKER,ANN; one line down shows BAKER,ANN A on top.
    QCOMPARE(f.list->ItemAtPos(QPoint(20, RowHeight / 2)), 1);
    f.list->SetTopIndex(1);
    const int w = f.Bar()->width();
    f.ClickBar(f.Bar()->height() - w / 2);
    QCOMPARE(f.list->TopIndex(), 2);
    QCOMPARE(f.list->ItemAtPos(QPoint(20, RowHeight / 2)), 2);
    // Synonyms in the way are walked over: a page is LargeChange visible rows.
    int pos = f.Bar()->value();
    const int top = f.list->TopIndex();
    f.list->ScrollBarScrolled(scPageDown, pos);
    int visible = 0;
    // Counts the visible rows passed, leaving out the old top and including the new one. When a
    // synonym lies between, the top index grows by more than the 19 rows seen.
    for (int i = top + 1; i <= f.list->TopIndex(); ++i) {
        visible += f.list->visualRect(f.list->model()->index(i, 0)).height() > 0 ? 1 : 0;
    }
    QCOMPARE(visible, f.list->LargeChange());
    VERIFY_RUN(f);
}

void TestQXLongList::handlerAddingNothingLeavesTheList() {
    Fixture f;
    f.list->Items().Add(u"1^ONLY^X"_s);
    // An empty answer is what an owner with no more data gives. Scrolling and keys must cope with
    // it and leave the short item and its focus alone.
    f.list->OnNeedData = [&](QObject*, const QString&, int, int) { f.list->ForDataUse({}); };
    f.list->InitLongList(u"X"_s);
    QCOMPARE(f.list->Count(), 1);
    int pos = 50;
    f.list->ScrollBarScrolled(scLineDown, pos);
    f.list->ScrollBarScrolled(scPageUp, pos);
    QTest::keyClick(f.list, Qt::Key_End);
    QTest::keyClick(f.list, Qt::Key_PageDown);
    QCOMPARE(f.list->Count(), 1);
    QCOMPARE(f.list->Items()[0], u"1^ONLY^X"_s);
    QCOMPARE(f.list->FocusIndex(), 0);
}

void TestQXLongList::handlerFailurePassesThrough() {
    Fixture f;
    f.list->InitLongList(QString());
    f.list->OnNeedData = [](QObject*, const QString&, int, int) { throw EZevraError(u"lost"_s); };
    try {
        f.list->InitLongList(u"S"_s);
        QFAIL("no error raised");
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), u"lost"_s);
    }
    // The error leaves through the loading code, which must still reset its flag and turn updates
    // back on, or the list would stay unpainted.
    QVERIFY(!f.list->FromNeedData());
    QVERIFY(f.list->updatesEnabled());
    // The list works on once the owner answers again.
    f.server.Attach(*f.list);
    f.list->InitLongList(u"S"_s);
    VERIFY_RUN(f);
    // VERIFY_RUN also passes on an empty list, so this proves that data really arrived.
    QVERIFY(f.list->Count() > 0);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestQXLongList)
#include "tst_qxlonglist.moc"
