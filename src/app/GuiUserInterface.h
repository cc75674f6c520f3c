#pragma once

// The user interface of the desktop program: the widget message boxes and busy cursor of
// WidgetUserInterface, and the program's real windows for every other question the core asks
// (server choice, sign-on window and notice, division, verify code change, bringing the
// application forward, the SSH tunnel's user name and password).

#include "common/ui/WidgetUserInterface.h"

namespace zevra {

class GuiUserInterface : public WidgetUserInterface {
public:
    GuiUserInterface() = default;

    bool RunSignonWindow(SignonExchange& exchange) override;
    void ShowSignonNotice(const QString& noticeText, const QString& connectionText) override;
    bool RunDivisionDialog(DivisionExchange& exchange) override;
    // Only asked when the division dialog could not be shown: a plain list to choose from.
    QString ChooseDivisionItem(const QStringList& items, int defaultIndex) override;
    bool RunVerifyCodeChange(VCEditExchange& exchange) override;
    void BringApplicationForward() override;
    bool SelectServer(QString& server, QString& port) override;
    // The SSH tunnel's questions in their windows (TSSHUsername, TfPlinkPassword).
    QString AskSSHUsername() override;
    QString AskPlinkPassword() override;
    // The preview window (TApplyPreviewDialog); a queued test answer takes the box's place.
    bool ConfirmTransfer(const QString& caption, const QString& heading, const QStringList& lines) override;
};

} // namespace zevra
