// "QXWU NEWPERS": one page of the active providers, by name without regard to case, with the
// alias lines ("ALIAS <REAL NAME>") filed among the names.

#include "../Database.h"
#include "../ReplyWriter.h"
#include "Handlers.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server {

namespace {

struct Entry {
    qint64 ien = 0;
    QByteArray key; // the listed name (UTF-8), the order of the page
    QByteArray title;
    int source = 0; // 0 person, 1 alias
    qint64 id = 0;  // person or alias row
};

// SQLite's NOCASE order: ASCII letters folded, bytes compared, a prefix first.
int CompareNoCase(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a.at(i));
        unsigned char y = static_cast<unsigned char>(b.at(i));
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

QByteArray ColumnBytes(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? QByteArray(text, sqlite3_column_bytes(s, column)) : QByteArray();
}

void Collect(Query& q, int source, std::vector<Entry>& into) {
    while (q.Step()) {
        sqlite3_stmt* s = q.Handle();
        into.push_back(Entry{sqlite3_column_int64(s, 0), ColumnBytes(s, 1), ColumnBytes(s, 2), source,
                             sqlite3_column_int64(s, 3)});
    }
}

// Persons and aliases each give at most a page from the start text in the direction; the page is
// the first ProviderPageSize of both in one order.
void FetchFrom(Database& db, const QString& start, bool forward, std::vector<Entry>& persons,
               std::vector<Entry>& aliases) {
    const int limit = ProviderPageSize;
    if (forward) {
        Query p = db.Prepare("SELECT ien, name, title, ien FROM person WHERE provider = 1 AND active = 1"
                             " AND name > ?1 ORDER BY name, ien LIMIT ?2");
        p.Bind(1, start).Bind(2, limit);
        Collect(p, 0, persons);
        Query a = db.Prepare(
            "SELECT a.person, a.label, p.title, a.id FROM alias a JOIN person p ON p.ien = a.person"
            " WHERE p.provider = 1 AND p.active = 1 AND a.label > ?1 ORDER BY a.label, a.id LIMIT ?2");
        a.Bind(1, start).Bind(2, limit);
        Collect(a, 1, aliases);
    } else if (!start.isEmpty()) {
        Query p = db.Prepare("SELECT ien, name, title, ien FROM person WHERE provider = 1 AND active = 1"
                             " AND name < ?1 ORDER BY name DESC, ien DESC LIMIT ?2");
        p.Bind(1, start).Bind(2, limit);
        Collect(p, 0, persons);
        Query a = db.Prepare(
            "SELECT a.person, a.label, p.title, a.id FROM alias a JOIN person p ON p.ien = a.person"
            " WHERE p.provider = 1 AND p.active = 1 AND a.label < ?1"
            " ORDER BY a.label DESC, a.id DESC LIMIT ?2");
        a.Bind(1, start).Bind(2, limit);
        Collect(a, 1, aliases);
    } else {
        // Backward from an empty start text: the end of the file.
        Query p = db.Prepare("SELECT ien, name, title, ien FROM person WHERE provider = 1 AND active = 1"
                             " ORDER BY name DESC, ien DESC LIMIT ?1");
        p.Bind(1, limit);
        Collect(p, 0, persons);
        Query a = db.Prepare(
            "SELECT a.person, a.label, p.title, a.id FROM alias a JOIN person p ON p.ien = a.person"
            " WHERE p.provider = 1 AND p.active = 1 ORDER BY a.label DESC, a.id DESC LIMIT ?1");
        a.Bind(1, limit);
        Collect(a, 1, aliases);
    }
}

// Every entry whose name equals `key` without regard to case.
void FetchEqual(Database& db, const QByteArray& key, std::vector<Entry>& into) {
    Query p = db.Prepare("SELECT ien, name, title, ien FROM person WHERE provider = 1 AND active = 1"
                         " AND name = ?1 ORDER BY ien");
    p.Bind(1, QString::fromUtf8(key));
    Collect(p, 0, into);
    Query a =
        db.Prepare("SELECT a.person, a.label, p.title, a.id FROM alias a JOIN person p ON p.ien = a.person"
                   " WHERE p.provider = 1 AND p.active = 1 AND a.label = ?1 ORDER BY a.id");
    a.Bind(1, QString::fromUtf8(key));
    Collect(a, 1, into);
}

// Ascending: name, then persons before aliases, then row. Descending is the exact reverse.
bool Before(const Entry& x, const Entry& y, bool forward) {
    int c = CompareNoCase(x.key, y.key);
    if (c == 0)
        c = x.source != y.source ? (x.source < y.source ? -1 : 1)
                                 : (x.id < y.id ? -1 : (x.id > y.id ? 1 : 0));
    return forward ? c < 0 : c > 0;
}

void NewPersons(const RpcRequest& request, CallContext& c, ReplyStream& out) {
    const QString start = request.Literal(0);
    const QString directionText = request.Literal(1).trimmed();
    bool ok = true;
    const int direction = directionText.isEmpty() ? 1 : directionText.toInt(&ok);
    if (!ok)
        throw ServerError(u"The direction of a person list must be 1 or -1."_s);
    const QString list = request.Literal(2).trimmed();
    if (!list.isEmpty() && list.compare(u"PROVIDER"_s, Qt::CaseInsensitive) != 0)
        throw ServerError(u"Unknown person list '"_s + ReplySafe(list, 40) + u"'."_s);
    const bool forward = direction >= 0;

    std::vector<Entry> persons, aliases;
    FetchFrom(c.db, start, forward, persons, aliases);
    std::vector<Entry> page;
    page.reserve(persons.size() + aliases.size());
    std::merge(persons.begin(), persons.end(), aliases.begin(), aliases.end(), std::back_inserter(page),
               [forward](const Entry& x, const Entry& y) { return Before(x, y, forward); });
    if (page.size() > size_t(ProviderPageSize))
        page.resize(size_t(ProviderPageSize));

    // The next page starts after (or before) the last name of this one, so a run of equal names
    // is finished here or its rest could never be listed.
    if (page.size() == size_t(ProviderPageSize)) {
        const Entry last = page.back();
        std::vector<Entry> equal;
        FetchEqual(c.db, last.key, equal);
        std::sort(equal.begin(), equal.end(),
                  [forward](const Entry& x, const Entry& y) { return Before(x, y, forward); });
        for (const Entry& e : equal)
            if (Before(last, e, forward))
                page.push_back(e);
    }

    for (const Entry& e : page) {
        out.StartLine();
        out.AppendNumber(e.ien);
        out.Append(QByteArrayView("^"));
        out.Append(QByteArrayView(e.key));
        out.Append(QByteArrayView("^"));
        out.Append(QByteArrayView(e.title));
    }
}

} // namespace

void RegisterPersonHandlers(Dispatcher& d) {
    d.RegisterStreaming(u"QXWU NEWPERS"_s, Access::AppContext, NewPersons);
}

} // namespace zevra::server
