// The main window's status bar through a real SSH tunnel: the test's own sshd on a free
// loopback port with the reference server behind it, the program's tunnel support reading the
// switches as the program does, and the window signed on through the tunnel.

#include "MainWindowFixture.h"
#include "SshdProcess.h"

#include "broker/TunnelSupport.h"

#include <QLabel>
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

private:
    SshdProcess FSshd;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

QTEST_MAIN(TestMainWindowTunnel)
#include "tst_mainwindow_tunnel.moc"
