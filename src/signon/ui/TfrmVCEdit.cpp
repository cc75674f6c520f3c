#include "signon/ui/TfrmVCEdit.h"

#include "common/ui/UserGuide.h"

#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "common/ui/WindowHelpers.h"
#include "signon/VerifyCodeChange.h"
#include "signon/ui/ModalRun.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zevra {

namespace {

constexpr int LongestVerifyCode = 20;

QLineEdit* NewCodeEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style's own mask character is. Polished
    // first: under an application style sheet an unpolished edit would keep the style's mask.
    edit->ensurePolished();
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    QFont font = edit->font();
    font.setBold(true);
    edit->setFont(font);
    // Codes are typed, never pasted back out of the window.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    // The longest verify code the server takes shows whole.
    KeepWideEnoughFor(edit, LongestVerifyCode, u'*');
    return edit;
}

QLabel* BuddyLabel(QWidget* parent, const QString& name, const QString& text, QLineEdit* edit) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(edit);
    return label;
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The window decides the default button itself (OK while all three codes are typed);
    // Qt's automatic default would make a button the default as soon as the window shows.
    button->setAutoDefault(false);
    return button;
}

void SyncText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

TfrmVCEdit::TfrmVCEdit(VCEditExchange& exchange, QWidget* parent)
    : QDialog(parent), FVCEdit(&exchange.VCEdit()), FExchange(exchange) {
    setObjectName(QStringLiteral("frmVCEdit"));
    InstallHelpKey(this, GuideSection::VerifyCode);
    setWindowTitle(VCEditExchange::Caption());

    edtOldVC = NewCodeEdit(this, QStringLiteral("edtOldVC"));
    edtNewVC = NewCodeEdit(this, QStringLiteral("edtNewVC"));
    edtConfirmVC = NewCodeEdit(this, QStringLiteral("edtConfirmVC"));
    lblOldVC = BuddyLabel(this, QStringLiteral("lblOldVC"), QStringLiteral("&Old verify code:"), edtOldVC);
    lblNewVC = BuddyLabel(this, QStringLiteral("lblNewVC"), QStringLiteral("&New verify code:"), edtNewVC);
    lblConfirmVC = BuddyLabel(this, QStringLiteral("lblConfirmVC"),
                              QStringLiteral("Con&firm new verify code:"), edtConfirmVC);
    btnOK = Button(this, QStringLiteral("btnOK"), QStringLiteral("&OK"));
    btnCancel = Button(this, QStringLiteral("btnCancel"), QStringLiteral("&Cancel"));
    btnHelp = Button(this, QStringLiteral("btnHelp"), QStringLiteral("&Help"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Logical(8), Logical(8), Logical(8), Logical(8));
    layout->setSpacing(Logical(12));
    auto* codes = new QGridLayout;
    codes->setHorizontalSpacing(Logical(8));
    codes->setVerticalSpacing(Logical(8));
    codes->addWidget(lblOldVC, 0, 0);
    codes->addWidget(edtOldVC, 0, 1);
    codes->addWidget(lblNewVC, 1, 0);
    codes->addWidget(edtNewVC, 1, 1);
    codes->addWidget(lblConfirmVC, 2, 0);
    codes->addWidget(edtConfirmVC, 2, 1);
    codes->setColumnStretch(1, 1);
    codes->setRowStretch(3, 1);
    layout->addLayout(codes, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    setTabOrder(edtOldVC, edtNewVC);
    setTabOrder(edtNewVC, edtConfirmVC);
    setTabOrder(edtConfirmVC, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, btnHelp);

    resize(Logical(DesignClientWidth), Logical(DesignClientHeight));

    // Typing (not the window's own writes) goes to the exchange.
    connect(edtOldVC, &QLineEdit::textEdited, this, [this](const QString& text) {
        FExchange.SetOldVC(text);
        ShowExchange();
    });
    connect(edtNewVC, &QLineEdit::textEdited, this, [this](const QString& text) {
        FExchange.SetNewVC(text);
        ShowExchange();
    });
    connect(edtConfirmVC, &QLineEdit::textEdited, this, [this](const QString& text) {
        FExchange.SetConfirmVC(text);
        ShowExchange();
    });
    edtNewVC->installEventFilter(this);

    connect(btnOK, &QPushButton::clicked, this, [this] { FExchange.btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { FExchange.btnCancelClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { FExchange.btnHelpClick(); });

    FExchange.OnChange = [this] { ShowExchange(); };
    ShowExchange();
}

TfrmVCEdit::~TfrmVCEdit() {
    // The exchange outlives the window.
    FExchange.OnChange = nullptr;
}

void TfrmVCEdit::ShowOldVCLock() {
    const bool enabled = FExchange.OldVCEnabled();
    edtOldVC->setEnabled(enabled);
    if (enabled) {
        edtOldVC->setPalette(QPalette());
    } else {
        // A known old code sits in an edit of the button-face colour.
        QPalette locked = edtOldVC->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            locked.setColor(group, QPalette::Base, palette().color(group, QPalette::Button));
        edtOldVC->setPalette(locked);
    }
}

void TfrmVCEdit::ShowExchange() {
    if (FClosing)
        return;
    SyncText(edtOldVC, FExchange.OldVC());
    SyncText(edtNewVC, FExchange.NewVC());
    SyncText(edtConfirmVC, FExchange.ConfirmVC());
    ShowOldVCLock();
    btnOK->setDefault(FExchange.OkIsDefault());
    switch (FExchange.TakeFocus()) {
    case VCEditExchange::Field::OldVC:
        edtOldVC->setFocus(Qt::OtherFocusReason);
        break;
    case VCEditExchange::Field::NewVC:
        edtNewVC->setFocus(Qt::OtherFocusReason);
        break;
    case VCEditExchange::Field::ConfirmVC:
        edtConfirmVC->setFocus(Qt::OtherFocusReason);
        break;
    case VCEditExchange::Field::None:
        break;
    }
    if (FExchange.CloseRequested()) {
        FClosing = true;
        done(FExchange.Result() == VCEditExchange::ModalResult::OK ? QDialog::Accepted : QDialog::Rejected);
    }
}

void TfrmVCEdit::reject() {
    if (!FExchange.CloseRequested()) {
        FExchange.CloseByTitleBar(); // reflected, and so closed, through OnChange
        return;
    }
    ShowExchange();
}

bool TfrmVCEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtNewVC && event->type() == QEvent::FocusOut) {
        // Leaving the edit for another control of the window; a message box or another
        // window taking the focus for a while is not leaving it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            FExchange.edtNewVCExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmVCEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        // Escape is the Cancel button.
        btnCancel->click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the focused button, else the default button (when there is one).
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
            focused != nullptr && focused->isEnabled()) {
            focused->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TfrmVCEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

bool RunVerifyCodeChangeModal(VCEditExchange& exchange) {
    return RunSignonDialogModal<TfrmVCEdit>(exchange);
}

} // namespace zevra
