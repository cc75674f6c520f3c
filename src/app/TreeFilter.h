#pragma once

// A filter box over a tree of the assignment page: as the person types, only the nodes whose
// name contains the text stay in sight (a provider stays with every patient when its own name
// matches, and for the patients of it that match). Nodes added later are judged as they come.

#include <QObject>

class QLineEdit;
class QTreeWidgetItem;

namespace zevra {

class TQXTreeView;

class TTreeFilter : public QObject {
    Q_OBJECT
public:
    TTreeFilter(QLineEdit* box, TQXTreeView* tree);

    QString Text() const;
    // Judges every node again.
    void Apply();

private:
    void ApplyTo(QTreeWidgetItem* top);

    QLineEdit* FBox;
    TQXTreeView* FTree;
};

} // namespace zevra
