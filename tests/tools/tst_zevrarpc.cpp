// The zevra-rpc executable run as a process against a scripted loopback peer that serves the
// windowless sign-on with the codes of ZEVRA_ACCESS_VERIFY: the exact bytes of the call, the
// result on standard output, the exit status, the trace with its hidden codes, repeated calls
// with their statistics, and the sign-on on a standard input that is no terminal.

#include "ZevraRpcRun.h"
#include "common/cipher/Scramble.h"
#include "fixtures/ScriptedPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace zevra;
using zevra::testing::Run;
using zevra::testing::RunRpc;
using zevra::testing::ScriptedPeer;
using namespace Qt::StringLiterals;

namespace {

const QString Codes = u"ZZACCESS1;ZZVERIFY1!"_s;

// The procedure or command name of a client message, and its first literal value.
QByteArray NameOf(const QByteArray& m) {
    if (m.size() < 11)
        return {};
    qsizetype pos = 10;
    if (m.startsWith("[ZPQ]10304"))
        return m.mid(pos + 1, static_cast<uchar>(m.at(pos)));
    pos += 1 + static_cast<uchar>(m.at(pos));
    if (pos >= m.size())
        return {};
    return m.mid(pos + 1, static_cast<uchar>(m.at(pos)));
}

QByteArray FirstLiteral(const QByteArray& m) {
    const QByteArray name = NameOf(m);
    const qsizetype section = m.indexOf(name) + name.size();
    if (m.mid(section, 2) != "50")
        return {};
    return m.mid(section + 5, m.mid(section + 2, 3).toInt());
}

// A call message: "[ZPQ]11302", version "0", the procedure, the parameter section, chr(4).
QByteArray Call(const QByteArray& procedure, const QByteArray& section) {
    return QByteArray("[ZPQ]11302\x01"
                      "0") +
           char(procedure.size()) + procedure + section + '\x04';
}

// Serves whole messages: the handshake, the windowless sign-on (the codes are unscrambled
// and checked), the contexts, and for every other procedure its queued replies, then its
// default. Every message is recorded.
class RpcPeer {
public:
    RpcPeer() {
        Default["JMS SIGNON SETUP"] = "SERVER\r\nVOL\r\nUCI\r\n\r\n0\r\n0\r\nDOMAIN\r\n0";
        Default["JMS DIVISION GET"] = "0";
        Default["JMS GET USER INFO"] = "57\r\nRPC,USER\r\nUser Rpc\r\n500\r\nADMIN\r\nIT\r\n\r\n90";
        Default["ZPQ GET BROKER INFO"] = "90";
        Default["ZPQ CREATE CONTEXT"] = "1";
        Default["JMS INTRO MSG"] = "Authorized use only.";
        Peer.Accept().Serve([this](const QByteArray& m) { return Answer(m); });
    }
    // Serves as above until `stopAt` comes (recorded, not answered), lets `then` script the
    // answer to it, and serves again after that.
    RpcPeer(QByteArray stopAt, const std::function<void(ScriptedPeer&)>& then) : RpcPeer() {
        FStopAt = std::move(stopAt);
        then(Peer);
        Peer.Serve([this](const QByteArray& m) { return Answer(m); });
    }
    void Start() { Peer.Start(); }

    QString Port() const { return QString::number(Peer.Port()); }
    QList<QByteArray> Messages() const {
        std::lock_guard lock(FMutex);
        return FMessages;
    }
    QList<QByteArray> Names() const {
        QList<QByteArray> names;
        for (const QByteArray& m : Messages())
            names << NameOf(m);
        return names;
    }
    QList<QByteArray> Of(const QByteArray& name) const {
        QList<QByteArray> found;
        for (const QByteArray& m : Messages())
            if (NameOf(m) == name)
                found << m;
        return found;
    }

    std::map<QByteArray, QByteArray> Default; // reply data by procedure
    std::map<QByteArray, QList<QByteArray>> Queued;
    std::map<QByteArray, QList<QByteArray>> Raw; // whole replies, segments included, before Queued
    bool Expired = false;                        // the right codes are answered "verify code expired"
    ScriptedPeer Peer;

private:
    std::optional<QByteArray> Answer(const QByteArray& m) {
        std::lock_guard lock(FMutex);
        FMessages << m;
        const QByteArray name = NameOf(m);
        if (name == FStopAt) {
            FStopAt.clear();
            return std::nullopt;
        }
        if (name == "TCPConnect")
            return ScriptedPeer::Reply("accept");
        if (name == "#BYE#")
            return ScriptedPeer::Reply("#BYE#");
        if (name == "JMS AV CODE") {
            const QString sent = UnscrambleText(QString::fromLatin1(FirstLiteral(m)));
            if (Expired && sent == Codes)
                return ScriptedPeer::Reply("0\r\n0\r\n1\r\n\r\n0\r\n0");
            return ScriptedPeer::Reply(sent == Codes
                                           ? QByteArray("57\r\n0\r\n0\r\n\r\n0\r\n0")
                                           : QByteArray("0\r\n0\r\n0\r\nNot a valid ACCESS CODE/VERIFY "
                                                        "CODE pair.\r\n0\r\n0"));
        }
        if (auto r = Raw.find(name); r != Raw.end() && !r->second.isEmpty())
            return r->second.takeFirst();
        if (auto q = Queued.find(name); q != Queued.end() && !q->second.isEmpty())
            return ScriptedPeer::Reply(q->second.takeFirst());
        if (auto d = Default.find(name); d != Default.end())
            return ScriptedPeer::Reply(d->second);
        return ScriptedPeer::Reply(QByteArray(QByteArray("\x18no such procedure ") + name));
    }

    mutable std::mutex FMutex;
    QList<QByteArray> FMessages;
    QByteArray FStopAt;
};

QStringList At(const RpcPeer& peer, QStringList rest) {
    return QStringList{u"S=127.0.0.1"_s, u"P="_s + peer.Port()} + rest;
}

// A loopback port on which nothing listens (bound, never listening: a connect is refused).
struct DeadPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 port = 0;
    DeadPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~DeadPort() { ::close(fd); }
};

// zevra-rpc's argument and environment vectors for execve: this process's environment without
// ZEVRA_ACCESS_VERIFY and without the names `added` sets, then `added` ("NAME=value" each).
class ChildCommand {
public:
    ChildCommand(const QStringList& arguments, const QList<QByteArray>& added) {
        FArgs << QByteArray(ZEVRA_RPC_EXE);
        for (const QString& a : arguments)
            FArgs << a.toUtf8();
        QList<QByteArray> replaced{"ZEVRA_ACCESS_VERIFY="};
        for (const QByteArray& a : added)
            replaced << a.left(a.indexOf('=') + 1);
        for (const QString& e : QProcessEnvironment::systemEnvironment().toStringList()) {
            const QByteArray entry = e.toUtf8();
            if (std::none_of(replaced.begin(), replaced.end(),
                             [&entry](const QByteArray& name) { return entry.startsWith(name); }))
                FEnv << entry;
        }
        FEnv += added;
        for (QByteArray& a : FArgs)
            FArgv.push_back(a.data());
        FArgv.push_back(nullptr);
        for (QByteArray& e : FEnv)
            FEnvp.push_back(e.data());
        FEnvp.push_back(nullptr);
    }
    ChildCommand(const ChildCommand&) = delete;
    ChildCommand& operator=(const ChildCommand&) = delete;
    // Replaces this process's image (in a forked child).
    void Exec() { ::execve(FArgv[0], FArgv.data(), FEnvp.data()); }

private:
    QList<QByteArray> FArgs, FEnv;
    std::vector<char*> FArgv, FEnvp;
};

// zevra-rpc on a pseudo-terminal (standard input and error), its standard output on a pipe:
// the test reads what the terminal shows and types when a prompt appears.
class TerminalRun {
public:
    explicit TerminalRun(const QStringList& arguments) {
        ChildCommand command(arguments, {});
        int out[2];
        if (::pipe(out) != 0)
            return;
        FPid = ::forkpty(&FMaster, nullptr, nullptr, nullptr);
        if (FPid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            command.Exec();
            ::_exit(127);
        }
        ::close(out[1]);
        FOut = out[0];
    }
    ~TerminalRun() {
        if (FPid > 0 && FStatus < 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FMaster >= 0)
            ::close(FMaster);
        if (FOut >= 0)
            ::close(FOut);
    }
    bool Started() const { return FPid > 0 && FMaster >= 0; }

    // Reads what the terminal shows until `text` appeared after what was already waited for.
    bool WaitFor(const QByteArray& text, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (FShown.indexOf(text, FSeen) < 0) {
            if (deadline.hasExpired() || !ReadSome(FMaster, FShown, int(deadline.remainingTime())))
                return false;
        }
        FSeen = FShown.indexOf(text, FSeen) + text.size();
        return true;
    }
    void Type(const QByteArray& line) {
        const QByteArray bytes = line + '\n';
        QVERIFY(::write(FMaster, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }
    // Waits for the end; the exit status, -1 for a signal or a hang.
    int Finish(int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (ReadSome(FOut, FStdout, int(deadline.remainingTime()))) {
        }
        while (ReadSome(FMaster, FShown, 50)) {
        }
        int status = 0;
        const bool ended = QTest::qWaitFor([&] { return ::waitpid(FPid, &status, WNOHANG) != 0; },
                                           int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (!ended)
            return -1;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return FStatus;
    }
    const QByteArray& Shown() const { return FShown; }
    const QByteArray& Stdout() const { return FStdout; }
    bool MasterEchoOn() const {
        termios t{};
        return ::tcgetattr(FMaster, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

private:
    // False at the end of the stream or when nothing came within the time.
    static bool ReadSome(int fd, QByteArray& into, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, std::max(timeoutMs, 0)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, n);
        return true;
    }

    pid_t FPid = -1;
    int FMaster = -1;
    int FOut = -1;
    int FStatus = -1;
    QByteArray FShown;
    qsizetype FSeen = 0;
    QByteArray FStdout;
};

#define DIAG(run) qPrintable(QString::fromUtf8((run).err))

// zevra-rpc as a child process of its own, so the test sees its standard output while it runs
// and its peak memory when it ends; its address space is limited, so a fault that lets the
// memory grow ends it instead of the machine.
class RpcChild {
public:
    // `registryDir`: the child's ZEVRA_REGISTRY_DIR (empty: the test's own). `coreFolder`: the
    // child runs there, allowed core files of any size.
    RpcChild(const QStringList& arguments, const QString& codes, const QString& registryDir = {},
             const QString& coreFolder = {}) {
        const QByteArray coreDir = QFile::encodeName(coreFolder);
        QList<QByteArray> added{"ZEVRA_ACCESS_VERIFY=" + codes.toUtf8()};
        if (!registryDir.isEmpty())
            added << "ZEVRA_REGISTRY_DIR=" + registryDir.toUtf8();
        ChildCommand command(arguments, added);
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            // A sanitizer reserves terabytes of address space for its shadow memory, so under one
            // the limit would stop the child before it starts; the peak memory still tells.
            if (!SanitizerBuild) {
                const rlimit space{AddressSpaceLimit, AddressSpaceLimit};
                ::setrlimit(RLIMIT_AS, &space);
            }
            if (!coreDir.isEmpty()) {
                const rlimit anySize{RLIM_INFINITY, RLIM_INFINITY};
                ::setrlimit(RLIMIT_CORE, &anySize);
                if (::chdir(coreDir.constData()) != 0)
                    ::_exit(126);
            }
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::close(out[0]);
            ::close(err[0]);
            command.Exec();
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        FOut = out[0];
        FErr = err[0];
        FClock.start();
    }
    ~RpcChild() {
        if (FPid > 0 && ExitCode < -1) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        for (const int fd : {FOut, FErr})
            if (fd >= 0)
                ::close(fd);
    }
    bool Started() const { return FPid > 0; }
    void Signal(int signal) const { ::kill(FPid, signal); }
    pid_t Pid() const { return FPid; }
    // Reads until standard output holds `text`; false when the child ends or the time passes first.
    bool WaitForOutput(const QByteArray& text, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!Out.contains(text))
            if (deadline.hasExpired() || !ReadSome(int(deadline.remainingTime())))
                return false;
        return true;
    }
    // Waits for the end: ExitCode (-1 for a signal or a hang), PeakKilobytes, ElapsedMs.
    bool Finish(int timeoutMs = 60000) {
        QDeadlineTimer deadline(timeoutMs);
        while (ReadSome(int(deadline.remainingTime()))) {
        }
        int status = 0;
        rusage usage{};
        const bool ended = QTest::qWaitFor([&] { return ::wait4(FPid, &status, WNOHANG, &usage) != 0; },
                                           int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (!ended)
            return false;
        ElapsedMs = FClock.elapsed();
        ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        PeakKilobytes = usage.ru_maxrss;
        return true;
    }

    static constexpr rlim_t AddressSpaceLimit = rlim_t(4) << 30;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool SanitizerBuild = true;
#else
    static constexpr bool SanitizerBuild = false;
#endif
    QByteArray Out, Err;
    int ExitCode = -2;
    long PeakKilobytes = 0;
    qint64 ElapsedMs = 0;

private:
    // Reads what either stream has; false once both have ended or nothing came in time.
    bool ReadSome(int timeoutMs) {
        pollfd p[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
        if (FOut < 0 && FErr < 0)
            return false;
        if (::poll(p, 2, std::max(timeoutMs, 0)) <= 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            int& fd = i == 0 ? FOut : FErr;
            if (n <= 0) {
                ::close(fd);
                fd = -1;
            } else {
                (i == 0 ? Out : Err).append(buffer, n);
            }
        }
        return true;
    }

    pid_t FPid = -1;
    int FOut = -1;
    int FErr = -1;
    QElapsedTimer FClock;
};

// Lines of data without an end mark.
QByteArray Flood(int size) {
    QByteArray chunk;
    while (chunk.size() < size)
        chunk += "PATIENT,ENDLESS^7001^3250101\r\n";
    return chunk;
}

} // namespace

class TestZevraRpc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Literal, reference, list and empty parameters make exactly these bytes, after the
    // windowless sign-on and the two contexts; the reply's lines are standard output.
    void callBytesAndResult() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"lines.txt"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("A\nB^C\n");
        f.close();

        RpcPeer peer;
        peer.Default["ZZ PARAMS"] = "first^1\r\nsecond\r\n\r\nfourth";
        peer.Start();
        const Run run = RunRpc(
            At(peer, {u"ZZ PARAMS"_s, u"abc"_s, u"ref:^TMP(1)"_s, u"list:"_s + file, u"empty:"_s}), Codes);
        QVERIFY(peer.Peer.WaitDone());
        QCOMPARE(peer.Peer.Failures(), QStringList());
        QVERIFY2(run.exitCode == 0, DIAG(run));
        QCOMPARE(run.out, QByteArray("first^1\nsecond\n\nfourth\n"));

        QCOMPARE(peer.Names(),
                 (QList<QByteArray>{"TCPConnect", "JMS SIGNON SETUP", "JMS AV CODE", "JMS DIVISION GET",
                                    "JMS GET USER INFO", "ZPQ GET BROKER INFO", "ZPQ CREATE CONTEXT",
                                    "ZPQ CREATE CONTEXT", "ZZ PARAMS", "#BYE#"}));
        QCOMPARE(peer.Of("ZZ PARAMS").value(0), Call("ZZ PARAMS", "5"
                                                                  "0003abcf"
                                                                  "1007^TMP(1)f"
                                                                  "2"
                                                                  "0011"
                                                                  "001A"
                                                                  "t"
                                                                  "0012"
                                                                  "003B^C"
                                                                  "f"
                                                                  "4f"));
        const QList<QByteArray> contexts = peer.Of("ZPQ CREATE CONTEXT");
        QCOMPARE(UnscrambleText(QString::fromLatin1(FirstLiteral(contexts.value(1)))),
                 u"QX KOLT GUI CHART"_s);
        // The codes went out scrambled, never as typed.
        QVERIFY(!peer.Messages().join().contains("ZZACCESS1"));
    }

    // list:- takes the lines of standard input; an empty result prints nothing.
    void listFromStandardInput() {
        RpcPeer peer;
        peer.Default["ZZ LIST"] = "";
        peer.Start();
        const Run run =
            RunRpc(At(peer, {u"--context"_s, u""_s, u"ZZ LIST"_s, u"list:-"_s}), Codes, "one\r\ntwo\n\nfour");
        QVERIFY(peer.Peer.WaitDone());
        QVERIFY2(run.exitCode == 0, DIAG(run));
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(peer.Of("ZZ LIST").value(0), Call("ZZ LIST", "52"
                                                              "0011003one"
                                                              "t0012003two"
                                                              "t0013001\x01"
                                                              "t0014004four"
                                                              "f"));
        // --context "" creates no application context: only the connect's empty one.
        QCOMPARE(peer.Of("ZPQ CREATE CONTEXT").size(), 1);
    }

    void exitStatus_data() {
        QTest::addColumn<QStringList>("arguments"); // after S= P=
        QTest::addColumn<QByteArray>("reply");      // whole reply of "ZZ CALL"; empty: data "ok"
        QTest::addColumn<QByteArray>("contextReply");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QStringList>("errParts");
        QTest::newRow("success") << QStringList{u"ZZ CALL"_s} << QByteArray() << QByteArray("1") << Codes << 0
                                 << QByteArray("ok\n") << QStringList{};
        QTest::newRow("server error report: 20002")
            << QStringList{u"ZZ CALL"_s} << ScriptedPeer::Reply("\x18M  ERROR=no such routine")
            << QByteArray("1") << Codes << 2 << QByteArray()
            << QStringList{u"M  ERROR=no such routine"_s, u"zevra-rpc: error code 20002"_s};
        QTest::newRow("security segment: code 0") << QStringList{u"ZZ CALL"_s}
                                                  << QByteArray("\x03"
                                                                "BAD\x00"
                                                                "data\x04",
                                                                10)
                                                  << QByteArray("1") << Codes << 2 << QByteArray()
                                                  << QStringList{u"zevra-rpc: BAD\n"_s, u"error code 0"_s};
        QTest::newRow("codes refused: the server's words")
            << QStringList{u"ZZ CALL"_s} << QByteArray() << QByteArray("1") << u"WRONG;CODES"_s << 2
            << QByteArray()
            << QStringList{
                   u"the server refused the codes of ZEVRA_ACCESS_VERIFY: Not a valid ACCESS CODE/VERIFY "
                   u"CODE pair."_s,
                   u"error code 20004"_s};
        QTest::newRow("context refused")
            << QStringList{u"ZZ CALL"_s} << QByteArray()
            << QByteArray("\x18"
                          "The user does not have access to option QX KOLT GUI CHART")
            << Codes << 2 << QByteArray()
            << QStringList{u"the application context \"QX KOLT GUI CHART\" was not created"_s};
        QTest::newRow("usage: no procedure")
            << QStringList{u"--trace"_s} << QByteArray() << QByteArray("1") << Codes << 64 << QByteArray()
            << QStringList{u"no remote procedure named"_s, u"usage: zevra-rpc"_s};
        QTest::newRow("usage: bad repeat")
            << QStringList{u"--repeat"_s, u"0"_s, u"ZZ CALL"_s} << QByteArray() << QByteArray("1") << Codes
            << 64 << QByteArray() << QStringList{u"--repeat needs"_s};
        QTest::newRow("list file missing")
            << QStringList{u"ZZ CALL"_s, u"list:/nonexistent/zevra.txt"_s} << QByteArray() << QByteArray("1")
            << Codes << 66 << QByteArray() << QStringList{u"cannot read list file /nonexistent/zevra.txt"_s};
        QTest::newRow("value too long to send")
            << QStringList{u"ZZ CALL"_s, QString(1000, u'x')} << QByteArray() << QByteArray("1") << Codes
            << 65 << QByteArray() << QStringList{u"the call cannot be sent: In generation"_s};
    }
    void exitStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, contextReply);
        QFETCH(QString, codes);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QStringList, errParts);
        RpcPeer peer;
        peer.Default["ZZ CALL"] = "ok";
        if (!reply.isEmpty())
            peer.Raw["ZZ CALL"] = {reply};
        peer.Queued["ZPQ CREATE CONTEXT"] = {"1", contextReply};
        peer.Start();
        const Run run = RunRpc(At(peer, arguments), codes);
        QVERIFY2(run.exitCode == exitCode, DIAG(run));
        QCOMPARE(run.out, out);
        const QString err = QString::fromUtf8(run.err);
        for (const QString& part : errParts)
            QVERIFY2(err.contains(part), qPrintable(err));
        QVERIFY(!err.contains(u"ZZACCESS1"_s) && !err.contains(u"WRONG"_s));
    }

    // The codes of the environment refused: the server's own words, exit 2; nothing is asked,
    // and nothing claims that the user cancelled or that the input is no terminal.
    void codesRefusedInTheServersWords() {
        RpcPeer peer;
        peer.Start();
        const Run run = RunRpc(At(peer, {u"ZZ CALL"_s}), u"WRONG;CODES"_s);
        QVERIFY2(run.exitCode == 2, DIAG(run));
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(
            QString::fromUtf8(run.err),
            u"zevra-rpc: the server refused the codes of ZEVRA_ACCESS_VERIFY: Not a valid ACCESS CODE/VERIFY "
            u"CODE pair.\nzevra-rpc: error code 20004\n"_s);
        QCOMPARE(peer.Of("JMS AV CODE").size(), 1);
        QVERIFY(!peer.Names().contains("ZZ CALL"));
    }

    // The result lines reach standard output while the reply is still coming: the peer holds
    // the end of the reply back until the test has seen lines printed.
    void printsAsItReceives() {
        QByteArray first(2, '\0');
        QByteArray expected;
        for (int i = 0; i < 20000; ++i) {
            first += "line " + QByteArray::number(i) + "\r\n";
            expected += "line " + QByteArray::number(i) + "\n";
        }
        RpcPeer peer("ZZ CALL", [&](ScriptedPeer& p) { p.Send(first).WaitGate(1).Send("last\x04"); });
        peer.Peer.StepTimeoutMs = 30000;
        peer.Start();
        RpcChild child(At(peer, {u"ZZ CALL"_s}), Codes);
        QVERIFY(child.Started());
        QVERIFY2(child.WaitForOutput("line 10000\n"), child.Err.constData());
        peer.Peer.OpenGate(1);
        QVERIFY(child.Finish());
        QVERIFY2(child.ExitCode == 0, child.Err.constData());
        QCOMPARE(child.Out, expected + "last\n");
    }

    // A reply that breaks off after lines were printed: those lines stay printed, the error
    // goes to standard error, exit 2.
    void errorAfterPrintedLines() {
        QByteArray first(2, '\0');
        QByteArray expected;
        for (int i = 0; i < 5000; ++i) {
            first += "line " + QByteArray::number(i) + "\r\n";
            expected += "line " + QByteArray::number(i) + "\n";
        }
        RpcPeer peer("ZZ CALL", [&](ScriptedPeer& p) { p.Send(first).Close(); });
        peer.Start();
        const Run run = RunRpc(At(peer, {u"ZZ CALL"_s}), Codes);
        QVERIFY2(run.exitCode == 2, DIAG(run));
        QCOMPARE(run.out, expected);
        QVERIFY2(run.err.contains("Function was: connection lost"), DIAG(run));
    }

    // A server that never ends its answer, at each call of the sign-on and at the call itself:
    // the reply size bound (set small here) ends it with a clear error, well before the time
    // limit, and the memory grows by no more than the bound and a little, however the reply is
    // held (text at two bytes a character, lines, or lines printed as they come).
    void endlessReplyWithinTheBound_data() {
        QTest::addColumn<QByteArray>("procedure");
        for (const char* name : {"JMS SIGNON SETUP", "JMS AV CODE", "JMS DIVISION GET", "JMS GET USER INFO",
                                 "ZPQ GET BROKER INFO", "ZPQ CREATE CONTEXT", "ZZ CALL"})
            QTest::newRow(name) << QByteArray(name);
    }
    void endlessReplyWithinTheBound() {
        QFETCH(QByteArray, procedure);
        constexpr long BoundKilobytes = 64 * 1024;
        QTemporaryDir registry;
        QVERIFY(registry.isValid());
        QFile machine(registry.filePath(u"machine.ini"_s));
        QVERIFY(machine.open(QIODevice::WriteOnly));
        machine.write("[Software\\Zevra\\Broker]\nMaxReplySize=" + QByteArray::number(BoundKilobytes * 1024) +
                      "\n");
        machine.close();

        // The same program's peak on a short answer, in this run: the floor the growth counts from.
        RpcPeer quiet;
        quiet.Default["ZZ CALL"] = "done";
        quiet.Start();
        RpcChild baseline(At(quiet, {u"ZZ CALL"_s}), Codes, registry.path());
        QVERIFY(baseline.Started());
        QVERIFY(baseline.Finish());
        QVERIFY2(baseline.ExitCode == 0, baseline.Err.constData());

        RpcPeer peer(procedure,
                     [](ScriptedPeer& p) { p.Send(QByteArray(2, '\0')).SendForever(Flood(60000)); });
        peer.Peer.StepTimeoutMs = 30000;
        peer.Start();
        RpcChild child(At(peer, {u"ZZ CALL"_s}), Codes, registry.path());
        QVERIFY(child.Started());
        QVERIFY(child.Finish());
        QVERIFY2(child.ExitCode == 2, child.Err.constData());
        const QByteArray tooLarge =
            "the reply is larger than " + QByteArray::number(BoundKilobytes * 1024) + " bytes";
        QVERIFY2(child.Err.contains(tooLarge), child.Err.constData());
        QVERIFY2(child.Err.contains("error code 10055"), child.Err.constData());
        QVERIFY2(!child.Err.contains("Cancelled") && !child.Err.contains("terminal"), child.Err.constData());
        QVERIFY2(child.ElapsedMs < 20000, qPrintable(QString::number(child.ElapsedMs)));
        const long grown = child.PeakKilobytes - baseline.PeakKilobytes;
        qInfo("grew by %ld KiB over %ld KiB", grown, baseline.PeakKilobytes);
        QVERIFY2(grown <= BoundKilobytes + 16 * 1024,
                 qPrintable(u"grew by %1 KiB over %2 KiB"_s.arg(grown).arg(baseline.PeakKilobytes)));
        if (procedure != "ZZ CALL")
            QCOMPARE(child.Out, QByteArray());
    }

    // A crash while the codes are being sent leaves them nowhere on the disk: no core file is
    // written (or, where the system writes one all the same, it holds neither code), and the
    // environment no longer shows them.
    void noCoreFileHoldsTheCodes() {
        QFile pattern(u"/proc/sys/kernel/core_pattern"_s);
        QVERIFY(pattern.open(QIODevice::ReadOnly));
        const QByteArray corePattern = pattern.readAll().trimmed();
        if (corePattern.startsWith('|') || corePattern.startsWith('/'))
            QSKIP("core files go to a handler or folder of the system here, not to the working folder");
        const QByteArray access = "CORE4ACCESS", verify = "CORE4VERIFY!";
        RpcPeer peer("JMS AV CODE", [](ScriptedPeer& p) { p.WaitGate(1); });
        peer.Start();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        RpcChild child(At(peer, {u"ZZ CALL"_s}), QString::fromLatin1(access + ';' + verify), {},
                       folder.path());
        QVERIFY(child.Started());
        QVERIFY(QTest::qWaitFor([&] { return !peer.Of("JMS AV CODE").isEmpty(); }, 20000));
        QFile environment(u"/proc/%1/environ"_s.arg(child.Pid()));
        if (environment.open(QIODevice::ReadOnly)) {
            const QByteArray shown = environment.readAll();
            QVERIFY(!shown.contains(access) && !shown.contains(verify));
        }
        child.Signal(SIGQUIT); // the signal whose default action writes a core file
        QVERIFY(child.Finish());
        peer.Peer.OpenGate(1);
        QDir dir(folder.path());
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile core(dir.filePath(name));
            QVERIFY(core.open(QIODevice::ReadOnly));
            const QByteArray bytes = core.readAll();
            QVERIFY2(!bytes.contains(access) && !bytes.contains(verify), qPrintable(name));
        }
        QCOMPARE(dir.entryList(QDir::Files), QStringList());
    }

    // A server silent at "JMS AV CODE": the time-out is what the caller sees, once, at the
    // call's limit (30 seconds), not a lost connection after a drain.
    void signOnTimeOutReportedOnce() {
        RpcPeer peer("JMS AV CODE", [](ScriptedPeer& p) { p.WaitGate(1); });
        peer.Start();
        RpcChild child(At(peer, {u"ZZ CALL"_s}), Codes);
        QVERIFY(child.Started());
        QVERIFY(child.Finish(120000));
        QVERIFY2(child.ExitCode == 2, child.Err.constData());
        QCOMPARE(child.Err.count("error code 10060"), 1);
        QCOMPARE(child.Err.count("WSAETIMEDOUT - Connection timed out."), 1);
        QVERIFY2(!child.Err.contains("connection lost"), child.Err.constData());
        QVERIFY2(!child.Err.contains("Cancelled"), child.Err.constData());
        // --time-limit does not reach the sign-on, so it is not offered.
        QVERIFY2(!child.Err.contains("--time-limit"), child.Err.constData());
        QVERIFY2(child.ElapsedMs >= 29000, qPrintable(QString::number(child.ElapsedMs)));
        // A drain after the time-out would add a whole limit (60 s and more).
        QVERIFY2(child.ElapsedMs < 55000, qPrintable(QString::number(child.ElapsedMs)));
        QCOMPARE(peer.Of("JMS AV CODE").size(), 1);
        QVERIFY(!peer.Names().contains("ZZ CALL"));
        peer.Peer.OpenGate(1);
    }

    // A call that outlasts its limit (a large transfer does) ends with 10060 and says how to
    // wait longer.
    void callTimeOutSaysHowToWaitLonger() {
        RpcPeer peer("ZZ CALL", [](ScriptedPeer& p) { p.WaitGate(1); });
        peer.Start();
        RpcChild child(At(peer, {u"ZZ CALL"_s}), Codes);
        QVERIFY(child.Started());
        QVERIFY(child.Finish(120000));
        peer.Peer.OpenGate(1);
        QVERIFY2(child.ExitCode == 2, child.Err.constData());
        QCOMPARE(child.Err.count("error code 10060"), 1);
        QVERIFY2(child.Err.contains("no reply came within the time limit of 30 seconds; --time-limit SECONDS "
                                    "waits longer"),
                 child.Err.constData());
    }

    void connectionRefused() {
        DeadPort dead;
        QVERIFY(dead.port != 0);
        const Run run = RunRpc({u"S=127.0.0.1"_s, u"P="_s + QString::number(dead.port), u"ZZ CALL"_s}, Codes);
        QVERIFY2(run.exitCode == 2, DIAG(run));
        QVERIFY2(run.err.contains("error code 10061"), run.err.constData());
        QCOMPARE(run.out, QByteArray());
    }

    // Every message and reply on standard error, escaped; the codes never.
    void traceHidesTheCodes() {
        RpcPeer peer;
        peer.Default["ZZ CALL"] = "r1\r\nr2";
        peer.Start();
        const Run run = RunRpc(At(peer, {u"--trace"_s, u"ZZ CALL"_s, u"a\\b"_s}), Codes);
        QVERIFY(peer.Peer.WaitDone());
        QVERIFY2(run.exitCode == 0, DIAG(run));
        QCOMPARE(run.out, QByteArray("r1\nr2\n"));
        const QList<QByteArray> lines = run.err.split('\n');

        QList<QByteArray> sent, received;
        for (const QByteArray& l : lines) {
            if (l.startsWith("> "))
                sent << l.mid(2);
            else if (l.startsWith("< "))
                received << l.mid(2);
        }
        QCOMPARE(sent.size(), peer.Messages().size());
        QCOMPARE(received.size(), peer.Messages().size());
        for (const QByteArray& l : lines)
            for (const char c : l)
                QVERIFY2(c >= 0x20 && c <= 0x7E, l.constData());

        QVERIFY(sent.first().startsWith("[ZPQ]10304\\x0ATCPConnect5"));
        QCOMPARE(sent.last(), QByteArray("[ZPQ]10304\\x05#BYE#\\x04"));
        QVERIFY(sent.contains(QByteArray("[ZPQ]11302\\x010\\x07ZZ CALL50003a\\x5Cbf\\x04")));
        QVERIFY(received.contains(QByteArray("\\x00\\x00r1\\x0D\\x0Ar2\\x04")));
        QVERIFY(received.first() == QByteArray("\\x00\\x00accept\\x04"));
        QVERIFY(sent.contains(QByteArray("[ZPQ]11302\\x010\\x0BJMS AV CODE50***f\\x04")));
        // The client identification of "JMS SIGNON SETUP" (the security phrase, when one is
        // set) is hidden as well.
        QVERIFY(sent.contains(QByteArray("[ZPQ]11302\\x010\\x10JMS SIGNON SETUP50***f0***f\\x04")));

        // The scrambled codes as they went out appear nowhere.
        const QByteArray scrambled = FirstLiteral(peer.Of("JMS AV CODE").value(0));
        QVERIFY(scrambled.size() > 10);
        QVERIFY(!run.err.contains(scrambled));
        QString escaped;
        for (const char c : scrambled)
            escaped += (c == '\\') ? u"\\x5C"_s : QString(QLatin1Char(c));
        QVERIFY(!QString::fromLatin1(run.err).contains(escaped));
        QVERIFY(!run.err.contains("ZZACCESS1") && !run.err.contains("ZZVERIFY1"));
    }

    // N calls on one connection; the last result printed; statistics on standard error.
    void repeatAndStats() {
        RpcPeer peer;
        peer.Queued["ZZ CALL"] = {"call 1", "call 2", "call 3", "call 4", "call 5"};
        peer.Start();
        const Run run = RunRpc(At(peer, {u"--repeat"_s, u"5"_s, u"--stats"_s, u"ZZ CALL"_s, u"p"_s}), Codes);
        QVERIFY(peer.Peer.WaitDone());
        QVERIFY2(run.exitCode == 0, DIAG(run));
        QCOMPARE(run.out, QByteArray("call 5\n"));
        QCOMPARE(peer.Peer.Connections(), 1);
        const QList<QByteArray> calls = peer.Of("ZZ CALL");
        QCOMPARE(calls.size(), 5);
        for (const QByteArray& c : calls)
            QCOMPARE(c, Call("ZZ CALL", "50001pf")); // the parameters go with every call
        QCOMPARE(peer.Names().count("TCPConnect"), 1);

        static const QRegularExpression shape(uR"(^calls 5: min (\d+\.\d{3}) ms, median (\d+\.\d{3}) ms, )"
                                              uR"(p99 (\d+\.\d{3}) ms, max (\d+\.\d{3}) ms$)"_s,
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = shape.match(QString::fromUtf8(run.err));
        QVERIFY2(m.hasMatch(), run.err.constData());
        const double min = m.captured(1).toDouble(), median = m.captured(2).toDouble(),
                     p99 = m.captured(3).toDouble(), max = m.captured(4).toDouble();
        QVERIFY(min > 0 && min <= median && median <= p99 && p99 <= max);
    }

    // A last reply too long to hold: printed as it comes, and still only the last reply.
    void repeatWithALongLastReply() {
        QByteArray big, expected;
        for (int i = 0; i < 100000; ++i) {
            big += "order " + QByteArray::number(i) + "\r\n";
            expected += "order " + QByteArray::number(i) + "\n";
        }
        RpcPeer peer;
        peer.Queued["ZZ CALL"] = {"call 1", "call 2", big};
        peer.Start();
        const Run run = RunRpc(At(peer, {u"--repeat"_s, u"3"_s, u"ZZ CALL"_s}), Codes);
        QVERIFY2(run.exitCode == 0, DIAG(run));
        QCOMPARE(run.out, expected);
        QCOMPARE(peer.Of("ZZ CALL").size(), 3);
    }

    // Without --stats nothing but the result; without --repeat one call.
    void noStatsWithoutTheOption() {
        RpcPeer peer;
        peer.Default["ZZ CALL"] = "only";
        peer.Start();
        const Run run = RunRpc(At(peer, {u"ZZ CALL"_s}), Codes);
        QVERIFY2(run.exitCode == 0, DIAG(run));
        QCOMPARE(run.out, QByteArray("only\n"));
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(peer.Of("ZZ CALL").size(), 1);
    }

    // No codes in the environment and a standard input that is a pipe holding what looks like
    // codes: the window road ends as cancelled without reading them, and no code is sent.
    void pipeIsNoTerminal() {
        RpcPeer peer;
        peer.Start();
        const Run run = RunRpc(At(peer, {u"ZZ CALL"_s}), QString(), "ZZACCESS1\nZZVERIFY1!\n");
        QVERIFY(peer.Peer.WaitDone());
        QVERIFY2(run.exitCode == 2, DIAG(run));
        QVERIFY2(run.err.contains("Sign-on was not completed."), run.err.constData());
        QVERIFY2(run.err.contains("User Cancelled Login Process"), run.err.constData());
        QVERIFY2(run.err.contains("error code 20004"), run.err.constData());
        QVERIFY(!peer.Names().contains("JMS AV CODE"));
        QVERIFY(!peer.Names().contains("ZZ CALL"));
        QVERIFY(peer.Names().contains("JMS SIGNON SETUP"));
    }

    // The sign-on on a terminal: the notice and status line, both codes read without echo
    // (typed in lower case, sent in upper case), a refused try asked again.
    void terminalSignOn() {
        RpcPeer peer;
        peer.Default["ZZ CALL"] = "ok";
        peer.Start();
        TerminalRun run(At(peer, {u"ZZ CALL"_s}));
        QVERIFY(run.Started());
        QVERIFY2(run.WaitFor("Authorized use only.\r\nServer: SERVER  Volume: VOL  UCI: UCI  Port: " +
                             peer.Port().toLatin1()),
                 run.Shown().constData());
        QVERIFY2(run.WaitFor("Access Code: "), run.Shown().constData());
        run.Type("wrong1");
        QVERIFY2(run.WaitFor("Verify Code: "), run.Shown().constData());
        run.Type("wrong2");
        QVERIFY2(run.WaitFor("Not a valid ACCESS CODE/VERIFY CODE pair."), run.Shown().constData());
        QVERIFY2(run.WaitFor("Access Code: "), run.Shown().constData());
        run.Type("zzaccess1");
        QVERIFY2(run.WaitFor("Verify Code: "), run.Shown().constData());
        run.Type("zzverify1!");
        QCOMPARE(run.Finish(), 0);
        QCOMPARE(run.Stdout(), QByteArray("ok\n"));
        QVERIFY(run.MasterEchoOn());
        const QByteArray shown = run.Shown().toUpper();
        for (const char* code : {"WRONG1", "WRONG2", "ZZACCESS1", "ZZVERIFY1"})
            QVERIFY2(!shown.contains(code), run.Shown().constData());
        QVERIFY(peer.Peer.WaitDone());
        QCOMPARE(peer.Of("JMS AV CODE").size(), 2);
        QCOMPARE(peer.Names().count("ZZ CALL"), 1);
    }

    // The end of input at the code prompt cancels the sign-on; the terminal echoes again.
    void terminalEndOfInputCancels() {
        RpcPeer peer;
        peer.Start();
        TerminalRun run(At(peer, {u"ZZ CALL"_s}));
        QVERIFY(run.Started());
        QVERIFY2(run.WaitFor("Access Code: "), run.Shown().constData());
        QVERIFY(!run.MasterEchoOn());
        run.Type("\x04");
        QCOMPARE(run.Finish(), 2);
        QVERIFY2(run.Shown().contains("User Cancelled Login Process"), run.Shown().constData());
        QVERIFY(run.MasterEchoOn());
        QVERIFY(!peer.Names().contains("JMS AV CODE"));
    }

    // An expired verify code: the new code and its confirmation are asked without echo (a
    // mismatch asks for the confirmation again), "JMS CVC" carries the three codes each
    // scrambled, and the trace hides them.
    void terminalVerifyCodeChange() {
        RpcPeer peer;
        peer.Expired = true;
        peer.Default["JMS CVC"] = "0";
        peer.Default["ZZ CALL"] = "ok";
        peer.Start();
        TerminalRun run(At(peer, {u"--trace"_s, u"ZZ CALL"_s}));
        QVERIFY(run.Started());
        QVERIFY2(run.WaitFor("Access Code: "), run.Shown().constData());
        run.Type("zzaccess1");
        QVERIFY2(run.WaitFor("Verify Code: "), run.Shown().constData());
        run.Type("zzverify1!");
        QVERIFY2(run.WaitFor("You must change your VERIFY CODE at this time."), run.Shown().constData());
        QVERIFY2(run.WaitFor("New verify code: "), run.Shown().constData());
        run.Type("newcode22#");
        QVERIFY2(run.WaitFor("Confirm new verify code: "), run.Shown().constData());
        run.Type("newcode33#");
        QVERIFY2(run.WaitFor("The confirmation code does not match.  Try again."), run.Shown().constData());
        QVERIFY2(run.WaitFor("Confirm new verify code: "), run.Shown().constData());
        run.Type("newcode22#");
        QVERIFY2(run.WaitFor("Your VERIFY CODE has been changed"), run.Shown().constData());
        QCOMPARE(run.Finish(), 0);
        QCOMPARE(run.Stdout(), QByteArray("ok\n"));

        QVERIFY(peer.Peer.WaitDone());
        const QList<QByteArray> cvc = peer.Of("JMS CVC");
        QCOMPARE(cvc.size(), 1);
        const QList<QByteArray> parts = FirstLiteral(cvc.at(0)).split('^');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(UnscrambleText(QString::fromLatin1(parts.at(0))), u"ZZVERIFY1!"_s);
        QCOMPARE(UnscrambleText(QString::fromLatin1(parts.at(1))), u"NEWCODE22#"_s);
        QCOMPARE(UnscrambleText(QString::fromLatin1(parts.at(2))), u"NEWCODE22#"_s);
        QVERIFY2(run.Shown().contains("> [ZPQ]11302\\x010\\x07JMS CVC50***f\\x04"), run.Shown().constData());
        QVERIFY(!run.Shown().contains(FirstLiteral(cvc.at(0))));
        const QByteArray shown = run.Shown().toUpper();
        for (const char* code : {"ZZACCESS1", "ZZVERIFY1", "NEWCODE22", "NEWCODE33"})
            QVERIFY2(!shown.contains(code), run.Shown().constData());
    }

    // Divisions: a numbered menu with the default marked; the chosen code is sent.
    void terminalDivisionMenu() {
        RpcPeer peer;
        peer.Default["JMS DIVISION GET"] = "2\r\n1^MAIN HOSPITAL^500^1\r\n2^EAST CLINIC^612^0";
        peer.Default["JMS DIVISION SET"] = "1";
        peer.Default["ZZ CALL"] = "ok";
        peer.Start();
        TerminalRun run(At(peer, {u"ZZ CALL"_s}));
        QVERIFY(run.Started());
        QVERIFY2(run.WaitFor("Access Code: "), run.Shown().constData());
        run.Type("zzaccess1");
        QVERIFY2(run.WaitFor("Verify Code: "), run.Shown().constData());
        run.Type("zzverify1!");
        QVERIFY2(run.WaitFor("*1) (500) MAIN HOSPITAL\r\n 2) (612) EAST CLINIC\r\n"),
                 run.Shown().constData());
        QVERIFY2(run.WaitFor("Division (1-2"), run.Shown().constData());
        run.Type("3");
        QVERIFY2(run.WaitFor("Type a number from 1 to 2."), run.Shown().constData());
        QVERIFY2(run.WaitFor("Division (1-2"), run.Shown().constData());
        run.Type("2");
        QCOMPARE(run.Finish(), 0);
        QVERIFY(peer.Peer.WaitDone());
        const QList<QByteArray> set = peer.Of("JMS DIVISION SET");
        QCOMPARE(set.size(), 1);
        QCOMPARE(FirstLiteral(set.at(0)), QByteArray("612"));
    }

    void help() {
        const Run run = RunRpc({u"--help"_s}, Codes);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith("usage: zevra-rpc"));
        QCOMPARE(run.err, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestZevraRpc)
#include "tst_zevrarpc.moc"
