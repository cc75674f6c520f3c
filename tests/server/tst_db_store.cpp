// The store made ready at start: private files, the keys in a key file of their own (moved there
// from an older file's `meta` table without losing a user), the covering order index added to an
// existing file, and connections that open without writing.

#include "tst_db_client.h"

#include "Database.h"
#include "StoreKeyFile.h"
#include "handlers/Tokens.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <future>
#include <latch>
#include <thread>

using namespace zevra::server;
using namespace zevra::server::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Permission bits only: the mask drops the file type, so a regular file's 0100600 comes back as
// 0600. A missing file gives -1, which equals no mode, so comparing with 0600 also proves that the
// file exists.
int ModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Gives 0 for a store whose keys are out of `meta` and 3 for an older store that still has them
// all. count(*) yields a row even when nothing matches, so -1 means the statement gave none.
int MetaKeyRows(Database& db) {
    Query q =
        db.Prepare("SELECT count(*) FROM meta WHERE key IN ('lookup_salt', 'token_key', 'context_passcode')");
    return q.Step() ? int(q.Int(0)) : -1;
}

qint64 Count(Database& db, const char* sql) {
    Query q = db.Prepare(sql);
    return q.Step() ? q.Int(0) : -1;
}

// `sqlite_master` is SQLite's own catalogue, so this tells whether the index exists, not whether a
// query uses it. The query plan in olderStoreMovesItsKeys covers that.
bool HasIndex(Database& db, const QString& name) {
    Query q = db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    q.Bind(1, name);
    return q.Step();
}

// A file that can't be opened reads as empty, which lets a caller append the `-wal` bytes without
// asking first whether that file is there.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns a ready store back into one an older server left: keys in `meta`, no key file, the
// narrower order index, schema version 0.
void MakeOlderStore(Database& db, const StoreKeys& keys, const QString& keyFile) {
    // One transaction, so the store is wound back completely or not at all. It needs a ready
    // store: DROP INDEX fails when `order_provider_patient` is absent.
    db.WriteTransaction([&] {
        Query put = db.Prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
        put.Bind(1, u"lookup_salt"_s).BindBlob(2, keys.lookupSalt).Run();
        // SQLite takes no new bindings on a statement that has been stepped until it is reset, so
        // each reuse of `put` needs this first.
        put.Reset();
        put.Bind(1, u"token_key"_s).BindBlob(2, keys.tokenKey).Run();
        put.Reset();
        // The passcode is bound as text, while the salt and the token key are bound as blobs.
        put.Bind(1, u"context_passcode"_s).Bind(2, keys.contextPasscode).Run();
        db.Execute("DROP INDEX order_provider_patient");
        db.Execute("CREATE INDEX order_provider ON clinical_order (provider, status, ordered_at)");
        // SQLite keeps this number in the database header and changes it under the transaction, so
        // it goes back together with the keys and the index.
        db.Execute("PRAGMA user_version = 0");
    });
    // Removed last, when the keys are already committed to `meta`, so at no time are they in
    // neither place.
    QVERIFY(QFile::remove(keyFile));
}

} // namespace

// Qt Test runs the private slots in the order declared, and the `_data` slot supplies the rows for
// the slot it is named after. Each test builds its own store or folder, so none depends on what an
// earlier one left behind.
class TestDbStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newStoreIsPrivate();
    void keyFileCanBeNamed();
    void databaseAloneIsRefused();
    void olderStoreMovesItsKeys();
    void interruptedMoveGoesOn();
    void keysThatDisagreeAreRefused();
    void damagedKeyFileIsRefused();
    void connectionOpensWithoutWriting();
    void connectionNeedsAReadyStore();
    void pageCacheIsSizedForTheStore_data();
    void pageCacheIsSizedForTheStore();
};

void TestDbStore::newStoreIsPrivate() {
    Store store; // demo data written: the write-ahead log and shared memory exist
    const QString path = store.config.databasePath;
    // Checked while the connection is open, because SQLite normally deletes the log and the shared
    // memory file when the last connection closes.
    QVERIFY(QFile::exists(path + u"-wal"_s));
    for (const QString& file : QStringList{path, path + u"-wal"_s, path + u"-shm"_s, path + u".keys"_s})
        QCOMPARE(ModeOf(file), 0600);
    // With no `keyFilePath` set, the key file's path is the database path with `.keys` added.
    QCOMPARE(KeyFilePathOf(store.config), path + u".keys"_s);
    QCOMPARE(MetaKeyRows(*store.db), 0);
    const std::optional<StoreKeys> keys = ReadKeyFile(path + u".keys"_s);
    QVERIFY(keys && keys->IsComplete());
    // The connection must work with the very keys in the file. Were they different, what it writes
    // now could not be matched after a restart.
    QCOMPARE(keys->tokenKey, store.db->TokenKey());
    QCOMPARE(keys->lookupSalt, store.db->LookupSalt());
    QCOMPARE(keys->contextPasscode, store.db->ContextPasscode());
    // Opened again, the same keys.
    QCOMPARE(store.OpenAnother()->TokenKey(), keys->tokenKey);
}

void TestDbStore::keyFileCanBeNamed() {
    QTemporaryDir dir;
    ServerConfig config;
    config.databasePath = dir.filePath(u"site.db"_s);
    config.keyFilePath = dir.filePath(u"elsewhere/site.keys"_s);
    // The folder is made beforehand, so the test asks OpenDatabase for the file only, not for its
    // parent folder.
    QVERIFY(QDir().mkpath(dir.filePath(u"elsewhere"_s)));
    std::unique_ptr<Database> db = OpenDatabase(config);
    QCOMPARE(ModeOf(config.keyFilePath), 0600);
    // A named key file replaces the default one. A second copy beside the database would undo the
    // separation.
    QVERIFY(!QFile::exists(config.databasePath + u".keys"_s));
    QCOMPARE(ReadKeyFile(config.keyFilePath)->tokenKey, db->TokenKey());
}

void TestDbStore::databaseAloneIsRefused() {
    Store store;
    // The checkpoint moves all pages from the write-ahead log into the main file and empties the
    // log. Without it, recent data would be missing from both the byte search and the copy below.
    store.db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray file = FileBytes(store.config.databasePath);
    // None of the keys is in the database's bytes.
    QVERIFY(!file.contains(store.db->TokenKey()));
    QVERIFY(!file.contains(store.db->LookupSalt()));
    QVERIFY(!file.contains(store.db->ContextPasscode().toLatin1()));

    QTemporaryDir other;
    ServerConfig copy;
    copy.databasePath = other.filePath(u"copy.db"_s);
    // Only the database file is copied. Its key file stays in the first folder, as when someone
    // carries off the database alone.
    QVERIFY(QFile::copy(store.config.databasePath, copy.databasePath));
    try {
        OpenDatabase(copy);
        // QFAIL records the failure and returns from the test. It throws nothing, so the catch
        // below sees only what OpenDatabase throws.
        QFAIL("a copy of the database without its key file was opened");
    } catch (const zevra::EZevraError& e) {
        // The message is checked as well, so an error with another cause, such as a path that
        // can't be opened, doesn't pass for the refusal.
        QVERIFY2(e.Message().contains(u"key file"_s), qPrintable(e.Message()));
    }
    QVERIFY(!QFile::exists(copy.databasePath + u".keys"_s)); // no new keys were made for it
}

void TestDbStore::olderStoreMovesItsKeys() {
    Store store;
    const QString path = store.config.databasePath;
    // Held in a local of its own, because the connection is destroyed before the keys are
    // compared.
    const StoreKeys keys = store.db->Keys();
    // Issued under the original keys, so that the last check can show the reopened store still
    // accepts it.
    const QString token = IssueSignOnToken(*store.db, store.config, {u"1000000001"_s, QString(), QString()});
    const qint64 orders = Count(*store.db, "SELECT count(*) FROM clinical_order");
    const qint64 users = Count(*store.db, "SELECT count(*) FROM signon_user");
    MakeOlderStore(*store.db, keys, path + u".keys"_s);
    // The old connection is closed before the store is opened again, so the new one starts from
    // the files, as after a server restart.
    store.db.reset();

    store.db = OpenDatabase(store.config);
    Database& db = *store.db;
    QCOMPARE(MetaKeyRows(db), 0);
    const std::optional<StoreKeys> moved = ReadKeyFile(path + u".keys"_s);
    QVERIFY(moved);
    QCOMPARE(moved->lookupSalt, keys.lookupSalt);
    QCOMPARE(moved->tokenKey, keys.tokenKey);
    QCOMPARE(moved->contextPasscode, keys.contextPasscode);
    QCOMPARE(ModeOf(path + u".keys"_s), 0600);
    QCOMPARE(Count(db, "SELECT count(*) FROM clinical_order"), orders);
    QCOMPARE(Count(db, "SELECT count(*) FROM signon_user"), users);
    QVERIFY(HasIndex(db, u"order_provider_patient"_s));
    QVERIFY(!HasIndex(db, u"order_provider"_s));
    {
        // EXPLAIN QUERY PLAN only describes the query, so ?1 to ?3 can stay unbound. The braces
        // limit the statement to this check, before the file's bytes are read.
        Query plan = db.Prepare(
            "EXPLAIN QUERY PLAN SELECT p.name, o.patient, o.ien FROM clinical_order o JOIN patient p"
            " ON p.ien = o.patient WHERE o.provider = ?1 AND o.status IN (1, 2, 3) AND o.ordered_at"
            " BETWEEN ?2 AND ?3 ORDER BY p.name, o.ordered_at, o.ien");
        QString steps;
        // Column 3 of a plan row holds its readable text. "COVERING INDEX" there means SQLite
        // answers from the index alone, without fetching the order rows.
        while (plan.Step())
            steps += plan.Text(3) + u'\n';
        QVERIFY2(steps.contains(u"COVERING INDEX order_provider_patient"_s), qPrintable(steps));
    }
    // The keys left the file: the copy in the database's bytes is gone.
    const QByteArray file = FileBytes(path) + FileBytes(path + u"-wal"_s);
    QVERIFY(!file.contains(keys.tokenKey));
    QVERIFY(!file.contains(keys.lookupSalt));

    // Every user signs on as before, and a token issued before the move still counts.
    Client codes = store.NewClient();
    // toLongLong gives 0 for text that isn't a number, so a refused sign-on or an empty answer
    // fails the comparison.
    QVERIFY(codes.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    Client other = store.NewClient();
    QVERIFY(other.SignOn(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s).value(0).toLongLong() > 0);
    QVERIFY(ValidateSignOnToken(db, store.config, token).has_value());
}

void TestDbStore::interruptedMoveGoesOn() {
    // A start that wrote the key file but ended before the keys left the database.
    Store store;
    const QString keyFile = store.config.databasePath + u".keys"_s;
    const StoreKeys keys = store.db->Keys();
    MakeOlderStore(*store.db, keys, keyFile);
    // Written after MakeOlderStore, which deletes the key file. The same keys are now in both
    // places, and the next start must accept that and finish clearing `meta`.
    WriteKeyFile(keyFile, keys);
    store.db.reset();
    store.db = OpenDatabase(store.config);
    QCOMPARE(MetaKeyRows(*store.db), 0);
    QCOMPARE(store.db->TokenKey(), keys.tokenKey);
    Client codes = store.NewClient();
    QVERIFY(codes.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
}

void TestDbStore::keysThatDisagreeAreRefused() {
    Store store;
    const QString keyFile = store.config.databasePath + u".keys"_s;
    const StoreKeys keys = store.db->Keys();
    MakeOlderStore(*store.db, keys, keyFile);
    // Now `meta` and the key file hold different keys. Choosing either silently could cut users
    // off from their data, so the start must fail.
    WriteKeyFile(keyFile, NewStoreKeys()); // another store's key file
    store.db.reset();
    QVERIFY_THROWS_EXCEPTION(zevra::EZevraError, OpenDatabase(store.config));
    // Nothing was lost: the database's own keys are still in it.
    sqlite3* handle = nullptr;
    // Plain SQLite is used because OpenDatabase refuses this store. The read-only flag keeps the
    // check itself from changing what it looks at.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(store.config.databasePath).constData(), &handle,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(handle, "SELECT count(*) FROM meta WHERE key = 'token_key'", -1, &q, nullptr);
    QCOMPARE(sqlite3_step(q), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(q, 0), 1);
    // Finalized before the close, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(q);
    sqlite3_close(handle);
}

void TestDbStore::damagedKeyFileIsRefused() {
    Store store;
    const QString keyFile = store.config.databasePath + u".keys"_s;
    store.db.reset();
    QFile f(keyFile);
    // Truncating keeps the existing file and its mode, so only the content can cause the refusal:
    // one short salt, with the other two keys absent.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("lookup_salt=00ff\n");
    f.close();
    try {
        OpenDatabase(store.config);
        QFAIL("a damaged key file was taken");
    } catch (const zevra::EZevraError& e) {
        QVERIFY2(e.Message().contains(u"damaged"_s), qPrintable(e.Message()));
    }
}

void TestDbStore::connectionOpensWithoutWriting() {
    Store store;
    const StoreKeys keys = store.db->Keys();
    // Another connection holds the write lock for as long as the test needs.
    std::latch locked(1);
    std::promise<void> release;
    // The writer has its own connection and keeps its transaction open until `release` is set.
    // Setting `title` to itself takes the write lock without changing any data.
    std::thread writer([&] {
        std::unique_ptr<Database> other = Database::Open(store.config.databasePath, keys);
        other->WriteTransaction([&] {
            other->Execute("UPDATE person SET title = title");
            locked.count_down();
            release.get_future().wait();
        });
    });
    // Waits until the UPDATE has run. Opening earlier could succeed just because the lock wasn't
    // taken yet.
    locked.wait();
    bool signedOn = false;
    bool listed = false;
    // Nothing may leave the test before the writer is released and joined: destroying a running
    // std::thread ends the process. So exceptions are caught here, results go into flags, and the
    // QVERIFY lines, which return on failure, come after the join.
    try {
        std::unique_ptr<Database> db = Database::Open(store.config.databasePath, keys);
        Client client(*db, store.config, store.dispatcher);
        signedOn = client.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
        listed =
            !client.Lines(u"QXWU NEWPERS"_s, {Lit(QString()), Lit(u"1"_s), Lit(u"PROVIDER"_s)}).isEmpty();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
    release.set_value(); // the writer held its lock all along
    writer.join();
    QVERIFY(signedOn);
    QVERIFY(listed);
}

void TestDbStore::connectionNeedsAReadyStore() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"never-made-ready.db"_s);
    // Database::Open is for a store that OpenDatabase has already prepared. A missing file is an
    // error, not a reason to create one.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::Open(path, NewStoreKeys()));
    QVERIFY(!QFile::exists(path)); // not created by a connection
    Store store;
    // Here the store is ready but the keys are empty, so the refusal comes from the keys alone.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::Open(store.config.databasePath, StoreKeys{}));
}

QTEST_GUILESS_MAIN(TestDbStore)
void TestDbStore::pageCacheIsSizedForTheStore_data() {
    QTest::addColumn<qint64>("storeBytes");
    QTest::addColumn<int>("setting");
    QTest::addColumn<qint64>("cacheKiB");
    // With setting 0 the size follows the file: an eighth of 1 MiB is 128 KiB, which is raised to
    // the floor of 2048 KiB.
    QTest::newRow("a small store keeps 2 MiB") << qint64(1) * 1024 * 1024 << 0 << qint64(2048);
    // 80 MiB / 8 = 10 MiB = 10240 KiB, between the floor and the cap.
    QTest::newRow("an eighth of a large store") << qint64(80) * 1024 * 1024 << 0 << qint64(10240);
    // An eighth of 2 GiB would be 256 MiB, so the cap of 12 MiB = 12288 KiB applies.
    QTest::newRow("at most 12 MiB") << qint64(2) * 1024 * 1024 * 1024 << 0 << qint64(12288);
    // A setting other than 0 counts in MiB and replaces the calculation: 8 * 1024 = 8192 KiB.
    QTest::newRow("the setting wins") << qint64(2) * 1024 * 1024 * 1024 << 8 << qint64(8192);
}

void TestDbStore::pageCacheIsSizedForTheStore() {
    QFETCH(qint64, storeBytes);
    QFETCH(int, setting);
    QFETCH(qint64, cacheKiB);
    Store store;
    QVERIFY(store.db->Handle());
    // The store's file made that large (sparse: the pages past its data are never read).
    QFile file(store.config.databasePath);
    const qint64 real = file.size();
    // Growing must not cut off real pages, so the demo store has to be smaller than the smallest
    // row, 1 MiB.
    QVERIFY(real < storeBytes);
    QVERIFY(file.resize(storeBytes));
    QCOMPARE(Database::PageCacheKiB(store.config.databasePath, setting), cacheKiB);
    // A new connection runs with it.
    const std::unique_ptr<Database> db =
        Database::Open(store.config.databasePath, store.db->Keys(), std::chrono::seconds(10), setting);
    Query size = db->Prepare("PRAGMA cache_size");
    QVERIFY(size.Step());
    // SQLite reads a negative cache_size as KiB and a positive one as a number of pages, hence the
    // minus sign.
    QCOMPARE(size.Int(0), -cacheKiB);
}

#include "tst_db_store.moc"
