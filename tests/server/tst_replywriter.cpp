/*
 * Checks the bytes of a reply as they go to the client, made in one piece by EncodeReply or bit by
 * bit by ReplyStream. A reply is a security and an application segment, each behind a length byte,
 * then the data and an end marker of 0x04. The first test pins EncodeReply to literal bytes, and
 * the streaming tests then use EncodeReply as their measure. The rest cover when a stream sends:
 * it holds back up to a chunk, which can still be replaced by an error, and it stops once sending
 * fails.
 */
#include "ReplyWriter.h"

#include <QTest>

using namespace zevra::server;

class TestReplyWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheReplyLayout_data();
    void writesTheReplyLayout();
    void streamedDataIsTheWholeReplyByteForByte_data();
    void streamedDataIsTheWholeReplyByteForByte();
    void shortStreamWaitsForFinish();
    void streamSendsInChunks();
    void failedSendStopsTheHandler();
};

void TestReplyWriter::writesTheReplyLayout_data() {
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("bytes");

    // The literal is split after the zeros because a hex escape takes in every hex digit that
    // follows: "\x00accept" would swallow the "acce".
    QTest::newRow("normal") << QString() << QString() << u"accept"_qs
                            << QByteArray("\x00\x00"
                                          "accept\x04",
                                          9);
    // The shortest reply possible: two empty segments and the end marker.
    QTest::newRow("empty result") << QString() << QString() << QString() << QByteArray("\x00\x00\x04", 3);
    QTest::newRow("lines") << QString() << QString() << u"1\r\n2"_qs
                           << QByteArray("\x00\x00"
                                         "1\r\n2\x04",
                                         7);
    QTest::newRow("security refusal")
        << u"Not signed on."_qs << QString() << QString() << QByteArray("\x0eNot signed on.\x00\x04", 17);
    // The length byte 0x04 has the same value as the end marker. A reader has to go by the segment
    // lengths first and look for the marker only in the data.
    QTest::newRow("incomplete read") << QString() << u"U411"_qs << QString()
                                     << QByteArray("\x00\x04U411\x04", 7);
    QTest::newRow("server error report") << QString() << QString() << QString(QChar(24)) + u"No such thing"_qs
                                         << QByteArray("\x00\x00\x18No such thing\x04", 17);
    QTest::newRow("Windows-1252") << QString() << QString() << u"\u00e9\u20ac"_qs
                                  << QByteArray("\x00\x00\xe9\x80\x04", 5);
    const QString long300(300, u's');
    // One length byte can count no further than 255, so 300 characters are cut to 255 behind a
    // 0xFF.
    QTest::newRow("segments cut to 255") << long300 << long300 << u"d"_qs
                                         << QByteArray(1, '\xff') + QByteArray(255, 's') +
                                                QByteArray(1, '\xff') + QByteArray(255, 's') + "d\x04";
    // In the data, 0x04 would end the reply early, so it and the zero character become '?'. The
    // application segment keeps its 0x04, since its length tells where it ends.
    QTest::newRow("end and zero characters in data are not sent") << QString() << u"\x04"_qs
                                                                  << u"a\x04"
                                                                     "b"_qs +
                                                                         QChar(0)
                                                                  << QByteArray("\x00\x01\x04"
                                                                                "a?b?\x04",
                                                                                8);
}

void TestReplyWriter::writesTheReplyLayout() {
    QFETCH(QString, security);
    QFETCH(QString, application);
    QFETCH(QString, data);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeReply({security, application, data}), bytes);
}

namespace {

// Every piece a stream sends, and whether it sent anything before Finish().
struct Capture {
    QList<QByteArray> pieces;
    QByteArray All() const { return pieces.join(); }
    // The sender holds a pointer to this Capture, which must stay in place while the stream lives.
    // The bytes are copied because a view doesn't own them.
    ReplyStream::Sender Sender() {
        return [this](QByteArrayView bytes) {
            pieces.append(bytes.toByteArray());
            return true;
        };
    }
};

} // namespace

void TestReplyWriter::streamedDataIsTheWholeReplyByteForByte_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("chunk");
    // StartLine is never called here, so Finish alone has to produce the two segments and the end
    // marker.
    QTest::newRow("no line") << QStringList() << 8;
    QTest::newRow("one empty line") << QStringList{QString()} << 8;
    QTest::newRow("one line") << QStringList{u"ADAMS,GRACE^12^345"_qs} << 1024;
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << u"PATIENT,NUMBER %1^%2^%3"_qs.arg(i).arg(i * 7).arg(i * 13);
    QTest::newRow("many lines, small chunks") << many << 100;
    // Any buffered byte reaches the limit, so the stream sends as often as it can.
    QTest::newRow("many lines, chunk of one byte") << many << 1;
    QTest::newRow("code page characters")
        << QStringList{u"M\u00dcLLER,J\u00d6RG^1^2"_qs, u"\u20ac^3^4"_qs} << 4;
    QTest::newRow("end and zero characters")
        << QStringList{u"a"_qs + QChar(4) + u"b"_qs, QString(QChar(0)) + u"c"_qs} << 2;
}

void TestReplyWriter::streamedDataIsTheWholeReplyByteForByte() {
    QFETCH(QStringList, lines);
    QFETCH(int, chunk);
    Capture capture;
    ReplyStream out(capture.Sender(), chunk);
    for (const QString& line : lines) {
        out.StartLine();
        // The temporary from toUtf8 lives until the end of this statement, so the view stays valid
        // during the call.
        out.Append(QByteArrayView(line.toUtf8()));
    }
    out.Finish();
    QCOMPARE(capture.All(), EncodeReply(RpcReply::Lines(lines)));
}

void TestReplyWriter::shortStreamWaitsForFinish() {
    Capture capture;
    ReplyStream out(capture.Sender(), 1000);
    out.StartLine();
    out.Append(QByteArrayView("short"));
    QVERIFY(capture.pieces.isEmpty());
    QVERIFY(!out.Started());
    // Still unsent, so it can become an error report instead.
    out.Send(ErrorReport(u"No such order."_qs));
    QCOMPARE(capture.All(), EncodeReply(ErrorReport(u"No such order."_qs)));
}

void TestReplyWriter::streamSendsInChunks() {
    Capture capture;
    constexpr int Chunk = 1000;
    ReplyStream out(capture.Sender(), Chunk);
    QStringList lines;
    qsizetype made = 2; // the two empty segments
    for (int i = 0; i < 2000; ++i) {
        lines << u"LINE %1"_qs.arg(i);
        out.StartLine();
        out.Append(QByteArrayView(lines.last().toUtf8()));
        made += (i ? 2 : 0) + lines.last().size();
        const qsizetype sent = capture.All().size();
        QVERIFY(sent <= made);
        QVERIFY2(made - sent <= Chunk, qPrintable(QString::number(made - sent))); // held: at most a chunk
    }
    QVERIFY(out.Started());
    // The 2000 lines come to 20890 bytes, about twenty chunks, so more than 10 pieces leaves room
    // for uneven ones.
    QVERIFY(capture.pieces.size() > 10);
    // A piece may pass the chunk size by what the last append added. The longest line is 9 bytes
    // and its break 2, within the 16 allowed.
    for (const QByteArray& piece : std::as_const(capture.pieces))
        QVERIFY2(piece.size() <= Chunk + 16, qPrintable(QString::number(piece.size()))); // bounded memory
    // Only Finish writes the end marker, so a reply that stops before it can't be taken for a
    // complete one.
    QVERIFY(!capture.All().endsWith('\x04'));
    out.Finish();
    QCOMPARE(capture.All(), EncodeReply(RpcReply::Lines(lines)));
}

void TestReplyWriter::failedSendStopsTheHandler() {
    int calls = 0;
    ReplyStream out(
        [&calls](QByteArrayView) {
            ++calls;
            return false;
        },
        10);
    out.StartLine();
    // Append passes the chunk of 10, tries to send and gets false. The exception is what ends a
    // handler's loop, since Append is called there without looking at a result.
    QVERIFY_THROWS_EXCEPTION(ReplyStream::Broken, out.Append(QByteArrayView("more than ten bytes")));
    // One call only: after a refusal the stream doesn't try the same bytes again.
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TestReplyWriter)
#include "tst_replywriter.moc"
