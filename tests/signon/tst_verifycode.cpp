// The verify code change: TVCEdit and its window's logic, driven step by step as the window
// and the terminal drive it, against a scripted loopback server.

#include "SignonServer.h"
#include "fixtures/ConnectWithoutSignOn.h"
#include "fixtures/InstalledUserInterface.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/cipher/Scramble.h"
#include "fixtures/ScriptedUserInterface.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"
#include "signon/VerifyCodeChange.h"

#include <QTest>

#include <memory>

// Plays whole verify code changes against TVCEdit and checks the boxes shown, the state of the
// window and what reached the server. A test queues its steps in FUi, then calls ChangeVC or
// ChangeVCKnowOldVC, which returns only when the window has closed, so queueing must come first.
// The state after each step is recorded in States under the step's own index, and that is how the
// tests look back into the closed window. Cases that call the server use a Rig; those that do not
// make do with an unconnected broker.
Q_DECLARE_METATYPE(zevra::testing::VCStep)

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

struct Rig {
    // By default JMS CVC answers 0, which accepts the change. The answers are set before the
    // server starts, and the edit gets its broker once that is connected.
    explicit Rig(const QStringList& cvc = {u"0"_s}) {
        server.SetDefaultLines("JMS CVC", cvc);
        server.SetDefaultLines("JMS AV HELP", {u"Verify codes are 8 to 20 characters with a digit."_s});
        server.Start();
        server.Aim(broker);
        ConnectWithoutSignOn(broker);
        vcEdit.SetCallport(&broker);
    }
    SignonServer server;
    TCallport broker;
    // Declared after the broker because it keeps working through a pointer to it; being last, it
    // is destroyed first.
    TVCEdit vcEdit;
};

// The text ends with a line break even when there is no reason to give: an empty text leaves two
// \r in a row, which the refusals without a reason rely on.
QString NotChanged(const QString& text) {
    return u"Your VERIFY code was not changed.\r"_s + text + u'\r';
}

// A user interface whose change window fails to open.
class FailingWindowInterface : public ScriptedUserInterface {
public:
    // Fails before a window exists, so no steps are played and the exception has to be dealt with
    // by TVCEdit.
    bool RunVerifyCodeChange(VCEditExchange&) override {
        throw EZevraError(u"The window could not be created"_s);
    }
};

} // namespace

class TestVerifyCode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void knownOldCodeLocksEdit_data();
    void knownOldCodeLocksEdit();
    void sameCodeAfterUpperCase();
    void confirmationMismatches();
    void editingNewCodeResetsCount();
    void changeAccepted();
    void changeRefused_data();
    void changeRefused();
    void cvcParameterHasTwoCarets();
    void cancelClosesWithCancel();
    void titleBarIsNotOk();
    void helpFetchedOnce_data();
    void helpFetchedOnce();
    void okDefaultOnlyWithThreeTexts();
    void callFailureShownWindowStays();
    void windowFailureFollowsBrokerRules_data();
    void windowFailureFollowsBrokerRules();

private:
    std::unique_ptr<RegistryFolder> FRegistry;
    std::unique_ptr<InstalledUserInterface<ScriptedUserInterface>> FUi;
};

void TestVerifyCode::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    FUi = std::make_unique<InstalledUserInterface<ScriptedUserInterface>>();
}

void TestVerifyCode::cleanup() {
    FUi.reset();
    FRegistry.reset();
}

void TestVerifyCode::knownOldCodeLocksEdit_data() {
    QTest::addColumn<QString>("old");
    QTest::addColumn<bool>("locked");
    QTest::newRow("8 characters") << u"ABCD1234"_s << true;
    QTest::newRow("12 characters") << u"ABCD1234EFGH"_s << true;
    // Six characters are too few for the old code to be taken as known, while the eight of the
    // first row are enough, so this row opens with an empty, enabled box.
    QTest::newRow("6 characters") << u"ABC123"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestVerifyCode::knownOldCodeLocksEdit() {
    QFETCH(QString, old);
    QFETCH(bool, locked);
    TCallport broker;
    TVCEdit vcEdit;
    vcEdit.SetCallport(&broker);
    // Every row tries to type an old code. The typing takes effect only where the box is not
    // locked, which is what the state after this first step shows.
    FUi->QueueVerifyCodeChange({VCStep::TypeOld(u"TYPED"_s), VCStep::CloseByTitleBar()});
    vcEdit.ChangeVCKnowOldVC(old);
    QCOMPARE(FUi->VCWindows.size(), 1);
    QCOMPARE(FUi->VCWindows.at(0).OldEnabled, !locked);
    QCOMPARE(FUi->VCWindows.at(0).InitialOld, locked ? old : QString());
    // A locked edit takes no typing.
    QCOMPARE(FUi->VCWindows.at(0).States.at(0).Old, locked ? old : u"TYPED"_s);
    QVERIFY(!vcEdit.OldVCSet()); // only for the one change
    // The known code itself stays in OldVC after the change; only the mark that it was set is
    // cleared.
    QCOMPARE(vcEdit.OldVC(), old);
}

void TestVerifyCode::sameCodeAfterUpperCase() {
    Rig rig;
    // The new code is typed in lower case and the old one given in upper case, so they match only
    // if the typed text is raised before the comparison.
    FUi->QueueVerifyCodeChange({VCStep::TypeNew(u"oldcode99"_s), VCStep::TypeConfirm(u"oldcode99"_s),
                                VCStep::PressOk(), VCStep::CloseByTitleBar()});
    rig.vcEdit.ChangeVCKnowOldVC(u"OLDCODE99"_s);
    QCOMPARE(FUi->BoxTexts(), QStringList{NotChanged(u"The new code is the same as the current one."_s)});
    // Index 2 is the state right after PressOk, the third step: both new boxes are emptied and the
    // focus is back on the new code.
    const auto& state = FUi->VCWindows.at(0).States.at(2);
    QCOMPARE(state.New, QString());
    QCOMPARE(state.Confirm, QString());
    QCOMPARE(state.Focus, VCEditExchange::Field::NewVC);
    // The comparison is made before the call, so an unchanged code costs no trip to the server.
    QVERIFY(rig.server.Of("JMS CVC").isEmpty());
}

void TestVerifyCode::confirmationMismatches() {
    Rig rig;
    QList<VCStep> steps{VCStep::TypeNew(u"NEWCODE11"_s)};
    for (int i = 0; i < 4; ++i)
        steps << VCStep::TypeConfirm(u"WRONG"_s + QString::number(i)) << VCStep::PressOk();
    steps << VCStep::CloseByTitleBar();
    FUi->QueueVerifyCodeChange(steps);
    rig.vcEdit.ChangeVCKnowOldVC(u"OLDCODE99"_s);

    // The first three mismatches invite another try. The fourth drops "Try again" and makes the
    // person start over with the new code.
    const QString retry = NotChanged(u"The confirmation code does not match.  Try again."_s);
    const QString final = NotChanged(u"The confirmation code does not match."_s);
    QCOMPARE(FUi->BoxTexts(), (QStringList{retry, retry, retry, final}));
    const auto& states = FUi->VCWindows.at(0).States;
    for (int i = 0; i < 3; ++i) {
        // Step 0 types the new code and each try takes two steps, so the state after OK number i
        // is at 2 + 2 * i: 2, 4 and 6 for the three retries.
        const auto& afterOk = states.at(2 + 2 * i);
        QCOMPARE(afterOk.New, u"NEWCODE11"_s); // only the confirmation is cleared
        QCOMPARE(afterOk.Confirm, QString());
        QCOMPARE(afterOk.Focus, VCEditExchange::Field::ConfirmVC);
        QCOMPARE(afterOk.ConfirmFailCnt, i + 1);
    }
    // The fourth OK is at index 8. Here the new code is emptied as well, but the count stays at 4
    // until the new code is edited.
    const auto& fourth = states.at(8);
    QCOMPARE(fourth.New, QString());
    QCOMPARE(fourth.Confirm, QString());
    QCOMPARE(fourth.Focus, VCEditExchange::Field::NewVC);
    QCOMPARE(fourth.ConfirmFailCnt, 4);
    QVERIFY(rig.server.Of("JMS CVC").isEmpty());
}

void TestVerifyCode::editingNewCodeResetsCount() {
    Rig rig;
    QList<VCStep> steps{VCStep::TypeNew(u"NEWCODE11"_s)};
    for (int i = 0; i < 4; ++i)
        steps << VCStep::TypeConfirm(u"WRONG"_s) << VCStep::PressOk();
    // Edit the new code and leave it: the count starts again.
    steps << VCStep::TypeNew(u"NEWCODE22"_s) << VCStep::TypeConfirm(u"WRONG"_s) << VCStep::PressOk()
          << VCStep::CloseByTitleBar();
    FUi->QueueVerifyCodeChange(steps);
    rig.vcEdit.ChangeVCKnowOldVC(u"OLDCODE99"_s);
    const auto& states = FUi->VCWindows.at(0).States;
    // One step and four tries of two steps take up 0 to 8, so 9 is the new typing. It brings the
    // count from 4 back to 0.
    QCOMPARE(states.at(9).ConfirmFailCnt, 0); // after TypeNew and leaving the edit
    // Index 11 is the OK after the reset; it counts as a first mismatch, so the message invites
    // another try again.
    QCOMPARE(states.at(11).ConfirmFailCnt, 1);
    QCOMPARE(FUi->BoxTexts().last(), NotChanged(u"The confirmation code does not match.  Try again."_s));
}

void TestVerifyCode::changeAccepted() {
    Rig rig;
    FUi->QueueVerifyCodeChange(
        {VCStep::TypeNew(u"newcode22"_s), VCStep::TypeConfirm(u"newcode22"_s), VCStep::PressOk()});
    QVERIFY(rig.vcEdit.ChangeVCKnowOldVC(u"oldcode99"_s));
    QCOMPARE(FUi->BoxTexts(), QStringList{u"Your VERIFY CODE has been changed"_s});
    QCOMPARE(FUi->VCWindows.at(0).Result, VCEditExchange::ModalResult::OK);
    const QStringList parts = rig.server.Of("JMS CVC").at(0).Literal(0).split(u'^');
    QCOMPARE(parts.size(), 3);
    QCOMPARE(UnscrambleText(parts.at(0)), u"OLDCODE99"_s);
    QCOMPARE(UnscrambleText(parts.at(1)), u"NEWCODE22"_s);
    // The confirmation is sent as well as the new code, each scrambled separately, so the server
    // receives three parts.
    QCOMPARE(UnscrambleText(parts.at(2)), u"NEWCODE22"_s);
}

void TestVerifyCode::changeRefused_data() {
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("with a reason") << QStringList{u"1"_s, u"Code was used before."_s}
                                   << u"Code was used before."_s;
    QTest::newRow("without a reason") << QStringList{u"1"_s} << QString();
    // An answer without lines must count as a refusal; only a 0 in the first line is shown to
    // change the code.
    QTest::newRow("no answer") << QStringList() << QString();
}

void TestVerifyCode::changeRefused() {
    QFETCH(QStringList, answer);
    QFETCH(QString, reason);
    Rig rig(answer);
    // Cancel is queued because a refusal leaves the window open, and a list ending with OK would
    // leave it without a way to close.
    FUi->QueueVerifyCodeChange({VCStep::TypeNew(u"newcode22"_s), VCStep::TypeConfirm(u"newcode22"_s),
                                VCStep::PressOk(), VCStep::PressCancel()});
    // Cancel after the refusal: nothing was changed.
    QVERIFY(!rig.vcEdit.ChangeVCKnowOldVC(u"oldcode99"_s));
    // Only the first box is compared, since the Cancel that follows shows a box of its own.
    QCOMPARE(FUi->BoxTexts().at(0), NotChanged(reason));
    const auto& afterOk = FUi->VCWindows.at(0).States.at(2);
    QCOMPARE(afterOk.New, QString());
    QCOMPARE(afterOk.Confirm, QString());
    QCOMPARE(afterOk.Focus, VCEditExchange::Field::NewVC);
    QCOMPARE(FUi->VCWindows.at(0).States.size(), 4); // the window stayed open for Cancel
}

// The carets separate the parts, so none may come from the scrambling itself, and the blanks
// inside the codes have to survive it.
void TestVerifyCode::cvcParameterHasTwoCarets() {
    Rig rig;
    FUi->QueueVerifyCodeChange(
        {VCStep::TypeNew(u"NEW CODE 22"_s), VCStep::TypeConfirm(u"NEW CODE 22"_s), VCStep::PressOk()});
    QVERIFY(rig.vcEdit.ChangeVCKnowOldVC(u"OLD CODE 99"_s));
    const QString sent = rig.server.Of("JMS CVC").at(0).Literal(0);
    QCOMPARE(sent.count(u'^'), 2);
    const QStringList parts = sent.split(u'^');
    // Scrambling adds two characters to the text: the 11 of "OLD CODE 99" become 13.
    QCOMPARE(parts.at(0).size(), u"OLD CODE 99"_s.size() + 2);
    QCOMPARE(parts.at(1).size(), u"NEW CODE 22"_s.size() + 2);
}

void TestVerifyCode::cancelClosesWithCancel() {
    TCallport broker;
    TVCEdit vcEdit;
    vcEdit.SetCallport(&broker);
    FUi->QueueVerifyCodeChange({VCStep::TypeOld(u"abc"_s), VCStep::PressCancel()});
    QVERIFY(!vcEdit.ChangeVC());
    QCOMPARE(FUi->VCWindows.at(0).Result, VCEditExchange::ModalResult::Cancel);
    QCOMPARE(FUi->BoxTexts(),
             QStringList{u"Your VERIFY code was not changed.\rYou chose to cancel the change.\r"_s});
    // Typing is raised to upper case in the old box too, and cancelling does not empty it.
    QCOMPARE(FUi->VCWindows.at(0).States.at(1).Old, u"ABC"_s);
}

void TestVerifyCode::titleBarIsNotOk() {
    TCallport broker;
    TVCEdit vcEdit;
    vcEdit.SetCallport(&broker);
    FUi->QueueVerifyCodeChange({VCStep::CloseByTitleBar()});
    // The title bar closes the window without OK, so the result is false just as for Cancel.
    QVERIFY(!vcEdit.ChangeVC());
    // And an interface without such a window changes nothing.
    InstallUserInterface(nullptr);
    QVERIFY(!vcEdit.ChangeVC());
}

void TestVerifyCode::helpFetchedOnce_data() {
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("help");
    const QString rules = u"Verify codes are 8 to 20 characters with a digit."_s;
    QTest::newRow("old code known") << u"OLDCODE99"_s
                                    << u"Enter a new verify code and then confirm it.\r\r"_s + rules;
    // When the old code has to be typed, the help begins with one more sentence. That sentence
    // ends in \r\n while the rest uses \r alone, and the comparison is exact.
    QTest::newRow("old code not known")
        << QString()
        << u"Enter your current verify code first.\r\nEnter a new verify code and then confirm it.\r\r"_s +
               rules;
}

void TestVerifyCode::helpFetchedOnce() {
    QFETCH(QString, old);
    QFETCH(QString, help);
    Rig rig;
    FUi->QueueVerifyCodeChange({VCStep::PressHelp(), VCStep::PressHelp(), VCStep::CloseByTitleBar()});
    rig.vcEdit.ChangeVCKnowOldVC(old);
    // Help was pressed twice but the server was asked once; the second box is filled from the text
    // kept after the first.
    QCOMPARE(rig.server.Of("JMS AV HELP").size(), 1);
    QCOMPARE(FUi->BoxTexts(), (QStringList{help, help}));
}

void TestVerifyCode::okDefaultOnlyWithThreeTexts() {
    TCallport broker;
    TVCEdit vcEdit;
    vcEdit.SetCallport(&broker);
    // OK becomes the default when all three boxes hold text, whether or not the codes match: B and
    // C differ here. Emptying the confirmation in the fourth step takes it away again.
    FUi->QueueVerifyCodeChange({VCStep::TypeOld(u"A"_s), VCStep::TypeNew(u"B"_s), VCStep::TypeConfirm(u"C"_s),
                                VCStep::TypeConfirm(QString()), VCStep::CloseByTitleBar()});
    vcEdit.ChangeVC();
    const auto& states = FUi->VCWindows.at(0).States;
    QVERIFY(!states.at(0).OkIsDefault);
    QVERIFY(!states.at(1).OkIsDefault);
    QVERIFY(states.at(2).OkIsDefault);
    QVERIFY(!states.at(3).OkIsDefault);
}

void TestVerifyCode::callFailureShownWindowStays() {
    Rig rig;
    // Makes the call itself fail, unlike changeRefused, where the server answers with a refusal.
    rig.server.SetDefault("JMS CVC", ScriptedPeer::Reply("", "", "Verify code service unavailable"));
    FUi->QueueVerifyCodeChange({VCStep::TypeNew(u"newcode22"_s), VCStep::TypeConfirm(u"newcode22"_s),
                                VCStep::PressOk(), VCStep::CloseByTitleBar()});
    QVERIFY(!rig.vcEdit.ChangeVCKnowOldVC(u"oldcode99"_s));
    // The server's error text is shown as it came, without the "was not changed" wording that
    // refusals get.
    QCOMPARE(FUi->BoxTexts(), QStringList{u"Verify code service unavailable"_s});
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK | mb::ICONERROR);
    QCOMPARE(FUi->VCWindows.at(0).States.size(), 4); // still open for the title bar
}

// The broker's settings decide who learns of the failure: by default the caller gets the
// exception, quiet mode swallows it, and a failure event takes it instead.
void TestVerifyCode::windowFailureFollowsBrokerRules_data() {
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("event");
    QTest::newRow("raise") << false << false;
    QTest::newRow("quiet") << true << false;
    QTest::newRow("failure event") << false << true;
}

void TestVerifyCode::windowFailureFollowsBrokerRules() {
    QFETCH(bool, quiet);
    QFETCH(bool, event);
    FailingWindowInterface ui;
    // Takes the place of the interface that init installed, so the window fails for this case
    // without any steps queued.
    InstallUserInterface(&ui);
    TCallport broker;
    broker.SetShowErrorMsgs(quiet ? TShowErrorMsgs::semQuiet : TShowErrorMsgs::semRaise);
    int events = 0;
    if (event)
        broker.OnCallportFailure = [&](TCallport&) { ++events; };
    TVCEdit vcEdit;
    vcEdit.SetCallport(&broker);
    bool raised = false;
    // Starts as true so that a false afterwards can come only from ChangeVC itself.
    bool result = true;
    try {
        result = vcEdit.ChangeVC();
    } catch (const EZevraError& e) {
        raised = true;
        QCOMPARE(e.Message(), u"The window could not be created"_s);
    }
    QCOMPARE(raised, !quiet && !event);
    if (!raised)
        QVERIFY(!result);
    QCOMPARE(events, event ? 1 : 0);
    // The text is kept in the broker in all three rows, so even a quiet failure can be looked up.
    QCOMPARE(broker.CallportError(), u"The window could not be created"_s);
}

QTEST_GUILESS_MAIN(TestVerifyCode)
#include "tst_verifycode.moc"
