#include "TerminalInput.h"

#include <QByteArray>

#include <array>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace zevra::rpc {

namespace {

// The state the signal handlers read. Written only while no handler is installed.
int SavedFd = -1;
termios SavedSettings{};
termios HiddenSettings{};
volatile std::sig_atomic_t ScopeActive = 0;

constexpr std::array<int, 5> EndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
std::array<struct sigaction, EndingSignals.size()> PreviousEnding{};
struct sigaction PreviousStop {};
struct sigaction PreviousContinue {};

void RestoreSettings() {
    if (ScopeActive)
        ::tcsetattr(SavedFd, TCSANOW, &SavedSettings);
}

// Put the terminal back, then let the signal do what it would have done.
void OnEndingSignal(int sig) {
    RestoreSettings();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

// A stop: echo on while stopped (the shell gets a usable terminal), off again on continue.
void OnStopSignal(int sig) {
    const int saved = errno;
    RestoreSettings();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine {};
    ::sigaction(sig, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    // Continued.
    ::sigaction(sig, &mine, nullptr);
    if (ScopeActive)
        ::tcsetattr(SavedFd, TCSAFLUSH, &HiddenSettings);
    errno = saved;
}

void OnContinue(int) {
    const int saved = errno;
    if (ScopeActive)
        ::tcsetattr(SavedFd, TCSAFLUSH, &HiddenSettings);
    errno = saved;
}

void Install(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a read in progress returns and is retried by the reader
    ::sigaction(sig, &sa, previous);
}

} // namespace

EchoOffScope::EchoOffScope(int fd) {
    if (ScopeActive || ::tcgetattr(fd, &SavedSettings) != 0)
        return;
    HiddenSettings = SavedSettings;
    HiddenSettings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    SavedFd = fd;
    // Handlers first, so a signal between the change and the handlers cannot leave echo off.
    ScopeActive = 1;
    for (std::size_t i = 0; i < EndingSignals.size(); ++i)
        Install(EndingSignals[i], OnEndingSignal, &PreviousEnding[i]);
    Install(SIGTSTP, OnStopSignal, &PreviousStop);
    Install(SIGCONT, OnContinue, &PreviousContinue);
    if (::tcsetattr(fd, TCSAFLUSH, &HiddenSettings) != 0) {
        ScopeActive = 0;
        for (std::size_t i = 0; i < EndingSignals.size(); ++i)
            ::sigaction(EndingSignals[i], &PreviousEnding[i], nullptr);
        ::sigaction(SIGTSTP, &PreviousStop, nullptr);
        ::sigaction(SIGCONT, &PreviousContinue, nullptr);
        return;
    }
    FActive = true;
}

EchoOffScope::~EchoOffScope() {
    if (!FActive)
        return;
    ::tcsetattr(SavedFd, TCSANOW, &SavedSettings);
    ScopeActive = 0;
    for (std::size_t i = 0; i < EndingSignals.size(); ++i)
        ::sigaction(EndingSignals[i], &PreviousEnding[i], nullptr);
    ::sigaction(SIGTSTP, &PreviousStop, nullptr);
    ::sigaction(SIGCONT, &PreviousContinue, nullptr);
}

TerminalInput::TerminalInput(int inputFd, std::FILE* prompts) : FInput(inputFd), FPrompts(prompts) {}

bool TerminalInput::IsTerminal() const {
    return ::isatty(FInput) == 1;
}

bool TerminalInput::EchoOff() const {
    termios t{};
    return ::tcgetattr(FInput, &t) == 0 && (t.c_lflag & ECHO) == 0;
}

std::optional<QString> TerminalInput::ReadHidden(const QString& prompt) {
    return Read(prompt, true);
}

std::optional<QString> TerminalInput::ReadLine(const QString& prompt) {
    return Read(prompt, false);
}

std::optional<QString> TerminalInput::Read(const QString& prompt, bool hidden) {
    if (!IsTerminal())
        return std::nullopt;
    const QByteArray p = prompt.toLocal8Bit();
    const auto writePrompt = [&] {
        std::fwrite(p.constData(), 1, static_cast<std::size_t>(p.size()), FPrompts);
        std::fflush(FPrompts);
    };
    std::optional<QByteArray> bytes;
    if (hidden) {
        // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
        EchoOffScope scope(FInput);
        writePrompt();
        bytes = ReadBytes();
        // The typed line break was not shown.
        std::fputc('\n', FPrompts);
        std::fflush(FPrompts);
    } else {
        writePrompt();
        bytes = ReadBytes();
    }
    if (!bytes)
        return std::nullopt;
    QString text = QString::fromLocal8Bit(*bytes);
    bytes->fill('\0'); // the typed code does not stay in this buffer
    return text;
}

std::optional<QByteArray> TerminalInput::ReadBytes() {
    QByteArray line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(FInput, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
        if (c == '\n')
            break;
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace zevra::rpc
