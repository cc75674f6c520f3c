#pragma once

// The server's store: one SQLite file in WAL mode, reached through one Database (one SQLite
// connection) per connection thread. The file, its schema and its keys are made ready once, when
// the server starts (OpenDatabase); a connection then opens the file without writing to it. Every
// statement is prepared with fixed SQL text and takes its values through bindings only; every
// writing transaction begins with BEGIN IMMEDIATE and is run again from its start when SQLite
// reports the database busy.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace zevra::server {

class Dispatcher;
struct ServerConfig;

// A failure of the store: the SQLite error text with what was being done.
class DatabaseError : public EZevraError {
public:
    DatabaseError(QString message, int code) : EZevraError(std::move(message)), FCode(code) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

// SQLITE_BUSY or SQLITE_LOCKED: another connection holds the lock. A writing transaction that
// meets it is rolled back and run again whole.
class DatabaseBusy : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

class Database;

// The store's secrets. They live in a key file of their own (StoreKeyFile.h), never in the
// database, so a copy of the database alone signs no token and makes no access code cheap to
// guess.
struct StoreKeys {
    QByteArray lookupSalt; // key of the access code look-up hash
    QByteArray tokenKey;   // token issuer key when none is configured
    QString contextPasscode;

    bool IsComplete() const {
        return lookupSalt.size() >= 16 && tokenKey.size() >= 16 && !contextPasscode.isEmpty();
    }
};

// A prepared statement of the connection's cache, in use until the Query is destroyed, which
// resets it and clears its bindings. Parameters are numbered from 1, columns from 0.
class Query {
public:
    Query(Query&& other) noexcept;
    Query& operator=(Query&&) = delete;
    Query(const Query&) = delete;
    ~Query();

    Query& Bind(int index, qint64 value);
    Query& Bind(int index, int value) { return Bind(index, qint64(value)); }
    Query& Bind(int index, QStringView text);
    Query& Bind(int index, const QString& text) { return Bind(index, QStringView(text)); }
    Query& BindBlob(int index, QByteArrayView bytes);
    Query& BindNull(int index);

    // The next row: true when there is one, false when the statement is done. Raises
    // DatabaseBusy or DatabaseError.
    bool Step();
    // Steps to the end (a statement that returns no rows).
    void Run();
    // Makes the statement ready to run again with new bindings.
    void Reset();

    qint64 Int(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    bool IsNull(int column) const;

    sqlite3_stmt* Handle() const { return FStatement; }

private:
    friend class Database;
    Query(Database& db, sqlite3_stmt* statement, bool* inUse);
    void Check(int rc, const char* what) const;

    Database* FDb;
    sqlite3_stmt* FStatement;
    bool* FInUse;
};

class Database {
public:
    // Opens the store at `path`, made ready by OpenDatabase, without writing to it: a new
    // connection never waits for another connection's write. Raises DatabaseError.
    // `pageCacheMiB` as in ServerConfig (0: sized for the store).
    static std::unique_ptr<Database> Open(const QString& path, const StoreKeys& keys,
                                          std::chrono::milliseconds busyTimeout = std::chrono::seconds(10),
                                          int pageCacheMiB = 0);
    // The page cache of one connection in KiB: `pageCacheMiB`, or when it is 0 an eighth of the
    // store's file at `path`, from 2 to 12 MiB. SQLite's own default of 2 MB leaves the join of
    // a large store reading its pages again on every call; a larger cache fills to the brim on
    // the first long list and stays, about twice its size in the server's memory.
    static qint64 PageCacheKiB(const QString& path, int pageCacheMiB);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The cached statement of `sql`, prepared on first use. `sql` is fixed program text, never
    // composed from input. A statement cannot be used twice at once (EZevraError).
    Query Prepare(const char* sql);

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT. On DatabaseBusy anywhere inside, the
    // transaction is rolled back and `body` runs again from its start, until `retryFor` has
    // passed (then DatabaseBusy passes on). Any other exception rolls back and passes on. `body`
    // must therefore start from nothing each time (clear what it fills).
    void WriteTransaction(const std::function<void()>& body,
                          std::chrono::milliseconds retryFor = std::chrono::seconds(60));
    // One attempt at `body` inside BEGIN IMMEDIATE ... COMMIT that waits at most `wait` for the
    // write lock: false (nothing written) when another connection holds it that long. For
    // bookkeeping a call must not wait for.
    bool TryWriteTransaction(const std::function<void()>& body, std::chrono::milliseconds wait);
    bool InTransaction() const { return FInTransaction; }

    // Runs fixed program text (schema, pragmas, transaction control) that takes no values.
    void Execute(const char* sql);

    // The store's keys, from its key file.
    const StoreKeys& Keys() const { return FKeys; }
    QByteArray LookupSalt() const { return FKeys.lookupSalt; }
    QByteArray TokenKey() const { return FKeys.tokenKey; }
    QString ContextPasscode() const { return FKeys.contextPasscode; }

    QString Path() const { return FPath; }
    sqlite3* Handle() const { return FDb; }
    // The row id of the last insert on this connection.
    qint64 LastInsertId() const;
    // Rows changed by the last statement.
    int Changes() const;

    [[noreturn]] void Fail(int rc, const char* what) const;

private:
    friend std::unique_ptr<Database> OpenDatabase(const ServerConfig& config);
    Database() = default;
    // The connection alone: pragmas, no schema, no keys.
    static std::unique_ptr<Database> Connect(const QString& path, std::chrono::milliseconds busyTimeout,
                                             int pageCacheMiB);
    void Begin();
    void RollBack();
    void CreateSchema();
    // Keys left in the `meta` table by an older server, or empty ones.
    StoreKeys KeysInMeta();
    void RemoveKeysFromMeta();

    struct Cached {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };

    sqlite3* FDb = nullptr;
    QString FPath;
    QHash<QByteArray, Cached*> FStatements;
    bool FInTransaction = false;
    StoreKeys FKeys;
};

// Makes the store of config.databasePath ready and returns its first connection; once, when the
// server starts. A new file is created readable by its owner only (its write-ahead log and
// shared-memory files take the same rights); an existing one readable by others is warned about
// in the log. The schema and its indexes are brought up to date (an index added to an existing
// file is built here, keeping every row). The keys come from the key file
// (config.keyFilePath, or the database's path + ".keys"), made when the store is new; keys an
// older server kept in the `meta` table move into the key file and out of the database.
// Raises EZevraError.
std::unique_ptr<Database> OpenDatabase(const ServerConfig& config);

// The key file of config: config.keyFilePath, or beside the database.
QString KeyFilePathOf(const ServerConfig& config);

// True when the store holds no person, patient or order yet (a new file).
bool IsEmpty(Database& db);

// Fills an empty store with the demo data set: about a dozen providers (some with aliases),
// 40 patients, 200 orders over the two years before today and the four demo users. Raises
// EZevraError when the store is not empty.
void FillDemoData(Database& db);

// A large deterministic data set for scale tests. The same spec gives the same rows.
struct GenerateSpec {
    qint64 persons = 0;  // providers with generated names (no sign-on codes), after the demo users
    qint64 patients = 0; // patients; the orders are spread over them
    qint64 orders = 0;   // orders, all held by the first provider and all qualifying
    quint64 seed = 1;
};

// Fills an empty store: the four demo users of the demo data set (so the store can be signed on
// to), then `persons` providers, `patients` patients and `orders` orders of the first provider
// over those patients, dated within the two years before today. One transaction. Raises
// EZevraError when the store is not empty or a count is negative.
void GenerateData(Database& db, const GenerateSpec& spec);

// The sign-on, context and application procedures over the store (server/handlers/).
void RegisterDataHandlers(Dispatcher& dispatcher);

} // namespace zevra::server
