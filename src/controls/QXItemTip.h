#pragma once

// The one item tip of the process: a bordered, non-activating window that shows a list item's
// whole display text over the item, wider than the list where the text is.

#include "controls/QXListLogic.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTextOption>
#include <QWidget>

namespace zevra {

class TQXListBox;

class TItemTip : public QWidget {
    Q_OBJECT
public:
    // Every list box holds the tip while it lives: the first creates it, the last frees it.
    static TItemTip* Acquire();
    static void Release();
    // The tip, or nullptr while no list box exists.
    static TItemTip* Instance();

    // Shows `text` for item `item` of `list` with its top left at the screen point `point`,
    // `width` pixels wide (widened to the text plus 4 pixels), `height` tall.
    void ShowTip(TQXListBox* list, int item, QPoint point, int width, int height, bool selected,
                 const QString& text, const QList<QTextOption::Tab>& tabs, const QFont& font,
                 const QColor& background, const QColor& foreground);
    void HideTip();

    bool Showing() const { return FShowing; }
    TQXListBox* ListBox() const { return FListBox.data(); }
    int ListItem() const { return FListItem; }
    QString Text() const { return FText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TItemTip();
    ~TItemTip() override;

    bool FShowing = false;
    QPointer<TQXListBox> FListBox;
    int FListItem = -1;
    QPoint FPoint;
    bool FSelected = false;
    QList<QTextOption::Tab> FTabs;
    QString FText;
    QColor FBackground;
    QColor FForeground;
    bool FHooked = false;
};

} // namespace zevra
