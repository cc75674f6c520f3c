/*
 * Decides from the server's result lines which requests took effect and builds the opposite
 * transfer for those, leaving refused and unanswered ones out.
 */
#include "app/UndoPlan.h"

#include "common/Pieces.h"

namespace zevra {

bool ResultSaysMoved(const tReassignOrderRecord& request, const QString& result) {
    // For order 55, 55^1 counts as moved; 55^0^locked, an empty line or a line naming another
    // order does not.
    return !result.isEmpty() && PieceViewOf(result, u'^', 2) != u"0" &&
           PieceViewOf(result, u'^', 1) == request.orderIEN;
}

tReassignOrderRecords UndoRequests(const tReassignOrderRecords& applied, const QStringList& results,
                                   QDate today) {
    tReassignOrderRecords undo;
    // Requests beyond the last result line have no answer to judge.
    const qsizetype answered = qMin(applied.size(), results.size());
    for (qsizetype i = 0; i < answered; ++i) {
        const tReassignOrderRecord& request = applied.at(i);
        if (!ResultSaysMoved(request, results.at(i)))
            continue;
        tReassignOrderRecord reverse;
        reverse.effectiveDate = today;
        reverse.requesterIEN = request.requesterIEN;
        reverse.orderIEN = request.orderIEN;
        reverse.oldProviderIEN = request.newProviderIEN;
        reverse.newProviderIEN = request.oldProviderIEN;
        undo.append(reverse);
    }
    return undo;
}

} // namespace zevra
