#pragma once

// Draws a patient node of the assignment page's trees with its label (the name, its number of
// orders and, for a shared name, the patient number) while the node's text stays the name that
// everything else reads from the tree.
//
// The label is made when a node is drawn, from what the page knows then, rather than kept in
// every node: a fetch of 20,000 patients then builds and keeps no label for the rows nobody
// scrolls to.

#include <QStyledItemDelegate>

#include <functional>

namespace zevra {

class TPatientLabelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The label of the node at an index; a null text for a node that has none (it shows its
    // text).
    using LabelSource = std::function<QString(const QModelIndex& index)>;

    TPatientLabelDelegate(LabelSource labelOf, QObject* parent);

    // The text drawn for the node at `index`: its label, or its text when it has none.
    QString ShownText(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    LabelSource FLabelOf;
};

} // namespace zevra
