// The program's start-up with a single sign-on token: the user's certificate proves who they
// are to the reference server's token service over real TLS, no code is typed, and the only
// window is the "System Use Notification" with its connection line. A certificate the server
// knows no account for: the sign-on window says that signing on will link it, and afterwards
// which account it was linked to. A token the server does not answer in time: the sign-on
// window, as after any refused token.

#include "FaultedSignOn.h"
#include "ServerProcess.h"
#include "app/GuiUserInterface.h"
#include "broker/TCallport.h"
#include "common/Registry.h"
#include "common/ui/WidgetUserInterface.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/TestPki.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/IamBinding.h"
#include "signon/SignOn.h"
#include "signon/StsTokenSource.h"
#include "signon/ui/SignonModalDriver.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmSignonMsg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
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
        FStranger = pki.Issue(u"stranger"_s, u"stranger@zevra.example.org"_s, TestPki::Use::Client);
        QVERIFY2(service.Ok && user.Ok && FStranger.Ok, qPrintable(pki.Error()));
        FUser = user;
        FAuthority = pki.AuthorityCertificate();
        ServerProcess::Options options;
        options.faults = true;
        options.extraArguments = {
            u"--sts-port"_s, u"0"_s, u"--sts-cert"_s, service.Certificate, u"--sts-key"_s, service.Key,
            u"--sts-client-ca"_s, pki.AuthorityCertificate(),
            // Longer than a delayed reply: only the broker's time limit ends a call here.
            u"--signon-seconds"_s, u"300"_s};
        QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));

        QVERIFY(FRegistry.IsValid());
        WriteRegistryText(RegistryRoot::LocalMachine, IamKey(), u"STS"_s,
                          u"https://localhost:%1/STS/RequestSecurityToken"_s.arg(FServer.StsPort()));
        UseCertificate(user);
        InstallUserInterface(&FUi);
        InstallSignOn();
        InitializeQXNet();
    }
    void cleanupTestCase() {
        FinalizeQXNet();
        InstallUserInterface(nullptr);
    }
    void init() {
        UseCertificate(FUser);
        WidgetUserInterface::ClearAskedBoxes();
        WidgetUserInterface::ClearAnswers();
    }
    void cleanup() {
        WidgetUserInterface::ClearAnswers();
        FinalizeQXNet();
        InitializeQXNet();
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
        QVERIFY(ConnectAndSignOn(u"QX KOLT GUI CHART"_s, Arguments()));
        QCOMPARE(shown, QStringList{u"System Use Notification"_s});
        QVERIFY2(connection.contains(u"has a connection to"_s), qPrintable(connection));
        QCOMPARE(SharedBroker()->User().Name(), u"BRENNAN,CLAIRE M"_s);
        QVERIFY(SharedBroker()->QuixToken().isEmpty()); // emptied right after the sign-on
        // The call log holds the calls, never the token.
        for (const CallLogEntry& entry : CallLog())
            QVERIFY(!entry.Lines().join(QString()).contains(u"SignatureValue"_s));
    }

    void unknownCertificateIsLinkedWithNoticeBeforeAndAfter() {
        UseCertificate(FStranger);
        ModalWatchdog watchdog;
        QString before;
        bool beforeShown = false;
        WhenModal<TfrmSignon>(
            [&](TfrmSignon* w) {
                beforeShown = w->lblBindNotice->isVisible();
                before = w->lblBindNotice->text();
                TypeCodes(w, u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
            },
            "the sign-on window", false, 30000);
        WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
        QVERIFY(ConnectAndSignOn(u"QX KOLT GUI CHART"_s, Arguments()));
        QVERIFY(beforeShown);
        QVERIFY2(before.contains(u"(stranger@zevra.example.org) is not yet linked to an account"_s),
                 qPrintable(before));
        QVERIFY2(before.contains(u"will link it to the account you sign on with"_s), qPrintable(before));
        const auto boxes = WidgetUserInterface::AskedBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).Caption, u"Zevra Sign-on"_s);
        QCOMPARE(boxes.at(0).Flags & mb::ICONMASK, mb::ICONINFORMATION);
        QVERIFY2(boxes.at(0).Text.contains(
                     u"(stranger@zevra.example.org) is now linked to the account BRENNAN,CLAIRE M"_s),
                 qPrintable(boxes.at(0).Text));

        // Linked indeed: the next start signs that account on by the certificate alone.
        FinalizeQXNet();
        InitializeQXNet();
        WidgetUserInterface::ClearAskedBoxes();
        QStringList shown;
        WhenModal<TfrmSignonMsg>(
            [&](TfrmSignonMsg* w) {
                shown << w->windowTitle();
                QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
            },
            "the notice", false, 30000);
        QVERIFY(ConnectAndSignOn(u"QX KOLT GUI CHART"_s, Arguments()));
        QCOMPARE(shown, QStringList{u"System Use Notification"_s});
        QCOMPARE(SharedBroker()->User().Name(), u"BRENNAN,CLAIRE M"_s);
        QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
    }

    void tokenTimeOutFallsBackToTheSignonWindow() {
        // The server answers the token after the broker's 30-second limit: the broker gives the
        // token up, drains the late answer and shows the sign-on window, where codes sign on.
        const FaultedSignOn faults({u"FOR=JMS ESSO VALIDATE"_s, u"DELAY=33000"_s});
        ModalWatchdog watchdog(120000);
        bool windowShown = false;
        bool noticeShown = true;
        WhenModal<TfrmSignon>(
            [&](TfrmSignon* w) {
                windowShown = true;
                noticeShown = w->lblBindNotice->isVisible();
                TypeCodes(w, u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
            },
            "the sign-on window", false, 90000);
        WidgetUserInterface::QueueAnswers({mb::IDOK});
        QVERIFY(ConnectAndSignOn(u"QX KOLT GUI CHART"_s, Arguments()));
        QVERIFY(windowShown);
        QVERIFY(!noticeShown); // the token was not refused: nothing is to be linked
        QVERIFY(SharedBroker()->Connected());
        QCOMPARE(SharedBroker()->User().Name(), u"BRENNAN,CLAIRE M"_s);
        QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
    }

    void missingTokenTransportFallsBackToTheSignonWindow() {
        // The token road cannot be taken without its network module: the reason goes to the log
        // and the sign-on window comes, as after any token that could not be fetched.
        QTemporaryDir noModules;
        qputenv("ZEVRA_MODULE_DIR", QFile::encodeName(noModules.path()));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"no token request: the module zevra-token-transport\\.so "
                                                u"cannot be loaded: it is in none of "_s +
                                                QRegularExpression::escape(noModules.path())));
        ModalWatchdog watchdog;
        bool windowShown = false;
        WhenModal<TfrmSignon>(
            [&](TfrmSignon* w) {
                windowShown = true;
                TypeCodes(w, u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
            },
            "the sign-on window", false, 30000);
        WidgetUserInterface::QueueAnswers({mb::IDOK});
        const bool signedOn = ConnectAndSignOn(u"QX KOLT GUI CHART"_s, Arguments());
        qunsetenv("ZEVRA_MODULE_DIR");
        QVERIFY(signedOn);
        QVERIFY(windowShown);
        QCOMPARE(SharedBroker()->User().Name(), u"BRENNAN,CLAIRE M"_s);
    }

private:
    QStringList Arguments() const {
        return {u"S="_s + FServer.Host(), u"P="_s + QString::number(FServer.Port())};
    }
    void UseCertificate(const TestPki::Issued& user) {
        WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Certificate"_s, user.Certificate);
        WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Key"_s, user.Key);
        WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"TrustedCA"_s, FAuthority);
    }
    static void TypeCodes(TfrmSignon* w, const QString& access, const QString& verify) {
        w->accessCode->setFocus();
        QTest::keyClicks(w->accessCode, access);
        w->verifyCode->setFocus();
        QTest::keyClicks(w->verifyCode, verify);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    }

    TestPki::Issued FUser;
    TestPki::Issued FStranger;
    QString FAuthority;
    QTemporaryDir FPki;
    RegistryFolder FRegistry;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

QTEST_MAIN(TestStartupSso)
#include "tst_startup_sso.moc"
