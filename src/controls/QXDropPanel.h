#pragma once

// The floating window of a drop-down combo box: a borderless panel that holds the combo box's
// list while it is dropped down, may reach beyond the form, and in check-box mode carries the
// OK and Cancel strip under the list. While it is open it stands in for the list's pointer
// capture: a press anywhere outside it (but on the drop button) closes it and goes no further.

#include <QFrame>
#include <QPointer>

class QToolButton;
class QWindow;

namespace zevra {

class TQXComboBox;

class TQXDropPanel : public QFrame {
    Q_OBJECT
public:
    // Height of the OK/Cancel strip below the list in check-box mode.
    static constexpr int ButtonStripHeight = 21;

    explicit TQXDropPanel(TQXComboBox* owner);
    ~TQXDropPanel() override;

    // The OK and Cancel buttons exist (check-box mode).
    bool Buttons() const { return FButtons; }
    void SetButtons(bool value);
    QToolButton* OKButton() const { return FOKButton; }
    QToolButton* CancelButton() const { return FCancelButton; }
    // Places the strip's buttons under a list `listHeight` pixels high: OK in the left half,
    // Cancel in the right half, both shown raised.
    void PlaceButtons(int listHeight);

    // The combo box is going away: the panel stops reporting to it.
    void Detach();

    // The pointer capture of the open drop-down: presses outside the panel close it.
    void StartCapture();
    void StopCapture();
    bool Capturing() const { return FCapturing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Inside(const QWidget* widget) const;
    // The widget of `window` under a screen point (the window's own widget when no child is).
    static QWidget* WidgetAt(QWindow* window, const QPoint& globalPos);

    TQXComboBox* FOwner;
    bool FButtons = false;
    QToolButton* FOKButton = nullptr;
    QToolButton* FCancelButton = nullptr;
    bool FCapturing = false;
    // The form the combo box sits on while the capture runs (its moves and deactivation close
    // the panel).
    QPointer<QWidget> FWatchedWindow;
};

} // namespace zevra
