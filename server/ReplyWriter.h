#pragma once

// The bytes of a reply: 1 byte security length, the security segment, 1 byte application length,
// the application segment, the data, chr(4).

#include "Rpc.h"

#include <QByteArray>
#include <QString>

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

} // namespace zevra::server
