#pragma once

// The question where a copy of what a page shows is to be saved: a save dialog that starts in
// the user's documents (not wherever the program was started from) with a file name offered.

#include <QString>
#include <QStringList>

class QWidget;

namespace zevra {

// The chosen path, or empty when the person cancelled. `dialogName` names the dialog object
// (tests find it by it).
QString AskFileToSave(QWidget* parent, const QString& title, const QString& dialogName,
                      const QStringList& nameFilters, const QString& suffix, const QString& fileName);

} // namespace zevra
