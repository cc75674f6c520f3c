#pragma once

// The layout the server dialogs share: their controls' grid at the top and a centred row of
// buttons at the bottom, inside the same margins.

#include <initializer_list>

class QDialog;
class QLayout;
class QWidget;

namespace zevra {

// Gives `dialog` a vertical layout with `margin` on every side and `spacing` between its parts:
// `controls` first, then free space, then `buttons` side by side in the middle.
void LayOutServerDialog(QDialog* dialog, QLayout* controls, std::initializer_list<QWidget*> buttons,
                        int margin, int spacing);

} // namespace zevra
