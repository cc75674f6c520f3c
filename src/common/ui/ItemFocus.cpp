/*
 * Draws a one-pixel focus frame around an item and leaves the painter's state as it was found.
 */
#include "common/ui/ItemFocus.h"

#include <QPainter>
#include <QPen>

namespace zevra {

void DrawItemFocus(QPainter& painter, const QRect& rect, const QPalette& palette, bool selected,
                   QPalette::ColorGroup group) {
    if (rect.width() < 2 || rect.height() < 2) {
        return;
    }
    painter.save();
    QPen pen(palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setClipRect(rect);
    // A one-pixel pen draws one pixel beyond the width and height given, so a 10 by 10 item gets a
    // 9 by 9 rectangle.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace zevra
