#pragma once

// The outcome of an apply (or an undo) as a person reads it: one row per patient and pair of
// providers with the orders moved and the orders refused with the server's reasons, and the
// totals; and the same as CSV for a spreadsheet.

#include "app/ProviderEngine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zevra {

struct TResultsRow {
    QString PatientName;
    QString PatientIEN;
    QString From;
    QString To;
    int Moved = 0;
    int Refused = 0;
    QStringList Reasons; // distinct, in the order they came
};

struct TResultsReport {
    QString Title; // "Apply Changes" or "Undo Last Apply"
    QList<TResultsRow> Rows;
    int Moved = 0;
    int Refused = 0;

    // The column headings of the page and of the CSV file.
    static QStringList Headings();
    // A row's cells as the page shows them.
    static QStringList Cells(const TResultsRow& row);
    // "7 orders moved, 2 orders refused".
    QString TotalsText() const;
    // The CSV text: the headings, a line per row and a totals line, CR LF between lines.
    QString Csv() const;
};

// The reason given for a request the server sent no result line for.
QString NoAnswerReason();

struct TPatientOfOrder {
    QString Name;
    QString IEN;
};

// The report of `requests` and their result lines: `patients` gives each order's patient
// (an unknown order shows its own number), `providerNames` each provider's name.
TResultsReport BuildResultsReport(const QString& title, const tReassignOrderRecords& requests,
                                  const QStringList& results, const QHash<QString, TPatientOfOrder>& patients,
                                  const QHash<QString, QString>& providerNames);

// One CSV field: quoted when it holds a comma, a quote or a line break; a text a spreadsheet
// would take for a formula (= + - @ at its start) is kept as text by a leading apostrophe.
QString CsvField(const QString& text);

} // namespace zevra
