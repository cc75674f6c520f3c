#include "app/PatientLabelDelegate.h"

namespace zevra {

void TPatientLabelDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant label = index.data(LabelRole);
    if (label.isValid())
        option->text = label.toString();
}

} // namespace zevra
