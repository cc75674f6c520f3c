/*
 * Filters the events of whatever objects it is installed on: requests to close are refused, a
 * person's input is swallowed, and other events such as paints and timers go through. It does not
 * ask whether a call is under way, so it blocks for as long as it is installed. While CallActivity
 * allows a cancel, Escape becomes a cancel request here, and mouse events of a marked control are
 * let through so that the control can act on them itself. The mark is a dynamic property of the
 * control.
 */
#include "common/ui/CallInputBlock.h"

#include "platform/CallActivity.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace zevra {

namespace {

const char* const CancelProperty = "zevraCallCancel";

// The events a person makes; none of them may start anything while a call is under way.
bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

bool IsMouse(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

} // namespace

TCallInputBlock::TCallInputBlock(QObject* parent) : QObject(parent) {}

void TCallInputBlock::MarkAsCallCancel(QWidget* control) {
    if (control)
        control->setProperty(CancelProperty, true);
}

bool TCallInputBlock::IsCallCancel(const QObject* object) {
    // The object itself is looked at first, then its parents, so a click on a child of the marked
    // control counts as well.
    for (const QObject* o = object; o != nullptr; o = o->parent())
        if (o->property(CancelProperty).toBool())
            return true;
    return false;
}

bool TCallInputBlock::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Close) {
        // Swallowing alone is not enough: a close event starts out accepted, and QWidget::close()
        // reads that flag to decide whether to hide the window.
        event->ignore();
        return true;
    }
    // A window hands its input on to the widget it is for, where it is judged (a window cannot
    // tell whether the cancel control is under the mouse).
    if (!IsInput(type) || watched->isWindowType())
        return QObject::eventFilter(watched, event);
    if (CallActivity::Cancellable()) {
        // The key press is still swallowed, so a focused dialog does not see the Escape and reject
        // itself. The matching release reaches the last return and is dropped too.
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            CallActivity::RequestCancel();
            return true;
        }
        // Just the four client-area mouse events pass; a wheel turn, a touch or a key is dropped
        // even on the cancel control.
        if (IsMouse(type) && IsCallCancel(watched))
            return QObject::eventFilter(watched, event);
    }
    return true;
}

} // namespace zevra
