#pragma once

// Drives the modal "Select Date/Time" window from inside its own loop: a timer finds the
// window once it is the active modal widget and hands it to the test's steps, which end by
// closing it. A window still open after the time limit is rejected so a failing test cannot
// hang.

#include "controls/QXfrmDtTm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace zevra::testing {

class QXDateDialogDriver {
public:
    // Runs `steps` on the window when it opens; Found() tells whether it did.
    explicit QXDateDialogDriver(std::function<void(TQXfrmDtTm*)> steps, int limitMs = 15000)
        : FSteps(std::move(steps)), FLimitMs(limitMs) {
        FClock.start();
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    bool Found() const { return FFound; }
    // The window was still open at the time limit (the steps did not close it).
    bool TimedOut() const { return FTimedOut; }

private:
    void Poll() {
        auto* window = dynamic_cast<TQXfrmDtTm*>(QApplication::activeModalWidget());
        if (!FFound) {
            if (window && window->isVisible()) {
                FFound = true;
                FWindow = window;
                FSteps(window);
            } else if (FClock.elapsed() > FLimitMs) {
                FTimer.stop();
            }
            return;
        }
        if (!FWindow || !FWindow->isVisible()) {
            FTimer.stop();
        } else if (FClock.elapsed() > FLimitMs) {
            FTimedOut = true;
            FWindow->reject();
            FTimer.stop();
        }
    }

    std::function<void(TQXfrmDtTm*)> FSteps;
    int FLimitMs;
    QElapsedTimer FClock;
    QTimer FTimer;
    bool FFound = false;
    bool FTimedOut = false;
    QPointer<TQXfrmDtTm> FWindow;
};

} // namespace zevra::testing
