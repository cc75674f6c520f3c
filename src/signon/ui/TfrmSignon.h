#pragma once

// "Zevra Sign-on": the server's notice above, the access and verify code boxes, OK, Cancel,
// "Change Verify Code" and the server's details below. The window shows the state of its
// SignonExchange and hands it what the person types and presses; the exchange does the code
// exchange with the server and says when the window is to close.

#include "signon/ui/SignonFormBase.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace zevra {

class SignonExchange;

class TfrmSignon : public TSignonFormBase {
    Q_OBJECT
public:
    // The exchange is not owned and outlives the window; its status texts and notice are
    // shown as they are at creation.
    explicit TfrmSignon(SignonExchange& exchange, QWidget* parent = nullptr);
    ~TfrmSignon() override;

    QTextEdit* NoticeArea() const override;
    SignonExchange& Exchange() const noexcept { return FExchange; }
    // The outcome: 1 signed on, 0 not (the exchange's Tag).
    int Tag() const;

    // Escape is the Cancel button; the title bar closes without a choice.
    void reject() override;

    void btnOkClick();
    void btnCancelClick();

    QFrame* Panel1;
    QTextBrowser* introText;
    QFrame* Panel7;
    QLabel* Image1;
    QFrame* Panel8;
    QLabel* Label1;
    QLineEdit* accessCode;
    QLabel* Label2;
    QLineEdit* verifyCode;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QCheckBox* cbxChangeVerifyCode;
    QLabel* Label3;
    QLabel* lblServer;
    QLabel* Label4;
    QLabel* lblVolume;
    QLabel* Label5;
    QLabel* lblUCI;
    QLabel* Label6;
    QLabel* lblPort;
    // Between the notice and the codes, shown only when the exchange has a bind notice: that
    // signing on will link the single sign-on certificate to the account.
    QLabel* lblBindNotice;

    // Set false at creation and not otherwise used.
    bool FChngVerify = false;

    static constexpr int DesignClientWidth = 771;
    static constexpr int DesignClientHeight = 546;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowExchangeState();

    SignonExchange& FExchange;
    bool FFirstShow = true;
};

} // namespace zevra
