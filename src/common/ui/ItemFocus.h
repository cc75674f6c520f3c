#pragma once

// The mark of the item that has the keyboard focus in a list or a tree. The styles Qt ships draw
// their focus frame only after a focus change by the keyboard, or not at all, so a keyboard user
// could lose track of the item the keys act on; the controls draw this mark themselves whenever
// they have the focus.

#include <QPalette>
#include <QRect>

class QPainter;

namespace zevra {

// A one-pixel frame just inside `rect`, in the text colour of the item's background (the
// highlighted text colour on a selected item), so it stands out on either.
void DrawItemFocus(QPainter& painter, const QRect& rect, const QPalette& palette, bool selected,
                   QPalette::ColorGroup group = QPalette::Active);

} // namespace zevra
