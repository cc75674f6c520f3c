/*
 * Swaps a node's drawn text for a label asked of the callback at paint time.
 */
#include "app/PatientLabelDelegate.h"

namespace zevra {

TPatientLabelDelegate::TPatientLabelDelegate(LabelSource labelOf, QObject* parent)
    : QStyledItemDelegate(parent), FLabelOf(std::move(labelOf)) {}

QString TPatientLabelDelegate::ShownText(const QModelIndex& index) const {
    QString label = FLabelOf ? FLabelOf(index) : QString();
    // Null, not empty, means no label: an empty label is drawn blank.
    return label.isNull() ? index.data(Qt::DisplayRole).toString() : label;
}

void TPatientLabelDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Set after the base class, which fills in the display text itself.
    option->text = ShownText(index);
}

} // namespace zevra
