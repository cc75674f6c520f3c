// The SSH tunnel without a client program: the command line's secure-connection switches, the
// client's command line for each kind on both platforms, and the names and ports refused.

#include "broker/transport/TunnelCommand.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zevra;

Q_DECLARE_METATYPE(zevra::TSecure)
Q_DECLARE_METATYPE(zevra::TunnelPlatform)

namespace {
const QString PasswordFile = u"/tmp/zevra-pw/pw"_s;
const QStringList NoArguments;

TSecureSettings Settings(TSecure kind, const QString& port = {}, const QString& user = {},
                         const QString& pw = {}, bool hide = false) {
    return TSecureSettings{kind, port, user, pw, hide};
}
} // namespace

class TestTunnelCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void switches_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TSecure>("before");
        QTest::addColumn<TSecureSettings>("expected");
        using enum TSecure;
        QTest::newRow("none") << QStringList{u"S=zevra.example.org"_s, u"P=9200"_s} << secureNone
                              << Settings(secureNone);
        QTest::newRow("SSH and PLINK, SSH first")
            << QStringList{u"SSH"_s, u"PLINK"_s} << secureNone << Settings(secureAttachmate);
        QTest::newRow("PLINK and SSH, PLINK first")
            << QStringList{u"plink"_s, u"ssh"_s} << secureNone << Settings(securePlink);
        QTest::newRow("a kind chosen before is kept")
            << QStringList{u"SSH"_s} << securePlink << Settings(securePlink);
        QTest::newRow("plink with user and port")
            << QStringList{u"PLINK"_s, u"SSHUSER=user1"_s, u"SSHPORT=9999"_s} << secureNone
            << Settings(securePlink, u"9999"_s, u"user1"_s);
        QTest::newRow("values: port in upper case, user and password as typed")
            << QStringList{u"sshport=abc"_s, u"SshUser=Mixed=Case"_s, u"sshpw=Pa ss"_s} << secureNone
            << Settings(secureNone, u"ABC"_s, u"Mixed=Case"_s, u"Pa ss"_s);
        QTest::newRow("SSHHIDE") << QStringList{u"SSH"_s, u"sshhide"_s} << secureNone
                                 << Settings(secureAttachmate, {}, {}, {}, true);
        QTest::newRow("a later value overrides")
            << QStringList{u"SSHUSER=a"_s, u"SSHUSER=b"_s} << secureNone << Settings(secureNone, {}, u"b"_s);
        QTest::newRow("reading stops at an empty argument")
            << QStringList{u"SSHUSER=a"_s, QString(), u"SSH"_s} << secureNone
            << Settings(secureNone, {}, u"a"_s);
        QTest::newRow("whole switches only") << QStringList{u"SSHX"_s, u"XSSH"_s, u"PLINKS"_s, u"SSHHIDDEN"_s}
                                             << secureNone << Settings(secureNone);
    }
    void switches() {
        QFETCH(QStringList, arguments);
        QFETCH(TSecure, before);
        QFETCH(TSecureSettings, expected);
        TSecureSettings settings;
        settings.UseSecureConnection = before;
        ApplySecureSwitches(arguments, settings);
        QCOMPARE(settings.UseSecureConnection, expected.UseSecureConnection);
        QCOMPARE(settings.SSHport, expected.SSHport);
        QCOMPARE(settings.SSHUser, expected.SSHUser);
        QCOMPARE(settings.SSHpw, expected.SSHpw);
        QCOMPARE(settings.SSHHide, expected.SSHHide);
    }

    void isSecureSwitch() {
        for (const QString& yes :
             {u"SSH"_s, u"plink"_s, u"SSHPORT=1"_s, u"sshuser=x"_s, u"SSHPW=x"_s, u"SSHHIDE"_s})
            QVERIFY2(IsSecureSwitch(yes), qPrintable(yes));
        for (const QString& no : {u"S=x"_s, u"SSHPORT"_s, u"DEBUG"_s, u"QXWU NEWPERS"_s, QString()})
            QVERIFY2(!IsSecureSwitch(no), qPrintable(no));
    }

    // From the command line to the client's program and arguments, on both platforms.
    void commandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("server");
        QTest::addColumn<TunnelPlatform>("platform");
        QTest::addColumn<bool>("hasTerminal");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("expected");
        using enum TunnelPlatform;
        const QString host = u"zevra.example.org"_s;
        const QStringList plinkUser1{u"PLINK"_s, u"SSHUSER=user1"_s, u"SSHPORT=9999"_s, u"SSHPW=secret"_s};
        const QStringList windowsSsh{u"-S"_s,           u"-o"_s, u"TryEmptyPassword=yes"_s, u"-o"_s,
                                     u"FipsMode=yes"_s, u"-o"_s, u"connectionReuse=no"_s};
        const QStringList openSsh{u"-N"_s,
                                  u"-o"_s,
                                  u"ControlMaster=no"_s,
                                  u"-o"_s,
                                  u"ControlPath=none"_s,
                                  u"-o"_s,
                                  u"ExitOnForwardFailure=yes"_s};

        QTest::newRow("plink user1 port 9999, Windows")
            << plinkUser1 << host << Windows << true << u"plink.exe"_s
            << QStringList{u"-L"_s, u"9999:zevra.example.org:9200"_s, u"user1@zevra.example.org"_s,
                           u"-pwfile"_s, PasswordFile};
        QTest::newRow("plink user1 port 9999, POSIX")
            << plinkUser1 << host << Posix << true << u"plink"_s
            << QStringList{
                   u"-N"_s,      u"-L"_s,     u"9999:zevra.example.org:9200"_s, u"user1@zevra.example.org"_s,
                   u"-pwfile"_s, PasswordFile};
        QTest::newRow("plink without password or terminal, POSIX")
            << QStringList{u"PLINK"_s, u"SSHUSER=user1"_s} << host << Posix << false << u"plink"_s
            << QStringList{u"-N"_s, u"-batch"_s, u"-L"_s, u"9200:zevra.example.org:9200"_s,
                           u"user1@zevra.example.org"_s};
        QTest::newRow("plink to IPv6, Windows")
            << QStringList{u"PLINK"_s, u"SSHUSER=u"_s} << u"::1"_s << Windows << true << u"plink.exe"_s
            << QStringList{u"-L"_s, u"9200:::1:9200"_s, u"u@::1"_s};
        QTest::newRow("plink to IPv6, POSIX")
            << QStringList{u"PLINK"_s, u"SSHUSER=u"_s} << u"::1"_s << Posix << true << u"plink"_s
            << QStringList{u"-N"_s, u"-L"_s, u"9200:[::1]:9200"_s, u"u@::1"_s};
        QTest::newRow("ssh to IPv6, Windows")
            << QStringList{u"SSH"_s, u"SSHUSER=me"_s} << u"::1"_s << Windows << true << u"SSH"_s
            << (QStringList{u"-L"_s, u"9200/::1/9200"_s} + windowsSsh + QStringList{u"me@::1"_s});
        QTest::newRow("ssh to IPv6, POSIX")
            << QStringList{u"SSH"_s, u"SSHUSER=me"_s} << u"2001:db8::5"_s << Posix << true << u"ssh"_s
            << (openSsh + QStringList{u"-L"_s, u"9200:[2001:db8::5]:9200"_s, u"me@2001:db8::5"_s});
        QTest::newRow("SSH and PLINK, SSH first, Windows")
            << QStringList{u"SSH"_s, u"PLINK"_s, u"SSHUSER=me"_s} << host << Windows << true << u"SSH"_s
            << (QStringList{u"-L"_s, u"9200:zevra.example.org:9200"_s} + windowsSsh +
                QStringList{u"me@zevra.example.org"_s});
        QTest::newRow("SSH and PLINK, SSH first, POSIX")
            << QStringList{u"SSH"_s, u"PLINK"_s, u"SSHUSER=me"_s} << host << Posix << true << u"ssh"_s
            << (openSsh + QStringList{u"-L"_s, u"9200:zevra.example.org:9200"_s, u"me@zevra.example.org"_s});
        QTest::newRow("SSHHIDE, Windows: started hidden, same line")
            << QStringList{u"SSH"_s, u"SSHHIDE"_s, u"SSHUSER=me"_s} << host << Windows << true << u"SSH"_s
            << (QStringList{u"-L"_s, u"9200:zevra.example.org:9200"_s} + windowsSsh +
                QStringList{u"me@zevra.example.org"_s});
        QTest::newRow("SSHHIDE, POSIX: nobody to ask, batch mode")
            << QStringList{u"SSH"_s, u"SSHHIDE"_s, u"SSHUSER=me"_s} << host << Posix << true << u"ssh"_s
            << (openSsh + QStringList{u"-o"_s, u"BatchMode=yes"_s, u"-L"_s, u"9200:zevra.example.org:9200"_s,
                                      u"me@zevra.example.org"_s});
        QTest::newRow("no terminal, POSIX: batch mode")
            << QStringList{u"SSH"_s, u"SSHUSER=me"_s} << host << Posix << false << u"ssh"_s
            << (openSsh + QStringList{u"-o"_s, u"BatchMode=yes"_s, u"-L"_s, u"9200:zevra.example.org:9200"_s,
                                      u"me@zevra.example.org"_s});
        QTest::newRow("empty user name: @server")
            << QStringList{u"SSH"_s} << host << Posix << true << u"ssh"_s
            << (openSsh + QStringList{u"-L"_s, u"9200:zevra.example.org:9200"_s, u"@zevra.example.org"_s});
    }
    void commandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, server);
        QFETCH(TunnelPlatform, platform);
        QFETCH(bool, hasTerminal);
        QFETCH(QString, program);
        QFETCH(QStringList, expected);

        TSecureSettings settings;
        ApplySecureSwitches(arguments, settings);
        TunnelRequest request;
        request.Kind = settings.UseSecureConnection;
        request.Server = server;
        request.ListenerPort = 9200;
        request.LocalPort = TunnelLocalPort(settings.SSHport, 9200);
        request.User = settings.SSHUser;
        request.PasswordFile = settings.SSHpw.isEmpty() ? QString() : PasswordFile;
        request.NonInteractive = !ClientCanAsk(settings.SSHHide, hasTerminal, false);
        const TunnelCommand command = BuildTunnelCommand(request, platform);
        QCOMPARE(command.Program, program);
        QCOMPARE(command.Arguments, expected);
        // The password itself is never on the command line.
        if (!settings.SSHpw.isEmpty()) {
            QVERIFY(!command.Arguments.contains(settings.SSHpw));
            QVERIFY(!command.Arguments.contains(u"-pw"_s));
        }
    }

    void refusedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("host name") << u"zevra.example.org"_s << QString();
        QTest::newRow("IPv6 address") << u"::1"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("user with dot and dash inside") << u"jane.doe-2"_s << QString();
        QTest::newRow("option") << u"-oProxyCommand=touch x"_s << u"it starts with \"-\""_s;
        QTest::newRow("blank") << u"jane doe"_s << u"it holds a blank"_s;
        QTest::newRow("tab") << u"jane\tdoe"_s << u"it holds a blank"_s;
        QTest::newRow("line break") << u"jane\ndoe"_s << u"it holds a blank"_s;
    }
    void refusedNames() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const std::optional<QString> refused = RefusedNameReason(u"SSH user name"_s, name);
        if (reason.isEmpty()) {
            QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
            return;
        }
        QVERIFY(refused);
        QVERIFY2(refused->startsWith(u"The SSH user name \""_s + name +
                                     u"\" cannot be used for the SSH tunnel: "_s),
                 qPrintable(*refused));
        QVERIFY2(refused->contains(reason), qPrintable(*refused));
    }

    void localPort() {
        QCOMPARE(TunnelLocalPort(QString(), 9200), u"9200"_s);
        QCOMPARE(TunnelLocalPort(u"9999"_s, 9200), u"9999"_s);
        QCOMPARE(TunnelPortNumber(u"9999"_s), std::optional<int>(9999));
        QCOMPARE(TunnelPortNumber(u"65535"_s), std::optional<int>(65535));
        for (const QString& bad : {u"0"_s, u"65536"_s, u"ABC"_s, u"+1"_s, u"-5"_s, QString()})
            QVERIFY2(!TunnelPortNumber(bad), qPrintable(bad));
    }

    void clientCanAsk() {
        QVERIFY(ClientCanAsk(false, true, false));
        QVERIFY(ClientCanAsk(false, false, true));
        QVERIFY(!ClientCanAsk(false, false, false));
        QVERIFY(!ClientCanAsk(true, true, true));
    }
};

QTEST_GUILESS_MAIN(TestTunnelCommand)
#include "tst_tunnelcommand.moc"
