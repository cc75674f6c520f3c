// The tunnel's client process and password file without an SSH client: stand-in programs
// show how the wait ends (the local port accepts, the client ends, the bound passes), that
// events run meanwhile, how the client is ended, and the password file's rights and removal.

#include "broker/transport/TunnelPasswordFile.h"
#include "broker/transport/TunnelProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace zevra;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(zevra::TunnelCommand)

namespace {

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TunnelCommand Sleeper() {
    return {u"sleep"_s, {u"30"_s}};
}

int ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestTunnelProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A client that opens its local port: the wait stops once the port accepts, and timers
    // (a window's painting among them) run while it waits.
    void waitEndsWhenThePortAccepts() {
        TunnelProcess process;
        process.Start(Sleeper(), TunnelProcess::ShowMode::Minimised);
        QVERIFY(process.Running());
        QTcpServer local;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        const quint16 port = FreePort();
        // The port starts accepting some time into the wait, as a tunnel comes up.
        QTimer::singleShot(200, [&] { local.listen(QHostAddress::LocalHost, port); });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(process.WaitUntilUp(port, 20s), TunnelProcess::WaitOutcome::Accepting);
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(local.isListening());
        QVERIFY2(ticks > 0, "no events ran during the wait");
        process.Terminate(10);
        QVERIFY(!process.Running());
        QCOMPARE(process.TerminationCode(), std::optional(10));
    }

    void waitEndsWhenTheClientEnds_data() {
        QTest::addColumn<TunnelCommand>("command");
        QTest::newRow("ends at once") << TunnelCommand{u"false"_s, {}};
        QTest::newRow("ends a little later") << TunnelCommand{u"sleep"_s, {u"0.3"_s}};
        QTest::newRow("never starts") << TunnelCommand{u"zevra-no-such-ssh-client"_s, {}};
    }
    void waitEndsWhenTheClientEnds() {
        QFETCH(TunnelCommand, command);
        TunnelProcess process;
        process.Start(command, TunnelProcess::ShowMode::Hidden);
        QVERIFY(process.Present());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(process.WaitUntilUp(FreePort(), 20s), TunnelProcess::WaitOutcome::Ended);
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!process.Running());
        // Ending a client that is gone does nothing, however often.
        process.Terminate(10);
        process.Terminate(10);
        QCOMPARE(process.TerminationCode(), std::nullopt);
    }

    void waitEndsAtTheBound() {
        TunnelProcess process;
        process.Start(Sleeper(), TunnelProcess::ShowMode::Minimised);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(process.WaitUntilUp(FreePort(), 300ms), TunnelProcess::WaitOutcome::TimedOut);
        QVERIFY(timer.elapsed() >= 290);
        QVERIFY(process.Running());
    }

    // A second client leaves the first running (another connection may use it); ending the
    // object ends both.
    void earlierClientKeepsRunning() {
        qint64 first = 0;
        {
            TunnelProcess process;
            process.Start(Sleeper(), TunnelProcess::ShowMode::Minimised);
            first = process.ProcessId();
            process.Start(Sleeper(), TunnelProcess::ShowMode::Minimised);
            QVERIFY(process.ProcessId() != first);
            QVERIFY(QFileInfo::exists(u"/proc/%1"_s.arg(first)));
        }
        // Gone, or at most a zombie nobody waits for: never still sleeping.
        QFile stat(u"/proc/%1/stat"_s.arg(first));
        QVERIFY(!stat.open(QIODevice::ReadOnly) || !stat.readAll().contains(") S "));
    }

    // What the client said on standard error: its last lines, printable and bounded, in either
    // mode; a new client starts with nothing said.
    void clientWordsAreItsLastLines_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("minimised") << int(TunnelProcess::ShowMode::Minimised);
        QTest::newRow("hidden") << int(TunnelProcess::ShowMode::Hidden);
    }
    void clientWordsAreItsLastLines() {
        QFETCH(int, mode);
        // Twenty numbered lines, a long one, a control character, then its reason.
        const QString script = u"i=1; while [ $i -le 20 ]; do echo \"line $i\" >&2; i=$((i+1)); done; "
                               u"printf '%0500d\\n' 0 >&2; printf 'bell\\007 here\\n\\n' >&2; "
                               u"echo 'Host key verification failed.' >&2; exit 255"_s;
        TunnelProcess process;
        process.Start({u"sh"_s, {u"-c"_s, script}}, TunnelProcess::ShowMode(mode));
        QCOMPARE(process.WaitUntilUp(FreePort(), 20s), TunnelProcess::WaitOutcome::Ended);
        const QStringList words = process.ClientWords().split(u'\n');
        QCOMPARE(words.size(), TunnelProcess::ClientWordLines);
        QCOMPARE(words.at(0), u"line 19"_s);
        QCOMPARE(words.at(1), u"line 20"_s);
        QCOMPARE(words.at(2), QString(TunnelProcess::ClientWordLineLength, u'0'));
        QCOMPARE(words.at(3), u"bell here"_s);
        QCOMPARE(words.at(4), u"Host key verification failed."_s);

        process.Start(Sleeper(), TunnelProcess::ShowMode(mode));
        QCOMPARE(process.ClientWords(), QString());
        process.Terminate(10);
    }

    // A client that talks without end keeps only a bounded tail.
    void clientWordsStayBounded() {
        TunnelProcess process;
        process.Start({u"sh"_s, {u"-c"_s, u"yes 'zz chatter' | head -n 200000 >&2; echo last >&2"_s}},
                      TunnelProcess::ShowMode::Hidden);
        QCOMPARE(process.WaitUntilUp(FreePort(), 30s), TunnelProcess::WaitOutcome::Ended);
        const QString words = process.ClientWords();
        QVERIFY(words.endsWith(u"\nlast"_s));
        QCOMPARE(words.count(u'\n'), TunnelProcess::ClientWordLines - 1);
    }

    void portAccepts() {
        QTcpServer local;
        QVERIFY(local.listen(QHostAddress::LocalHost, 0));
        QVERIFY(TunnelProcess::PortAccepts(local.serverPort()));
        const quint16 port = local.serverPort();
        local.close();
        QVERIFY(!TunnelProcess::PortAccepts(port));
    }

    // The password file: readable by the owner alone in a folder only the owner may enter,
    // the password as its one line, gone once removed.
    void passwordFile() {
        QString path;
        {
            TunnelPasswordFile file;
            QVERIFY(file.Path().isEmpty());
            QVERIFY(file.Write(u"pa ss wörd"_s));
            path = file.Path();
            QCOMPARE(ModeOf(path), 0600);
            QCOMPARE(ModeOf(QFileInfo(path).absolutePath()), 0700);
            QFile read(path);
            QVERIFY(read.open(QIODevice::ReadOnly));
            QCOMPARE(read.readAll(), u"pa ss wörd\n"_s.toUtf8());
            file.Remove();
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
            QVERIFY(file.Path().isEmpty());
            QVERIFY(file.Write(u"second"_s));
            path = file.Path();
            QVERIFY(QFileInfo::exists(path));
        }
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestTunnelProcess)
#include "tst_tunnelprocess.moc"
