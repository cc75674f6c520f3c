#pragma once

// What the zevra-server benchmarks share: the built server run as a child process, its memory
// from /proc, a signed-on raw connection and the reading of a reply to its end.

#include "server/WireBytes.h"
#include "support/LoopbackPeer.h"

#include "common/cipher/Scramble.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zevra::bench {

// A field of /proc/PID/status in kB ("VmRSS:", "VmHWM:"), -1 when unreadable.
inline long StatusKb(pid_t pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts the peak (VmHWM) of `pid` again from its present size.
inline bool ResetPeak(pid_t pid) {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Runs `program` with `arguments`; standard output comes back through a pipe, standard error
// goes to `logFile`.
class ChildProcess {
public:
    bool Start(const QString& program, const QStringList& arguments, const QString& logFile) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        std::vector<QByteArray> texts{QFile::encodeName(program)};
        for (const QString& a : arguments)
            texts.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& t : texts)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        const QByteArray log = QFile::encodeName(logFile);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int rc = posix_spawn(&FPid, texts[0].constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FOut = out[0];
        return rc == 0;
    }
    // Reads standard output until it holds `text` (or `ms` pass); everything read so far.
    QByteArray ReadUntil(const QByteArray& text, int ms) {
        for (int waited = 0; !FPrinted.contains(text) && waited < ms; waited += 100) {
            pollfd in = {FOut, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(FOut, buffer, sizeof buffer);
            if (n <= 0)
                break;
            FPrinted.append(buffer, n);
        }
        return FPrinted;
    }
    // The port of the "... port N" line the child prints when it listens; 0 when none came.
    int ListeningPort(int waitMs = 600000) {
        const QByteArray printed = ReadUntil(" port ", waitMs);
        const qsizetype at = printed.lastIndexOf(" port ");
        return at < 0 ? 0 : printed.mid(at + 6).trimmed().toInt();
    }
    // SIGTERM (unless it ended), then waits; the child's peak size in kB from wait4.
    long Stop(int signal = SIGTERM) {
        if (FPid <= 0)
            return -1;
        if (signal)
            ::kill(FPid, signal);
        int status = 0;
        rusage usage{};
        ::wait4(FPid, &status, 0, &usage);
        FPid = -1;
        ::close(FOut);
        return usage.ru_maxrss;
    }
    ~ChildProcess() { Stop(SIGKILL); }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FOut = -1;
    QByteArray FPrinted;
};

// zevra-server on a free port.
class ServerChild : public ChildProcess {
public:
    bool Start(const QString& program, const QStringList& arguments, const QString& logFile,
               int waitMs = 600000) {
        if (!ChildProcess::Start(
                program, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments, logFile))
            return false;
        FPort = ListeningPort(waitMs);
        return FPort > 0;
    }
    int Port() const { return FPort; }

private:
    int FPort = 0;
};

// Reads one reply to its final chr(4) (the data of a reply holds none), keeping at most its
// first `keep` bytes; its size in bytes, -1 when the connection ended first.
inline qint64 ReadReply(int fd, QByteArray* kept = nullptr, qsizetype keep = 0) {
    std::vector<char> buffer(256 * 1024);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return -1;
        if (kept && kept->size() < keep)
            kept->append(buffer.data(), qMin<qsizetype>(n, keep - kept->size()));
        total += n;
        if (buffer[size_t(n - 1)] == '\x04')
            return total;
    }
}

// One call on `fd`; the reply's first bytes (enough for a sign-on answer), empty on failure.
inline QByteArray Call(int fd, const QByteArray& message) {
    if (!SendAll(fd, message.constData(), message.size()))
        return QByteArray();
    QByteArray head;
    return ReadReply(fd, &head, 4096) < 0 ? QByteArray() : head;
}

// A connection to zevra-server at `port`, past its connect command and, with `signOn`, signed on
// as the first demo user in the tool's context; -1 on failure.
inline int OpenSession(int port, bool signOn) {
    const int fd = PlainConnect(port);
    if (fd < 0)
        return -1;
    using namespace zevra::testing;
    bool ok = Call(fd, wire::Connect()).contains("accept");
    if (ok && signOn) {
        const QByteArray codes = zevra::ScrambleText(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!")).toLatin1();
        const QByteArray context = zevra::ScrambleText(QStringLiteral("QX KOLT GUI CHART")).toLatin1();
        ok = !Call(fd, wire::Call("JMS AV CODE", {wire::Literal(codes)}))
                  .startsWith(QByteArray("\0\0"
                                         "0\r\n",
                                         5)) &&
             Call(fd, wire::Call("ZPQ CREATE CONTEXT", {wire::Literal(context)})) == QByteArray("\0\0"
                                                                                                "1\x04",
                                                                                                4);
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline double LoadAverage() {
    double load[1] = {-1};
    ::getloadavg(load, 1);
    return load[0];
}

} // namespace zevra::bench
