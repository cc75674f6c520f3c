// "QXQ3 EN" lists a provider's qualifying orders; "QXQ3 XFER" moves orders to other providers,
// all requests of one call in one transaction, with an audit row for every move.

#include "../Database.h"
#include "../ReplyWriter.h"
#include "DateNumbers.h"
#include "Handlers.h"
#include "TransferRequest.h"

#include <QHash>

#include <sqlite3.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server {

namespace {

// Integer division drops the time of day: a key of 3 * KeysPerDay + 5 gives day 3. The caller
// multiplies back to reach the first key of that day.
qint64 DayBound(QStringView text, const char16_t* what) {
    const std::optional<qint64> key = ParseDateNumber(text.trimmed());
    if (!key)
        throw ServerError(QString::fromUtf16(what) + u" is not a valid date/time number."_s);
    return *key / KeysPerDay;
}

// One line per qualifying order, "patient name^patient^order", written as the rows are read.
void ProviderOrders(const RpcRequest& request, CallContext& c, ReplyStream& out) {
    qint64 provider = 0;
    if (!ParseIen(request.Literal(0).trimmed(), &provider))
        throw ServerError(u"The provider number is not valid."_s);
    // Whole days, both ends included.
    const qint64 from = DayBound(request.Literal(1), u"The start date") * KeysPerDay;
    // For stop day 3 this is 4 * KeysPerDay - 1, the last key before day 4 begins, which BETWEEN
    // still includes.
    const qint64 to = DayBound(request.Literal(2), u"The stop date") * KeysPerDay + (KeysPerDay - 1);

    Query q = c.db.Prepare(
        "SELECT p.name, o.patient, o.ien FROM clinical_order o JOIN patient p ON p.ien = o.patient"
        " WHERE o.provider = ?1 AND o.status IN (1, 2, 3) AND o.ordered_at BETWEEN ?2 AND ?3"
        " ORDER BY p.name, o.ordered_at, o.ien");
    q.Bind(1, provider).Bind(2, from).Bind(3, to);
    sqlite3_stmt* s = q.Handle();
    while (q.Step()) {
        out.StartLine();
        // The view points into memory that SQLite owns and may free at the next step, so it must
        // not be kept beyond this turn of the loop.
        out.Append(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                  sqlite3_column_bytes(s, 0)));
        out.Append(QByteArrayView("^"));
        out.AppendNumber(sqlite3_column_int64(s, 1));
        out.Append(QByteArrayView("^"));
        out.AppendNumber(sqlite3_column_int64(s, 2));
    }
}

} // namespace

// A faulty line does not throw: the fault goes into r.error, and TransferOrders answers it in
// place while the other requests of the call go on.
TransferRequest ReadTransferRequest(const QString& line) {
    TransferRequest r;
    const QList<QStringView> pieces = QStringView(line).split(u'^');
    // Splitting gives at least one piece even for an empty line, so at(0) exists. The echo text is
    // set before any check because failure lines need it too.
    r.orderText = ReplySafe(pieces.at(0), 32);
    // The count is tested first, so the later at() calls are not reached when pieces are missing.
    if (pieces.size() != 5 || !ParseIen(pieces.at(0), &r.order) || !ParseIen(pieces.at(1), &r.oldProvider) ||
        !ParseIen(pieces.at(2), &r.newProvider) || !ParseIen(pieces.at(3), &r.requester)) {
        r.error = u"malformed line"_s;
        return r;
    }
    const std::optional<qint64> effective = ParseDateNumber(pieces.at(4));
    if (!effective)
        r.error = u"bad date"_s;
    else
        r.effective = *effective;
    return r;
}

namespace {

// Unknown covers both a number without a person and a person who is not a provider, since the
// query below asks for provider = 1.
enum class ProviderState { Unknown, Inactive, Active };

// The result lines go out after the commit (a line "^1" must never precede it), from the list the
// transaction filled, without joining them into one text first.
void TransferOrders(const RpcRequest& request, CallContext& c, ReplyStream& out) {
    if (request.params.size() != 1 ||
        (request.params.at(0).kind != ParamKind::List && request.params.at(0).kind != ParamKind::Global))
        throw ServerError(u"QXQ3 XFER takes one list parameter of transfer requests."_s);
    std::vector<TransferRequest> requests;
    requests.reserve(size_t(request.params.at(0).entries.size()));
    for (const auto& entry : request.params.at(0).entries)
        requests.push_back(ReadTransferRequest(entry.second));

    const qint64 duz = c.session.duz;
    std::vector<QString> results;
    int moved = 0;
    c.db.WriteTransaction([&] {
        // The list starts again from empty results whenever this body runs, so a repeated run
        // cannot keep lines of an earlier one.
        results.assign(requests.size(), QString());
        moved = 0;
        // Taken once, so the audit rows of one call share the same moved_at.
        const qint64 now = DateKeyOf(QDateTime::currentDateTime());
        QHash<qint64, ProviderState> providers;
        // Many requests usually name few providers, so each number is looked up once and
        // remembered, Unknown included, for the rest of the transaction.
        auto providerState = [&](qint64 ien) {
            const auto found = providers.constFind(ien);
            if (found != providers.cend())
                return found.value();
            Query q = c.db.Prepare("SELECT active FROM person WHERE ien = ?1 AND provider = 1");
            q.Bind(1, ien);
            const ProviderState state = !q.Step()
                                            ? ProviderState::Unknown
                                            : (q.Int(0) ? ProviderState::Active : ProviderState::Inactive);
            providers.insert(ien, state);
            return state;
        };
        // The old provider and the status are conditions of the update itself, so an order that no
        // longer fits is left alone and shows up as zero changed rows.
        Query move = c.db.Prepare("UPDATE clinical_order SET provider = ?3 WHERE ien = ?1 AND provider = ?2"
                                  " AND status IN (1, 2, 3)");
        Query audit =
            c.db.Prepare("INSERT INTO order_transfer (order_ien, from_provider, to_provider, requester,"
                         " effective, moved_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (size_t i = 0; i < requests.size(); ++i) {
            const TransferRequest& r = requests[i];
            QString& result = results[i];
            // The failure line is order, 0 and reason: order text 512 with a bad date gives
            // "512^0^bad date".
            auto fail = [&](const QString& reason) { result = r.orderText + u"^0^"_s + reason; };
            if (!r.error.isEmpty()) {
                fail(r.error);
                continue;
            }
            // The requester piece is the client's word only: the signed-on user is the requester.
            if (r.requester != duz) {
                fail(u"requester not the signed-on user"_s);
                continue;
            }
            const ProviderState target = providerState(r.newProvider);
            if (target == ProviderState::Unknown) {
                fail(u"new provider unknown"_s);
                continue;
            }
            if (target == ProviderState::Inactive) {
                fail(u"new provider inactive"_s);
                continue;
            }
            // Without this test the update would match the row, count as a change and leave an
            // audit row for a move that changed nothing.
            if (r.newProvider == r.oldProvider) {
                fail(u"new provider equal to the old one"_s);
                continue;
            }
            move.Bind(1, r.order).Bind(2, r.oldProvider).Bind(3, r.newProvider);
            move.Run();
            move.Reset();
            // Read before the audit insert, which would replace the count. If one call names order
            // 9 from provider 5 to 7 twice, the first moves it and the second ends here with "not
            // held by the old provider".
            if (c.db.Changes() != 1) {
                // Not moved: find out why.
                Query q = c.db.Prepare("SELECT provider, status FROM clinical_order WHERE ien = ?1");
                // The update had three conditions, so once the order exists and its provider
                // matches, only the status is left as the cause.
                q.Bind(1, r.order);
                if (!q.Step())
                    fail(u"order unknown"_s);
                else if (q.Int(0) != r.oldProvider)
                    fail(u"not held by the old provider"_s);
                else
                    fail(u"no longer qualifying"_s);
                continue;
            }
            // Written in the same transaction as the move, so neither is stored without the other.
            // The requester stored is the signed-on user.
            audit.Bind(1, r.order)
                .Bind(2, r.oldProvider)
                .Bind(3, r.newProvider)
                .Bind(4, duz)
                .Bind(5, r.effective);
            audit.Bind(6, now);
            audit.Run();
            audit.Reset();
            result = r.orderText + u"^1"_s;
            ++moved;
        }
    });

    // results[i] belongs to requests[i], so the reply has one line per request, in the order
    // received.
    for (const QString& result : results) {
        out.StartLine();
        out.Append(QStringView(result));
    }
}

} // namespace

void RegisterOrderHandlers(Dispatcher& d) {
    d.RegisterStreaming(u"QXQ3 EN"_s, Access::AppContext, ProviderOrders);
    d.RegisterStreaming(u"QXQ3 XFER"_s, Access::AppContext, TransferOrders);
}

} // namespace zevra::server
