#pragma once

// "Add Server": the address, port number and SSH user name of a server to store. OK is refused
// (with a message saying why, and nothing typed lost) until the entry can be stored.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zevra {

class TfrmAddServer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddServer(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* edtAddress;
    QLineEdit* edtPortNumber;
    QLineEdit* edtSSHusername;
    QPushButton* bbtnOK;
    QPushButton* bbtnCancel;

    static constexpr int DesignClientWidth = 335;
    static constexpr int DesignClientHeight = 139;

public Q_SLOTS:
    // Closes with OK when the entry can be stored; otherwise says why and puts the cursor into
    // the edit to correct.
    void accept() override;
};

} // namespace zevra
