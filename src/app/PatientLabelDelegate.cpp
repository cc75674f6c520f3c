#include "app/PatientLabelDelegate.h"

namespace zevra {

QString TPatientLabelDelegate::ShownText(const QModelIndex& index) {
    const QVariant label = index.data(LabelRole);
    return label.isValid() ? label.toString() : index.data(Qt::DisplayRole).toString();
}

void TPatientLabelDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(index);
}

} // namespace zevra
