#pragma once

// "Connect To": the list of stored servers, the chosen server's address, port and SSH user
// name, and the buttons to accept, cancel, get help or add a server. The window holds the
// controls; what they do is RpcConfigExchange's.

#include "common/ui/HelpFile.h"
#include "config/ServerList.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace zevra {

class TrpcConfig : public QDialog {
    Q_OBJECT
public:
    // FormCreate: stays on top, makes the broker help file the application's help file (put
    // back when the window is destroyed). The exchange is not owned and must outlive the window.
    explicit TrpcConfig(RpcConfigExchange& exchange, QWidget* parent = nullptr);
    ~TrpcConfig() override;

    // Fills the list from the exchange, selects its first item and shows its panels and address.
    void ShowServers();

    // Centres the window on its screen (as it opens).
    void CenterOnScreen();

    // The list lines (the exchange's ServerPairs).
    const QStringList& ServerPairs() const { return FExchange.ServerPairs; }

    QComboBox* cboServer;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QPushButton* btnNew;
    QFrame* TPanelAddress;
    QLabel* Panel1;
    QLabel* pnlAddress;
    QFrame* TPanelSSHUsername;
    QLabel* Panel3;
    QLabel* pnlPort;
    QLabel* Panel2;
    QLabel* pnlSSHUsername;

    static constexpr int HelpContext = 4;
    static constexpr int DesignClientWidth = 358;
    static constexpr int DesignClientHeight = 139;

public Q_SLOTS:
    void cboServerClick();
    void btnOkClick();
    void butCancelClick();
    void btnNewClick();
    void btnHelpClick();

    // FormClose runs on every way of closing (buttons, Escape, the window manager).
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Refresh();

    RpcConfigExchange& FExchange;
    // The help file name of the application while the window exists (the design's OrigHelp).
    std::unique_ptr<THelpFileSwitch> FHelpSwitch;
    bool FClosing = false;
};

} // namespace zevra
