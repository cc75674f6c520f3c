// Every window of the tool as a screen reader finds it over the desktop's accessibility bus
// (AT-SPI): the real windows on an X display, read over D-Bus from outside the widgets. No
// focusable control may be without a name, no tree or list item without its text, and no more
// than one object may say it has the focus. Each window is read while it is up: sign-on,
// division, verify code change, the main window with both pages, both provider dialogs, the
// date dialog, "Connect To", "Add Server", the error window and the result box.

#include "MainWindowFixture.h"
#include "app/ApplyPreviewDialog.h"

#include "app/FrmSelectProvider.h"
#include "broker/ui/TfrmErrMsg.h"
#include "common/ui/Accessibility.h"
#include "config/TfrmAddServer.h"
#include "config/TrpcConfig.h"
#include "controls/QXComboBox.h"
#include "controls/QXDateBox.h"
#include "controls/QXfrmDtTm.h"
#include "fixtures/AtSpiTree.h"
#include "fixtures/RegistryFolder.h"
#include "net/ConnectionBootstrap.h"
#include "signon/ui/TSelDivForm.h"
#include "signon/ui/TfrmVCEdit.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

bool IsItem(const AtSpiNode& node) {
    return node.Role == u"tree item"_s || node.Role == u"list item"_s || node.Role == u"table cell"_s;
}

// What a screen reader would stumble on in the objects read: one line per finding.
QStringList Findings(const QList<AtSpiNode>& nodes) {
    QStringList findings;
    QStringList focused;
    for (const AtSpiNode& node : nodes) {
        if (IsItem(node)) {
            if (node.Name.trimmed().isEmpty())
                findings << u"an item without its text: "_s + node.Trail;
        } else if (node.Has(AtSpiState::Focusable) && node.Name.trimmed().isEmpty()) {
            findings << u"a focusable control without a name: "_s + node.Trail;
        }
        if (node.Has(AtSpiState::Focused))
            focused << node.Trail;
    }
    if (focused.size() > 1)
        findings << u"%1 objects say they have the focus:\n    "_s.arg(focused.size()) +
                        focused.join(u"\n    "_s);
    return findings;
}

// Reads the program's objects now and adds what is wrong with them to `all`, each line under
// `window`. Returns the objects read.
QList<AtSpiNode> Inspect(const QString& window, QStringList& all) {
    QApplication::processEvents();
    QString why;
    const QList<AtSpiNode> nodes = AtSpiTree::Walk(QCoreApplication::applicationName(), &why);
    if (nodes.isEmpty()) {
        all << window + u": nothing read: "_s + why;
        return nodes;
    }
    for (const QString& finding : Findings(nodes))
        all << window + u": "_s + finding;
    return nodes;
}

// The objects named `name` with the role `role`.
QList<AtSpiNode> Named(const QList<AtSpiNode>& nodes, const QString& role, const QString& name) {
    QList<AtSpiNode> found;
    for (const AtSpiNode& node : nodes)
        if (node.Role == role && node.Name == name)
            found << node;
    return found;
}

bool Clean(const QStringList& findings) {
    for (const QString& finding : findings)
        qInfo("%s", qPrintable(finding));
    return findings.isEmpty();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checkCatchesNamelessControlsAndSecondFocus();
    void signOnAndDivisionWindows();
    void verifyCodeWindow();
    void mainWindowItsDialogsAndResultBox();
    void serverDialogsAndErrorWindow();

private:
    RegistryFolder FRegistry;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

void TestAccessibility::initTestCase() {
    QVERIFY(FRegistry.IsValid());
    InstallAccessibilitySupport();
    QString why;
    QVERIFY2(AtSpiTree::StartBus(&why), qPrintable(why));
    QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestAccessibility::init() {
    InitializeQXNet();
    WidgetUserInterface::ClearAnswers();
}

void TestAccessibility::cleanup() {
    FinalizeQXNet();
    WidgetUserInterface::ClearAnswers();
}

// The check itself, on a window made to fail it: a nameless button, a list item without text,
// and a second object that claims the focus (a list's current item while the focus is elsewhere).
void TestAccessibility::checkCatchesNamelessControlsAndSecondFocus() {
    QWidget window;
    window.setWindowTitle(u"Faulty"_s);
    auto* layout = new QVBoxLayout(&window);
    auto* nameless = new QToolButton(&window);
    layout->addWidget(nameless);
    auto* named = new QPushButton(u"Named"_s, &window);
    layout->addWidget(named);
    auto* list = new QListWidget(&window);
    list->setAccessibleName(u"Things"_s);
    list->addItem(u"first"_s);
    list->addItem(QString());
    list->setCurrentRow(0);
    layout->addWidget(list);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    named->setFocus();
    QTRY_VERIFY(named->hasFocus());

    QStringList findings;
    const QList<AtSpiNode> nodes = Inspect(u"faulty window"_s, findings);
    const QString all = findings.join(u'\n');
    QVERIFY2(all.contains(u"a focusable control without a name: "_s), qPrintable(all));
    QVERIFY2(all.contains(u"an item without its text: "_s), qPrintable(all));
    QCOMPARE(Named(nodes, u"push button"_s, u"Named"_s).size(), 1);
    QVERIFY(Named(nodes, u"push button"_s, u"Named"_s).constFirst().Has(AtSpiState::Focused));
}

void TestAccessibility::signOnAndDivisionWindows() {
    const ModalWatchdog watchdog(120000);
    QStringList all;
    SignOnWhenAsked(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s, [&](TfrmSignon* w) {
        QApplication::setActiveWindow(w);
        QTRY_VERIFY(w->accessCode->hasFocus());
        const QList<AtSpiNode> nodes = Inspect(u"sign-on window"_s, all);
        QCOMPARE(Named(nodes, u"password text"_s, u"Access Code:"_s).size() +
                     Named(nodes, u"text"_s, u"Access Code:"_s).size(),
                 1);
    });
    WhenModal<TSelDivForm>(
        [&](TSelDivForm* w) {
            QApplication::setActiveWindow(w);
            QTRY_VERIFY(w->DivListBox->hasFocus());
            const QList<AtSpiNode> nodes = Inspect(u"division window"_s, all);
            int items = 0;
            for (const AtSpiNode& node : nodes)
                items += node.Role == u"list item"_s && node.Name.startsWith(u"(500)"_s) ? 1 : 0;
            QCOMPARE(items, 1);
            QTest::keyClick(w->DivListBox, Qt::Key_Return);
        },
        "the division window", false, 30000);
    QVERIFY(ConnectAndSignOn(TFormReassignPatients::ApplicationContext(), ServerArguments(FServer)));
    QVERIFY2(Clean(all), "what a screen reader stumbles on: see above");
}

void TestAccessibility::verifyCodeWindow() {
    const ModalWatchdog watchdog(120000);
    QStringList all;
    // "You must change your VERIFY CODE at this time.", and whatever follows the cancel.
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK, mb::IDOK});
    SignOnWhenAsked(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s);
    WhenModal<TfrmVCEdit>(
        [&](TfrmVCEdit* w) {
            QApplication::setActiveWindow(w);
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == w);
            Inspect(u"verify code window"_s, all);
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        },
        "the verify code window", false, 30000);
    QVERIFY(!ConnectAndSignOn(TFormReassignPatients::ApplicationContext(), ServerArguments(FServer)));
    QVERIFY2(Clean(all), "what a screen reader stumbles on: see above");
}

void TestAccessibility::mainWindowItsDialogsAndResultBox() {
    const ModalWatchdog watchdog(240000);
    QStringList all;
    SignedOnWindow signedOn(FServer);
    QVERIFY(signedOn.Open());
    TFormReassignPatients& w = *signedOn.Window;
    QApplication::setActiveWindow(&w);

    // The dialog for the current provider, its date dialog and the one for a new provider.
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog->cboPtProvider->Items().Count() > 5, 20000);
            QList<AtSpiNode> nodes = Inspect(u"provider dialog, current provider"_s, all);
            // The date dialog is the modal window over the provider dialog.
            WhenModal<QDialog>(
                [&](QDialog* dates) {
                    auto* picker = dynamic_cast<TQXfrmDtTm*>(dates);
                    QVERIFY(picker);
                    QApplication::setActiveWindow(picker);
                    picker->calSelect->setFocus();
                    QTRY_VERIFY(picker->calSelect->hasFocus());
                    Inspect(u"date dialog"_s, all);
                    // A new day by key is told to the reader, on the calendar that has the focus.
                    QTest::keyClick(picker->calSelect, Qt::Key_Right);
                    const QString day = picker->lblDate->text();
                    QVERIFY(!day.isEmpty());
                    const QList<AtSpiNode> after = Inspect(u"date dialog, a day later"_s, all);
                    bool told = false;
                    for (const AtSpiNode& node : after)
                        told = told || (node.Has(AtSpiState::Focused) && node.Description == day);
                    QVERIFY2(told, qPrintable(u"no focused object describes "_s + day));
                    QTest::keyClick(dates, Qt::Key_Escape);
                },
                "the date dialog", false, 20000);
            dialog->ordbStart->findChild<QToolButton*>()->click();
            QTest::keyClick(dialog, Qt::Key_Escape);
            if (dialog->isVisible())
                dialog->btnCancel->click();
        },
        "the provider dialog", false, 30000);
    w.btnCurrentProvider->click();
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog->cboPtProvider->Items().Count() > 5, 20000);
            Inspect(u"provider dialog, new provider"_s, all);
            dialog->btnCancel->click();
        },
        "the provider dialog", false, 30000);
    w.Button1->click();

    // The page with patients on the left and one placed under a new provider on the right.
    signedOn.ChooseCurrentProvider(Current, RangeStart(), RangeStop());
    QTRY_VERIFY(w.tvCurrentProviderPatients->TopNodeCount() > 1);
    signedOn.AddNewProvider(NewX);
    QTRY_COMPARE(w.tvNewProviders->TopNodeCount(), 1);
    w.tvNewProviders->SetSelected(w.tvNewProviders->TopNode(0));
    w.tvCurrentProviderPatients->SetSelected(w.tvCurrentProviderPatients->TopNode(0));
    const QString placed = w.tvCurrentProviderPatients->TopNode(0)->Text();
    QTRY_VERIFY(w.ActionAddSelected->isEnabled());
    w.ActionAddSelected->trigger();
    QTRY_VERIFY(w.HasPendingAssignments());
    QApplication::setActiveWindow(&w);
    w.tvCurrentProviderPatients->setFocus();
    QTRY_VERIFY(w.tvCurrentProviderPatients->hasFocus());
    {
        const QList<AtSpiNode> nodes = Inspect(u"main window, assignment page"_s, all);
        const QList<AtSpiNode> patient = Named(nodes, u"tree item"_s, placed);
        QCOMPARE(patient.size(), 1);
        const QList<AtSpiNode> provider = Named(nodes, u"tree item"_s, w.tvNewProviders->TopNode(0)->Text());
        QCOMPARE(provider.size(), 1);
        QVERIFY(provider.constFirst().Has(AtSpiState::Expanded));
        QVERIFY(provider.constFirst().Has(AtSpiState::Selected));
    }

    // Apply: the result box, then the log page.
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            const QList<AtSpiNode> nodes = Inspect(u"result box"_s, all);
            QCOMPARE(
                Named(nodes, u"alert"_s, TFormReassignPatients::ApplyResultCaption(0)).size() +
                    Named(nodes, u"alert message"_s, TFormReassignPatients::ApplyResultCaption(0)).size(),
                1);
            QTest::keyClick(box, Qt::Key_Return);
        },
        "the result box", false, 60000);
    WhenModal<TApplyPreviewDialog>(
        [](TApplyPreviewDialog* d) { QTest::mouseClick(d->btnOK, Qt::LeftButton); }, "the preview", false,
        60000);
    QTRY_VERIFY(w.ActionApplyChanges->isEnabled());
    w.ActionApplyChanges->trigger();
    w.Pager->setCurrentWidget(w.pageActivityLog);
    QApplication::setActiveWindow(&w);
    w.memoActivityLog->setFocus();
    QTRY_VERIFY(w.memoActivityLog->hasFocus());
    Inspect(u"main window, activity log"_s, all);
    QVERIFY2(Clean(all), "what a screen reader stumbles on: see above");
}

void TestAccessibility::serverDialogsAndErrorWindow() {
    QStringList all;
    // Shown, made the active window with the focus in it, and read.
    auto inspectShown = [&all](QDialog& window, const QString& what) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == &window);
        Inspect(what, all);
    };
    {
        RpcConfigExchange exchange(u"default"_s, [](const QString&) { return u"10.20.30.40"_s; });
        exchange.Load();
        QCOMPARE(exchange.AddServer(u"records.clinic.site.example.org"_s, u"19210"_s, u"xxxzevra"_s),
                 QString());
        TrpcConfig window(exchange);
        inspectShown(window, u"\"Connect To\""_s);
    }
    {
        TfrmAddServer window;
        inspectShown(window, u"\"Add Server\""_s);
    }
    {
        TfrmErrMsg window;
        window.mmoErrorMessage->setPlainText(u"Sign-on was not completed.\nUser Cancelled Login Process"_s);
        inspectShown(window, u"error window"_s);
    }
    QVERIFY2(Clean(all), "what a screen reader stumbles on: see above");
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
