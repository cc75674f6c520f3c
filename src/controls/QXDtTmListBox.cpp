/*
 * A single-selection list of numbered items in which limits decide what can be drawn as normal and
 * chosen. An item's number is parsed from its text whenever it is needed, so painting, selection
 * and key moves share one test, IsItemAllowed, and nothing is cached when limits or items change.
 * Mouse and key handlers bypass the base class's own selection and go through ChooseByUser, which
 * selects first and then calls OnClick; selection by program skips the callback.
 */
#include "controls/QXDtTmListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <climits>

namespace zevra {

namespace {
const QColor Silver(192, 192, 192);
}

// Items outside the limits: silver background, no selection colour and no focus mark.
class TQXDtTmListBox::TDelegate : public QStyledItemDelegate {
public:
    // The list is both parent and source of the limits, so the delegate does not outlive the
    // pointer it keeps.
    explicit TDelegate(TQXDtTmListBox* list) : QStyledItemDelegate(list), FList(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        if (FList->IsItemAllowed(index.row())) {
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        opt.backgroundBrush = QBrush(Silver);
        // Filled before the base class paints, so that the text lands on top of the silver.
        painter->fillRect(opt.rect, Silver);
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TQXDtTmListBox* FList;
};

TQXDtTmListBox::TQXDtTmListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TDelegate(this));
    setUniformItemSizes(true);
}

void TQXDtTmListBox::SetMinTime(int value) {
    fMinTime = value < 0 ? -1 : value;
    // A repaint is enough, as the limits are tested while painting. A selected item that the new
    // limit excludes stays selected.
    viewport()->update();
}

void TQXDtTmListBox::SetMaxTime(int value) {
    fMaxTime = value < 0 ? -1 : value;
    viewport()->update();
}

int TQXDtTmListBox::ValueOfText(const QString& text) {
    int value = -1;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            const int digit = c.unicode() - u'0';
            // Tests for overflow before multiplying: after 214748364 a 7 still fits and gives
            // INT_MAX, while an 8 returns -1. The starting -1, meaning no digit yet, passes the
            // test.
            if (value > (INT_MAX - digit) / 10) {
                return -1;
            }
            value = (value < 0 ? 0 : value * 10) + digit;
        }
    }
    return value;
}

int TQXDtTmListBox::ItemValue(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? ValueOfText(it->text()) : -1;
}

bool TQXDtTmListBox::IsItemAllowed(int index) const {
    if (index < 0 || index >= count()) {
        return false;
    }
    // Both limits are inclusive. An item without digits has the value -1, so any minimum excludes
    // it but a maximum alone does not.
    const int value = ItemValue(index);
    if (fMinTime >= 0 && value < fMinTime) {
        return false;
    }
    if (fMaxTime >= 0 && value > fMaxTime) {
        return false;
    }
    return true;
}

int TQXDtTmListBox::ItemIndex() const {
    const QList<QListWidgetItem*> chosen = selectedItems();
    return chosen.isEmpty() ? -1 : row(chosen.first());
}

bool TQXDtTmListBox::SetItemIndex(int index) {
    if (index < 0) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return true;
    }
    if (!IsItemAllowed(index)) {
        return false;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(index));
    return true;
}

int TQXDtTmListBox::NearestAllowedIndex(int index) const {
    // Later items win over earlier ones, whatever the distance. If item values equal their indexes
    // and 8 to 17 are allowed, 3 gives 8 here, and 20 falls through to the backward search and
    // gives 17.
    for (int i = qMax(index, 0); i < count(); ++i) {
        if (IsItemAllowed(i)) {
            return i;
        }
    }
    for (int i = qMin(index, count() - 1); i >= 0; --i) {
        if (IsItemAllowed(i)) {
            return i;
        }
    }
    return -1;
}

void TQXDtTmListBox::ChooseByUser(int index) {
    if (!SetItemIndex(index)) {
        return;
    }
    // Choosing the item that is already selected is reported again.
    if (OnClick) {
        OnClick();
    }
}

void TQXDtTmListBox::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_PageUp:
        step = -PageStep;
        break;
    case Qt::Key_PageDown:
        step = PageStep;
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_Select:
        // Other moves could land on an item outside the limits; they do nothing here.
        event->accept();
        return;
    default:
        // Printable keys come back from the base class through keyboardSearch, which is emptied
        // below.
        QListWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const int from = ItemIndex();
    // Without a selection, moves down count from just above the list: Down gives 0, Page Down
    // gives 10. Moves up give -1 and do nothing. A target past either end is dropped, not clamped.
    const int target = from < 0 ? (step > 0 ? step - 1 : -1) : from + step;
    if (target >= 0 && target < count() && IsItemAllowed(target)) {
        ChooseByUser(target);
    }
}

void TQXDtTmListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QModelIndex at = indexAt(event->position().toPoint());
    event->accept();
    // Focus is taken before the choice is reported, so a handler of OnClick may move it on.
    setFocus(Qt::MouseFocusReason);
    if (at.isValid()) {
        ChooseByUser(at.row());
    }
}

void TQXDtTmListBox::mouseMoveEvent(QMouseEvent* event) {
    // No selection by dragging across items: every choice is a click.
    event->accept();
}

void TQXDtTmListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick pair arrives as a double click; it counts as one more choice.
    mousePressEvent(event);
}

void TQXDtTmListBox::keyboardSearch(const QString&) {
    // Typed letters would select without regard to the limits.
}

} // namespace zevra
