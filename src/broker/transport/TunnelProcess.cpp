#include "broker/transport/TunnelProcess.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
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
    QProcess& process = *FProcess;
    process.setProgram(command.Program);
    process.setArguments(command.Arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (mode == ShowMode::Hidden) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        // The client's messages (a refused host key, a failed login) reach the user's terminal;
        // its standard output stays apart from the program's (it writes nothing there with -N).
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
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
    // Opened without reading, QProcess would send the forwarded messages to the null device.
    process.start(mode == ShowMode::Hidden ? QIODevice::NotOpen : QIODevice::ReadOnly);
    process.waitForStarted();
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

    QTcpSocket probe;
    QObject::connect(&probe, &QTcpSocket::connected, &loop, [&] {
        probe.abort();
        finish(WaitOutcome::Accepting);
    });
    QTimer poll;
    poll.setInterval(ProbeIntervalMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (probe.state() == QAbstractSocket::UnconnectedState)
            probe.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(localPort));
    });
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer); // the bound is a promise, not a hint
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { finish(WaitOutcome::TimedOut); });

    limit.start(bound);
    poll.start();
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(localPort));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    poll.stop();
    probe.abort();
    return outcome;
}

bool TunnelProcess::PortAccepts(int port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    const bool accepts = probe.waitForConnected(1000);
    probe.abort();
    return accepts;
}

} // namespace zevra
