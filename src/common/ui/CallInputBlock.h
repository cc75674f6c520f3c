#pragma once

// Keeps input away from every window of the program while a call waits on the server: mouse,
// keys, wheel, touch, drags, shortcuts and context menus are dropped, and a window asked to
// close stays open. While the wait may be cancelled (a connect and its sign-on), the Escape key
// and a click on a control marked as the call's cancel cancel it (CallActivity::RequestCancel).

#include <QObject>

class QWidget;

namespace zevra {

class TCallInputBlock : public QObject {
    Q_OBJECT
public:
    explicit TCallInputBlock(QObject* parent = nullptr);

    // Marks `control` (and its children) as one that cancels a call that may be cancelled: its
    // input passes the block while the call may be cancelled.
    static void MarkAsCallCancel(QWidget* control);
    static bool IsCallCancel(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zevra
