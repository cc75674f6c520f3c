#pragma once

#include "platform/UserInterface.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>

namespace zevra {

class TCallInputBlock;

// The user interface of the GUI program: message boxes as QMessageBox, the busy cursor as the
// application's override cursor. It is the one message-box wrapper of the program; every box
// the core or a window asks for comes through here (via CurrentUserInterface()).
//
// Tests answer boxes without a modal loop: answers queued with SetNextAnswer/QueueAnswers are
// taken one per box, in order, and no box is shown while one is queued. Every box asked for,
// answered from the queue or shown, is recorded with its text, caption and flags.
class WidgetUserInterface : public UserInterface {
public:
    struct AskedBox {
        QString Text;
        QString Caption;
        unsigned Flags = 0;
    };

    WidgetUserInterface();
    ~WidgetUserInterface() override;
    WidgetUserInterface(const WidgetUserInterface&) = delete;
    WidgetUserInterface& operator=(const WidgetUserInterface&) = delete;

    // Shows a QMessageBox built from the Windows flags (button set, icon, default button,
    // MB_TOPMOST) and returns the Windows identifier of the pressed button. Without a
    // QApplication nothing can be shown and the default button's identifier is returned.
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override;

    // Nested busy calls stack one wait cursor each; an unmatched SetBusy(false) is ignored so
    // it never removes a cursor somebody else set.
    void SetBusy(bool busy) override;
    // True while any override cursor shows, ours or one set elsewhere.
    bool IsBusy() const override;
    int BusyDepth() const { return FBusyDepth; }

    // While a call waits: the windows' pending events are handled (painting, the window
    // manager's messages, timers) with every input blocked (TCallInputBlock). Only on the
    // thread of the application object; elsewhere nothing happens.
    void KeepAliveWhileWaiting() override;
    // The input block is lifted.
    void WaitEnded() override;

    // Test seam, shared by all instances.
    static void SetNextAnswer(int id);
    static void QueueAnswers(std::initializer_list<int> ids);
    static void ClearAnswers();
    static int QueuedAnswerCount();
    // The boxes asked for since the last ClearAskedBoxes, oldest first (the most recent
    // MaxRecordedBoxes are kept).
    static QList<AskedBox> AskedBoxes();
    static void ClearAskedBoxes();
    static constexpr int MaxRecordedBoxes = 100;

private:
    int FBusyDepth = 0;
    std::unique_ptr<TCallInputBlock> FInputBlock;
};

} // namespace zevra
