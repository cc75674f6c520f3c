/*
 * Runs a modal date and time picker in which the time edit holds the chosen time and the two lists
 * are one way to fill it. A click in a list writes the edit through WriteTimeFromLists, while
 * typing, Now and Midnight clear the list selections, so the two do not contradict each other.
 * FFromSelf tells the window's own writes from typing, and FNowPressed holds until another choice
 * is made. A calendar change renews the caption and, when there is a range, the list limits and
 * the buttons. OK checks the text before it closes the window.
 */
#include "controls/QXfrmDtTm.h"

#include "common/VTDateTime.h"
#include "common/ui/Accessibility.h"
#include "common/ui/WindowHelpers.h"
#include "controls/QXDateServer.h"
#include "controls/QXDateTimeDlg.h"
#include "platform/UserInterface.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// The screen-reader side of the window: whether one is listening, and a text for it to speak.
bool ScreenReaderActive() {
    return QAccessible::isActive();
}

// Spoken as a change of the calendar's description: the calendar has the focus, and a reader
// speaks what changes on the focused object (an alert on a hidden label is not heard).
void SpeakText(QWidget* calendar, const QString& text) {
    AnnounceToScreenReader(calendar, text);
}

// The position in the list is the hour itself, 0 to 23. One-digit hours are padded with two spaces
// and noon carries a mark, so item 12 reads "12 --".
const QStringList& HourTexts() {
    static const QStringList texts = [] {
        QStringList list;
        for (int hour = 0; hour < 24; ++hour) {
            QString text = hour < 10 ? u"  "_s + QString::number(hour) : QString::number(hour);
            if (hour == 12) {
                text += u" --"_s;
            }
            list << text;
        }
        return list;
    }();
    return texts;
}

// WriteTimeFromLists takes index * 5 as the minute, so index 3 is 15. The order and the step of
// these texts must stay in line with that.
const QStringList& MinuteTexts() {
    static const QStringList texts = {u":00 --"_s, u":05"_s, u":10"_s, u":15 --"_s, u":20"_s, u":25"_s,
                                      u":30 --"_s, u":35"_s, u":40"_s, u":45 --"_s, u":50"_s, u":55"_s};
    return texts;
}

} // namespace

// ---- month panels ---------------------------------------------------------------------------------------

TQXfrmDtTm::TMonthPanel::TMonthPanel(Qt::ArrowType arrow, QWidget* parent) : QFrame(parent), FArrow(arrow) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
}

void TQXfrmDtTm::TMonthPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The lowered frame gets one pixel more inset on each side, so on an 18 pixel panel the arrow
    // shrinks from 11 to 9 pixels while pressed.
    const int inset = frameShadow() == QFrame::Sunken ? 5 : 4;
    option.rect = rect().adjusted(inset, inset, -inset + 1, -inset + 1);
    style()->drawPrimitive(FArrow == Qt::LeftArrow ? QStyle::PE_IndicatorArrowLeft
                                                   : QStyle::PE_IndicatorArrowRight,
                           &option, &painter, this);
}

// The sunken frame doubles as the pressed state that mouseReleaseEvent tests, so no separate flag
// is kept.
void TQXfrmDtTm::TMonthPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFrameShadow(QFrame::Sunken);
    }
}

void TQXfrmDtTm::TMonthPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || frameShadow() != QFrame::Sunken) {
        return;
    }
    // Raised before OnClick runs, so the panel does not stay lowered while the handler works. A
    // release outside the panel raises it too but steps nothing, which lets the user back out of a
    // click.
    setFrameShadow(QFrame::Raised);
    if (rect().contains(event->position().toPoint()) && OnClick) {
        OnClick();
    }
}

// ---- the window -----------------------------------------------------------------------------------------

TQXfrmDtTm::TQXfrmDtTm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FToday(ServerToday()) {
    setObjectName(u"QXfrmDtTm"_s);
    setWindowTitle(u"Select Date/Time"_s);
    setFont(DefaultFont());
    setModal(true);

    QFont bold = font();
    bold.setBold(true);

    bvlFrame = new QFrame(this);
    bvlFrame->setObjectName(u"bvlFrame"_s);
    bvlFrame->setFrameShape(QFrame::StyledPanel);
    bvlFrame->setFrameShadow(QFrame::Sunken);
    bvlFrame->setGeometry(4, 4, 328, 208);

    lblDate = new QLabel(bvlFrame);
    lblDate->setObjectName(u"lblDate"_s);
    lblDate->setFrameShape(QFrame::Panel);
    lblDate->setFrameShadow(QFrame::Raised);
    lblDate->setAlignment(Qt::AlignCenter);
    lblDate->setFont(bold);
    lblDate->setGeometry(6, 6, 196, 22);

    // The arrows are children of the caption, so their positions count from its corner: 176 + 18
    // leaves 2 of its 196 pixels free on the right, as on the left.
    pnlPrevMonth = new TMonthPanel(Qt::LeftArrow, lblDate);
    pnlPrevMonth->setObjectName(u"pnlPrevMonth"_s);
    pnlPrevMonth->setGeometry(2, 2, 18, 18);
    pnlNextMonth = new TMonthPanel(Qt::RightArrow, lblDate);
    pnlNextMonth->setObjectName(u"pnlNextMonth"_s);
    pnlNextMonth->setGeometry(176, 2, 18, 18);
    SetAnchors(pnlNextMonth, AnchorTop | AnchorRight);

    calSelect = new TQXCalendar(bvlFrame);
    calSelect->setObjectName(u"calSelect"_s);
    calSelect->setGeometry(6, 32, 196, 140);

    cmdToday = new QPushButton(u"Today"_s, bvlFrame);
    cmdToday->setObjectName(u"cmdToday"_s);
    cmdToday->setGeometry(6, 178, 62, 24);
    cmdNow = new QPushButton(u"Now"_s, bvlFrame);
    cmdNow->setObjectName(u"cmdNow"_s);
    cmdNow->setGeometry(73, 178, 62, 24);
    cmdMidnight = new QPushButton(u"Midnight"_s, bvlFrame);
    cmdMidnight->setObjectName(u"cmdMidnight"_s);
    cmdMidnight->setGeometry(140, 178, 62, 24);

    txtTime = new QLineEdit(bvlFrame);
    txtTime->setObjectName(u"txtTime"_s);
    txtTime->setFont(bold);
    txtTime->setGeometry(210, 6, 112, 22);
    txtTime->setAccessibleName(u"Time"_s);

    lstHour = new TQXDtTmListBox(bvlFrame);
    lstHour->setObjectName(u"lstHour"_s);
    lstHour->addItems(HourTexts());
    lstHour->setAccessibleName(u"Hour"_s);
    lstHour->setGeometry(210, 32, 56, 170);
    lstMinute = new TQXDtTmListBox(bvlFrame);
    lstMinute->setObjectName(u"lstMinute"_s);
    lstMinute->addItems(MinuteTexts());
    lstMinute->setAccessibleName(u"Minute"_s);
    lstMinute->setGeometry(270, 32, 52, 170);

    cmdOK = new QPushButton(u"OK"_s, this);
    cmdOK->setObjectName(u"cmdOK"_s);
    cmdOK->setDefault(true);
    cmdOK->setGeometry(338, 4, 75, 25);
    cmdCancel = new QPushButton(u"Cancel"_s, this);
    cmdCancel->setObjectName(u"cmdCancel"_s);
    cmdCancel->setGeometry(338, 34, 75, 25);

    // Both labels stay hidden and only hold texts for a screen reader; the calendar takes its
    // accessible name from the first.
    Label1 = new QLabel(
        u"Date calendar selector. Use the page up and down buttons to cycle through the months."_s, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setGeometry(0, 0, 0, 0);
    Label1->hide();
    TxtDateSelected = new QLabel(this);
    TxtDateSelected->setObjectName(u"TxtDateSelected"_s);
    TxtDateSelected->setGeometry(0, 0, 0, 0);
    TxtDateSelected->setBuddy(calSelect);
    TxtDateSelected->hide();
    calSelect->setAccessibleName(Label1->text());

    setTabOrder(calSelect, cmdToday);
    setTabOrder(cmdToday, cmdNow);
    setTabOrder(cmdNow, cmdMidnight);
    setTabOrder(cmdMidnight, txtTime);
    setTabOrder(txtTime, lstHour);
    setTabOrder(lstHour, lstMinute);
    setTabOrder(lstMinute, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    resize(417, 216);

    calSelect->OnChange = [this] { RunShowingErrors([this] { calSelectChange(); }); };
    // addMonths keeps the day where the new month has it and otherwise takes that month's last
    // day: 31 March steps back to 28 or 29 February.
    pnlPrevMonth->OnClick = [this] {
        RunShowingErrors([this] { calSelect->SetDate(calSelect->Date().addMonths(-1)); });
    };
    pnlNextMonth->OnClick = [this] {
        RunShowingErrors([this] { calSelect->SetDate(calSelect->Date().addMonths(1)); });
    };
    lstHour->OnClick = [this] { RunShowingErrors([this] { lstHourClick(); }); };
    lstMinute->OnClick = [this] { RunShowingErrors([this] { lstMinuteClick(); }); };
    // textChanged also fires for setText, which is why SetTimeText has to raise FFromSelf around
    // its write.
    connect(txtTime, &QLineEdit::textChanged, this,
            [this] { RunShowingErrors([this] { txtTimeChange(); }); });
    connect(cmdToday, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { cmdTodayClick(); }); });
    connect(cmdNow, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { cmdNowClick(); }); });
    connect(cmdMidnight, &QPushButton::clicked, this,
            [this] { RunShowingErrors([this] { cmdMidnightClick(); }); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { cmdOKClick(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Scaling comes before the fixed size, which would otherwise pin the window at the unscaled
    // 417 by 216.
    ScaleFormToFont(this);
    setFixedSize(size());
    // Item 6 is the hour 6, so the list opens at the morning and not at midnight.
    lstHour->scrollToItem(lstHour->item(6), QAbstractItemView::PositionAtTop);
    SpeakText(calSelect, Label1->text());
    calSelectChange();
}

void TQXfrmDtTm::keyPressEvent(QKeyEvent* event) {
    // Escape cancels wherever the focus is, also when a control of the window took the key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQXfrmDtTm::showEvent(QShowEvent* event) {
    // Only the first show sets the colours, the scroll position and the place; a later show leaves
    // the window where the user moved it.
    if (!FLoaded) {
        FLoaded = true;
        ApplyHighContrastColors(this, false);
        lstHour->scrollToItem(lstHour->item(6), QAbstractItemView::PositionAtTop);
        // Centred on the screen, not on the owner.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            // move() places the frame and not the client area, so it is the frame's rectangle that
            // gets centred.
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void TQXfrmDtTm::ShowDateOnly() {
    // The width of the time column plus the gap of 8 to its left. Unscaled this is 112 + 8 = 120,
    // which takes the frame from 328 to 208 and the window from 417 to 297. The width is read from
    // the edit because the constructor has already scaled the form. Each call narrows the window
    // again, so call it once.
    const int narrower = txtTime->width() + 8;
    for (QWidget* part :
         {static_cast<QWidget*>(txtTime), static_cast<QWidget*>(lstHour), static_cast<QWidget*>(lstMinute),
          static_cast<QWidget*>(cmdNow), static_cast<QWidget*>(cmdMidnight)}) {
        part->hide();
    }
    bvlFrame->resize(bvlFrame->width() - narrower, bvlFrame->height());
    cmdOK->move(cmdOK->x() - narrower, cmdOK->y());
    cmdCancel->move(cmdCancel->x() - narrower, cmdCancel->y());
    setFixedSize(width() - narrower, height());
}

bool TQXfrmDtTm::HasRange() const {
    // A missing range and a range without limits both count as none. A true result also means that
    // ValidRange() is not null, which EnableButtons and cmdOKClick rely on.
    const TDateRange* range = calSelect->ValidRange();
    return range && range->HasLimit();
}

void TQXfrmDtTm::EnableButtons() {
    if (!HasRange()) {
        cmdNow->setEnabled(true);
        cmdToday->setEnabled(true);
        cmdMidnight->setEnabled(true);
        return;
    }
    const TDateRange* range = calSelect->ValidRange();
    cmdNow->setEnabled(range->IsBetweenMinAndMax(QDateTime::currentDateTime()));
    cmdToday->setEnabled(range->IsBetweenMinAndMax(QDateTime(FToday, QTime(0, 0))));
    // Tests the calendar's day at 23:59, the time cmdMidnightClick writes, so the answer depends
    // on the selected day and calSelectChange has to ask again.
    cmdMidnight->setEnabled(range->IsBetweenMinAndMax(QDateTime(calSelect->Date(), QTime(23, 59))));
}

void TQXfrmDtTm::KeepSelectionAllowed(TQXDtTmListBox* list) {
    const int index = list->ItemIndex();
    // No selection stays no selection: a limit alone does not pick a time for the user.
    if (index >= 0 && !list->IsItemAllowed(index)) {
        list->SetItemIndex(list->NearestAllowedIndex(index));
    }
}

// Limits apply only on the first and last day of the range; -1 stands for none. With a range that
// starts on the 5th at 10:20, the 5th gets hours from 10 on, and minutes from 20 on only while
// hour 10 is selected. The 6th has no lower limit.
void TQXfrmDtTm::SetTimeLimits() {
    const QDateTime min = calSelect->MinDateTime();
    const QDateTime max = calSelect->MaxDateTime();
    const QDate day = calSelect->Date();
    const bool firstDay = min.isValid() && day == min.date();
    const bool lastDay = max.isValid() && day == max.date();
    lstHour->SetMinTime(firstDay ? min.time().hour() : -1);
    lstHour->SetMaxTime(lastDay ? max.time().hour() : -1);
    KeepSelectionAllowed(lstHour);

    // Read after KeepSelectionAllowed, since the hour may just have moved and the minute limits
    // depend on the new one. With no hour selected, -1 equals no real hour, so the minutes stay
    // unlimited.
    const int hourIndex = lstHour->ItemIndex();
    const int hour = hourIndex < 0 ? -1 : lstHour->ItemValue(hourIndex);
    lstMinute->SetMinTime(firstDay && hour == min.time().hour() ? min.time().minute() : -1);
    lstMinute->SetMaxTime(lastDay && hour == max.time().hour() ? max.time().minute() : -1);
    KeepSelectionAllowed(lstMinute);
}

void TQXfrmDtTm::SetTimeText(const QString& text) {
    // setText emits textChanged before it returns, so the flag needs to cover just this call.
    // Without it txtTimeChange would take the write for typing and clear the list selection it
    // came from.
    FFromSelf = true;
    txtTime->setText(text);
    FFromSelf = false;
}

void TQXfrmDtTm::ClearListSelections() {
    lstHour->SetItemIndex(-1);
    lstMinute->SetItemIndex(-1);
}

void TQXfrmDtTm::WriteTimeFromLists() {
    const int hourIndex = lstHour->ItemIndex();
    // Without an hour the edit keeps its text, so choosing a minute alone writes nothing.
    if (hourIndex < 0) {
        return;
    }
    const int hour = lstHour->ItemValue(hourIndex);
    const int minuteIndex = lstMinute->ItemIndex();
    int minutes = minuteIndex < 0 ? 0 : minuteIndex * 5;
    // Hour 0 with no minute or the first one gives 00:01, in line with cmdOKClick and the label
    // that lstHourClick sets.
    if (hour == 0 && minutes == 0) {
        minutes = 1;
    }
    // Without a chosen minute the hour's first minute may lie before the range's start; the
    // lists never offer a time outside the range.
    if (lstMinute->MinTime() >= 0 && minutes < lstMinute->MinTime()) {
        minutes = lstMinute->MinTime();
    }
    if (lstMinute->MaxTime() >= 0 && minutes > lstMinute->MaxTime()) {
        minutes = lstMinute->MaxTime();
    }
    // Both numbers are padded to two digits, so 9 and 5 give 09:05. cmdOKClick trims the trailing
    // blank.
    SetTimeText(u"%1:%2 "_s.arg(hour, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0')));
}

void TQXfrmDtTm::calSelectChange() {
    const QString dateText =
        DateTimePictureText(u"mmmm d, yyyy"_s, QDateTime(calSelect->Date(), QTime(0, 0)));
    lblDate->setText(dateText);
    // A new day ends the Now choice, so cmdNowClick must set the flag after it has moved the
    // calendar.
    FNowPressed = false;
    if (ScreenReaderActive()) {
        TxtDateSelected->setText(Label1->text() + u" "_s + dateText);
        SpeakText(calSelect, dateText);
    }
    if (HasRange()) {
        // The limits come first because WriteTimeFromLists reads them, along with an hour that
        // SetTimeLimits may have moved. An optional time is not rewritten and keeps its text.
        SetTimeLimits();
        if (TimeIsRequired) {
            WriteTimeFromLists();
        }
        EnableButtons();
    }
}

void TQXfrmDtTm::cmdTodayClick() {
    calSelect->SetDate(FToday);
    FNowPressed = false;
    // Without a range, Today stands for the day alone and the time is emptied. With one, the time
    // and the list selections are left in place.
    if (!HasRange()) {
        ClearListSelections();
        SetTimeText(QString());
    }
}

// The order counts: a calendar change runs calSelectChange, which can rewrite the edit from a
// selected hour and clears FNowPressed. The time and the flag are therefore set after the date.
void TQXfrmDtTm::cmdNowClick() {
    calSelect->SetDate(FToday);
    SetTimeText(VTDateTimeText(u"hh:nn"_s, ServerNow()));
    ClearListSelections();
    FNowPressed = true;
}

void TQXfrmDtTm::cmdMidnightClick() {
    // The last minute of the selected day; the calendar does not move.
    SetTimeText(u"23:59"_s);
    ClearListSelections();
    FNowPressed = false;
}

void TQXfrmDtTm::txtTimeChange() {
    if (FFromSelf) {
        return;
    }
    // Typed text need not match a list item. A selection left behind could also overwrite it at
    // the next date change, when calSelectChange writes from the lists.
    ClearListSelections();
    FNowPressed = false;
}

void TQXfrmDtTm::lstHourClick() {
    const int hourIndex = lstHour->ItemIndex();
    if (hourIndex >= 0) {
        // The minute limits depend on the hour, so they are renewed before WriteTimeFromLists
        // reads them.
        SetTimeLimits();
        // The first label follows what index 0 writes: 00:01 for hour 0, but 09:00 for hour 9.
        lstMinute->item(0)->setText(lstHour->ItemValue(hourIndex) == 0 ? u":01  --"_s : u":00  --"_s);
    }
    FNowPressed = false;
    WriteTimeFromLists();
}

void TQXfrmDtTm::lstMinuteClick() {
    FNowPressed = false;
    WriteTimeFromLists();
}

void TQXfrmDtTm::ShowMessage(const QString& text, const QString& title) {
    TopMostMessageBox(text, title, mb::OK);
}

void TQXfrmDtTm::cmdOKClick() {
    QString text = txtTime->text().trimmed();
    if (!TimeIsRequired) {
        // A time is optional here, but one that is there must be readable: the caller builds
        // its result from it.
        QTime unused;
        if (!text.isEmpty() && !ReadTimeText(text, unused)) {
            ShowMessage(u"Incorrect time value \""_s + text + u"\""_s, u"Invalid Time value"_s);
            return;
        }
        accept();
        return;
    }
    if (text.isEmpty()) {
        ShowMessage(u"An entry for time is required."_s, u"Missing Time"_s);
        return;
    }
    // Changed before it is read, so the range test and the text written back see the same time.
    if (text == u"00:00"_s || text == u"0:00"_s || text == u"00:00:00"_s || text == u"0:00:00"_s) {
        text = u"00:01"_s;
    }
    QTime time;
    if (!ReadTimeText(text, time)) {
        ShowMessage(u"Incorrect time value \""_s + text + u"\""_s, u"Invalid Time value"_s);
        return;
    }
    // The lists limit only their own choices, so a typed time is tested here together with the
    // day. A refusal leaves the window open and the text as typed.
    if (HasRange()) {
        const TDateRange* range = calSelect->ValidRange();
        const QDateTime chosen(calSelect->Date(), time);
        if (!range->IsBetweenMinAndMax(chosen)) {
            const QString message =
                u"Time entered %1 is outside of the allowed range.\r\nPlease enter a valid time."_s.arg(
                    DateTimePictureText(u"dd-mm-yyyy hh:nn"_s, chosen)) +
                u"\r\n\r\n"_s + u"Min date:time "_s +
                DateTimePictureText(u"mm:dd:yyyy hh:nn"_s, range->MinDate()) + u"\r\n"_s +
                u"Max date:time "_s + DateTimePictureText(u"mm:dd:yyyy hh:nn"_s, range->MaxDate()) +
                u"\r\n"_s;
            ShowMessage(message, u"Invalid Time"_s);
            return;
        }
    }
    // Puts the trimmed or adjusted text back into the edit before closing. Going through
    // SetTimeText keeps a Now choice, which a plain setText would clear.
    SetTimeText(text);
    accept();
}

} // namespace zevra
