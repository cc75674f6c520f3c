/*
 * Asks one question and returns the answer as the dialog's modal result. Both buttons and reject
 * end in done, so the caller gets either mrOk or mrCancel, however the window is closed.
 */
#include "signon/ui/TfrmSignonDialog.h"

#include "signon/ui/SignonAppearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zevra {

TfrmSignonDialog::TfrmSignonDialog(QWidget* parent, const QString& question)
    : QDialog(parent), lblQuestion(new QLabel(question, this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)), btnNO(new QPushButton(QStringLiteral("NO"), this)) {
    setObjectName(QStringLiteral("frmSignonDialog"));
    setWindowTitle(QStringLiteral("Configuration Selection Question"));
    // Adds one flag and keeps the others that QDialog has set.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setWordWrap(true);
    // Without this, Qt would guess the format, and a question containing markup would be rendered
    // instead of shown as written.
    lblQuestion->setTextFormat(Qt::PlainText);
    QFont bold = lblQuestion->font();
    bold.setBold(true);
    lblQuestion->setFont(bold);

    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter answers OK unless the focus has moved to the other button.
    btnOK->setDefault(true);
    btnNO->setObjectName(QStringLiteral("btnNO"));
    connect(btnOK, &QPushButton::clicked, this, [this] { done(modal_result::mrOk); });
    connect(btnNO, &QPushButton::clicked, this, [this] { done(modal_result::mrCancel); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnNO);
    row->addStretch(1);
    layout->addLayout(row);
    setMinimumWidth(300);
}

// Replaces QDialog's own result with the one that NO gives.
void TfrmSignonDialog::reject() {
    done(modal_result::mrCancel);
}

} // namespace zevra
