#pragma once

// "Error Encountered": a small always-on-top window with a fixed-pitch memo and an OK button.
// The sign-on notice shows it as its about box.

#include <QDialog>

#include <exception>

class QPlainTextEdit;
class QPushButton;

namespace zevra {

class TfrmErrMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmErrMsg(QWidget* parent = nullptr);

    // The application exception handler of the sign-on (see CallportShowException).
    static void CallportShowException(QObject* Sender, const std::exception& E);

    QPlainTextEdit* mmoErrorMessage;
    QPushButton* Button1;

    // The client area in design pixels (scaled by 0.8 for Qt's logical pixels).
    static constexpr int DesignClientWidth = 278;
    static constexpr int DesignClientHeight = 126;
};

} // namespace zevra
