// The --trace lines: bytes escaped so the terminal sees only printable ASCII, and the code
// and token parameters of the sign-on calls hidden.

#include "RpcTrace.h"

#include "broker/params/Params.h"
#include "broker/transport/MessageEncoding.h"
#include "common/cipher/Scramble.h"

#include <QTest>

using namespace zevra;
using namespace zevra::rpc;
using namespace Qt::StringLiterals;

namespace {

// Checks what a trace line shows of a broker message: bytes escaped to printable ASCII, the
// procedure name read from a call, and the parameters of sign-on calls replaced by ***. Literal
// and Token build real messages with BuildPar, while Header writes out the expected leading bytes
// by hand, so masked results are compared with fixed text. EscapeBytes, CallProcedureName and
// MaskSecrets are first tested alone, then TraceLine is tested as a whole, with its direction mark
// and line end.
QByteArray Literal(const QString& procedure, const QStringList& values) {
    TParams params;
    for (int i = 0; i < values.size(); ++i) {
        params[i].SetPType(TParamType::literal);
        params[i].SetValue(values.at(i));
    }
    return ToWireBytes(BuildPar(procedure, u"0"_s, &params));
}

// The sign-on token as a global-kind parameter in pieces under "0", "1", ...
QByteArray Token(const QString& token) {
    TParams params;
    params[0].SetPType(TParamType::global);
    // i walks through the text while k numbers the pieces: 450 characters give pieces of 200, 200
    // and 50 under "0", "1" and "2".
    for (qsizetype i = 0, k = 0; i < token.size(); i += 200, ++k)
        params[0].Mult().SetMultArray(QString::number(k), token.mid(i, 200));
    return ToWireBytes(BuildPar(u"JMS ESSO VALIDATE"_s, u"0"_s, &params));
}

QByteArray Header(const char* procedure) {
    // The literal is split after \x01 because a hex escape takes every hex digit that follows;
    // joined, it would read as the single byte \x10. The name comes after a byte holding its
    // length, 7 for JMS CVC.
    return QByteArray("[ZPQ]11302\x01"
                      "0") +
           char(qstrlen(procedure)) + procedure;
}

} // namespace

class TestRpcTrace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escape_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("escaped");
        // Space and ~ are the two ends of the printable range.
        QTest::newRow("printable as is") << QByteArray(" az~AZ09^;|") << QByteArray(" az~AZ09^;|");
        // The size is given because the data starts with a zero byte, where a plain C string would
        // end. Line breaks are escaped too, which keeps a message on one trace line.
        QTest::newRow("controls") << QByteArray("\x00\x01\x04\n\r\t\x1B", 7)
                                  << QByteArray("\\x00\\x01\\x04\\x0A\\x0D\\x09\\x1B");
        QTest::newRow("DEL and high bytes")
            << QByteArray("\x7F\x80\xE9\xFF") << QByteArray("\\x7F\\x80\\xE9\\xFF");
        // Without this, the four typed characters \x41 would look the same as an escaped byte
        // 0x41.
        QTest::newRow("backslash escaped too") << QByteArray("a\\x41") << QByteArray("a\\x5Cx41");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void escape() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, escaped);
        QCOMPARE(EscapeBytes(bytes), escaped);
    }

    void procedureName_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("call") << Literal(u"JMS AV CODE"_s, {u"x"_s}) << QByteArray("JMS AV CODE");
        QTest::newRow("no parameter") << Literal(u"ZPQ IM HERE"_s, {}) << QByteArray("ZPQ IM HERE");
        // The name can be read as soon as all its bytes are there, even with no parameter section
        // behind it.
        QTest::newRow("cut after the name") << Header("JMS CVC") << QByteArray("JMS CVC");
        // The length byte promises 7 bytes but only 5 follow; the result is empty, not the partial
        // name JMS C.
        QTest::newRow("cut inside the name") << Header("JMS CVC").chopped(2) << QByteArray();
        QTest::newRow("connect command")
            << ToWireBytes(BuildConnectCommand(u"127.0.0.1"_s, u"host"_s)) << QByteArray();
        QTest::newRow("close command") << ToWireBytes(BuildCloseCommand()) << QByteArray();
        // Nine bytes: two zeros, six letters and the closing \x04. The size is explicit because of
        // the leading zeros.
        QTest::newRow("a reply") << QByteArray("\0\0accept\x04", 9) << QByteArray();
    }
    void procedureName() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, name);
        QCOMPARE(CallProcedureName(message), name);
    }

    void mask_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("masked");
        // In the masked forms below, 5 opens the parameter section, 0 or 3 is the kind, f closes
        // each parameter and \x04 ends the message. The *** covers everything between kind and f,
        // the length included.
        const QString codes = ScrambleText(u"ABC123;XYZ789!!"_s);
        QTest::newRow("codes of JMS AV CODE")
            << Literal(u"JMS AV CODE"_s, {codes}) << Header("JMS AV CODE") + "50***f\x04";
        const QString cvc = ScrambleText(u"OLDCODE1"_s) + u'^' + ScrambleText(u"NEWCODE2"_s) + u'^' +
                            ScrambleText(u"NEWCODE2"_s);
        QTest::newRow("codes of JMS CVC") << Literal(u"JMS CVC"_s, {cvc}) << Header("JMS CVC") + "50***f\x04";
        // The three pieces collapse into one ***, so their number does not show either.
        QTest::newRow("a token in three pieces")
            << Token(QString(450, u'T')) << Header("JMS ESSO VALIDATE") + "53***f\x04";
        // Masking goes by procedure, not by content: plain values such as a and b are hidden as
        // well.
        QTest::newRow("every parameter of such a call")
            << Literal(u"JMS AV CODE"_s, {u"a"_s, u"b"_s}) << Header("JMS AV CODE") + "50***f0***f\x04";
        // Six bytes are left after the header: 5, 0 and four more that the *** covers. No f is
        // added, since the message ends before one.
        QTest::newRow("a call cut in its value")
            << Literal(u"JMS AV CODE"_s, {codes}).left(Header("JMS AV CODE").size() + 6)
            << Header("JMS AV CODE") + "50***";
        // What follows the name is not a parameter section, so it is hidden altogether instead of
        // being passed through.
        QTest::newRow("a call cut before its section")
            << Header("JMS AV CODE") + "x" << Header("JMS AV CODE") + "***";
        const QString phrase = u"-35^"_s + ScrambleText(u"ZZ SECURITY PHRASE"_s);
        QTest::newRow("security phrase of JMS SIGNON SETUP")
            << Literal(u"JMS SIGNON SETUP"_s, {phrase, u"1"_s})
            << Header("JMS SIGNON SETUP") + "50***f0***f\x04";
        const QByteArray other = Literal(u"JMS DIVISION SET"_s, {u"500"_s});
        QTest::newRow("other calls unchanged") << other << other;
        // The value is scrambled like the codes, yet stays visible because this procedure is not
        // among the masked ones.
        const QByteArray context = Literal(u"ZPQ CREATE CONTEXT"_s, {ScrambleText(u"QX KOLT GUI CHART"_s)});
        QTest::newRow("context unchanged") << context << context;
        const QByteArray connect = ToWireBytes(BuildConnectCommand(u"127.0.0.1"_s, u"host"_s));
        QTest::newRow("connect command unchanged") << connect << connect;
        // A procedure whose name only starts like one that carries codes.
        const QByteArray longer = Literal(u"JMS AV CODE2"_s, {u"x"_s});
        QTest::newRow("a longer name unchanged") << longer << longer;
    }
    void mask() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, masked);
        QCOMPARE(MaskSecrets(message), masked);
    }

    // Neither the scrambled codes nor their length reach the trace line.
    void traceLineHidesCodes() {
        const QString scrambled = ScrambleText(u"SECRETACCESS;SECRETVERIFY"_s);
        const QByteArray message = Literal(u"JMS AV CODE"_s, {scrambled});
        const QByteArray line = TraceLine(true, message);
        // Masking has to happen before escaping. The header is escaped here as well, since it
        // contains control bytes such as the name's length.
        QCOMPARE(line, "> " + EscapeBytes(Header("JMS AV CODE")) + "50***f\\x04\n");
        QVERIFY(!line.contains(EscapeBytes(ToWireBytes(scrambled))));
        // This searches the whole line, header digits included, so a changed test text must not
        // have a length that occurs there by chance, such as 13 in 11302.
        QVERIFY(!line.contains(QByteArray::number(scrambled.size())));
    }

    // The security phrase sent with "JMS SIGNON SETUP" is hidden like the codes: scrambled,
    // escaped or as its length.
    void traceLineHidesTheSecurityPhrase() {
        const QString scrambled = u"-35^"_s + ScrambleText(u"ZZ SECURITY PHRASE"_s);
        const QByteArray line = TraceLine(true, Literal(u"JMS SIGNON SETUP"_s, {scrambled, u"1"_s}));
        QCOMPARE(line, "> " + EscapeBytes(Header("JMS SIGNON SETUP")) + "50***f0***f\\x04\n");
        QVERIFY(!line.contains(EscapeBytes(ToWireBytes(scrambled))));
        // mid(4) drops the prefix -35^, so a line that shows the phrase without its prefix fails
        // too.
        QVERIFY(!line.contains(EscapeBytes(ToWireBytes(scrambled.mid(4)))));
    }

    void traceLineShowsReplies() {
        // The literal is split because \0 followed by the digit 1 would be read as one octal
        // escape. A received message gets < in place of >.
        QCOMPARE(TraceLine(false, QByteArray("\0\0"
                                             "1\r\n2\x04",
                                             7)),
                 QByteArray("< \\x00\\x001\\x0D\\x0A2\\x04\n"));
        const QByteArray sent = Literal(u"ZZ CALL"_s, {u"a"_s});
        QCOMPARE(TraceLine(true, sent), "> " + EscapeBytes(sent) + "\n");
    }
};

QTEST_GUILESS_MAIN(TestRpcTrace)
#include "tst_rpctrace.moc"
