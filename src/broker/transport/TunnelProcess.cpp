#include "broker/transport/TunnelProcess.h"

#include "platform/PosixSocket.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zevra {

namespace {

// How often the local port is tried while waiting.
constexpr int ProbeIntervalMs = 20;
// How long an ended client may take to go after it was asked to.
constexpr int EndWaitMs = 2000;
// The tail of the client's standard error that is kept, in bytes.
constexpr qsizetype ClientOutputBound = 8192;

void EndProcess(QProcess& process, [[maybe_unused]] int exitCode) {
    if (process.state() == QProcess::NotRunning)
        return;
#ifdef Q_OS_WIN
    if (HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()))) {
        TerminateProcess(handle, static_cast<UINT>(exitCode));
        CloseHandle(handle);
    }
#else
    process.terminate();
    if (process.waitForFinished(EndWaitMs))
        return;
    process.kill();
#endif
    process.waitForFinished(EndWaitMs);
}

} // namespace

TunnelProcess::TunnelProcess() = default;

TunnelProcess::~TunnelProcess() {
    for (auto& process : FEarlier)
        EndProcess(*process, 10);
    if (FProcess)
        EndProcess(*FProcess, 10);
}

void TunnelProcess::Start(const TunnelCommand& command, ShowMode mode) {
    if (FProcess) {
        if (FProcess->state() != QProcess::NotRunning)
            FEarlier.push_back(std::move(FProcess));
        std::erase_if(FEarlier, [](const auto& p) { return p->state() == QProcess::NotRunning; });
    }
    FProcess = std::make_unique<QProcess>();
    FMode = mode;
    FTerminationCode.reset();
    FClientOutput.clear();
    QProcess& process = *FProcess;
    process.setProgram(command.Program);
    process.setArguments(command.Arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // It writes nothing on standard output with -N; its standard error carries its reasons
    // (a refused host key, a failed login), kept for the broker's error and, when it shares
    // the program's terminal, passed on there too.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [this, &process, mode] { KeepClientOutput(process, mode); });
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([mode](QProcess::CreateProcessArguments* args) {
        args->inheritHandles = FALSE;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = mode == ShowMode::Hidden ? SW_HIDE : SW_SHOWMINNOACTIVE;
    });
#else
    if (mode == ShowMode::Hidden) {
        // A session of its own: no controlling terminal the client could ask on.
        process.setChildProcessModifier([] { ::setsid(); });
    }
#endif
    process.start(QIODevice::ReadOnly);
    process.waitForStarted();
}

void TunnelProcess::KeepClientOutput(QProcess& process, ShowMode mode) {
    // An earlier client still running is read too, so it never blocks on a full pipe; only
    // the last one's words are kept.
    const QByteArray bytes = process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    if (mode == ShowMode::Minimised) {
        QFile err;
        if (err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
            err.write(bytes);
    }
    if (&process != FProcess.get())
        return;
    FClientOutput.append(bytes);
    if (FClientOutput.size() > ClientOutputBound)
        FClientOutput.remove(0, FClientOutput.size() - ClientOutputBound);
}

QString TunnelProcess::ClientWords() {
    if (FProcess)
        KeepClientOutput(*FProcess, FMode);
    QStringList lines;
    for (const QByteArray& raw : FClientOutput.split('\n')) {
        QString line;
        for (const QChar c : QString::fromLocal8Bit(raw))
            if (c.isPrint())
                line += c;
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line.left(ClientWordLineLength);
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - ClientWordLines)).join(u'\n');
}

bool TunnelProcess::Running() const {
    return FProcess && FProcess->state() != QProcess::NotRunning;
}

qint64 TunnelProcess::ProcessId() const {
    return Running() ? FProcess->processId() : 0;
}

void TunnelProcess::Terminate(int exitCode) {
    if (!Running())
        return;
    EndProcess(*FProcess, exitCode);
    FTerminationCode = exitCode;
}

TunnelProcess::WaitOutcome TunnelProcess::WaitUntilUp(int localPort, std::chrono::milliseconds bound) {
    if (!Running())
        return WaitOutcome::Ended;

    QEventLoop loop;
    WaitOutcome outcome = WaitOutcome::TimedOut;
    const auto finish = [&](WaitOutcome result) {
        outcome = result;
        loop.quit();
    };
    QObject::connect(FProcess.get(), &QProcess::finished, &loop, [&] { finish(WaitOutcome::Ended); });
    QObject::connect(FProcess.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            finish(WaitOutcome::Ended);
    });

    // One connect attempt at a time; its answer comes by the socket turning writable. A refused
    // attempt is ended and tried again at the next tick.
    int probe = -1;
    std::unique_ptr<QSocketNotifier> probeDone;
    const auto endProbe = [&] {
        probeDone.reset();
        if (probe >= 0)
            PosixSocket::Close(probe);
        probe = -1;
    };
    const auto startProbe = [&] {
        probe = PosixSocket::StartLoopbackConnect(localPort);
        if (probe < 0)
            return;
        probeDone = std::make_unique<QSocketNotifier>(static_cast<qintptr>(probe), QSocketNotifier::Write);
        QObject::connect(probeDone.get(), &QSocketNotifier::activated, &loop, [&] {
            probeDone->setEnabled(false);
            if (PosixSocket::WaitConnected(probe, PosixSocket::Clock::now()))
                finish(WaitOutcome::Accepting);
        });
    };
    QTimer poll;
    poll.setInterval(ProbeIntervalMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (probeDone && !probeDone->isEnabled())
            endProbe();
        if (probe < 0)
            startProbe();
    });
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer); // the bound is a promise, not a hint
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { finish(WaitOutcome::TimedOut); });

    limit.start(bound);
    poll.start();
    startProbe();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    poll.stop();
    endProbe();
    return outcome;
}

bool TunnelProcess::PortAccepts(int port) {
    const int probe = PosixSocket::StartLoopbackConnect(port);
    if (probe < 0)
        return false;
    const bool accepts =
        PosixSocket::WaitConnected(probe, PosixSocket::Clock::now() + std::chrono::milliseconds(1000));
    PosixSocket::Close(probe);
    return accepts;
}

} // namespace zevra
