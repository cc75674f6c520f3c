#pragma once

// The server's log: one line at a time on standard error, safe from any thread, never in the way
// of a call. A line the output takes at once, with nothing queued before it, is written by its
// caller; otherwise it goes through a bounded queue to one writer thread. When the output cannot
// take lines (a full pipe nobody reads) the queue fills and further lines are dropped, and their
// number is logged once the output takes lines again. Never given a code, token, scrambled text or
// sign-on parameter.

#include <QString>

#include <cstddef>

namespace zevra::server {

// Queues "zevra-server: " + time + text. Control characters in `text` are shown as "?". Never
// waits for the output.
void LogLine(const QString& text);

// Makes outside text (a client name) safe for one log line: control characters become "?" and
// it is cut to `maxLength` characters.
QString LogSafe(const QString& text, int maxLength = 80);

// The queue between the callers and the output, apart from the process's standard error so
// tests can drive it: lines go to `fd` (not owned), at most `capacityBytes` waiting.
class LogQueue {
public:
    LogQueue(int fd, std::size_t capacityBytes);
    // Writes what is queued for up to `drainMs` (an output that takes nothing is given up), then
    // ends the writer.
    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Queues one whole line (with its end of line), to be written after "zevra-server: " and the
    // time of this call; false when it was dropped for lack of room.
    bool Push(QByteArray line);
    // Lines dropped so far.
    quint64 Dropped() const;

    int drainMs = 2000;

private:
    struct State;
    State* FState;
};

} // namespace zevra::server
