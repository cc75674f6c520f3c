#pragma once

// What a call under way is doing and for how long, for a window's status bar ("Applying
// 200,000 orders… 7 s"), with a "Cancel" button while the call may be cancelled (a connect and
// its sign-on). Nothing shows for the many calls that end within a slice of waiting.

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zevra {

class TCallProgress : public QWidget {
    Q_OBJECT
public:
    explicit TCallProgress(QWidget* parent = nullptr);
    ~TCallProgress() override;

    QLabel* lblCallProgress;
    QPushButton* btnCancelCall;

    // The text shown now (empty between calls).
    QString Text() const;

private:
    void Refresh();

    QTimer FTick;
    int FSubscription = 0;
};

} // namespace zevra
