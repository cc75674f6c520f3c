/*
 * Builds a small dialog that stays above other windows: a fixed-pitch text area that takes the
 * spare height, over a centred OK button that accepts the dialog. The text area starts empty and
 * is a public member, so callers can fill it. The static handler uses nothing of the window and
 * passes the exception on.
 */
#include "broker/ui/TfrmErrMsg.h"

#include "broker/transport/ErrorDisplay.h"
#include "common/ui/DesignPixels.h"
#include "common/ui/FixedPitchFont.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zevra {

TfrmErrMsg::TfrmErrMsg(QWidget* parent)
    : QDialog(parent), mmoErrorMessage(new QPlainTextEdit(this)), Button1(new QPushButton(this)) {
    setObjectName(QStringLiteral("frmErrMsg"));
    setWindowTitle(QStringLiteral("Error Encountered"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    mmoErrorMessage->setObjectName(QStringLiteral("mmoErrorMessage"));
    mmoErrorMessage->setAccessibleName(QStringLiteral("Error message"));
    mmoErrorMessage->setFont(FixedPitchFont());
    mmoErrorMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoErrorMessage->setPlainText(QString()); // one empty line

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setText(QStringLiteral("OK"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Logical(8), Logical(8), Logical(8), Logical(8));
    layout->setSpacing(Logical(8));
    layout->addWidget(mmoErrorMessage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // A starting size only, about 222 by 101 logical pixels.
    resize(Logical(DesignClientWidth), Logical(DesignClientHeight));
}

void TfrmErrMsg::CallportShowException(QObject*, const std::exception& E) {
    // The qualifier is needed: unqualified, the name would find this two-argument member and not
    // compile.
    zevra::CallportShowException(E);
}

} // namespace zevra
