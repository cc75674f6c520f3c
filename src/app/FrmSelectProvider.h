#pragma once

// The provider and date selection dialog: a provider from the server's list of all providers
// (a long list paged in through "QXWU NEWPERS") and, when choosing the current provider, the
// start and stop dates of the orders to consider. The rules that decide what OK may do and what
// the caller gets back are the widget-free SelectProviderRules; the window holds the controls.

#include "app/ProviderEngine.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QPushButton;

namespace zevra {

class TActionList;
class TQXComboBox;
class TQXDateBox;

// The modes of SelectProvider.
inline constexpr int SelectProviderCurrent = 0; // current provider and order dates
inline constexpr int SelectProviderNew = 1;     // a new provider; the dates are not shown

struct SelectProviderRules {
    // The window's caption in a mode.
    static QString Caption(int Mode);
    // The dates are shown in this mode.
    static bool ShowsDates(int Mode) { return Mode == SelectProviderCurrent; }
    // A date as a date box shows it at the start: "mm/dd/yyyy" with the locale's date separator.
    static QString DateText(QDate Value);
    // The locale's date separator ("/" where its short date format has none).
    static QChar DateSeparator();

    // UpdateProvider: the person the combo box's selection stands for; the empty person
    // unless an item with an IEN above 0 is selected.
    static tPersonRecord ProviderOfSelection(qint64 ItemIEN, const QString& Text);
    // DatesAreValid: both dates chosen and the start not later than the stop.
    static bool DatesAreValid(const QDateTime& Start, const QDateTime& Stop);
    // What the dialog says beside the dates: what each date box said of a typed text it could
    // not read (its own words, after the box's caption), else that the start is after the stop;
    // empty when the dates are in order.
    static QString DateProblemText(const QString& StartProblem, const QString& StopProblem,
                                   const QDateTime& Start, const QDateTime& Stop);
    // MainActionsUpdate: OK is enabled exactly for a valid provider and valid dates.
    static bool OKEnabled(const tPersonRecord& Provider, const QDateTime& Start, const QDateTime& Stop);

    // What SelectProvider hands back once the window has closed: when closed with OK the
    // person becomes `Chosen` and, only while the dates are valid, the dates become the
    // chosen ones (their day). True when closed with OK and the person is valid.
    // With `DatesAlone` (the mode that shows the dates), a changed date range counts without a
    // provider picked anew: the valid person given keeps its place, the dates change, True.
    static bool ReadBack(bool ClosedWithOK, const tPersonRecord& Chosen, const QDateTime& Start,
                         const QDateTime& Stop, QDate& StartDate, QDate& StopDate, tPersonRecord& Person,
                         bool DatesAlone = false);
};

// Asked when OK would close with a provider: a refusal's message keeps the dialog open (the
// message is shown), an empty text lets it close.
using ProviderCheck = std::function<QString(const tPersonRecord&)>;

class TFrmSelectProvider : public QDialog {
    Q_OBJECT
public:
    // The client area in design pixels (scaled by 0.8 for Qt's logical pixels).
    static constexpr int DesignClientWidth = 468;
    static constexpr int DesignClientHeight = 529;
    static constexpr const char16_t* DesignCaption = u"Select a Provider";

    // Create: the controls, then the empty person as the provider chosen so far.
    explicit TFrmSelectProvider(QWidget* owner = nullptr);
    ~TFrmSelectProvider() override;

    QWidget* pnlDate;
    QLabel* lblStartDate;
    QLabel* LblStopDate;
    TQXDateBox* ordbStart;
    TQXDateBox* ordbStop;
    // Beside the dates: why OK is disabled or did not close (DateProblemText).
    QLabel* lblDateProblem;
    TQXComboBox* cboPtProvider;
    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    TActionList* MainActions;
    QAction* ActionOK;
    QAction* ActionCancel;

    const tPersonRecord& Provider() const { return fProvider; }
    void SetProvider(const tPersonRecord& value);
    // A provider to select when the dialog opens (the one chosen at the last start): the list
    // opens at the name and selects the provider when it is still there; otherwise the list
    // opens at its beginning with nothing offered.
    void OfferProvider(const tPersonRecord& person);
    void SetProviderCheck(ProviderCheck check) { FCheck = std::move(check); }

    // Each date box's DateSelected := the date (midnight), its text := DateText of it.
    void SetDates(QDate Start, QDate Stop);
    // The chosen dates, only when DatesAreValid (otherwise both are left alone).
    void GetDates(QDate& Start, QDate& Stop) const;
    bool DatesAreValid() const;
    // fProvider from the combo box's selection.
    void UpdateProvider();
    // A date typed into a box counts: each box whose text is not the one its DateSelected was
    // shown with has the text read by the box; a date it accepts becomes its DateSelected (and
    // is shown as such), one it cannot read is a problem said beside the dates. True when both
    // dates are read and in order.
    bool ReadTypedDates();

    // The handlers.
    void FormShow();
    void cboPtProviderNeedData(QObject* Sender, const QString& StartFrom, int Direction, int InsertAt);
    void cboPtProviderChange(QObject* Sender);
    void cboPtProviderDblClick(QObject* Sender);
    void ActionOKExecute();
    void ActionCancelExecute();
    // Runs whenever the application has gone idle after something happened.
    void MainActionsUpdate();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // An action runs after being brought up to date, and only while it is enabled.
    void ExecuteAction(QAction* action);
    void btnOKClick();
    void PlaceAtScreenCentre();

    // What the dialog knows of one date box's text.
    struct DateEntry {
        QString ShownText;   // the text its DateSelected was last shown with
        QDateTime ShownDate; // that DateSelected
        QString FailedText;  // the typed text it could not read
        QString Problem;     // what it said of it; empty when none
    };
    // The box's text from now on stands for its DateSelected.
    static void NoteShown(TQXDateBox* box, DateEntry& entry);
    // The box holds a typed text that has not been read yet.
    static bool IsTyped(const TQXDateBox* box, const DateEntry& entry);
    static void ReadTypedDate(TQXDateBox* box, DateEntry& entry);
    bool DatesCanClose() const;
    // Closes with OK unless the provider check refuses the chosen provider.
    void AcceptUnlessRefused();
    // Runs a handler; what fails in it is shown and the dialog stays open.
    template <typename F> void Guarded(F&& handler);

    tPersonRecord fProvider;
    std::optional<tPersonRecord> FOffered;
    ProviderCheck FCheck;
    // The click on OK that ran the action, which refused already: the button's own part is over.
    bool FRefusedThisClick = false;
    DateEntry FStartEntry;
    DateEntry FStopEntry;
};

// Shows the dialog modally: Mode SelectProviderCurrent with the dates, SelectProviderNew
// without. Closed with OK, Person becomes the chosen provider (the empty person when none was
// selected) and, when the dates are in order, StartDate and StopDate the chosen dates; Cancel
// changes nothing. True when closed with OK and Person is a valid person. In the mode with the
// dates, changed dates count without a provider picked anew (Person stays). `Check` may refuse
// a chosen provider, keeping the dialog open. `Offered`, when given, is selected in the list as
// the dialog opens if the server still lists it.
bool SelectProvider(int Mode, QDate& StartDate, QDate& StopDate, tPersonRecord& Person,
                    const ProviderCheck& Check = {}, const tPersonRecord* Offered = nullptr);

} // namespace zevra
