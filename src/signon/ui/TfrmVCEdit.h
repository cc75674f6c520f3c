#pragma once

// "Change Zevra Verify Code": the old code (locked when the change knows it), the new code and
// its confirmation. The window holds the controls only; it hands what is typed and pressed to
// the VCEditExchange and shows its state back (emptied edits, focus, default button, the
// locked old code, closing).

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zevra {

class TVCEdit;
class VCEditExchange;

class TfrmVCEdit : public QDialog {
    Q_OBJECT
public:
    // The window over `exchange` (not owned; it must outlive the window).
    explicit TfrmVCEdit(VCEditExchange& exchange, QWidget* parent = nullptr);
    ~TfrmVCEdit() override;

    VCEditExchange& Exchange() const noexcept { return FExchange; }

    QLabel* lblOldVC;
    QLabel* lblNewVC;
    QLabel* lblConfirmVC;
    QLineEdit* edtOldVC;
    QLineEdit* edtNewVC;
    QLineEdit* edtConfirmVC;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // The client area in design pixels (scaled by 0.8 for Qt's logical pixels).
    static constexpr int DesignClientWidth = 406;
    static constexpr int DesignClientHeight = 126;

    // The title bar's close button (and any other rejection): the Cancel result.
    void reject() override;

protected:
    // The change that opened the window.
    TVCEdit* FVCEdit;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Shows the exchange's state: the edits' texts, the old code edit's lock and colour, the
    // default button, the focus it asks for, and closes when it asks to.
    void ShowExchange();
    void ShowOldVCLock();

    VCEditExchange& FExchange;
    bool FClosing = false;
};

// Shows the verify code change window modally over `exchange` and returns when it has closed;
// the outcome is exchange.Result(). True when the window was shown; false when there is no
// widget application to show it in.
bool RunVerifyCodeChangeModal(VCEditExchange& exchange);

} // namespace zevra
