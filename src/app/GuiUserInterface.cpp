/*
 * Answers the core's questions with windows: most methods hand their exchange or texts straight to
 * a function that runs the window, and the result comes back as the return value or through the
 * references passed in. The division list, the tunnel questions and the transfer preview first
 * check that the application object is a QApplication, since widgets cannot be made under a plain
 * QCoreApplication or with none.
 */
#include "app/GuiUserInterface.h"

#include "app/ApplyPreviewDialog.h"
#include "broker/ui/TunnelDialogs.h"
#include "config/SelectServer.h"
#include "signon/ui/SignonWindows.h"
#include "signon/ui/TSelDivForm.h"
#include "signon/ui/TfrmVCEdit.h"

#include <QApplication>
#include <QInputDialog>

namespace zevra {

bool GuiUserInterface::RunSignonWindow(SignonExchange& exchange) {
    return RunSignonWindowModal(exchange);
}

void GuiUserInterface::ShowSignonNotice(const QString& noticeText, const QString& connectionText) {
    ShowSignonNoticeModal(noticeText, connectionText);
}

bool GuiUserInterface::RunDivisionDialog(DivisionExchange& exchange) {
    return RunDivisionDialogModal(exchange);
}

QString GuiUserInterface::ChooseDivisionItem(const QStringList& items, int defaultIndex) {
    // An empty list leaves nothing to pick, so it goes to the base class just as a missing
    // QApplication does.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || items.isEmpty()) {
        return WidgetUserInterface::ChooseDivisionItem(items, defaultIndex);
    }
    bool ok = false;
    // An index outside the list selects the first item: with 3 items, 2 stays 2, while -1 and 3
    // both become 0.
    const int current = defaultIndex >= 0 && defaultIndex < items.size() ? defaultIndex : 0;
    const QString chosen = QInputDialog::getItem(nullptr, QStringLiteral("Select Division"),
                                                 QStringLiteral("Division:"), items, current, false, &ok);
    // getItem returns a text even on Cancel, so ok alone tells a choice from a refusal.
    return ok ? chosen : QString();
}

bool GuiUserInterface::RunVerifyCodeChange(VCEditExchange& exchange) {
    return RunVerifyCodeChangeModal(exchange);
}

void GuiUserInterface::BringApplicationForward() {
    BringApplicationForwardNow();
}

bool GuiUserInterface::SelectServer(QString& server, QString& port) {
    return SelectServerModal(server, port);
}

namespace {
// One of the tunnel's questions in its window; without widgets nobody can be asked.
template <class Question> QString AskInWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QString();
    Question dialog(QApplication::activeWindow());
    return dialog.Ask();
}
} // namespace

QString GuiUserInterface::AskSSHUsername() {
    return AskInWindow<TSSHUsername>();
}

QString GuiUserInterface::AskPlinkPassword() {
    return AskInWindow<TfPlinkPassword>();
}

bool GuiUserInterface::ConfirmTransfer(const QString& caption, const QString& heading,
                                       const QStringList& lines) {
    // A queued answer is looked for first, so it wins even where a window could be shown.
    if (QueuedAnswerCount() > 0 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return UserInterface::ConfirmTransfer(caption, heading, lines);
    return ConfirmTransferInWindow(caption, heading, lines, QApplication::activeWindow());
}

} // namespace zevra
