#include "Database.h"

#include "ServerConfig.h"
#include "ServerLog.h"
#include "StoreKeyFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <optional>
#include <random>
#include <thread>

namespace zevra::server {

namespace {

bool IsBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The store's tables. Names of persons, aliases and patients compare without regard to case,
// as the clients' long lists do.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
    // A person: a provider (listed by "QXWU NEWPERS" while active) or a user, or both.
    "CREATE TABLE IF NOT EXISTS person (ien INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE,"
    " title TEXT NOT NULL DEFAULT '', service TEXT NOT NULL DEFAULT '',"
    " provider INTEGER NOT NULL DEFAULT 0, active INTEGER NOT NULL DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS person_provider_name ON person (name) WHERE provider = 1 AND active = 1",
    // Another name a person is found by; `label` is the listed text "ALIAS <REAL NAME>".
    "CREATE TABLE IF NOT EXISTS alias (id INTEGER PRIMARY KEY, person INTEGER NOT NULL REFERENCES person "
    "(ien),"
    " alias TEXT NOT NULL, label TEXT NOT NULL COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS alias_label ON alias (label)",
    "CREATE INDEX IF NOT EXISTS alias_person ON alias (person)",
    "CREATE TABLE IF NOT EXISTS patient (ien INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE)",
    // Status: 1 active, 2 pending, 3 hold (these qualify for transfer), 4 discontinued,
    // 5 complete, 6 expired, 7 cancelled. Dates are date keys YYYMMDDHHMMSS.
    "CREATE TABLE IF NOT EXISTS clinical_order (ien INTEGER PRIMARY KEY,"
    " patient INTEGER NOT NULL REFERENCES patient (ien), provider INTEGER NOT NULL REFERENCES person (ien),"
    " status INTEGER NOT NULL, ordered_at INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '')",
    // A provider's orders by status and date, covering the patient too: "QXQ3 EN" reads its rows
    // from the index alone, without a random visit to the table per order.
    "CREATE INDEX IF NOT EXISTS order_provider_patient ON clinical_order (provider, status, ordered_at,"
    " patient)",
    // The narrower index of schema version 1, which order_provider_patient replaces.
    "DROP INDEX IF EXISTS order_provider",
    // One row per order moved by "QXQ3 XFER". moved_at is a date key of the server's clock.
    "CREATE TABLE IF NOT EXISTS order_transfer (id INTEGER PRIMARY KEY, order_ien INTEGER NOT NULL,"
    " from_provider INTEGER NOT NULL, to_provider INTEGER NOT NULL, requester INTEGER NOT NULL,"
    " effective INTEGER NOT NULL, moved_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS order_transfer_order ON order_transfer (order_ien)",
    // Sign-on codes: the access code only as a keyed hash (access_key), the verify code only as
    // a salted PBKDF2 hash with its own iteration count. Times are seconds since the epoch.
    "CREATE TABLE IF NOT EXISTS signon_user (duz INTEGER PRIMARY KEY REFERENCES person (ien),"
    " access_key BLOB NOT NULL UNIQUE, verify_salt BLOB NOT NULL, verify_hash BLOB NOT NULL,"
    " iterations INTEGER NOT NULL, verify_expired INTEGER NOT NULL DEFAULT 0, verify_changed_at INTEGER,"
    " disabled INTEGER NOT NULL DEFAULT 0, secid TEXT UNIQUE, upn TEXT, vpid TEXT NOT NULL DEFAULT '',"
    " language TEXT NOT NULL DEFAULT '', last_signon_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS user_option (duz INTEGER NOT NULL, option TEXT NOT NULL,"
    " PRIMARY KEY (duz, option)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS division (ien INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT NOT NULL "
    "UNIQUE)",
    "CREATE TABLE IF NOT EXISTS user_division (duz INTEGER NOT NULL, division INTEGER NOT NULL,"
    " is_default INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (duz, division)) WITHOUT ROWID",
    // Failed sign-ons per access code (by its keyed hash, known or not).
    "CREATE TABLE IF NOT EXISTS signon_failure (access_key BLOB PRIMARY KEY, failures INTEGER NOT NULL,"
    " last_failure_at INTEGER NOT NULL, locked_until INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID",
    // Single-use login handles of "JMS GET CCOW TOKEN", by the SHA-256 of the handle.
    "CREATE TABLE IF NOT EXISTS login_handle (hash BLOB PRIMARY KEY, duz INTEGER NOT NULL,"
    " expires_at INTEGER NOT NULL) WITHOUT ROWID",
    // Token identities bound to accounts by "JMS IAM BIND USER".
    "CREATE TABLE IF NOT EXISTS iam_binding (secid TEXT PRIMARY KEY, duz INTEGER NOT NULL, upn TEXT,"
    " bound_at INTEGER NOT NULL) WITHOUT ROWID",
    // The token service's directory: user certificates by subject name, with their identity.
    "CREATE TABLE IF NOT EXISTS iam_identity (subject TEXT PRIMARY KEY, secid TEXT NOT NULL UNIQUE,"
    " upn TEXT NOT NULL) WITHOUT ROWID",
    // Assertions "JMS ESSO VALIDATE" has accepted, until they expire: each signs on once.
    "CREATE TABLE IF NOT EXISTS token_seen (id TEXT PRIMARY KEY, expires_at INTEGER NOT NULL) WITHOUT ROWID",
};

// The schema version (PRAGMA user_version) kSchema brings a file to. 0 is a new file or one of
// version 1, which kept its keys in `meta` and lacked order_provider_patient.
constexpr int kSchemaVersion = 2;

} // namespace

// ---- Query ----

Query::Query(Database& db, sqlite3_stmt* statement, bool* inUse)
    : FDb(&db), FStatement(statement), FInUse(inUse) {
    *FInUse = true;
}

Query::Query(Query&& other) noexcept : FDb(other.FDb), FStatement(other.FStatement), FInUse(other.FInUse) {
    other.FStatement = nullptr;
    other.FInUse = nullptr;
}

Query::~Query() {
    if (FStatement) {
        sqlite3_reset(FStatement);
        sqlite3_clear_bindings(FStatement);
    }
    if (FInUse)
        *FInUse = false;
}

void Query::Check(int rc, const char* what) const {
    if (rc != SQLITE_OK)
        FDb->Fail(rc, what);
}

Query& Query::Bind(int index, qint64 value) {
    Check(sqlite3_bind_int64(FStatement, index, value), "binding a number");
    return *this;
}

Query& Query::Bind(int index, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    Check(sqlite3_bind_text(FStatement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT),
          "binding a text");
    return *this;
}

Query& Query::BindBlob(int index, QByteArrayView bytes) {
    Check(sqlite3_bind_blob(FStatement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT),
          "binding bytes");
    return *this;
}

Query& Query::BindNull(int index) {
    Check(sqlite3_bind_null(FStatement, index), "binding a null");
    return *this;
}

bool Query::Step() {
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement must be reset before the connection can go on (a rollback, a retry).
    sqlite3_reset(FStatement);
    FDb->Fail(rc, "running a statement");
}

void Query::Run() {
    while (Step()) {
    }
}

void Query::Reset() {
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
}

qint64 Query::Int(int column) const {
    return sqlite3_column_int64(FStatement, column);
}

QString Query::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
    const int size = sqlite3_column_bytes(FStatement, column);
    return text ? QString::fromUtf8(text, size) : QString();
}

QByteArray Query::Blob(int column) const {
    const void* data = sqlite3_column_blob(FStatement, column);
    const int size = sqlite3_column_bytes(FStatement, column);
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

bool Query::IsNull(int column) const {
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

// ---- Database ----

qint64 Database::PageCacheKiB(const QString& path, int pageCacheMiB) {
    if (pageCacheMiB > 0)
        return qint64(pageCacheMiB) * 1024;
    const qint64 storeKiB = QFileInfo(path).size() / 1024;
    return qBound(qint64(2) * 1024, storeKiB / 8, qint64(12) * 1024);
}

std::unique_ptr<Database> Database::Connect(const QString& path, std::chrono::milliseconds busyTimeout,
                                            int pageCacheMiB) {
    std::unique_ptr<Database> db(new Database());
    db->FPath = path;
    const QByteArray file = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(file.constData(), &db->FDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail =
            db->FDb ? QString::fromUtf8(sqlite3_errmsg(db->FDb)) : QStringLiteral("out of memory");
        throw DatabaseError(QStringLiteral("Cannot open the database '%1': %2").arg(path, detail), rc);
    }
    sqlite3_extended_result_codes(db->FDb, 1);
    sqlite3_busy_timeout(db->FDb, int(busyTimeout.count()));
    // FULL makes a reported commit survive a power cut. Temporary data (the sort of a long
    // reply) goes to files SQLite removes itself, so one reply does not hold its rows in memory.
    db->Execute("PRAGMA synchronous = FULL");
    db->Execute("PRAGMA foreign_keys = ON");
    db->Execute("PRAGMA temp_store = FILE");
    // A negative size is in KiB; the cache fills only as far as the connection reads.
    const QByteArray cache = "PRAGMA cache_size = -" + QByteArray::number(PageCacheKiB(path, pageCacheMiB));
    db->Execute(cache.constData());
    return db;
}

std::unique_ptr<Database> Database::Open(const QString& path, const StoreKeys& keys,
                                         std::chrono::milliseconds busyTimeout, int pageCacheMiB) {
    if (!QFile::exists(path))
        throw DatabaseError(QStringLiteral("The database '%1' does not exist.").arg(path), SQLITE_CANTOPEN);
    std::unique_ptr<Database> db = Connect(path, busyTimeout, pageCacheMiB);
    // Only reads here: the journal mode and the schema version are the file's own.
    {
        Query mode = db->Prepare("PRAGMA journal_mode");
        if (!mode.Step() || mode.Text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw DatabaseError(
                QStringLiteral("The database '%1' does not use write-ahead logging.").arg(path),
                SQLITE_ERROR);
    }
    {
        Query version = db->Prepare("PRAGMA user_version");
        if (!version.Step() || version.Int(0) != kSchemaVersion)
            throw DatabaseError(
                QStringLiteral("The database '%1' has not been made ready by this server.").arg(path),
                SQLITE_ERROR);
    }
    if (!keys.IsComplete())
        throw DatabaseError(QStringLiteral("The database '%1' was opened without its keys.").arg(path),
                            SQLITE_ERROR);
    db->FKeys = keys;
    return db;
}

Database::~Database() {
    for (Cached* cached : std::as_const(FStatements)) {
        sqlite3_finalize(cached->statement);
        delete cached;
    }
    if (FDb)
        sqlite3_close(FDb);
}

void Database::Fail(int rc, const char* what) const {
    const QString text = QStringLiteral("Database error while %1: %2")
                             .arg(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(FDb)));
    if (IsBusy(rc))
        throw DatabaseBusy(text, rc);
    throw DatabaseError(text, rc);
}

Query Database::Prepare(const char* sql) {
    const QByteArray key = QByteArray::fromRawData(sql, qsizetype(qstrlen(sql)));
    auto found = FStatements.find(key);
    if (found == FStatements.end()) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK)
            Fail(rc, "preparing a statement");
        auto* cached = new Cached{statement, false};
        found = FStatements.insert(QByteArray(sql), cached);
    }
    Cached* cached = found.value();
    if (cached->inUse)
        throw EZevraError(QStringLiteral("A database statement was used twice at once."));
    return Query(*this, cached->statement, &cached->inUse);
}

void Database::Execute(const char* sql) {
    Query query = Prepare(sql);
    query.Run();
}

void Database::Begin() {
    if (FInTransaction)
        throw EZevraError(QStringLiteral("A database transaction was begun inside another."));
    Execute("BEGIN IMMEDIATE");
    FInTransaction = true;
}

void Database::RollBack() {
    if (FInTransaction) {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        FInTransaction = false;
    }
}

void Database::WriteTransaction(const std::function<void()>& body, std::chrono::milliseconds retryFor) {
    if (FInTransaction)
        throw EZevraError(QStringLiteral("A database transaction was begun inside another."));
    const auto deadline = std::chrono::steady_clock::now() + retryFor;
    std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 0;; ++attempt) {
        try {
            Begin();
            body();
            Execute("COMMIT");
            FInTransaction = false;
            return;
        } catch (const DatabaseBusy&) {
            RollBack();
            if (std::chrono::steady_clock::now() >= deadline)
                throw;
            // The busy handler has already waited; a short random pause keeps retries apart.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(1 + jitter() % (5 + std::min(attempt, 20) * 5)));
        } catch (...) {
            RollBack();
            throw;
        }
    }
}

bool Database::TryWriteTransaction(const std::function<void()>& body, std::chrono::milliseconds wait) {
    // The connection's own busy wait is shortened for this one attempt.
    struct BusyWait {
        sqlite3* db;
        ~BusyWait() { sqlite3_busy_timeout(db, 10'000); }
    } restore{FDb};
    sqlite3_busy_timeout(FDb, int(wait.count()));
    try {
        Begin();
        body();
        Execute("COMMIT");
        FInTransaction = false;
        return true;
    } catch (const DatabaseBusy&) {
        RollBack();
        return false;
    } catch (...) {
        RollBack();
        throw;
    }
}

qint64 Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(FDb);
}

int Database::Changes() const {
    return sqlite3_changes(FDb);
}

void Database::CreateSchema() {
    // Every statement runs at every start (each is a no-op when done), so a table or index added
    // to kSchema reaches every existing file.
    WriteTransaction([this] {
        for (const char* statement : kSchema)
            Execute(statement);
        Query version = Prepare("INSERT OR IGNORE INTO meta (key, value) VALUES ('schema_version', 1)");
        version.Run();
        Execute("PRAGMA user_version = 2"); // kSchemaVersion
    });
}

StoreKeys Database::KeysInMeta() {
    StoreKeys keys;
    Query query =
        Prepare("SELECT key, value FROM meta WHERE key IN ('lookup_salt', 'token_key', 'context_passcode')");
    while (query.Step()) {
        const QString key = query.Text(0);
        if (key == u"lookup_salt")
            keys.lookupSalt = query.Blob(1);
        else if (key == u"token_key")
            keys.tokenKey = query.Blob(1);
        else
            keys.contextPasscode = query.Text(1);
    }
    return keys;
}

void Database::RemoveKeysFromMeta() {
    // Deleted bytes are overwritten, and the checkpoint puts the overwritten pages into the file
    // and empties the write-ahead log: no copy of the keys stays in either.
    Execute("PRAGMA secure_delete = ON");
    WriteTransaction([this] {
        Execute("DELETE FROM meta WHERE key IN ('lookup_salt', 'token_key', 'context_passcode')");
    });
    Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    Execute("PRAGMA secure_delete = OFF");
}

QString KeyFilePathOf(const ServerConfig& config) {
    return config.keyFilePath.isEmpty() ? config.databasePath + QStringLiteral(".keys") : config.keyFilePath;
}

std::unique_ptr<Database> OpenDatabase(const ServerConfig& config) {
    const QString& path = config.databasePath;
    const QString keyPath = KeyFilePathOf(config);
    // SQLite gives the write-ahead log and shared-memory files the rights of the database file.
    CreatePrivateFile(path);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        WarnIfNotPrivate(path + suffix, QStringLiteral("the database file"));
    WarnIfNotPrivate(keyPath, QStringLiteral("the key file"));

    std::unique_ptr<Database> db = Database::Connect(path, std::chrono::seconds(10), config.pageCacheMiB);
    // WAL lets readers go on while one connection writes. Setting it needs the write lock for a
    // moment on a new file.
    for (int attempt = 0;; ++attempt) {
        try {
            Query mode = db->Prepare("PRAGMA journal_mode = WAL");
            if (!mode.Step() || mode.Text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                throw DatabaseError(
                    QStringLiteral("The database '%1' cannot use write-ahead logging.").arg(path),
                    SQLITE_ERROR);
            break;
        } catch (const DatabaseBusy&) {
            if (attempt >= 50)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    db->CreateSchema();

    const StoreKeys inMeta = db->KeysInMeta();
    std::optional<StoreKeys> keys = ReadKeyFile(keyPath);
    const bool metaHasKeys =
        !inMeta.lookupSalt.isEmpty() || !inMeta.tokenKey.isEmpty() || !inMeta.contextPasscode.isEmpty();
    if (metaHasKeys) {
        // An older server's file: its keys move to the key file (written and synced first), then
        // leave the database. A start interrupted between the two finds both and goes on.
        if (!inMeta.IsComplete())
            throw DatabaseError(QStringLiteral("The database '%1' holds incomplete keys.").arg(path),
                                SQLITE_CORRUPT);
        if (!keys) {
            WriteKeyFile(keyPath, inMeta);
            keys = inMeta;
            LogLine(QStringLiteral("moved the keys of %1 to the key file %2").arg(path, keyPath));
        } else if (keys->lookupSalt != inMeta.lookupSalt || keys->tokenKey != inMeta.tokenKey ||
                   keys->contextPasscode != inMeta.contextPasscode) {
            throw DatabaseError(
                QStringLiteral("The database '%1' holds keys other than those of the key file %2;"
                               " give the key file that belongs to it (--key-file).")
                    .arg(path, keyPath),
                SQLITE_ERROR);
        }
        db->RemoveKeysFromMeta();
    } else if (!keys) {
        Query users = db->Prepare("SELECT count(*) FROM signon_user");
        if (users.Step() && users.Int(0) > 0)
            throw DatabaseError(
                QStringLiteral("The key file %1 of the database '%2' is missing: without it no"
                               " access code of its users can be checked (--key-file names"
                               " another place).")
                    .arg(keyPath, path),
                SQLITE_ERROR);
        keys = NewStoreKeys();
        WriteKeyFile(keyPath, *keys);
    }
    db->FKeys = *keys;
    return db;
}

bool IsEmpty(Database& db) {
    Query query = db.Prepare("SELECT (SELECT count(*) FROM (SELECT 1 FROM person LIMIT 1))"
                             " + (SELECT count(*) FROM (SELECT 1 FROM patient LIMIT 1))"
                             " + (SELECT count(*) FROM (SELECT 1 FROM clinical_order LIMIT 1))");
    return query.Step() && query.Int(0) == 0;
}

} // namespace zevra::server
