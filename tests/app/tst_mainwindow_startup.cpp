// The main window's start-up and closing against the real zevra-server: the layout it starts
// with, the big waiting caption before any dialog, the posted connection step and its
// once-a-second animation while the sign-on window is up, the one error box of a failed
// connection, cancelling the server choice, and the close confirmation.

#include "MainWindowFixture.h"

#include "net/ConnectionBootstrap.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

// The program's user interface, with the server choice answered by the test.
class StartupUserInterface : public GuiUserInterface {
public:
    bool SelectServer(QString& server, QString& port) override {
        ++ServerChoices;
        if (OnSelectServer)
            OnSelectServer();
        if (ChosenServer.isEmpty())
            return false;
        server = ChosenServer;
        port = ChosenPort;
        return true;
    }
    int ServerChoices = 0;
    QString ChosenServer;
    QString ChosenPort;
    std::function<void()> OnSelectServer;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return QObject::eventFilter(watched, event);
    }
};

const QString Discard = u"Pending assignments will be lost! OK to discard and continue?"_s;

} // namespace

class TestMainWindowStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAtStart();
    void idleUpdateAfterInputOnlyAndCoalesced();
    void captionBeforeAnyDialogAndCancelledServerChoice();
    void connectAnimatesWhileSigningOn();
    void connectStepIsPostedAfterShowing();
    void refusedContextShowsOneErrorAndCloses();
    void unreachableServerShowsOneError();
    void closeWithProvidersOnlyClosesAtOnce();
    void closeWithPendingAsksWithCancelDefault_data();
    void closeWithPendingAsksWithCancelDefault();

private:
    ServerProcess FServer;
    StartupUserInterface FUi;
    std::unique_ptr<SignedOnWindow> FSigned;
};

void TestMainWindowStartup::initTestCase() {
    QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestMainWindowStartup::init() {
    FUi.ServerChoices = 0;
    FUi.ChosenServer.clear();
    FUi.OnSelectServer = nullptr;
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
    FSigned = std::make_unique<SignedOnWindow>(FServer);
}

void TestMainWindowStartup::cleanup() {
    FSigned.reset();
    WidgetUserInterface::ClearAnswers();
}

void TestMainWindowStartup::layoutAtStart() {
    TFormReassignPatients w(ServerArguments(FServer));
    // Never shown, so no connection step made the pages: made here as it makes them.
    QVERIFY(!w.PagesCreated());
    w.CreatePages();
    QVERIFY(w.PagesCreated());
    QCOMPARE(w.windowTitle(), u"Reassign Patient Orders"_s);
    QCOMPARE(w.lblConnectingToServer->text(), u"Connecting to remote server..."_s);
    QVERIFY(!w.Pager->isVisibleTo(&w));
    QVERIFY(w.lblConnectingToServer->isVisibleTo(&w));
    QCOMPARE(w.Pager->tabPosition(), QTabWidget::South);
    // The design's two pages, then the results of the last apply.
    QCOMPARE(w.Pager->count(), 3);
    QCOMPARE(w.Pager->tabText(0), u"Reassign Patient Orders"_s);
    QCOMPARE(w.Pager->tabText(1), u"Activity Log"_s);
    QCOMPARE(w.Pager->tabText(2), u"Results"_s);
    QCOMPARE(w.Pager->currentWidget(), w.pageReassignPatientOrders);
    QCOMPARE(w.lblNewPatientProviders->text(), u"New patient-provider assignments"_s);
    QCOMPARE(w.memoActivityLog->toPlainText(), QString());
    QVERIFY(!w.memoActivityLog->isReadOnly());
    QVERIFY(!w.TimerConnection->isActive());
    QCOMPARE(w.TimerConnection->interval(), 1000);
    QCOMPARE(w.tvCurrentProviderPatients->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(w.tvNewProviders->acceptDrops());

    // Captions of the actions and of the buttons that run them.
    const QList<std::pair<QAction*, QString>> captions = {
        {w.ActionAddSelected, u"Add Selected ->"_s},
        {w.ActionAddAll, u"Add All ->"_s},
        {w.ActionUndoSelected, u"<- Undo Selected"_s},
        {w.ActionUndoAll, u"<- Undo All"_s},
        {w.ActionChooseCurrentProvider, u"Choose Current Provider and Order Dates..."_s},
        {w.ActionAddNewProvider, u"Add &New Provider..."_s},
        {w.ActionApplyChanges, u"&Apply Changes"_s},
    };
    for (const auto& [action, caption] : captions)
        QCOMPARE(action->text(), caption);
    QCOMPARE(w.btnAdd->text(), u"Add Selected ->"_s);
    QCOMPARE(w.ButtonAddAll->text(), u"Add All ->"_s);
    QCOMPARE(w.ButtonRemove->text(), u"<- Undo Selected"_s);
    QCOMPARE(w.ButtonUndoAll->text(), u"<- Undo All"_s);
    QCOMPARE(w.Button1->text(), u"Add &New Provider..."_s);
    QCOMPARE(w.btnApplyChanges->text(), u"&Apply Changes"_s);
    QCOMPARE(w.btnCurrentProvider->text(), u"&Choose Current Provider and Order Dates..."_s);
    QVERIFY(!w.ActionApplyChanges->isEnabled());
    QVERIFY(!w.btnApplyChanges->isEnabled());

    // The left label at creation: an empty provider and the default range.
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const QDate today = QDate::currentDate();
    QCOMPARE(w.lblCurrentProviderPatients->text(),
             u"Patients with qualifying orders\r\nProvider: \r\nOrders: %1 to %2"_s.arg(
                 locale.toString(today.addMonths(-12), format), locale.toString(today, format)));

    // Tab order on the assignment page: the focus chain from the first button, as far as it
    // runs through these widgets.
    const QList<QWidget*> expected = {w.btnCurrentProvider,
                                      w.tvCurrentProviderPatients,
                                      w.btnAdd,
                                      w.ButtonAddAll,
                                      w.ButtonRemove,
                                      w.ButtonUndoAll,
                                      w.Button1,
                                      w.btnApplyChanges,
                                      w.tvNewProviders};
    QList<QWidget*> chain;
    QWidget* next = w.btnCurrentProvider;
    for (int guard = 0; next && chain.size() < expected.size() && guard < 200; ++guard) {
        if (expected.contains(next) && !chain.contains(next))
            chain << next;
        next = next->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestMainWindowStartup::idleUpdateAfterInputOnlyAndCoalesced() {
    // The enabled states are recomputed once the event loop is idle after something happened:
    // several changes make one pass, and without new events nothing runs again.
    TFormReassignPatients w(ServerArguments(FServer)); // never shown: it does not connect
    w.CreatePages();
    int passes = 0;
    auto update = w.ActionsMain->OnUpdate;
    w.ActionsMain->OnUpdate = [&] {
        ++passes;
        update();
    };
    QTRY_VERIFY(!w.ActionsMain->UpdatePending());
    passes = 0;
    QTest::qWait(300);   // UNAVOIDABLE: proving that no further pass comes needs a stretch of time
    QCOMPARE(passes, 0); // no polling

    // Changes made by code: three nodes and a selection, one pass.
    tPersonRecord provider;
    setPerson(provider, u"CHEN,WEI"_s, u"7"_s);
    w.AddNewProviderNode(provider);
    tPersonRecord patient;
    setPerson(patient, u"ADAMS,GRACE E"_s, u"1"_s);
    w.tvCurrentProviderPatients->AddNode(nullptr, patient.name, patient.IEN);
    w.tvCurrentProviderPatients->TopNode(0)->setSelected(true);
    QTRY_VERIFY(!w.ActionsMain->UpdatePending());
    QCOMPARE(passes, 1);
    QVERIFY(w.ActionAddSelected->isEnabled());
    QVERIFY(w.ActionAddAll->isEnabled());
    QVERIFY(w.ActionUndoSelected->isEnabled());
    QVERIFY(w.ActionUndoAll->isEnabled());
    QVERIFY(!w.ActionApplyChanges->isEnabled());
    QTest::qWait(300); // UNAVOIDABLE: proving that no further pass comes needs a stretch of time
    QCOMPARE(passes, 1);

    // Input arms it too: a key press and release on the tree, one pass.
    QTest::keyClick(w.tvNewProviders, Qt::Key_Down);
    QTRY_COMPARE(passes, 2);
    QTest::qWait(300); // UNAVOIDABLE: proving that no further pass comes needs a stretch of time
    QCOMPARE(passes, 2);
}

void TestMainWindowStartup::captionBeforeAnyDialogAndCancelledServerChoice() {
    // No server on the command line: the server choice is asked for. When it is, the window
    // already shows the big caption and no pages; cancelling closes it without a message.
    TFormReassignPatients w(QStringList{});
    bool captionShown = false;
    bool pagesHidden = false;
    // Drawn, too, before the connection step blocks in its first dialog.
    PaintCounter painted(w.lblConnectingToServer);
    int paintsBeforeChoice = -1;
    FUi.OnSelectServer = [&] {
        captionShown = w.isVisible() && w.lblConnectingToServer->isVisible() &&
                       w.lblConnectingToServer->text().startsWith(u"Connecting to remote server"_s);
        pagesHidden = !w.Pager->isVisible();
        paintsBeforeChoice = painted.Count;
    };
    w.show(); // the connection step (and so the server choice) follows once it has shown
    QTRY_VERIFY(w.ConnectionAttempted());
    QCOMPARE(FUi.ServerChoices, 1);
    QVERIFY(captionShown);
    QVERIFY(pagesHidden);
    QVERIFY2(paintsBeforeChoice > 0,
             qPrintable(u"paints before the server choice: %1"_s.arg(paintsBeforeChoice)));
    QVERIFY(!w.Connected());
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
    QCOMPARE(SharedBroker(), nullptr);
}

void TestMainWindowStartup::connectAnimatesWhileSigningOn() {
    auto& window = FSigned->Window;
    window = std::make_unique<TFormReassignPatients>(ServerArguments(FServer));
    QStringList seen;
    bool timerRanDuringSignOn = false;
    bool pagesDuringSignOn = true;
    SignOnWhenAsked(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s, [&](TfrmSignon*) {
        QLabel* caption = window->lblConnectingToServer;
        timerRanDuringSignOn = window->TimerConnection->isActive();
        // The first tick ends the caption with "<>", the second with "><", and so on.
        QTRY_COMPARE_WITH_TIMEOUT(caption->text(), u"Connecting to remote server: <>"_s, 3000);
        seen << caption->text();
        QTRY_COMPARE_WITH_TIMEOUT(caption->text(), u"Connecting to remote server: ><"_s, 3000);
        seen << caption->text();
        QTRY_COMPARE_WITH_TIMEOUT(caption->text(), u"Connecting to remote server: <>"_s, 3000);
        seen << caption->text();
        QVERIFY(!window->Pager->isVisible());
        // The pages are made after the sign-on, not before the sign-on window could come up.
        pagesDuringSignOn = window->PagesCreated();
    });
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->ConnectionAttempted(), 60000);
    QVERIFY(timerRanDuringSignOn);
    QCOMPARE(seen.size(), 3);
    QVERIFY(!pagesDuringSignOn);
    QVERIFY(window->PagesCreated());
    QVERIFY(window->Connected());
    QVERIFY(!window->TimerConnection->isActive());
    QVERIFY(!window->lblConnectingToServer->isVisible());
    QVERIFY(window->Pager->isVisible());
    QVERIFY(window->isVisible());
    QVERIFY(SharedBroker() && SharedBroker()->Connected());
    QVERIFY(!SharedBroker()->User().DUZ().isEmpty());
    // Both trees empty; nothing is fetched before a provider is chosen.
    QCOMPARE(window->tvCurrentProviderPatients->NodeCount(), 0);
    QCOMPARE(window->tvNewProviders->NodeCount(), 0);
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestMainWindowStartup::connectStepIsPostedAfterShowing() {
    auto& window = FSigned->Window;
    window = std::make_unique<TFormReassignPatients>(ServerArguments(FServer));
    SignOnWhenAsked(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
    window->show();
    // Showing returns before the connection starts: the step waits for the posted message.
    QVERIFY(!window->ConnectionAttempted());
    QVERIFY(!window->TimerConnection->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(window->ConnectionAttempted(), 60000);
    QVERIFY(window->Connected());
    // Shown again later: no second connection step.
    window->hide();
    window->show();
    QCoreApplication::sendPostedEvents();
    QTest::qWait(50); // UNAVOIDABLE: proving that no second connection step starts
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(window->Connected());
}

void TestMainWindowStartup::refusedContextShowsOneErrorAndCloses() {
    // DEMO4NOCTX signs on but lacks the tool's option: one "Error" box says in plain words that
    // the user may not use the tool and whom to ask, the server's own words beneath; it closes.
    auto& window = FSigned->Window;
    window = std::make_unique<TFormReassignPatients>(ServerArguments(FServer));
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    SignOnWhenAsked(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->ConnectionAttempted(), 60000);
    QVERIFY(!window->Connected());
    QTRY_VERIFY(!window->isVisible());
    const auto boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Error"_s);
    QCOMPARE(boxes.at(0).Text,
             ContextRefusedText(TFormReassignPatients::ApplicationContext(),
                                u"User MORALES,TOMAS does not have access to option QX KOLT GUI CHART"_s));
    QVERIFY(boxes.at(0).Text.startsWith(u"You may not use this program"_s));
    QVERIFY(boxes.at(0).Text.contains(u"Ask your system manager"_s));
    QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONERROR);
    QCOMPARE(boxes.at(0).Flags & mb::TYPEMASK, mb::OK);
    QVERIFY(boxes.at(0).Flags & mb::TOPMOST);
    QVERIFY(!window->lblConnectingToServer->isVisibleTo(window.get()));
    QVERIFY(!window->TimerConnection->isActive());
}

void TestMainWindowStartup::unreachableServerShowsOneError() {
    // A port nobody listens on: one "Error" box with the broker's error; then it closes.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    auto& window = FSigned->Window;
    window = std::make_unique<TFormReassignPatients>(
        QStringList{u"S=127.0.0.1"_s, u"P="_s + QString::number(closedPort)});
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->ConnectionAttempted(), 60000);
    QVERIFY(!window->Connected());
    QTRY_VERIFY(!window->isVisible());
    const auto boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Error"_s);
    QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONERROR);
    QVERIFY(boxes.at(0).Flags & mb::TOPMOST);
    QCOMPARE(boxes.at(0).Text, SharedBroker()->CallportError());
    QVERIFY2(boxes.at(0).Text.contains(MnemonicFor(10061)), qPrintable(boxes.at(0).Text));
}

void TestMainWindowStartup::closeWithProvidersOnlyClosesAtOnce() {
    QVERIFY(FSigned->Open());
    TFormReassignPatients& w = *FSigned->Window;
    tPersonRecord provider;
    setPerson(provider, u"CHEN,WEI"_s, u"7"_s);
    w.AddNewProviderNode(provider);
    QVERIFY(!w.HasPendingAssignments());
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestMainWindowStartup::closeWithPendingAsksWithCancelDefault_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Cancel keeps the window") << mb::IDCANCEL << false;
    QTest::newRow("OK discards and closes") << mb::IDOK << true;
}

void TestMainWindowStartup::closeWithPendingAsksWithCancelDefault() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QVERIFY(FSigned->Open());
    TFormReassignPatients& w = *FSigned->Window;
    tPersonRecord provider;
    setPerson(provider, u"CHEN,WEI"_s, u"7"_s);
    w.AddNewProviderNode(provider);
    tPersonRecord patient;
    setPerson(patient, u"ADAMS,GRACE E"_s, u"1"_s);
    w.AssignPatients(w.tvNewProviders->TopNode(0), {patient});
    QVERIFY(w.HasPendingAssignments());
    const QStringList before = Outline(w.tvNewProviders);

    WidgetUserInterface::QueueAnswers({answer});
    QCOMPARE(w.close(), closes);
    QCOMPARE(w.isVisible(), !closes);
    const auto boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, Discard);
    QCOMPARE(boxes.at(0).Flags & mb::TYPEMASK, mb::OKCANCEL);
    QCOMPARE(boxes.at(0).Flags & mb::DEFMASK, mb::DEFBUTTON2); // Cancel is the default
    QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONQUESTION);
    if (!closes) {
        QCOMPARE(Outline(w.tvNewProviders), before); // everything unchanged
    }
}

QTEST_MAIN(TestMainWindowStartup)
#include "tst_mainwindow_startup.moc"
