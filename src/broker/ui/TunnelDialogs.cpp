/*
 * Asks one-line questions in modal windows. The base constructor builds the labels, edit and OK
 * button; the subclasses supply texts and a design size, and the password one then changes how its
 * edit echoes. Ask runs the window and reads the edit afterwards.
 */
#include "broker/ui/TunnelDialogs.h"

#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "common/ui/WindowHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zevra {

TTunnelQuestion::TTunnelQuestion(const QString& objectName, const QString& caption, const QString& line1,
                                 const QString& line2, int designClientWidth, int designClientHeight,
                                 QWidget* parent)
    : QDialog(parent), Label1(NamedLabel(QStringLiteral("Label1"), line1, this)),
      Label2(NamedLabel(QStringLiteral("Label2"), line2, this)), Edit1(new QLineEdit(this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(objectName);
    setWindowTitle(caption);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Logical(8), Logical(8), Logical(8), Logical(8));
    layout->setSpacing(Logical(4));
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Edit1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The layout is complete by now, so a size fitted to it counts both labels, the edit and the
    // button. 381 by 119 design pixels are about 305 by 95 logical ones.
    KeepFixedSizeFittingLayout(this, QSize(Logical(designClientWidth), Logical(designClientHeight)));
    Edit1->setFocus();
}

QString TTunnelQuestion::Ask() {
    // The result is ignored, so OK, Escape and the close box all return the edit's text. The edit
    // is not cleared either: a second call on the same object starts with the previous answer.
    exec();
    return Edit1->text();
}

TSSHUsername::TSSHUsername(QWidget* parent)
    : TTunnelQuestion(QStringLiteral("SSHUsername"), QStringLiteral("Enter SSH username"),
                      QStringLiteral("Enter the username for the SSH connection:"),
                      QStringLiteral("Or Enter it on the  command line as  SSHUser=username"),
                      DesignClientWidth, DesignClientHeight, parent) {}

TfPlinkPassword::TfPlinkPassword(QWidget* parent)
    : TTunnelQuestion(QStringLiteral("fPlinkPassword"), QStringLiteral("Enter Plink Password"),
                      QStringLiteral("Enter your Plink Password - or enter it on the "),
                      QStringLiteral("Command Line as  SSHpw=password"), DesignClientWidth,
                      DesignClientHeight, parent) {
    // Changes the display only; text() still returns the characters typed.
    Edit1->setEchoMode(QLineEdit::Password);
    // Asks input methods not to store or predict the password, nor to capitalise its first letter,
    // which would change it.
    Edit1->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The mask character is "*" whatever the style would draw.
    Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

} // namespace zevra
