/*
 * Shows the progress text of the call under way and, when it may be cancelled, a button for that.
 * Refresh derives the label, the button and the timer from CallActivity's present state; it runs
 * on the subscription's notifications and on the timer's ticks. The subscribed callback holds this
 * widget, so the destructor has to end the subscription.
 */
#include "common/ui/CallProgress.h"

#include "common/ui/CallInputBlock.h"
#include "platform/CallActivity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace zevra {

namespace {
// The seconds shown go up while the call waits; a refresh four times a second keeps them true.
constexpr int RefreshMs = 250;
} // namespace

TCallProgress::TCallProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CallProgress"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    lblCallProgress = new QLabel(this);
    lblCallProgress->setObjectName(QStringLiteral("lblCallProgress"));
    btnCancelCall = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancelCall->setObjectName(QStringLiteral("btnCancelCall"));
    btnCancelCall->setAccessibleName(QStringLiteral("Cancel the connection"));
    // A click on the button leaves the keyboard focus with the control that had it before the
    // call.
    btnCancelCall->setFocusPolicy(Qt::NoFocus);
    btnCancelCall->hide();
    TCallInputBlock::MarkAsCallCancel(btnCancelCall);
    connect(btnCancelCall, &QPushButton::clicked, this, [] { CallActivity::RequestCancel(); });
    row->addWidget(lblCallProgress);
    row->addWidget(btnCancelCall);
    FTick.setInterval(RefreshMs);
    connect(&FTick, &QTimer::timeout, this, [this] { Refresh(); });
    FSubscription = CallActivity::Subscribe([this] { Refresh(); });
}

TCallProgress::~TCallProgress() {
    CallActivity::Unsubscribe(FSubscription);
}

QString TCallProgress::Text() const {
    return lblCallProgress->text();
}

void TCallProgress::Refresh() {
    const bool shown = CallActivity::Busy() && CallActivity::Shown();
    // The timer runs from the moment a call is busy, even while nothing is shown yet, so a later
    // tick picks up Shown() turning true. The isActive() test matters because start() on a running
    // timer begins its interval anew.
    if (CallActivity::Busy() && !FTick.isActive())
        FTick.start();
    else if (!CallActivity::Busy())
        FTick.stop();
    lblCallProgress->setText(shown ? CallActivity::ProgressText() : QString());
    // Once a cancel has been requested the button goes, so a second click cannot repeat the
    // request.
    btnCancelCall->setVisible(shown && CallActivity::Cancellable() && !CallActivity::CancelRequested());
}

} // namespace zevra
