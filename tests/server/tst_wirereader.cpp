/*
 * Tests a reader that decodes wire messages from bytes, either in one go through ReadOne or from a
 * growing buffer through Feed, TakeMessage and Reset. Table rows pair raw bytes, written by hand
 * or with the wire helpers, with the expected answer: Complete, NeedMore, or Malformed with or
 * without a way to resynchronise. Decoded and expected parameters are both turned into text by
 * Describe, so a mismatch prints readably. The well-formed and malformed tables are run twice,
 * once whole and once byte by byte, because the answer must not depend on how the bytes arrive.
 * The last tests cover the limits on message size and list entries.
 */
#include "WireBytes.h"
#include "WireReader.h"

#include <QTest>

using namespace zevra::server;
namespace wire = zevra::testing::wire;

namespace {

using Entries = QList<std::pair<QString, QString>>;

// What a test expects of one decoded parameter.
struct ExpectedParam {
    ParamKind kind;
    // Filled for literal, reference and stream parameters; the other builders leave it null, which
    // Describe prints the same as an empty string.
    QString value;
    // Subscript and value pairs of a list or global. Order counts, because Describe joins them in
    // sequence.
    Entries entries;
};

ExpectedParam Lit(const QString& v) {
    return {ParamKind::Literal, v, {}};
}
ExpectedParam Ref(const QString& v) {
    return {ParamKind::Reference, v, {}};
}
ExpectedParam Str(const QString& v) {
    return {ParamKind::Stream, v, {}};
}
ExpectedParam Emp() {
    return {ParamKind::Empty, QString(), {}};
}
ExpectedParam Lst(const Entries& e) {
    return {ParamKind::List, QString(), e};
}
ExpectedParam Glb(const Entries& e) {
    return {ParamKind::Global, QString(), e};
}

// Puts kind, value and entries into one string, so a literal ABC ends in ":ABC[]" and the example
// list in ":[1=X,2=YZ]". The value and the entries go in through one two-argument arg call, so a
// "%3" inside a value is not taken for a placeholder.
QString Describe(const RpcParam& p) {
    QStringList entries;
    for (const auto& [sub, value] : p.entries)
        entries << sub + u'=' + value;
    return QStringLiteral("%1:%2[%3]").arg(static_cast<int>(p.kind)).arg(p.value, entries.join(u','));
}
// Copies the expectation into an RpcParam and formats that, so both sides of a comparison share
// one format and cannot drift apart.
QString Describe(const ExpectedParam& p) {
    RpcParam r;
    r.kind = p.kind;
    r.value = p.value;
    r.entries = p.entries;
    return Describe(r);
}

// Gives one string per parameter, so comparing two lists checks count and order as well as
// content.
QStringList Describe(const QList<RpcParam>& params) {
    QStringList out;
    for (const RpcParam& p : params)
        out << Describe(p);
    return out;
}
QStringList Describe(const QList<ExpectedParam>& params) {
    QStringList out;
    for (const ExpectedParam& p : params)
        out << Describe(p);
    return out;
}

// The 55 bytes of the worked example: "EXAMPLE CALL", version "0", a literal "ABC" and a list
// 1=X, 2=YZ.
QByteArray ExampleCall() {
    // Reads as "[ZPQ]11302", chr(1) and "0", chr(12) and the name, "5" to open the parameters,
    // "0003ABCf" for the literal, "2" "0011" "001X" "t" "0012" "002YZ" "f" for the list, and
    // chr(4) to end.
    return QByteArray::fromHex("5B5A50515D313133303201300C4558414D504C452043414C4C3530303033414243"
                               "663230303131303031587430303132303032595A6604");
}

} // namespace

// Lets the list travel through a test data column. The macro specialises a Qt template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<ExpectedParam>)

class TestWireReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWellFormedMessages_data();
    void readsWellFormedMessages();
    // Qt Test finds a test's rows by the "_data" suffix, so this forwarder runs the same table
    // through the incremental test.
    void readsWellFormedMessagesByteByByte_data() { readsWellFormedMessages_data(); }
    void readsWellFormedMessagesByteByByte();
    void leavesTheNextMessageUnread();
    void refusesMalformedMessages_data();
    void refusesMalformedMessages();
    void waitsForMessagesThatAreNotComplete_data();
    void waitsForMessagesThatAreNotComplete();
    void refusesAMessagePastTheBound();
    void refusesAMessagePastTheBoundFedInChunks();
    void refusesGarbageAtItsFirstByte();
    void refusesTooManyListEntries();
};

// Commands are expected with an empty version, since their layout goes from the header straight to
// the name.
void TestWireReader::readsWellFormedMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isCommand");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<ExpectedParam>>("params");

    const QByteArray example = ExampleCall();
    QCOMPARE(example.size(), 55);
    // Ties the wire helpers to the fixed bytes above. Most later rows are built with those
    // helpers, so a wrong helper shows up here and not as a puzzling reader failure.
    QCOMPARE(example,
             wire::Call("EXAMPLE CALL", {wire::Literal("ABC"), wire::List({{"1", "X"}, {"2", "YZ"}})}));
    QTest::newRow("worked example") << example << false << u"EXAMPLE CALL"_qs << u"0"_qs
                                    << QList<ExpectedParam>{Lit(u"ABC"_qs),
                                                            Lst({{u"1"_qs, u"X"_qs}, {u"2"_qs, u"YZ"_qs}})};

    // The length bytes are added as separate characters because a hex escape would swallow the
    // digits after it: chr(5) followed by "1.106" cannot be one literal. "54f" just before the end
    // stands for no parameters, so the expected list is empty.
    const QByteArray keepAlive =
        QByteArray("[ZPQ]11302") + '\x05' + "1.106" + '\x0b' + "ZPQ IM HERE" + "54f" + '\x04';
    QCOMPARE(wire::KeepAlive(), keepAlive);
    QTest::newRow("keep-alive") << keepAlive << false << u"ZPQ IM HERE"_qs << u"1.106"_qs
                                << QList<ExpectedParam>{};

    QTest::newRow("connect command") << wire::Connect("127.0.0.1", "ward-pc.example") << true
                                     << u"TCPConnect"_qs << QString()
                                     << QList<ExpectedParam>{Lit(u"127.0.0.1"_qs), Lit(u"0"_qs),
                                                             Lit(u"ward-pc.example"_qs)};
    QTest::newRow("close command") << wire::Bye() << true << u"#BYE#"_qs << QString()
                                   << QList<ExpectedParam>{};

    // Both length characters are chr(4): read by length, not taken for the end.
    const QByteArray four = wire::Call("ABCD", {wire::Literal("x")}, "1.10");
    // The three are the two length bytes and the closing one. The check makes sure the row really
    // holds the ambiguity it is meant to test.
    QCOMPARE(four.count('\x04'), 3);
    QTest::newRow("name and version of four characters")
        << four << false << u"ABCD"_qs << u"1.10"_qs << QList<ExpectedParam>{Lit(u"x"_qs)};

    // A chr(4) ends the message only where a parameter could begin; inside a counted value it is
    // data. The name has four characters too, so its length byte is another chr(4).
    QTest::newRow("values holding chr(4)")
        << wire::Call("ZZ X", {wire::Literal(QByteArray("a\x04") + '\x04'),
                               wire::List({{"\x04", "\x04\x04\x04\x04"}})})
        << false << u"ZZ X"_qs << u"0"_qs
        << QList<ExpectedParam>{Lit(u"a\x04\x04"_qs), Lst({{u"\x04"_qs, u"\x04\x04\x04\x04"_qs}})};

    QTest::newRow("list values chr(1)")
        << wire::Call("QXQ3 XFER", {wire::List({{"1", "\x01"}, {"2", "\x01"}})}) << false << u"QXQ3 XFER"_qs
        << u"0"_qs << QList<ExpectedParam>{Lst({{u"1"_qs, u"\x01"_qs}, {u"2"_qs, u"\x01"_qs}})};

    QTest::newRow("empty lists \"000\"")
        << wire::Call("P", {wire::List({}), wire::Literal("A"), wire::Global({})}) << false << u"P"_qs
        << u"0"_qs << QList<ExpectedParam>{Lst({}), Lit(u"A"_qs), Glb({})};
    // An empty list is the kind digit followed by "000f", with no entry at all.
    QCOMPARE(wire::List({}), QByteArray("2000f"));

    QTest::newRow("every kind") << wire::Call("P", {wire::Literal("L"), wire::Reference("R"),
                                                    wire::Global({{"0", "piece"}}), wire::Empty(),
                                                    wire::Stream("S")})
                                << false << u"P"_qs << u"0"_qs
                                << QList<ExpectedParam>{Lit(u"L"_qs), Ref(u"R"_qs),
                                                        Glb({{u"0"_qs, u"piece"_qs}}), Emp(), Str(u"S"_qs)};

    // Here "4f" keeps its place as a parameter of its own, unlike the keep-alive, where a lone
    // "4f" means there are none.
    QTest::newRow("an empty parameter between two")
        << wire::Call("P", {wire::Literal("A"), wire::Empty(), wire::Literal("B")}) << false << u"P"_qs
        << u"0"_qs << QList<ExpectedParam>{Lit(u"A"_qs), Emp(), Lit(u"B"_qs)};

    // The list goes out as "2000000f": two zero lengths, then the close. The reader has to look
    // past the first "000" to tell this single empty entry from the empty list "2000f".
    QTest::newRow("empty literal and empty entry")
        << wire::Call("P", {wire::Literal(""), wire::List({{"", ""}})}) << false << u"P"_qs << u"0"_qs
        << QList<ExpectedParam>{Lit(QString()), Lst({{QString(), QString()}})};

    // These are the largest sizes the layout can state: three decimal digits reach 999 and one
    // length byte reaches 255. That byte must be read as unsigned, or 255 would turn negative.
    const QByteArray longValue(999, 'v');
    const QByteArray longName(255, 'N');
    QTest::newRow("999-character value, 255-character name")
        << wire::Call(longName, {wire::Literal(longValue), wire::List({{longValue, longValue}})}) << false
        << QString::fromLatin1(longName) << u"0"_qs
        << QList<ExpectedParam>{Lit(QString::fromLatin1(longValue)),
                                Lst({{QString::fromLatin1(longValue), QString::fromLatin1(longValue)}})};

    // Byte 0x80 tells the code pages apart: it is the euro sign in Windows-1252 but a control
    // character in Latin-1. The other two bytes are the same in both.
    QTest::newRow("Windows-1252 bytes")
        << wire::Call("P", {wire::Literal("\x80\xe9\xff")}) << false << u"P"_qs << u"0"_qs
        << QList<ExpectedParam>{Lit(u"\u20ac\u00e9\u00ff"_qs)};

    // The opening "5" is followed at once by chr(4), without "4f". This is accepted as no
    // parameters, while leaving out the "5" as well is refused in the malformed table.
    QTest::newRow("section without parameters")
        << QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x01' + "P" + "5" + '\x04' << false << u"P"_qs
        << u"0"_qs << QList<ExpectedParam>{};
}

void TestWireReader::readsWellFormedMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isCommand);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QList<ExpectedParam>, params);

    WireMessage message;
    const WireReader::Result result = WireReader::ReadOne(bytes, &message);
    QCOMPARE(result.status, WireReader::Status::Complete);
    // The whole input must be used up, as a caller cuts the next message off at this count.
    QCOMPARE(result.consumed, bytes.size());
    QCOMPARE(message.isCommand, isCommand);
    QCOMPARE(message.request.name, name);
    QCOMPARE(message.request.version, version);
    QCOMPARE(Describe(message.request.params), Describe(params));
}

void TestWireReader::readsWellFormedMessagesByteByByte() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QList<ExpectedParam>, params);

    WireReader reader;
    // Each step passes the whole prefix again, not just the new byte, starting with an empty one.
    // The 55-byte example gets prefixes of 0 to 54 bytes, and anything but NeedMore fails, since
    // no proper prefix is a finished message.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        const WireReader::Result partial = reader.Feed(QByteArrayView(bytes).first(n));
        if (partial.status != WireReader::Status::NeedMore)
            QFAIL(qPrintable(QStringLiteral("answered %1 after %2 of %3 bytes")
                                 .arg(static_cast<int>(partial.status))
                                 .arg(n)
                                 .arg(bytes.size())));
    }
    const WireReader::Result result = reader.Feed(bytes);
    QCOMPARE(result.status, WireReader::Status::Complete);
    QCOMPARE(result.consumed, bytes.size());
    const WireMessage message = reader.TakeMessage();
    QCOMPARE(message.request.name, name);
    QCOMPARE(Describe(message.request.params), Describe(params));
}

// Two messages share one buffer. The reader must stop at the end of the first and report its size,
// so that the caller can slice there.
void TestWireReader::leavesTheNextMessageUnread() {
    const QByteArray first = wire::Call("ABCD", {wire::Literal("1")});
    const QByteArray second = wire::KeepAlive();
    const QByteArray both = first + second;
    WireReader reader;
    WireReader::Result result = reader.Feed(both);
    QCOMPARE(result.status, WireReader::Status::Complete);
    QCOMPARE(result.consumed, first.size());
    QCOMPARE(reader.TakeMessage().request.name, u"ABCD"_qs);
    // The next view begins at the second message, so the reader has to drop its state from the
    // first before it is fed again.
    reader.Reset();
    result = reader.Feed(QByteArrayView(both).sliced(first.size()));
    QCOMPARE(result.status, WireReader::Status::Complete);
    QCOMPARE(result.consumed, second.size());
    QCOMPARE(reader.TakeMessage().request.name, u"ZPQ IM HERE"_qs);
}

void TestWireReader::refusesMalformedMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("resync");
    // With resync: the bytes to pass over (the whole bad message).
    QTest::addColumn<qsizetype>("consumed");

    // The name length is itself chr(4), so a search for the end of a bad message that stopped at
    // the first such byte would pass over too little.
    const QByteArray callHead = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x04' + "ABCD";
    // Rows for faults after a sound header: the reader can skip to the closing chr(4) and go on,
    // so consumed is the full size.
    auto bad = [&](const char* row, const QByteArray& bytes) {
        QTest::newRow(row) << bytes << true << bytes.size();
    };
    // Rows after which the stream cannot be picked up again. The 0 is a placeholder, as the test
    // compares this column only for rows with resync.
    auto fatal = [&](const char* row, const QByteArray& bytes) {
        QTest::newRow(row) << bytes << false << qsizetype(0);
    };

    fatal("bad marker", QByteArray("[ZPX]11302") + '\x01' + "0" + '\x01' + "P" + "54f" + '\x04');
    // The valid connect command after the garbage must not be searched for; the first wrong byte
    // decides.
    fatal("garbage before the connect command", "GET / HTTP/1.1\r\nHost: x\r\n\r\n" + wire::Connect());
    // A call header ends in "11302" and a command header in "10304". This row and the next mix the
    // halves, so the second and last digits must be checked together.
    fatal("call marker with command name", QByteArray("[ZPQ]11304") + '\x01' + "P" + '\x04');
    fatal("command marker with version",
          QByteArray("[ZPQ]10302") + '\x01' + "0" + '\x01' + "P" + "54f" + '\x04');
    // This row and the two after it change one digit of "11302" each, the third, fourth and
    // second, and keep the rest well formed, so the header alone must cause the refusal.
    fatal("length width 4", QByteArray("[ZPQ]11402") + '\x01' + "0" + '\x01' + "P" + "54f" + '\x04');
    fatal("bad fixed digit", QByteArray("[ZPQ]11312") + '\x01' + "0" + '\x01' + "P" + "54f" + '\x04');
    fatal("bad kind in header", QByteArray("[ZPQ]12302") + '\x01' + "0" + '\x01' + "P" + "54f" + '\x04');

    bad("bad kind digit", callHead + "57003ABCf" + '\x04');
    bad("kind letter", callHead + "5x003ABCf" + '\x04');
    bad("length not digits", callHead + "50A3ABCf" + '\x04');
    bad("literal not closed by f", callHead + "5003ABCg" + '\x04');
    // Five bytes are taken as the value, "ABCf" and the first chr(4), and then "x" stands where
    // "f" must be. The end of the message is therefore the second chr(4).
    bad("literal shorter than announced", callHead + "50005ABCf" + '\x04' + "xx" + '\x04');
    bad("empty not closed by f", callHead + "54g" + '\x04');
    bad("section not begun by 5", callHead + "60003ABCf" + '\x04');
    bad("nothing after the name", callHead + '\x04');
    bad("list entry without separator", callHead + "52001a001bx" + '\x04');
    bad("list value length not digits", callHead + "52001a0x1bf" + '\x04');
    // "000f" means an empty list only right after the kind digit. After "t" another entry must
    // follow, so "000" is an empty subscript and "f" stands where a value length should begin.
    bad("list ends after t", callHead + "52001a001bt000f" + '\x04');
    // The skip runs to the next chr(4), which is the one closing the keep-alive, so that message
    // is given up along with the bad one.
    bad("missing chr(4) before the next message", callHead + "54f" + wire::KeepAlive());
    bad("empty version", QByteArray("[ZPQ]11302") + '\x00' + '\x01' + "P" + "54f" + '\x04');
    bad("empty name", QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x00' + "54f" + '\x04');
    QByteArray many = callHead + "5";
    // The "<=" makes one parameter more than the limit, each a one-character literal. This fault
    // still allows resync, unlike too many list entries.
    for (int i = 0; i <= WireReader::MaxParameters; ++i)
        many += "0001xf";
    bad("too many parameters", many + '\x04');
    bad("unknown command with bad section", QByteArray("[ZPQ]10304") + '\x03' + "XYZ" + "9" + '\x04');
}

void TestWireReader::refusesMalformedMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, resync);
    QFETCH(qsizetype, consumed);

    const WireReader::Result result = WireReader::ReadOne(bytes, nullptr);
    QCOMPARE(result.status, WireReader::Status::Malformed);
    QCOMPARE(result.resync, resync);
    QVERIFY(!result.reason.isEmpty());
    if (resync)
        QCOMPARE(result.consumed, consumed);

    // The same answer when the bytes arrive one at a time.
    WireReader reader;
    WireReader::Result last;
    // Stops at the first answer other than NeedMore. For rows with resync the count must still
    // cover the whole message, so the reader has to hold its verdict until the closing chr(4) is
    // there, even if it saw the fault earlier.
    for (qsizetype n = 1; n <= bytes.size(); ++n) {
        last = reader.Feed(QByteArrayView(bytes).first(n));
        if (last.status != WireReader::Status::NeedMore)
            break;
    }
    QCOMPARE(last.status, WireReader::Status::Malformed);
    QCOMPARE(last.resync, resync);
    QCOMPARE(last.consumed, result.consumed);
}

void TestWireReader::waitsForMessagesThatAreNotComplete_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray example = ExampleCall();
    // The cuts fall inside the ten-byte header, two letters into the name, on the first digit of a
    // value length in the list, and just before the closing chr(4).
    QTest::newRow("truncated in the header") << example.first(7);
    QTest::newRow("truncated in the name") << example.first(15);
    QTest::newRow("truncated in a list") << example.first(40);
    QTest::newRow("no chr(4)") << example.first(54);
    // The announced 999 characters take in the "f" and the chr(4) as part of the value, so the
    // message looks unfinished and not wrong. The next two rows do the same with a name and a list
    // value.
    QTest::newRow("literal length past the end")
        << QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x01' + "P" + "50999ABCf" + '\x04';
    QTest::newRow("name length past the end")
        << QByteArray("[ZPQ]11302") + '\x01' + "0" + '\xff' + "P" + "54f" + '\x04';
    QTest::newRow("list value length past the end")
        << QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x01' + "P" + "52001a900xyzf" + '\x04';
}

void TestWireReader::waitsForMessagesThatAreNotComplete() {
    // None of these can be told from a message still on its way: the reader waits for more
    // (the connection's idle limit or the client's close ends it).
    QFETCH(QByteArray, bytes);
    const WireReader::Result result = WireReader::ReadOne(bytes, nullptr);
    QCOMPARE(result.status, WireReader::Status::NeedMore);
}

void TestWireReader::refusesAMessagePastTheBound() {
    // A list of 1,000-byte entries reaching 65 MiB.
    const QByteArray entry = wire::LPack("k") + wire::LPack(QByteArray(999, 'v'));
    // An entry is 4 + 1,002 bytes plus a "t", 1,007 in all. 68,157,440 / 1,007 gives 67,683, and
    // one more carries the message past 65 MiB.
    const qsizetype count = (qsizetype(65) * 1024 * 1024) / (entry.size() + 1) + 1;
    QByteArray bytes = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x01' + "P" + "52";
    bytes.reserve(count * (entry.size() + 1) + 64);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            bytes += 't';
        bytes += entry;
    }
    bytes += "f";
    bytes += '\x04';
    QVERIFY(bytes.size() > 65 * 1024 * 1024);

    const WireReader::Result result = WireReader::ReadOne(bytes, nullptr);
    QCOMPARE(result.status, WireReader::Status::Malformed);
    QVERIFY(!result.resync);

    // Exactly at the bound: a message of MaxMessageBytes bytes is still read.
    WireReader small(4096);
    QByteArray fits =
        wire::Call("P", {wire::Literal(QByteArray(990, 'a')), wire::Literal(QByteArray(990, 'b')),
                         wire::Literal(QByteArray(990, 'c')), wire::Literal(QByteArray(990, 'd'))});
    // The four literals take 995 bytes each, which with 16 bytes around them makes 3,996. A
    // literal costs 5 bytes besides its value, so 95 characters fill the message to 4,096. It goes
    // in before the last byte to keep chr(4) at the end.
    fits.insert(fits.size() - 1, wire::Literal(QByteArray(4096 - fits.size() - 5, 'e')));
    QCOMPARE(fits.size(), 4096);
    QCOMPARE(small.Feed(fits).status, WireReader::Status::Complete);
    small.Reset();
    QByteArray over = fits;
    // Six more bytes make 4,102, just over the bound. The message is otherwise well formed, so
    // size is the sole reason to refuse it.
    over.insert(over.size() - 1, wire::Literal("z"));
    const WireReader::Result past = small.Feed(over);
    QCOMPARE(past.status, WireReader::Status::Malformed);
    QVERIFY(!past.resync);
}

void TestWireReader::refusesAMessagePastTheBoundFedInChunks() {
    // Lengths that keep announcing more: the reader gives up at the bound, not at the end.
    WireReader reader(64 * 1024);
    QByteArray bytes = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x01' + "P" + "5";
    WireReader::Result result;
    // No chr(4) is ever added, so the reader never sees an end. The 200 KiB limit merely keeps the
    // loop finite if the bound does not work.
    while (bytes.size() < 200 * 1024) {
        bytes += wire::Literal(QByteArray(500, 'x'));
        result = reader.Feed(bytes);
        if (result.status != WireReader::Status::NeedMore)
            break;
    }
    QCOMPARE(result.status, WireReader::Status::Malformed);
    QVERIFY(!result.resync);
    // Each step adds 505 bytes to a 15-byte head, so 129 literals make 65,160 bytes and the 130th
    // makes 65,665, the first size over 65,536. The 600 allows for that one step.
    QVERIFY(bytes.size() <= 64 * 1024 + 600);
}

void TestWireReader::refusesGarbageAtItsFirstByte() {
    const WireReader::Result result = WireReader::ReadOne("G", nullptr);
    QCOMPARE(result.status, WireReader::Status::Malformed);
    QVERIFY(!result.resync);
    // A correct but unfinished marker must wait, while one wrong byte, either at the start or
    // right after the marker, is refused at once.
    QCOMPARE(WireReader::ReadOne("[ZPQ]", nullptr).status, WireReader::Status::NeedMore);
    QCOMPARE(WireReader::ReadOne("[ZPQ]2", nullptr).status, WireReader::Status::Malformed);
}

void TestWireReader::refusesTooManyListEntries() {
    QByteArray bytes = QByteArray("[ZPQ]11302") + '\x01' + "0" + '\x01' + "P" + "52";
    const qsizetype count = WireReader::MaxListEntries + 1;
    // An entry is eight bytes plus its "t"; the 32 covers the head and the two closing bytes.
    bytes.reserve(count * 9 + 32);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            bytes += 't';
        bytes += "001k001v";
    }
    bytes += "f";
    bytes += '\x04';
    // Keeps the message below the size bound, so that the refusal comes from the number of entries
    // and not from the length.
    QVERIFY(bytes.size() < WireReader::MaxMessageBytes);
    const WireReader::Result result = WireReader::ReadOne(bytes, nullptr);
    QCOMPARE(result.status, WireReader::Status::Malformed);
    QVERIFY(!result.resync);
}

// The tests need no GUI application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWireReader)
#include "tst_wirereader.moc"
