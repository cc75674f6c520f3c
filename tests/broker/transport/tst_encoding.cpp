/*
 * Checks the messages sent to the server character by character and, for whole commands, byte by
 * byte. Most tests fill a TParams, let BuildPar turn it into text and compare that with a text put
 * together by hand; ToWireBytes and FromWireBytes then cover the step between text and bytes in a
 * single-byte code page. Errors are compared by their message, which also shows which of several
 * checks runs first. The code page comes from the environment variable ZEVRA_CODE_PAGE, so tests
 * that change it hold a guard that puts the old value back.
 */
#include "broker/params/Params.h"
#include "broker/transport/MessageEncoding.h"
#include "platform/Exceptions.h"

#include <QTest>

#include <algorithm>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// Sent in place of an empty list value.
const QChar Chr1(u'\x01');
// Ends every command built here; nothing follows it on the wire.
const QChar Chr4(u'\x04');

// Gives one UTF-16 unit with the value n. Chr(0) is a text of length one that holds a zero
// character, not an empty text, and Chr(300) is a single unit that no longer fits in a byte.
QString Chr(int n) {
    return QString(QChar(static_cast<char16_t>(n)));
}

// Writes bytes as upper-case pairs split by spaces, so a failed comparison can be read byte by
// byte.
QByteArray Hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

QString Repeat(QChar c, qsizetype n) {
    return QString(n, c);
}

// The "[ZPQ]11302" call of `api` at version "0" with the given parameter section.
QString Call(const QString& api, const QString& section) {
    // The section brings its own leading "5" and closing "f". The name's length goes in as one
    // character: Call("P", "54f") is the header, chr(1), "0", chr(1), "P", "54f", chr(4).
    return u"[ZPQ]11302"_s + Chr(1) + u"0"_s + Chr(int(api.size())) + api + section + Chr4;
}

// Turns a thrown error into its message so that it can be compared like a value. Exceptions of
// other types pass through and are not turned into text.
template <class F> QString ErrorText(F&& action) {
    try {
        action();
    } catch (const EZevraError& e) {
        return e.Message();
    }
    // A call that should have failed but did not yields this marker, which matches none of the
    // expected messages.
    return u"<no error>"_s;
}

// Takes the number of digits in the length, not the length itself: 1000 characters make 4 digits,
// reported against a width of 3.
QString LPackError(int digits, int width) {
    return u"In generation of message to server, call to LPack where Length of string of %1 chars exceeds "
           u"number "
           u"of chars for output length (%2)"_s.arg(digits)
               .arg(width);
}

// Unlike LPackError this takes the length itself, so 256 characters are reported as 256.
QString SPackError(int length) {
    return u"In generation of message to server, call to SPack with Length of string of %1 chars which "
           u"exceeds "
           u"max of 255 chars"_s.arg(length);
}

// Restores ZEVRA_CODE_PAGE however a test leaves it.
class CodePageGuard {
public:
    // The flag is needed beside the value because qgetenv gives an empty array both for an unset
    // variable and for one set to nothing.
    CodePageGuard() : FHad(qEnvironmentVariableIsSet("ZEVRA_CODE_PAGE")), FOld(qgetenv("ZEVRA_CODE_PAGE")) {}
    // Runs on every way out of a test, including the early return of a failed QCOMPARE, so a
    // changed code page does not reach the next test.
    ~CodePageGuard() {
        if (FHad)
            qputenv("ZEVRA_CODE_PAGE", FOld);
        else
            qunsetenv("ZEVRA_CODE_PAGE");
    }

private:
    bool FHad;
    QByteArray FOld;
};

} // namespace

class TestEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The 55 bytes are 10 of header, 2 for version "0", 13 for the name with its length byte 0C, 1
    // for the "5", 8 for the literal (0, 003, ABC, f), 20 for the list (2, 001 1 001 X, t, 001 2
    // 002 YZ, f) and 1 for the closing 04.
    void workedExampleByteForByte() {
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(u"ABC"_s);
        params[1].SetPType(TParamType::list);
        params[1].Mult().SetMultArray(u"1"_s, u"X"_s);
        params[1].Mult().SetMultArray(u"2"_s, u"YZ"_s);
        const QByteArray wire = ToWireBytes(BuildPar(u"EXAMPLE CALL"_s, u"0"_s, &params));
        QCOMPARE(wire.size(), 55);
        QCOMPARE(Hex(wire), QByteArray("5B 5A 50 51 5D 31 31 33 30 32 01 30 0C 45 58 41 "
                                       "4D 50 4C 45 20 43 41 4C 4C 35 30 30 30 33 41 42 "
                                       "43 66 32 30 30 31 31 30 30 31 58 74 30 30 31 32 "
                                       "30 30 32 59 5A 66 04"));
    }

    // A null pointer and a TParams without records must give the same message. Without parameters
    // the section is not left out but sent as "54f".
    void keepAliveMessage() {
        const QString expected =
            u"[ZPQ]11302"_s + Chr(5) + u"1.106"_s + Chr(11) + u"ZPQ IM HERE"_s + u"54f"_s + Chr4;
        QCOMPARE(BuildPar(u"ZPQ IM HERE"_s, u"1.106"_s, nullptr), expected);
        TParams none;
        QCOMPARE(BuildPar(u"ZPQ IM HERE"_s, u"1.106"_s, &none), expected);
        QCOMPARE(
            Hex(ToWireBytes(expected)),
            QByteArray("5B 5A 50 51 5D 31 31 33 30 32 05 31 2E 31 30 36 0B 5A 50 51 20 49 4D 20 48 45 52 45 "
                       "35 34 66 04"));
    }

    void allUndefinedSendsNoParameter() {
        TParams params;
        // Asking for index 2 creates a record there without giving it a kind, and the indices
        // before it stay without one.
        params.GetParameter(2); // slots 0 and 1 empty, 2 undefined
        QCOMPARE(BuildPar(u"X"_s, u"0"_s, &params), Call(u"X"_s, u"54f"_s));
        params[0].SetPType(TParamType::literal);
        // Going back to undefined takes the parameter out of the message again: the present kind
        // counts, not that one was set before.
        params[0].SetPType(TParamType::undefined);
        QCOMPARE(BuildPar(u"X"_s, u"0"_s, &params), Call(u"X"_s, u"54f"_s));
    }

    // A section is "5", then for each parameter the digit of its kind, its packed content and "f".
    // Lengths have three digits, so the literal ABC reads 5, 0, 003, ABC, f.
    void eachKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("entries"); // subscript, value, subscript, value …
        QTest::addColumn<QString>("section");
        const QStringList none;
        QTest::newRow("literal") << int(TParamType::literal) << u"ABC"_s << none << u"50003ABCf"_s;
        QTest::newRow("literal, empty") << int(TParamType::literal) << QString() << none << u"50000f"_s;
        QTest::newRow("reference") << int(TParamType::reference) << u"^TMP"_s << none << u"51004^TMPf"_s;
        QTest::newRow("stream") << int(TParamType::stream) << u"text"_s << none << u"55004textf"_s;
        // This kind has no content and no length, so the value set beside it must not show up in
        // the message.
        QTest::newRow("empty") << int(TParamType::empty) << u"ignored"_s << none << u"54f"_s;
        // A list without entries still sends a length of 000. The plain value is left out, because
        // lists and globals take their content from the entries.
        QTest::newRow("list, no entries") << int(TParamType::list) << u"ignored"_s << none << u"52000f"_s;
        QTest::newRow("global, no entries") << int(TParamType::global) << QString() << none << u"53000f"_s;
        QTest::newRow("list, one entry")
            << int(TParamType::list) << QString() << QStringList{u"1"_s, u"X"_s} << u"520011001Xf"_s;
        // The quotes belong to the subscript and count towards its length, so "A" with its quotes
        // is packed as 003. The letter t stands between two entries, and "f" follows the last.
        QTest::newRow("global, two entries")
            << int(TParamType::global) << QString() << QStringList{u"\"A\""_s, u"x"_s, u"B"_s, u"yy"_s}
            << u"53003\"A\"001xt001B002yyf"_s;
        // An empty subscript ends the walk over the entries, so the one after it, subscript 3, is
        // not sent either.
        QTest::newRow("list, walk ends at an empty subscript")
            << int(TParamType::list) << QString()
            << QStringList{u"1"_s, u"a"_s, QString(), u"b"_s, u"3"_s, u"c"_s} << u"520011001af"_s;
        QTest::newRow("list, empty subscript first")
            << int(TParamType::list) << QString() << QStringList{QString(), u"a"_s} << u"52000f"_s;
    }
    void eachKind() {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(QStringList, entries);
        QFETCH(QString, section);
        TParams params;
        params[0].SetPType(static_cast<TParamType>(kind));
        params[0].SetValue(value);
        // The entries come in pairs of subscript and value; the bound i + 1 keeps the second read
        // inside the list.
        for (int i = 0; i + 1 < entries.size(); i += 2)
            params[0].Mult().SetMultArray(entries.at(i), entries.at(i + 1));
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, section));
    }

    void emptyKindIsFourF() {
        TParams params;
        params[0].SetPType(TParamType::empty);
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, u"54f"_s));
        params[1].SetPType(TParamType::literal);
        params[1].SetValue(u"a"_s);
        // After "4f" the next parameter starts directly with its own kind digit: 5, 4f, then 0,
        // 001, a, f.
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, u"54f0001af"_s));
    }

    // BuildPar changes its input here. An empty list value is sent as chr(1) with length 001, and
    // the same chr(1) is stored in the caller's list, while other values stay as they were.
    void emptyListValueGoesOutAsChr1AndIsStoredBack() {
        TParams params;
        params[0].SetPType(TParamType::list);
        params[0].Mult().SetMultArray(u"1"_s, QString());
        params[0].Mult().SetMultArray(u"2"_s, u"v"_s);
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, u"520011001"_s + Chr1 + u"t0012001vf"_s));
        QCOMPARE(params[0].Mult()[u"1"_s], QString(Chr1));
        QCOMPARE(params[0].Mult()[u"2"_s], u"v"_s);
    }

    void indicesZeroAndTwoOnly() {
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(u"a"_s);
        params[2].SetPType(TParamType::literal);
        params[2].SetValue(u"c"_s);
        // Slot looks without creating, so null means that index 1 has no record yet.
        QCOMPARE(params.Slot(1), nullptr);
        // The missing index leaves no placeholder behind: the content of index 2 follows that of
        // index 0 directly.
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, u"50001af0001cf"_s));
        // The walk read slot 1, so it now holds an undefined record.
        QVERIFY(params.Slot(1) != nullptr);
        QCOMPARE(params.Slot(1)->PType(), TParamType::undefined);
        // The count covers indices 0 to 2, including the undefined record in the middle.
        QCOMPARE(int(params.Count()), 3);
    }

    void longListEveryLength() {
        // Values of every length from 0 to 999, the empty one sent as chr(1); the expected text
        // is written out without the packers.
        TParams params;
        params[0].SetPType(TParamType::global);
        QString expected = u"53"_s;
        // With i % 1000 the values have lengths 1 to 999, then 0 at entry 1000, then 1 to 200. The
        // entries must go out in the order they were added; sorted as text, subscript 10 would
        // come before 2.
        for (int i = 1; i <= 1200; ++i) {
            const QString subscript = QString::number(i);
            const QString value = Repeat(QChar(static_cast<char16_t>(u'a' + i % 26)), i % 1000);
            params[0].Mult().SetMultArray(subscript, value);
            const QString sent = value.isEmpty() ? QString(Chr1) : value;
            if (i > 1)
                expected += u't';
            // The lengths are padded here by Qt's own function, so a mistake in LPack cannot hide
            // by showing up on both sides.
            expected += QString::number(subscript.size()).rightJustified(3, u'0') + subscript +
                        QString::number(sent.size()).rightJustified(3, u'0') + sent;
        }
        expected += u'f';
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, expected));
        // Entry 1000 is the one whose value was empty, so it now holds the chr(1) that was sent.
        QCOMPARE(params[0].Mult()[u"1000"_s], QString(Chr1));
    }

    // The width is the number of digits for the length, and a length that needs more is refused.
    // With width 3 that makes 999 characters the most that fit, and with width 1 nine.
    void lPack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected"); // empty: the error below
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QString() << 3 << u"000"_s << QString();
        QTest::newRow("abc") << u"abc"_s << 3 << u"003abc"_s << QString();
        QTest::newRow("999 chars") << Repeat(u'x', 999) << 3 << u"999"_s + Repeat(u'x', 999) << QString();
        QTest::newRow("1000 chars") << Repeat(u'x', 1000) << 3 << QString() << LPackError(4, 3);
        QTest::newRow("width 5") << u"abc"_s << 5 << u"00003abc"_s << QString();
        QTest::newRow("width 12") << u"ab"_s << 12 << u"000000000002ab"_s << QString();
        QTest::newRow("width 1, 10 chars") << Repeat(u'y', 10) << 1 << QString() << LPackError(2, 1);
        // Even an empty text has the length "0", which is one digit, so width 0 is refused.
        QTest::newRow("width 0") << QString() << 0 << QString() << LPackError(1, 0);
        // The three characters take eight bytes in UTF-8 but are counted as 003, since each
        // becomes one byte on the wire.
        QTest::newRow("lengths count characters")
            << u"\u00e9\u20ac\u2014"_s << 3 << u"003\u00e9\u20ac\u2014"_s << QString();
    }
    void lPack() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        // The error column decides which check runs, so a row that expects a failure leaves the
        // expected text empty.
        if (error.isEmpty())
            QCOMPARE(LPack(text, width), expected);
        else
            QCOMPARE(ErrorText([&] { LPack(text, width); }), error);
    }

    // Each kind that carries text must hit the same limit of 999 characters, for a subscript as
    // well as for a value.
    void valueLimitsInACall_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("inSubscript"); // for a list: the long text is the subscript
        QTest::addColumn<int>("length");
        QTest::newRow("literal 999") << int(TParamType::literal) << false << 999;
        QTest::newRow("literal 1000") << int(TParamType::literal) << false << 1000;
        QTest::newRow("reference 1000") << int(TParamType::reference) << false << 1000;
        QTest::newRow("stream 1000") << int(TParamType::stream) << false << 1000;
        QTest::newRow("list value 999") << int(TParamType::list) << false << 999;
        QTest::newRow("list value 1000") << int(TParamType::list) << false << 1000;
        QTest::newRow("list subscript 1000") << int(TParamType::list) << true << 1000;
    }
    void valueLimitsInACall() {
        QFETCH(int, kind);
        QFETCH(bool, inSubscript);
        QFETCH(int, length);
        const QString text = Repeat(u'v', length);
        TParams params;
        params[0].SetPType(static_cast<TParamType>(kind));
        QString expectedSection;
        if (kind == int(TParamType::list)) {
            if (inSubscript)
                params[0].Mult().SetMultArray(text, u"x"_s);
            else
                params[0].Mult().SetMultArray(u"1"_s, text);
            // Spells out the packed entry: 5, kind 2, 001, subscript 1, then the three digits of
            // the length and the text. It is compared for lengths up to 999; the longer rows look
            // at the error instead.
            expectedSection = u"520011"_s + QString::number(length) + text + u"f"_s;
        } else {
            params[0].SetValue(text);
            // The number of the kind is also its digit on the wire, so a new order of the
            // TParamType values would change the messages.
            expectedSection = u"5"_s + QString::number(kind) + QString::number(length) + text + u"f"_s;
        }
        if (length <= 999)
            QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params), Call(u"P"_s, expectedSection));
        else
            QCOMPARE(ErrorText([&] { BuildPar(u"P"_s, u"0"_s, &params); }), LPackError(4, 3));
    }

    // SPack puts the length in one character that must fit in a byte, which sets the limit at 255.
    // An empty lengthByte marks a length that must be refused.
    void sPackLimits_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("lengthByte");
        QTest::newRow("1") << 1 << QByteArray("\x01");
        QTest::newRow("127") << 127 << QByteArray("\x7F");
        QTest::newRow("128") << 128 << QByteArray("\x80");
        // The lengths 128 to 159 are the delicate ones. Windows-1252 gives most of these bytes to
        // other characters, so U+0082 has to go out as 82 and not as a question mark.
        QTest::newRow("130") << 130 << QByteArray("\x82");
        QTest::newRow("159") << 159 << QByteArray("\x9F");
        QTest::newRow("160") << 160 << QByteArray("\xA0");
        QTest::newRow("255") << 255 << QByteArray("\xFF");
        QTest::newRow("256") << 256 << QByteArray();
        QTest::newRow("1000") << 1000 << QByteArray();
    }
    void sPackLimits() {
        QFETCH(int, length);
        QFETCH(QByteArray, lengthByte);
        const QString name = Repeat(u'N', length);
        if (lengthByte.isEmpty()) {
            QCOMPARE(ErrorText([&] { SPack(name); }), SPackError(length));
            // The same limit holds for the procedure name and, in the next check, for the version.
            QCOMPARE(ErrorText([&] { BuildPar(name, u"0"_s, nullptr); }), SPackError(length));
            QCOMPARE(ErrorText([&] { BuildPar(u"P"_s, name, nullptr); }), SPackError(length));
            return;
        }
        QCOMPARE(SPack(name), Chr(length) + name);
        // The length character reaches the wire as one byte of its value.
        const QByteArray wire = ToWireBytes(BuildPar(name, u"0"_s, nullptr));
        // Byte 12 is the length of the name: 10 bytes of header, the version's length byte and its
        // "0" come before it.
        QCOMPARE(wire.mid(12, 1), lengthByte);
        // In order: header, packed version, the name's length byte, the closing 04, the name, and
        // "54f". A name of 130 characters gives 147 bytes.
        QCOMPARE(wire.size(), 10 + 2 + 1 + 1 + length + 3);
    }

    void versionCheckedBeforeName() {
        const QString longName = Repeat(u'n', 300);
        // The two texts are too long by different amounts, so the length in the message tells
        // which was packed first: 256 means the version, 300 would mean the name.
        const QString longVersion = Repeat(u'v', 256);
        QCOMPARE(ErrorText([&] { BuildPar(longName, longVersion, nullptr); }), SPackError(256));
        // The parameter section is built first, so its error wins over the packers of the names.
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(Repeat(u'x', 1000));
        QCOMPARE(ErrorText([&] { BuildPar(longName, u"0"_s, &params); }), LPackError(4, 3));
    }

    // A zero character is refused wherever it comes from. An empty name or version contains none
    // itself, but its length character is chr(0).
    void zeroCharacterIsRefused_data() {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("value");
        QTest::newRow("in a value") << u"P"_s << u"0"_s << u"a"_s + Chr(0) + u"b"_s;
        QTest::newRow("empty procedure name") << QString() << u"0"_s << u"a"_s;
        QTest::newRow("empty version") << u"P"_s << QString() << u"a"_s;
    }
    void zeroCharacterIsRefused() {
        QFETCH(QString, api);
        QFETCH(QString, version);
        QFETCH(QString, value);
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(value);
        const QString error = ErrorText([&] { BuildPar(api, version, &params); });
        // Just the start of the message and the mention of the zero character are checked; the
        // wording between them is left open.
        QVERIFY2(error.startsWith(u"In generation of message to server, the message to "_s),
                 qPrintable(error));
        QVERIFY2(error.contains(u"zero character"_s), qPrintable(error));
    }

    void unknownKindIsRefused() {
        TParams params;
        // The value 9 lies outside the kinds 0 to 5, so no digit may be sent for it. The error
        // names the index of the parameter and the number found.
        params[0].SetPType(static_cast<TParamType>(9));
        QCOMPARE(ErrorText([&] { BuildPar(u"P"_s, u"0"_s, &params); }),
                 u"Parameter 0 has the unknown kind 9"_s);
    }

    void otherCountWidth() {
        TParams params;
        params[0].SetPType(TParamType::literal);
        params[0].SetValue(u"ab"_s);
        // With five digits the header changes as well, from 11302 to 11502, so it states the width
        // in use. The literal then reads 5, 0, 00002, ab, f.
        QCOMPARE(BuildPar(u"P"_s, u"0"_s, &params, 5),
                 u"[ZPQ]11502"_s + Chr(1) + u"0"_s + Chr(1) + u"P"_s + u"5000002abf"_s + Chr4);
    }

    // Unlike LPack, StrPack does not refuse a length that is too wide but keeps its last digits:
    // 123456 with width 5 becomes 23456. The text itself is not cut.
    void strPack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty, 5") << QString() << 5 << u"00000"_s;
        QTest::newRow("abc, 5") << u"abc"_s << 5 << u"00003abc"_s;
        QTest::newRow("abc, 3") << u"abc"_s << 3 << u"003abc"_s;
        QTest::newRow("10 chars, width 1 keeps the last digit")
            << Repeat(u'z', 10) << 1 << u"0"_s + Repeat(u'z', 10);
        QTest::newRow("123456 chars, width 5")
            << Repeat(u'q', 123456) << 5 << u"23456"_s + Repeat(u'q', 123456);
        // The length 1000 loses its leading digit and reads 000, the same prefix that an empty
        // text gets.
        QTest::newRow("1000 chars, width 3") << Repeat(u'q', 1000) << 3 << u"000"_s + Repeat(u'q', 1000);
        QTest::newRow("width 0") << u"ab"_s << 0 << u"ab"_s;
    }
    void strPack() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(StrPack(text, width), expected);
    }

    // The packed form is a bar, one length character and the text. An empty text is replaced by
    // "0", so its length character is 1 and not a zero character.
    void varPack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty becomes 0") << QString() << u"|"_s + Chr(1) + u"0"_s;
        QTest::newRow("abc") << u"abc"_s << u"|"_s + Chr(3) + u"abc"_s;
        // There is no limit of 255 here: the length 300 becomes the single character U+012C.
        QTest::newRow("300 chars, no limit") << Repeat(u'k', 300) << u"|"_s + Chr(300) + Repeat(u'k', 300);
    }
    void varPack() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(VarPack(text), expected);
    }

    void buildApiAndHeader() {
        // "7" "NAME" "^" "00003PAR" is 14 characters.
        QCOMPARE(BuildApi(u"NAME"_s, u"PAR"_s, 7), u"000147NAME^00003PAR"_s);
        // With everything empty there remain "0", "^" and the packed parameter "00000", seven
        // characters, which gives the prefix 00007.
        QCOMPARE(BuildApi(QString(), QString(), 0), u"000070^00000"_s);
        // Each of the four fields ends in a semicolon, even when empty. The prefix counts
        // "a;bb;;c;" as 008, semicolons included.
        QCOMPARE(BuildHdr(u"a"_s, u"bb"_s, QString(), u"c"_s), u"008a;bb;;c;"_s);
        QCOMPARE(BuildHdr(QString(), QString(), QString(), QString()), u"004;;;;"_s);
    }

    // cRight and cLeft shorten the text in place to its last or first n characters. A text that is
    // short enough stays whole, and a count of zero or less leaves nothing.
    void cutting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("left");
        QTest::newRow("longer") << u"abcdef"_s << 3 << u"def"_s << u"abc"_s;
        QTest::newRow("as long") << u"abc"_s << 3 << u"abc"_s << u"abc"_s;
        QTest::newRow("shorter") << u"ab"_s << 3 << u"ab"_s << u"ab"_s;
        QTest::newRow("zero count") << u"ab"_s << 0 << QString() << QString();
        QTest::newRow("negative count") << u"ab"_s << -2 << QString() << QString();
        // The text ends at the first zero character even when the count would reach beyond it, so
        // "defgh" is out of reach for both functions.
        QTest::newRow("zero character ends the text")
            << u"abc"_s + Chr(0) + u"defgh"_s << 5 << u"abc"_s << u"abc"_s;
        // The cut at the zero character comes first, otherwise the right end would include the
        // "g".
        QTest::newRow("zero character, cut") << u"abcdef"_s + Chr(0) + u"g"_s << 2 << u"ef"_s << u"ab"_s;
    }
    void cutting() {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, right);
        QFETCH(QString, left);
        QString r = text;
        cRight(r, n);
        QCOMPARE(r, right);
        QString l = text;
        cLeft(l, n);
        QCOMPARE(l, left);
    }

    void connectCommandByteForByte() {
        const QString command = BuildConnectCommand(u"127.0.0.1"_s, u"ward-pc"_s);
        QCOMPARE(command, u"[ZPQ]10304"_s + Chr(10) + u"TCPConnect"_s + u"5"_s + u"0009127.0.0.1f"_s +
                              u"00010f"_s + u"0007ward-pcf"_s + Chr4);
        QCOMPARE(Hex(ToWireBytes(command)),
                 QByteArray(
                     "5B 5A 50 51 5D 31 30 33 30 34 0A 54 43 50 43 6F 6E 6E 65 63 74 35 30 30 30 39 31 32 37 "
                     "2E 30 2E 30 2E 31 66 30 30 30 31 30 66 30 30 30 37 77 61 72 64 2D 70 63 66 04"));
        // An address written in full has 39 characters, eight groups of four and seven colons. The
        // empty workstation name is still sent, as 0000f.
        const QString v6 = u"2001:0DB8:0000:0000:0000:0000:0000:0001"_s;
        QCOMPARE(BuildConnectCommand(v6, QString()),
                 u"[ZPQ]10304"_s + Chr(10) + u"TCPConnect5"_s + u"0039"_s + v6 + u"f00010f0000f"_s + Chr4);
    }

    // The command is the header, the length byte 05, #BYE# and the closing 04, with neither a
    // version nor a parameter section.
    void closeCommandByteForByte() {
        QCOMPARE(Hex(ToWireBytes(BuildCloseCommand())),
                 QByteArray("5B 5A 50 51 5D 31 30 33 30 34 05 23 42 59 45 23 04"));
    }

    void windows1252() {
        CodePageGuard guard;
        // The default can be seen only with the variable unset, whatever the environment of the
        // test run holds.
        qunsetenv("ZEVRA_CODE_PAGE");
        QCOMPARE(SiteCodePage(), u"windows-1252"_s);
        const QString text = u"\u00e9\u20ac\u2014"_s; // é € —
        const QByteArray wire = ToWireBytes(text);
        // The euro sign and the dash lie far above U+00FF, so taking the low byte of each
        // character would not give 80 and 97.
        QCOMPARE(Hex(wire), QByteArray("E9 80 97"));
        QCOMPARE(FromWireBytes(wire), text);
        // A length counts characters, and each character is one byte.
        QCOMPARE(Hex(ToWireBytes(LPack(text, 3))), QByteArray("30 30 33 E9 80 97"));
    }

    // No byte may be lost between reading and writing, including those to which the page assigns
    // no character. Byte 81 is one of these: it reads as U+0081 and is written back as 81.
    void windows1252EveryByteRoundTrips() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = FromWireBytes(all, u"windows-1252"_s);
        QCOMPARE(text.size(), 256);
        QCOMPARE(ToWireBytes(text, u"windows-1252"_s), all);
        QCOMPARE(text.at(0x80), QChar(0x20AC));
        QCOMPARE(text.at(0x9F), QChar(0x0178));
        QCOMPARE(text.at(0x81), QChar(0x0081)); // undefined in the page
        QCOMPARE(text.at(0xE9), QChar(0x00E9));
    }

    // A character that the page lacks becomes a question mark (3F) and is not dropped, so the
    // lengths packed before still match the number of bytes.
    void charactersThePageLacks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("CJK") << u"a\u4e2db"_s << QByteArray("61 3F 62");
        QTest::newRow("Cyrillic") << u"\u0416"_s << QByteArray("3F");
        // The emoji is two UTF-16 units in a QString and was counted as two, so it needs two
        // question marks.
        QTest::newRow("outside the BMP: one byte per unit") << u"x\U0001F600y"_s << QByteArray("78 3F 3F 79");
        // U+0080 goes out as 80 although that byte reads back as the euro sign. The length
        // characters of SPack depend on this.
        QTest::newRow("C1 controls keep their value")
            << Chr(0x80) + Chr(0x8D) + Chr(0x9F) << QByteArray("80 8D 9F");
    }
    void charactersThePageLacks() {
        QFETCH(QString, text);
        QFETCH(QByteArray, hex);
        // The page is spelt with a capital letter here, so its name has to be found in this form
        // too.
        QCOMPARE(Hex(ToWireBytes(text, u"Windows-1252"_s)), hex);
    }

    // Runs of bytes are decoded block by block with a shortcut for the bytes that stand for
    // themselves; every byte, in every place of a block and in mixed runs, must read exactly
    // as it reads alone (a single byte is always looked up in the page's table).
    void decodingRunsMatchByteByByte_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QTest::newRow("every byte in order") << all;
        QByteArray reversed(all);
        std::reverse(reversed.begin(), reversed.end());
        QTest::newRow("every byte in reverse") << reversed;
        for (int b = 0; b < 256; ++b) {
            // The byte at the first, a middle and the last place of a block, across a block
            // boundary, and in the tail that is shorter than a block.
            QByteArray run(53, 'a');
            // Counted in blocks of 16 bytes, 0, 7 and 15 lie in the first block, 16 and 31 at the
            // ends of the second, 32 and 47 at the ends of the third, and 52 in the tail of five.
            for (const int at : {0, 7, 15, 16, 31, 32, 47, 52})
                run[at] = char(b);
            QTest::addRow("byte %02X in every place", b) << run;
        }
        // With 40 letters in front, the high bytes start in the middle of a block of 16, so that
        // block holds both sorts.
        QByteArray c1(40, 'x');
        for (int i = 0; i < 32; ++i)
            c1.append(char(0x80 + i));
        c1.append(QByteArray(9, 'y'));
        QTest::newRow("ASCII, then 0x80..0x9F, then ASCII") << c1;
        QByteArray alternating;
        // Every second byte is high, so no block is pure ASCII and a shortcut for whole ASCII
        // blocks cannot apply.
        for (int i = 0; i < 200; ++i)
            alternating.append(char(i % 2 == 0 ? 'A' + i % 26 : 0x80 + i % 128));
        QTest::newRow("ASCII and high bytes alternating") << alternating;
        QByteArray upper;
        // Three rounds of the 96 values from A0 to FF. No byte is ASCII, but in Windows-1252 and
        // Latin-1 each stands for itself.
        for (int i = 0; i < 96 * 3; ++i)
            upper.append(char(0xA0 + i % 96));
        QTest::newRow("0xA0..0xFF only") << upper;
        quint32 seed = 12345;
        QByteArray random;
        for (int i = 0; i < 70000; ++i) {
            // The generator has a fixed seed and unsigned arithmetic that wraps around, so each
            // run tests the same bytes and a failure can be repeated. The top byte is taken
            // because the low bits of such a generator repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            random.append(char(seed >> 24));
        }
        QTest::newRow("70,000 random bytes") << random;
        // The lengths run from empty to two blocks of 16 and one byte more, so every size of tail
        // occurs.
        for (int n = 0; n <= 33; ++n) {
            QByteArray tail;
            // The pattern repeats every three places: a byte from 80 to 9E, the byte E9, and one
            // counted up from the letter a.
            for (int i = 0; i < n; ++i)
                tail.append(char(i % 3 == 0 ? 0x80 + i : i % 3 == 1 ? 0xE9 : 'a' + i));
            QTest::addRow("mixed run of %d bytes", n) << tail;
        }
    }
    // Decodes the bytes one at a time to get the expected text, then all at once, and compares the
    // two for each page.
    void decodingRunsMatchByteByByte() {
        QFETCH(QByteArray, bytes);
        // One page for each shortcut: Windows-1252 and Latin-1 (only 0x80..0x9F looked up),
        // Windows-1251 and KOI8-R (ASCII), and an EBCDIC page (every byte looked up).
        int pages = 0;
        for (const QString& page :
             {u"windows-1252"_s, u"ISO-8859-1"_s, u"windows-1251"_s, u"KOI8-R"_s, u"IBM037"_s}) {
            QString expected;
            try {
                for (const char b : bytes)
                    expected += FromWireBytes(QByteArray(1, b), page);
            } catch (const EZevraError& e) {
                // Only the built-in page must exist everywhere; the others come from the platform.
                QVERIFY2(page != u"windows-1252"_s, qPrintable(e.Message()));
                // A page that the platform does not offer is left out and not counted in pages.
                continue;
            }
            ++pages;
            const QString decoded = FromWireBytes(bytes, page);
            // Each byte must give exactly one character. This is checked first because the loop
            // below reads both texts by the byte's index.
            QCOMPARE(decoded.size(), bytes.size());
            // The characters are compared one by one so that a failure names the page, the byte
            // and its place, which matters with 70,000 bytes.
            for (qsizetype i = 0; i < bytes.size(); ++i)
                QVERIFY2(decoded.at(i) == expected.at(i),
                         qPrintable(u"%1: byte %2 at %3 read as U+%4, alone as U+%5"_s.arg(page)
                                        .arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0'))
                                        .arg(i)
                                        .arg(decoded.at(i).unicode(), 4, 16, QLatin1Char('0'))
                                        .arg(expected.at(i).unicode(), 4, 16, QLatin1Char('0'))));
        }
        QVERIFY(pages >= 1);
        // The Windows-1252 page by its own table, not only against itself.
        const QString cp1252 = FromWireBytes(bytes, u"windows-1252"_s);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes.at(i));
            // Outside 80 to 9F each Windows-1252 byte equals its character's number, so no table
            // is needed to check it. The bytes in between are skipped, as their characters differ
            // from their values.
            if (b < 0x80 || b >= 0xA0)
                QCOMPARE(cp1252.at(i).unicode(), char16_t(b));
        }
    }

    // The variable is changed several times within one test and must take effect at once, so the
    // page may not be remembered from the first call.
    void codePageFromTheEnvironment() {
        CodePageGuard guard;
        qputenv("ZEVRA_CODE_PAGE", "windows-1251");
        QCOMPARE(SiteCodePage(), u"windows-1251"_s);
        // In this page Ж is C6, and é is missing, so it becomes a question mark although
        // Windows-1252 has it.
        QCOMPARE(Hex(ToWireBytes(u"\u0416a\u00e9"_s)), QByteArray("C6 61 3F"));
        // The euro sign is byte 88 here and 80 in Windows-1252, so the result shows which page was
        // used.
        QCOMPARE(FromWireBytes(QByteArray("\xC6\x88")), u"\u0416\u20ac"_s);

        // An unknown name is reported as an error; there is no quiet return to the default page.
        qputenv("ZEVRA_CODE_PAGE", "no-such-page");
        QCOMPARE(ErrorText([] { ToWireBytes(u"a"_s); }),
                 u"The code page \"no-such-page\" is not available."_s);
        // UTF-8 is a known encoding but takes more than one byte for many characters, which would
        // break lengths counted in characters.
        qputenv("ZEVRA_CODE_PAGE", "UTF-8");
        QCOMPARE(ErrorText([] { FromWireBytes(QByteArray("a")); }),
                 u"The code page \"UTF-8\" is not a single-byte code page."_s);

        // A variable that is set but empty counts as unset and gives the default page.
        qputenv("ZEVRA_CODE_PAGE", "");
        QCOMPARE(SiteCodePage(), u"windows-1252"_s);
        QCOMPARE(Hex(ToWireBytes(u"\u20ac"_s)), QByteArray("80"));
    }
};

// No window is needed for text and bytes, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestEncoding)
#include "tst_encoding.moc"
