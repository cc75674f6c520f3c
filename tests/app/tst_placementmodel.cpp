// The assignment page's rules without widgets or a server: scripts of the page's operations on
// a PlacementModel, and what the two sides and the transfer requests are afterwards.
//
// The current provider's orders are always these six (patient letter and order number):
// A o1, B o2, A o3, C o4, D o5, E o6; the left side then starts as A B C D E. A patient's name is
// its letter and its IEN "10" and the letter's place (A 101 ... E 105). The providers X, Y and Z
// have the IENs 900, 901 and 902; W (903) is the current provider.

#include "app/PlacementModel.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// A letter's index here decides its IEN, so reordering the string would change the numbers the
// tests expect.
const QString Letters = u"ABCDE"_s;

// setPerson fills the record, so patients, providers and the odd persons written out in single
// tests are all made the same way.
tPersonRecord Person(const QString& name, const QString& ien) {
    tPersonRecord person;
    setPerson(person, name, ien);
    return person;
}

// C has index 2 and becomes 103. A letter outside the list has index -1 and becomes 100, which
// none of the loaded patients has; the scripts use Q in this way for a patient who is not on the
// left side and has no orders.
tPersonRecord Patient(QChar letter) {
    return Person(QString(letter), u"10"_s + QString::number(Letters.indexOf(letter) + 1));
}

// The IEN is 900 plus the index in names, so X is 900 and W is 903, the number the request tests
// pass as the old provider.
tPersonRecord Provider(const QString& letter) {
    static const QString names = u"XYZW"_s;
    return Person(letter, QString::number(900 + names.indexOf(letter)));
}

// The position in the string gives the order number: A stands at 0 and 2 and so has o1 and o3. A
// is the one patient with two orders, and the tests of first occurrence and of several requests
// per patient rest on that.
tOrderRecords Orders() {
    tOrderRecords orders;
    const QString patients = u"ABACDE"_s;
    for (int i = 0; i < patients.size(); ++i)
        orders.append(tOrderRecord{Patient(patients.at(i)), u"o"_s + QString::number(i + 1)});
    return orders;
}

// Spaces are skipped, so " D B", the text after a step's colon, gives D and then B. The order
// written is kept, and a blank text gives an empty list.
tPersonRecords Patients(const QString& letters) {
    tPersonRecords persons;
    for (const QChar letter : letters)
        if (letter != u' ')
            persons.append(Patient(letter));
    return persons;
}

// "A B" of the left side.
QString LeftOf(const PlacementModel& model) {
    // Names are joined in model order, so comparing this text checks the order of the left side as
    // well as who is on it. An empty side gives an empty text.
    QStringList names;
    for (const tPersonRecord& person : model.CurrentPatients())
        names << person.name;
    return names.join(u' ');
}

// "X[A,C] Y[]" of the right side.
QString RightOf(const PlacementModel& model) {
    // A provider without patients still shows, as "X[]", which lets a test tell an emptied
    // provider from a removed one.
    QStringList providers;
    for (const PlacedProvider& provider : model.NewProviders()) {
        QStringList patients;
        for (const tPersonRecord& patient : provider.Patients)
            patients << patient.name;
        providers << provider.Provider.name + u'[' + patients.join(u',') + u']';
    }
    return providers.join(u' ');
}

// "X" or "X/1" (provider X's second patient); "-" is no place.
PlacementPosition PositionOf(const PlacementModel& model, const QString& text) {
    // Without a slash the patient index is -1, which means the provider itself. The number after a
    // slash is not checked against the provider's patients, so "X/0" gives {0, 0} even while X has
    // none.
    const QStringList parts = text.split(u'/');
    for (int p = 0; p < model.NewProviders().size(); ++p)
        if (model.NewProviders().at(p).Provider.name == parts.at(0))
            return {p, parts.size() > 1 ? parts.at(1).toInt() : -1};
    // Reached when no provider has that name, as with "-" or "Q". The default position is the
    // invalid one, and the scripts use it to show that operations without a place change nothing.
    return {};
}

// Runs one step of a script; the steps are
//   add X            AddProvider (the current provider W)
//   place X: A C     Place the patients at X (X/0 places at a patient's place)
//   all X            Place every patient of the left side at X
//   assign X: A      AssignPatients alone
//   remove: A        RemoveFromCurrentPatients alone
//   move X/0 Y       MovePatient
//   undo X | undo X/1, undoall, clearplaced, clearall
void Run(PlacementModel& model, const QString& step) {
    // The part before the first colon holds the verb and its places, the part after it the
    // patients. "place X: A C" splits into "place X" and " A C"; a step without a colon has an
    // empty person list.
    const QString head = step.section(u':', 0, 0);
    const tPersonRecords persons = Patients(step.section(u':', 1));
    const QStringList words = head.split(u' ', Qt::SkipEmptyParts);
    // value(0) gives an empty verb for an empty step, which then ends in the unknown step branch.
    // The places are read with at(), so a verb that needs one must be written with it.
    const QString verb = words.value(0);
    if (verb == u"add")
        model.AddProvider(Provider(words.at(1)), Provider(u"W"_s));
    else if (verb == u"place")
        model.Place(PositionOf(model, words.at(1)), persons);
    else if (verb == u"all")
        model.Place(PositionOf(model, words.at(1)), model.CurrentPatients());
    else if (verb == u"assign")
        model.AssignPatients(PositionOf(model, words.at(1)), persons);
    else if (verb == u"remove")
        model.RemoveFromCurrentPatients(persons);
    else if (verb == u"move")
        model.MovePatient(PositionOf(model, words.at(1)), PositionOf(model, words.at(2)));
    else if (verb == u"undo")
        model.UndoSelected(PositionOf(model, words.at(1)));
    else if (verb == u"undoall")
        model.UndoAll();
    else if (verb == u"clearplaced")
        model.ClearPlacedPatients();
    else if (verb == u"clearall")
        model.ClearNewProviders();
    else
        QFAIL(qPrintable(u"unknown step: "_s + step));
}

// Each call builds a fresh model from the six orders and then runs the steps in turn, so no table
// row or test sees what another one left behind.
PlacementModel Loaded(const QStringList& steps = {}) {
    PlacementModel model;
    model.LoadCurrentPatients(Orders());
    for (const QString& step : steps)
        Run(model, step);
    return model;
}

} // namespace

// The tests share no fields: each makes its own model, so they can run alone or in another order.
// Most compare the LeftOf and RightOf texts, and a change to those formats changes the expected
// values throughout.
class TestPlacementModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadKeepsFirstOccurrence();
    // A slot ending in _data is no test of its own: Qt Test calls it to fill the table for the
    // slot of the same name, which then runs once per row.
    void operations_data();
    void operations();
    void returnedRowsAndPersons();
    void requests_data();
    void requests();
    void requestFields();
    void addProvider_data();
    void addProvider();
    void dragRules_data();
    void dragRules();
    void findByName();
    void noRequestToTheProviderWhoHoldsTheOrders();
    void refusalIsAddProvidersMessageWithoutAdding();
    void currentProviderChoice_data();
    void currentProviderChoice();
    void patientLabels();
    void rowAfterPlaced_data();
    void rowAfterPlaced();
    void currentPatientsNote_data();
    void currentPatientsNote();
};

// Six orders load as five patients, because A's second order o3 adds no second row.
void TestPlacementModel::loadKeepsFirstOccurrence() {
    PlacementModel model = Loaded();
    QCOMPARE(LeftOf(model), u"A B C D E"_s);
    QCOMPARE(model.CurrentPatients().at(0).IEN, u"101"_s);
    // Loading again replaces the left side and leaves the right alone.
    Run(model, u"add X"_s);
    // B is placed before the second load, so that there is something on the right that the load
    // could disturb.
    Run(model, u"place X: B"_s);
    // mid(2) drops o1 and o2. A now comes in through o3 and stays first, while B, whose one order
    // was o2, is no longer among the loaded patients.
    model.LoadCurrentPatients(Orders().mid(2));
    QCOMPARE(LeftOf(model), u"A C D E"_s);
    QCOMPARE(RightOf(model), u"X[B]"_s);
    // An empty list is a valid load and clears the left side instead of keeping the old one.
    model.LoadCurrentPatients(tOrderRecords());
    QCOMPARE(LeftOf(model), QString());
}

// Every row starts from A B C D E with no providers. The pending column is true exactly where some
// provider still has a patient at the end.
void TestPlacementModel::operations_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("pending");

    QTest::newRow("nothing") << QStringList{} << u"A B C D E"_s << QString() << false;
    QTest::newRow("providers alone are nothing pending")
        << QStringList{u"add X"_s, u"add Y"_s} << u"A B C D E"_s << u"X[] Y[]"_s << false;
    // The provider takes the patients in the order handed over, D before B, not in the order of
    // the left side, whose remaining rows keep their order.
    QTest::newRow("add selected, in the order given")
        << QStringList{u"add X"_s, u"place X: D B"_s} << u"A C E"_s << u"X[D,B]"_s << true;
    // C is already with X, so Y gets what is still on the left, A B D E, in left side order.
    QTest::newRow("add all empties the left side")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: C"_s, u"all Y"_s} << QString()
        << u"X[C] Y[A,B,D,E]"_s << true;
    // X/0 is A's place. C and E go to the end of X's list, not in front of A or right after it.
    QTest::newRow("a patient's place stands for its provider")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: A"_s, u"place X/0: C E"_s} << u"B D"_s
        << u"X[A,C,E] Y[]"_s << true;
    // Q names no listed provider. A must stay on the left here, or a drop without a target would
    // lose the patient.
    QTest::newRow("nothing without a place")
        << QStringList{u"place Q: A"_s, u"all Q"_s} << u"A B C D E"_s << QString() << false;
    QTest::newRow("nothing without persons")
        << QStringList{u"add X"_s, u"place X:"_s} << u"A B C D E"_s << u"X[]"_s << false;
    QTest::newRow("move to another provider")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: A B"_s, u"move X/0 Y"_s} << u"C D E"_s
        << u"X[B] Y[A]"_s << true;
    // The patient index of the target picks no slot: A dropped on B lands after B.
    QTest::newRow("move onto a patient of another provider")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: A"_s, u"place Y: B"_s, u"move X/0 Y/0"_s}
        << u"C D E"_s << u"X[] Y[B,A]"_s << true;
    // X/2 is C's place. A is taken out of A B C and appended, which gives B C A.
    QTest::newRow("move onto its own provider: to its end")
        << QStringList{u"add X"_s, u"place X: A B C"_s, u"move X/0 X/2"_s} << u"D E"_s << u"X[B,C,A]"_s
        << true;
    // The source X has patient index -1. The move is turned down although the target is valid, so
    // X keeps its place and its patient.
    QTest::newRow("a provider does not move")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: A"_s, u"move X Y"_s} << u"B C D E"_s
        << u"X[A] Y[]"_s << true;
    // After the placing the left side is B D E. A is appended there and does not return to its old
    // first row.
    QTest::newRow("undo a patient: to the end of the left side, its provider stays")
        << QStringList{u"add X"_s, u"place X: A C"_s, u"undo X/0"_s} << u"B D E A"_s << u"X[C]"_s << true;
    // The left side is down to D when X is undone; E A C follow it in the order X held them, not
    // in their loaded order.
    QTest::newRow("undo a provider: its patients back in order, the provider gone")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: E A C"_s, u"place Y: B"_s, u"undo X"_s}
        << u"D E A C"_s << u"Y[B]"_s << true;
    QTest::newRow("undo a provider without patients")
        << QStringList{u"add X"_s, u"add Y"_s, u"undo X"_s} << u"A B C D E"_s << u"Y[]"_s << false;
    QTest::newRow("undo with nothing selected")
        << QStringList{u"add X"_s, u"place X: A"_s, u"undo Q"_s} << u"B C D E"_s << u"X[A]"_s << true;
    // Y was filled first, but X was added first, so X's D B come back before Y's A, behind the C E
    // that stayed.
    QTest::newRow("undo all: right side order, providers gone too")
        << QStringList{u"add X"_s, u"add Y"_s, u"place Y: A"_s, u"place X: D B"_s, u"undoall"_s}
        << u"C E D B A"_s << QString() << false;
    // Unlike an undo, this does not give the patients back: A and B are on neither side
    // afterwards.
    QTest::newRow("a new current provider: placed patients go, providers stay")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: A"_s, u"place Y: B"_s, u"clearplaced"_s}
        << u"C D E"_s << u"X[] Y[]"_s << false;
    // Providers and their patients both go, and A does not return to the left side.
    QTest::newRow("after an apply the right side is empty")
        << QStringList{u"add X"_s, u"place X: A"_s, u"clearall"_s} << u"B C D E"_s << QString() << false;
    // assign leaves A on the left, so undoing it makes a second A: A B C D E A. The removal then
    // takes the first A and C, finds nobody for Q, and leaves B D E A.
    QTest::newRow("remove takes the first of each IEN, once per person")
        << QStringList{u"add X"_s, u"assign X: A"_s, u"undo X/0"_s, u"remove: A C Q"_s} << u"B D E A"_s
        << u"X[]"_s << false;
    // A patient's place is no target for assign, so A is not taken in, and neither is C at the
    // unknown Q. Only B arrives at X, and B is still on the left too, because taking patients off
    // that side is a separate operation that Place adds.
    QTest::newRow("assign alone leaves the left side")
        << QStringList{u"add X"_s, u"assign X/0: A"_s, u"assign X: B"_s, u"assign Q: C"_s} << u"A B C D E"_s
        << u"X[B]"_s << true;
}

void TestPlacementModel::operations() {
    QFETCH(QStringList, steps);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, pending);
    const PlacementModel model = Loaded(steps);
    QCOMPARE(LeftOf(model), left);
    QCOMPARE(RightOf(model), right);
    QCOMPARE(model.HasPendingAssignments(), pending);
}

// One model runs through the whole test, so every expected value depends on the calls before it.
void TestPlacementModel::returnedRowsAndPersons() {
    // The window mirrors what these return: the rows as they were numbered before, ascending,
    // and the persons given back in the order they were appended.
    PlacementModel model = Loaded();
    Run(model, u"add X"_s);
    Run(model, u"add Y"_s);
    // E, B and D sit at rows 4, 1 and 3. The result is sorted and uses the numbering before the
    // call, so a view that removes the rows one by one has to start from the highest.
    QCOMPARE(model.Place({0, -1}, Patients(u"E B D"_s)), (QList<int>{1, 3, 4}));
    QCOMPARE(model.Place({1, -1}, Patients(u"Q"_s)), QList<int>{}); // nobody of that IEN on the left
    // Place does not ask that a person be on the left: Q is now under Y although no row was taken
    // for it.
    QCOMPARE(RightOf(model), u"X[E,B,D] Y[Q]"_s);
    // Only A and C are left, at rows 0 and 1; asking for C first does not change the ascending
    // result.
    QCOMPARE(model.RemoveFromCurrentPatients(Patients(u"C A"_s)), (QList<int>{0, 1}));
    QCOMPARE(LeftOf(model), QString());
    // X holds E B D, so {0, 1} is B, which becomes the one patient on the left.
    tPersonRecords back = model.UndoSelected({0, 1});
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.at(0).name, u"B"_s);
    // X gives back E D and Y gives back Q, three persons in all. They are appended after the B
    // undone before, which makes B E D Q.
    back = model.UndoAll();
    QCOMPARE(back.size(), 3);
    QCOMPARE(back.at(0).name, u"E"_s);
    QCOMPARE(back.at(2).name, u"Q"_s);
    QCOMPARE(LeftOf(model), u"B E D Q"_s);
    // An invalid position gives nobody back and leaves the model as it was.
    QCOMPARE(model.UndoSelected({}).size(), 0);
    // UndoAll removed the providers too, so both positions are out of date. The model has to
    // answer false and must not index into an empty list.
    QVERIFY(!model.MovePatient({0, 0}, {0, -1})); // nothing left to move
}

// Each request is written as order number and new provider's IEN, so "o1>900" moves o1 to X. The
// texts are joined in the order the model made them, which makes that order part of the check.
void TestPlacementModel::requests_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("requests");

    QTest::newRow("nothing placed") << QStringList{u"add X"_s} << QString();
    QTest::newRow("a patient with two orders: both, in list order")
        << QStringList{u"add X"_s, u"place X: A"_s} << u"o1>900 o3>900"_s;
    // Y was filled first, yet X's requests come first. Within X, E's o6 precedes A's o1 and o3:
    // the sequence goes by provider, then by patient under it, then by the order list.
    QTest::newRow("providers in order, patients in their order")
        << QStringList{u"add X"_s, u"add Y"_s, u"place Y: C"_s, u"place X: E A"_s}
        << u"o6>900 o1>900 o3>900 o4>901"_s;
    // Y stays empty between X and Z; D's request must carry Z's 902 and not the number of the
    // provider before.
    QTest::newRow("a provider without patients between others adds nothing")
        << QStringList{u"add X"_s, u"add Y"_s, u"add Z"_s, u"place X: B"_s, u"place Z: D"_s}
        << u"o2>900 o5>902"_s;
    // B leaves X for Y, so its o2 goes to 901 and comes after A's two orders.
    QTest::newRow("moved patients go with their new provider")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: B A"_s, u"move X/0 Y"_s}
        << u"o1>900 o3>900 o2>901"_s;
    // X holds B and Q. Q's IEN 100 occurs in none of the six orders, so only B's o2 makes a
    // request.
    QTest::newRow("a patient without orders adds nothing")
        << QStringList{u"add X"_s, u"assign X: B"_s, u"place X: Q"_s} << u"o2>900"_s;
    QTest::newRow("undone patients add nothing")
        << QStringList{u"add X"_s, u"place X: A B"_s, u"undo X/0"_s} << u"o2>900"_s;
}

void TestPlacementModel::requests() {
    QFETCH(QStringList, steps);
    QFETCH(QString, requests);
    const PlacementModel model = Loaded(steps);
    QStringList made;
    // The orders are handed in anew and are not taken from the model, which supplies only who was
    // placed under whom.
    for (const tReassignOrderRecord& r :
         model.BuildReassignments(Orders(), u"55"_s, u"903"_s, QDate(2026, 3, 4)))
        made << r.orderIEN + u'>' + r.newProviderIEN;
    QCOMPARE(made.join(u' '), requests);
}

// The distinct values 55, 903 and 900 would show up any mix-up of requester, old and new provider.
// The last check hands in the orders without o1, which leaves A with o3 alone and so with one
// request.
void TestPlacementModel::requestFields() {
    PlacementModel model = Loaded();
    Run(model, u"add X"_s);
    Run(model, u"place X: A"_s);
    const tReassignOrderRecords made =
        model.BuildReassignments(Orders(), u"55"_s, u"903"_s, QDate(2026, 3, 4));
    // A has o1 and o3. The count comes before the loop, which would pass without checking anything
    // if the list were empty.
    QCOMPARE(made.size(), 2);
    for (const tReassignOrderRecord& r : made) {
        QCOMPARE(r.requesterIEN, u"55"_s);
        QCOMPARE(r.oldProviderIEN, u"903"_s);
        QCOMPARE(r.newProviderIEN, u"900"_s);
        QCOMPARE(r.effectiveDate, QDate(2026, 3, 4));
        // A new request starts without an error text.
        QVERIFY(r.ErrorMessage.isEmpty());
    }
    // The orders are the ones handed in, not the ones the left side was loaded from.
    QCOMPARE(model.BuildReassignments(Orders().mid(1), u"55"_s, u"903"_s, QDate(2026, 3, 4)).size(), 1);
}

void TestPlacementModel::addProvider_data() {
    // Persons added one after another, as "name|IEN"; the current provider is BARKER,THOMAS R
    // (42) where a row says so, else nobody.
    QTest::addColumn<QStringList>("persons");
    QTest::addColumn<bool>("barkerIsCurrent");
    // Outcome and message are checked for the last person of a row only; the right column shows
    // the list after all of them.
    QTest::addColumn<int>("lastOutcome");
    QTest::addColumn<bool>("lastHasMessage");
    QTest::addColumn<QString>("right");

    using R = PlacementModel::AddResult;
    // The name is listed without the blanks around it, so later comparisons by text work on the
    // trimmed form.
    QTest::newRow("added, trimmed") << QStringList{u"  SMITH,ANN  |7"_s} << false << int(R::Added) << false
                                    << u"SMITH,ANN[]"_s;
    // A name of blanks alone is refused even with an IEN, and without a message.
    QTest::newRow("blank name") << QStringList{u"   |7"_s} << false << int(R::BlankName) << false
                                << QString();
    // Both entries also have IEN 7, which would mean ProviderListed with a message. The silent
    // NameListed shows that the text is compared before the IEN.
    QTest::newRow("the same text again, silently")
        << QStringList{u"SMITH,ANN|7"_s, u" SMITH,ANN |7"_s} << false << int(R::NameListed) << false
        << u"SMITH,ANN[]"_s;
    QTest::newRow("the current provider")
        << QStringList{u"BARKER,THOMAS R|42"_s} << true << int(R::IsCurrentProvider) << true << QString();
    // The text differs from the current provider's, so it is the IEN 42 that gives the person
    // away.
    QTest::newRow("the current provider by an alias line")
        << QStringList{u"BARKER,TOM <BARKER,THOMAS R>|42"_s} << true << int(R::IsCurrentProvider) << true
        << QString();
    QTest::newRow("an alias of a listed provider")
        << QStringList{u"BARKER,THOMAS R|42"_s, u"BARKER,TOM <BARKER,THOMAS R>|42"_s} << false
        << int(R::ProviderListed) << true << u"BARKER,THOMAS R[]"_s;
    // The first entry stays as it was typed: the alias line remains listed and is not replaced by
    // the plain name.
    QTest::newRow("the provider after its alias")
        << QStringList{u"BARKER,TOM <BARKER,THOMAS R>|42"_s, u"BARKER,THOMAS R|42"_s} << false
        << int(R::ProviderListed) << true << u"BARKER,TOM <BARKER,THOMAS R>[]"_s;
    // The IENs 7 and 8 differ, so the likeness of the names does not matter.
    QTest::newRow("two persons of one name are two providers")
        << QStringList{u"SMITH,ANN|7"_s, u"SMITH,ANN B|8"_s} << false << int(R::Added) << false
        << u"SMITH,ANN[] SMITH,ANN B[]"_s;
    // An empty IEN names nobody in particular: it is no identity to compare.
    QTest::newRow("empty IENs are not one person") << QStringList{u"SMITH,ANN|"_s, u"JONES,BOB|"_s} << true
                                                   << int(R::Added) << false << u"SMITH,ANN[] JONES,BOB[]"_s;
}

void TestPlacementModel::addProvider() {
    QFETCH(QStringList, persons);
    QFETCH(bool, barkerIsCurrent);
    QFETCH(int, lastOutcome);
    QFETCH(bool, lastHasMessage);
    QFETCH(QString, right);
    // Left as constructed, the record has an empty IEN and stands for nobody being the current
    // provider.
    tPersonRecord current;
    if (barkerIsCurrent)
        current = Person(u"BARKER,THOMAS R"_s, u"42"_s);
    PlacementModel model;
    PlacementModel::AddResult result;
    // Each pass overwrites the result, so the last person's remains; every row has at least one
    // person. For "SMITH,ANN|" the part after the bar is an empty IEN.
    for (const QString& person : std::as_const(persons))
        result = model.AddProvider(Person(person.section(u'|', 0, 0), person.section(u'|', 1)), current);
    QCOMPARE(int(result.Outcome), lastOutcome);
    QCOMPARE(!result.Message.isEmpty(), lastHasMessage);
    QCOMPARE(RightOf(model), right);
    // New providers are appended, so the reported index is that of the last one.
    if (result.Outcome == PlacementModel::AddResult::Added)
        QCOMPARE(result.Provider, int(model.NewProviders().size() - 1));
    // A message names the person refused, and the listed one it is the same as.
    const QString last = persons.last().section(u'|', 0, 0).trimmed();
    if (lastHasMessage)
        QVERIFY2(result.Message.contains(last), qPrintable(result.Message));
    // Here the index points at the provider already listed. In both rows with this outcome that is
    // the first person, hence 0.
    if (result.Outcome == PlacementModel::AddResult::ProviderListed) {
        QCOMPARE(result.Provider, 0);
        QVERIFY2(result.Message.contains(model.NewProviders().at(0).Provider.name),
                 qPrintable(result.Message));
    }
}

// Targets and selections are texts for PositionOf, resolved in the test against X[A] Y[], where
// "X/0" is A and "-" is no place.
void TestPlacementModel::dragRules_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("accepted");
    const int left = int(DragSource::CurrentPatients);
    const int right = int(DragSource::NewProviders);
    const int elsewhere = int(DragSource::Elsewhere);
    // For a drag from the left the selection on the right plays no part: nothing is selected
    // there, and the drop is accepted.
    QTest::newRow("left onto a provider") << left << u"X"_s << u"-"_s << true;
    QTest::newRow("left onto a patient") << left << u"X/0"_s << u"Y"_s << true;
    QTest::newRow("left onto empty space") << left << u"-"_s << u"X"_s << false;
    QTest::newRow("a patient onto a provider") << right << u"Y"_s << u"X/0"_s << true;
    // Even a drop of A on itself is accepted; the move that follows such a drop puts the patient
    // at the end of its own provider.
    QTest::newRow("a patient onto a patient") << right << u"X/0"_s << u"X/0"_s << true;
    // This agrees with MovePatient, which does not move a provider either.
    QTest::newRow("a provider") << right << u"Y"_s << u"X"_s << false;
    QTest::newRow("nothing selected") << right << u"Y"_s << u"-"_s << false;
    QTest::newRow("a patient onto empty space") << right << u"-"_s << u"X/0"_s << false;
    // Target and selection are both good here, so the source alone is the reason for the refusal.
    QTest::newRow("from elsewhere") << elsewhere << u"X"_s << u"X/0"_s << false;
}

void TestPlacementModel::dragRules() {
    QFETCH(int, source);
    QFETCH(QString, target);
    QFETCH(QString, selected);
    QFETCH(bool, accepted);
    const PlacementModel model = Loaded({u"add X"_s, u"add Y"_s, u"place X: A"_s});
    // The rule itself is static and sees only the source and two positions; the model serves to
    // turn the texts into positions.
    QCOMPARE(PlacementModel::AcceptsDrag(DragSource(source), PositionOf(model, target),
                                         PositionOf(model, selected)),
             accepted);
    // Add Selected and Add All: only with a provider selected.
    QVERIFY(PlacementModel::CanPlaceAt(PositionOf(model, u"X"_s)));
    // Stricter than Place, which takes a patient's place as its provider's: a drop on a patient
    // works, while the two buttons need the provider itself.
    QVERIFY(!PlacementModel::CanPlaceAt(PositionOf(model, u"X/0"_s)));
    QVERIFY(!PlacementModel::CanPlaceAt(PlacementPosition{}));
}

// The right side is X[] Y[A,C], so Y is {1, -1} and C is {1, 1}. PersonAt goes the other way, from
// position to person.
void TestPlacementModel::findByName() {
    PlacementModel model = Loaded();
    Run(model, u"add X"_s);
    Run(model, u"add Y"_s);
    Run(model, u"place Y: A C"_s);
    QCOMPARE(model.FindByName(u"Y"_s), (PlacementPosition{1, -1}));
    QCOMPARE(model.FindByName(u"C"_s), (PlacementPosition{1, 1}));
    QCOMPARE(model.PersonAt({1, 1}).IEN, u"103"_s);
    QCOMPARE(model.PersonAt({0, -1}).IEN, u"900"_s);
    QVERIFY(!model.FindByName(u"B"_s).IsValid()); // on the left side only
    QVERIFY(!model.FindByName(u"y"_s).IsValid()); // exact text
    // A provider named like a placed patient is refused silently.
    const PlacementModel::AddResult namesake = model.AddProvider(Person(u" C "_s, u"77"_s), {});
    // After trimming, the text equals the placed patient C. Names on the right are thus unique
    // across providers and patients together, which FindByName needs to give one clear answer.
    QCOMPARE(namesake.Outcome, PlacementModel::AddResult::NameListed);
    QVERIFY(namesake.Message.isEmpty());
}

void TestPlacementModel::noRequestToTheProviderWhoHoldsTheOrders() {
    // W listed on the right while someone else was current, then W's orders are the ones moved.
    PlacementModel model = Loaded();
    // W can be listed because X is named as the current provider in this one call; the add step
    // below names W again.
    QCOMPARE(model.AddProvider(Provider(u"W"_s), Provider(u"X"_s)).Outcome, PlacementModel::AddResult::Added);
    Run(model, u"add X"_s);
    Run(model, u"place W: A"_s);
    Run(model, u"place X: B"_s);
    QStringList made;
    // A is under W, who already holds the orders as 903, so o1 and o3 make no requests. B's o2 to
    // X is the only one left.
    for (const tReassignOrderRecord& r :
         model.BuildReassignments(Orders(), u"55"_s, u"903"_s, QDate(2026, 3, 4))) {
        QVERIFY(r.newProviderIEN != r.oldProviderIEN);
        made << r.orderIEN + u'>' + r.newProviderIEN;
    }
    QCOMPARE(made.join(u' '), u"o2>900"_s);
}

void TestPlacementModel::refusalIsAddProvidersMessageWithoutAdding() {
    PlacementModel model = Loaded({u"add X"_s});
    // Another text with X's IEN, so the refusal comes from the identity and has a message.
    const tPersonRecord alias = Person(u"EX <X>"_s, u"900"_s);
    // The same rules as AddProvider, asked without changing the list, so a caller can show the
    // reason before trying to add.
    const QString refusal = model.AddProviderRefusal(alias, Provider(u"W"_s));
    QVERIFY(!refusal.isEmpty());
    QCOMPARE(RightOf(model), u"X[]"_s);
    QCOMPARE(model.AddProvider(alias, Provider(u"W"_s)).Message, refusal);
    QVERIFY(!model.AddProviderRefusal(Provider(u"W"_s), Provider(u"W"_s)).isEmpty());
    // Refused without a word, or added: nothing to say.
    QVERIFY(model.AddProviderRefusal(Provider(u"X"_s), Provider(u"W"_s)).isEmpty());
    // An empty answer does not promise that the person can be added: X is already listed and is
    // refused silently, while Y would be added. Only the outcome of AddProvider tells the two
    // apart.
    QVERIFY(model.AddProviderRefusal(Provider(u"Y"_s), Provider(u"W"_s)).isEmpty());
    QCOMPARE(RightOf(model), u"X[]"_s);
}

// removedAt is the index the provider had on the right, or -1 if none was taken off. The test does
// not look at it in the refused row.
void TestPlacementModel::currentProviderChoice_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("removedAt");
    QTest::addColumn<QString>("right");
    QTest::newRow("not listed") << QStringList{u"add X"_s} << u"Y"_s << false << -1 << u"X[]"_s;
    // Y stands at index 1 and has no patients, so it can go without losing a placement; X and its
    // patient stay.
    QTest::newRow("listed without patients: taken off")
        << QStringList{u"add X"_s, u"add Y"_s, u"place X: A"_s} << u"Y"_s << false << 1 << u"X[A]"_s;
    // Taking Y off would drop B's placement, so the choice is turned down and the right side stays
    // as it is.
    QTest::newRow("listed with patients: refused")
        << QStringList{u"add X"_s, u"add Y"_s, u"place Y: B"_s} << u"Y"_s << true << -1 << u"X[] Y[B]"_s;
}

void TestPlacementModel::currentProviderChoice() {
    QFETCH(QStringList, steps);
    QFETCH(QString, chosen);
    QFETCH(bool, refused);
    QFETCH(int, removedAt);
    QFETCH(QString, right);
    PlacementModel model = Loaded(steps);
    // The refusal is asked for first, and the removal follows only if there is none. A caller has
    // to keep this order.
    const QString refusal = model.CurrentProviderRefusal(Provider(chosen));
    QCOMPARE(!refusal.isEmpty(), refused);
    if (refused)
        QVERIFY2(refusal.contains(chosen), qPrintable(refusal));
    else
        QCOMPARE(model.RemoveChosenCurrentProvider(Provider(chosen)), removedAt);
    // X is still listed in every row at this point, so the check that follows shows that a
    // matching name is not enough when the IEN is 0.
    QCOMPARE(RightOf(model), right);
    // Nobody is never listed.
    QCOMPARE(model.RemoveChosenCurrentProvider(Person(u"X"_s, u"0"_s)), -1);
}

void TestPlacementModel::patientLabels() {
    // Two patients share the name SAME (201 with two orders, apart; 202 with one); 203 has three
    // in a row, then one more after another patient's.
    tOrderRecords orders;
    // 201 has its two orders at the two ends of the list, so a count that only compared
    // neighbouring orders would miss one.
    orders.append(tOrderRecord{Person(u"SAME"_s, u"201"_s), u"o1"_s});
    orders.append(tOrderRecord{Person(u"OTHER"_s, u"203"_s), u"o2"_s});
    orders.append(tOrderRecord{Person(u"OTHER"_s, u"203"_s), u"o2b"_s});
    orders.append(tOrderRecord{Person(u"OTHER"_s, u"203"_s), u"o2c"_s});
    orders.append(tOrderRecord{Person(u"SAME"_s, u"202"_s), u"o3"_s});
    orders.append(tOrderRecord{Person(u"OTHER"_s, u"203"_s), u"o2d"_s});
    orders.append(tOrderRecord{Person(u"SAME"_s, u"201"_s), u"o4"_s});
    PlacementModel model;
    model.LoadCurrentPatients(orders);
    // The IEN appears because two patients are called SAME; the count covers both of 201's
    // separate orders.
    QCOMPARE(model.PatientLabel(Person(u"SAME"_s, u"201"_s)), u"SAME  (patient 201, 2 orders)"_s);
    QCOMPARE(model.PatientLabel(Person(u"SAME"_s, u"202"_s)), u"SAME  (patient 202, 1 order)"_s);
    // No one else has this name, so the IEN is left out. The three orders in a row and the later
    // one add up to 4.
    QCOMPARE(model.PatientLabel(Person(u"OTHER"_s, u"203"_s)), u"OTHER  (4 orders)"_s);
    // A patient who is not in the loaded orders gets the bare name, not a count of zero.
    QCOMPARE(model.PatientLabel(Person(u"NEW"_s, u"999"_s)), u"NEW"_s);
    QCOMPARE(model.CurrentPatients().size(), 3);
    // A new load counts afresh.
    model.LoadCurrentPatients(orders.mid(0, 2));
    // Only 201 and 203 are loaded now, so SAME is no longer shared and the IEN disappears from the
    // label.
    QCOMPARE(model.PatientLabel(Person(u"SAME"_s, u"201"_s)), u"SAME  (1 order)"_s);
    QCOMPARE(model.PatientLabel(Person(u"SAME"_s, u"202"_s)), u"SAME"_s);
}

// taken holds row numbers from before the removal, remaining is the count after it, and row is the
// one to select next, or -1 for none.
void TestPlacementModel::rowAfterPlaced_data() {
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("row");
    QTest::newRow("the first two of five") << QList<int>{0, 1} << 3 << 0;
    // Of the rows 0 to 4, the old 0, 2 and 4 remain. The row after the last one taken was 4, and
    // with two rows gone above it, it is now 2.
    QTest::newRow("two in the middle") << QList<int>{1, 3} << 3 << 2;
    // Nothing follows row 4, so the result is held at the last remaining row, 3 - 1 = 2.
    QTest::newRow("the last ones: the new last row") << QList<int>{3, 4} << 3 << 2;
    QTest::newRow("all of them") << QList<int>{0, 1, 2} << 0 << -1;
    // Rows remain, but none was taken, so there is no reason to move the selection.
    QTest::newRow("nothing taken") << QList<int>{} << 4 << -1;
}

void TestPlacementModel::rowAfterPlaced() {
    QFETCH(QList<int>, taken);
    QFETCH(int, remaining);
    QFETCH(int, row);
    QCOMPARE(PlacementModel::RowAfterPlaced(taken, remaining), row);
}

// Loaded fills the left side in every row, even for the states without a fetch, so those rows show
// that the state is considered before the patients.
void TestPlacementModel::currentPatientsNote_data() {
    using F = PlacementModel::FetchState;
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("note");
    QTest::newRow("nothing fetched") << int(F::NotFetched) << QStringList{} << QString();
    QTest::newRow("failed") << int(F::Failed) << QStringList{} << PlacementModel::FetchFailedNote();
    // All five patients are still on the left, yet the expected text is the one for no patients:
    // the note goes by what is placed, not by the length of the left side.
    QTest::newRow("fetched, none placed")
        << int(F::Fetched) << QStringList{u"add X"_s} << PlacementModel::NoPatientsNote();
    QTest::newRow("fetched, all placed") << int(F::Fetched) << QStringList{u"add X"_s, u"all X"_s}
                                         << u"All patients are placed under new providers"_s;
    // Undoing everything leaves nothing placed, so the note must not go on saying that all
    // patients are.
    QTest::newRow("placed, then undone")
        << int(F::Fetched) << QStringList{u"add X"_s, u"all X"_s, u"undoall"_s}
        << PlacementModel::NoPatientsNote();
}

void TestPlacementModel::currentPatientsNote() {
    QFETCH(int, state);
    QFETCH(QStringList, steps);
    QFETCH(QString, note);
    const PlacementModel model = Loaded(steps);
    QCOMPARE(model.CurrentPatientsNote(PlacementModel::FetchState(state)), note);
}

// Runs the tests without creating an application object, so the model must not come to need one.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_APPLESS_MAIN(TestPlacementModel)
#include "tst_placementmodel.moc"
