#include "ServerLog.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace zevra::server {

namespace {

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A pipe takes at least this much without blocking once it reports room.
constexpr qsizetype AtomicWrite = 4096;
constexpr int PollMs = 200;

} // namespace

struct LogQueue::State {
    int fd = -1;
    std::size_t capacity = 0;
    mutable std::mutex lock;
    std::condition_variable wake;
    struct Line {
        qint64 at; // ms since the epoch, when it was logged; -1: the rest of a line begun already
        QByteArray text;
    };
    std::deque<Line> lines;
    std::size_t queuedBytes = 0;
    quint64 dropped = 0;       // all dropped so far
    quint64 droppedUnsaid = 0; // dropped and not yet reported
    bool ending = false;
    bool writing = false; // the writer holds taken lines outside the lock
    std::chrono::steady_clock::time_point giveUpAt = std::chrono::steady_clock::time_point::max();
    std::thread writer;

    // Writes `bytes` in pieces the output takes without blocking; false when it is given up
    // (the queue is ending and the output took nothing for the drain time).
    bool Write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            pollfd out = {fd, POLLOUT, 0};
            const int ready = ::poll(&out, 1, PollMs);
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0) {
                std::lock_guard guard(lock);
                if (ending && std::chrono::steady_clock::now() >= giveUpAt)
                    return false;
                continue;
            }
            if (out.revents & (POLLERR | POLLNVAL))
                return false;
            const ssize_t n =
                ::write(fd, bytes.constData() + done, size_t(qMin(AtomicWrite, bytes.size() - done)));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // "zevra-server: yyyy-MM-dd hh:mm:ss.zzz " in local time, with the C library alone: the writer
    // may still run while the process ends, after Qt's own statics are gone.
    static QByteArray Stamp(qint64 at) {
        const time_t seconds = time_t(at / 1000);
        tm local{};
        localtime_r(&seconds, &local);
        char text[64];
        const size_t n = std::strftime(text, sizeof text, "zevra-server: %Y-%m-%d %H:%M:%S", &local);
        const int more = std::snprintf(text + n, sizeof text - n, ".%03d ", int(at % 1000));
        return QByteArray(text, qsizetype(n) + qMax(0, more));
    }

    // With nothing queued or being written, a line the output takes at once is written by its
    // caller (under `lock`, so in order): it is in the log when the call that logged it answers.
    // Never waits: an output without room now leaves the line to the queue.
    bool TryWriteNow(const QByteArray& line) {
        if (writing || !lines.empty() || droppedUnsaid > 0 || line.size() + 64 > AtomicWrite)
            return false;
        pollfd out = {fd, POLLOUT, 0};
        if (::poll(&out, 1, 0) != 1 || (out.revents & (POLLERR | POLLNVAL | POLLHUP)))
            return false;
        const QByteArray stamped = Stamp(NowMs()) + line;
        ssize_t n;
        do {
            n = ::write(fd, stamped.constData(), size_t(stamped.size()));
        } while (n < 0 && errno == EINTR);
        // A part taken is a part written: the rest goes the same way, as the writer would.
        if (n > 0 && n < stamped.size()) {
            lines.push_front({-1, stamped.mid(n)});
            queuedBytes += std::size_t(stamped.size() - n);
            wake.notify_one();
        }
        return n > 0;
    }

    void Run() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return ending || !lines.empty() || droppedUnsaid > 0; });
            if (lines.empty() && droppedUnsaid == 0)
                return; // ending, all written
            std::deque<Line> taken;
            std::size_t takenBytes = 0;
            while (!lines.empty() && takenBytes < 64 * 1024) {
                takenBytes += std::size_t(lines.front().text.size());
                taken.push_back(std::move(lines.front()));
                lines.pop_front();
            }
            queuedBytes -= takenBytes;
            const quint64 unsaid = droppedUnsaid;
            droppedUnsaid = 0;
            writing = true;
            guard.unlock();
            // The local time is worked out here, on one thread, not by every caller.
            QByteArray batch;
            for (const Line& line : taken)
                batch += (line.at < 0 ? QByteArray() : Stamp(line.at)) + line.text;
            bool written = Write(batch);
            // Said once the output has taken lines again, in order after them.
            if (written && unsaid > 0)
                written = Write(Stamp(NowMs()) + QByteArray::number(unsaid) +
                                " log lines dropped: the log output was not taking them\n");
            guard.lock();
            writing = false;
            if (!written && ending)
                return;
        }
    }
};

LogQueue::LogQueue(int fd, std::size_t capacityBytes) : FState(new State) {
    FState->fd = fd;
    FState->capacity = capacityBytes;
    // The writer takes no signal: the server waits for SIGINT and SIGTERM on a thread of its own.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    FState->writer = std::thread([state = FState] { state->Run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

LogQueue::~LogQueue() {
    {
        std::lock_guard guard(FState->lock);
        FState->ending = true;
        FState->giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
    }
    FState->wake.notify_all();
    FState->writer.join();
    delete FState;
}

bool LogQueue::Push(QByteArray line) {
    {
        std::lock_guard guard(FState->lock);
        if (FState->TryWriteNow(line))
            return true;
        if (FState->queuedBytes + std::size_t(line.size()) > FState->capacity) {
            ++FState->dropped;
            ++FState->droppedUnsaid;
            return false;
        }
        FState->queuedBytes += std::size_t(line.size());
        FState->lines.push_back({NowMs(), std::move(line)});
    }
    FState->wake.notify_one();
    return true;
}

quint64 LogQueue::Dropped() const {
    std::lock_guard guard(FState->lock);
    return FState->dropped;
}

QString LogSafe(const QString& text, int maxLength) {
    QString out = text.left(maxLength);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = u'?';
    return out;
}

void LogLine(const QString& text) {
    // Ends with the process, after every connection thread: it writes what is left then.
    static LogQueue queue(STDERR_FILENO, 1024 * 1024);
    queue.Push((LogSafe(text, 2000) + u'\n').toUtf8());
}

} // namespace zevra::server
