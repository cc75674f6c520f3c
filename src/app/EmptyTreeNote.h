#pragma once

// A line of text drawn inside a tree while it has no nodes, so that an empty tree says why it is
// empty instead of looking like a blank. The note follows the tree's rows by itself: it shows
// when the last node goes and hides when the first one comes.

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>

class QTreeWidget;

namespace zevra {

class TEmptyTreeNote : public QLabel {
    Q_OBJECT
public:
    // A note on `tree`'s viewport, with no text until one is set.
    explicit TEmptyTreeNote(QTreeWidget* tree);

    // The text shown while the tree is empty; an empty text shows nothing.
    void SetNote(const QString& text);
    // The text asked for each time the tree's rows change, so that it says what is true when the
    // last node goes (replaces a text set before).
    void SetNoteSource(std::function<QString()> source);
    QString Note() const { return text(); }
    // Whether the note is up: a text is set and the tree has no nodes.
    bool Showing() const { return !isHidden(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow();

    QPointer<QTreeWidget> FTree;
    std::function<QString()> FSource;
};

} // namespace zevra
