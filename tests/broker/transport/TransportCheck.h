#pragma once

// What the socket session tests share: the connect handshake of a scripted peer, and broker
// errors caught as values (or failing the test with their message).

#include "broker/transport/BrokerError.h"
#include "fixtures/ScriptedPeer.h"

#include <QTest>

#include <optional>

namespace zevra::testing {

// Accepts, reads the connect command and answers "accept".
inline ScriptedPeer& Handshake(ScriptedPeer& peer) {
    return peer.Accept().ReadMessage().Send(ScriptedPeer::Reply("accept"));
}

// Runs `call`, expecting a broker error; returns it.
template <typename F> std::optional<EBrokerError> BrokerErrorOf(F&& call) {
    try {
        call();
    } catch (const EBrokerError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace zevra::testing

// Runs a step that must not fail; a broker error fails the test with its message (instead of
// leaving the test program through an unhandled exception).
#define CALL_OK(statement)                                                                                   \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
        } catch (const zevra::EBrokerError& e_) {                                                            \
            QFAIL(qPrintable(QStringLiteral("unexpected broker error %1: ").arg(e_.Code) + e_.Message()));   \
        }                                                                                                    \
    } while (false)
