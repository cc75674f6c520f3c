// "Connect To" and "Add Server" as the person sees them: SelectServer with no, one and several
// stored servers, driven through the real windows under the offscreen platform.

#include "broker/TCallport.h"
#include "common/Registry.h"
#include "common/ui/HelpFile.h"
#include "common/ui/WidgetUserInterface.h"
#include "config/SelectServer.h"
#include "config/ServerList.h"
#include "config/TfrmAddServer.h"
#include "config/TrpcConfig.h"
#include "fixtures/RegistryFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace zevra;
using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the real "Connect To" and "Add Server" windows through SelectServer and SelectServerModal
// and checks what the person sees, what the caller gets back and what ends up in the registry. A
// test seeds the registry where it needs servers, arms a ModalDriver and then makes the blocking
// call; the window's event loop fires the driver's timer, which does the typing and clicking.
// Results leave the driver in captured locals and are compared once the call has returned. The
// registry folder, ServerSelection, the recorded message boxes and the help file name are shared
// state, so init resets them before a test runs.
void Store(RegistryRoot root, const QList<std::pair<QString, QString>>& servers) {
    for (const auto& [name, data] : servers)
        WriteRegistryText(root, ServersRegistryKey(), name, data);
}

// A missing or unreadable file gives an empty array, so a later contains() is simply false: checks
// that a text is present fail, and checks that it is absent pass even when the file was never
// created.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits (on a re-armed single-shot timer) for the modal window of the given object name and
// then acts on it, as a person would. The timer ends with the driver, so none outlives a test.
class ModalDriver : public QObject {
public:
    // The driver must exist before the call that opens the window, since that call does not return
    // until the window closes. The timer is only started here and fires once an event loop runs.
    // Being single-shot, it stays quiet after a hit unless Look starts it again.
    ModalDriver(const QString& name, std::function<void(QWidget*)> act) : FName(name), FAct(std::move(act)) {
        FTimer.setSingleShot(true);
        FTimer.setInterval(10);
        connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
        FTimer.start();
    }
    // Turns true just before the action runs, so it tells whether the window appeared, not whether
    // the action succeeded. Tests that expect no window check that it is still false.
    bool Found() const { return FFound; }

private:
    // Ends in one of three ways: the window is up and the action runs, the timer is armed for
    // another try, or the search is given up. A modal window with another name counts as not yet
    // found, which lets a nested driver wait for the inner window while the outer one is still
    // open.
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal->objectName() == FName) {
            // Set before the action because the action may itself block in a nested modal window.
            // Returning without restarting the timer makes the action run at most once.
            FFound = true;
            FAct(modal);
            return;
        }
        // The first 999 misses re-arm the 10 ms timer and the 1000th gives up, so a window that
        // never comes costs about ten seconds.
        if (++FTries < 1000) {
            FTimer.start();
            return;
        }
        // Never found: whatever modal window is up is closed so the test fails instead of hanging.
        if (modal)
            modal->close();
    }

    QString FName;
    std::function<void(QWidget*)> FAct;
    QTimer FTimer;
    bool FFound = false;
    int FTries = 0;
};

// Searches all descendants, not just direct children, by object name and by type. A wrong name or
// a widget of another class gives nullptr, so the loops over names verify the pointer before using
// it.
template <class T> T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestServerDialogs : public QObject {
    Q_OBJECT
private:
    // An optional so that init can replace the folder for each run: emplace destroys the previous
    // fixture before it builds the next.
    std::optional<testing::RegistryFolder> FRegistry;
    // Installed by address in initTestCase, so it has to live as long as the tests run and is
    // uninstalled in cleanupTestCase.
    WidgetUserInterface FUi;
    // Help requests as "path|context", appended by the viewer set in initTestCase and emptied in
    // init.
    QStringList FHelpOpened;

private Q_SLOTS:
    // Runs once before the first test. The viewer only records what it is asked to open, so no
    // help window appears; it captures this object, which is why cleanupTestCase replaces it.
    void initTestCase() {
        InstallUserInterface(&FUi);
        SetHelpViewer([this](const QString& path, int context) {
            FHelpOpened.append(path + u'|' + QString::number(context));
        });
    }
    void cleanupTestCase() {
        InstallUserInterface(nullptr);
        SetHelpViewer({});
    }

    // Qt Test calls this before each test function and again before each data row, so a row never
    // sees servers, a selection or message boxes left by the one before.
    void init() {
        FRegistry.emplace();
        QVERIFY(FRegistry->IsValid());
        ServerSelection() = TServerSelection{};
        WidgetUserInterface::ClearAnswers();
        WidgetUserInterface::ClearAskedBoxes();
        FHelpOpened.clear();
        // The baseline name: "Connect To" puts its own help file in place while it exists, and
        // tests compare against this value to see that it was put back.
        SetApplicationHelpFileName(u"app.hlp"_s);
    }

    // Builds the form directly instead of going through SelectServer, so its state before and
    // after ShowServers can be inspected without a modal loop. Two servers are stored on purpose:
    // with one or none, Load returns false because there is nothing to choose.
    void connectToWindow() {
        Store(RegistryRoot::LocalMachine, {{u"10.0.0.1,9200"_s, QString()}});
        Store(RegistryRoot::CurrentUser, {{u"10.0.0.2,9300"_s, u"xxxzevra"_s}});
        // Has to be written before the form exists: right after construction the help file name is
        // this folder with "\dovrin.hlp" joined on, backslash included, even though the folder
        // itself uses slashes.
        WriteRegistryText(RegistryRoot::LocalMachine, BrokerRegistryKey(), u"BrokerDr"_s, u"/opt/zevra"_s);
        RpcConfigExchange exchange(u"default"_s);
        QVERIFY(exchange.Load());
        {
            // The inner block limits the form's life, because the check after it relies on the
            // help file name being restored once the form is destroyed.
            TrpcConfig form(exchange);
            QCOMPARE(ApplicationHelpFileName(), u"/opt/zevra\\dovrin.hlp"_s);
            QCOMPARE(form.windowTitle(), u"Connect To"_s);
            QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(form.windowFlags().testFlag(Qt::CustomizeWindowHint));
            QVERIFY(!form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));

            auto* combo = Child<QComboBox>(&form, "cboServer");
            // Finding the combo by name and comparing it with the member shows that both lead to
            // the same widget.
            QCOMPARE(combo, form.cboServer);
            QVERIFY(!combo->isEditable());
            QCOMPARE(combo->maxVisibleItems(), 6);
            QVERIFY(combo->font().bold());
            QCOMPARE(combo->toolTip(), u"Choose a Server Name"_s);
            const struct {
                const char* Name;
                QString Text;
            } buttons[] = {{"btnOk", u"&OK"_s},
                           {"btnCancel", u"&Cancel"_s},
                           {"btnHelp", u"&Help"_s},
                           {"btnNew", u"&New"_s}};
            for (const auto& [name, text] : buttons) {
                auto* button = Child<QPushButton>(&form, name);
                QVERIFY2(button, name);
                QCOMPARE(button->text(), text);
            }
            QVERIFY(form.btnOk->isDefault());
            QVERIFY(form.btnNew->font().bold());
            const struct {
                const char* Name;
                QString Text;
                const char* Parent;
            } panels[] = {{"Panel1", u"Address:"_s, "TPanelAddress"},
                          {"pnlAddress", u"255.255.255.255"_s, "TPanelAddress"},
                          {"Panel3", u"Port:"_s, "TPanelSSHUsername"},
                          {"pnlPort", u"99999"_s, "TPanelSSHUsername"},
                          {"Panel2", u"SSHUsername:"_s, "rpcConfig"},
                          {"pnlSSHUsername", u"xxxZEVRA"_s, "rpcConfig"}};
            // The texts are the placeholders the form is built with, read before ShowServers
            // replaces those of the address, port and user panels. The third column checks
            // nesting: "rpcConfig" is the form's own object name, so those labels sit directly on
            // the form.
            for (const auto& [name, text, parent] : panels) {
                auto* panel = Child<QLabel>(&form, name);
                QVERIFY2(panel, name);
                QCOMPARE(panel->text(), text);
                QCOMPARE(panel->parentWidget()->objectName(), QString::fromLatin1(parent));
            }

            form.ShowServers();
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(0), u"10.0.0.1,9200="_s);
            QCOMPARE(combo->itemText(1), u"10.0.0.2,9300=xxxzevra"_s);
            QCOMPARE(combo->currentIndex(), 0);
            QCOMPARE(form.pnlPort->text(), u"9200"_s);
            QCOMPARE(form.pnlSSHUsername->text(), QString());
            QCOMPARE(form.pnlAddress->text(), u"10.0.0.1"_s);
            QCOMPARE(form.ServerPairs().size(), 2);

            form.show();
            // The size is read only after the window is exposed, when its layout has been applied.
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // 358 x 139 design pixels at 0.8, grown only as far as the controls need.
            QVERIFY2(form.width() >= 286 && form.width() <= 420, qPrintable(QString::number(form.width())));
            // 139 × 0.8 is 111.2 and 358 × 0.8 is 286.4, hence the lower bounds 111 and 286; the
            // upper bounds allow for the growth but catch a layout that has become far too large.
            QVERIFY2(form.height() >= 111 && form.height() <= 190,
                     qPrintable(QString::number(form.height())));
            // Equal minimum and maximum sizes mean the person cannot resize the window.
            QCOMPARE(form.minimumSize(), form.maximumSize());
        }
        QCOMPARE(ApplicationHelpFileName(), u"app.hlp"_s);
    }

    // With an empty registry SelectServer takes the default without a window and overwrites all
    // three texts it was given, the user with an empty one. It also stores the server for the
    // user, so the next call finds it.
    void noStoredServerTakesTheDefault() {
        // If a window opened after all, this closes it so that the call returns and Found()
        // reports it.
        ModalDriver guard(u"rpcConfig"_s, [](QWidget* w) { w->close(); });
        QString server = u"given"_s;
        QString port = u"1"_s;
        QString user = u"before"_s;
        QCOMPARE(SelectServer(server, port, user), SelectServerOk);
        QVERIFY(!guard.Found());
        QCOMPARE(server, DefaultServerName());
        QCOMPARE(port, u"9200"_s);
        QCOMPARE(user, QString());
        QCOMPARE(ReadServerPairs(), QStringList{DefaultServerName() + u",9200="_s});
        // Looks at the settings file itself rather than through the registry functions, so the
        // entry must have reached the file by the time SelectServer returns.
        QVERIFY(FileBytes(SettingsLocation(RegistryRoot::CurrentUser))
                    .contains((DefaultServerName() + u",9200"_s).toUtf8()));
    }

    // A single stored server leaves nothing to choose, so no window opens. SelectServerModal hands
    // back only server and port; the SSH user has to be read from ServerSelection.
    void oneStoredServerShowsNothing() {
        Store(RegistryRoot::CurrentUser, {{u"clinic.site.example.org,9230"_s, u"xxxzevra"_s}});
        ModalDriver guard(u"rpcConfig"_s, [](QWidget* w) { w->close(); });
        QString server;
        QString port;
        QVERIFY(SelectServerModal(server, port));
        QVERIFY(!guard.Found());
        QCOMPARE(server, u"clinic.site.example.org"_s);
        QCOMPARE(port, u"9230"_s);
        QCOMPARE(ServerSelection().SSHUsername, u"xxxzevra"_s);
    }

    // The driver collects the panels before and after the move in one string, which is compared
    // after the call. A failing QCOMPARE inside the lambda would return from the lambda only, not
    // from the test.
    void choosingTheSecondServer() {
        Store(RegistryRoot::LocalMachine, {{u"localhost,9200"_s, QString()}});
        Store(RegistryRoot::CurrentUser, {{u"10.20.30.40,9300"_s, u"xxxzevra"_s}});
        QString seen;
        ModalDriver driver(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            // The first server is selected and its looked-up address shown.
            seen = form->cboServer->currentText() + u'|' + form->pnlAddress->text() + u'|' +
                   form->pnlPort->text();
            QTest::keyClick(form->cboServer, Qt::Key_Down);
            seen += u'|' + form->pnlAddress->text() + u'|' + form->pnlPort->text() + u'|' +
                    form->pnlSSHUsername->text();
            QTest::mouseClick(form->btnOk, Qt::LeftButton);
        });
        // These values differ from both stored servers, so a text left untouched would show up.
        QString server = u"given"_s;
        QString port = u"1"_s;
        QString user;
        QCOMPARE(SelectServer(server, port, user), SelectServerOk);
        QVERIFY(driver.Found());
        QCOMPARE(seen, u"localhost,9200=|127.0.0.1|9200|10.20.30.40|9300|xxxzevra"_s);
        QCOMPARE(server, u"10.20.30.40"_s);
        QCOMPARE(port, u"9300"_s);
        QCOMPARE(user, u"xxxzevra"_s);
        QCOMPARE(ApplicationHelpFileName(), u"app.hlp"_s);
    }

    void cancelLeavesTheCallersTexts_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("window closed") << 2;
    }
    // Moves to another item before leaving, so the test would notice if a mere selection leaked to
    // the caller. Whichever way the window went, SelectServer has to return SelectServerCancel and
    // leave the three texts alone.
    void cancelLeavesTheCallersTexts() {
        QFETCH(int, how);
        Store(RegistryRoot::CurrentUser, {{u"10.0.0.1,1"_s, u"a"_s}, {u"10.0.0.2,2"_s, u"b"_s}});
        ModalDriver driver(u"rpcConfig"_s, [how](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            QTest::keyClick(form->cboServer, Qt::Key_Down);
            if (how == 0)
                QTest::mouseClick(form->btnCancel, Qt::LeftButton);
            else if (how == 1)
                QTest::keyClick(form, Qt::Key_Escape);
            else
                form->close();
        });
        QString server = u"given"_s;
        QString port = u"1234"_s;
        QString user = u"me"_s;
        QCOMPARE(SelectServer(server, port, user), SelectServerCancel);
        QVERIFY(driver.Found());
        QCOMPARE(server, u"given"_s);
        QCOMPARE(port, u"1234"_s);
        QCOMPARE(user, u"me"_s);
        QString modalServer = u"s"_s;
        QString modalPort = u"p"_s;
        // A new driver is needed because the first one stopped looking when it found its window.
        // SelectServerModal reports the same cancel as false.
        ModalDriver again(u"rpcConfig"_s, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        QVERIFY(!SelectServerModal(modalServer, modalPort));
        QCOMPARE(modalServer, u"s"_s);
        QCOMPARE(modalPort, u"p"_s);
    }

    // "New": the server typed into "Add Server" is stored for the user, selected, its port shown
    // and its address looked up; it is there the next time.
    void addedServerPersists() {
        // Two machine servers make the window open, and the user's root starts empty, so whatever
        // is found there later came from "Add Server".
        Store(RegistryRoot::LocalMachine, {{u"10.0.0.1,9200"_s, QString()}, {u"10.0.0.2,9200"_s, QString()}});
        QString seen;
        ModalDriver driver(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            // Armed inside the outer action and before "New" is clicked, because that click blocks
            // until "Add Server" closes. The outer driver has stopped looking by then, so the two
            // do not compete.
            ModalDriver add(u"frmAddServer"_s, [](QWidget* a) {
                auto* addForm = qobject_cast<TfrmAddServer*>(a);
                QTest::keyClicks(Child<QLineEdit>(addForm, "edtAddress"), u"localhost"_s);
                QTest::keyClicks(Child<QLineEdit>(addForm, "edtPortNumber"), u"9301"_s);
                QTest::keyClicks(Child<QLineEdit>(addForm, "edtSSHusername"), u"xxxzevra"_s);
                QTest::mouseClick(Child<QPushButton>(addForm, "bbtnOK"), Qt::LeftButton);
            });
            QTest::mouseClick(form->btnNew, Qt::LeftButton);
            // By now the new server is stored and selected: 2 machine items plus the added one
            // give 3, and the current text is "localhost,9301=xxxzevra" with its port, user and
            // looked-up address.
            seen = QString::number(form->cboServer->count()) + u'|' + form->cboServer->currentText() + u'|' +
                   form->pnlPort->text() + u'|' + form->pnlSSHUsername->text() + u'|' +
                   form->pnlAddress->text();
            // If "Add Server" never appeared, the window is closed instead, which turns the result
            // into a cancel and fails the comparison below.
            if (add.Found())
                QTest::mouseClick(form->btnOk, Qt::LeftButton);
            else
                form->close();
        });
        QString server;
        QString port;
        QString user;
        QCOMPARE(SelectServer(server, port, user), SelectServerOk);
        QCOMPARE(seen, u"3|localhost,9301=xxxzevra|9301|xxxzevra|127.0.0.1"_s);
        QCOMPARE(server, u"localhost"_s);
        QCOMPARE(port, u"9301"_s);
        QCOMPARE(user, u"xxxzevra"_s);

        // Stored in the per-user file, not the machine's.
        QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, ServersRegistryKey(), u"localhost,9301"_s),
                 u"xxxzevra"_s);
        QVERIFY(FileBytes(SettingsLocation(RegistryRoot::CurrentUser)).contains("localhost,9301"));
        QVERIFY(!FileBytes(SettingsLocation(RegistryRoot::LocalMachine)).contains("localhost"));

        // The next selection lists it after the machine's servers.
        QStringList items;
        // A second SelectServer call reads the registry afresh, so the third item proves that the
        // entry was stored and not just kept by the first window.
        ModalDriver next(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            for (int i = 0; i < form->cboServer->count(); ++i)
                items.append(form->cboServer->itemText(i));
            form->close();
        });
        QCOMPARE(SelectServer(server, port, user), SelectServerCancel);
        QCOMPARE(items,
                 (QStringList{u"10.0.0.1,9200="_s, u"10.0.0.2,9200="_s, u"localhost,9301=xxxzevra"_s}));
    }

    // An entry that cannot be stored is refused with a message; the typing is kept for
    // correcting, and nothing is stored until it is right.
    void addServerRefusesABadEntry() {
        // Two user entries make "Connect To" open, and they give the count of 2 that
        // storedMeanwhile must still show after the refusal.
        Store(RegistryRoot::CurrentUser, {{u"10.0.0.1,1"_s, QString()}, {u"10.0.0.2,2"_s, QString()}});
        bool stillOpen = false;
        QString keptAddress;
        QStringList storedMeanwhile;
        ModalDriver driver(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            ModalDriver add(u"frmAddServer"_s, [&](QWidget* a) {
                auto* addForm = qobject_cast<TfrmAddServer*>(a);
                QTest::keyClicks(addForm->edtAddress, u"broker.site.example.org"_s);
                QTest::keyClicks(addForm->edtPortNumber, u"92x0"_s);
                // Set before the click because the message box is asked for during it; the answer
                // stands in for the person pressing OK.
                WidgetUserInterface::SetNextAnswer(mb::IDOK);
                QTest::mouseClick(addForm->bbtnOK, Qt::LeftButton);
                // Taken between the two clicks on OK: a refused entry must leave the window open,
                // the address untouched and the registry at its two servers.
                stillOpen = addForm->isVisible();
                keptAddress = addForm->edtAddress->text();
                storedMeanwhile = ReadServerPairs();
                // Only the port is retyped. The second OK therefore succeeds with the address kept
                // from the first attempt, which the final list confirms.
                addForm->edtPortNumber->clear();
                QTest::keyClicks(addForm->edtPortNumber, u"9200"_s);
                QTest::mouseClick(addForm->bbtnOK, Qt::LeftButton);
            });
            QTest::mouseClick(form->btnNew, Qt::LeftButton);
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        QString server;
        QString port;
        QString user;
        QCOMPARE(SelectServer(server, port, user), SelectServerCancel);
        QVERIFY(stillOpen);
        QCOMPARE(keptAddress, u"broker.site.example.org"_s);
        QCOMPARE(storedMeanwhile.size(), 2);
        const auto boxes = WidgetUserInterface::AskedBoxes();
        // Exactly one box: the first OK raised the port message, and the corrected entry went
        // through without a second one.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().Text, u"Enter a port number from 1 to 65535."_s);
        QCOMPARE(boxes.first().Caption, u"Add Server"_s);
        QCOMPARE(boxes.first().Flags, mb::OK | mb::ICONWARNING);
        // Cancelling "Connect To" afterwards does not remove what was added.
        QCOMPARE(ReadServerPairs(),
                 (QStringList{u"10.0.0.1,1="_s, u"10.0.0.2,2="_s, u"broker.site.example.org,9200="_s}));
    }

    // What is typed would be a valid entry, so Cancel alone keeps it out. OK in the first window
    // then returns the item that was selected all along, 10.0.0.1.
    void addServerCancelledStoresNothing() {
        Store(RegistryRoot::CurrentUser, {{u"10.0.0.1,1"_s, QString()}, {u"10.0.0.2,2"_s, QString()}});
        int count = 0;
        ModalDriver driver(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            ModalDriver add(u"frmAddServer"_s, [](QWidget* a) {
                auto* addForm = qobject_cast<TfrmAddServer*>(a);
                QTest::keyClicks(addForm->edtAddress, u"other"_s);
                QTest::keyClicks(addForm->edtPortNumber, u"9200"_s);
                QTest::mouseClick(addForm->bbtnCancel, Qt::LeftButton);
            });
            QTest::mouseClick(form->btnNew, Qt::LeftButton);
            count = form->cboServer->count();
            QTest::mouseClick(form->btnOk, Qt::LeftButton);
        });
        QString server;
        QString port;
        QString user;
        QCOMPARE(SelectServer(server, port, user), SelectServerOk);
        QCOMPARE(count, 2);
        QCOMPARE(server, u"10.0.0.1"_s);
        QCOMPARE(ReadServerPairs().size(), 2);
    }

    // Shown non-modally, so no driver is needed. Width and height are only bounded from below,
    // because the controls may need more room than the minimum.
    void addServerWindow() {
        TfrmAddServer form;
        QCOMPARE(form.windowTitle(), u"Add Server"_s);
        QCOMPARE(form.Label1->text(), u"Address:"_s);
        QCOMPARE(form.Label2->text(), u"Port Number:"_s);
        QCOMPARE(form.Label3->text(), u"SSH Username:"_s);
        QVERIFY(form.Label3->font().bold());
        QCOMPARE(form.Label4->text(), u"(xxxzevra)"_s);
        QCOMPARE(Child<QLineEdit>(&form, "edtAddress")->toolTip(),
                 u"Enter Server Address, either as Server Name or IP Address"_s);
        QCOMPARE(Child<QLineEdit>(&form, "edtPortNumber")->toolTip(),
                 u"Enter the Port Number to use for this server"_s);
        QVERIFY(Child<QLineEdit>(&form, "edtSSHusername"));
        QVERIFY(Child<QPushButton>(&form, "bbtnOK")->isDefault());
        QVERIFY(Child<QPushButton>(&form, "bbtnCancel"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.width() >= 268);
        QVERIFY(form.height() >= 111);
    }

    // Help opens the broker's help file at topic 4, only when the file is there.
    void helpButton_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("help file present") << true;
        QTest::newRow("help file missing") << false;
    }
    // Asks for help twice, by button and by F1, so a present file must give two identical records
    // and a missing one none.
    void helpButton() {
        QFETCH(bool, present);
        QTemporaryDir helpDir;
        QVERIFY(helpDir.isValid());
        if (present) {
            QFile file(helpDir.path() + u"/dovrin.hlp"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("help");
        }
        WriteRegistryText(RegistryRoot::LocalMachine, BrokerRegistryKey(), u"BrokerDr"_s, helpDir.path());
        Store(RegistryRoot::CurrentUser, {{u"10.0.0.1,1"_s, QString()}, {u"10.0.0.2,2"_s, QString()}});
        QString helpDuring;
        ModalDriver driver(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            // While the window is open the application's help name is the broker's, joined with a
            // backslash; the viewer is handed the same file with a forward slash, as the expected
            // text below shows.
            helpDuring = ApplicationHelpFileName();
            QTest::mouseClick(form->btnHelp, Qt::LeftButton);
            QTest::keyClick(form, Qt::Key_F1);
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        QString server;
        QString port;
        QString user;
        QCOMPARE(SelectServer(server, port, user), SelectServerCancel);
        QCOMPARE(helpDuring, helpDir.path() + u"\\dovrin.hlp"_s);
        const QString opened = helpDir.path() + u"/dovrin.hlp|4"_s;
        QCOMPARE(FHelpOpened, present ? (QStringList{opened, opened}) : QStringList());
        QCOMPARE(ApplicationHelpFileName(), u"app.hlp"_s);
    }

    // A second item chosen while the first one's lookup waits shows its own address, not the
    // answer that arrives late for the first.
    void choiceDuringALookupShowsItsOwnAddress() {
        // The first item is a plain address and needs no lookup, the second is a name whose lookup
        // fails, and the third is a name answered locally. That order lets one Down key start a
        // lookup and a second one interrupt it.
        Store(RegistryRoot::CurrentUser, {{u"10.0.0.1,1"_s, QString()},
                                          {u"nonexistent.invalid,2"_s, QString()},
                                          {u"localhost,3"_s, QString()}});
        QString seen;
        ModalDriver driver(u"rpcConfig"_s, [&](QWidget* w) {
            auto* form = qobject_cast<TrpcConfig*>(w);
            // Queued first, so it runs while the lookup started below waits for its answer.
            QMetaObject::invokeMethod(
                form,
                [form, &seen] {
                    // Runs inside the wait for nonexistent.invalid. The selection moves on to
                    // localhost, but one lookup is already under way, so the panel reads "Call in
                    // Progress" for the moment.
                    QTest::keyClick(form->cboServer, Qt::Key_Down);
                    seen = form->pnlAddress->text();
                },
                Qt::QueuedConnection);
            QTest::keyClick(form->cboServer, Qt::Key_Down);
            seen += u'|' + form->cboServer->currentText() + u'|' + form->pnlPort->text() + u'|' +
                    form->pnlAddress->text();
            QTest::mouseClick(form->btnOk, Qt::LeftButton);
        });
        QString server;
        QString port;
        QString user;
        QCOMPARE(SelectServer(server, port, user), SelectServerOk);
        QCOMPARE(seen, u"Call in Progress|localhost,3=|3|127.0.0.1"_s);
        QCOMPARE(server, u"localhost"_s);
        QCOMPARE(port, u"3"_s);
    }
};

// The windows need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestServerDialogs)
#include "tst_serverdialogs.moc"
