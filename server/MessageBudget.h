#pragma once

// The memory every connection together may hold for messages it has not finished reading. A
// connection asks before its buffer grows and gives back what it frees; a message that finds
// the budget spent is refused, so a crowd of large unfinished messages never exhausts the server.

#include <QtGlobal>

#include <atomic>

namespace zevra::server {

class MessageBudget {
public:
    explicit MessageBudget(qint64 bytes) : FLeft(bytes) {}

    // Takes `bytes` of the budget; false (and nothing taken) when that much is not left.
    bool Take(qint64 bytes) {
        qint64 left = FLeft.load(std::memory_order_relaxed);
        do {
            if (left < bytes)
                return false;
        } while (!FLeft.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
        return true;
    }
    void Give(qint64 bytes) { FLeft.fetch_add(bytes, std::memory_order_relaxed); }
    qint64 Left() const { return FLeft.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> FLeft;
};

} // namespace zevra::server
