/*
 * Turns replies into wire bytes: two segments with a length byte each, the data, then chr(4).
 * EncodeReply does this for a whole reply. ReplyStream does it in pieces: text collects as UTF-8
 * in FData, and Flush encodes and sends it when a chunk is full or the reply ends. A stream
 * without a sender only gathers, and TakeData hands the text over.
 */
#include "ReplyWriter.h"

#include "WireText.h"

#include <algorithm>
#include <limits>

namespace zevra::server {

namespace {

void AppendSegment(QByteArray& out, const QString& text) {
    const QByteArray bytes = EncodeWireText(QStringView(text).left(MaxSegmentLength));
    // The length is a single byte, which is why the text is cut first. An empty text becomes the
    // lone byte 0.
    out.append(static_cast<char>(static_cast<unsigned char>(bytes.size())));
    out.append(bytes);
}

// The data's wire bytes with chr(4) and chr(0) made "?".
void AppendData(QByteArray& out, QByteArrayView utf8OrWire, bool isWire) {
    const qsizetype start = out.size();
    if (isWire)
        out.append(utf8OrWire);
    else
        out.append(EncodeWireText(QString::fromUtf8(utf8OrWire)));
    // Taken after the append, which may have moved the buffer.
    char* p = out.data();
    for (qsizetype i = start; i < out.size(); ++i)
        if (p[i] == '\x04' || p[i] == '\0')
            p[i] = '?';
}

// ASCII text whose wire bytes are its own (every site code page keeps ASCII) needs no decoding.
bool IsAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QByteArray EncodeReply(const RpcReply& reply) {
    QByteArray out;
    out.reserve(2 + qMin<qsizetype>(reply.security.size(), MaxSegmentLength) +
                qMin<qsizetype>(reply.application.size(), MaxSegmentLength) + reply.data.size() + 1);
    AppendSegment(out, reply.security);
    AppendSegment(out, reply.application);
    const qsizetype dataStart = out.size();
    out.append(EncodeWireText(reply.data));
    char* p = out.data();
    // Starts behind the segments, whose length bytes must survive: it is 0 for an empty one and 4
    // for "U411".
    for (qsizetype i = dataStart; i < out.size(); ++i)
        if (p[i] == '\x04' || p[i] == '\0')
            p[i] = '?';
    out.append('\x04');
    return out;
}

RpcReply ErrorReport(const QString& text) {
    return RpcReply::Text(QChar(24) + text);
}

RpcReply IncompleteReadReply() {
    return {QString(), QStringLiteral("U411"), QString()};
}

// ---- ReplyStream ----

ReplyStream::ReplyStream(Sender send, qsizetype chunkBytes)
    : FSend(std::move(send)), FChunk(qMax<qsizetype>(chunkBytes, 1)) {}

// With no sender and the largest possible chunk size, Append just lets the text grow.
ReplyStream::ReplyStream() : FChunk(std::numeric_limits<qsizetype>::max()) {}

void ReplyStream::StartLine() {
    // The line end goes before each line but the first, so the reply does not end in an empty
    // line.
    if (FAnyLine)
        Append(QByteArrayView("\r\n"));
    FAnyLine = true;
}

void ReplyStream::Append(QByteArrayView utf8) {
    FData.append(utf8);
    // A flush can follow any append, so each call must pass whole characters: half a UTF-8
    // sequence would be decoded on its own.
    if (FData.size() >= FChunk)
        Flush(false);
}

void ReplyStream::AppendNumber(qint64 n) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = n < 0;
    // The lowest qint64 has no positive counterpart, so the sign is taken off in unsigned
    // arithmetic. Digits are then written backwards: -42 puts down "2", "4", "-".
    quint64 value = negative ? quint64(0) - quint64(n) : quint64(n);
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value);
    if (negative)
        *--p = '-';
    Append(QByteArrayView(p, end - p));
}

void ReplyStream::Append(QStringView text) {
    Append(QByteArrayView(text.toUtf8()));
}

void ReplyStream::Put(QByteArrayView bytes) {
    if (!FSend(bytes))
        throw Broken();
}

void ReplyStream::Flush(bool last) {
    if (!FSend)
        return; // gathering whole
    QByteArray out;
    out.reserve(FData.size() + 3);
    if (!FStarted)
        out.append("\0\0", 2); // both segments empty: a successful reply
    AppendData(out, FData, IsAscii(FData));
    // Added after AppendData, which would have made it "?".
    if (last)
        out.append('\x04');
    FData.resize(0);
    // Set before the send, because a send that fails may already have put bytes on the wire.
    FStarted = true;
    Put(out);
}

void ReplyStream::Finish() {
    // Sends even when no text is held, so a reply without lines goes out as the bytes 0, 0, 4.
    Flush(true);
}

void ReplyStream::Discard() {
    FData.clear();
    FAnyLine = false;
}

// Only for a stream that has sent nothing yet, and without Finish after it: EncodeReply brings its
// own segments and chr(4). A gathering stream keeps just the data.
void ReplyStream::Send(const RpcReply& reply) {
    Discard();
    if (FSend)
        Put(EncodeReply(reply));
    else
        FData = reply.data.toUtf8();
}

QByteArray ReplyStream::TakeData() {
    return std::exchange(FData, QByteArray());
}

} // namespace zevra::server
