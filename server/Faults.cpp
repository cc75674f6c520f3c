/*
 * Keeps the test faults set on a connection and works out what they do to each call.
 * ApplyFaultDirectives reads the directives into ConnectionFaults; TakeCallFaults later copies
 * what applies to one call into a CallFaults, counting down or clearing what that call uses up.
 * Nothing here waits, sends or closes: the result only describes what the caller is to do.
 * KeepFirstLines and EndlessChunk supply the reply data for two of the faults.
 */
#include "Faults.h"

namespace zevra::server {

namespace {

[[noreturn]] void BadDirective(const QString& directive) {
    // The directive is the client's own text, so at most 80 characters of it are echoed.
    throw ServerError(QStringLiteral("ZZ FAULT cannot read the fault '%1'. Use U411=N, DELAY=MS, "
                                     "FAIL=name, FOR=name, CLOSEAFTER=K, ERROR=text, LINES=N, "
                                     "ENDLESS=MS or CLEAR.")
                          .arg(directive.left(80)));
}

// Both bounds are allowed values. An empty value is not a number, so "DELAY=" is refused where
// "FAIL=" is a valid way to clear.
qint64 Number(const QString& directive, const QString& value, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok || n < low || n > high)
        BadDirective(directive);
    return n;
}

// A procedure named in a directive; the fault procedure itself is never faulted by name, so
// "CLEAR" always gets through.
QString ProcedureName(const QString& directive, const QString& value) {
    const QString name = value.trimmed();
    if (name.compare(QString::fromUtf16(FaultProcedureName), Qt::CaseInsensitive) == 0)
        BadDirective(directive);
    // May be empty, which is how "FOR=" and "FAIL=" clear their name.
    return name;
}

bool Names(const QString& wanted, const QString& procedure) {
    return procedure.compare(wanted, Qt::CaseInsensitive) == 0;
}

// The limits go back to -1, not 0, because 0 is a real setting: "LINES=0" asks for a reply with no
// lines. The U411 count, the delay and the two names are left alone.
void DropOneShot(ConnectionFaults& faults) {
    faults.closeAfterBytes = -1;
    faults.errorPending = false;
    faults.errorText.clear();
    faults.keepLines = -1;
    faults.endlessMs = -1;
}

} // namespace

void ApplyFaultDirectives(const RpcRequest& request, ConnectionFaults& faults) {
    // Directives work on a copy, so one that throws halfway leaves the connection as it was:
    // "DELAY=5" followed by "LINES=x" sets no delay.
    ConnectionFaults next = faults;
    for (const RpcParam& param : request.params) {
        if (param.kind != ParamKind::Literal)
            BadDirective(QStringLiteral("(parameter of kind %1)").arg(static_cast<int>(param.kind)));
        const QString& directive = param.value;
        // Only the first "=" splits, so "ERROR=a=b" gives the text "a=b".
        const qsizetype equals = directive.indexOf(u'=');
        const QString name = (equals < 0 ? directive : directive.left(equals)).trimmed().toUpper();
        const QString value = equals < 0 ? QString() : directive.mid(equals + 1);
        if (equals < 0) {
            if (name != u"CLEAR")
                BadDirective(directive);
            // Directives apply in order: "DELAY=5", "CLEAR", "LINES=2" in one request leaves only
            // the line limit.
            next = ConnectionFaults();
        } else if (name == u"U411") {
            next.u411Replies = static_cast<int>(Number(directive, value, 0, 1000));
        } else if (name == u"DELAY") {
            next.delayMs = static_cast<int>(Number(directive, value, 0, MaxFaultDelayMs));
        } else if (name == u"FAIL") {
            next.failProcedure = ProcedureName(directive, value);
        } else if (name == u"FOR") {
            next.procedure = ProcedureName(directive, value);
        } else if (name == u"CLOSEAFTER") {
            // The shift is done in 64 bits because 1 << 40 does not fit an int.
            next.closeAfterBytes = Number(directive, value, 0, qint64(1) << 40);
        } else if (name == u"ERROR") {
            if (value.isEmpty())
                BadDirective(directive);
            next.errorPending = true;
            next.errorText = value;
        } else if (name == u"LINES") {
            next.keepLines = static_cast<int>(Number(directive, value, 0, 1 << 30));
        } else if (name == u"ENDLESS") {
            next.endlessMs = static_cast<int>(Number(directive, value, 0, MaxFaultDelayMs));
        } else {
            BadDirective(directive);
        }
    }
    faults = next;
}

CallFaults TakeCallFaults(ConnectionFaults& faults, const QString& procedure) {
    CallFaults call;
    // Tested before FOR and returned at once, so a call failed by name leaves the U411 count and
    // the one-shot faults for a later call.
    if (!faults.failProcedure.isEmpty() && Names(faults.failProcedure, procedure)) {
        call.answer = CallFaults::Answer::Error;
        call.errorText = QStringLiteral("Remote procedure '%1' failed (test fault).").arg(procedure);
        return call;
    }
    // A call that FOR leaves out runs as usual and uses up nothing.
    if (!faults.procedure.isEmpty() && !Names(faults.procedure, procedure))
        return call;
    call.delayMs = faults.delayMs;
    // Goes ahead of the one-shot faults, which stay pending: with "U411=2" and "LINES=1" the next
    // two calls get U411 and the third is cut to one line.
    if (faults.u411Replies > 0) {
        --faults.u411Replies;
        call.answer = CallFaults::Answer::IncompleteRead;
        return call;
    }
    if (faults.errorPending) {
        call.answer = CallFaults::Answer::Error;
        call.errorText = faults.errorText;
    }
    call.closeAfterBytes = faults.closeAfterBytes;
    call.keepLines = faults.keepLines;
    call.endlessMs = faults.endlessMs;
    // Must follow the copies above, or the call would be given the cleared values.
    DropOneShot(faults);
    return call;
}

void KeepFirstLines(RpcReply& reply, int count) {
    if (count < 0 || !reply.security.isEmpty() || !reply.application.isEmpty() ||
        reply.data.startsWith(QChar(24)))
        return;
    qsizetype end = 0;
    for (int kept = 0; kept < count; ++kept) {
        // `end` moves past one line end each round. For "a", "b", "c" joined by CRLF and a count
        // of 2 it becomes 3, then 6, and the cut at 6 - 2 = 4 leaves "a" and "b" without a
        // trailing CRLF.
        end = reply.data.indexOf(u"\r\n", end);
        if (end < 0)
            return; // fewer lines than that
        end += 2;
    }
    // With a count of 0 the loop has not run and `end` is still 0, so end - 2 would be negative.
    reply.data.truncate(count == 0 ? 0 : end - 2);
}

QByteArray EndlessChunk() {
    QByteArray chunk;
    // Each copy is 47 bytes and ends in CRLF, so the chunk is 48128 bytes and can be sent
    // repeatedly without joining two lines.
    for (int i = 0; i < 1024; ++i)
        chunk += "ZZ^an endless reply^this line is not the last\r\n";
    return chunk;
}

} // namespace zevra::server
