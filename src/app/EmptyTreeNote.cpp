/*
 * Lays a label over a tree's viewport and shows it while the tree has no top-level nodes. The
 * model's signals lead to Follow, which refreshes the text, the size and the visibility together;
 * a resize of the viewport adjusts the size alone.
 */
#include "app/EmptyTreeNote.h"

#include <QEvent>
#include <QTreeWidget>

namespace zevra {

TEmptyTreeNote::TEmptyTreeNote(QTreeWidget* tree) : QLabel(tree->viewport()), FTree(tree) {
    setObjectName(tree->objectName() + QStringLiteral("EmptyNote"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setForegroundRole(QPalette::PlaceholderText);
    // Clicks go through the note to the viewport beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(8, 12, 8, 8);
    tree->viewport()->installEventFilter(this);
    QAbstractItemModel* model = tree->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TEmptyTreeNote::Follow);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TEmptyTreeNote::Follow);
    connect(model, &QAbstractItemModel::modelReset, this, &TEmptyTreeNote::Follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TEmptyTreeNote::Follow);
    Follow();
}

void TEmptyTreeNote::SetNote(const QString& text) {
    // The source must be dropped first, or Follow would overwrite the new text with the source's.
    FSource = nullptr;
    setText(text);
    Follow();
}

void TEmptyTreeNote::SetNoteSource(std::function<QString()> source) {
    FSource = std::move(source);
    Follow();
}

void TEmptyTreeNote::Follow() {
    // FTree is a QPointer and turns null when the tree is destroyed, possibly before this note.
    if (!FTree)
        return;
    if (FSource)
        setText(FSource());
    setGeometry(FTree->viewport()->rect());
    setVisible(!text().isEmpty() && FTree->topLevelItemCount() == 0);
}

bool TEmptyTreeNote::eventFilter(QObject* watched, QEvent* event) {
    if (FTree && watched == FTree->viewport() && event->type() == QEvent::Resize)
        setGeometry(FTree->viewport()->rect());
    return QLabel::eventFilter(watched, event);
}

} // namespace zevra
