#include "app/ActionList.h"

#include "platform/CallActivity.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <memory>
#include <utility>

namespace zevra {

namespace {

// The events after which enabled states may have changed: input, focus, drag and drop, and
// windows coming and going. Timers and painting are left out, so the update pass (which may
// repaint buttons) never re-arms itself.
bool ArmsUpdate(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowUnblocked:
        return true;
    default:
        return false;
    }
}

} // namespace

TActionList::TActionList(QObject* parent) : QObject(parent) {
    FIdle.setSingleShot(true);
    FIdle.setInterval(0);
    connect(&FIdle, &QTimer::timeout, this, [this] {
        if (OnUpdate) {
            OnUpdate();
        }
    });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    RequestUpdate();
}

TActionList::~TActionList() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

void TActionList::Add(QAction* action) {
    FActions.append(action);
}

void TActionList::RequestUpdate() {
    if (!FIdle.isActive()) {
        FIdle.start();
    }
}

void TActionList::UpdateNow() {
    FIdle.stop();
    if (OnUpdate) {
        OnUpdate();
    }
}

bool TActionList::eventFilter(QObject* watched, QEvent* event) {
    if (ArmsUpdate(event->type())) {
        RequestUpdate();
    }
    return QObject::eventFilter(watched, event);
}

void TActionList::Bind(QAction* action, std::function<void()> handler) {
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
        // A trigger that comes while a call waits (posted work, a timer) runs after the call.
        CallActivity::WhenIdle([alive = QPointer<TActionList>(this), handler] {
            if (!alive)
                return;
            handler();
            alive->RequestUpdate();
        });
    });
}

void BindButtonToAction(QAbstractButton* button, QAction* action) {
    // While a call is shown as under way the button looks disabled; focus it had comes back.
    // The call's notices touch only that: the caption follows the action's own changes.
    auto hadFocus = std::make_shared<bool>(false);
    auto syncEnabled = [button = QPointer<QAbstractButton>(button), action = QPointer<QAction>(action),
                        hadFocus] {
        if (!button || !action)
            return;
        const bool callShown = CallActivity::Shown();
        if (callShown && button->hasFocus())
            *hadFocus = true;
        button->setEnabled(action->isEnabled() && !callShown);
        if (!callShown && std::exchange(*hadFocus, false) && button->isEnabled())
            button->setFocus();
    };
    auto sync = [button, action, syncEnabled] {
        button->setText(action->text());
        syncEnabled();
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    const int subscription = CallActivity::Subscribe(syncEnabled);
    QObject::connect(button, &QObject::destroyed,
                     [subscription] { CallActivity::Unsubscribe(subscription); });
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

} // namespace zevra
