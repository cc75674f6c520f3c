// The server's reader of client messages, on a stream of messages: the first byte chooses a
// chunk size and a message bound; the rest is read once as it stands and once as it would come
// off the network in chunks of that size. Both readings find the same messages, the same faults
// and the same places to go on from.

#include "FuzzSupport.h"

#include "WireReader.h"

#include <QList>

using zevra::fuzz::Check;
using namespace zevra::server;

namespace {

// One reading's outcome for one message.
struct Step {
    WireReader::Status status;
    qsizetype consumed;
    bool resync;
    QString reason;
    WireMessage message;
};

bool Same(const WireMessage& a, const WireMessage& b) {
    if (a.isCommand != b.isCommand || a.request.name != b.request.name ||
        a.request.version != b.request.version || a.request.params.size() != b.request.params.size())
        return false;
    for (qsizetype i = 0; i < a.request.params.size(); ++i) {
        const RpcParam& p = a.request.params[i];
        const RpcParam& q = b.request.params[i];
        if (p.kind != q.kind || p.value != q.value || p.entries != q.entries)
            return false;
    }
    return true;
}

// Reads messages from `stream` as a connection does: each one from its first byte, fed `chunk`
// more bytes at a time (0: all there is at once), going on after every message read or passed over.
QList<Step> ReadStream(const QByteArray& stream, qsizetype chunk, qsizetype bound) {
    QList<Step> steps;
    WireReader reader(bound);
    qsizetype start = 0;
    while (start < stream.size() && steps.size() < 64) {
        const QByteArrayView rest = QByteArrayView(stream).sliced(start);
        qsizetype fed = chunk == 0 ? rest.size() : std::min(chunk, rest.size());
        WireReader::Result r;
        for (;;) {
            r = reader.Feed(rest.first(fed));
            if (r.status != WireReader::Status::NeedMore || fed == rest.size())
                break;
            fed = std::min(fed + chunk, rest.size());
        }
        Step step{r.status, r.consumed, r.resync, r.reason, {}};
        if (r.status == WireReader::Status::Complete)
            step.message = reader.TakeMessage();
        steps << step;
        const bool goesOn = r.status == WireReader::Status::Complete ||
                            (r.status == WireReader::Status::Malformed && r.resync);
        if (!goesOn)
            break;
        Check(r.consumed > 0 && r.consumed <= fed, "a message read or passed over lies within the bytes fed");
        start += r.consumed;
        reader.Reset();
    }
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    const uint8_t choice = in.Byte();
    const qsizetype chunk = 1 + choice % 64;
    // A small bound now and then, so the reader's limit is reached too.
    const qsizetype bound = choice >= 192 ? 64 + (choice - 192) * 16 : WireReader::MaxMessageBytes;
    const QByteArray stream = in.Rest();

    const QList<Step> whole = ReadStream(stream, 0, bound);
    const QList<Step> chunked = ReadStream(stream, chunk, bound);
    Check(whole.size() == chunked.size(), "both readings find as many messages");
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const Step& a = whole[i];
        const Step& b = chunked[i];
        Check(a.status == b.status && a.consumed == b.consumed && a.resync == b.resync,
              "both readings end each message alike");
        Check(a.reason == b.reason, "both readings give the same fault");
        Check(Same(a.message, b.message), "both readings decode the same message");
    }
    return 0;
}
