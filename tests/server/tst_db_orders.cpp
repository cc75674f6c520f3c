// "QXWU NEWPERS", "QXQ3 EN" and "QXQ3 XFER" against a real store file.

#include "tst_db_client.h"

#include "handlers/DateNumbers.h"
#include "handlers/Handlers.h"

#include <QTest>

#include <algorithm>

using namespace zevra;
using namespace zevra::server;
using namespace zevra::server::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

qint64 AddProvider(Database& db, const QString& name, bool active = true, bool provider = true) {
    Query q =
        db.Prepare("INSERT INTO person (name, title, provider, active) VALUES (?1, 'PHYSICIAN', ?2, ?3)");
    q.Bind(1, name).Bind(2, provider ? 1 : 0).Bind(3, active ? 1 : 0).Run();
    return db.LastInsertId();
}

void AddAlias(Database& db, qint64 person, const QString& alias, const QString& name) {
    Query q = db.Prepare("INSERT INTO alias (person, alias, label) VALUES (?1, ?2, ?3)");
    q.Bind(1, person).Bind(2, alias).Bind(3, alias + u" <"_s + name + u'>').Run();
}

qint64 AddPatient(Database& db, const QString& name) {
    Query q = db.Prepare("INSERT INTO patient (name) VALUES (?1)");
    q.Bind(1, name).Run();
    return db.LastInsertId();
}

qint64 AddOrder(Database& db, qint64 patient, qint64 provider, int status, qint64 key) {
    Query q = db.Prepare(
        "INSERT INTO clinical_order (patient, provider, status, ordered_at) VALUES (?1, ?2, ?3, ?4)");
    q.Bind(1, patient).Bind(2, provider).Bind(3, status).Bind(4, key).Run();
    return db.LastInsertId();
}

qint64 HolderOf(Database& db, qint64 order) {
    Query q = db.Prepare("SELECT provider FROM clinical_order WHERE ien = ?1");
    q.Bind(1, order);
    return q.Step() ? q.Int(0) : 0;
}

qint64 AuditRows(Database& db, qint64 order) {
    Query q = db.Prepare("SELECT count(*) FROM order_transfer WHERE order_ien = ?1");
    q.Bind(1, order);
    q.Step();
    return q.Int(0);
}

QStringList Page(Client& c, const QString& start, int direction) {
    return c.Lines(u"QXWU NEWPERS"_s, {Lit(start), Lit(QString::number(direction)), Lit(u"PROVIDER"_s)});
}

QString NameOf(const QString& line) {
    return line.section(u'^', 1, 1);
}

// The names of every line of the provider list in the order the list must have, built here from
// the rows themselves: names and alias labels of active providers, sorted without regard to case.
QStringList ExpectedListing(Database& db) {
    QStringList names;
    Query p = db.Prepare("SELECT name FROM person WHERE provider = 1 AND active = 1");
    while (p.Step())
        names << p.Text(0);
    Query a =
        db.Prepare("SELECT a.label FROM alias a JOIN person p ON p.ien = a.person WHERE p.provider = 1 AND"
                   " p.active = 1");
    while (a.Step())
        names << a.Text(0);
    std::stable_sort(names.begin(), names.end(), [](const QString& x, const QString& y) {
        return x.compare(y, Qt::CaseInsensitive) < 0;
    });
    return names;
}

} // namespace

class TestDbOrders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void providerPagesForwardAndBackward();
    void providerPageListsAliasesAndOnlyActiveProviders();
    void providerPageIgnoresCase();
    void providerPageFinishesEqualNames();
    void providerPageRefusesBadParameters();
    void qualifyingOrders_data();
    void qualifyingOrders();
    void ordersSortedByPatientThenDate();
    void ordersRefuseBadParameters();
    void transferReasons_data();
    void transferReasons();
    void transferRepeatedRequest();
    void transferBatchInOrderWithAudit();
    void transferRefusesNonList();
};

void TestDbOrders::providerPagesForwardAndBackward() {
    Store store;
    for (int i = 0; i < 100; ++i)
        AddProvider(*store.db, QStringLiteral("PAGER,PERSON %1").arg(i, 3, 10, QLatin1Char('0')));
    const QStringList expected = ExpectedListing(*store.db);
    QVERIFY(expected.size() > 2 * ProviderPageSize);

    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));

    // Forward, page after page, each starting after the last name of the one before.
    QStringList walked;
    QString start;
    for (int guard = 0; guard < 10; ++guard) {
        const QStringList page = Page(c, start, 1);
        if (page.isEmpty())
            break;
        QVERIFY(page.size() <= ProviderPageSize);
        for (const QString& line : page)
            walked << NameOf(line);
        start = NameOf(page.last());
    }
    QCOMPARE(walked, expected);

    // The first page is full; the page backward from the first name of the second page is the
    // first page in reverse.
    const QStringList first = Page(c, QString(), 1);
    QCOMPARE(first.size(), ProviderPageSize);
    const QStringList second = Page(c, NameOf(first.last()), 1);
    QCOMPARE(NameOf(second.first()), expected.at(ProviderPageSize));
    QStringList back = Page(c, NameOf(second.first()), -1);
    std::reverse(back.begin(), back.end());
    QCOMPARE(back, first);

    // Backward from an empty start text: the end of the list, last name first.
    const QStringList end = Page(c, QString(), -1);
    QCOMPARE(end.size(), ProviderPageSize);
    QCOMPARE(NameOf(end.first()), expected.last());
    QCOMPARE(NameOf(end.last()), expected.at(expected.size() - ProviderPageSize));
    // Backward from before the first name gives nothing.
    QVERIFY(Page(c, expected.first(), -1).isEmpty());
}

void TestDbOrders::providerPageListsAliasesAndOnlyActiveProviders() {
    Store store;
    // An inactive provider's alias is not listed either.
    AddAlias(*store.db, PersonNamed(*store.db, u"PRESTON,WALTER G"_s), u"PRESTON,WALT"_s,
             u"PRESTON,WALTER G"_s);
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QStringList page = Page(c, QString(), 1);
    QStringList names;
    for (const QString& line : page)
        names << NameOf(line);
    QCOMPARE(names, ExpectedListing(*store.db));

    const qint64 barker = PersonNamed(*store.db, u"BARKER,THOMAS R"_s);
    QVERIFY(page.contains(QString::number(barker) + u"^BARKER,TOM <BARKER,THOMAS R>^PHYSICIAN"_s));
    QVERIFY(page.contains(QString::number(barker) + u"^BARKER,THOMAS R^PHYSICIAN"_s));
    QVERIFY(!names.contains(u"PRESTON,WALTER G"_s)); // inactive
    QVERIFY(!names.contains(u"PRESTON,WALT <PRESTON,WALTER G>"_s));
    QVERIFY(!names.contains(u"BRENNAN,CLAIRE M"_s)); // a user, not a provider

    // An alias is found by its own name: the page after "BARKER,THOMAS R" starts with the
    // alias "BARKER,TOM", which files after it.
    QCOMPARE(NameOf(Page(c, u"BARKER,THOMAS R"_s, 1).value(0)), u"BARKER,TOM <BARKER,THOMAS R>"_s);
}

void TestDbOrders::providerPageIgnoresCase() {
    Store store;
    for (const QString& name :
         {u"ALDER,ANN"_s, u"McAllister,Ian"_s, u"MACK,JOE"_s, u"mcbride,liz"_s, u"MEAD,SUE"_s})
        AddProvider(*store.db, name);
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QStringList after;
    for (const QString& line : Page(c, u"mac"_s, 1))
        after << NameOf(line);
    QCOMPARE(after.mid(0, 4),
             (QStringList{u"MACK,JOE"_s, u"McAllister,Ian"_s, u"mcbride,liz"_s, u"MEAD,SUE"_s}));
    QStringList before;
    for (const QString& line : Page(c, u"MCB"_s, -1))
        before << NameOf(line);
    QCOMPARE(before.mid(0, 2), (QStringList{u"McAllister,Ian"_s, u"MACK,JOE"_s}));
}

void TestDbOrders::providerPageFinishesEqualNames() {
    Store store;
    // Names that sort before every demo name, a run of three equal names across the page end.
    QList<qint64> same;
    for (int i = 0; i < ProviderPageSize - 1; ++i)
        AddProvider(*store.db, QStringLiteral("AAA,PERSON %1").arg(i, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 3; ++i)
        same << AddProvider(*store.db, u"AAB,SAME NAME"_s);
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QStringList first = Page(c, QString(), 1);
    QCOMPARE(first.size(), ProviderPageSize + 2);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(first.at(ProviderPageSize - 1 + i).section(u'^', 0, 0), QString::number(same.at(i)));
    QVERIFY(NameOf(Page(c, NameOf(first.last()), 1).value(0)) != u"AAB,SAME NAME"_s);
}

void TestDbOrders::providerPageRefusesBadParameters() {
    Store store;
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QVERIFY(c.Call(u"QXWU NEWPERS"_s, {Lit(QString()), Lit(u"up"_s), Lit(u"PROVIDER"_s)})
                .data.startsWith(ErrorMark()));
    QVERIFY(c.Call(u"QXWU NEWPERS"_s, {Lit(QString()), Lit(u"1"_s), Lit(u"PATIENT"_s)})
                .data.startsWith(ErrorMark()));
    // Text that would be SQL is only a start text.
    QVERIFY(!Page(c, u"' OR 1=1 --"_s, 1).isEmpty());
}

void TestDbOrders::qualifyingOrders_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("orderedAt");
    QTest::addColumn<bool>("listed");
    // The range asked below: 1 Mar 2024 to 31 Mar 2024, whole days.
    const qint64 first = DateKey(2024, 3, 1), last = DateKey(2024, 3, 31);
    QTest::newRow("active inside") << 1 << DateKey(2024, 3, 15, 10, 30) << true;
    QTest::newRow("pending inside") << 2 << DateKey(2024, 3, 15) << true;
    QTest::newRow("hold inside") << 3 << DateKey(2024, 3, 15) << true;
    QTest::newRow("discontinued") << 4 << DateKey(2024, 3, 15) << false;
    QTest::newRow("complete") << 5 << DateKey(2024, 3, 15) << false;
    QTest::newRow("expired") << 6 << DateKey(2024, 3, 15) << false;
    QTest::newRow("cancelled") << 7 << DateKey(2024, 3, 15) << false;
    QTest::newRow("first day midnight") << 1 << first << true;
    QTest::newRow("last day 23:59:59") << 1 << last + 235959 << true;
    QTest::newRow("day before, late") << 1 << DateKey(2024, 2, 29, 23, 59, 59) << false;
    QTest::newRow("day after, midnight") << 1 << DateKey(2024, 4, 1) << false;
}

void TestDbOrders::qualifyingOrders() {
    QFETCH(int, status);
    QFETCH(qint64, orderedAt);
    QFETCH(bool, listed);
    Store store;
    const qint64 provider = AddProvider(*store.db, u"TESTER,PROVIDER"_s);
    const qint64 other = AddProvider(*store.db, u"OTHER,PROVIDER"_s);
    const qint64 patient = AddPatient(*store.db, u"PATIENT,ONE"_s);
    const qint64 order = AddOrder(*store.db, patient, provider, status, orderedAt);
    AddOrder(*store.db, patient, other, 1, DateKey(2024, 3, 15)); // another provider's
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    // The stop date carries a time: the range is still whole days.
    const QStringList lines =
        c.Lines(u"QXQ3 EN"_s, {Lit(QString::number(provider)), Lit(u"3240301"_s), Lit(u"3240331.08"_s)});
    if (listed)
        QCOMPARE(lines, QStringList{u"PATIENT,ONE^%1^%2"_s.arg(patient).arg(order)});
    else
        QCOMPARE(lines, QStringList());
}

void TestDbOrders::ordersSortedByPatientThenDate() {
    Store store;
    const qint64 provider = AddProvider(*store.db, u"TESTER,PROVIDER"_s);
    const qint64 zed = AddPatient(*store.db, u"ZED,ZOE"_s);
    const qint64 abe = AddPatient(*store.db, u"ABE,AL"_s);
    const qint64 z1 = AddOrder(*store.db, zed, provider, 1, DateKey(2024, 1, 1));
    const qint64 a2 = AddOrder(*store.db, abe, provider, 2, DateKey(2024, 5, 2));
    const qint64 a1 = AddOrder(*store.db, abe, provider, 3, DateKey(2024, 5, 1, 23));
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QStringList lines =
        c.Lines(u"QXQ3 EN"_s, {Lit(QString::number(provider)), Lit(u"3240101"_s), Lit(u"3241231"_s)});
    QCOMPARE(lines, (QStringList{u"ABE,AL^%1^%2"_s.arg(abe).arg(a1), u"ABE,AL^%1^%2"_s.arg(abe).arg(a2),
                                 u"ZED,ZOE^%1^%2"_s.arg(zed).arg(z1)}));
    // Start after stop: nothing qualifies.
    QCOMPARE(c.Lines(u"QXQ3 EN"_s, {Lit(QString::number(provider)), Lit(u"3241231"_s), Lit(u"3240101"_s)}),
             QStringList());
}

void TestDbOrders::ordersRefuseBadParameters() {
    Store store;
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    for (const auto& params : {QList<RpcParam>{Lit(u"x"_s), Lit(u"3240101"_s), Lit(u"3241231"_s)},
                               QList<RpcParam>{Lit(u"5"_s), Lit(u"3241301"_s), Lit(u"3241231"_s)},
                               QList<RpcParam>{Lit(u"5"_s), Lit(u"3240101"_s), Lit(u"2024-12-31"_s)},
                               QList<RpcParam>{Lit(u"5"_s)}})
        QVERIFY(c.Call(u"QXQ3 EN"_s, params).data.startsWith(ErrorMark()));
}

void TestDbOrders::transferReasons_data() {
    // Placeholders filled by the test: O order, D done order, A old, B new, I inactive,
    // U a user who is no provider, R the requester (the signed-on user).
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("result");
    QTest::newRow("moved") << u"O^A^B^R^3241231"_s << u"O^1"_s;
    QTest::newRow("moved, effective with time") << u"O^A^B^R^3241231.1200"_s << u"O^1"_s;
    QTest::newRow("order unknown") << u"99999^A^B^R^3241231"_s << u"99999^0^order unknown"_s;
    QTest::newRow("not held by old") << u"O^B^A^R^3241231"_s << u"O^0^not held by the old provider"_s;
    QTest::newRow("no longer qualifying") << u"D^A^B^R^3241231"_s << u"D^0^no longer qualifying"_s;
    QTest::newRow("new provider unknown") << u"O^A^99999^R^3241231"_s << u"O^0^new provider unknown"_s;
    QTest::newRow("new is no provider") << u"O^A^U^R^3241231"_s << u"O^0^new provider unknown"_s;
    QTest::newRow("new provider inactive") << u"O^A^I^R^3241231"_s << u"O^0^new provider inactive"_s;
    QTest::newRow("new equals old") << u"O^A^A^R^3241231"_s << u"O^0^new provider equal to the old one"_s;
    QTest::newRow("requester another user")
        << u"O^A^B^U^3241231"_s << u"O^0^requester not the signed-on user"_s;
    QTest::newRow("bad date") << u"O^A^B^R^3241332"_s << u"O^0^bad date"_s;
    QTest::newRow("date text") << u"O^A^B^R^12/31/2024"_s << u"O^0^bad date"_s;
    QTest::newRow("too few pieces") << u"O^A^B^R"_s << u"O^0^malformed line"_s;
    QTest::newRow("too many pieces") << u"O^A^B^R^3241231^X"_s << u"O^0^malformed line"_s;
    QTest::newRow("letters") << u"O^A^x^R^3241231"_s << u"O^0^malformed line"_s;
    QTest::newRow("negative") << u"-5^A^B^R^3241231"_s << u"-5^0^malformed line"_s;
    QTest::newRow("empty") << QString() << u"^0^malformed line"_s;
    QTest::newRow("line break") << u"4\r\n5^A^B^R^3241231"_s << u"4??5^0^malformed line"_s;
}

void TestDbOrders::transferReasons() {
    QFETCH(QString, request);
    QFETCH(QString, result);
    Store store;
    Database& db = *store.db;
    const qint64 a = AddProvider(db, u"OLD,PROVIDER"_s);
    const qint64 b = AddProvider(db, u"NEW,PROVIDER"_s);
    const qint64 inactive = AddProvider(db, u"GONE,PROVIDER"_s, false);
    const qint64 patient = AddPatient(db, u"PATIENT,ONE"_s);
    const qint64 order = AddOrder(db, patient, a, 1, DateKey(2024, 6, 1));
    const qint64 done = AddOrder(db, patient, a, 5, DateKey(2024, 6, 1));
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const qint64 other = PersonNamed(db, u"OKAFOR,DANIEL"_s);
    auto fill = [&](QString text) {
        const QList<std::pair<QString, qint64>> names{
            {u"O"_s, order}, {u"D"_s, done},         {u"A"_s, a}, {u"B"_s, b}, {u"I"_s, inactive},
            {u"U"_s, other}, {u"R"_s, c.session.duz}};
        QStringList pieces = text.split(u'^');
        for (QString& piece : pieces)
            for (const auto& [key, value] : names)
                if (piece == key)
                    piece = QString::number(value);
        return pieces.join(u'^');
    };
    const QStringList lines = c.Lines(u"QXQ3 XFER"_s, {ListOf({fill(request)})});
    QCOMPARE(lines, QStringList{fill(result)});
    const bool moved = result.endsWith(u"^1"_s);
    QCOMPARE(HolderOf(db, order), moved ? b : a);
    QCOMPARE(HolderOf(db, done), a);
    Query audit = db.Prepare("SELECT order_ien, from_provider, to_provider, requester, effective, moved_at"
                             " FROM order_transfer");
    if (!moved) {
        QVERIFY(!audit.Step());
        return;
    }
    QVERIFY(audit.Step());
    QCOMPARE(audit.Int(0), order);
    QCOMPARE(audit.Int(1), a);
    QCOMPARE(audit.Int(2), b);
    QCOMPARE(audit.Int(3), c.session.duz);
    QCOMPARE(audit.Int(4), *ParseDateNumber(fill(request).section(u'^', 4)));
    QVERIFY(qAbs(DateTimeOfKey(audit.Int(5)).secsTo(QDateTime::currentDateTime())) < 120);
    QVERIFY(!audit.Step());
}

void TestDbOrders::transferRepeatedRequest() {
    Store store;
    Database& db = *store.db;
    const qint64 a = AddProvider(db, u"OLD,PROVIDER"_s);
    const qint64 b = AddProvider(db, u"NEW,PROVIDER"_s);
    const qint64 order = AddOrder(db, AddPatient(db, u"PATIENT,ONE"_s), a, 1, DateKey(2024, 6, 1));
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QString line = u"%1^%2^%3^%4^3241231"_s.arg(order).arg(a).arg(b).arg(c.session.duz);
    QCOMPARE(c.Lines(u"QXQ3 XFER"_s, {ListOf({line, line})}),
             (QStringList{u"%1^1"_s.arg(order), u"%1^0^not held by the old provider"_s.arg(order)}));
    QCOMPARE(c.Lines(u"QXQ3 XFER"_s, {ListOf({line})}),
             QStringList{u"%1^0^not held by the old provider"_s.arg(order)});
    QCOMPARE(AuditRows(db, order), 1);
    QCOMPARE(HolderOf(db, order), b);
}

void TestDbOrders::transferBatchInOrderWithAudit() {
    Store store;
    Database& db = *store.db;
    const qint64 a = AddProvider(db, u"OLD,PROVIDER"_s);
    const qint64 b = AddProvider(db, u"NEW,PROVIDER"_s);
    const qint64 patient = AddPatient(db, u"PATIENT,ONE"_s);
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QStringList requests, expected;
    QList<qint64> orders;
    for (int i = 0; i < 300; ++i) {
        const bool good = i % 3 != 0;
        const qint64 order = AddOrder(db, patient, good ? a : b, 1, DateKey(2024, 6, 1));
        orders << order;
        requests << u"%1^%2^%3^%4^3241231"_s.arg(order).arg(a).arg(b).arg(c.session.duz);
        expected << (good ? u"%1^1"_s.arg(order) : u"%1^0^not held by the old provider"_s.arg(order));
    }
    QCOMPARE(c.Lines(u"QXQ3 XFER"_s, {ListOf(requests)}), expected);
    for (int i = 0; i < orders.size(); ++i) {
        QCOMPARE(HolderOf(db, orders.at(i)), b);
        QCOMPARE(AuditRows(db, orders.at(i)), i % 3 != 0 ? 1 : 0);
    }
    // The engine then fetches again: the moved orders are the new provider's.
    const QStringList fetched =
        c.Lines(u"QXQ3 EN"_s, {Lit(QString::number(b)), Lit(u"3240101"_s), Lit(u"3241231"_s)});
    QCOMPARE(fetched.size(), orders.size());
    QVERIFY(c.Lines(u"QXQ3 EN"_s, {Lit(QString::number(a)), Lit(u"3240101"_s), Lit(u"3241231"_s)}).isEmpty());
    QVERIFY(c.Lines(u"QXQ3 XFER"_s, {ListOf({})}).isEmpty());
}

void TestDbOrders::transferRefusesNonList() {
    Store store;
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QVERIFY(c.Call(u"QXQ3 XFER"_s, {Lit(u"1^2^3^4^3241231"_s)}).data.startsWith(ErrorMark()));
    QVERIFY(c.Call(u"QXQ3 XFER"_s).data.startsWith(ErrorMark()));
}

QTEST_GUILESS_MAIN(TestDbOrders)
#include "tst_db_orders.moc"
