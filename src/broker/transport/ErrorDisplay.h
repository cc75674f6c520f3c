#pragma once

// The broker's plain error boxes, shown through the user-interface seam (no widgets here).

#include <QString>

#include <exception>

namespace zevra {

// The exception handler the sign-on installs while its window is up: a message box with the
// exception's message, the error icon, no owner and no caption of its own.
void CallportShowException(const std::exception& E);
// The same box for a plain text.
void ShowErrorBox(const QString& text);

} // namespace zevra
