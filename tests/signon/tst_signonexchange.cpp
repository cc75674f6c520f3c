// The sign-on window's OK and Cancel exchange, driven as the window and the terminal drive it,
// against a scripted loopback server, and the splitting of both codes typed into one box.

#include "SignonServer.h"
#include "fixtures/ConnectWithoutSignOn.h"
#include "fixtures/InstalledUserInterface.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "common/cipher/Scramble.h"
#include "fixtures/ScriptedUserInterface.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"
#include "signon/SignonExchange.h"

#include <QTest>

#include <memory>

// Presses OK and Cancel on a sign-on exchange without a window or a person and checks what comes
// out. A Rig scripts the server's answer to JMS AV CODE, a test fills the code boxes and calls
// btnOkClick, and the outcome is read from Tag, CloseRequested, the broker's LogIn state and the
// boxes recorded in FUi. A verify code change runs inside btnOkClick, so its steps must be queued
// in FUi before OK is pressed. The splitting of typed text is checked on its own, and the cancel
// cases need no server.
Q_DECLARE_METATYPE(zevra::testing::VCStep)

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// A server, a broker connected to it, and a sign-on window exchange over the broker.
struct Rig {
    explicit Rig(const QStringList& avCode) {
        server.SetDefaultLines("JMS AV CODE", avCode);
        server.SetDefaultLines("JMS CVC", {u"0"_s});
        server.Start();
        server.Aim(broker);
        ConnectWithoutSignOn(broker);
        exchange = std::make_unique<SignonExchange>(broker);
    }
    // Members are destroyed in reverse order, so the exchange goes before the broker it works on,
    // and the broker before the server it is connected to. Keep this order.
    SignonServer server;
    TCallport broker;
    std::unique_ptr<SignonExchange> exchange;
};

const QString Message = u"Your access has been suspended."_s;

} // namespace

class TestSignonExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void splitDelimitedList_data();
    void splitDelimitedList();

    void boxesForceUpperCase();
    void bothCodesInAccessBox_data();
    void bothCodesInAccessBox();
    void signedOn();
    void refusedStaysOpen_data();
    void refusedStaysOpen();
    void refusedWithMessageCloses();
    void expiredVerifyCode_data();
    void expiredVerifyCode();
    void changeCheckBoxAfterSignOn();
    void callFailureCountsAsCancel();
    void missingSecondCodeCountsAsCancel();
    void cancelAndTitleBar();
    void postSignonTextKept();

private:
    std::unique_ptr<RegistryFolder> FRegistry;
    std::unique_ptr<InstalledUserInterface<ScriptedUserInterface>> FUi;
};

void TestSignonExchange::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    FUi = std::make_unique<InstalledUserInterface<ScriptedUserInterface>>();
}

// Takes down in the reverse order of init. Resetting an empty pointer does nothing, so this also
// holds when init stopped before filling FUi.
void TestSignonExchange::cleanup() {
    FUi.reset();
    FRegistry.reset();
}

void TestSignonExchange::splitDelimitedList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("two codes") << u"ABC;XYZ"_s << QStringList{u"ABC"_s, u"XYZ"_s};
    QTest::newRow("blanks around") << u"  ABC ; XYZ  "_s << QStringList{u"ABC"_s, u"XYZ"_s};
    QTest::newRow("a blank separates") << u"ABC XYZ"_s << QStringList{u"ABC"_s, u"XYZ"_s};
    QTest::newRow("a tab separates") << u"ABC\tXYZ"_s << QStringList{u"ABC"_s, u"XYZ"_s};
    QTest::newRow("quoted part is one item") << u"\"A;B C\";XYZ"_s << QStringList{u"A;B C"_s, u"XYZ"_s};
    // Without the C++ escapes the text is "A""B";X, where the doubled quote stands for one quote
    // inside the item, giving A"B.
    QTest::newRow("doubled quote inside") << u"\"A\"\"B\";X"_s << QStringList{u"A\"B"_s, u"X"_s};
    QTest::newRow("unterminated quote takes the rest") << u"\"AB;CD"_s << QStringList{u"AB;CD"_s};
    // A trailing delimiter opens one more item, which is empty, so this gives two items where
    // plain ABC gives one.
    QTest::newRow("delimiter at the end") << u"ABC;"_s << QStringList{u"ABC"_s, QString()};
    QTest::newRow("empty item between") << u"A;;B"_s << QStringList{u"A"_s, QString(), u"B"_s};
    QTest::newRow("one code") << u"ABC"_s << QStringList{u"ABC"_s};
    // Empty text gives no items at all, not one empty item.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only blanks") << u"   "_s << QStringList();
    // The \0 escape ends at the semicolon, which is no octal digit, and the _s literal carries its
    // own length. The text therefore really has six characters, and the splitting itself has to
    // stop at the zero.
    QTest::newRow("zero character ends the text") << u"AB\0;CD"_s << QStringList{u"AB"_s};
}

void TestSignonExchange::splitDelimitedList() {
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(SplitDelimitedList(text, u';'), items);
}

// The setters change the case and the getters return the changed text; digits and punctuation stay
// as typed. No connection is needed for this.
void TestSignonExchange::boxesForceUpperCase() {
    TCallport broker;
    SignonExchange exchange(broker);
    exchange.SetAccessCode(u"abc1"_s);
    exchange.SetVerifyCode(u"xYz!"_s);
    QCOMPARE(exchange.AccessCode(), u"ABC1"_s);
    QCOMPARE(exchange.VerifyCode(), u"XYZ!"_s);
}

void TestSignonExchange::bothCodesInAccessBox_data() {
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("verify");
    QTest::newRow("two boxes") << u"abc"_s << u"xyz"_s;
    QTest::newRow("both in the access box") << u"abc;xyz"_s << QString();
    // The blank before abc and those around the semicolon must not reach the server, so this row
    // expects the same sent text as the other two.
    QTest::newRow("with blanks") << u" abc ; xyz"_s << QString();
}

void TestSignonExchange::bothCodesInAccessBox() {
    QFETCH(QString, access);
    QFETCH(QString, verify);
    Rig rig({u"57"_s, u"0"_s, u"0"_s, QString()});
    rig.exchange->SetAccessCode(access);
    rig.exchange->SetVerifyCode(verify);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.server.Of("JMS AV CODE").size(), 1);
    // The parameter travels scrambled. Unscrambled, it is the access code and the verify code in
    // upper case joined by a semicolon, whichever box they were typed in.
    QCOMPARE(rig.server.Of("JMS AV CODE").at(0).Unscrambled(0), u"ABC;XYZ"_s);
    // After OK the two boxes hold the separated codes, even when both were typed into the access
    // box.
    QCOMPARE(rig.exchange->AccessCode(), u"ABC"_s);
    QCOMPARE(rig.exchange->VerifyCode(), u"XYZ"_s);
    // Tag is the result of the exchange: 1 for a sign-on, 0 for a refusal, a failure or a cancel.
    QCOMPARE(rig.exchange->Tag(), 1);
}

void TestSignonExchange::signedOn() {
    Rig rig({u"57"_s, u"0"_s, u"0"_s, QString()});
    int changes = 0;
    rig.exchange->OnChange = [&] { ++changes; };
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(u"xyz"_s);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.exchange->Tag(), 1);
    QVERIFY(rig.exchange->CloseRequested());
    // Just the fact of a notification is checked; how many of them one OK causes is left open.
    QVERIFY(changes > 0);
    QVERIFY(FUi->Boxes.isEmpty());
    QVERIFY(FUi->VCWindows.isEmpty());
    QCOMPARE(rig.broker.LogIn().ErrorText(), QString());
}

void TestSignonExchange::refusedStaysOpen_data() {
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<QString>("shown");
    const QString pair = u"Not a valid ACCESS CODE/VERIFY CODE pair."_s;
    QTest::newRow("refused: 0") << QStringList{u"0"_s, u"0"_s, u"0"_s, pair} << pair;
    // Only a user number in line 0 signs on; any other answer is a refusal the person is told of.
    QTest::newRow("empty line 0") << QStringList{QString(), u"0"_s, u"0"_s, QString()}
                                  << u"Invalid Access/Verify Codes"_s;
    QTest::newRow("empty answer") << QStringList() << u"Invalid Access/Verify Codes"_s;
    QTest::newRow("letters, with the server's text")
        << QStringList{u"ABC"_s, u"0"_s, u"0"_s, u"Server busy."_s} << u"Server busy."_s;
}

void TestSignonExchange::refusedStaysOpen() {
    QFETCH(QStringList, answer);
    QFETCH(QString, shown);
    Rig rig(answer);
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(u"xyz"_s);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.exchange->Tag(), 0);
    QVERIFY(!rig.exchange->CloseRequested());
    QCOMPARE(rig.exchange->AccessCode(), QString());
    QCOMPARE(rig.exchange->VerifyCode(), QString());
    // Asking for the focus request also clears it, so the first call returns true and the second
    // false. Swapping or repeating these checks would break them.
    QVERIFY(rig.exchange->TakeFocusAccessCode());
    QVERIFY(!rig.exchange->TakeFocusAccessCode()); // once
    QCOMPARE(FUi->BoxTexts(), QStringList{shown});
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK | mb::ICONERROR);
    QCOMPARE(FUi->Boxes.at(0).Caption, QString());
    // No limit on tries.
    for (int i = 0; i < 5; ++i) {
        // The refusal emptied both boxes, so both codes have to be typed again before each further
        // try.
        rig.exchange->SetAccessCode(u"abc"_s);
        rig.exchange->SetVerifyCode(u"xyz"_s);
        rig.exchange->btnOkClick();
        QVERIFY(!rig.exchange->CloseRequested());
    }
    // One try before the loop and five in it make six calls, which shows that every try reached
    // the server.
    QCOMPARE(rig.server.Of("JMS AV CODE").size(), 6);
}

void TestSignonExchange::refusedWithMessageCloses() {
    Rig rig({u"0"_s, u"1"_s, u"0"_s, Message});
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(u"xyz"_s);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.exchange->Tag(), 0);
    QVERIFY(rig.exchange->CloseRequested());
    QCOMPARE(FUi->BoxTexts(), QStringList{Message});
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK | mb::ICONERROR);
    // Not a Cancel: no cancel text; the server's reason has been shown.
    QCOMPARE(rig.broker.LogIn().ErrorText(), QString());
    // This is what sets the case apart from callFailureCountsAsCancel, which also closes with Tag
    // 0 but leaves ReasonShown false, so that the caller still has something to report.
    QVERIFY(rig.broker.LogIn().ReasonShown());
    QVERIFY(!rig.broker.LogIn().CancelledByUser());
}

// Each row gives the old code as typed at sign-on, the steps played in the change window, the
// expected Tag, and whether the window opened with the old code filled in and locked.
void TestSignonExchange::expiredVerifyCode_data() {
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QList<VCStep>>("steps");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("oldLocked");
    QTest::newRow("changed") << u"oldcode1"_s
                             << QList<VCStep>{VCStep::TypeNew(u"newcode22"_s),
                                              VCStep::TypeConfirm(u"newcode22"_s), VCStep::PressOk()}
                             << 1 << true;
    QTest::newRow("window closed without OK")
        << u"oldcode1"_s << QList<VCStep>{VCStep::CloseByTitleBar()} << 0 << true;
    QTest::newRow("change cancelled")
        << u"oldcode1"_s << QList<VCStep>{VCStep::TypeNew(u"newcode22"_s), VCStep::PressCancel()} << 0
        << true;
    // The four characters of old1 are too few to be carried over, so the window opens with an
    // empty, enabled old box and the steps must type the code again. The eight of oldcode1 in the
    // other rows are carried over.
    QTest::newRow("short old code is typed again")
        << u"old1"_s
        << QList<VCStep>{VCStep::TypeOld(u"old1"_s), VCStep::TypeNew(u"newcode22"_s),
                         VCStep::TypeConfirm(u"newcode22"_s), VCStep::PressOk()}
        << 1 << false;
}

void TestSignonExchange::expiredVerifyCode() {
    QFETCH(QString, verify);
    QFETCH(QList<VCStep>, steps);
    QFETCH(int, tag);
    QFETCH(bool, oldLocked);
    Rig rig({u"0"_s, u"0"_s, u"1"_s, u"VERIFY CODE must be changed before continued use."_s});
    FUi->QueueVerifyCodeChange(steps);
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(verify);
    rig.exchange->btnOkClick();

    QCOMPARE(rig.exchange->Tag(), tag);
    QVERIFY(rig.exchange->CloseRequested());
    QCOMPARE(FUi->Boxes.at(0).Text, u"You must change your VERIFY CODE at this time."_s);
    QCOMPARE(FUi->Boxes.at(0).Caption, u"Warning"_s);
    QCOMPARE(FUi->Boxes.at(0).Flags, mb::OK | mb::ICONWARNING);
    QCOMPARE(FUi->Events.at(1), u"vc"_s); // the change comes after the warning
    QCOMPARE(FUi->VCWindows.size(), 1);
    QCOMPARE(FUi->VCWindows.at(0).OldEnabled, !oldLocked);
    // The window receives the code as the verify box holds it, in upper case: oldcode1 arrives as
    // OLDCODE1.
    QCOMPARE(FUi->VCWindows.at(0).InitialOld, oldLocked ? verify.toUpper() : QString());
    if (tag == 1) {
        const WireMessage cvc = rig.server.Of("JMS CVC").at(0);
        // The parameter is old^new^confirmation with each part scrambled by itself, so it has to
        // be split at the carets before the parts are unscrambled.
        const QStringList parts = cvc.Literal(0).split(u'^');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(UnscrambleText(parts.at(0)), verify.toUpper());
        QCOMPARE(UnscrambleText(parts.at(1)), u"NEWCODE22"_s);
        QCOMPARE(rig.broker.LogIn().ErrorText(), QString());
    } else {
        // A window left without OK sends nothing to the server, so the old verify code still
        // stands.
        QVERIFY(rig.server.Of("JMS CVC").isEmpty());
        // Not changed: the sign-on ends as a cancelled one.
        QCOMPARE(rig.broker.LogIn().ErrorText(), u"User Cancelled Login Process"_s);
    }
}

void TestSignonExchange::changeCheckBoxAfterSignOn() {
    Rig rig({u"57"_s, u"0"_s, u"0"_s, QString()});
    QList<bool> enabled;
    // Records the state at every notification, because btnOkClick returns only when the change is
    // over and the disabled phase could not be seen from outside.
    rig.exchange->OnChange = [&] { enabled << rig.exchange->Enabled(); };
    // The change is deliberately abandoned, so a Tag of 1 afterwards proves that the sign-on did
    // not depend on it.
    FUi->QueueVerifyCodeChange({VCStep::CloseByTitleBar()});
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(u"verify99"_s);
    rig.exchange->SetChangeVerifyCode(true);
    rig.exchange->btnOkClick();
    // The change's outcome does not change the sign-on.
    QCOMPARE(rig.exchange->Tag(), 1);
    QVERIFY(rig.exchange->CloseRequested());
    QCOMPARE(FUi->VCWindows.size(), 1);
    QCOMPARE(FUi->VCWindows.at(0).InitialOld, u"VERIFY99"_s);
    // Disabled while the change ran, enabled again afterwards.
    QVERIFY(enabled.contains(false));
    QVERIFY(rig.exchange->Enabled());
    QVERIFY(FUi->Boxes.isEmpty()); // no warning: the user asked for it
}

void TestSignonExchange::callFailureCountsAsCancel() {
    Rig rig({});
    // Replaces the default answer set by the Rig. The reply carries an error text and no data, so
    // the call itself fails, whereas a refusal is an ordinary answer.
    rig.server.SetDefault("JMS AV CODE", ScriptedPeer::Reply("", "", "Internal server error"));
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(u"xyz"_s);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.exchange->Tag(), 0);
    QVERIFY(rig.exchange->CloseRequested());
    QCOMPARE(rig.broker.LogIn().ErrorText(), u"User Cancelled Login Process"_s);
    // A failure, not the person's choice: the program must still say what happened.
    QVERIFY(!rig.broker.LogIn().CancelledByUser());
    QVERIFY(!rig.broker.LogIn().ReasonShown());
}

void TestSignonExchange::missingSecondCodeCountsAsCancel() {
    // The server would accept this sign-on, so the closing can come only from the missing verify
    // code. The count at the end shows that the call was never made.
    Rig rig({u"57"_s});
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.exchange->Tag(), 0);
    QVERIFY(rig.exchange->CloseRequested());
    QCOMPARE(rig.broker.LogIn().ErrorText(), u"User Cancelled Login Process"_s);
    QVERIFY(!rig.broker.LogIn().CancelledByUser());
    QVERIFY(rig.server.Of("JMS AV CODE").isEmpty());
}

// Both ways out request the close, leave Tag at 0 and mark the user as the one who cancelled, but
// only the Cancel button writes the error text.
void TestSignonExchange::cancelAndTitleBar() {
    TCallport broker;
    {
        SignonExchange exchange(broker);
        exchange.btnCancelClick();
        QVERIFY(exchange.CloseRequested());
        QCOMPARE(exchange.Tag(), 0);
        QCOMPARE(broker.LogIn().ErrorText(), u"User Cancelled Login Process"_s);
        QVERIFY(broker.LogIn().CancelledByUser());
    }
    // The broker is used again, so what Cancel left in LogIn has to go first. Otherwise
    // CancelledByUser would already be true and the title bar check would prove nothing.
    broker.LogIn().SetErrorText(QString());
    broker.LogIn().SetCancelledByUser(false);
    SignonExchange exchange(broker);
    exchange.CloseByTitleBar();
    QVERIFY(exchange.CloseRequested());
    QCOMPARE(exchange.Tag(), 0);
    QCOMPARE(broker.LogIn().ErrorText(), QString());
    QVERIFY(broker.LogIn().CancelledByUser());
}

void TestSignonExchange::postSignonTextKept() {
    Rig rig({u"57"_s, u"0"_s, u"0"_s, QString(), QString(), u"2"_s, u"You last signed on today."_s,
             u"You have 3 new messages."_s, u"not counted"_s});
    rig.exchange->SetAccessCode(u"abc"_s);
    rig.exchange->SetVerifyCode(u"xyz"_s);
    rig.exchange->btnOkClick();
    QCOMPARE(rig.exchange->Tag(), 1);
    QCOMPARE(rig.exchange->PostSignonText(),
             (QStringList{u"You last signed on today."_s, u"You have 3 new messages."_s}));
    QVERIFY(FUi->Boxes.isEmpty()); // kept, not shown
}

QTEST_GUILESS_MAIN(TestSignonExchange)
#include "tst_signonexchange.moc"
