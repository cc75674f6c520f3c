#pragma once

// What the program's windows give a screen reader and a keyboard user beyond Qt's defaults:
// - lists and trees whose items say they have the focus only while their view has it (Qt's
//   own items claim it whenever they are current, so a reader hears several focused objects),
//   each item with its text and its selected and expanded states;
// - tab bars whose current tab has the focus only while the tab bar has it, for the same reason;
// - a focus frame in the highlight colour on every control that has the keyboard focus, drawn
//   whether the focus came by mouse or by key, on an empty list as well;
// - Shift+F10 opening the context menu of the focused control, as the Menu key does;
// - the keyboard focus back in the window a modal dialog came up over once the dialog closes,
//   also where no window manager gives the activation back.

#include <QString>

class QAbstractItemView;
class QModelIndex;
class QWidget;

namespace zevra {

// Installs all of the above, once per application. Needs a QApplication.
void InstallAccessibilitySupport();

// Sets the accessible name of `widget` (and returns it, for chaining in a window's set-up).
QWidget* NameForScreenReader(QWidget* widget, const QString& name);

// Tells a screen reader that the item at `index` of `view` has become current (when the view has
// the focus) and that the selection changed. For views that send these themselves in a way the
// items above do not follow (trees).
void NotifyCurrentItem(QAbstractItemView* view, const QModelIndex& index);
void NotifySelectionChanged(QAbstractItemView* view);

// Speaks `text` as a screen reader's alert: `source` carries it as its description, and the
// change of description and an alert are sent. Nothing when no screen reader listens.
void AnnounceToScreenReader(QWidget* source, const QString& text);

} // namespace zevra
