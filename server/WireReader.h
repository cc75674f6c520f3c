#pragma once

// Reads client messages by their structure: the ten-character header, the packed version and
// name, then each parameter with the lengths it announces, then the final chr(4). The end of a
// message is never found by looking for chr(4): a length character may itself be chr(4) (a
// procedure name of four characters).
//
// The reader is incremental. Feed it the bytes received so far, starting at the first byte of a
// message; it keeps its place between calls, so the bytes it was given must stay unchanged while
// more are appended. After Complete or Malformed, Reset() before feeding the next message.

#include "Rpc.h"

#include <QByteArrayView>
#include <QString>

namespace zevra::server {

// One message as the client sent it.
struct WireMessage {
    // "[ZPQ]10304": a command ("TCPConnect" with its three values, "#BYE#" with none);
    // "[ZPQ]11302": a remote procedure call with its version.
    bool isCommand = false;
    RpcRequest request;
};

class WireReader {
public:
    // The largest message accepted, in bytes.
    static constexpr qsizetype MaxMessageBytes = qsizetype(64) * 1024 * 1024;
    // Bounds that keep the decoded form of one message within a small multiple of its size
    // (a list entry can be 7 bytes on the wire and costs far more once decoded).
    static constexpr int MaxParameters = 4096;
    static constexpr qsizetype MaxListEntries = 1'000'000;

    enum class Status { NeedMore, Complete, Malformed };

    struct Result {
        Status status = Status::NeedMore;
        // Complete: the bytes of the message. Malformed with `resync`: the bytes to drop so the
        // next message starts right after them.
        qsizetype consumed = 0;
        // Malformed: the header was right and the bad message has been passed over up to its end
        // marker, so the connection can answer "U411" and go on. Otherwise it must be closed.
        bool resync = false;
        QString reason; // Malformed: what was wrong, for the log
    };

    explicit WireReader(qsizetype maxMessageBytes = MaxMessageBytes);

    // Reads on from where the previous call stopped. `bytes` begins at the message's first byte.
    Result Feed(QByteArrayView bytes);
    // The message after Feed answered Complete (moved out).
    WireMessage TakeMessage();
    // Forgets the message so far; the next Feed starts a new one.
    void Reset();

    // One whole message from `bytes` with a fresh reader.
    static Result ReadOne(QByteArrayView bytes, WireMessage* message);

private:
    enum class Stage { Header, Version, Name, AfterName, Section, Entry, Resync, Done };

    // The connection cannot go on (a wrong header, a message past the bounds).
    Result Refuse(const QString& reason);
    // The header was right but the rest is not: pass over it up to its end marker.
    Result Skip(QByteArrayView bytes, const QString& reason, qsizetype at);
    Result CheckedNeedMore(qsizetype available);
    enum class Count { Read, Short, Bad };
    static Count ReadCount(QByteArrayView bytes, qsizetype at, qsizetype limit, int* count);
    static QString Decode(QByteArrayView bytes, qsizetype at, qsizetype length);

    qsizetype FMax;
    Stage FStage = Stage::Header;
    qsizetype FPos = 0;     // next byte to read
    qsizetype FScan = 0;    // Resync: next byte to look at for the end marker
    int FEntryKindOpen = 0; // Entry: 1 while the list has no entry yet
    qsizetype FEntries = 0; // list entries read in this message
    QString FResyncReason;
    WireMessage FMessage;
};

} // namespace zevra::server
