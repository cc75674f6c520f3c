/*
 * Counts what a list of reassignment requests will do and puts it into words. BuildPreview gathers
 * the requests by provider into lines and totals; Heading, LineTexts and Text then only format
 * those numbers. Nothing here sends or changes a request, so the same preview serves the question
 * before a transfer and its undo.
 */
#include "app/ApplyPreview.h"

#include "platform/CallActivity.h"

#include <QSet>

namespace zevra {

// Only a count of exactly 1 takes the singular, so zero reads "0 orders".
QString CountOf(qint64 count, const QString& one, const QString& many) {
    return CallActivity::CountText(count) + u' ' + (count == 1 ? one : many);
}

namespace {
QString OrdersOfPatients(int orders, int patients) {
    return CountOf(orders, QStringLiteral("order"), QStringLiteral("orders")) + QStringLiteral(" of ") +
           CountOf(patients, QStringLiteral("patient"), QStringLiteral("patients"));
}
} // namespace

QString TApplyPreview::Heading() const {
    if (Undo)
        return QStringLiteral("Move %1 back to %2 from:")
            .arg(OrdersOfPatients(Orders, Patients), ProviderName);
    return QStringLiteral("Move %1 from %2 to:").arg(OrdersOfPatients(Orders, Patients), ProviderName);
}

QStringList TApplyPreview::LineTexts() const {
    QStringList texts;
    for (const TApplyPreviewLine& line : Lines)
        texts << line.ProviderName + QStringLiteral(": ") +
                     CountOf(line.Patients, QStringLiteral("patient"), QStringLiteral("patients")) +
                     QStringLiteral(", ") +
                     CountOf(line.Orders, QStringLiteral("order"), QStringLiteral("orders"));
    return texts;
}

QString TApplyPreview::Text() const {
    return (QStringList{Heading()} + LineTexts()).join(u'\n');
}

TApplyPreview BuildPreview(const tReassignOrderRecords& requests,
                           const QHash<QString, QString>& patientOfOrder,
                           const QHash<QString, QString>& providerNames, const QString& providerName,
                           bool undo) {
    TApplyPreview preview;
    preview.ProviderName = providerName;
    preview.Undo = undo;
    // lineOf maps a provider's IEN to its index in preview.Lines, and patientsOfLine has one set
    // at the same index. The two lists must grow together, as they do below, or patients would be
    // counted on the wrong line.
    QHash<QString, int> lineOf;
    QList<QSet<QString>> patientsOfLine;
    QSet<QString> patients;
    for (const tReassignOrderRecord& request : requests) {
        const QString& provider = undo ? request.oldProviderIEN : request.newProviderIEN;
        auto found = lineOf.constFind(provider);
        int line = 0;
        if (found == lineOf.cend()) {
            line = static_cast<int>(preview.Lines.size());
            lineOf.insert(provider, line);
            preview.Lines.append({provider, providerNames.value(provider, provider), 0, 0});
            patientsOfLine.append(QSet<QString>());
        } else {
            line = found.value();
        }
        // An order whose patient is not known stands for a patient of its own.
        const QString patient = patientOfOrder.value(request.orderIEN, u'#' + request.orderIEN);
        ++preview.Lines[line].Orders;
        patientsOfLine[line].insert(patient);
        patients.insert(patient);
    }
    // The sets drop repeats, so the lines' patients need not add up to the total. With two orders
    // of patient P going to A and one to B, A shows 1 patient and 2 orders, B shows 1 and 1, and
    // the heading says 3 orders of 1 patient.
    for (qsizetype i = 0; i < preview.Lines.size(); ++i)
        preview.Lines[i].Patients = static_cast<int>(patientsOfLine.at(i).size());
    preview.Orders = static_cast<int>(requests.size());
    preview.Patients = static_cast<int>(patients.size());
    return preview;
}

} // namespace zevra
