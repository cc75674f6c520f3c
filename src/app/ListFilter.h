#pragma once

// The long lists of the assignment page narrowed by name as the person types, and their
// captions counting patients and orders ("1,234 patients, 5,678 orders").

#include <QString>

namespace zevra {

// Whether a node's name is kept by the filter text: every name when the filter is blank, else
// the names that contain it, ignoring case and outer blanks of the filter.
bool NameMatchesFilter(const QString& name, const QString& filter);

// "1,234 patients, 5,678 orders" ("1 patient, 1 order").
QString PatientsAndOrdersCaption(qint64 patients, qint64 orders);

} // namespace zevra
