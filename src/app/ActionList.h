#pragma once

// A window's list of commands with one update handler that recomputes which of them are
// enabled whenever the application goes idle after something happened. "Idle" is a zero-time
// single-shot timer: it fires once the event loop has worked off what is pending. An event
// filter on the application re-arms it after input (mouse, keys, focus, drag and drop, windows
// shown or hidden), and the owner re-arms it after changing state by other means. Nothing
// polls: without a new event the handler does not run again.

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class QAbstractButton;
class QAction;
class QEvent;

namespace zevra {

class TActionList : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* parent = nullptr);
    ~TActionList() override;

    // Runs on each idle pass (called only when set).
    std::function<void()> OnUpdate;

    void Add(QAction* action);
    // Makes `action` run `handler` when triggered, then ask for an update pass. A trigger
    // that comes while a call is under way runs once the call has ended.
    void Bind(QAction* action, std::function<void()> handler);
    const QList<QAction*>& Actions() const { return FActions; }

    // Asks for one update pass once the event loop is idle; several requests before it make one.
    void RequestUpdate();
    bool UpdatePending() const { return FIdle.isActive(); }
    // Runs the update handler now (and drops a pending request).
    void UpdateNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAction*> FActions;
    QTimer FIdle;
};

// Makes `button` run `action`: the button shows the action's caption and enabled state and
// follows their changes (looking disabled while a call is shown as under way); a click
// triggers the action.
void BindButtonToAction(QAbstractButton* button, QAction* action);

} // namespace zevra
