#pragma once

// An edit field joined to a TQXListBox: the user types, the list follows with an incremental
// search, and the edit completes the typed text from the found item. The list is either always
// visible under the edit (qxcsSimple) or drops down in a floating panel (qxcsDropDown). Over a
// long list the typing drives the list's data requests, paced by a typing pause so that a burst
// of keys costs one server lookup. With ListItemsOnly the edit accepts only texts that lead to
// a list item. In check-box mode the edit shows the checked items.

#include "common/ui/HighContrast.h"
#include "controls/QXListBox.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

class QToolButton;

namespace zevra {

class TQXComboEdit;
class TQXComboPanelEdit;
class TQXDropPanel;

enum TQXComboStyle { qxcsDropDown = 0, qxcsSimple = 1 };

// Lets the owner rewrite the text that shows the checked items (Sender is the list).
using TQXCheckComboTextEvent = std::function<void(QObject* Sender, int NumChecked, QString& Text)>;
// A key went down or up in the edit. `Key` is the Qt key code; setting it to 0 in OnKeyDown ends
// the key's handling there (the combo box and the edit do nothing more with it).
using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
// A character typed into the edit; setting `Key` to the null character swallows it, any other
// value is typed instead.
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;
// Something is dragged over the control (X, Y in the control's coordinates); `Accept` says
// whether it may be dropped.
using TDragOverEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y, bool& Accept)>;
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;

class TQXComboBox : public QWidget, public IQXBlackColorModeCompatible {
    Q_OBJECT
public:
    // The typing pause after which a long list's typed text is looked up.
    static constexpr int KeyPauseInterval = 500;
    // Lowest and highest CharsNeedMatch.
    static constexpr int MinCharsNeedMatch = 1;
    static constexpr int MaxCharsNeedMatch = 15;
    // A new control's size.
    static constexpr int DefaultWidth = 121;
    static constexpr int DefaultHeight = 97;
    // The drop button's width.
    static constexpr int DropButtonWidth = 13;

    explicit TQXComboBox(QWidget* parent = nullptr);
    ~TQXComboBox() override;

    // --- the parts --------------------------------------------------------------------------
    TQXListBox* ListBox() const { return FListBox; }
    TQXComboEdit* EditBox() const { return FEditBox; }
    // Check-box mode only (nullptr otherwise).
    TQXComboPanelEdit* EditPanel() const { return FEditPanel; }
    // Drop-down style only (nullptr otherwise).
    QToolButton* DropButton() const { return FDropBtn; }
    TQXDropPanel* DropPanel() const { return FDropPanel; }

    // --- published: passed to the list --------------------------------------------------------
    TQXStrings& Items() { return FListBox->Items(); }
    TQXStrings& MItems() { return FListBox->MItems(); }
    QChar Delimiter() const { return FListBox->Delimiter(); }
    void SetDelimiter(QChar value) { FListBox->SetDelimiter(value); }
    QString Pieces() const { return FListBox->Pieces(); }
    void SetPieces(const QString& value) { FListBox->SetPieces(value); }
    QString TabPositions() const { return FListBox->TabPositions(); }
    // Raises "Tab positions must be in ascending order" (the old positions stay).
    void SetTabPositions(const QString& value) { FListBox->SetTabPositions(value); }
    bool TabPosInPixels() const { return FListBox->TabPosInPixels(); }
    void SetTabPosInPixels(bool value) { FListBox->SetTabPosInPixels(value); }
    bool LongList() const { return FListBox->LongList(); }
    void SetLongList(bool value);
    int LookupPiece() const { return FListBox->LookupPiece(); }
    void SetLookupPiece(int value) { FListBox->SetLookupPiece(value); }
    bool CaseChanged() const { return FListBox->CaseChanged(); }
    void SetCaseChanged(bool value) { FListBox->SetCaseChanged(value); }
    int ItemHeight() const { return FListBox->ItemHeight(); }
    void SetItemHeight(int value);
    bool ItemTipEnable() const { return FListBox->ItemTipEnable(); }
    void SetItemTipEnable(bool value) { FListBox->SetItemTipEnable(value); }
    QColor ItemTipColor() const { return FListBox->ItemTipColor(); }
    void SetItemTipColor(const QColor& value) { FListBox->SetItemTipColor(value); }
    bool Sorted() const { return FListBox->Sorted(); }
    void SetSorted(bool value) { FListBox->SetSorted(value); }
    // Raises "Hide Synonyms only allowed on Long Lists" for an ordinary list.
    bool HideSynonyms() const { return FListBox->HideSynonyms(); }
    void SetHideSynonyms(bool value) { FListBox->SetHideSynonyms(value); }
    QString SynonymChars() const { return FListBox->SynonymChars(); }
    void SetSynonymChars(const QString& value) { FListBox->SetSynonymChars(value); }
    bool FlatCheckBoxes() const { return FListBox->FlatCheckBoxes(); }
    void SetFlatCheckBoxes(bool value) { FListBox->SetFlatCheckBoxes(value); }
    bool CheckEntireLine() const { return FListBox->CheckEntireLine(); }
    void SetCheckEntireLine(bool value) { FListBox->SetCheckEntireLine(value); }
    // The list's accessible caption (its hidden label sits on the combo box).
    QString Caption() const { return FListBox->Caption(); }
    void SetCaption(const QString& value) { FListBox->SetCaption(value); }

    // --- published: passed to the edit --------------------------------------------------------
    QString Text() const;
    // Writing the text is processed as typed text would be (the caret ends after it).
    void SetText(const QString& value);
    // 0 means no limit.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }

    // --- published: the combo box's own -------------------------------------------------------
    TQXComboStyle Style() const { return FStyle; }
    void SetStyle(TQXComboStyle value);
    int DropDownCount() const { return FDropDownCount; }
    // Values <= 0 are ignored.
    void SetDropDownCount(int value);
    bool ListItemsOnly() const { return FListItemsOnly; }
    // Turning it off turns check-box mode off.
    void SetListItemsOnly(bool value);
    bool CheckBoxes() const { return FListBox->CheckBoxes(); }
    void SetCheckBoxes(bool value);
    QColor CheckBoxEditColor() const { return FCheckBoxEditColor; }
    void SetCheckBoxEditColor(const QColor& value);
    int CharsNeedMatch() const { return FCharsNeedMatch; }
    // Clamped to 1..15.
    void SetCharsNeedMatch(int value);
    bool UniqueAutoComplete() const { return FUniqueAutoComplete; }
    void SetUniqueAutoComplete(bool value) { FUniqueAutoComplete = value; }
    // The list's colour, and the edit's unless in check-box mode.
    QColor Color() const;
    void SetColor(const QColor& value);

    // --- public properties --------------------------------------------------------------------
    QString DisplayText(int index) const { return FListBox->DisplayText(index); }
    QVariant References(int index) const { return FListBox->References(index); }
    bool Checked(int index) const { return FListBox->Checked(index); }
    bool DroppedDown() const { return FDroppedDown; }
    // Drop-down style only: opens or closes the panel.
    void SetDroppedDown(bool value);
    QVariant ItemID() const { return FListBox->ItemID(); }
    qint64 ItemIEN() const { return FListBox->ItemIEN(); }
    int ItemIndex() const { return FListBox->ItemIndex(); }
    // Selects the item and shows its text in the edit, wholly selected (-1 clears both).
    void SetItemIndex(int value);
    int SelStart() const;
    void SetSelStart(int value);
    int SelLength() const;
    void SetSelLength(int value);
    QString SelText() const;
    void SetSelText(const QString& value);
    int ShortCount() const { return FListBox->ShortCount(); }
    QString CheckedString() const { return FListBox->CheckedString(); }
    void SetCheckedString(const QString& value);
    // Compact, borderless appearance; forces the drop-down style.
    bool TemplateField() const { return FTemplateField; }
    void SetTemplateField(bool value);
    bool BlackColorMode() const { return FBlackColorMode; }
    // The typing pause runs.
    bool KeyTimerActive() const { return FKeyTimer.isActive(); }
    // Resource name of the drop button's current glyph ("BMP_CBODOWN", "BMP_CBODOWN_DISABLED",
    // and their "BLACK_" twins); empty without a drop button.
    QString DropButtonGlyph() const { return FDropBtnGlyph; }
    // The edit's height for the current font and appearance.
    int EditHeight() const;
    // The text the edit shows for an item: its display text, or in check-box mode the checked
    // items' display texts joined by ", " (which OnCheckedText may rewrite).
    QString TextForItem(int index) const;

    // --- operations ---------------------------------------------------------------------------
    void InitLongList(const QString& S) { FListBox->InitLongList(S); }
    void ForDataUse(const QStringList& Strings) { FListBox->ForDataUse(Strings); }
    void ClearTop() { FListBox->ClearTop(); }
    void InsertSeparator() { FListBox->InsertSeparator(); }
    qint64 GetIEN(int AnIndex) const { return FListBox->GetIEN(AnIndex); }
    QString GetDisplayText(int Index) const { return FListBox->GetDisplayText(Index); }
    int AddReference(const QString& S, const QVariant& AReference) {
        return FListBox->AddReference(S, AReference);
    }
    void InsertReference(int Index, const QString& S, const QVariant& AReference) {
        FListBox->InsertReference(Index, S, AReference);
    }
    int IndexOfReference(const QVariant& AReference) const { return FListBox->IndexOfReference(AReference); }
    QVariant GetReference(int Index) const { return FListBox->GetReference(Index); }
    void SetReference(int Index, const QVariant& AReference) { FListBox->SetReference(Index, AReference); }
    bool GetChecked(int Index) const { return FListBox->GetChecked(Index); }
    // Checking an item also turns ListItemsOnly on.
    void SetChecked(int Index, bool Value);
    // Each selects through the list, then sets ItemIndex to the result.
    int SelectByIEN(qint64 AnIEN);
    int SelectByID(const QString& AnID);
    int SetExactByIEN(qint64 AnIEN, const QString& AnItem);
    // Empties the list and the edit.
    void Clear();
    // Selects the whole edit text.
    void SelectAll();
    // Sets the edit text, puts the caret at its end and processes it as typed.
    void SetTextAutoComplete(const QString& TextToMatch);
    void SetBlackColorMode(bool Value) override;
    bool SupportsDynamicProperty(int PropertyID) const {
        return FListBox->SupportsDynamicProperty(PropertyID);
    }
    QString GetDynamicProperty(int PropertyID) const { return FListBox->GetDynamicProperty(PropertyID); }
    // Repaints every part.
    void Invalidate();
    // Loading from a form has finished: the list's short list is what it holds now.
    void Loaded() { FListBox->Loaded(); }

    // --- events -------------------------------------------------------------------------------
    TNotifyEvent OnChange;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnDropDownClose;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;
    TNotifyEvent OnKeyPause;
    TNotifyEvent OnMouseClick;
    // Sender is the combo box.
    TQXNeedDataEvent OnNeedData;
    TQXCheckComboTextEvent OnCheckedText;
    // Sender is the list.
    TQXSynonymCheckEvent OnSynonymCheck;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TNotifyEvent OnResize;
    TDragDropEvent OnDragDrop;
    TDragOverEvent OnDragOver;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TQXComboEdit;
    friend class TQXDropPanel;

    // The edit's reactions.
    void EditChanged();
    void EditKeyPress(QKeyEvent* event);
    void EditKeyRelease(QKeyEvent* event);
    // Tab: the key-down steps before the focus moves on; false when OnKeyDown ended the key.
    bool EditTabKey(QKeyEvent* event);
    void EditEnter();
    void EditExit();
    void EditFocusChanged(bool focused);
    // Drags over the edit count as drags over the control when the owner handles them.
    bool EditDrag(QDropEvent* event, bool drop);

    void ProcessTypedText();
    void KeyTimerFired();
    void StartKeyTimer();
    void StopKeyTimer();
    // Long list: a pending change is looked up at once (Enter, leaving the control).
    void SettlePendingChange();

    void ListClicked();
    void ListMouseUp(Qt::MouseButton button, const QPoint& pos);
    void ListCheckClicked();
    // The drop panel's OK and Cancel.
    void DropPanelOK();
    void DropPanelCancel();
    void DropButtonPressed();
    void DropButtonReleased();

    // Writes the edit text without the edit's change reaction; in check-box mode the caret goes
    // to the start (as after any write of the text), unless `caretAtEnd`.
    void SetEditText(const QString& text, bool caretAtEnd = false);
    // Selects from `from` to the end with the caret at `from`.
    void SelectTail(int from);
    void RefreshCheckedText();
    void AdjustLayout();
    void UpdateDropButtonGlyph();
    void UpdateEditColors();
    void UpdateEditFrame();
    int DropDownRows() const;
    int DropListHeight() const;
    void ToggleSelectedCheck();
    void SettleHints();

    // The control's state.
    TQXListBox* FListBox = nullptr;
    TQXComboEdit* FEditBox = nullptr;
    TQXComboPanelEdit* FEditPanel = nullptr;
    QToolButton* FDropBtn = nullptr;
    TQXDropPanel* FDropPanel = nullptr;
    bool FDroppedDown = false;
    TQXComboStyle FStyle = qxcsSimple;
    int FDropDownCount = 8;
    bool FFromSelf = false;
    bool FFromDropBtn = false;
    bool FKeyTimerActive = false;
    bool FKeyIsDown = false;
    bool FChangePending = false;
    bool FListItemsOnly = false;
    QString FLastFound;
    QString FCheckedState;
    QColor FCheckBoxEditColor;
    bool FTemplateField = false;
    int FCharsNeedMatch = 1;
    bool FUniqueAutoComplete = false;
    bool FBlackColorMode = false;
    bool FDisableHints = false;
    int FDropDownStatusChangedCount = 0;

    QTimer FKeyTimer;
    bool FAutoSelect = true;
    int FMaxLength = 0;
    // Focus is inside the control (between OnEnter and OnExit).
    bool FEntered = false;
    bool FInLayout = false;
    QString FDropBtnGlyph;
};

// The drop button's glyph by resource name (a null pixmap for an unknown name).
const QPixmap& DropButtonGlyphImage(const QString& name);

} // namespace zevra
