#pragma once

// The database handles of the connections, kept for the next connection when one ends: opening
// a handle (the file, its pragmas, its schema) costs far more than a short connection does
// otherwise, so a crowd of connections that come and go opens few. A handle left inside a
// transaction is closed rather than kept.

#include <functional>
#include <memory>

namespace zevra::server {

class Database;

// Opens the database handle of one connection. A shared pointer, so the code that closes it need
// not see the database's definition.
using DatabaseFactory = std::function<std::shared_ptr<Database>()>;

class DatabasePool {
public:
    // Keeps at most `keep` idle handles.
    DatabasePool(DatabaseFactory open, int keep);

    // An idle handle, or a new one from the factory (nullptr or an exception when that fails);
    // it comes back here when its last copy is destroyed, even after the pool is gone.
    std::shared_ptr<Database> Take() const;

private:
    struct State;
    std::shared_ptr<State> FState;
};

} // namespace zevra::server
