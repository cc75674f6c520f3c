/*
 * Runs the sign-on windows modally and brings the application back to the front. Both windows live
 * on the stack for the length of one call, so results have to be read from the exchange and not
 * from the window.
 */
#include "signon/ui/SignonWindows.h"

#include "common/ui/WindowHelpers.h"
#include "signon/SignonExchange.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmSignonMsg.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace zevra {

bool RunSignonWindowModal(SignonExchange& exchange) {
    TfrmSignon window(exchange);
    // The exchange may already ask to close once the window has been constructed; exec would then
    // open a window with nothing left to do.
    if (exchange.CloseRequested())
        return true;
    // exec() shows the window modally and activates it.
    window.exec();
    return true;
}

void ShowSignonNoticeModal(const QString& notice, const QString& connectionText) {
    TfrmSignonMsg window;
    QStringList lines = notice.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    window.SetNotice(lines);
    window.lblConnection->setText(connectionText);
    window.exec();
}

bool BringApplicationForward() {
    QWidget* main = MainWindow();
    // Noted before anything is changed, because showing the main window below would alter the
    // answer.
    const bool mainVisible = main && main->isVisible();
    bool ownWindowVisible = false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Popup) {
            ownWindowVisible = true;
            break;
        }
    const bool minimised = main && main->isMinimized();

    bool result = true;
    if (minimised) {
        main->setWindowState((main->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        result = !main->isMinimized();
    }
    if (main && !main->isVisible() && !minimised)
        main->show();

    // If the main window was hidden and no other window was up, it has merely been shown above,
    // and the result stays true without an activation.
    if (mainVisible || ownWindowVisible || minimised) {
        // A modal window comes first, since it blocks input to the main window behind it.
        QWidget* target = QApplication::activeModalWidget();
        if (!target)
            target = main;
        if (!target)
            target = QApplication::activeWindow();
        if (target && target->isVisible()) {
            target->raise();
            target->activateWindow();
            result = true;
        } else {
            result = false;
        }
    }
    return result;
}

void BringApplicationForwardNow() {
    BringApplicationForward();
}

} // namespace zevra
