#pragma once

// The bytes of a reply: 1 byte security length, the security segment, 1 byte application length,
// the application segment, the data, chr(4).

#include "Rpc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

namespace zevra::server {

// The longest segment a length byte can announce.
inline constexpr int MaxSegmentLength = 255;

// Segments longer than 255 characters are cut. Inside the data, chr(4) (which would end the
// reply early at the client) and chr(0) (which would cut the client's result text) become "?":
// no stored text holds them, so only a handler fault could produce them.
QByteArray EncodeReply(const RpcReply& reply);

// A server error report: chr(24) followed by `text`.
RpcReply ErrorReport(const QString& text);
// The reply the server sends when it could not read a message completely.
RpcReply IncompleteReadReply();

// The data of a successful reply written out while it is made, for handlers of many lines. The
// data gathers until `chunkBytes` are held, then goes to `send` (after the two empty segments, at
// the first piece) and the next piece gathers: the memory of a reply is its chunk, not its size,
// and the bytes on the wire are those EncodeReply would give for the whole data.
//
// A reply shorter than a chunk is sent only by Finish(), so until then it can still be replaced
// by an error report. Once a piece has gone out (Started()), a failure can no longer be told to
// the client within the reply: the connection is then closed without the final chr(4), and the
// client sees a lost connection, never a complete reply.
class ReplyStream {
public:
    // Takes bytes for the client; false when they could not be sent.
    using Sender = std::function<bool(QByteArrayView bytes)>;
    static constexpr qsizetype DefaultChunkBytes = 64 * 1024;

    // Raised by Append() and Finish() when `send` failed: the handler stops, the call ends.
    class Broken : public std::runtime_error {
    public:
        Broken() : std::runtime_error("the reply could not be sent") {}
    };

    // Sends through `send` in pieces of about `chunkBytes`.
    explicit ReplyStream(Sender send, qsizetype chunkBytes = DefaultChunkBytes);
    // Sends nothing: the data gathers whole for TakeData() (a call run outside a connection).
    ReplyStream();

    // Starts a new line of the result: a line break unless it is the first.
    void StartLine();
    // Appends UTF-8 text made of whole characters.
    void Append(QByteArrayView utf8);
    void AppendNumber(qint64 n);
    // Appends `text` (whole characters).
    void Append(QStringView text);

    // Some of the reply has been sent: it can no longer become an error report.
    bool Started() const { return FStarted; }
    // Sends the rest of the data and chr(4).
    void Finish();
    // Forgets the data gathered and not sent; then Send() may send another reply whole.
    void Discard();
    // Sends `reply` whole in place of the data; only while !Started().
    void Send(const RpcReply& reply);
    // The gathered data (as UTF-8) of a stream that sends nothing.
    QByteArray TakeData();

private:
    void Flush(bool last);
    void Put(QByteArrayView bytes);

    Sender FSend;
    qsizetype FChunk;
    QByteArray FData; // UTF-8, not yet sent
    bool FStarted = false;
    bool FAnyLine = false;
};

} // namespace zevra::server
