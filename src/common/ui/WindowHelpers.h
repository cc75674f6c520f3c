#pragma once

// Window helpers shared by the dialogs: the top-most message box, the status text sent to the
// main window, the application font, and (through the headers below) the font re-layout of a
// dialog and the high-contrast colour adaptation.

#include "common/ui/FontScaling.h"
#include "common/ui/HighContrast.h"

#include <QEvent>
#include <QFont>
#include <QString>

#include <utility>

class QLabel;
class QWidget;

namespace zevra {

// A label named `name` showing `text` as plain text (never read as rich text).
QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent);

// Shows a message box through the installed user interface, kept on top of all windows
// (MB_TOPMOST is added to `flags`); returns the pressed button's identifier.
int TopMostMessageBox(const QString& text, const QString& caption, unsigned flags);

// The application's main window. The program's main window registers itself when it is
// created; the registration ends by itself when that window is destroyed. There is no guessing
// among top-level windows: without a registration there is no main window.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// The status text the call layer hands to the main window (the design's window message
// WM_USER + 302). It is delivered synchronously; a window that does not handle it ignores it.
class StatusTextEvent : public QEvent {
public:
    static constexpr QEvent::Type StatusTextType = static_cast<QEvent::Type>(QEvent::User + 302);

    explicit StatusTextEvent(QString text) : QEvent(StatusTextType), FText(std::move(text)) {}
    const QString& Text() const { return FText; }

private:
    QString FText;
};

// Sends a StatusTextEvent with `text` to the main window, if there is one; otherwise nothing.
void SendStatusText(const QString& text);

// The font windows are scaled to: the main window's font, or DefaultFont() without one.
QFont ApplicationFont();
// "MS Sans Serif" at 8 points; where that face is not installed, the application's default
// family at 8 points. Needs a QGuiApplication.
QFont DefaultFont();
inline constexpr const char16_t* DefaultFontFamily = u"MS Sans Serif";
inline constexpr int DefaultFontPointSize = 8;

// The program's name for the desktop (its settings, its window class). It sets no display name:
// the window system would append that to every window's title, and a dialog's title bar shows
// its own caption only (the main window's caption is the program's name already).
void SetProgramName(const QString& name);

} // namespace zevra
