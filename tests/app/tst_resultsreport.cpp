// The results of a transfer as a person reads them, and as CSV, without widgets; the choice kept
// for the next start; the filter and the counts of the long lists.

#include "app/ListFilter.h"
#include "app/RememberedChoice.h"
#include "app/ResultsReport.h"
#include "common/Registry.h"
#include "fixtures/RegistryFolder.h"

#include <QTest>

using namespace zevra;
using namespace Qt::StringLiterals;

// Feeds fixed input to the functions behind the results window and compares what comes back with
// exact texts, so a changed word, separator or column order fails here. The report, CSV field,
// filter and caption tests work on values alone. The two tests of the remembered choice go through
// the registry, each with its own RegistryFolder that must exist before the first read or write.
// Each _data slot fills the table that the slot of the same name fetches row by row, so column
// names and types must agree between the two.
class TestResultsReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mixedOutcomeByPatient();
    void csvQuotesAndDisarms_data();
    void csvQuotesAndDisarms();
    void filterAndCaption_data();
    void filterAndCaption();
    void rememberedChoiceRoundTrip();
    void unreadableChoiceIsNotOffered_data();
    void unreadableChoiceIsNotOffered();
};

// Five requests fold into two rows. Orders 101 and 103 are answered 1 and 102 is answered 0, which
// gives 2 moved and 1 refused; 201 is answered 0 and 202 not at all, which gives 0 and 2.
void TestResultsReport::mixedOutcomeByPatient() {
    const QDate day(2026, 3, 1);
    const tReassignOrderRecords requests{{day, u"1"_s, u"101"_s, u"7"_s, u"8"_s, {}},
                                         {day, u"1"_s, u"102"_s, u"7"_s, u"8"_s, {}},
                                         {day, u"1"_s, u"103"_s, u"7"_s, u"8"_s, {}},
                                         {day, u"1"_s, u"201"_s, u"7"_s, u"11"_s, {}},
                                         {day, u"1"_s, u"202"_s, u"7"_s, u"11"_s, {}}};
    // The pieces are the order number, 1 for moved or 0 for refused, and the reason. There are
    // four lines for five requests on purpose.
    const QStringList results{u"101^1"_s, u"102^0^not held by the old provider"_s, u"103^1"_s,
                              u"201^0^new provider inactive"_s};
    // Keyed by order number, so a patient appears once for each of their orders.
    const QHash<QString, TPatientOfOrder> patients{{u"101"_s, {u"DOE,JANE"_s, u"55"_s}},
                                                   {u"102"_s, {u"DOE,JANE"_s, u"55"_s}},
                                                   {u"103"_s, {u"DOE,JANE"_s, u"55"_s}},
                                                   {u"201"_s, {u"ROE,RICHARD"_s, u"56"_s}},
                                                   {u"202"_s, {u"ROE,RICHARD"_s, u"56"_s}}};
    // Keyed by the provider numbers that stand fourth and fifth in each request, the old and the
    // new one.
    const QHash<QString, QString> names{
        {u"7"_s, u"CHEN,WEI"_s}, {u"8"_s, u"DELACROIX,MARIE A"_s}, {u"11"_s, u"GONZALEZ,CARLOS M"_s}};
    const TResultsReport report = BuildResultsReport(u"Apply Changes"_s, requests, results, patients, names);
    QCOMPARE(report.Rows.size(), 2);
    QCOMPARE(TResultsReport::Cells(report.Rows.at(0)),
             (QStringList{u"DOE,JANE"_s, u"55"_s, u"CHEN,WEI"_s, u"DELACROIX,MARIE A"_s, u"2"_s, u"1"_s,
                          u"not held by the old provider"_s}));
    // The last request got no line: refused, and said so.
    QCOMPARE(TResultsReport::Cells(report.Rows.at(1)),
             (QStringList{u"ROE,RICHARD"_s, u"56"_s, u"CHEN,WEI"_s, u"GONZALEZ,CARLOS M"_s, u"0"_s, u"2"_s,
                          u"new provider inactive; "_s + NoAnswerReason()}));
    // Moved is 2 + 0 and refused is 1 + 2; together they account for all five requests.
    QCOMPARE(report.Moved, 2);
    QCOMPARE(report.Refused, 3);
    QCOMPARE(report.TotalsText(), u"2 orders moved, 3 orders refused"_s);
    // Only the fields with a comma are quoted; the two reasons are joined by a semicolon and stay
    // bare. The total line keeps all seven fields, so its counts stand under their columns. The
    // no-answer reason is spelled out here, so rewording it breaks this text too.
    QCOMPARE(report.Csv(),
             u"Patient,Patient number,From,To,Orders moved,Orders refused,Reason\r\n"
             "\"DOE,JANE\",55,\"CHEN,WEI\",\"DELACROIX,MARIE A\",2,1,not held by the old provider\r\n"
             "\"ROE,RICHARD\",56,\"CHEN,WEI\",\"GONZALEZ,CARLOS M\",0,2,"
             "new provider inactive; no answer from the server\r\n"
             "Total,,,,2,3,\r\n"_s);
}

void TestResultsReport::csvQuotesAndDisarms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << u"SMITH"_s << u"SMITH"_s;
    QTest::newRow("quote") << u"O\"BRIEN"_s << u"\"O\"\"BRIEN\""_s;
    QTest::newRow("line break") << u"A\nB"_s << u"\"A\nB\""_s;
    // The apostrophe keeps a spreadsheet from running the text as a formula. It goes inside the
    // outer quotes, which are there because of the inner ones.
    QTest::newRow("formula") << u"=HYPERLINK(\"x\")"_s << u"\"'=HYPERLINK(\"\"x\"\")\""_s;
    // The apostrophe alone is no cause for quoting.
    QTest::newRow("plus") << u"+1"_s << u"'+1"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestResultsReport::csvQuotesAndDisarms() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text), field);
}

void TestResultsReport::filterAndCaption_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("kept");
    QTest::newRow("blank keeps all") << u"DOE,JANE"_s << u"  "_s << true;
    QTest::newRow("inside, any case") << u"DOE,JANE"_s << u"jan"_s << true;
    // The name holds no blanks, so this matches only if the filter is trimmed first.
    QTest::newRow("outer blanks of the filter") << u"DOE,JANE"_s << u" doe "_s << true;
    QTest::newRow("not there") << u"DOE,JANE"_s << u"roe"_s << false;
}

void TestResultsReport::filterAndCaption() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(bool, kept);
    QCOMPARE(NameMatchesFilter(name, filter), kept);
    // The captions do not depend on the row and are simply checked again with each one.
    QCOMPARE(PatientsAndOrdersCaption(1234, 5678), u"1,234 patients, 5,678 orders"_s);
    QCOMPARE(PatientsAndOrdersCaption(1, 1), u"1 patient, 1 order"_s);
}

void TestResultsReport::rememberedChoiceRoundTrip() {
    const zevra::testing::RegistryFolder registry;
    QVERIFY(!ReadRememberedChoice().HasProvider());
    QVERIFY(!ReadRememberedChoice().HasDates());
    tPersonRecord chen;
    // The blanks around the name are deliberate: it must come back without them.
    setPerson(chen, u" CHEN,WEI "_s, u"7"_s);
    RememberChoice(chen, QDate(2025, 1, 2), QDate(2026, 3, 4));
    const TRememberedChoice choice = ReadRememberedChoice();
    QVERIFY(choice.HasProvider());
    QCOMPARE(choice.Provider.IEN, u"7"_s);
    QCOMPARE(choice.Provider.name, u"CHEN,WEI"_s);
    QCOMPARE(choice.Start, QDate(2025, 1, 2));
    QCOMPARE(choice.Stop, QDate(2026, 3, 4));
    // What is not a choice replaces nothing.
    tPersonRecord none;
    clearPerson(none);
    // Both halves are unusable, an empty person and a start after the stop, so the provider and
    // the dates stored above must survive.
    RememberChoice(none, QDate(2026, 5, 1), QDate(2026, 4, 1));
    QCOMPARE(ReadRememberedChoice().Provider.IEN, u"7"_s);
    QCOMPARE(ReadRememberedChoice().Stop, QDate(2026, 3, 4));
}

void TestResultsReport::unreadableChoiceIsNotOffered_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<bool>("hasProvider");
    QTest::addColumn<bool>("hasDates");
    QTest::newRow("good") << u"7^CHEN,WEI"_s << u"2025-01-02"_s << u"2025-02-03"_s << true << true;
    // The provider and the dates are judged apart: a bad provider leaves good dates usable.
    QTest::newRow("IEN not a number")
        << u"7x^CHEN,WEI"_s << u"2025-01-02"_s << u"2025-02-03"_s << false << true;
    // One unreadable date is enough to drop both, though the stop is valid.
    QTest::newRow("no name") << u"7^"_s << u"x"_s << u"2025-02-03"_s << false << false;
    // The number 0 is refused even with a name beside it. Both dates can be read, but 2 March
    // comes after 3 February.
    QTest::newRow("dates out of order")
        << u"0^NOBODY"_s << u"2025-03-02"_s << u"2025-02-03"_s << false << false;
}

void TestResultsReport::unreadableChoiceIsNotOffered() {
    QFETCH(QString, provider);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(bool, hasProvider);
    QFETCH(bool, hasDates);
    const zevra::testing::RegistryFolder registry;
    const QString key = ReassignOrdersRegistryKey();
    // Written straight to the registry, since RememberChoice keeps back what is not a choice. The
    // "good" row also guards the key and value names: with a wrong one the refused cases would
    // still pass, but that row would fail.
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"LastProvider"_s, provider);
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"LastDateStart"_s, start);
    WriteRegistryText(RegistryRoot::CurrentUser, key, u"LastDateStop"_s, stop);
    const TRememberedChoice choice = ReadRememberedChoice();
    QCOMPARE(choice.HasProvider(), hasProvider);
    QCOMPARE(choice.HasDates(), hasDates);
}

// No application object is created, so a test added here cannot use widgets or rely on an event
// loop.
QTEST_APPLESS_MAIN(TestResultsReport)
#include "tst_resultsreport.moc"
