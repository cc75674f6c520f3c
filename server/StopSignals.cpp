/*
 * Turns SIGINT and SIGTERM into one call of a function on a dedicated thread, which sleeps in
 * poll() on two descriptors: one delivers the signals, the other the destructor's request to end.
 * The constructor opens both before the thread starts, and the destructor closes them after the
 * join, so the thread does not poll a closed descriptor.
 */
#include "StopSignals.h"

#include "platform/Exceptions.h"

#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zevra::server {

StopSignals::StopSignals(std::function<void(int signal)> stop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A signalfd delivers signals that stay blocked; unblocked, they would take their default
    // action and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    FSignals = ::signalfd(-1, &signals, SFD_CLOEXEC);
    FQuit = ::eventfd(0, EFD_CLOEXEC);
    if (FSignals < 0 || FQuit < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (FSignals >= 0)
            ::close(FSignals);
        if (FQuit >= 0)
            ::close(FQuit);
        throw EZevraError(QStringLiteral("Cannot wait for stop signals: %1").arg(reason));
    }
    FThread = std::thread([this, stop = std::move(stop)] {
        pollfd fds[2] = {{FSignals, POLLIN, 0}, {FQuit, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at first: when both are ready, the thread ends without calling `stop`.
            if (fds[1].revents)
                return;
            signalfd_siginfo info{};
            if (::read(FSignals, &info, sizeof info) == ssize_t(sizeof info)) {
                stop(int(info.ssi_signo));
                return;
            }
        }
    });
}

StopSignals::~StopSignals() {
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FQuit, &one, sizeof one);
    FThread.join();
    ::close(FSignals);
    ::close(FQuit);
}

} // namespace zevra::server
