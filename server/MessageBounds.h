#pragma once

// How large a message may grow while it is read, by how far its connection has come. What a peer
// sends before it has signed on is bounded by the largest message the sign-on needs, so a
// stranger never makes the server hold more than that; a signed-on session keeps the general
// bound of the wire reader.

#include "sts/SamlAssertion.h"

#include <QtGlobal>

namespace zevra::server {

namespace bounds {

constexpr qsizetype HeaderBytes = 10;      // "[ZPQ]11302" or "[ZPQ]10304"
constexpr qsizetype LiteralBytes = 1004;   // "0", a three-digit length, at most 999 bytes, "f"
constexpr qsizetype TokenPieceBytes = 200; // the sign-on cuts its token into pieces of 200

constexpr qsizetype Digits(qsizetype n) {
    qsizetype digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// A global-kind parameter holding `bytes` cut into pieces of TokenPieceBytes under the
// subscripts "0", "1", ...: the kind, per piece LPack(subscript) LPack(piece), "t" between
// pieces, then "f".
constexpr qsizetype TokenParameterBytes(qsizetype bytes) {
    const qsizetype pieces = bytes <= 0 ? 1 : (bytes + TokenPieceBytes - 1) / TokenPieceBytes;
    qsizetype total = 1 + bytes + (pieces - 1) + 1;
    for (qsizetype k = 0; k < pieces; ++k)
        total += 3 + Digits(k) + 3;
    return total;
}

} // namespace bounds

// The largest token "JMS ESSO VALIDATE" accepts (the token check refuses a longer one before it
// parses it).
constexpr qsizetype SignOnTokenBytes = sts::kMaxTokenBytes;

// The connect command: header, chr(10) "TCPConnect", "5", three literals, chr(4).
constexpr qsizetype MaxConnectCommandBytes = bounds::HeaderBytes + 11 + 1 + 3 * bounds::LiteralBytes + 1;

// The largest sign-on message: "JMS ESSO VALIDATE" with a version of up to 255 characters and a
// token of SignOnTokenBytes (every other sign-on call carries at most a few literals).
constexpr qsizetype MaxSignOnMessageBytes =
    bounds::HeaderBytes + (1 + 255) + (1 + 17) + 1 + bounds::TokenParameterBytes(SignOnTokenBytes) + 1;

static_assert(MaxSignOnMessageBytes > 4 * bounds::LiteralBytes, "every sign-on call fits");
static_assert(MaxSignOnMessageBytes < 72 * 1024, "the sign-on bound stays small");

} // namespace zevra::server
