/*
 * Runs the main window in which a provider's orders are handed to other providers. Showing the
 * window posts a message, the message signs on, and CreatePages then builds the trees, the log and
 * the results. Choosing a provider fetches patients into the left tree, placing moves them under
 * providers in the right tree, and applying turns the placements into requests, previews them,
 * sends them and fetches again. fPlacements holds the same lists as both trees, matched by
 * position, so a change goes to it first and to the tree straight after.
 */
#include "app/FrmReassignPatients.h"

#include "app/ActionList.h"
#include "app/ActivityJournal.h"
#include "app/ActivityLogPage.h"
#include "app/ApplyPreviewDialog.h"
#include "app/EmptyTreeNote.h"
#include "app/FrmSelectProvider.h"
#include "app/ListFilter.h"
#include "app/PatientLabelDelegate.h"
#include "app/RememberedChoice.h"
#include "app/ResultsPage.h"
#include "app/TreeFilter.h"
#include "broker/TCallport.h"
#include "broker/TZevraUser.h"
#include "common/Pieces.h"
#include "common/ui/Accessibility.h"
#include "common/ui/CallProgress.h"
#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "common/ui/UserGuide.h"
#include "common/ui/WindowHelpers.h"
#include "common/ui/WindowPlacement.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/CallActivity.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

const QString LineBreak = u"\r\n"_s;

// The timer's on/off state of the waiting animation.
constexpr const char* AnimationTagProperty = "Tag";

// A node carries the name as its text and the IEN as its string data, so a row can be turned back
// into a person without a search in fPlacements.
tPersonRecord PersonOf(const TQXTreeNode* node) {
    tPersonRecord person;
    setPerson(person, node->Text(), node->StringData());
    return person;
}

// The button starts without a caption; it gets one when CreateActions binds it to its action.
QPushButton* NewButton(const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QWidget* NewPanel(const QString& name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

void SetTreeDefaults(TQXTreeView* tree) {
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setIndentation(Logical(19));
    // Editing in place is off because PersonOf takes the person's name from the node's text: a
    // changed text would travel into the placements.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(true);
    tree->setDropIndicatorShown(false);
    tree->SetNodePiece(0);
}

// The posted connect message.
class ConnectToServerEvent : public QEvent {
public:
    // The event carries no data; its type alone tells TFormReassignPatients::event what to do.
    ConnectToServerEvent() : QEvent(TFormReassignPatients::ConnectToServerMessage) {}
};

} // namespace

QString TFormReassignPatients::ApplicationContext() {
    return u"QX KOLT GUI CHART"_s;
}

TFormReassignPatients::TFormReassignPatients(QWidget* parent) : QMainWindow(parent) {
    // What shows before the connection step: the big caption and the status bar. The pages
    // are made once the sign-on window has come and gone (CreatePages), so that it comes up
    // without waiting for widgets nobody sees before then.
    CreateControls();
    // The engine has to exist before the lines below, which hand it the journal, the handler and
    // the remembered dates, and before CreatePages, whose labels read the provider and dates from
    // it.
    fOrderEngine = std::make_unique<tOrderEngine>();
    fOrderEngine->SetJournal(std::make_unique<tActivityJournal>(tActivityJournal::DefaultFolder()));
    // The left tree lets go of the old patients once a fetch's answer is in, before the new list
    // is made (it is rebuilt right after the fetch).
    fOrderEngine->OnOrdersArriving = [this] {
        // The model and the tree are emptied together so that their positions still agree. The
        // tree is made only in CreatePages, so a fetch must not be started before the pages exist.
        fPlacements.LoadCurrentPatients(tOrderPatients());
        tvCurrentProviderPatients->Clear();
    };
    // The dates and the provider chosen at the last start are offered again.
    const TRememberedChoice remembered = ReadRememberedChoice();
    if (remembered.HasDates()) {
        fOrderEngine->setDateStart(remembered.Start);
        fOrderEngine->setDateStop(remembered.Stop);
    }
    // The remembered dates go straight into the engine, but the provider is only kept as an offer
    // for the next selection dialog. Nothing is fetched and no provider is current until the
    // person has confirmed one.
    if (remembered.HasProvider())
        FOfferedProvider = remembered.Provider;
    InstallHelpKey(this, [this] { return HelpSection(); });
    SetMainWindow(this);
}

TFormReassignPatients::TFormReassignPatients(const QStringList& arguments, QWidget* parent)
    : TFormReassignPatients(parent) {
    // The arguments are stored after the other constructor has finished. That is early enough,
    // because they are read in MessageConnectToServer, which runs from an event posted when the
    // window is shown.
    FArguments = arguments;
}

TFormReassignPatients::~TFormReassignPatients() {
    // The trees' handlers reach into the engine: stop them before it goes.
    if (PagesCreated()) {
        tvNewProviders->OnDragOver = nullptr;
        tvNewProviders->OnDragDrop = nullptr;
        ActionsMain->OnUpdate = nullptr;
        // Setting a fixed text also drops the note's source, a lambda that reads fPlacements and
        // FFetchState. The child widgets are destroyed by the base class after this class's
        // members are gone, so a tree emptying itself at that point must find no source to call.
        noteCurrentProviderPatients->SetNote(QString());
    }
    fOrderEngine->OnOrdersArriving = nullptr;
    fOrderEngine.reset();
    // The global pointer is cleared only if it still names this window; another window that has
    // registered itself since then keeps its place.
    if (MainWindow() == this) {
        SetMainWindow(nullptr);
    }
}

void TFormReassignPatients::CreateControls() {
    setObjectName(u"FormReassignPatients"_s);
    setWindowTitle(u"Reassign Patient Orders"_s);
    const QFont tahoma = DesignFont();
    setFont(tahoma);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    auto* client = new QWidget(this);
    client->setObjectName(u"ClientArea"_s);
    setCentralWidget(client);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    lblConnectingToServer = new QLabel(u"Connecting to remote server..."_s, client);
    lblConnectingToServer->setObjectName(u"lblConnectingToServer"_s);
    lblConnectingToServer->setWordWrap(true);
    lblConnectingToServer->setTextFormat(Qt::PlainText);
    QFont big(tahoma);
    big.setPointSize(16); // 27 design pixels
    lblConnectingToServer->setFont(big);
    lblConnectingToServer->setContentsMargins(Logical(3), Logical(3), Logical(3), Logical(3));
    clientLayout->addWidget(lblConnectingToServer, 0, Qt::AlignTop);

    Pager = new QTabWidget(client);
    Pager->setObjectName(u"Pager"_s);
    Pager->setTabPosition(QTabWidget::South);
    // The pager stays hidden until the connection step is over. HelpSection relies on this too: a
    // hidden pager means that the window is still starting.
    Pager->setVisible(false);
    clientLayout->addWidget(Pager, 1);

    // --- the status bar -------------------------------------------------------------------------
    lblStatusConnection = NamedLabel(u"lblStatusConnection"_s, QString(), this);
    lblStatusApply = NamedLabel(u"lblStatusApply"_s, QString(), this);
    statusBar()->setObjectName(u"StatusBar"_s);
    statusBar()->addWidget(lblStatusConnection);
    statusBar()->addWidget(lblStatusApply, 1);
    CallProgress = new TCallProgress(this);
    statusBar()->addPermanentWidget(CallProgress);

    TimerConnection = new QTimer(this);
    TimerConnection->setObjectName(u"TimerConnection"_s);
    TimerConnection->setInterval(1000);
    TimerConnection->setProperty(AnimationTagProperty, 0);
    connect(TimerConnection, &QTimer::timeout, this, [this] { TimerConnectionTimer(); });

    resize(Logical(865), Logical(527));
    // The window is centred on the available area, which leaves out task bars. On an area of 1920
    // x 1040 starting at 0,0 a window of 800 x 600 gets its top left corner at 560,220. Without a
    // screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Where the person left it last time, once it is shown; else larger for a larger font.
    new TWindowPlacement(this, objectName());
    GrowDesignSizeWithFont(this, size(), tahoma);
}

// The assignment page is the first widget CreatePages makes, so its pointer doubles as the mark
// that the pages exist. The destructor depends on it before it touches the trees.
bool TFormReassignPatients::PagesCreated() const {
    return pageReassignPatientOrders != nullptr;
}

void TFormReassignPatients::CreatePages() {
    if (PagesCreated())
        return;
    // --- the assignment page ----------------------------------------------------------------
    pageReassignPatientOrders = NewPanel(u"pageReassignPatientOrders"_s, Pager);
    auto* pageLayout = new QHBoxLayout(pageReassignPatientOrders);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    const int border = Logical(10);
    const int margin = Logical(3);

    pnlLeft = NewPanel(u"pnlLeft"_s, pageReassignPatientOrders);
    // The designed width, and more when a larger font needs it.
    KeepDesignWidthFittingLayout(pnlLeft, Logical(337));
    pnlLeft->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(border, border, border, border);
    leftLayout->setSpacing(2 * margin);
    btnCurrentProvider = NewButton(u"btnCurrentProvider"_s, pnlLeft);
    btnCurrentProvider->setMinimumHeight(Logical(27));
    leftLayout->addWidget(btnCurrentProvider);
    lblCurrentProviderPatients = new QLabel(u"Patients with outstanding orders"_s, pnlLeft);
    lblCurrentProviderPatients->setObjectName(u"lblCurrentProviderPatients"_s);
    lblCurrentProviderPatients->setWordWrap(true);
    lblCurrentProviderPatients->setTextFormat(Qt::PlainText);
    leftLayout->addWidget(lblCurrentProviderPatients);
    // The placeholder is also the accessible name, since the box has no label of its own that a
    // screen reader could announce.
    auto filterBox = [](const QString& name, const QString& placeholder, QWidget* parent) {
        auto* box = new QLineEdit(parent);
        box->setObjectName(name);
        box->setPlaceholderText(placeholder);
        box->setAccessibleName(placeholder);
        box->setClearButtonEnabled(true);
        return box;
    };
    edtFilterCurrentPatients =
        filterBox(u"edtFilterCurrentPatients"_s, u"Filter patients by name"_s, pnlLeft);
    leftLayout->addWidget(edtFilterCurrentPatients);
    lblCurrentPatientsCount = NamedLabel(u"lblCurrentPatientsCount"_s, QString(), pnlLeft);
    leftLayout->addWidget(lblCurrentPatientsCount);
    tvCurrentProviderPatients = new TQXTreeView(pnlLeft);
    tvCurrentProviderPatients->setObjectName(u"tvCurrentProviderPatients"_s);
    NameForScreenReader(tvCurrentProviderPatients, u"Patients of the current provider"_s);
    SetTreeDefaults(tvCurrentProviderPatients);
    SetPatientLabels(tvCurrentProviderPatients, false);
    tvCurrentProviderPatients->SetMultiSelect(true);
    tvCurrentProviderPatients->setRootIsDecorated(false);
    // Patients can be dragged out of this tree but not dropped into it; they come back through the
    // two undo actions.
    tvCurrentProviderPatients->setDragDropMode(QAbstractItemView::DragOnly);
    leftLayout->addWidget(tvCurrentProviderPatients, 1);
    lblCurrentProviderPatients->setBuddy(tvCurrentProviderPatients);
    pageLayout->addWidget(pnlLeft);

    pnlMiddle = NewPanel(u"pnlMiddle"_s, pageReassignPatientOrders);
    KeepDesignWidthFittingLayout(pnlMiddle, Logical(185));
    pnlMiddle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A column of buttons 153 x 33 design pixels (the panel less its margins), 18 in from the
    // sides, the first 104 down and 6 apart; wider and taller when a larger font needs it.
    auto* middleLayout = new QVBoxLayout(pnlMiddle);
    // The panel's 185 less 18 on the left and 14 on the right leaves the 153 for the buttons. A
    // change to one of these numbers changes the button width.
    middleLayout->setContentsMargins(Logical(18), Logical(104), Logical(14), 0);
    middleLayout->setSpacing(Logical(6));
    btnAdd = NewButton(u"btnAdd"_s, pnlMiddle);
    ButtonAddAll = NewButton(u"ButtonAddAll"_s, pnlMiddle);
    ButtonRemove = NewButton(u"ButtonRemove"_s, pnlMiddle);
    ButtonUndoAll = NewButton(u"ButtonUndoAll"_s, pnlMiddle);
    for (QPushButton* button : {btnAdd, ButtonAddAll, ButtonRemove, ButtonUndoAll}) {
        button->setMinimumHeight(Logical(33));
        middleLayout->addWidget(button);
    }
    middleLayout->addStretch(1);
    pageLayout->addWidget(pnlMiddle);

    pnlRight = NewPanel(u"pnlRight"_s, pageReassignPatientOrders);
    auto* rightLayout = new QVBoxLayout(pnlRight);
    rightLayout->setContentsMargins(border, border, border, border);
    rightLayout->setSpacing(2 * margin);
    Button1 = NewButton(u"Button1"_s, pnlRight);
    Button1->setMinimumHeight(Logical(27));
    rightLayout->addWidget(Button1);
    btnApplyChanges = NewButton(u"btnApplyChanges"_s, pnlRight);
    btnApplyChanges->setMinimumHeight(Logical(27));
    rightLayout->addWidget(btnApplyChanges);
    btnUndoLastApply = NewButton(u"btnUndoLastApply"_s, pnlRight);
    btnUndoLastApply->setMinimumHeight(Logical(27));
    rightLayout->addWidget(btnUndoLastApply);
    lblNewPatientProviders = new QLabel(u"New patient-provider assignments"_s, pnlRight);
    lblNewPatientProviders->setObjectName(u"lblNewPatientProviders"_s);
    lblNewPatientProviders->setAlignment(Qt::AlignHCenter);
    lblNewPatientProviders->setTextFormat(Qt::PlainText);
    rightLayout->addWidget(lblNewPatientProviders);
    edtFilterNewProviders =
        filterBox(u"edtFilterNewProviders"_s, u"Filter providers and patients by name"_s, pnlRight);
    rightLayout->addWidget(edtFilterNewProviders);
    lblNewProvidersCount = NamedLabel(u"lblNewProvidersCount"_s, QString(), pnlRight);
    rightLayout->addWidget(lblNewProvidersCount);
    tvNewProviders = new TQXTreeView(pnlRight);
    tvNewProviders->setObjectName(u"tvNewProviders"_s);
    SetTreeDefaults(tvNewProviders);
    SetPatientLabels(tvNewProviders, true);
    // One selected node at most: the add and undo actions and the dragging within this tree all
    // read Selected() as the single node they work on.
    tvNewProviders->SetMultiSelect(false);
    tvNewProviders->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvNewProviders->setAcceptDrops(true);
    tvNewProviders->viewport()->setAcceptDrops(true);
    tvNewProviders->setDragDropMode(QAbstractItemView::DragDrop);
    rightLayout->addWidget(tvNewProviders, 1);
    lblNewPatientProviders->setBuddy(tvNewProviders);
    NameForScreenReader(tvNewProviders, u"New providers and their patients"_s);
    pageLayout->addWidget(pnlRight, 1);

    Pager->addTab(pageReassignPatientOrders, u"Reassign Patient Orders"_s);
    filterCurrentPatients = new TTreeFilter(edtFilterCurrentPatients, tvCurrentProviderPatients);
    filterNewProviders = new TTreeFilter(edtFilterNewProviders, tvNewProviders);

    // --- the log page -------------------------------------------------------------------------
    auto* logPage = new TActivityLogPage(Pager);
    // The memo and the two actions belong to the log page; the window keeps plain pointers to
    // them. pageActivityLog is declared with a more general type, which is why the log methods
    // further down cast it back to TActivityLogPage.
    pageActivityLog = logPage;
    memoActivityLog = logPage->memoActivityLog;
    ActionCopyLog = logPage->ActionCopyLog;
    ActionSaveLog = logPage->ActionSaveLog;
    Pager->addTab(pageActivityLog, u"Activity Log"_s);
    // After the design's two pages.
    pageResults = new TResultsPage(Pager);
    Pager->addTab(pageResults, u"Results"_s);
    Pager->setCurrentIndex(0);

    // --- the notes of empty trees and the status bar ------------------------------------------
    noteCurrentProviderPatients = new TEmptyTreeNote(tvCurrentProviderPatients);
    // The source is asked again whenever the rows change, so the note depends on FFetchState at
    // that moment. Code that reloads the tree must set the state first, as
    // FetchCurrentProviderPatients does.
    noteCurrentProviderPatients->SetNoteSource(
        [this] { return fPlacements.CurrentPatientsNote(FFetchState); });
    noteNewProviders = new TEmptyTreeNote(tvNewProviders);
    noteNewProviders->SetNote(u"Add a new provider, then place patients under it"_s);

    // Tab order: left panel, middle panel, right panel.
    setTabOrder(tvCurrentProviderPatients, btnAdd);
    setTabOrder(btnAdd, ButtonAddAll);
    setTabOrder(ButtonAddAll, ButtonRemove);
    setTabOrder(ButtonRemove, ButtonUndoAll);
    setTabOrder(ButtonUndoAll, Button1);
    setTabOrder(btnCurrentProvider, edtFilterCurrentPatients);
    setTabOrder(edtFilterCurrentPatients, tvCurrentProviderPatients);
    setTabOrder(Button1, btnApplyChanges);
    setTabOrder(btnApplyChanges, btnUndoLastApply);
    setTabOrder(btnUndoLastApply, edtFilterNewProviders);
    setTabOrder(edtFilterNewProviders, tvNewProviders);

    tvNewProviders->OnDragOver = [this](QObject* Sender, QObject* Source, int X, int Y, TQXDragState State,
                                        bool& Accept) {
        // The drop is refused unless the handler says otherwise. If the handler throws, Guarded
        // ends the exception and this false is what the tree sees.
        Accept = false;
        Guarded([&] { tvNewProvidersDragOver(Sender, Source, X, Y, State, Accept); });
    };
    tvNewProviders->OnDragDrop = [this](QObject* Sender, QObject* Source, int X, int Y) {
        Guarded([&] { tvNewProvidersDragDrop(Sender, Source, X, Y); });
    };

    // Binding needs the buttons and the update signals need both trees, so the actions come after
    // all of them.
    CreateActions();
    // The left label at creation: the provider and dates offered, or none and the default range.
    UpdateCurrentProviderCaption();
}

void TFormReassignPatients::CreateActions() {
    ActionsMain = new TActionList(this);
    ActionsMain->setObjectName(u"ActionsMain"_s);
    // Makes one action, stores it in the member passed by reference and binds it to its handler
    // through Guarded. The object name is the fixed name to find the action by; the caption is
    // what the person reads.
    auto action = [this](QAction*& field, const QString& name, const QString& caption, bool enabled,
                         void (TFormReassignPatients::*handler)()) {
        field = new QAction(caption, this);
        field->setObjectName(name);
        field->setEnabled(enabled);
        // A trigger that comes while a call waits runs once the call has ended.
        ActionsMain->Bind(field, [this, handler] { Guarded([&] { (this->*handler)(); }); });
        ActionsMain->Add(field);
    };
    // The enabled states given here last until ActionsMainUpdate first runs, which sets six of the
    // eight actions from the selection and the placements. Choosing the current provider and
    // adding a new one are not touched there and stay enabled.
    action(ActionAddSelected, u"ActionAddSelected"_s, u"Add Selected ->"_s, true,
           &TFormReassignPatients::ActionAddSelectedExecute);
    action(ActionAddAll, u"ActionAddAll"_s, u"Add All ->"_s, true,
           &TFormReassignPatients::ActionAddAllExecute);
    action(ActionUndoSelected, u"ActionUndoSelected"_s, u"<- Undo Selected"_s, true,
           &TFormReassignPatients::ActionUndoSelectedExecute);
    action(ActionUndoAll, u"ActionUndoAll"_s, u"<- Undo All"_s, true,
           &TFormReassignPatients::ActionUndoAllExecute);
    action(ActionChooseCurrentProvider, u"ActionChooseCurrentProvider"_s,
           u"Choose Current Provider and Order Dates..."_s, true,
           &TFormReassignPatients::ActionChooseCurrentProviderExecute);
    action(ActionAddNewProvider, u"ActionAddNewProvider"_s, u"Add &New Provider..."_s, true,
           &TFormReassignPatients::ActionAddNewProviderExecute);
    action(ActionApplyChanges, u"ActionApplyChanges"_s, u"&Apply Changes"_s, false,
           &TFormReassignPatients::ActionApplyChangesExecute);
    action(ActionUndoLastApply, u"ActionUndoLastApply"_s, u"&Undo Last Apply"_s, false,
           &TFormReassignPatients::ActionUndoLastApplyExecute);

    BindButtonToAction(btnCurrentProvider, ActionChooseCurrentProvider);
    // The button carries its own accelerator; the action's caption has none.
    btnCurrentProvider->setText(u"&Choose Current Provider and Order Dates..."_s);
    BindButtonToAction(btnAdd, ActionAddSelected);
    BindButtonToAction(ButtonAddAll, ActionAddAll);
    BindButtonToAction(ButtonRemove, ActionUndoSelected);
    BindButtonToAction(ButtonUndoAll, ActionUndoAll);
    BindButtonToAction(Button1, ActionAddNewProvider);
    BindButtonToAction(btnApplyChanges, ActionApplyChanges);
    BindButtonToAction(btnUndoLastApply, ActionUndoLastApply);
    // Slots run in the order they were connected, so this one comes after whatever the binding
    // above does on the same signal. The button's own text with its accelerator is thus the one
    // that remains.
    connect(ActionChooseCurrentProvider, &QAction::changed, btnCurrentProvider,
            [this] { btnCurrentProvider->setText(u"&Choose Current Provider and Order Dates..."_s); });

    ActionsMain->OnUpdate = [this] { ActionsMainUpdate(); };
    // Changes made by code rather than by input also count as something that happened.
    for (TQXTreeView* tree : {tvCurrentProviderPatients, tvNewProviders}) {
        connect(tree, &QTreeWidget::itemSelectionChanged, ActionsMain, &TActionList::RequestUpdate);
        connect(tree->model(), &QAbstractItemModel::rowsInserted, ActionsMain, &TActionList::RequestUpdate);
        connect(tree->model(), &QAbstractItemModel::rowsRemoved, ActionsMain, &TActionList::RequestUpdate);
        connect(tree->model(), &QAbstractItemModel::modelReset, ActionsMain, &TActionList::RequestUpdate);
        // Only a change of rows makes the counts stale. A new selection asks for an update of the
        // actions as well, but must not cost a walk over all patients, so it leaves FCountsDirty
        // alone.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(tree->model(), signal, this, [this] { FCountsDirty = true; });
        connect(tree->model(), &QAbstractItemModel::modelReset, this, [this] { FCountsDirty = true; });
    }
}

// The common way into the window's handlers. Qt does not support exceptions passing through its
// event loop, so they are ended here and shown in a box, with the one exception of a lost
// connection. Code that needs a result from the handler must give it a default beforehand, because
// a throw leaves it unset.
template <typename F> void TFormReassignPatients::Guarded(F&& handler) {
    RunGuarded(std::forward<F>(handler), [this](const std::exception& e) {
        if (dynamic_cast<const tConnectionLost*>(&e)) {
            // The call layer has said so and the program is ending: nothing more to show.
            return;
        }
        CurrentUserInterface().MessageBox(ExceptionMessage(e), windowTitle(), mb::OK | mb::ICONERROR);
    });
}

// --- start-up and closing ------------------------------------------------------------------------

bool TFormReassignPatients::event(QEvent* event) {
    // The posted message is fully handled here and returns true; all other events go on to
    // QMainWindow, without which the window would neither paint nor close.
    if (event->type() == ConnectToServerMessage) {
        MessageConnectToServer();
        return true;
    }
    return QMainWindow::event(event);
}

void TFormReassignPatients::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and must not start the connection step.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFormReassignPatients::FormShow() {
    // Posted, so the window has painted before the connection blocks it; once per window.
    if (FConnectPosted) {
        return;
    }
    // The flag is set before the event is posted and is not cleared again, so hiding and showing
    // the window does not connect a second time.
    FConnectPosted = true;
    QCoreApplication::postEvent(this, new ConnectToServerEvent());
}

void TFormReassignPatients::MessageConnectToServer() {
    if (FConnectionAttempted) {
        return;
    }
    // Set before processEvents below, which could deliver another such message while this one is
    // still being handled; that second call then returns at once.
    FConnectionAttempted = true;
    // The first showing's expose and layout are still queued behind this message; the
    // connection blocks the thread, so they are handled now and the window is drawn before it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The timer drives the moving marker in the caption. It can only tick while events are being
    // processed, so the marker moves only as far as the connection step lets them through.
    TimerConnection->start();
    bool connected = false;
    try {
        // A failure has been shown by then, once; a cancelled sign-on is not one.
        connected = FArguments ? ConnectAndSignOn(ApplicationContext(), *FArguments)
                               : ConnectAndSignOn(ApplicationContext());
    } catch (const EZevraError& e) {
        // Either kind of error counts as not connected and has its own box. Message() is a QString
        // and is used as it is, while what() gives bytes that are read in the system's local
        // encoding.
        connected = false;
        TopMostMessageBox(e.Message(), u"Error"_s, mb::OK | mb::ICONERROR);
    } catch (const std::exception& e) {
        connected = false;
        TopMostMessageBox(QString::fromLocal8Bit(e.what()), u"Error"_s, mb::OK | mb::ICONERROR);
    }
    FConnected = connected;
    UpdateStatusConnection();
    // The pages are made after a failed connection too, because the lines below use the action
    // list without a test. The sign-on result is already stored, and the caption gives way to the
    // pager only once there is something to show.
    CreatePages();
    lblConnectingToServer->setVisible(false);
    Pager->setVisible(true);
    // The keyboard (and a screen reader) starts on the page's first control, not on nothing.
    if (connected && !focusWidget()) {
        // Focus moves here only if nothing in the window has it yet and the sign-on succeeded;
        // otherwise the window is about to close.
        btnCurrentProvider->setFocus(Qt::OtherFocusReason);
    }
    TimerConnection->stop();
    ActionsMain->RequestUpdate();
    if (!connected) {
        // With no patients placed yet, ConfirmDiscardPending lets this close pass without a
        // question.
        close();
    }
}

void TFormReassignPatients::TimerConnectionTimer() {
    // The property flips between 0 and 1 once a second. It starts at 0, so the first tick shows
    // "<>" and stores 1, the second shows "><" and stores 0, and so on.
    const bool on = TimerConnection->property(AnimationTagProperty).toInt() != 0;
    TimerConnection->setProperty(AnimationTagProperty, on ? 0 : 1);
    const QString marker = on ? u"><"_s : u"<>"_s;
    lblConnectingToServer->setText(u"Connecting to remote server: %1"_s.arg(marker));
}

bool TFormReassignPatients::FormCloseQuery() {
    return ConfirmDiscardPending();
}

void TFormReassignPatients::closeEvent(QCloseEvent* event) {
    // The window stays open unless the query clearly says yes: if it throws, canClose is still
    // false and the close is ignored.
    bool canClose = false;
    Guarded([&] { canClose = FormCloseQuery(); });
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TFormReassignPatients::HasPendingAssignments() const {
    return fPlacements.HasPendingAssignments();
}

// The gate before anything that would throw away placed patients: closing the window, choosing
// another current provider and undoing the last apply. It returns true without asking when nothing
// is placed. The second button, Cancel, is the default, so a hasty Enter keeps the assignments.
bool TFormReassignPatients::ConfirmDiscardPending() {
    if (!HasPendingAssignments()) {
        return true;
    }
    const int answer =
        CurrentUserInterface().MessageBox(u"Pending assignments will be lost! OK to discard and continue?"_s,
                                          u"Confirm"_s, mb::OKCANCEL | mb::ICONQUESTION | mb::DEFBUTTON2);
    return answer == mb::IDOK;
}

// --- choosing providers --------------------------------------------------------------------------

void TFormReassignPatients::UpdateCurrentProviderCaption() {
    // The dates are written in the short format of the person's locale. The label has three lines:
    // a title, the provider and the date range. Before a provider is chosen its name is empty and
    // the second line ends after "Provider: ".
    const QLocale locale;
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    lblCurrentProviderPatients->setText(
        u"Patients with qualifying orders"_s + LineBreak +
        u"Provider: %1"_s.arg(fOrderEngine->CurrentProvider().name) + LineBreak +
        u"Orders: %1 to %2"_s.arg(locale.toString(fOrderEngine->DateStart(), shortFormat),
                                  locale.toString(fOrderEngine->DateStop(), shortFormat)));
    // The provider and the dates, read with the list.
    tvCurrentProviderPatients->setAccessibleDescription(lblCurrentProviderPatients->text());
}

void TFormReassignPatients::ActionChooseCurrentProviderExecute() {
    // Asked before the dialog opens: a new choice empties the right tree's patients, and the
    // person should not pick a provider only to learn that afterwards.
    if (!ConfirmDiscardPending()) {
        return;
    }
    // The dialog works on copies. The engine keeps its provider and dates until the person has
    // confirmed, so a cancelled dialog changes nothing.
    QDate start = fOrderEngine->DateStart();
    QDate stop = fOrderEngine->DateStop();
    tPersonRecord provider = fOrderEngine->CurrentProvider();
    const auto refusal = [this](const tPersonRecord& chosen) {
        return fPlacements.CurrentProviderRefusal(chosen);
    };
    // Until a provider is chosen in this session, the one of the last start is offered.
    const tPersonRecord* offered =
        FOfferedProvider && !isValidPerson(fOrderEngine->CurrentProvider()) ? &*FOfferedProvider : nullptr;
    if (!SelectProvider(SelectProviderCurrent, start, stop, provider, refusal, offered)) {
        return;
    }
    // From now on the engine has a current provider of its own, so the offer from the last start
    // is used up. The new choice is stored at once for the next start.
    FOfferedProvider.reset();
    RememberChoice(provider, start, stop);
    // The result of an earlier apply belongs to the previous provider and would mislead beside the
    // new list.
    lblStatusApply->clear();
    // Pending assignments belong to the previous provider's orders; provider nodes stay.
    fPlacements.ClearPlacedPatients();
    // The model has already let go of the placed patients; here the tree follows. Children are
    // deleted from the last to the first, so the remaining ones keep their index and the loop ends
    // when none is left.
    for (int i = 0; i < tvNewProviders->TopNodeCount(); ++i) {
        TQXTreeNode* providerNode = tvNewProviders->TopNode(i);
        while (providerNode->HasChildren()) {
            tvNewProviders->DeleteNode(providerNode->Item(providerNode->Count() - 1));
        }
    }
    // The current provider is never a target.
    if (const int listed = fPlacements.RemoveChosenCurrentProvider(provider); listed >= 0) {
        // The model has removed the provider already, but the index it returned is still right for
        // the tree, which has not changed yet. A negative index means that the provider was not
        // among the targets.
        tvNewProviders->DeleteNode(tvNewProviders->TopNode(listed));
    }
    // The engine must have the new provider and dates before the two calls at the end, because the
    // caption reads them and the fetch asks the server with them.
    fOrderEngine->SetCurrentProvider(provider);
    fOrderEngine->setDateStart(start);
    fOrderEngine->setDateStop(stop);
    UpdateCurrentProviderCaption();
    FetchCurrentProviderPatients();
}

bool TFormReassignPatients::FetchCurrentProviderPatients() {
    // The state is NotFetched while the call runs, since OnOrdersArriving empties the tree in the
    // middle of it and the note then asks for its text. The final state is set before the tree is
    // loaded, so that an empty result gets the note that fits.
    FFetchState = PlacementModel::FetchState::NotFetched;
    const bool fetched = fOrderEngine->getProviderOrdersFromServer();
    FFetchState = fetched ? PlacementModel::FetchState::Fetched : PlacementModel::FetchState::Failed;
    // The tree is reloaded after a failure too, so it shows what the engine holds now. The box
    // comes last, when the window behind it is already up to date.
    LoadCurrentProviderPatients();
    ReportJournalTrouble();
    if (!fetched) {
        CurrentUserInterface().MessageBox(FetchFailedNote() + LineBreak + LineBreak +
                                              fOrderEngine->FetchError(),
                                          u"Error"_s, mb::OK | mb::ICONERROR);
    }
    return fetched;
}

QString TFormReassignPatients::NoPatientsNote() {
    return PlacementModel::NoPatientsNote();
}

QString TFormReassignPatients::FetchFailedNote() {
    return PlacementModel::FetchFailedNote();
}

QString TFormReassignPatients::AllPlacedNote() {
    return PlacementModel::AllPlacedNote();
}

void TFormReassignPatients::LoadCurrentProviderPatients() {
    fPlacements.LoadCurrentPatients(fOrderEngine->OrderPatients());
    // Set by hand, so that the recount does not depend on which signals the tree sends during the
    // reload.
    FCountsDirty = true;
    // AppendCurrentPatientNodes opens an update pair of its own inside this one, so BeginUpdate
    // and EndUpdate are nested here and must stay balanced.
    tvCurrentProviderPatients->BeginUpdate();
    tvCurrentProviderPatients->Clear();
    AppendCurrentPatientNodes(fPlacements.CurrentPatients());
    tvCurrentProviderPatients->EndUpdate();
}

// Searches the nodes one after the other and returns the first whose string data equals the IEN,
// or null. The name of the person passed in plays no part.
TQXTreeNode* TFormReassignPatients::FindNodeByIEN(const TQXTreeView* tree, const tPersonRecord& person) {
    for (TQXTreeNode* node : tree->AllNodes()) {
        if (node->StringData() == person.IEN) {
            return node;
        }
    }
    return nullptr;
}

// The search is done in the model, and NodeAt turns the position into a node; a name that is not
// found ends as null.
TQXTreeNode* TFormReassignPatients::FindNewProviderNode(const QString& name) const {
    return NodeAt(fPlacements.FindByName(name));
}

// Turns a node of the right tree into the model's position. The second provider gives {1, -1}, the
// third patient under the first provider {0, 2}, and no node the default position, which callers
// recognise with IsValid. The result holds only until nodes are added, moved or removed before it.
PlacementPosition TFormReassignPatients::PositionOf(const TQXTreeNode* node) {
    if (!node) {
        return {};
    }
    if (const TQXTreeNode* provider = node->Parent()) {
        return {provider->Index(), node->Index()};
    }
    return {node->Index(), -1};
}

// The reverse of PositionOf: {0, 2} leads to the third child of the first top node, {1, -1} to the
// second top node itself. An invalid position, or a provider the tree does not have, gives null.
TQXTreeNode* TFormReassignPatients::NodeAt(PlacementPosition at) const {
    if (!at.IsValid()) {
        return nullptr;
    }
    TQXTreeNode* provider = tvNewProviders->TopNode(at.Provider);
    return at.IsPatient() && provider ? provider->Item(at.Patient) : provider;
}

void TFormReassignPatients::ActionAddNewProviderExecute() {
    // SelectProvider takes the dates in every mode. What it leaves in these copies is not written
    // back, so adding a target provider does not change the range of the current list.
    QDate start = fOrderEngine->DateStart();
    QDate stop = fOrderEngine->DateStop();
    tPersonRecord person;
    person.name.clear();
    person.IEN.clear();
    // A refused provider is said while the dialog stays open, so the name need not be typed again.
    const auto refusal = [this](const tPersonRecord& chosen) {
        return fPlacements.AddProviderRefusal(chosen, fOrderEngine->CurrentProvider());
    };
    if (SelectProvider(SelectProviderNew, start, stop, person, refusal)) {
        AddNewProviderNode(person);
    }
}

void TFormReassignPatients::AddNewProviderNode(const tPersonRecord& person) {
    // The model decides whether the provider may be added, even though the dialog has asked for a
    // refusal before, because this method can be called without the dialog. A node is made only
    // for an added provider, and it goes to the end of the tree, where its index has to match the
    // model's.
    const PlacementModel::AddResult added = fPlacements.AddProvider(person, fOrderEngine->CurrentProvider());
    if (added.Outcome == PlacementModel::AddResult::Added) {
        const tPersonRecord& provider = fPlacements.NewProviders().at(added.Provider).Provider;
        // The new node is selected so that the add actions have their target at once.
        tvNewProviders->SetSelected(tvNewProviders->AddNode(nullptr, provider.name, provider.IEN));
    } else if (!added.Message.isEmpty()) {
        CurrentUserInterface().MessageBox(added.Message, PlacementModel::AddProviderCaption(),
                                          mb::OK | mb::ICONINFORMATION);
    }
}

void TFormReassignPatients::ClearNewProviders() {
    fPlacements.ClearNewProviders();
    tvNewProviders->Clear();
}

// --- placing patients ------------------------------------------------------------------------------

tPersonRecords TFormReassignPatients::AllCurrentPatients() const {
    // Returned by value. PlacePatients goes on reading these persons while the model takes them
    // off the very list they came from.
    return fPlacements.CurrentPatients();
}

tPersonRecords TFormReassignPatients::SelectedCurrentPatients() const {
    tPersonRecords persons;
    for (const TQXTreeNode* node : tvCurrentProviderPatients->SelectedNodes()) {
        persons.append(PersonOf(node));
    }
    return persons;
}

bool TFormReassignPatients::HasSelectedPatients() const {
    return !tvCurrentProviderPatients->selectedItems().isEmpty();
}

// Only a top node counts as a provider. With a patient selected the result is null, which also
// disables both add actions, whereas a drop on a patient is accepted as a drop on its provider's
// list.
TQXTreeNode* TFormReassignPatients::SelectedProviderNode() const {
    TQXTreeNode* node = tvNewProviders->Selected();
    return node && node->Level() == 0 ? node : nullptr;
}

// Adds patients under a provider and leaves the left list alone. It is one half of PlacePatients;
// the other half is RemoveFromCurrentPatients. Used by itself it leaves the patients in both
// lists.
void TFormReassignPatients::AssignPatients(TQXTreeNode* node, const tPersonRecords& persons) {
    const PlacementPosition at = PositionOf(node);
    if (!at.IsValid()) {
        return;
    }
    fPlacements.AssignPatients(at, persons);
    AppendPatientNodes(at.Provider, persons);
}

void TFormReassignPatients::RemoveFromCurrentPatients(const tPersonRecords& persons) {
    DeleteCurrentPatientRows(fPlacements.RemoveFromCurrentPatients(persons));
}

// The rows are positions in the left tree before anything is deleted, and each may occur only
// once: their number is compared with the number of nodes to see whether everything goes. In that
// case one Clear replaces the deletion of single rows.
void TFormReassignPatients::DeleteCurrentPatientRows(const QList<int>& rows) {
    if (rows.isEmpty()) {
        return;
    }
    tvCurrentProviderPatients->BeginUpdate();
    if (rows.size() == tvCurrentProviderPatients->TopNodeCount()) {
        tvCurrentProviderPatients->Clear();
    } else {
        tvCurrentProviderPatients->DeleteTopNodes(rows);
    }
    tvCurrentProviderPatients->EndUpdate();
}

void TFormReassignPatients::SetPatientLabels(TQXTreeView* tree, bool underProviders) {
    // The text stays the name, which the rest of the page reads; the label is only drawn. Under
    // providers, the top nodes are the providers themselves, drawn with their names.
    tree->setItemDelegate(new TPatientLabelDelegate(
        [this, tree, underProviders](const QModelIndex& index) {
            // Runs each time a row is drawn, so a label follows fPlacements without the nodes
            // being touched. An empty string stands for no label of its own.
            const TQXTreeNode* node = TQXTreeNode::From(tree->itemFromIndex(index));
            if (!node || (underProviders && !node->Parent()))
                return QString();
            return fPlacements.PatientLabel(PersonOf(node));
        },
        tree));
}

void TFormReassignPatients::AppendPatientNodes(TQXTreeView* tree, TQXTreeNode* parent,
                                               const tPersonRecords& persons) {
    // Made outside the tree and put in at once: one model change for all of them, however many.
    QList<TQXTreeNode*> nodes;
    // A null parent puts the nodes at the top level of the tree, as the left list needs it;
    // otherwise they become children of the parent.
    nodes.reserve(persons.size());
    for (const tPersonRecord& person : persons)
        nodes.append(tree->NewNode(person.name, person.IEN));
    tree->AppendNodes(parent, nodes);
}

void TFormReassignPatients::AppendCurrentPatientNodes(const tPersonRecords& persons) {
    tvCurrentProviderPatients->BeginUpdate();
    AppendPatientNodes(tvCurrentProviderPatients, nullptr, persons);
    tvCurrentProviderPatients->EndUpdate();
}

void TFormReassignPatients::AppendPatientNodes(int provider, const tPersonRecords& persons) {
    // The provider's index must be valid. A null parent would put the patients at the top level,
    // among the providers, so AssignPatients and PlacePatients test the position first.
    AppendPatientNodes(tvNewProviders, tvNewProviders->TopNode(provider), persons);
    // Without this, patients added under a collapsed provider would be out of sight.
    tvNewProviders->expandAll();
}

// The one step that moves patients from left to right: the model first, then the new nodes, then
// the old rows. The returned rows are the patients' positions before the move, which the caller
// needs to find the row to continue from.
QList<int> TFormReassignPatients::PlacePatients(PlacementPosition at, const tPersonRecords& persons) {
    const QList<int> taken = fPlacements.Place(at, persons);
    if (at.IsValid()) {
        AppendPatientNodes(at.Provider, persons);
    }
    DeleteCurrentPatientRows(taken);
    return taken;
}

void TFormReassignPatients::ActionAddSelectedExecute() {
    TQXTreeNode* provider = SelectedProviderNode();
    if (!provider) {
        return;
    }
    const QList<int> taken = PlacePatients(PositionOf(provider), SelectedCurrentPatients());
    // The keyboard stays in the left tree, on the patient after the last one placed and with
    // nothing selected: the button that disables itself now must not hand the focus to another
    // button, where the next key would place or undo patients nobody chose.
    tvCurrentProviderPatients->setFocus(Qt::OtherFocusReason);
    // The selection is cleared only now, since the call above reads the patients from it.
    tvCurrentProviderPatients->clearSelection();
    // The rows in taken were counted before the deletion and TopNodeCount after it; the model
    // needs both to find the patient that followed. A negative result means there is no row to go
    // to.
    const int next = PlacementModel::RowAfterPlaced(taken, tvCurrentProviderPatients->TopNodeCount());
    if (next >= 0) {
        // NoUpdate moves the current row without selecting it. A plain setCurrentItem would select
        // the patient, and the next press of the add button would place somebody who was not
        // chosen.
        tvCurrentProviderPatients->setCurrentItem(tvCurrentProviderPatients->TopNode(next), 0,
                                                  QItemSelectionModel::NoUpdate);
    }
}

void TFormReassignPatients::ActionAddAllExecute() {
    if (TQXTreeNode* provider = SelectedProviderNode()) {
        PlacePatients(PositionOf(provider), AllCurrentPatients());
    }
}

void TFormReassignPatients::tvNewProvidersDragOver(QObject* Sender, QObject* Source, int X, int Y,
                                                   TQXDragState State, bool& Accept) {
    Q_UNUSED(Sender);
    Q_UNUSED(State);
    // The model knows no widgets, so the dragging tree is translated into one of three sources.
    // Anything that is neither of the two trees is Elsewhere.
    const DragSource source = Source == tvCurrentProviderPatients ? DragSource::CurrentPatients
                              : Source == tvNewProviders          ? DragSource::NewProviders
                                                                  : DragSource::Elsewhere;
    // The first position is the node under the pointer, invalid over empty space; the second is
    // the selected node, which is the one being moved when the drag began in this tree. Nothing is
    // changed here, as this runs again and again during a drag.
    Accept = PlacementModel::AcceptsDrag(source, PositionOf(tvNewProviders->GetNodeAt(X, Y)),
                                         PositionOf(tvNewProviders->Selected()));
}

void TFormReassignPatients::tvNewProvidersDragDrop(QObject* Sender, QObject* Source, int X, int Y) {
    Q_UNUSED(Sender);
    const PlacementPosition target = PositionOf(tvNewProviders->GetNodeAt(X, Y));
    // A drop on the empty part of the tree has no provider to go to and ends without effect.
    if (!target.IsValid()) {
        return;
    }
    if (Source == tvCurrentProviderPatients) {
        PlacePatients(target, SelectedCurrentPatients());
    } else if (Source == tvNewProviders) {
        TQXTreeNode* moving = tvNewProviders->Selected();
        // The model moves the patient first, because the positions are read from the tree as it
        // stands before the node moves. If it refuses, the tree is left as it is.
        if (fPlacements.MovePatient(PositionOf(moving), target)) {
            // The target is brought back to its provider: a drop on the fourth patient of the
            // second provider, {1, 3}, adds the node as the last child of {1, -1}.
            moving->MoveTo(NodeAt({target.Provider, -1}), naAddChild);
            tvNewProviders->expandAll();
        }
    }
    ActionsMain->RequestUpdate();
}

// --- undoing ----------------------------------------------------------------------------------------

void TFormReassignPatients::ActionUndoSelectedExecute() {
    TQXTreeNode* node = tvNewProviders->Selected();
    if (!node) {
        return;
    }
    // The position must be taken before the node is deleted. For a provider node the patients
    // under it come back together, and DeleteNode then removes the provider with its children; for
    // a patient node only that one returns. They are added at the end of the left tree.
    AppendCurrentPatientNodes(fPlacements.UndoSelected(PositionOf(node)));
    tvNewProviders->DeleteNode(node);
}

void TFormReassignPatients::ActionUndoAllExecute() {
    // The patients are collected before the right tree is cleared. The provider nodes go as well,
    // so an undo of everything also empties the list of targets.
    const tPersonRecords back = fPlacements.UndoAll();
    tvNewProviders->Clear();
    AppendCurrentPatientNodes(back);
}

// --- applying -------------------------------------------------------------------------------------

tReassignOrderRecords TFormReassignPatients::BuildReassignments() const {
    TCallport* broker = SharedBroker();
    // Without a broker the requester stays empty, so the requests can be built when no connection
    // has been made.
    const QString requester = broker ? broker->User().DUZ() : QString();
    return fPlacements.BuildReassignments(fOrderEngine->Orders(), requester,
                                          fOrderEngine->CurrentProvider().IEN, fOrderEngine->DateStop());
}

// The lists are rebuilt from the server's answer and not worked out from the transfer's result.
// The placements are dropped first, so nothing of the finished transfer counts as pending.
void TFormReassignPatients::RefreshAfterApply() {
    ClearNewProviders();
    FetchCurrentProviderPatients();
}

void TFormReassignPatients::ShowActivityLog() {
    // The cast relies on CreatePages, which puts a TActivityLogPage behind this pointer, so the
    // pages have to exist.
    static_cast<TActivityLogPage*>(pageActivityLog)->ShowLog(fOrderEngine->ActivityLog());
}

QString TFormReassignPatients::ApplyResultCaption(int failures) {
    return failures != 0 ? u"Order Reassigment Results"_s : u"Order Reassigment Successful"_s;
}

QString TFormReassignPatients::ApplyResultText(int failures) {
    if (failures != 0) {
        return u"%1 patient orders could not be reassigned."_s.arg(failures) + LineBreak +
               u"The Activity Log page contains a log of reassigned orders, to include failures."_s;
    }
    return u"All patient orders were succesfully reassigned to new providers."_s + LineBreak +
           u"The Activity Log page contains a log of the reassigned orders for your documentation."_s;
}

QString TFormReassignPatients::ApplyStatusText(const tTransferOutcome& outcome) {
    // Each arg fills the lowest marker that is left, so the order of the calls must follow the
    // numbers. With 5 of 7 orders moved for 3 patients it reads "Apply Changes: 5 of 7 orders
    // moved (3 patients), 2 failed".
    return u"Apply Changes: %1 of %2 orders moved (%3 patients), %4 failed"_s.arg(outcome.moved)
        .arg(outcome.requested)
        .arg(outcome.movedPatients)
        .arg(outcome.failed);
}

QString TFormReassignPatients::ConnectionStatusText(const QString& userName, const QString& division,
                                                    const QString& server, int port, bool tunnelled) {
    QStringList parts;
    if (!userName.isEmpty())
        parts << userName;
    // The division as "JMS GET USER INFO" gives it (IEN^name^code), or the code that was chosen.
    const QString divisionName = PieceOf(division, u'^', 2);
    // A division "12^NORTH CLINIC^500" is shown as "Division: NORTH CLINIC (500)". A plain "500"
    // has no second piece and is shown as "Division: 500", while an empty text or "0" adds no
    // part. The server and port are added in any case.
    const QString divisionCode = PieceOf(division, u'^', 3);
    if (!divisionName.isEmpty())
        parts << u"Division: %1 (%2)"_s.arg(divisionName, divisionCode);
    else if (!division.isEmpty() && division != u"0"_s)
        parts << u"Division: %1"_s.arg(division);
    QString where = u"%1:%2"_s.arg(server).arg(port);
    if (tunnelled)
        where += TCallport::SecureCaptionSuffix();
    parts << where;
    return parts.join(u"  |  "_s);
}

void TFormReassignPatients::UpdateStatusConnection() {
    const TCallport* broker = SharedBroker();
    // A broker object can exist without a connection, so both are tested before its user and
    // server are read.
    if (!broker || !broker->Connected()) {
        lblStatusConnection->setText(u"Not connected"_s);
        return;
    }
    lblStatusConnection->setText(ConnectionStatusText(broker->User().Name(), broker->User().Division(),
                                                      broker->Server(), broker->ListenerPort(),
                                                      broker->SecureConnectionActive()));
}

void TFormReassignPatients::ReportJournalTrouble() {
    const tActivityJournal* journal = fOrderEngine->Journal();
    if (!journal || journal->ErrorText().isEmpty() || FJournalTroubleShown) {
        return;
    }
    // The warning comes once per window, although each fetch checks the journal. The flag is set
    // before the box opens, so a check made while the box is up does not open another.
    FJournalTroubleShown = true;
    CurrentUserInterface().MessageBox(
        u"The activity journal cannot be written (%1)."_s.arg(journal->ErrorText()) + LineBreak +
            u"The Activity Log page still shows this session's activity; use Save As... on it to keep a copy."_s,
        u"Activity Journal"_s, mb::OK | mb::ICONWARNING);
}

QString TFormReassignPatients::ApplyUnknownStatusText() {
    return u"Apply Changes: the outcome is not known, the connection was lost during the transfer"_s;
}

QHash<QString, TPatientOfOrder> TFormReassignPatients::PatientsOfOrders() const {
    // Copies the patient's name and IEN for every order. The copy must be taken before the refresh
    // after a transfer, which replaces the engine's orders, while the report and a later undo
    // still need the patients. If an order IEN occurs twice, the later entry stands.
    QHash<QString, TPatientOfOrder> patients;
    patients.reserve(fOrderEngine->Orders().size());
    for (const tOrderRecord& order : fOrderEngine->Orders())
        patients.insert(order.OrderIEN, {order.Patient.name, order.Patient.IEN});
    return patients;
}

QHash<QString, QString> TFormReassignPatients::ProviderNames() const {
    QHash<QString, QString> names;
    // The current provider is included because both sides of a transfer are named in the results.
    // As with the patients, this is a copy that outlives ClearNewProviders.
    names.insert(fOrderEngine->CurrentProvider().IEN, fOrderEngine->CurrentProvider().name);
    for (const PlacedProvider& provider : fPlacements.NewProviders())
        names.insert(provider.Provider.IEN, provider.Provider.name);
    return names;
}

std::optional<tTransferOutcome> TFormReassignPatients::SendAfterPreview(const tReassignOrderRecords& requests,
                                                                        const QString& caption,
                                                                        const TApplyPreview& preview,
                                                                        const QString& doing) {
    // Nothing goes out unless the person said OK to what it will do; Cancel is the default.
    if (!CurrentUserInterface().ConfirmTransfer(caption, preview.Heading(), preview.LineTexts()))
        return std::nullopt;
    // The scope lives until the method returns, so the activity text covers the whole transfer and
    // also ends when the call throws. For 12 requests it says "Applying 12 orders" or "Undoing 12
    // orders", after the text passed in. An empty optional returned above means the person
    // cancelled, which is different from a transfer in which nothing moved.
    const CallActivity::Scope activity(doing.arg(CallActivity::CountText(requests.size())));
    return fOrderEngine->transferOrders(requests);
}

void TFormReassignPatients::AfterTransfer(const TResultsReport& report, const tTransferOutcome& outcome,
                                          const QString& statusText) {
    // The order matters: the refresh reads the lists again, the log is shown after it so that
    // entries made by the fetch are included, and the modal box comes last, over a window that is
    // already up to date.
    pageResults->ShowReport(report);
    lblStatusApply->setText(statusText);
    RefreshAfterApply();
    ShowActivityLog();
    TopMostMessageBox(ApplyResultText(outcome.failed), ApplyResultCaption(outcome.failed), mb::OK);
}

void TFormReassignPatients::ActionApplyChangesExecute() {
    // These three outlive the try block, which holds only the steps up to the end of the transfer.
    // They are used afterwards, when the outcome is known.
    tTransferOutcome outcome;
    TResultsReport report;
    std::optional<TLastApply> undo;
    try {
        // A failing call leaves here: both trees stay as they are and the log page is not refreshed.
        // A lost connection leaves here too, so nothing claims the transfer happened.
        // The requests are let go before the refresh reads the new lists; the undo keeps only
        // what it needs of the orders that moved.
        const tReassignOrderRecords requests = BuildReassignments();
        TLastApply last;
        // Taken while the placements and the orders are still those of this transfer;
        // AfterTransfer clears and replaces both.
        last.Patients = PatientsOfOrders();
        last.ProviderNames = ProviderNames();
        last.ProviderName = fOrderEngine->CurrentProvider().name;
        // The preview tells patients apart by IEN and not by name, so two patients with the same
        // name count as two.
        QHash<QString, QString> patientOf;
        for (auto it = last.Patients.cbegin(); it != last.Patients.cend(); ++it)
            patientOf.insert(it.key(), it.value().IEN);
        const TApplyPreview preview =
            BuildPreview(requests, patientOf, last.ProviderNames, last.ProviderName, false);
        // Nothing of an earlier apply stands beside this one.
        lblStatusApply->clear();
        const std::optional<tTransferOutcome> sent = SendAfterPreview(
            requests, TApplyPreviewDialog::ApplyCaption(), preview, u"Applying %1 orders\u2026"_s);
        if (!sent)
            return;
        outcome = *sent;
        // The report and the undo both need the result of each single request, so they are built
        // before the results are emptied below. AfterTransfer needs only the counts in outcome.
        report = BuildResultsReport(TApplyPreviewDialog::ApplyCaption(), requests, outcome.results,
                                    last.Patients, last.ProviderNames);
        last.Undo = UndoRequests(requests, outcome.results, QDate::currentDate());
        outcome.results = QStringList();
        // If no order moved there is nothing to take back, and undo stays empty.
        if (!last.Undo.isEmpty())
            undo = std::move(last);
    } catch (const tConnectionLost&) {
        // It is not known which orders moved, so neither the new transfer nor an earlier one may
        // be offered for undoing. The exception goes on to Guarded, which shows no further box for
        // it.
        FLastApply.reset();
        lblStatusApply->setText(ApplyUnknownStatusText());
        throw;
    }
    // The undo offered is this apply's, or none.
    FLastApply = std::move(undo);
    // This stands outside the try: a connection lost during the refresh must not mark a finished
    // transfer as unknown, nor take away the undo that has just been stored.
    AfterTransfer(report, outcome, ApplyStatusText(outcome));
}

void TFormReassignPatients::ActionUndoLastApplyExecute() {
    // Pending placements are asked about here because AfterTransfer clears the right tree, which
    // would drop them.
    if (!FLastApply || !ConfirmDiscardPending())
        return;
    // Works on a copy, so a cancelled preview leaves the stored requests as they were and the undo
    // can be chosen again.
    tReassignOrderRecords requests = FLastApply->Undo;
    // The reverse transfer is dated the day it is sent.
    for (tReassignOrderRecord& request : requests)
        request.effectiveDate = QDate::currentDate();
    QHash<QString, QString> patientOf;
    for (auto it = FLastApply->Patients.cbegin(); it != FLastApply->Patients.cend(); ++it)
        patientOf.insert(it.key(), it.value().IEN);
    const TApplyPreview preview =
        BuildPreview(requests, patientOf, FLastApply->ProviderNames, FLastApply->ProviderName, true);
    tTransferOutcome outcome;
    try {
        const std::optional<tTransferOutcome> sent = SendAfterPreview(
            requests, TApplyPreviewDialog::UndoCaption(), preview, u"Undoing %1 orders\u2026"_s);
        if (!sent)
            return;
        outcome = *sent;
    } catch (const tConnectionLost&) {
        // A reverse transfer that was cut off may have moved some of the orders, so it is not
        // offered a second time.
        FLastApply.reset();
        lblStatusApply->setText(ApplyUnknownStatusText());
        throw;
    }
    // The report reads the patients and names out of FLastApply and must therefore be built before
    // the reset below.
    const TResultsReport report =
        BuildResultsReport(TApplyPreviewDialog::UndoCaption(), requests, outcome.results,
                           FLastApply->Patients, FLastApply->ProviderNames);
    // An undo is not undone in turn.
    FLastApply.reset();
    AfterTransfer(report, outcome,
                  u"Undo Last Apply: %1 of %2 orders moved back, %3 failed"_s.arg(outcome.moved)
                      .arg(outcome.requested)
                      .arg(outcome.failed));
}

void TFormReassignPatients::CopyActivityLog() {
    static_cast<TActivityLogPage*>(pageActivityLog)->CopyLog();
}

void TFormReassignPatients::SaveActivityLogAs() {
    static_cast<TActivityLogPage*>(pageActivityLog)->SaveLogAs();
}

bool TFormReassignPatients::SaveActivityLog(const QString& path, QString* why) const {
    return static_cast<const TActivityLogPage*>(pageActivityLog)->SaveLog(path, why);
}

void TFormReassignPatients::ActionsMainUpdate() {
    // Decides what the person can do from the present state of the trees and the placements. The
    // handlers test their own conditions again where a missing node would matter, because a
    // trigger can be held back and run after the state has changed.
    const bool providerSelected = SelectedProviderNode() != nullptr;
    ActionAddSelected->setEnabled(providerSelected && HasSelectedPatients());
    ActionAddAll->setEnabled(tvCurrentProviderPatients->TopNodeCount() > 0 && providerSelected);
    // A provider or a patient will do here, unlike for the add actions, since UndoSelected handles
    // both.
    ActionUndoSelected->setEnabled(tvNewProviders->Selected() != nullptr);
    ActionUndoAll->setEnabled(tvNewProviders->TopNodeCount() > 0);
    ActionApplyChanges->setEnabled(HasPendingAssignments());
    ActionUndoLastApply->setEnabled(HasUndoableApply());
    if (FCountsDirty)
        UpdateCounts();
}

void TFormReassignPatients::UpdateCounts() {
    // Cleared first, so a change that comes in during the count marks the labels stale again.
    FCountsDirty = false;
    // Adds up the orders of the patients given: two patients with 2 and 3 orders make 5. The sum
    // is 64 bits wide, like the count that the caption takes.
    const auto ordersOf = [this](const tPersonRecords& patients) {
        qint64 orders = 0;
        for (const tPersonRecord& patient : patients)
            orders += fPlacements.OrderCount(patient.IEN);
        return orders;
    };
    const tPersonRecords& left = fPlacements.CurrentPatients();
    lblCurrentPatientsCount->setText(PatientsAndOrdersCaption(left.size(), ordersOf(left)));
    qint64 placed = 0;
    qint64 placedOrders = 0;
    // Moving a patient from one provider to another leaves both totals as they are; only patients
    // crossing between the trees change them.
    for (const PlacedProvider& provider : fPlacements.NewProviders()) {
        placed += provider.Patients.size();
        placedOrders += ordersOf(provider.Patients);
    }
    lblNewProvidersCount->setText(PatientsAndOrdersCaption(placed, placedOrders));
}

QString TFormReassignPatients::HelpSection() const {
    // The section is worked out when help is asked for, not when the key is installed, so it
    // follows the page in front. Any page other than the results and the log counts as the
    // assignment page.
    if (!Pager->isVisible())
        return GuideSection::Starting;
    if (Pager->currentWidget() == pageResults)
        return GuideSection::Results;
    if (Pager->currentWidget() == pageActivityLog)
        return GuideSection::ActivityLog;
    return GuideSection::Reassign;
}

} // namespace zevra
