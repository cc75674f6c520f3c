#include "UserInterface.h"

namespace zevra {

int mb::DefaultAnswer(unsigned flags) {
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

namespace {
class QuietUserInterface final : public UserInterface {
public:
    int MessageBox(const QString&, const QString&, unsigned flags) override { return mb::DefaultAnswer(flags); }
    void SetBusy(bool) override {}
};

QuietUserInterface quietUserInterface;
UserInterface* installedUserInterface = nullptr;
} // namespace

UserInterface& CurrentUserInterface() {
    return installedUserInterface ? *installedUserInterface : quietUserInterface;
}

UserInterface* InstallUserInterface(UserInterface* ui) {
    UserInterface* previous = installedUserInterface;
    installedUserInterface = ui;
    return previous;
}

} // namespace zevra
