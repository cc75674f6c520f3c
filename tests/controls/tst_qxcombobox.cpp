// The combo box as a widget under the offscreen platform: typed text looked up and completed,
// refused with ListItemsOnly, the typing pause over a long list fed by an in-memory file of
// 5,000 names, the keys, the drop-down panel by keys and mouse, check-box mode with its OK and
// Cancel strip, the layout and the pass-through properties.
//
// The typing pause is the real 500 ms timer; the tests wait for its effects with QTRY_*.

#include "NameServer.h"

#include "controls/QXComboBox.h"
#include "controls/QXComboEdit.h"
#include "controls/QXDropPanel.h"
#include "controls/QXListBox.h"
#include "platform/Exceptions.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zevra;
using namespace zevra::test;

namespace {

// Form gives this height to the list's items, so the tests can work out list sizes from it: five
// rows in the drop-down make a list of 5 * 16 + 5 = 85 pixels.
constexpr int RowHeight = 16;
// The pause timer may be served a fraction of a millisecond early by the clock's rounding.
constexpr qint64 PauseNs = (TQXComboBox::KeyPauseInterval - 2) * 1000000LL;
// A gap between two letters, well inside the pause.
constexpr qint64 LetterGapNs = 150 * 1000000LL;

// Piece 1 counts up from 1 in row order, so the IEN of row i is i + 1; typedText() relies on that.
// The names are sorted, and two begin with SM and two with T, which the completion and
// UniqueAutoComplete cases need. Keep both properties when changing a line.
const QStringList ShortLines = {u"1^ADAMS,CARL"_s, u"2^SMITH,JOHN"_s, u"3^SMYTHE,ANN"_s, u"4^TAYLOR,BOB"_s,
                                u"5^THOMAS,EVE"_s};

// A shown window holding one combo box, another edit to move the focus to, and counters of the
// combo box's events.
struct Form {
    // Set only when the constructor was given no host. With a host it stays null, so shared code
    // has to go through combo->window(). The two widgets below are children of the host, which
    // deletes them.
    std::unique_ptr<QWidget> window;
    TQXComboBox* combo = nullptr;
    QLineEdit* other = nullptr;
    int changes = 0;
    int clicks = 0;
    int dblClicks = 0;
    int dropDowns = 0;
    int dropDownCloses = 0;
    // The constructor installs no handler for this one: handling OnKeyPause makes the pause timer
    // run even for a short list, and keyEvents() checks the timer both without and with a handler.
    // LongForm and keyEvents() install their own.
    int keyPauses = 0;
    int mouseClicks = 0;
    int enters = 0;
    int exits = 0;

    // Builds both widgets on the host, or on a window of its own, hooks the counters and shows
    // everything. The handlers capture this, so a Form has to stay where it was built and can't be
    // moved.
    explicit Form(TQXComboStyle style = qxcsSimple, QWidget* host = nullptr) {
        if (!host) {
            window = std::make_unique<QWidget>();
            host = window.get();
        }
        combo = new TQXComboBox(host);
        combo->setObjectName(u"cboTest"_s);
        other = new QLineEdit(host);
        other->setObjectName(u"other"_s);
        combo->SetItemHeight(RowHeight);
        // The height is 10 * 16 + 30 = 190 pixels, which leaves the other edit at y = 260
        // uncovered. In simple style all five short rows fit in the list without scrolling.
        combo->setGeometry(10, 10, 250, 10 * RowHeight + 30);
        other->setGeometry(10, 260, 100, 24);
        host->resize(400, 320);
        combo->SetStyle(style);
        combo->OnChange = [this](QObject* sender) {
            // A failing QCOMPARE returns from this handler only, so the change is not counted and
            // the test function itself runs on with the failure recorded.
            QCOMPARE(sender, combo);
            ++changes;
        };
        combo->OnClick = [this](QObject*) { ++clicks; };
        combo->OnDblClick = [this](QObject*) { ++dblClicks; };
        combo->OnDropDown = [this](QObject*) { ++dropDowns; };
        combo->OnDropDownClose = [this](QObject*) { ++dropDownCloses; };
        combo->OnMouseClick = [this](QObject*) { ++mouseClicks; };
        combo->OnEnter = [this](QObject*) { ++enters; };
        combo->OnExit = [this](QObject*) { ++exits; };
        host->show();
        host->activateWindow();
    }

    // Gives the combo box the keyboard focus once its window is active. It returns false instead
    // of failing, so the callers wrap it in QVERIFY, which ends the test function itself.
    bool Activate() {
        if (!QTest::qWaitForWindowActive(combo->window())) {
            return false;
        }
        combo->setFocus();
        // What entering the control posts runs before the next key arrives.
        QCoreApplication::processEvents();
        // The focus was set on the combo box, but the edit inside it has to end up with it, as the
        // tests send their keys to the edit.
        return Edit()->hasFocus();
    }

    // Piece 2 of a short line is the name, so "1^ADAMS,CARL" is shown and searched as
    // "ADAMS,CARL", while piece 1 remains the IEN.
    void Fill(const QStringList& lines = ShortLines, const QString& pieces = u"2"_s) {
        combo->SetPieces(pieces);
        combo->Items().AddStrings(lines);
    }

    TQXComboEdit* Edit() const { return combo->EditBox(); }
    TQXListBox* List() const { return combo->ListBox(); }
    // Gives a point in the coordinates of the list's viewport, at the row's middle height. A
    // negative x means the centre of the row, on its text; the check-box tests pass 5 to hit the
    // box at the left edge.
    QPoint RowPoint(int row, int x = -1) const {
        const QRect r = List()->visualRect(List()->NativeList()->index(row));
        return {x < 0 ? r.center().x() : x, r.center().y()};
    }
    void ClickRow(int row, int x = -1) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowPoint(row, x));
    }
};

// A long-list combo box over the 5,000 names, answering its data requests through the combo
// box's own OnNeedData (the way a form does), timing each request.
struct LongForm : Form {
    // Built after the Form base, so the combo box already exists, but before the constructor body
    // installs the handler that reads it.
    NameServer server;
    // The tests read this list and not server.Calls, which only fills through
    // NameServer::Attach(); LongForm answers the combo box itself and doesn't use Attach().
    QList<TNeedDataCall> calls;
    QList<qint64> callTimes;
    QList<QObject*> senders;
    QElapsedTimer clock;

    // The extra names come on top of the given count and are sorted in among the generated ones,
    // so they shift the index and IEN of the names after them.
    explicit LongForm(TQXComboStyle style = qxcsSimple, int names = 5000, const QStringList& extra = {})
        : Form(style), server(names, extra) {
        combo->SetLongList(true);
        // An item shows both pieces joined by a space: "1000^ABBOTT,ANN^PHYSICIAN" reads
        // "ABBOTT,ANN PHYSICIAN". Display() builds the same text for comparison, so the two have
        // to change together.
        combo->SetPieces(u"2,3"_s);
        combo->SetLookupPiece(2);
        combo->SetListItemsOnly(true);
        combo->OnKeyPause = [this](QObject*) { ++keyPauses; };
        // Each request is recorded with its time before it is answered, and the page is handed
        // back inside the handler. The tests can therefore check both the request and the loaded
        // items as soon as the call that caused them returns.
        combo->OnNeedData = [this](QObject* sender, const QString& start, int direction, int insertAt) {
            senders.append(sender);
            calls.append({start, direction, insertAt});
            callTimes.append(clock.nsecsElapsed());
            combo->ForDataUse(server.Page(start, direction));
        };
        // OnNeedData reads this clock, so it has to run before anything asks for data. The
        // constructor sends no request itself; the tests do so through InitLongList() or by
        // typing.
        clock.start();
    }

    // Scans the sorted names from the top, so the hit is the first name in server order with that
    // prefix. The comparison respects case, so the prefix must be in capitals like the names. It
    // returns -1 when nothing matches, which is not a valid index for Display() or Ien().
    int FirstIndexOf(const QString& prefix) const {
        for (int i = 0; i < server.Count(); ++i) {
            if (server.Name(i).startsWith(prefix)) {
                return i;
            }
        }
        return -1;
    }
    QString Display(int i) const { return server.Name(i) + u" PHYSICIAN"_s; }
};

} // namespace

// Tests the combo box through its public interface and real Qt events. Each test builds its own
// control, usually inside a Form or LongForm, drives it with keys, mouse or setters, and then
// compares text, selection, caret, item index and event counts. Tests with a _data partner run
// once per row. Counters are often reset after the set-up, so the numbers compared belong to the
// step under test.
class TestQXComboBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newControl();
    void charsNeedMatchIsClamped_data();
    void charsNeedMatchIsClamped();
    void typedText_data();
    void typedText();
    void backspaceRemovesTheTailFirst();
    void programTextIsProcessedAsTyped();
    void itemIndexShowsTheItem();
    void upAndDownSelect_data();
    void upAndDownSelect();
    void keyEvents();
    void autoSelectOnEntering_data();
    void autoSelectOnEntering();

    void burstOfKeysCostsOneRequest();
    void pendingTextIsLookedUpAtOnce_data();
    void pendingTextIsLookedUpAtOnce();
    void setExactByIenReloadsTheLongList();
    void synonyms();

    void dropDownGeometry_data();
    void dropDownGeometry();
    void dropDownByKeys();
    void enterAndEscapeReachTheFormOnlyWhenClosed_data();
    void enterAndEscapeReachTheFormOnlyWhenClosed();
    void dropDownByMouse();
    void pressOutsideClosesAndGoesNoFurther();
    void scrollBarClickKeepsTheLongListOpen();
    void closingRestoresTheFormsHints();
    void closedByMovingDisablingAndLeaving_data();
    void closedByMovingDisablingAndLeaving();

    void checkBoxModeSettings();
    void checkStripOkAndCancel_data();
    void checkStripOkAndCancel();
    void checkChangesInSimpleStyle();
    void checkedTextCanBeRewritten();

    void layout_data();
    void layout();
    void textStopsShortOfTheButton();
    void dropButtonGlyph_data();
    void dropButtonGlyph();
    void passThrough();
    void dragsOverTheEditAreTheControls();
};

// ---- the control and typed text -----------------------------------------------------------------------

void TestQXComboBox::newControl() {
    // This control has no parent and is not shown, so the test sees the defaults before any layout
    // or style change.
    TQXComboBox combo;
    QCOMPARE(combo.size(), QSize(121, 97));
    QCOMPARE(combo.Style(), qxcsSimple);
    QCOMPARE(combo.DropDownCount(), 8);
    QCOMPARE(combo.CharsNeedMatch(), 1);
    QVERIFY(!combo.UniqueAutoComplete());
    QVERIFY(!combo.ListItemsOnly());
    QVERIFY(!combo.CheckBoxes());
    QVERIFY(!combo.HideSynonyms());
    QVERIFY(combo.FlatCheckBoxes());
    QVERIFY(!combo.CheckEntireLine());
    QVERIFY(combo.AutoSelect());
    QCOMPARE(combo.ListBox()->parentWidget(), &combo);
    QVERIFY(combo.ListBox()->IsPartOfComboBox());
    QCOMPARE(combo.ListBox()->focusPolicy(), Qt::NoFocus);
    // isHidden() is used here because isVisible() would be false for any child of a window that
    // hasn't been shown.
    QVERIFY(!combo.ListBox()->isHidden());
    QCOMPARE(combo.EditBox()->parentWidget(), &combo);
    // These parts exist only while a mode needs them: the button and the panel in drop-down style,
    // the edit panel with check boxes. Code using the accessors has to expect null otherwise.
    QVERIFY(!combo.DropButton());
    QVERIFY(!combo.DropPanel());
    QVERIFY(!combo.EditPanel());
    // Zero and negative counts are ignored and the old value of 8 stays. CharsNeedMatch, in
    // contrast, moves a value outside its range to the nearest limit.
    combo.SetDropDownCount(0);
    combo.SetDropDownCount(-4);
    QCOMPARE(combo.DropDownCount(), 8);
}

void TestQXComboBox::charsNeedMatchIsClamped_data() {
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");
    // The kept value lies between 1 and 15: 0 and -3 become 1, 20 becomes 15, and both limits
    // themselves pass unchanged.
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("7") << 7 << 7;
    QTest::newRow("15") << 15 << 15;
    QTest::newRow("20") << 20 << 15;
}

void TestQXComboBox::charsNeedMatchIsClamped() {
    QFETCH(int, given);
    QFETCH(int, kept);
    TQXComboBox combo;
    combo.SetCharsNeedMatch(given);
    QCOMPARE(combo.CharsNeedMatch(), kept);
}

// Every keystroke's text is processed as one rule: looked up (when long enough), completed
// with the untyped tail selected, refused with ListItemsOnly, narrowed by UniqueAutoComplete.
void TestQXComboBox::typedText_data() {
    // Every row streams its values in the order of these columns. A preselect of -1 means that no
    // item is chosen before typing, an index of -1 that none is selected afterwards, and changes
    // counts the OnChange calls raised by the typed keys alone.
    QTest::addColumn<bool>("listItemsOnly");
    QTest::addColumn<int>("charsNeedMatch");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<int>("preselect");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("changes");

    // Completion: the item's text, the untyped tail selected, the caret after the typed part.
    QTest::newRow("one letter completes")
        << false << 1 << false << -1 << u"t"_s << u"TAYLOR,BOB"_s << u"AYLOR,BOB"_s << 1 << 3 << 1;
    // The keys are handled one by one: "s" and "sm" both find SMITH, and "smy" moves on to SMYTHE
    // at index 2. Each key raises OnChange, hence 3, even where the item found stays the same.
    QTest::newRow("typing on narrows")
        << false << 1 << false << -1 << u"smy"_s << u"SMYTHE,ANN"_s << u"THE,ANN"_s << 3 << 2 << 3;
    // The item's capitals replace the typed letters. Ten keys give ten changes, and the caret ends
    // at 10, the end of the text, so there is no tail to select.
    QTest::newRow("whole text leaves no tail")
        << false << 1 << false << -1 << u"thomas,eve"_s << u"THOMAS,EVE"_s << QString() << 10 << 4 << 10;
    // Without ListItemsOnly any text stands.
    QTest::newRow("no item, kept as typed")
        << false << 1 << false << -1 << u"smx"_s << u"SMx"_s << QString() << 3 << -1 << 3;
    // With ListItemsOnly a text that leads nowhere is refused: the last accepted text comes
    // back with its completion selected, and no OnChange is raised for the refused key.
    QTest::newRow("refused after a match")
        << true << 1 << false << -1 << u"smx"_s << u"SMITH,JOHN"_s << u"ITH,JOHN"_s << 2 << 1 << 2;
    // "smy" has already moved the selection to SMYTHE when the "x" is refused, so that item comes
    // back with the caret at 3, not the SMITH found by "s" and "sm".
    QTest::newRow("refused keeps the other item")
        << true << 1 << false << -1 << u"smyx"_s << u"SMYTHE,ANN"_s << u"THE,ANN"_s << 3 << 2 << 3;
    // No text has been accepted yet, so there is nothing to go back to but the empty text, and
    // OnChange stays at 0.
    QTest::newRow("first key refused")
        << true << 1 << false << -1 << u"q"_s << QString() << QString() << 0 << -1 << 0;
    // CharsNeedMatch: shorter texts select nothing, unless an item was selected before.
    QTest::newRow("too short selects nothing")
        << false << 3 << false << -1 << u"sm"_s << u"sm"_s << QString() << 2 << -1 << 2;
    // "s" and "sm" are below the limit of 3 and stand as typed, yet each raises OnChange; the
    // third letter brings the lookup, which makes 3 changes.
    QTest::newRow("long enough completes")
        << false << 3 << false << -1 << u"smy"_s << u"SMYTHE,ANN"_s << u"THE,ANN"_s << 3 << 2 << 3;
    // TAYLOR at index 3 is selected first. With a selection in place even the one-letter text "s"
    // is looked up despite the limit of 3, so two letters lead to SMITH.
    QTest::newRow("short text with a selection")
        << false << 3 << false << 3 << u"sm"_s << u"SMITH,JOHN"_s << u"ITH,JOHN"_s << 2 << 1 << 2;
    // A text too short to be looked up is not refused by ListItemsOnly: it may still become an
    // item. Once long enough and still leading nowhere, it is.
    QTest::newRow("too short is not refused")
        << true << 3 << false << -1 << u"sm"_s << u"sm"_s << QString() << 2 << -1 << 2;
    // "s" and "sm" were let through without a lookup, which gives the 2 changes. The "x" makes the
    // text long enough and it matches nothing; what comes back is the empty text and not "sm".
    QTest::newRow("long enough is refused")
        << true << 3 << false << -1 << u"smx"_s << QString() << QString() << 0 << -1 << 2;
    // UniqueAutoComplete: a text two items begin with selects nothing.
    QTest::newRow("unique: two items begin with it")
        << false << 1 << true << -1 << u"s"_s << u"s"_s << QString() << 1 << -1 << 1;
    // "s" and "sm" each begin two items and select nothing; "smi" begins only SMITH,JOHN, so the
    // third key completes it with the caret at 3.
    QTest::newRow("unique: one item begins with it")
        << false << 1 << true << -1 << u"smi"_s << u"SMITH,JOHN"_s << u"TH,JOHN"_s << 3 << 1 << 3;
}

void TestQXComboBox::typedText() {
    QFETCH(bool, listItemsOnly);
    QFETCH(int, charsNeedMatch);
    QFETCH(bool, unique);
    QFETCH(int, preselect);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, tail);
    QFETCH(int, caret);
    QFETCH(int, index);
    QFETCH(int, changes);

    Form form;
    form.Fill();
    form.combo->SetListItemsOnly(listItemsOnly);
    form.combo->SetCharsNeedMatch(charsNeedMatch);
    form.combo->SetUniqueAutoComplete(unique);
    QVERIFY(form.Activate());
    if (preselect >= 0) {
        // Choosing an item also selects its whole text in the edit, as itemIndexShowsTheItem()
        // checks, so the first typed letter replaces it instead of being added to it.
        form.combo->SetItemIndex(preselect);
    }
    // Drops whatever the set-up raised, so that the count compared below comes from the typed
    // keys.
    form.changes = 0;
    QTest::keyClicks(form.Edit(), typed);

    QCOMPARE(form.combo->Text(), text);
    QCOMPARE(form.Edit()->selectedText(), tail);
    QCOMPARE(form.Edit()->cursorPosition(), caret);
    QCOMPARE(form.combo->ItemIndex(), index);
    QCOMPARE(form.changes, changes);
    // Checks that the identity follows the row: IENs in the short list are the row index plus 1,
    // so SMYTHE at index 2 has IEN 3.
    if (index >= 0) {
        QCOMPARE(form.combo->ItemIEN(), qint64(index + 1));
    }
}

void TestQXComboBox::backspaceRemovesTheTailFirst() {
    Form form;
    form.Fill();
    form.combo->SetListItemsOnly(true);
    QVERIFY(form.Activate());
    QTest::keyClicks(form.Edit(), u"smy"_s);
    QCOMPARE(form.combo->Text(), u"SMYTHE,ANN"_s);
    QCOMPARE(form.Edit()->selectedText(), u"THE,ANN"_s);

    // The tail goes, then one typed character: "SM" is looked up again and completes to the
    // first item it begins.
    QTest::keyClick(form.Edit(), Qt::Key_Backspace);
    // After "smy" the selected tail "THE,ANN" and the "Y" are gone. A plain line edit would have
    // removed just the tail and left "SMY", which would complete to the same item again, so
    // Backspace would get the user nowhere.
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN"_s);
    QCOMPARE(form.Edit()->cursorPosition(), 2);
    QCOMPARE(form.Edit()->selectedText(), u"ITH,JOHN"_s);
    QCOMPARE(form.combo->ItemIndex(), 1);

    // The same rule once more: the tail and the "M" go, "S" is looked up and finds SMITH again, so
    // only the caret shows the step, from 2 to 1.
    QTest::keyClick(form.Edit(), Qt::Key_Backspace);
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN"_s);
    QCOMPARE(form.Edit()->cursorPosition(), 1);

    // A selection the user made from the caret to the end is deleted as usual (the tail rule
    // would also take the "S" before it and leave nothing).
    form.Edit()->setCursorPosition(1);
    // Selects the nine characters after the "S" and leaves the caret at the end, 10. A completion
    // leaves the caret at the start of its tail, so the two selections cover the same text but are
    // not the same state.
    form.Edit()->cursorForward(true, 9);
    QCOMPARE(form.Edit()->selectedText(), u"MITH,JOHN"_s);
    QTest::keyClick(form.Edit(), Qt::Key_Backspace);
    // Only "S" is left after the deletion; it is looked up like typed text and completes to the
    // same item with the caret after one letter.
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN"_s);
    QCOMPARE(form.Edit()->cursorPosition(), 1);
}

void TestQXComboBox::programTextIsProcessedAsTyped() {
    Form form;
    form.Fill();
    form.combo->SetListItemsOnly(true);
    // The three letters arrive as one text, so there is one lookup and one OnChange, where typing
    // them would raise three.
    form.combo->SetText(u"tay"_s);
    QCOMPARE(form.combo->Text(), u"TAYLOR,BOB"_s);
    QCOMPARE(form.Edit()->selectedText(), u"LOR,BOB"_s);
    QCOMPARE(form.combo->ItemIndex(), 3);
    QCOMPARE(form.changes, 1);

    form.combo->SetTextAutoComplete(u"xyz"_s); // leads nowhere: refused
    // A refused text leaves everything as it was: the item, the shown text and the OnChange count.
    QCOMPARE(form.combo->ItemIndex(), 3);
    QCOMPARE(form.combo->Text(), u"TAYLOR,BOB"_s);
    QCOMPARE(form.changes, 1);

    form.combo->SetListItemsOnly(false);
    form.combo->SetTextAutoComplete(u"ad"_s);
    QCOMPARE(form.combo->Text(), u"ADAMS,CARL"_s);
    QCOMPARE(form.combo->SelText(), u"AMS,CARL"_s);
    // The selection is the completed part only: "ad" leaves the caret at 2, and of the ten
    // characters of "ADAMS,CARL" the other 8 are selected.
    QCOMPARE(form.combo->SelStart(), 2);
    QCOMPARE(form.combo->SelLength(), 8);
    QCOMPARE(form.changes, 2);

    // Clear() empties the list as well as the text and the selection, so the items have to be
    // added again before the control can be used further.
    form.combo->Clear();
    QCOMPARE(form.combo->Text(), QString());
    QCOMPARE(form.combo->ItemIndex(), -1);
    QCOMPARE(form.List()->Count(), 0);
}

void TestQXComboBox::itemIndexShowsTheItem() {
    Form form;
    form.Fill();
    form.combo->SetItemIndex(2);
    QCOMPARE(form.combo->Text(), u"SMYTHE,ANN"_s);
    QCOMPARE(form.Edit()->selectedText(), u"SMYTHE,ANN"_s);
    QCOMPARE(form.List()->FocusIndex(), 2);
    // Selecting an item from the program raises no OnChange, unlike SetText(), which does when its
    // text is accepted. Owners have to update themselves after SetItemIndex().
    QCOMPARE(form.changes, 0);
    QCOMPARE(form.combo->ItemIEN(), qint64(3));
    QCOMPARE(form.combo->ItemID().toString(), u"3"_s);

    // The last accepted text is the item's: a refused key brings it back whole.
    form.combo->SetListItemsOnly(true);
    QVERIFY(form.Activate());
    // Puts the caret behind the last of the ten characters and drops the selection made on
    // entering. Otherwise the "q" would replace the whole text instead of being added to it.
    form.Edit()->setCursorPosition(10);
    QTest::keyClick(form.Edit(), u'q');
    QCOMPARE(form.combo->Text(), u"SMYTHE,ANN"_s);
    QCOMPARE(form.combo->ItemIndex(), 2);

    // The argument is the IEN and the result is the row: IEN 5 is in row 4. The edit follows, just
    // as it does for SetItemIndex().
    QCOMPARE(form.combo->SelectByIEN(5), 4);
    QCOMPARE(form.combo->Text(), u"THOMAS,EVE"_s);
    QCOMPARE(form.combo->SelectByID(u"1"_s), 0);
    QCOMPARE(form.combo->Text(), u"ADAMS,CARL"_s);
    QCOMPARE(form.combo->SetExactByIEN(4, u"TAYLOR,BOB"_s), 3);
    QCOMPARE(form.combo->Text(), u"TAYLOR,BOB"_s);

    // An index of -1 clears the edit and the list's focus mark too, so no trace of the old item
    // stays behind.
    form.combo->SetItemIndex(-1);
    QCOMPARE(form.combo->Text(), QString());
    QCOMPARE(form.combo->ItemIndex(), -1);
    QCOMPARE(form.List()->FocusIndex(), -1);
}

void TestQXComboBox::upAndDownSelect_data() {
    QTest::addColumn<bool>("unique");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("index");

    QTest::newRow("down from nothing: the top item") << false << QString() << int(Qt::Key_Down) << 0;
    // "s" finds SMITH at index 1 and Down moves on from there to 2. In the next row "smy" finds
    // index 2 and Up goes back to 1.
    QTest::newRow("down from a found item") << false << u"s"_s << int(Qt::Key_Down) << 2;
    QTest::newRow("up from a found item") << false << u"smy"_s << int(Qt::Key_Up) << 1;
    // UniqueAutoComplete leaves an ambiguous text unselected; Down then goes to its first match.
    QTest::newRow("unique: down to the first match") << true << u"s"_s << int(Qt::Key_Down) << 1;
    // "a" finds ADAMS at index 0. All five rows fit into the list, so one page down ends on the
    // last row, 4.
    QTest::newRow("page down") << false << u"a"_s << int(Qt::Key_PageDown) << 4;
}

void TestQXComboBox::upAndDownSelect() {
    QFETCH(bool, unique);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, index);

    Form form;
    form.Fill();
    form.combo->SetUniqueAutoComplete(unique);
    QVERIFY(form.Activate());
    QTest::keyClicks(form.Edit(), typed);
    // Typing has already raised OnChange for its own letters; the counters start afresh so that
    // they show the single navigation key.
    form.changes = 0;
    form.clicks = 0;
    QTest::keyClick(form.Edit(), Qt::Key(key));
    QCOMPARE(form.combo->ItemIndex(), index);
    QCOMPARE(form.combo->Text(), form.combo->DisplayText(index));
    // After a navigation key the whole text is selected, not a tail as after typing, so the next
    // letter starts a new search.
    QCOMPARE(form.Edit()->selectedText(), form.combo->DisplayText(index));
    // The list reports a selection by key as it reports a click.
    QCOMPARE(form.clicks, 1);
    QCOMPARE(form.changes, 1);
}

// OnKeyDown and OnKeyPress receive the key by reference: a handler swallows a key by setting it to
// 0 and exchanges a character by assigning another. The order for a typed character is key down,
// key press, key up.
void TestQXComboBox::keyEvents() {
    Form form;
    form.Fill();
    QStringList seen;
    form.combo->OnKeyDown = [&](QObject* sender, int& key, Qt::KeyboardModifiers) {
        QCOMPARE(sender, form.combo);
        seen << u"down %1"_s.arg(key);
        if (key == Qt::Key_Z) {
            key = 0; // the handler takes the key
        }
    };
    form.combo->OnKeyPress = [&](QObject* sender, QChar& key) {
        QCOMPARE(sender, form.combo);
        seen << u"press %1"_s.arg(key);
        if (key == u'x') {
            // No item begins with "x", so the text "ADAMS,CARL" below can only come from the
            // exchanged character being used for the lookup.
            key = u'a';
        }
    };
    form.combo->OnKeyUp = [&](QObject* sender, int& key, Qt::KeyboardModifiers) {
        QCOMPARE(sender, form.combo);
        seen << u"up %1"_s.arg(key);
    };
    QVERIFY(form.Activate());

    QTest::keyClick(form.Edit(), u'x'); // typed as "a"
    QCOMPARE(seen,
             QStringList({u"down %1"_s.arg(int(Qt::Key_X)), u"press x"_s, u"up %1"_s.arg(int(Qt::Key_X))}));
    QCOMPARE(form.combo->Text(), u"ADAMS,CARL"_s);

    seen.clear();
    // Removes the text left by the first key, so the empty text checked afterwards proves that "z"
    // typed nothing.
    form.combo->SetText(QString());
    QTest::keyClick(form.Edit(), u'z'); // taken by OnKeyDown: nothing typed, no key press
    QCOMPARE(seen, QStringList({u"down %1"_s.arg(int(Qt::Key_Z)), u"up %1"_s.arg(int(Qt::Key_Z))}));
    QCOMPARE(form.combo->Text(), QString());

    // Enter and Tab never reach OnKeyPress.
    seen.clear();
    QTest::keyClick(form.Edit(), Qt::Key_Return);
    QCOMPARE(seen, QStringList({u"down %1"_s.arg(int(Qt::Key_Return)), u"up %1"_s.arg(int(Qt::Key_Return))}));
    seen.clear();
    QTest::keyClick(form.Edit(), Qt::Key_Tab);
    // Only the first entry is compared, because the focus leaves the control while Tab is handled;
    // the next two lines check that no tab character was pressed and where the focus went.
    QCOMPARE(seen.first(), u"down %1"_s.arg(int(Qt::Key_Tab)));
    QVERIFY(!seen.contains(u"press \t"_s));
    QVERIFY(form.other->hasFocus());

    // The pause timer only runs for a long list or when OnKeyPause is handled.
    QVERIFY(form.Activate());
    QTest::keyClick(form.Edit(), u'a');
    QVERIFY(!form.combo->KeyTimerActive());
    // Installing the handler starts no timer for the letter already typed; the next key does.
    form.combo->OnKeyPause = [&](QObject*) { ++form.keyPauses; };
    // The "d" replaces the selected tail behind "A", so the text searched is "Ad", which still
    // leads to ADAMS.
    QTest::keyClick(form.Edit(), u'd');
    QVERIFY(form.combo->KeyTimerActive());
    // A short list's text was processed at once; the pause only raises OnKeyPause.
    QCOMPARE(form.combo->Text(), u"ADAMS,CARL"_s);
    QTRY_COMPARE_WITH_TIMEOUT(form.keyPauses, 1, 3000);
    // The timer has stopped after raising the event once; it takes another key to start it again.
    QVERIFY(!form.combo->KeyTimerActive());
}

void TestQXComboBox::autoSelectOnEntering_data() {
    QTest::addColumn<bool>("autoSelect");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestQXComboBox::autoSelectOnEntering() {
    QFETCH(bool, autoSelect);
    Form form;
    form.Fill();
    form.combo->SetAutoSelect(autoSelect);
    form.combo->SetItemIndex(1);
    // Takes the selection away that SetItemIndex() made. Any selection found after entering then
    // comes from AutoSelect alone.
    form.Edit()->setCursorPosition(3);
    // Form::Activate() would put the focus into the combo box, but this test has to enter it from
    // outside, so it waits for the window only.
    QVERIFY(QTest::qWaitForWindowActive(form.window.get()));
    form.other->setFocus();
    // Showing and activating the window may already have given the combo box the focus, so the
    // test compares with the count at this point and not with zero.
    const int enters = form.enters;
    QTest::keyClick(form.other, Qt::Key_Tab);
    QVERIFY(form.Edit()->hasFocus());
    QCOMPARE(form.enters, enters + 1);
    if (autoSelect) {
        // The selection is made by something posted on entering, so it may not be there as soon as
        // the focus is; this waits for it.
        QTRY_COMPARE(form.Edit()->selectedText(), u"SMITH,JOHN"_s);
    } else {
        // Runs whatever entering has posted. Without it the check below would pass before a late
        // selection had its chance to appear.
        QCoreApplication::processEvents();
        QCOMPARE(form.Edit()->selectedText(), QString());
    }
    const int exits = form.exits;
    form.other->setFocus(Qt::TabFocusReason);
    QCOMPARE(form.exits, exits + 1);
}

// ---- long lists -------------------------------------------------------------------------------------

void TestQXComboBox::burstOfKeysCostsOneRequest() {
    // Checks three things about typing over a long list: a burst of letters sends one request, the
    // pause is measured from the last letter, and letters that match items already loaded send
    // none.
    LongForm form;
    QVERIFY(form.Activate());
    // Loads the first page, which costs the one request checked here; the lists are then cleared
    // so that only requests caused by typing are counted.
    form.combo->InitLongList(QString());
    QCOMPARE(form.calls.size(), 1);
    QCOMPARE(form.senders.first(), form.combo); // the owner hears from the combo box
    form.calls.clear();
    form.callTimes.clear();

    // One letter: nothing is asked while the pause runs.
    QTest::keyClick(form.Edit(), u's');
    // Read after the key has been handled, so the timer started slightly earlier. The 2 ms taken
    // off in PauseNs leave room for that and for rounding.
    const qint64 firstRelease = form.clock.nsecsElapsed();
    QVERIFY(form.combo->KeyTimerActive());
    // Until the pause ends the text stays as typed; unlike in a short list there is no completion
    // yet.
    QCOMPARE(form.combo->Text(), u"s"_s);
    // Waits inside the event loop, so the timer could fire if it were due. 150 ms is far less than
    // the pause, so no request may arrive.
    QTRY_VERIFY(form.clock.nsecsElapsed() - firstRelease >= LetterGapNs);
    QVERIFY(form.calls.isEmpty());

    // Two more letters within the pause postpone the lookup until the pause after the last.
    QTest::keyClicks(form.Edit(), u"mi"_s);
    const qint64 lastRelease = form.clock.nsecsElapsed();
    QCOMPARE(form.combo->Text(), u"smi"_s);
    QVERIFY(form.calls.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(form.calls.size(), 1, 3000);
    QVERIFY2(form.callTimes.first() - lastRelease >= PauseNs,
             qPrintable(
                 u"asked %1 ms after the last key"_s.arg((form.callTimes.first() - lastRelease) / 1000000)));
    // The first letter's pause was started anew: the request comes at least 150 + 498 = 648 ms
    // after the first letter.
    QVERIFY(form.callTimes.first() - firstRelease >= LetterGapNs + PauseNs);
    QCOMPARE(form.calls.first().StartFrom, u"SMH~"_s);
    QCOMPARE(form.calls.first().Direction, 1);
    QVERIFY(!form.combo->KeyTimerActive());
    // Three keys, but one pause: OnKeyPause follows the timer and not the keys.
    QCOMPARE(form.keyPauses, 1);

    // The found item completes the typed text, its tail selected.
    const int smith = form.FirstIndexOf(u"SMI"_s);
    QCOMPARE(form.combo->Text(), form.Display(smith));
    QCOMPARE(form.Edit()->cursorPosition(), 3);
    QCOMPARE(form.Edit()->selectedText(), form.Display(smith).mid(3));
    // The item has to be the right one in the server's file: with 100 names for each surname, the
    // first SMITH is at index 3700 and has the IEN 1000 + 7 * 3700 = 26900.
    QCOMPARE(form.combo->ItemIEN(), form.server.Ien(smith));
    // The letters raised nothing by themselves; on a long list OnChange comes once, with the
    // lookup.
    QCOMPARE(form.changes, 1);

    // Typing on inside the loaded window needs no request.
    QTest::keyClicks(form.Edit(), u"th,b"_s);
    QTRY_COMPARE_WITH_TIMEOUT(form.keyPauses, 2, 3000);
    // The page of 44 began with the ten SMITH,ANN names, so SMITH,BOB is the eleventh row and
    // already loaded. The count therefore stays at the one request of the first burst.
    QCOMPARE(form.calls.size(), 1);
    QVERIFY(form.combo->Text().startsWith(u"SMITH,BOB"_s));
    QCOMPARE(form.Edit()->cursorPosition(), 7);
}

// Both ways of finishing have to settle typed text before the pause ends; otherwise the owner
// would read the item selected before.
void TestQXComboBox::pendingTextIsLookedUpAtOnce_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("enter") << true;
    QTest::newRow("leaving the control") << false;
}

void TestQXComboBox::pendingTextIsLookedUpAtOnce() {
    QFETCH(bool, byEnter);
    LongForm form;
    QVERIFY(form.Activate());
    form.combo->InitLongList(QString());
    form.calls.clear();
    QTest::keyClicks(form.Edit(), u"tur"_s);
    QVERIFY(form.calls.isEmpty());
    if (byEnter) {
        QTest::keyClick(form.Edit(), Qt::Key_Return);
    } else {
        QTest::keyClick(form.Edit(), Qt::Key_Tab);
        QVERIFY(form.other->hasFocus());
    }
    // Compared at once and without waiting: the lookup has to happen while the key is handled, not
    // when the timer fires.
    QCOMPARE(form.calls.size(), 1);
    // "TUR" becomes "TUQ~" by the same rule as in burstOfKeysCostsOneRequest(), so the page starts
    // at the first TURNER.
    QCOMPARE(form.calls.first().StartFrom, u"TUQ~"_s);
    const int turner = form.FirstIndexOf(u"TURNER"_s);
    QCOMPARE(form.combo->ItemIEN(), form.server.Ien(turner));
    QVERIFY(form.combo->Text().startsWith(u"TURNER,"_s));
    // Nothing is left to look up when the pause ends.
    QTRY_VERIFY_WITH_TIMEOUT(!form.combo->KeyTimerActive(), 3000);
    // The early lookup has used up the pending text, so the end of the pause must not send a
    // second request for it.
    QCOMPARE(form.calls.size(), 1);
}

void TestQXComboBox::setExactByIenReloadsTheLongList() {
    LongForm form;
    // The item text is what the server is asked from: the name alone.
    form.combo->SetPieces(u"2"_s);
    form.combo->InitLongList(QString());
    form.calls.clear();
    const int i = form.FirstIndexOf(u"WILSON,DANA"_s);
    // Makes sure the name is far outside the first page of 44, so the item can't be loaded yet. In
    // the sorted file it is at 4530: 45 surnames of 100 names come first, then 30 WILSON names.
    QVERIFY(i > 100);
    // The list's own SelectByIEN() looks only at loaded items and asks for nothing, which is why
    // SetExactByIEN() needs the name as well: it tells the server where to start.
    QCOMPARE(form.List()->SelectByIEN(form.server.Ien(i)), -1); // not loaded
    const int index = form.combo->SetExactByIEN(form.server.Ien(i), form.server.Name(i));
    QVERIFY(index >= 0);
    QCOMPARE(form.calls.size(), 1);
    // The last letter is lowered by one again: "@" is the character before "A". The page after
    // "WILSON,DAN@~" starts with WILSON,DANA itself, while asking from the full name would skip
    // it.
    QCOMPARE(form.calls.first().StartFrom, u"WILSON,DAN@~"_s);
    QCOMPARE(form.calls.first().Direction, 1);
    // The index is a position in the loaded items and not in the server's file, so it must not be
    // kept across a reload.
    QCOMPARE(form.combo->ItemIndex(), index);
    QCOMPARE(form.combo->ItemIEN(), form.server.Ien(i));
    QCOMPARE(form.combo->Text(), form.server.Name(i));
    QCOMPARE(form.Edit()->selectedText(), form.server.Name(i));
}

void TestQXComboBox::synonyms() {
    {
        TQXComboBox ordinary;
        try {
            ordinary.SetHideSynonyms(true);
            // Reached only when no exception was thrown; the test then fails here instead of
            // passing silently.
            QFAIL("an ordinary list hid synonyms");
        } catch (const EZevraError& e) {
            QCOMPARE(e.Message(), u"Hide Synonyms only allowed on Long Lists"_s);
        }
    }
    LongForm form(qxcsSimple, 5000, {u"JS <SMITH,JOHN>"_s, u"JX <SMITH,EVE>"_s});
    // Allowed because LongForm has already switched the list to a long one; the order matters, as
    // the block above shows that an ordinary list throws.
    form.combo->SetHideSynonyms(true);
    QCOMPARE(form.combo->SynonymChars(), u"<>"_s);
    QObject* checkedBy = nullptr;
    form.combo->OnSynonymCheck = [&](QObject* sender, const QString& text, bool& isSynonym) {
        checkedBy = sender;
        if (text.startsWith(u"JX"_s)) {
            isSynonym = false; // the owner overrules
        }
    };
    QVERIFY(form.Activate());
    form.combo->InitLongList(u"JS"_s);
    // This event names the inner list as its sender, unlike OnNeedData or OnChange, where it is
    // the combo box. A handler shared by several combo boxes has to allow for that.
    QCOMPARE(checkedBy, form.List());
    const int js = form.List()->Items().IndexOf(u"JS <SMITH,JOHN> PHYSICIAN"_s);
    const int jx = form.List()->Items().IndexOf(u"JX <SMITH,EVE> PHYSICIAN"_s);
    QVERIFY(js >= 0 && jx >= 0);
    // A hidden synonym remains an item and only its row gets no height, so indexes don't shift and
    // the code can't take every item for a visible one.
    QVERIFY(form.List()->NativeList()->ZeroHeight(js));
    QVERIFY(!form.List()->NativeList()->ZeroHeight(jx));

    // Typing reaches the visible item.
    QTest::keyClicks(form.Edit(), u"jx"_s);
    QTRY_COMPARE_WITH_TIMEOUT(form.keyPauses, 1, 3000);
    QCOMPARE(form.combo->Text(), u"JX <SMITH,EVE> PHYSICIAN"_s);
    QCOMPARE(form.combo->ItemIndex(), jx);
    QCOMPARE(form.Edit()->selectedText(), u" <SMITH,EVE> PHYSICIAN"_s);
}

// ---- the drop-down ------------------------------------------------------------------------------------

void TestQXComboBox::dropDownGeometry_data() {
    QTest::addColumn<bool>("longList");
    QTest::addColumn<int>("dropDownCount");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("rows");
    // A short list shows the smaller of the two numbers: 8 and 5 give 5 rows, 3 and 5 give 3. A
    // long list doesn't look at what is loaded: with no items it shows 10 rows for 10, and 3 for
    // 2.
    QTest::newRow("fewer items than the count") << false << 8 << 5 << 5;
    QTest::newRow("more items than the count") << false << 3 << 5 << 3;
    QTest::newRow("long list: the count") << true << 10 << 0 << 10;
    QTest::newRow("long list: at least three rows") << true << 2 << 0 << 3;
}

void TestQXComboBox::dropDownGeometry() {
    QFETCH(bool, longList);
    QFETCH(int, dropDownCount);
    QFETCH(int, items);
    QFETCH(int, rows);
    Form form(qxcsDropDown);
    form.Fill(ShortLines.mid(0, items));
    form.combo->SetLongList(longList);
    form.combo->SetDropDownCount(dropDownCount);
    QVERIFY(form.Activate());

    QVERIFY(form.combo->DropPanel()->isHidden());
    // In drop-down style the list lives in the panel and no longer in the combo box, so it reaches
    // its owner through ParentCombo() and not through its parent widget.
    QCOMPARE(form.List()->parentWidget(), form.combo->DropPanel());
    QCOMPARE(form.List()->ParentCombo(), form.combo);
    form.combo->SetDroppedDown(true);
    QVERIFY(form.combo->DroppedDown());
    QCOMPARE(form.dropDowns, 1);
    TQXDropPanel* panel = form.combo->DropPanel();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->isWindow());
    QCOMPARE(form.List()->height(), rows * RowHeight + 5);
    QCOMPARE(form.List()->width(), form.combo->width());
    // The panel is a window of its own, so its place is in screen coordinates: directly below the
    // edit and as wide as the control. The 5 extra pixels belong to the list's height and not to a
    // row.
    QCOMPARE(panel->geometry(), QRect(form.combo->mapToGlobal(QPoint(0, form.combo->EditHeight())),
                                      QSize(form.combo->width(), rows * RowHeight + 5)));
    // The edit keeps the focus while the list is open.
    QVERIFY(form.Edit()->hasFocus());
    if (longList) {
        QVERIFY(form.List()->LongListScrollBar()->isVisible());
    }
    form.combo->SetDroppedDown(false);
    QVERIFY(panel->isHidden());
    QCOMPARE(form.dropDownCloses, 1);
}

void TestQXComboBox::dropDownByKeys() {
    Form form(qxcsDropDown);
    form.Fill();
    QVERIFY(form.Activate());

    // F4 toggles the list and leaves the selection alone; this pair accounts for the first opening
    // and the first closing counted further down.
    QTest::keyClick(form.Edit(), Qt::Key_F4);
    QVERIFY(form.combo->DroppedDown());
    QTest::keyClick(form.Edit(), Qt::Key_F4);
    QVERIFY(!form.combo->DroppedDown());

    // Down opens the list and moves through it; the edit follows.
    QTest::keyClick(form.Edit(), Qt::Key_Down);
    QVERIFY(form.combo->DroppedDown());
    // The key that opens the list also moves: with nothing selected it goes to the top item, so
    // one press gives index 0 and not merely an open list.
    QCOMPARE(form.combo->ItemIndex(), 0);
    QCOMPARE(form.combo->Text(), u"ADAMS,CARL"_s);
    QTest::keyClick(form.Edit(), Qt::Key_Down);
    QCOMPARE(form.combo->ItemIndex(), 1);
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN"_s);
    QCOMPARE(form.dropDowns, 2);

    // Typing with the list open searches it.
    QTest::keyClicks(form.Edit(), u"tho"_s);
    QVERIFY(form.combo->DroppedDown());
    // "t" finds TAYLOR and "th" already THOMAS at index 4; the keys still go to the edit, which
    // kept the focus.
    QCOMPARE(form.combo->ItemIndex(), 4);

    // Enter closes it and keeps the selection.
    QTest::keyClick(form.Edit(), Qt::Key_Return);
    QVERIFY(!form.combo->DroppedDown());
    QCOMPARE(form.combo->ItemIndex(), 4);
    QCOMPARE(form.combo->Text(), u"THOMAS,EVE"_s);
    QCOMPARE(form.dropDownCloses, 2);

    // Page Up opens a closed list as well; Escape then closes it without the owner's form being
    // involved.
    QTest::keyClick(form.Edit(), Qt::Key_PageUp);
    QVERIFY(form.combo->DroppedDown());
    QTest::keyClick(form.Edit(), Qt::Key_Escape);
    QVERIFY(!form.combo->DroppedDown());
}

void TestQXComboBox::enterAndEscapeReachTheFormOnlyWhenClosed_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("result");
    QTest::newRow("enter, closed: the default button")
        << int(Qt::Key_Return) << false << int(QDialog::Accepted);
    QTest::newRow("escape, closed: the form cancels")
        << int(Qt::Key_Escape) << false << int(QDialog::Rejected);
    QTest::newRow("enter, open: closes the list") << int(Qt::Key_Return) << true << -1;
    QTest::newRow("escape, open: closes the list") << int(Qt::Key_Escape) << true << -1;
}

// The combo box sits in a dialog with a default button, so a key it passes on shows in the
// dialog's result, and a key it keeps leaves the dialog running.
void TestQXComboBox::enterAndEscapeReachTheFormOnlyWhenClosed() {
    QFETCH(int, key);
    QFETCH(bool, open);
    QFETCH(int, result);
    QDialog dialog;
    auto* ok = new QPushButton(u"OK"_s, &dialog);
    ok->setGeometry(300, 280, 80, 30);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // -1 stands for a dialog that has not finished; QDialog reports 0 for Rejected and 1 for
    // Accepted, so it can't be mistaken for either.
    int finished = -1;
    connect(&dialog, &QDialog::finished, &dialog, [&](int r) { finished = r; });
    // With a host given the Form creates no window, so form.window is null in this test.
    Form form(qxcsDropDown, &dialog);
    form.Fill();
    QVERIFY(form.Activate());
    form.combo->SetDroppedDown(open);
    QTest::keyClick(form.Edit(), Qt::Key(key));
    QCOMPARE(finished, result);
    QVERIFY(!form.combo->DroppedDown());
}

void TestQXComboBox::dropDownByMouse() {
    Form form(qxcsDropDown);
    form.Fill();
    QVERIFY(form.Activate());
    QToolButton* button = form.combo->DropButton();
    QVERIFY(button);
    // The button is a child of the edit and takes no focus, so a click on it leaves the edit
    // focused and the keys keep working on the open list.
    QCOMPARE(button->parentWidget(), form.Edit());
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(form.combo->DroppedDown());
    QVERIFY(form.Edit()->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!form.combo->DroppedDown());

    // A click on an item selects it, reports it, and the release closes the list.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(form.combo->DroppedDown());
    form.ClickRow(3);
    QCOMPARE(form.combo->ItemIndex(), 3);
    QCOMPARE(form.combo->Text(), u"TAYLOR,BOB"_s);
    QCOMPARE(form.Edit()->selectedText(), u"TAYLOR,BOB"_s);
    // One click on an item raises each of OnClick, OnChange and OnMouseClick once, so an owner
    // that handles several of them acts several times.
    QCOMPARE(form.clicks, 1);
    QCOMPARE(form.changes, 1);
    QCOMPARE(form.mouseClicks, 1);
    QVERIFY(!form.combo->DroppedDown());
    QVERIFY(form.combo->DropPanel()->isHidden());
    QCOMPARE(form.dropDowns, 2);
    QCOMPARE(form.dropDownCloses, 2);
}

void TestQXComboBox::pressOutsideClosesAndGoesNoFurther() {
    Form form(qxcsDropDown);
    form.Fill();
    auto* button = new QPushButton(u"Elsewhere"_s, form.window.get());
    button->setGeometry(200, 260, 100, 30);
    button->show();
    int pressed = 0;
    connect(button, &QPushButton::clicked, button, [&] { ++pressed; });
    QVERIFY(form.Activate());
    form.combo->SetDroppedDown(true);
    // While the list is open the panel watches mouse presses elsewhere; that has to end with the
    // drop-down, or the form would lose the next press too.
    QVERIFY(form.combo->DropPanel()->Capturing());

    // Through the form's window, as the pointer does: the press must not move the focus or
    // reach the button.
    QWindow* window = form.window->windowHandle();
    // A click on a QWindow takes its position in that window, so the button's centre is mapped to
    // it first.
    const QPoint at = button->mapTo(form.window.get(), button->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QVERIFY(!form.combo->DroppedDown());
    QVERIFY(!form.combo->DropPanel()->Capturing());
    QCOMPARE(pressed, 0);
    QVERIFY(form.Edit()->hasFocus());
    // With the list closed the button works again.
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCOMPARE(pressed, 1);

    // A press on the drop button toggles the list; it does not count as outside.
    form.combo->SetDroppedDown(true);
    QToolButton* drop = form.combo->DropButton();
    QTest::mouseClick(window, Qt::LeftButton, {}, drop->mapTo(form.window.get(), drop->rect().center()));
    QVERIFY(!form.combo->DroppedDown());
}

void TestQXComboBox::scrollBarClickKeepsTheLongListOpen() {
    LongForm form(qxcsDropDown);
    QVERIFY(form.Activate());
    form.combo->InitLongList(QString());
    form.combo->SetDroppedDown(true);
    QScrollBar* bar = form.List()->LongListScrollBar();
    QVERIFY(bar->isVisible());
    // Taken after opening, since the test only asks that the first visible row moves down, not by
    // how many rows.
    const int top = form.List()->TopIndex();
    // The groove below the thumb: one page down.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - bar->width() - 4));
    QVERIFY(form.combo->DroppedDown());
    QVERIFY(form.List()->TopIndex() > top);
}

void TestQXComboBox::closingRestoresTheFormsHints() {
    Form form(qxcsDropDown);
    form.Fill();
    form.other->setToolTip(u"Type here"_s);
    QVERIFY(form.Activate());
    form.combo->SetDroppedDown(true);
    // The pointer over the open list blanks the form's hints ...
    TQXDropPanel* panel = form.combo->DropPanel();
    // The panel is a separate window, so the move goes to its own window handle, with the row's
    // point mapped from the viewport to the panel.
    QTest::mouseMove(panel->windowHandle(), form.List()->viewport()->mapTo(panel, form.RowPoint(1)));
    QTRY_VERIFY(TQXListBox::HintsSaved());
    QCOMPARE(form.other->toolTip(), QString());
    // ... and closing the list brings them back.
    form.combo->SetDroppedDown(false);
    // The saved state belongs to the class and not to one list box, so a list that closed without
    // restoring it would affect the other forms and later tests.
    QVERIFY(!TQXListBox::HintsSaved());
    QCOMPARE(form.other->toolTip(), u"Type here"_s);
}

void TestQXComboBox::closedByMovingDisablingAndLeaving_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("moving") << u"move"_s;
    QTest::newRow("resizing") << u"resize"_s;
    QTest::newRow("disabling") << u"disable"_s;
    QTest::newRow("leaving") << u"leave"_s;
    QTest::newRow("another window") << u"window"_s;
    QTest::newRow("style change") << u"style"_s;
}

void TestQXComboBox::closedByMovingDisablingAndLeaving() {
    QFETCH(QString, how);
    Form form(qxcsDropDown);
    form.Fill();
    QVERIFY(form.Activate());
    form.combo->SetDroppedDown(true);
    QVERIFY(form.combo->DroppedDown());
    // Used as a rival window in one row only; in the other rows it is never shown.
    QWidget another;
    if (how == u"move") {
        form.combo->move(20, 30);
    } else if (how == u"resize") {
        form.combo->resize(200, form.combo->height());
    } else if (how == u"disable") {
        form.combo->setEnabled(false);
        QCOMPARE(form.combo->DropButtonGlyph(), u"BMP_CBODOWN_DISABLED"_s);
    } else if (how == u"leave") {
        form.other->setFocus(Qt::TabFocusReason);
    } else if (how == u"window") {
        another.resize(100, 100);
        another.show();
        another.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&another));
    } else {
        // Sets the style the control already has. That alone must close the list, and the panel
        // still exists for the check below.
        form.combo->SetStyle(qxcsDropDown);
    }
    QTRY_VERIFY(!form.combo->DroppedDown());
    QVERIFY(form.combo->DropPanel()->isHidden());
    // Exactly one OnDropDownClose, also where several events, such as losing the focus and being
    // disabled, may ask for the closing.
    QCOMPARE(form.dropDownCloses, 1);
}

// ---- check boxes --------------------------------------------------------------------------------------

void TestQXComboBox::checkBoxModeSettings() {
    Form form;
    form.Fill();
    QVERIFY(form.combo->AutoSelect());
    // One setter changes several properties: ListItemsOnly goes on, AutoSelect goes off, and the
    // edit moves into a panel that draws the frame in its place. Code that sets those properties
    // itself has to do so afterwards.
    form.combo->SetCheckBoxes(true);
    QVERIFY(form.combo->CheckBoxes());
    QVERIFY(form.List()->CheckBoxes());
    QVERIFY(form.combo->ListItemsOnly());
    QVERIFY(!form.combo->AutoSelect());
    QVERIFY(form.combo->EditPanel());
    QCOMPARE(form.Edit()->parentWidget(), form.combo->EditPanel());
    QVERIFY(!form.Edit()->hasFrame());
    QVERIFY(form.Edit()->CaretHidden());
    QCOMPARE(form.Edit()->palette().color(QPalette::Base), form.combo->CheckBoxEditColor());
    // One character for each item in row order, "0" for unchecked; no item is checked at the
    // start.
    QCOMPARE(form.combo->CheckedString(), u"00000"_s);

    // The focus rectangle is the panel's while the edit has the focus.
    QVERIFY(form.Activate());
    QVERIFY(form.combo->EditPanel()->Focused());
    form.other->setFocus();
    QVERIFY(!form.combo->EditPanel()->Focused());

    // Turning ListItemsOnly off ends check-box mode.
    form.combo->SetListItemsOnly(false);
    QVERIFY(!form.combo->CheckBoxes());
    QVERIFY(!form.combo->EditPanel());
    QCOMPARE(form.Edit()->parentWidget(), form.combo);
    QVERIFY(form.Edit()->hasFrame());
    QVERIFY(!form.Edit()->CaretHidden());

    // Checking an item turns ListItemsOnly on.
    form.combo->SetCheckBoxes(true);
    form.combo->SetListItemsOnly(false);
    form.combo->SetCheckBoxes(false);
    // The starting point for the next step: both modes are off, so ListItemsOnly can only come
    // back through SetChecked().
    QVERIFY(!form.combo->ListItemsOnly());
    form.combo->SetChecked(0, true);
    QVERIFY(form.combo->ListItemsOnly());
}

void TestQXComboBox::checkStripOkAndCancel_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("changes");
    // Cancel puts back the check states of the moment of opening and raises no OnChange; OK
    // with changes raises OnChange once.
    QTest::newRow("OK button") << u"ok"_s << u"01010"_s << u"SMITH,JOHN, TAYLOR,BOB"_s << 1;
    QTest::newRow("Cancel button") << u"cancel"_s << u"01000"_s << u"SMITH,JOHN"_s << 0;
    QTest::newRow("Enter is OK") << u"enter"_s << u"01010"_s << u"SMITH,JOHN, TAYLOR,BOB"_s << 1;
    QTest::newRow("Escape is Cancel") << u"escape"_s << u"01000"_s << u"SMITH,JOHN"_s << 0;
}

void TestQXComboBox::checkStripOkAndCancel() {
    QFETCH(QString, how);
    QFETCH(QString, checked);
    QFETCH(QString, text);
    QFETCH(int, changes);
    Form form(qxcsDropDown);
    form.Fill();
    form.combo->SetCheckBoxes(true);
    // Row 1 is checked before the list opens, so "01000" is the state that Cancel has to bring
    // back.
    form.combo->SetCheckedString(u"01000"_s);
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN"_s);
    QVERIFY(form.Activate());
    form.changes = 0;

    QTest::keyClick(form.Edit(), Qt::Key_F4);
    QVERIFY(form.combo->DroppedDown());
    TQXDropPanel* panel = form.combo->DropPanel();
    const int listH = 5 * RowHeight + 5;
    // The list takes 5 * 16 + 5 = 85 pixels, and the strip with the two buttons adds its own
    // height below it.
    QCOMPARE(panel->height(), listH + TQXDropPanel::ButtonStripHeight);
    // Cancel takes the width that OK leaves, so an odd width has no gap: 201 would give 100 and
    // 101, while the Form's 250 gives 125 each.
    const int half = form.combo->width() / 2;
    QCOMPARE(panel->OKButton()->geometry(), QRect(0, listH, half, 21));
    QCOMPARE(panel->CancelButton()->geometry(), QRect(half, listH, form.combo->width() - half, 21));
    QCOMPARE(panel->OKButton()->text(), u"OK"_s);
    QCOMPARE(panel->CancelButton()->text(), u"Cancel"_s);

    // A click on a check box keeps the list open and shows the checked items at once.
    form.ClickRow(3, 5);
    QVERIFY(form.combo->DroppedDown());
    QCOMPARE(form.combo->CheckedString(), u"01010"_s);
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN, TAYLOR,BOB"_s);
    // With the strip shown, OnChange waits for OK, although the text already shows the new checks;
    // an owner reading the text now sees a state that may yet be cancelled.
    QCOMPARE(form.changes, 0);

    if (how == u"ok") {
        QTest::mouseClick(panel->OKButton(), Qt::LeftButton);
    } else if (how == u"cancel") {
        QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
    } else if (how == u"enter") {
        QTest::keyClick(form.Edit(), Qt::Key_Return);
    } else {
        QTest::keyClick(form.Edit(), Qt::Key_Escape);
    }
    QVERIFY(!form.combo->DroppedDown());
    QCOMPARE(form.combo->CheckedString(), checked);
    QCOMPARE(form.combo->Text(), text);
    QCOMPARE(form.changes, changes);

    // Opening and closing without changes raises nothing.
    QTest::keyClick(form.Edit(), Qt::Key_F4);
    QTest::keyClick(form.Edit(), Qt::Key_F4);
    QCOMPARE(form.changes, changes);
}

void TestQXComboBox::checkChangesInSimpleStyle() {
    Form form;
    form.Fill();
    form.combo->SetCheckBoxes(true);
    QVERIFY(form.Activate());
    form.changes = 0;

    form.ClickRow(2, 5); // the check box
    // In simple style there is no OK to wait for, so each check raises OnChange at once.
    QCOMPARE(form.combo->CheckedString(), u"00100"_s);
    QCOMPARE(form.combo->Text(), u"SMYTHE,ANN"_s);
    QCOMPARE(form.changes, 1);

    // Space toggles the selected item's check.
    form.combo->SetItemIndex(0);
    QTest::keyClick(form.Edit(), Qt::Key_Space);
    QCOMPARE(form.combo->CheckedString(), u"10100"_s);
    // The text lists the checked items in row order: ADAMS was checked after SMYTHE but comes
    // first.
    QCOMPARE(form.combo->Text(), u"ADAMS,CARL, SMYTHE,ANN"_s);
    QCOMPARE(form.Edit()->selectedText(), QString());
    QCOMPARE(form.changes, 2);
    QTest::keyClick(form.Edit(), Qt::Key_Space);
    QCOMPARE(form.combo->CheckedString(), u"00100"_s);
    QCOMPARE(form.changes, 3);

    // A click on the text of an item selects without checking, and raises no OnChange.
    form.ClickRow(4);
    QCOMPARE(form.combo->ItemIndex(), 4);
    QCOMPARE(form.combo->CheckedString(), u"00100"_s);
    // In check-box mode the text stands for the checked items, so it stays the same although the
    // selection has moved to row 4.
    QCOMPARE(form.combo->Text(), u"SMYTHE,ANN"_s);
    QCOMPARE(form.changes, 3);
}

void TestQXComboBox::checkedTextCanBeRewritten() {
    Form form;
    form.Fill();
    QObject* sender = nullptr;
    form.combo->OnCheckedText = [&](QObject* s, int numChecked, QString& text) {
        sender = s;
        // Below two the handler leaves the text untouched, so one checked item shows its own name
        // and only the second check brings the rewritten text.
        if (numChecked > 1) {
            text = u"%1 providers"_s.arg(numChecked);
        }
    };
    form.combo->SetCheckBoxes(true);
    form.combo->SetChecked(1, true);
    QCOMPARE(form.combo->Text(), u"SMITH,JOHN"_s);
    QCOMPARE(sender, form.List());
    form.combo->SetChecked(4, true);
    QCOMPARE(form.combo->Text(), u"2 providers"_s);
    form.combo->SetItemIndex(0);
    // Selecting an item must not replace the rewritten text by that item's name.
    QCOMPARE(form.combo->Text(), u"2 providers"_s);
}

// ---- layout and appearance -------------------------------------------------------------------------

void TestQXComboBox::layout_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("templateField");
    QTest::addColumn<bool>("checkBoxes");
    QTest::newRow("simple") << int(qxcsSimple) << false << false;
    QTest::newRow("drop-down") << int(qxcsDropDown) << false << false;
    QTest::newRow("template") << int(qxcsSimple) << true << false;
    QTest::newRow("simple, check boxes") << int(qxcsSimple) << false << true;
    QTest::newRow("drop-down, check boxes") << int(qxcsDropDown) << false << true;
}

void TestQXComboBox::layout() {
    QFETCH(int, style);
    QFETCH(bool, templateField);
    QFETCH(bool, checkBoxes);
    // The braces are needed: with round brackets the line would declare a function that takes a
    // parameter named style, not a Form.
    Form form{TQXComboStyle(style)};
    form.Fill();
    form.combo->SetTemplateField(templateField);
    form.combo->SetCheckBoxes(checkBoxes);
    form.combo->resize(200, 150);
    // A template field is a drop-down whatever style was set, and Style() reports it so.
    const bool dropDown = style == qxcsDropDown || templateField;
    QCOMPARE(form.combo->Style(), dropDown ? qxcsDropDown : qxcsSimple);

    const int h = form.combo->fontMetrics().height();
    const int editH = templateField ? h : h + 8;
    QCOMPARE(form.combo->EditHeight(), editH);
    // A drop-down ignores the 150 pixels asked for and keeps the height of its edit; a simple one
    // gives the rest to the list.
    QCOMPARE(form.combo->height(), dropDown ? editH : 150);
    QCOMPARE(form.Edit()->hasFrame(), !templateField && !checkBoxes);
    if (checkBoxes) {
        QCOMPARE(form.combo->EditPanel()->geometry(), QRect(0, 0, 200, editH));
        // The edit leaves room for the panel's frame: 2 pixels left and right, 3 above and 2
        // below, so a width of 200 gives 196.
        QCOMPARE(form.Edit()->geometry(), QRect(2, 3, 196, editH - 5));
    } else {
        QCOMPARE(form.Edit()->geometry(), QRect(0, 0, 200, editH));
    }
    if (dropDown) {
        QToolButton* button = form.combo->DropButton();
        const int editW = form.Edit()->width();
        const int buttonH = templateField ? editH - 1 : editH - 5;
        QCOMPARE(button->width(), 13);
        QCOMPARE(button->height(), buttonH);
        // The button is 13 pixels wide, so it ends 5 pixels short of the edit's right side, or 1
        // in a template field. In a 200 pixel edit the x positions are 182 and 186.
        QCOMPARE(button->x(), editW - (templateField ? 14 : 18));
        QVERIFY(button->y() >= 0 && button->geometry().bottom() < form.Edit()->height());
    } else {
        QVERIFY(!form.combo->DropButton());
        QCOMPARE(form.List()->geometry(), QRect(0, editH, 200, 150 - editH));
    }

    // Back to the other style: the parts follow.
    form.combo->SetTemplateField(false);
    form.combo->SetStyle(dropDown ? qxcsSimple : qxcsDropDown);
    if (dropDown) {
        QVERIFY(!form.combo->DropButton());
        QVERIFY(!form.combo->DropPanel());
        QCOMPARE(form.List()->parentWidget(), form.combo);
        QVERIFY(!form.List()->ParentCombo());
        QVERIFY(!form.List()->isHidden());
        // As a drop-down the control had shrunk to the edit's height, so the list needs a new size
        // before its place can be checked.
        form.combo->resize(200, 150);
        QCOMPARE(form.List()->geometry(), QRect(0, h + 8, 200, 150 - h - 8));
    } else {
        QVERIFY(form.combo->DropButton());
        QCOMPARE(form.List()->parentWidget(), form.combo->DropPanel());
        QCOMPARE(form.combo->height(), h + 8);
    }
}

void TestQXComboBox::textStopsShortOfTheButton() {
    Form form(qxcsDropDown);
    QVERIFY(form.Activate());
    // Sixty wide letters don't fit into 250 pixels, so the edit has to scroll to show the caret at
    // the end.
    form.combo->SetText(QString(60, u'W'));
    form.Edit()->end(false);
    form.Edit()->grab(); // the line edit scrolls its text when it paints
    // The rectangle is in the edit's coordinates, and the button is a child of the edit, so the
    // two x values can be compared directly.
    const QRect caret = form.Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(caret.center().x() < form.combo->DropButton()->x(),
             qPrintable(
                 u"caret at %1, button at %2"_s.arg(caret.center().x()).arg(form.combo->DropButton()->x())));
}

void TestQXComboBox::dropButtonGlyph_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("black");
    QTest::addColumn<QString>("glyph");
    // The name is built from two independent states: black mode adds a prefix and being disabled a
    // suffix, so the rows cover all four combinations.
    QTest::newRow("enabled") << true << false << u"BMP_CBODOWN"_s;
    QTest::newRow("disabled") << false << false << u"BMP_CBODOWN_DISABLED"_s;
    QTest::newRow("black") << true << true << u"BLACK_BMP_CBODOWN"_s;
    QTest::newRow("black, disabled") << false << true << u"BLACK_BMP_CBODOWN_DISABLED"_s;
}

void TestQXComboBox::dropButtonGlyph() {
    QFETCH(bool, enabled);
    QFETCH(bool, black);
    QFETCH(QString, glyph);
    TQXComboBox combo;
    QCOMPARE(combo.DropButtonGlyph(), QString());
    combo.SetStyle(qxcsDropDown);
    combo.setEnabled(enabled);
    combo.SetBlackColorMode(black);
    QCOMPARE(combo.DropButtonGlyph(), glyph);
    QVERIFY(!DropButtonGlyphImage(glyph).isNull());
    QCOMPARE(combo.ListBox()->BlackColorMode(), black);
    // Both images are converted to one format first, as images holding the same pixels in
    // different formats could otherwise compare as different.
    QCOMPARE(combo.DropButton()->icon().pixmap(QSize(7, 4)).toImage().convertToFormat(QImage::Format_ARGB32),
             DropButtonGlyphImage(glyph).toImage().convertToFormat(QImage::Format_ARGB32));
}

void TestQXComboBox::passThrough() {
    Form form;
    form.combo->SetPieces(u"2,3"_s);
    form.combo->Items().Add(u"7^SMITH,JOHN^PHYSICIAN"_s);
    QCOMPARE(form.combo->DisplayText(0), u"SMITH,JOHN PHYSICIAN"_s);
    // The items already in the list are split anew with the new delimiter, so the whole line
    // becomes piece 1.
    form.combo->SetDelimiter(u'|');
    QCOMPARE(form.combo->DisplayText(0), QString()); // no second or third piece now
    form.combo->SetDelimiter(u'^');
    // With tab positions the pieces are joined by a tab instead of a space, which also changes the
    // text that lookups by display text have to match.
    form.combo->SetTabPositions(u"10,20"_s);
    QCOMPARE(form.combo->DisplayText(0), u"SMITH,JOHN\tPHYSICIAN"_s);
    // The positions have to ascend. The bad value throws and the old "10,20" remains in force.
    QVERIFY_THROWS_EXCEPTION(EZevraError, form.combo->SetTabPositions(u"20,10"_s));
    QCOMPARE(form.combo->TabPositions(), u"10,20"_s);

    form.combo->SetCaption(u"Encounter Provider"_s);
    auto* label = form.combo->findChild<QLabel*>(u"Caption"_s);
    QVERIFY(label);
    QCOMPARE(label->text(), u"Encounter Provider"_s);
    QVERIFY(form.combo->SupportsDynamicProperty(DynaPropAccessibilityCaption));
    QCOMPARE(form.combo->GetDynamicProperty(DynaPropAccessibilityCaption), u"Encounter Provider"_s);

    form.combo->SetMaxLength(0);
    QCOMPARE(form.combo->MaxLength(), 0);
    form.combo->SetMaxLength(4);
    QCOMPARE(form.Edit()->maxLength(), 4);

    form.combo->SetColor(QColor(255, 251, 240));
    QCOMPARE(form.List()->palette().color(QPalette::Base), QColor(255, 251, 240));
    QCOMPARE(form.Edit()->palette().color(QPalette::Base), QColor(255, 251, 240));

    // The reference 42 is kept beside the item and is separate from its IEN 8; the new item
    // follows the first one, at index 1.
    form.combo->AddReference(u"8^JONES,ANN^NURSE"_s, 42);
    QCOMPARE(form.combo->IndexOfReference(42), 1);
    QCOMPARE(form.combo->GetIEN(1), qint64(8));
}

void TestQXComboBox::dragsOverTheEditAreTheControls() {
    Form form;
    QMimeData data;
    data.setText(u"dragged"_s);
    QList<QPoint> over;
    QList<QPoint> dropped;
    const QPoint inEdit(30, 5);
    // The handlers report positions in the combo box, while the events below are sent in the
    // edit's coordinates.
    const QPoint expected = form.Edit()->mapTo(form.combo, inEdit);

    // The owner's handlers take drags over the edit, in the control's coordinates.
    form.combo->OnDragOver = [&](QObject* sender, QObject*, int x, int y, bool& accept) {
        QCOMPARE(sender, form.combo);
        over << QPoint(x, y);
        accept = true;
    };
    form.combo->OnDragDrop = [&](QObject* sender, QObject*, int x, int y) {
        QCOMPARE(sender, form.combo);
        dropped << QPoint(x, y);
    };
    QDragEnterEvent enter(inEdit, Qt::CopyAction, &data, Qt::LeftButton, {});
    // Starts the event as not accepted, so acceptance found afterwards has to come from the
    // control.
    enter.ignore();
    QCoreApplication::sendEvent(form.Edit(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(inEdit, Qt::CopyAction, &data, Qt::LeftButton, {});
    move.ignore();
    QCoreApplication::sendEvent(form.Edit(), &move);
    QVERIFY(move.isAccepted());
    // Entering and moving each call OnDragOver, so the same point is expected twice.
    QCOMPARE(over, QList<QPoint>({expected, expected}));
    QDropEvent drop(inEdit, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(form.Edit(), &drop);
    QCOMPARE(dropped, QList<QPoint>{expected});
    QCOMPARE(form.combo->Text(), QString()); // the owner's drop, not the edit's
}

// Supplies main() with a QApplication. The include after it brings in the generated code for the
// class above, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(TestQXComboBox)
#include "tst_qxcombobox.moc"
