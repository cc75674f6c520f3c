// Reading codes on a terminal: a real pseudo-terminal stands for the user's. Echo is off
// exactly while a code is read, nothing typed is echoed, and the terminal's settings come
// back on every way out, signals that end or stop the process included.

#include "TerminalInput.h"
#include "TerminalUserInterface.h"

#include <QTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace zevra::rpc;
using namespace Qt::StringLiterals;

namespace {

bool EchoOn(int fd) {
    termios t{};
    return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Waits (bounded) until the terminal's echo is `on`.
bool WaitEcho(int fd, bool on, int timeoutMs = 5000) {
    return QTest::qWaitFor([fd, on] { return EchoOn(fd) == on; }, timeoutMs);
}

// Everything the terminal shows (what the program wrote and what was echoed).
QByteArray Shown(int master) {
    QByteArray all;
    char buffer[4096];
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    ::fcntl(master, F_SETFL, flags);
    return all;
}

struct Pty {
    int master = -1;
    int slave = -1;
    Pty() { ::openpty(&master, &slave, nullptr, nullptr, nullptr); }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    bool Ok() const { return master >= 0 && slave >= 0; }
    void Type(const char* text) const {
        QVERIFY(::write(master, text, qstrlen(text)) == ssize_t(qstrlen(text)));
    }
};

} // namespace

class TestTerminalInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hiddenLineIsNotEchoedAndEchoComesBack() {
        Pty pty;
        QVERIFY(pty.Ok());
        QVERIFY(EchoOn(pty.slave));
        std::FILE* prompts = std::tmpfile();
        TerminalInput input(pty.slave, prompts);
        QVERIFY(input.IsTerminal());

        // The typist waits until echo is off before typing, as a person sees the prompt.
        bool sawEchoOff = false;
        std::thread typist([&] {
            sawEchoOff = WaitEcho(pty.master, false);
            pty.Type("Secret1!\n");
        });
        const std::optional<QString> code = input.ReadHidden(u"Access Code: "_s);
        typist.join();
        QVERIFY(sawEchoOff);
        QCOMPARE(code, std::optional<QString>(u"Secret1!"_s));
        QVERIFY(EchoOn(pty.slave));
        QVERIFY2(!Shown(pty.master).contains("Secret1"), "the code was echoed");

        std::rewind(prompts);
        char buffer[64] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, prompts);
        QCOMPARE(QByteArray(buffer, qsizetype(n)), QByteArray("Access Code: \n"));
        std::fclose(prompts);
    }

    // The SSH tunnel's questions: plink's password without echo, the user name with it, and
    // nothing at all without a terminal.
    void tunnelQuestions() {
        Pty pty;
        QVERIFY(pty.Ok());
        std::FILE* prompts = std::tmpfile();
        TerminalUserInterface ui(pty.slave, prompts);
        std::thread typist([&] {
            WaitEcho(pty.master, false);
            pty.Type("pw 1!\n");
        });
        QCOMPARE(ui.AskPlinkPassword(), u"pw 1!"_s);
        typist.join();
        QVERIFY(EchoOn(pty.slave));
        QVERIFY2(!Shown(pty.master).contains("pw 1!"), "the password was echoed");
        pty.Type("user1\n");
        QCOMPARE(ui.AskSSHUsername(), u"user1"_s);
        std::rewind(prompts);
        char buffer[256] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, prompts);
        QCOMPARE(QByteArray(buffer, qsizetype(n)),
                 QByteArray("Enter your Plink Password: \nEnter the username for the SSH connection: "));
        std::fclose(prompts);

        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        QCOMPARE(::write(fds[1], "user2\n", 6), ssize_t(6));
        TerminalUserInterface piped(fds[0], stderr);
        QCOMPARE(piped.AskSSHUsername(), QString());
        QCOMPARE(piped.AskPlinkPassword(), QString());
        ::close(fds[0]);
        ::close(fds[1]);
    }

    void visibleLineIsEchoed() {
        Pty pty;
        QVERIFY(pty.Ok());
        std::FILE* prompts = std::tmpfile();
        TerminalInput input(pty.slave, prompts);
        pty.Type("2\r\n");
        const std::optional<QString> line = input.ReadLine(u"Division: "_s);
        QCOMPARE(line, std::optional<QString>(u"2"_s));
        QVERIFY(Shown(pty.master).contains('2'));
        std::fclose(prompts);
    }

    // End of input (Ctrl-D on an empty line) is no code.
    void endOfInputGivesNothing() {
        Pty pty;
        QVERIFY(pty.Ok());
        std::FILE* prompts = std::tmpfile();
        TerminalInput input(pty.slave, prompts);
        std::thread typist([&] {
            WaitEcho(pty.master, false);
            pty.Type("\x04");
        });
        QCOMPARE(input.ReadHidden(u"Verify Code: "_s), std::optional<QString>());
        typist.join();
        QVERIFY(EchoOn(pty.slave));
        std::fclose(prompts);
    }

    // A pipe or a file is no terminal: nothing is read from it, not even a waiting line.
    void noTerminalReadsNothing() {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        QVERIFY(::write(fds[1], "CODE\n", 5) == 5);
        std::FILE* prompts = std::tmpfile();
        TerminalInput input(fds[0], prompts);
        QVERIFY(!input.IsTerminal());
        QCOMPARE(input.ReadHidden(u"Access Code: "_s), std::optional<QString>());
        QCOMPARE(input.ReadLine(u"Choice: "_s), std::optional<QString>());
        char buffer[8];
        QCOMPARE(::read(fds[0], buffer, sizeof buffer), ssize_t(5)); // still there
        ::close(fds[0]);
        ::close(fds[1]);
        std::fclose(prompts);
    }

    void exceptionRestoresEcho() {
        Pty pty;
        QVERIFY(pty.Ok());
        try {
            EchoOffScope scope(pty.slave);
            QVERIFY(scope.Active());
            QVERIFY(!EchoOn(pty.slave));
            throw std::runtime_error("leaving");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(EchoOn(pty.slave));
    }

    // A child process waits for a code with echo off and is then ended or stopped by a
    // signal; the terminal it leaves behind must echo again.
    void signalsRestoreEcho_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT (Ctrl-C)") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signalsRestoreEcho() {
        QFETCH(int, signal);
        Pty pty;
        QVERIFY(pty.Ok());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            EchoOffScope scope(pty.slave);
            char c;
            while (::read(pty.slave, &c, 1) != 0) {
            }
            ::_exit(0);
        }
        QVERIFY(WaitEcho(pty.master, false));
        ::kill(child, signal);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), "the child was to end by the signal");
        QCOMPARE(WTERMSIG(status), signal);
        QVERIFY(EchoOn(pty.master));
    }

    // Stopped (Ctrl-Z): echo is on while stopped, off again once continued, on at the end.
    void stopAndContinue() {
        Pty pty;
        QVERIFY(pty.Ok());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::setpgid(0, 0); // a group of its own, so a stop signal stops it
            EchoOffScope scope(pty.slave);
            char c;
            while (::read(pty.slave, &c, 1) != 0) {
            }
            ::_exit(0);
        }
        QVERIFY(WaitEcho(pty.master, false));
        ::kill(child, SIGTSTP);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
        QVERIFY2(WIFSTOPPED(status), "the child was to stop");
        QVERIFY(EchoOn(pty.master));
        ::kill(child, SIGCONT);
        QVERIFY(WaitEcho(pty.master, false));
        ::kill(child, SIGTERM);
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(EchoOn(pty.master));
    }
};

QTEST_GUILESS_MAIN(TestTerminalInput)
#include "tst_terminalinput.moc"
