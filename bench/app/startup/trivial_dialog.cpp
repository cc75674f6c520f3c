// The start-up benchmark's baseline: a trivial Qt dialog, built and started the way the tool is
// (the same compiler, flags and Qt libraries for widgets), shown and left to the event loop.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("TrivialDialog"));
    dialog.setWindowTitle(QStringLiteral("Sign On"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Access Code:"), &dialog));
    layout->addWidget(new QLineEdit(&dialog));
    layout->addWidget(new QLabel(QStringLiteral("Verify Code:"), &dialog));
    layout->addWidget(new QLineEdit(&dialog));
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog));
    dialog.show();
    return QApplication::exec();
}
