#include "app/FrmReassignPatients.h"

#include "app/ActionList.h"
#include "app/FrmSelectProvider.h"
#include "broker/TCallport.h"
#include "broker/TZevraUser.h"
#include "common/ui/DesignPixels.h"
#include "common/ui/WindowHelpers.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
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

tPersonRecord PersonOf(const TQXTreeNode* node) {
    tPersonRecord person;
    setPerson(person, node->Text(), node->StringData());
    return person;
}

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
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(true);
    tree->setDropIndicatorShown(false);
    tree->SetNodePiece(0);
}

// The posted connect message.
class ConnectToServerEvent : public QEvent {
public:
    ConnectToServerEvent() : QEvent(TFormReassignPatients::ConnectToServerMessage) {}
};

} // namespace

QString TFormReassignPatients::ApplicationContext() {
    return u"QX KOLT GUI CHART"_s;
}

TFormReassignPatients::TFormReassignPatients(QWidget* parent) : QMainWindow(parent) {
    CreateControls();
    CreateActions();
    fOrderEngine = std::make_unique<tOrderEngine>();
    UpdateCurrentProviderCaption();
    SetMainWindow(this);
}

TFormReassignPatients::TFormReassignPatients(const QStringList& arguments, QWidget* parent)
    : TFormReassignPatients(parent) {
    FArguments = arguments;
}

TFormReassignPatients::~TFormReassignPatients() {
    // The trees' handlers reach into the engine: stop them before it goes.
    tvNewProviders->OnDragOver = nullptr;
    tvNewProviders->OnDragDrop = nullptr;
    ActionsMain->OnUpdate = nullptr;
    fOrderEngine.reset();
    if (MainWindow() == this) {
        SetMainWindow(nullptr);
    }
}

void TFormReassignPatients::CreateControls() {
    setObjectName(u"FormReassignPatients"_s);
    setWindowTitle(u"Reassign Patient Orders"_s);
    QFont tahoma(u"Tahoma"_s);
    tahoma.setPointSize(8); // 13 design pixels at 120 ppi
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
    Pager->setVisible(false);
    clientLayout->addWidget(Pager, 1);

    // --- the assignment page ----------------------------------------------------------------
    pageReassignPatientOrders = NewPanel(u"pageReassignPatientOrders"_s, Pager);
    auto* pageLayout = new QHBoxLayout(pageReassignPatientOrders);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    const int border = Logical(10);
    const int margin = Logical(3);

    pnlLeft = NewPanel(u"pnlLeft"_s, pageReassignPatientOrders);
    // The designed width, and more when a larger font needs it.
    pnlLeft->setMinimumWidth(Logical(337));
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
    tvCurrentProviderPatients = new TQXTreeView(pnlLeft);
    tvCurrentProviderPatients->setObjectName(u"tvCurrentProviderPatients"_s);
    SetTreeDefaults(tvCurrentProviderPatients);
    tvCurrentProviderPatients->SetMultiSelect(true);
    tvCurrentProviderPatients->setRootIsDecorated(false);
    tvCurrentProviderPatients->setDragDropMode(QAbstractItemView::DragOnly);
    leftLayout->addWidget(tvCurrentProviderPatients, 1);
    lblCurrentProviderPatients->setBuddy(tvCurrentProviderPatients);
    pageLayout->addWidget(pnlLeft);

    pnlMiddle = NewPanel(u"pnlMiddle"_s, pageReassignPatientOrders);
    pnlMiddle->setMinimumWidth(Logical(185));
    pnlMiddle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A column of buttons 153 x 33 design pixels, 18 in from the sides, the first 104 down and
    // 6 apart; wider and taller when a larger font needs it.
    auto* middleLayout = new QVBoxLayout(pnlMiddle);
    middleLayout->setContentsMargins(Logical(18), Logical(104), Logical(14), 0);
    middleLayout->setSpacing(Logical(6));
    btnAdd = NewButton(u"btnAdd"_s, pnlMiddle);
    ButtonAddAll = NewButton(u"ButtonAddAll"_s, pnlMiddle);
    ButtonRemove = NewButton(u"ButtonRemove"_s, pnlMiddle);
    ButtonUndoAll = NewButton(u"ButtonUndoAll"_s, pnlMiddle);
    for (QPushButton* button : {btnAdd, ButtonAddAll, ButtonRemove, ButtonUndoAll}) {
        button->setMinimumSize(Logical(153), Logical(33));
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
    lblNewPatientProviders = new QLabel(u"New patient-provider assignments"_s, pnlRight);
    lblNewPatientProviders->setObjectName(u"lblNewPatientProviders"_s);
    lblNewPatientProviders->setAlignment(Qt::AlignHCenter);
    lblNewPatientProviders->setTextFormat(Qt::PlainText);
    rightLayout->addWidget(lblNewPatientProviders);
    tvNewProviders = new TQXTreeView(pnlRight);
    tvNewProviders->setObjectName(u"tvNewProviders"_s);
    SetTreeDefaults(tvNewProviders);
    tvNewProviders->SetMultiSelect(false);
    tvNewProviders->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvNewProviders->setAcceptDrops(true);
    tvNewProviders->viewport()->setAcceptDrops(true);
    tvNewProviders->setDragDropMode(QAbstractItemView::DragDrop);
    rightLayout->addWidget(tvNewProviders, 1);
    lblNewPatientProviders->setBuddy(tvNewProviders);
    pageLayout->addWidget(pnlRight, 1);

    Pager->addTab(pageReassignPatientOrders, u"Reassign Patient Orders"_s);

    // --- the log page -------------------------------------------------------------------------
    pageActivityLog = NewPanel(u"pageActivityLog"_s, Pager);
    auto* logLayout = new QVBoxLayout(pageActivityLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    // The log of a large transfer runs to hundreds of thousands of lines: the memo shows them a line
    // at a time instead of wrapping them into a text document.
    memoActivityLog = new QXLineMemo(pageActivityLog);
    memoActivityLog->setObjectName(u"memoActivityLog"_s);
    memoActivityLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoActivityLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoActivityLog->setReadOnly(false);
    logLayout->addWidget(memoActivityLog);
    Pager->addTab(pageActivityLog, u"Activity Log"_s);
    Pager->setCurrentIndex(0);

    TimerConnection = new QTimer(this);
    TimerConnection->setObjectName(u"TimerConnection"_s);
    TimerConnection->setInterval(1000);
    TimerConnection->setProperty(AnimationTagProperty, 0);
    connect(TimerConnection, &QTimer::timeout, this, [this] { TimerConnectionTimer(); });

    // Tab order: left panel, middle panel, right panel.
    setTabOrder(btnCurrentProvider, tvCurrentProviderPatients);
    setTabOrder(tvCurrentProviderPatients, btnAdd);
    setTabOrder(btnAdd, ButtonAddAll);
    setTabOrder(ButtonAddAll, ButtonRemove);
    setTabOrder(ButtonRemove, ButtonUndoAll);
    setTabOrder(ButtonUndoAll, Button1);
    setTabOrder(Button1, btnApplyChanges);
    setTabOrder(btnApplyChanges, tvNewProviders);

    tvNewProviders->OnDragOver = [this](QObject* Sender, QObject* Source, int X, int Y, TQXDragState State,
                                        bool& Accept) {
        tvNewProvidersDragOver(Sender, Source, X, Y, State, Accept);
    };
    tvNewProviders->OnDragDrop = [this](QObject* Sender, QObject* Source, int X, int Y) {
        Guarded([&] { tvNewProvidersDragDrop(Sender, Source, X, Y); });
    };

    resize(Logical(865), Logical(527));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFormReassignPatients::CreateActions() {
    ActionsMain = new TActionList(this);
    ActionsMain->setObjectName(u"ActionsMain"_s);
    auto action = [this](QAction*& field, const QString& name, const QString& caption, bool enabled,
                         void (TFormReassignPatients::*handler)()) {
        field = new QAction(caption, this);
        field->setObjectName(name);
        field->setEnabled(enabled);
        connect(field, &QAction::triggered, this, [this, handler] {
            Guarded([&] { (this->*handler)(); });
            ActionsMain->RequestUpdate();
        });
        ActionsMain->Add(field);
    };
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

    BindButtonToAction(btnCurrentProvider, ActionChooseCurrentProvider);
    // The button carries its own accelerator; the action's caption has none.
    btnCurrentProvider->setText(u"&Choose Current Provider and Order Dates..."_s);
    BindButtonToAction(btnAdd, ActionAddSelected);
    BindButtonToAction(ButtonAddAll, ActionAddAll);
    BindButtonToAction(ButtonRemove, ActionUndoSelected);
    BindButtonToAction(ButtonUndoAll, ActionUndoAll);
    BindButtonToAction(Button1, ActionAddNewProvider);
    BindButtonToAction(btnApplyChanges, ActionApplyChanges);
    connect(ActionChooseCurrentProvider, &QAction::changed, btnCurrentProvider,
            [this] { btnCurrentProvider->setText(u"&Choose Current Provider and Order Dates..."_s); });

    ActionsMain->OnUpdate = [this] { ActionsMainUpdate(); };
    // Changes made by code rather than by input also count as something that happened.
    for (TQXTreeView* tree : {tvCurrentProviderPatients, tvNewProviders}) {
        connect(tree, &QTreeWidget::itemSelectionChanged, ActionsMain, &TActionList::RequestUpdate);
        connect(tree->model(), &QAbstractItemModel::rowsInserted, ActionsMain, &TActionList::RequestUpdate);
        connect(tree->model(), &QAbstractItemModel::rowsRemoved, ActionsMain, &TActionList::RequestUpdate);
        connect(tree->model(), &QAbstractItemModel::modelReset, ActionsMain, &TActionList::RequestUpdate);
    }
}

template <typename F> void TFormReassignPatients::Guarded(F&& handler) {
    try {
        handler();
    } catch (const EZevraError& e) {
        CurrentUserInterface().MessageBox(e.Message(), windowTitle(), mb::OK | mb::ICONERROR);
    } catch (const std::exception& e) {
        CurrentUserInterface().MessageBox(QString::fromLocal8Bit(e.what()), windowTitle(),
                                          mb::OK | mb::ICONERROR);
    }
}

// --- start-up and closing ------------------------------------------------------------------------

bool TFormReassignPatients::event(QEvent* event) {
    if (event->type() == ConnectToServerMessage) {
        MessageConnectToServer();
        return true;
    }
    return QMainWindow::event(event);
}

void TFormReassignPatients::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFormReassignPatients::FormShow() {
    // Posted, so the window has painted before the connection blocks it; once per window.
    if (FConnectPosted) {
        return;
    }
    FConnectPosted = true;
    QCoreApplication::postEvent(this, new ConnectToServerEvent());
}

void TFormReassignPatients::MessageConnectToServer() {
    if (FConnectionAttempted) {
        return;
    }
    FConnectionAttempted = true;
    TimerConnection->start();
    bool connected = false;
    try {
        connected = FArguments ? ConnectAndSignOn(ApplicationContext(), *FArguments)
                               : ConnectAndSignOn(ApplicationContext());
        if (!connected) {
            // No broker when the server choice was cancelled before any connection was tried.
            if (TCallport* broker = SharedBroker()) {
                TopMostMessageBox(broker->CallportError(), u"Error"_s, mb::OK | mb::ICONERROR);
            }
        }
    } catch (const EZevraError& e) {
        connected = false;
        TopMostMessageBox(e.Message(), u"Error"_s, mb::OK | mb::ICONERROR);
    } catch (const std::exception& e) {
        connected = false;
        TopMostMessageBox(QString::fromLocal8Bit(e.what()), u"Error"_s, mb::OK | mb::ICONERROR);
    }
    FConnected = connected;
    lblConnectingToServer->setVisible(false);
    Pager->setVisible(true);
    TimerConnection->stop();
    ActionsMain->RequestUpdate();
    if (!connected) {
        close();
    }
}

void TFormReassignPatients::TimerConnectionTimer() {
    const bool on = TimerConnection->property(AnimationTagProperty).toInt() != 0;
    TimerConnection->setProperty(AnimationTagProperty, on ? 0 : 1);
    const QString marker = on ? u"><"_s : u"<>"_s;
    lblConnectingToServer->setText(u"Connecting to remote server: %1"_s.arg(marker));
}

bool TFormReassignPatients::FormCloseQuery() {
    return ConfirmDiscardPending();
}

void TFormReassignPatients::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    Guarded([&] { canClose = FormCloseQuery(); });
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TFormReassignPatients::HasPendingAssignments() const {
    for (int i = 0; i < tvNewProviders->TopNodeCount(); ++i) {
        if (tvNewProviders->TopNode(i)->HasChildren()) {
            return true;
        }
    }
    return false;
}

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
    const QLocale locale;
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    lblCurrentProviderPatients->setText(
        u"Patients with qualifying orders"_s + LineBreak +
        u"Provider: %1"_s.arg(fOrderEngine->CurrentProvider().name) + LineBreak +
        u"Orders: %1 to %2"_s.arg(locale.toString(fOrderEngine->DateStart(), shortFormat),
                                  locale.toString(fOrderEngine->DateStop(), shortFormat)));
}

void TFormReassignPatients::ActionChooseCurrentProviderExecute() {
    if (!ConfirmDiscardPending()) {
        return;
    }
    QDate start = fOrderEngine->DateStart();
    QDate stop = fOrderEngine->DateStop();
    tPersonRecord provider = fOrderEngine->CurrentProvider();
    if (!SelectProvider(SelectProviderCurrent, start, stop, provider)) {
        return;
    }
    // Pending assignments belong to the previous provider's orders; provider nodes stay.
    for (int i = 0; i < tvNewProviders->TopNodeCount(); ++i) {
        TQXTreeNode* providerNode = tvNewProviders->TopNode(i);
        while (providerNode->HasChildren()) {
            tvNewProviders->DeleteNode(providerNode->Item(providerNode->Count() - 1));
        }
    }
    fOrderEngine->SetCurrentProvider(provider);
    fOrderEngine->setDateStart(start);
    fOrderEngine->setDateStop(stop);
    UpdateCurrentProviderCaption();
    fOrderEngine->getProviderOrdersFromServer(); // a failed fetch shows as an empty tree
    LoadCurrentProviderPatients();
}

void TFormReassignPatients::LoadCurrentProviderPatients() {
    tvCurrentProviderPatients->BeginUpdate();
    tvCurrentProviderPatients->Clear();
    // One node per patient, where the patient first occurs; the set stands for a search of the
    // nodes added so far, which would make the rebuild quadratic.
    QSet<QString> listed;
    for (const tOrderRecord& order : fOrderEngine->Orders()) {
        if (listed.contains(order.Patient.IEN)) {
            continue;
        }
        listed.insert(order.Patient.IEN);
        tvCurrentProviderPatients->AddNode(nullptr, order.Patient.name, order.Patient.IEN);
    }
    tvCurrentProviderPatients->EndUpdate();
}

TQXTreeNode* TFormReassignPatients::FindNodeByIEN(const TQXTreeView* tree, const tPersonRecord& person) {
    for (TQXTreeNode* node : tree->AllNodes()) {
        if (node->StringData() == person.IEN) {
            return node;
        }
    }
    return nullptr;
}

TQXTreeNode* TFormReassignPatients::FindNewProviderNode(const QString& name) const {
    for (TQXTreeNode* node : tvNewProviders->AllNodes()) {
        if (node->Text() == name) {
            return node;
        }
    }
    return nullptr;
}

void TFormReassignPatients::ActionAddNewProviderExecute() {
    QDate start = fOrderEngine->DateStart();
    QDate stop = fOrderEngine->DateStop();
    tPersonRecord person;
    person.name.clear();
    person.IEN.clear();
    if (SelectProvider(SelectProviderNew, start, stop, person)) {
        AddNewProviderNode(person);
    }
}

void TFormReassignPatients::AddNewProviderNode(const tPersonRecord& person) {
    const QString name = person.name.trimmed();
    if (name.isEmpty() || FindNewProviderNode(name)) {
        return;
    }
    TQXTreeNode* node = tvNewProviders->AddNode(nullptr, name, person.IEN);
    tvNewProviders->SetSelected(node);
}

// --- placing patients ------------------------------------------------------------------------------

tPersonRecords TFormReassignPatients::AllCurrentPatients() const {
    tPersonRecords persons;
    const QList<TQXTreeNode*> nodes = tvCurrentProviderPatients->AllNodes();
    persons.reserve(nodes.size());
    for (const TQXTreeNode* node : nodes) {
        persons.append(PersonOf(node));
    }
    return persons;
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

TQXTreeNode* TFormReassignPatients::SelectedProviderNode() const {
    TQXTreeNode* node = tvNewProviders->Selected();
    return node && node->Level() == 0 ? node : nullptr;
}

void TFormReassignPatients::AssignPatients(TQXTreeNode* node, const tPersonRecords& persons) {
    if (!node) {
        return;
    }
    if (node->Level() > 0 && node->Parent()) {
        node = node->Parent();
    }
    for (const tPersonRecord& person : persons) {
        tvNewProviders->AddNode(node, person.name, person.IEN);
    }
    tvNewProviders->expandAll();
}

void TFormReassignPatients::RemoveFromCurrentPatients(const tPersonRecords& persons) {
    if (persons.isEmpty()) {
        return;
    }
    tvCurrentProviderPatients->BeginUpdate();
    // The nodes of each IEN in tree order, taken from the front one person at a time: the
    // first node with that IEN each time, without a search per person.
    QHash<QString, QList<TQXTreeNode*>> byIEN;
    const QList<TQXTreeNode*> nodes = tvCurrentProviderPatients->AllNodes();
    for (TQXTreeNode* node : nodes) {
        byIEN[node->StringData()].append(node);
    }
    QList<TQXTreeNode*> doomed;
    for (const tPersonRecord& person : persons) {
        auto found = byIEN.find(person.IEN);
        if (found != byIEN.end() && !found->isEmpty()) {
            doomed.append(found->takeFirst());
        }
    }
    if (doomed.size() == nodes.size()) {
        tvCurrentProviderPatients->Clear();
    } else {
        for (TQXTreeNode* node : std::as_const(doomed)) {
            tvCurrentProviderPatients->DeleteNode(node);
        }
    }
    tvCurrentProviderPatients->EndUpdate();
}

void TFormReassignPatients::ActionAddSelectedExecute() {
    TQXTreeNode* provider = SelectedProviderNode();
    if (!provider) {
        return;
    }
    const tPersonRecords persons = SelectedCurrentPatients();
    AssignPatients(provider, persons);
    RemoveFromCurrentPatients(persons);
}

void TFormReassignPatients::ActionAddAllExecute() {
    TQXTreeNode* provider = SelectedProviderNode();
    if (!provider) {
        return;
    }
    const tPersonRecords persons = AllCurrentPatients();
    AssignPatients(provider, persons);
    RemoveFromCurrentPatients(persons);
}

void TFormReassignPatients::tvNewProvidersDragOver(QObject* Sender, QObject* Source, int X, int Y,
                                                   TQXDragState State, bool& Accept) {
    Q_UNUSED(Sender);
    Q_UNUSED(State);
    Accept = false;
    if (!tvNewProviders->GetNodeAt(X, Y)) {
        return;
    }
    if (Source == tvCurrentProviderPatients) {
        Accept = true;
    } else if (Source == tvNewProviders) {
        const TQXTreeNode* selected = tvNewProviders->Selected();
        Accept = selected && selected->Level() > 0;
    }
}

void TFormReassignPatients::tvNewProvidersDragDrop(QObject* Sender, QObject* Source, int X, int Y) {
    Q_UNUSED(Sender);
    TQXTreeNode* target = tvNewProviders->GetNodeAt(X, Y);
    if (!target) {
        return;
    }
    if (target->Level() > 0 && target->Parent()) {
        target = target->Parent();
    }
    if (Source == tvCurrentProviderPatients) {
        const tPersonRecords persons = SelectedCurrentPatients();
        if (!persons.isEmpty()) {
            AssignPatients(target, persons);
            RemoveFromCurrentPatients(persons);
        }
    } else if (Source == tvNewProviders) {
        TQXTreeNode* moving = tvNewProviders->Selected();
        if (moving && moving->Level() > 0) {
            moving->MoveTo(target, naAddChild);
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
    tvCurrentProviderPatients->BeginUpdate();
    if (node->Level() > 0) {
        tvCurrentProviderPatients->AddNode(nullptr, node->Text(), node->StringData());
    } else {
        for (int i = 0; i < node->Count(); ++i) {
            const TQXTreeNode* patient = node->Item(i);
            tvCurrentProviderPatients->AddNode(nullptr, patient->Text(), patient->StringData());
        }
    }
    tvCurrentProviderPatients->EndUpdate();
    tvNewProviders->DeleteNode(node);
}

void TFormReassignPatients::ActionUndoAllExecute() {
    tPersonRecords placed;
    for (const TQXTreeNode* node : tvNewProviders->AllNodes()) {
        if (node->Level() == 1) {
            placed.append(PersonOf(node));
        }
    }
    tvNewProviders->Clear();
    tvCurrentProviderPatients->BeginUpdate();
    for (const tPersonRecord& person : std::as_const(placed)) {
        tvCurrentProviderPatients->AddNode(nullptr, person.name, person.IEN);
    }
    tvCurrentProviderPatients->EndUpdate();
}

// --- applying -------------------------------------------------------------------------------------

tReassignOrderRecords TFormReassignPatients::BuildReassignments() const {
    tReassignOrderRecords requests;
    TCallport* broker = SharedBroker();
    const QString requester = broker ? broker->User().DUZ() : QString();
    const tPersonRecord& oldProvider = fOrderEngine->CurrentProvider();
    const QDate effective = fOrderEngine->DateStop();

    // The engine's orders by patient, in list order: one pass over the orders instead of a
    // search of all of them for every placed patient.
    const tOrderRecords& orders = fOrderEngine->Orders();
    QHash<QString, QList<qsizetype>> ordersOf;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        ordersOf[orders.at(i).Patient.IEN].append(i);
    }

    QString newProviderIEN = u"0"_s;
    for (const TQXTreeNode* node : tvNewProviders->AllNodes()) {
        if (node->HasChildren()) {
            newProviderIEN = node->StringData();
        }
        if (node->Level() != 1) {
            continue;
        }
        const auto found = ordersOf.constFind(node->StringData());
        if (found == ordersOf.cend()) {
            continue;
        }
        for (const qsizetype index : *found) {
            tReassignOrderRecord request;
            request.requesterIEN = requester;
            request.oldProviderIEN = oldProvider.IEN;
            request.newProviderIEN = newProviderIEN;
            request.effectiveDate = effective;
            request.orderIEN = orders.at(index).OrderIEN;
            requests.append(request);
        }
    }
    return requests;
}

void TFormReassignPatients::RefreshAfterApply() {
    tvNewProviders->Clear();
    fOrderEngine->getProviderOrdersFromServer();
    LoadCurrentProviderPatients();
}

void TFormReassignPatients::ShowActivityLog() {
    memoActivityLog->setUpdatesEnabled(false);
    memoActivityLog->setPlainText(fOrderEngine->ActivityLog());
    memoActivityLog->setUpdatesEnabled(true);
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

void TFormReassignPatients::ActionApplyChangesExecute() {
    int failures = 0;
    {
        // A failing call leaves here: both trees stay as they are and the log page is not refreshed.
        // The requests are let go before the refresh reads the new lists.
        const tReassignOrderRecords requests = BuildReassignments();
        failures = fOrderEngine->reassignOrders(requests);
    }
    RefreshAfterApply();
    ShowActivityLog();
    TopMostMessageBox(ApplyResultText(failures), ApplyResultCaption(failures), mb::OK);
}

void TFormReassignPatients::ActionsMainUpdate() {
    const bool providerSelected = SelectedProviderNode() != nullptr;
    ActionAddSelected->setEnabled(providerSelected && HasSelectedPatients());
    ActionAddAll->setEnabled(tvCurrentProviderPatients->TopNodeCount() > 0 && providerSelected);
    ActionUndoSelected->setEnabled(tvNewProviders->Selected() != nullptr);
    ActionUndoAll->setEnabled(tvNewProviders->TopNodeCount() > 0);
    ActionApplyChanges->setEnabled(HasPendingAssignments());
}

} // namespace zevra
