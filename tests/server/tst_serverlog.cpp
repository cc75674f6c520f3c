// The server's log never holds up a call: its lines go through a bounded queue to one writer,
// and an output that takes nothing (a pipe nobody reads) costs dropped lines, counted and said
// once the output takes lines again.

#include "RawClient.h"
#include "ServerLog.h"
#include "ServerProcess.h"
#include "WireBytes.h"

#include "common/cipher/Scramble.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace zevra::server;
using namespace zevra::testing;

namespace {

// A pipe whose buffer is full: a blocking write to its write end waits until someone reads.
struct FullPipe {
    int read = -1, write = -1;
    FullPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        read = fds[0];
        write = fds[1];
        ::fcntl(write, F_SETPIPE_SZ, 4096);
        const int flags = ::fcntl(write, F_GETFL);
        ::fcntl(write, F_SETFL, flags | O_NONBLOCK);
        const QByteArray filler(4096, 'x');
        while (::write(write, filler.constData(), size_t(filler.size())) > 0) {
        }
        ::fcntl(write, F_SETFL, flags);
    }
    ~FullPipe() {
        CloseWrite();
        if (read >= 0)
            ::close(read);
    }
    void CloseWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    // Reads what is there now and for up to `ms` more, until `until` is in it.
    QByteArray ReadFor(int ms, const QByteArray& until) const {
        QByteArray all;
        QDeadlineTimer deadline(ms);
        char buffer[65536];
        while (!deadline.hasExpired() && !all.contains(until)) {
            pollfd in = {read, POLLIN, 0};
            if (::poll(&in, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
};

bool Calls(RawClient& client, int index) {
    auto reply = client.Call(wire::Connect("127.0.0.1", "client-" + QByteArray::number(index)));
    if (!reply || reply->data != "accept")
        return false;
    reply = client.Call(wire::Call(
        "JMS AV CODE",
        {wire::Literal(zevra::ScrambleText(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!")).toLatin1())}));
    if (!reply || reply->data.startsWith("0\r\n"))
        return false;
    // A refused sign-on logs lines too.
    reply = client.Call(wire::Call(
        "JMS AV CODE",
        {wire::Literal(zevra::ScrambleText(QStringLiteral("NOSUCHUSER;NOSUCHCODE1!")).toLatin1())}));
    if (!reply || !reply->data.startsWith("0\r\n"))
        return false;
    reply = client.Call(wire::KeepAlive());
    if (!reply || reply->data != "1")
        return false;
    reply = client.Call(wire::Bye());
    return reply.has_value() && client.WaitClosed();
}

} // namespace

class TestServerLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pushNeverWaitsForTheOutput();
    void droppedLinesAreCountedOnceTheOutputDrains();
    void serverWithAnUnreadLogServesEveryone();
};

void TestServerLog::pushNeverWaitsForTheOutput() {
    FullPipe pipe;
    QVERIFY(pipe.write >= 0);
    LogQueue queue(pipe.write, 8 * 1024);
    queue.drainMs = 100;
    int kept = 0;
    for (int i = 0; i < 10000; ++i)
        kept += queue.Push(QByteArray(100, 'a') + '\n') ? 1 : 0;
    // The bound holds: what does not fit is dropped, not waited for. The writer may hold one
    // batch taken from the queue besides.
    QVERIFY2(kept <= 2 * (8 * 1024 / 101) + 2, qPrintable(QString::number(kept)));
    QVERIFY(kept < 10000 / 10);
    QCOMPARE(queue.Dropped(), quint64(10000 - kept));
}

void TestServerLog::droppedLinesAreCountedOnceTheOutputDrains() {
    FullPipe pipe;
    QVERIFY(pipe.write >= 0);
    QByteArray seen;
    quint64 dropped = 0;
    {
        LogQueue queue(pipe.write, 4 * 1024);
        // Far more than the queue and the one batch its writer may hold.
        for (int i = 0; i < 20000; ++i)
            queue.Push("line " + QByteArray::number(i) + '\n');
        dropped = queue.Dropped();
        QVERIFY(dropped > 0);
        // Someone reads now: the queued lines come, then the count of those that were not.
        seen = pipe.ReadFor(20000, "log lines dropped");
        queue.Push("after\n");
        seen += pipe.ReadFor(20000, "after\n");
    }
    const QByteArray filler(4096, 'x');
    QVERIFY(seen.startsWith(filler));
    QVERIFY(seen.contains("line 0\n"));
    QVERIFY2(seen.contains(QByteArray(QByteArray::number(dropped) + " log lines dropped")),
             seen.right(300).constData());
    QVERIFY(seen.endsWith("after\n"));
}

void TestServerLog::serverWithAnUnreadLogServesEveryone() {
    QTemporaryDir folder;
    FullPipe log;
    int out[2];
    QVERIFY(::pipe2(out, O_CLOEXEC) == 0);
    const QByteArray program = QFile::encodeName(ServerProcess::ExecutablePath());
    const QByteArray database = QFile::encodeName(folder.filePath(QStringLiteral("zevra.db")));
    std::vector<QByteArray> arguments{program, "--port", "0", "--db", database, "--demo"};
    std::vector<char*> argv;
    for (QByteArray& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log.write, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    log.CloseWrite();
    QCOMPARE(spawned, 0);
    auto stop = qScopeGuard([pid, &out] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);
    });

    // The listening line comes on standard output while the log is stuck.
    QByteArray printed;
    QDeadlineTimer deadline(60000);
    static const QRegularExpression listening(QStringLiteral("listening on (\\S+) port (\\d+)\n"));
    QRegularExpressionMatch match;
    while (!deadline.hasExpired()) {
        match = listening.match(QString::fromLatin1(printed));
        if (match.hasMatch())
            break;
        pollfd in = {out[0], POLLIN, 0};
        if (::poll(&in, 1, 200) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        QVERIFY2(n > 0, "the server ended before it listened");
        printed.append(buffer, n);
    }
    QVERIFY2(match.hasMatch(), printed.constData());
    const QString host = match.captured(1);
    const quint16 port = quint16(match.captured(2).toUInt());

    constexpr int Clients = 64;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([&, i] {
            RawClient client;
            if (!client.Open(host, port) || !Calls(client, i))
                failures.fetch_add(1);
        });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);

    // Read at last: the lines kept meanwhile come out, the last connection's close among them.
    QByteArray seen;
    QDeadlineTimer reading(30000);
    while (!reading.hasExpired() && seen.count("closed: closed by \"#BYE#\"") < Clients)
        seen += log.ReadFor(200, "\n");
    QCOMPARE(seen.count("closed: closed by \"#BYE#\""), Clients);
    ::kill(pid, SIGTERM);
    int status = 0;
    QDeadlineTimer ending(15000);
    pid_t ended = 0;
    while (!ending.hasExpired() && (ended = ::waitpid(pid, &status, WNOHANG)) == 0)
        log.ReadFor(100, "\n"); // keeps the output taking lines
    QCOMPARE(ended, pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    stop.dismiss();
    ::close(out[0]);
}

QTEST_GUILESS_MAIN(TestServerLog)
#include "tst_serverlog.moc"
