#pragma once

#include "controls/QXCalendar.h"
#include "controls/QXDtTmListBox.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace zevra {

// The "Select Date/Time" window of TQXDateTimeDlg: month calendar, time edit, hour and minute
// lists, Today/Now/Midnight and OK/Cancel. Created for one Execute. Its controls carry the
// design's names as object names.
class TQXfrmDtTm : public QDialog {
public:
    // A raised panel with an arrow that shows lowered while pressed and steps the month on
    // release.
    class TMonthPanel : public QFrame {
    public:
        TMonthPanel(Qt::ArrowType arrow, QWidget* parent);
        std::function<void()> OnClick;

    protected:
        void paintEvent(QPaintEvent* event) override;
        void mousePressEvent(QMouseEvent* event) override;
        void mouseReleaseEvent(QMouseEvent* event) override;

    private:
        Qt::ArrowType FArrow;
    };

    explicit TQXfrmDtTm(QWidget* parent = nullptr);

    QFrame* bvlFrame;
    QLabel* lblDate;
    TMonthPanel* pnlPrevMonth;
    TMonthPanel* pnlNextMonth;
    TQXCalendar* calSelect;
    QLineEdit* txtTime;
    TQXDtTmListBox* lstHour;
    TQXDtTmListBox* lstMinute;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QPushButton* cmdToday;
    QPushButton* cmdNow;
    QPushButton* cmdMidnight;
    QLabel* Label1;
    QLabel* TxtDateSelected;

    // A time must be entered before OK closes the window.
    bool TimeIsRequired = false;
    // Now was the last choice.
    bool NowPressed() const { return FNowPressed; }

    // Hides the time edit, both lists, Now and Midnight and narrows the window for a date only.
    void ShowDateOnly();
    // Enables Today, Now and Midnight for the calendar's range (all without one).
    void EnableButtons();
    // Sets the lists' limits for the calendar's day (and the selected hour).
    void SetTimeLimits();
    // The calendar has a range with at least one limit set.
    bool HasRange() const;
    // The server's today, as the window offers it (taken once per process).
    QDate Today() const { return FToday; }

    // The handlers, public so the component can run the date handler once after setting up.
    void calSelectChange();
    void cmdTodayClick();
    void cmdNowClick();
    void cmdMidnightClick();
    void txtTimeChange();
    void lstHourClick();
    void lstMinuteClick();
    void cmdOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Writes the time edit as the window itself (does not count as editing by hand).
    void SetTimeText(const QString& text);
    void ClearListSelections();
    // The minute step: the time edit from the selected hour and minute.
    void WriteTimeFromLists();
    // Moves a selection that the new limits refuse to the nearest allowed item.
    static void KeepSelectionAllowed(TQXDtTmListBox* list);
    // Shows a message with an OK button only.
    static void ShowMessage(const QString& text, const QString& title);

    QDate FToday;
    bool FFromSelf = false;
    bool FNowPressed = false;
    bool FLoaded = false;
};

} // namespace zevra
