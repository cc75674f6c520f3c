#pragma once

// The verify code change: TVCEdit holds the broker and the state of one change, and
// VCEditExchange is its window ("Change Zevra Verify Code") without widgets, which the GUI
// window and the terminal both drive. The client checks only that the new code differs from
// the old one and was typed twice alike; the server checks its rules ("JMS CVC").

#include <QString>

#include <functional>
#include <utility>

class QObject;

namespace zevra {

class TCallport;
class VCEditExchange;

class TVCEdit {
public:
    // The number of confirmation mismatches answered with a retry of the confirmation only.
    static constexpr int MaxConfirmFailures = 3;

    explicit TVCEdit(QObject* owner = nullptr) : FOwner(owner) {}
    TVCEdit(const TVCEdit&) = delete;
    TVCEdit& operator=(const TVCEdit&) = delete;

    QObject* Owner() const noexcept { return FOwner; }
    // The broker to call through; not owned.
    TCallport* Callport() const noexcept { return FCallport; }
    void SetCallport(TCallport* broker) noexcept { FCallport = broker; }

    // A change with a known old code: it is shown locked in the window when it has 8 or more
    // characters, else the user types it.
    bool ChangeVCKnowOldVC(const QString& oldCode);
    // Shows the window; true when it closed with the OK result (the server took the new
    // code). Cancel and the title bar close it with the Cancel result. A failure goes to the
    // broker's error handling.
    bool ChangeVC();
    // "Your VERIFY code was not changed." CR text CR, in a message box.
    void ShowChangeMessage(const QString& text);

    // The state of the change (the window reads and writes it).
    const QString& OldVC() const noexcept { return FOldVC; }
    bool OldVCSet() const noexcept { return FOldVCSet; }
    int ConfirmFailCnt() const noexcept { return FConfirmFailCnt; }
    void SetConfirmFailCnt(int value) noexcept { FConfirmFailCnt = value; }
    // The help text: built by the first Help press ("JMS AV HELP") and kept.
    const QString& Help() const noexcept { return FHelp; }
    void SetHelp(const QString& text) { FHelp = text; }

private:
    QObject* FOwner;
    TCallport* FCallport = nullptr;
    QString FOldVC;
    int FConfirmFailCnt = 0;
    QString FHelp;
    bool FOldVCSet = false;
};

class VCEditExchange {
public:
    enum class ModalResult { None, OK, Cancel };
    enum class Field { None, OldVC, NewVC, ConfirmVC };

    // The window of `vcEdit` (not owned). The old code edit is filled and locked when the
    // change knows the old code, else empty.
    explicit VCEditExchange(TVCEdit& vcEdit);
    VCEditExchange(const VCEditExchange&) = delete;
    VCEditExchange& operator=(const VCEditExchange&) = delete;

    static QString Caption() { return QStringLiteral("Change Zevra Verify Code"); }

    TVCEdit& VCEdit() const noexcept { return FVCEdit; }

    // The three edits. The setters are typing: they mark the edit modified, as a person's
    // typing does, and re-decide the default button.
    const QString& OldVC() const noexcept { return FOldVC; }
    void SetOldVC(const QString& text);
    const QString& NewVC() const noexcept { return FNewVC; }
    void SetNewVC(const QString& text);
    const QString& ConfirmVC() const noexcept { return FConfirmVC; }
    void SetConfirmVC(const QString& text);
    // The old code edit is enabled (and of the window colour) unless the old code is known;
    // then it is disabled and has the button-face colour.
    bool OldVCEnabled() const noexcept { return FOldVCEnabled; }
    // Whether the new code edit was modified since it was last left.
    bool NewVCModified() const noexcept { return FNewVCModified; }
    // OK is the default button (Enter presses it) exactly while all three edits hold text.
    bool OkIsDefault() const noexcept { return FOkIsDefault; }

    // The edit to focus next (once; reading clears it).
    Field TakeFocus() noexcept { return std::exchange(FFocus, Field::None); }
    bool CloseRequested() const noexcept { return FModalResult != ModalResult::None; }
    ModalResult Result() const noexcept { return FModalResult; }
    // Called after the exchange changed anything the window shows. Called only when set.
    std::function<void()> OnChange;

    // The buttons and events of the window. A failure inside one (a broker error of a call)
    // is shown in the plain error box and the window stays open.
    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();
    // The new code edit lost the focus.
    void edtNewVCExit();
    // The window closed by its title bar: the Cancel result.
    void CloseByTitleBar();

private:
    void OkClick();
    void HelpClick();
    void EditChanged();
    void Changed();

    TVCEdit& FVCEdit;
    QString FOldVC;
    QString FNewVC;
    QString FConfirmVC;
    bool FOldVCEnabled = true;
    bool FNewVCModified = false;
    bool FOkIsDefault = false;
    Field FFocus = Field::None;
    ModalResult FModalResult = ModalResult::None;
};

// The sign-on window's change: a TVCEdit on `broker` with `oldCode` as the current code.
bool ChangeVerifyCode(TCallport& broker, const QString& oldCode);

} // namespace zevra
