// The call layer without a server: how each argument kind becomes a broker parameter (the float
// rule under a comma locale, the reference marker, the null pointer, string lists, parameter
// sources, the rejected kinds), the layout pieces of the call log, the unit's start state, and
// what the call functions do while the broker is not connected.

#include "CommaLocale.h"
#include "broker/TCallport.h"
#include "fixtures/ScriptedUserInterface.h"
#include "net/CallLog.h"
#include "net/QXNet.h"
#include "platform/Exceptions.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace zevra;
using namespace Qt::StringLiterals;
using zevra::testing::ScriptedUserInterface;

// A column of argument lists (a wrapper: the list itself has no ordering a table could use).
struct Args {
    TCallArgs List;
};
// Qt Test carries table values in QVariant, so both types must be known to the meta-type system;
// the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Args)
Q_DECLARE_METATYPE(zevra::TParamType)

namespace {

// A parameter source that writes a global-kind parameter naming itself, and notes how busy the
// cursor was while it was asked.
class GlobalSource : public ICallParamSource {
public:
    // The name becomes the parameter's value, so a test can tell which source filled a slot.
    explicit GlobalSource(QString name) : FName(std::move(name)) {}
    void FillCallParam(TParamRecord& Param) override {
        Param.SetPType(TParamType::global);
        Param.SetValue(FName);
        ++Calls;
        // Without a user interface the depth stays at -1, a value that no real reading gives, so a
        // source that was never asked is noticed too.
        if (Ui)
            BusyWhileFilled = Ui->BusyDepth;
    }
    int Calls = 0;
    // Not owned; set by the test that wants the cursor depth noted.
    ScriptedUserInterface* Ui = nullptr;
    int BusyWhileFilled = -1;

private:
    QString FName;
};

// An object that offers the parameter source interface besides being an object.
class SourceObject : public QObject, public ICallParamSource {
public:
    void FillCallParam(TParamRecord& Param) override {
        // A different kind from GlobalSource, so that a test using both can see which one was
        // asked.
        Param.SetPType(TParamType::reference);
        Param.SetValue(u"from object"_s);
    }
};

// An interface that is not a parameter source.
class OtherInterface : public IInterface {};

// Valid only once the shared broker exists. SetParam with a non-empty name creates it; before that
// SharedBroker() is null and must not be dereferenced.
TParams& Params() {
    return SharedBroker()->Param();
}

// Gives back the message of the EZevraError that f throws, or a fixed text when it returns
// normally, so one comparison checks both that it threw and what it said. Other exception types
// pass through.
QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EZevraError& e) {
        return e.Message();
    }
    return u"(no exception)"_s;
}

} // namespace

class TestQXNetArgs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void sharedBrokerIsConfiguredAndOwnedByTheApplication();

    void floatRule_data();
    void floatRule();
    void argumentKinds_data();
    void argumentKinds();
    void referenceMarker_data();
    void referenceMarker();
    void nullPointerAloneGivesNoParameters();
    void nullPointerRemovesEarlierParameters();
    void nonNullPointerIsRejected();
    void rejectedKinds_data();
    void rejectedKinds();
    void emptyNameTouchesNothing();
    void stringListBecomesListParameter();
    void parameterSources();
    void setParamReplacesEarlierCall();

    void logRules();
    void logKindLabels_data();
    void logKindLabels();
    void logParamLines();
    void clockText_data();
    void clockText();
    void runTimeText_data();
    void runTimeText();

    void callBeforeAnyConnectionLeavesNoTrace();
    void callRemoteCopyWithoutList();
    void cursorRestoredAfterException_data();
    void cursorRestoredAfterException();

private:
    std::unique_ptr<ScriptedUserInterface> FUiHolder;
    // Valid from init on; each test gets a fresh object, so counts and recorded boxes start from
    // zero.
    ScriptedUserInterface& FUi() { return *FUiHolder; }
    // What was installed before the test, put back by cleanup.
    UserInterface* FPrevious = nullptr;
    bool FCLocaleComma = false;
    QString FCLocaleWhy;
};

void TestQXNetArgs::initTestCase() {
    // A failed switch of the C library's locale is only warned about, as not every machine has a
    // suitable one. Qt's comma is required, though: with a decimal point the float rows would pass
    // even for a conversion that follows the locale.
    FCLocaleComma = zevra::testing::UseCommaNumberLocale(&FCLocaleWhy);
    if (!FCLocaleComma)
        qWarning("C library number locale not switched (%s); Qt's default locale is German",
                 qPrintable(FCLocaleWhy));
    QCOMPARE(QLocale().decimalPoint(), u","_s);
}

void TestQXNetArgs::init() {
    // Finalizing first drops the broker and state of earlier use, so each test, and each row of a
    // table, begins as startState expects.
    FinalizeQXNet();
    InitializeQXNet();
    // Replacing the holder destroys the previous test's interface, which cleanup has already taken
    // out of use.
    FUiHolder = std::make_unique<ScriptedUserInterface>();
    FPrevious = InstallUserInterface(FUiHolder.get());
}

void TestQXNetArgs::cleanup() {
    // The unit is reset while the test's user interface is still installed and alive; only then
    // does the previous one come back.
    FinalizeQXNet();
    InitializeQXNet();
    InstallUserInterface(FPrevious);
}

void TestQXNetArgs::startState() {
    QCOMPARE(LastCallStatus(), u"No RPCs called"_s);
    QVERIFY(CallLog().empty());
    QCOMPARE(CallLogLimit, 100);
    QVERIFY(!ShowCallsInStatus());
    QCOMPARE(BaseContext(), QString());
    QCOMPARE(ActiveContext(), QString());
    // The broker is made on first need, so a fresh unit has none.
    QCOMPARE(SharedBroker(), nullptr);
}

void TestQXNetArgs::sharedBrokerIsConfiguredAndOwnedByTheApplication() {
    TCallport& broker = EnsureSharedBroker();
    QCOMPARE(&broker, SharedBroker());
    QCOMPARE(&EnsureSharedBroker(), &broker); // created once
    QCOMPARE(broker.Owner(), QCoreApplication::instance());
    // These settings shape the later tests: with ClearParameters and ClearResults on, a call
    // leaves neither its parameters nor old results behind.
    QVERIFY(broker.KernelLogIn());
    QCOMPARE(broker.LogIn().Mode(), TLoginMode::lmAppHandle);
    QVERIFY(broker.ClearParameters());
    QVERIFY(broker.ClearResults());
    QVERIFY(!broker.DebugMode());
    QVERIFY(!broker.Connected());

    FinalizeQXNet();
    QCOMPARE(SharedBroker(), nullptr);
    // Looks among the application's children, because a null SharedBroker() alone would not show
    // that the object itself is gone.
    QVERIFY(QCoreApplication::instance()->findChildren<TCallport*>().isEmpty());
}

// --- the float rule -----------------------------------------------------------------------

void TestQXNetArgs::floatRule_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Together the rows fix the rule: values of 1e-14 or less in size become 0, the rest is
    // rounded to 15 significant digits, and fixed notation is used from 0.00001 up to 15 integer
    // digits. Outside that range the text is scientific, with a bare E and no plus sign or padded
    // exponent.
    QTest::newRow("1e-14 is 0") << 1e-14 << u"0"_s;
    QTest::newRow("-1e-14 is 0") << -1e-14 << u"0"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
    // Negative zero compares equal to zero but keeps its sign bit, which a plain conversion could
    // print as "-0".
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("1e-13 is kept") << 1e-13 << u"1E-13"_s;
    QTest::newRow("whole date number") << 3241231.0 << u"3241231"_s;
    QTest::newRow("date with time") << 3241231.143005 << u"3241231.143005"_s;
    QTest::newRow("half") << 0.5 << u"0.5"_s;
    QTest::newRow("negative half") << -0.5 << u"-0.5"_s;
    QTest::newRow("a third, 15 digits") << 1.0 / 3.0 << u"0.333333333333333"_s;
    QTest::newRow("two thirds rounded") << 2.0 / 3.0 << u"0.666666666666667"_s;
    // The sum is stored as about 0.30000000000000004; the stray digit lies beyond the 15th and is
    // rounded off.
    QTest::newRow("binary noise dropped") << 0.1 + 0.2 << u"0.3"_s;
    QTest::newRow("hundred") << 100.0 << u"100"_s;
    QTest::newRow("0.00001 still fixed") << 0.00001 << u"0.00001"_s;
    QTest::newRow("0.000012345 fixed") << 0.000012345 << u"0.000012345"_s;
    QTest::newRow("below 0.00001 scientific") << 0.000001 << u"1E-6"_s;
    QTest::newRow("scientific with fraction") << -1.5e-7 << u"-1.5E-7"_s;
    QTest::newRow("15 integer digits fixed") << 123456789012345.0 << u"123456789012345"_s;
    QTest::newRow("1e14 fixed") << 1e14 << u"100000000000000"_s;
    // The 16th digit, 6, rounds the 15th up from 5 to 6, and the size calls for an exponent.
    QTest::newRow("16 integer digits scientific") << 1234567890123456.0 << u"1.23456789012346E15"_s;
    QTest::newRow("1e20") << 1e20 << u"1E20"_s;
    // Before rounding there are 15 integer digits, which would mean fixed notation. Rounding to 15
    // digits gives 1000000000000000, with 16, so the notation must be chosen after rounding.
    QTest::newRow("rounding carries into a 16th digit") << 999999999999999.9 << u"1E15"_s;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"NAN"_s;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << u"INF"_s;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << u"-INF"_s;
}

// Under a German locale (comma decimal separator in Qt and, where it could be set up, in the C
// library) the point stays a point.
void TestQXNetArgs::floatRule() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FloatParamText(value), text);

    // The same text must arrive through SetParam; the string in front puts the number at position
    // 1, so the position is checked as well.
    SetParam(u"ZZ FLOAT"_s, {u"before"_s, value});
    QCOMPARE(Params().Count(), 2);
    QCOMPARE(Params()[1].PType(), TParamType::literal);
    QCOMPARE(Params()[1].Value(), text);
}

// --- the kinds ----------------------------------------------------------------------------

void TestQXNetArgs::argumentKinds_data() {
    QTest::addColumn<Args>("args");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");

    // Static because the rows keep only pointers to these objects and are read after this function
    // has returned.
    static QObject plainObject;
    static OtherInterface other;

    QTest::newRow("int") << Args{TCallArgs{1234}} << 0 << u"1234"_s;
    QTest::newRow("negative int") << Args{TCallArgs{-7}} << 0 << u"-7"_s;
    QTest::newRow("true") << Args{TCallArgs{true}} << 1 << u"1"_s;
    QTest::newRow("false") << Args{TCallArgs{false}} << 1 << u"0"_s;
    QTest::newRow("char") << Args{TCallArgs{'A'}} << 2 << u"A"_s;
    // A NUL character becomes an empty value, not a string of length one; the wide NUL below
    // behaves the same.
    QTest::newRow("char NUL") << Args{TCallArgs{'\0'}} << 2 << QString();
    // Byte E9 is read as a single-byte code page character. As UTF-8 it would be an incomplete
    // sequence and the letter would be lost.
    QTest::newRow("char of the code page") << Args{TCallArgs{'\xe9'}} << 2 << u"\u00e9"_s;
    QTest::newRow("float") << Args{TCallArgs{2.25}} << 3 << u"2.25"_s;
    QTest::newRow("short string") << Args{TCallArgs{ArgShortString{"caf\xe9"}}} << 4 << u"caf\u00e9"_s;
    QTest::newRow("C string") << Args{TCallArgs{ArgCString{"plain"}}} << 6 << u"plain"_s;
    QTest::newRow("null C string") << Args{TCallArgs{ArgCString{nullptr}}} << 6 << QString();
    // The reference marker has no meaning in a C string: it stays in the value and the parameter
    // stays a literal, unlike the short string in referenceMarker_data.
    QTest::newRow("C string keeps chr(1)") << Args{TCallArgs{ArgCString{"\x01x"}}} << 6 << u"\u0001x"_s;
    QTest::newRow("no object") << Args{TCallArgs{ArgObject()}} << 7 << QString();
    // An object that offers no parameter source is not an error; it is passed as an empty literal.
    QTest::newRow("plain object") << Args{TCallArgs{&plainObject}} << 7 << QString();
    QTest::newRow("wide char") << Args{TCallArgs{QChar(u'\u00fc')}} << 9 << u"\u00fc"_s;
    QTest::newRow("char16_t") << Args{TCallArgs{u'z'}} << 9 << u"z"_s;
    QTest::newRow("wide char NUL") << Args{TCallArgs{QChar()}} << 9 << QString();
    QTest::newRow("8-bit string") << Args{TCallArgs{QByteArray("x^\xe9")}} << 11 << u"x^\u00e9"_s;
    QTest::newRow("interface without source") << Args{TCallArgs{ArgInterface{&other}}} << 14 << QString();
    QTest::newRow("null interface") << Args{TCallArgs{ArgInterface{nullptr}}} << 14 << QString();
    // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
    // 9007199254740992.
    QTest::newRow("int64") << Args{TCallArgs{qint64(9007199254740993LL)}} << 16 << u"9007199254740993"_s;
    QTest::newRow("negative int64") << Args{TCallArgs{ArgInt64{-1}}} << 16 << u"-1"_s;
    // The euro sign has no one-byte Latin-1 form, so the text must not be narrowed on its way to
    // the parameter.
    QTest::newRow("unicode string") << Args{TCallArgs{u"A^B \u20ac"_s}} << 17 << u"A^B \u20ac"_s;
    QTest::newRow("u literal") << Args{TCallArgs{u"PROVIDER"}} << 17 << u"PROVIDER"_s;
    QTest::newRow("empty string") << Args{TCallArgs{QString()}} << 17 << QString();
}

void TestQXNetArgs::argumentKinds() {
    QFETCH(Args, args);
    QFETCH(int, kind);
    QFETCH(QString, value);
    // The kind is fixed when the argument is built; the checks after SetParam then show what that
    // kind turns into.
    QCOMPARE(args.List.at(0).Kind(), kind);
    SetParam(u"ZZ KINDS"_s, args.List);
    QCOMPARE(SharedBroker()->RemoteProcedure(), u"ZZ KINDS"_s);
    QCOMPARE(Params().Count(), 1);
    QCOMPARE(Params()[0].PType(), TParamType::literal);
    QCOMPARE(Params()[0].Value(), value);
}

void TestQXNetArgs::referenceMarker_data() {
    QTest::addColumn<Args>("args");
    QTest::addColumn<TParamType>("type");
    QTest::addColumn<QString>("value");
    const QString marker(ReferenceMarker);
    QTest::newRow("chr(1) text") << Args{TCallArgs{marker + u"LOCAL^X"_s}} << TParamType::reference
                                 << u"LOCAL^X"_s;
    // With nothing after the marker the parameter is still a reference, with an empty value.
    QTest::newRow("chr(1) alone") << Args{TCallArgs{marker}} << TParamType::reference << QString();
    // Just one marker is removed: from two markers and "A", one marker and "A" remain.
    QTest::newRow("only the first chr(1) goes")
        << Args{TCallArgs{marker + marker + u"A"_s}} << TParamType::reference << marker + u"A"_s;
    // The rule looks for the character with code 1, not for the digit.
    QTest::newRow("digit 1 is a literal") << Args{TCallArgs{u"1"_s}} << TParamType::literal << u"1"_s;
    // The marker counts only as the first character; elsewhere it is ordinary text.
    QTest::newRow("chr(1) inside") << Args{TCallArgs{u"A"_s + marker}} << TParamType::literal
                                   << u"A"_s + marker;
    QTest::newRow("short string chr(1)")
        << Args{TCallArgs{ArgShortString{"\x01REF"}}} << TParamType::reference << u"REF"_s;
    QTest::newRow("8-bit string has no marker rule")
        << Args{TCallArgs{QByteArray("\x01REF")}} << TParamType::literal << marker + u"REF"_s;
}

void TestQXNetArgs::referenceMarker() {
    QFETCH(Args, args);
    QFETCH(TParamType, type);
    QFETCH(QString, value);
    SetParam(u"ZZ REF"_s, args.List);
    QCOMPARE(Params()[0].PType(), type);
    QCOMPARE(Params()[0].Value(), value);
}

void TestQXNetArgs::nullPointerAloneGivesNoParameters() {
    // The status ending in "end" shows that SetParam ran through, so the zero count is a result
    // and not the trace of an error.
    SetParam(u"ZZ NONE"_s, {nullptr});
    QCOMPARE(Params().Count(), 0);
    QCOMPARE(LastCallStatus(), u"ZZ NONE (SetParam end)"_s);
    SetParam(u"ZZ NONE"_s, {ArgPointer{nullptr}});
    QCOMPARE(Params().Count(), 0);
}

void TestQXNetArgs::nullPointerRemovesEarlierParameters() {
    // The null pointer clears what was loaded before it, here "a" and 2.
    SetParam(u"ZZ NONE"_s, {u"a"_s, 2, nullptr});
    QCOMPARE(Params().Count(), 0);
    // Arguments after it load again at their own positions.
    SetParam(u"ZZ NONE"_s, {u"a"_s, nullptr, u"c"_s});
    // Count follows the highest position in use, not the number of records: "c" keeps position 2,
    // which makes 3, while position 0 has no record and Slot answers null for it.
    QCOMPARE(Params().Count(), 3);
    QCOMPARE(Params().Slot(0), nullptr);
    QCOMPARE(Params()[2].Value(), u"c"_s);
}

void TestQXNetArgs::nonNullPointerIsRejected() {
    int target = 0;
    const QString message = ErrorOf([&] {
        // Arguments are loaded from left to right, so the failure at position 2 leaves positions 0
        // and 1 filled and "later" is never reached.
        SetParam(u"ZZ PTR"_s, {u"first"_s, 5, ArgPointer{&target}, u"later"_s});
    });
    QCOMPARE(message, u"Pointer type must be nil."_s);
    // The earlier parameters are loaded, the pointer's own slot is a literal, nothing after it.
    QCOMPARE(Params().Count(), 3);
    QCOMPARE(Params()[0].Value(), u"first"_s);
    QCOMPARE(Params()[1].Value(), u"5"_s);
    QCOMPARE(Params()[2].PType(), TParamType::literal);
    // The end text is set only after all arguments are loaded, so after an exception the begin
    // text remains.
    QCOMPARE(LastCallStatus(), u"ZZ PTR (SetParam begin)"_s);
}

void TestQXNetArgs::rejectedKinds_data() {
    QTest::addColumn<Args>("args");
    QTest::addColumn<int>("kind");
    // Each row puts an accepted string first, to show that arguments ahead of the rejected one
    // stay loaded.
    QTest::newRow("class reference") << Args{TCallArgs{u"first"_s, ArgClass{&QObject::staticMetaObject}}}
                                     << 8;
    QTest::newRow("wide C string") << Args{TCallArgs{u"first"_s, ArgWideCString{u"text"}}} << 10;
    QTest::newRow("currency") << Args{TCallArgs{u"first"_s, ArgCurrency{12345}}} << 12;
    QTest::newRow("variant") << Args{TCallArgs{u"first"_s, ArgVariant{QVariant(1)}}} << 13;
    QTest::newRow("wide string") << Args{TCallArgs{u"first"_s, ArgWideString{u"text"_s}}} << 15;
}

void TestQXNetArgs::rejectedKinds() {
    QFETCH(Args, args);
    QFETCH(int, kind);
    QCOMPARE(args.List.at(1).Kind(), kind);
    const QString message = ErrorOf([&] { SetParam(u"QXQ3 EN"_s, args.List); });
    // The message names the procedure and the kind number, so a changed kind number also changes
    // what users read.
    QCOMPARE(message,
             u"RPC: QXQ3 EN Unable to pass parameter type "_s + QString::number(kind) + u" to Broker."_s);
    QCOMPARE(Params()[0].Value(), u"first"_s);
    QCOMPARE(LastCallStatus(), u"QXQ3 EN (SetParam begin)"_s);
}

void TestQXNetArgs::emptyNameTouchesNothing() {
    // The name is checked before the broker is created but after the status is set, which is why
    // the status consists of an empty name and the begin text.
    QCOMPARE(ErrorOf([] { SetParam(QString(), {u"x"_s}); }), u"No RPC Name"_s);
    QCOMPARE(SharedBroker(), nullptr); // not even created
    QCOMPARE(LastCallStatus(), u" (SetParam begin)"_s);

    // Now with a broker present: the check must also come before the old procedure name and
    // parameters are replaced.
    SetParam(u"ZZ FIRST"_s, {u"kept"_s});
    QCOMPARE(ErrorOf([] { SetParam(QString(), {u"x"_s}); }), u"No RPC Name"_s);
    QCOMPARE(SharedBroker()->RemoteProcedure(), u"ZZ FIRST"_s);
    QCOMPARE(Params()[0].Value(), u"kept"_s);
}

void TestQXNetArgs::stringListBecomesListParameter() {
    const QStringList lines{u"X"_s, u"Y"_s, u"Z"_s};
    SetParam(u"QXQ3 XFER"_s, {u"head"_s, lines});
    QCOMPARE(Params().Count(), 2);
    TParamRecord& list = Params()[1];
    QCOMPARE(list.PType(), TParamType::list);
    QCOMPARE(list.Mult().Size(), 3);
    // Subscripts are the line positions counted from 1, as text, while SubscriptAt and ValueAt
    // count from 0.
    QCOMPARE(list.Mult().SubscriptAt(0), u"1"_s);
    QCOMPARE(list.Mult().ValueAt(0), u"X"_s);
    QCOMPARE(list.Mult().SubscriptAt(2), u"3"_s);
    QCOMPARE(list.Mult().ValueAt(2), u"Z"_s);
    QCOMPARE(list.Mult()[u"2"_s].Value(), u"Y"_s);

    // Ten and more lines keep the list's order, not the subscripts' text order.
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many << u"line %1"_s.arg(i);
    // Loads the list straight into position 0, which held the literal "head", without going
    // through SetParam.
    SetListParam(many, 0);
    QCOMPARE(Params()[0].Mult().Size(), 12);
    QCOMPARE(Params()[0].Mult().SubscriptAt(9), u"10"_s);
    QCOMPARE(Params()[0].Mult().ValueAt(11), u"line 12"_s);

    // An empty list is still sent as a list, not turned into an empty literal.
    SetParam(u"QXQ3 XFER"_s, {QStringList()});
    QCOMPARE(Params()[0].PType(), TParamType::list);
    QCOMPARE(Params()[0].Mult().Size(), 0);
}

void TestQXNetArgs::parameterSources() {
    GlobalSource source(u"^TMP(\"X\")"_s);
    SourceObject object;
    // Two ways to pass each source: directly or by interface for the first, by pointer or
    // ArgObject for the second. GlobalSource stands at positions 0 and 2, hence its two calls.
    SetParam(u"ZZ SOURCE"_s, {source, &object, ArgInterface{&source}, ArgObject(&object)});
    QCOMPARE(source.Calls, 2);
    QCOMPARE(Params()[0].PType(), TParamType::global);
    QCOMPARE(Params()[0].Value(), u"^TMP(\"X\")"_s);
    QCOMPARE(Params()[1].PType(), TParamType::reference);
    QCOMPARE(Params()[1].Value(), u"from object"_s);
    QCOMPARE(Params()[2].PType(), TParamType::global);
    QCOMPARE(Params()[3].Value(), u"from object"_s);
    // The same source has kind 7 when passed directly and 14 when wrapped as an interface, so both
    // kinds must look for the source interface.
    QCOMPARE(TCallArg(source).Kind(), 7);
    QCOMPARE(TCallArg(ArgInterface{&source}).Kind(), 14);
}

void TestQXNetArgs::setParamReplacesEarlierCall() {
    SetParam(u"ZZ ONE"_s, {u"a"_s, u"b"_s, u"c"_s});
    // The second call has fewer arguments on purpose: "b" and "c" must not remain behind "z".
    SetParam(u"ZZ TWO"_s, {u"z"_s});
    QCOMPARE(SharedBroker()->RemoteProcedure(), u"ZZ TWO"_s);
    QCOMPARE(Params().Count(), 1);
    QCOMPARE(Params()[0].Value(), u"z"_s);
    QCOMPARE(LastCallStatus(), u"ZZ TWO (SetParam end)"_s);
}

// --- the call log's pieces -----------------------------------------------------------------

void TestQXNetArgs::logRules() {
    QCOMPARE(CallLogParamsRule(),
             u"Params ------------------------------------------------------------------"_s);
    QCOMPARE(CallLogResultsRule(),
             u"Results -----------------------------------------------------------------"_s);
    // The dash counts differ by one because "Results" is one letter longer than "Params"; both
    // rules come out 73 characters wide.
    QCOMPARE(CallLogParamsRule().count(u'-'), 66);
    QCOMPARE(CallLogResultsRule().count(u'-'), 65);
}

void TestQXNetArgs::logKindLabels_data() {
    QTest::addColumn<TParamType>("type");
    QTest::addColumn<QString>("label");
    QTest::newRow("literal") << TParamType::literal << u"literal"_s;
    QTest::newRow("reference") << TParamType::reference << u"reference"_s;
    QTest::newRow("list") << TParamType::list << u"list"_s;
    QTest::newRow("undefined") << TParamType::undefined << u"undefined"_s;
    // These kinds have no label, so their log lines start with the tab.
    QTest::newRow("global") << TParamType::global << QString();
    QTest::newRow("empty") << TParamType::empty << QString();
    QTest::newRow("stream") << TParamType::stream << QString();
}

void TestQXNetArgs::logKindLabels() {
    QFETCH(TParamType, type);
    QFETCH(QString, label);
    QCOMPARE(CallLogKindLabel(type), label);
}

void TestQXNetArgs::logParamLines() {
    TParams params;
    params[0].SetPType(TParamType::literal);
    params[0].SetValue(u"1234"_s);
    params[1].SetPType(TParamType::reference);
    params[1].SetValue(u"VAR"_s);
    params[2].SetPType(TParamType::list);
    // A list gives a line with its label and an empty value, then one indented line for each
    // entry.
    params[2].Mult()[u"1"_s] = u"X"_s;
    params[2].Mult()[u"2"_s] = u"Y"_s;
    params[3].SetPType(TParamType::global);
    params[3].SetValue(u"^G"_s);
    params[5].SetPType(TParamType::literal); // slot 4 stays empty
    params[5].SetValue(u"last"_s);
    // The gap at position 4 gets a line of its own, "undefined" with no value, so the lines after
    // it still match their positions.
    QCOMPARE(CallLogParamLines(params),
             (QStringList{u"literal\t1234"_s, u"reference\tVAR"_s, u"list\t"_s, u"\t(1)=X"_s, u"\t(2)=Y"_s,
                          u"\t^G"_s, u"undefined\t"_s, u"literal\tlast"_s}));
    QCOMPARE(CallLogParamLines(TParams()), QStringList());
}

void TestQXNetArgs::clockText_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    // The hour is on the 12-hour clock with two digits, but the milliseconds are not padded.
    QTest::newRow("afternoon") << QTime(14, 5, 9, 700) << u"02:05:09.700 p"_s;
    // Hour 0 is written as 12, and 5 ms as ".5", which must not be read as half a second.
    QTest::newRow("midnight") << QTime(0, 0, 0, 5) << u"12:00:00.5 a"_s;
    QTest::newRow("noon") << QTime(12, 30, 0, 0) << u"12:30:00.0 p"_s;
    QTest::newRow("before noon") << QTime(11, 59, 59, 999) << u"11:59:59.999 a"_s;
    QTest::newRow("evening") << QTime(23, 1, 2, 40) << u"11:01:02.40 p"_s;
}

void TestQXNetArgs::clockText() {
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(CallLogClockText(time), text);
}

void TestQXNetArgs::runTimeText_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.234 s") << qint64(1234) << u"00:00:01.234"_s;
    QTest::newRow("nothing") << qint64(0) << u"00:00:00.0"_s;
    // 3723004 ms are 3600000 + 120000 + 3000 + 4, so 1 hour, 2 minutes, 3 seconds and 4 ms, again
    // without padding.
    QTest::newRow("hour minute second") << qint64(3723004) << u"01:02:03.4"_s;
    // 90000000 ms are 25 hours; whole days are dropped and one hour remains.
    QTest::newRow("a day and an hour") << qint64(90000000) << u"01:00:00.0"_s;
    QTest::newRow("five minutes") << qint64(300000) << u"00:05:00.0"_s;
}

void TestQXNetArgs::runTimeText() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(CallLogRunTimeText(ms), text);
    // Start and run time form a single string with a line break inside, so the log holds them as
    // one line.
    QCOMPARE(CallLogTimingLine(QTime(14, 5, 9, 700), ms), u"Ran at:02:05:09.700 p\r\nRun time:"_s + text);
}

// --- calls without a connection ------------------------------------------------------------

// A call made before any connection neither connects (the default server has no listener) nor
// raises; it empties the results and leaves no log entry.
void TestQXNetArgs::callBeforeAnyConnectionLeavesNoTrace() {
    QStringList shown;
    // The hook collects what would be shown as status text; with the option switched on below,
    // that is the procedure name once per call.
    const StatusTextHook previous = SetStatusTextHook([&](const QString& text) { shown << text; });
    SetShowCallsInStatus(true);

    // A leftover result is planted so that the check after the call can tell emptied results from
    // ones that were never filled.
    EnsureSharedBroker().Results() = QStringList{u"stale"_s};
    CallRemote(u"QXQ3 EN"_s, {u"1234"_s, 3231231.0, 3241231.0});
    QCOMPARE(SharedBroker()->Results(), QStringList());
    QVERIFY(!SharedBroker()->Connected());
    QVERIFY(CallLog().empty());
    // Loading the parameters went through, and the status moved on to the call, but it never
    // reached an end text.
    QCOMPARE(LastCallStatus(), u"QXQ3 EN (CallBroker begin)"_s);
    QCOMPARE(shown, QStringList{u"QXQ3 EN"_s});
    QCOMPARE(FUi().BusyDepth, 0);

    QStringList copy{u"old"_s};
    CallRemoteCopy(&copy, u"QXWU NEWPERS"_s, {QString(), 1, u"PROVIDER"_s});
    QCOMPARE(copy, QStringList());

    QStringList list{u"old"_s};
    // Being unconnected does not count as a failure here: the function returns true and empties
    // the caller's list.
    QVERIFY(CallRemoteList(u"QXQ3 EN"_s, {u"1"_s}, list));
    QCOMPARE(list, QStringList());
    // One argument was loaded for this call; none is left, as ClearParameters is on.
    QCOMPARE(SharedBroker()->Param().Count(), 0);

    QString text = u"old"_s;
    QVERIFY(CallRemoteText(u"QXWU DT"_s, {u"T"_s}, text));
    QCOMPARE(text, QString());
    QVERIFY(CallLog().empty());
    QVERIFY(FUi().Boxes.isEmpty());
    SetStatusTextHook(previous);
}

void TestQXNetArgs::callRemoteCopyWithoutList() {
    // The missing list is noticed before anything else happens, so status, broker and cursor are
    // all untouched.
    QCOMPARE(ErrorOf([] { CallRemoteCopy(nullptr, u"QXQ3 EN"_s, {u"1"_s}); }), u"TString not created"_s);
    // Nothing was called: not even the parameters were loaded.
    QCOMPARE(LastCallStatus(), u"No RPCs called"_s);
    QCOMPARE(SharedBroker(), nullptr);
    QCOMPARE(FUi().BusyDepth, 0);
}

void TestQXNetArgs::cursorRestoredAfterException_data() {
    QTest::addColumn<int>("busyBefore");
    QTest::newRow("default cursor before") << 0;
    // With a busy cursor already showing, a call that simply switched it off at the end would be
    // caught.
    QTest::newRow("busy cursor before") << 1;
}

void TestQXNetArgs::cursorRestoredAfterException() {
    QFETCH(int, busyBefore);
    for (int i = 0; i < busyBefore; ++i)
        FUi().SetBusy(true);
    GlobalSource source(u"^X"_s);
    source.Ui = &FUi();
    int target = 0;
    QCOMPARE(ErrorOf([&] {
                 // The source comes first so that it is asked, and notes the depth, before the
                 // pointer raises the exception.
                 CallRemote(u"ZZ BUSY"_s, {source, ArgPointer{&target}});
             }),
             u"Pointer type must be nil."_s);
    QCOMPARE(source.BusyWhileFilled, busyBefore + 1); // the busy cursor showed during the call
    // The depth returns to what it was before the call, not to zero, so an outer busy section
    // keeps its cursor.
    QCOMPARE(FUi().BusyDepth, busyBefore);

    QStringList dest;
    // The same check for CallRemoteCopy, this time with a rejected kind as the cause of the
    // exception.
    QCOMPARE(ErrorOf([&] { CallRemoteCopy(&dest, u"ZZ BUSY"_s, {ArgCurrency{1}}); }),
             u"RPC: ZZ BUSY Unable to pass parameter type 12 to Broker."_s);
    QCOMPARE(FUi().BusyDepth, busyBefore);
}

// Creates a QCoreApplication without a GUI, which the shared broker needs as its owner.
QTEST_GUILESS_MAIN(TestQXNetArgs)
#include "tst_qxnetargs.moc"
