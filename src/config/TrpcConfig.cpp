/*
 * Shows the "Connect To" window as a view of an RpcConfigExchange: choosing, OK and Cancel are
 * passed to the exchange, which changes its state and calls back, and Refresh copies that state
 * into the controls. The exchange is held by reference and must outlive the window; the
 * constructor sets its two callbacks and the destructor clears them. OK and Cancel reach done()
 * through OnCloseRequest, while Escape arrives there directly, and done() closes the exchange in
 * both cases. ShowServers fills the list, so it is called between construction and exec().
 */
#include "config/TrpcConfig.h"

#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "common/ui/UserGuide.h"
#include "config/DialogLayout.h"
#include "config/TfrmAddServer.h"
#include "platform/UserInterface.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace zevra {

namespace {

QFont boldened(QFont font) {
    font.setBold(true);
    return font;
}

// A caption panel ("Address:") or a value panel (the looked-up address) of the window.
QLabel* makePanel(QWidget* parent, const QString& name, const QString& text, bool value) {
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    // Server names come from the registry; they are shown as they are, never as markup.
    panel->setTextFormat(Qt::PlainText);
    panel->setText(text);
    if (value) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // Lets the person mark and copy the address, port or user name.
        panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        panel->setMinimumWidth(Logical(80));
    } else {
        panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return panel;
}

// A frame without a visible border, used to keep a caption and its value together as one cell of
// the grid.
QFrame* makeFrame(QWidget* parent, const QString& name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

} // namespace

// CustomizeWindowHint with only the title hint leaves out the usual title bar buttons, so closing
// goes mainly through OK, Cancel and Escape.
TrpcConfig::TrpcConfig(RpcConfigExchange& exchange, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FExchange(exchange), FHelpSwitch(std::make_unique<THelpFileSwitch>(BrokerHelpFile())) {
    setObjectName(QStringLiteral("rpcConfig"));
    setWindowTitle(QStringLiteral("Connect To"));

    cboServer = new QComboBox(this);
    cboServer->setObjectName(QStringLiteral("cboServer"));
    cboServer->setEditable(false);
    cboServer->setMaxVisibleItems(6);
    cboServer->setFont(boldened(cboServer->font()));
    cboServer->setToolTip(QStringLiteral("Choose a Server Name"));
    cboServer->setAccessibleName(QStringLiteral("Server"));
    cboServer->view()->setAccessibleName(QStringLiteral("Servers"));
    // The width follows 16 characters instead of the longest item, so a long server name does not
    // widen the window.
    cboServer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboServer->setMinimumContentsLength(16);

    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnNew = new QPushButton(QStringLiteral("&New"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnNew->setFont(boldened(btnNew->font()));

    TPanelAddress = makeFrame(this, QStringLiteral("TPanelAddress"));
    Panel1 = makePanel(TPanelAddress, QStringLiteral("Panel1"), QStringLiteral("Address:"), false);
    // The sample texts in the value panels count when the window is fitted to its layout below;
    // the first Refresh replaces them.
    pnlAddress =
        makePanel(TPanelAddress, QStringLiteral("pnlAddress"), QStringLiteral("255.255.255.255"), true);
    TPanelSSHUsername = makeFrame(this, QStringLiteral("TPanelSSHUsername"));
    Panel3 = makePanel(TPanelSSHUsername, QStringLiteral("Panel3"), QStringLiteral("Port:"), false);
    pnlPort = makePanel(TPanelSSHUsername, QStringLiteral("pnlPort"), QStringLiteral("99999"), true);
    Panel2 = makePanel(this, QStringLiteral("Panel2"), QStringLiteral("SSHUsername:"), false);
    pnlSSHUsername = makePanel(this, QStringLiteral("pnlSSHUsername"), QStringLiteral("xxxZEVRA"), true);

    auto* addressRow = new QHBoxLayout(TPanelAddress);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->addWidget(Panel1);
    addressRow->addWidget(pnlAddress, 1);
    auto* portRow = new QHBoxLayout(TPanelSSHUsername);
    portRow->setContentsMargins(0, 0, 0, 0);
    portRow->addWidget(Panel3);
    portRow->addWidget(pnlPort, 1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(Logical(8));
    grid->setVerticalSpacing(Logical(6));
    // Four columns: the list spans three beside New, and the address and port frames take two each
    // in the row beneath.
    grid->addWidget(cboServer, 0, 0, 1, 3);
    grid->addWidget(btnNew, 0, 3);
    grid->addWidget(TPanelAddress, 1, 0, 1, 2);
    grid->addWidget(TPanelSSHUsername, 1, 2, 1, 2);
    grid->addWidget(Panel2, 2, 0);
    grid->addWidget(pnlSSHUsername, 2, 1);
    grid->setColumnStretch(1, 1);

    LayOutServerDialog(this, grid, {btnOk, btnCancel, btnHelp}, Logical(8), Logical(8));

    // A single border: the window keeps its design size, grown only as far as its controls need.
    KeepFixedSizeFittingLayout(this, QSize(Logical(DesignClientWidth), Logical(DesignClientHeight)));

    // The activated signal comes only from the person's choice, also when the same item is picked
    // again, so setting the index in Refresh does not come back as a click.
    connect(cboServer, &QComboBox::activated, this, &TrpcConfig::cboServerClick);
    connect(btnOk, &QPushButton::clicked, this, &TrpcConfig::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TrpcConfig::butCancelClick);
    connect(btnNew, &QPushButton::clicked, this, &TrpcConfig::btnNewClick);
    connect(btnHelp, &QPushButton::clicked, this, &TrpcConfig::btnHelpClick);

    // Set once the controls exist, because Refresh writes to them.
    FExchange.OnChange = [this] { Refresh(); };
    FExchange.OnCloseRequest = [this] {
        done(FExchange.ModalResult() == SelectServerOk ? QDialog::Accepted : QDialog::Rejected);
    };
}

TrpcConfig::~TrpcConfig() {
    // The exchange outlives the window; it must not call into it any more.
    FExchange.OnChange = nullptr;
    FExchange.OnCloseRequest = nullptr;
}

// With the default resolver this returns when the first address lookup is over; events are
// processed in the meantime.
void TrpcConfig::ShowServers() {
    FExchange.ShowFirst();
}

void TrpcConfig::CenterOnScreen() {
    QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    // move() places the corner of the frame, so the rectangle with the frame is the one to centre.
    // A frame of 400 by 200 in an available area of 1920 by 1040 at the origin lands at 760, 420.
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

// Runs for every OnChange, including the one from Close, when the empty list and index -1 clear
// the combo box.
void TrpcConfig::Refresh() {
    QStringList shown;
    shown.reserve(cboServer->count());
    for (int i = 0; i < cboServer->count(); ++i)
        shown.append(cboServer->itemText(i));
    {
        const QSignalBlocker quiet(cboServer);
        // The items are rebuilt only when the list differs, as after AddServer or Close; a plain
        // choice just moves the index.
        if (shown != FExchange.ServerPairs) {
            cboServer->clear();
            cboServer->addItems(FExchange.ServerPairs);
        }
        // Comes last, because clear() and addItems() move the current index themselves.
        cboServer->setCurrentIndex(FExchange.ItemIndex());
    }
    pnlAddress->setText(FExchange.AddressText());
    pnlPort->setText(FExchange.PortText());
    pnlSSHUsername->setText(FExchange.SSHUsernameText());
    btnOk->setEnabled(FExchange.OkEnabled());
}

// Events go on during an address lookup, so a second choice can arrive before this call returns;
// the exchange decides which answer counts.
void TrpcConfig::cboServerClick() {
    FExchange.ChooseItem(cboServer->currentIndex());
}

void TrpcConfig::btnOkClick() {
    FExchange.Ok();
}

void TrpcConfig::butCancelClick() {
    FExchange.Cancel();
}

void TrpcConfig::btnNewClick() {
    TfrmAddServer form(this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The exchange checks the texts again, by the same rules the form has just applied, and lists
    // nothing when it returns a message.
    const QString refused =
        FExchange.AddServer(form.edtAddress->text(), form.edtPortNumber->text(), form.edtSSHusername->text());
    if (!refused.isEmpty())
        CurrentUserInterface().MessageBox(refused, form.windowTitle(), mb::OK | mb::ICONWARNING);
}

void TrpcConfig::btnHelpClick() {
    // The broker's help file where a site installed it; the guide inside the program otherwise.
    if (!ShowHelpTopic(HelpContext))
        ShowUserGuide(GuideSection::ConnectTo);
}

void TrpcConfig::done(int result) {
    // Cancel() below calls OnCloseRequest, which calls done() again; after Escape this test sends
    // that inner call straight back, so the closing steps run once.
    if (FClosing)
        return;
    FClosing = true;
    // Escape and the window manager close the window without a button: that is Cancel.
    if (!FExchange.CloseRequested())
        FExchange.Cancel();
    // Read after the Cancel() above, because Load leaves the result at OK and Escape would
    // otherwise count as accepted.
    const bool accepted = FExchange.ModalResult() == SelectServerOk;
    // FormClose: the list and the port and user panels are emptied and the help file put back.
    FExchange.Close();
    // Released here and not left to the destructor, so it is done before exec() returns.
    FHelpSwitch.reset();
    // The exchange's result decides the dialog's code, whatever the caller passed in.
    Q_UNUSED(result);
    QDialog::done(accepted ? QDialog::Accepted : QDialog::Rejected);
}

void TrpcConfig::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        btnHelpClick();
        return;
    }
    // QDialog turns Escape into reject(), which ends in done(), and Enter into a click on the
    // default button.
    QDialog::keyPressEvent(event);
}

} // namespace zevra
