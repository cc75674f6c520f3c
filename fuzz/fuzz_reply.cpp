// The client's reading of a reply, through a real socket: the first byte chooses a chunk size;
// the rest is a reply (two length-prefixed segments, then the data up to chr(4)) that arrives
// once whole and once in chunks of that size. Both readings give the same segments and the same
// data, or fail alike; the reply read as lines gives the lines of the text.
//
// The reply ends at the first chunk whose last byte is chr(4), so a chr(4) inside the data
// would end the chunked reading early by design: the input's data is cut after its first chr(4).
// A seqpacket socket keeps each chunk a receive of its own, as a network could deliver it.

#include "FuzzSupport.h"

#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Lines.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using zevra::fuzz::Check;

namespace {

struct Reading {
    bool failed = false;
    QString action;
    int code = 0;
    QString data;
    QStringList lines;
    QString security, application;
};

// The input cut after the first chr(4) of its data; unchanged when the data has none.
QByteArray OneReply(QByteArray reply) {
    qsizetype at = 0;
    for (int segment = 0; segment < 2 && at < reply.size(); ++segment)
        at += 1 + uchar(reply[at]);
    if (at >= reply.size())
        return reply;
    const qsizetype end = reply.indexOf('\x04', at);
    if (end >= 0)
        reply.truncate(end + 1);
    return reply;
}

// Sends `reply` in chunks of `chunk` bytes (0: one send), then ends the stream, and reads it with
// the transport as the reply to a call.
Reading Read(const QByteArray& reply, qsizetype chunk, bool asLines) {
    int fds[2];
    Check(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0, "a socket pair can be made");
    const int client = fds[0];
    const int server = fds[1];
    // The chunks go out at once while the socket takes them (a thread costs more than the reading
    // itself); what does not fit is sent by a thread while the transport reads.
    const qsizetype step = chunk == 0 ? std::max<qsizetype>(reply.size(), 1) : chunk;
    const auto sendFrom = [&](qsizetype at, int flags) {
        for (; at < reply.size(); at += step)
            if (::send(server, reply.constData() + at, size_t(std::min(step, reply.size() - at)),
                       MSG_NOSIGNAL | flags) < 0)
                break; // full (without waiting), or the client has finished and closed its end
        return at;
    };
    std::thread sender;
    const qsizetype sent = sendFrom(0, MSG_DONTWAIT);
    if (sent < reply.size())
        sender = std::thread([&, sent] {
            sendFrom(sent, 0);
            ::shutdown(server, SHUT_WR);
        });
    else
        ::shutdown(server, SHUT_WR);

    Reading r;
    zevra::TZPQWinsock transport;
    zevra::CallTiming().SetTimeLimit(30);
    const QString message = QStringLiteral("[ZPQ]11302\x01\x31\x07ZZ FUZZ54f\x04");
    try {
        if (asLines)
            transport.NetCallLines(client, message, r.lines);
        else
            r.data = transport.NetCall(client, message);
    } catch (const zevra::EBrokerError& e) {
        r.failed = true;
        r.action = e.Action;
        r.code = e.Code;
    }
    r.security = transport.SecuritySegment;
    r.application = transport.ApplicationSegment;
    ::close(client);
    if (sender.joinable())
        sender.join();
    ::close(server);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    const qsizetype chunk = 1 + in.Byte();
    // One receive of the transport takes at most ChunkSize bytes: a longer reply never comes whole.
    const QByteArray reply = OneReply(in.Rest().left(zevra::TZPQWinsock::ChunkSize));

    const Reading whole = Read(reply, 0, false);
    const Reading chunked = Read(reply, chunk, false);
    Check(whole.failed == chunked.failed && whole.action == chunked.action && whole.code == chunked.code,
          "both readings fail alike");
    Check(whole.security == chunked.security && whole.application == chunked.application,
          "both readings give the same segments");
    Check(whole.data == chunked.data, "both readings give the same data");

    const Reading lines = Read(reply, chunk, true);
    Check(lines.failed == whole.failed && lines.action == whole.action && lines.code == whole.code,
          "the reading as lines fails as the reading as text");
    if (!whole.failed)
        Check(lines.lines == zevra::SplitPlainTextLines(whole.data), "the lines are those of the text");
    return 0;
}
