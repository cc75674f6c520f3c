// Division selection: the four operations on a scripted loopback server, the dialog's logic
// (items, default, order, OK, Cancel, Help) and the windowless road that shows it.

#include "SignonServer.h"
#include "fixtures/ConnectWithoutSignOn.h"
#include "fixtures/InstalledUserInterface.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "fixtures/ScriptedUserInterface.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"
#include "signon/Division.h"
#include "signon/SignOn.h"

#include <QTest>

#include <memory>

// Gives the step type its Qt metatype, so a column of QList<DivisionStep> can pass through
// QTest::addColumn and QFETCH. The macro has to stay at global scope, outside the namespaces.
Q_DECLARE_METATYPE(zevra::testing::DivisionStep)

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// Holds one scripted server and a broker connected to it without the sign-on, so a test can call
// the division functions directly. The answers are scripted before the server starts.
struct Rig {
    explicit Rig(const QStringList& divisions, const QString& setReply = u"1"_s) {
        server.SetDefaultLines("JMS DIVISION GET", divisions);
        server.SetDefaultLines("JMS DIVISION SET", {setReply});
        server.Start();
        server.Aim(broker);
        ConnectWithoutSignOn(broker);
    }
    // Declared before the broker, so it is destroyed after it and the broker still has its peer
    // while it goes down.
    SignonServer server;
    TCallport broker;
};

// Both default flags are 0, so the dialog opens with index -1. Sorting by code puts "(500) WEST"
// at index 0 and "(612) EAST" at index 1, the reverse of the server's order.
const QStringList TwoWithoutDefault{u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^0"_s};

} // namespace

class TestDivision : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void chooseDivision_data();
    void chooseDivision();
    void noSelectionKeepsDialogOpen();
    void setRefusedStillTrue();
    void negativeCountIgnoresEarlierChoice();
    void malformedList_data();
    void malformedList();
    void loadDivisionList();
    void chooseDivisionFromList();
    void chooseDivisionFromListFetchesWhenEmpty();
    void setDivision_data();
    void setDivision();
    void codeOfItem_data();
    void codeOfItem();
    void dialogButtons();
    void simpleChoiceInterface();
    void windowlessCodesRoadShowsDialog();

private:
    // Both fixtures are made anew in init() and held by pointer, so that cleanup() decides when
    // each one ends: the user interface first, then the registry folder.
    std::unique_ptr<RegistryFolder> FRegistry;
    std::unique_ptr<InstalledUserInterface<ScriptedUserInterface>> FUi;
};

void TestDivision::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    // A failure here makes Qt Test skip the test function, so no test runs against an unusable
    // registry folder.
    QVERIFY(FRegistry->IsValid());
    FUi = std::make_unique<InstalledUserInterface<ScriptedUserInterface>>();
    // These three functions hand out references to state shared by the whole process. It is
    // emptied here because a choice left by one test would otherwise be seen by the next.
    SelectedDivision().clear();
    DivisionCount() = 0;
    DivisionLines().clear();
}

void TestDivision::cleanup() {
    // windowlessCodesRoadShowsDialog() installs the sign-on in a static entry. Left in place, it
    // would run in the connects of later tests.
    TCallport::SetSignOnEntry({});
    FUi.reset();
    FRegistry.reset();
}

// An empty "items" column means that no dialog may appear, and an empty "sent" column means that
// no code may be sent and the user's division must stay as it was.
void TestDivision::chooseDivision_data() {
    QTest::addColumn<QStringList>("divisions");
    QTest::addColumn<QList<DivisionStep>>("steps");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("initialIndex");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("sent"); // "JMS DIVISION SET" parameter, empty when not sent
    // A count of 0 is a success: there is nothing to choose, so the function returns true without
    // a dialog and without setting a division.
    QTest::newRow("no division: no dialog")
        << QStringList{u"0"_s} << QList<DivisionStep>{} << QStringList() << -1 << true << QString();
    QTest::newRow("one default division")
        << QStringList{u"1"_s, u"7^MAIN^500^1"_s} << QList<DivisionStep>{DivisionStep::PressOk()}
        << QStringList{u"(500) MAIN"_s} << 0 << true << u"500"_s;
    // The default flag follows its division through the sort. EAST comes first from the server,
    // but 500 sorts before 612, so the default ends up at index 1.
    QTest::newRow("sorted by code") << QStringList{u"2"_s, u"1^EAST^612^1"_s, u"2^WEST^500^0"_s}
                                    << QList<DivisionStep>{DivisionStep::PressOk()}
                                    << QStringList{u"(500) WEST"_s, u"(612) EAST"_s} << 1 << true << u"612"_s;
    // The double click alone closes the dialog with the selected item, index 0, which is code 500.
    // No OK step follows it.
    QTest::newRow("double click chooses")
        << TwoWithoutDefault << QList<DivisionStep>{DivisionStep::Select(0), DivisionStep::DoubleClick()}
        << QStringList{u"(500) WEST"_s, u"(612) EAST"_s} << -1 << true << u"500"_s;
    // The code must come from the first pair of parentheses, so those in the name may not disturb
    // it: the item yields 640, not ANNEX or OLD.
    QTest::newRow("name with parentheses")
        << QStringList{u"1"_s, u"3^NORTH (ANNEX) (OLD)^640^1"_s}
        << QList<DivisionStep>{DivisionStep::PressOk()} << QStringList{u"(640) NORTH (ANNEX) (OLD)"_s} << 0
        << true << u"640"_s;
    QTest::newRow("cancelled") << QStringList{u"1"_s, u"7^MAIN^500^1"_s}
                               << QList<DivisionStep>{DivisionStep::PressCancel()}
                               << QStringList{u"(500) MAIN"_s} << 0 << false << QString();
}

void TestDivision::chooseDivision() {
    QFETCH(QStringList, divisions);
    QFETCH(QList<DivisionStep>, steps);
    QFETCH(QStringList, items);
    QFETCH(int, initialIndex);
    QFETCH(bool, result);
    QFETCH(QString, sent);
    Rig rig(divisions);
    // A marker value: it shows below whether the user's division was replaced by the chosen code
    // or left alone.
    rig.broker.User().SetDivision(u"BEFORE"_s);
    FUi->QueueDivisionDialog(steps);

    QCOMPARE(ChooseDivision(rig.broker), result);
    QCOMPARE(DivisionCount(), divisions.at(0).toInt());
    if (items.isEmpty()) {
        QVERIFY(FUi->DivisionDialogs.isEmpty());
    } else {
        QCOMPARE(FUi->DivisionDialogs.size(), 1);
        QCOMPARE(FUi->DivisionDialogs.at(0).Items, items);
        QCOMPARE(FUi->DivisionDialogs.at(0).InitialIndex, initialIndex);
        QCOMPARE(FUi->Events.first(), u"forward"_s); // brought forward before the dialog
    }
    const QList<WireMessage> set = rig.server.Of("JMS DIVISION SET");
    if (sent.isEmpty()) {
        QVERIFY(set.isEmpty());
        QCOMPARE(rig.broker.User().Division(), u"BEFORE"_s);
    } else {
        QCOMPARE(set.size(), 1);
        QCOMPARE(set.at(0).Literal(0), sent);
        QCOMPARE(rig.broker.User().Division(), sent);
    }
    // The list is asked for in each row, even when there turns out to be no division, and the
    // request carries no parameters.
    QVERIFY(rig.server.Of("JMS DIVISION GET").at(0).Params.isEmpty());
}

// OK with nothing selected only shows a message. The script then selects index 1, "(612) EAST",
// and the second OK sends 612.
void TestDivision::noSelectionKeepsDialogOpen() {
    Rig rig(TwoWithoutDefault);
    FUi->QueueDivisionDialog({DivisionStep::PressOk(), DivisionStep::Select(1), DivisionStep::PressOk()});
    QVERIFY(ChooseDivision(rig.broker));
    QCOMPARE(FUi->DivisionDialogs.at(0).InitialIndex, -1);
    QCOMPARE(FUi->BoxTexts(), QStringList{u"A Division was not selected!"_s});
    QVERIFY(!FUi->DivisionDialogs.at(0).ScriptExhausted); // the second OK closed it
    QCOMPARE(rig.server.Of("JMS DIVISION SET").at(0).Literal(0), u"612"_s);
    QCOMPARE(SelectedDivision(), u"(612) EAST"_s);
}

// The server answers "0" to the chosen code. The choice still counts as made, so the result is
// true, and the refusal shows only in the login's error text and in the unchanged user division.
void TestDivision::setRefusedStillTrue() {
    Rig rig({u"1"_s, u"7^MAIN^500^1"_s}, u"0"_s);
    rig.broker.User().SetDivision(u"BEFORE"_s);
    FUi->QueueDivisionDialog({DivisionStep::PressOk()});
    QVERIFY(ChooseDivision(rig.broker));
    QCOMPARE(rig.broker.LogIn().ErrorText(), u"Invalid Division"_s);
    QCOMPARE(rig.broker.User().Division(), u"BEFORE"_s);
}

// A count of -1 makes both functions return false without a dialog. A selection left from before
// must not be taken for a new choice and sent.
void TestDivision::negativeCountIgnoresEarlierChoice() {
    Rig rig({u"-1"_s});
    SelectedDivision() = u"(500) MAIN"_s; // left by an earlier dialog of the process
    QVERIFY(!ChooseDivision(rig.broker));
    // Set again, so the second function also starts with a leftover selection, whatever the first
    // call did to it.
    SelectedDivision() = u"(500) MAIN"_s;
    QVERIFY(!ChooseDivisionFromList(rig.broker.LogIn().DivList(), rig.broker));
    QVERIFY(FUi->DivisionDialogs.isEmpty());
    QVERIFY(rig.server.Of("JMS DIVISION SET").isEmpty());
}

void TestDivision::malformedList_data() {
    // "conversion" names the expected exception: true for EConvertError, when the count cannot be
    // read, and false for EListIndexError, when the count promises more lines than there are, such
    // as 3 with one line following.
    QTest::addColumn<QStringList>("divisions");
    QTest::addColumn<bool>("conversion");
    QTest::newRow("count not a number") << QStringList{u"two"_s, u"1^A^1^1"_s} << true;
    QTest::newRow("empty answer") << QStringList() << true;
    QTest::newRow("fewer lines than announced") << QStringList{u"3"_s, u"1^A^1^1"_s} << false;
}

void TestDivision::malformedList() {
    QFETCH(QStringList, divisions);
    QFETCH(bool, conversion);
    Rig rig(divisions);
    // Each handler sets this only when its exception is the expected one. The wrong kind leaves it
    // false, and the check below fails.
    bool raised = false;
    try {
        ChooseDivision(rig.broker);
    } catch (const EConvertError&) {
        raised = conversion;
    } catch (const EListIndexError&) {
        raised = !conversion;
    }
    QVERIFY(raised);
    QVERIFY(FUi->DivisionDialogs.isEmpty());
    // In the windowless road the same answer only makes that road fail.
    rig.broker.LogIn().SetAccessCode(u"A"_s);
    rig.broker.LogIn().SetVerifyCode(u"B"_s);
    // Accepts the codes for user 57, so refused codes cannot be the reason for the false result
    // below.
    rig.server.SetDefaultLines("JMS AV CODE", {u"57"_s});
    QVERIFY(!TrySignOnWithoutWindow(rig.broker));
}

// With divisions the answer is stored whole, count line included, and the login is marked as
// having several. With a count of 0 the function returns false and the list already held is left
// untouched.
void TestDivision::loadDivisionList() {
    {
        Rig rig({u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^1"_s});
        QVERIFY(LoadDivisionList(rig.broker));
        QCOMPARE(rig.broker.LogIn().DivList(), (QStringList{u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^1"_s}));
        QVERIFY(rig.broker.LogIn().MultiDivision());
    }
    Rig rig({u"0"_s});
    rig.broker.LogIn().DivList() = QStringList{u"KEPT"_s};
    QVERIFY(!LoadDivisionList(rig.broker));
    QCOMPARE(rig.broker.LogIn().DivList(), QStringList{u"KEPT"_s});
    QVERIFY(!rig.broker.LogIn().MultiDivision());
}

void TestDivision::chooseDivisionFromList() {
    Rig rig({u"0"_s}); // the list in hand is used, not fetched again
    QStringList list{u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^1"_s};
    // The count is set by hand because it normally comes with the fetched list, and here the list
    // is passed in without a fetch.
    DivisionCount() = 2;
    FUi->QueueDivisionDialog({DivisionStep::PressOk()});
    QVERIFY(ChooseDivisionFromList(list, rig.broker));
    QVERIFY(rig.server.Of("JMS DIVISION GET").isEmpty());
    QCOMPARE(FUi->DivisionDialogs.at(0).Items, (QStringList{u"(500) WEST"_s, u"(612) EAST"_s}));
    QCOMPARE(rig.server.Of("JMS DIVISION SET").at(0).Literal(0), u"500"_s);
    QCOMPARE(rig.broker.User().Division(), u"500"_s);

    FUi->QueueDivisionDialog({DivisionStep::PressCancel()});
    // Emptied first, so the text checked below can only come from the cancelled dialog.
    rig.broker.LogIn().SetErrorText(QString());
    QVERIFY(!ChooseDivisionFromList(list, rig.broker));
    QCOMPARE(rig.broker.LogIn().ErrorText(), u"Invalid Division"_s);
}

// An empty list is filled from the server through the caller's variable. It then holds the count
// line too: one line for no divisions, two lines for one division.
void TestDivision::chooseDivisionFromListFetchesWhenEmpty() {
    {
        Rig rig({u"0"_s});
        QStringList list;
        QVERIFY(ChooseDivisionFromList(list, rig.broker));
        QCOMPARE(list, QStringList{u"0"_s});
        QVERIFY(FUi->DivisionDialogs.isEmpty());
    }
    Rig rig({u"1"_s, u"7^MAIN^500^1"_s}, u"0"_s);
    QStringList list;
    FUi->QueueDivisionDialog({DivisionStep::PressOk()});
    QVERIFY(ChooseDivisionFromList(list, rig.broker)); // a refused code still counts
    QCOMPARE(list.size(), 2);
    QCOMPARE(rig.broker.LogIn().ErrorText(), u"Invalid Division"_s);
}

void TestDivision::setDivision_data() {
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("accepted") << QStringList{u"1"_s} << true;
    QTest::newRow("refused") << QStringList{u"0"_s} << false;
    // An answer without lines counts as a refusal and does not raise an index error.
    QTest::newRow("no answer") << QStringList() << false;
}

void TestDivision::setDivision() {
    QFETCH(QStringList, answer);
    QFETCH(bool, result);
    Rig rig({u"0"_s});
    // Replaces the "1" that the Rig scripted, so each row decides how the server answers the code.
    rig.server.SetDefaultLines("JMS DIVISION SET", answer);
    QCOMPARE(SetDivision(u"500"_s, rig.broker), result);
    QCOMPARE(rig.broker.LogIn().ErrorText(), result ? QString() : u"Invalid Division"_s);
    const WireMessage set = rig.server.Of("JMS DIVISION SET").at(0);
    QCOMPARE(set.Params.size(), 1);
    QCOMPARE(set.Params.at(0).Kind, '0');
    QCOMPARE(set.Literal(0), u"500"_s);
}

// The code is the text between the first pair of parentheses. Both "()" and an item without
// parentheses give an empty code.
void TestDivision::codeOfItem_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("code");
    QTest::newRow("plain") << u"(500) MAIN HOSPITAL"_s << u"500"_s;
    QTest::newRow("parentheses in the name") << u"(612) EAST (NEW)"_s << u"612"_s;
    QTest::newRow("empty code") << u"() NONE"_s << QString();
    QTest::newRow("no parentheses") << u"MAIN"_s << QString();
}

void TestDivision::codeOfItem() {
    QFETCH(QString, item);
    QFETCH(QString, code);
    QCOMPARE(DivisionCodeOfItem(item), code);
}

// Drives the dialog's logic directly, with neither server nor broker. The dialog reads the shared
// count and lines, so they have to be set before it is created.
void TestDivision::dialogButtons() {
    DivisionCount() = 2;
    DivisionLines() = TwoWithoutDefault;
    SelectedDivision() = u"STALE"_s;
    DivisionExchange dialog;
    QCOMPARE(SelectedDivision(), QString()); // emptied by the creation
    dialog.btnHelpClick();
    QCOMPARE(
        FUi->BoxTexts(),
        QStringList{u"Select a division from the list and click OK.  A division must be selected in order to "
                    "continue with your signon.  To abort process click on Cancel but signon will NOT be "
                    "completed."_s});
    QVERIFY(!dialog.CloseRequested());
    dialog.SetItemIndex(7); // outside the list: nothing selected
    QCOMPARE(dialog.ItemIndex(), -1);
    dialog.btnCancelClick();
    QVERIFY(dialog.CloseRequested());
    QCOMPARE(SelectedDivision(), QString());
}

// An interface that does not run the dialog itself is asked for an item instead. The first answer
// is not in the list, so the message appears and the question is put again. The second answer
// gives code 500.
void TestDivision::simpleChoiceInterface() {
    Rig rig({u"2"_s, u"1^EAST^612^1"_s, u"2^WEST^500^0"_s});
    FUi->RunsDivisionDialog = false;
    FUi->ChosenItems = QStringList{u"(999) NOWHERE"_s, u"(500) WEST"_s};
    QVERIFY(ChooseDivision(rig.broker));
    QCOMPARE(FUi->ItemQuestions.size(), 2);
    QCOMPARE(FUi->ItemQuestions.at(0).first, (QStringList{u"(500) WEST"_s, u"(612) EAST"_s}));
    QCOMPARE(FUi->ItemQuestions.at(0).second, 1);
    QCOMPARE(FUi->ItemQuestions.at(1).second, -1); // asked again with nothing selected
    QCOMPARE(FUi->BoxTexts(), QStringList{u"A Division was not selected!"_s});
    QCOMPARE(rig.server.Of("JMS DIVISION SET").at(0).Literal(0), u"500"_s);

    // An empty answer is Cancel.
    FUi->ChosenItems.clear();
    QVERIFY(!ChooseDivision(rig.broker));
}

void TestDivision::windowlessCodesRoadShowsDialog() {
    // The Rig is not used here because it connects without the sign-on, and this test needs the
    // real connect to run the whole road.
    SignonServer server;
    server.SetDefaultLines("JMS SIGNON SETUP",
                           {u"S"_s, u"V"_s, u"U"_s, u""_s, u""_s, u"0"_s, u"SITE"_s, u"0"_s});
    server.SetDefaultLines("JMS AV CODE", {u"57"_s, u"0"_s, u"0"_s, QString()});
    server.SetDefaultLines("JMS DIVISION GET", {u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^1"_s});
    server.SetDefaultLines("JMS DIVISION SET", {u"1"_s});
    server.SetDefaultLines("JMS GET USER INFO", {u"57"_s, u"DOE,JOHN"_s});
    server.SetDefaultLines("ZPQ GET BROKER INFO", {u"20"_s});
    server.Start();
    FUi->QueueDivisionDialog({DivisionStep::PressOk()});
    // Has to come before the connect, which runs the sign-on through the installed entry.
    InstallSignOn();
    TCallport broker;
    server.Aim(broker);
    broker.SetAccessVerifyCodes(u"ABC;XYZ"_s);
    broker.SetConnected(true);

    QVERIFY(broker.Connected());
    QCOMPARE(server.Calls(),
             (QStringList{u"JMS SIGNON SETUP"_s, u"JMS AV CODE"_s, u"JMS DIVISION GET"_s,
                          u"JMS DIVISION SET"_s, u"JMS GET USER INFO"_s, u"ZPQ GET BROKER INFO"_s}));
    QCOMPARE(FUi->DivisionDialogs.size(), 1);
    QCOMPARE(server.Of("JMS DIVISION SET").at(0).Literal(0), u"500"_s);
    QVERIFY(broker.LogIn().MultiDivision());
    // The interval is 450 times the server's value: 20 * 450 = 9000.
    QCOMPARE(broker.PulseInterval(), 9000);
}

// Runs without a graphical application object, which is enough because the dialogs are scripted.
QTEST_GUILESS_MAIN(TestDivision)
#include "tst_division.moc"
