// The order engine against the reference server's demo data: fetching a provider's qualifying
// orders, transferring them, the activity log's exact layout, and the date rules.

#include "app/ProviderEngine.h"

#include "ServerProcess.h"
#include "broker/TCallport.h"
#include "common/Pieces.h"
#include "common/VTDateTime.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/SignOn.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zevra;

namespace {
// A log entry added with true as its second argument gets an empty line and this line above its
// text; one added with false gets neither.
const QString Divider = QString(14, u'=');

// The log ends with a line break, so the last element is an empty string: "kept\r\n" splits into
// "kept" and "".
QStringList LogLines(const tOrderEngine& engine) {
    return engine.ActivityLog().split(u"\r\n"_s);
}
} // namespace

// Qt Test runs the slots in the order they are declared, between initTestCase and cleanupTestCase.
// Each test makes its own engine, but all share one server and one signed-on broker, so orders
// moved by one test stay moved for the next. That is why tests look up a provider with orders
// instead of naming one.
class TestProviderEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void freshEngine();
    void yearBefore_data();
    void yearBefore();
    void dateSettersClearOnlyOnChange();
    void personFunctions();

    void fetchTransferAndRefetch();
    void failedRequestsAreCounted();
    void emptyRequestsMakeNoCall();
    void providerListPages();

private:
    // A demo provider with at least two patients' orders in the last three years.
    tPersonRecord ProviderWithOrders(tOrderEngine& engine);
    tPersonRecord OtherProvider(const tPersonRecord& not_);

    zevra::testing::ServerProcess FServer;
};

// The order matters: the server must run before its host and port can be used, and the application
// context is opened on the finished connection. A failed check here makes Qt Test skip the test
// functions.
void TestProviderEngine::initTestCase() {
    QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    EnsureSharedBroker().SetAccessVerifyCodes(u"DEMO1ADMIN;DEMO1ADMIN!"_s);
    ConnectBroker(FServer.Host(), FServer.Port(), false);
    QVERIFY(OpenAppContext(u"QX KOLT GUI CHART"_s));
}

void TestProviderEngine::cleanupTestCase() {
    FinalizeQXNet();
}

void TestProviderEngine::freshEngine() {
    const tOrderEngine engine;
    QVERIFY(engine.ActivityLog().isEmpty());
    QVERIFY(engine.Orders().isEmpty());
    // No provider is marked by the text "0", not by an empty IEN.
    QCOMPARE(engine.CurrentProvider().IEN, u"0"_s);
    QVERIFY(engine.CurrentProvider().name.isEmpty());
    QCOMPARE(engine.DateStop(), QDate::currentDate());
    QCOMPARE(engine.DateStart(), tOrderEngine::YearBefore(QDate::currentDate()));
}

void TestProviderEngine::yearBefore_data() {
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("ordinary day") << QDate(2026, 12, 21) << QDate(2025, 12, 21);
    // 2023 has no 29 February, so the day falls back to the 28th; going back 365 days would give 1
    // March.
    QTest::newRow("29 Feb") << QDate(2024, 2, 29) << QDate(2023, 2, 28);
    // 2024 has 366 days, so going back 365 days would give 2 January; this row tells a calendar
    // year from a fixed count of days.
    QTest::newRow("1 Jan") << QDate(2025, 1, 1) << QDate(2024, 1, 1);
    QTest::newRow("31 Mar into a leap year") << QDate(2025, 3, 31) << QDate(2024, 3, 31);
}

void TestProviderEngine::yearBefore() {
    QFETCH(QDate, day);
    QFETCH(QDate, expected);
    QCOMPARE(tOrderEngine::YearBefore(day), expected);
}

void TestProviderEngine::dateSettersClearOnlyOnChange() {
    tOrderEngine engine;
    engine.AddActivity(u"kept"_s, false);
    // Setting a date to the value it already has must leave the log alone.
    engine.setDateStart(engine.DateStart());
    engine.setDateStop(engine.DateStop());
    QCOMPARE(engine.ActivityLog(), u"kept\r\n"_s);

    engine.setDateStart(engine.DateStart().addDays(-1));
    QVERIFY(engine.ActivityLog().isEmpty());

    engine.AddActivity(u"kept again"_s, true);
    engine.SetCurrentProvider({u"SOMEONE"_s, u"12"_s}); // a new provider clears nothing
    // Only the second entry is here, because the changed start date removed "kept".
    QCOMPARE(engine.ActivityLog(), u"\r\n"_s + Divider + u"\r\nkept again\r\n"_s);
    engine.setDateStop(engine.DateStop().addDays(-1));
    QVERIFY(engine.ActivityLog().isEmpty());
}

void TestProviderEngine::personFunctions() {
    tPersonRecord person;
    QVERIFY(!isValidPerson(person));
    setPerson(person, u"DOE,JANE"_s, u""_s);
    QVERIFY(isValidPerson(person)); // only "0" means no person
    setPerson(person, u"DOE,JANE"_s, u"1001"_s);
    QCOMPARE(person.name, u"DOE,JANE"_s);
    clearPerson(person);
    QVERIFY(person.name.isEmpty());
    QCOMPARE(person.IEN, u"0"_s);
}

// Set the engine's dates before calling this, since they decide which orders qualify. On success
// the engine is left on the returned provider with its orders loaded, and callers read them from
// there. If no provider on the first page has two orders, the result is an empty record that
// isValidPerson rejects.
tPersonRecord TestProviderEngine::ProviderWithOrders(tOrderEngine& engine) {
    const QStringList page = getProviderListPage(QString(), 1);
    for (const QString& line : page) {
        // A page line has the IEN first and the name second, while the record takes the name
        // first.
        engine.SetCurrentProvider({PieceOf(line, u'^', 2), PieceOf(line, u'^', 1)});
        if (engine.getProviderOrdersFromServer() && engine.Orders().size() >= 2) {
            return engine.CurrentProvider();
        }
    }
    return {};
}

tPersonRecord TestProviderEngine::OtherProvider(const tPersonRecord& not_) {
    const QStringList page = getProviderListPage(QString(), 1);
    for (const QString& line : page) {
        const QString ien = PieceOf(line, u'^', 1);
        // Comparing IENs rather than names also rules out an alias line, which carries the same
        // person's IEN under another name.
        if (ien != not_.IEN && !PieceOf(line, u'^', 2).contains(u'<')) {
            return {PieceOf(line, u'^', 2), ien};
        }
    }
    return {};
}

void TestProviderEngine::fetchTransferAndRefetch() {
    tOrderEngine engine;
    engine.setDateStart(QDate::currentDate().addYears(-3));
    const tPersonRecord from = ProviderWithOrders(engine);
    QVERIFY2(isValidPerson(from), "the demo data has a provider with orders");
    const tPersonRecord to = OtherProvider(from);
    QVERIFY(isValidPerson(to));

    // Start the log afresh for an exact comparison: a changed date clears it.
    engine.setDateStop(QDate::currentDate().addDays(1));
    // Whoever shows the orders hears once that the new ones are coming, before they are made.
    int arriving = 0;
    // No list has size -1, so finding 0 later proves that the callback ran and saw an empty list.
    qsizetype ordersWhenArriving = -1;
    engine.OnOrdersArriving = [&] {
        ++arriving;
        ordersWhenArriving = engine.Orders().size();
    };
    QVERIFY(engine.getProviderOrdersFromServer());
    engine.OnOrdersArriving = nullptr;
    QCOMPARE(arriving, 1);
    QCOMPARE(ordersWhenArriving, 0);
    // A copy, because the later fetches change the engine's list while the counts are still
    // compared with this one.
    const tOrderRecords before = engine.Orders();
    QVERIFY(!before.isEmpty());
    for (const tOrderRecord& order : before) {
        QVERIFY(!order.Patient.name.isEmpty());
        QVERIFY(!order.OrderIEN.isEmpty());
    }

    const QString patient = before.first().Patient.IEN;
    const tOrderRecords patientOrders = engine.ordersForPatient(patient);
    QVERIFY(!patientOrders.isEmpty());
    for (const tOrderRecord& order : patientOrders) {
        QCOMPARE(order.Patient.IEN, patient);
    }
    QVERIFY(engine.ordersForPatient(u"0"_s + patient).isEmpty()); // exact text, no number match

    tReassignOrderRecords requests;
    for (const tOrderRecord& order : patientOrders) {
        // One request per order: date, user, order, old provider, new provider. The log writes
        // them in another order, checked below.
        requests.append(
            {engine.DateStop(), SharedBroker()->User().DUZ(), order.OrderIEN, from.IEN, to.IEN, {}});
    }
    // The result is the number of requests that failed.
    QCOMPARE(engine.reassignOrders(requests), 0);

    const QStringList log = LogLines(engine);
    QCOMPARE(log.at(0), QString());
    QCOMPARE(log.at(1), Divider);
    QCOMPARE(log.at(2), u"Calling server to get list of qualifying orders"_s);
    // Three heading lines, then one line per order: with 5 orders the next entry starts at index
    // 8.
    int line = 3 + int(before.size());
    QCOMPARE(log.at(line++), QString());
    QCOMPARE(log.at(line++), Divider);
    QCOMPARE(log.at(line++), u"Reassigning Orders..."_s);
    const QString firstRequest = log.at(line);
    QCOMPARE(firstRequest, u"%1^%2^%3^%4^%5"_s.arg(
                               patientOrders.first().OrderIEN, from.IEN, to.IEN, SharedBroker()->User().DUZ(),
                               FloatParamText(ToVTDateTime(engine.DateStop().startOfDay()))));
    // Only the first request is compared in full; this steps over all of them.
    line += int(requests.size());
    // A divided entry brings one empty line itself; the other follows the list of requests.
    QCOMPARE(log.at(line++), QString());
    QCOMPARE(log.at(line++), QString());
    QCOMPARE(log.at(line++), Divider);
    QCOMPARE(log.at(line++), u"QXQ3 XFER results"_s);
    QCOMPARE(log.at(line++), patientOrders.first().OrderIEN + u"^1"_s);

    QVERIFY(engine.getProviderOrdersFromServer());
    QVERIFY(engine.ordersForPatient(patient).isEmpty());
    QCOMPARE(engine.Orders().size(), before.size() - patientOrders.size());

    engine.SetCurrentProvider(to);
    QVERIFY(engine.getProviderOrdersFromServer());
    // This holds only if the receiving provider had no qualifying orders for this patient before.
    QCOMPARE(engine.ordersForPatient(patient).size(), patientOrders.size());
}

void TestProviderEngine::failedRequestsAreCounted() {
    tOrderEngine engine;
    engine.setDateStart(QDate::currentDate().addYears(-3));
    const tPersonRecord from = ProviderWithOrders(engine);
    QVERIFY(isValidPerson(from));
    const tPersonRecord to = OtherProvider(from);
    const QString duz = SharedBroker()->User().DUZ();
    const tOrderRecord good = engine.Orders().first();
    tReassignOrderRecords requests{
        {engine.DateStop(), duz, good.OrderIEN, from.IEN, to.IEN, {}},
        {engine.DateStop(), duz, u"999999999"_s, from.IEN, to.IEN, {}}, // no such order
        {engine.DateStop(), duz, good.OrderIEN, from.IEN, to.IEN, {}},  // already moved by the first
    };
    // The unknown order and the repeated one fail, while the first request still succeeds, so one
    // failure does not reject the batch.
    QCOMPARE(engine.reassignOrders(requests), 2);
    QVERIFY(engine.ActivityLog().contains(u"QXQ3 XFER results"_s));
}

void TestProviderEngine::emptyRequestsMakeNoCall() {
    tOrderEngine engine;
    QCOMPARE(engine.reassignOrders({}), 0);
    // The log stops after the heading, with no results entry.
    QCOMPARE(engine.ActivityLog(), u"\r\n"_s + Divider + u"\r\nReassigning Orders...\r\n"_s);
}

void TestProviderEngine::providerListPages() {
    const QStringList forward = getProviderListPage(QString(), 1);
    QVERIFY(forward.size() >= 2);
    for (const QString& line : forward) {
        QVERIFY(!PieceOf(line, u'^', 1).isEmpty());
        QVERIFY(!PieceOf(line, u'^', 2).isEmpty());
    }
    // The page after the first name starts with the second one.
    const QString firstName = PieceOf(forward.first(), u'^', 2);
    const QStringList next = getProviderListPage(firstName, 1);
    QVERIFY(!next.isEmpty());
    // The starting name is exclusive, so its own line must not come back.
    QVERIFY(!next.contains(forward.first()));
}

// This creates an application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestProviderEngine)
#include "tst_providerengine.moc"
