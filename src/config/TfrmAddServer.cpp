/*
 * Collects the address, port and SSH user name of a new server and closes with OK only when
 * CheckNewServerEntry accepts them. Nothing is stored here: after exec() the caller reads the
 * three edits, which still hold their text, and passes them on itself.
 */
#include "config/TfrmAddServer.h"

#include "common/ui/DesignPixels.h"
#include "common/ui/UserGuide.h"
#include "config/DialogLayout.h"
#include "config/ServerList.h"
#include "platform/UserInterface.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zevra {

namespace {

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const QString& name, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (!hint.isEmpty())
        edit->setToolTip(hint);
    return edit;
}

} // namespace

// Tab follows the order in which the widgets are created, so the edits come before the buttons.
TfrmAddServer::TfrmAddServer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAddServer"));
    setWindowTitle(QStringLiteral("Add Server"));
    InstallHelpKey(this, GuideSection::AddServer);

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Address:"));
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Port Number:"));
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("SSH Username:"));
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("(xxxzevra)"));
    edtAddress = makeEdit(this, QStringLiteral("edtAddress"),
                          QStringLiteral("Enter Server Address, either as Server Name or IP Address"));
    edtPortNumber = makeEdit(this, QStringLiteral("edtPortNumber"),
                             QStringLiteral("Enter the Port Number to use for this server"));
    edtSSHusername = makeEdit(this, QStringLiteral("edtSSHusername"), QString());
    // A buddy ties the label to its edit, and Qt takes the edit's accessible name from it.
    Label1->setBuddy(edtAddress);
    Label2->setBuddy(edtPortNumber);
    Label3->setBuddy(edtSSHusername);

    bbtnOK = new QPushButton(QStringLiteral("OK"), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setDefault(true);
    bbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    // OK goes to the override below, which can keep the form open; Cancel skips the check.
    connect(bbtnOK, &QPushButton::clicked, this, &TfrmAddServer::accept);
    connect(bbtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The grid has no parent yet; it gets its owner when LayOutServerDialog adds it to the
    // dialog's layout.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(Logical(8));
    grid->setVerticalSpacing(Logical(6));
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtAddress, 0, 1, 1, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edtPortNumber, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(edtSSHusername, 2, 1);
    grid->addWidget(Label4, 2, 2);
    grid->setColumnStretch(1, 1);

    LayOutServerDialog(this, grid, {bbtnOK, bbtnCancel}, Logical(8), Logical(8));

    // The design size is a minimum taken per dimension: with a design of 335 by 139 and a hint of
    // 300 by 160, the form becomes 335 by 160. The hint counts the controls only because the
    // layout is already installed.
    resize(QSize(Logical(DesignClientWidth), Logical(DesignClientHeight)).expandedTo(sizeHint()));
}

void TfrmAddServer::accept() {
    const TNewServerCheck check =
        CheckNewServerEntry(edtAddress->text(), edtPortNumber->text(), edtSSHusername->text());
    if (check.Ok()) {
        QDialog::accept();
        return;
    }
    CurrentUserInterface().MessageBox(check.Message, windowTitle(), mb::OK | mb::ICONWARNING);
    // The check failed, so Field is not None here, and what is neither address nor port must be
    // the user name.
    QLineEdit* edit = check.Field == TNewServerCheck::TField::Address ? edtAddress
                      : check.Field == TNewServerCheck::TField::Port  ? edtPortNumber
                                                                      : edtSSHusername;
    edit->setFocus();
    // With the whole text selected, typing replaces the refused entry.
    edit->selectAll();
}

} // namespace zevra
