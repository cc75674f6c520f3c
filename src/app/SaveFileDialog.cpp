/*
 * Runs a modal save dialog and hands back the path picked in it, without writing anything itself.
 */
#include "app/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace zevra {

QString AskFileToSave(QWidget* parent, const QString& title, const QString& dialogName,
                      const QStringList& nameFilters, const QString& suffix, const QString& fileName) {
    QFileDialog dialog(parent, title);
    dialog.setObjectName(dialogName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(nameFilters);
    // Added when the typed name has no extension: with suffix csv, results becomes results.csv.
    dialog.setDefaultSuffix(suffix);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system can name a documents folder that does not exist; the home directory then stands
    // in.
    dialog.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace zevra
