#pragma once

// What a transfer will do, told before it is sent: "Move N orders of M patients from <current
// provider> to:" and one line per new provider with its patients and orders. The reverse
// transfer of an undo is told the same way, gathered by the provider the orders come back from.

#include "app/ProviderEngine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zevra {

struct TApplyPreviewLine {
    QString ProviderIEN;
    QString ProviderName;
    int Patients = 0;
    int Orders = 0;
};

struct TApplyPreview {
    // The provider on the single side: the one the orders leave (an apply) or come back to (an
    // undo).
    QString ProviderName;
    bool Undo = false;
    int Patients = 0; // distinct over all lines
    int Orders = 0;
    QList<TApplyPreviewLine> Lines; // in the order the requests name them

    // "Move 7 orders of 3 patients from CHEN,WEI to:", or for an undo "Move 7 orders of 3
    // patients back to CHEN,WEI from:".
    QString Heading() const;
    // "DELACROIX,MARIE A: 2 patients, 5 orders", one a line.
    QStringList LineTexts() const;
    // The heading and the lines, one a line.
    QString Text() const;
};

// "1 patient", "2 patients", with the count grouped (1,234).
QString CountOf(qint64 count, const QString& one, const QString& many);

// The preview of `requests`: lines by the new provider (an apply) or by the old one (an undo);
// `patientOfOrder` gives an order's patient (an order not in it counts as a patient of its own),
// `providerNames` a provider's name (its IEN shown when missing).
TApplyPreview BuildPreview(const tReassignOrderRecords& requests,
                           const QHash<QString, QString>& patientOfOrder,
                           const QHash<QString, QString>& providerNames, const QString& providerName,
                           bool undo);

} // namespace zevra
