/*
 * Small helpers for the windows, built around one registered main window that receives the status
 * text and supplies the application font. Without it the text is dropped and the default font is
 * used.
 */
#include "WindowHelpers.h"

#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace zevra {

QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // The label's default format would render text that looks like HTML as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

namespace {
// Goes null by itself when the window is destroyed, so MainWindow() does not return a deleted one.
QPointer<QWidget>& mainWindow() {
    static QPointer<QWidget> window;
    return window;
}
} // namespace

int TopMostMessageBox(const QString& text, const QString& caption, unsigned flags) {
    return CurrentUserInterface().MessageBox(text, caption, flags | mb::TOPMOST);
}

void SetMainWindow(QWidget* window) {
    mainWindow() = window;
}

QWidget* MainWindow() {
    return mainWindow().data();
}

void SendStatusText(const QString& text) {
    QWidget* window = MainWindow();
    if (!window)
        return;
    // May live on the stack because sendEvent returns only after the event was handled; postEvent
    // would need a heap object.
    StatusTextEvent event(text);
    QCoreApplication::sendEvent(window, &event);
}

QFont ApplicationFont() {
    if (const QWidget* window = MainWindow())
        return window->font();
    return DefaultFont();
}

void SetProgramName(const QString& name) {
    QCoreApplication::setApplicationName(name);
}

QFont DefaultFont() {
    const QString family = QString::fromUtf16(DefaultFontFamily);
    QFont font(QFontDatabase::hasFamily(family) ? family : QGuiApplication::font().family());
    font.setPointSize(DefaultFontPointSize);
    return font;
}

} // namespace zevra
