#pragma once

#include <QString>
#include <QStringList>

namespace zevra {

// The sign-on's window logic objects (signon/); the interface only passes them on.
class SignonExchange;
class DivisionExchange;
class VCEditExchange;

// Everything the core would show a person goes through this one interface. The GUI program
// installs the widget implementation, zevra-rpc a terminal one, and tests a scripted one.
// Without an installed implementation a quiet default answers every question with its
// default button and shows nothing.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A message box. `flags` are the Windows message-box flags the system uses (MB_OK 0,
    // MB_OKCANCEL 1, MB_YESNOCANCEL 3, MB_YESNO 4, MB_ICONERROR 16, MB_ICONQUESTION 32,
    // MB_ICONWARNING 48, MB_ICONINFORMATION 64, MB_DEFBUTTON2 0x100, MB_TOPMOST 0x40000);
    // the result is the pressed button's identifier (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7).
    virtual int MessageBox(const QString& text, const QString& caption, unsigned flags) = 0;

    // The wait cursor shown while a call waits on the socket; calls nest.
    virtual void SetBusy(bool busy) = 0;

    // Whether a wait cursor is showing (the screen does not show the default cursor). The
    // transport asks before it sets one of its own. An interface without a cursor says no.
    virtual bool IsBusy() const { return false; }

    // A call has waited on the server for a slice (CallActivity says what and for how long):
    // an interface with windows keeps them painted and answering the window manager here, and
    // takes no input, except what cancels a wait that may be cancelled
    // (CallActivity::RequestCancel). Called after each slice until the wait ends; nothing
    // called from here may call the server. Default: nothing.
    virtual void KeepAliveWhileWaiting() {}
    // The wait that KeepAliveWhileWaiting was called for has ended. Default: nothing.
    virtual void WaitEnded() {}

    // Asks before a transfer of orders goes out: what it will do, a heading ("Move 7 orders of
    // 3 patients from CHEN,WEI to:") and a line per provider. True sends it. Default: a message
    // box of the heading and lines with OK and Cancel, Cancel the default button.
    virtual bool ConfirmTransfer(const QString& caption, const QString& heading, const QStringList& lines);

    // --- the sign-on's windows -------------------------------------------------------------
    // Every default below stands for an interface that has no such window: nothing is shown
    // and the sign-on goes on as if the person had closed the window without a choice.

    // Shows the sign-on window modally over `exchange` (its code boxes, "Change Verify Code"
    // check box, status labels and notice text) and returns when it closes. The window hands
    // its OK and Cancel presses to the exchange and closes when the exchange asks it to; the
    // outcome is the exchange's Tag (1 signed on). The result says whether a window was shown.
    // Default: no window, false (Tag stays 0).
    virtual bool RunSignonWindow(SignonExchange& exchange);

    // The system use notification after a sign-on that needed no typing: the server's notice
    // (lines joined by line feeds) and the one line that describes the connection (may be
    // empty). Returns when the person has acknowledged it. Default: nothing shown.
    virtual void ShowSignonNotice(const QString& noticeText, const QString& connectionText);

    // The division dialog, run over its logic object (list items, selection, OK, Cancel, Help).
    // Returns true when this interface ran the dialog; false makes the sign-on ask through
    // ChooseDivisionItem instead. Default: false.
    virtual bool RunDivisionDialog(DivisionExchange& exchange);

    // The division dialog in its simple form: the items in the order listed, the index of the
    // default item (-1 for none). Returns the chosen item's text, or empty for Cancel; a text
    // that is none of the items counts as OK with nothing selected (the sign-on then says so
    // and asks again). Default: empty (cancelled).
    virtual QString ChooseDivisionItem(const QStringList& items, int defaultIndex);

    // Shows the verify code change window modally over `exchange` and returns when it closes;
    // the outcome is the exchange's modal result. The result says whether a window was shown.
    // Default: no window, false (the code is not changed).
    virtual bool RunVerifyCodeChange(VCEditExchange& exchange);

    // Makes the application the active one again after one of its windows closed or before
    // one opens. Default: nothing.
    virtual void BringApplicationForward();

    // --- the server choice before connecting ----------------------------------------------

    // Chooses the server and port to connect to, from the stored server list (with the
    // "Connect To" dialog when there is more than one). `server` and `port` come in as the
    // command line gave them; true (OK) sets both, false (Cancel) leaves both as they were.
    // Default: no list to choose from, false.
    virtual bool SelectServer(QString& server, QString& port);

    // --- the SSH tunnel's questions ----------------------------------------------------------

    // The user name on the SSH server ("Enter SSH username"), as typed however the question
    // was closed. Default: nobody to ask, empty.
    virtual QString AskSSHUsername();
    // plink's password ("Enter Plink Password"), typed without showing it, as typed however
    // the question was closed. Default: nobody to ask, empty.
    virtual QString AskPlinkPassword();
};

namespace mb {
inline constexpr unsigned OK = 0x0;
inline constexpr unsigned OKCANCEL = 0x1;
inline constexpr unsigned YESNOCANCEL = 0x3;
inline constexpr unsigned YESNO = 0x4;
inline constexpr unsigned ICONERROR = 0x10;
inline constexpr unsigned ICONQUESTION = 0x20;
inline constexpr unsigned ICONWARNING = 0x30;
inline constexpr unsigned ICONINFORMATION = 0x40;
inline constexpr unsigned DEFBUTTON2 = 0x100;
inline constexpr unsigned TOPMOST = 0x40000;
inline constexpr unsigned TYPEMASK = 0xF;
inline constexpr unsigned ICONMASK = 0xF0;
inline constexpr unsigned DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The identifier of the default button for a flag set, what a quiet interface answers.
int DefaultAnswer(unsigned flags);
} // namespace mb

// The installed implementation, or the quiet default. Never null.
UserInterface& CurrentUserInterface();
// Installs `ui` (not owned); nullptr restores the quiet default. Returns the previous one.
UserInterface* InstallUserInterface(UserInterface* ui);

} // namespace zevra
