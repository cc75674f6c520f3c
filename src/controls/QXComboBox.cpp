/*
 * Joins a line edit and a list box into one control, with the list either below the edit or in a
 * drop panel. Typing reaches EditChanged, which calls ProcessTypedText at once or, for a long
 * list, leaves it to the key timer. Keys and clicks act on the list first; its item then comes
 * back through SetEditText, where FFromSelf keeps the new text from counting as typing. FLastFound
 * holds the text to return to when typing is refused. SetDroppedDown opens and closes the panel
 * and, with check boxes, compares the ticks with FCheckedState.
 */
#include "controls/QXComboBox.h"

#include "controls/QXComboEdit.h"
#include "controls/QXDropPanel.h"
#include "platform/CallActivity.h"

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// The glyph names of the drop button.
QString GlyphName(bool enabled, bool black) {
    const QString name = enabled ? u"BMP_CBODOWN"_s : u"BMP_CBODOWN_DISABLED"_s;
    return black ? u"BLACK_"_s + name : name;
}

// A small down arrow: black (white in black colour mode) when enabled, gray when disabled.
QPixmap PaintGlyph(bool enabled, bool black) {
    QPixmap pixmap(7, 4);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QColor ink = black ? QColor(Qt::white) : QColor(Qt::black);
    if (!enabled) {
        ink = black ? QColor(128, 128, 128) : QColor(160, 160, 160);
    }
    p.setPen(ink);
    // The rows run from 0 to 6, 1 to 5, 2 to 4 and 3 to 3, which makes a triangle seven pixels
    // wide and four high.
    for (int row = 0; row < 4; ++row) {
        p.drawLine(row, row, 6 - row, row);
    }
    p.end();
    return pixmap;
}

struct TGlyphSet {
    QHash<QString, QPixmap> Images;
    TGlyphSet() {
        for (bool black : {false, true}) {
            for (bool enabled : {true, false}) {
                Images.insert(GlyphName(enabled, black), PaintGlyph(enabled, black));
            }
        }
    }
};

// The keys that EditKeyPress passes on to the list.
bool IsNavigationKey(int key) {
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool IsEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The keys the surrounding form should see as well, for moving the focus and for its default and
// cancel buttons.
bool IsParentKey(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || IsEnterKey(key) || key == Qt::Key_Escape;
}

// Sets a flag for the life of a scope.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    // Puts back the earlier value rather than false, so an inner guard does not end an outer one.
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

} // namespace

const QPixmap& DropButtonGlyphImage(const QString& name) {
    // Built on first use and kept until the program ends, so the returned reference stays valid;
    // an unknown name gives the null pixmap.
    static const TGlyphSet set;
    static const QPixmap none;
    const auto it = set.Images.constFind(name);
    return it == set.Images.constEnd() ? none : *it;
}

// ---- construction ---------------------------------------------------------------------------------

TQXComboBox::TQXComboBox(QWidget* parent) : QWidget(parent) {
    FCheckBoxEditColor = palette().color(QPalette::Button);

    FListBox = new TQXListBox(this);
    FListBox->setObjectName(u"ListBox"_s);
    FListBox->SetIsPartOfComboBox(true);
    // The edit keeps the keyboard; the list follows it.
    FListBox->setFocusPolicy(Qt::NoFocus);
    FListBox->OnNeedData = [this](QObject*, const QString& StartFrom, int Direction, int InsertAt) {
        if (OnNeedData) {
            OnNeedData(this, StartFrom, Direction, InsertAt);
        }
    };
    FListBox->OnClick = [this](QObject*) { ListClicked(); };
    FListBox->OnDblClick = [this](QObject*) {
        if (OnDblClick) {
            OnDblClick(this);
        }
    };
    FListBox->OnMouseUp = [this](QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Pos) {
        ListMouseUp(Button, Pos);
    };
    FListBox->OnClickCheck = [this](QObject*, int) { ListCheckClicked(); };
    // Unlike the callbacks above, this one passes on the sender it was given, not the combo box.
    FListBox->OnSynonymCheck = [this](QObject* Sender, const QString& Text, bool& IsSynonym) {
        if (OnSynonymCheck) {
            OnSynonymCheck(Sender, Text, IsSynonym);
        }
    };

    FEditBox = new TQXComboEdit(this, this);
    // 32767 stands for no limit of the combo's own, as in SetMaxLength.
    FEditBox->setMaxLength(32767);
    connect(FEditBox, &QLineEdit::textChanged, this, [this] { EditChanged(); });
    // Focus given to the combo box goes to the edit, so the edit's events report entering and
    // leaving.
    setFocusProxy(FEditBox);
    setAcceptDrops(true);

    FKeyTimer.setSingleShot(true);
    FKeyTimer.setTimerType(Qt::PreciseTimer);
    FKeyTimer.setInterval(KeyPauseInterval);
    connect(&FKeyTimer, &QTimer::timeout, this, [this] { KeyTimerFired(); });

    resize(DefaultWidth, DefaultHeight);
    // A hidden widget gets its resize event only when it is shown, so the first layout is done by
    // hand.
    AdjustLayout();
}

TQXComboBox::~TQXComboBox() {
    FKeyTimer.stop();
    // Settles the hint bookkeeping as a final close would; the owner hears nothing more.
    if (FDroppedDown) {
        FDroppedDown = false;
        if (FDropPanel) {
            FDropPanel->StopCapture();
        }
        SettleHints();
    }
    // The child widgets are deleted by the QWidget destructor, after this object's own members are
    // gone. The callbacks capture `this`, so they are cut here before a child can call back.
    FListBox->OnNeedData = nullptr;
    FListBox->OnClick = nullptr;
    FListBox->OnDblClick = nullptr;
    FListBox->OnMouseUp = nullptr;
    FListBox->OnClickCheck = nullptr;
    FListBox->OnSynonymCheck = nullptr;
    disconnect(FEditBox, nullptr, this, nullptr);
    FEditBox->Detach();
    if (FDropPanel) {
        FDropPanel->Detach();
    }
}

QSize TQXComboBox::sizeHint() const {
    return {DefaultWidth, FStyle == qxcsDropDown ? EditHeight() : DefaultHeight};
}

// ---- properties --------------------------------------------------------------------------------------

QString TQXComboBox::Text() const {
    return FEditBox->text();
}

void TQXComboBox::SetText(const QString& value) {
    // Not guarded by FFromSelf, so a changed text is handled like typing: it may be completed to
    // an item, or refused when only list items are allowed.
    FEditBox->setText(value);
}

void TQXComboBox::SetMaxLength(int value) {
    // A negative value becomes 0, which leaves the edit at 32767 characters.
    FMaxLength = std::max(value, 0);
    FEditBox->setMaxLength(FMaxLength == 0 ? 32767 : FMaxLength);
}

void TQXComboBox::SetLongList(bool value) {
    FListBox->SetLongList(value);
    // DropDownRows counts differently for a long list, so the list's height has to be worked out
    // again.
    AdjustLayout();
}

void TQXComboBox::SetItemHeight(int value) {
    FListBox->SetItemHeight(value);
    AdjustLayout();
}

void TQXComboBox::SetDropDownCount(int value) {
    if (value > 0) {
        FDropDownCount = value;
        AdjustLayout();
    }
}

void TQXComboBox::SetListItemsOnly(bool value) {
    FListItemsOnly = value;
    // Check boxes go with list items only, as SetCheckBoxes(true) sets that flag; giving up the
    // flag therefore removes the boxes.
    if (!value && CheckBoxes()) {
        SetCheckBoxes(false);
    }
}

void TQXComboBox::SetCharsNeedMatch(int value) {
    FCharsNeedMatch = std::clamp(value, MinCharsNeedMatch, MaxCharsNeedMatch);
}

QColor TQXComboBox::Color() const {
    // The list's palette is where the control's colour is stored; the edit takes its own from
    // there.
    return FListBox->palette().color(QPalette::Base);
}

void TQXComboBox::SetColor(const QColor& value) {
    QPalette pal = FListBox->palette();
    pal.setColor(QPalette::Base, value);
    FListBox->setPalette(pal);
    UpdateEditColors();
}

void TQXComboBox::SetCheckBoxEditColor(const QColor& value) {
    FCheckBoxEditColor = value;
    UpdateEditColors();
}

void TQXComboBox::UpdateEditColors() {
    QPalette pal = FEditBox->palette();
    pal.setColor(QPalette::Base, CheckBoxes() ? FCheckBoxEditColor : Color());
    FEditBox->setPalette(pal);
    if (FEditPanel) {
        QPalette panel = FEditPanel->palette();
        panel.setColor(QPalette::Window, FCheckBoxEditColor);
        FEditPanel->setPalette(panel);
    }
}

void TQXComboBox::UpdateEditFrame() {
    FEditBox->setFrame(!FTemplateField && !CheckBoxes());
}

// Moves the edit into a panel of its own with the caret hidden, or back again, and then replaces
// its text with that of the new mode. Switching on also forces list items only and turns automatic
// selection off.
void TQXComboBox::SetCheckBoxes(bool value) {
    if (value == CheckBoxes()) {
        return;
    }
    // Closed while the old mode still holds, so ticks changed in an open list are still reported
    // through OnChange.
    SetDroppedDown(false);
    // Giving a widget a new parent hides it and costs it the focus, so the focus is noted here and
    // restored after the layout.
    const bool hadFocus = FEditBox->hasFocus();
    FListBox->SetCheckBoxes(value);
    if (value) {
        FListItemsOnly = true;
        FAutoSelect = false;
        FEditPanel = new TQXComboPanelEdit(this);
        FEditPanel->show();
        FEditBox->setParent(FEditPanel);
        FEditBox->SetCaretHidden(true);
        FEditBox->show();
        if (FDropPanel) {
            FDropPanel->SetButtons(true);
        }
    } else {
        // The edit has to leave the panel before the panel is deleted, or it would be deleted
        // along with it.
        FEditBox->setParent(this);
        FEditBox->SetCaretHidden(false);
        FEditBox->show();
        delete FEditPanel;
        FEditPanel = nullptr;
        if (FDropPanel) {
            FDropPanel->SetButtons(false);
        }
    }
    UpdateEditFrame();
    UpdateEditColors();
    AdjustLayout();
    if (hadFocus) {
        FEditBox->setFocus();
    }
    if (value) {
        RefreshCheckedText();
    } else {
        SetEditText(TextForItem(ItemIndex()));
    }
}

void TQXComboBox::SetTemplateField(bool value) {
    // Set before SetStyle is called, which accepts only the drop-down style while this flag is on.
    FTemplateField = value;
    UpdateEditFrame();
    if (value) {
        SetStyle(qxcsDropDown);
    }
    AdjustLayout();
}

void TQXComboBox::SetBlackColorMode(bool Value) {
    FBlackColorMode = Value;
    FListBox->SetBlackColorMode(Value);
    UpdateDropButtonGlyph();
}

void TQXComboBox::SetCheckedString(const QString& value) {
    FListBox->SetCheckedString(value);
    RefreshCheckedText();
}

int TQXComboBox::SelStart() const {
    return FEditBox->hasSelectedText() ? FEditBox->selectionStart() : FEditBox->cursorPosition();
}

void TQXComboBox::SetSelStart(int value) {
    FEditBox->setCursorPosition(value);
}

int TQXComboBox::SelLength() const {
    return FEditBox->hasSelectedText() ? FEditBox->selectionLength() : 0;
}

void TQXComboBox::SetSelLength(int value) {
    const int start = SelStart();
    if (value <= 0) {
        FEditBox->setCursorPosition(start);
    } else {
        FEditBox->setSelection(start, value);
    }
}

QString TQXComboBox::SelText() const {
    return FEditBox->selectedText();
}

void TQXComboBox::SetSelText(const QString& value) {
    // QLineEdit's insert replaces the selection, and the change is then handled like typing.
    FEditBox->insert(value);
}

// ---- style, layout and the drop button ---------------------------------------------------------------

int TQXComboBox::EditHeight() const {
    const int h = fontMetrics().height();
    return FTemplateField ? h : h + 8;
}

int TQXComboBox::DropDownRows() const {
    if (FListBox->LongList()) {
        // A long list does not shrink to its current items and shows three rows at least.
        return std::max(FDropDownCount, 3);
    }
    // A short list shrinks to fit: a count of 8 with 3 items gives 3 rows, so at an item height of
    // 16 DropListHeight returns 53.
    return std::min(FDropDownCount, FListBox->Count());
}

int TQXComboBox::DropListHeight() const {
    return DropDownRows() * FListBox->ItemHeight() + 5;
}

// Builds or removes the drop button and the panel and moves the one list box between the panel and
// the control. A template field turns every request into drop-down.
void TQXComboBox::SetStyle(TQXComboStyle value) {
    if (FTemplateField) {
        value = qxcsDropDown;
    }
    // The list must be closed while its panel still exists.
    SetDroppedDown(false);
    // Asking for drop-down again returns early only if the panel is there; without one, the parts
    // still have to be built.
    if (value == FStyle && (value == qxcsSimple || FDropPanel)) {
        AdjustLayout();
        return;
    }
    FStyle = value;
    if (value == qxcsSimple) {
        delete FDropBtn;
        FDropBtn = nullptr;
        FDropBtnGlyph.clear();
        // The list (and a long list's scroll bar, which is its child) returns to the control.
        FListBox->setParent(this);
        FListBox->SetParentCombo(nullptr);
        FListBox->show();
        // Deleted only after the list has moved out, since a widget deletes its children.
        delete FDropPanel;
        FDropPanel = nullptr;
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        if (!FDropBtn) {
            // A child of the edit, so it goes along when SetCheckBoxes gives the edit another
            // parent.
            FDropBtn = new QToolButton(FEditBox);
            FDropBtn->setObjectName(u"DropButton"_s);
            // Pressing the button must not take the focus from the edit, because EditExit would
            // close the list.
            FDropBtn->setFocusPolicy(Qt::NoFocus);
            FDropBtn->setIconSize(QSize(7, 4));
            FDropBtn->setCursor(Qt::ArrowCursor);
            connect(FDropBtn, &QToolButton::pressed, this, [this] { DropButtonPressed(); });
            connect(FDropBtn, &QToolButton::released, this, [this] { DropButtonReleased(); });
            FDropBtn->show();
        }
        UpdateDropButtonGlyph();
        if (!FDropPanel) {
            FDropPanel = new TQXDropPanel(this);
            FDropPanel->SetButtons(CheckBoxes());
        }
        FListBox->setParent(FDropPanel);
        FListBox->SetParentCombo(this);
        FListBox->move(0, 0);
        FListBox->show();
    }
    AdjustLayout();
}

void TQXComboBox::UpdateDropButtonGlyph() {
    if (!FDropBtn) {
        FDropBtnGlyph.clear();
        return;
    }
    FDropBtnGlyph = GlyphName(isEnabled(), FBlackColorMode);
    FDropBtn->setIcon(QIcon(DropButtonGlyphImage(FDropBtnGlyph)));
}

void TQXComboBox::AdjustLayout() {
    // Setting the height below can cause a resize event, which calls this method again; the flag
    // ends that loop.
    if (FInLayout) {
        return;
    }
    TFlagGuard guard(FInLayout);
    const int editH = EditHeight();
    if (FStyle == qxcsDropDown) {
        setFixedHeight(editH);
    } else {
        setMinimumHeight(editH);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    const int w = width();
    if (FEditPanel) {
        FEditPanel->setGeometry(0, 0, w, editH);
        FEditBox->setGeometry(2, 3, std::max(w - 4, 0), std::max(editH - 5, 0));
    } else {
        FEditBox->setGeometry(0, 0, w, editH);
    }
    if (FStyle == qxcsSimple) {
        FListBox->setGeometry(0, editH, w, std::max(height() - editH, 0));
    } else {
        // Sized as it will drop down, so that a closed list knows its page.
        FListBox->setGeometry(0, 0, w, DropListHeight());
    }
    // Five pixels stay free at the right, plus the button's width when there is one.
    int rightShort = 5;
    if (FDropBtn) {
        const int buttonH = FTemplateField ? editH - 1 : editH - 5;
        const int inset = FTemplateField ? 14 : 18;
        const int editHeight = FEditBox->height();
        FDropBtn->setGeometry(FEditBox->width() - inset, std::max((editHeight - buttonH) / 2, 0),
                              DropButtonWidth, std::max(buttonH, 0));
        rightShort = DropButtonWidth + 5;
    }
    // The text stops short of the right edge (of the button in drop-down style); the edit's
    // frame already keeps it that far in.
    const int frame = FEditBox->hasFrame() ? FEditBox->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // Without a button and with a frame of 2, the margin is 5 - 2 = 3; a wider frame never makes
    // it negative.
    FEditBox->setTextMargins(0, 0, std::max(rightShort - frame, 0), 0);
}

void TQXComboBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    SetDroppedDown(false);
    AdjustLayout();
    if (OnResize) {
        OnResize(this);
    }
}

void TQXComboBox::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The panel stands at a screen position worked out when it opened, so it is closed rather than
    // left behind.
    SetDroppedDown(false);
}

void TQXComboBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        SetDroppedDown(false);
        UpdateDropButtonGlyph();
        break;
    case QEvent::FontChange:
        SetDroppedDown(false);
        AdjustLayout();
        break;
    default:
        break;
    }
}

void TQXComboBox::Invalidate() {
    update();
    FEditBox->update();
    FListBox->viewport()->update();
    if (FEditPanel) {
        FEditPanel->update();
    }
    if (FDropBtn) {
        FDropBtn->update();
    }
    if (FDropPanel) {
        FDropPanel->update();
    }
}

// ---- dropping down ------------------------------------------------------------------------------------

void TQXComboBox::SetDroppedDown(bool value) {
    if (FStyle != qxcsDropDown || !FDropPanel || value == FDroppedDown) {
        return;
    }
    if (value) {
        // Raised before the height is measured, so a handler can still fill the list and have the
        // panel sized for it.
        if (OnDropDown) {
            OnDropDown(this);
        }
        const int listH = DropListHeight();
        FListBox->setGeometry(0, 0, width(), listH);
        const int panelH = listH + (CheckBoxes() ? TQXDropPanel::ButtonStripHeight : 0);
        // Just below the edit's left end, on the screen.
        const QPoint at = mapToGlobal(QPoint(0, EditHeight()));
        FDropPanel->setGeometry(QRect(at, QSize(width(), panelH)));
        if (CheckBoxes()) {
            FDropPanel->PlaceButtons(listH);
            // Kept for two uses: DropPanelCancel restores it, and closing compares with it to see
            // whether any tick changed.
            FCheckedState = FListBox->CheckedString();
        }
        FDroppedDown = true;
        ++FDropDownStatusChangedCount;
        FDisableHints = true;
        // A top-most window: shown, it is in front.
        FDropPanel->show();
        // While the drop button is still held down the capture waits; DropButtonReleased starts
        // it.
        if (!FFromDropBtn) {
            FDropPanel->StartCapture();
        }
        return;
    }
    // Cleared before the handler runs, so a handler that asks for a close again finds nothing to
    // do.
    FDroppedDown = false;
    if (OnDropDownClose) {
        OnDropDownClose(this);
    }
    FDropPanel->StopCapture();
    FListBox->HideItemTip();
    FDropPanel->hide();
    SettleHints();
    // Ticks made in the open list are reported once, here. The new state is stored before
    // OnChange, so the same change is not reported twice.
    if (CheckBoxes() && FListBox->CheckedString() != FCheckedState) {
        FCheckedState = FListBox->CheckedString();
        if (OnChange) {
            OnChange(this);
        }
    }
}

// Undoes one opening: lowers the count that SetDroppedDown raised and allows hints again only when
// it is back at 0.
void TQXComboBox::SettleHints() {
    if (FDropDownStatusChangedCount > 0) {
        --FDropDownStatusChangedCount;
    }
    if (FDisableHints && FDropDownStatusChangedCount == 0) {
        FDisableHints = false;
    }
    // The list blanked the form's hints while the pointer was over it.
    if (TQXListBox::HintsSaved()) {
        TQXListBox::SetHintProperties(true, window());
    }
}

void TQXComboBox::DropButtonPressed() {
    // Set before the panel opens, because SetDroppedDown reads it to put off the capture.
    FFromDropBtn = true;
    SetDroppedDown(!FDroppedDown);
}

void TQXComboBox::DropButtonReleased() {
    // The edit gets the focus before the capture starts, so keys keep reaching it while the list
    // is open.
    FEditBox->setFocus();
    if (FDroppedDown && FDropPanel) {
        // The panel stays in front of the form by itself (a top-most window).
        FDropPanel->StartCapture();
    }
    FFromDropBtn = false;
}

void TQXComboBox::DropPanelOK() {
    SetDroppedDown(false);
    RefreshCheckedText();
}

void TQXComboBox::DropPanelCancel() {
    // Restored before closing, so the comparison in SetDroppedDown sees the old ticks and a cancel
    // is not reported as a change.
    FListBox->SetCheckedString(FCheckedState);
    SetDroppedDown(false);
    RefreshCheckedText();
}

// ---- the edit text ---------------------------------------------------------------------------------

void TQXComboBox::SetEditText(const QString& text, bool caretAtEnd) {
    TFlagGuard guard(FFromSelf);
    FEditBox->setText(text);
    // A joined list of ticked items can be wider than the edit, so it is shown from its start.
    if (CheckBoxes() && !caretAtEnd) {
        FEditBox->setCursorPosition(0);
    } else {
        FEditBox->setCursorPosition(int(text.size()));
    }
}

// Selects everything from `from` to the end, so the next typed character replaces it. With
// "Aspirin" and 3 the last four letters are selected and the caret stays at 3, which is where
// ProcessTypedText later cuts off the typed part.
void TQXComboBox::SelectTail(int from) {
    const int length = int(FEditBox->text().size());
    from = std::clamp(from, 0, length);
    if (from >= length) {
        FEditBox->setCursorPosition(length);
        return;
    }
    // A negative length leaves the caret at the start of the selection.
    FEditBox->setSelection(length, from - length);
}

// With check boxes the index is ignored: the texts of all checked items are joined in list order,
// and OnCheckedText may change the result. That is why callers in that mode can pass -1.
QString TQXComboBox::TextForItem(int index) const {
    if (!CheckBoxes()) {
        return FListBox->GetDisplayText(index);
    }
    QStringList texts;
    const int count = FListBox->Count();
    for (int i = 0; i < count; ++i) {
        if (FListBox->GetChecked(i)) {
            texts.append(FListBox->GetDisplayText(i));
        }
    }
    QString text = texts.join(u", "_s);
    if (OnCheckedText) {
        OnCheckedText(FListBox, int(texts.size()), text);
    }
    return text;
}

void TQXComboBox::RefreshCheckedText() {
    if (CheckBoxes()) {
        SetEditText(TextForItem(-1));
    }
}

void TQXComboBox::SetItemIndex(int value) {
    // An index the list does not have means no selection.
    if (!FListBox->NativeList()->IsValid(value)) {
        value = -1;
    }
    FListBox->SetItemIndex(value);
    if (value >= 0) {
        // A long list scrolls (and may load) to bring the item into view; the item's index
        // may shift with the lines that arrive above it.
        FListBox->SetFocusIndex(value);
        value = FListBox->ItemIndex();
    } else {
        FListBox->ResetFocusIndex();
    }
    FListBox->HideItemTip();
    SetEditText(TextForItem(value));
    // Read back from the edit, which may have cut the text to its maximum length.
    FLastFound = FEditBox->text();
    FEditBox->selectAll();
}

int TQXComboBox::SelectByIEN(qint64 AnIEN) {
    const int result = FListBox->SelectByIEN(AnIEN);
    // The list has made its choice already; this call brings the item into view and copies its
    // text into the edit.
    SetItemIndex(result);
    return result;
}

int TQXComboBox::SelectByID(const QString& AnID) {
    const int result = FListBox->SelectByID(AnID);
    SetItemIndex(result);
    return result;
}

int TQXComboBox::SetExactByIEN(qint64 AnIEN, const QString& AnItem) {
    const int result = FListBox->SetExactByIEN(AnIEN, AnItem);
    SetItemIndex(result);
    return result;
}

void TQXComboBox::SetChecked(int Index, bool Value) {
    if (Value) {
        // Ticking an item by program also limits the edit to list items.
        SetListItemsOnly(true);
    }
    FListBox->SetChecked(Index, Value);
}

void TQXComboBox::Clear() {
    FListBox->Clear();
    FLastFound.clear();
    // Not guarded, so clearing a text that was not empty is handled like typing and can raise
    // OnChange.
    FEditBox->clear();
}

void TQXComboBox::SelectAll() {
    FEditBox->selectAll();
}

// Looks the text up as if it had just been typed. The guard keeps textChanged from starting a
// lookup of its own, and the direct call works at once even for a long list with a key held down.
void TQXComboBox::SetTextAutoComplete(const QString& TextToMatch) {
    {
        TFlagGuard guard(FFromSelf);
        FEditBox->setText(TextToMatch);
        FEditBox->setCursorPosition(int(TextToMatch.size()));
    }
    ProcessTypedText();
}

// ---- reacting to typing --------------------------------------------------------------------------

void TQXComboBox::EditChanged() {
    if (FFromSelf) {
        return;
    }
    // Stays set until ProcessTypedText runs, so the timer, Enter or leaving the edit can catch up
    // on the lookup.
    FChangePending = true;
    // A long list waits for a pause in the typing before it looks the text up.
    if (!(FListBox->LongList() && FKeyIsDown)) {
        ProcessTypedText();
    }
}

// Looks up the text before the caret and completes it. If "as" finds "Aspirin", the edit shows
// "Aspirin" with "pirin" selected and FLastFound becomes "as".
void TQXComboBox::ProcessTypedText() {
    // Cleared first, so a timer that fires later does not repeat the lookup.
    FChangePending = false;
    const QString text = FEditBox->text();
    const int caret = FEditBox->cursorPosition();
    // With the caret at the start there is no typed part to look up, so a free text is left as it
    // is.
    if (!FListItemsOnly && !text.isEmpty() && caret == 0) {
        return;
    }
    // The typed part; a completed tail stands selected after the caret.
    const QString S = text.left(caret);
    int result = -1;
    // Whether the text was looked up at all (it is too short otherwise).
    bool searched = true;
    // A short text is looked up only when an item is selected, so that the selection can follow
    // the change. With 3 characters needed and nothing selected, "ab" stays as typed, but OnChange
    // is still raised without check boxes.
    if (S.size() < FCharsNeedMatch) {
        if (FListBox->ItemIndex() != -1) {
            result = FListBox->SelectTypedText(S);
        } else {
            searched = false;
        }
    } else {
        result = FListBox->SelectTypedText(S);
    }
    if (FUniqueAutoComplete) {
        result = FListBox->VerifyUnique(result, S);
    }
    // A text too short to be looked up is not refused: it may still become an item.
    if (FListItemsOnly && result == -1 && !S.isEmpty() && searched) {
        // The typing is refused: the list returns to the last text that matched. If "as" matched
        // and "asx" does not, the item for "as" is shown again with the part after its second
        // letter selected, and OnChange is not raised.
        const int index = FListBox->SelectTypedText(FLastFound);
        SetEditText(TextForItem(index));
        if (!CheckBoxes()) {
            SelectTail(int(FLastFound.size()));
        }
        return;
    }
    if (result == -1) {
        // Without a match only the part before the caret is kept, so no completed tail remains
        // from an earlier item.
        SetEditText(CheckBoxes() ? TextForItem(-1) : S, true);
    } else {
        SetEditText(TextForItem(result));
        FLastFound = S;
        if (!CheckBoxes()) {
            SelectTail(int(S.size()));
        }
    }
    // With check boxes, changes are reported by closing the list or, in simple style, by
    // ListCheckClicked.
    if (!CheckBoxes() && OnChange) {
        OnChange(this);
    }
}

void TQXComboBox::StartKeyTimer() {
    // Starting a running timer begins its interval anew, so each key release puts the pause off
    // further.
    FKeyTimer.start();
    FKeyTimerActive = true;
}

void TQXComboBox::StopKeyTimer() {
    FKeyTimer.stop();
    FKeyTimerActive = false;
}

void TQXComboBox::KeyTimerFired() {
    if (CallActivity::Busy()) {
        // The pause may fetch from the server: it waits for the call under way to end.
        FKeyTimer.start();
        return;
    }
    StopKeyTimer();
    if (FChangePending && FListBox->LongList()) {
        ProcessTypedText();
    }
    if (OnKeyPause) {
        OnKeyPause(this);
    }
}

// Does the timer's lookup early, for Enter and for leaving the edit.
void TQXComboBox::SettlePendingChange() {
    if (FChangePending && FListBox->LongList()) {
        ProcessTypedText();
    }
}

// ---- keys ---------------------------------------------------------------------------------------------

bool TQXComboBox::EditTabKey(QKeyEvent* event) {
    StopKeyTimer();
    int key = event->key();
    if (OnKeyDown) {
        OnKeyDown(this, key, event->modifiers());
    }
    // A handler swallows the key by setting it to 0, which makes this false.
    return key != 0;
}

// Works in two halves: first what the key does to the list and the panel, then the character it
// types. The character reaches the edit's default handling only if nothing before has taken the
// key.
void TQXComboBox::EditKeyPress(QKeyEvent* event) {
    const int key = event->key();
    // --- the key going down ---
    if (IsEnterKey(key)) {
        // Looked up before the list is asked for its item, so Enter takes the item for what was
        // just typed and not an earlier one.
        SettlePendingChange();
    }
    StopKeyTimer();
    if (OnKeyDown) {
        int handlerKey = key;
        OnKeyDown(this, handlerKey, event->modifiers());
        if (handlerKey == 0) {
            // Set even for a swallowed key, because its release is still to come and clears the
            // flag.
            FKeyIsDown = true;
            event->accept();
            return;
        }
    }
    const bool checkBoxes = CheckBoxes();
    const bool dropDown = FStyle == qxcsDropDown;
    if (IsNavigationKey(key)) {
        if (dropDown && !FDroppedDown) {
            SetDroppedDown(true);
        }
        if (FListBox->ItemIndex() == -1) {
            // With no item selected, the keys start from a reset focus instead of a place left
            // over from earlier.
            FListBox->ResetFocusIndex();
            if (FUniqueAutoComplete) {
                const QString typed = FEditBox->text().left(FEditBox->cursorPosition());
                const int found = typed.isEmpty() ? -1 : FListBox->NativeList()->FindStringPrefix(-1, typed);
                if (found != -1) {
                    // From the item before the match, the key lands on the match.
                    FListBox->SetFocusIndex(found - 1);
                }
            }
        }
        // The list never has the focus, so the key is sent to it directly. sendEvent returns after
        // the list has handled it, so SelectFocusedItem below sees the new position.
        QKeyEvent forwarded(QEvent::KeyPress, key, event->modifiers());
        QCoreApplication::sendEvent(FListBox, &forwarded);
    }
    if (IsNavigationKey(key) || IsEnterKey(key)) {
        // The list's select key: the focused item becomes the selection, reported as a click.
        FListBox->SelectFocusedItem();
        if (FListBox->ItemIndex() != -1) {
            SetEditText(TextForItem(FListBox->ItemIndex()));
            FLastFound = FEditBox->text();
            if (!checkBoxes) {
                FEditBox->selectAll();
            }
        }
    }
    // Applies when a completed tail is selected behind the caret. In "as" + "pirin" the tail goes
    // first and the default handling then deletes the "s", leaving "a". If only the tail were
    // deleted, the lookup of "as" would complete it again at once.
    if (key == Qt::Key_Backspace && FEditBox->hasSelectedText() &&
        FEditBox->cursorPosition() == FEditBox->selectionStart() &&
        FEditBox->selectionEnd() == FEditBox->text().size()) {
        // The completed tail goes first; the usual deletion of one character follows.
        const int caret = FEditBox->selectionStart();
        const QString kept = checkBoxes ? TextForItem(-1) : FEditBox->text().left(caret);
        {
            TFlagGuard guard(FFromSelf);
            FEditBox->setText(kept);
            FEditBox->setCursorPosition(std::min(caret, int(kept.size())));
        }
        FLastFound = kept;
    }
    // F4 opens a closed list and closes an open one.
    if (key == Qt::Key_F4 && dropDown) {
        SetDroppedDown(!FDroppedDown);
    }
    if (key == Qt::Key_Space && checkBoxes) {
        ToggleSelectedCheck();
    }
    if (FDroppedDown && (IsEnterKey(key) || key == Qt::Key_Escape)) {
        // The open list takes Enter and Escape: they close it (as OK and Cancel in check-box
        // mode) and do not reach the form's default and cancel buttons.
        if (checkBoxes) {
            if (IsEnterKey(key)) {
                DropPanelOK();
            } else {
                DropPanelCancel();
            }
        } else {
            SetDroppedDown(false);
        }
        FKeyIsDown = true;
        event->accept();
        return;
    }
    FKeyIsDown = true;

    // --- the character it types ---
    const QString text = event->text();
    // These keys put no character into the edit and raise no OnKeyPress; with check boxes, Space
    // has already toggled the item.
    const bool swallowed = IsEnterKey(key) || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                           (key == Qt::Key_Space && checkBoxes);
    QChar typed = text.isEmpty() ? QChar() : text.at(0);
    if (!text.isEmpty() && !swallowed && OnKeyPress) {
        // The character goes by reference: a handler can replace it, or drop it by setting a null
        // character.
        OnKeyPress(this, typed);
    }
    if (IsParentKey(key)) {
        // The form's default and cancel buttons see these keys.
        event->ignore();
        return;
    }
    if (IsNavigationKey(key) || key == Qt::Key_F4 || swallowed) {
        event->accept();
        return;
    }
    // A replaced character needs a new event, since the text of the old one is fixed; key,
    // modifiers and repeat state are carried over.
    if (!text.isEmpty() && typed != text.at(0)) {
        if (typed.isNull()) {
            event->accept();
            return;
        }
        QKeyEvent changed(QEvent::KeyPress, key, event->modifiers(), QString(typed), event->isAutoRepeat(),
                          ushort(event->count()));
        FEditBox->DefaultKeyPress(&changed);
        // The original event takes over the outcome, so the key travels on or stops just as the
        // replacement would.
        event->setAccepted(changed.isAccepted());
        return;
    }
    FEditBox->DefaultKeyPress(event);
}

void TQXComboBox::EditKeyRelease(QKeyEvent* event) {
    FKeyIsDown = false;
    if (OnKeyUp) {
        int key = event->key();
        OnKeyUp(this, key, event->modifiers());
    }
    // The pause is counted from the release of a key, and only if a lookup or a handler may be
    // waiting for it.
    if (FListBox->LongList() || OnKeyPause) {
        StartKeyTimer();
    }
    if (IsParentKey(event->key())) {
        event->ignore();
        return;
    }
    FEditBox->DefaultKeyRelease(event);
}

// Moves the selected item one step on: unchecked, then grayed if the list allows it, then checked,
// then unchecked again.
void TQXComboBox::ToggleSelectedCheck() {
    const int index = FListBox->ItemIndex();
    if (index < 0) {
        return;
    }
    TCheckBoxState next = cbUnchecked;
    switch (FListBox->GetCheckedState(index)) {
    case cbUnchecked:
        next = FListBox->AllowGrayed() ? cbGrayed : cbChecked;
        break;
    case cbGrayed:
        next = cbChecked;
        break;
    case cbChecked:
        next = cbUnchecked;
        break;
    }
    FListBox->SetCheckedState(index, next);
}

// ---- the list ------------------------------------------------------------------------------------------

void TQXComboBox::ListClicked() {
    const int index = FListBox->ItemIndex();
    if (index >= 0) {
        if (FListBox->FocusIndex() != index) {
            FListBox->SetFocusIndex(index);
        }
        SetEditText(TextForItem(index));
        // The whole item text becomes the fallback, so typing that is refused later returns to
        // this item.
        FLastFound = FEditBox->text();
        if (!CheckBoxes()) {
            FEditBox->selectAll();
        }
        FEditBox->setFocus(Qt::MouseFocusReason);
    }
    if (OnClick) {
        OnClick(this);
    }
    if (!CheckBoxes() && OnChange) {
        OnChange(this);
    }
}

void TQXComboBox::ListMouseUp(Qt::MouseButton button, const QPoint& pos) {
    // A release outside the list's visible area raises no OnMouseClick, though it can still close
    // the list below.
    if (FListBox->viewport()->rect().contains(pos) && OnMouseClick) {
        OnMouseClick(this);
    }
    // Releasing the button in the open list closes it, unless the click was on a check box.
    if (FDroppedDown && button == Qt::LeftButton && !FListBox->DontClose()) {
        SetDroppedDown(false);
    }
}

void TQXComboBox::ListCheckClicked() {
    RefreshCheckedText();
    // In drop-down style the report waits until the list closes, where several ticks count as one
    // change.
    if (FStyle == qxcsSimple && OnChange) {
        OnChange(this);
    }
}

// ---- focus --------------------------------------------------------------------------------------------

void TQXComboBox::EditEnter() {
    // Repeated calls are ignored until EditExit, so OnEnter and OnExit come in pairs.
    if (FEntered) {
        return;
    }
    FEntered = true;
    if (FAutoSelect) {
        // After the toolkit's own focus handling (a click places the caret first).
        QPointer<TQXComboEdit> edit = FEditBox;
        // Runs once the events under way are done. By then the edit may have been deleted, lost
        // the focus or had automatic selection turned off, so all three are checked again.
        QMetaObject::invokeMethod(
            this,
            [this, edit] {
                if (edit && edit->hasFocus() && FAutoSelect) {
                    edit->selectAll();
                }
            },
            Qt::QueuedConnection);
    }
    if (OnEnter) {
        OnEnter(this);
    }
}

void TQXComboBox::EditExit() {
    // A key still held down will be released in another widget, so its release may never arrive
    // here to clear this.
    FKeyIsDown = false;
    if (!FEntered) {
        return;
    }
    FEntered = false;
    SetDroppedDown(false);
    // A pending long-list text is looked up now, also when a key (Tab) already stopped the
    // pause: the edit never keeps a text the list has not followed.
    StopKeyTimer();
    SettlePendingChange();
    // Raised last, so the handler finds the list closed and the text settled.
    if (OnExit) {
        OnExit(this);
    }
}

void TQXComboBox::EditFocusChanged(bool focused) {
    if (FEditPanel) {
        FEditPanel->SetFocused(focused);
    }
}

// ---- dragging -----------------------------------------------------------------------------------------

bool TQXComboBox::EditDrag(QDropEvent* event, bool drop) {
    if (!(drop ? bool(OnDragDrop) : bool(OnDragOver))) {
        return false;
    }
    // Handlers get positions relative to the combo box, as they do from its own drag events.
    const QPoint at = FEditBox->mapTo(this, event->position().toPoint());
    if (drop) {
        OnDragDrop(this, event->source(), at.x(), at.y());
        event->acceptProposedAction();
        return true;
    }
    bool accept = false;
    OnDragOver(this, event->source(), at.x(), at.y(), accept);
    if (accept) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    return true;
}

void TQXComboBox::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends move events only after the enter event was accepted, so OnDragOver is asked here
    // already.
    dragMoveEvent(event);
}

void TQXComboBox::dragMoveEvent(QDragMoveEvent* event) {
    // Without a handler this stays false and the drag is refused.
    bool accept = false;
    if (OnDragOver) {
        const QPoint at = event->position().toPoint();
        OnDragOver(this, event->source(), at.x(), at.y(), accept);
    }
    if (accept) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TQXComboBox::dropEvent(QDropEvent* event) {
    if (!OnDragDrop) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    OnDragDrop(this, event->source(), at.x(), at.y());
    event->acceptProposedAction();
}

} // namespace zevra
