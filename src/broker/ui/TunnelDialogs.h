#pragma once

// The SSH tunnel's two questions: "Enter SSH username" and "Enter Plink Password". Each is a
// small modal window with two lines of text, one edit and an OK button (the default button)
// that closes it; what was typed is the answer however the window was closed.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zevra {

// The layout both questions share.
class TTunnelQuestion : public QDialog {
    Q_OBJECT
public:
    // Shows the window modally and returns the edit's text, also after the close box.
    QString Ask();

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QPushButton* Button1;

protected:
    TTunnelQuestion(const QString& objectName, const QString& caption, const QString& line1,
                    const QString& line2, int designClientWidth, int designClientHeight, QWidget* parent);
};

class TSSHUsername : public TTunnelQuestion {
    Q_OBJECT
public:
    explicit TSSHUsername(QWidget* parent = nullptr);

    // The client area in design pixels (scaled by 0.8 for Qt's logical pixels).
    static constexpr int DesignClientWidth = 381;
    static constexpr int DesignClientHeight = 119;
};

class TfPlinkPassword : public TTunnelQuestion {
    Q_OBJECT
public:
    // The edit shows "*" for every character typed.
    explicit TfPlinkPassword(QWidget* parent = nullptr);

    static constexpr int DesignClientWidth = 320;
    static constexpr int DesignClientHeight = 130;
};

} // namespace zevra
