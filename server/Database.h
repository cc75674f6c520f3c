#pragma once

// The server's store: one SQLite file in WAL mode, reached through one Database (one SQLite
// connection) per connection thread. Every statement is prepared with fixed SQL text and takes
// its values through bindings only; every writing transaction begins with BEGIN IMMEDIATE and is
// run again from its start when SQLite reports the database busy.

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
    // Opens (creating when absent) the file at `path` and brings its schema up to date.
    // Raises DatabaseError.
    static std::unique_ptr<Database> Open(const QString& path,
                                          std::chrono::milliseconds busyTimeout = std::chrono::seconds(10));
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
    bool InTransaction() const { return FInTransaction; }

    // Runs fixed program text (schema, pragmas, transaction control) that takes no values.
    void Execute(const char* sql);

    // Values the store keeps for itself, created at random with the file.
    QByteArray LookupSalt() const { return FLookupSalt; } // key of the access code look-up hash
    QByteArray TokenKey() const { return FTokenKey; }     // token issuer key when none is configured
    QString ContextPasscode() const { return FContextPasscode; }

    QString Path() const { return FPath; }
    sqlite3* Handle() const { return FDb; }
    // The row id of the last insert on this connection.
    qint64 LastInsertId() const;
    // Rows changed by the last statement.
    int Changes() const;

    [[noreturn]] void Fail(int rc, const char* what) const;

private:
    Database() = default;
    void CreateSchema();
    void LoadSecrets();

    struct Cached {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };

    sqlite3* FDb = nullptr;
    QString FPath;
    QHash<QByteArray, Cached*> FStatements;
    bool FInTransaction = false;
    QByteArray FLookupSalt;
    QByteArray FTokenKey;
    QString FContextPasscode;
};

// The database of config.databasePath.
std::unique_ptr<Database> OpenDatabase(const ServerConfig& config);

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
