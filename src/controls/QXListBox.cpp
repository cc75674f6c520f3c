/*
 * Implements a list box on QListView that keeps two stores in step by row: FList, the model with
 * the display texts and per-row records, and FMItems->MList, the raw lines those texts are made
 * from by Translate. Edits made through FMItems come back through TPlainText to the Native*
 * methods, which also keep the focus, the item tip and the scroll shift right. In long-list mode
 * the rows below FWindow's water mark are the short list and the rest is a window of data.
 * Scrolling, focus moves and typed text call RequestData, which raises OnNeedData, and ForDataUse
 * merges the lines it is given. Selection changes funnel into DoChange, which stays silent while
 * FInNativeOp or FSelectionGuard is set, so code that changes both stores must finish before
 * calling it.
 */
#include "controls/QXListBox.h"

#include "common/Pieces.h"
#include "common/ui/ItemFocus.h"
#include "controls/QXCheckImages.h"
#include "controls/QXItemTip.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// Width of the check-box column at the left of each item.
constexpr int CheckColumnWidth = 15;
// The item text starts this far in from the item's edge.
constexpr int TextMargin = 2;

// One widget's saved tool tip. The QPointer turns null when the widget is destroyed, so restoring
// can skip widgets that went away while the tips were blank.
struct THintRecord {
    QPointer<QWidget> Object;
    QString ObjectName;
    QString ObjectHint;
};

// The tool tips of a form while they are blanked (one set per process).
QList<THintRecord>& HintRecords() {
    // Built on the first call, so the list does not depend on the order in which static objects of
    // the program are initialized.
    static QList<THintRecord> records;
    return records;
}
// True from the moment a form's tips are blanked until they are put back. It bars a second save,
// which would record the blanked, empty tips over the real ones.
bool HintsAreSaved = false;

QString ListIndexOutOfBounds() {
    return u"List Index Out of Bounds"_s;
}

// Counts nesting of a guarded section on a member counter.
class TNestGuard {
public:
    // A counter rather than a flag lets guarded sections nest: DoChange stays silent until the
    // outermost one ends. The destructor also covers early returns, such as the empty range in
    // NativeDeleteRange. Copying is deleted because a copy would count down twice for one count
    // up, and the counter must outlive the guard because it is held by reference.
    explicit TNestGuard(int& counter) : FCounter(counter) { ++FCounter; }
    ~TNestGuard() { --FCounter; }
    TNestGuard(const TNestGuard&) = delete;
    TNestGuard& operator=(const TNestGuard&) = delete;

private:
    int& FCounter;
};

} // namespace

// ---- the native list's texts as TQXStrings sees them ------------------------------------------

class TQXListBox::TPlainText : public TQXPlainText {
public:
    explicit TPlainText(TQXListBox* owner) : FOwner(owner) {}
    int Count() const override { return FOwner->FList->Count(); }
    QString Get(int index) const override {
        return FOwner->FList->IsValid(index) ? FOwner->FList->Text(index) : QString();
    }
    // An index out of range is ignored. While synonyms are hidden the new text can change whether
    // the row counts as one, so its zero-height mark is worked out again and a new layout is
    // scheduled.
    void Put(int index, const QString& text) override {
        if (!FOwner->FList->IsValid(index)) {
            return;
        }
        FOwner->FList->SetText(index, text);
        if (FOwner->FHideSynonyms) {
            FOwner->FList->SetZeroHeight(index, FOwner->IsSynonym(text));
            FOwner->scheduleDelayedItemsLayout();
        }
    }
    int Add(const QString& text) override { return FOwner->NativeAdd(text); }
    int Insert(int index, const QString& text) override { return FOwner->NativeInsert(index, text); }
    void Delete(int index) override { FOwner->NativeDelete(index); }
    void Clear() override { FOwner->NativeClear(); }
    QObject* GetObject(int index) const override {
        return FOwner->FList->IsValid(index) ? FOwner->FList->Record(index).UserObject : nullptr;
    }
    void PutObject(int index, QObject* object) override {
        if (FOwner->FList->IsValid(index)) {
            FOwner->FList->Record(index).UserObject = object;
        }
    }
    // These calls nest through the counter in SuspendRedraw, so each BeginUpdate needs its
    // EndUpdate or the box stays without repaints.
    void BeginUpdate() override { FOwner->SuspendRedraw(); }
    void EndUpdate() override { FOwner->ResumeRedraw(); }
    void Changed() override { FOwner->DoChange(); }

private:
    TQXListBox* FOwner;
};

// ---- the view's delegate: measuring and drawing go to the list box ------------------------------

class TQXListBox::TDelegate : public QStyledItemDelegate {
public:
    explicit TDelegate(TQXListBox* owner) : QStyledItemDelegate(owner), FOwner(owner) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        FOwner->DrawItem(painter, option, index.row());
    }
    // A hidden synonym is a row of height 0: it stays in the model and keeps its index, so row
    // numbers still match the raw lines. Code that walks over visible rows must therefore test
    // ZeroHeight itself.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int row = index.row();
        const bool zero = FOwner->FList->IsValid(row) && FOwner->FList->ZeroHeight(row);
        // The view widens every row to its viewport; only the height matters here.
        return {1, zero ? 0 : FOwner->FItemHeight};
    }

private:
    TQXListBox* FOwner;
};

// ---- construction ----------------------------------------------------------------------------------

QString TQXListBox::SeparatorLine() {
    // A caret followed by 76 underscores. When the delimiter is the caret, piece 1 of this line is
    // empty, so GetIEN gives 0 for it.
    return u"^"_s + QString(76, u'_');
}

// The list box's two lists as the long-list window sees them.
class TQXListBox::TLongListItems : public TQXLongListItems {
public:
    // Line gives the raw text and DisplayText the translated one. Inserts go through FMItems so
    // that both stores receive the line, and deletes go through the box's DeleteItems, which
    // removes a whole range from both at once.
    explicit TLongListItems(TQXListBox& list) : FListBox(list) {}
    int Count() const override { return FListBox.Count(); }
    QString Line(int index) const override { return FListBox.FMItems->MList.at(index); }
    QString DisplayText(int index) const override { return FListBox.FList->Text(index); }
    QString Translate(const QString& line) const override { return FListBox.Translate(line); }
    int FindByPrefix(const QString& text) override { return FListBox.FindByPrefix(text); }
    void InsertLine(int index, const QString& line) override { FListBox.FMItems->Insert(index, line); }
    void AddLine(const QString& line) override { FListBox.FMItems->Add(line); }
    void DeleteItems(int first, int last) override { FListBox.DeleteItems(first, last); }

private:
    TQXListBox& FListBox;
};

// FWindow's initializer dereferences FLongListItems, so that member has to be initialized first.
// At this point TLongListItems may do no more than keep the reference, because FList and FMItems
// are created further down in the body.
TQXListBox::TQXListBox(QWidget* parent)
    : QListView(parent), FLongListItems(std::make_unique<TLongListItems>(*this)),
      FWindow(std::make_unique<TQXLongListWindow>(*FLongListItems)) {
    FList = new TQXListModel(this);
    setModel(FList);
    FDelegate = new TDelegate(this);
    setItemDelegate(FDelegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Scrolling per item makes the value of the view's vertical bar a row number. TopIndex and
    // SetTopIndex read and write it as such, so pixel scrolling would break both.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform sizes let the view measure one row and use its size for the others. That holds while
    // the rows share a height, so the variable style and hidden synonyms switch it off.
    setUniformItemSizes(true);
    // The control decides itself when the view scrolls (a long list's top is its own).
    setAutoScroll(false);
    setTabKeyNavigation(false);
    setMouseTracking(true);
    FItemTipColor = palette().color(QPalette::Base);
    FItemHeight = fontMetrics().height() + 2;
    FPlainText = std::make_unique<TPlainText>(this);
    FMItems =
        std::make_unique<TQXStrings>(FPlainText.get(), [this](const QString& s) { return Translate(s); });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would hang on the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { DoChange(); });
    TItemTip::Acquire();
    UpdateLargeChange();
}

// The selection signal is cut first, because the base class destructors run after this class's
// members are gone and must not reach DoChange. The tip is hidden if it belongs to this box, and
// Release pairs with the constructor's Acquire. A caption placed on a host widget is deleted here,
// since it would otherwise live as long as the host; one parented to this box goes with its other
// children.
TQXListBox::~TQXListBox() {
    if (selectionModel()) {
        selectionModel()->disconnect(this);
    }
    if (TItemTip* tip = TItemTip::Instance(); tip && tip->ListBox() == this) {
        tip->HideTip();
    }
    TItemTip::Release();
    if (FCaption && FCaption->parent() != this) {
        delete FCaption.data();
    }
}

// The display text depends on the delimiter, the pieces and the white-space character. A setter
// that changes one of these has to call RebuildItems, or the rows shown would no longer match
// their raw lines.
QString TQXListBox::Translate(const QString& raw) const {
    return DisplayTextOf(raw, FDelimiter, FPieces, FWhiteSpace);
}

// ---- the native list's operations with the waterline rules -------------------------------------

int TQXListBox::NativeAdd(const QString& text) {
    // The row is chosen in this order: in a long list, outside a data request, FWindow names a row
    // for the water mark; otherwise a sorted list uses the text's sorted position; otherwise the
    // line goes at the end. The guard keeps DoChange quiet while FList has the new row but the raw
    // lines may not.
    TNestGuard guard(FInNativeOp);
    int row;
    if (FLongList && !FFromNeedData) {
        // Items the program adds form the short list above the data.
        row = FWindow->ShortListRow(FWindow->WaterMark());
    } else if (FSorted) {
        row = FList->SortedPosition(text);
    } else {
        row = FList->Count();
    }
    // Decided before the insert, so that the row enters the model with its final height and a
    // synonym does not show up for a moment.
    const bool zero = FHideSynonyms && IsSynonym(text);
    return FList->Insert(row, text, TItemRec{}, zero);
}

int TQXListBox::NativeInsert(int index, const QString& text) {
    TNestGuard guard(FInNativeOp);
    // Clamping to Count() rather than Count() - 1 allows an append: in a list of 4 rows, index 9
    // becomes 4 and index -2 becomes 0.
    int row = std::clamp(index, 0, FList->Count());
    if (FLongList && !FFromNeedData) {
        row = FWindow->ShortListRow(row);
    } else if (FFromNeedData && FWindow->DataInserted(row)) {
        // The remembered top item is pushed down by every line inserted above it.
        ++FScrollShift;
    }
    const bool zero = FHideSynonyms && IsSynonym(text);
    return FList->Insert(row, text, TItemRec{}, zero);
}

void TQXListBox::NativeDelete(int index) {
    NativeDeleteRange(index, index);
}

// Both ends are clamped, so in a list of 5 rows the range -1 to 99 becomes 0 to 4. An empty list
// gives last = -1 and returns at once.
void TQXListBox::NativeDeleteRange(int first, int last) {
    TNestGuard guard(FInNativeOp);
    first = std::max(first, 0);
    last = std::min(last, FList->Count() - 1);
    if (first > last) {
        return;
    }
    if (FLongList && !FFromNeedData) {
        // FWindow is told before the rows leave the model, as it is given their old row numbers.
        // Outside a request it is told that short-list rows go; during a request the count it
        // returns is taken off FScrollShift, the counterpart of the increment in NativeInsert.
        FWindow->ShortListRemoved(first, last);
    }
    if (FFromNeedData) {
        FScrollShift -= FWindow->DataRemoved(first, last);
    }
    if (TItemTip* tip = TItemTip::Instance(); tip && tip->ListBox() == this) {
        tip->HideTip();
    }
    FList->RemoveRange(first, last);
    // A focus past the new end moves to the last row, and to -1 when no rows are left.
    if (FFocusIndex >= FList->Count()) {
        FFocusIndex = FList->Count() - 1;
    }
}

// Resets the row state that belongs to the old lines: the tip, the focus and, in a long list, the
// water mark. No change notice is sent from here; that is left to the caller.
void TQXListBox::NativeClear() {
    TNestGuard guard(FInNativeOp);
    HideItemTip();
    FList->Clear();
    if (FLongList) {
        FWindow->SetWaterMark(0);
    }
    FFocusIndex = -1;
    FNonSelectedIndex = -1;
}

// Removes the same range from the model and from the raw lines, so row i of one still belongs to
// row i of the other. Rows 2 to 4, for example, take 4 - 2 + 1 = 3 lines out of each. DoChange
// comes last, when both agree again, because its handler may read either of them.
void TQXListBox::DeleteItems(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    if (first > last) {
        return;
    }
    NativeDeleteRange(first, last);
    FMItems->MList.remove(first, last - first + 1);
    DoChange();
}

// ---- change notification ---------------------------------------------------------------------------

void TQXListBox::DoChange() {
    // Selection signals raised in the middle of a native operation or of a focus change stop here.
    // The code that raised the counter calls DoChange itself afterwards if a notice is due.
    if (FInNativeOp > 0 || FSelectionGuard) {
        return;
    }
    const int index = ItemIndex();
    if (index == FLastItemIndex) {
        return;
    }
    // Stored before anything else runs, so that a nested call, from the handler for instance,
    // finds the same index and returns instead of notifying again. A combo box's list keeps its
    // focus index as it is.
    FLastItemIndex = index;
    if (!FIsPartOfComboBox && index != -1) {
        FFocusIndex = index;
        SetCurrentRow(index);
    }
    if (OnChange) {
        OnChange(this);
    }
}

// ---- properties ----------------------------------------------------------------------------------

void TQXListBox::SetDelimiter(QChar value) {
    if (value == FDelimiter) {
        return;
    }
    FDelimiter = value;
    RebuildItems();
}

void TQXListBox::SetPieces(const QString& value) {
    FPieces = ParsePieceNumbers(value);
    RebuildItems();
}

// Tab arrays hold their count in element 0 and the stops from element 1 on. The array that belongs
// to the current unit is the one the caller gave; the other is derived from it by ApplyTabStops.
QString TQXListBox::TabPositions() const {
    return JoinNumbers(FTabPosInPixels ? FTabPix : FTabPos);
}

void TQXListBox::SetTabPositions(const QString& value) {
    const TQXNumbers given = ParseTabPositions(value); // raises; the old positions stay
    if (FTabPosInPixels) {
        FTabPix = given;
    } else {
        FTabPos = given;
    }
    ApplyTabStops();
    // With at least one tab stop the pieces are joined by tabs, so that they line up in columns;
    // without any they are joined by a space. Translate uses this character, hence the rebuild.
    FWhiteSpace = given[0] > 0 ? QChar(u'\t') : QChar(u' ');
    RebuildItems();
}

void TQXListBox::SetTabPosInPixels(bool value) {
    if (value == FTabPosInPixels) {
        return;
    }
    // The numbers stay; they are read in the new unit.
    const QString numbers = TabPositions();
    // The text has to be taken before the flag flips, because TabPositions picks its array by the
    // flag. With characters 7 pixels wide, a stop of 10 characters stood at pixel 70; after the
    // switch it stands at pixel 10, and the derived character position is 10 / 7 = 1.
    FTabPosInPixels = value;
    SetTabPositions(numbers);
}

int TQXListBox::AverageCharWidth() const {
    static const QString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_s;
    return AverageCharWidthOf(fontMetrics().horizontalAdvance(letters));
}

// Fills the array of the other unit from the one that was given. At 6 pixels a character, stop 10
// becomes pixel 60, while pixel 65 becomes character 10 because the division drops the rest. The
// sign survives, so -10 becomes -60, which TextTabs reads as a right-aligned stop. It must run
// again after a font change, as the width comes from the font.
void TQXListBox::ApplyTabStops() {
    const int width = AverageCharWidth();
    if (FTabPosInPixels) {
        FTabPos[0] = FTabPix[0];
        for (int i = 1; i <= FTabPix[0]; ++i) {
            FTabPos[i] = FTabPix[i] / width;
        }
    } else {
        FTabPix[0] = FTabPos[0];
        for (int i = 1; i <= FTabPos[0]; ++i) {
            FTabPix[i] = FTabPos[i] * width;
        }
    }
    viewport()->update();
}

// Stops are measured from the item's edge, but QTextOption wants them from the start of the text,
// so the difference is taken off. A stop of 60 with the item at 0 and the text at 2 gives 60 + 0 -
// 1 - 2 = 57; behind a check box the text starts at 17 and the result is 42, the same place on
// screen. Stops at or before the text's start are dropped.
QList<QTextOption::Tab> TQXListBox::TextTabs(int textLeft, int itemLeft) const {
    QList<QTextOption::Tab> tabs;
    for (int i = 1; i <= FTabPix[0]; ++i) {
        const int stop = FTabPix[i];
        const int x = std::abs(stop) + itemLeft - 1 - textLeft;
        if (x <= 0) {
            continue;
        }
        tabs.append(QTextOption::Tab(qreal(x), stop < 0 ? QTextOption::RightTab : QTextOption::LeftTab));
    }
    return tabs;
}

// A long list has a bar of its own, because the view's bar knows the loaded rows while this one
// stands for a position from 0 to 100 in the whole data. Multiple selection is switched off on the
// way in. Lines already in the box are not counted as short list here; Loaded does that.
void TQXListBox::SetLongList(bool value) {
    if (value == FLongList) {
        return;
    }
    FLongList = value;
    if (value) {
        SetMultiSelect(false);
        FScrollBar = new QScrollBar(Qt::Vertical, this);
        FScrollBar->setObjectName(u"LongListScrollBar"_s);
        FScrollBar->setRange(0, 100);
        FScrollBar->setSingleStep(1);
        FScrollBar->setPageStep(1);
        FScrollBar->setFocusPolicy(Qt::NoFocus);
        // The signal actionTriggered comes from the user's actions on the bar, not from setValue,
        // so RefreshScrollPos can move the thumb without starting another scroll.
        connect(FScrollBar, &QAbstractSlider::actionTriggered, this,
                [this](int action) { ScrollBarAction(action); });
        connect(FScrollBar, &QAbstractSlider::sliderReleased, this, [this] { ScrollBarReleased(); });
        // The long-list bar takes the place of the view's own.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Reserves a strip at the right edge for the bar, which is a child of the box and not of
        // its viewport. PlaceScrollBar puts it there.
        setViewportMargins(0, 0, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 0);
        PlaceScrollBar();
        FScrollBar->show();
    } else {
        // Code that runs after a data request tests FScrollBar again, since a handler that ends
        // long-list mode gets here and deletes the bar.
        delete FScrollBar;
        FScrollBar = nullptr;
        setViewportMargins(0, 0, 0, 0);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        if (FHideSynonyms) {
            SetHideSynonyms(false);
        }
    }
    UpdateLargeChange();
}

// The bar sits inside the frame at the right edge. A box of 200 by 100 with a frame of 1 and a bar
// 16 wide puts it at x = 200 - 1 - 16 = 183, y = 1, with height 98. The height is held at 0 or
// more for a box smaller than its frame.
void TQXListBox::PlaceScrollBar() {
    if (!FScrollBar) {
        return;
    }
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int f = frameWidth();
    FScrollBar->setGeometry(width() - f - w, f, w, std::max(height() - 2 * f, 0));
}

void TQXListBox::EnsureGeometry() const {
    if (testAttribute(Qt::WA_PendingResizeEvent)) {
        // What showing the widget would do first: deliver its size, so the view and its
        // viewport take it and the page size is known.
        auto* self = const_cast<TQXListBox*>(this);
        // Cleared before the event is sent: resizeEvent calls UpdateLargeChange, which comes back
        // to EnsureGeometry and would send the event again without end.
        self->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(size(), QSize());
        QCoreApplication::sendEvent(self, &resize);
    }
}

// The number of whole rows in the viewport less one, which is the distance from the top row to the
// last row wholly in sight. A viewport of 200 with rows of 15 holds 13, giving 12, so with top row
// 10 the last whole row is 22. The result is not negative, even for a viewport lower than one row.
int TQXListBox::LargeChange() const {
    EnsureGeometry();
    return std::max(viewport()->height() / std::max(FItemHeight, 1) - 1, 0);
}

void TQXListBox::UpdateLargeChange() {
    FLargeChange = LargeChange();
}

void TQXListBox::SetItemTipEnable(bool value) {
    FItemTipEnable = value;
    if (!value) {
        HideItemTip();
    }
}

// Check boxes exclude both multiple selection and the standard style. The setters switch each
// other off, and this ends because the flag is stored before the other setter is called and the
// calls between them pass false.
void TQXListBox::SetCheckBoxes(bool value) {
    if (value == FCheckBoxes) {
        return;
    }
    FCheckBoxes = value;
    if (value) {
        if (FStyle == lbStandard) {
            FStyle = lbOwnerDrawFixed;
        }
        if (FMultiSelect) {
            SetMultiSelect(false);
        }
    }
    FList->SetShowChecks(value);
    viewport()->update();
}

void TQXListBox::SetFlatCheckBoxes(bool value) {
    FFlatCheckBoxes = value;
    viewport()->update();
}

void TQXListBox::SetStyle(TListBoxStyle value) {
    FStyle = value;
    if (value == lbStandard && FCheckBoxes) {
        SetCheckBoxes(false);
    }
    // The flag is cleared here directly. SetHideSynonyms(false) would call SetStyle(lbStandard)
    // and so replace the style that was just asked for.
    if (value != lbOwnerDrawVariable && FHideSynonyms) {
        FHideSynonyms = false;
        ApplyHideSynonyms();
    }
    setUniformItemSizes(value != lbOwnerDrawVariable);
    scheduleDelayedItemsLayout();
}

void TQXListBox::SetMultiSelect(bool value) {
    if (value == FMultiSelect) {
        return;
    }
    FMultiSelect = value;
    if (value && FCheckBoxes) {
        SetCheckBoxes(false);
    }
    setSelectionMode(value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// Sorting takes effect at once for the lines present. Switching it off leaves them in the order
// they have and affects later additions.
void TQXListBox::SetSorted(bool value) {
    if (value == FSorted) {
        return;
    }
    FSorted = value;
    if (value) {
        RebuildItems();
    }
}

void TQXListBox::SetItemHeight(int value) {
    if (value <= 0) {
        return;
    }
    // Noted even when the height stays the same: from now on changeEvent leaves the height alone
    // when the font changes.
    FItemHeightSet = true;
    if (value == FItemHeight) {
        return;
    }
    FItemHeight = value;
    scheduleDelayedItemsLayout();
    UpdateLargeChange();
}

void TQXListBox::SetCaption(const QString& value) {
    FCaptionText = value;
    setAccessibleName(value);
    if (!FCaption) {
        // A hidden static text beside the list (on the combo box when the list belongs to one)
        // that screen readers find as the list's label.
        QWidget* host = FParentCombo ? FParentCombo.data() : parentWidget();
        FCaption = new QLabel(host ? host : this);
        FCaption->setObjectName(u"Caption"_s);
        FCaption->setGeometry(0, 0, 0, 0);
        FCaption->setBuddy(this);
        FCaption->hide();
    }
    FCaption->setText(value);
}

void TQXListBox::SetHideSynonyms(bool value) {
    if (value == FHideSynonyms) {
        return;
    }
    // Checked before any state changes, so a refused call leaves the box as it was.
    if (value && !FLongList) {
        throw EZevraError(u"Hide Synonyms only allowed on Long Lists"_s);
    }
    FHideSynonyms = value;
    if (value) {
        FStyle = lbOwnerDrawVariable;
        setUniformItemSizes(false);
        if (FSynonymChars.isEmpty()) {
            FSynonymChars = u"<>"_s;
        }
        ApplyHideSynonyms();
    } else {
        // The rows have to be given back their height here. FHideSynonyms is already false when
        // SetStyle runs, so its own branch for synonyms is skipped.
        ApplyHideSynonyms();
        SetStyle(lbStandard);
    }
}

void TQXListBox::SetSynonymChars(const QString& value) {
    FSynonymChars = value;
    if (FHideSynonyms) {
        if (FSynonymChars.isEmpty()) {
            FSynonymChars = u"<>"_s;
        }
        ApplyHideSynonyms();
    }
}

// A text is a synonym when each of the characters in FSynonymChars occurs somewhere in it, in
// whatever order. With "<>", "Aspirin <ASA>" is one and "Aspirin <" is not; with no characters set
// the answer starts as false. OnSynonymCheck is called with that answer before it is returned.
bool TQXListBox::IsSynonym(const QString& displayText) {
    bool synonym = !FSynonymChars.isEmpty();
    for (QChar c : std::as_const(FSynonymChars)) {
        if (!displayText.contains(c)) {
            synonym = false;
            break;
        }
    }
    if (OnSynonymCheck) {
        OnSynonymCheck(this, displayText, synonym);
    }
    return synonym;
}

void TQXListBox::ApplyHideSynonyms() {
    const int count = FList->Count();
    for (int i = 0; i < count; ++i) {
        FList->SetZeroHeight(i, FHideSynonyms && IsSynonym(FList->Text(i)));
    }
    scheduleDelayedItemsLayout();
}

void TQXListBox::SetBlackColorMode(bool Value) {
    FBlackColorMode = Value;
    viewport()->update();
}

// ---- selection, top index and the items ------------------------------------------------------

int TQXListBox::ItemIndex() const {
    // With multiple selection this is the current row, selected or not. With single selection it
    // comes from the selection alone, so a row that merely has the keyboard focus gives -1.
    if (FMultiSelect) {
        const QModelIndex current = currentIndex();
        return current.isValid() ? current.row() : -1;
    }
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) {
        return -1;
    }
    return selection.first().top();
}

// NoUpdate moves the view's current row without touching the selection. The box keeps the two
// apart so that the focus can rest on an unselected row. An invalid row leaves no current row.
void TQXListBox::SetCurrentRow(int row) {
    if (FList->IsValid(row)) {
        selectionModel()->setCurrentIndex(FList->index(row), QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void TQXListBox::SetItemIndex(int value) {
    UpdateLargeChange();
    if (!FList->IsValid(value)) {
        selectionModel()->clearSelection();
    } else {
        // Selecting may raise selectionChanged and through it OnChange right here, before the
        // current row and the scroll position are set. The DoChange at the end then finds the
        // index already recorded and does not notify twice.
        selectionModel()->select(FList->index(value), QItemSelectionModel::ClearAndSelect);
        SetCurrentRow(value);
        const int top = TopIndex();
        // Scrolls by the least that brings the row into view. With top 10 and FLargeChange 12,
        // rows 10 to 22 need no scroll, row 5 becomes the top, and row 25 puts the top at 13 so
        // that it stands last on the page.
        if (value < top) {
            SetTopIndex(value);
        } else if (value > top + FLargeChange) {
            SetTopIndex(std::max(value - FLargeChange, 0));
        }
        if (FLongList && TopIndex() != top) {
            RefreshScrollPos();
        }
    }
    DoChange();
}

bool TQXListBox::Selected(int index) const {
    return FList->IsValid(index) && selectionModel()->isRowSelected(index, QModelIndex());
}

// With single selection, clearing the flag of the selected row leaves nothing selected, while
// clearing it for another row keeps the present selection. An invalid index raises an error in
// both modes.
void TQXListBox::SetSelected(int index, bool value) {
    if (!FList->IsValid(index)) {
        throw EListIndexError(ListIndexOutOfBounds());
    }
    if (!FMultiSelect) {
        SetItemIndex(value ? index : (ItemIndex() == index ? -1 : ItemIndex()));
        return;
    }
    selectionModel()->select(FList->index(index),
                             value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TQXListBox::SelCount() const {
    if (!FMultiSelect) {
        return ItemIndex() >= 0 ? 1 : 0;
    }
    return int(selectionModel()->selectedRows().size());
}

int TQXListBox::TopIndex() const {
    EnsureGeometry();
    // The bar's range and value belong to the last finished layout. Pending layout work has to run
    // first, or rows just inserted or hidden would not be counted.
    const_cast<TQXListBox*>(this)->executeDelayedItemsLayout();
    if (FList->Count() == 0) {
        return 0;
    }
    return std::clamp(verticalScrollBar()->value(), 0, FList->Count() - 1);
}

void TQXListBox::SetTopIndex(int value) {
    EnsureGeometry();
    executeDelayedItemsLayout();
    // The view's bar counts items one per step and stops where the last page is full.
    verticalScrollBar()->setValue(std::max(value, 0));
}

QString TQXListBox::GetDisplayText(int Index) const {
    return FList->IsValid(Index) ? FList->Text(Index) : QString();
}

// Gives 0 when piece 1 is not a number as well as for a bad index. The raw lines are checked for
// size separately, because the two stores are changed one after the other and can differ in length
// for a moment.
qint64 TQXListBox::GetIEN(int AnIndex) const {
    if (!FList->IsValid(AnIndex) || AnIndex >= FMItems->MList.size()) {
        return 0;
    }
    bool ok = false;
    const qint64 ien = PieceViewOf(FMItems->MList.at(AnIndex), FDelimiter, 1).toLongLong(&ok);
    return ok ? ien : 0;
}

qint64 TQXListBox::ItemIEN() const {
    const int index = ItemIndex();
    return index < 0 ? 0 : GetIEN(index);
}

QVariant TQXListBox::ItemID() const {
    const int index = ItemIndex();
    if (index < 0 || index >= FMItems->MList.size()) {
        return QString();
    }
    return PieceOf(FMItems->MList.at(index), FDelimiter, 1);
}

// Selects the first match from the top, short list included. When nothing matches the selection
// stays as it was.
int TQXListBox::SelectByIEN(qint64 AnIEN) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        if (GetIEN(i) == AnIEN) {
            SetItemIndex(i);
            return i;
        }
    }
    return -1;
}

int TQXListBox::SelectByID(const QString& AnID) {
    const int count = int(FMItems->MList.size());
    for (int i = 0; i < count; ++i) {
        if (PieceViewOf(FMItems->MList.at(i), FDelimiter, 1) == AnID) {
            SetItemIndex(i);
            return i;
        }
    }
    return -1;
}

// Looks first in the short list, or in the whole list when it is not a long one, and wants number
// and display text both to match. Failing that, a long list loads a fresh window for AnItem and
// then goes by the number alone.
int TQXListBox::SetExactByIEN(qint64 AnIEN, const QString& AnItem) {
    const int end = FLongList ? FWindow->WaterMark() : Count();
    for (int i = 0; i < end; ++i) {
        if (GetIEN(i) == AnIEN && GetDisplayText(i) == AnItem) {
            SetItemIndex(i);
            return i;
        }
    }
    if (!FLongList) {
        return -1;
    }
    InitLongList(AnItem);
    return SelectByIEN(AnIEN);
}

int TQXListBox::AddReference(const QString& S, const QVariant& AReference) {
    const int index = FMItems->Add(S);
    // The record is reached through the row that Add returned, since sorting or the short-list
    // rule may have put the line somewhere other than the end.
    if (index >= 0) {
        FList->Record(index).Reference = AReference;
    }
    return index;
}

void TQXListBox::InsertReference(int Index, const QString& S, const QVariant& AReference) {
    const int index = FMItems->Insert(Index, S);
    if (index >= 0) {
        FList->Record(index).Reference = AReference;
    }
}

int TQXListBox::IndexOfReference(const QVariant& AReference) const {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        if (FList->Record(i).Reference == AReference) {
            return i;
        }
    }
    return -1;
}

QVariant TQXListBox::GetReference(int Index) const {
    if (!FList->IsValid(Index)) {
        throw EListIndexError(ListIndexOutOfBounds());
    }
    return FList->Record(Index).Reference;
}

void TQXListBox::SetReference(int Index, const QVariant& AReference) {
    if (!FList->IsValid(Index)) {
        throw EListIndexError(ListIndexOutOfBounds());
    }
    FList->Record(Index).Reference = AReference;
}

// ---- check boxes ----------------------------------------------------------------------------------

bool TQXListBox::GetChecked(int Index) const {
    return GetCheckedState(Index) == cbChecked;
}

void TQXListBox::SetChecked(int Index, bool Value) {
    SetCheckedState(Index, Value ? cbChecked : cbUnchecked);
}

TCheckBoxState TQXListBox::GetCheckedState(int Index) const {
    if (!FList->IsValid(Index)) {
        throw EListIndexError(ListIndexOutOfBounds());
    }
    return FList->Record(Index).CheckedState;
}

// The handler runs on a real change only, after the record is updated. SetCheckedString, by
// contrast, changes states without calling OnClickCheck.
void TQXListBox::SetCheckedState(int Index, TCheckBoxState Value) {
    if (!FList->IsValid(Index)) {
        throw EListIndexError(ListIndexOutOfBounds());
    }
    TItemRec& rec = FList->Record(Index);
    if (rec.CheckedState == Value) {
        return;
    }
    rec.CheckedState = Value;
    FList->RowChanged(Index);
    if (OnClickCheck) {
        OnClickCheck(this, Index);
    }
}

// With FAllowGrayed the states go unchecked, grayed, checked and back to unchecked; without it the
// grayed step is left out. A row that is already grayed still moves on to checked.
void TQXListBox::ToggleCheck(int index) {
    if (!FList->IsValid(index)) {
        return;
    }
    TItemRec& rec = FList->Record(index);
    switch (rec.CheckedState) {
    case cbUnchecked:
        rec.CheckedState = FAllowGrayed ? cbGrayed : cbChecked;
        break;
    case cbGrayed:
        rec.CheckedState = cbChecked;
        break;
    case cbChecked:
        rec.CheckedState = cbUnchecked;
        break;
    }
    FList->RowChanged(index);
    if (OnClickCheck) {
        OnClickCheck(this, index);
    }
}

QString TQXListBox::CheckedString() const {
    if (!FCheckBoxes) {
        return QString();
    }
    QString text;
    const int count = Count();
    text.reserve(count);
    for (int i = 0; i < count; ++i) {
        text += QChar(u'0' + int(FList->Record(i).CheckedState));
    }
    return text;
}

void TQXListBox::SetCheckedString(const QString& value) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        // One digit per row: 1 is checked, 2 is grayed and anything else is unchecked. In a list
        // of four rows "012" gives unchecked, checked, grayed and, for the missing fourth digit,
        // unchecked. Digits beyond the last row are ignored.
        const int digit = i < value.size() && value.at(i).isDigit() ? value.at(i).digitValue() : 0;
        const TCheckBoxState state = digit == 1 ? cbChecked : (digit == 2 ? cbGrayed : cbUnchecked);
        TItemRec& rec = FList->Record(i);
        if (rec.CheckedState != state) {
            rec.CheckedState = state;
            FList->RowChanged(i);
        }
    }
}

// The column is at the reading side of the row. In a viewport 200 wide it covers x below 15, or x
// from 185 on when the layout runs right to left; DrawItem places the image by the same width.
bool TQXListBox::InCheckColumn(const QPoint& pos) const {
    if (layoutDirection() == Qt::RightToLeft) {
        return pos.x() >= viewport()->width() - CheckColumnWidth;
    }
    return pos.x() < CheckColumnWidth;
}

// ---- short list -------------------------------------------------------------------------------------

void TQXListBox::InsertSeparator() {
    // A water mark of 0 means there is no short list to set apart from the data. Both separator
    // lines go in at the mark and so through the short-list rules of NativeInsert.
    if (FWindow->WaterMark() == 0) {
        return;
    }
    FMItems->Insert(FWindow->WaterMark(), SeparatorLine());
    FMItems->Insert(FWindow->WaterMark(), u"^ "_s);
}

void TQXListBox::ClearTop() {
    SuspendRedraw();
    auto resume = qScopeGuard([this] { ResumeRedraw(); });
    // Runs from the last short-list row down, so that each deletion leaves the rows still to be
    // deleted at their old numbers. The scope guard turns repaints on again even if a deletion
    // throws.
    for (int i = FWindow->WaterMark() - 1; i >= 0; --i) {
        FMItems->Delete(i);
    }
}

void TQXListBox::Clear() {
    FMItems->Clear();
}

// Declares all lines now in a long list to be its short list. Data requested later is placed by
// the mark set here.
void TQXListBox::Loaded() {
    if (FLongList) {
        FWindow->SetWaterMark(Count());
    }
}

void TQXListBox::RebuildItems() {
    const int count = Count();
    if (count == 0) {
        return;
    }
    const QStringList& raws = FMItems->MList;
    if (!FSorted) {
        QList<QString> texts;
        QList<bool> zero;
        texts.reserve(count);
        zero.reserve(count);
        for (int i = 0; i < count; ++i) {
            texts.append(Translate(raws.at(i)));
            zero.append(FHideSynonyms && IsSynonym(texts.back()));
        }
        // Without sorting the rows keep their places, so the texts and heights are replaced and
        // the records, with their check states and references, need not be touched.
        FList->ReplaceTexts(std::move(texts), std::move(zero));
        scheduleDelayedItemsLayout();
        return;
    }
    // A sorted list takes every line again at its place; each keeps its record.
    struct TLine {
        QString Display;
        QString Raw;
        TItemRec Record;
    };
    QList<TLine> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        lines.append({Translate(raws.at(i)), raws.at(i), FList->Record(i)});
    }
    // Stable, so lines whose display texts compare equal keep the order they had. Record and raw
    // line travel with the text in TLine, which keeps a row's check state, object and reference
    // with it.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TLine& a, const TLine& b) { return CompareTextCI(a.Display, b.Display) < 0; });
    QList<QString> texts;
    QList<TItemRec> records;
    QList<bool> zero;
    QStringList newRaws;
    for (TLine& line : lines) {
        zero.append(FHideSynonyms && IsSynonym(line.Display));
        texts.append(std::move(line.Display));
        records.append(std::move(line.Record));
        newRaws.append(std::move(line.Raw));
    }
    {
        // The model's reset can change the selection while the raw lines are still in the old
        // order. The guard holds back DoChange until both stores are swapped; the call after the
        // block then reports the result.
        TNestGuard guard(FInNativeOp);
        FList->Reset(std::move(texts), std::move(records), std::move(zero));
        FMItems->MList = std::move(newRaws);
    }
    DoChange();
}

// ---- the long list -----------------------------------------------------------------------------------

void TQXListBox::SuspendRedraw() {
    // Just the outermost call saves the updates setting and switches it off. A box whose updates
    // were already off before thus gets that state back, and ForDataUse may run inside RequestData
    // without turning repaints on too early.
    if (FRedrawSuspended++ == 0) {
        FUpdatesWereEnabled = updatesEnabled();
        setUpdatesEnabled(false);
    }
}

void TQXListBox::ResumeRedraw() {
    if (FRedrawSuspended > 0 && --FRedrawSuspended == 0) {
        setUpdatesEnabled(FUpdatesWereEnabled);
    }
}

void TQXListBox::RequestData(int Direction, const QString& StartFrom) {
    // While this flag is up, native inserts and deletes count as data instead of short-list lines
    // and are added to FScrollShift. It has to be raised before FWindow->Request, which can itself
    // reach the rows through TLongListItems. The scope guard lowers it even when the handler
    // throws.
    FFromNeedData = true;
    SuspendRedraw();
    auto done = qScopeGuard([this] {
        ResumeRedraw();
        FFromNeedData = false;
        viewport()->update();
    });
    // FWindow turns the wish into a start text, a direction and a place to insert, using the
    // present page size, so FLargeChange should be up to date before a request is made.
    const TQXDataRequest request = FWindow->Request(Direction, StartFrom, FLargeChange, Lookup());
    if (OnNeedData) {
        OnNeedData(this, request.StartFrom, request.Direction, request.InsertAt);
    }
}

void TQXListBox::ForDataUse(const QStringList& Strings) {
    SuspendRedraw();
    auto resume = qScopeGuard([this] { ResumeRedraw(); });
    FWindow->Merge(Strings);
}

void TQXListBox::InitLongList(const QString& S) {
    if (!FLongList) {
        return;
    }
    // Direction 0 asks for a fresh window. With an empty start the view begins at row 0, so the
    // short list shows; otherwise it begins at the water mark, the first row of data.
    const QString start = FWindow->FirstStart(S, Lookup());
    RequestData(0, start);
    SetTopIndex(start.isEmpty() ? 0 : FWindow->WaterMark());
    RefreshScrollPos();
}

int TQXListBox::ScrollPosFromTop() const {
    return Count() == 0 ? 0 : FWindow->ScrollPosOf(TopIndex());
}

void TQXListBox::RefreshScrollPos() {
    if (FScrollBar) {
        FScrollBar->setValue(ScrollPosFromTop());
    }
}

void TQXListBox::ScrollBarAction(int action) {
    // The scroll bar's actions as the list's scroll codes; the others it does not follow.
    static constexpr struct {
        int Action;
        TScrollCode Code;
    } Codes[] = {
        {QAbstractSlider::SliderSingleStepSub, scLineUp}, {QAbstractSlider::SliderSingleStepAdd, scLineDown},
        {QAbstractSlider::SliderPageStepSub, scPageUp},   {QAbstractSlider::SliderPageStepAdd, scPageDown},
        {QAbstractSlider::SliderToMinimum, scTop},        {QAbstractSlider::SliderToMaximum, scBottom},
        {QAbstractSlider::SliderMove, scTrack},
    };
    const auto found = std::find_if(std::begin(Codes), std::end(Codes),
                                    [action](const auto& entry) { return entry.Action == action; });
    if (found == std::end(Codes))
        return;
    const TScrollCode code = found->Code;
    // The bar emits actionTriggered after moving its slider position but before taking it over as
    // its value. Writing the slider position below therefore decides where the thumb ends up.
    int pos = FScrollBar->sliderPosition();
    ScrollBarScrolled(code, pos);
    // A drag is left alone so that the thumb stays under the pointer; ScrollBarReleased does the
    // jump when it is let go. The bar is tested again because the data handler may have run in
    // between.
    if (code != scTrack && FScrollBar) {
        FScrollBar->setSliderPosition(pos);
    }
}

void TQXListBox::ScrollBarReleased() {
    int pos = FScrollBar->sliderPosition();
    ScrollBarScrolled(scPosition, pos);
    if (FScrollBar) {
        FScrollBar->setValue(pos);
    }
}

// Scrolls from code, for the wheel and the keyboard, as if the bar had been used. A line and a
// page both move the position by one; the real distance is worked out in ScrollBarScrolled, which
// then replaces positions from 1 to 99 with the true one.
void TQXListBox::DoScroll(TScrollCode code) {
    if (!FScrollBar) {
        return;
    }
    // As the scroll bar itself would: one step for a line or a page, then the handler.
    int pos = FScrollBar->value();
    switch (code) {
    case scLineUp:
    case scPageUp:
        --pos;
        break;
    case scLineDown:
    case scPageDown:
        ++pos;
        break;
    default:
        break;
    }
    pos = std::clamp(pos, 0, 100);
    ScrollBarScrolled(code, pos);
    if (FScrollBar) {
        FScrollBar->setValue(pos);
    }
}

// Returns the first row from index on that has a height, or -1 or Count() when it runs off the
// list. Callers have to check the range.
int TQXListBox::NextVisible(int index, int step) const {
    const int count = Count();
    while (index >= 0 && index < count && FList->ZeroHeight(index)) {
        index += step;
    }
    return index;
}

void TQXListBox::ScrollBarScrolled(TScrollCode ScrollCode, int& ScrollPos) {
    if (HintsAreSaved) {
        SetHintProperties(true, nullptr);
    }
    HideItemTip();
    UpdateLargeChange();
    // FWindow remembers the top row before data is requested. Lines inserted above push it down,
    // so the code below reads CurrentTop again and not its old number: if 20 lines arrive above
    // top row 10, the same line is row 30 and a line up goes to 29.
    FWindow->SetCurrentTop(TopIndex());
    const bool up = ScrollCode == scLineUp || ScrollCode == scPageUp;
    switch (ScrollCode) {
    case scLineUp:
    case scPageUp:
    case scLineDown:
    case scPageDown: {
        // A page moves by FLargeChange, one less than the whole rows in view, so one row stays in
        // sight from page to page.
        const int target = (ScrollCode == scLineUp || ScrollCode == scLineDown) ? 1 : FLargeChange;
        if (FHideSynonyms) {
            // Only visible items count: step one item at a time, asking for data on the way.
            const int step = up ? -1 : 1;
            int moved = 0;
            while (moved < target) {
                if (up) {
                    // Asked on each step, since hidden rows can take the walk much further than
                    // the count of visible ones. The walk ends at either end of the list, even
                    // when fewer rows than wanted were passed.
                    if (FWindow->CurrentTop() - FLargeChange < FWindow->WaterMark()) {
                        RequestData(-1, QString());
                    }
                } else if (Count() - 1 < FWindow->CurrentTop() + 2 * FLargeChange) {
                    RequestData(1, QString());
                }
                const int next = FWindow->CurrentTop() + step;
                if (next < 0 || next > Count() - 1) {
                    break;
                }
                FWindow->SetCurrentTop(next);
                if (!FList->ZeroHeight(next)) {
                    ++moved;
                }
            }
            SetTopIndex(FWindow->CurrentTop());
        } else if (up) {
            // More data is wanted when less than a page is left above the top. With a water mark
            // of 3, FLargeChange 12 and top row 14, 14 - 12 = 2 lies in the short list, so a
            // request goes out.
            if (TopIndex() - FLargeChange < FWindow->WaterMark()) {
                RequestData(-1, QString());
            }
            SetTopIndex(std::max(FWindow->CurrentTop() - target, 0));
        } else {
            // Downwards two pages are kept in hand. With 40 rows, FLargeChange 12 and top row 16,
            // the last row 39 is less than 16 + 24 = 40, so data is requested before the view
            // moves.
            if (Count() - 1 < FWindow->CurrentTop() + 2 * FLargeChange) {
                RequestData(1, QString());
            }
            SetTopIndex(std::min(FWindow->CurrentTop() + target, Count() - 1));
        }
        break;
    }
    case scPosition: {
        // The position is used as an index into the start keys, hence the clamp. Position 0 shows
        // the short list from row 0, position 100 the last page, and those between the first row
        // of the new data.
        const int pos = std::clamp(ScrollPos, 0, 100);
        RequestData(0, ScrollPosKeys()[pos]);
        int top = FWindow->WaterMark();
        if (pos == 0) {
            top = 0;
        } else if (pos == 100) {
            top = std::max(Count() - FLargeChange, 0);
        }
        SetTopIndex(top);
        // The top is read back because the view's bar stops where the last page is full, so the
        // real top can lie above the row asked for.
        FFocusIndex = Count() > 0 ? TopIndex() : -1;
        SetCurrentRow(FFocusIndex);
        break;
    }
    default:
        // Tracking, top, bottom and end of scroll change nothing; the thumb follows the
        // pointer while it is dragged.
        return;
    }
    // Positions 0 and 100 are kept as they are, so the thumb can rest at the ends. Those between
    // are replaced by the place of the real top row.
    if (ScrollPos > 0 && ScrollPos < 100) {
        ScrollPos = ScrollPosFromTop();
    }
}

// ---- focus and keys -----------------------------------------------------------------------------

void TQXListBox::SetFocusIndex(int value) {
    // Moves the keyboard focus, and with it the current row, the selection in single mode and the
    // scroll position. In a long list a target outside the page is reached by scrolling, so that
    // data is requested on the way and the target's number corrected for it; other lists just
    // clamp the row.
    UpdateLargeChange();
    const int previous = FFocusIndex;
    if (FLongList && FScrollBar) {
        if (value == FocusFirstItem || value == FocusLastItem) {
            const bool first = value == FocusFirstItem;
            int pos = first ? 0 : 100;
            ScrollBarScrolled(scPosition, pos);
            FScrollBar->setValue(pos);
            // The jump left FFocusIndex on the top row of the new page. That is the answer for the
            // first item, and one page further is the last; the clamp below catches a page that is
            // not full.
            value = first ? FFocusIndex : FFocusIndex + FLargeChange;
        } else {
            const int top = TopIndex();
            const int d = value - top;
            // Lines the requests insert above (or trim from above) the top shift the wanted
            // item as well.
            FScrollShift = 0;
            if (d < 0) {
                // Exactly one page above the top is what Page Up gives from the top row, and it
                // scrolls as one page. Other distances go line by line: row 7 with top 10 takes
                // three steps.
                if (d == -FLargeChange) {
                    DoScroll(scPageUp);
                } else {
                    for (int i = 0; i < -d; ++i) {
                        DoScroll(scLineUp);
                    }
                }
                // Lines loaded above the target change its number. If row 9 was wanted and 20
                // lines came in above, the same line is now row 29.
                value += FScrollShift;
            } else if (d > FLargeChange) {
                // Page Down from the last row of the page lands two pages below the top and
                // scrolls as one page. Otherwise the view moves just far enough: with top 10 and
                // FLargeChange 12, row 24 is 14 away and needs 14 - 12 = 2 steps.
                if (d == 2 * FLargeChange) {
                    DoScroll(scPageDown);
                } else {
                    for (int i = 0; i < d - FLargeChange; ++i) {
                        DoScroll(scLineDown);
                    }
                }
                value += FScrollShift;
            }
        }
        if (FHideSynonyms && value >= 0 && value < Count()) {
            // A hidden row cannot take the focus. The search goes on in the direction of movement
            // and turns back if it runs off the list; when no row is visible the value stays.
            const int step = value >= previous ? 1 : -1;
            int visible = NextVisible(value, step);
            if (visible < 0 || visible >= Count()) {
                visible = NextVisible(value, -step);
            }
            if (visible >= 0 && visible < Count()) {
                value = visible;
            }
        }
    }
    const int count = Count();
    if (count == 0) {
        FFocusIndex = -1;
        return;
    }
    if (value >= count) {
        value = count - 1;
    }
    if (value < 0) {
        value = 0;
    }
    FFocusIndex = value;
    SetCurrentRow(value);
    // The selection follows the focus unless it is meant to be hidden while the box is without
    // focus. With multiple selection, moving the focus selects nothing.
    if (hasFocus() || !FHideSelection) {
        if (!FMultiSelect) {
            selectionModel()->select(FList->index(value), QItemSelectionModel::ClearAndSelect);
        }
    }
    const int top = TopIndex();
    if (value < top) {
        SetTopIndex(value);
    } else if (value > top + FLargeChange) {
        SetTopIndex(std::max(value - FLargeChange, 0));
    }
    if (FLongList && TopIndex() != top) {
        RefreshScrollPos();
    }
    viewport()->update();
    if (FItemTipEnable) {
        // Queued, so the tip is placed after the present event is finished. The focus is read
        // again at that time rather than captured, and because this box is the context object the
        // call is dropped if the box is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FFocusIndex >= 0 && (hasFocus() || FIsPartOfComboBox)) {
                    ShowItemTip(FFocusIndex);
                }
            },
            Qt::QueuedConnection);
    }
}

void TQXListBox::ResetFocusIndex() {
    FFocusIndex = -1;
    SetCurrentRow(-1);
    viewport()->update();
}

// With check boxes or multiple selection a box without a focused item starts at row 0; in the
// plain case nothing is picked. OnClick is raised either way. Multiple selection toggles the row,
// single selection selects it.
void TQXListBox::SelectFocusedItem() {
    if (FFocusIndex < 0 && (FCheckBoxes || FMultiSelect) && Count() > 0) {
        SetFocusIndex(0);
    }
    if (FList->IsValid(FFocusIndex)) {
        if (FMultiSelect) {
            SetSelected(FFocusIndex, !Selected(FFocusIndex));
        } else {
            SetItemIndex(FFocusIndex);
        }
    }
    DoChange();
    if (OnClick) {
        OnClick(this);
    }
}

void TQXListBox::keyPressEvent(QKeyEvent* event) {
    HideItemTip();
    // With no item focused, a movement key starts from the top item of the page rather than
    // from far above it.
    const int from = FFocusIndex >= 0 ? FFocusIndex : TopIndex();
    // Without a focused item an arrow key lands on the top row itself instead of the one next to
    // it, so the first press does not skip a row. Page keys still move a page from there.
    const bool noFocus = FFocusIndex < 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        SetFocusIndex(noFocus ? from : from - 1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        SetFocusIndex(noFocus ? from : from + 1);
        break;
    case Qt::Key_PageUp:
        SetFocusIndex(from - FLargeChange);
        break;
    case Qt::Key_PageDown:
        SetFocusIndex(from + FLargeChange);
        break;
    case Qt::Key_Home:
        SetFocusIndex(FocusFirstItem);
        break;
    case Qt::Key_End:
        SetFocusIndex(FocusLastItem);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SelectFocusedItem();
        // A dialog's default button still sees Enter.
        event->ignore();
        return;
    // Selection comes first, so when the check state changes and OnClickCheck runs, the row is
    // already the selected one.
    case Qt::Key_Space:
        SelectFocusedItem();
        if (FCheckBoxes && FList->IsValid(FFocusIndex)) {
            ToggleCheck(FFocusIndex);
        }
        break;
    default:
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---- pointer ----------------------------------------------------------------------------------------

int TQXListBox::ItemAtPos(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !FList->IsValid(index.row()) || FList->ZeroHeight(index.row())) {
        return -1;
    }
    return index.row();
}

QRect TQXListBox::ItemRect(int index) const {
    if (!FList->IsValid(index)) {
        return {};
    }
    return visualRect(FList->index(index));
}

bool TQXListBox::RowWhollyVisible(int index) const {
    const QRect r = ItemRect(index);
    return r.height() > 0 && viewport()->rect().contains(r);
}

void TQXListBox::mousePressEvent(QMouseEvent* event) {
    HideItemTip();
    // Starts as false for each press and is set when the press or double click toggles a check
    // box.
    FDontClose = false;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // The right button selects only on release, and only with RightClickSelect.
        event->accept();
        return;
    }
    // The base class selects the row first, so OnClickCheck finds the selection already changed
    // when the toggle below raises it.
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && FCheckBoxes) {
        const int row = ItemAtPos(pos);
        if (row >= 0 && (FCheckEntireLine || InCheckColumn(pos))) {
            FFocusIndex = row;
            ToggleCheck(row);
            FDontClose = true;
        }
    }
}

void TQXListBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The base class did not get the right button's press, so it does not get the release either.
    if (event->button() != Qt::RightButton) {
        QListView::mouseReleaseEvent(event);
    }
    const int row = ItemAtPos(pos);
    // A right click below the last row gives row -1, which clears the selection. The left button
    // raises OnClick only when it is released over a row; OnMouseUp follows for whichever button
    // it was.
    if (event->button() == Qt::RightButton && FRightClickSelect) {
        SetItemIndex(row);
    } else if (event->button() == Qt::LeftButton && row >= 0) {
        DoChange();
        if (OnClick) {
            OnClick(this);
        }
    }
    if (OnMouseUp) {
        OnMouseUp(this, event->button(), event->modifiers(), pos);
    }
    event->accept();
}

void TQXListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && FCheckBoxes) {
        // The second click of a double click toggles again, as a single click does.
        const int row = ItemAtPos(pos);
        if (row >= 0 && (FCheckEntireLine || InCheckColumn(pos))) {
            ToggleCheck(row);
            FDontClose = true;
        }
    }
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick) {
        OnDblClick(this);
    }
}

void TQXListBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    FLastMouseX = pos.x();
    FLastMouseY = pos.y();
    // A tip is shown for a row wholly in view. While it is already up for the same row of this box
    // it is left alone, so pointer moves within a row do not show it again.
    if (FItemTipEnable && (FItemTipActive || toolTip().isEmpty())) {
        const int row = ItemAtPos(pos);
        if (row >= 0 && RowWhollyVisible(row)) {
            TItemTip* tip = TItemTip::Instance();
            if (!tip || !tip->Showing() || tip->ListBox() != this || tip->ListItem() != row) {
                ShowItemTip(row);
            }
        } else {
            HideItemTip();
        }
    }
    QListView::mouseMoveEvent(event);
}

void TQXListBox::wheelEvent(QWheelEvent* event) {
    HideItemTip();
    if (!FLongList || !FScrollBar) {
        QListView::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // A notch is 120 units, and a smaller movement counts as one notch. A delta of 240 with 3
    // lines a notch gives 2 * 3 = 6 line scrolls, each of which may request data. A sideways
    // movement has delta 0 and is passed on.
    const int notches = std::max(std::abs(delta) / 120, 1);
    const int lines = notches * std::max(QApplication::wheelScrollLines(), 1);
    for (int i = 0; i < lines; ++i) {
        DoScroll(delta > 0 ? scLineUp : scLineDown);
    }
    event->accept();
}

void TQXListBox::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Shows the selection again that focusOutEvent took away, from the row kept in FFocusIndex.
    // FSelectionGuard keeps this from being reported as a change, because to the program the
    // chosen item stayed the same.
    if (FHideSelection && ItemIndex() == -1 && FList->IsValid(FFocusIndex) && !FMultiSelect) {
        FSelectionGuard = true;
        selectionModel()->select(FList->index(FFocusIndex), QItemSelectionModel::ClearAndSelect);
        FSelectionGuard = false;
    }
    viewport()->update();
}

void TQXListBox::focusOutEvent(QFocusEvent* event) {
    HideItemTip();
    if (FHideSelection && !FMultiSelect) {
        const int index = ItemIndex();
        if (index >= 0) {
            FFocusIndex = index;
            FSelectionGuard = true;
            selectionModel()->clearSelection();
            FSelectionGuard = false;
        }
    }
    QListView::focusOutEvent(event);
    viewport()->update();
}

void TQXListBox::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that the viewport has its new size when the page size is
    // worked out from it.
    QListView::resizeEvent(event);
    HideItemTip();
    PlaceScrollBar();
    UpdateLargeChange();
}

void TQXListBox::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A height set through SetItemHeight is kept. The tab stops are recomputed in either case,
        // since they depend on the width of the font's characters.
        if (!FItemHeightSet) {
            FItemHeight = fontMetrics().height() + 2;
            scheduleDelayedItemsLayout();
            UpdateLargeChange();
        }
        ApplyTabStops();
    }
}

void TQXListBox::enterEvent(QEnterEvent* event) {
    QListView::enterEvent(event);
    // Over an open drop-down the form's own tips would cover the list.
    if (FParentCombo && isVisible()) {
        // Blanks the tips of the whole window the combo box is in. They come back with the next
        // SetHintProperties(true), which ScrollBarScrolled calls on a scroll.
        SetHintProperties(false, FParentCombo->window());
    }
}

void TQXListBox::leaveEvent(QEvent* event) {
    HideItemTip();
    QListView::leaveEvent(event);
}

bool TQXListBox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The hint machinery has run once: item tips may follow the pointer from now on.
        FItemTipActive = true;
    }
    return QListView::viewportEvent(event);
}

void TQXListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // A deleted item takes its selection with it; the view would otherwise select a
    // neighbour, which a list box does not do.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void TQXListBox::scrollContentsBy(int dx, int dy) {
    // The rows move under the tip, which would then lie over a different item.
    HideItemTip();
    QListView::scrollContentsBy(dx, dy);
}

// ---- item tips ----------------------------------------------------------------------------------------

void TQXListBox::ShowItemTip(int index) {
    TItemTip* tip = TItemTip::Instance();
    if (!tip || !FItemTipEnable || !isVisible() || !FList->IsValid(index) || FList->ZeroHeight(index)) {
        return;
    }
    const QRect r = ItemRect(index);
    if (r.height() <= 0 || !viewport()->rect().intersects(r)) {
        return;
    }
    // The tip covers the text part of the row and leaves the check box free, so its start moves
    // right and its width shrinks by the same column. Its tabs are computed from the same text
    // start as in DrawItem, so the columns line up with the row underneath.
    const int offset = FCheckBoxes ? CheckColumnWidth : 0;
    const QPoint at = viewport()->mapToGlobal(QPoint(r.left() + offset, r.top()));
    const bool selected = Selected(index);
    const QPalette& pal = palette();
    const QColor background = selected ? pal.color(QPalette::Active, QPalette::Highlight) : FItemTipColor;
    const QColor foreground = selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                       : pal.color(QPalette::Active, QPalette::Text);
    const int textLeft = r.left() + offset + TextMargin;
    tip->ShowTip(this, index, at, viewport()->width() - offset, r.height(), selected, FList->Text(index),
                 TextTabs(textLeft, r.left()), font(), background, foreground);
    FTipItem = index;
}

void TQXListBox::HideItemTip() {
    // The tip window is shared by the list boxes, so one that shows for another box is left alone.
    if (TItemTip* tip = TItemTip::Instance(); tip && tip->Showing() && tip->ListBox() == this) {
        tip->HideTip();
    }
    FTipItem = -1;
}

// ---- finding ------------------------------------------------------------------------------------------

int TQXListBox::FindShortList(const QString& S) const {
    for (int i = 0; i < FWindow->WaterMark() && i < Count(); ++i) {
        if (StartsWithCI(FList->Text(i), S)) {
            return i;
        }
    }
    return -1;
}

int TQXListBox::FindByPrefix(const QString& S) {
    if (S.isEmpty()) {
        return -1;
    }
    if (!FLongList) {
        return FList->FindStringPrefix(-1, S);
    }
    int result = -1;
    // At position 0 the short list is in view and is searched first. Otherwise, or when it has no
    // match, the search starts after the last short-list row.
    if (FScrollBar && FScrollBar->value() == 0) {
        result = FindShortList(S);
    }
    if (result == -1) {
        result = FList->FindStringPrefix(FWindow->WaterMark() - 1, S);
        if (result != -1 && result < FWindow->WaterMark()) {
            result = -1; // wrapped round into the short list
        }
    }
    return result;
}

int TQXListBox::SelectTypedText(const QString& S) {
    int result = -1;
    if (!S.isEmpty()) {
        if (!FLongList) {
            result = FList->FindStringPrefix(-1, S);
        } else {
            if (FScrollBar && FScrollBar->value() == 0) {
                result = FindShortList(S);
            }
            const bool hasData = Count() > FWindow->WaterMark();
            // The text lies within the loaded data when it sorts between its first and last rows.
            // For data from BAKER to DAVIS, "CO" does; "ADAMS" does not, nor does "BAK", which
            // sorts before BAKER, so both lead to a new request.
            const bool inside = hasData && CompareTextCI(S, FList->Text(FWindow->WaterMark())) >= 0 &&
                                CompareTextCI(S, FList->Text(Count() - 1)) <= 0;
            if (!inside) {
                QString start = S;
                // When the data is looked up by another piece than the text shown, the start is
                // taken from that piece of a matching line already loaded. Without such a line the
                // typed text is used.
                if (FLookupPiece != 0) {
                    const int index = FindByPrefix(start);
                    if (index != -1) {
                        start = PieceOf(FMItems->MList.at(index), FDelimiter, FLookupPiece);
                    }
                }
                if (FCaseChanged) {
                    start = start.toUpper();
                }
                RequestData(0, StartTextBefore(start));
                // The fresh window is viewed from its start, so that reaching the found item
                // scrolls forward only.
                SetTopIndex(FWindow->WaterMark());
            }
            if (result == -1) {
                const int found = FList->FindStringPrefix(FWindow->WaterMark() - 1, S);
                if (found != -1 && found >= FWindow->WaterMark()) {
                    result = found;
                    SetFocusIndex(found);
                    // Moving the focus may scroll and load lines, which shifts rows, so the row is
                    // read back instead of trusting the number found.
                    result = FFocusIndex;
                }
            }
            HideItemTip();
        }
    }
    // A match becomes selected, focused, current and the top row, in this order. With -1 the same
    // calls clear selection and focus.
    SetItemIndex(result);
    FFocusIndex = result;
    SetCurrentRow(result);
    if (result != -1) {
        SetTopIndex(result);
    }
    if (FLongList) {
        RefreshScrollPos();
    }
    return result;
}

// Keeps the selection only if the typed text fits a single item. A long list looks at the next row
// alone, which relies on equal beginnings standing together; other lists count matches and stop at
// two. With SMITH and SMYTH, "SM" gives -1 and clears the selection.
int TQXListBox::VerifyUnique(int SelectIndex, const QString& iText) {
    int result = SelectIndex;
    if (FLongList) {
        const int next = SelectIndex + 1;
        if (FList->IsValid(next) && StartsWithCI(FList->Text(next), iText)) {
            result = -1;
        }
    } else {
        int matches = 0;
        const int count = Count();
        for (int i = 0; i < count && matches < 2; ++i) {
            if (StartsWithCI(FList->Text(i), iText)) {
                ++matches;
            }
        }
        if (matches > 1) {
            result = -1;
        }
    }
    FFocusIndex = result;
    SetCurrentRow(result);
    SetItemIndex(result);
    return result;
}

// ---- hints and accessibility ------------------------------------------------------------------------

void TQXListBox::SetHintProperties(bool Restore, QWidget* MainForm) {
    // Saving takes the form and the widgets below it, records each tip and blanks it; a second
    // save before a restore does nothing. Restoring needs no form, since it works from the
    // records, which are then dropped.
    QList<THintRecord>& records = HintRecords();
    if (!Restore) {
        if (HintsAreSaved || !MainForm) {
            return;
        }
        records.clear();
        QList<QWidget*> widgets{MainForm};
        widgets += MainForm->findChildren<QWidget*>();
        for (QWidget* w : std::as_const(widgets)) {
            records.append({w, w->objectName(), w->toolTip()});
            w->setToolTip(QString());
        }
        HintsAreSaved = true;
        return;
    }
    for (const THintRecord& record : std::as_const(records)) {
        if (record.Object) {
            record.Object->setToolTip(record.ObjectHint);
        }
    }
    records.clear();
    HintsAreSaved = false;
}

bool TQXListBox::HintsSaved() {
    return HintsAreSaved;
}

bool TQXListBox::SupportsDynamicProperty(int PropertyID) const {
    return PropertyID == DynaPropAccessibilityCaption;
}

QString TQXListBox::GetDynamicProperty(int PropertyID) const {
    return PropertyID == DynaPropAccessibilityCaption ? FCaptionText : QString();
}

// ---- drawing --------------------------------------------------------------------------------------------

bool TQXListBox::ShowsFocus() const {
    if (hasFocus()) {
        return true;
    }
    // A combo box's list: the keys go to the combo box's edit, and act on this list.
    const QWidget* combo =
        FParentCombo ? FParentCombo.data() : (FIsPartOfComboBox ? parentWidget() : nullptr);
    const QWidget* focused = QApplication::focusWidget();
    return combo && focused && (combo == focused || combo->isAncestorOf(focused));
}

void TQXListBox::DrawItem(QPainter* painter, const QStyleOptionViewItem& option, int index) {
    const QRect rect = option.rect;
    if (rect.height() <= 0 || !FList->IsValid(index)) {
        return;
    }
    const QStyle::State state = option.state;
    // OnBeforeDraw runs for each row with a height. OnDrawItem then replaces the drawing
    // altogether, check box and focus mark included, and gets the painter before its state is
    // saved, so it has to restore what it changes.
    if (OnBeforeDraw) {
        OnBeforeDraw(this, index, rect, state);
    }
    if (OnDrawItem) {
        OnDrawItem(this, painter, index, rect, state);
        return;
    }
    painter->save();
    const bool selected = state & QStyle::State_Selected;
    const QPalette::ColorGroup group = ShowsFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette& pal = option.palette;
    painter->fillRect(rect,
                      selected ? pal.color(group, QPalette::Highlight) : pal.color(group, QPalette::Base));
    const bool rtl = option.direction == Qt::RightToLeft;
    int textLeft = rect.left() + TextMargin;
    QRect textRect = rect.adjusted(TextMargin, 0, -TextMargin, 0);
    if (FCheckBoxes) {
        const QPixmap& image =
            CheckImage(FList->Record(index).CheckedState, FFlatCheckBoxes, FBlackColorMode);
        const int y = rect.top() + (rect.height() - image.height()) / 2;
        // The image is centred in its column. For a row from 0 to 199 and an image 13 wide, x is 0
        // + (15 - 13) / 2 = 1, or 199 - 15 + 1 + 1 = 186 when the text runs right to left.
        const int x = rtl ? rect.right() - CheckColumnWidth + 1 + (CheckColumnWidth - image.width()) / 2
                          : rect.left() + (CheckColumnWidth - image.width()) / 2;
        painter->drawPixmap(x, y, image);
        if (rtl) {
            textRect.setRight(textRect.right() - CheckColumnWidth);
        } else {
            textRect.setLeft(textRect.left() + CheckColumnWidth);
            textLeft += CheckColumnWidth;
        }
    }
    painter->setPen(selected ? pal.color(group, QPalette::HighlightedText)
                             : pal.color(group, QPalette::Text));
    painter->setFont(option.font);
    QTextOption textOption(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
    textOption.setWrapMode(QTextOption::NoWrap);
    textOption.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    textOption.setTabs(TextTabs(textLeft, rect.left()));
    // Lines are not wrapped, so a long text would run past the row's edge without this clip.
    painter->setClipRect(rect);
    painter->drawText(QRectF(textRect), FList->Text(index), textOption);
    // Drawn last, over background and text. The test uses ShowsFocus rather than hasFocus, so a
    // combo box's list shows its mark while the keys go to the edit field.
    if (index == FFocusIndex && ShowsFocus()) {
        DrawItemFocus(*painter, rect, pal, selected, group);
        if (!selected && hasFocus()) {
            FNonSelectedIndex = index;
        }
    }
    painter->restore();
}

} // namespace zevra
