#pragma once

// The undo of the last apply: the reverse transfer of exactly the orders the server reported as
// moved (old and new provider swapped, the same requester, today's date), so orders the new
// provider held before are never touched. Offered until the next apply or the end of the
// session.

#include "app/ProviderEngine.h"
#include "app/ResultsReport.h"

#include <QDate>
#include <QHash>
#include <QStringList>

namespace zevra {

// Whether result line `result` says request `request` was moved: its second piece is not "0"
// (the rule the outcome counts by) and its first piece names the request's order.
bool ResultSaysMoved(const tReassignOrderRecord& request, const QString& result);

// The reverse requests of an apply: one per request whose result line says it moved, in the
// apply's order. A request without a result line was not moved.
tReassignOrderRecords UndoRequests(const tReassignOrderRecords& applied, const QStringList& results,
                                   QDate today);

// What the undo of the last apply needs once the apply's own requests are gone: the reverse
// requests (dated when the undo is sent), the patients of their orders and the providers' names
// for its preview and results, and the provider the orders go back to.
struct TLastApply {
    tReassignOrderRecords Undo;
    QHash<QString, TPatientOfOrder> Patients;
    QHash<QString, QString> ProviderNames;
    QString ProviderName;
};

} // namespace zevra
