#pragma once

// The "Results" page of the main window: what the last apply (or undo) came to, patient by
// patient (TResultsReport), with the totals, and "Export..." to save it as CSV the owner alone
// can read.

#include "app/ResultsReport.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zevra {

class TResultsPage : public QWidget {
    Q_OBJECT
public:
    explicit TResultsPage(QWidget* parent = nullptr);

    QLabel* lblResultsTitle;
    QTableWidget* tblResults;
    QLabel* lblResultsTotals;
    QPushButton* btnExport;

    void ShowReport(const TResultsReport& report);
    const TResultsReport& Report() const { return FReport; }

    // "Export...": asks for a file and writes the CSV there; a failure is said in a box.
    void ExportAs();
    // The CSV written to `path`, the owner's alone; false with the reason when it failed.
    bool Export(const QString& path, QString* why = nullptr) const;

private:
    TResultsReport FReport;
};

} // namespace zevra
