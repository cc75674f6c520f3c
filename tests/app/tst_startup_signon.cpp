// The program's start-up when connecting or signing on fails, driven through the real main
// window and sign-on window against the real zevra-server: each failure shows one box and the
// program ends; Cancel in the sign-on window ends it without a word; a connection the server
// closed during the sign-on says so; wrong codes say how many attempts are left and the lock
// says until when, and the end of that sign-on adds no box of its own.

#include "FaultedSignOn.h"
#include "MainWindowFixture.h"

#include "broker/TunnelSupport.h"
#include "net/ConnectionBootstrap.h"

#include <QTcpServer>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

// A port nobody listens on: one that was free a moment ago.
quint16 ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestStartupSignon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oneBoxPerFailure_data();
    void oneBoxPerFailure();
    void cancelInSignonWindowEndsQuietly_data();
    void cancelInSignonWindowEndsQuietly();
    void connectionClosedDuringSignOnSaysSo();
    void wrongCodesSayAttemptsLeftAndTheLockUntilWhen();

private:
    // Shows the window with `arguments`, waits for its connection step and its end; the boxes
    // it asked for.
    QList<WidgetUserInterface::AskedBox> StartAndEnd(const QStringList& arguments, int timeoutMs = 60000);

    ServerProcess FServer;
    GuiUserInterface FUi;
    std::unique_ptr<TFormReassignPatients> FWindow;
};

void TestStartupSignon::initTestCase() {
    ServerProcess::Options options;
    options.faults = true;
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestStartupSignon::init() {
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
}

void TestStartupSignon::cleanup() {
    FWindow.reset();
    WidgetUserInterface::ClearAnswers();
    FinalizeQXNet();
    InitializeQXNet();
}

QList<WidgetUserInterface::AskedBox> TestStartupSignon::StartAndEnd(const QStringList& arguments,
                                                                    int timeoutMs) {
    FWindow = std::make_unique<TFormReassignPatients>(arguments);
    FWindow->show();
    if (!QTest::qWaitFor([this] { return FWindow->ConnectionAttempted(); }, timeoutMs))
        QTest::qFail("the connection step did not end", __FILE__, __LINE__);
    if (!QTest::qWaitFor([this] { return !FWindow->isVisible(); }, 10000))
        QTest::qFail("the window stayed open after a failed start", __FILE__, __LINE__);
    return WidgetUserInterface::AskedBoxes();
}

void TestStartupSignon::oneBoxPerFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // a part of the one box's text
    QTest::newRow("refused connection") << u"refused"_s << MnemonicFor(10061);
    QTest::newRow("tunnel port in use") << u"port in use"_s << u"is already in use by another program."_s;
    // Waits out the sign-on call's time limit of 30 seconds.
    QTest::newRow("sign-on time-out") << u"time-out"_s << MnemonicFor(10060);
}

void TestStartupSignon::oneBoxPerFailure() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QStringList arguments = ServerArguments(FServer);
    std::optional<QTcpServer> holder;
    std::optional<TunnelSupport> tunnel;
    std::optional<FaultedSignOn> faults;
    if (kind == u"refused") {
        arguments = {u"S=127.0.0.1"_s, u"P="_s + QString::number(ClosedPort())};
    } else if (kind == u"port in use") {
        holder.emplace();
        QVERIFY(holder->listen(QHostAddress::LocalHost, 0));
        arguments << u"SSH"_s << u"SSHPORT="_s + QString::number(holder->serverPort()) << u"SSHUSER=zzuser"_s;
        tunnel.emplace(arguments);
    } else {
        faults.emplace(QStringList{u"FOR=JMS SIGNON SETUP"_s, u"DELAY=33000"_s});
    }
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    const auto boxes = StartAndEnd(arguments, 120000);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Error"_s);
    QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONERROR);
    QVERIFY(boxes.at(0).Flags & mb::TOPMOST);
    QVERIFY2(boxes.at(0).Text.contains(expected), qPrintable(boxes.at(0).Text));
    QVERIFY(!FWindow->Connected());
}

void TestStartupSignon::cancelInSignonWindowEndsQuietly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << u"Cancel"_s;
    QTest::newRow("Escape") << u"Escape"_s;
    QTest::newRow("close box") << u"close box"_s;
}

void TestStartupSignon::cancelInSignonWindowEndsQuietly() {
    QFETCH(QString, how);
    bool windowShown = false;
    WhenModal<TfrmSignon>(
        [&](TfrmSignon* w) {
            windowShown = true;
            if (how == u"Cancel")
                QTest::mouseClick(w->btnCancel, Qt::LeftButton);
            else if (how == u"Escape")
                QTest::keyClick(w->accessCode, Qt::Key_Escape);
            else
                w->reject();
        },
        "the sign-on window", false, 30000);
    WidgetUserInterface::QueueAnswers({mb::IDOK}); // so a box, were one shown, would not wait
    const auto boxes = StartAndEnd(ServerArguments(FServer));
    QVERIFY(windowShown);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.first().Text));
    QVERIFY(!FWindow->Connected());
    QVERIFY(!SharedBroker()->Connected());
}

void TestStartupSignon::connectionClosedDuringSignOnSaysSo() {
    // This server gives a connection 4 seconds to sign on; the person takes longer.
    ServerProcess quick;
    ServerProcess::Options options;
    options.extraArguments = {u"--signon-seconds"_s, u"4"_s};
    QVERIFY2(quick.Start(options), qPrintable(quick.ErrorText()));
    WhenModal<TfrmSignon>(
        [](TfrmSignon* w) {
            QTest::qWait(6000); // UNAVOIDABLE: the server's own sign-on bound must pass
            Type(w->accessCode, u"DEMO1ADMIN"_s);
            Type(w->verifyCode, u"DEMO1ADMIN!"_s);
            QTest::mouseClick(w->btnOk, Qt::LeftButton);
        },
        "the sign-on window", false, 30000);
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    const auto boxes = StartAndEnd(ServerArguments(quick));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Error"_s);
    QVERIFY2(boxes.at(0).Text.startsWith(connect_text::ConnectionClosedDuringSignOn()),
             qPrintable(boxes.at(0).Text));
    // The broker's own error stays beneath.
    QVERIFY2(boxes.at(0).Text.contains(u"Error encountered."_s), qPrintable(boxes.at(0).Text));
    QVERIFY(!FWindow->Connected());
}

void TestStartupSignon::wrongCodesSayAttemptsLeftAndTheLockUntilWhen() {
    // The server locks an access code after five failures in a row, for 300 seconds. The
    // attempts are counted for any access code, known or not, so a made-up one shows it.
    QStringList shown;
    int tries = 0;
    WhenModal<TfrmSignon>(
        [&](TfrmSignon* w) {
            for (tries = 0; tries < 6 && w->isVisible(); ++tries) {
                WidgetUserInterface::QueueAnswers({mb::IDOK});
                Type(w->accessCode, u"ZZNOBODY"_s);
                Type(w->verifyCode, u"ZZWRONG"_s);
                QTest::mouseClick(w->btnOk, Qt::LeftButton);
            }
        },
        "the sign-on window", true, 30000);
    WidgetUserInterface::QueueAnswers({mb::IDOK}); // so a box after the window would not wait
    const QDateTime before = QDateTime::currentDateTime();
    const auto boxes = StartAndEnd(ServerArguments(FServer));
    for (const auto& box : boxes)
        shown << box.Text;
    // Four refusals that count down, the fifth that locks and closes the window; the end of
    // the sign-on adds nothing to the server's reason.
    QCOMPARE(tries, 5);
    QCOMPARE(shown.size(), 5);
    const QString invalid = u"Not a valid ACCESS CODE/VERIFY CODE pair."_s;
    const QStringList left{u"4 attempts remain"_s, u"3 attempts remain"_s, u"2 attempts remain"_s,
                           u"1 attempt remains"_s};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(shown.at(i),
                 invalid + u' ' + left.at(i) + u" before this access code is locked for 5 minutes."_s);
    }
    QVERIFY2(shown.at(4).startsWith(u"Too many failed sign-on attempts"_s), qPrintable(shown.at(4)));
    const QDateTime until = before.addSecs(300);
    const QString untilText = u" It is locked until "_s;
    const qsizetype at = shown.at(4).indexOf(untilText);
    QVERIFY2(at > 0, qPrintable(shown.at(4)));
    const QString when = shown.at(4).mid(at + untilText.size()).section(u" (the server's time)"_s, 0, 0);
    const QDateTime read = QDateTime::fromString(when, u"HH:mm:ss' on 'd MMM yyyy"_s);
    QVERIFY2(read.isValid(), qPrintable(when));
    // The server runs on this machine, in its time zone: the lock ends 300 seconds from now.
    QVERIFY2(std::abs(read.secsTo(until)) < 60, qPrintable(when));
    QVERIFY(!FWindow->Connected());
}

QTEST_MAIN(TestStartupSignon)
#include "tst_startup_signon.moc"
