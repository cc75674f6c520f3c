#include "app/FrmSelectProvider.h"

#include "common/ui/UserGuide.h"

#include "app/ActionList.h"
#include "common/VTDateTime.h"
#include "common/ui/Accessibility.h"
#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "controls/QXComboBox.h"
#include "controls/QXComboEdit.h"
#include "controls/QXDateBox.h"
#include "controls/QXDateTimeDlg.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zevra {

// ---- the rules ------------------------------------------------------------------------------

QString SelectProviderRules::Caption(int Mode) {
    return Mode == SelectProviderCurrent ? u"Select Current Provider and Order Dates"_s
                                         : u"Add New Provider"_s;
}

QChar SelectProviderRules::DateSeparator() {
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && !c.isLetterOrNumber() && !c.isSpace()) {
            return c;
        }
    }
    return u'/';
}

QString SelectProviderRules::DateText(QDate Value) {
    if (!Value.isValid()) {
        return QString();
    }
    const QChar separator = DateSeparator();
    return QString::number(Value.month()).rightJustified(2, u'0') + separator +
           QString::number(Value.day()).rightJustified(2, u'0') + separator +
           QString::number(Value.year()).rightJustified(4, u'0');
}

tPersonRecord SelectProviderRules::ProviderOfSelection(qint64 ItemIEN, const QString& Text) {
    tPersonRecord person;
    clearPerson(person);
    if (ItemIEN > 0) {
        setPerson(person, Text, QString::number(ItemIEN));
    }
    return person;
}

bool SelectProviderRules::DatesAreValid(const QDateTime& Start, const QDateTime& Stop) {
    // A date that was never set is no choice: it would reach the caller as a null date.
    return Start.isValid() && Stop.isValid() && Start <= Stop;
}

QString SelectProviderRules::DateProblemText(const QString& StartProblem, const QString& StopProblem,
                                             const QDateTime& Start, const QDateTime& Stop) {
    QStringList lines;
    if (!StartProblem.isEmpty()) {
        lines << u"Orders Start Date: "_s + StartProblem;
    }
    if (!StopProblem.isEmpty()) {
        lines << u"Orders Stop Date: "_s + StopProblem;
    }
    if (lines.isEmpty() && Start.isValid() && Stop.isValid() && Start > Stop) {
        lines << u"The start date is after the stop date."_s;
    }
    return lines.join(u'\n').replace(u"\r\n"_s, u"\n"_s);
}

bool SelectProviderRules::OKEnabled(const tPersonRecord& Provider, const QDateTime& Start,
                                    const QDateTime& Stop) {
    return isValidPerson(Provider) && DatesAreValid(Start, Stop);
}

bool SelectProviderRules::ReadBack(bool ClosedWithOK, const tPersonRecord& Chosen, const QDateTime& Start,
                                   const QDateTime& Stop, QDate& StartDate, QDate& StopDate,
                                   tPersonRecord& Person, bool DatesAlone) {
    if (ClosedWithOK && DatesAlone && !isValidPerson(Chosen) && isValidPerson(Person) &&
        DatesAreValid(Start, Stop) && (Start.date() != StartDate || Stop.date() != StopDate)) {
        StartDate = Start.date();
        StopDate = Stop.date();
        return true;
    }
    if (ClosedWithOK) {
        Person = Chosen;
        if (DatesAreValid(Start, Stop)) {
            StartDate = Start.date();
            StopDate = Stop.date();
        }
    }
    return ClosedWithOK && isValidPerson(Person);
}

// ---- the window -----------------------------------------------------------------------------

TFrmSelectProvider::TFrmSelectProvider(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), pnlDate(new QWidget(this)),
      lblStartDate(new QLabel(pnlDate)), LblStopDate(new QLabel(pnlDate)), ordbStart(new TQXDateBox(pnlDate)),
      ordbStop(new TQXDateBox(pnlDate)), lblDateProblem(new QLabel(pnlDate)),
      cboPtProvider(new TQXComboBox(this)), pnlBottom(new QWidget(this)), btnOK(new QPushButton(pnlBottom)),
      btnCancel(new QPushButton(pnlBottom)), MainActions(new TActionList(this)),
      ActionOK(new QAction(MainActions)), ActionCancel(new QAction(MainActions)) {
    setObjectName(u"FrmSelectProvider"_s);
    InstallHelpKey(this, GuideSection::SelectProvider);
    setWindowTitle(QString::fromUtf16(DesignCaption));
    setFont(DesignFont());

    pnlDate->setObjectName(u"pnlDate"_s);
    // The designed height, and more when a larger font needs it.
    pnlDate->setMinimumHeight(Logical(73));
    pnlDate->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lblStartDate->setObjectName(u"lblStartDate"_s);
    lblStartDate->setText(u"Orders Start Date"_s);
    LblStopDate->setObjectName(u"LblStopDate"_s);
    LblStopDate->setText(u"Orders Stop Date"_s);
    for (TQXDateBox* box : {ordbStart, ordbStop}) {
        box->SetDateOnly(true);
        box->SetRequireTime(false);
        box->setMinimumSize(Logical(121), Logical(24));
        // A whole date shows in the box's font ("12/31/2026" and a margin).
        KeepWideEnoughFor(box, 11, u'0');
    }
    ordbStart->setObjectName(u"ordbStart"_s);
    ordbStop->setObjectName(u"ordbStop"_s);
    // What a screen reader says of each date box and of the button that opens its calendar.
    ordbStart->SetCaption(u"Orders start date"_s);
    ordbStop->SetCaption(u"Orders stop date"_s);
    NameForScreenReader(ordbStart->Button(), u"Choose the start date"_s);
    NameForScreenReader(ordbStop->Button(), u"Choose the stop date"_s);
    lblStartDate->setBuddy(ordbStart);
    LblStopDate->setBuddy(ordbStop);
    lblDateProblem->setObjectName(u"lblDateProblem"_s);
    lblDateProblem->setTextFormat(Qt::PlainText);
    lblDateProblem->setWordWrap(true);
    lblDateProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two columns, a caption above each date, at the designed places (the stop date's column
    // starts 176 design pixels in); what is wrong with the dates, if anything, right under them
    // (shown only then, so that the panel keeps its designed height otherwise).
    auto* dates = new QGridLayout(pnlDate);
    dates->setContentsMargins(Logical(10), Logical(12), Logical(10), Logical(6));
    dates->setHorizontalSpacing(Logical(45));
    dates->setVerticalSpacing(Logical(6));
    dates->addWidget(lblStartDate, 0, 0);
    dates->addWidget(LblStopDate, 0, 1);
    dates->addWidget(ordbStart, 1, 0, Qt::AlignLeft);
    dates->addWidget(ordbStop, 1, 1, Qt::AlignLeft);
    dates->addWidget(lblDateProblem, 2, 0, 1, 3);
    lblDateProblem->setVisible(false);
    dates->setColumnStretch(2, 1);

    cboPtProvider->setObjectName(u"cboPtProvider"_s);
    cboPtProvider->SetStyle(qxcsSimple);
    cboPtProvider->SetCaption(u"Encounter Provider"_s);
    NameForScreenReader(cboPtProvider->EditBox(), u"Provider name"_s);
    cboPtProvider->SetLongList(true);
    cboPtProvider->SetListItemsOnly(true);
    cboPtProvider->SetPieces(u"2,3"_s);
    cboPtProvider->SetLookupPiece(2);
    cboPtProvider->SetCharsNeedMatch(1);
    cboPtProvider->SetSynonymChars(u"<>"_s);
    cboPtProvider->SetAutoSelect(true);
    cboPtProvider->SetSorted(false);
    // 16 design pixels, but never less than a line of the font.
    RefitOnFontChange(cboPtProvider, [this] {
        cboPtProvider->SetItemHeight(std::max(Logical(16), QFontMetrics(cboPtProvider->font()).height()));
    });
    cboPtProvider->SetDropDownCount(8);
    cboPtProvider->SetMaxLength(0);
    cboPtProvider->SetItemTipEnable(true);
    cboPtProvider->SetItemTipColor(palette().color(QPalette::Window));
    cboPtProvider->SetText(QString());

    pnlBottom->setObjectName(u"pnlBottom"_s);
    pnlBottom->setFixedHeight(Logical(52));
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setGeometry(Logical(176), Logical(6), Logical(129), Logical(35));
    btnOK->setDefault(true);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setGeometry(Logical(320), Logical(6), Logical(129), Logical(35));

    MainActions->setObjectName(u"MainActions"_s);
    ActionOK->setObjectName(u"ActionOK"_s);
    ActionOK->setText(u"OK"_s);
    ActionCancel->setObjectName(u"ActionCancel"_s);
    ActionCancel->setText(u"Cancel"_s);
    MainActions->Add(ActionOK);
    MainActions->Add(ActionCancel);
    BindButtonToAction(btnOK, ActionOK);
    BindButtonToAction(btnCancel, ActionCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlDate);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(Logical(10), 0, Logical(10), 0);
    middle->addWidget(cboPtProvider);
    layout->addLayout(middle, 1);
    layout->addWidget(pnlBottom);
    resize(Logical(DesignClientWidth), Logical(DesignClientHeight));

    setTabOrder(ordbStart, ordbStop);
    setTabOrder(ordbStop, cboPtProvider);
    setTabOrder(cboPtProvider, btnOK);
    setTabOrder(btnOK, btnCancel);

    cboPtProvider->OnNeedData = [this](QObject* sender, const QString& startFrom, int direction,
                                       int insertAt) {
        Guarded([&] { cboPtProviderNeedData(sender, startFrom, direction, insertAt); });
    };
    cboPtProvider->OnChange = [this](QObject* sender) { Guarded([&] { cboPtProviderChange(sender); }); };
    cboPtProvider->OnDblClick = [this](QObject* sender) { Guarded([&] { cboPtProviderDblClick(sender); }); };
    connect(ActionOK, &QAction::triggered, this, [this] { Guarded([this] { ActionOKExecute(); }); });
    connect(ActionCancel, &QAction::triggered, this, [this] { Guarded([this] { ActionCancelExecute(); }); });
    // After the action (bound above): the button's own result.
    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded([this] { btnOKClick(); }); });
    // The picker is a window of its own; what it chose counts from now on. A text typed counts
    // once the box is left (or OK pressed); typing again takes back what was said of it.
    for (auto [box, entry] : {std::pair{ordbStart, &FStartEntry}, std::pair{ordbStop, &FStopEntry}}) {
        box->OnDateDialogClosed = [this, box, entry] {
            Guarded([&] {
                if (box->DateSelected() != entry->ShownDate) {
                    NoteShown(box, *entry);
                }
                MainActions->RequestUpdate();
            });
        };
        connect(box, &QLineEdit::editingFinished, this, [this] { Guarded([this] { ReadTypedDates(); }); });
        connect(box, &QLineEdit::textEdited, this, [this, entry] {
            entry->Problem.clear();
            MainActions->RequestUpdate();
        });
    }
    MainActions->OnUpdate = [this] { MainActionsUpdate(); };

    clearPerson(fProvider);
}

TFrmSelectProvider::~TFrmSelectProvider() {
    MainActions->OnUpdate = nullptr;
    // The children go after this body; their events must no longer reach this window.
    cboPtProvider->OnNeedData = nullptr;
    cboPtProvider->OnChange = nullptr;
    cboPtProvider->OnDblClick = nullptr;
    for (TQXDateBox* box : {ordbStart, ordbStop}) {
        box->OnDateDialogClosed = nullptr;
        disconnect(box, nullptr, this, nullptr);
    }
}

void TFrmSelectProvider::SetProvider(const tPersonRecord& value) {
    fProvider = value;
    MainActions->RequestUpdate();
}

void TFrmSelectProvider::SetDates(QDate Start, QDate Stop) {
    ordbStart->SetDateSelected(QDateTime(Start, QTime(0, 0)));
    ordbStop->SetDateSelected(QDateTime(Stop, QTime(0, 0)));
    ordbStart->setText(SelectProviderRules::DateText(Start));
    ordbStop->setText(SelectProviderRules::DateText(Stop));
    NoteShown(ordbStart, FStartEntry);
    NoteShown(ordbStop, FStopEntry);
    MainActions->RequestUpdate();
}

void TFrmSelectProvider::GetDates(QDate& Start, QDate& Stop) const {
    if (DatesAreValid()) {
        Start = ordbStart->DateSelected().date();
        Stop = ordbStop->DateSelected().date();
    }
}

bool TFrmSelectProvider::DatesAreValid() const {
    return SelectProviderRules::DatesAreValid(ordbStart->DateSelected(), ordbStop->DateSelected());
}

void TFrmSelectProvider::NoteShown(TQXDateBox* box, DateEntry& entry) {
    entry.ShownText = box->text();
    entry.ShownDate = box->DateSelected();
    entry.FailedText.clear();
    entry.Problem.clear();
}

bool TFrmSelectProvider::IsTyped(const TQXDateBox* box, const DateEntry& entry) {
    const QString typed = box->text();
    // A text it could not read is said already; the server need not be asked again.
    return typed != entry.ShownText && !(typed == entry.FailedText && !entry.Problem.isEmpty());
}

void TFrmSelectProvider::ReadTypedDate(TQXDateBox* box, DateEntry& entry) {
    if (box->text() == entry.ShownText) {
        entry.Problem.clear();
        return;
    }
    if (!IsTyped(box, entry)) {
        return;
    }
    const QString typed = box->text();
    QString words;
    if (typed.isEmpty()) {
        // The box finds nothing wrong with an empty text, but it is no date: the box's word
        // for a text that gives none.
        words = u"Invalid Date/Time"_s;
    } else {
        // The server reads the text: a failed call is said like a text it could not read, and
        // typing again asks it once more.
        try {
            box->Validate(words);
        } catch (const std::exception& e) {
            words = u"the date could not be checked: "_s + ExceptionMessage(e);
        }
    }
    if (!words.isEmpty()) {
        entry.FailedText = typed;
        entry.Problem = words;
        return;
    }
    const QDate day = FromVTDateTime(box->StoredVTDateTime()).date();
    box->SetDateSelected(QDateTime(day, QTime(0, 0)));
    box->setText(SelectProviderRules::DateText(day));
    NoteShown(box, entry);
}

bool TFrmSelectProvider::ReadTypedDates() {
    ReadTypedDate(ordbStart, FStartEntry);
    ReadTypedDate(ordbStop, FStopEntry);
    MainActions->RequestUpdate();
    return DatesCanClose();
}

bool TFrmSelectProvider::DatesCanClose() const {
    return FStartEntry.Problem.isEmpty() && FStopEntry.Problem.isEmpty() && DatesAreValid();
}

void TFrmSelectProvider::UpdateProvider() {
    fProvider = SelectProviderRules::ProviderOfSelection(cboPtProvider->ItemIEN(), cboPtProvider->Text());
}

void TFrmSelectProvider::OfferProvider(const tPersonRecord& person) {
    FOffered = person;
}

void TFrmSelectProvider::FormShow() {
    bool offered = false;
    if (FOffered && isValidPerson(*FOffered) && !FOffered->name.isEmpty()) {
        RunShowingErrors([&] {
            // The name as the list shows it ends with the provider's title: the list opens at the
            // start of the name, which comes before both.
            cboPtProvider->InitLongList(FOffered->name.section(u' ', 0, 0));
            offered = cboPtProvider->SelectByIEN(FOffered->IEN.toLongLong()) >= 0;
        });
        if (offered)
            UpdateProvider();
    }
    if (!offered)
        cboPtProvider->InitLongList(QString());
    MainActionsUpdate();
}

void TFrmSelectProvider::cboPtProviderNeedData(QObject* /*Sender*/, const QString& StartFrom, int Direction,
                                               int /*InsertAt*/) {
    // A failed page is shown and leaves the list as it was; it must not leave through the list's
    // event handling. A lost connection has been dealt with by the call layer.
    RunShowingErrors([&] {
        // The broker's result list changes with the next call: the lines are taken at once.
        const QStringList lines = getProviderListPage(StartFrom, Direction);
        cboPtProvider->ForDataUse(lines);
    });
}

void TFrmSelectProvider::cboPtProviderChange(QObject* /*Sender*/) {
    UpdateProvider();
    // The typing pause selects without input of its own.
    MainActions->RequestUpdate();
}

void TFrmSelectProvider::cboPtProviderDblClick(QObject* /*Sender*/) {
    ExecuteAction(ActionOK);
}

void TFrmSelectProvider::ActionOKExecute() {
    FRefusedThisClick = false;
    UpdateProvider();
    if (!ReadTypedDates()) {
        return; // said beside the dates
    }
    if (isValidPerson(fProvider)) {
        AcceptUnlessRefused();
    }
}

void TFrmSelectProvider::AcceptUnlessRefused() {
    if (FCheck && isValidPerson(fProvider)) {
        const QString refusal = FCheck(fProvider);
        if (!refusal.isEmpty()) {
            FRefusedThisClick = true;
            CurrentUserInterface().MessageBox(refusal, windowTitle(), mb::OK | mb::ICONINFORMATION);
            return;
        }
    }
    done(QDialog::Accepted);
}

template <typename F> void TFrmSelectProvider::Guarded(F&& handler) {
    RunGuarded(std::forward<F>(handler), [this](const std::exception& e) {
        CurrentUserInterface().MessageBox(ExceptionMessage(e), windowTitle(), mb::OK | mb::ICONERROR);
    });
}

void TFrmSelectProvider::ActionCancelExecute() {
    done(QDialog::Rejected);
}

void TFrmSelectProvider::MainActionsUpdate() {
    // A typed text not read yet may put the dates in order: OK then reads it before closing.
    const bool typing = IsTyped(ordbStart, FStartEntry) || IsTyped(ordbStop, FStopEntry);
    const bool readable = FStartEntry.Problem.isEmpty() && FStopEntry.Problem.isEmpty();
    const QDateTime start = ordbStart->DateSelected();
    const QDateTime stop = ordbStop->DateSelected();
    ActionOK->setEnabled(readable && (SelectProviderRules::OKEnabled(fProvider, start, stop) ||
                                      (typing && isValidPerson(fProvider))));
    lblDateProblem->setText(SelectProviderRules::DateProblemText(FStartEntry.Problem, FStopEntry.Problem,
                                                                 typing ? QDateTime() : start, stop));
    lblDateProblem->setVisible(!lblDateProblem->text().isEmpty());
}

void TFrmSelectProvider::ExecuteAction(QAction* action) {
    MainActionsUpdate();
    if (action->isEnabled()) {
        action->trigger();
    }
}

void TFrmSelectProvider::btnOKClick() {
    // The button closes with the OK result whatever its action decided about the provider;
    // SelectProvider then judges it. Dates that cannot be read or are out of order keep it open.
    if (FRefusedThisClick) {
        FRefusedThisClick = false;
        return;
    }
    if (isVisible() && ReadTypedDates()) {
        AcceptUnlessRefused();
    }
}

void TFrmSelectProvider::PlaceAtScreenCentre() {
    QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (where == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

void TFrmSelectProvider::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        PlaceAtScreenCentre();
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFrmSelectProvider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Guarded([this] { ActionCancelExecute(); });
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The default button acts on the state of this moment, not of the last idle time.
        MainActionsUpdate();
    }
    QDialog::keyPressEvent(event);
}

// ---- the entry point ------------------------------------------------------------------------

bool SelectProvider(int Mode, QDate& StartDate, QDate& StopDate, tPersonRecord& Person,
                    const ProviderCheck& Check, const tPersonRecord* Offered) {
    // Owned by this call alone; released once its pending events are handled, on every path.
    QPointer<TFrmSelectProvider> dialog = new TFrmSelectProvider(nullptr);
    const auto release = qScopeGuard([&dialog] {
        if (dialog) {
            dialog->hide();
            dialog->deleteLater();
        }
    });
    dialog->pnlDate->setVisible(SelectProviderRules::ShowsDates(Mode));
    dialog->SetProvider(Person);
    dialog->SetProviderCheck(Check);
    if (Offered)
        dialog->OfferProvider(*Offered);
    dialog->SetDates(StartDate, StopDate);
    dialog->setWindowTitle(SelectProviderRules::Caption(Mode));
    const bool closedWithOK = dialog->exec() == QDialog::Accepted;
    if (!dialog) {
        return false;
    }
    return SelectProviderRules::ReadBack(closedWithOK, dialog->Provider(), dialog->ordbStart->DateSelected(),
                                         dialog->ordbStop->DateSelected(), StartDate, StopDate, Person,
                                         SelectProviderRules::ShowsDates(Mode));
}

} // namespace zevra
