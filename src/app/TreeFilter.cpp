/*
 * Hides and shows the nodes of a two-level tree to match the text of a box. Typing runs Apply over
 * the whole tree, while inserted rows are judged through the model's signal; both end in ApplyTo,
 * which settles one top node together with its children. The box owns the filter, which therefore
 * ends with it.
 */
#include "app/TreeFilter.h"

#include "app/ListFilter.h"
#include "controls/QXTreeView.h"

#include <QLineEdit>

namespace zevra {

TTreeFilter::TTreeFilter(QLineEdit* box, TQXTreeView* tree) : QObject(box), FBox(box), FTree(tree) {
    connect(box, &QLineEdit::textChanged, this, [this] { Apply(); });
    // Only the nodes that came are judged, so a list filled node by node stays linear.
    connect(tree->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (FBox->text().trimmed().isEmpty())
                    return;
                // A new child can bring a hidden parent back into sight, so the parent is judged
                // again with all its children. Its row serves as a top-level index, which holds
                // only while parents are top nodes.
                if (parent.isValid()) {
                    ApplyTo(FTree->topLevelItem(parent.row()));
                    return;
                }
                for (int row = first; row <= last; ++row)
                    ApplyTo(FTree->topLevelItem(row));
            });
}

QString TTreeFilter::Text() const {
    return FBox->text();
}

void TTreeFilter::ApplyTo(QTreeWidgetItem* top) {
    if (top == nullptr)
        return;
    const QString filter = FBox->text();
    const bool own = NameMatchesFilter(top->text(0), filter);
    bool anyChild = false;
    for (int i = 0; i < top->childCount(); ++i) {
        QTreeWidgetItem* child = top->child(i);
        const bool shown = own || NameMatchesFilter(child->text(0), filter);
        child->setHidden(!shown);
        anyChild = anyChild || shown;
    }
    top->setHidden(!own && !anyChild);
}

void TTreeFilter::Apply() {
    // Painting is held back so that the tree redraws once, not per node.
    FTree->setUpdatesEnabled(false);
    for (int row = 0; row < FTree->topLevelItemCount(); ++row)
        ApplyTo(FTree->topLevelItem(row));
    FTree->setUpdatesEnabled(true);
}

} // namespace zevra
