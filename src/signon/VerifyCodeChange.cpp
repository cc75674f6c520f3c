/*
 * Runs one change of the verify code, from opening the window to the server's answer. TVCEdit
 * opens the window through the current user interface and keeps what outlasts a button press: the
 * broker, the known old code, the mismatch count and the help text. VCEditExchange holds the three
 * edits; its OK button compares them locally, then sends them scrambled to the broker. The
 * window's modal result decides what ChangeVC returns, so it becomes OK only after the server has
 * accepted the code.
 */
#include "signon/VerifyCodeChange.h"

#include "broker/TCallport.h"
#include "broker/transport/ErrorDisplay.h"
#include "common/cipher/Scramble.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

namespace zevra {

namespace {

// Turns a missing broker into an exception, which the guarded buttons show as an error, instead of
// dereferencing null.
TCallport& BrokerOf(const TVCEdit& vcEdit) {
    if (vcEdit.Callport() == nullptr)
        throw EZevraError(QStringLiteral("The verify code change has no broker to call."));
    return *vcEdit.Callport();
}

// A failure inside a button of the window is shown the way the sign-on shows exceptions
// while its windows are up (the plain error box); the window stays open.
const auto Guarded = GuardedBy(CallportShowException);

} // namespace

// --- TVCEdit ------------------------------------------------------------------------------

bool TVCEdit::ChangeVCKnowOldVC(const QString& oldCode) {
    FOldVC = oldCode;
    // A code of 8 characters locks the edit, one of 7 leaves it for the user to type. The guard
    // below clears the flag on every way out, exceptions included, so a later direct ChangeVC
    // starts unlocked.
    FOldVCSet = oldCode.size() >= 8;
    struct Unset {
        bool& flag;
        ~Unset() { flag = false; }
    } unset{FOldVCSet};
    return ChangeVC();
}

bool TVCEdit::ChangeVC() {
    try {
        VCEditExchange window(*this);
        const bool shown = CurrentUserInterface().RunVerifyCodeChange(window);
        return shown && window.Result() == VCEditExchange::ModalResult::OK;
    } catch (const std::exception& e) {
        // The order decides who hears of a failure: without a broker it is rethrown; otherwise the
        // broker records it, then its failure handler takes it if set, and only without a handler
        // does semRaise rethrow it.
        if (FCallport == nullptr)
            throw;
        FCallport->SetCallportError(ExceptionMessage(e));
        if (FCallport->OnCallportFailure) {
            FCallport->OnCallportFailure(*FCallport);
            return false;
        }
        if (FCallport->ShowErrorMsgs() == TShowErrorMsgs::semRaise)
            throw;
        return false;
    }
}

void TVCEdit::ShowChangeMessage(const QString& text) {
    CurrentUserInterface().MessageBox(
        QStringLiteral("Your VERIFY code was not changed.") + u'\r' + text + u'\r', QString(), mb::OK);
}

bool ChangeVerifyCode(TCallport& broker, const QString& oldCode) {
    TVCEdit vcEdit(&broker);
    vcEdit.SetCallport(&broker);
    return vcEdit.ChangeVCKnowOldVC(oldCode);
}

// --- the window ---------------------------------------------------------------------------

VCEditExchange::VCEditExchange(TVCEdit& vcEdit) : FVCEdit(vcEdit) {
    if (vcEdit.OldVCSet()) {
        FOldVC = vcEdit.OldVC();
        FOldVCEnabled = false;
    }
    EditChanged();
}

void VCEditExchange::Changed() {
    if (OnChange)
        OnChange();
}

void VCEditExchange::EditChanged() {
    FOkIsDefault = !FOldVC.isEmpty() && !FNewVC.isEmpty() && !FConfirmVC.isEmpty();
}

void VCEditExchange::SetOldVC(const QString& text) {
    if (!FOldVCEnabled)
        return; // a locked edit takes no typing
    FOldVC = text;
    EditChanged();
}

void VCEditExchange::SetNewVC(const QString& text) {
    FNewVC = text;
    FNewVCModified = true;
    EditChanged();
}

void VCEditExchange::SetConfirmVC(const QString& text) {
    FConfirmVC = text;
    EditChanged();
}

void VCEditExchange::edtNewVCExit() {
    // Only a new code the person has typed restarts the mismatch count. Passing through the edit
    // unchanged keeps it, so repeated failures with the same code add up.
    if (FNewVCModified) {
        FVCEdit.SetConfirmFailCnt(0);
        FNewVCModified = false;
    }
}

void VCEditExchange::btnOKClick() {
    Guarded([this] { OkClick(); });
    // Runs after the guarded part, so the window is also refreshed when the click ended in an
    // error box.
    Changed();
}

void VCEditExchange::OkClick() {
    // All three codes are raised to upper case before any comparison, so "abc1" and "ABC1" count
    // as the same code, and the server receives upper case.
    FOldVC = FOldVC.toUpper();
    if (const QString upper = FNewVC.toUpper(); upper != FNewVC) {
        // A text the window writes itself is not the person's editing.
        FNewVC = upper;
        FNewVCModified = false;
    }
    FConfirmVC = FConfirmVC.toUpper();
    EditChanged();

    if (FOldVC == FNewVC) {
        FVCEdit.ShowChangeMessage(QStringLiteral("The new code is the same as the current one."));
        FNewVC.clear();
        FConfirmVC.clear();
        EditChanged();
        FFocus = Field::NewVC;
        return;
    }
    if (FNewVC != FConfirmVC) {
        FVCEdit.SetConfirmFailCnt(FVCEdit.ConfirmFailCnt() + 1);
        // With a maximum of 3, mismatches one to three clear only the confirmation. The fourth (4
        // > 3) clears the new code as well, and typing another one resets the count when that edit
        // is left.
        if (FVCEdit.ConfirmFailCnt() > TVCEdit::MaxConfirmFailures) {
            FNewVC.clear();
            FConfirmVC.clear();
            EditChanged();
            FVCEdit.ShowChangeMessage(QStringLiteral("The confirmation code does not match."));
            FFocus = Field::NewVC;
        } else {
            FConfirmVC.clear();
            EditChanged();
            FVCEdit.ShowChangeMessage(QStringLiteral("The confirmation code does not match.  Try again."));
            FFocus = Field::ConfirmVC;
        }
        return;
    }

    TCallport& broker = BrokerOf(FVCEdit);
    const QStringList lines = CallWithLiterals(
        broker, QStringLiteral("JMS CVC"),
        {ScrambleText(FOldVC) + u'^' + ScrambleText(FNewVC) + u'^' + ScrambleText(FConfirmVC)});
    // value(0) gives an empty string for an empty reply, so no answer counts as a refusal. The
    // second line, when present, is the server's reason.
    if (lines.value(0) != QLatin1String("0")) {
        FVCEdit.ShowChangeMessage(lines.size() >= 2 ? lines.at(1) : QString());
        FNewVC.clear();
        FConfirmVC.clear();
        EditChanged();
        FFocus = Field::NewVC;
        return;
    }
    CurrentUserInterface().MessageBox(QStringLiteral("Your VERIFY CODE has been changed"), QString(), mb::OK);
    FModalResult = ModalResult::OK;
}

void VCEditExchange::btnCancelClick() {
    Guarded([this] {
        FOldVC = FOldVC.toUpper();
        EditChanged();
        FVCEdit.ShowChangeMessage(QStringLiteral("You chose to cancel the change."));
        // Nothing was changed, and the caller must not go on as if it had been.
        FModalResult = ModalResult::Cancel;
    });
    Changed();
}

void VCEditExchange::btnHelpClick() {
    Guarded([this] { HelpClick(); });
    Changed();
}

void VCEditExchange::HelpClick() {
    // The text is stored only once complete, so a failed call leaves it empty and the next press
    // asks the server again.
    if (FVCEdit.Help().isEmpty()) {
        QString help;
        const QStringList lines = CallWithLiterals(BrokerOf(FVCEdit), QStringLiteral("JMS AV HELP"));
        if (!lines.isEmpty())
            help = lines.at(0);
        help = QStringLiteral("Enter a new verify code and then confirm it.") + QStringLiteral("\r\r") + help;
        // Tests the code the change was started with, not what stands in the edit, and the kept
        // text does not follow later typing.
        if (FVCEdit.OldVC().isEmpty())
            help = QStringLiteral("Enter your current verify code first.") + QStringLiteral("\r\n") + help;
        FVCEdit.SetHelp(help);
    }
    CurrentUserInterface().MessageBox(FVCEdit.Help(), QString(), mb::OK);
}

void VCEditExchange::CloseByTitleBar() {
    // A result already set, such as OK after a successful change, is not overwritten.
    if (FModalResult == ModalResult::None)
        FModalResult = ModalResult::Cancel;
    Changed();
}

} // namespace zevra
