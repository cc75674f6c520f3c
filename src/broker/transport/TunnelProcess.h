#pragma once

// The SSH client process that carries a tunnel: starting it from an argument list (never
// through a shell), waiting for its local end to come up, keeping the last lines it wrote on
// standard error (its reasons: "Host key verification failed."), and ending it.

#include "broker/transport/TunnelCommand.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace zevra {

class TunnelProcess {
public:
    // Hidden: the client gets no terminal and no window to ask on (a session of its own, its
    // output kept only as ClientWords). Minimised: it shares the program's terminal to ask on,
    // and its messages are passed on to the program's standard error as well as kept.
    enum class ShowMode { Minimised, Hidden };
    enum class WaitOutcome {
        Accepting, // the local port takes connections
        Ended,     // the client never started or has ended
        TimedOut   // neither within the bound
    };

    TunnelProcess();
    // Ends every client still running.
    ~TunnelProcess();
    TunnelProcess(const TunnelProcess&) = delete;
    TunnelProcess& operator=(const TunnelProcess&) = delete;

    // Starts the client, searched on the program search path, with nothing on its standard
    // input. A failure to start is not reported here: the client shows as ended. A client
    // started before keeps running (another connection may use it) until it is ended.
    void Start(const TunnelCommand& command, ShowMode mode);

    // A client was started (even one that failed to start).
    bool Present() const noexcept { return FProcess != nullptr; }
    bool Running() const;
    // The client's process identifier, 0 when none runs.
    qint64 ProcessId() const;
    // The mode the last client was started in.
    ShowMode StartedMode() const noexcept { return FMode; }

    // Ends the last client with `exitCode` (on POSIX a process cannot be given an exit code:
    // it is asked to end, and killed when it does not). Without a running client nothing
    // happens, so ending twice is harmless.
    void Terminate(int exitCode);
    // The exit code the last Terminate ended a running client with, or nullopt.
    std::optional<int> TerminationCode() const noexcept { return FTerminationCode; }

    // The last lines (at most ClientWordLines, each cut at ClientWordLineLength characters)
    // the last client wrote on standard error, joined by line feeds, without control
    // characters; empty when it said nothing or none was started. Reads what is still
    // waiting in the pipe first, so the words of a client that has just ended are there.
    QString ClientWords();
    static constexpr int ClientWordLines = 5;
    static constexpr int ClientWordLineLength = 300;

    // Waits up to `bound` until the client's local port on the loopback address accepts a
    // connection or the client has ended, whichever comes first. Events other than user input
    // are processed meanwhile, so windows keep painting.
    WaitOutcome WaitUntilUp(int localPort, std::chrono::milliseconds bound);

    // Whether something accepts connections on the loopback address at `port` (within a short
    // time), tried once.
    static bool PortAccepts(int port);

private:
    void KeepClientOutput(QProcess& process, ShowMode mode);

    std::unique_ptr<QProcess> FProcess;
    // The tail of the last client's standard error, bounded (a client that talks for days
    // costs no more).
    QByteArray FClientOutput;
    std::vector<std::unique_ptr<QProcess>> FEarlier;
    ShowMode FMode = ShowMode::Minimised;
    std::optional<int> FTerminationCode;
};

} // namespace zevra
