// The parameter kinds of zevra-rpc: list files read into lines, the parameters loaded into
// the broker's list and the exact message bytes they make, and what cannot be sent.

#include "RpcParameters.h"

#include "broker/params/Params.h"
#include "broker/transport/MessageEncoding.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace zevra;
using namespace zevra::rpc;
using namespace Qt::StringLiterals;

namespace {

using Kind = ParamSpec::Kind;

// Takes the parameters through a fresh TParams and BuildPar to the bytes for the wire, so the
// tests compare whole messages. Nothing is sent.
QByteArray MessageOf(const QString& procedure, const QList<ResolvedParam>& parameters) {
    TParams params;
    LoadParameters(parameters, params);
    return ToWireBytes(BuildPar(procedure, u"0"_s, &params));
}

// A reader over named byte strings, recording what it was asked for.
struct FakeFiles {
    std::map<QString, QByteArray> files;
    // Names are noted before the lookup, in the order asked and with repeats, so a second read of
    // the same list or a read that fails would show up here.
    QStringList asked;
    // The returned reader holds a pointer to this object, so the FakeFiles must outlive it. A name
    // that is not in the map gives nullopt and a message; a file with empty content counts as
    // found.
    FileReader Reader() {
        return [this](const QString& name, QString& message) -> std::optional<QByteArray> {
            asked << name;
            if (auto f = files.find(name); f != files.end())
                return f->second;
            message = u"cannot read list file "_s + name;
            return std::nullopt;
        };
    }
};

} // namespace

// Follows the parameters along their way: ListLines splits a file's bytes, ResolveParameters swaps
// list names for their lines, LoadParameters fills the broker's list, and BuildPar makes the
// message. CheckEncodable tells beforehand whether that last step can succeed.
class TestRpcParameters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file: no line") << QByteArray() << QStringList{};
        QTest::newRow("final break starts no line") << QByteArray("a\nb\n") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("no final break") << QByteArray("a\nb") << QStringList{u"a"_s, u"b"_s};
        // CR LF is one break. Counted as two, "a\r\nb\r\n" would give an empty line after a and
        // another after b.
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("lone CR") << QByteArray("a\rb") << QStringList{u"a"_s, u"b"_s};
        // Three breaks make three lines: two empty ones and x. The last break ends x and starts
        // nothing new.
        QTest::newRow("empty lines kept") << QByteArray("\n\nx\n") << QStringList{u""_s, u""_s, u"x"_s};
        QTest::newRow("blanks kept") << QByteArray(" a ^b \n") << QStringList{u" a ^b "_s};
        QTest::newRow("UTF-8 text") << QByteArray("caf\xC3\xA9\n") << QStringList{u"caf\u00E9"_s};
    }
    void listLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        // An empty file gives an empty list, while nullopt is kept for bytes that are not text, so
        // the two have to be told apart before the lines are compared.
        const std::optional<QStringList> got = ListLines(bytes);
        QVERIFY(got);
        QCOMPARE(*got, lines);
    }

    void listLinesRefusesBytesThatAreNotText() {
        // The tests run under C.UTF-8: a lone 0xFF and a cut sequence are no UTF-8 text.
        QVERIFY(!ListLines(QByteArray("ok\n\xFF\n")));
        // 0xC3 opens a two-byte sequence and the data ends right there.
        QVERIFY(!ListLines(QByteArray("cut \xC3")));
    }

    // Procedure "EXAMPLE CALL", a literal ABC and a list X, YZ under subscripts 1 and 2: the
    // 55 bytes of the protocol's worked example.
    void literalAndListMakeTheWorkedExample() {
        // A literal carries its text in the second field and a list its lines in the third; the
        // field that is not used stays empty.
        const QList<ResolvedParam> params{{Kind::Literal, u"ABC"_s, {}}, {Kind::List, {}, {u"X"_s, u"YZ"_s}}};
        // The compiler joins the pieces before fromHex reads them, so a break between them may
        // fall inside a byte: the 3 that ends the first piece and the 0 that starts the second
        // form 30.
        const QByteArray expected = QByteArray::fromHex("5B5A50515D3131333032013"
                                                        "00C4558414D504C452043414C4C35303030334142"
                                                        "43663230303131303031587430303132303032595A6604");
        QCOMPARE(MessageOf(u"EXAMPLE CALL"_s, params), expected);
    }

    void everyKindOnTheWire_data() {
        QTest::addColumn<QList<ResolvedParam>>("params");
        QTest::addColumn<QByteArray>("section");
        QTest::newRow("no parameter") << QList<ResolvedParam>{} << QByteArray("54f");
        // After the leading 5 comes the kind, 1 for a reference, then the length in three digits
        // and the text: "^TMP(1)" has 7 characters, hence 007. An f closes the parameter.
        QTest::newRow("reference") << QList<ResolvedParam>{{Kind::Reference, u"^TMP(1)"_s, {}}}
                                   << QByteArray("51007^TMP(1)f");
        QTest::newRow("empty kind") << QList<ResolvedParam>{{Kind::Empty, {}, {}}} << QByteArray("54f");
        QTest::newRow("empty literal")
            << QList<ResolvedParam>{{Kind::Literal, {}, {}}} << QByteArray("50000f");
        QTest::newRow("empty list") << QList<ResolvedParam>{{Kind::List, {}, {}}} << QByteArray("52000f");
        // The literal is cut after \x01 because a hex escape takes in all the hex digits that
        // follow it, and f is one. Subscript and value each have their own length: 001 and 1, then
        // 001 and chr(1).
        QTest::newRow("empty list line goes out as chr(1)") << QList<ResolvedParam>{{Kind::List, {}, {u""_s}}}
                                                            << QByteArray("520011001\x01"
                                                                          "f");
        // With no parameters at all the section is the same as for one of the empty kind, 54f.
        // Here the empty one comes first and writes 4f ahead of the other two.
        QTest::newRow("kinds keep their order") << QList<ResolvedParam>{{Kind::Empty, {}, {}},
                                                                        {Kind::Literal, u"a"_s, {}},
                                                                        {Kind::Reference, u"b"_s, {}}}
                                                << QByteArray("54f0001af1001bf");
    }
    void everyKindOnTheWire() {
        QFETCH(QList<ResolvedParam>, params);
        QFETCH(QByteArray, section);
        // The part before the section is the same for all rows, since the procedure is P each
        // time. The literal is cut before the 0 because "\x010" would be read as one escape.
        QCOMPARE(MessageOf(u"P"_s, params), QByteArray("[ZPQ]11302\x01"
                                                       "0\x01P") +
                                                section + '\x04');
    }

    // Ten lines: subscripts 1 to 10 in the file's order ("10" after "9", not after "1").
    void listSubscriptsFollowTheFile() {
        QStringList lines;
        for (int i = 1; i <= 10; ++i)
            lines << u"L"_s + QString::number(i);
        TParams params;
        LoadParameters({{Kind::List, {}, lines}}, params);
        const TMult& mult = params[0].Mult();
        // Checked before the loop, so that the loop does not ask for positions that are not there.
        QCOMPARE(mult.Size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(mult.SubscriptAt(i), QString::number(i + 1));
            QCOMPARE(mult.ValueAt(i), lines.at(i));
        }
    }

    // A repeated call loads the same parameters into a list that held others.
    void loadingReplacesWhatWasThere() {
        TParams params;
        // Puts a value at index 3, beyond the single parameter loaded next. If loading merely
        // overwrote index 0, this one would remain and go out with the message.
        params[3].SetValue(u"stale"_s);
        LoadParameters({{Kind::Literal, u"x"_s, {}}}, params);
        QCOMPARE(params.Count(), 1);
        QCOMPARE(ToWireBytes(BuildPar(u"P"_s, u"0"_s, &params)), QByteArray("[ZPQ]11302\x01"
                                                                            "0\x01P50001xf\x04"));
    }

    void resolveReadsEachListOnce() {
        FakeFiles files;
        files.files[u"a.txt"_s] = "1^A\n2^B\n";
        files.files[u"-"_s] = "stdin line\n";
        ParameterError error{};
        const auto resolved = ResolveParameters({{Kind::Literal, u"lit"_s},
                                                 {Kind::List, u"a.txt"_s},
                                                 {Kind::Reference, u"ref"_s},
                                                 {Kind::List, u"-"_s},
                                                 {Kind::Empty, {}}},
                                                files.Reader(), error);
        QVERIFY(resolved);
        // The literal and the reference never reach the reader, even though they have texts too.
        // "-" is passed on like any other name. The extra parentheses keep the macro from
        // splitting the braces at the comma.
        QCOMPARE(files.asked, (QStringList{u"a.txt"_s, u"-"_s}));
        // A resolved list has lost its file name: the text is empty and the lines take its place.
        // The order of the parameters is kept.
        const QList<ResolvedParam> expected{{Kind::Literal, u"lit"_s, {}},
                                            {Kind::List, {}, {u"1^A"_s, u"2^B"_s}},
                                            {Kind::Reference, u"ref"_s, {}},
                                            {Kind::List, {}, {u"stdin line"_s}},
                                            {Kind::Empty, {}, {}}};
        QCOMPARE(*resolved, expected);
    }

    void resolveFailures_data() {
        QTest::addColumn<QByteArray>("content"); // empty: the file is missing
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // This message is the reader's own and has to come through unchanged; the one in the next
        // row is about bytes that were read but are not text.
        QTest::newRow("missing") << QByteArray() << int(ParameterError::Kind::Unreadable)
                                 << u"cannot read list file x.txt"_s;
        QTest::newRow("not text") << QByteArray("\xFE\xFF") << int(ParameterError::Kind::NotText)
                                  << u"x.txt is not text in the terminal's character encoding"_s;
    }
    void resolveFailures() {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(QString, message);
        FakeFiles files;
        // An empty content column stands for a missing file, so the name is left out of the map
        // instead of being mapped to nothing.
        if (!content.isEmpty())
            files.files[u"x.txt"_s] = content;
        ParameterError error{};
        // The literal ahead of the list is fine by itself, but one list that fails makes the whole
        // call fail.
        QVERIFY(
            !ResolveParameters({{Kind::Literal, u"a"_s}, {Kind::List, u"x.txt"_s}}, files.Reader(), error));
        QCOMPARE(int(error.kind), kind);
        QCOMPARE(error.message, message);
    }

    void fileSystemReader() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"lines.txt"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("one\ntwo\n");
        f.close();
        QString message;
        const std::optional<QByteArray> bytes = FileSystemReader()(path, message);
        QVERIFY(bytes);
        QCOMPARE(*bytes, QByteArray("one\ntwo\n"));
        QVERIFY(!FileSystemReader()(dir.filePath(u"absent.txt"_s), message));
        // The text after the colon is not compared, only that the message starts with the full
        // path.
        QVERIFY2(message.startsWith(u"cannot read list file "_s + dir.filePath(u"absent.txt"_s) + u": "_s),
                 qPrintable(message));
        QVERIFY(!FileSystemReader()(dir.path(), message)); // a folder is no list file
    }

    void encodable_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QList<ResolvedParam>>("params");
        QTest::addColumn<QString>("reason"); // empty: it can be sent
        // The 4 and the 3 are counts of digits: a text's length is written in three digits, so 999
        // fits, while 1000 needs four. The text itself is not what is too long for the field.
        const QString lpack =
            u"In generation of message to server, call to LPack where Length of string of 4 chars "
            u"exceeds number of chars for output length (3)"_s;
        QTest::newRow("999 characters")
            << u"P"_s << QList<ResolvedParam>{{Kind::Literal, QString(999, u'x'), {}}} << QString();
        QTest::newRow("1000 characters")
            << u"P"_s << QList<ResolvedParam>{{Kind::Literal, QString(1000, u'x'), {}}} << lpack;
        // The first line fits and the second does not, so the check must look beyond the first
        // line of a list.
        QTest::newRow("a list line of 1000")
            << u"P"_s << QList<ResolvedParam>{{Kind::List, {}, {u"a"_s, QString(1000, u'x')}}} << lpack;
        // 255 characters is the longest procedure name that can be sent; the next row is one over.
        QTest::newRow("procedure of 255") << QString(255, u'P') << QList<ResolvedParam>{} << QString();
        QTest::newRow("procedure of 256")
            << QString(256, u'P') << QList<ResolvedParam>{}
            << u"In generation of message to server, call to SPack with Length of string of 256 chars which "
               u"exceeds max of 255 chars"_s;
        QTest::newRow("empty procedure")
            << QString() << QList<ResolvedParam>{} << u"the remote procedure name is empty"_s;
    }
    void encodable() {
        QFETCH(QString, procedure);
        QFETCH(QList<ResolvedParam>, params);
        QFETCH(QString, reason);
        const std::optional<QString> got = CheckEncodable(procedure, params);
        // An empty reason in the table means that nothing stands in the way, which CheckEncodable
        // reports as nullopt.
        QCOMPARE(got.value_or(QString()), reason);
    }

    // A zero character read from a list file would cut the message short on the wire.
    void zeroCharacterIsRefused() {
        // The length is given because a QByteArray made from the bare literal would stop at the
        // zero and hold just "a". ListLines accepts the zero as text; refusing it is left to
        // CheckEncodable.
        const std::optional<QStringList> lines = ListLines(QByteArray("a\0b\n", 4));
        QVERIFY(lines);
        QVERIFY(CheckEncodable(u"P"_s, {{Kind::List, {}, *lines}}).has_value());
        // A string of one zero character, not an empty one; an empty literal can be sent.
        QVERIFY(CheckEncodable(u"P"_s, {{Kind::Literal, QString(QChar(0)), {}}}).has_value());
    }
};

// Runs with a core application and no GUI, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestRpcParameters)
#include "tst_rpcparameters.moc"
