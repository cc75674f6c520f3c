#pragma once

// The list control every clinical list is built on. Items are whole server result lines
// ("^"-delimited records); the control shows chosen pieces of each line, keeps the whole line
// for the program and answers questions by internal entry number (IEN). In long-list mode it
// holds only a window of a server file around what the user looks at, asks its owner for more
// lines (OnNeedData) whenever the user scrolls or types past that window, merges the answers
// in order, and drives its own 101-position scroll bar. Program-added items form a short list
// above the data (the waterline).

#include "common/ui/HighContrast.h"
#include "controls/QXListLogic.h"
#include "controls/QXListModel.h"
#include "controls/QXLongList.h"
#include "controls/QXStrings.h"

#include <QColor>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QStyle>
#include <QTextOption>
#include <QVariant>

#include <climits>
#include <functional>
#include <memory>

class QLabel;
class QScrollBar;

namespace zevra {

class TQXListBox;

// The dynamic property that carries the accessible caption.
inline constexpr int DynaPropAccessibilityCaption = 1;

using TNotifyEvent = std::function<void(QObject* Sender)>;
// A data request: lines from `StartFrom` in `Direction` (-1 backward, 1 forward) are wanted;
// the handler passes them to ForDataUse before it returns. `InsertAt` is where a backward
// answer will go.
using TQXNeedDataEvent =
    std::function<void(QObject* Sender, const QString& StartFrom, int Direction, int InsertAt)>;
using TQXSynonymCheckEvent = std::function<void(QObject* Sender, const QString& Text, bool& IsSynonym)>;
using TQXBeforeDrawEvent =
    std::function<void(QObject* Sender, int Index, const QRect& Rect, QStyle::State State)>;
using TQXItemNotifyEvent = std::function<void(QObject* Sender, int Index)>;
// The owner draws the item itself (replaces the control's own drawing).
using TQXDrawItemEvent =
    std::function<void(QObject* Sender, QPainter* Canvas, int Index, const QRect& Rect, QStyle::State State)>;
using TQXMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                         const QPoint& Pos)>;

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// The scroll bar's event codes.
enum TScrollCode {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};

class TQXListBox : public QListView, public IQXBlackColorModeCompatible {
    Q_OBJECT
public:
    // FocusIndex markers for the first and the last item (Home and End).
    static constexpr int FocusFirstItem = INT_MIN;
    static constexpr int FocusLastItem = INT_MAX;
    // The line InsertSeparator puts under the short list.
    static QString SeparatorLine();

    explicit TQXListBox(QWidget* parent = nullptr);
    ~TQXListBox() override;

    // --- published properties ---------------------------------------------------------------
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar value);
    QString Pieces() const { return JoinNumbers(FPieces); }
    void SetPieces(const QString& value);
    QString TabPositions() const;
    // Raises "Tab positions must be in ascending order" (the old positions stay).
    void SetTabPositions(const QString& value);
    bool TabPosInPixels() const { return FTabPosInPixels; }
    void SetTabPosInPixels(bool value);
    bool LongList() const { return FLongList; }
    void SetLongList(bool value);
    int LookupPiece() const { return FLookupPiece; }
    void SetLookupPiece(int value) { FLookupPiece = value; }
    bool CaseChanged() const { return FCaseChanged; }
    void SetCaseChanged(bool value) { FCaseChanged = value; }
    bool ItemTipEnable() const { return FItemTipEnable; }
    void SetItemTipEnable(bool value);
    QColor ItemTipColor() const { return FItemTipColor; }
    void SetItemTipColor(const QColor& value) { FItemTipColor = value; }
    bool RightClickSelect() const { return FRightClickSelect; }
    void SetRightClickSelect(bool value) { FRightClickSelect = value; }
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool value);
    bool FlatCheckBoxes() const { return FFlatCheckBoxes; }
    void SetFlatCheckBoxes(bool value);
    bool CheckEntireLine() const { return FCheckEntireLine; }
    void SetCheckEntireLine(bool value) { FCheckEntireLine = value; }
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool value) { FAllowGrayed = value; }
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle value);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool value);
    // A sorted list adds each item at its place by display text (without regard to case).
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value);
    QString Caption() const { return FCaptionText; }
    void SetCaption(const QString& value);
    TQXStrings& Items() { return *FMItems; }
    const TQXStrings& Items() const { return *FMItems; }

    // --- public properties ------------------------------------------------------------------
    TQXStrings& MItems() { return *FMItems; }
    int Count() const { return FList->Count(); }
    // The selected item (the caret in a multi-select list); -1 when none.
    int ItemIndex() const;
    void SetItemIndex(int value);
    bool Selected(int index) const;
    void SetSelected(int index, bool value);
    int SelCount() const;
    int TopIndex() const;
    void SetTopIndex(int value);
    QString DisplayText(int index) const { return GetDisplayText(index); }
    QVariant References(int index) const { return GetReference(index); }
    bool Checked(int index) const { return GetChecked(index); }
    TCheckBoxState CheckedState(int index) const { return GetCheckedState(index); }
    QVariant ItemID() const;
    qint64 ItemIEN() const;
    int FocusIndex() const { return FFocusIndex; }
    // Moves the keyboard focus (FocusFirstItem/FocusLastItem for the ends); a long list
    // scrolls, and asks for data, to get there.
    void SetFocusIndex(int value);
    // No item has the keyboard focus any more.
    void ResetFocusIndex();
    int NonSelectedIndex() const { return FNonSelectedIndex; }
    int ShortCount() const { return FWindow->WaterMark(); }
    QString CheckedString() const;
    void SetCheckedString(const QString& value);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value) { FHideSelection = value; }
    // Rows per page minus one.
    int LargeChange() const;

    // Synonyms: published by the combo box, which sets them on its list. Hiding them is only
    // allowed on a long list ("Hide Synonyms only allowed on Long Lists").
    bool HideSynonyms() const { return FHideSynonyms; }
    void SetHideSynonyms(bool value);
    QString SynonymChars() const { return FSynonymChars; }
    void SetSynonymChars(const QString& value);
    bool IsSynonym(const QString& displayText);

    // Set by the combo box that embeds the list.
    bool IsPartOfComboBox() const { return FIsPartOfComboBox; }
    void SetIsPartOfComboBox(bool value) { FIsPartOfComboBox = value; }
    // The combo box whose drop-down holds the list (none in simple style).
    QWidget* ParentCombo() const { return FParentCombo.data(); }
    void SetParentCombo(QWidget* value) { FParentCombo = value; }
    // The last click was a check-box click: an enclosing drop-down stays open.
    bool DontClose() const { return FDontClose; }
    bool BlackColorMode() const { return FBlackColorMode; }
    // The long-list scroll bar (nullptr unless in long-list mode).
    QScrollBar* LongListScrollBar() const { return FScrollBar; }
    // A data request runs.
    bool FromNeedData() const { return FFromNeedData; }
    TQXListModel* NativeList() const { return FList; }

    // --- operations -------------------------------------------------------------------------
    // Discards loaded data and loads a fresh window positioned at `S`.
    void InitLongList(const QString& S);
    // Merges the owner's answer to a data request into the list.
    void ForDataUse(const QStringList& Strings);
    void ClearTop();
    void InsertSeparator();
    qint64 GetIEN(int AnIndex) const;
    int SelectByIEN(qint64 AnIEN);
    int SelectByID(const QString& AnID);
    int SetExactByIEN(qint64 AnIEN, const QString& AnItem);
    QString GetDisplayText(int Index) const;
    int AddReference(const QString& S, const QVariant& AReference);
    void InsertReference(int Index, const QString& S, const QVariant& AReference);
    int IndexOfReference(const QVariant& AReference) const;
    // Raise EListIndexError "List Index Out of Bounds" for an index outside 0..Count-1.
    QVariant GetReference(int Index) const;
    void SetReference(int Index, const QVariant& AReference);
    bool GetChecked(int Index) const;
    void SetChecked(int Index, bool Value);
    TCheckBoxState GetCheckedState(int Index) const;
    void SetCheckedState(int Index, TCheckBoxState Value);
    int FindByPrefix(const QString& S);
    int SelectTypedText(const QString& S);
    int VerifyUnique(int SelectIndex, const QString& iText);
    void Clear();
    // Saves and blanks (Restore false) or restores (Restore true) the tool tips of a form and
    // all its controls.
    static void SetHintProperties(bool Restore, QWidget* MainForm);
    static bool HintsSaved();
    // Property 1 is the accessible caption.
    bool SupportsDynamicProperty(int PropertyID) const;
    QString GetDynamicProperty(int PropertyID) const;
    void SetBlackColorMode(bool Value) override;
    // A long list's waterline becomes the item count: items given before the list was put to
    // use form its short list.
    void Loaded();
    // Enter, Space, and the combo box's synthetic select key: selects the focused item and
    // reports it as a click would.
    void SelectFocusedItem();
    // The long-list scroll bar's scroll event.
    void ScrollBarScrolled(TScrollCode ScrollCode, int& ScrollPos);
    // The scroll position the top item stands for.
    int ScrollPosFromTop() const;
    // Recomputes every display text (after Pieces, Delimiter or TabPositions changed).
    void RebuildItems();
    // The item under a viewport point, counting only items of non-zero height; -1 none.
    int ItemAtPos(const QPoint& pos) const;
    // The pixel tab stops the items are drawn with, relative to the text's left edge.
    QList<QTextOption::Tab> TextTabs(int textLeft, int itemLeft) const;
    // Shows the item tip for `index` (as the pointer or the keyboard focus would).
    void ShowItemTip(int index);
    void HideItemTip();

    // --- events -------------------------------------------------------------------------------
    TNotifyEvent OnChange;
    TQXNeedDataEvent OnNeedData;
    TQXBeforeDrawEvent OnBeforeDraw;
    TQXItemNotifyEvent OnClickCheck;
    TQXSynonymCheckEvent OnSynonymCheck;
    TQXDrawItemEvent OnDrawItem;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TQXMouseEvent OnMouseUp;

    // Drawing of one item (the view's delegate calls it).
    void DrawItem(QPainter* painter, const QStyleOptionViewItem& option, int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    class TPlainText;
    class TDelegate;
    class TLongListItems;
    friend class TPlainText;
    friend class TLongListItems;

    // The native list's add, insert, delete and reset with the waterline rules.
    int NativeAdd(const QString& text);
    int NativeInsert(int index, const QString& text);
    void NativeDelete(int index);
    void NativeClear();
    void NativeDeleteRange(int first, int last);
    // Deletes items first..last (inclusive) from both lists at once.
    void DeleteItems(int first, int last);

    QString Translate(const QString& raw) const;
    void DoChange();
    void RequestData(int Direction, const QString& StartFrom);
    // How the long list asks the server (lookup piece, delimiter, case).
    TQXLookup Lookup() const { return {FLookupPiece, FDelimiter, FCaseChanged}; }
    void DoScroll(TScrollCode code);
    void ScrollBarAction(int action);
    void ScrollBarReleased();
    void PlaceScrollBar();
    void UpdateLargeChange();
    // A list used while hidden (a closed drop-down) still lays out at its size.
    void EnsureGeometry() const;
    void ApplyHideSynonyms();
    void ApplyTabStops();
    int AverageCharWidth() const;
    void SetCurrentRow(int row);
    void ToggleCheck(int index);
    bool InCheckColumn(const QPoint& pos) const;
    int FindShortList(const QString& S) const;
    void SuspendRedraw();
    void ResumeRedraw();
    void RefreshScrollPos();
    int NextVisible(int index, int step) const;
    bool RowWhollyVisible(int index) const;
    QRect ItemRect(int index) const;
    // The list has the keyboard focus, or the combo box it is the list of has it.
    bool ShowsFocus() const;

    int FNonSelectedIndex = -1;
    int FFocusIndex = -1;
    int FLargeChange = 0;
    int FTipItem = -1;
    bool FItemTipActive = false;
    QColor FItemTipColor;
    bool FItemTipEnable = true;
    int FLastMouseX = -1;
    int FLastMouseY = -1;
    int FLastItemIndex = -1;
    QChar FDelimiter = u'^';
    QChar FWhiteSpace = u' ';
    bool FTabPosInPixels = false;
    TQXNumbers FTabPos{};
    TQXNumbers FTabPix{};
    TQXNumbers FPieces{};
    bool FLongList = false;
    QScrollBar* FScrollBar = nullptr;
    bool FFromNeedData = false;
    // The long list's window over the server file, over this list's items.
    std::unique_ptr<TLongListItems> FLongListItems;
    std::unique_ptr<TQXLongListWindow> FWindow;
    QPointer<QWidget> FParentCombo;
    bool FHideSynonyms = false;
    QString FSynonymChars = QStringLiteral("<>");
    bool FRightClickSelect = false;
    bool FCheckBoxes = false;
    bool FFlatCheckBoxes = true;
    bool FCheckEntireLine = false;
    bool FDontClose = false;
    bool FAllowGrayed = false;
    std::unique_ptr<TQXStrings> FMItems;
    QPointer<QLabel> FCaption;
    QString FCaptionText;
    bool FCaseChanged = true;
    int FLookupPiece = 0;
    bool FIsPartOfComboBox = false;
    bool FBlackColorMode = false;
    bool FHideSelection = false;

    TListBoxStyle FStyle = lbStandard;
    bool FMultiSelect = false;
    bool FSorted = false;
    int FItemHeight = 0;
    bool FItemHeightSet = false;
    TQXListModel* FList = nullptr;
    std::unique_ptr<TPlainText> FPlainText;
    TDelegate* FDelegate = nullptr;
    // Inside the native list's own operations: change notification waits for both lists.
    int FInNativeOp = 0;
    // Selection hidden or shown again around a focus change: not a change to report.
    bool FSelectionGuard = false;
    int FRedrawSuspended = 0;
    bool FUpdatesWereEnabled = true;
    // Lines the data requests of the current scroll events shifted the top item by.
    int FScrollShift = 0;
};

} // namespace zevra
