/*
 * Shows one caption in three places (the stored text, the tree's accessible name and a hidden
 * label) and draws a focus mark over the current row. SetCaption creates the label on the first
 * call and reuses it later; the destructor removes it when it hangs on the tree's parent.
 */
#include "controls/CaptionTreeView.h"

#include "common/ui/ItemFocus.h"

#include <QLabel>
#include <QPainter>

namespace zevra {

using namespace Qt::StringLiterals;

TCaptionTreeView::TCaptionTreeView(QWidget* parent) : QTreeWidget(parent) {}

void TCaptionTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    if (hasFocus() && index == currentIndex()) {
        // The base class has painted the row already, so the mark lies on top, clipped to the
        // row's area.
        const QRect item = visualRect(index).intersected(option.rect);
        DrawItemFocus(*painter, item, palette(), selectionModel()->isSelected(index));
    }
}

TCaptionTreeView::~TCaptionTreeView() {
    // The static text lives on the parent; it must not outlive the tree it names.
    if (FCaptionComponent && FCaptionComponent->parent() != this) {
        // A label that is the tree's own child is left to Qt's child cleanup.
        delete FCaptionComponent.data();
    }
}

void TCaptionTreeView::SetCaption(const QString& value) {
    FCaptionText = value;
    setAccessibleName(value);
    // The QPointer turns null if the parent deletes the label, so a later call builds a new one.
    if (!FCaptionComponent) {
        QWidget* host = parentWidget();
        FCaptionComponent = new QLabel(host ? host : this);
        FCaptionComponent->setObjectName(u"Caption"_s);
        FCaptionComponent->setGeometry(0, 0, 0, 0);
        FCaptionComponent->setBuddy(this);
        FCaptionComponent->hide();
        FCaptionComponent->raise();
    }
    FCaptionComponent->setText(value);
}

bool TCaptionTreeView::SupportsDynamicProperty(int PropertyID) const {
    return PropertyID == AccessibilityCaptionProperty;
}

QString TCaptionTreeView::GetDynamicProperty(int PropertyID) const {
    return PropertyID == AccessibilityCaptionProperty ? Caption() : QString();
}

} // namespace zevra
