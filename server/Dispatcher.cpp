#include "Dispatcher.h"

#include "Faults.h"
#include "ReplyWriter.h"
#include "ServerConfig.h"
#include "ServerLog.h"

#include <exception>

namespace zevra::server {

void Dispatcher::Register(const QString& name, Access access, RpcHandler handler) {
    FProcedures.insert(name, Procedure{access, std::move(handler)});
}

RpcReply Dispatcher::Dispatch(const RpcRequest& request, CallContext& context) const {
    const auto found = FProcedures.constFind(request.name);
    if (found == FProcedures.cend())
        return ErrorReport(
            QStringLiteral("Remote procedure '%1' doesn't exist on the server.").arg(request.name));

    const Procedure& procedure = found.value();
    const Session& session = context.session;
    switch (procedure.access) {
    case Access::Open:
        break;
    case Access::ExpiredVerify:
        if (!session.signedOn && !session.verifyExpired)
            return {QString::fromUtf16(NotSignedOnText), QString(), QString()};
        break;
    case Access::SignedOn:
        if (!session.signedOn)
            return {QString::fromUtf16(NotSignedOnText), QString(), QString()};
        break;
    case Access::AppContext:
        if (!session.signedOn)
            return {QString::fromUtf16(NotSignedOnText), QString(), QString()};
        if (session.context != QStringView(ApplicationContext))
            return ErrorReport(QStringLiteral("Remote procedure '%1' is only available in the application "
                                              "context '%2', which has not been created on this connection.")
                                   .arg(request.name, QString::fromUtf16(ApplicationContext)));
        break;
    }

    try {
        return procedure.handler(request, context);
    } catch (const ServerError& e) {
        return ErrorReport(e.Text());
    } catch (const std::exception& e) {
        // The sign-on procedures see codes and tokens: their failures are logged without detail.
        const bool sensitive = procedure.access == Access::Open || procedure.access == Access::ExpiredVerify;
        LogLine(QStringLiteral("remote procedure '%1' failed: %2")
                    .arg(request.name,
                         sensitive ? QStringLiteral("(detail withheld)") : QString::fromUtf8(e.what())));
    } catch (...) {
        LogLine(QStringLiteral("remote procedure '%1' failed with an unknown exception").arg(request.name));
    }
    return ErrorReport(
        QStringLiteral("The server could not complete remote procedure '%1'.").arg(request.name));
}

void RegisterCoreHandlers(Dispatcher& dispatcher, const ServerConfig& config) {
    dispatcher.Register(QStringLiteral("ZPQ IM HERE"), Access::Open,
                        [](const RpcRequest&, CallContext&) { return RpcReply::Text(QStringLiteral("1")); });
    if (config.faults)
        dispatcher.Register(QString::fromUtf16(FaultProcedureName), Access::Open,
                            [](const RpcRequest& request, CallContext& context) {
                                ApplyFaultDirectives(request, context.session.faults);
                                return RpcReply::Text(QStringLiteral("1"));
                            });
}

} // namespace zevra::server
