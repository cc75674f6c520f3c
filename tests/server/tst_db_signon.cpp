// Sign-on, user, division, verify code change, token, handle and context procedures against a
// real store file.

#include "tst_db_client.h"

#include "handlers/Tokens.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

using namespace zevra;
using namespace zevra::server;
using namespace zevra::server::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Plain refusal text. When the refused codes name an access code, the server appends a count of
// the attempts left, so tests either build the longer text from this one or check only how the
// message starts.
const QString kInvalid = u"Not a valid ACCESS CODE/VERIFY CODE pair."_s;

// The global-kind token parameter as the client builds it: pieces of 200 characters under "0", "1", ...
RpcParam TokenParam(const QString& token, bool reversed = false) {
    // An empty token leaves the entry list empty, which is the "nothing sent" case that
    // tokenAcceptedAndForgeriesRefused passes in.
    RpcParam p{ParamKind::Global, QString(), {}};
    // A token of 450 characters becomes "0" and "1" with 200 characters each and "2" with the last
    // 50, since mid() stops at the end of the text.
    for (qsizetype at = 0, k = 0; at < token.size(); at += 200, ++k)
        p.entries.append({QString::number(k), token.mid(at, 200)});
    // Each piece keeps its own subscript; only the order in which the entries are sent changes.
    if (reversed)
        std::reverse(p.entries.begin(), p.entries.end());
    return p;
}

// Builds the JMS CVC parameter. The three codes are scrambled one by one and the carets between
// them stay plain, so the parameter can be split first and each part unscrambled afterwards, as
// expiredVerifyThenChange does to get the new code back.
QString Cvc(const QString& oldCode, const QString& newCode, const QString& confirmation) {
    return ScrambleText(oldCode) + u'^' + ScrambleText(newCode) + u'^' + ScrambleText(confirmation);
}

} // namespace

// Every test builds its own Store, because the tests lock access codes, change verify codes,
// disable a user and bind identities, and none of that may reach the next test. A Client stands
// for one connection with its own session, so a second Client on the same Store shows what is kept
// in the store and what belongs to the connection. Tests mostly read answers with value(), which
// gives an empty string for a missing line, so a short answer fails a comparison instead of
// stopping the run.
class TestDbSignOn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setupAndIntro();
    void rightCodesSignOn();
    // Qt Test takes the rows for a test from the slot of the same name ending in _data and runs
    // the test once per row, so the two names must stay in step.
    void wrongCodesRefused_data();
    void wrongCodesRefused();
    void lockedAfterFiveFailures();
    void lockRunsOut();
    void disabledUserRefusedWithMessage();
    void successClearsFailureCount();
    void expiredVerifyThenChange_data();
    void expiredVerifyThenChange();
    void changeWhileSignedOn();
    void loginHandleSingleUse();
    void tokenAcceptedAndForgeriesRefused();
    void tokenBindingAfterCodeSignOn();
    void divisions();
    void contextRefusedAndGranted();
    void accessRules();
    void codesNeverStoredInClear();
};

void TestDbSignOn::setupAndIntro() {
    Store store;
    Client c = store.NewClient();
    const QStringList setup = c.Lines(u"JMS SIGNON SETUP"_s, {Lit(QString()), Lit(u"1"_s)});
    // The size is checked first because QCOMPARE leaves the test on failure, and the at() calls
    // below need all eight lines to exist.
    QCOMPARE(setup.size(), 8);
    QCOMPARE(setup.at(0), store.config.serverName);
    QCOMPARE(setup.at(4), u"5"_s);
    QCOMPARE(setup.at(5), u"0"_s); // sign-on needed
    QCOMPARE(setup.at(6), store.config.domainName);
    QCOMPARE(setup.at(7), u"0"_s); // not a production account

    const QString intro = c.Call(u"JMS INTRO MSG"_s).data;
    QVERIFY(intro.contains(u"https://"_s));
    QCOMPARE(intro.count(u"https://"_s), 1);

    // The client already exists when the text is changed and still gets the new one, so the intro
    // text has to be read from the configuration at each call. Bare line feeds come back as CR LF,
    // and the final one adds no extra empty line.
    store.config.introText = u"Line one\nLine two\n"_s;
    QCOMPARE(c.Call(u"JMS INTRO MSG"_s).data, u"Line one\r\nLine two\r\n"_s);
}

void TestDbSignOn::rightCodesSignOn() {
    Store store;
    Client c = store.NewClient();
    const qint64 duz = PersonNamed(*store.db, u"BRENNAN,CLAIRE M"_s);
    // A missing person must stop the test here: a number of 0 would compare equal to the "0" that
    // a refused sign-on answers.
    QVERIFY(duz > 0);
    const QStringList lines = c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
    QCOMPARE(lines.value(0), QString::number(duz));
    QCOMPARE(lines.value(1), u"0"_s);
    QCOMPARE(lines.value(2), u"0"_s);
    const int further = lines.value(5).toInt();
    QCOMPARE(lines.size(), 6 + further);
    QVERIFY(c.session.signedOn);
    QCOMPARE(c.session.duz, duz);

    const QStringList info = c.Lines(u"JMS GET USER INFO"_s);
    QCOMPARE(info.size(), 9);
    QCOMPARE(info.at(0), QString::number(duz));
    QCOMPARE(info.at(1), u"BRENNAN,CLAIRE M"_s);
    QCOMPARE(info.at(2), u"Claire M Brennan"_s);
    QCOMPARE(info.at(3), QString()); // no division
    QCOMPARE(info.at(7), QString::number(store.config.timeoutSeconds));
    QVERIFY(!info.at(8).isEmpty());

    QCOMPARE(c.Lines(u"ZPQ GET BROKER INFO"_s).value(0), QString::number(store.config.timeoutSeconds));
    // A user without divisions gets the count alone, with no lines after it.
    QCOMPARE(c.Lines(u"JMS DIVISION GET"_s), QStringList{u"0"_s});
}

void TestDbSignOn::wrongCodesRefused_data() {
    QTest::addColumn<QString>("parameter");
    // The first two rows pair a real access code with a verify code that is not its own. The
    // second one shows that a code valid for somebody else does not help.
    QTest::newRow("wrong verify") << ScrambleText(u"DEMO1ADMIN;DEMO1ADMIN?"_s);
    QTest::newRow("verify of another user") << ScrambleText(u"DEMO1ADMIN;DEMO2MULTI!"_s);
    QTest::newRow("unknown access") << ScrambleText(u"NOSUCHUSER;DEMO1ADMIN!"_s);
    QTest::newRow("lower case") << ScrambleText(u"demo1admin;demo1admin!"_s);
    QTest::newRow("no verify") << ScrambleText(u"DEMO1ADMIN;"_s);
    QTest::newRow("no separator") << ScrambleText(u"DEMO1ADMINDEMO1ADMIN!"_s);
    // The same pair that signs on in rightCodesSignOn, sent as plain text, so the missing
    // scrambling alone causes the refusal.
    QTest::newRow("not scrambled") << u"DEMO1ADMIN;DEMO1ADMIN!"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("one character") << u" "_s;
}

void TestDbSignOn::wrongCodesRefused() {
    QFETCH(QString, parameter);
    Store store;
    Client c = store.NewClient();
    // The parameter goes out exactly as the row gives it. SignOn takes two separate codes and so
    // could not express rows such as the missing separator or the unscrambled text.
    const QStringList lines = c.Lines(u"JMS AV CODE"_s, {Lit(parameter)});
    QCOMPARE(lines.value(0), u"0"_s);
    QCOMPARE(lines.value(1), u"0"_s);
    QCOMPARE(lines.value(2), u"0"_s);
    // Codes that name an access code count against it, known or not, and say so.
    QVERIFY2(lines.value(3) == kInvalid ||
                 lines.value(3) ==
                     kInvalid + u" 4 attempts remain before this access code is locked for 5 minutes."_s,
             qPrintable(lines.value(3)));
    // The refusal must leave the session untouched as well, since later calls are judged by the
    // session and not by the answer the client saw.
    QVERIFY(!c.session.signedOn);
    QCOMPARE(c.session.duz, 0);
    // Nothing beyond the sign-on procedures answers yet.
    QCOMPARE(c.Call(u"JMS GET USER INFO"_s).security, u"Not signed on."_s);
}

void TestDbSignOn::lockedAfterFiveFailures() {
    Store store;
    Client c = store.NewClient();
    // Each refusal says how many attempts are left before the lock.
    const QStringList left{u"4 attempts remain"_s, u"3 attempts remain"_s, u"2 attempts remain"_s,
                           u"1 attempt remains"_s};
    for (int i = 1; i <= 4; ++i) {
        const QStringList lines = c.SignOn(u"DEMO1ADMIN"_s, u"WRONG"_s + QString::number(i));
        QCOMPARE(lines.value(1), u"0"_s);
        QCOMPARE(lines.value(3),
                 kInvalid + u' ' + left.at(i - 1) + u" before this access code is locked for 5 minutes."_s);
    }
    // Read before the fifth attempt, so the lock cannot start earlier than this second.
    const qint64 lockedAt = QDateTime::currentSecsSinceEpoch();
    const QStringList fifth = c.SignOn(u"DEMO1ADMIN"_s, u"WRONG5"_s);
    QCOMPARE(fifth.value(0), u"0"_s);
    QCOMPARE(fifth.value(1), u"1"_s); // refused with a message
    QVERIFY(fifth.value(3).contains(u"locked"_s));
    // ... and until when, in the server's time.
    const QString until =
        QDateTime::fromSecsSinceEpoch(lockedAt + 300).toString(u"HH:mm:ss' on 'd MMM yyyy"_s);
    // The clock may move on by a second between reading it and setting the lock, so two end times
    // are accepted. If it read 12:00:00, the lock of 300 seconds ends at 12:05:00 or 12:05:01.
    const QString untilLater =
        QDateTime::fromSecsSinceEpoch(lockedAt + 301).toString(u"HH:mm:ss' on 'd MMM yyyy"_s);
    QVERIFY2(fifth.value(3).endsWith(u" It is locked until "_s + until + u" (the server's time)."_s) ||
                 fifth.value(3).endsWith(u" It is locked until "_s + untilLater + u" (the server's time)."_s),
             qPrintable(fifth.value(3)));

    // The right codes do not pass while the lock holds, on this connection or another one.
    const QStringList right = c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
    QCOMPARE(right.value(0), u"0"_s);
    QCOMPARE(right.value(1), u"1"_s);
    QVERIFY(!c.session.signedOn);
    // A second Database on the same store. A lock kept only in memory by the first connection
    // would not be seen here, so this proves that the lock is stored.
    std::unique_ptr<Database> other = store.OpenAnother();
    Client elsewhere(*other, store.config, store.dispatcher);
    QCOMPARE(elsewhere.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(1), u"1"_s);
    QVERIFY(!elsewhere.session.signedOn);

    // Other access codes are not touched.
    QVERIFY(elsewhere.SignOn(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s).value(0).toLongLong() > 0);

    // An unknown access code locks the same way, so locking tells nothing about which codes exist.
    Client probe = store.NewClient();
    // Keeps only the fifth answer, the one that must carry the lock flag.
    QStringList last;
    for (int i = 0; i < 5; ++i)
        last = probe.SignOn(u"NOSUCHCODE"_s, u"X"_s);
    QCOMPARE(last.value(1), u"1"_s);
}

void TestDbSignOn::lockRunsOut() {
    Store store;
    // One second in place of the usual five minutes, so that the polling below can outlast the
    // lock. It is set before any failure so that the lock is made with this length.
    store.config.lockoutSeconds = 1;
    Client c = store.NewClient();
    for (int i = 0; i < 5; ++i)
        c.SignOn(u"DEMO1ADMIN"_s, u"WRONG"_s);
    // Even the right codes are turned away at this point, which shows that the lock was really in
    // place before the test waits for it to end.
    QCOMPARE(c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(1), u"1"_s);
    // Attempts during the lock are refused before any code is checked and are not counted.
    QTRY_VERIFY_WITH_TIMEOUT(c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0, 10000);
    // The polling macro evaluates its expression anew each time, so every poll is a real sign-on
    // attempt. If those attempts were counted or prolonged the lock, the wait would run into its
    // 10 second limit. The last one passed, so the session is signed on.
    QVERIFY(c.session.signedOn);
}

void TestDbSignOn::disabledUserRefusedWithMessage() {
    Store store;
    const qint64 duz = PersonNamed(*store.db, u"BRENNAN,CLAIRE M"_s);
    Client owner = store.NewClient();
    QVERIFY(owner.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    // The handle and the token are both obtained while the account is still enabled. They would be
    // good otherwise, so their refusal below can only come from the disabled flag.
    const QString handle = owner.Lines(u"JMS GET CCOW TOKEN"_s).value(0);
    const QString token = IssueSignOnToken(*store.db, store.config, {u"1000000001"_s, QString(), QString()});
    {
        // The flag is set directly in the table. The inner block ends the life of the query before
        // other clients work on the same database.
        Query q = store.db->Prepare("UPDATE signon_user SET disabled = 1 WHERE duz = ?1");
        q.Bind(1, duz).Run();
    }
    Client codes = store.NewClient();
    const QStringList lines = codes.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
    QCOMPARE(lines.value(0), u"0"_s);
    QCOMPARE(lines.value(1), u"1"_s);
    QVERIFY(lines.value(3).contains(u"disabled"_s));
    QVERIFY(!codes.session.signedOn);
    Client byHandle = store.NewClient();
    QCOMPARE(byHandle.Lines(u"JMS AV CODE"_s, {Lit(handle)}).value(1), u"1"_s);
    Client byToken = store.NewClient();
    QCOMPARE(byToken.Lines(u"JMS ESSO VALIDATE"_s, {TokenParam(token)}).value(1), u"1"_s);
    QVERIFY(!byHandle.session.signedOn && !byToken.session.signedOn);
}

void TestDbSignOn::successClearsFailureCount() {
    Store store;
    Client c = store.NewClient();
    // Four failures, one short of the lock.
    for (int i = 0; i < 4; ++i)
        c.SignOn(u"DEMO1ADMIN"_s, u"WRONG"_s);
    QVERIFY(c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(c.SignOn(u"DEMO1ADMIN"_s, u"WRONG"_s).value(1), u"0"_s);
    QVERIFY(c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
}

void TestDbSignOn::expiredVerifyThenChange_data() {
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<bool>("accepted");
    const QString old = u"DEMO3EXPIRED!"_s;
    QTest::newRow("good") << Cvc(old, u"NEWCODE7#"_s, u"NEWCODE7#"_s) << true;
    // This row and the next sit on the limits of the allowed length, 20 and 8 characters. The rows
    // with 21 and 7 characters lie just outside them.
    QTest::newRow("20 characters") << Cvc(old, u"ABCDEFGHIJKLMNOPQ12."_s, u"ABCDEFGHIJKLMNOPQ12."_s) << true;
    QTest::newRow("8 characters") << Cvc(old, u"ABCDEF1!"_s, u"ABCDEF1!"_s) << true;
    QTest::newRow("old code wrong") << Cvc(u"DEMO3EXPIRED?"_s, u"NEWCODE7#"_s, u"NEWCODE7#"_s) << false;
    // The old code has 13 characters with letters, a digit and punctuation, so it meets every
    // other rule and is refused only for being unchanged.
    QTest::newRow("same as old") << Cvc(old, old, old) << false;
    QTest::newRow("confirmation differs") << Cvc(old, u"NEWCODE7#"_s, u"NEWCODE8#"_s) << false;
    QTest::newRow("7 characters") << Cvc(old, u"ABCDE1!"_s, u"ABCDE1!"_s) << false;
    QTest::newRow("21 characters") << Cvc(old, u"ABCDEFGHIJKLMNOPQR12."_s, u"ABCDEFGHIJKLMNOPQR12."_s)
                                   << false;
    // From here to the caret row each new code breaks a single rule and keeps the others, so a
    // rule that stops working makes its own row fail.
    QTest::newRow("no digit") << Cvc(old, u"NEWCODEXX#"_s, u"NEWCODEXX#"_s) << false;
    QTest::newRow("no punctuation") << Cvc(old, u"NEWCODE77"_s, u"NEWCODE77"_s) << false;
    QTest::newRow("no letter") << Cvc(old, u"12345678#"_s, u"12345678#"_s) << false;
    QTest::newRow("blank inside") << Cvc(old, u"NEW CODE7#"_s, u"NEW CODE7#"_s) << false;
    // In the sign-on parameter the semicolon separates the access code from the verify code, so it
    // cannot be part of a code.
    QTest::newRow("semicolon") << Cvc(old, u"NEWCODE7;"_s, u"NEWCODE7;"_s) << false;
    QTest::newRow("caret splits") << Cvc(old, u"NEW^CODE7#"_s, u"NEW^CODE7#"_s) << false;
    QTest::newRow("two parts") << ScrambleText(old) + u'^' + ScrambleText(u"NEWCODE7#"_s) << false;
    // The right number of parts, but none of them scrambled.
    QTest::newRow("not scrambled") << u"A^B^C"_s << false;
}

void TestDbSignOn::expiredVerifyThenChange() {
    QFETCH(QString, parameter);
    QFETCH(bool, accepted);
    Store store;
    Client c = store.NewClient();
    const qint64 duz = PersonNamed(*store.db, u"LINDQVIST,PETRA"_s);
    const QStringList lines = c.SignOn(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s);
    QCOMPARE(lines.value(0), u"0"_s);
    QCOMPARE(lines.value(1), u"0"_s);
    QCOMPARE(lines.value(2), u"1"_s);
    QVERIFY(!c.session.signedOn);
    QVERIFY(c.session.verifyExpired);
    QCOMPARE(c.Call(u"JMS GET USER INFO"_s).security, u"Not signed on."_s);

    // This state is what lets JMS CVC through without a sign-on. On a connection that has not
    // presented an expired code the same call is refused as not signed on, see accessRules.
    const QStringList answer = c.Lines(u"JMS CVC"_s, {Lit(parameter)});
    if (!accepted) {
        QCOMPARE(answer.value(0), u"1"_s);
        QVERIFY2(!answer.value(1).isEmpty(), "a refusal gives its reason");
        QVERIFY(!c.session.signedOn);
        QCOMPARE(c.Call(u"JMS GET USER INFO"_s).security, u"Not signed on."_s);
        // The old code still works (and still has to be changed).
        Client again = store.NewClient();
        QCOMPARE(again.SignOn(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s).value(2), u"1"_s);
        return;
    }
    // A successful change answers a single "0" and completes the sign-on by itself, with no second
    // JMS AV CODE call.
    QCOMPARE(answer, QStringList{u"0"_s});
    QVERIFY(c.session.signedOn);
    QCOMPARE(c.session.duz, duz);
    QCOMPARE(c.Lines(u"JMS GET USER INFO"_s).value(0), QString::number(duz));

    // Part 0 is the old code, part 1 the new one and part 2 the confirmation.
    const QString newCode = UnscrambleText(parameter.split(u'^').at(1));
    Client next = store.NewClient();
    // The old code now counts as a failure, so the number of attempts left follows the plain text
    // and only the start is compared.
    QVERIFY(next.SignOn(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s).value(3).startsWith(kInvalid));
    const QStringList fresh = next.SignOn(u"DEMO3EXPIRED"_s, newCode);
    QCOMPARE(fresh.value(0), QString::number(duz));
    QCOMPARE(fresh.value(2), u"0"_s);
}

void TestDbSignOn::changeWhileSignedOn() {
    Store store;
    Client c = store.NewClient();
    QVERIFY(c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    // The refused change must leave both the session and the verify code as they were, or the
    // change right after it on the same connection would not pass.
    QCOMPARE(c.Lines(u"JMS CVC"_s, {Lit(Cvc(u"WRONGOLD1!"_s, u"CHANGED1!"_s, u"CHANGED1!"_s))}).value(0),
             u"1"_s);
    QCOMPARE(c.Lines(u"JMS CVC"_s, {Lit(Cvc(u"DEMO1ADMIN!"_s, u"CHANGED1!"_s, u"CHANGED1!"_s))}).value(0),
             u"0"_s);
    Client next = store.NewClient();
    QVERIFY(next.SignOn(u"DEMO1ADMIN"_s, u"CHANGED1!"_s).value(0).toLongLong() > 0);
    QCOMPARE(store.NewClient().Lines(u"JMS AV HELP"_s).size(), 1);
}

void TestDbSignOn::loginHandleSingleUse() {
    Store store;
    Client owner = store.NewClient();
    QCOMPARE(owner.Call(u"JMS GET CCOW TOKEN"_s).security, u"Not signed on."_s);
    QVERIFY(owner.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    const QStringList token = owner.Lines(u"JMS GET CCOW TOKEN"_s);
    QCOMPARE(token.size(), 2);
    const QString handle = token.at(0);
    QVERIFY(!handle.isEmpty());
    // The second line begins with the number of the user the handle was issued to, followed by a
    // caret.
    QVERIFY(token.at(1).startsWith(QString::number(owner.session.duz) + u'^'));
    const QStringList vault = owner.Lines(u"JMS CCOW VAULT PARAM"_s);
    QCOMPARE(vault.size(), 2);
    QVERIFY(!vault.at(0).isEmpty() && !vault.at(1).isEmpty());

    Client second = store.NewClient();
    // The handle takes the place of the code pair in the same procedure and signs on as its owner.
    const QStringList used = second.Lines(u"JMS AV CODE"_s, {Lit(handle)});
    QCOMPARE(used.value(0), QString::number(owner.session.duz));
    QVERIFY(second.session.signedOn);

    Client third = store.NewClient();
    QCOMPARE(third.Lines(u"JMS AV CODE"_s, {Lit(handle)}).value(0), u"0"_s);
    QVERIFY(!third.session.signedOn);

    // A handle also passes scrambled, and is spent the same way.
    const QString another = owner.Lines(u"JMS GET CCOW TOKEN"_s).value(0);
    QVERIFY(another != handle);
    QCOMPARE(third.Lines(u"JMS AV CODE"_s, {Lit(ScrambleText(another))}).value(0),
             QString::number(owner.session.duz));
    // The plain form of a handle that was spent in scrambled form is refused too, so both forms
    // use up the same handle.
    QCOMPARE(store.NewClient().Lines(u"JMS AV CODE"_s, {Lit(another)}).value(0), u"0"_s);

    // A handle of the right shape that was never issued.
    QString forged = handle;
    // Changes one character and keeps the length. An A becomes B and anything else becomes A, so
    // the result always differs from the real handle.
    forged[10] = forged[10] == u'A' ? u'B' : u'A';
    QCOMPARE(store.NewClient().Lines(u"JMS AV CODE"_s, {Lit(forged)}).value(0), u"0"_s);
}

void TestDbSignOn::tokenAcceptedAndForgeriesRefused() {
    Store store;
    const qint64 duz = PersonNamed(*store.db, u"BRENNAN,CLAIRE M"_s);
    const TokenIdentity identity{u"1000000001"_s, u"claire.brennan@demo.zevra.example"_s, u"cbrennan"_s};
    const QString token = IssueSignOnToken(*store.db, store.config, identity);
    // More than 400 characters means at least three pieces, so taking out piece "1" further down
    // leaves a hole in the middle and not just a shorter token.
    QVERIFY(token.size() > 400); // several pieces of 200

    // A new client for each token, so that a sign-on from one check cannot make the next one look
    // successful.
    auto validate = [&](const RpcParam& param) {
        Client c = store.NewClient();
        const QStringList lines = c.Lines(u"JMS ESSO VALIDATE"_s, {param});
        return std::make_pair(lines.value(0), c.session.signedOn);
    };
    // The same token is accepted again in the checks that follow; unlike a login handle it is not
    // used up by a sign-on.
    QCOMPARE(validate(TokenParam(token)), std::make_pair(QString::number(duz), true));
    // Pieces are joined by their subscripts, not by their order on the wire.
    QCOMPARE(validate(TokenParam(token, true)), std::make_pair(QString::number(duz), true));
    // The token service's whole answer around the assertion.
    const QString answer = u"<soapenv:Envelope><soapenv:Body><ns:RequestSecurityTokenResponse>"_s + token +
                           u"</ns:RequestSecurityTokenResponse></soapenv:Body></soapenv:Envelope>"_s;
    QCOMPARE(validate(TokenParam(answer)).second, true);

    const std::pair<QString, bool> refused{u"0"_s, false};
    QString changed = token;
    // Only the last digit differs and the length stays the same. The token was issued for the old
    // text, so the edited one must no longer verify.
    changed.replace(u"1000000001"_s, u"1000000002"_s); // another user's identity
    QCOMPARE(validate(TokenParam(changed)), refused);
    ServerConfig otherKey = store.config;
    // The same identity issued under another key, so the key is all that separates it from the
    // accepted token.
    otherKey.tokenKey = "some other issuer key";
    QCOMPARE(validate(TokenParam(IssueSignOnToken(*store.db, otherKey, identity))), refused);
    QCOMPARE(validate(TokenParam(IssueSignOnToken(*store.db, store.config, identity, -1))), refused);
    QCOMPARE(validate(TokenParam(token.left(token.size() - 30))), refused);
    RpcParam gap = TokenParam(token);
    // Leaves subscripts "0", "2" and so on. The pieces must not be joined across the gap.
    gap.entries.removeAt(1);
    QCOMPARE(validate(gap), refused);
    QCOMPARE(validate(TokenParam(QString())), refused);
}

void TestDbSignOn::tokenBindingAfterCodeSignOn() {
    Store store;
    const TokenIdentity identity{u"2000000042"_s, u"tomas.morales@demo.zevra.example"_s, u"tmorales"_s};
    const QString token = IssueSignOnToken(*store.db, store.config, identity);
    const qint64 duz = PersonNamed(*store.db, u"MORALES,TOMAS"_s);

    Client c = store.NewClient();
    // Although refused, this call has to come first and on this connection: it is how the session
    // learns the identity that may be bound after the sign-on with codes.
    QCOMPARE(c.Lines(u"JMS ESSO VALIDATE"_s, {TokenParam(token)}).value(0), u"0"_s); // bound to no one yet
    QVERIFY(c.SignOn(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s).value(0).toLongLong() > 0);
    // Only the identity this connection's token named can be bound.
    QCOMPARE(c.Lines(u"JMS IAM BIND USER"_s, {Lit(u"1000000001"_s), Lit(u"x"_s)}).value(0), u"0"_s);
    QCOMPARE(c.Lines(u"JMS IAM BIND USER"_s, {Lit(identity.secid), Lit(u"x"_s), Lit(identity.upn)}).value(0),
             u"1"_s);

    Client later = store.NewClient();
    // The token that was refused at the start now signs on without any codes, and from a new
    // connection, so the binding is kept in the store.
    QCOMPARE(later.Lines(u"JMS ESSO VALIDATE"_s, {TokenParam(token)}).value(0), QString::number(duz));
    QVERIFY(later.session.signedOn);

    // A client that never presented a token binds nothing.
    Client other = store.NewClient();
    QVERIFY(other.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    QCOMPARE(other.Lines(u"JMS IAM BIND USER"_s, {Lit(u"3000000003"_s), Lit(u"x"_s)}).value(0), u"0"_s);
}

void TestDbSignOn::divisions() {
    Store store;
    Client c = store.NewClient();
    QVERIFY(c.SignOn(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s).value(0).toLongLong() > 0);
    const QStringList list = c.Lines(u"JMS DIVISION GET"_s);
    // A count line followed by one line for each division, here "2" and two entries.
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0), u"2"_s);
    // The first piece is dropped because it is a number the store assigns. The name, the station
    // number and a flag remain, and the flag is 1 for the default division.
    QCOMPARE(list.at(1).section(u'^', 1), u"NORTH VALLEY MEDICAL CENTER^500^1"_s);
    QCOMPARE(list.at(2).section(u'^', 1), u"RIVERSIDE OUTPATIENT CLINIC^612^0"_s);
    // Before a choice the user's record names the default division.
    QCOMPARE(c.Lines(u"JMS GET USER INFO"_s).value(3).section(u'^', 2), u"500"_s);

    // A division outside the user's list is refused with "0", and the valid choice after it still
    // works.
    QCOMPARE(c.Lines(u"JMS DIVISION SET"_s, {Lit(u"999"_s)}), QStringList{u"0"_s});
    QCOMPARE(c.Lines(u"JMS DIVISION SET"_s, {Lit(u"612"_s)}), QStringList{u"1"_s});
    // The number is taken from the list above, so both procedures must name the same division
    // record.
    QCOMPARE(c.Lines(u"JMS GET USER INFO"_s).value(3),
             list.at(2).section(u'^', 0, 0) + u"^RIVERSIDE OUTPATIENT CLINIC^612"_s);

    Client single = store.NewClient();
    QVERIFY(single.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    // Division 500 exists, but this user has no divisions assigned, so it cannot be chosen.
    QCOMPARE(single.Lines(u"JMS DIVISION SET"_s, {Lit(u"500"_s)}), QStringList{u"0"_s});
}

void TestDbSignOn::contextRefusedAndGranted() {
    Store store;
    Client refused = store.NewClient();
    QVERIFY(refused.SignOn(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s).value(0).toLongLong() > 0);
    const RpcReply reply = refused.Call(u"ZPQ CREATE CONTEXT"_s, {Lit(ScrambleText(u"QX KOLT GUI CHART"_s))});
    // A refused context is reported inside the data behind an error mark. The security text is
    // used for callers who are not signed on.
    QVERIFY(reply.data.startsWith(ErrorMark()));
    QVERIFY(reply.data.contains(u"does not have access to option"_s));
    QVERIFY(refused.session.context.isEmpty());
    // Being signed on is not enough for this procedure; it also needs a context.
    QVERIFY(refused.Call(u"QXWU DT"_s, {Lit(u"T"_s)}).data.startsWith(ErrorMark()));

    Client granted = store.NewClient();
    QVERIFY(granted.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
    QVERIFY(granted.Call(u"QXWU DT"_s, {Lit(u"T"_s)}).data.startsWith(ErrorMark())); // no context yet
    // An empty name is accepted for a signed-on user.
    QCOMPARE(granted.Lines(u"ZPQ CREATE CONTEXT"_s, {Lit(ScrambleText(QString()))}), QStringList{u"1"_s});
    QCOMPARE(granted.Lines(u"ZPQ CREATE CONTEXT"_s, {Lit(ScrambleText(u"QX KOLT GUI CHART"_s))}),
             QStringList{u"1"_s});
    QCOMPARE(granted.session.context, u"QX KOLT GUI CHART"_s);
    QVERIFY(granted.Lines(u"QXWU DT"_s, {Lit(u"T"_s)}).value(0).toLongLong() > 0);
    // The name travels scrambled: a plain one is not read.
    QVERIFY(
        granted.Call(u"ZPQ CREATE CONTEXT"_s, {Lit(u"QX KOLT GUI CHART"_s)}).data.startsWith(ErrorMark()));
    QVERIFY(granted.Call(u"ZPQ CREATE CONTEXT"_s, {Lit(ScrambleText(u"QX OTHER OPTION"_s))})
                .data.contains(u"does not have access to option"_s));
}

void TestDbSignOn::accessRules() {
    Store store;
    Client c = store.NewClient();
    // These calls come before any sign-on, so each must be stopped by the security text whatever
    // its parameters hold.
    QCOMPARE(c.Call(u"QXQ3 EN"_s, {Lit(u"1"_s), Lit(u"3240101"_s), Lit(u"3241231"_s)}).security,
             u"Not signed on."_s);
    QCOMPARE(c.Call(u"JMS CVC"_s, {Lit(u"a^b^c"_s)}).security, u"Not signed on."_s);
    QCOMPARE(c.Call(u"ZPQ CREATE CONTEXT"_s, {Lit(ScrambleText(u"QX KOLT GUI CHART"_s))}).security,
             u"Not signed on."_s);
    // The help text is open to everyone, since it is needed before a sign-on.
    QVERIFY(!c.Lines(u"JMS AV HELP"_s).value(0).isEmpty());
    // A failed attempt after a sign-on leaves the connection signed off.
    QVERIFY(c.SignOnInContext(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s));
    QCOMPARE(c.SignOn(u"DEMO1ADMIN"_s, u"WRONG"_s).value(0), u"0"_s);
    // The failed attempt ends the earlier session, so a procedure that needed the context is
    // refused for the missing sign-on and not for the context.
    QCOMPARE(c.Call(u"QXWU DT"_s, {Lit(u"T"_s)}).security, u"Not signed on."_s);
}

void TestDbSignOn::codesNeverStoredInClear() {
    Store store;
    {
        Client c = store.NewClient();
        QVERIFY(c.SignOn(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s).value(0).toLongLong() > 0);
        QCOMPARE(
            c.Lines(u"JMS CVC"_s, {Lit(Cvc(u"DEMO1ADMIN!"_s, u"FRESHCODE9$"_s, u"FRESHCODE9$"_s))}).value(0),
            u"0"_s);
        const QString handle = c.Lines(u"JMS GET CCOW TOKEN"_s).value(0);
        QVERIFY(!handle.isEmpty());
        // A wrong verify code is sent as well, so that whatever is recorded about failures is
        // searched too.
        store.NewClient().SignOn(u"DEMO2MULTI"_s, u"BADGUESS1!"_s);
        // Copies the committed pages from the write-ahead log into the main file. The log may
        // still hold them afterwards, so both files are read.
        store.db->Execute("PRAGMA wal_checkpoint(FULL)");
        QByteArray bytes;
        for (const QString& suffix : {QString(), u"-wal"_s}) {
            QFile file(store.config.databasePath + suffix);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        // Without this check, files that could not be opened would give an empty buffer and every
        // search below would pass.
        QVERIFY(bytes.size() > 4096);
        QStringList secrets{handle, u"FRESHCODE9$"_s, u"BADGUESS1!"_s};
        for (const auto& user : {u"DEMO1ADMIN"_s, u"DEMO2MULTI"_s, u"DEMO3EXPIRED"_s, u"DEMO4NOCTX"_s})
            secrets << user << user + u'!';
        for (const QString& secret : std::as_const(secrets)) {
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
            // Looks for the text as UTF-16 too, the form in which QString holds it, with two bytes
            // per unit: a code of 11 characters is searched as 22 bytes.
            QVERIFY2(
                !bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)),
                qPrintable(secret));
            QVERIFY2(!bytes.contains(secret.toLower().toUtf8()), qPrintable(secret));
        }
    }
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDbSignOn)
#include "tst_db_signon.moc"
