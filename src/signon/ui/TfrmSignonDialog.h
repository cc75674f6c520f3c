#pragma once

// "Configuration Selection Question": one bold question and the answers "OK" (modal result
// OK) and "NO" (modal result Cancel).

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace zevra {

class TfrmSignonDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSignonDialog(QWidget* parent = nullptr, const QString& question = DefaultQuestion());

    static QString DefaultQuestion() {
        return QStringLiteral("Do you want to use the standard Windows Window Background Color?");
    }

    void reject() override; // the title bar and Escape answer "NO"

    QLabel* lblQuestion;
    QPushButton* btnOK;
    QPushButton* btnNO;
};

} // namespace zevra
