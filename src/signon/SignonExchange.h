#pragma once

// The sign-on window without its widgets: the two code boxes, the "Change Verify Code" check
// box, the status labels, the notice text, the window's Tag, and what its OK and Cancel
// buttons do. The window of the GUI program and the terminal of zevra-rpc both drive it: they
// show its state, hand it what the person typed and pressed, and close when it asks.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace zevra {

class TCallport;

// A text split as a delimited list that is not strict: the delimiter, blanks and control
// characters all separate items, and a part in double quotes ("" inside for one quote) is one
// item whatever it holds. A delimiter at the very end adds an empty item.
QStringList SplitDelimitedList(const QString& text, QChar delimiter);

class SignonExchange {
public:
    // The broker is not owned and must outlive the exchange.
    explicit SignonExchange(TCallport& broker);
    SignonExchange(const SignonExchange&) = delete;
    SignonExchange& operator=(const SignonExchange&) = delete;

    TCallport& Broker() const noexcept { return FBroker; }

    // The code boxes; both force upper case, as the window's edits do.
    const QString& AccessCode() const noexcept { return FAccessCode; }
    void SetAccessCode(const QString& text) { FAccessCode = text.toUpper(); }
    const QString& VerifyCode() const noexcept { return FVerifyCode; }
    void SetVerifyCode(const QString& text) { FVerifyCode = text.toUpper(); }
    // The "Change Verify Code" check box.
    bool ChangeVerifyCode() const noexcept { return FChangeVerifyCode; }
    void SetChangeVerifyCode(bool checked) noexcept { FChangeVerifyCode = checked; }

    // The outcome: 1 signed on, 0 not.
    int Tag() const noexcept { return FTag; }
    void SetTag(int value) noexcept { FTag = value; }

    // The status strip ("Server:", "Volume:", "UCI:", "Port:"), filled by PrepareSignonWindow.
    const QString& ServerText() const noexcept { return FServerText; }
    const QString& VolumeText() const noexcept { return FVolumeText; }
    const QString& UciText() const noexcept { return FUciText; }
    const QString& PortText() const noexcept { return FPortText; }
    void SetStatus(const QString& server, const QString& volume, const QString& uci, const QString& port);

    // The server's notice, one entry per line ("JMS INTRO MSG", loaded before the window shows).
    const QStringList& IntroText() const noexcept { return FIntroText; }
    void SetIntroText(const QStringList& lines) { FIntroText = lines; }

    // Said beside the code boxes when signing on will link the single sign-on certificate to
    // the account (the server did not know its identity); empty otherwise.
    const QString& BindNotice() const noexcept { return FBindNotice; }
    void SetBindNotice(const QString& text) { FBindNotice = text; }

    // Text lines a successful "JMS AV CODE" carried after its count in line 5. They are kept
    // here and not shown.
    const QStringList& PostSignonText() const noexcept { return FPostSignonText; }

    // --- what the window shows and does ---------------------------------------------------
    // The window is to close now (OK or Cancel decided it).
    bool CloseRequested() const noexcept { return FCloseRequested; }
    // False while the verify code change runs from the OK press.
    bool Enabled() const noexcept { return FEnabled; }
    // True once when the focus is to go to the access code box (after a refused try); reading
    // it clears it.
    bool TakeFocusAccessCode() noexcept { return std::exchange(FFocusAccessCode, false); }
    // Called after the exchange changed anything the window shows (boxes emptied or split,
    // enabled state, focus, close); the window reads the state back. Called only when set.
    std::function<void()> OnChange;

    // The OK button: the code exchange with the server. Never raises: any failure counts as a
    // press on Cancel.
    void btnOkClick();
    // The Cancel button: LogIn().ErrorText() := "User Cancelled Login Process"; closes. The
    // person chose it: LogIn().CancelledByUser() is set, so the program ends without a word.
    void btnCancelClick();
    // The window closed by its title bar: closes, the Tag stays, no text is set; the person
    // chose it too.
    void CloseByTitleBar();

    // The verify code change after signing on (the server demanded it, or the check box was
    // ticked), with `oldCode` as the current code. True when the change window closed with its
    // OK result.
    bool RunChangeVerifyCode(const QString& oldCode);

private:
    // What a failure inside OK does: as Cancel, but not the person's choice.
    void Cancel();
    void RequestClose();
    void Changed();
    void ExchangeCodes();

    TCallport& FBroker;
    QString FAccessCode;
    QString FVerifyCode;
    bool FChangeVerifyCode = false;
    int FTag = 0;
    QString FServerText;
    QString FVolumeText;
    QString FUciText;
    QString FPortText;
    QStringList FIntroText;
    QString FBindNotice;
    QStringList FPostSignonText;
    bool FCloseRequested = false;
    bool FEnabled = true;
    bool FFocusAccessCode = false;
};

} // namespace zevra
