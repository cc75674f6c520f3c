// The main window at the moments where it could mislead or trap the person, against the real
// zevra-server (with its test faults): a change of the dates alone, the status bar and the journal
// after a connection lost during "Apply Changes", the current provider on the right, the notes of
// an empty left tree, patients of one name, the keyboard after "Add Selected ->", the refusals of
// "Add New Provider" and the copy of the Activity Log that "Save As..." writes.

#include "LoggedCalls.h"
#include "MainWindowFixture.h"

#include "app/ActivityJournal.h"
#include "app/EmptyTreeNote.h"
#include "app/FrmSelectProvider.h"
#include "app/PatientLabelDelegate.h"
#include "broker/transport/TZPQWinsock.h"
#include "controls/QXDateBox.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

// The request lines of every logged "QXQ3 XFER" (the list parameter's entries).
QStringList LoggedRequestLines() {
    QStringList lines;
    for (const QStringList& params : LoggedParams(u"QXQ3 XFER"_s))
        for (const QString& param : params)
            if (param.startsWith(u"\t("_s))
                lines << param.section(u'=', 1);
    return lines;
}

// Gives patient `to` the name of patient `from` in the server's file.
bool ShareName(const QString& databasePath, qint64 from, qint64 to) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    const QByteArray sql =
        u"UPDATE patient SET name = (SELECT name FROM patient WHERE ien = %1) WHERE ien = %2"_s.arg(from)
            .arg(to)
            .toUtf8();
    const bool done = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// The IENs of the right tree's providers.
QStringList ProviderIENs(const TQXTreeView* tree) {
    QStringList iens;
    for (int i = 0; i < tree->TopNodeCount(); ++i)
        iens << tree->TopNode(i)->StringData();
    return iens;
}

// Where the keys go in a window: its focused control, or the window itself.
QWidget* FocusIn(QWidget* window) {
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() == window ? focused : window;
}

} // namespace

class TestMainWindowGuards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void datesAloneFetchTheNewRange_data();
    void datesAloneFetchTheNewRange();
    void lostConnectionDuringApplyIsSaid();
    void currentProviderLeavesTheRight();
    void currentProviderWithPatientsIsRefused();
    void emptyLeftTreeSaysWhatIsTrue();
    void sameNamePatientsShowTheirNumbers();
    void keyboardPlacesOnlyTheSelected_data();
    void keyboardPlacesOnlyTheSelected();
    void addNewProviderStaysOpenAfterARefusal();
    void saveAsStartsInDocumentsAndIsOwnerOnly();

private:
    void OpenWithCurrentProvider() { app::OpenWithCurrentProvider(*FSigned); }
    TFormReassignPatients& W() { return *FSigned->Window; }
    // `ien` added on the right and the first `count` left patients placed under it.
    void PlaceUnder(const QString& ien, int count);
    void Apply(std::initializer_list<int> answers = {mb::IDOK}) { ClickApply(W(), answers); }

    std::unique_ptr<ServerProcess> FServer;
    GuiUserInterface FUi;
    std::unique_ptr<SignedOnWindow> FSigned;
    QTemporaryDir FData;
    int FTerminations = 0;
};

void TestMainWindowGuards::initTestCase() {
    QVERIFY(FData.isValid());
    qputenv("XDG_DATA_HOME", FData.filePath(u"data"_s).toLocal8Bit());
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestMainWindowGuards::init() {
    StartServerWithFaults(FServer, FSigned, FTerminations);
}

void TestMainWindowGuards::cleanup() {
    CloseServerWindow(FSigned);
    FServer.reset();
}

void TestMainWindowGuards::PlaceUnder(const QString& ien, int count) {
    FSigned->AddNewProvider(ien);
    TQXTreeNode* provider = nullptr;
    for (int i = 0; i < W().tvNewProviders->TopNodeCount(); ++i)
        if (W().tvNewProviders->TopNode(i)->StringData() == ien)
            provider = W().tvNewProviders->TopNode(i);
    QVERIFY(provider);
    W().tvNewProviders->SetSelected(provider);
    TQXTreeView* left = W().tvCurrentProviderPatients;
    left->clearSelection();
    for (int i = 0; i < count; ++i)
        left->TopNode(i)->setSelected(true);
    QTRY_VERIFY(W().ActionAddSelected->isEnabled());
    W().ActionAddSelected->trigger();
}

void TestMainWindowGuards::datesAloneFetchTheNewRange_data() {
    QTest::addColumn<bool>("typed");
    QTest::newRow("the start typed as T-100") << true;
    QTest::newRow("the start picked") << false;
}

void TestMainWindowGuards::datesAloneFetchTheNewRange() {
    QFETCH(bool, typed);
    OpenWithCurrentProvider();
    const QDate start = QDate::currentDate().addDays(-100);
    const qsizetype fetchesBefore = LoggedParams(u"QXQ3 EN"_s).size();
    // The dialog reopened: nothing picked in the list, only the start changed, OK.
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            QVERIFY(d->btnOK->isEnabled());
            if (typed) {
                d->ordbStart->setFocus();
                d->ordbStart->selectAll();
                QTest::keyClicks(d->ordbStart, u"T-100"_s);
            } else {
                d->ordbStart->SetDateSelected(QDateTime(start, QTime(0, 0)));
            }
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        },
        "the provider dialog");
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);

    QCOMPARE(W().OrderEngine().DateStart(), start);
    QCOMPARE(W().OrderEngine().DateStop(), RangeStop());
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Current);
    const QList<QStringList> fetches = LoggedParams(u"QXQ3 EN"_s);
    QCOMPARE(fetches.size(), fetchesBefore + 1);
    QCOMPARE(fetches.last(),
             (QStringList{u"literal\t"_s + Current, u"literal\t"_s + SignedOnWindow::DayText(start),
                          u"literal\t"_s + SignedOnWindow::DayText(RangeStop())}));
    const QString caption = W().lblCurrentProviderPatients->text();
    QVERIFY2(caption.contains(QLocale().toString(start, QLocale().dateFormat(QLocale::ShortFormat))),
             qPrintable(caption));
    // The left tree is the new range's patients; the journal tells of the change.
    const QList<Patient> expected = PatientsInFirstOrderOrder(FSigned->OrdersOf(Current, start, RangeStop()));
    QCOMPARE(PatientsOf(W().tvCurrentProviderPatients->AllNodes()), expected);
    QVERIFY2(TodaysJournal().contains(u"Order dates changed to %1 - %2"_s.arg(
                 start.toString(Qt::ISODate), RangeStop().toString(Qt::ISODate))),
             qPrintable(TodaysJournal().right(600)));
    QVERIFY(BoxesAfterPreview().isEmpty());
}

void TestMainWindowGuards::lostConnectionDuringApplyIsSaid() {
    OpenWithCurrentProvider();
    PlaceUnder(NewX, 1);
    Apply();
    QVERIFY2(W().lblStatusApply->text().startsWith(u"Apply Changes: "_s),
             qPrintable(W().lblStatusApply->text()));
    QVERIFY(W().lblStatusApply->text() != TFormReassignPatients::ApplyUnknownStatusText());

    // A second apply whose reply is cut after three bytes.
    PlaceUnder(NewY, 2);
    SetFaults({u"FOR=QXQ3 XFER"_s, u"CLOSEAFTER=3"_s});
    // What the status bar says while the transfer is under way (and the box comes).
    QString statusBehindTheBox = u"not seen"_s;
    TZPQWinsock::Trace = [&](bool sent, QByteArrayView bytes) {
        if (sent && bytes.indexOf(QByteArrayView("QXQ3 XFER")) >= 0)
            statusBehindTheBox = W().lblStatusApply->text();
    };
    Apply();
    TZPQWinsock::Trace = {};
    QCOMPARE(BoxesAfterPreview().size(), 1);
    QCOMPARE(BoxesAfterPreview().at(0).Text, u"Application must shutdown due to lost Zevra Connection."_s);
    QCOMPARE(FTerminations, 1);
    // The earlier success is gone from behind the box; afterwards the outcome is not known.
    QVERIFY2(statusBehindTheBox.isEmpty(), qPrintable(statusBehindTheBox));
    QCOMPARE(W().lblStatusApply->text(), TFormReassignPatients::ApplyUnknownStatusText());
    QCOMPARE(W().lblStatusApply->text(),
             u"Apply Changes: the outcome is not known, the connection was lost during the transfer"_s);

    // The journal ends with what happened, after the request lines; the log says the same.
    const QString journal = TodaysJournal();
    const QString lost = tOrderEngine::LostTransferText();
    QVERIFY(lost.contains(u"lost during the transfer"_s));
    QVERIFY(lost.contains(u"Fetch the list of qualifying orders again to see what moved."_s));
    QStringList lostLines = lost.split(u"\r\n"_s);
    QVERIFY2(journal.endsWith(lostLines.join(u'\n') + u'\n'), qPrintable(journal.right(600)));
    const qsizetype requestsAt = journal.lastIndexOf(u"Reassigning Orders..."_s);
    QVERIFY(requestsAt >= 0 && requestsAt < journal.lastIndexOf(lostLines.first()));
    QVERIFY(!journal.mid(requestsAt).contains(u"QXQ3 XFER results"_s));
    QVERIFY(W().OrderEngine().ActivityLog().endsWith(lost + u"\r\n"_s));
}

void TestMainWindowGuards::currentProviderLeavesTheRight() {
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(Elsewhere);
    FSigned->AddNewProvider(NewX);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 2);
    // IBRAHIM, on the right without patients, becomes the current provider: off the right.
    FSigned->ChooseCurrentProvider(Elsewhere, RangeStart(), RangeStop());
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Elsewhere);
    QCOMPARE(W().tvNewProviders->TopNodeCount(), 1);
    QCOMPARE(W().tvNewProviders->TopNode(0)->StringData(), NewX);
    QCOMPARE(W().Placements().NewProviders().size(), 1);
    QVERIFY(BoxesAfterPreview().isEmpty());
    // Nothing can go to IBRAHIM now: placing and applying moves IBRAHIM's orders to X only.
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 0);
    PlaceUnder(NewX, 1);
    Apply();
    const QStringList requests = LoggedRequestLines();
    QVERIFY(!requests.isEmpty());
    for (const QString& line : requests) {
        QVERIFY2(PieceOf(line, u'^', 2) != PieceOf(line, u'^', 3), qPrintable(line));
        QCOMPARE(PieceOf(line, u'^', 2), Elsewhere);
        QCOMPARE(PieceOf(line, u'^', 3), NewX);
    }
}

void TestMainWindowGuards::currentProviderWithPatientsIsRefused() {
    OpenWithCurrentProvider();
    FSigned->ChooseCurrentProvider(Elsewhere, RangeStart(), RangeStop());
    QTRY_VERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 1);
    // CHEN, no longer current, takes one of IBRAHIM's patients on the right.
    PlaceUnder(Current, 1);
    const QStringList rightBefore = Outline(W().tvNewProviders);
    const QStringList leftBefore = Outline(W().tvCurrentProviderPatients);

    // CHEN chosen as the current provider: the discard is confirmed, then the choice refused with
    // the dialog left open; Escape ends it and nothing changed.
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    bool stayedOpen = false;
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            QVERIFY(ClickProviderLine(d, Current));
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            stayedOpen = d->isVisible();
            QTest::keyClick(FocusIn(d), Qt::Key_Escape);
        },
        "the provider dialog");
    QTest::mouseClick(W().btnCurrentProvider, Qt::LeftButton);
    QVERIFY(stayedOpen);
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).Caption, u"Confirm"_s);
    QCOMPARE(boxes.at(1).Caption, u"Select Current Provider and Order Dates"_s);
    QVERIFY2(boxes.at(1).Text.contains(u"CHEN,WEI"_s), qPrintable(boxes.at(1).Text));
    QVERIFY2(boxes.at(1).Text.contains(u"orders cannot be moved to the provider who holds them"_s),
             qPrintable(boxes.at(1).Text));
    QCOMPARE(W().OrderEngine().CurrentProvider().IEN, Elsewhere);
    QCOMPARE(Outline(W().tvNewProviders), rightBefore);
    QCOMPARE(Outline(W().tvCurrentProviderPatients), leftBefore);

    // Applying sends IBRAHIM's orders to CHEN, never a provider's orders to itself.
    Apply();
    const QStringList requests = LoggedRequestLines();
    QVERIFY(!requests.isEmpty());
    for (const QString& line : requests)
        QVERIFY2(PieceOf(line, u'^', 2) != PieceOf(line, u'^', 3), qPrintable(line));
}

void TestMainWindowGuards::emptyLeftTreeSaysWhatIsTrue() {
    OpenWithCurrentProvider();
    TEmptyTreeNote* note = W().noteCurrentProviderPatients;
    QVERIFY(!note->Showing());
    FSigned->AddNewProvider(NewX);
    W().tvNewProviders->SetSelected(W().tvNewProviders->TopNode(0));
    QTRY_VERIFY(W().ActionAddAll->isEnabled());
    // Every patient placed, nothing applied: they are placed, not without orders.
    W().ActionAddAll->trigger();
    QCOMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
    QVERIFY(note->Showing());
    QCOMPARE(note->Note(), u"All patients are placed under new providers"_s);
    QCOMPARE(note->Note(), TFormReassignPatients::AllPlacedNote());
    // Undone: the patients are back and the note goes.
    W().ActionUndoAll->trigger();
    QVERIFY(W().tvCurrentProviderPatients->TopNodeCount() > 5);
    QVERIFY(!note->Showing());
    // Placed and applied: now the period truly has none.
    FSigned->AddNewProvider(NewX);
    W().tvNewProviders->SetSelected(W().tvNewProviders->TopNode(0));
    QTRY_VERIFY(W().ActionAddAll->isEnabled());
    W().ActionAddAll->trigger();
    Apply();
    QTRY_COMPARE(W().tvCurrentProviderPatients->TopNodeCount(), 0);
    QVERIFY(note->Showing());
    QCOMPARE(note->Note(), u"No patients with qualifying orders in this period"_s);
}

void TestMainWindowGuards::sameNamePatientsShowTheirNumbers() {
    const ModalWatchdog watchdog(120000);
    QVERIFY(FSigned->Open());
    // Two of CHEN's patients given one name in the server's file.
    const QList<Patient> patients =
        PatientsInFirstOrderOrder(FSigned->OrdersOf(Current, RangeStart(), RangeStop()));
    QVERIFY(patients.size() > 3);
    const Patient first = patients.at(0);
    const Patient second = patients.at(2);
    QVERIFY(ShareName(FServer->DatabasePath(), first.ien.toLongLong(), second.ien.toLongLong()));
    const QStringList lines = FSigned->OrdersOf(Current, RangeStart(), RangeStop());
    auto ordersOf = [&](const QString& ien) {
        return static_cast<int>(std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return PieceOf(line, u'^', 2) == ien;
        }));
    };

    FSigned->ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    TQXTreeView* left = W().tvCurrentProviderPatients;
    QTRY_VERIFY(left->TopNodeCount() > 3);
    QVERIFY(qobject_cast<TPatientLabelDelegate*>(left->itemDelegate()));
    auto nodeOf = [&](const QString& ien) {
        for (TQXTreeNode* node : left->AllNodes())
            if (node->StringData() == ien)
                return node;
        return static_cast<TQXTreeNode*>(nullptr);
    };
    QVERIFY(nodeOf(first.ien) && nodeOf(second.ien) && nodeOf(patients.at(1).ien));
    auto shown = [](TQXTreeNode* node) {
        const auto* delegate = qobject_cast<TPatientLabelDelegate*>(node->treeWidget()->itemDelegate());
        return delegate ? delegate->ShownText(node->treeWidget()->indexFromItem(node)) : u"(no delegate)"_s;
    };
    auto label = [&](const QString& ien, bool numbered) {
        const int count = ordersOf(ien);
        const QString orders = count == 1 ? u"1 order"_s : u"%1 orders"_s.arg(count);
        return numbered ? u"%1  (patient %2, %3)"_s.arg(first.name, ien, orders)
                        : u"%1  (%2)"_s.arg(patients.at(1).name, orders);
    };
    QCOMPARE(shown(nodeOf(first.ien)), label(first.ien, true));
    QCOMPARE(shown(nodeOf(second.ien)), label(second.ien, true));
    QCOMPARE(shown(nodeOf(patients.at(1).ien)), label(patients.at(1).ien, false));
    // What the page reads stays the name alone.
    QCOMPARE(nodeOf(second.ien)->Text(), first.name);

    // Placed on the right, the patient keeps its label.
    const int row = nodeOf(second.ien)->Index();
    FSigned->AddNewProvider(NewX);
    W().tvNewProviders->SetSelected(W().tvNewProviders->TopNode(0));
    left->clearSelection();
    left->TopNode(row)->setSelected(true);
    QTRY_VERIFY(W().ActionAddSelected->isEnabled());
    W().ActionAddSelected->trigger();
    TQXTreeNode* placed = W().tvNewProviders->TopNode(0)->Item(0);
    QCOMPARE(placed->StringData(), second.ien);
    QCOMPARE(shown(placed), label(second.ien, true));
    QCOMPARE(placed->Text(), first.name);
    QCOMPARE(shown(W().tvNewProviders->TopNode(0)), W().tvNewProviders->TopNode(0)->Text());
}

void TestMainWindowGuards::keyboardPlacesOnlyTheSelected_data() {
    QTest::addColumn<bool>("all");
    QTest::newRow("Ctrl+A") << true;
    QTest::newRow("the first three, with Shift+Down") << false;
}

void TestMainWindowGuards::keyboardPlacesOnlyTheSelected() {
    QFETCH(bool, all);
    OpenWithCurrentProvider();
    FSigned->AddNewProvider(NewX);
    QCOMPARE(W().tvNewProviders->Selected(), W().tvNewProviders->TopNode(0));
    W().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(W().windowHandle()));
    TQXTreeView* left = W().tvCurrentProviderPatients;
    const QStringList before = Outline(left);
    QTest::mouseClick(left->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(left, left->TopNode(0)));
    QTRY_VERIFY(left->hasFocus());
    if (all) {
        QTest::keyClick(left, Qt::Key_A, Qt::ControlModifier);
    } else {
        QTest::keyClick(left, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(left, Qt::Key_Down, Qt::ShiftModifier);
    }
    const int chosen = all ? left->TopNodeCount() : 3;
    QCOMPARE(left->SelectedNodes().size(), chosen);
    const QStringList selected = Outline(left).mid(0, chosen);

    QTRY_VERIFY(W().btnAdd->isEnabled());
    QTest::keyClick(left, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), W().btnAdd);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(W().tvNewProviders->TopNode(0)->Count(), chosen);
    // The button disables itself; the keyboard is back in the left tree, after the placed ones.
    QTRY_VERIFY(!W().btnAdd->isEnabled());
    QCOMPARE(QApplication::focusWidget(), left);
    if (!all) {
        QCOMPARE(left->currentItem(), left->TopNode(0));
        QCOMPARE(Outline(left).first(), before.at(3));
    }
    QVERIFY(left->SelectedNodes().isEmpty());
    // The second Space places nobody else, and undoes nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::qWait(100); // UNAVOIDABLE: a key that must do nothing, given time to do it
    QStringList placed;
    for (const QString& line : Outline(W().tvNewProviders).mid(1))
        placed << line.trimmed();
    QCOMPARE(placed, selected);
    QCOMPARE(Outline(left), before.mid(chosen));
}

void TestMainWindowGuards::addNewProviderStaysOpenAfterARefusal() {
    OpenWithCurrentProvider();
    WidgetUserInterface::ClearAskedBoxes();
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    bool stayedOpen = false;
    QString title;
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            title = d->windowTitle();
            // The current provider: refused, the dialog stays with the name as picked.
            QVERIFY(ClickProviderLine(d, Current));
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            stayedOpen = d->isVisible();
            QCOMPARE(d->Provider().IEN, Current);
            QVERIFY(ClickProviderLine(d, NewX));
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        },
        "the provider dialog");
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QCOMPARE(title, u"Add New Provider"_s);
    QVERIFY(stayedOpen);
    const auto boxes = BoxesAfterPreview();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Add New Provider"_s);
    QVERIFY2(boxes.at(0).Text.contains(u"is the current provider"_s), qPrintable(boxes.at(0).Text));
    QCOMPARE(ProviderIENs(W().tvNewProviders), QStringList{NewX});

    // Escape ends the dialog: nothing more is added.
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* d) {
            QVERIFY(ClickProviderLine(d, NewY));
            QTest::keyClick(FocusIn(d), Qt::Key_Escape);
        },
        "the provider dialog");
    QTest::mouseClick(W().Button1, Qt::LeftButton);
    QCOMPARE(ProviderIENs(W().tvNewProviders), QStringList{NewX});
}

void TestMainWindowGuards::saveAsStartsInDocumentsAndIsOwnerOnly() {
    OpenWithCurrentProvider();
    PlaceUnder(NewX, 1);
    Apply();
    QVERIFY(!W().memoActivityLog->toPlainText().isEmpty());
    // A home of the test's own, with a documents folder; started elsewhere.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", FData.filePath(u"home"_s).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", FData.filePath(u"home/.config"_s).toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
    });
    const QString documents = FData.filePath(u"home/Documents"_s);
    QVERIFY(QDir().mkpath(documents));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
    const QString path = documents + u"/activity-log.txt"_s;

    for (const bool existing : {false, true}) {
        if (existing)
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QString startedIn;
        QString proposed;
        WhenModal<QFileDialog>(
            [&](QFileDialog* dialog) {
                startedIn = QDir(dialog->directory()).absolutePath();
                proposed = dialog->selectedFiles().value(0);
                dialog->selectFile(path);
                if (existing) // the dialog asks before replacing the file
                    WhenModal<QMessageBox>(
                        [](QMessageBox* box) {
                            QVERIFY(box->button(QMessageBox::Yes));
                            box->button(QMessageBox::Yes)->click();
                        },
                        "the question whether to replace the file");
                QMetaObject::invokeMethod(dialog, "accept");
            },
            "the save dialog");
        W().ActionSaveLog->trigger();
        QCOMPARE(startedIn, documents);
        QCOMPARE(QFileInfo(proposed).fileName(), u"activity-log.txt"_s);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(saved.readAll()).contains(u"QXQ3 XFER results"_s));
    }
}

QTEST_MAIN(TestMainWindowGuards)
#include "tst_mainwindow_guards.moc"
