// The SSH tunnel for real: the test's own sshd on a free loopback port, the reference server
// behind it, and the broker, the desktop program's call layer and zevra-rpc reaching the server
// through ssh and plink; the caption suffix, IPsecSecurity, the client ended with exit code 10
// at disconnect and after a failed connect, a wrong host key, refused names, and plink's
// password file.

#include "ServerProcess.h"
#include "SshdProcess.h"
#include "common/Registry.h"
#include "common/StoredServers.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/ScriptedUserInterface.h"
#include "tools/ZevraRpcRun.h"

#include "broker/TCallport.h"
#include "broker/TunnelSupport.h"
#include "broker/params/Params.h"
#include "broker/transport/BrokerError.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/SignOn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QWidget>

#include <deque>

using namespace Qt::StringLiterals;
using namespace zevra;
using namespace zevra::testing;

namespace {

const QString Caption = u"Zevra Tunnel Test"_s;
const QString AppContext = u"QX KOLT GUI CHART"_s;
const QString Codes = u"DEMO1ADMIN;DEMO1ADMIN!"_s;

// The scripted interface with the tunnel's two questions answered from queues and counted.
class TunnelUserInterface : public ScriptedUserInterface {
public:
    QString AskSSHUsername() override {
        ++UserNameQuestions;
        return Take(UserNames);
    }
    QString AskPlinkPassword() override {
        ++PasswordQuestions;
        return Take(Passwords);
    }
    std::deque<QString> UserNames, Passwords;
    int UserNameQuestions = 0;
    int PasswordQuestions = 0;

private:
    static QString Take(std::deque<QString>& queue) {
        if (queue.empty())
            return QString();
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

struct Failure {
    bool raised = false;
    int code = -1;
    QString action;
    QString message;
};

// Connects, catching the broker error a failed connect raises.
Failure ConnectCatching(TCallport& broker) {
    Failure failure;
    try {
        broker.SetConnected(true);
    } catch (const EBrokerError& e) {
        failure = {true, e.Code, e.Action, e.Message()};
    }
    return failure;
}

// One provider page through the broker: proof the server answers through the connection.
QStringList ProviderPage(TCallport& broker) {
    broker.SetRemoteProcedure(u"QXWU NEWPERS"_s);
    const QStringList values{QString(), u"1"_s, u"PROVIDER"_s};
    for (int i = 0; i < values.size(); ++i) {
        broker.Param()[i].SetPType(TParamType::literal);
        broker.Param()[i].SetValue(values.at(i));
    }
    QStringList lines;
    broker.lstCall(lines);
    return lines;
}

// The session of a process (field 6 of /proc/PID/stat), or -1.
qint64 SessionOf(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold blanks; the fields after it are plain.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? fields.at(3).toLongLong() : -1;
}

// The value after `option` on the last command line the stand-in plink logged.
QString PlinkOptionValue(const QString& log, const QString& option) {
    QString lastLine;
    for (const QString& line : log.split(u'\n'))
        if (line.startsWith(u"-N "_s))
            lastLine = line;
    const QStringList words = lastLine.split(u' ');
    const qsizetype at = words.indexOf(option);
    return at >= 0 && at + 1 < words.size() ? words.at(at + 1) : QString();
}

} // namespace

class TestTunnelSshd : public QObject {
    Q_OBJECT

    ServerProcess FServer;
    SshdProcess FSshd;
    TunnelUserInterface FUi;
    QString FUser;

    std::unique_ptr<TCallport> NewBroker(QObject* owner, int listenerPort) {
        auto broker = std::make_unique<TCallport>(owner);
        broker->SetServer(u"127.0.0.1"_s);
        broker->SetListenerPort(listenerPort);
        broker->SetAccessVerifyCodes(Codes);
        return broker;
    }
    QStringList SshSwitches(quint16 localPort) const {
        return {u"SSH"_s, u"SSHPORT="_s + QString::number(localPort), u"SSHUSER="_s + FUser};
    }
    void SkipWithoutPlink() {
        if (!FSshd.HasPlink())
            QSKIP("PuTTY's plink and puttygen are not installed (scripts/setup installs putty-tools)");
    }

private Q_SLOTS:
    void initTestCase() {
        ZEVRA_START_SSHD_OR_SKIP(FSshd);
        QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
        FUser = SshdProcess::UserName();
        InstallUserInterface(&FUi);
        InstallSignOn();
    }
    void cleanupTestCase() { InstallUserInterface(nullptr); }
    void init() {
        FUi.UserNames.clear();
        FUi.Passwords.clear();
        FUi.UserNameQuestions = 0;
        FUi.PasswordQuestions = 0;
    }

    // Through ssh: signed on and calling, the caption and IPsecSecurity while connected, and
    // everything back with the client ended (exit code 10) at disconnect.
    void sshSignsOnCallsAndEnds() {
        QWidget window;
        window.setWindowTitle(Caption);
        const quint16 localPort = SshdProcess::FreePort();
        TunnelSupport tunnel(SshSwitches(localPort));
        auto broker = NewBroker(&window, FServer.Port());

        const Failure failure = ConnectCatching(*broker);
        QVERIFY2(!failure.raised, qPrintable(failure.message + u"\nsshd: "_s + FSshd.Log()));
        QVERIFY(broker->Connected());
        QVERIFY(broker->SecureConnectionActive());
        QCOMPARE(broker->IPsecSecurity(), 2);
        QCOMPARE(window.windowTitle(), Caption + u" (SSH Secure connection)"_s);
        QCOMPARE(tunnel.LastCommand().Program, u"ssh"_s);
        QVERIFY2(
            tunnel.LastCommand().Arguments.contains(u"%1:127.0.0.1:%2"_s.arg(localPort).arg(FServer.Port())),
            qPrintable(tunnel.LastCommand().Arguments.join(u' ')));
        QCOMPARE(tunnel.LastWait(), std::optional(TunnelProcess::WaitOutcome::Accepting));
        QVERIFY(tunnel.Process().Running());
        QCOMPARE(FUi.UserNameQuestions, 0);
        QCOMPARE(FUi.PasswordQuestions, 0);
        QTRY_VERIFY2(FSshd.Log().contains(u"Accepted publickey for "_s + FUser), qPrintable(FSshd.Log()));

        QVERIFY(broker->CreateContext(AppContext));
        const QStringList page = ProviderPage(*broker);
        QVERIFY2(page.contains(u"ABERNATHY,LAURA J^PHYSICIAN"_s, Qt::CaseSensitive) ||
                     page.join(u'\n').contains(u"^ABERNATHY,LAURA J^PHYSICIAN"_s),
                 qPrintable(page.join(u'\n')));

        broker->SetConnected(false);
        QCOMPARE(window.windowTitle(), Caption);
        QVERIFY(!broker->SecureConnectionActive());
        QVERIFY(!tunnel.Process().Running());
        QCOMPARE(tunnel.Process().TerminationCode(), std::optional(10));
        QVERIFY(!TunnelProcess::PortAccepts(localPort));
    }

    // Without SSHUSER= the user name stored with the chosen server serves; only without one is
    // the person asked.
    void storedUserNameServes_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored with the server") << true;
        QTest::newRow("none stored: asked") << false;
    }
    void storedUserNameServes() {
        QFETCH(bool, stored);
        const RegistryFolder registry;
        if (stored)
            WriteRegistryText(RegistryRoot::CurrentUser, ServersRegistryKey(),
                              u"127.0.0.1,"_s + QString::number(FServer.Port()), FUser);
        else
            FUi.UserNames.push_back(FUser);
        const quint16 localPort = SshdProcess::FreePort();
        TunnelSupport tunnel({u"SSH"_s, u"SSHPORT="_s + QString::number(localPort)});
        auto broker = NewBroker(nullptr, FServer.Port());
        const Failure failure = ConnectCatching(*broker);
        QVERIFY2(!failure.raised, qPrintable(failure.message + u"\nsshd: "_s + FSshd.Log()));
        QCOMPARE(FUi.UserNameQuestions, stored ? 0 : 1);
        QCOMPARE(broker->SSHUser(), FUser);
        QVERIFY2(tunnel.LastCommand().Arguments.join(u' ').contains(FUser),
                 qPrintable(tunnel.LastCommand().Arguments.join(u' ')));
        broker->SetConnected(false);
    }

    // A tunnel that comes up but cannot reach the server: the connect fails, the client is
    // ended with exit code 10 and the caption stays as it was.
    void connectFailsBehindTheTunnel() {
        QWidget window;
        window.setWindowTitle(Caption);
        const quint16 localPort = SshdProcess::FreePort();
        TunnelSupport tunnel(SshSwitches(localPort));
        auto broker = NewBroker(&window, SshdProcess::FreePort()); // nothing listens there

        const Failure failure = ConnectCatching(*broker);
        QVERIFY(failure.raised);
        QVERIFY(!broker->Connected());
        QVERIFY(!broker->SecureConnectionActive());
        QCOMPARE(window.windowTitle(), Caption);
        QCOMPARE(tunnel.LastWait(), std::optional(TunnelProcess::WaitOutcome::Accepting));
        QVERIFY(!tunnel.Process().Running());
        QCOMPARE(tunnel.Process().TerminationCode(), std::optional(10));
    }

    // A host key the client does not know: no tunnel, the refused socket connection, and no
    // wait anywhere near the bound (the client ends at once).
    void wrongHostKey_data() {
        QTest::addColumn<bool>("plink");
        QTest::newRow("ssh") << false;
        QTest::newRow("plink") << true;
    }
    void wrongHostKey() {
        QFETCH(bool, plink);
        if (plink)
            SkipWithoutPlink();
        QVERIFY(FSshd.SetWrongHostKey(true));
        const auto rightKey = qScopeGuard([this] { FSshd.SetWrongHostKey(false); });
        const quint16 localPort = SshdProcess::FreePort();
        QStringList switches = SshSwitches(localPort);
        if (plink)
            switches[0] = u"PLINK"_s;
        TunnelSupport tunnel(switches);
        FUi.Passwords.push_back(QString());
        QWidget window;
        window.setWindowTitle(Caption);
        auto broker = NewBroker(&window, FServer.Port());

        QElapsedTimer timer;
        timer.start();
        const Failure failure = ConnectCatching(*broker);
        const qint64 elapsed = timer.elapsed();
        QVERIFY(failure.raised);
        QCOMPARE(failure.code, 10061);
        QCOMPARE(failure.action, u"WSAConnectByName"_s);
        QVERIFY2(failure.message.contains(u"WSAECONNREFUSED"_s), qPrintable(failure.message));
        // Beside it, why: the client's own words.
        QVERIFY2(failure.message.contains(u"\r\n\r\nThe SSH client said:\r\n"_s),
                 qPrintable(failure.message));
        if (!plink)
            QVERIFY2(failure.message.contains(u"Host key verification failed."_s),
                     qPrintable(failure.message));
        QCOMPARE(broker->CallportError(), failure.message);
        QCOMPARE(tunnel.LastWait(), std::optional(TunnelProcess::WaitOutcome::Ended));
        // The bound plus a generous connect on a loaded machine.
        QVERIFY2(elapsed < TunnelSupport::WaitBound.count() + 10000, qPrintable(QString::number(elapsed)));
        QVERIFY(!broker->Connected());
        QVERIFY(!tunnel.Process().Running());
        QCOMPARE(window.windowTitle(), Caption);
        QVERIFY(!TunnelProcess::PortAccepts(localPort));
    }

    // plink with the test's key: the user name and the password are asked once (and kept for
    // the next connect), the password reaches plink in a file only the user can read, which is
    // gone once the tunnel is up, and never with -pw.
    void plinkWithKeyAndPasswordFile() {
        SkipWithoutPlink();
        const quint16 localPort = SshdProcess::FreePort();
        TunnelSupport tunnel({u"PLINK"_s, u"SSHPORT="_s + QString::number(localPort)});
        FUi.UserNames.push_back(FUser);
        FUi.Passwords.push_back(u"zz-tunnel-pw"_s);
        QWidget window;
        window.setWindowTitle(Caption);
        auto broker = NewBroker(&window, FServer.Port());

        for (int round = 0; round < 2; ++round) {
            const Failure failure = ConnectCatching(*broker);
            QVERIFY2(!failure.raised, qPrintable(failure.message + u"\nplink: "_s + FSshd.PlinkLog()));
            QVERIFY(broker->SecureConnectionActive());
            QCOMPARE(window.windowTitle(), Caption + u" (SSH Secure connection)"_s);
            QCOMPARE(tunnel.LastCommand().Program, u"plink"_s);
            QVERIFY(!tunnel.LastCommand().Arguments.contains(u"-pw"_s));
            QVERIFY(!tunnel.LastCommand().Arguments.contains(u"zz-tunnel-pw"_s));
            const QString log = FSshd.PlinkLog();
            const QString file = PlinkOptionValue(log, u"-pwfile"_s);
            QVERIFY2(!file.isEmpty(), qPrintable(log));
            QVERIFY2(log.contains(u"pwfile-mode=600\n"_s), qPrintable(log));
            QVERIFY2(log.contains(u"pwfile=zz-tunnel-pw\n"_s), qPrintable(log));
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
            QVERIFY(broker->CreateContext(AppContext));
            QVERIFY(!ProviderPage(*broker).isEmpty());
            broker->SetConnected(false);
            QCOMPARE(window.windowTitle(), Caption);
            QCOMPARE(tunnel.Process().TerminationCode(), std::optional(10));
        }
        QCOMPARE(FUi.UserNameQuestions, 1);
        QCOMPARE(FUi.PasswordQuestions, 1);
    }

    // SSHHIDE: the client runs in a session of its own, with no terminal to ask on.
    void hiddenClientHasNoTerminal() {
        const quint16 localPort = SshdProcess::FreePort();
        TunnelSupport tunnel(SshSwitches(localPort) + QStringList{u"SSHHIDE"_s});
        auto broker = NewBroker(nullptr, FServer.Port());
        const Failure failure = ConnectCatching(*broker);
        QVERIFY2(!failure.raised, qPrintable(failure.message));
        QCOMPARE(tunnel.Process().StartedMode(), TunnelProcess::ShowMode::Hidden);
        const qint64 pid = tunnel.Process().ProcessId();
        QVERIFY(pid > 0);
        QCOMPARE(SessionOf(pid), pid);
        QVERIFY(tunnel.LastCommand().Arguments.contains(u"BatchMode=yes"_s));
        broker->SetConnected(false);
        QVERIFY(!tunnel.Process().Running());
    }

    // Names the client would read as options or split: refused before anything starts.
    void refusedNames_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::newRow("server as an option") << u"-oProxyCommand=touch /tmp/x"_s << u"user1"_s;
        QTest::newRow("user with a blank") << u"127.0.0.1"_s << u"user1 -oProxyCommand=x"_s;
        QTest::newRow("user as an option") << u"127.0.0.1"_s << u"-luser1"_s;
    }
    void refusedNames() {
        QFETCH(QString, server);
        QFETCH(QString, user);
        TunnelSupport tunnel(
            {u"SSH"_s, u"SSHPORT="_s + QString::number(SshdProcess::FreePort()), u"SSHUSER="_s + user});
        auto broker = NewBroker(nullptr, FServer.Port());
        broker->SetServer(server);
        const Failure failure = ConnectCatching(*broker);
        QVERIFY(failure.raised);
        QVERIFY2(failure.message.contains(u"cannot be used for the SSH tunnel"_s),
                 qPrintable(failure.message));
        QVERIFY(!tunnel.Process().Present());
        QVERIFY(!broker->Connected());
    }

    // A local port that is no port, or that another program holds (which would take the
    // connection and the codes past the tunnel): refused before anything starts.
    void refusedLocalPorts_data() {
        QTest::addColumn<bool>("taken");
        QTest::newRow("not a number") << false;
        QTest::newRow("taken by another program") << true;
    }
    void refusedLocalPorts() {
        QFETCH(bool, taken);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QString port = taken ? QString::number(other.serverPort()) : u"ABC"_s;
        TunnelSupport tunnel({u"SSH"_s, u"SSHPORT="_s + port, u"SSHUSER="_s + FUser});
        auto broker = NewBroker(nullptr, FServer.Port());
        const Failure failure = ConnectCatching(*broker);
        QVERIFY(failure.raised);
        const QString expected =
            taken ? u"The SSH tunnel's local port %1 is already in use by another program."_s.arg(port)
                  : u"The SSH tunnel's local port \"ABC\" is not a port number (1 to 65535)."_s;
        QCOMPARE(failure.message, expected);
        QVERIFY(!tunnel.Process().Present());
        QVERIFY(!broker->Connected());
    }

    // The desktop program's call layer: the shared broker through ssh, signed on through the
    // sign-on window, a call, and the client ended when the call layer finishes.
    void toolThroughSsh() {
        const quint16 localPort = SshdProcess::FreePort();
        const QStringList arguments =
            QStringList{u"S=127.0.0.1"_s, u"P="_s + QString::number(FServer.Port())} + SshSwitches(localPort);
        TunnelSupport tunnel(arguments);
        InitializeQXNet();
        const auto finish = qScopeGuard([] { FinalizeQXNet(); });
        FUi.QueueSignonWindow({SignonStep::TypeAccess(u"DEMO1ADMIN"_s),
                               SignonStep::TypeVerify(u"DEMO1ADMIN!"_s), SignonStep::PressOk()});
        QVERIFY2(ConnectAndSignOn(AppContext, arguments), qPrintable(FUi.BoxTexts().join(u'\n')));
        QVERIFY(SharedBroker()->SecureConnectionActive());
        QCOMPARE(SharedBroker()->IPsecSecurity(), 2);
        CallRemote(u"QXWU NEWPERS"_s, {QString(), 1, u"PROVIDER"_s});
        QVERIFY(SharedBroker()->Results().join(u'\n').contains(u"^ABERNATHY,LAURA J^PHYSICIAN"_s));
        FinalizeQXNet();
        QVERIFY(!tunnel.Process().Running());
        QCOMPARE(tunnel.Process().TerminationCode(), std::optional(10));
    }

    // zevra-rpc through ssh and plink (the password question has no terminal to ask on, so
    // plink signs in with the key alone), and SSHPW= refused.
    void zevraRpcThroughTheTunnel_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ssh") << u"SSH"_s;
        QTest::newRow("plink") << u"PLINK"_s;
    }
    void zevraRpcThroughTheTunnel() {
        QFETCH(QString, kind);
        if (kind == u"PLINK"_s)
            SkipWithoutPlink();
        const quint16 localPort = SshdProcess::FreePort();
        const Run run = RunRpc({u"S=127.0.0.1"_s, u"P="_s + QString::number(FServer.Port()), kind,
                                u"SSHPORT="_s + QString::number(localPort), u"SSHUSER="_s + FUser,
                                u"QXWU NEWPERS"_s, QString(), u"1"_s, u"PROVIDER"_s},
                               Codes);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.out.contains("^ABERNATHY,LAURA J^PHYSICIAN\n"), run.out.constData());
        // The client went with the program.
        QVERIFY(!TunnelProcess::PortAccepts(localPort));
    }
    void zevraRpcRefusesPasswordSwitch() {
        const Run run = RunRpc({u"S=127.0.0.1"_s, u"P="_s + QString::number(FServer.Port()), u"PLINK"_s,
                                u"SSHPW=zz-visible"_s, u"ZPQ IM HERE"_s},
                               Codes);
        QCOMPARE(run.exitCode, 64);
        QVERIFY2(run.err.contains("SSHPW= is not taken"), run.err.constData());
        QCOMPARE(run.out, QByteArray());
    }
};

QTEST_MAIN(TestTunnelSshd)
#include "tst_tunnel_sshd.moc"
