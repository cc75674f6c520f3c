#pragma once

// The table of remote procedures and the access rules every call passes before its handler runs.

#include "Rpc.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zevra::server {

// The application context the application procedures answer in.
inline constexpr char16_t ApplicationContext[] = u"QX KOLT GUI CHART";
// The security segment of a call that needs a signed-on user on a connection without one.
inline constexpr char16_t NotSignedOnText[] = u"Not signed on.";

class ReplyStream;

// A handler of many lines: writes its result to the stream as it reads its rows. A ServerError
// raised before any of it was sent becomes the error report, as for RpcHandler.
using StreamingHandler = std::function<void(const RpcRequest&, CallContext&, ReplyStream&)>;

class Dispatcher {
public:
    // Adds or replaces the handler of `name`. Register everything before the server starts:
    // Dispatch reads the table from many connection threads without a lock.
    void Register(const QString& name, Access access, RpcHandler handler);
    void RegisterStreaming(const QString& name, Access access, StreamingHandler handler);
    bool Has(const QString& name) const { return FProcedures.contains(name); }
    // The names of every registered procedure, sorted.
    QStringList Names() const {
        QStringList names = FProcedures.keys();
        names.sort();
        return names;
    }
    // Whether `name` has a streaming handler.
    bool Streams(const QString& name) const {
        const auto found = FProcedures.constFind(name);
        return found != FProcedures.cend() && bool(found->streaming);
    }

    // Applies the access rules, runs the handler and turns its failures into replies:
    // - unknown procedure: chr(24) "Remote procedure 'X' doesn't exist on the server.";
    // - a procedure that needs a signed-on user, before sign-on: security segment "Not signed on.";
    // - an application procedure outside "QX KOLT GUI CHART": chr(24) and the reason;
    // - ServerError from the handler: chr(24) and its text;
    // - any other exception: chr(24) and a generic text; the fault is logged.
    // A streaming handler's lines are gathered into the reply.
    RpcReply Dispatch(const RpcRequest& request, CallContext& context) const;

    // As Dispatch, with the reply written to `out` and finished there: a streaming handler's
    // lines as they come, any other reply whole. False when the reply was cut: the handler failed
    // after part of it was sent, so the connection must end without the final chr(4) (the
    // failure is logged). ReplyStream::Broken (the client is gone) passes on.
    bool DispatchTo(const RpcRequest& request, CallContext& context, ReplyStream& out) const;

private:
    struct Procedure {
        Access access = Access::SignedOn;
        RpcHandler handler;
        StreamingHandler streaming; // set instead of `handler`
    };
    // The refusal of a call the access rules do not allow, or nullopt.
    static std::optional<RpcReply> Refusal(const RpcRequest& request, const Procedure& procedure,
                                           const Session& session);
    // Runs `body`; a failure becomes the error report's text (logged when unexpected).
    static std::optional<QString> Guarded(const RpcRequest& request, const Procedure& procedure,
                                          const std::function<void()>& body);
    QHash<QString, Procedure> FProcedures;
};

// The procedures of the server core: "ZPQ IM HERE" (Open, answers "1") and, only when
// config.faults is set, "ZZ FAULT" (see Faults.h).
void RegisterCoreHandlers(Dispatcher& dispatcher, const ServerConfig& config);

// The sign-on, context and application procedures over the database (server/handlers/).
void RegisterDataHandlers(Dispatcher& dispatcher);

} // namespace zevra::server
