// The tool's application procedures through the project's broker against the real zevra-server:
// a provider's orders ("QXQ3 EN"), their transfer ("QXQ3 XFER") and the refreshed lists, the
// provider list ("QXWU NEWPERS") paged both ways across page boundaries, and typed dates
// ("QXWU DT") against the client's own date numbers.

#include "E2eDatabase.h"
#include "E2eSupport.h"

#include "broker/TCallport.h"
#include "common/Pieces.h"
#include "common/VTDateTime.h"
#include "fixtures/ScriptedUserInterface.h"
#include "fixtures/ServerProcess.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <QSet>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::StringLiterals;

namespace {

// The number of lines expected in a full page of providers. The paging tests also use it to find
// the page boundaries in the joined list.
constexpr int PageSize = 44;

// One line of the provider list, "ien^name^title". The name doubles as the starting point for
// asking for the next page.
struct ProviderLine {
    QString ien;
    QString name;
    QString title;
};

QList<ProviderLine> ProviderLines(const QStringList& lines) {
    QList<ProviderLine> result;
    for (const QString& line : lines)
        result << ProviderLine{PieceOf(line, u'^', 1), PieceOf(line, u'^', 2), PieceOf(line, u'^', 3)};
    return result;
}

// One line of a provider's order list, "patientName^patient^order". The order number is the third
// piece, and transfer requests and their result lines begin with it.
struct OrderLine {
    QString patientName;
    QString patient;
    QString order;
};

QList<OrderLine> OrderLines(const QStringList& lines) {
    QList<OrderLine> result;
    for (const QString& line : lines)
        result << OrderLine{PieceOf(line, u'^', 1), PieceOf(line, u'^', 2), PieceOf(line, u'^', 3)};
    return result;
}

// Keeps the sequence of the lines, so comparing two of these lists checks their sorting as well as
// their content.
QStringList OrdersOf(const QList<OrderLine>& lines) {
    QStringList orders;
    for (const OrderLine& line : lines)
        orders << line.order;
    return orders;
}

} // namespace

// Two servers run for the whole class: one with demo data for orders and dates, one with generated
// persons for paging. Order transfers are made in one test only, which is why it can count the
// rows of the whole audit table.
class TestE2eOrders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fetchTransferAndRefetch();
    void providerPagesForwardAndBackward();
    void providerPagesIgnoreCase();
    void typedDates_data();
    void typedDates();
    void serverClockAlone();

private:
    QStringList Page(TCallport& broker, const QString& start, int direction);
    QStringList Orders(TCallport& broker, const QString& provider);

    // Members are destroyed in reverse order, so the connections go before the user interface and
    // the servers they were made with.
    ServerProcess FDemo;
    ServerProcess FGenerated; // more than a page of providers
    std::unique_ptr<ScriptedUserInterface> FUi;
    std::unique_ptr<TCallport> FBroker;
    std::unique_ptr<TCallport> FDateBroker; // one connection serves every typed date
};

// When a check fails here, Qt Test skips the test functions, so they can rely on both servers
// having started.
void TestE2eOrders::initTestCase() {
    QVERIFY2(FDemo.Start(), qPrintable(FDemo.ErrorText()));
    ServerProcess::Options generated;
    generated.demo = false;
    generated.extraArguments = {u"--generate"_s, u"persons=300,patients=10,orders=0,seed=7"_s};
    QVERIFY2(FGenerated.Start(generated), qPrintable(FGenerated.ErrorText()));
}

// The date connection outlives the single tests and is closed here, while its server is still
// running.
void TestE2eOrders::cleanupTestCase() {
    FDateBroker.reset();
}

// Runs before each test function and also before each row of typed dates. The installed pointer
// does not own the interface; FUi does.
void TestE2eOrders::init() {
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    InstallSignOn();
}

// The order matters: the connection closes while the interface is still installed, and the
// installed pointer is cleared before FUi destroys the object, so it is not left dangling.
void TestE2eOrders::cleanup() {
    FBroker.reset();
    InstallUserInterface(nullptr);
    TCallport::SetSignOnEntry({});
    FUi.reset();
}

// Direction 1 goes up the alphabet from the start name and -1 goes down. An empty start means the
// beginning of the list for 1 and its end for -1.
QStringList TestE2eOrders::Page(TCallport& broker, const QString& start, int direction) {
    return CallWithLiterals(broker, u"QXWU NEWPERS"_s, {start, QString::number(direction), u"PROVIDER"_s});
}

QStringList TestE2eOrders::Orders(TCallport& broker, const QString& provider) {
    // Wider than the two years of demo orders, in whole days.
    const QDate today = QDate::currentDate();
    // Two years are at most 731 days, so going back 800 leaves a margin.
    return CallWithLiterals(
        broker, u"QXQ3 EN"_s,
        {provider, NumberText(DayNumber(today.addDays(-800))), NumberText(DayNumber(today))});
}

void TestE2eOrders::fetchTransferAndRefetch() {
    QString why;
    FBroker = SignedOnInContext(FDemo, Admin(), &why);
    QVERIFY2(FBroker, qPrintable(why));
    TCallport& broker = *FBroker;
    const QString duz = broker.User().DUZ();

    QString oldProvider, newProvider;
    // Both providers are looked up by name on the first page alone, since their numbers are not
    // fixed in the test. The check below fails if either is not on that page.
    for (const ProviderLine& p : ProviderLines(Page(broker, QString(), 1))) {
        if (p.name == u"ABERNATHY,LAURA J")
            oldProvider = p.ien;
        else if (p.name == u"CHEN,WEI")
            newProvider = p.ien;
    }
    QVERIFY(!oldProvider.isEmpty() && !newProvider.isEmpty());

    const QList<OrderLine> before = OrderLines(Orders(broker, oldProvider));
    const QList<OrderLine> newBefore = OrderLines(Orders(broker, newProvider));
    QVERIFY2(before.size() >= 6, qPrintable(QString::number(before.size())));
    QSet<QString> seen;
    for (qsizetype i = 0; i < before.size(); ++i) {
        QVERIFY(before.at(i).patient.toLongLong() > 0);
        QVERIFY(before.at(i).order.toLongLong() > 0);
        QVERIFY2(!seen.contains(before.at(i).order), qPrintable(before.at(i).order));
        seen.insert(before.at(i).order);
        if (i > 0) // by patient name
            QVERIFY(before.at(i - 1).patientName.compare(before.at(i).patientName, Qt::CaseInsensitive) <= 0);
    }

    // Move the orders of the first two patients; one more request names another requester.
    const QString firstPatient = before.at(0).patient;
    QString secondPatient;
    QList<OrderLine> moving, staying;
    // The second patient is set before the line is sorted, so that patient's first line already
    // goes to the moving list. With patients A, A, B, C, A the lines of A and B move and C stays.
    // While no second patient is known, the empty text matches no line, because the patient
    // numbers were checked to be above zero.
    for (const OrderLine& line : before) {
        if (secondPatient.isEmpty() && line.patient != firstPatient)
            secondPatient = line.patient;
        (line.patient == firstPatient || line.patient == secondPatient ? moving : staying) << line;
    }
    QVERIFY(!staying.isEmpty());
    const QString effective = NumberText(DayNumber(QDate::currentDate()));
    // Both lists grow in step, because the server answers with one line per request in the order
    // of the requests.
    QStringList requests, expected;
    for (const OrderLine& line : moving) {
        requests << line.order + u'^' + oldProvider + u'^' + newProvider + u'^' + duz + u'^' + effective;
        expected << line.order + u"^1"_s;
    }
    // Only the requester differs from a valid request: a user number of 5 gives 6. Putting it in
    // the same batch also shows that one refusal does not hold back the other moves.
    const QString impostor = QString::number(duz.toLongLong() + 1);
    requests << staying.at(0).order + u'^' + oldProvider + u'^' + newProvider + u'^' + impostor + u'^' +
                    effective;
    expected << staying.at(0).order + u"^0^requester not the signed-on user"_s;
    QCOMPARE(Transfer(broker, requests), expected);

    // The refreshed lists: gone from the old provider, present under the new one.
    const QList<OrderLine> after = OrderLines(Orders(broker, oldProvider));
    // The lists must agree in sequence too. The order named in the refused request is among those
    // staying, so this also shows that it was not moved.
    QCOMPARE(OrdersOf(after), OrdersOf(staying));
    const QList<OrderLine> newAfter = OrderLines(Orders(broker, newProvider));
    // The size rules out extra or lost orders at the new provider, and the loop then finds each
    // moved order with its patient unchanged.
    QCOMPARE(newAfter.size(), newBefore.size() + moving.size());
    for (const OrderLine& line : moving) {
        const auto found = std::find_if(newAfter.cbegin(), newAfter.cend(),
                                        [&line](const OrderLine& l) { return l.order == line.order; });
        QVERIFY2(found != newAfter.cend(), qPrintable(line.order));
        QCOMPARE(found->patient, line.patient);
        QCOMPARE(found->patientName, line.patientName);
    }

    // The same requests again: none of them is held by the old provider any more.
    requests.removeLast();
    // The request with the other requester is gone from the batch, so the requests left match the
    // moving lines one for one.
    QStringList again;
    for (const OrderLine& line : moving)
        again << line.order + u"^0^not held by the old provider"_s;
    QCOMPARE(Transfer(broker, requests), again);
    QCOMPARE(OrdersOf(OrderLines(Orders(broker, oldProvider))), OrdersOf(staying));

    // One audit row per move, with the signed-on user as requester.
    ReadOnlyDatabase db(FDemo.DatabasePath());
    QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
    for (const OrderLine& line : moving) {
        const QList<QVariantList> rows =
            db.Rows("SELECT from_provider, to_provider, requester FROM order_transfer WHERE order_ien = ?1",
                    {line.order.toLongLong()});
        // Exactly one row per order shows that the repeated requests, which were refused, left no
        // trace in the audit table.
        QCOMPARE(rows.size(), 1);
        // The outer parentheses keep the commas inside the braces from being read as separate
        // arguments of the macro.
        QCOMPARE(rows.at(0),
                 (QVariantList{oldProvider.toLongLong(), newProvider.toLongLong(), duz.toLongLong()}));
    }
    // Counting the whole table also covers the refused request for the order that stayed, which
    // must not have left a row.
    QCOMPARE(db.Scalar("SELECT COUNT(*) FROM order_transfer"), std::optional<qint64>(moving.size()));
}

void TestE2eOrders::providerPagesForwardAndBackward() {
    QString why;
    FBroker = SignedOnInContext(FGenerated, Admin(), &why);
    QVERIFY2(FBroker, qPrintable(why));
    TCallport& broker = *FBroker;

    // Forward from the start to the end, each page from the last name of the one before.
    QList<ProviderLine> forward;
    QList<int> pageSizes;
    QString start;
    // The guard ends the loop if paging stops advancing. In a good run an empty page ends it
    // first.
    for (int guard = 0; guard < 50; ++guard) {
        const QList<ProviderLine> page = ProviderLines(Page(broker, start, 1));
        if (page.isEmpty())
            break;
        pageSizes << int(page.size());
        forward += page;
        // The next page begins after this name. If the server gave the name again, the check for
        // repeated numbers below would fail.
        start = page.last().name;
    }
    QVERIFY2(pageSizes.size() >= 3, "more than two pages of providers");
    // With page sizes of 44, 44 and 20 this checks the first two and leaves out the last.
    for (qsizetype i = 0; i + 1 < pageSizes.size(); ++i)
        QCOMPARE(pageSizes.at(i), PageSize); // only the last page may be short
    QSet<QString> iens;
    for (qsizetype i = 0; i < forward.size(); ++i) {
        QVERIFY2(!iens.contains(forward.at(i).ien), qPrintable(forward.at(i).ien)); // no line twice
        iens.insert(forward.at(i).ien);
        QVERIFY(!forward.at(i).title.isEmpty());
        if (i > 0)
            QVERIFY2(forward.at(i - 1).name.compare(forward.at(i).name, Qt::CaseInsensitive) <= 0,
                     qPrintable(forward.at(i - 1).name + u" / "_s + forward.at(i).name));
    }
    // Every active provider, and only those.
    ReadOnlyDatabase db(FGenerated.DatabasePath());
    QVERIFY2(db.IsOpen(), qPrintable(db.ErrorText()));
    const std::optional<qint64> active =
        db.Scalar("SELECT COUNT(*) FROM person WHERE provider = 1 AND active = 1");
    // The numbers were found to be unique, so an equal count means that no provider was skipped at
    // a page boundary.
    QCOMPARE(std::optional<qint64>(forward.size()), active);
    QVERIFY(*active < 300); // some generated providers are inactive

    // Backward from the end: the same list in reverse.
    QList<ProviderLine> backward;
    // An empty start with direction -1 begins at the end of the list.
    start.clear();
    for (int guard = 0; guard < 50; ++guard) {
        const QList<ProviderLine> page = ProviderLines(Page(broker, start, -1));
        if (page.isEmpty())
            break;
        for (qsizetype i = 1; i < page.size(); ++i)
            QVERIFY(page.at(i - 1).name.compare(page.at(i).name, Qt::CaseInsensitive) >= 0);
        backward += page;
        start = page.last().name;
    }
    // Backward pages are cut at other places than forward ones: 100 providers would give 100 to
    // 57, 56 to 13 and 12 to 1. Comparing the whole reversed list therefore tests boundaries that
    // the forward run did not have.
    std::reverse(backward.begin(), backward.end());
    QCOMPARE(backward.size(), forward.size());
    for (qsizetype i = 0; i < forward.size(); ++i)
        QCOMPARE(backward.at(i).ien, forward.at(i).ien);

    // Across the first boundary: back from the first name of page 2 is page 1, reversed.
    const QList<ProviderLine> second = ProviderLines(Page(broker, forward.at(PageSize - 1).name, 1));
    // Index 43 holds the last provider of the first page, and asking from that name must start
    // with index 44.
    QCOMPARE(second.first().ien, forward.at(PageSize).ien);
    const QList<ProviderLine> back = ProviderLines(Page(broker, second.first().name, -1));
    QCOMPARE(back.size(), PageSize);
    for (int i = 0; i < PageSize; ++i)
        QCOMPARE(back.at(i).ien, forward.at(PageSize - 1 - i).ien);
}

// Asks for pages with the start name as stored and in lower case, and expects identical answers in
// both directions.
void TestE2eOrders::providerPagesIgnoreCase() {
    QString why;
    FBroker = SignedOnInContext(FGenerated, Admin(), &why);
    QVERIFY2(FBroker, qPrintable(why));
    TCallport& broker = *FBroker;
    const QStringList first = Page(broker, QString(), 1);
    QCOMPARE(first.size(), PageSize);
    const QString boundary = PieceOf(first.last(), u'^', 2);
    const QStringList next = Page(broker, boundary, 1);
    // Without this, two empty pages would compare as equal and prove nothing.
    QVERIFY(!next.isEmpty());
    QCOMPARE(Page(broker, boundary.toLower(), 1), next);
    QCOMPARE(Page(broker, PieceOf(next.first(), u'^', 2).toLower(), -1),
             Page(broker, PieceOf(next.first(), u'^', 2), -1));
}

void TestE2eOrders::typedDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind"); // "day": today + offset; "date": the date; "now"; "none": -1
    QTest::addColumn<int>("offset");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time"); // added to the day when valid
    // A default QTime is invalid, which tells the test that no time was typed and that midnight is
    // expected.
    const QTime none;
    QTest::newRow("T") << u"T"_s << u"day"_s << 0 << QDate() << none;
    QTest::newRow("TODAY") << u"TODAY"_s << u"day"_s << 0 << QDate() << none;
    QTest::newRow("t, lower case") << u"t"_s << u"day"_s << 0 << QDate() << none;
    QTest::newRow("T+1") << u"T+1"_s << u"day"_s << 1 << QDate() << none;
    QTest::newRow("T-7") << u"T-7"_s << u"day"_s << -7 << QDate() << none;
    QTest::newRow("T+400") << u"T+400"_s << u"day"_s << 400 << QDate() << none;
    QTest::newRow("T@08:15") << u"T@08:15"_s << u"day"_s << 0 << QDate() << QTime(8, 15);
    QTest::newRow("T-7@23:59:58") << u"T-7@23:59:58"_s << u"day"_s << -7 << QDate() << QTime(23, 59, 58);
    QTest::newRow("N") << u"N"_s << u"now"_s << 0 << QDate() << none;
    QTest::newRow("NOW") << u"NOW"_s << u"now"_s << 0 << QDate() << none;
    QTest::newRow("mm/dd/yyyy") << u"12/25/2023"_s << u"date"_s << 0 << QDate(2023, 12, 25) << none;
    QTest::newRow("mm/dd/yyyy, leap day") << u"02/29/2024"_s << u"date"_s << 0 << QDate(2024, 2, 29) << none;
    QTest::newRow("m/d/yyyy") << u"3/5/2024"_s << u"date"_s << 0 << QDate(2024, 3, 5) << none;
    // The two-digit year 24 is expected to be read as 2024.
    QTest::newRow("mm/dd/yy") << u"03/05/24"_s << u"date"_s << 0 << QDate(2024, 3, 5) << none;
    QTest::newRow("yyyy-mm-dd") << u"2024-02-29"_s << u"date"_s << 0 << QDate(2024, 2, 29) << none;
    QTest::newRow("mmm d,yyyy") << u"Mar 5,2024"_s << u"date"_s << 0 << QDate(2024, 3, 5) << none;
    QTest::newRow("MMM D,YYYY") << u"DEC 31,1999"_s << u"date"_s << 0 << QDate(1999, 12, 31) << none;
    QTest::newRow("month name, blank after the comma")
        << u"January 2, 2025"_s << u"date"_s << 0 << QDate(2025, 1, 2) << none;
    QTest::newRow("mm/dd/yyyy@hh:mm")
        << u"12/25/2023@14:30"_s << u"date"_s << 0 << QDate(2023, 12, 25) << QTime(14, 30);
    QTest::newRow("yyyy-mm-dd@hh:mm:ss")
        << u"2024-02-29@00:00:01"_s << u"date"_s << 0 << QDate(2024, 2, 29) << QTime(0, 0, 1);
    QTest::newRow("mmm d,yyyy@hh:mm")
        << u"Jul 4,2024@09:05"_s << u"date"_s << 0 << QDate(2024, 7, 4) << QTime(9, 5);
    // Covers impossible days and months, times out of range, unfinished offsets, an unknown month
    // name, a missing time after the sign, and blank or empty text. For each the server must
    // answer -1, not an error or an empty reply.
    for (const QString& bad : {u"garbage"_s, u"2024-02-30"_s, u"13/01/2024"_s, u"02/30/2024"_s, u"T@25:00"_s,
                               u"T@12:60"_s, u"T+"_s, u"T+X"_s, u"T*3"_s, u"Mar 32,2024"_s,
                               u"Smarch 1,2024"_s, u"12/25/2023@"_s, u"TOMORROW"_s, u"   "_s, QString()})
        QTest::newRow(qPrintable(u"invalid '"_s + bad + u'\'')) << bad << u"none"_s << 0 << QDate() << none;
}

void TestE2eOrders::typedDates() {
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(int, offset);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    // The first row signs on and later rows reuse the connection, which spares a sign-on per row.
    if (!FDateBroker) {
        QString why;
        FDateBroker = SignedOnInContext(FDemo, Admin(), &why);
        QVERIFY2(FDateBroker, qPrintable(why));
    }

    // The date box sends the text as typed, and "TSX".
    QStringList lines;
    QDateTime before, after;
    // Relative dates depend on the day. If midnight falls between the two clock readings it is
    // unclear which day the server used, so the call is repeated.
    for (int attempt = 0; attempt < 2; ++attempt) { // once more if midnight passed meanwhile
        before = QDateTime::currentDateTime();
        lines = CallWithLiterals(*FDateBroker, u"QXWU DT"_s, {text, u"TSX"_s});
        after = QDateTime::currentDateTime();
        if (before.date() == after.date())
            break;
    }
    QCOMPARE(lines.size(), 1);
    bool ok = false;
    const double value = lines.at(0).toDouble(&ok);
    QVERIFY2(ok, qPrintable(lines.at(0)));

    if (kind == u"none") {
        QCOMPARE(value, -1.0);
    } else if (kind == u"now") {
        const QDateTime server = FromVTDateTime(value);
        // A second of slack on each side allows for an answer in whole seconds: one that says
        // 10:00:00 for a call begun at 10:00:00.700 still passes.
        QVERIFY2(server >= before.addSecs(-1) && server <= after.addSecs(1),
                 qPrintable(lines.at(0) + u" vs "_s + before.toString(Qt::ISODate)));
        // The fraction of the value holds the time of day, so a whole number is accepted only at
        // midnight itself.
        QVERIFY(value != std::floor(value) || server.time() == QTime(0, 0)); // a time, not just the day
    } else {
        // Both clock readings fall on the same day here, so the offset can be counted from the
        // first: "T-7" is that date less seven days.
        const QDate day = kind == u"day" ? before.date().addDays(offset) : date;
        QCOMPARE(value, ToVTDateTime(QDateTime(day, time.isValid() ? time : QTime(0, 0))));
        // Comparing the text as well as the number catches extra digits or zeros that would still
        // convert to the same value.
        QCOMPARE(lines.at(0), NumberText(value)); // the shortest text, as the client writes it
    }
}

// Unlike the rows for "N" and "NOW" above, this call leaves out the second parameter, and the
// answer must still be the current time within a second.
void TestE2eOrders::serverClockAlone() {
    // The date box asks for the server's clock with "NOW" as the only parameter.
    QString why;
    FBroker = SignedOnInContext(FDemo, Admin(), &why);
    QVERIFY2(FBroker, qPrintable(why));
    const QDateTime before = QDateTime::currentDateTime();
    const QStringList lines = CallWithLiterals(*FBroker, u"QXWU DT"_s, {u"NOW"_s});
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(lines.size(), 1);
    const QDateTime server = FromVTDateTime(lines.at(0).toDouble());
    QVERIFY2(server >= before.addSecs(-1) && server <= after.addSecs(1), qPrintable(lines.at(0)));
}

QTEST_GUILESS_MAIN(TestE2eOrders)
#include "tst_e2e_orders.moc"
