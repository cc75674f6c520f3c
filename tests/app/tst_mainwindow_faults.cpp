// The main window on the unhappy path, against the real zevra-server with its test faults
// ("ZZ FAULT", set on the window's own connection): a connection lost during "Apply Changes",
// a transfer answered with fewer result lines than requests, a failed or empty order fetch, the
// server killed during a call and between calls, a reply later than the call's time limit,
// incomplete-read storms and an endless reply. In each case the test checks what the person
// sees and that nothing claims success; where orders could have moved, the server's file shows
// all of a transfer or none of it. Also the status bar, the notes of empty trees, the activity
// log page's menu and the activity journal.

#include "MainWindowFixture.h"

#include "app/ActivityJournal.h"
#include "app/EmptyTreeNote.h"
#include "broker/transport/TZPQWinsock.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

const QString LostConnection = u"Application must shutdown due to lost Zevra Connection."_s;

QStringList Captions(const QList<WidgetUserInterface::AskedBox>& boxes) {
    QStringList captions;
    for (const auto& box : boxes)
        captions << box.Caption;
    return captions;
}

} // namespace

class TestMainWindowFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void statusBarSaysWhoAndWhere();
    void connectionStatusText_data();
    void connectionStatusText();
    void emptyTreesSayWhy();
    void failedFetchIsNotAnEmptyList();
    void incompleteReadStorm_data();
    void incompleteReadStorm();
    void lostConnectionDuringApply();
    void fewerResultLinesCountAsFailed();
    void serverKilledDuringTransfer_data();
    void serverKilledDuringTransfer();
    void serverKilledBetweenCalls();
    void replyLaterThanTheLimit();
    void endlessReplyEndsTheCall();
    void logPageMenu();
    void journalKeepsEverythingStamped();
    void unwritableJournalIsReportedOnce();

private:
    // Opens the window, signed on, with CHEN,WEI's patients of the last two years on the left.
    void OpenWithCurrentProvider();
    TFormReassignPatients& W() { return *FSigned->Window; }
    // X added on the right and the first `count` left patients placed under it; the requests.
    tReassignOrderRecords PlacePatients(int count);
    // Sets faults on the window's own connection.
    void SetFaults(const QStringList& directives);
    // Clicks "Apply Changes" with `answers` queued for the boxes that come up.
    void Apply(std::initializer_list<int> answers = {mb::IDOK});
    // Every request's order is at the old provider or every one at the new: never a part.
    static bool AllOrNothing(const std::map<qint64, qint64>& providers, const tReassignOrderRecords& requests,
                             bool* moved = nullptr);
    QString JournalText() const;
    // Starts a server again on the database a killed one left (recovering its journal).
    bool Restarted(const QString& databasePath);

    std::unique_ptr<ServerProcess> FServer;
    GuiUserInterface FUi;
    std::unique_ptr<SignedOnWindow> FSigned;
    std::unique_ptr<ServerProcess> FRestarted;
    QTemporaryDir FData;
    int FTerminations = 0;
};

void TestMainWindowFaults::initTestCase() {
    QVERIFY(FData.isValid());
    // The journal goes to the test's own folder (read when each window is made).
    qputenv("XDG_DATA_HOME", FData.path().toLocal8Bit());
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestMainWindowFaults::init() {
    // A server of each test's own: some of them kill it.
    StartServerWithFaults(FServer, FSigned, FTerminations);
}

void TestMainWindowFaults::cleanup() {
    CloseServerWindow(FSigned);
    FRestarted.reset();
    FServer.reset();
}

void TestMainWindowFaults::OpenWithCurrentProvider() {
    app::OpenWithCurrentProvider(*FSigned);
}

tReassignOrderRecords TestMainWindowFaults::PlacePatients(int count) {
    FSigned->AddNewProvider(NewX);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    [&] { QTRY_COMPARE(W().tvNewProviders->TopNodeCount(), 1); }();
    W().tvNewProviders->SetSelected(W().tvNewProviders->TopNode(0));
    left->clearSelection();
    for (int i = 0; i < count; ++i)
        left->TopNode(i)->setSelected(true);
    [&] { QTRY_VERIFY(W().ActionAddSelected->isEnabled()); }();
    W().ActionAddSelected->trigger();
    return W().BuildReassignments();
}

void TestMainWindowFaults::SetFaults(const QStringList& directives) {
    app::SetFaults(directives);
}

void TestMainWindowFaults::Apply(std::initializer_list<int> answers) {
    ClickApply(W(), answers);
}

bool TestMainWindowFaults::AllOrNothing(const std::map<qint64, qint64>& providers,
                                        const tReassignOrderRecords& requests, bool* moved) {
    std::set<bool> states;
    for (const tReassignOrderRecord& request : requests) {
        const auto found = providers.find(request.orderIEN.toLongLong());
        if (found == providers.end())
            return false;
        if (found->second == request.newProviderIEN.toLongLong())
            states.insert(true);
        else if (found->second == request.oldProviderIEN.toLongLong())
            states.insert(false);
        else
            return false;
    }
    if (moved && states.size() == 1)
        *moved = *states.begin();
    return states.size() == 1;
}

QString TestMainWindowFaults::JournalText() const {
    return TodaysJournal();
}

void TestMainWindowFaults::statusBarSaysWhoAndWhere() {
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    const QString text = W().lblStatusConnection->text();
    QVERIFY2(text.contains(u"BRENNAN,CLAIRE M"_s), qPrintable(text));
    QVERIFY2(text.contains(u"%1:%2"_s.arg(FServer->Host()).arg(FServer->Port())), qPrintable(text));
    QVERIFY(!text.contains(u"SSH"_s));
    QVERIFY(!text.contains(u"Division"_s)); // this user has none
    QVERIFY(W().statusBar()->isVisible());
    QVERIFY(W().lblStatusApply->text().isEmpty());
}

void TestMainWindowFaults::connectionStatusText_data() {
    QTest::addColumn<QString>("division");
    QTest::addColumn<bool>("tunnelled");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QString() << false << u"OKAFOR,DANIEL  |  clinical.example.org:9200"_s;
    QTest::newRow("division line")
        << u"7^MAIN^500"_s << false
        << u"OKAFOR,DANIEL  |  Division: MAIN (500)  |  clinical.example.org:9200"_s;
    QTest::newRow("division code") << u"612"_s << false
                                   << u"OKAFOR,DANIEL  |  Division: 612  |  clinical.example.org:9200"_s;
    QTest::newRow("tunnelled") << QString() << true
                               << u"OKAFOR,DANIEL  |  clinical.example.org:9200 (SSH Secure connection)"_s;
}

void TestMainWindowFaults::connectionStatusText() {
    QFETCH(QString, division);
    QFETCH(bool, tunnelled);
    QFETCH(QString, expected);
    QCOMPARE(TFormReassignPatients::ConnectionStatusText(u"OKAFOR,DANIEL"_s, division,
                                                         u"clinical.example.org"_s, 9200, tunnelled),
             expected);
}

void TestMainWindowFaults::emptyTreesSayWhy() {
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    // Nothing fetched yet: the left tree says nothing; the right one how to begin.
    QVERIFY(!W().noteCurrentProviderPatients->Showing());
    QVERIFY(W().noteNewProviders->Showing());
    QCOMPARE(W().noteNewProviders->Note(), u"Add a new provider, then place patients under it"_s);
    FSigned->AddNewProvider(NewX);
    QTRY_VERIFY(!W().noteNewProviders->Showing());

    // A range in which CHEN,WEI has no orders: an empty list that says so, and no box.
    WidgetUserInterface::ClearAskedBoxes();
    const QDate longAgo = QDate::currentDate().addYears(-30);
    FSigned->ChooseCurrentProvider(Current, longAgo, longAgo.addDays(10));
    QTRY_COMPARE(W().OrderEngine().DateStart(), longAgo);
    QCOMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
    QVERIFY(W().noteCurrentProviderPatients->Showing());
    QCOMPARE(W().noteCurrentProviderPatients->Note(), u"No patients with qualifying orders in this period"_s);
    QVERIFY(BoxesAfterPreview().isEmpty());

    // Orders again: the note goes.
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 0);
    QVERIFY(!W().noteCurrentProviderPatients->Showing());
}

void TestMainWindowFaults::failedFetchIsNotAnEmptyList() {
    OpenWithCurrentProvider();
    SetFaults({u"FAIL=QXQ3 EN"_s});
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop().addDays(-1));
    QTRY_COMPARE(BoxesAfterPreview().size(), 1);
    const auto box = BoxesAfterPreview().at(0);
    QCOMPARE(box.Caption, u"Error"_s);
    QCOMPARE(box.Flags & mb::ICONMASK, mb::ICONERROR);
    QVERIFY2(box.Text.startsWith(u"The list of patients with qualifying orders could not be fetched."_s),
             qPrintable(box.Text));
    QVERIFY2(box.Text.contains(u"Remote procedure 'QXQ3 EN' failed (test fault)."_s), qPrintable(box.Text));
    QCOMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
    QVERIFY(W().noteCurrentProviderPatients->Showing());
    QCOMPARE(W().noteCurrentProviderPatients->Note(),
             u"The list of patients with qualifying orders could not be fetched."_s);
    QVERIFY(W().noteCurrentProviderPatients->Note() != TFormReassignPatients::NoPatientsNote());
    QVERIFY(SharedBroker()->Connected());

    // The fault cleared, the same choice lists the patients and the note goes.
    SetFaults({u"FAIL="_s});
    WidgetUserInterface::ClearAskedBoxes();
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5);
    QVERIFY(!W().noteCurrentProviderPatients->Showing());
    QVERIFY(BoxesAfterPreview().isEmpty());
}

void TestMainWindowFaults::incompleteReadStorm_data() {
    QTest::addColumn<int>("storm");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("three, then the answer") << 3 << true;
    QTest::newRow("four: given up") << 4 << false;
}

void TestMainWindowFaults::incompleteReadStorm() {
    QFETCH(int, storm);
    QFETCH(bool, fetched);
    OpenWithCurrentProvider();
    const int patients = W().tvCurrentProviderPatients->TopNodeCount();
    SetFaults({u"FOR=QXQ3 EN"_s, u"U411=%1"_s.arg(storm)});
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop().addDays(-1));
    QTRY_COMPARE(W().OrderEngine().DateStop(), RangeStop().addDays(-1));
    QVERIFY(SharedBroker()->Connected());
    if (fetched) {
        QVERIFY(BoxesAfterPreview().isEmpty());
        QVERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 0);
        QVERIFY(W().tvCurrentProviderPatients->TopNodeCount() <= patients);
        QVERIFY(!W().noteCurrentProviderPatients->Showing());
    } else {
        QTRY_COMPARE(BoxesAfterPreview().size(), 1);
        QVERIFY2(BoxesAfterPreview().at(0).Text.contains(u"Repeated Incomplete Reads on the server"_s),
                 qPrintable(BoxesAfterPreview().at(0).Text));
        QCOMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
        QCOMPARE(W().noteCurrentProviderPatients->Note(), TFormReassignPatients::FetchFailedNote());
    }
}

void TestMainWindowFaults::lostConnectionDuringApply() {
    OpenWithCurrentProvider();
    const tReassignOrderRecords requests = PlacePatients(2);
    QVERIFY(requests.size() >= 2);
    const QStringList leftBefore = Outline(W().tvCurrentProviderPatients);
    const QStringList rightBefore = Outline(W().tvNewProviders);
    W().memoActivityLog->setPlainText(u"typed by the user"_s);
    // The transfer runs on the server, and its reply is cut after three bytes.
    SetFaults({u"FOR=QXQ3 XFER"_s, u"CLOSEAFTER=3"_s});

    Apply();
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, LostConnection);
    QCOMPARE(boxes.at(0).Caption, u"Server Error"_s);
    QVERIFY(!Captions(boxes).contains(u"Order Reassigment Successful"_s));
    QCOMPARE(FTerminations, 1);
    QVERIFY(!SharedBroker()->Connected());
    // Nothing ran after the call: no refresh, no log page, no result on the status bar, only
    // that the outcome is not known.
    QCOMPARE(Outline(W().tvCurrentProviderPatients), leftBefore);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);
    QCOMPARE(W().memoActivityLog->toPlainText(), u"typed by the user"_s);
    QCOMPARE(W().lblStatusApply->text(), TFormReassignPatients::ApplyUnknownStatusText());
    QVERIFY(!W().OrderEngine().ActivityLog().contains(u"QXQ3 XFER results"_s));
    QVERIFY(AllOrNothing(OrderProviders(FServer->DatabasePath()), requests));
}

void TestMainWindowFaults::fewerResultLinesCountAsFailed() {
    OpenWithCurrentProvider();
    const tReassignOrderRecords requests = PlacePatients(3);
    QVERIFY(requests.size() >= 3);
    SetFaults({u"FOR=QXQ3 XFER"_s, u"LINES=1"_s});

    Apply();
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Order Reassigment Results"_s);
    const int unanswered = static_cast<int>(requests.size()) - 1;
    QCOMPARE(
        boxes.at(0).Text,
        u"%1 patient orders could not be reassigned.\r\n"
        "The Activity Log page contains a log of reassigned orders, to include failures."_s.arg(unanswered));
    tTransferOutcome outcome;
    outcome.requested = static_cast<int>(requests.size());
    outcome.moved = 1;
    outcome.failed = unanswered;
    outcome.movedPatients = 1;
    QCOMPARE(W().lblStatusApply->text(), TFormReassignPatients::ApplyStatusText(outcome));
    QCOMPARE(W().lblStatusApply->text(),
             u"Apply Changes: 1 of %1 orders moved (1 patients), %2 failed"_s.arg(requests.size())
                 .arg(unanswered));
    QCOMPARE(FTerminations, 0);
}

void TestMainWindowFaults::serverKilledDuringTransfer_data() {
    QTest::addColumn<bool>("afterTheWork");
    QTest::newRow("as the request goes out") << false;
    QTest::newRow("while the reply waits") << true;
}

void TestMainWindowFaults::serverKilledDuringTransfer() {
    QFETCH(bool, afterTheWork);
    OpenWithCurrentProvider();
    const tReassignOrderRecords requests = PlacePatients(W().tvCurrentProviderPatients->TopNodeCount());
    QVERIFY(requests.size() > 5);
    const QString path = FServer->DatabasePath();
    const qint64 pid = FServer->ProcessId();
    QVERIFY(pid > 0);
    std::atomic<bool> killed = false;
    std::thread killer;
    if (afterTheWork) {
        // The transfer is done and committed; its reply waits until the server is killed.
        SetFaults({u"FOR=QXQ3 XFER"_s, u"DELAY=600000"_s});
        const qint64 first = requests.first().orderIEN.toLongLong();
        killer = std::thread([&, first] {
            QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && OrderProviders(path)[first] != NewX.toLongLong())
                QThread::msleep(50);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            killed = true;
        });
    } else {
        // Killed as the request goes out: the server may be anywhere in its work.
        TZPQWinsock::Trace = [&](bool sent, QByteArrayView bytes) {
            if (sent && !killed && bytes.indexOf(QByteArrayView("QXQ3 XFER")) >= 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                killed = true;
            }
        };
    }
    const QStringList rightBefore = Outline(W().tvNewProviders);

    Apply();
    if (killer.joinable())
        killer.join();
    QVERIFY(killed);
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, LostConnection);
    QCOMPARE(FTerminations, 1);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);

    // The window closes at once: nothing waits on the dead server.
    QElapsedTimer closing;
    closing.start();
    FSigned->Close();
    QVERIFY2(closing.elapsed() < 20000, qPrintable(QString::number(closing.elapsed())));

    // On restart the server's file holds all of the transfer or none of it.
    bool moved = false;
    QVERIFY(Restarted(path));
    QVERIFY(AllOrNothing(OrderProviders(path), requests, &moved));
    if (afterTheWork)
        QVERIFY(moved);
}

void TestMainWindowFaults::serverKilledBetweenCalls() {
    OpenWithCurrentProvider();
    const tReassignOrderRecords requests = PlacePatients(2);
    const QStringList leftBefore = Outline(W().tvCurrentProviderPatients);
    const QStringList rightBefore = Outline(W().tvNewProviders);
    const QString path = FServer->DatabasePath();
    FServer->Kill();

    Apply();
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1); // the shutdown only: no error or result box on top of it
    QCOMPARE(boxes.at(0).Text, LostConnection);
    QCOMPARE(FTerminations, 1);
    QVERIFY(!SharedBroker()->Connected());
    QCOMPARE(Outline(W().tvCurrentProviderPatients), leftBefore);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);
    QCOMPARE(W().lblStatusApply->text(), TFormReassignPatients::ApplyUnknownStatusText());

    bool moved = true;
    QVERIFY(Restarted(path));
    QVERIFY(AllOrNothing(OrderProviders(path), requests, &moved));
    QVERIFY(!moved);
}

bool TestMainWindowFaults::Restarted(const QString& databasePath) {
    ServerProcess::Options again;
    again.demo = false;
    again.databasePath = databasePath;
    FRestarted = std::make_unique<ServerProcess>();
    if (!FRestarted->Start(again)) {
        qWarning("%s", qPrintable(FRestarted->ErrorText()));
        return false;
    }
    return true;
}

void TestMainWindowFaults::replyLaterThanTheLimit() {
    OpenWithCurrentProvider();
    SharedBroker()->SetRPCTimeLimit(30); // the broker's least; the tool's own is 300 seconds
    SetFaults({u"FOR=QXQ3 EN"_s, u"DELAY=33000"_s});
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop().addDays(-1));
    QTRY_VERIFY_WITH_TIMEOUT(BoxesAfterPreview().size() == 1, 90000);
    const QString text = BoxesAfterPreview().at(0).Text;
    QVERIFY2(text.startsWith(TFormReassignPatients::FetchFailedNote()), qPrintable(text));
    QVERIFY2(text.contains(MnemonicFor(10060)), qPrintable(text)); // the time-out, not a lost line
    QCOMPARE(W().noteCurrentProviderPatients->Note(), TFormReassignPatients::FetchFailedNote());
    QCOMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
    QCOMPARE(FTerminations, 0);
}

void TestMainWindowFaults::endlessReplyEndsTheCall() {
    // A reply that never ends: the broker bounds the reply's size and time and ends the call
    // with its own error, giving the connection up; the tool then shuts down as after any lost
    // connection and never reports a fetched list.
    OpenWithCurrentProvider();
    SharedBroker()->SetMaxReplySize(8 * 1024 * 1024); // far above the demo's replies, met in a moment
    QVERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 0);
    SetFaults({u"FOR=QXQ3 EN"_s, u"ENDLESS=120000"_s});
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop().addDays(-1));
    QTRY_VERIFY_WITH_TIMEOUT(!BoxesAfterPreview().isEmpty(), 120000);
    QCOMPARE(BoxesAfterPreview().at(0).Text, LostConnection);
    QCOMPARE(FTerminations, 1);
    // The old patients were let go of when the answer began, and none of the endless answer
    // took their place; no note claims a fetched list.
    QCOMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
    QVERIFY2(!W().noteCurrentProviderPatients->Showing() ||
                 W().noteCurrentProviderPatients->Note() != TFormReassignPatients::NoPatientsNote(),
             qPrintable(W().noteCurrentProviderPatients->Note()));
    // The lines that came before the end are in neither the log, the journal nor the orders.
    const QString calling = u"Calling server to get list of qualifying orders"_s;
    QVERIFY2(W().OrderEngine().ActivityLog().endsWith(calling + u"\r\n"_s),
             qPrintable(W().OrderEngine().ActivityLog().right(200)));
    QVERIFY(W().OrderEngine().Orders().isEmpty());
    const QString journal = JournalText();
    QVERIFY(journal.trimmed().endsWith(calling));
    QVERIFY(!journal.contains(u"an endless reply"_s));
}

void TestMainWindowFaults::logPageMenu() {
    OpenWithCurrentProvider();
    PlacePatients(1);
    Apply();
    QCOMPARE(Captions(BoxesAfterPreview()), QStringList{u"Order Reassigment Successful"_s});
    QXLineMemo* memo = W().memoActivityLog;
    QCOMPARE(memo->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts;
    for (const QAction* action : memo->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{u"Copy All"_s, u"Save As..."_s}));
    const QString log = memo->toPlainText();
    QVERIFY(log.contains(u"QXQ3 XFER results"_s));

    QGuiApplication::clipboard()->clear();
    W().ActionCopyLog->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), log);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"log.txt"_s);
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
        },
        "the save dialog");
    W().ActionSaveLog->trigger();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), log.endsWith(u'\n') ? log : log + u'\n');

    // A file that cannot be written: the reason, and nothing claims it was saved.
    QString why;
    QVERIFY(!W().SaveActivityLog(folder.filePath(u"no such folder/log.txt"_s), &why));
    QVERIFY(!why.isEmpty());
}

void TestMainWindowFaults::journalKeepsEverythingStamped() {
    OpenWithCurrentProvider();
    const QString duz = SharedBroker()->User().DUZ();
    const tReassignOrderRecords requests = PlacePatients(1);
    Apply();
    // A date change empties the log page; the journal keeps what came before.
    FSigned->ChooseCurrentProvider(Current, RangeStart().addDays(1), RangeStop());
    QTRY_COMPARE(W().OrderEngine().DateStart(), RangeStart().addDays(1));
    QVERIFY(!W().OrderEngine().ActivityLog().contains(u"QXQ3 XFER results"_s));

    const QString journal = JournalText();
    const QString stamp =
        u"  BRENNAN,CLAIRE M (DUZ %1)  %2:%3"_s.arg(duz, FServer->Host()).arg(FServer->Port());
    const QStringList lines = journal.split(u'\n');
    int stamps = 0;
    for (const QString& line : lines)
        if (line.startsWith(u"--- "_s) && line.endsWith(stamp))
            ++stamps;
    QVERIFY2(stamps >= 6, qPrintable(journal.left(2000)));
    for (const QString& expected :
         {u"Calling server to get list of qualifying orders"_s, u"Reassigning Orders..."_s,
          u"QXQ3 XFER results"_s, u"%1^%2^%3^%4^"_s.arg(requests.at(0).orderIEN, Current, NewX, duz),
          u"Order dates changed to %1 - %2; the Activity Log page was emptied"_s.arg(
              RangeStart().addDays(1).toString(Qt::ISODate), RangeStop().toString(Qt::ISODate))})
        QVERIFY2(journal.contains(expected), qPrintable(expected));
    QVERIFY(!journal.contains(u"DEMO1ADMIN"_s));
    QCOMPARE(QFileInfo(tActivityJournal::DefaultFolder()).permissions() &
                 (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
}

void TestMainWindowFaults::unwritableJournalIsReportedOnce() {
    QFile blocker(FData.filePath(u"a file, not a folder"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
    const ModalWatchdog watchdog(120000);
    const bool opened = FSigned->Open(); // the window takes the journal's folder now
    qputenv("XDG_DATA_HOME", FData.path().toLocal8Bit());
    QVERIFY(opened);
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5); // the work goes on
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Activity Journal"_s);
    QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONWARNING);
    QVERIFY2(boxes.at(0).Text.contains(u"a file, not a folder"_s), qPrintable(boxes.at(0).Text));
    QVERIFY(boxes.at(0).Text.contains(u"Save As..."_s));
    // Once: the next fetch goes on without asking again.
    WidgetUserInterface::ClearAskedBoxes();
    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop().addDays(-1));
    QTRY_COMPARE(W().OrderEngine().DateStop(), RangeStop().addDays(-1));
    QVERIFY(BoxesAfterPreview().isEmpty());
}

QTEST_MAIN(TestMainWindowFaults)
#include "tst_mainwindow_faults.moc"
