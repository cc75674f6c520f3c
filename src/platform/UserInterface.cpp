/*
 * Supplies the fallback behaviour for user prompts: dialogs report refusal or an empty choice, and
 * notices do nothing. Calls go through CurrentUserInterface, which picks the installed object or
 * else a quiet one that answers message boxes with their default button.
 */
#include "UserInterface.h"

namespace zevra {

int mb::DefaultAnswer(unsigned flags) {
    // Any default other than the second button counts as the first, so YESNOCANCEL with a
    // third-button default still yields IDYES.
    const bool second = (flags & DEFMASK) == DEFBUTTON2;
    switch (flags & TYPEMASK) {
    case OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case YESNOCANCEL:
        return second ? IDNO : IDYES;
    case YESNO:
        return second ? IDNO : IDYES;
    default:
        return IDOK;
    }
}

bool UserInterface::RunSignonWindow(SignonExchange&) {
    return false;
}

void UserInterface::ShowSignonNotice(const QString&, const QString&) {}

bool UserInterface::RunDivisionDialog(DivisionExchange&) {
    return false;
}

QString UserInterface::ChooseDivisionItem(const QStringList&, int) {
    return QString();
}

bool UserInterface::RunVerifyCodeChange(VCEditExchange&) {
    return false;
}

void UserInterface::BringApplicationForward() {}

bool UserInterface::ConfirmTransfer(const QString& caption, const QString& heading,
                                    const QStringList& lines) {
    const QString text = (QStringList{heading} + lines).join(u'\n');
    // Cancel is the default button, so with the quiet interface DefaultAnswer gives IDCANCEL and
    // the transfer is declined.
    return MessageBox(text, caption, mb::OKCANCEL | mb::ICONQUESTION | mb::DEFBUTTON2) == mb::IDOK;
}

bool UserInterface::SelectServer(QString&, QString&) {
    return false;
}

QString UserInterface::AskSSHUsername() {
    return QString();
}

QString UserInterface::AskPlinkPassword() {
    return QString();
}

namespace {
class QuietUserInterface final : public UserInterface {
public:
    int MessageBox(const QString&, const QString&, unsigned flags) override {
        return mb::DefaultAnswer(flags);
    }
    void SetBusy(bool) override {}
};

QuietUserInterface quietUserInterface;
// Not owned: whoever installs an object must keep it alive until it is replaced.
UserInterface* installedUserInterface = nullptr;
} // namespace

UserInterface& CurrentUserInterface() {
    return installedUserInterface ? *installedUserInterface : quietUserInterface;
}

// Passing nullptr brings back the quiet interface; the returned pointer, null if none was
// installed, lets a caller restore the earlier state.
UserInterface* InstallUserInterface(UserInterface* ui) {
    UserInterface* previous = installedUserInterface;
    installedUserInterface = ui;
    return previous;
}

} // namespace zevra
