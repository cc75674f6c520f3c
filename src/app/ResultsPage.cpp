/*
 * Shows the outcome of an apply as a title, a read-only table and a totals line, and exports the
 * same rows as CSV. ShowReport keeps its own copy of the report and fills the widgets from it; the
 * export is made from that copy, not from the table. Until a report with rows has been shown, the
 * export button stays disabled.
 */
#include "app/ResultsPage.h"

#include "app/SaveFileDialog.h"
#include "platform/Exceptions.h"
#include "platform/PrivateFiles.h"
#include "platform/UserInterface.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zevra {

TResultsPage::TResultsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageResults"));
    auto* layout = new QVBoxLayout(this);
    lblResultsTitle = new QLabel(QStringLiteral("Nothing has been applied in this session."), this);
    lblResultsTitle->setObjectName(QStringLiteral("lblResultsTitle"));
    // Plain text keeps Qt from guessing at rich text, so a title with angle brackets in it is
    // shown as written.
    lblResultsTitle->setTextFormat(Qt::PlainText);
    tblResults = new QTableWidget(0, static_cast<int>(TResultsReport::Headings().size()), this);
    tblResults->setObjectName(QStringLiteral("tblResults"));
    tblResults->setAccessibleName(QStringLiteral("Results"));
    tblResults->setHorizontalHeaderLabels(TResultsReport::Headings());
    tblResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblResults->horizontalHeader()->setStretchLastSection(true);
    // Row numbers say nothing here; the corner button would be a control without a name.
    tblResults->verticalHeader()->setVisible(false);
    tblResults->setCornerButtonEnabled(false);
    lblResultsTitle->setBuddy(tblResults);
    lblResultsTotals = new QLabel(this);
    lblResultsTotals->setObjectName(QStringLiteral("lblResultsTotals"));
    btnExport = new QPushButton(QStringLiteral("Export..."), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setEnabled(false);
    // Exceptions are turned into a message box here, since none may leave a slot and pass through
    // Qt's event loop.
    connect(btnExport, &QPushButton::clicked, this, [this] {
        RunGuarded([this] { ExportAs(); },
                   [](const std::exception& e) {
                       CurrentUserInterface().MessageBox(ExceptionMessage(e), QStringLiteral("Error"),
                                                         mb::OK | mb::ICONERROR);
                   });
    });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblResultsTotals, 1);
    bottom->addWidget(btnExport);
    layout->addWidget(lblResultsTitle);
    layout->addWidget(tblResults, 1);
    layout->addLayout(bottom);
}

void TResultsPage::ShowReport(const TResultsReport& report) {
    FReport = report;
    lblResultsTitle->setText(report.Title);
    tblResults->setUpdatesEnabled(false);
    // Going through zero rows deletes the previous report's items, so no old cell can remain in a
    // row that is used again.
    tblResults->setRowCount(0);
    tblResults->setRowCount(static_cast<int>(report.Rows.size()));
    for (int row = 0; row < report.Rows.size(); ++row) {
        const QStringList cells = TResultsReport::Cells(report.Rows.at(row));
        // Each cell is paired with the heading of the same index, so a row must not have more
        // cells than there are headings.
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            // An empty cell (no reason for orders that moved) is read as "none", not skipped.
            const QString spoken = cells.at(column).isEmpty() ? QStringLiteral("none") : cells.at(column);
            item->setData(Qt::AccessibleTextRole,
                          QString(TResultsReport::Headings().at(column) + u": " + spoken));
            // Columns count from 0, so these are the fifth and sixth, set flush right.
            if (column == 4 || column == 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item, which is why nothing here deletes it.
            tblResults->setItem(row, column, item);
        }
    }
    tblResults->setUpdatesEnabled(true);
    lblResultsTotals->setText(report.TotalsText());
    btnExport->setEnabled(!report.Rows.isEmpty());
}

void TResultsPage::ExportAs() {
    const QString path =
        AskFileToSave(this, QStringLiteral("Export Results"), QStringLiteral("ExportResultsDialog"),
                      {QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")},
                      QStringLiteral("csv"), QStringLiteral("results.csv"));
    // An empty path ends the export without a message.
    if (path.isEmpty())
        return;
    QString why;
    // Both texts go into one arg call, so a "%2" inside the path is not mistaken for the place of
    // the reason.
    if (!Export(path, &why))
        CurrentUserInterface().MessageBox(
            QStringLiteral("The results could not be exported to %1: %2").arg(path, why),
            QStringLiteral("Error"), mb::OK | mb::ICONERROR);
}

// Shows nothing itself: failure comes back as false, with the reason left to WritePrivateFile to
// put in why.
bool TResultsPage::Export(const QString& path, QString* why) const {
    return WritePrivateFile(path, FReport.Csv().toUtf8(), why);
}

} // namespace zevra
