/*
 * Lends database handles through a shared pointer whose deleter puts them back on a mutex-guarded
 * idle list, from which the next caller is served first.
 */
#include "DatabasePool.h"

#include "Database.h"

#include <mutex>
#include <vector>

namespace zevra::server {

struct DatabasePool::State {
    DatabaseFactory open;
    std::size_t keep = 0;
    std::mutex lock;
    std::vector<std::shared_ptr<Database>> idle;

    void Give(std::shared_ptr<Database> handle) {
        if (handle->InTransaction())
            return; // closed here: its state is nothing to hand on
        std::lock_guard guard(lock);
        if (idle.size() < keep)
            idle.push_back(std::move(handle));
    }
};

DatabasePool::DatabasePool(DatabaseFactory open, int keep) : FState(std::make_shared<State>()) {
    FState->open = std::move(open);
    // A negative `keep` becomes 0, and then no returned handle is kept.
    FState->keep = std::size_t(qMax(0, keep));
}

std::shared_ptr<Database> DatabasePool::Take() const {
    std::shared_ptr<Database> handle;
    {
        std::lock_guard guard(FState->lock);
        if (!FState->idle.empty()) {
            handle = std::move(FState->idle.back());
            FState->idle.pop_back();
        }
    }
    // The factory runs after the lock is released, so a slow open holds up no other thread.
    if (!handle && FState->open)
        handle = FState->open();
    if (!handle)
        return nullptr;
    Database* raw = handle.get();
    // The deleter owns the real handle and a share of the state, so both outlast the pool.
    return std::shared_ptr<Database>(raw, [state = FState, handle = std::move(handle)](Database*) mutable {
        state->Give(std::move(handle));
    });
}

} // namespace zevra::server
