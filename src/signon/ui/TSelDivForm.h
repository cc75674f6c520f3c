#pragma once

// "Select Division": the list of the user's divisions after a sign-on, of which one must be
// chosen before the sign-on counts. The window holds the controls only; the choice, the
// default selection, the sort order and the messages are the DivisionExchange's.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace zevra {

class DivisionExchange;

class TSelDivForm : public QDialog {
    Q_OBJECT
public:
    // The window over `exchange` (not owned; it must outlive the window): the exchange's items
    // in its order, its default item selected.
    explicit TSelDivForm(DivisionExchange& exchange, QWidget* parent = nullptr);

    DivisionExchange& Exchange() const noexcept { return FExchange; }

    QLabel* lblHeading;
    QListWidget* DivListBox;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // The client area in design pixels (scaled by 0.8 for Qt's logical pixels).
    static constexpr int DesignClientWidth = 360;
    static constexpr int DesignClientHeight = 173;

    // Escape and the title bar's close button: Cancel.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void DivListBoxSelectionChanged();
    // Closes the window once the exchange asked for it: accepted with a choice, else rejected.
    void CloseWhenRequested();

    DivisionExchange& FExchange;
};

// Shows the division dialog modally over `exchange` and returns when it has closed; the choice
// is SelectedDivision() (empty for none). True when the window was shown; false when there is
// no widget application to show it in (the sign-on then asks in the simple form).
bool RunDivisionDialogModal(DivisionExchange& exchange);

} // namespace zevra
