// The sign-on window against the real zevra-server: a broker connects, its sign-on opens the
// window, and a single-shot timer types codes into it and presses its buttons as a person
// would. Also the window menu, the saved place of the window, and bringing the application
// forward.

#include "SignonModalDriver.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "broker/ui/TfrmErrMsg.h"
#include "common/Registry.h"
#include "common/ui/WidgetUserInterface.h"
#include "common/ui/WindowHelpers.h"
#include "fixtures/ServerProcess.h"
#include "platform/SettingsStore.h"
#include "signon/SignOn.h"
#include "signon/SignonExchange.h"
#include "signon/ui/SignonWindows.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmSignonConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// The GUI program's user interface as far as the sign-on window goes: message boxes through
// the widget wrapper (answered by the test), the real sign-on window.
class WindowUserInterface : public WidgetUserInterface {
public:
    // Counts the opening before the modal window runs, so two tries inside one window still count
    // as one. wrongThenRightCodes relies on this to show that refused codes do not open a second
    // window.
    bool RunSignonWindow(SignonExchange& exchange) override {
        ++Windows;
        return RunSignonWindowModal(exchange);
    }
    void ShowSignonNotice(const QString& notice, const QString& connection) override {
        ShowSignonNoticeModal(notice, connection);
    }
    void BringApplicationForward() override { BringApplicationForwardNow(); }
    // FUi lives as long as the test object, so init() sets this back to 0 before each test
    // function.
    int Windows = 0;
};

// The fixed start of the refusal; the test adds the sentence about the attempts that remain.
const QString InvalidCodes = u"Not a valid ACCESS CODE/VERIFY CODE pair."_s;

// Opens the key afresh on each call, so it sees what the window has just written. A key that
// cannot be opened gives nullopt, which the tests compare as a failure instead of dereferencing
// it.
std::optional<QString> Stored(const QString& name) {
    const auto key = SettingsKey::OpenForRead(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s);
    return key ? key->ReadText(name) : std::nullopt;
}

// Types as a person does, key by key.
void Type(QLineEdit* box, const QString& text) {
    // Key events are used instead of setText so that the box's own handling of typed input runs:
    // "demo1admin" is read back as DEMO1ADMIN. Clearing first matters when a box already holds
    // text.
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, text);
}

// The links of a document: text -> address.
QList<QPair<QString, QString>> Links(const QTextDocument* document) {
    // Walks the blocks in document order and the fragments inside each. A fragment is a run of one
    // character format, so a link with mixed formatting would come back as several pairs.
    QList<QPair<QString, QString>> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                links << qMakePair(fragment.text(), fragment.charFormat().anchorHref());
        }
    return links;
}

} // namespace

// The server tests share one path. init() installs the user interface, Connect() arms a driver and
// starts the connect, the driver works the window while the connect is still waiting, and the test
// then checks the outcome in the broker. QtTest calls init() and cleanup() around each test
// function and each data row, while initTestCase() runs once before them.
class TestSignonWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void wrongThenRightCodes();
    void bothCodesInAccessBox_data();
    void bothCodesInAccessBox();
    void cancelled_data();
    void cancelled();
    void changeVerifyCodeBoxReachesExchange();
    void windowShowsServerAndNotice();
    void windowMenu();
    void propertiesAndAboutDuringSignOn();
    void rememberedPlaceRewrittenOnSignOn();

    void bringForwardRestoresMinimised();
    void bringForwardShowsHiddenMainWindow();
    void bringForwardWithoutWindows();

private:
    // Connects a broker to the server; the window is driven by `drive`. Returns the broker
    // error when the connect failed.
    std::optional<EBrokerError> Connect(TCallport& broker, std::function<void(TfrmSignon*)> drive);

    // One server process serves the whole run, so whatever it remembers carries over from test to
    // test. The text "4 attempts remain" in wrongThenRightCodes holds only while no earlier
    // refusal counts against demo1admin.
    ServerProcess FServer;
    std::unique_ptr<RegistryFolder> FRegistry;
    // Installed by raw pointer, so it has to outlive its installation; cleanup() takes it out
    // again after each test.
    WindowUserInterface FUi;
};

void TestSignonWindow::initTestCase() {
    // A failure here makes QtTest skip the test functions, so none of them runs against a server
    // that did not start.
    QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
    InstallSignOn();
}

void TestSignonWindow::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    InstallUserInterface(&FUi);
    // The counter, the queued answers and the list of asked boxes outlive a single test. Without
    // clearing them, checks such as "exactly one box" would also see what earlier tests left
    // behind.
    FUi.Windows = 0;
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
}

// Runs after a failed test too. The bring-forward tests register a QMainWindow that is local to
// the test function and already destroyed by now, so the pointer has to be dropped before anything
// uses it again.
void TestSignonWindow::cleanup() {
    InstallUserInterface(nullptr);
    WidgetUserInterface::ClearAnswers();
    SetMainWindow(nullptr);
    FRegistry.reset();
}

std::optional<EBrokerError> TestSignonWindow::Connect(TCallport& broker,
                                                      std::function<void(TfrmSignon*)> drive) {
    broker.SetServer(FServer.Host());
    broker.SetListenerPort(FServer.Port());
    // Declared ahead of the connect so that it is in scope for the whole time the modal window can
    // block.
    const ModalWatchdog watchdog;
    // Has to be armed before SetConnected(): that call does not return until the sign-on window
    // has closed, so nothing placed after it could drive the window.
    WhenModal<TfrmSignon>(std::move(drive), "the sign-on window");
    try {
        // Runs the whole sign-on, window included. A refused or cancelled sign-on comes out as
        // EBrokerError, which is handed back by value so the caller can check it once the window
        // is gone.
        broker.SetConnected(true);
    } catch (const EBrokerError& e) {
        return e;
    }
    return std::nullopt;
}

void TestSignonWindow::wrongThenRightCodes() {
    TCallport broker;
    // Queued before the connect because the box comes up inside the click on OK, where no test
    // code is running to answer it.
    WidgetUserInterface::SetNextAnswer(mb::IDOK); // the refusal's error box
    // A failing check in the lambda returns from the lambda only, and the test goes on after
    // Connect(). This flag shows that the checks on the refusal were all passed.
    bool reachedSecondTry = false;
    const auto error = Connect(broker, [&](TfrmSignon* w) {
        // The window's first focus.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->accessCode));
        Type(w->accessCode, u"demo1admin"_s);
        Type(w->verifyCode, u"wrong-code"_s);
        // The boxes force upper case and hide what is typed.
        QCOMPARE(w->accessCode->text(), u"DEMO1ADMIN"_s);
        QCOMPARE(w->verifyCode->echoMode(), QLineEdit::Password);
        QCOMPARE(w->accessCode->echoMode(), QLineEdit::Password);
        // The click returns after the server has refused and the error box has been answered, so
        // the checks below need no waiting.
        QTest::mouseClick(w->btnOk, Qt::LeftButton);

        // Refused: the server's text in the error box, both boxes empty, the window still up
        // and the focus back in the access code box.
        const auto boxes = WidgetUserInterface::AskedBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).Text,
                 InvalidCodes + u" 4 attempts remain before this access code is locked for 5 minutes."_s);
        QCOMPARE(boxes.at(0).Caption, QString());
        // Masks the flags down to the icon bits, so the box's buttons do not take part in the
        // comparison.
        QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONERROR);
        QVERIFY(w->isVisible());
        // Tag stays 0 after a refusal, as it does after a cancel, and becomes 1 once the codes are
        // accepted.
        QCOMPARE(w->Tag(), 0);
        QCOMPARE(w->accessCode->text(), QString());
        QCOMPARE(w->verifyCode->text(), QString());
        // Retried, because a change of focus may need a turn of the event loop before it shows.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->accessCode));
        reachedSecondTry = true;

        Type(w->accessCode, u"demo1admin"_s);
        Type(w->verifyCode, u"demo1admin!"_s);
        QTest::keyClick(w->verifyCode, Qt::Key_Return); // the default button
        QCOMPARE(w->Tag(), 1);
        QVERIFY(!w->isVisible());
    });
    QVERIFY2(!error, error ? qPrintable(error->Message()) : "");
    QVERIFY(reachedSecondTry);
    // Both tries ran in the same window; a count of 2 would mean the refusal had closed it and
    // opened another.
    QCOMPARE(FUi.Windows, 1);
    QVERIFY(broker.Connected());
    QVERIFY(!broker.User().DUZ().isEmpty());
    // Still the one box from the refusal: the accepted second try asked nothing.
    QCOMPARE(WidgetUserInterface::AskedBoxes().size(), 1);
}

void TestSignonWindow::bothCodesInAccessBox_data() {
    QTest::addColumn<QString>("typed");
    // The three rows must end in the same two codes. For the second, "  demo1admin ; demo1admin!
    // " loses the blanks at its ends and around the semicolon; the third loses its quotes.
    QTest::newRow("access;verify") << u"demo1admin;demo1admin!"_s;
    QTest::newRow("blanks around") << u"  demo1admin ; demo1admin!  "_s;
    QTest::newRow("quoted") << u"\"demo1admin\";\"demo1admin!\""_s;
}

void TestSignonWindow::bothCodesInAccessBox() {
    QFETCH(QString, typed);
    TCallport broker;
    const auto error = Connect(broker, [&](TfrmSignon* w) {
        Type(w->accessCode, typed);
        // Still empty after typing: the text is split when OK is pressed, not while it is being
        // typed.
        QCOMPARE(w->verifyCode->text(), QString());
        w->btnOk->click();
        // The window split the text into its two boxes before it sent them.
        QCOMPARE(w->accessCode->text(), u"DEMO1ADMIN"_s);
        QCOMPARE(w->verifyCode->text(), u"DEMO1ADMIN!"_s);
        QCOMPARE(w->Tag(), 1);
    });
    QVERIFY2(!error, error ? qPrintable(error->Message()) : "");
    QVERIFY(broker.Connected());
    // No box at all means the split codes were accepted at the first try.
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestSignonWindow::cancelled_data() {
    QTest::addColumn<QString>("how");
    // Whether the sign-on leaves its reason, "User Cancelled Login Process", behind. The way of
    // closing decides this, while the error code is the same for all the rows.
    QTest::addColumn<bool>("cancelText");
    QTest::newRow("Cancel button") << u"cancel"_s << true;
    QTest::newRow("Escape key") << u"escape"_s << true;
    QTest::newRow("OK with both boxes empty") << u"empty ok"_s << true;
    QTest::newRow("OK with one code and no verify code") << u"one code"_s << true;
    // Closing from the title bar also fails the connect, but without the reason text that the
    // other four ways leave.
    QTest::newRow("title bar") << u"close"_s << false;
}

void TestSignonWindow::cancelled() {
    QFETCH(QString, how);
    QFETCH(bool, cancelText);
    TCallport broker;
    const auto error = Connect(broker, [&](TfrmSignon* w) {
        if (how == u"cancel") {
            Type(w->accessCode, u"demo1admin"_s);
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        } else if (how == u"escape") {
            QTest::keyClick(w->accessCode, Qt::Key_Escape);
        } else if (how == u"empty ok") {
            w->btnOk->click();
        } else if (how == u"one code") {
            Type(w->accessCode, u"demo1admin"_s);
            // OK with an incomplete pair ends the sign-on like Cancel; the window does not stay up
            // to ask for the missing code.
            w->btnOk->click();
        } else {
            w->close();
        }
        QVERIFY(!w->isVisible());
        QCOMPARE(w->Tag(), 0);
    });
    QVERIFY(error.has_value());
    QCOMPARE(error->Code, 20004);
    QVERIFY2(error->Message().contains(u"Sign-on was not completed."_s), qPrintable(error->Message()));
    // The broker's error text carries the sign-on's reason on a line of its own.
    QCOMPARE(broker.CallportError().endsWith(u"\nUser Cancelled Login Process"_s), cancelText);
    // Compared with the flag in both directions: the reason must be there for the first four rows
    // and must be absent for the title bar row.
    QCOMPARE(broker.LogIn().ErrorText() == u"User Cancelled Login Process"_s, cancelText);
    QVERIFY(!broker.Connected());
}

void TestSignonWindow::changeVerifyCodeBoxReachesExchange() {
    // The window hands the check box to its exchange with the codes.
    TCallport broker;
    // The window is built directly on a broker that was never connected, so no server and no
    // driver are involved.
    SignonExchange exchange(broker);
    TfrmSignon w(exchange);
    QCOMPARE(w.cbxChangeVerifyCode->text(), u"Change Verify Code"_s);
    QVERIFY(!w.FChngVerify);
    w.cbxChangeVerifyCode->setChecked(true);
    w.accessCode->setText(u"ABC"_s);
    w.btnOkClick(); // not connected: the call fails, which counts as Cancel
    // Read after the failed call, so these checks also show that the codes and the check box
    // reached the exchange before the failure and were not cleared by it.
    QVERIFY(exchange.ChangeVerifyCode());
    QCOMPARE(exchange.AccessCode(), u"ABC"_s);
    QVERIFY(exchange.CloseRequested());
    QCOMPARE(broker.LogIn().ErrorText(), u"User Cancelled Login Process"_s);
}

void TestSignonWindow::windowShowsServerAndNotice() {
    TCallport broker;
    const auto error = Connect(broker, [&](TfrmSignon* w) {
        QCOMPARE(w->windowTitle(), u"Zevra Sign-on"_s);
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w->Label3->text(), u"Server:"_s);
        QCOMPARE(w->Label4->text(), u"Volume:"_s);
        QCOMPARE(w->Label5->text(), u"UCI:"_s);
        QCOMPARE(w->Label6->text(), u"Port:"_s);
        QCOMPARE(w->lblServer->text(), u"ZEVRA-DEMO"_s);
        QCOMPARE(w->lblVolume->text(), u"ZEVRA"_s);
        QCOMPARE(w->lblUCI->text(), u"DEMO"_s);
        // Compared with the running server's port, not with a constant.
        QCOMPARE(w->lblPort->text(), QString::number(FServer.Port()));
        QVERIFY(w->lblServer->font().bold());
        QCOMPARE(w->Label1->text(), u"Access Code:"_s);
        QCOMPARE(w->Label2->text(), u"Verify Code:"_s);
        QCOMPARE(w->btnOk->text(), u"&OK"_s);
        QCOMPARE(w->btnCancel->text(), u"&Cancel"_s);
        QVERIFY(w->btnOk->isDefault());

        // The server's notice, line by line, read-only, its web address a link.
        QVERIFY(w->introText->isReadOnly());
        QCOMPARE(w->introText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w->introText->toPlainText(), w->Exchange().IntroText().join(u'\n'));
        QVERIFY(w->introText->toPlainText().startsWith(u"This is the Zevra demonstration server."_s));
        QVERIFY(w->introText->openExternalLinks());
        const auto links = Links(w->introText->document());
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.at(0).first, u"https://zevra.example.org/demo"_s);
        QCOMPARE(links.at(0).second, u"https://zevra.example.org/demo"_s);
        // The design font, fixed pitch, and the design size.
        QCOMPARE(w->introText->font().family(), u"Courier New"_s);
        // tst_signonscreen.cpp covers the sizes that depend on the width of the screen.
        QCOMPARE(w->introText->font().pointSize(), 8);
        QCOMPARE(w->size(), QSize(617, 437));
        QVERIFY(w->Panel7->height() == 115);
        // QRect::bottom() is the last row inside the rectangle. A panel at 0 with height 100 ends
        // at 99, so a neighbour starting at 100 passes and an overlap of one row fails.
        QVERIFY(w->Panel1->geometry().bottom() < w->Panel7->geometry().top());
        // The logo: its design picture, 117 x 78, scaled into its place; blue in the middle of
        // its left edge, white lettering on the line through its middle.
        const QPixmap logo = w->Image1->pixmap();
        QCOMPARE(logo.size(), QSize(117, 78));
        QVERIFY(w->Image1->hasScaledContents());
        const QImage pixels = logo.toImage();
        // Row 39 is the middle of the 78 rows, and column 4 lies just inside the left edge. The
        // check asks for clearly more blue than red instead of an exact colour.
        const QColor edge = pixels.pixelColor(4, 39);
        QVERIFY2(edge.blue() > edge.red() + 40 && edge.alpha() == 255,
                 qPrintable(edge.name(QColor::HexArgb)));
        bool lettering = false;
        // Stops at the first pixel on the middle row lighter than 230 on the 0 to 255 scale; one
        // such pixel is enough to count as lettering.
        for (int x = 0; x < pixels.width() && !lettering; ++x)
            lettering = pixels.pixelColor(x, 39).lightness() > 230;
        QVERIFY(lettering);
        // The window has to be closed for Connect() to return. Cancelling does that, which is why
        // an error is expected below.
        w->btnCancel->click();
    });
    QVERIFY(error.has_value());
}

void TestSignonWindow::windowMenu() {
    TCallport broker;
    SignonExchange exchange(broker);
    TfrmSignon w(exchange);
    // The commands join the menus when the window is shown.
    QVERIFY(w.mnuWindow->actions().isEmpty());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QAction*> menu = w.btnWindowMenu->menu()->actions();
    QCOMPARE(menu.size(), 2);
    QCOMPARE(menu.at(0)->text(), u"&Properties..."_s);
    // The action's data is its command number. 1 and 2 are taken, so the 3 used further down
    // stands for a number without a command.
    QCOMPARE(menu.at(0)->data().toInt(), 1);
    QCOMPARE(menu.at(1)->text(), u"&About Callport"_s);
    QCOMPARE(menu.at(1)->data().toInt(), 2);
    // The same two in the window's context menu.
    QCOMPARE(w.contextMenuPolicy(), Qt::ActionsContextMenu);
    // Compares the pointers: the context menu shares the same two QAction objects and does not
    // hold copies.
    QCOMPARE(w.actions(), menu);
    QVERIFY(w.btnWindowMenu->isVisible());
    // Another command number does nothing.
    w.WMSysCommand(3);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    w.done(QDialog::Rejected);
}

void TestSignonWindow::propertiesAndAboutDuringSignOn() {
    TCallport broker;
    int propertiesShown = 0;
    QString aboutCaption, aboutText;
    const auto error = Connect(broker, [&](TfrmSignon* w) {
        // Goes round twice to show that the properties can be opened again during one sign-on. The
        // driver is armed anew on each pass because it serves one window.
        for (int i = 0; i < 2; ++i) {
            WhenModal<TfrmSignonConfig>([&](TfrmSignonConfig* d) {
                ++propertiesShown;
                // Item 2 is picked here, and the SignonPos read at the end of the test has to
                // start with "2^".
                d->rgPosition->Item(2)->click();
                d->btnOK->click();
            });
            w->actProperties->trigger();
            QVERIFY(w->isVisible());
            QVERIFY(!w->isMaximized());
        }
        WhenModal<TfrmErrMsg>([&](TfrmErrMsg* about) {
            // Copied out while the dialog is open, so the texts can be checked after the connect
            // has ended.
            aboutCaption = about->windowTitle();
            aboutText = about->mmoErrorMessage->toPlainText();
            about->Button1->click();
        });
        w->actAbout->trigger();
        Type(w->accessCode, u"demo1admin"_s);
        Type(w->verifyCode, u"demo1admin!"_s);
        w->btnOk->click();
    });
    QVERIFY2(!error, error ? qPrintable(error->Message()) : "");
    QCOMPARE(propertiesShown, 2);
    QCOMPARE(aboutCaption, u"About Callport"_s);
    QCOMPARE(aboutText, u"Callport Version is "_s + TCallport().BrokerVersion());
    // The empty fallback turns a missing value into a failed check.
    QVERIFY(Stored(u"SignonPos"_s).value_or(QString()).startsWith(u"2^"_s));
}

void TestSignonWindow::rememberedPlaceRewrittenOnSignOn() {
    // The place is stored as top, then left: "2^50^60" opens the window at x 60, y 50. The size is
    // stored as width, then height, so "2^600^420" gives 600 by 420.
    WriteRegistryText(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s, u"SignonPos"_s, u"2^50^60"_s);
    WriteRegistryText(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s, u"SignonSiz"_s,
                      u"2^600^420"_s);
    TCallport broker;
    const auto error = Connect(broker, [&](TfrmSignon* w) {
        QCOMPARE(w->pos(), QPoint(60, 50));
        QCOMPARE(w->size(), QSize(600, 420));
        w->move(340, 120);
        // Waits until the move has taken effect, since the place the window has when it signs on
        // is the one that gets stored.
        QTRY_COMPARE(w->pos(), QPoint(340, 120));
        Type(w->accessCode, u"demo1admin;demo1admin!"_s);
        w->btnOk->click();
    });
    QVERIFY2(!error, error ? qPrintable(error->Message()) : "");
    // Moved to x 340, y 120, the window writes "2^120^340", again top first. The size was not
    // touched and comes back as it was.
    QCOMPARE(Stored(u"SignonPos"_s), std::optional<QString>(u"2^120^340"_s));
    QCOMPARE(Stored(u"SignonSiz"_s), std::optional<QString>(u"2^600^420"_s));
}

// --- bringing the application forward ----------------------------------------------------

void TestSignonWindow::bringForwardRestoresMinimised() {
    QMainWindow main;
    SetMainWindow(&main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.showMinimized();
    // The window must really be minimised first, or the check that it was restored would pass
    // without any work done.
    QTRY_VERIFY(main.isMinimized());
    QVERIFY(BringApplicationForward());
    QTRY_VERIFY(!main.isMinimized());
    QVERIFY(main.isVisible());
    QTRY_VERIFY(main.isActiveWindow());
}

void TestSignonWindow::bringForwardShowsHiddenMainWindow() {
    QMainWindow main;
    SetMainWindow(&main);
    // The window was never shown, so bringing the application forward has to show it, not just
    // raise it.
    QVERIFY(!main.isVisible());
    QVERIFY(BringApplicationForward());
    QVERIFY(main.isVisible());
    QTRY_VERIFY(main.isActiveWindow());
}

void TestSignonWindow::bringForwardWithoutWindows() {
    // No main window and nothing shown: nothing to bring forward, and nothing breaks.
    SetMainWindow(nullptr);
    // Reports true even with no window to act on.
    QVERIFY(BringApplicationForward());
    // Also called directly; this is the function that WindowUserInterface::BringApplicationForward
    // passes on to.
    BringApplicationForwardNow();
}

QTEST_MAIN(TestSignonWindow)
#include "tst_signonwindow.moc"
