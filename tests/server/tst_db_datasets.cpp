// The demo data set and the generated one.

#include "tst_db_client.h"

#include "handlers/DateNumbers.h"

#include <QTest>

using namespace zevra;
using namespace zevra::server;
using namespace zevra::server::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

qint64 Scalar(Database& db, const char* sql) {
    Query q = db.Prepare(sql);
    return q.Step() ? q.Int(0) : -1;
}

// Every row that the generator decides, dates apart, as one text.
QString Contents(Database& db) {
    QString text;
    Query p = db.Prepare("SELECT ien, name, title, provider, active FROM person ORDER BY ien");
    while (p.Step())
        text += p.Text(0) + u'|' + p.Text(1) + u'|' + p.Text(2) + u'|' + p.Text(3) + p.Text(4) + u'\n';
    Query a = db.Prepare("SELECT person, label FROM alias ORDER BY id");
    while (a.Step())
        text += a.Text(0) + u'|' + a.Text(1) + u'\n';
    Query o = db.Prepare("SELECT ien, patient, provider, status FROM clinical_order ORDER BY ien");
    while (o.Step())
        text += o.Text(0) + u'|' + o.Text(1) + u'|' + o.Text(2) + u'|' + o.Text(3) + u'\n';
    return text;
}

} // namespace

class TestDbDataSets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void demoData();
    void generatedDataIsDeterministic();
    void generatedOrdersBelongToTheFirstProvider();
    void refusesAFilledStore();
};

void TestDbDataSets::demoData() {
    Store store;
    Database& db = *store.db;
    const qint64 providers = Scalar(db, "SELECT count(*) FROM person WHERE provider = 1 AND active = 1");
    QVERIFY(providers >= 10 && providers <= 14);
    QVERIFY(Scalar(db, "SELECT count(*) FROM alias") >= 2);
    QCOMPARE(Scalar(db, "SELECT count(*) FROM patient"), 40);
    QCOMPARE(Scalar(db, "SELECT count(*) FROM clinical_order"), 200);
    QVERIFY(Scalar(db, "SELECT count(*) FROM clinical_order WHERE status IN (1, 2, 3)") > 100);
    // Every name is LAST,FIRST.
    QCOMPARE(Scalar(db, "SELECT count(*) FROM person WHERE instr(name, ',') = 0"), 0);
    QCOMPARE(Scalar(db, "SELECT count(*) FROM patient WHERE instr(name, ',') = 0"), 0);
    // Within the two years before today.
    const qint64 today = DateKeyOf(QDate::currentDate());
    QVERIFY(Scalar(db, "SELECT min(ordered_at) FROM clinical_order") >=
            DateKeyOf(QDate::currentDate().addDays(-730)));
    QVERIFY(Scalar(db, "SELECT max(ordered_at) FROM clinical_order") < today + KeysPerDay);
    // Spread: orders in each of the two years.
    QVERIFY(Scalar(db, "SELECT count(DISTINCT ordered_at / 100000000) FROM clinical_order") >= 12);

    // The four users and what each is for.
    Client admin = store.NewClient();
    QVERIFY(admin.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QCOMPARE(admin.Lines(u"JMS DIVISION GET"_s).value(0), u"0"_s);
    Client multi = store.NewClient();
    QVERIFY(multi.SignOnInContext(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s));
    const QStringList divisions = multi.Lines(u"JMS DIVISION GET"_s);
    QCOMPARE(divisions.value(0), u"2"_s);
    QCOMPARE(divisions.filter(QRegularExpression(u"\\^1$"_s)).size(), 1); // one default
    Client expired = store.NewClient();
    QCOMPARE(expired.SignOn(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s).value(2), u"1"_s);
    Client noContext = store.NewClient();
    QVERIFY(noContext.SignOn(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s).value(0).toLongLong() > 0);
    QVERIFY(!noContext.SignOnInContext(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s));
}

void TestDbDataSets::generatedDataIsDeterministic() {
    const GenerateSpec spec{3000, 60, 500, 7};
    Store first(false), second(false), other(false);
    GenerateData(*first.db, spec);
    GenerateData(*second.db, spec);
    GenerateData(*other.db, GenerateSpec{3000, 60, 500, 8});
    QCOMPARE(Contents(*first.db), Contents(*second.db));
    QVERIFY(Contents(*first.db) != Contents(*other.db));
    QCOMPARE(Scalar(*first.db, "SELECT count(*) FROM person WHERE provider = 1"), 3000);
    QCOMPARE(Scalar(*first.db, "SELECT count(*) FROM alias"), 3);
    // Generated persons have no sign-on codes; the demo users do.
    QCOMPARE(Scalar(*first.db, "SELECT count(*) FROM signon_user"), 4);
}

void TestDbDataSets::generatedOrdersBelongToTheFirstProvider() {
    Store store(false);
    GenerateData(*store.db, GenerateSpec{200, 40, 1000, 1});
    Database& db = *store.db;
    QCOMPARE(Scalar(db, "SELECT count(DISTINCT provider) FROM clinical_order"), 1);
    QCOMPARE(Scalar(db, "SELECT count(DISTINCT patient) FROM clinical_order"), 40);
    QCOMPARE(Scalar(db, "SELECT count(*) FROM clinical_order WHERE status IN (1, 2, 3)"), 1000);
    const qint64 provider = Scalar(db, "SELECT provider FROM clinical_order LIMIT 1");
    QCOMPARE(provider, Scalar(db, "SELECT min(ien) FROM person WHERE provider = 1"));

    // Every one of them is listed for a range over the last two years.
    Client c = store.NewClient();
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    const QString from = DateNumberText(DateKeyOf(QDate::currentDate().addDays(-731)));
    const QString to = DateNumberText(DateKeyOf(QDate::currentDate()));
    QCOMPARE(c.Lines(u"QXQ3 EN"_s, {Lit(QString::number(provider)), Lit(from), Lit(to)}).size(), 1000);
}

void TestDbDataSets::refusesAFilledStore() {
    Store store;
    QVERIFY(!IsEmpty(*store.db));
    QVERIFY_THROWS_EXCEPTION(EZevraError, FillDemoData(*store.db));
    QVERIFY_THROWS_EXCEPTION(EZevraError, GenerateData(*store.db, GenerateSpec{10, 10, 10, 1}));
    QCOMPARE(Scalar(*store.db, "SELECT count(*) FROM clinical_order"), 200);
    Store empty(false);
    QVERIFY(IsEmpty(*empty.db));
    QVERIFY_THROWS_EXCEPTION(EZevraError, GenerateData(*empty.db, GenerateSpec{0, 10, 10, 1}));
    QVERIFY(IsEmpty(*empty.db));
}

QTEST_GUILESS_MAIN(TestDbDataSets)
#include "tst_db_datasets.moc"
