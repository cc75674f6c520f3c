#pragma once

// How the sign-on's small modal windows (division choice, verify code change) are run: over the
// modal window that is up (the sign-on window), else over the main window, and afterwards the
// foreground goes back to the window that had it.

#include "common/ui/WindowHelpers.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace zevra {

// The window such a dialog belongs to: the modal window that is up, else the main window; a
// top-level dialog without either.
inline QWidget* SignonDialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return MainWindow();
}

// Runs a `TForm(exchange, parent)` modally; false (nothing shown) without a widget application.
template <class TForm, class TExchange> bool RunSignonDialogModal(TExchange& exchange) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    QPointer<QWidget> previous = QApplication::activeWindow();
    // On the heap and guarded: the parent may go away while the window is up.
    QPointer<TForm> form = new TForm(exchange, SignonDialogParent());
    form->exec();
    delete form.data();
    if (previous)
        previous->activateWindow();
    return true;
}

} // namespace zevra
