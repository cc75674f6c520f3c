/*
 * Counts what the server did with each request of an apply or undo, then renders the counts as
 * table cells or CSV. BuildResultsReport pairs request i with result line i, so both lists must be
 * in the same order, and ResultSaysMoved decides which count goes up. Each request adds one to a
 * row and one to the report's totals, so the totals equal the sums over the rows. Csv reuses
 * Cells, with CsvField escaping each value.
 */
#include "app/ResultsReport.h"

#include "app/ApplyPreview.h"
#include "app/UndoPlan.h"
#include "common/Pieces.h"

namespace zevra {

// The order must match Cells and the totals line in Csv, which fill the same seven columns by
// position.
QStringList TResultsReport::Headings() {
    return {QStringLiteral("Patient"), QStringLiteral("Patient number"), QStringLiteral("From"),
            QStringLiteral("To"),      QStringLiteral("Orders moved"),   QStringLiteral("Orders refused"),
            QStringLiteral("Reason")};
}

QStringList TResultsReport::Cells(const TResultsRow& row) {
    return {row.PatientName,
            row.PatientIEN,
            row.From,
            row.To,
            QString::number(row.Moved),
            QString::number(row.Refused),
            row.Reasons.join(QStringLiteral("; "))};
}

QString TResultsReport::TotalsText() const {
    return QStringLiteral("%1 moved, %2 refused")
        .arg(CountOf(Moved, QStringLiteral("order"), QStringLiteral("orders")),
             CountOf(Refused, QStringLiteral("order"), QStringLiteral("orders")));
}

QString CsvField(const QString& text) {
    QString field = text;
    // front() needs a character, hence the empty check. The apostrophe goes in before the quoting
    // below and so lands inside the quotes: =A1,B becomes "'=A1,B".
    if (!field.isEmpty() &&
        (field.front() == u'=' || field.front() == u'+' || field.front() == u'-' || field.front() == u'@'))
        field.prepend(u'\'');
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        // Inner quotes are doubled before the outer pair is added, or that pair would be doubled
        // too.
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

QString TResultsReport::Csv() const {
    auto line = [](const QStringList& cells) {
        QStringList fields;
        for (const QString& cell : cells)
            fields << CsvField(cell);
        return fields.join(u',');
    };
    QStringList lines{line(Headings())};
    for (const TResultsRow& row : Rows)
        lines << line(Cells(row));
    // The empty cells keep both counts under their headings.
    lines << line(
        {QStringLiteral("Total"), {}, {}, {}, QString::number(Moved), QString::number(Refused), {}});
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString NoAnswerReason() {
    return QStringLiteral("no answer from the server");
}

TResultsReport BuildResultsReport(const QString& title, const tReassignOrderRecords& requests,
                                  const QStringList& results, const QHash<QString, TPatientOfOrder>& patients,
                                  const QHash<QString, QString>& providerNames) {
    TResultsReport report;
    report.Title = title;
    QHash<QString, int> rowOf;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const tReassignOrderRecord& request = requests.at(i);
        const TPatientOfOrder patient = patients.value(
            request.orderIEN, TPatientOfOrder{QStringLiteral("order ") + request.orderIEN, {}});
        // The separator keeps providers 1 and 23 from sharing a key with 12 and 3. An order
        // without a known patient is keyed by a name such as "order 55", so it is not merged with
        // other unknown orders.
        const QString key = patient.IEN + u'\x1f' + patient.Name + u'\x1f' + request.oldProviderIEN +
                            u'\x1f' + request.newProviderIEN;
        auto found = rowOf.constFind(key);
        int row = 0;
        if (found == rowOf.cend()) {
            row = static_cast<int>(report.Rows.size());
            rowOf.insert(key, row);
            report.Rows.append({patient.Name,
                                patient.IEN,
                                providerNames.value(request.oldProviderIEN, request.oldProviderIEN),
                                providerNames.value(request.newProviderIEN, request.newProviderIEN),
                                0,
                                0,
                                {}});
        } else {
            row = found.value();
        }
        // Taken after the append, which may move the rows in memory.
        TResultsRow& r = report.Rows[row];
        if (i < results.size() && ResultSaysMoved(request, results.at(i))) {
            ++r.Moved;
            ++report.Moved;
            continue;
        }
        ++r.Refused;
        ++report.Refused;
        // The reason is everything from the third piece on, later carets included:
        // 55^0^locked^ward 3 gives locked^ward 3.
        QString reason = i < results.size() ? results.at(i).section(u'^', 2) : NoAnswerReason();
        if (reason.isEmpty())
            reason = i < results.size() ? QStringLiteral("not moved") : NoAnswerReason();
        if (!r.Reasons.contains(reason))
            r.Reasons.append(reason);
    }
    return report;
}

} // namespace zevra
