#pragma once

// The user-interface seam on a terminal: message boxes are printed on standard error (a
// question is asked on the terminal, or answered with its default button without one), there
// is no wait cursor, and the sign-on window, the division choice and the verify code change
// run as prompts.

#include "TerminalInput.h"

#include "platform/UserInterface.h"

#include <cstdio>

namespace zevra::rpc {

// What the division choice says when standard input is no terminal: that a division must be
// chosen, which the server offers, and how to choose one.
QString DivisionNotAskedText(const QStringList& items);

class TerminalUserInterface : public UserInterface {
public:
    // Reads from `input`; writes messages and prompts to `output`.
    TerminalUserInterface(int input, std::FILE* output);

    int MessageBox(const QString& text, const QString& caption, unsigned flags) override;
    void SetBusy(bool) override {}

    // The server's notice and the status line, then "Access Code:" and "Verify Code:" read
    // without echo and handed to the exchange's OK, again after each plain refusal. The end
    // of input is Cancel; so is a standard input that is no terminal, before anything is read.
    // When the codes were given (SetCodesGiven), nothing is asked: the sign-on ends without a
    // word of the window's (the reason given before stands), and the caller reports the
    // server's refusal of those codes.
    bool RunSignonWindow(SignonExchange& exchange) override;
    void ShowSignonNotice(const QString& noticeText, const QString& connectionText) override;
    // A numbered menu: a number chooses, Enter takes the default item, "?" shows the help,
    // "q" or the end of input cancels. Without a terminal it says why nothing can be chosen
    // (DivisionNotAskedText) and cancels.
    bool RunDivisionDialog(DivisionExchange& exchange) override;
    // The old code (unless it is known), the new code and its confirmation, without echo,
    // then OK; a field the exchange emptied is asked again. "?" as the new code shows the
    // server's rules. The end of input closes the change without changing the code.
    bool RunVerifyCodeChange(VCEditExchange& exchange) override;
    // The SSH tunnel's user name (with echo) and plink password (without); empty at the end of
    // input or without a terminal.
    QString AskSSHUsername() override;
    QString AskPlinkPassword() override;

    // The codes came from the environment: they are the only ones tried.
    void SetCodesGiven(bool given) noexcept { FCodesGiven = given; }

    TerminalInput& Input() noexcept { return FInput; }
    std::FILE* Output() const noexcept { return FOutput; }

private:
    TerminalInput FInput;
    std::FILE* FOutput;
    bool FCodesGiven = false;
};

} // namespace zevra::rpc
