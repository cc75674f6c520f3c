// The main window's status bar through a real SSH tunnel: the test's own sshd on a free
// loopback port with the reference server behind it, the program's tunnel support reading the
// switches as the program does, and the window signed on through the tunnel; with a host key
// the client does not know, the client's own words in the one error box.

#include "MainWindowFixture.h"
#include "SshdProcess.h"

#include "broker/TunnelSupport.h"

#include <QLabel>
#include <QScopeGuard>
#include <QStatusBar>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

class TestMainWindowTunnel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ZEVRA_START_SSHD_OR_SKIP(FSshd);
        QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
        InstallSignOn();
        InstallUserInterface(&FUi);
    }
    void cleanupTestCase() { InstallUserInterface(nullptr); }

    void statusBarSaysTunnelled() {
        const quint16 localPort = SshdProcess::FreePort();
        const QStringList switches{u"SSH"_s, u"SSHPORT="_s + QString::number(localPort),
                                   u"SSHUSER="_s + SshdProcess::UserName()};
        TunnelSupport tunnel(ServerArguments(FServer) + switches);
        SignedOnWindow signedOn(FServer);
        const ModalWatchdog watchdog(120000);
        QVERIFY(signedOn.Open(switches));
        QVERIFY(SharedBroker()->SecureConnectionActive());
        const QString text = signedOn.Window->lblStatusConnection->text();
        QCOMPARE(
            text,
            u"BRENNAN,CLAIRE M  |  %1:%2 (SSH Secure connection)"_s.arg(FServer.Host()).arg(FServer.Port()));
        signedOn.Close();
    }

    // The host key the client meets is not the one it knows: the client refuses it and ends,
    // and the one box says so in the client's own words beside the broker's error.
    void unknownHostKeyShowsTheClientsWords() {
        QVERIFY(FSshd.SetWrongHostKey(true));
        const auto rightKey = qScopeGuard([this] { FSshd.SetWrongHostKey(false); });
        const quint16 localPort = SshdProcess::FreePort();
        const QStringList switches{u"SSH"_s, u"SSHPORT="_s + QString::number(localPort),
                                   u"SSHUSER="_s + SshdProcess::UserName()};
        TunnelSupport tunnel(ServerArguments(FServer) + switches);
        WidgetUserInterface::ClearAskedBoxes();
        WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
        const ModalWatchdog watchdog(120000);
        TFormReassignPatients window(ServerArguments(FServer) + switches);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.ConnectionAttempted(), 60000);
        QTRY_VERIFY(!window.isVisible());
        const auto boxes = WidgetUserInterface::AskedBoxes();
        WidgetUserInterface::ClearAnswers();
        QCOMPARE(boxes.size(), 1);
        const QString text = boxes.at(0).Text;
        QVERIFY2(text.contains(u"Host key verification failed."_s), qPrintable(text));
        QVERIFY2(text.contains(u"The SSH client said:"_s), qPrintable(text));
        // The broker's own error stays, first.
        QVERIFY2(text.startsWith(u"Error encountered."_s), qPrintable(text));
        QVERIFY2(text.contains(MnemonicFor(10061)), qPrintable(text));
        QVERIFY(!window.Connected());
        FinalizeQXNet();
        InitializeQXNet();
    }

private:
    SshdProcess FSshd;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

QTEST_MAIN(TestMainWindowTunnel)
#include "tst_mainwindow_tunnel.moc"
