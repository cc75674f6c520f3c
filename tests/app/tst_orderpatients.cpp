// The tally of a fetch's patients, made one answer line at a time: each patient where it first
// occurs with its first texts, its number of orders (its orders together or apart), the names
// more than one patient has, and one copy of a patient's texts for all of its orders.

#include "app/OrderPatients.h"
#include "app/PlacementModel.h"
#include "common/Pieces.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

class TestOrderPatients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tallyOfArrivingLines();
    void sameAsTheOrdersOwnRecords();
};

namespace {

// SAME is the name of 201 (orders apart) and 202; 203 has three orders in a row and one later;
// 204 comes once under a second name after its first order.
const QStringList Lines{u"SAME^201^o1"_s,  u"OTHER^203^o2"_s, u"OTHER^203^o3"_s,
                        u"OTHER^203^o4"_s, u"SAME^202^o5"_s,  u"OTHER^203^o6"_s,
                        u"SAME^201^o7"_s,  u"FIRST^204^o8"_s, u"SECOND^204^o9"_s};

struct Tallied {
    tOrderPatients patients;
    tOrderRecords orders;
};

Tallied TallyLines() {
    Tallied tallied;
    for (const QString& line : Lines) {
        const auto [name, ien, order] = PiecesOf<3>(line, u'^');
        tallied.orders.append({tallied.patients.Add(name, ien), order.toString()});
    }
    return tallied;
}

} // namespace

void TestOrderPatients::tallyOfArrivingLines() {
    const Tallied tallied = TallyLines();
    const tOrderPatients& patients = tallied.patients;
    QStringList first;
    for (const tPersonRecord& patient : patients.Patients())
        first << patient.name + u'/' + patient.IEN;
    QCOMPARE(first, (QStringList{u"SAME/201"_s, u"OTHER/203"_s, u"SAME/202"_s, u"FIRST/204"_s}));
    QCOMPARE(patients.OrderCount(u"201"_s), 2);
    QCOMPARE(patients.OrderCount(u"202"_s), 1);
    QCOMPARE(patients.OrderCount(u"203"_s), 4);
    QCOMPARE(patients.OrderCount(u"204"_s), 2);
    QCOMPARE(patients.OrderCount(u"0203"_s), 0); // exact text, no number match
    QVERIFY(patients.NameShared(u"SAME"_s));
    QVERIFY(!patients.NameShared(u"OTHER"_s));
    QVERIFY(!patients.NameShared(u"FIRST"_s));

    // Each order keeps its own line's texts, a patient's shared by all of its orders alike.
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const tOrderRecord& order = tallied.orders.at(i);
        QCOMPARE(order.Patient.name + u'^' + order.Patient.IEN + u'^' + order.OrderIEN, Lines.at(i));
    }
    const tOrderRecords& orders = tallied.orders;
    QCOMPARE(orders.at(2).Patient.name.constData(), orders.at(1).Patient.name.constData());
    QCOMPARE(orders.at(5).Patient.name.constData(), orders.at(1).Patient.name.constData());
    QCOMPARE(orders.at(6).Patient.IEN.constData(), orders.at(0).Patient.IEN.constData());
    QCOMPARE(orders.at(8).Patient.IEN.constData(), orders.at(7).Patient.IEN.constData());
}

// The left side loaded from the tally is the one loaded from the orders themselves.
void TestOrderPatients::sameAsTheOrdersOwnRecords() {
    const Tallied tallied = TallyLines();
    PlacementModel fromTally;
    fromTally.LoadCurrentPatients(tallied.patients);
    PlacementModel fromOrders;
    fromOrders.LoadCurrentPatients(tallied.orders);
    QCOMPARE(fromTally.CurrentPatients().size(), fromOrders.CurrentPatients().size());
    for (qsizetype i = 0; i < fromOrders.CurrentPatients().size(); ++i) {
        const tPersonRecord& patient = fromOrders.CurrentPatients().at(i);
        QCOMPARE(fromTally.CurrentPatients().at(i).IEN, patient.IEN);
        QCOMPARE(fromTally.PatientLabel(patient), fromOrders.PatientLabel(patient));
        QCOMPARE(fromTally.OrderCount(patient.IEN), fromOrders.OrderCount(patient.IEN));
    }
    QCOMPARE(fromTally.PatientLabel(tallied.orders.at(0).Patient), u"SAME  (patient 201, 2 orders)"_s);
    QCOMPARE(fromTally.PatientLabel(tallied.orders.at(7).Patient), u"FIRST  (2 orders)"_s);
}

QTEST_APPLESS_MAIN(TestOrderPatients)
#include "tst_orderpatients.moc"
