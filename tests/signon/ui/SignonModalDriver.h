#pragma once

// Driving a window that runs its own modal loop: a single-shot timer looks for the window
// (QApplication::activeModalWidget) and, once it is up, hands it to the test's action. A
// window the action leaves open is closed afterwards, and a watchdog closes whatever modal
// window is still up after a long while, so a failing test never hangs.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace zevra::testing {

// Runs `action` on the first modal window of type W to come up within `timeoutMs`. When the
// action returns and the window is still open, it is closed (reject) and the test fails with
// `what`, unless `mayStayOpen` is set.
template <typename W>
void WhenModal(std::function<void(W*)> action, const char* what = "modal window", bool mayStayOpen = false,
               int timeoutMs = 20000) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, action, what, mayStayOpen, deadline] {
        W* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (window && window->isVisible()) {
            // Once only; the action may run modal loops of its own.
            timer->stop();
            timer->deleteLater();
            QPointer<W> guard(window);
            action(window);
            if (guard && guard->isVisible() && !mayStayOpen) {
                QTest::qFail(qPrintable(QStringLiteral("%1 was left open").arg(QLatin1String(what))),
                             __FILE__, __LINE__);
                QDialog* dialog = guard.data();
                dialog->reject();
                if (guard && guard->isVisible())
                    dialog->done(QDialog::Rejected);
            }
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            QTest::qFail(qPrintable(QStringLiteral("%1 did not come up").arg(QLatin1String(what))), __FILE__,
                         __LINE__);
        }
    });
    timer->start();
}

// Closes any modal window still up after `timeoutMs` and fails the test.
class ModalWatchdog {
public:
    explicit ModalWatchdog(int timeoutMs = 60000) {
        FTimer.setInterval(timeoutMs);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            bool failed = false;
            auto fail = [&failed] {
                if (!failed)
                    QTest::qFail("a window was still up when the watchdog fired", __FILE__, __LINE__);
                failed = true;
            };
            while (QWidget* w = QApplication::activeModalWidget()) {
                fail();
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->done(QDialog::Rejected);
                else
                    w->close();
                if (QApplication::activeModalWidget() == w)
                    break;
            }
            // A dialog running its loop without being modal.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                    fail();
                    dialog->done(QDialog::Rejected);
                }
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

} // namespace zevra::testing
