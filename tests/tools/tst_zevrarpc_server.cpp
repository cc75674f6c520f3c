// zevra-rpc end to end: the real executable against the reference server with its demo data.

#include "ServerProcess.h"
#include "ZevraRpcRun.h"
#include "common/Registry.h"
#include "common/StoredServers.h"
#include "fixtures/RegistryFolder.h"

#include <QProcess>
#include <QTest>

using zevra::testing::Run;
using zevra::testing::ServerProcess;
using namespace Qt::StringLiterals;

namespace {

Run RunRpc(const ServerProcess& server, const QStringList& arguments, const QString& codes) {
    return zevra::testing::RunRpc(
        QStringList{u"S="_s + server.Host(), u"P="_s + QString::number(server.Port())} + arguments, codes);
}

} // namespace

class TestZevraRpcServer : public QObject {
    Q_OBJECT

    ServerProcess FServer;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText())); }

    // The demo administrator signs on, opens the context and lists providers.
    void providersOfTheDemo() {
        const Run run = RunRpc(
            FServer, {u"--repeat"_s, u"3"_s, u"--stats"_s, u"QXWU NEWPERS"_s, u""_s, u"1"_s, u"PROVIDER"_s},
            u"DEMO1ADMIN;DEMO1ADMIN!"_s);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QList<QByteArray> lines = run.out.split('\n');
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.last(), QByteArray()); // every line ends with a line break
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines.at(i).count('^') == 2, lines.at(i).constData());
        QVERIFY(run.out.contains("^ABERNATHY,LAURA J^PHYSICIAN\n"));
        QVERIFY2(run.err.startsWith("calls 3: min "), run.err.constData());
    }

    // A user without the application's option: the context is refused.
    void contextRefused() {
        const Run run = RunRpc(FServer, {u"ZPQ IM HERE"_s}, u"DEMO4NOCTX;DEMO4NOCTX!"_s);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("the application context \"QX KOLT GUI CHART\" was not created"),
                 run.err.constData());
        QCOMPARE(run.out, QByteArray());
        // Without the context the keep-alive still answers.
        const Run bare =
            RunRpc(FServer, {u"--context"_s, u""_s, u"ZPQ IM HERE"_s}, u"DEMO4NOCTX;DEMO4NOCTX!"_s);
        QVERIFY2(bare.exitCode == 0, bare.err.constData());
        QCOMPARE(bare.out, QByteArray("1\n"));
    }

    // Wrong codes and no terminal to ask on: the sign-on is not completed.
    void wrongCodes() {
        const Run run = RunRpc(FServer, {u"ZPQ IM HERE"_s}, u"DEMO1ADMIN;WRONG"_s);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("error code 20004"), run.err.constData());
        QVERIFY(!run.err.contains("DEMO1ADMIN"));
    }

    // A user of two divisions and no terminal to choose on: it says that a division must be
    // chosen, which, and how; nothing claims the person cancelled.
    void divisionMustBeChosenWithoutTerminal() {
        const Run run = RunRpc(FServer, {u"ZPQ IM HERE"_s}, u"DEMO2MULTI;DEMO2MULTI!"_s);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.contains("zevra-rpc: a division must be chosen to sign on (the server lists 2: "),
                 run.err.constData());
        QVERIFY2(run.err.contains("run zevra-rpc from a terminal and choose the division from the list"),
                 run.err.constData());
        QVERIFY2(run.err.contains("Sign-on was not completed."), run.err.constData());
        QVERIFY2(!run.err.contains("Cancelled"), run.err.constData());
        QVERIFY2(run.err.contains("error code 20004"), run.err.constData());
    }

    // Without S= and P= the stored server list serves, as in the tool: one stored server is
    // taken; with several, none is guessed and the error lists them.
    void storedServerListWithoutServer() {
        const zevra::testing::RegistryFolder registry; // the child reads the same folder
        const QString here = FServer.Host() + u',' + QString::number(FServer.Port());
        zevra::WriteRegistryText(zevra::RegistryRoot::CurrentUser, zevra::ServersRegistryKey(), here,
                                 QString());
        const Run one = zevra::testing::RunRpc({u"ZPQ IM HERE"_s}, u"DEMO1ADMIN;DEMO1ADMIN!"_s);
        QVERIFY2(one.exitCode == 0, one.err.constData());
        QCOMPARE(one.out, QByteArray("1\n"));

        zevra::WriteRegistryText(zevra::RegistryRoot::CurrentUser, zevra::ServersRegistryKey(),
                                 u"backup.example.org,9300"_s, u"someone"_s);
        const Run several = zevra::testing::RunRpc({u"ZPQ IM HERE"_s}, u"DEMO1ADMIN;DEMO1ADMIN!"_s);
        QCOMPARE(several.exitCode, 64);
        QVERIFY2(several.err.contains(here.toUtf8()) && several.err.contains("backup.example.org,9300"),
                 several.err.constData());
        QCOMPARE(several.out, QByteArray());
        // The command line still wins.
        const Run given = RunRpc(FServer, {u"ZPQ IM HERE"_s}, u"DEMO1ADMIN;DEMO1ADMIN!"_s);
        QVERIFY2(given.exitCode == 0, given.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestZevraRpcServer)
#include "tst_zevrarpc_server.moc"
