#include "ReplyWriter.h"

#include "WireText.h"

namespace zevra::server {

namespace {

void AppendSegment(QByteArray& out, const QString& text) {
    const QByteArray bytes = EncodeWireText(QStringView(text).left(MaxSegmentLength));
    out.append(static_cast<char>(static_cast<unsigned char>(bytes.size())));
    out.append(bytes);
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

} // namespace zevra::server
