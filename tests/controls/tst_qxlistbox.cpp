// The list box as a widget: display texts, the short list, look-ups, check boxes, synonyms,
// change notification, pointer and keys, tips, caption and drawing, under the offscreen platform.

#include "common/Pieces.h"
#include "common/ui/HighContrast.h"
#include "controls/QXCheckImages.h"
#include "controls/QXItemTip.h"
#include "controls/QXListBox.h"
#include "platform/Exceptions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;

namespace {

// Pixel height given to the list's rows. The mouse positions and expected rectangles below are
// computed from it, so row n starts at n * 16 while the list is at the top and no row is hidden.
constexpr int RowHeight = 16;
// Full rows that fit in the viewport. The key tests expect a page step of one less, 9, so that the
// old edge row stays in view after paging.
constexpr int Rows = 10;

// A shown window holding one list of `Rows` full rows.
struct Fixture {
    // Declared before the two raw pointers because their initialisers use it. The window is the Qt
    // parent of both controls and deletes them with itself, so they must not be deleted or used
    // after the fixture ends.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TQXListBox* list = new TQXListBox(window.get());
    QLineEdit* other = new QLineEdit(window.get());

    // With no lines the list starts empty, which lets a test switch on long list mode and its
    // handlers before data arrives.
    explicit Fixture(const QStringList& lines = {}) {
        list->setObjectName(u"lstItems"_s);
        list->SetItemHeight(RowHeight);
        // The frame is added on both sides so that the viewport itself is 160 pixels high, exactly
        // ten rows. Without it the last row would be cut off and the page step would differ.
        list->setGeometry(0, 0, 240, Rows * RowHeight + 2 * list->frameWidth());
        other->setGeometry(0, 200, 100, 20);
        window->resize(260, 240);
        list->Items().AddStrings(lines);
        window->show();
        window->activateWindow();
    }
    // Returns a point in viewport coordinates at the vertical middle of the row. A negative x
    // means the horizontal middle too; the check box tests pass 6 or 80 to hit the check column or
    // the text.
    QPoint RowPoint(int row, int x = -1) const {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        return {x < 0 ? r.center().x() : x, r.center().y()};
    }
};

// Line i carries 100 + i in both its number and its name, so Lines(3) ends with "102^NAME102^T"
// and a row can be told from its text: NAME125 is row 25.
QStringList Lines(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        lines << QString::number(100 + i) + u"^NAME" + QString::number(100 + i) + u"^T";
    }
    return lines;
}

// A long list whose data requests are answered from a fixed set of lines.
void ServeFixed(TQXListBox& list, const QStringList& data) {
    // Answers just the first forward request: Count equals ShortCount only while no data rows are
    // loaded. Later requests get nothing, so scrolling or searching cannot append the same lines
    // again. The list is captured by reference and the lines by value, so the caller's temporary
    // list may go away.
    list.OnNeedData = [&list, data](QObject*, const QString&, int direction, int) {
        if (direction == 1 && list.Count() == list.ShortCount()) {
            list.ForDataUse(data);
        }
    };
}

QStringList RawLines(const TQXListBox& list) {
    return list.Items().ToStringList();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestQXListBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void displayTexts_data();
    void displayTexts();
    void badTabPositionsKeepTheOldOnes_data();
    void badTabPositionsKeepTheOldOnes();
    void rebuildKeepsReferencesChecksAndShortList();
    void sortedListAddsInOrder();
    void waterline_data();
    void waterline();
    void separatorNeedsAShortList();
    void ordinaryListHasNoShortList();
    void references();
    void referenceIndexErrors_data();
    void referenceIndexErrors();
    void iens_data();
    void iens();
    void selectByIenAndId();
    void setExactByIenInAnOrdinaryList();
    void findByPrefix_data();
    void findByPrefix();
    void selectTypedTextInAnOrdinaryList();
    void verifyUnique_data();
    void verifyUnique();
    void changeNotification();
    void keysMoveTheFocus();
    void hiddenListKnowsItsPage();
    void enterAndSpaceReportAClick();
    void checkBoxByMouse_data();
    void checkBoxByMouse();
    void checkCycle_data();
    void checkCycle();
    void checkedString();
    void setCheckedRaisesOnlyOnChange();
    void checkBoxModeInteractions();
    void hideSynonymsOnlyOnLongLists();
    void synonymsAreZeroHeightRows();
    void synonymCheckOverrules();
    void rightClickSelect_data();
    void rightClickSelect();
    void itemTipFollowsThePointer();
    void itemTipWidensForLongText();
    void captionForScreenReaders();
    void hideSelectionAroundFocus();
    void hintPropertiesSaveAndRestore();
    void drawingWithCheckImages();
    void ownerDrawingReplacesTheControls();
    void blackColorModeFromHighContrast();
};

// Qt Test calls this before each test function and each data row. The tip is one shared instance,
// so a tip left showing by an earlier test would otherwise be seen by the next.
void TestQXListBox::init() {
    if (TItemTip* tip = TItemTip::Instance()) {
        tip->HideTip();
    }
}

void TestQXListBox::displayTexts_data() {
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("display");
    QTest::newRow("two pieces") << u"2,3"_s << QString() << u"1^A^B"_s << u"A B"_s;
    // Piece 3 is absent from "1^A", and no separator is left behind: the result is "A", not "A"
    // and a space.
    QTest::newRow("one piece present") << u"2,3"_s << QString() << u"1^A"_s << u"A"_s;
    // With no pieces chosen the whole raw line is shown, delimiters included.
    QTest::newRow("no pieces") << QString() << QString() << u"1^A^B"_s << u"1^A^B"_s;
    QTest::newRow("tab positions join by tab") << u"2,3"_s << u"10,20"_s << u"1^A^B"_s << u"A\tB"_s;
    // A negative position passes because -10 is still below 20; it is the order that is checked.
    QTest::newRow("negative tab accepted") << u"2,3"_s << u"-10,20"_s << u"1^A^B"_s << u"A\tB"_s;
    QTest::newRow("provider") << u"2,3"_s << QString() << u"1234^SMITH,JOHN^PHYSICIAN"_s
                              << u"SMITH,JOHN PHYSICIAN"_s;
}

void TestQXListBox::displayTexts() {
    QFETCH(QString, pieces);
    QFETCH(QString, tabs);
    QFETCH(QString, raw);
    QFETCH(QString, display);
    TQXListBox list;
    // The line is added before pieces and tabs are set, so both setters have to rebuild the text
    // of rows that already exist.
    list.Items().Add(raw);
    list.SetPieces(pieces);
    list.SetTabPositions(tabs);
    QCOMPARE(list.DisplayText(0), display);
    QCOMPARE(list.GetDisplayText(0), display);
    // Pieces and tabs affect what is shown; the stored line keeps its original form.
    QCOMPARE(list.Items()[0], raw);
    // An index outside the list gives an empty text here, while the reference calls raise an error
    // for the same mistake.
    QCOMPARE(list.GetDisplayText(1), QString());
    QCOMPARE(list.GetDisplayText(-1), QString());
    QCOMPARE(list.model()->index(0, 0).data().toString(), display);
}

void TestQXListBox::badTabPositionsKeepTheOldOnes_data() {
    QTest::addColumn<QString>("tabs");
    QTest::newRow("descending") << u"20,10"_s;
    // Equal neighbours are refused as well, so ascending means strictly ascending.
    QTest::newRow("repeated") << u"10,10"_s;
}

void TestQXListBox::badTabPositionsKeepTheOldOnes() {
    QFETCH(QString, tabs);
    TQXListBox list;
    list.SetPieces(u"2,3"_s);
    list.Items().Add(u"1^A^B"_s);
    // A valid setting goes in first, so the checks at the end can tell a kept value from one that
    // was cleared or half replaced.
    list.SetTabPositions(u"5,15"_s);
    try {
        list.SetTabPositions(tabs);
        // Reached only when the setter returns normally; it leaves the test function as failed.
        QFAIL("no error raised");
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), u"Tab positions must be in ascending order"_s);
    }
    QCOMPARE(list.TabPositions(), u"5,15"_s);
    QCOMPARE(list.DisplayText(0), u"A\tB"_s);
}

void TestQXListBox::rebuildKeepsReferencesChecksAndShortList() {
    TQXListBox list;
    // Long list mode comes before the adds, so both lines count as short list items and ShortCount
    // is 2.
    list.SetLongList(true);
    list.SetCheckBoxes(true);
    list.Items().Add(u"1^ALPHA^X"_s);
    list.Items().Add(u"2^BETA^Y"_s);
    list.SetReference(0, 41);
    list.SetReference(1, u"b"_s);
    list.SetChecked(1, true);
    QCOMPARE(list.ShortCount(), 2);
    // Pieces appear in the order given, not in line order: "3,2" turns "1^ALPHA^X" into "X ALPHA".
    list.SetPieces(u"3,2"_s);
    QCOMPARE(list.DisplayText(0), u"X ALPHA"_s);
    QCOMPARE(list.DisplayText(1), u"Y BETA"_s);
    // Split by the new delimiter, the line is a single piece, so pieces 2 and 3 are missing and
    // the text is empty. The reference, check state and short count belong to the row and must
    // survive this rebuild.
    list.SetDelimiter(u'|');
    QCOMPARE(list.DisplayText(0), QString());
    QCOMPARE(list.GetReference(0), QVariant(41));
    QCOMPARE(list.GetReference(1), QVariant(u"b"_s));
    QCOMPARE(list.CheckedString(), u"01"_s);
    QCOMPARE(list.ShortCount(), 2);
}

void TestQXListBox::sortedListAddsInOrder() {
    TQXListBox list;
    list.SetPieces(u"2"_s);
    list.SetSorted(true);
    // Order comes from the displayed piece, not the raw line. Sorting raw lines would put
    // "1^delta" first, while by piece 2 it comes last.
    list.Items().AddStrings({u"1^delta"_s, u"2^Alpha"_s, u"3^charlie"_s, u"4^BRAVO"_s});
    QCOMPARE(RawLines(list), QStringList({u"2^Alpha"_s, u"4^BRAVO"_s, u"3^charlie"_s, u"1^delta"_s}));
    QCOMPARE(list.DisplayText(2), u"charlie"_s);
}

void TestQXListBox::waterline_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("shortCount");
    const QString s1 = u"1^S1"_s, s2 = u"2^S2"_s, s3 = u"3^S3"_s;
    const QString d1 = u"11^D1"_s, d2 = u"12^D2"_s, d3 = u"13^D3"_s;
    // The two lines a separator inserts. The second one is a blank row: its second piece is a
    // space, which shows as empty text after trimming.
    const QString rule = TQXListBox::SeparatorLine(), blank = u"^ "_s;
    QTest::newRow("loaded") << u"none"_s << QStringList{s1, s2, d1, d2, d3} << 2;
    QTest::newRow("add goes above the data") << u"add"_s << QStringList{s1, s2, s3, d1, d2, d3} << 3;
    // Index 4 is D3, below the short list of two. The new item lands at index 2, the end of the
    // short list, because user items may not split the served data.
    QTest::newRow("insert inside the data moves up")
        << u"insert 4"_s << QStringList{s1, s2, s3, d1, d2, d3} << 3;
    QTest::newRow("insert in the short list") << u"insert 0"_s << QStringList{s3, s1, s2, d1, d2, d3} << 3;
    QTest::newRow("delete a short item") << u"delete 0"_s << QStringList{s2, d1, d2, d3} << 1;
    // Index 3 is D2. Removing a data row leaves the short count at 2, whereas deleting row 0
    // lowers it to 1.
    QTest::newRow("delete a data item") << u"delete 3"_s << QStringList{s1, s2, d1, d3} << 2;
    // Both separator lines belong to the short list, so the count goes from 2 to 4.
    QTest::newRow("separator") << u"separator"_s << QStringList{s1, s2, rule, blank, d1, d2, d3} << 4;
    // Removes the short items and keeps the served rows, whereas a plain clear empties both parts.
    QTest::newRow("clear top") << u"clear top"_s << QStringList{d1, d2, d3} << 0;
    QTest::newRow("clear") << u"clear"_s << QStringList{} << 0;
}

// Builds two short items and three data rows, applies one operation named by the table, then
// compares raw lines, short count and display texts.
void TestQXListBox::waterline() {
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    QFETCH(int, shortCount);
    TQXListBox list;
    list.SetLongList(true);
    list.SetPieces(u"2"_s);
    // The handler must be in place before InitLongList, since that call is what asks for the data.
    // The short items are also added first, so the data lands below them.
    ServeFixed(list, {u"11^D1"_s, u"12^D2"_s, u"13^D3"_s});
    list.Items().Add(u"1^S1"_s);
    list.Items().Add(u"2^S2"_s);
    list.InitLongList(QString());
    if (operation == u"add") {
        // Add returns where the item really went: index 2, just above the data, not the end of the
        // list at 5.
        QCOMPARE(list.Items().Add(u"3^S3"_s), 2);
    } else if (operation.startsWith(u"insert ")) {
        // Both "insert " and "delete " are seven characters long, so the index starts at position
        // 7 in either case.
        list.Items().Insert(operation.mid(7).toInt(), u"3^S3"_s);
    } else if (operation.startsWith(u"delete ")) {
        list.Items().Delete(operation.mid(7).toInt());
    } else if (operation == u"separator") {
        list.InsertSeparator();
    } else if (operation == u"clear top") {
        list.ClearTop();
    } else if (operation == u"clear") {
        list.Clear();
    }
    QCOMPARE(RawLines(list), expected);
    QCOMPARE(list.ShortCount(), shortCount);
    for (int i = 0; i < list.Count(); ++i) {
        // Indexing the expected lines is in range because the comparison above has already matched
        // the two lists in length. This catches display texts left attached to the wrong row after
        // a move.
        QCOMPARE(list.DisplayText(i), PieceOf(expected.at(i), u'^', 2).trimmed());
    }
}

void TestQXListBox::separatorNeedsAShortList() {
    TQXListBox list;
    list.SetLongList(true);
    ServeFixed(list, {u"11^D1"_s});
    list.InitLongList(QString());
    // With an empty short list there is nothing to separate, so no lines are inserted and the
    // count stays at 0.
    list.InsertSeparator();
    QCOMPARE(RawLines(list), QStringList{u"11^D1"_s});
    QCOMPARE(list.ShortCount(), 0);
}

void TestQXListBox::ordinaryListHasNoShortList() {
    TQXListBox list;
    list.Items().AddStrings({u"1^A"_s, u"2^B"_s});
    // Without long list mode an insert goes exactly where asked, here between A and B, and
    // InsertSeparator does nothing.
    list.Items().Insert(1, u"3^C"_s);
    list.InsertSeparator();
    QCOMPARE(RawLines(list), QStringList({u"1^A"_s, u"3^C"_s, u"2^B"_s}));
    QCOMPARE(list.ShortCount(), 0);
}

void TestQXListBox::references() {
    TQXListBox list;
    QCOMPARE(list.AddReference(u"1^A"_s, u"ref-a"_s), 0);
    QCOMPARE(list.AddReference(u"2^B"_s, 7), 1);
    // Inserting at 0 pushes the others down with their references: "ref-a" moves from 0 to 1 and 7
    // from 1 to 2. References of different types can be mixed in one list.
    list.InsertReference(0, u"3^C"_s, 3.5);
    QCOMPARE(list.IndexOfReference(7), 2);
    QCOMPARE(list.IndexOfReference(u"ref-a"_s), 1);
    QCOMPARE(list.IndexOfReference(99), -1);
    QCOMPARE(list.References(0), QVariant(3.5));
    list.SetReference(2, u"seven"_s);
    QCOMPARE(list.GetReference(2), QVariant(u"seven"_s));
    // Deleting a row drops its own reference and shifts the rest back, so "ref-a" is at 0 again.
    list.Items().Delete(0);
    QCOMPARE(list.GetReference(0), QVariant(u"ref-a"_s));
}

void TestQXListBox::referenceIndexErrors_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("negative") << -1;
    // With two items, index 2 is the first one past the end.
    QTest::newRow("count") << 2;
}

void TestQXListBox::referenceIndexErrors() {
    QFETCH(int, index);
    TQXListBox list;
    list.Items().AddStrings({u"1^A"_s, u"2^B"_s});
    // The first pass reads and the second writes; both must raise the same error for the same bad
    // index.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            if (pass == 0) {
                list.GetReference(index);
            } else {
                list.SetReference(index, 1);
            }
            QFAIL("no error raised");
        } catch (const EListIndexError& e) {
            QCOMPARE(e.Message(), u"List Index Out of Bounds"_s);
        }
    }
}

void TestQXListBox::iens_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("ien");
    QTest::newRow("number") << u"123^SMITH"_s << qint64(123);
    // This is 2^53 + 1, which a double cannot hold, so the number must be parsed as a 64-bit
    // integer all the way.
    QTest::newRow("large") << u"9007199254740993^X"_s << qint64(9007199254740993LL);
    QTest::newRow("not a number") << u"ABC^SMITH"_s << qint64(0);
    // The whole first piece has to be an integer. A numeric start is not enough, so "12x" gives 0,
    // not 12.
    QTest::newRow("number with junk") << u"12x^SMITH"_s << qint64(0);
    QTest::newRow("empty piece") << u"^SMITH"_s << qint64(0);
    QTest::newRow("decimal") << u"1.5^SMITH"_s << qint64(0);
}

void TestQXListBox::iens() {
    QFETCH(QString, line);
    QFETCH(qint64, ien);
    TQXListBox list;
    list.Items().Add(line);
    QCOMPARE(list.GetIEN(0), ien);
    // An index outside the list gives 0, the same answer as a piece that is no number, so callers
    // cannot tell the two apart from the result.
    QCOMPARE(list.GetIEN(1), qint64(0));
    QCOMPARE(list.GetIEN(-1), qint64(0));
    // Nothing is selected yet, so the current item yields 0 and an empty ID.
    QCOMPARE(list.ItemIEN(), qint64(0));
    QCOMPARE(list.ItemID().toString(), QString());
    list.SetItemIndex(0);
    QCOMPARE(list.ItemIEN(), ien);
    // The ID is the first piece as text, so "ABC" is returned here even though its number is 0.
    QCOMPARE(list.ItemID().toString(), PieceOf(line, u'^', 1));
}

void TestQXListBox::selectByIenAndId() {
    TQXListBox list;
    list.Items().AddStrings({u"123^A"_s, u"12^B"_s, u"0012^C"_s, u"12^D"_s});
    // IDs are compared as whole text: "12" skips "123" and finds row 1, the first of the two equal
    // rows, while "0012" is a different ID.
    QCOMPARE(list.SelectByID(u"12"_s), 1);
    QCOMPARE(list.ItemIndex(), 1);
    QCOMPARE(list.SelectByID(u"0012"_s), 2);
    QCOMPARE(list.SelectByID(u"1"_s), -1);
    QCOMPARE(list.ItemIndex(), 2); // unchanged
    // The first row with that number wins, so the later row "12^D" is not chosen. The failed
    // search after it leaves the selection at 1.
    QCOMPARE(list.SelectByIEN(12), 1);
    QCOMPARE(list.SelectByIEN(5), -1);
    QCOMPARE(list.ItemIndex(), 1);
}

void TestQXListBox::setExactByIenInAnOrdinaryList() {
    TQXListBox list;
    list.SetPieces(u"2"_s);
    list.Items().AddStrings({u"5^SMITH,ANN"_s, u"5^SMITH,A"_s, u"6^SMITH,A"_s});
    // Number and text must both match. Row 0 has the number but a longer text, row 2 the text but
    // another number, so row 1 is chosen.
    QCOMPARE(list.SetExactByIEN(5, u"SMITH,A"_s), 1);
    QCOMPARE(list.ItemIndex(), 1);
    QCOMPARE(list.SetExactByIEN(5, u"smith,a"_s), -1); // the text must match exactly
    QCOMPARE(list.SetExactByIEN(7, u"SMITH,A"_s), -1);
    QCOMPARE(list.ItemIndex(), 1);
}

void TestQXListBox::findByPrefix_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");
    QTest::newRow("first match") << u"SM"_s << 1;
    QTest::newRow("case ignored") << u"smy"_s << 3;
    QTest::newRow("whole text") << u"SMITH,BOB"_s << 2;
    QTest::newRow("none") << u"SMZ"_s << -1;
    // Every text begins with an empty prefix, yet the search reports nothing found instead of row
    // 0.
    QTest::newRow("empty") << QString() << -1;
}

void TestQXListBox::findByPrefix() {
    QFETCH(QString, text);
    QFETCH(int, found);
    TQXListBox list;
    list.SetPieces(u"2"_s);
    list.Items().AddStrings({u"1^ADAMS"_s, u"2^SMITH,ANN"_s, u"3^SMITH,BOB"_s, u"4^SMYTHE"_s});
    QCOMPARE(list.FindByPrefix(text), found);
}

void TestQXListBox::selectTypedTextInAnOrdinaryList() {
    Fixture f(Lines(40));
    f.list->SetPieces(u"2"_s);
    QCOMPARE(f.list->SelectTypedText(u"name125"_s), 25);
    QCOMPARE(f.list->ItemIndex(), 25);
    QCOMPARE(f.list->FocusIndex(), 25);
    // The found item is scrolled to the top of the list. With 40 rows and 10 in view the last
    // possible top row is 30, so 25 can be reached.
    QCOMPARE(f.list->TopIndex(), 25);
    // Unlike the searches by ID or number, a miss here clears both the selection and the focus.
    QCOMPARE(f.list->SelectTypedText(u"nobody"_s), -1);
    QCOMPARE(f.list->ItemIndex(), -1);
    QCOMPARE(f.list->FocusIndex(), -1);
}

void TestQXListBox::verifyUnique_data() {
    QTest::addColumn<bool>("longList");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("ordinary, two begin with it") << false << 1 << u"SMITH"_s << -1;
    QTest::newRow("ordinary, one begins with it") << false << 3 << u"SMY"_s << 3;
    QTest::newRow("long, next begins with it") << true << 1 << u"smith"_s << -1;
    // In a long list it is the row after the index that decides. Row 3 is SMYTHE, so row 2 is
    // accepted although row 1 also begins with SMITH; an ordinary list refuses row 1 when row 2
    // shares its start.
    QTest::newRow("long, next differs") << true << 2 << u"SMITH"_s << 2;
}

void TestQXListBox::verifyUnique() {
    QFETCH(bool, longList);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, result);
    TQXListBox list;
    list.SetPieces(u"2"_s);
    const QStringList lines{u"1^ADAMS"_s, u"2^SMITH,ANN"_s, u"3^SMITH,BOB"_s, u"4^SMYTHE"_s};
    if (longList) {
        list.SetLongList(true);
        ServeFixed(list, lines);
        list.InitLongList(QString());
    } else {
        list.Items().AddStrings(lines);
    }
    // The return value, the selection and the focus must agree: the given index when the text is
    // unique, -1 in all three otherwise.
    QCOMPARE(list.VerifyUnique(index, text), result);
    QCOMPARE(list.ItemIndex(), result);
    QCOMPARE(list.FocusIndex(), result);
}

void TestQXListBox::changeNotification() {
    Fixture f(Lines(5));
    int changes = 0;
    int clicks = 0;
    f.list->OnChange = [&](QObject* sender) {
        QCOMPARE(sender, f.list);
        ++changes;
    };
    f.list->OnClick = [&](QObject*) { ++clicks; };
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.RowPoint(2));
    QCOMPARE(f.list->ItemIndex(), 2);
    QCOMPARE(f.list->FocusIndex(), 2);
    QCOMPARE(changes, 1);
    QCOMPARE(clicks, 1);
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.RowPoint(2));
    QCOMPARE(changes, 1); // the same item again is no change, but it is a click
    QCOMPARE(clicks, 2);
    // A selection made by code raises a change but no click, so the click count stays at 2 to the
    // end.
    f.list->SetItemIndex(4);
    QCOMPARE(changes, 2);
    QCOMPARE(f.list->FocusIndex(), 4);
    f.list->SetItemIndex(4);
    QCOMPARE(changes, 2);
    // Deleting the selected row leaves nothing selected, which counts as the third change.
    f.list->Items().Delete(4);
    QCOMPARE(f.list->ItemIndex(), -1);
    QCOMPARE(changes, 3);
    QCOMPARE(clicks, 2);
}

void TestQXListBox::keysMoveTheFocus() {
    Fixture f(Lines(50));
    f.list->setFocus();
    QTest::keyClick(f.list, Qt::Key_Down);
    QCOMPARE(f.list->FocusIndex(), 0); // nothing focused yet: the top item
    QTest::keyClick(f.list, Qt::Key_Down);
    // Right moves forward like Down, and Left further below moves back like Up.
    QTest::keyClick(f.list, Qt::Key_Right);
    QCOMPARE(f.list->FocusIndex(), 2);
    QCOMPARE(f.list->ItemIndex(), 2);
    // A page step is 9 rows, so the focus goes from 2 to 11 and, on the second press, to 20. Row
    // 20 then becomes the last visible row, which puts the top at 11.
    QTest::keyClick(f.list, Qt::Key_PageDown);
    QCOMPARE(f.list->FocusIndex(), 2 + f.list->LargeChange());
    QCOMPARE(f.list->LargeChange(), Rows - 1);
    QTest::keyClick(f.list, Qt::Key_PageDown);
    QCOMPARE(f.list->FocusIndex(), 2 + 2 * (Rows - 1));
    // Below the page: the item becomes the last row.
    QCOMPARE(f.list->TopIndex(), f.list->FocusIndex() - (Rows - 1));
    QTest::keyClick(f.list, Qt::Key_End);
    QCOMPARE(f.list->FocusIndex(), 49);
    // The last ten of fifty rows are in view, so the top row is 50 - 10.
    QCOMPARE(f.list->TopIndex(), 40);
    QTest::keyClick(f.list, Qt::Key_Up);
    QTest::keyClick(f.list, Qt::Key_Left);
    QCOMPARE(f.list->FocusIndex(), 47);
    QTest::keyClick(f.list, Qt::Key_Home);
    QCOMPARE(f.list->FocusIndex(), 0);
    QCOMPARE(f.list->TopIndex(), 0);
    QCOMPARE(f.list->ItemIndex(), 0);
    // Moving up from the first row stays there and does not wrap to the end.
    QTest::keyClick(f.list, Qt::Key_Up);
    QCOMPARE(f.list->FocusIndex(), 0);
}

void TestQXListBox::hiddenListKnowsItsPage() {
    // Never shown, as a closed drop-down's list: selecting within the first page does not scroll.
    TQXListBox list;
    list.SetItemHeight(RowHeight);
    list.setGeometry(0, 0, 200, Rows * RowHeight + 2 * list.frameWidth());
    list.Items().AddStrings(Lines(40));
    QCOMPARE(list.LargeChange(), Rows - 1);
    // Row 9 is the last one on the first page, so the top stays at 0. Row 30 below needs a scroll
    // just far enough to be last: 30 - 9 gives top row 21.
    list.SetItemIndex(Rows - 1);
    QCOMPARE(list.TopIndex(), 0);
    list.SetItemIndex(30);
    QCOMPARE(list.TopIndex(), 30 - (Rows - 1));
}

void TestQXListBox::enterAndSpaceReportAClick() {
    Fixture f(Lines(5));
    int clicks = 0;
    f.list->OnClick = [&](QObject*) { ++clicks; };
    f.list->setFocus();
    QTest::keyClick(f.list, Qt::Key_Down);
    QTest::keyClick(f.list, Qt::Key_Down);
    // Moving by keys selects without reporting a click. The first Down goes to row 0 and the
    // second to row 1, which Enter then reports.
    QCOMPARE(clicks, 0);
    QTest::keyClick(f.list, Qt::Key_Return);
    QCOMPARE(clicks, 1);
    QCOMPARE(f.list->ItemIndex(), 1);
    QTest::keyClick(f.list, Qt::Key_Space);
    QCOMPARE(clicks, 2);

    // A multi-select list toggles the focused item.
    Fixture m(Lines(5));
    m.list->SetMultiSelect(true);
    m.list->setFocus();
    QTest::keyClick(m.list, Qt::Key_Space); // no focus: item 0 first
    QVERIFY(m.list->Selected(0));
    QTest::keyClick(m.list, Qt::Key_Down);
    QTest::keyClick(m.list, Qt::Key_Space);
    // Moving the focus and toggling another row leaves row 0 selected; each Space affects just the
    // focused row.
    QVERIFY(m.list->Selected(0));
    QVERIFY(m.list->Selected(1));
    QCOMPARE(m.list->SelCount(), 2);
    QTest::keyClick(m.list, Qt::Key_Space);
    QVERIFY(!m.list->Selected(1));
}

void TestQXListBox::checkBoxByMouse_data() {
    QTest::addColumn<bool>("entireLine");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("toggles");
    // 6 lies inside the check column, which is 15 pixels wide, while 80 is well within the text.
    QTest::newRow("in the check column") << false << 6 << true;
    QTest::newRow("on the text") << false << 80 << false;
    QTest::newRow("on the text, entire line") << true << 80 << true;
}

void TestQXListBox::checkBoxByMouse() {
    QFETCH(bool, entireLine);
    QFETCH(int, x);
    QFETCH(bool, toggles);
    Fixture f(Lines(4));
    f.list->SetCheckBoxes(true);
    f.list->SetCheckEntireLine(entireLine);
    QList<int> notified;
    f.list->OnClickCheck = [&](QObject*, int index) { notified << index; };
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.RowPoint(2, x));
    QCOMPARE(f.list->Checked(2), toggles);
    // DontClose follows the toggle: it is set when the click changed a check box and stays clear
    // when the click only selected the row.
    QCOMPARE(f.list->DontClose(), toggles);
    QCOMPARE(notified, toggles ? QList<int>{2} : QList<int>{});
    QCOMPARE(f.list->ItemIndex(), 2); // the click selects as well
    QCOMPARE(f.list->CheckedString(), toggles ? u"0010"_s : u"0000"_s);
}

void TestQXListBox::checkCycle_data() {
    QTest::addColumn<bool>("allowGrayed");
    QTest::addColumn<QString>("states");
    QTest::newRow("two states") << false << u"1010"_s;
    // The digits are the states after each Space: 0 unchecked, 1 checked, 2 grayed. Starting
    // unchecked, the cycle is grayed, checked, unchecked and grayed again.
    QTest::newRow("grayed cycle") << true << u"2102"_s;
}

void TestQXListBox::checkCycle() {
    QFETCH(bool, allowGrayed);
    QFETCH(QString, states);
    Fixture f(Lines(3));
    f.list->SetCheckBoxes(true);
    f.list->SetAllowGrayed(allowGrayed);
    f.list->setFocus();
    // The first Down focuses row 0 and the second row 1, the row whose states are recorded. Row 0
    // must remain unchecked.
    QTest::keyClick(f.list, Qt::Key_Down);
    QTest::keyClick(f.list, Qt::Key_Down);
    QString seen;
    for (int i = 0; i < states.size(); ++i) {
        QTest::keyClick(f.list, Qt::Key_Space);
        seen += QChar(u'0' + int(f.list->CheckedState(1)));
    }
    QCOMPARE(seen, states);
    QCOMPARE(f.list->CheckedState(0), cbUnchecked);
}

void TestQXListBox::checkedString() {
    TQXListBox list;
    list.Items().AddStrings(Lines(4));
    QCOMPARE(list.CheckedString(), QString()); // check boxes off
    list.SetCheckBoxes(true);
    QCOMPARE(list.CheckedString(), u"0000"_s);
    // One character per row. An unknown character such as x means unchecked, and rows beyond the
    // end of the string are unchecked too, so "1x2" on four rows reads back as "1020".
    list.SetCheckedString(u"1x2"_s);
    QCOMPARE(list.CheckedString(), u"1020"_s);
    QVERIFY(list.Checked(0));
    QCOMPARE(list.CheckedState(2), cbGrayed);
    // The string replaces the earlier states and does not add to them: rows 0 and 2 lose their
    // marks, the 9 counts as unchecked and the last row is checked.
    list.SetCheckedString(u"0091"_s);
    QCOMPARE(list.CheckedString(), u"0001"_s);
    QVERIFY_THROWS_EXCEPTION(EListIndexError, list.GetChecked(4));
}

void TestQXListBox::setCheckedRaisesOnlyOnChange() {
    TQXListBox list;
    list.SetCheckBoxes(true);
    list.Items().AddStrings(Lines(2));
    int raised = 0;
    list.OnClickCheck = [&](QObject*, int) { ++raised; };
    list.SetChecked(1, true);
    list.SetChecked(1, true);
    // The two setters share one notion of change: asking for the state a row already has raises
    // nothing, whichever setter is used.
    list.SetCheckedState(1, cbChecked);
    QCOMPARE(raised, 1);
    list.SetCheckedState(1, cbGrayed);
    QCOMPARE(raised, 2);
    list.SetChecked(0, false);
    QCOMPARE(raised, 2);
}

// Check boxes and multi-select exclude each other and the latest request wins. Check boxes also
// need an owner-drawn style, so choosing the standard style turns them off.
void TestQXListBox::checkBoxModeInteractions() {
    TQXListBox list;
    list.SetMultiSelect(true);
    list.SetCheckBoxes(true);
    QVERIFY(!list.MultiSelect());
    QCOMPARE(list.Style(), lbOwnerDrawFixed);
    list.SetMultiSelect(true);
    QVERIFY(!list.CheckBoxes());
    list.SetMultiSelect(false);
    list.SetCheckBoxes(true);
    list.SetStyle(lbStandard);
    QVERIFY(!list.CheckBoxes());
    list.SetLongList(true);
    list.SetMultiSelect(true);
    // Switching long list mode off and on again must end without multi-select.
    list.SetLongList(false);
    list.SetLongList(true);
    QVERIFY(!list.MultiSelect());
}

void TestQXListBox::hideSynonymsOnlyOnLongLists() {
    TQXListBox list;
    try {
        // The error has to come before the flag is stored, as the check after the handler expects
        // hiding to be still off.
        list.SetHideSynonyms(true);
        QFAIL("no error raised");
    } catch (const EZevraError& e) {
        QCOMPARE(e.Message(), u"Hide Synonyms only allowed on Long Lists"_s);
    }
    QVERIFY(!list.HideSynonyms());
    list.SetLongList(true);
    list.SetSynonymChars(QString());
    // The marks were cleared just before, and turning hiding on puts the default angle brackets
    // back. It also selects the variable-height style, which lets a hidden row have height 0.
    list.SetHideSynonyms(true);
    QCOMPARE(list.SynonymChars(), u"<>"_s);
    QCOMPARE(list.Style(), lbOwnerDrawVariable);
    list.SetStyle(lbOwnerDrawFixed); // leaving the variable style turns hiding off
    QVERIFY(!list.HideSynonyms());
    list.SetHideSynonyms(true);
    list.SetLongList(false);
    QVERIFY(!list.HideSynonyms());
}

// Hidden synonyms stay in the list with their indexes and are given no height, so Count is still
// 6. Rows 1 and 4 are the synonyms here.
void TestQXListBox::synonymsAreZeroHeightRows() {
    Fixture f;
    f.list->SetLongList(true);
    f.list->SetPieces(u"2"_s);
    f.list->SetHideSynonyms(true);
    ServeFixed(*f.list,
               {u"1^ADAMS"_s, u"2^AL <ALLEN>"_s, u"3^ALLEN"_s, u"4^BAKER"_s, u"5^BO <BOYD>"_s, u"6^BOYD"_s});
    f.list->InitLongList(QString());
    QCOMPARE(f.list->Count(), 6);
    QCOMPARE(f.list->visualRect(f.list->model()->index(1, 0)).height(), 0);
    QCOMPARE(f.list->visualRect(f.list->model()->index(2, 0)).height(), RowHeight);
    // The row under the pointer just below ADAMS is ALLEN: the synonym takes no room.
    QCOMPARE(f.list->ItemAtPos(QPoint(20, RowHeight + RowHeight / 2)), 2);
    // y is 19. ADAMS covers 0 to 15 and the synonym has no height, so ALLEN begins at 16 and takes
    // the click.
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, QPoint(20, RowHeight + 3));
    QCOMPARE(f.list->ItemIndex(), 2);
    f.list->setFocus();
    // From row 2 the keys go to 3 and then past hidden row 4 to 5. The way back is 3, 2 and then
    // 0, past hidden row 1.
    QTest::keyClick(f.list, Qt::Key_Down);
    QTest::keyClick(f.list, Qt::Key_Down);
    QCOMPARE(f.list->FocusIndex(), 5); // BO <BOYD> is walked over
    QTest::keyClick(f.list, Qt::Key_Up);
    QCOMPARE(f.list->FocusIndex(), 3);
    QTest::keyClick(f.list, Qt::Key_Up);
    QCOMPARE(f.list->FocusIndex(), 2);
    QTest::keyClick(f.list, Qt::Key_Up);
    QCOMPARE(f.list->FocusIndex(), 0);
    // Other marks re-apply the setting; turning it off shows every row.
    f.list->SetSynonymChars(u"()"_s);
    // No line contains round brackets, so with those marks no row counts as a synonym and row 1
    // regains its height.
    QCOMPARE(f.list->visualRect(f.list->model()->index(1, 0)).height(), RowHeight);
    f.list->SetSynonymChars(u"<>"_s);
    QCOMPARE(f.list->visualRect(f.list->model()->index(4, 0)).height(), 0);
    f.list->SetHideSynonyms(false);
    QCOMPARE(f.list->visualRect(f.list->model()->index(4, 0)).height(), RowHeight);
}

void TestQXListBox::synonymCheckOverrules() {
    Fixture f;
    f.list->SetLongList(true);
    f.list->SetPieces(u"2"_s);
    QStringList asked;
    // The handler has the last word in both directions through the reference argument: "A <B>"
    // carries the marks but is shown, and "XRAY" has none but is hidden. It receives the display
    // text, not the raw line.
    f.list->OnSynonymCheck = [&](QObject*, const QString& text, bool& synonym) {
        asked << text;
        synonym = text.startsWith(u"X");
    };
    f.list->SetHideSynonyms(true);
    ServeFixed(*f.list, {u"1^A <B>"_s, u"2^XRAY"_s, u"3^ZED"_s});
    f.list->InitLongList(QString());
    QVERIFY(asked.contains(u"A <B>"_s));
    QCOMPARE(f.list->visualRect(f.list->model()->index(0, 0)).height(), RowHeight);
    QCOMPARE(f.list->visualRect(f.list->model()->index(1, 0)).height(), 0);
}

void TestQXListBox::rightClickSelect_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("onItem");
    QTest::addColumn<int>("selected");
    QTest::newRow("selects the item") << true << true << 2;
    QTest::newRow("outside clears") << true << false << -1;
    QTest::newRow("off: nothing changes") << false << true << 0;
}

void TestQXListBox::rightClickSelect() {
    QFETCH(bool, enabled);
    QFETCH(bool, onItem);
    QFETCH(int, selected);
    Fixture f(Lines(3));
    f.list->SetRightClickSelect(enabled);
    f.list->SetItemIndex(0);
    QList<Qt::MouseButton> ups;
    f.list->OnMouseUp = [&](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint&) {
        ups << button;
    };
    // The point outside is at y 156: below the three rows, which end at 48, but still inside the
    // 160-pixel viewport, so the list does receive the click.
    const QPoint at = onItem ? f.RowPoint(2) : QPoint(20, Rows * RowHeight - 4);
    QTest::mouseClick(f.list->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(f.list->ItemIndex(), selected);
    // The mouse-up event is reported in each case, whether or not the right click was allowed to
    // select.
    QCOMPARE(ups, QList<Qt::MouseButton>{Qt::RightButton});
}

void TestQXListBox::itemTipFollowsThePointer() {
    Fixture f(Lines(5));
    f.list->SetPieces(u"2,3"_s);
    TItemTip* tip = TItemTip::Instance();
    QVERIFY(tip);
    QTest::mouseMove(f.list->viewport(), f.RowPoint(1));
    // Polled instead of checked at once, so the tip may appear after the mouse event has returned.
    QTRY_VERIFY(tip->Showing());
    QCOMPARE(tip->ListBox(), f.list);
    QCOMPARE(tip->ListItem(), 1);
    QCOMPARE(tip->Text(), u"NAME101 T"_s);
    // The tip lies exactly over its row: row 1 starts 16 pixels down, at the left edge of the
    // viewport, and the tip has the height of a row.
    QCOMPARE(tip->geometry().topLeft(), f.list->viewport()->mapToGlobal(QPoint(0, RowHeight)));
    QCOMPARE(tip->height(), RowHeight);
    QTest::mouseMove(f.list->viewport(), f.RowPoint(3));
    QTRY_COMPARE(tip->ListItem(), 3);
    QTest::keyClick(f.other, Qt::Key_A); // any key anywhere hides it
    QVERIFY(!tip->Showing());
    QVERIFY(!tip->isVisible());
    f.list->SetItemTipEnable(false);
    QTest::mouseMove(f.list->viewport(), f.RowPoint(2));
    QVERIFY(!tip->Showing());
}

void TestQXListBox::itemTipWidensForLongText() {
    Fixture f({u"1^"_s + QString(80, u'W')});
    f.list->SetPieces(u"2"_s);
    f.list->SetCheckBoxes(true);
    TItemTip* tip = TItemTip::Instance();
    // Shown by a direct call, so the test does not depend on pointer movement.
    f.list->ShowItemTip(0);
    QVERIFY(tip->Showing());
    QVERIFY(tip->width() > f.list->viewport()->width());
    // Two outcomes are accepted, depending on the screen: the tip is at least as wide as the text
    // plus 4 pixels, or it starts left of x 15, where the check column ends.
    QVERIFY(tip->width() >= f.list->fontMetrics().horizontalAdvance(QString(80, u'W')) + 4 ||
            tip->x() < f.list->viewport()->mapToGlobal(QPoint(15, 0)).x()); // or moved left on screen
    f.list->HideItemTip();
    QVERIFY(!tip->Showing());
}

void TestQXListBox::captionForScreenReaders() {
    Fixture f(Lines(1));
    QVERIFY(f.list->SupportsDynamicProperty(DynaPropAccessibilityCaption));
    // Property 2 is not supported, and asking for it further down gives an empty text and no
    // error.
    QVERIFY(!f.list->SupportsDynamicProperty(2));
    QCOMPARE(f.list->GetDynamicProperty(DynaPropAccessibilityCaption), QString());
    f.list->SetCaption(u"Providers"_s);
    // Set twice on purpose: the second call must update the existing label, which the count of one
    // below confirms.
    f.list->SetCaption(u"Current Provider"_s);
    QCOMPARE(f.list->Caption(), u"Current Provider"_s);
    QCOMPARE(f.list->GetDynamicProperty(DynaPropAccessibilityCaption), u"Current Provider"_s);
    QCOMPARE(f.list->GetDynamicProperty(2), QString());
    QCOMPARE(f.list->accessibleName(), u"Current Provider"_s);
    const QList<QLabel*> labels = f.window->findChildren<QLabel*>(u"Caption"_s);
    QCOMPARE(labels.size(), 1); // created once
    QCOMPARE(labels.first()->text(), u"Current Provider"_s);
    QCOMPARE(labels.first()->buddy(), f.list);
    // The label gives assistive software a name for the list through its buddy link, and its empty
    // size keeps it from taking room in the window.
    QVERIFY(labels.first()->size().isEmpty());
}

void TestQXListBox::hideSelectionAroundFocus() {
    Fixture f(Lines(5));
    // Focus changes take effect only in an active window, so this wait has to come before any
    // focus check.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.list->SetHideSelection(true);
    int changes = 0;
    f.list->OnChange = [&](QObject*) { ++changes; };
    f.list->setFocus();
    QTRY_VERIFY(f.list->hasFocus());
    f.list->SetItemIndex(3);
    QCOMPARE(changes, 1);
    f.other->setFocus();
    QTRY_VERIFY(!f.list->hasFocus());
    QCOMPARE(f.list->ItemIndex(), -1);
    // The focused row is kept while the selection is hidden; it is what still marks row 3 when the
    // list gets the focus back.
    QCOMPARE(f.list->FocusIndex(), 3);
    f.list->setFocus();
    QTRY_VERIFY(f.list->hasFocus());
    QCOMPARE(f.list->ItemIndex(), 3);
    QCOMPARE(changes, 1); // hiding and showing the selection is not a change
}

void TestQXListBox::hintPropertiesSaveAndRestore() {
    Fixture f;
    f.window->setToolTip(u"form"_s);
    f.other->setToolTip(u"edit"_s);
    // Clears the tool tips of the window and its controls and keeps the texts aside. That store is
    // static, shared by all lists, so the restoring call below also leaves a clean state for later
    // tests.
    TQXListBox::SetHintProperties(false, f.window.get());
    QVERIFY(TQXListBox::HintsSaved());
    QCOMPARE(f.window->toolTip(), QString());
    QCOMPARE(f.other->toolTip(), QString());
    TQXListBox::SetHintProperties(true, f.window.get());
    QVERIFY(!TQXListBox::HintsSaved());
    QCOMPARE(f.window->toolTip(), u"form"_s);
    QCOMPARE(f.other->toolTip(), u"edit"_s);
}

void TestQXListBox::drawingWithCheckImages() {
    Fixture f(Lines(3));
    f.list->SetCheckBoxes(true);
    f.list->SetFlatCheckBoxes(true);
    f.list->SetChecked(1, true);
    QList<int> drawn;
    // Records which rows are drawn. The checks inside this lambda return from the lambda alone; a
    // failure marks the test but does not stop it.
    f.list->OnBeforeDraw = [&](QObject*, int index, const QRect& rect, QStyle::State) {
        drawn << index;
        QCOMPARE(rect.height(), RowHeight);
    };
    // Compares the drawn check box with the named image. A failure leaves this lambda and is
    // recorded, and the calls after it still run.
    auto checkImageAt = [&](int row, const QString& name) {
        // Grabbing the viewport paints it, so the draw handler also runs here and fills the
        // recorded rows.
        const QImage shot = f.list->viewport()->grab().toImage();
        const QPixmap& expected = CheckImage(name);
        QVERIFY(!expected.isNull());
        const QImage image = expected.toImage();
        // The image is centred in the 15-pixel check column and in the row. For example, a 13 by
        // 12 image in row 1 would start at x 1 and y 16 + 2 = 18.
        const int x0 = (15 - image.width()) / 2;
        const int y0 = row * RowHeight + (RowHeight - image.height()) / 2;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Exact comparison with no blending, so the selection colour or text must not
                // reach into the image area.
                if (shot.pixelColor(x0 + x, y0 + y) != image.pixelColor(x, y)) {
                    QFAIL(qPrintable(u"row %1 differs from %2 at %3,%4"_s.arg(row).arg(name).arg(x).arg(y)));
                }
            }
        }
    };
    checkImageAt(0, u"QXLB_FLAT_UNCHECKED"_s);
    checkImageAt(1, u"QXLB_FLAT_CHECKED"_s);
    QVERIFY(drawn.contains(0) && drawn.contains(1) && drawn.contains(2));
    f.list->SetFlatCheckBoxes(false);
    // Black mode selects another set of images, and the flat setting is switched off before it.
    // The row checked earlier must keep its state through both changes.
    f.list->SetBlackColorMode(true);
    f.list->SetCheckedState(2, cbGrayed);
    checkImageAt(1, u"BLACK_QXCB_CHECKED"_s);
    checkImageAt(2, u"BLACK_QXCB_GRAYED"_s);
}

void TestQXListBox::ownerDrawingReplacesTheControls() {
    Fixture f(Lines(2));
    // With a handler set, the list leaves the row to it. A plain fill of the whole rectangle must
    // therefore show up unchanged.
    f.list->OnDrawItem = [](QObject*, QPainter* canvas, int, const QRect& rect, QStyle::State) {
        canvas->fillRect(rect, QColor(0, 200, 0));
    };
    const QImage shot = f.list->viewport()->grab().toImage();
    // Samples the middle of each row, y 8 and 24, at x 40, where the text would otherwise be
    // drawn.
    QCOMPARE(shot.pixelColor(40, RowHeight / 2), QColor(0, 200, 0));
    QCOMPARE(shot.pixelColor(40, RowHeight + RowHeight / 2), QColor(0, 200, 0));
}

void TestQXListBox::blackColorModeFromHighContrast() {
    Fixture f(Lines(1));
    QPalette black;
    black.setColor(QPalette::Base, Qt::black);
    black.setColor(QPalette::Button, Qt::black);
    black.setColor(QPalette::Text, Qt::white);
    // The scheme is derived from a palette built here, so the result does not depend on the
    // colours of the machine running the test.
    const ColorScheme scheme = ColorSchemeFromPalette(black);
    QVERIFY(scheme.BlackBackground);
    QVERIFY(!f.list->BlackColorMode());
    // Applied to the window, not the list: the call has to find the child list and switch it to
    // black mode itself.
    ApplyHighContrastColors(f.window.get(), false, scheme);
    QVERIFY(f.list->BlackColorMode());
}

// Expands to a main function that creates the application object before running the tests; widgets
// cannot exist without it. The moc include after it is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_MAIN(TestQXListBox)
#include "tst_qxlistbox.moc"
