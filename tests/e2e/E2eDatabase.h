#pragma once

// A read-only look into a server's SQLite file from the test, through SQLite's C interface:
// what the protocol does not show (counts, audit rows, who holds an order). The statements are
// fixed test text; values go in through bindings.

#include <QList>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <initializer_list>
#include <optional>

namespace zevra::testing::e2e {

class ReadOnlyDatabase {
public:
    explicit ReadOnlyDatabase(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &FDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            FError = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QStringLiteral("out of memory");
            sqlite3_close(FDb);
            FDb = nullptr;
            return;
        }
        sqlite3_busy_timeout(FDb, 10000);
    }
    ~ReadOnlyDatabase() { sqlite3_close(FDb); }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    bool IsOpen() const { return FDb != nullptr; }
    QString ErrorText() const { return FError; }

    // Every row of `sql` with the integer bindings ?1, ?2, ... in order; each row's columns as
    // integers (or text where a column holds text). Empty with ErrorText() on failure.
    QList<QVariantList> Rows(const char* sql, std::initializer_list<qint64> bindings = {}) {
        QList<QVariantList> rows;
        if (!FDb)
            return rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) != SQLITE_OK) {
            FError = QString::fromUtf8(sqlite3_errmsg(FDb));
            return rows;
        }
        int index = 0;
        for (qint64 value : bindings)
            sqlite3_bind_int64(statement, ++index, value);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                    row << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                else
                    row << qint64(sqlite3_column_int64(statement, c));
            }
            rows << row;
        }
        if (rc != SQLITE_DONE)
            FError = QString::fromUtf8(sqlite3_errmsg(FDb));
        sqlite3_finalize(statement);
        return rows;
    }

    // The first column of the first row as an integer.
    std::optional<qint64> Scalar(const char* sql, std::initializer_list<qint64> bindings = {}) {
        const QList<QVariantList> rows = Rows(sql, bindings);
        if (rows.isEmpty() || rows.first().isEmpty())
            return std::nullopt;
        return rows.first().first().toLongLong();
    }

    sqlite3* Handle() const { return FDb; }

private:
    sqlite3* FDb = nullptr;
    QString FError;
};

} // namespace zevra::testing::e2e
