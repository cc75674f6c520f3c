// The program's start-up with a single sign-on token: the user's certificate proves who they
// are to the reference server's token service over real TLS, no code is typed, and the only
// window is the "System Use Notification" with its connection line.

#include "ServerProcess.h"
#include "app/GuiUserInterface.h"
#include "broker/TCallport.h"
#include "common/Registry.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/TestPki.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/SignOn.h"
#include "signon/StsTokenSource.h"
#include "signon/ui/SignonModalDriver.h"
#include "signon/ui/TfrmSignonMsg.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zevra;
using namespace zevra::testing;

class TestStartupSso : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (const QString why = TestPki::UnavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestPki pki(FPki.path());
        QVERIFY2(pki.MakeAuthority(), qPrintable(pki.Error()));
        const auto service = pki.IssueService();
        const auto user = pki.Issue(u"demo1"_s, u"demo1@zevra.example.org"_s, TestPki::Use::Client);
        QVERIFY2(service.Ok && user.Ok, qPrintable(pki.Error()));
        ServerProcess::Options options;
        options.extraArguments = {
            u"--sts-port"_s, u"0"_s,      u"--sts-cert"_s,      service.Certificate,
            u"--sts-key"_s,  service.Key, u"--sts-client-ca"_s, pki.AuthorityCertificate()};
        QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));

        QVERIFY(FRegistry.IsValid());
        WriteRegistryText(RegistryRoot::LocalMachine, IamKey(), u"STS"_s,
                          u"https://localhost:%1/STS/RequestSecurityToken"_s.arg(FServer.StsPort()));
        WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Certificate"_s, user.Certificate);
        WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Key"_s, user.Key);
        WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"TrustedCA"_s, pki.AuthorityCertificate());
        InstallUserInterface(&FUi);
        InstallSignOn();
        InitializeQXNet();
    }
    void cleanupTestCase() {
        FinalizeQXNet();
        InstallUserInterface(nullptr);
    }

    void signsOnWithTheTokenAndShowsOnlyTheNotice() {
        ModalWatchdog watchdog;
        QStringList shown;
        QString connection;
        WhenModal<TfrmSignonMsg>(
            [&](TfrmSignonMsg* w) {
                shown << w->windowTitle();
                connection = w->lblConnection->text();
                QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
            },
            "the notice", false, 30000);
        QVERIFY(ConnectAndSignOn(u"QX KOLT GUI CHART"_s,
                                 {u"S="_s + FServer.Host(), u"P="_s + QString::number(FServer.Port())}));
        QCOMPARE(shown, QStringList{u"System Use Notification"_s});
        QVERIFY2(connection.contains(u"has a connection to"_s), qPrintable(connection));
        QCOMPARE(SharedBroker()->User().Name(), u"BRENNAN,CLAIRE M"_s);
        QVERIFY(SharedBroker()->QuixToken().isEmpty()); // emptied right after the sign-on
        // The call log holds the calls, never the token.
        for (const CallLogEntry& entry : CallLog())
            QVERIFY(!entry.Lines().join(QString()).contains(u"SignatureValue"_s));
    }

private:
    QTemporaryDir FPki;
    RegistryFolder FRegistry;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

QTEST_MAIN(TestStartupSso)
#include "tst_startup_sso.moc"
