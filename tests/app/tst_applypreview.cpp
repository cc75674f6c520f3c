// The preview of a transfer and the undo built from what the server reported, without widgets.

#include "app/ApplyPreview.h"
#include "app/UndoPlan.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// Date and requester are fixed, since the tests vary only the order and its providers. The undo
// test relies on both: "42" must be carried over, while this date must be replaced.
tReassignOrderRecord Request(const QString& order, const QString& from, const QString& to) {
    return {QDate(2026, 3, 1), u"42"_s, order, from, to, {}};
}

} // namespace

class TestApplyPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsPatientsAndOrdersPerNewProvider();
    void undoIsGatheredByWhereTheOrdersComeFrom();
    void countsAreGroupedAndSingular();
    void undoReversesExactlyTheMovedOrders_data();
    void undoReversesExactlyTheMovedOrders();
};

void TestApplyPreview::countsPatientsAndOrdersPerNewProvider() {
    // Patient A has orders 1, 2, 3, B order 4 (under X); C orders 5, 6 under Y.
    const tReassignOrderRecords requests{Request(u"1"_s, u"7"_s, u"8"_s),  Request(u"2"_s, u"7"_s, u"8"_s),
                                         Request(u"4"_s, u"7"_s, u"8"_s),  Request(u"3"_s, u"7"_s, u"8"_s),
                                         Request(u"5"_s, u"7"_s, u"11"_s), Request(u"6"_s, u"7"_s, u"11"_s)};
    const QHash<QString, QString> patients{{u"1"_s, u"A"_s}, {u"2"_s, u"A"_s}, {u"3"_s, u"A"_s},
                                           {u"4"_s, u"B"_s}, {u"5"_s, u"C"_s}, {u"6"_s, u"C"_s}};
    const QHash<QString, QString> names{{u"8"_s, u"DELACROIX,MARIE A"_s}, {u"11"_s, u"GONZALEZ,CARLOS M"_s}};
    // The last argument picks the direction: false words it as a move from the named provider and
    // groups by new provider, true as a move back, grouped by old provider.
    const TApplyPreview preview = BuildPreview(requests, patients, names, u"CHEN,WEI"_s, false);
    QCOMPARE(preview.Orders, 6);
    QCOMPARE(preview.Patients, 3);
    QCOMPARE(preview.Text(), u"Move 6 orders of 3 patients from CHEN,WEI to:\n"
                             "DELACROIX,MARIE A: 2 patients, 4 orders\n"
                             "GONZALEZ,CARLOS M: 1 patient, 2 orders"_s);
}

void TestApplyPreview::undoIsGatheredByWhereTheOrdersComeFrom() {
    // Both orders return to provider 7, so grouping by destination would give one line. Grouped by
    // where they are now, 8 and 11, they give two.
    const tReassignOrderRecords undo{Request(u"1"_s, u"8"_s, u"7"_s), Request(u"5"_s, u"11"_s, u"7"_s)};
    const TApplyPreview preview =
        BuildPreview(undo, {{u"1"_s, u"A"_s}}, {{u"8"_s, u"X"_s}}, u"CHEN,WEI"_s, true);
    // Order 5's patient is not known: it stands for a patient of its own; provider 11 shows its number.
    QCOMPARE(preview.Text(), u"Move 2 orders of 2 patients back to CHEN,WEI from:\nX: 1 patient, 1 order\n"
                             "11: 1 patient, 1 order"_s);
}

void TestApplyPreview::countsAreGroupedAndSingular() {
    QCOMPARE(CountOf(200000, u"order"_s, u"orders"_s), u"200,000 orders"_s);
    QCOMPARE(CountOf(1, u"order"_s, u"orders"_s), u"1 order"_s);
    // Zero takes the plural; only exactly one takes the singular.
    QCOMPARE(CountOf(0, u"order"_s, u"orders"_s), u"0 orders"_s);
}

void TestApplyPreview::undoReversesExactlyTheMovedOrders_data() {
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("undone");
    QTest::newRow("all moved") << QStringList{u"1^1"_s, u"2^1"_s, u"3^1"_s}
                               << QStringList{u"1"_s, u"2"_s, u"3"_s};
    // A result line is the order, then 1 for moved or 0 with a reason. Order 2 stayed where it
    // was, so undoing it would be wrong.
    QTest::newRow("one refused") << QStringList{u"1^1"_s, u"2^0^not held by the old provider"_s, u"3^1"_s}
                                 << QStringList{u"1"_s, u"3"_s};
    // Orders 2 and 3 have no line, and an order without an answer counts as not moved.
    QTest::newRow("fewer lines than requests") << QStringList{u"1^1"_s} << QStringList{u"1"_s};
    QTest::newRow("no answer") << QStringList{} << QStringList{};
    // A line that names another order answers nothing about this one.
    QTest::newRow("line of another order")
        << QStringList{u"1^1"_s, u"9^1"_s, u"3^1"_s} << QStringList{u"1"_s, u"3"_s};
}

void TestApplyPreview::undoReversesExactlyTheMovedOrders() {
    QFETCH(QStringList, results);
    QFETCH(QStringList, undone);
    // Order 3 went to a different provider than the others, so the undo has to take the old
    // provider from each request.
    const tReassignOrderRecords applied{Request(u"1"_s, u"7"_s, u"8"_s), Request(u"2"_s, u"7"_s, u"8"_s),
                                        Request(u"3"_s, u"7"_s, u"11"_s)};
    // Differs from the date in Request(), which shows that the undo takes the date passed in.
    const QDate today(2026, 12, 21);
    const tReassignOrderRecords undo = UndoRequests(applied, results, today);
    QStringList orders;
    for (const tReassignOrderRecord& r : undo) {
        orders << r.orderIEN;
        QCOMPARE(r.effectiveDate, today);
        QCOMPARE(r.requesterIEN, u"42"_s);
        QCOMPARE(r.newProviderIEN, u"7"_s); // back to where they were
        QCOMPARE(r.oldProviderIEN, r.orderIEN == u"3"_s ? u"11"_s : u"8"_s);
    }
    // Compared as lists, so the undo must also keep the sequence of the applied requests.
    QCOMPARE(orders, undone);
}

QTEST_APPLESS_MAIN(TestApplyPreview)
#include "tst_applypreview.moc"
