#pragma once

// Draws a patient node of the assignment page's trees with its label (the name, its number of
// orders and, for a shared name, the patient number) while the node's text stays the name that
// everything else reads from the tree.

#include <QStyledItemDelegate>

namespace zevra {

class TPatientLabelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item data role that holds a node's label; a node without one shows its text.
    static constexpr int LabelRole = Qt::UserRole + 0x50;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The text drawn for the node at `index`: its label, or its text when it has none.
    static QString ShownText(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace zevra
