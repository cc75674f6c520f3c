// The assignment page of the main window end to end against the real zevra-server's demo data:
// choosing the current provider and dates in the real provider dialog, adding new providers,
// placing patients by Add Selected, Add All and drag and drop (through the drop handlers and by
// real mouse drags), the two undo actions, the enabled states of the idle-time update, and
// applying, checked against the server's own data, with both result boxes.

#include "MainWindowFixture.h"

#include "LoggedCalls.h"
#include "net/CallArgs.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>

#include <set>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

const QString Discard = u"Pending assignments will be lost! OK to discard and continue?"_s;

} // namespace

class TestMainWindowAssign : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void choosingProviderFillsLeftTree();
    void typedDatesReachTheOrderFetch();
    void newProviderDialogAndSameProviderTwice();
    void currentProviderAndAliasRefused();
    void addSelectedAndAddAll();
    void dropHandlers();
    void mouseDragFromLeftTree();
    void mouseDragInsideRightTree();
    void undoSelectedAndUndoAll();
    void newCurrentProviderAsksFirst();
    void applyMovesExactlyThePlacedPatients();
    void applyReportsTwoFailures();
    void failedTransferCallKeepsEverything();

private:
    // Opens the window, signed on, with CHEN,WEI's patients of the last two years on the left.
    void OpenWithCurrentProvider();
    TFormReassignPatients& W() { return *FSigned->Window; }
    // Lets the idle-time update run after the last change.
    void Settle() { QTRY_VERIFY(!FSigned->Window->ActionsMain->UpdatePending()); }
    // Selects left-tree nodes by a click (the first) and Ctrl+clicks (the rest).
    void SelectLeft(const QList<TQXTreeNode*>& nodes);
    void SelectRight(TQXTreeNode* node);
    TQXTreeNode* ProviderNode(const QString& ien) const;
    TQXTreeNode* LeftNode(const QString& ien) const;
    // The left-tree patients (IENs) with at least `orders` orders, in tree order.
    QStringList PatientsWithOrders(int orders) const;

    ServerProcess FServer;
    GuiUserInterface FUi;
    std::unique_ptr<SignedOnWindow> FSigned;
    QStringList FCurrentOrders; // the "QXQ3 EN" lines when the window was opened
};

void TestMainWindowAssign::initTestCase() {
    ServerProcess::Options options;
    options.faults = true; // "ZZ FAULT" makes a transfer call fail
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestMainWindowAssign::init() {
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
    FSigned = std::make_unique<SignedOnWindow>(FServer);
}

void TestMainWindowAssign::cleanup() {
    // Whatever a test did, the trees show the window's placements node for node.
    if (FSigned->Window) {
        const PlacementModel& placements = W().Placements();
        QStringList left;
        for (const tPersonRecord& patient : placements.CurrentPatients())
            left << patient.name + u'/' + patient.IEN;
        QStringList right;
        for (const PlacedProvider& provider : placements.NewProviders()) {
            right << provider.Provider.name + u'/' + provider.Provider.IEN;
            for (const tPersonRecord& patient : provider.Patients)
                right << u"  "_s + patient.name + u'/' + patient.IEN;
        }
        QCOMPARE(Outline(W().tvCurrentProviderPatients), left);
        QCOMPARE(Outline(W().tvNewProviders), right);
    }
    FSigned.reset();
    WidgetUserInterface::ClearAnswers();
}

void TestMainWindowAssign::OpenWithCurrentProvider() {
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    FCurrentOrders = FSigned->OrdersOf(Current, RangeStart(), RangeStop());
    QVERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5);
}

void TestMainWindowAssign::SelectLeft(const QList<TQXTreeNode*>& nodes) {
    TQXTreeView* tree = W().tvCurrentProviderPatients;
    bool first = true;
    for (TQXTreeNode* node : nodes) {
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                          PointOf(tree, node));
        first = false;
    }
}

void TestMainWindowAssign::SelectRight(TQXTreeNode* node) {
    TQXTreeView* tree = W().tvNewProviders;
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(tree, node));
}

TQXTreeNode* TestMainWindowAssign::ProviderNode(const QString& ien) const {
    const TQXTreeView* tree = FSigned->Window->tvNewProviders;
    for (int i = 0; i < tree->TopNodeCount(); ++i)
        if (tree->TopNode(i)->StringData() == ien)
            return tree->TopNode(i);
    return nullptr;
}

TQXTreeNode* TestMainWindowAssign::LeftNode(const QString& ien) const {
    tPersonRecord person;
    setPerson(person, QString(), ien);
    return TFormReassignPatients::FindNodeByIEN(FSigned->Window->tvCurrentProviderPatients, person);
}

QStringList TestMainWindowAssign::PatientsWithOrders(int orders) const {
    QStringList patients;
    for (const TQXTreeNode* node : FSigned->Window->tvCurrentProviderPatients->AllNodes())
        if (FSigned->Window->OrderEngine().ordersForPatient(node->StringData()).size() >= orders)
            patients << node->StringData();
    return patients;
}

// ---------------------------------------------------------------------------------------------------

void TestMainWindowAssign::choosingProviderFillsLeftTree() {
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    QString caption;
    bool datesShown = false;
    QString chosenText;
    DialogChoice choice;
    choice.providerIEN = Current;
    choice.start = RangeStart();
    choice.stop = RangeStop();
    choice.caption = &caption;
    choice.datesShown = &datesShown;
    choice.chosenText = &chosenText;
    ChooseInDialogWhenShown(choice);
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QCOMPARE(caption, u"Select Current Provider and Order Dates"_s);
    QVERIFY(datesShown);

    // One node per patient, in the order each first occurs among the server's lines.
    const QStringList lines = FSigned->OrdersOf(Current, RangeStart(), RangeStop());
    QVERIFY(lines.size() > 10);
    const QList<Patient> expected = PatientsInFirstOrderOrder(lines);
    QVERIFY(expected.size() < lines.size()); // some patient has several orders
    QCOMPARE(PatientsOf(W().tvCurrentProviderPatients->AllNodes()), expected);

    const tOrderEngine& engine = W().OrderEngine();
    QCOMPARE(engine.CurrentProvider().IEN, Current);
    QCOMPARE(engine.CurrentProvider().name, chosenText);
    QCOMPARE(engine.DateStart(), RangeStart());
    QCOMPARE(engine.DateStop(), RangeStop());
    QCOMPARE(engine.Orders().size(), lines.size());
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QCOMPARE(W().lblCurrentProviderPatients->text(),
             u"Patients with qualifying orders\r\nProvider: %1\r\nOrders: %2 to %3"_s.arg(
                 chosenText, locale.toString(RangeStart(), format), locale.toString(RangeStop(), format)));
    // Nothing is placed yet: applying stays disabled, as do the actions that need a provider.
    Settle();
    QVERIFY(!W().ActionApplyChanges->isEnabled());
    QVERIFY(!W().ActionAddSelected->isEnabled());
    QVERIFY(!W().ActionAddAll->isEnabled());
    QVERIFY(!W().ActionUndoAll->isEnabled());
}

void TestMainWindowAssign::typedDatesReachTheOrderFetch() {
    // Dates typed into the boxes, without the picker, are the dates the orders are fetched for.
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    const QDate start = QDate::currentDate().addDays(-700);
    const QDate stop = QDate::currentDate().addDays(-20);
    DialogChoice choice;
    choice.providerIEN = Current;
    choice.startText = u"%1/%2/%3"_s.arg(start.month()).arg(start.day()).arg(start.year());
    choice.stopText = u"%1/%2/%3"_s.arg(stop.month()).arg(stop.day()).arg(stop.year());
    ChooseInDialogWhenShown(choice);
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QCOMPARE(W().OrderEngine().DateStart(), start);
    QCOMPARE(W().OrderEngine().DateStop(), stop);

    // The last "QXQ3 EN" sent: the provider and the two typed days, exactly.
    const QList<QStringList> fetches = LoggedParams(u"QXQ3 EN"_s);
    QVERIFY(!fetches.isEmpty());
    const QStringList sent = fetches.last();
    const auto day = [](QDate d) { return FloatParamText(ToVTDateTime(QDateTime(d, QTime(0, 0)))); };
    QCOMPARE(sent, (QStringList{u"literal\t"_s + Current, u"literal\t"_s + day(start),
                                u"literal\t"_s + day(stop)}));
    QCOMPARE(PatientsOf(W().tvCurrentProviderPatients->AllNodes()),
             PatientsInFirstOrderOrder(FSigned->OrdersOf(Current, start, stop)));
}

void TestMainWindowAssign::newProviderDialogAndSameProviderTwice() {
    OpenWithCurrentProvider();
    QString caption;
    bool datesShown = true;
    QString chosenText;
    DialogChoice choice;
    choice.providerIEN = NewX;
    choice.caption = &caption;
    choice.datesShown = &datesShown;
    choice.chosenText = &chosenText;
    ChooseInDialogWhenShown(choice);
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QCOMPARE(caption, u"Add New Provider"_s);
    QVERIFY(!datesShown);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);
    TQXTreeNode* node = W().tvNewProviders->TopNode(0);
    QCOMPARE(node->StringData(), NewX);
    QCOMPARE(node->Text(), chosenText.trimmed());
    QCOMPARE(W().tvNewProviders->Selected(), node);

    // The same provider again: still one node.
    FSigned->AddNewProvider(NewX);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);
    // OK without choosing anybody adds nothing.
    ChooseInDialogWhenShown(DialogChoice{});
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);
    // Cancel adds nothing either.
    DialogChoice cancel;
    cancel.cancel = true;
    ChooseInDialogWhenShown(cancel);
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);

    // A provider whose name equals a placed patient's name adds nothing; blanks around a name
    // are trimmed before comparing; an empty name adds nothing.
    TQXTreeNode* patient = W().tvCurrentProviderPatients->TopNode(0);
    SelectLeft({patient});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    const QString patientName = patient->Text();
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    tPersonRecord namesake;
    setPerson(namesake, u"  "_s + patientName + u" "_s, u"999"_s);
    W().AddNewProviderNode(namesake);
    tPersonRecord blank;
    setPerson(blank, u"   "_s, u"998"_s);
    W().AddNewProviderNode(blank);
    tPersonRecord padded;
    setPerson(padded, u"  "_s + chosenText + u"  "_s, NewX);
    W().AddNewProviderNode(padded);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);
    QCOMPARE(W().tvNewProviders->NodeCount(), 2);
    QVERIFY(BoxesAfterPreview().isEmpty());
}

void TestMainWindowAssign::currentProviderAndAliasRefused() {
    // A provider is a person: the current provider, and a synonym line of a provider listed
    // already, are refused with a box that says why, and add nothing.
    OpenWithCurrentProvider();
    const QString barker = e2e::ReadOnlyDatabase(FServer.DatabasePath())
                               .Rows("SELECT ien FROM person WHERE name = 'BARKER,THOMAS R'")
                               .value(0)
                               .value(0)
                               .toString();
    QVERIFY(!barker.isEmpty());
    WidgetUserInterface::ClearAskedBoxes();

    // Refused while the dialog stays open (closed here with Escape).
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    DialogChoice currentOne;
    currentOne.providerIEN = Current;
    bool currentStayed = false;
    currentOne.stayedOpen = &currentStayed;
    ChooseInDialogWhenShown(currentOne);
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QVERIFY(currentStayed);
    QCOMPARE(W().tvNewProviders->NodeCount(), 0);
    QCOMPARE(BoxesAfterPreview().size(), 1);
    const auto current = BoxesAfterPreview().at(0);
    QCOMPARE(current.Caption, u"Add New Provider"_s);
    QVERIFY2(current.Text.contains(W().OrderEngine().CurrentProvider().name), qPrintable(current.Text));
    QVERIFY2(current.Text.contains(u"current provider"_s), qPrintable(current.Text));

    DialogChoice own;
    own.providerIEN = barker;
    QString ownText;
    own.chosenText = &ownText;
    ChooseInDialogWhenShown(own);
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QVERIFY2(ownText.startsWith(u"BARKER,THOMAS R"_s), qPrintable(ownText));
    QCOMPARE(Outline(W().tvNewProviders), QStringList{ownText.trimmed() + u'/' + barker});
    QCOMPARE(BoxesAfterPreview().size(), 1);
    DialogChoice alias;
    alias.providerIEN = barker;
    alias.synonymLine = true;
    QString aliasText;
    alias.chosenText = &aliasText;
    bool aliasStayed = false;
    alias.stayedOpen = &aliasStayed;
    ChooseInDialogWhenShown(alias);
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QVERIFY2(aliasText.startsWith(u"BARKER,TOM <BARKER,THOMAS R>"_s), qPrintable(aliasText));
    QVERIFY(aliasStayed);
    QCOMPARE(Outline(W().tvNewProviders), QStringList{ownText.trimmed() + u'/' + barker});
    QCOMPARE(BoxesAfterPreview().size(), 2);
    const auto same = BoxesAfterPreview().at(1);
    QCOMPARE(same.Caption, u"Add New Provider"_s);
    QVERIFY2(same.Text.contains(aliasText.trimmed()) &&
                 same.Text.contains(u"same provider as "_s + ownText.trimmed()),
             qPrintable(same.Text));
    Settle();
    QVERIFY(!W().ActionApplyChanges->isEnabled());
}

void TestMainWindowAssign::addSelectedAndAddAll() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    FSigned->AddNewProvider(NewY);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    TQXTreeView* right = W().tvNewProviders;
    const QList<Patient> before = PatientsOf(left->AllNodes());

    // Add Selected with two patients selected (Ctrl+click) and provider X selected.
    SelectRight(ProviderNode(NewX));
    QList<TQXTreeNode*> picked = {left->TopNode(1), left->TopNode(3)};
    SelectLeft(picked);
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QVERIFY(W().ButtonAddAll->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    QList<Patient> remaining = before;
    const Patient p1 = remaining.takeAt(1);
    const Patient p3 = remaining.takeAt(2);
    QCOMPARE(PatientsOf(left->AllNodes()), remaining);
    TQXTreeNode* x = ProviderNode(NewX);
    QCOMPARE(x->Count(), 2);
    QCOMPARE(PatientsOf({x->Item(0), x->Item(1)}), (QList<Patient>{p1, p3}));
    QVERIFY(x->Expanded());
    QTRY_VERIFY(W().ActionApplyChanges->isEnabled());

    // A patient node selected on the right: Add Selected and Add All are disabled.
    SelectLeft({left->TopNode(0)});
    SelectRight(x->Item(0));
    Settle();
    QVERIFY(!W().btnAdd->isEnabled());
    QVERIFY(!W().ButtonAddAll->isEnabled());
    QVERIFY(W().ButtonRemove->isEnabled());
    // ... and running the action anyway changes nothing.
    W().ActionAddSelectedExecute();
    W().ActionAddAllExecute();
    QCOMPARE(PatientsOf(left->AllNodes()), remaining);

    // Add All under Y: every remaining patient, in tree order; the left tree is then empty.
    SelectRight(ProviderNode(NewY));
    QTRY_VERIFY(W().ButtonAddAll->isEnabled());
    QTest::mouseClick(W().ButtonAddAll, Qt::LeftButton);
    QCOMPARE(left->NodeCount(), 0);
    TQXTreeNode* y = ProviderNode(NewY);
    QList<TQXTreeNode*> underY;
    for (int i = 0; i < y->Count(); ++i)
        underY << y->Item(i);
    QCOMPARE(PatientsOf(underY), remaining);
    Settle();
    QVERIFY(!W().ButtonAddAll->isEnabled());
    QVERIFY(!W().btnAdd->isEnabled());
    QVERIFY(W().btnApplyChanges->isEnabled());
    QCOMPARE(right->TopNodeCount(), 2);
}

void TestMainWindowAssign::dropHandlers() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    FSigned->AddNewProvider(NewY);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    TQXTreeView* right = W().tvNewProviders;
    auto over = [&](QObject* source, QPoint at) {
        bool accept = true;
        W().tvNewProvidersDragOver(right, source, at.x(), at.y(), dsDragMove, accept);
        return accept;
    };

    // From the left tree onto provider X.
    SelectRight(ProviderNode(NewX));
    const Patient a = PatientsOf({left->TopNode(0)}).first();
    SelectLeft({left->TopNode(0)});
    QVERIFY(over(left, PointOf(right, ProviderNode(NewX))));
    W().tvNewProvidersDragDrop(right, left, PointOf(right, ProviderNode(NewX)).x(),
                               PointOf(right, ProviderNode(NewX)).y());
    QCOMPARE(PatientsOf({ProviderNode(NewX)->Item(0)}).first(), a);
    QVERIFY(!LeftNode(a.ien));

    // Onto a patient node: placed under that patient's provider.
    const QList<Patient> two = PatientsOf({left->TopNode(0), left->TopNode(1)});
    SelectLeft({left->TopNode(0), left->TopNode(1)});
    const QPoint onPatient = PointOf(right, ProviderNode(NewX)->Item(0));
    QVERIFY(over(left, onPatient));
    W().tvNewProvidersDragDrop(right, left, onPatient.x(), onPatient.y());
    QCOMPARE(ProviderNode(NewX)->Count(), 3);
    QCOMPARE(PatientsOf({ProviderNode(NewX)->Item(1), ProviderNode(NewX)->Item(2)}), two);
    QCOMPARE(ProviderNode(NewY)->Count(), 0);

    // Empty space below the last row is refused, from either tree.
    const QPoint empty(10, right->viewport()->height() - 3);
    QCOMPARE(right->GetNodeAt(empty.x(), empty.y()), nullptr);
    SelectLeft({left->TopNode(0)});
    QVERIFY(!over(left, empty));
    // A drag from anywhere else is refused.
    QVERIFY(!over(W().memoActivityLog, PointOf(right, ProviderNode(NewY))));
    QVERIFY(!over(nullptr, PointOf(right, ProviderNode(NewY))));

    // Inside the right tree: a provider node is refused, a patient node accepted.
    SelectRight(ProviderNode(NewX));
    QVERIFY(!over(right, PointOf(right, ProviderNode(NewY))));
    TQXTreeNode* moving = ProviderNode(NewX)->Item(0);
    SelectRight(moving);
    QVERIFY(over(right, PointOf(right, ProviderNode(NewY))));
    const QPoint onY = PointOf(right, ProviderNode(NewY));
    W().tvNewProvidersDragDrop(right, right, onY.x(), onY.y());
    QCOMPARE(ProviderNode(NewY)->Count(), 1);
    QCOMPARE(ProviderNode(NewY)->Item(0)->StringData(), a.ien);
    QCOMPARE(ProviderNode(NewX)->Count(), 2);

    // Onto its own provider (here through a sibling patient node): to the end of its patients.
    TQXTreeNode* firstOfX = ProviderNode(NewX)->Item(0);
    const QString firstIEN = firstOfX->StringData();
    SelectRight(firstOfX);
    const QPoint onSibling = PointOf(right, ProviderNode(NewX)->Item(1));
    QVERIFY(over(right, onSibling));
    W().tvNewProvidersDragDrop(right, right, onSibling.x(), onSibling.y());
    QCOMPARE(ProviderNode(NewX)->Count(), 2);
    QCOMPARE(ProviderNode(NewX)->Item(1)->StringData(), firstIEN);

    // The left tree holds exactly the patients that were not placed.
    QSet<QString> placed;
    for (const TQXTreeNode* node : right->AllNodes())
        if (node->Level() == 1)
            placed.insert(node->StringData());
    QCOMPARE(placed.size(), 3);
    for (const TQXTreeNode* node : left->AllNodes())
        QVERIFY(!placed.contains(node->StringData()));
    QCOMPARE(left->NodeCount() + 3, PatientsInFirstOrderOrder(FCurrentOrders).size());
}

void TestMainWindowAssign::mouseDragFromLeftTree() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    TQXTreeView* right = W().tvNewProviders;
    QVERIFY(QTest::qWaitForWindowExposed(FSigned->Window.get()));
    // Patients 0 and 2 selected, the drag taken from patient 2 with the mouse.
    const QList<Patient> dragged = PatientsOf({left->TopNode(0), left->TopNode(2)});
    SelectLeft({left->TopNode(0), left->TopNode(2)});
    std::unique_ptr<QMimeData> carried = MouseDrag(left, left->TopNode(2), Qt::ControlModifier);
    QVERIFY2(carried, "the mouse drag from the left tree started a drag");
    QCOMPARE(PatientsOf(left->SelectedNodes()), dragged);

    // Over empty space the drop is refused and nothing changes.
    const DropOutcome refused =
        DeliverDrop(right, carried.get(), QPoint(10, right->viewport()->height() - 3));
    QVERIFY(!refused.dropAccepted);
    QCOMPARE(ProviderNode(NewX)->Count(), 0);

    const DropOutcome outcome = DeliverDrop(right, carried.get(), PointOf(right, ProviderNode(NewX)));
    QVERIFY(outcome.moveAccepted);
    QVERIFY(outcome.dropAccepted);
    TQXTreeNode* x = ProviderNode(NewX);
    QCOMPARE(x->Count(), 2);
    QCOMPARE(PatientsOf({x->Item(0), x->Item(1)}), dragged);
    QVERIFY(!LeftNode(dragged.at(0).ien));
    QVERIFY(!LeftNode(dragged.at(1).ien));
}

void TestMainWindowAssign::mouseDragInsideRightTree() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    FSigned->AddNewProvider(NewY);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    TQXTreeView* right = W().tvNewProviders;
    QVERIFY(QTest::qWaitForWindowExposed(FSigned->Window.get()));
    SelectRight(ProviderNode(NewX));
    SelectLeft({left->TopNode(0)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    const QString patientIEN = ProviderNode(NewX)->Item(0)->StringData();

    // Dragging the provider node itself: the press selects it, and the drop is refused.
    std::unique_ptr<QMimeData> providerDrag = MouseDrag(right, ProviderNode(NewX));
    QVERIFY2(providerDrag, "the mouse drag of the provider node started a drag");
    QCOMPARE(right->Selected(), ProviderNode(NewX));
    const DropOutcome refused = DeliverDrop(right, providerDrag.get(), PointOf(right, ProviderNode(NewY)));
    QVERIFY(!refused.dropAccepted);
    QCOMPARE(ProviderNode(NewX)->Count(), 1);
    QCOMPARE(ProviderNode(NewY)->Count(), 0);

    // Dragging the patient node onto provider Y moves it there.
    std::unique_ptr<QMimeData> patientDrag = MouseDrag(right, ProviderNode(NewX)->Item(0));
    QVERIFY2(patientDrag, "the mouse drag of the patient node started a drag");
    const DropOutcome moved = DeliverDrop(right, patientDrag.get(), PointOf(right, ProviderNode(NewY)));
    QVERIFY(moved.dropAccepted);
    QCOMPARE(ProviderNode(NewX)->Count(), 0);
    QCOMPARE(ProviderNode(NewY)->Count(), 1);
    QCOMPARE(ProviderNode(NewY)->Item(0)->StringData(), patientIEN);
}

void TestMainWindowAssign::undoSelectedAndUndoAll() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    FSigned->AddNewProvider(NewY);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    TQXTreeView* right = W().tvNewProviders;
    const QList<Patient> all = PatientsOf(left->AllNodes());

    // Three patients under X, one under Y.
    SelectRight(ProviderNode(NewX));
    SelectLeft({left->TopNode(0), left->TopNode(1), left->TopNode(2)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    SelectRight(ProviderNode(NewY));
    SelectLeft({left->TopNode(0)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    QCOMPARE(PatientsOf(left->AllNodes()), all.mid(4));

    // Undo Selected on provider X: its three patients go to the end of the left tree, in
    // order, and X goes.
    SelectRight(ProviderNode(NewX));
    QTRY_VERIFY(W().ButtonRemove->isEnabled());
    QTest::mouseClick(W().ButtonRemove, Qt::LeftButton);
    QCOMPARE(ProviderNode(NewX), nullptr);
    QCOMPARE(PatientsOf(left->AllNodes()), all.mid(4) + all.mid(0, 3));

    // Undo Selected on a patient node: it goes back, its provider stays.
    SelectRight(ProviderNode(NewY)->Item(0));
    QTRY_VERIFY(W().ButtonRemove->isEnabled());
    QTest::mouseClick(W().ButtonRemove, Qt::LeftButton);
    QVERIFY(ProviderNode(NewY));
    QCOMPARE(ProviderNode(NewY)->Count(), 0);
    QCOMPARE(PatientsOf(left->AllNodes()), all.mid(4) + all.mid(0, 3) + all.mid(3, 1));

    // Undo Selected on a provider without patients removes it.
    SelectRight(ProviderNode(NewY));
    QTRY_VERIFY(W().ButtonRemove->isEnabled());
    QTest::mouseClick(W().ButtonRemove, Qt::LeftButton);
    QCOMPARE(right->NodeCount(), 0);
    Settle();
    QVERIFY(!W().ButtonRemove->isEnabled());
    QVERIFY(!W().ButtonUndoAll->isEnabled());

    // Undo All: every placed patient back in tree order, and the provider nodes gone too.
    FSigned->AddNewProvider(NewX);
    FSigned->AddNewProvider(NewY);
    const QList<Patient> leftBefore = PatientsOf(left->AllNodes());
    SelectRight(ProviderNode(NewY));
    SelectLeft({left->TopNode(5)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    SelectRight(ProviderNode(NewX));
    SelectLeft({left->TopNode(0), left->TopNode(1)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    // Tree order: X (added first) with its two, then Y with its one.
    const QList<Patient> placedInTreeOrder = {leftBefore.at(0), leftBefore.at(1), leftBefore.at(5)};
    QList<Patient> expected = leftBefore;
    expected.removeAt(5);
    expected.removeAt(1);
    expected.removeAt(0);
    expected += placedInTreeOrder;
    QTRY_VERIFY(W().ButtonUndoAll->isEnabled());
    QTest::mouseClick(W().ButtonUndoAll, Qt::LeftButton);
    QCOMPARE(right->NodeCount(), 0);
    QCOMPARE(PatientsOf(left->AllNodes()), expected);
    Settle();
    QVERIFY(!W().ActionApplyChanges->isEnabled());
    QVERIFY(!W().ActionUndoAll->isEnabled());
}

void TestMainWindowAssign::newCurrentProviderAsksFirst() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    SelectRight(ProviderNode(NewX));
    SelectLeft({left->TopNode(0)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    const QStringList rightBefore = Outline(W().tvNewProviders);
    const QStringList leftBefore = Outline(left);
    WidgetUserInterface::ClearAskedBoxes();

    // Cancel in the confirmation: no dialog, nothing changes.
    WidgetUserInterface::QueueAnswers({mb::IDCANCEL});
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QCOMPARE(BoxesAfterPreview().size(), 1);
    QCOMPARE(BoxesAfterPreview().at(0).Text, Discard);
    QCOMPARE(BoxesAfterPreview().at(0).Flags & mb::DEFMASK, mb::DEFBUTTON2);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);
    QCOMPARE(Outline(left), leftBefore);

    // OK, then Cancel in the dialog: everything stays.
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    DialogChoice cancel;
    cancel.cancel = true;
    ChooseInDialogWhenShown(cancel);
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);
    QCOMPARE(Outline(left), leftBefore);
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Current);

    // OK, then another provider: placed patients are gone, provider nodes stay, the left tree
    // lists the new provider's patients.
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    FSigned->ChooseCurrentProvider(Second, RangeStart(), RangeStop());
    QCOMPARE(BoxesAfterPreview().size(), 3);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);
    QCOMPARE(ProviderNode(NewX)->Count(), 0);
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Second);
    QCOMPARE(PatientsOf(left->AllNodes()),
             PatientsInFirstOrderOrder(FSigned->OrdersOf(Second, RangeStart(), RangeStop())));

    // With nothing placed, choosing again asks nothing.
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QCOMPARE(BoxesAfterPreview().size(), 3);
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Current);
}

void TestMainWindowAssign::applyMovesExactlyThePlacedPatients() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    FSigned->AddNewProvider(NewY);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    const QStringList several = PatientsWithOrders(2);
    QVERIFY2(!several.isEmpty(), "a patient with two orders");
    // A (two or more orders) by Add Selected under X, B by a drop on Y.
    const QString a = several.first();
    QString b;
    for (const TQXTreeNode* node : left->AllNodes())
        if (node->StringData() != a) {
            b = node->StringData();
            break;
        }
    SelectRight(ProviderNode(NewX));
    SelectLeft({LeftNode(a)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    SelectLeft({LeftNode(b)});
    const QPoint onY = PointOf(W().tvNewProviders, ProviderNode(NewY));
    W().tvNewProvidersDragDrop(W().tvNewProviders, left, onY.x(), onY.y());
    QCOMPARE(ProviderNode(NewY)->Count(), 1);

    const std::map<qint64, qint64> before = OrderProviders(FServer.DatabasePath());
    QVERIFY(!before.empty());
    const tOrderRecords ordersOfA = W().OrderEngine().ordersForPatient(a);
    const tOrderRecords ordersOfB = W().OrderEngine().ordersForPatient(b);
    QVERIFY(ordersOfA.size() >= 2);
    // The requests: one per order, A's with X's IEN, then B's with Y's.
    const tReassignOrderRecords requests = W().BuildReassignments();
    QCOMPARE(requests.size(), ordersOfA.size() + ordersOfB.size());
    const QString duz = SharedBroker()->User().DUZ();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const bool ofA = i < ordersOfA.size();
        const tReassignOrderRecord& r = requests.at(i);
        QCOMPARE(r.orderIEN, ofA ? ordersOfA.at(i).OrderIEN : ordersOfB.at(i - ordersOfA.size()).OrderIEN);
        QCOMPARE(r.newProviderIEN, ofA ? NewX : NewY);
        QCOMPARE(r.oldProviderIEN, Current);
        QCOMPARE(r.requesterIEN, duz);
        QCOMPARE(r.effectiveDate, RangeStop());
        QVERIFY(r.ErrorMessage.isEmpty());
    }

    W().Pager->setCurrentIndex(0);
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK}); // the preview, then the result
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);

    // The all-succeeded box, exactly.
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Order Reassigment Successful"_s);
    QCOMPARE(boxes.at(0).Text, u"All patient orders were succesfully reassigned to new providers.\r\n"
                               "The Activity Log page contains a log of the reassigned orders for your "
                               "documentation."_s);
    QCOMPARE(boxes.at(0).Flags & ~mb::TOPMOST, mb::OK); // no icon
    QVERIFY(boxes.at(0).Flags & mb::TOPMOST);
    QCOMPARE(W().Pager->currentIndex(), 0); // the page shown does not change

    // On the server: exactly A's orders went to X and B's to Y; nothing else changed.
    std::map<qint64, qint64> expected = before;
    for (const tOrderRecord& order : ordersOfA)
        expected[order.OrderIEN.toLongLong()] = NewX.toLongLong();
    for (const tOrderRecord& order : ordersOfB)
        expected[order.OrderIEN.toLongLong()] = NewY.toLongLong();
    QCOMPARE(OrderProviders(FServer.DatabasePath()), expected);

    // The window: right tree empty, left tree the server's new answer (A and B gone).
    QCOMPARE(W().tvNewProviders->NodeCount(), 0);
    const QStringList now = FSigned->OrdersOf(Current, RangeStart(), RangeStop());
    QCOMPARE(PatientsOf(left->AllNodes()), PatientsInFirstOrderOrder(now));
    QVERIFY(!LeftNode(a));
    QVERIFY(!LeftNode(b));

    // The Activity Log page: the engine's log, with the fetch, the requests, the results and the
    // refreshing fetch.
    const QString log = W().OrderEngine().ActivityLog();
    QCOMPARE(W().memoActivityLog->toPlainText(), QString(log).replace(u"\r\n"_s, u"\n"_s));
    const QStringList lines = log.split(u"\r\n"_s);
    const QString divider(14, u'=');
    const qsizetype reassigning = lines.indexOf(u"Reassigning Orders..."_s);
    QVERIFY(reassigning > 0);
    QCOMPARE(lines.at(reassigning - 1), divider);
    const QString stopNumber = SignedOnWindow::DayText(RangeStop());
    for (qsizetype i = 0; i < requests.size(); ++i)
        QCOMPARE(lines.at(reassigning + 1 + i),
                 u"%1^%2^%3^%4^%5"_s.arg(requests.at(i).orderIEN, Current, requests.at(i).newProviderIEN, duz,
                                         stopNumber));
    const qsizetype results = lines.indexOf(u"QXQ3 XFER results"_s);
    QVERIFY(results > reassigning);
    for (qsizetype i = 0; i < requests.size(); ++i)
        QCOMPARE(PieceOf(lines.at(results + 1 + i), u'^', 2), u"1"_s);
    QCOMPARE(lines.lastIndexOf(u"Calling server to get list of qualifying orders"_s) > results, true);
    Settle();
    QVERIFY(!W().ActionApplyChanges->isEnabled());
}

void TestMainWindowAssign::applyReportsTwoFailures() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    SelectRight(ProviderNode(NewX));
    SelectLeft({left->TopNode(0), left->TopNode(1), left->TopNode(2)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    const tReassignOrderRecords requests = W().BuildReassignments();
    QVERIFY(requests.size() >= 3);

    // Two of those orders move elsewhere first, through a connection of the test's own.
    const QString duz = SharedBroker()->User().DUZ();
    const QString stopNumber = SignedOnWindow::DayText(RangeStop());
    const QStringList first = e2e::Transfer(
        FSigned->Side(),
        {u"%1^%2^%3^%4^%5"_s.arg(requests.at(0).orderIEN, Current, Elsewhere, duz, stopNumber),
         u"%1^%2^%3^%4^%5"_s.arg(requests.last().orderIEN, Current, Elsewhere, duz, stopNumber)});
    QCOMPARE(first.size(), 2);
    QCOMPARE(PieceOf(first.at(0), u'^', 2), u"1"_s);
    QCOMPARE(PieceOf(first.at(1), u'^', 2), u"1"_s);
    const std::map<qint64, qint64> before = OrderProviders(FServer.DatabasePath());

    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK}); // the preview, then the result
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Order Reassigment Results"_s);
    QCOMPARE(boxes.at(0).Text,
             u"2 patient orders could not be reassigned.\r\n"
             "The Activity Log page contains a log of reassigned orders, to include failures."_s);
    QCOMPARE(boxes.at(0).Flags & ~mb::TOPMOST, mb::OK);

    // The two stay where the other connection put them; the rest moved to X.
    std::map<qint64, qint64> expected = before;
    for (qsizetype i = 1; i + 1 < requests.size(); ++i)
        expected[requests.at(i).orderIEN.toLongLong()] = NewX.toLongLong();
    QCOMPARE(OrderProviders(FServer.DatabasePath()), expected);
    QCOMPARE(expected[requests.at(0).orderIEN.toLongLong()], Elsewhere.toLongLong());

    // The log on its page shows both failures.
    const QString memo = W().memoActivityLog->toPlainText();
    QVERIFY(memo.contains(requests.at(0).orderIEN + u"^0^"_s));
    QVERIFY(memo.contains(requests.last().orderIEN + u"^0^"_s));
    QCOMPARE(W().tvNewProviders->NodeCount(), 0);
}

void TestMainWindowAssign::failedTransferCallKeepsEverything() {
    // The server answers the transfer call with an error (the connection stays up): the error is
    // shown, both trees stay as they were, the log page is not refreshed, and the engine's log
    // holds the request lines without results.
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    SelectRight(ProviderNode(NewX));
    SelectLeft({left->TopNode(0)});
    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::mouseClick(W().btnAdd, Qt::LeftButton);
    const QStringList leftBefore = Outline(left);
    const QStringList rightBefore = Outline(W().tvNewProviders);
    const std::map<qint64, qint64> before = OrderProviders(FServer.DatabasePath());
    W().memoActivityLog->setPlainText(u"typed by the user"_s);
    CallRemote(u"ZZ FAULT"_s, {u"ERROR=Transfers are closed for maintenance"_s});

    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK}); // the preview, then the result
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).Text.contains(u"Transfers are closed for maintenance"_s),
             qPrintable(boxes.at(0).Text));
    QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONERROR);
    QCOMPARE(boxes.at(0).Caption, W().windowTitle());
    QVERIFY(SharedBroker()->Connected());
    QCOMPARE(Outline(left), leftBefore);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);
    QCOMPARE(W().memoActivityLog->toPlainText(), u"typed by the user"_s);
    QCOMPARE(OrderProviders(FServer.DatabasePath()), before);
    const QString log = W().OrderEngine().ActivityLog();
    QVERIFY(log.contains(u"Reassigning Orders..."_s));
    QVERIFY(!log.contains(u"QXQ3 XFER results"_s));
}

QTEST_MAIN(TestMainWindowAssign)
#include "tst_mainwindow_assign.moc"
