/*
 * Looks a call's name up in one table, checks the session against the access level stored there
 * and runs the handler, so that refusals and handler failures end as replies. Refusal decides
 * first, then Guarded runs the handler and turns its exceptions into report text. Dispatch returns
 * one whole reply, while DispatchTo writes to a stream and falls back on Dispatch when it has
 * nothing to stream.
 */
#include "Dispatcher.h"

#include "Faults.h"
#include "ReplyWriter.h"
#include "ServerConfig.h"
#include "ServerLog.h"

#include <exception>

namespace zevra::server {

void Dispatcher::Register(const QString& name, Access access, RpcHandler handler) {
    // An entry already under this name is replaced whole, so a plain handler registered later also
    // removes a streaming one.
    FProcedures.insert(name, Procedure{access, std::move(handler), {}});
}

void Dispatcher::RegisterStreaming(const QString& name, Access access, StreamingHandler handler) {
    FProcedures.insert(name, Procedure{access, {}, std::move(handler)});
}

std::optional<RpcReply> Dispatcher::Refusal(const RpcRequest& request, const Procedure& procedure,
                                            const Session& session) {
    switch (procedure.access) {
    case Access::Open:
        break;
    case Access::ExpiredVerify:
        // Either flag is enough: a session with signedOn false and verifyExpired true passes here
        // but is refused under SignedOn.
        if (!session.signedOn && !session.verifyExpired)
            return RpcReply{QString::fromUtf16(NotSignedOnText), QString(), QString()};
        break;
    case Access::SignedOn:
        if (!session.signedOn)
            return RpcReply{QString::fromUtf16(NotSignedOnText), QString(), QString()};
        break;
    case Access::AppContext:
        // Sign-on is tested before the context, so a caller who is not signed on gets the security
        // segment and not the context report.
        if (!session.signedOn)
            return RpcReply{QString::fromUtf16(NotSignedOnText), QString(), QString()};
        if (session.context != QStringView(ApplicationContext))
            return ErrorReport(QStringLiteral("Remote procedure '%1' is only available in the application "
                                              "context '%2', which has not been created on this connection.")
                                   .arg(request.name, QString::fromUtf16(ApplicationContext)));
        break;
    }
    // A new Access value needs its own case above: without one the call reaches this line and is
    // let through.
    return std::nullopt;
}

std::optional<QString> Dispatcher::Guarded(const RpcRequest& request, const Procedure& procedure,
                                           const std::function<void()>& body) {
    try {
        body();
        return std::nullopt;
    } catch (const ServerError& e) {
        return e.Text();
    } catch (const ReplyStream::Broken&) {
        // Without this clause the catch-all below would turn a lost client into an error text, and
        // the caller would not learn that the stream is gone.
        throw;
    } catch (const std::exception& e) {
        // The sign-on procedures see codes and tokens: their failures are logged without detail.
        const bool sensitive = procedure.access == Access::Open || procedure.access == Access::ExpiredVerify;
        LogLine(QStringLiteral("remote procedure '%1' failed: %2")
                    .arg(request.name,
                         sensitive ? QStringLiteral("(detail withheld)") : QString::fromUtf8(e.what())));
    } catch (...) {
        LogLine(QStringLiteral("remote procedure '%1' failed with an unknown exception").arg(request.name));
    }
    // The client is told only the procedure's name; what is known of the cause stays in the log.
    return QStringLiteral("The server could not complete remote procedure '%1'.").arg(request.name);
}

RpcReply Dispatcher::Dispatch(const RpcRequest& request, CallContext& context) const {
    const auto found = FProcedures.constFind(request.name);
    if (found == FProcedures.cend())
        return ErrorReport(
            QStringLiteral("Remote procedure '%1' doesn't exist on the server.").arg(request.name));
    // The reference points into the table, so a handler must not register procedures while it
    // runs.
    const Procedure& procedure = found.value();
    if (std::optional<RpcReply> refused = Refusal(request, procedure, context.session))
        return *refused;

    RpcReply reply;
    const std::optional<QString> failure = Guarded(request, procedure, [&] {
        if (procedure.streaming) {
            // A stream made without a sender keeps what is written to it, so TakeData returns the
            // whole text once the handler is done.
            ReplyStream gathered;
            procedure.streaming(request, context, gathered);
            reply = RpcReply::Text(QString::fromUtf8(gathered.TakeData()));
        } else {
            reply = procedure.handler(request, context);
        }
    });
    // After a failure the lines gathered so far are dropped and the report alone is returned.
    return failure ? ErrorReport(*failure) : reply;
}

bool Dispatcher::DispatchTo(const RpcRequest& request, CallContext& context, ReplyStream& out) const {
    const auto found = FProcedures.constFind(request.name);
    // An unknown name, a plain handler and a refused call share this path: Dispatch repeats the
    // lookup and the check and words the answer.
    if (found == FProcedures.cend() || !found->streaming ||
        Refusal(request, found.value(), context.session)) {
        out.Send(Dispatch(request, context));
        return true;
    }
    const Procedure& procedure = found.value();
    const std::optional<QString> failure = Guarded(request, procedure, [&] {
        procedure.streaming(request, context, out);
        // Reached only when the handler returned normally, because this writes the chr(4) that
        // tells the client the reply is whole.
        out.Finish();
    });
    if (!failure)
        return true;
    if (!out.Started()) {
        out.Send(ErrorReport(*failure));
        return true;
    }
    // The two empty segments already sent mark the reply as successful, so an error report can no
    // longer take its place.
    LogLine(
        QStringLiteral("remote procedure '%1' failed after part of its reply was sent; the reply is cut: %2")
            .arg(request.name, *failure));
    return false;
}

void RegisterCoreHandlers(Dispatcher& dispatcher, const ServerConfig& config) {
    dispatcher.Register(QStringLiteral("ZPQ IM HERE"), Access::Open,
                        [](const RpcRequest&, CallContext&) { return RpcReply::Text(QStringLiteral("1")); });
    if (config.faults)
        dispatcher.Register(QString::fromUtf16(FaultProcedureName), Access::Open,
                            [](const RpcRequest& request, CallContext& context) {
                                // An unreadable directive throws ServerError here, which Guarded
                                // makes the report, so "1" means that every directive was applied.
                                ApplyFaultDirectives(request, context.session.faults);
                                return RpcReply::Text(QStringLiteral("1"));
                            });
}

} // namespace zevra::server
