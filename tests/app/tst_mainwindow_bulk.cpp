// Safe bulk moves in the real main window, driven as a person would under the offscreen
// platform, against the real zevra-server over loopback (and a scripted silent peer): the
// window alive during a call, the cancelled connect, the preview before Apply, the undo of the
// last Apply, the Results page and its CSV, the filters and counts, the choice remembered for
// the next start, and F1.

#include "MainWindowFixture.h"

#include "app/ApplyPreviewDialog.h"
#include "app/FrmSelectProvider.h"
#include "app/ListFilter.h"
#include "app/RememberedChoice.h"
#include "app/ResultsPage.h"
#include "common/Registry.h"
#include "common/ui/CallProgress.h"
#include "common/ui/UserGuide.h"
#include "controls/QXComboBox.h"
#include "controls/QXDateBox.h"
#include "e2e/E2eSupport.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/ScriptedPeer.h"
#include "net/CallArgs.h"
#include "platform/CallActivity.h"
#include "platform/PosixSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

class TestMainWindowBulk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectToSilentPeerIsCancelled();
    void previewCountsAndCancelSendsNothing();
    void slowApplyKeepsTheWindowAlive();
    void undoRestoresExactlyTheMovedOrders();
    void resultsPageAndCsvOfAMixedOutcome();
    void filterAndCounts();
    void rememberedProviderDatesAndSize();
    void rememberedProviderGoneIsNotOffered();
    void f1OpensTheGuideAtThePage();

private:
    TFormReassignPatients& W() { return *FSigned->Window; }
    // Opens the window on a server of the test's own with CHEN,WEI's orders of the demo's range.
    void OpenWithCurrentProvider();
    // Adds the providers and places the left tree's patients `rows` under each, in turn.
    void Place(const QList<std::pair<QString, QList<int>>>& placements);
    // The demo's orders of a patient of the current provider, from the server (not the window).
    std::map<QString, int> OrdersPerPatient();

    std::unique_ptr<ServerProcess> FServer;
    GuiUserInterface FUi;
    std::unique_ptr<SignedOnWindow> FSigned;
};

void TestMainWindowBulk::initTestCase() {
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestMainWindowBulk::init() {
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
    FServer = std::make_unique<ServerProcess>();
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(FServer->Start(options), qPrintable(FServer->ErrorText()));
    FSigned = std::make_unique<SignedOnWindow>(*FServer);
}

void TestMainWindowBulk::OpenWithCurrentProvider() {
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5);
}

void TestMainWindowBulk::Place(const QList<std::pair<QString, QList<int>>>& placements) {
    for (const auto& [provider, rows] : placements) {
        FSigned->AddNewProvider(provider);
        TQXTreeView* right = W().tvNewProviders;
        TQXTreeNode* node = nullptr;
        for (int i = 0; i < right->TopNodeCount(); ++i)
            if (right->TopNode(i)->StringData() == provider)
                node = right->TopNode(i);
        QVERIFY(node);
        right->SetSelected(node);
        TQXTreeView* left = W().tvCurrentProviderPatients;
        left->clearSelection();
        for (const int row : rows)
            left->TopNode(row)->setSelected(true);
        QTRY_VERIFY(W().ActionAddSelected->isEnabled());
        W().ActionAddSelected->trigger();
    }
}

std::map<QString, int> TestMainWindowBulk::OrdersPerPatient() {
    std::map<QString, int> orders;
    for (const QString& line : FSigned->OrdersOf(Current, RangeStart(), RangeStop()))
        ++orders[PieceOf(line, u'^', 2)];
    return orders;
}

void TestMainWindowBulk::cleanup() {
    FSigned.reset();
    WidgetUserInterface::ClearAnswers();
    FServer.reset();
}

void TestMainWindowBulk::connectToSilentPeerIsCancelled() {
    // A peer that takes the connection and the handshake and never answers: without a cancel the
    // window would wait the handshake's 30 seconds.
    ScriptedPeer peer;
    peer.Accept().ReadMessage().WaitGate(1);
    peer.Start();
    TFormReassignPatients window({u"S="_s + peer.Host(), u"P="_s + QString::number(peer.Port())});
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    QString caption;
    bool cancellable = false;
    QTimer::singleShot(1500, &window, [&] {
        cancellable = CallActivity::Cancellable();
        caption = window.lblConnectingToServer->text();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.ConnectionAttempted(), 20000);
    const qint64 took = clock.elapsed();
    peer.OpenGate(1);
    QVERIFY(cancellable);
    // The waiting caption went on turning while the connect waited (its timer runs in the wait).
    QVERIFY2(caption.startsWith(u"Connecting to remote server: "_s), qPrintable(caption));
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QVERIFY(!window.Connected());
    QTRY_VERIFY(!window.isVisible());
    // The connect failure the program already has: the broker's error in one "Error" box.
    const auto boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Error"_s);
    QVERIFY2(boxes.at(0).Text.contains(MnemonicFor(PosixSocket::WSAEINTR)), qPrintable(boxes.at(0).Text));
}

void TestMainWindowBulk::previewCountsAndCancelSendsNothing() {
    OpenWithCurrentProvider();
    // Two patients under X, one under Y.
    const std::map<QString, int> orders = OrdersPerPatient();
    TQXTreeView* left = W().tvCurrentProviderPatients;
    const QString a = left->TopNode(0)->StringData();
    const QString b = left->TopNode(1)->StringData();
    const QString c = left->TopNode(2)->StringData();
    Place({{NewX, {0, 1}}, {NewY, {0}}});
    const auto before = OrderProviders(FServer->DatabasePath());
    const QString logBefore = W().OrderEngine().ActivityLog();

    QString title, heading;
    QStringList lines;
    bool cancelIsDefault = false, cancelHasFocus = false;
    WhenModal<TApplyPreviewDialog>(
        [&](TApplyPreviewDialog* d) {
            title = d->windowTitle();
            heading = d->lblPreviewHeading->text();
            for (int i = 0; i < d->lstPreviewLines->count(); ++i)
                lines << d->lstPreviewLines->item(i)->text();
            cancelIsDefault = d->btnCancel->isDefault() && !d->btnOK->isDefault();
            cancelHasFocus = d->btnCancel->hasFocus();
            // Enter, as a person might press it again by mistake: the default, Cancel.
            QTest::keyClick(d, Qt::Key_Return);
        },
        "the preview", false, 60000);
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);

    QCOMPARE(title, u"Apply Changes"_s);
    const int ordersX = orders.at(a) + orders.at(b);
    const int ordersY = orders.at(c);
    QCOMPARE(heading,
             u"Move %1 of 3 patients from %2 to:"_s.arg(CountOf(ordersX + ordersY, u"order"_s, u"orders"_s),
                                                        W().OrderEngine().CurrentProvider().name));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith(u": 2 patients, %1"_s.arg(CountOf(ordersX, u"order"_s, u"orders"_s))),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(u": 1 patient, %1"_s.arg(CountOf(ordersY, u"order"_s, u"orders"_s))),
             qPrintable(lines.at(1)));
    QVERIFY(cancelIsDefault);
    QVERIFY(cancelHasFocus);
    // Nothing went out: the server's file, the log and the placements are as they were.
    QCOMPARE(OrderProviders(FServer->DatabasePath()), before);
    QCOMPARE(W().OrderEngine().ActivityLog(), logBefore);
    QVERIFY(W().HasPendingAssignments());
    QVERIFY(!W().HasUndoableApply());
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestMainWindowBulk::slowApplyKeepsTheWindowAlive() {
    OpenWithCurrentProvider();
    Place({{NewX, {0, 1}}});
    const int requests = static_cast<int>(W().BuildReassignments().size());
    // The server holds the transfer's reply back for three seconds.
    SetFaults({u"FOR=QXQ3 XFER"_s, u"DELAY=3000"_s});
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    W().lblStatusApply->installEventFilter(&counter);
    int paintsAtStart = -1, paintsLater = -1;
    QString status;
    bool busyWhenPosted = false, applyLooksDisabled = false;
    bool applied = false, dialogAfterApply = false, dialogSeen = false;
    QTimer::singleShot(700, &W(), [&] {
        busyWhenPosted = CallActivity::Busy();
        paintsAtStart = counter.paints;
        W().lblStatusApply->setText(u"repaint me"_s);
        // A person's action posted while the call waits: it must wait for the call's end.
        QMetaObject::invokeMethod(
            W().ActionAddNewProvider, [this] { W().ActionAddNewProvider->trigger(); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(2200, &W(), [&] {
        paintsLater = counter.paints;
        status = W().CallProgress->Text();
        applyLooksDisabled = !W().btnApplyChanges->isEnabled();
    });
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            dialogSeen = true;
            dialogAfterApply = applied && !CallActivity::Busy();
            d->reject();
        },
        "the provider dialog of the posted action", false, 60000);
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);
    applied = true;
    QVERIFY(busyWhenPosted);
    QVERIFY2(paintsLater > paintsAtStart, "the window repainted during the call");
    QVERIFY2(
        QRegularExpression(u"^Applying %1 orders\u2026 [1-9] s$"_s.arg(requests)).match(status).hasMatch(),
        qPrintable(status));
    QVERIFY(applyLooksDisabled);
    QVERIFY2(!dialogSeen, "the posted action did not run during the call");
    QTRY_VERIFY_WITH_TIMEOUT(dialogSeen, 30000);
    QVERIFY2(dialogAfterApply, "the posted action ran once the call had ended");
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Order Reassigment Successful"_s);
}

void TestMainWindowBulk::undoRestoresExactlyTheMovedOrders() {
    OpenWithCurrentProvider();
    const auto before = OrderProviders(FServer->DatabasePath());
    // The orders X held before the apply, which the undo must never touch.
    std::set<qint64> heldByX;
    for (const auto& [order, provider] : before)
        if (provider == NewX.toLongLong())
            heldByX.insert(order);
    QVERIFY(!heldByX.empty());
    Place({{NewX, {0, 1, 2}}});
    const tReassignOrderRecords requests = W().BuildReassignments();
    QVERIFY(requests.size() >= 3);
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);
    for (const tReassignOrderRecord& r : requests)
        QCOMPARE(OrderProviders(FServer->DatabasePath()).at(r.orderIEN.toLongLong()), NewX.toLongLong());
    QTRY_VERIFY(W().ActionUndoLastApply->isEnabled());

    // One moved order is changed since, elsewhere: the undo must be refused for it.
    const QString changed = requests.at(1).orderIEN;
    const QStringList side = e2e::Transfer(
        FSigned->Side(), {u"%1^%2^%3^%4^%5"_s.arg(changed, NewX, Elsewhere, SharedBroker()->User().DUZ(),
                                                  SignedOnWindow::DayText(RangeStop()))});
    QCOMPARE(PieceOf(side.value(0), u'^', 2), u"1"_s);

    // OK to the undo's preview (asked as the preview is when answers are queued), then the box.
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    QTest::mouseClick(W().btnUndoLastApply, Qt::LeftButton);
    const auto asked = WidgetUserInterface::AskedBoxes();
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.at(0).Caption, u"Undo Last Apply"_s);
    QCOMPARE(asked.at(0).Flags & mb::DEFMASK, mb::DEFBUTTON2); // Cancel the default
    const QString heading = asked.at(0).Text;
    QVERIFY2(
        heading.startsWith(u"Move %1 of 3 patients back to %2 from:"_s.arg(
            CountOf(requests.size(), u"order"_s, u"orders"_s), W().OrderEngine().CurrentProvider().name)),
        qPrintable(heading));

    // An independent look at the server's file: every moved order back with the current provider
    // except the one changed since; X's own orders where they were.
    const auto after = OrderProviders(FServer->DatabasePath());
    for (const tReassignOrderRecord& r : requests) {
        const qint64 expected = r.orderIEN == changed ? Elsewhere.toLongLong() : Current.toLongLong();
        QCOMPARE(after.at(r.orderIEN.toLongLong()), expected);
    }
    for (const qint64 order : heldByX)
        QCOMPARE(after.at(order), NewX.toLongLong());
    auto expected = before;
    for (const tReassignOrderRecord& r : requests)
        if (r.orderIEN == changed)
            expected[r.orderIEN.toLongLong()] = Elsewhere.toLongLong();
    QCOMPARE(after, expected);
    // The refusal is reported, the undo journaled like any transfer, and not offered again.
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Order Reassigment Results"_s);
    const TResultsReport& report = W().pageResults->Report();
    QCOMPARE(report.Title, u"Undo Last Apply"_s);
    QCOMPARE(report.Refused, 1);
    QCOMPARE(report.Moved, static_cast<int>(requests.size()) - 1);
    QVERIFY(W().OrderEngine().ActivityLog().contains(u"%1^%2^%3^"_s.arg(changed, NewX, Current)));
    QTRY_VERIFY(!W().ActionUndoLastApply->isEnabled());
}

void TestMainWindowBulk::resultsPageAndCsvOfAMixedOutcome() {
    OpenWithCurrentProvider();
    const QString patientA = W().tvCurrentProviderPatients->TopNode(0)->Text();
    Place({{NewX, {0, 1}}});
    const tReassignOrderRecords requests = W().BuildReassignments();
    // The first order is moved elsewhere before the apply: it is refused, the rest moves.
    const QStringList side =
        e2e::Transfer(FSigned->Side(), {u"%1^%2^%3^%4^%5"_s.arg(requests.at(0).orderIEN, Current, Elsewhere,
                                                                SharedBroker()->User().DUZ(),
                                                                SignedOnWindow::DayText(RangeStop()))});
    QCOMPARE(PieceOf(side.value(0), u'^', 2), u"1"_s);
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    QTRY_VERIFY(W().btnApplyChanges->isEnabled());
    QTest::mouseClick(W().btnApplyChanges, Qt::LeftButton);

    TResultsPage* page = W().pageResults;
    QCOMPARE(page->lblResultsTitle->text(), u"Apply Changes"_s);
    QCOMPARE(page->tblResults->rowCount(), 2);
    QCOMPARE(page->tblResults->item(0, 0)->text(), patientA);
    QCOMPARE(page->tblResults->item(0, 5)->text(), u"1"_s);
    QCOMPARE(page->tblResults->item(0, 6)->text(), u"not held by the old provider"_s);
    QCOMPARE(page->tblResults->item(1, 5)->text(), u"0"_s);
    QCOMPARE(page->lblResultsTotals->text(),
             u"%1 moved, 1 order refused"_s.arg(CountOf(requests.size() - 1, u"order"_s, u"orders"_s)));

    // "Export..." through its file dialog: the CSV, the owner's alone.
    QTemporaryDir folder;
    const QString path = folder.filePath(u"results.csv"_s);
    WhenModal<QFileDialog>(
        [&](QFileDialog* d) {
            d->selectFile(path);
            static_cast<QDialog*>(d)->accept(); // as the dialog's Save button does
        },
        "the export's file dialog", false, 30000);
    W().Pager->setCurrentWidget(page);
    QVERIFY(page->btnExport->isEnabled());
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QCOMPARE(csv, page->Report().Csv());
    const QStringList csvLines = csv.split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(csvLines.size(), 4); // headings, two patients, totals
    QVERIFY2(csvLines.at(1).endsWith(u",1,not held by the old provider"_s), qPrintable(csvLines.at(1)));
    QCOMPARE(csvLines.at(3), u"Total,,,,%1,1,"_s.arg(requests.size() - 1));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
}

void TestMainWindowBulk::filterAndCounts() {
    OpenWithCurrentProvider();
    const std::map<QString, int> orders = OrdersPerPatient();
    int total = 0;
    for (const auto& [patient, count] : orders)
        total += count;
    QTRY_COMPARE(W().lblCurrentPatientsCount->text(), PatientsAndOrdersCaption(orders.size(), total));
    QTRY_COMPARE(W().lblNewProvidersCount->text(), PatientsAndOrdersCaption(0, 0));

    // Typing narrows the left tree to the names that hold the text, in any case.
    TQXTreeView* left = W().tvCurrentProviderPatients;
    const QString name = left->TopNode(3)->Text();
    const QString part = name.mid(1, 3).toLower();
    Type(W().edtFilterCurrentPatients, part);
    int shown = 0;
    for (int i = 0; i < left->TopNodeCount(); ++i) {
        const bool matches = left->TopNode(i)->Text().contains(part, Qt::CaseInsensitive);
        QCOMPARE(!left->TopNode(i)->isHidden(), matches);
        shown += matches ? 1 : 0;
    }
    QVERIFY(shown >= 1 && shown < left->TopNodeCount());
    // The caption still counts the whole list.
    QCOMPARE(W().lblCurrentPatientsCount->text(), PatientsAndOrdersCaption(orders.size(), total));
    W().edtFilterCurrentPatients->clear();
    for (int i = 0; i < left->TopNodeCount(); ++i)
        QVERIFY(!left->TopNode(i)->isHidden());

    // Placing moves the counts from one caption to the other.
    Place({{NewX, {0, 1}}, {NewY, {0}}});
    int placed = 0;
    for (const PlacedProvider& provider : W().Placements().NewProviders())
        for (const tPersonRecord& patient : provider.Patients)
            placed += orders.at(patient.IEN);
    QTRY_COMPARE(W().lblNewProvidersCount->text(), PatientsAndOrdersCaption(3, placed));
    QTRY_COMPARE(W().lblCurrentPatientsCount->text(),
                 PatientsAndOrdersCaption(orders.size() - 3, total - placed));
    // The right tree's filter keeps a provider with its patients when the provider's name holds the text.
    const QString providerName = W().tvNewProviders->TopNode(1)->Text();
    Type(W().edtFilterNewProviders, providerName.left(5));
    QVERIFY(!W().tvNewProviders->TopNode(1)->isHidden());
    QVERIFY(!W().tvNewProviders->TopNode(1)->Item(0)->isHidden());
    QCOMPARE(W().tvNewProviders->TopNode(0)->isHidden(),
             !W().tvNewProviders->TopNode(0)->Text().contains(providerName.left(5), Qt::CaseInsensitive) &&
                 !NameMatchesFilter(W().tvNewProviders->TopNode(0)->Item(0)->Text(), providerName.left(5)) &&
                 !NameMatchesFilter(W().tvNewProviders->TopNode(0)->Item(1)->Text(), providerName.left(5)));
}

void TestMainWindowBulk::rememberedProviderDatesAndSize() {
    const RegistryFolder registry;
    FSigned->KeepRememberedChoice = true;
    const QDate start = RangeStart().addDays(5);
    const QDate stop = RangeStop().addDays(-3);
    {
        const ModalWatchdog watchdog(120000);
        QVERIFY(FSigned->Open());
        FSigned->ChooseCurrentProvider(Current, start, stop);
        QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5);
        W().resize(760, 560);
        QTRY_COMPARE(W().size(), QSize(760, 560));
        QVERIFY(W().close()); // nothing pending: it closes, and keeps its place
        FSigned->Close();
    }
    // The next start: the size, the dates and the provider are offered again.
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    const QSize size = W().size();
    qint64 offered = -1;
    QDate shownStart, shownStop;
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            QTRY_VERIFY(d->cboPtProvider->ItemIEN() > 0);
            offered = d->cboPtProvider->ItemIEN();
            shownStart = d->ordbStart->DateSelected().date();
            shownStop = d->ordbStop->DateSelected().date();
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        },
        "the provider dialog", false, 60000);
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QCOMPARE(size, QSize(760, 560));
    QCOMPARE(W().OrderEngine().DateStart(), start);
    QCOMPARE(W().OrderEngine().DateStop(), stop);
    QCOMPARE(offered, Current.toLongLong());
    QCOMPARE(shownStart, start);
    QCOMPARE(shownStop, stop);
    // OK with the offered provider lists its patients as a choice would.
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Current);
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5);
}

void TestMainWindowBulk::rememberedProviderGoneIsNotOffered() {
    const RegistryFolder registry;
    WriteRegistryText(RegistryRoot::CurrentUser, ReassignOrdersRegistryKey(), u"LastProvider"_s,
                      u"999999^NOBODY,GONE"_s);
    FSigned->KeepRememberedChoice = true;
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    qint64 offered = -1;
    bool okEnabled = true;
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            QTest::qWait(300); // UNAVOIDABLE: gives an offer that should not come the time to come
            offered = d->cboPtProvider->ItemIEN();
            okEnabled = d->ActionOK->isEnabled();
            d->reject();
        },
        "the provider dialog", false, 60000);
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QCOMPARE(offered, 0);
    QVERIFY(!okEnabled);
}

void TestMainWindowBulk::f1OpensTheGuideAtThePage() {
    OpenWithCurrentProvider();
    const QList<std::pair<QWidget*, QString>> pages{{W().pageReassignPatientOrders, GuideSection::Reassign},
                                                    {W().pageResults, GuideSection::Results},
                                                    {W().pageActivityLog, GuideSection::ActivityLog}};
    for (const auto& [page, section] : pages) {
        W().Pager->setCurrentWidget(page);
        QApplication::setActiveWindow(&W());
        QTRY_VERIFY(W().isActiveWindow());
        QTest::keyClick(&W(), Qt::Key_F1);
        THelpWindow* guide = OpenHelpWindow();
        QVERIFY(guide);
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        QCOMPARE(guide->CurrentSection(), section);
        delete guide;
    }
}

QTEST_MAIN(TestMainWindowBulk)
#include "tst_mainwindow_bulk.moc"
