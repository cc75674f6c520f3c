#include "Faults.h"

namespace zevra::server {

namespace {

[[noreturn]] void BadDirective(const QString& directive) {
    throw ServerError(QStringLiteral("ZZ FAULT cannot read the fault '%1'. Use U411=N, DELAY=MS, "
                                     "CLOSEAFTER=K, ERROR=text or CLEAR.")
                          .arg(directive.left(80)));
}

qint64 Number(const QString& directive, const QString& value, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < low || n > high)
        BadDirective(directive);
    return n;
}

} // namespace

void ApplyFaultDirectives(const RpcRequest& request, ConnectionFaults& faults) {
    ConnectionFaults next = faults;
    for (const RpcParam& param : request.params) {
        if (param.kind != ParamKind::Literal)
            BadDirective(QStringLiteral("(parameter of kind %1)").arg(static_cast<int>(param.kind)));
        const QString& directive = param.value;
        const qsizetype equals = directive.indexOf(u'=');
        const QString name = (equals < 0 ? directive : directive.left(equals)).trimmed().toUpper();
        const QString value = equals < 0 ? QString() : directive.mid(equals + 1);
        if (equals < 0) {
            if (name != u"CLEAR")
                BadDirective(directive);
            next = ConnectionFaults();
        } else if (name == u"U411") {
            next.u411Replies = static_cast<int>(Number(directive, value, 0, 1000));
        } else if (name == u"DELAY") {
            next.delayMs = static_cast<int>(Number(directive, value, 0, MaxFaultDelayMs));
        } else if (name == u"CLOSEAFTER") {
            next.closeAfterBytes = Number(directive, value, 0, qint64(1) << 40);
        } else if (name == u"ERROR") {
            if (value.isEmpty())
                BadDirective(directive);
            next.errorPending = true;
            next.errorText = value;
        } else {
            BadDirective(directive);
        }
    }
    faults = next;
}

} // namespace zevra::server
