/*
 * Asks the person to confirm a transfer and turns the answer into a bool. ConfirmTransferInWindow
 * builds the dialog on the stack, runs it modally and lets it go when it returns. The dialog gets
 * its heading and lines as finished text, so it knows nothing of orders or providers.
 */
#include "app/ApplyPreviewDialog.h"

#include "common/ui/UserGuide.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zevra {

QString TApplyPreviewDialog::ApplyCaption() {
    return QStringLiteral("Apply Changes");
}

QString TApplyPreviewDialog::UndoCaption() {
    return QStringLiteral("Undo Last Apply");
}

TApplyPreviewDialog::TApplyPreviewDialog(const QString& caption, const QString& heading,
                                         const QStringList& lines, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ApplyPreviewDialog"));
    setWindowTitle(caption);
    // The caption decides the help section: the text of UndoCaption opens the part on undoing and
    // any other caption the part on the preview. Callers should therefore pass the static captions
    // and not a text of their own.
    InstallHelpKey(this, caption == UndoCaption() ? GuideSection::Undo : GuideSection::Preview);
    auto* layout = new QVBoxLayout(this);
    lblPreviewHeading = new QLabel(heading, this);
    lblPreviewHeading->setObjectName(QStringLiteral("lblPreviewHeading"));
    lblPreviewHeading->setTextFormat(Qt::PlainText); // names come from the server
    lblPreviewHeading->setWordWrap(true);
    lstPreviewLines = new QListWidget(this);
    lstPreviewLines->setObjectName(QStringLiteral("lstPreviewLines"));
    lstPreviewLines->setAccessibleName(heading);
    lstPreviewLines->addItems(lines);
    // Without focus the list stays out of the Tab order, and the keyboard moves between the two
    // buttons.
    lstPreviewLines->setFocusPolicy(Qt::NoFocus);
    lblPreviewHeading->setBuddy(lstPreviewLines);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter and Space go to Cancel: OK is never the default, never focused at first.
    btnOK->setAutoDefault(false);
    // Both flags have to be off: an auto-default button in a dialog becomes the default as soon as
    // it gets the focus.
    btnOK->setDefault(false);
    btnCancel->setAutoDefault(true);
    btnCancel->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(lblPreviewHeading);
    layout->addWidget(lstPreviewLines);
    layout->addWidget(buttons);
    btnCancel->setFocus();
    resize(520, 320);
}

bool ConfirmTransferInWindow(const QString& caption, const QString& heading, const QStringList& lines,
                             QWidget* parent) {
    TApplyPreviewDialog dialog(caption, heading, lines, parent);
    // Escape and the window's close button end a QDialog as rejected, so they count as Cancel
    // here.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace zevra
